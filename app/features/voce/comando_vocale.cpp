/*
 * Turns a dictated Italian phrase into a ComandoVocale and reads short spoken answers. normalizza
 * rewrites the text first: lower case, plain spaces and apostrophes, the wake phrase removed,
 * number words turned into digits, comma decimals, and one blank at each end; every later pattern
 * assumes that form. capisciComando then cuts out a date with estraiData and removes a lot and
 * warehouse words. It picks the command type from the first leading pattern that matches, takes
 * out the parts that type carries (destination, temperature, days, label count, quantity with unit
 * and pack size), and passes the rest to nome as the item's name. The leggi* functions and
 * scegliPulizie reuse the same normaliser and patterns for answers to a single question.
 */
#include "features/voce/comando_vocale.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>

// The patterns are matched on normalised (lower-case) text. `\w`, `\d` and `\b` are deliberately
// the ASCII classes (no Unicode properties), so accented letters count as non-word characters.
// A removed match is replaced by one blank, never by nothing, so the words around it stay apart.

namespace haccp {

namespace {

using Re = QRegularExpression;

const QString kBlank = QStringLiteral(" ");

// Months in calendar order: the index in this list plus one is the month number, so "marzo" gives
// 3.
const QStringList &mesi()
{
    static const QStringList names{
        QStringLiteral("gennaio"), QStringLiteral("febbraio"), QStringLiteral("marzo"),     QStringLiteral("aprile"),
        QStringLiteral("maggio"),  QStringLiteral("giugno"),   QStringLiteral("luglio"),    QStringLiteral("agosto"),
        QStringLiteral("settembre"), QStringLiteral("ottobre"), QStringLiteral("novembre"), QStringLiteral("dicembre"),
    };
    return names;
}

// Monday 1 to Sunday 7, in the order the pattern tries them.
const QList<std::pair<QString, int>> &giorniSettimana()
{
    // Accented and unaccented spellings both appear, each mapped to the same day number.
    static const QList<std::pair<QString, int>> names{
        {QStringLiteral("lunedì"), 1},    {QStringLiteral("lunedi"), 1},    {QStringLiteral("martedì"), 2},
        {QStringLiteral("martedi"), 2},   {QStringLiteral("mercoledì"), 3}, {QStringLiteral("mercoledi"), 3},
        {QStringLiteral("giovedì"), 4},   {QStringLiteral("giovedi"), 4},   {QStringLiteral("venerdì"), 5},
        {QStringLiteral("venerdi"), 5},   {QStringLiteral("sabato"), 6},    {QStringLiteral("domenica"), 7},
    };
    return names;
}

// The words go into the pattern unescaped, so they must hold no regular-expression metacharacters.
QString alternative(const QStringList &words)
{
    return words.join(u'|');
}

QString alternativeGiorni()
{
    QStringList words;
    for (const auto &[name, number] : giorniSettimana())
        words.append(name);
    return alternative(words);
}

// A spoken unit's canonical form and the factor applied to the spoken quantity.
struct Unita {
    QString canonica;
    double fattore = 1;
};

// Maps every spoken unit word to its canonical unit, and the factor converts larger units: "3
// etti" becomes 300 g and "2 cl" becomes 20 ml. Keys are whole words, compared after
// normalisation.
const QHash<QString, Unita> &tabellaUnita()
{
    static const QHash<QString, Unita> table = [] {
        QHash<QString, Unita> t;
        const auto add = [&t](const QString &canonica, double fattore, std::initializer_list<const char *> words) {
            for (const char *word : words)
                t.insert(QString::fromUtf8(word), Unita{canonica, fattore});
        };
        add(QStringLiteral("casse"), 1, {"cassa", "casse", "cassetta", "cassette"});
        add(QStringLiteral("cartoni"), 1, {"cartone", "cartoni"});
        add(QStringLiteral("conf"), 1, {"confezione", "confezioni", "conf", "pacco", "pacchi", "scatola", "scatole"});
        add(QStringLiteral("buste"), 1, {"busta", "buste", "sacchetto", "sacchetti"});
        add(QStringLiteral("kg"), 1, {"kg", "chilo", "chili", "kilo", "kili", "chilogrammo", "chilogrammi"});
        add(QStringLiteral("g"), 1, {"g", "gr", "grammo", "grammi"});
        add(QStringLiteral("g"), 100, {"etto", "etti"});
        add(QStringLiteral("l"), 1, {"l", "lt", "litro", "litri"});
        add(QStringLiteral("ml"), 1, {"ml", "millilitri"});
        add(QStringLiteral("ml"), 10, {"cl", "centilitri"});
        add(QStringLiteral("pz"), 1,
            {"pz", "pezzo", "pezzi", "bottiglia", "bottiglie", "lattina", "lattine", "vasetto", "vasetti", "vaschetta",
             "vaschette", "barattolo", "barattoli", "porzione", "porzioni"});
        return t;
    }();
    return table;
}

// Words stripped from both ends of a name and ignored when choosing cleaning items.
const QSet<QString> &paroleVuote()
{
    // "1" because the normaliser has already turned "un", "uno" and "una" into the digit.
    static const QSet<QString> words{
        QStringLiteral("per"), QStringLiteral("di"),    QStringLiteral("del"),   QStringLiteral("della"), QStringLiteral("dello"),
        QStringLiteral("dei"), QStringLiteral("degli"), QStringLiteral("delle"), QStringLiteral("il"),    QStringLiteral("lo"),
        QStringLiteral("la"),  QStringLiteral("l'"),    QStringLiteral("i"),     QStringLiteral("gli"),   QStringLiteral("le"),
        QStringLiteral("un"),  QStringLiteral("una"),   QStringLiteral("uno"),   QStringLiteral("un'"),   QStringLiteral("con"),
        QStringLiteral("e"),   QStringLiteral("a"),     QStringLiteral("al"),    QStringLiteral("alla"),  QStringLiteral("da"),
        QStringLiteral("in"),  QStringLiteral("nel"),   QStringLiteral("nella"), QStringLiteral("che"),   QStringLiteral("entro"),
        QStringLiteral("1"),
    };
    return words;
}

// Words of a cleaning answer that say what was done rather than which item; scegliPulizie skips
// them.
const QSet<QString> &paroleDiPulizia()
{
    static const QSet<QString> words{
        QStringLiteral("ho"),     QStringLiteral("abbiamo"), QStringLiteral("hanno"),   QStringLiteral("ha"),
        QStringLiteral("pulito"), QStringLiteral("pulita"),  QStringLiteral("puliti"),  QStringLiteral("pulite"),
        QStringLiteral("pulizia"), QStringLiteral("pulizie"), QStringLiteral("pulisci"), QStringLiteral("pulire"),
        QStringLiteral("fatto"),  QStringLiteral("fatta"),   QStringLiteral("fatti"),   QStringLiteral("fatte"),
        QStringLiteral("segna"),  QStringLiteral("spunta"),  QStringLiteral("depenna"), QStringLiteral("anche"),
        QStringLiteral("gia"),    QStringLiteral("già"),
    };
    return words;
}

// An optional group that took no part in the match has a start of -1, which tells it apart from a
// group that matched an empty string.
bool catturato(const QRegularExpressionMatch &match, int group)
{
    return match.capturedStart(group) >= 0;
}

// Cuts the whole match out of the text and leaves one blank in its place.
QString togli(const QString &text, const QRegularExpressionMatch &match)
{
    return text.left(match.capturedStart()) + kBlank + text.mid(match.capturedEnd());
}

// Only the leftmost match is removed.
QString togliPrimo(const QString &text, const Re &pattern)
{
    const QRegularExpressionMatch match = pattern.match(text);
    return match.hasMatch() ? togli(text, match) : text;
}

// Every match is replaced by a blank.
QString togliTutti(QString text, const Re &pattern)
{
    return text.replace(pattern, kBlank);
}

// Whitespace that ECMAScript's \s matches and PCRE2's ASCII \s does not (no-break and thin spaces
// from dictation or pasted text).
bool spazioUnicode(QChar c)
{
    const char16_t u = c.unicode();
    return u == 0x00A0 || u == 0x1680 || (u >= 0x2000 && u <= 0x200A) || u == 0x2028 || u == 0x2029 || u == 0x202F
           || u == 0x205F || u == 0x3000 || u == 0xFEFF;
}

const Re &spazi()
{
    // Used to split and to collapse runs of blanks; normalizza has already turned the other
    // Unicode spaces into plain ones.
    static const Re pattern(QStringLiteral("\\s+"));
    return pattern;
}

// A date of the forms with day and month: none when it is not in the calendar. Without a year,
// a date already past means the same day of the next year.
std::optional<QDate> dataDa(int giorno, int mese, const QString &annoDetto, QDate oggi)
{
    // A range check before QDate: "31 4" passes it, then fails isValid below and gives none.
    if (mese < 1 || mese > 12 || giorno < 1 || giorno > 31)
        return std::nullopt;
    const bool conAnno = !annoDetto.isEmpty();
    int anno = oggi.year();
    if (conAnno) {
        anno = annoDetto.toInt();
        // A two-digit year is read in the 2000s: "25" gives 2025.
        if (anno < 100)
            anno += 2000;
    }
    if (!QDate::isValid(anno, mese, giorno))
        return std::nullopt;
    QDate data(anno, mese, giorno);
    // With today 10 June 2024 and "5 marzo", 5 March 2024 is already past, so the result is 5
    // March 2025.
    if (!conAnno && data < oggi) {
        // 29 February said after this year's: next year may not have one, and rolling it into
        // March would record a day nobody said.
        if (!QDate::isValid(anno + 1, mese, giorno))
            return std::nullopt;
        data = QDate(anno + 1, mese, giorno);
    }
    return data;
}

// Calendar months ahead keeping the day; a day the target month lacks rolls into the next month.
std::optional<QDate> tralMesi(QDate oggi, qint64 mesiAvanti)
{
    // Counts months from January of today's year, zero-based. Today 31 January 2024 plus one month
    // gives indice 1, so the 1st of February; 30 days on from that is 2 March 2024.
    const qint64 indice = oggi.month() - 1 + mesiAvanti;
    const QDate primo(static_cast<int>(oggi.year() + indice / 12), static_cast<int>(indice % 12 + 1), 1);
    const QDate data = primo.addDays(oggi.day() - 1);
    // Invalid when the year falls outside QDate's range.
    if (!data.isValid())
        return std::nullopt;
    return data;
}

// Far beyond any shelf life: larger counts give no date rather than an overflowing one.
constexpr qint64 kMassimoDetto = 100000;

std::optional<QDate> dataRelativa(const QRegularExpressionMatch &match, QDate oggi)
{
    // Group 1 is the whole relative phrase; only the "tra/fra N unit" form fills groups 2 and 3.
    const QString detto = match.captured(1);
    if (detto == QLatin1String("oggi"))
        return oggi;
    if (detto == QLatin1String("domani"))
        return oggi.addDays(1);
    if (detto == QLatin1String("dopodomani"))
        return oggi.addDays(2);
    bool ok = false;
    const qint64 n = match.captured(2).toLongLong(&ok);
    // A count too long for qint64 fails the conversion and also gives none.
    if (!ok || n > kMassimoDetto)
        return std::nullopt;
    const QString unita = match.captured(3);
    QDate data;
    // Units are told apart by prefix, so singular and plural both match; any other unit the
    // pattern admits is months.
    if (unita.startsWith(QLatin1String("giorn")))
        data = oggi.addDays(n);
    else if (unita.startsWith(QLatin1String("settiman")))
        data = oggi.addDays(7 * n);
    else
        return tralMesi(oggi, n);
    if (!data.isValid())
        return std::nullopt;
    return data;
}

std::optional<QDate> dataSettimanale(const QRegularExpressionMatch &match, QDate oggi)
{
    // The pattern only matches names from this list, so the loop always finds the day number.
    int w = 0;
    const QString nome = match.captured(1);
    for (const auto &[name, number] : giorniSettimana()) {
        if (name == nome) {
            w = number;
            break;
        }
    }
    const int t = oggi.dayOfWeek();
    // "della prossima settimana" means the named day in the week after the current
    // Monday-to-Sunday week. Today Wednesday (3) and "lunedì della prossima settimana" give 1 - 3
    // + 7 = 5 days on.
    if (match.captured(2).startsWith(QLatin1String("della")))
        return oggi.addDays(w - t + 7);
    // Otherwise it is the next such day strictly after today, with or without "prossimo". On a
    // Wednesday, "venerdì" is 2 days on and "mercoledì" 7, never today.
    const int avanti = (w + 7 - t) % 7;
    return oggi.addDays(avanti == 0 ? 7 : avanti);
}

const Re &patternGiorniDetti()
{
    // An optional verb of duration, then one to three digits and giorno/giorni. Group 1 is the
    // count, and the verb is part of the match when it is removed.
    static const Re pattern(QStringLiteral(
        "(?:\\b(?:dura|durano|vale|valgono|buono|buoni|valido|validi|per)\\s+)?\\b(\\d{1,3})\\s+giorn[oi]\\b"));
    return pattern;
}

const Re &patternTemperatura()
{
    // Groups: 1 is "meno", 2 a minus sign, 3 the value (one or two digits with at most one decimal
    // after a comma), 4 "sotto zero". The closing lookahead rejects a value followed by a digit or
    // comma, so "123" and "4,55" give no match.
    static const Re pattern(QStringLiteral(
        "(?:\\b(meno)\\s+|(-)\\s*)?\\b(\\d{1,2}(?:,\\d)?)\\s*(?:gradi|grado|°c?|°)?(\\s*sotto\\s+(?:lo\\s+)?(?:zero|0))?(?![\\d,])"));
    return pattern;
}

const Re &patternEtichette()
{
    // An optional count, comma decimals allowed, before etichetta/etichette; group 1 is the count.
    static const Re pattern(QStringLiteral("\\b(\\d+(?:,\\d+)?)?\\s*etichett[ae]\\b"));
    return pattern;
}

QString primaMaiuscola(const QString &text)
{
    if (text.isEmpty())
        return text;
    // Only the first character is raised; the rest keep their case.
    return text.left(1).toUpper() + text.mid(1);
}

std::optional<int> intero(const QString &digits)
{
    bool ok = false;
    const int value = digits.toInt(&ok);
    // None when the digits do not fit an int.
    return ok ? std::optional<int>(value) : std::nullopt;
}

struct Regola {
    TipoComando tipo;
    const Re &pattern;
};

} // namespace

namespace comando_vocale {

QString normalizza(const QString &testo)
{
    QString t = testo.toLower();
    // Typographic apostrophes become plain ones, so elided forms such as "l'" and "un'" match the
    // patterns.
    t.replace(u'\u2019', u'\'');
    for (QChar &c : t) {
        if (spazioUnicode(c))
            c = u' ';
    }

    // Commas and periods are left out here because they may be decimal or date separators; they
    // are handled below.
    static const Re punteggiatura(QStringLiteral("[!?;:«»\"]"));
    t.replace(punteggiatura, kBlank);
    // The padding gives the anchored and \b patterns below a blank on both sides of the first and
    // last word.
    t = kBlank + t + kBlank;

    // A greeting followed by the assistant's name, only at the start, with any commas and blanks
    // after it.
    static const Re risveglio(
        QStringLiteral("^\\s*(hey|hei|ehi|ei|ok|okay)\\s*,?\\s*(ulma|hulma|ulko|ulmua|hulko)\\b[\\s,]*"));
    t = togliPrimo(t, risveglio);
    // The name alone at the start, tried after the greeting form.
    static const Re soloNome(QStringLiteral("^\\s*(ulma|hulma)\\b[\\s,]*"));
    t = togliPrimo(t, soloNome);

    static const Re primoDelMese(QStringLiteral("\\bprimo\\s+(") + alternative(mesi()) + QStringLiteral(")\\b"));
    // "primo marzo" becomes "1 marzo", so the date patterns see a digit.
    t.replace(primoDelMese, QStringLiteral("1 \\1"));
    // A comma survives only with a digit on both sides: "2,5" keeps it, "latte, uova" loses it.
    static const Re virgola(QStringLiteral("(?<=\\D),|,(?=\\D)"));
    t.replace(virgola, kBlank);
    // In the same way a period survives only between digits, so "12.05" stays for the numeric date
    // pattern.
    static const Re punto(QStringLiteral("(?<!\\d)\\.|\\.(?!\\d)"));
    t.replace(punto, kBlank);
    // "2kg" becomes "2 kg", so the unit is a word of its own for the unit table.
    static const Re unitaAttaccata(QStringLiteral("(\\d)(kg|gr|g|lt|l|ml|cl|pz)\\b"));
    t.replace(unitaAttaccata, QStringLiteral("\\1 \\2"));
    static const Re unEtichetta(QStringLiteral("\\bun'(etichett)"));
    // "un'etichetta" becomes "1 etichetta", which is read later as a label count.
    t.replace(unEtichetta, QStringLiteral("1 \\1"));

    QStringList parole = t.split(spazi());
    // Each blank-separated word goes through numeroInLettere: "due" becomes 2, "ventitré" 23,
    // "duemilaventicinque" 2025.
    for (QString &parola : parole) {
        if (const auto n = numeroInLettere(parola))
            parola = QString::number(*n);
    }
    t = parole.join(u' ');

    static const Re virgolaDetta(QStringLiteral("\\b(\\d+)\\s+virgola\\s+(\\d+)\\b"));
    // "2 virgola 5" becomes "2,5".
    t.replace(virgolaDetta, QStringLiteral("\\1,\\2"));
    static const Re eMezzoDopoParola(QStringLiteral("\\b(\\d+)\\s+(\\w+)\\s+e\\s+mezzo\\b"));
    // The half forms run from longest to plainest. "2 chili e mezzo" becomes "2,5 chili"; if lone
    // "mezzo" were replaced first, "3 e mezzo" would become "3 e 0,5".
    t.replace(eMezzoDopoParola, QStringLiteral("\\1,5 \\2"));
    static const Re eMezzo(QStringLiteral("\\b(\\d+)\\s+e\\s+mezzo\\b"));
    // "3 e mezzo" becomes "3,5".
    t.replace(eMezzo, QStringLiteral("\\1,5"));
    static const Re mezzo(QStringLiteral("\\bmezzo\\b"));
    // A lone "mezzo" is a half: "mezzo chilo" becomes "0,5 chilo".
    t.replace(mezzo, QStringLiteral("0,5"));

    t.replace(spazi(), kBlank);
    // Single blanks throughout and exactly one at each end.
    return kBlank + t.trimmed() + kBlank;
}

double numero(const QString &testo)
{
    QString t = testo;
    t.replace(u',', u'.');
    return t.toDouble();
}

DataEstratta estraiData(const QString &testo, QDate oggi)
{
    // Day, month name and an optional four-digit year, with or without "del", as in "3 maggio del
    // 2025".
    static const Re giornoMese(QStringLiteral("\\b(\\d{1,2})\\s+(") + alternative(mesi())
                               + QStringLiteral(")(?:\\s+(?:del\\s+)?(\\d{4}))?\\b"));
    // Day and month as digits separated by a slash, hyphen or period, with an optional two- to
    // four-digit year, as in "12/05/25".
    static const Re numerica(QStringLiteral("\\b(\\d{1,2})\\s*[/\\-.]\\s*(\\d{1,2})(?:\\s*[/\\-.]\\s*(\\d{2,4}))?\\b"));
    // Digits separated only by blanks count as a date only with a four-digit year, so two bare
    // numbers such as a quantity are not read as one.
    static const Re conSpazi(QStringLiteral("\\b(\\d{1,2})\\s+(\\d{1,2})\\s+(\\d{4})\\b"));
    // Lookarounds on letters, accented ones included, take the place of \b, which treats "ì" as a
    // non-word character. Group 1 is the day name and group 2 the "prossimo" or next-week phrase
    // after it.
    static const Re settimanale(
        QStringLiteral("(?:(?<![a-zà-ù])(?:questo|questa|prossimo|prossima)\\s+)?(?<![a-zà-ù])(") + alternativeGiorni()
        + QStringLiteral(")(?![a-zà-ù])(?:\\s+(prossimo|prossima|della\\s+prossima\\s+settimana|della\\s+settimana\\s+prossima))?"));
    // "a fine mese" or "fine del mese" means the last day of the current month.
    static const Re fineMese(QStringLiteral("\\b(?:a\\s+)?fine\\s+(?:del\\s+)?mese\\b"));
    static const Re relativa(
        QStringLiteral("\\b(oggi|domani|dopodomani|(?:tra|fra)\\s+(\\d+)\\s+(giorn[oi]|settiman[ae]|mes[ei]))\\b"));
    // Expiry words and their connectors ("scade il", "con la scadenza entro") are removed
    // everywhere, even when no date matched.
    static const Re paroleScadenza(
        QStringLiteral("\\b(con\\s+)?(la\\s+)?(che\\s+)?(scadenza|scade|scadono|scad)\\b(\\s+(il|al|entro\\s+il|entro|del|l'))?"));

    DataEstratta out{std::nullopt, testo};
    // The first form that matches anywhere decides, even when its match is no date.
    if (const auto m = giornoMese.match(out.testo); m.hasMatch()) {
        // The mesi() index plus one: "maggio" gives 5.
        const int mese = static_cast<int>(mesi().indexOf(m.captured(2))) + 1;
        out.data = dataDa(m.captured(1).toInt(), mese, m.captured(3), oggi);
        out.testo = togli(out.testo, m);
    } else if (const auto m = numerica.match(out.testo); m.hasMatch()) {
        out.data = dataDa(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3), oggi);
        out.testo = togli(out.testo, m);
    } else if (const auto m = conSpazi.match(out.testo); m.hasMatch()) {
        out.data = dataDa(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3), oggi);
        out.testo = togli(out.testo, m);
    } else if (const auto m = settimanale.match(out.testo); m.hasMatch()) {
        out.data = dataSettimanale(m, oggi);
        out.testo = togli(out.testo, m);
    } else if (const auto m = fineMese.match(out.testo); m.hasMatch()) {
        // Today 10 February 2024 gives 29 February 2024.
        out.data = QDate(oggi.year(), oggi.month(), oggi.daysInMonth());
        out.testo = togli(out.testo, m);
    } else if (const auto m = relativa.match(out.testo); m.hasMatch()) {
        out.data = dataRelativa(m, oggi);
        out.testo = togli(out.testo, m);
    }
    out.testo = togliTutti(out.testo, paroleScadenza);
    return out;
}

QString nome(const QString &testo)
{
    // Only the ends are trimmed of stop words, so "la pasta di semola di" gives "Pasta di semola".
    QStringList parole = testo.trimmed().split(spazi(), Qt::SkipEmptyParts);
    while (!parole.isEmpty() && paroleVuote().contains(parole.first()))
        parole.removeFirst();
    while (!parole.isEmpty() && paroleVuote().contains(parole.last()))
        parole.removeLast();
    if (!parole.isEmpty()) {
        // An elided article or preposition on the first word is stripped: "dell'olio" gives
        // "Olio".
        static const Re articoloEliso(QStringLiteral("^(l|un|dell|nell|all)'"));
        parole.first().remove(articoloEliso);
    }
    return primaMaiuscola(parole.join(u' ').trimmed());
}

} // namespace comando_vocale

using namespace comando_vocale;

std::optional<int> numeroInLettere(const QString &parola)
{
    // Words read as a whole: zero to nineteen and the forms of one.
    static const QHash<QString, int> semplici{
        {QStringLiteral("zero"), 0},         {QStringLiteral("uno"), 1},         {QStringLiteral("una"), 1},
        {QStringLiteral("un"), 1},           {QStringLiteral("un'"), 1},         {QStringLiteral("due"), 2},
        {QStringLiteral("tre"), 3},          {QStringLiteral("quattro"), 4},     {QStringLiteral("cinque"), 5},
        {QStringLiteral("sei"), 6},          {QStringLiteral("sette"), 7},       {QStringLiteral("otto"), 8},
        {QStringLiteral("nove"), 9},         {QStringLiteral("dieci"), 10},      {QStringLiteral("undici"), 11},
        {QStringLiteral("dodici"), 12},      {QStringLiteral("tredici"), 13},    {QStringLiteral("quattordici"), 14},
        {QStringLiteral("quindici"), 15},    {QStringLiteral("sedici"), 16},     {QStringLiteral("diciassette"), 17},
        {QStringLiteral("diciotto"), 18},    {QStringLiteral("diciannove"), 19},
    };
    // Tens, tried in order. Each may stand alone, take a unit, or drop its last vowel before a
    // unit ("ventotto", "trentuno").
    static const QList<std::pair<QString, int>> decine{
        {QStringLiteral("venti"), 20},     {QStringLiteral("trenta"), 30},  {QStringLiteral("quaranta"), 40},
        {QStringLiteral("cinquanta"), 50}, {QStringLiteral("sessanta"), 60}, {QStringLiteral("settanta"), 70},
        {QStringLiteral("ottanta"), 80},   {QStringLiteral("novanta"), 90},
    };
    // Units that may follow a ten, including "tré" as in "ventitré".
    static const QHash<QString, int> unita{
        {QStringLiteral("uno"), 1},   {QStringLiteral("due"), 2},   {QStringLiteral("tre"), 3},
        {QStringLiteral("tré"), 3},   {QStringLiteral("quattro"), 4}, {QStringLiteral("cinque"), 5},
        {QStringLiteral("sei"), 6},   {QStringLiteral("sette"), 7}, {QStringLiteral("otto"), 8},
        {QStringLiteral("nove"), 9},
    };
    const QString duemila = QStringLiteral("duemila");

    QString w = parola.toLower();
    // "duemila" followed by the rest read the same way; a loop rather than recursion, so that an
    // absurdly long word cannot exhaust the stack.
    qint64 migliaia = 0;
    bool conMigliaia = false;
    // Each leading "duemila" adds 2000, so "duemilaventicinque" leaves "venticinque" with 2000
    // carried.
    while (w.startsWith(duemila)) {
        conMigliaia = true;
        migliaia += 2000;
        // A bound on the sum, so repeated "duemila" cannot overflow the int conversion.
        if (migliaia > 1000000000)
            return std::nullopt;
        w = w.mid(duemila.size());
        if (w.isEmpty())
            return static_cast<int>(migliaia);
    }

    std::optional<int> valore;
    if (const auto it = semplici.constFind(w); it != semplici.constEnd()) {
        valore = *it;
    } else if (w == QLatin1String("cento")) {
        valore = 100;
    } else {
        for (const auto &[decina, v] : decine) {
            if (w == decina) {
                valore = v;
                break;
            }
            QString resto;
            // Tries the full ten then a unit ("ventitré"), then the ten without its last vowel
            // then a unit ("ventotto"). A rest that is no unit moves on to the next ten.
            if (w.startsWith(decina))
                resto = w.mid(decina.size());
            else if (w.startsWith(decina.chopped(1)))
                resto = w.mid(decina.size() - 1);
            else
                continue;
            if (const auto u = unita.constFind(resto); u != unita.constEnd()) {
                valore = v + *u;
                break;
            }
        }
    }
    if (!valore)
        return std::nullopt;
    // Thousands plus the rest: 2000 + 25 = 2025.
    return conMigliaia ? static_cast<int>(migliaia) + *valore : *valore;
}

std::optional<int> giorniDetti(const QString &testo)
{
    const QRegularExpressionMatch m = patternGiorniDetti().match(testo);
    if (!m.hasMatch())
        return std::nullopt;
    const int n = m.captured(1).toInt();
    // The pattern allows up to 999, and counts beyond a year give none.
    if (n < 0 || n > 365)
        return std::nullopt;
    return n;
}

std::optional<double> leggiTemperatura(const QString &testo)
{
    // Normalises its input itself, so it accepts raw text as well as an already normalised match.
    const QRegularExpressionMatch m = patternTemperatura().match(normalizza(testo));
    if (!m.hasMatch())
        return std::nullopt;
    double valore = numero(m.captured(3));
    // Any of "meno", a minus sign or "sotto zero" makes the value negative: "meno 18 gradi" gives
    // -18 and "4 sotto zero" gives -4.
    if (catturato(m, 1) || catturato(m, 2) || catturato(m, 4))
        valore = -valore;
    // Values outside -40 to 99 give none.
    if (valore < -40 || valore > 99)
        return std::nullopt;
    // No "-0" from "meno zero".
    return valore == 0 ? 0.0 : valore;
}

QString leggiDestinazione(const QString &testo)
{
    static const Re puntiFinali(QStringLiteral("[.!?]+$"));
    // An optional pronoun, verb and preposition before the place, ending in at least one blank:
    // "nella cella 2" leaves "cella 2".
    static const Re attacco(QStringLiteral("^(?:(?:lo|la|li|le)\\s+)?(?:va|vanno|metto|mettilo|mettila|messo|messa|destinazione|finisce)?"
                                           "\\s*(?:in|nel|nella|nello|al|alla|allo|a|dentro)?\\s+"),
                            Re::CaseInsensitiveOption);
    QString t = testo.trimmed();
    // Trailing sentence marks go first, so "in cella." ends as "Cella".
    t.remove(puntiFinali);
    const QRegularExpressionMatch m = attacco.match(t);
    if (m.hasMatch())
        t.remove(m.capturedStart(), m.capturedLength());
    return primaMaiuscola(t.trimmed());
}

bool unitaConfezione(const QString &unita)
{
    // The pack units; only with these does capisciComando keep a pack size.
    return unita == QLatin1String("casse") || unita == QLatin1String("cartoni") || unita == QLatin1String("conf")
           || unita == QLatin1String("buste");
}

bool contieneUnita(const QString &testo)
{
    // True when any word of the normalised text is a key of the unit table.
    const QStringList parole = normalizza(testo).split(spazi(), Qt::SkipEmptyParts);
    return std::any_of(parole.cbegin(), parole.cend(), [](const QString &p) { return tabellaUnita().contains(p); });
}

ComandoVocale capisciComando(const QString &frase, QDate oggi)
{
    ComandoVocale c;

    // The date is found and cut out first, so its digits are never read as a quantity later.
    DataEstratta estratta = estraiData(normalizza(frase), oggi);
    c.scadenza = estratta.data;
    QString t = std::move(estratta.testo);

    // "lotto ab-12" gives "AB-12"; the lot starts with a letter or digit.
    static const Re lotto(QStringLiteral("\\blotto\\s+([a-z0-9][a-z0-9\\-/]*)"));
    if (const auto m = lotto.match(t); m.hasMatch()) {
        c.lotto = m.captured(1).toUpper();
        t = togli(t, m);
    }

    // Warehouse phrases are dropped wherever they occur, so they never reach the name.
    static const Re magazzino(QStringLiteral("\\b(a|in|nel|al)\\s+magazzino\\b"));
    t = togliTutti(t, magazzino);

    // Both are matched on the text as it stands, before any branch cuts from it. The opening and
    // thawing branches change the text, so they keep only whether labels matched and match again
    // later.
    const QRegularExpressionMatch etichette = patternEtichette().match(t);
    // A passive such as "il pollo è stato abbattuto"; group 1 is the subject.
    static const Re abbattutoPassivo(QStringLiteral("^(.+?)\\s+(?:è|e|sono)\\s+(?:stat[oaie]\\s+)?abbattut[oaie]\\b"));
    const QRegularExpressionMatch passivo = abbattutoPassivo.match(t);

    // Recipe questions such as "cosa cucino", "che posso preparare" or "idee ricette".
    static const Re ricette(QStringLiteral(
        "^\\s*(?:(?:che\\s+)?cosa|che)\\s+(?:cucin[oia]\\w*|prepar[oia]\\w*|posso\\s+(?:cucinare|preparare|fare)|"
        "possiamo\\s+(?:cucinare|preparare|fare)|faccio\\s+da\\s+mangiare|uso\\s+prima|usiamo\\s+prima)\\b|"
        "^\\s*(?:idee|idea|ricette|ricetta|suggerisci|proponi|consigli\\w*)\\b(?:\\s+(?:di|per|una|delle))*(?:\\s+ricett[ae])?"));
    static const Re fineAbbattimento(QStringLiteral(
        "^\\s*(?:(?:ho|abbiamo)\\s+(?:finito\\s+di\\s+abbattere|abbattuto)|(?:fine|finito|finita|concludi|chiudi|termina|"
        "terminato|finisci)\\s+(?:l'|lo\\s+|il\\s+|del\\s+|dell'\\s*)?(?:abbattimento|abbattitura|ciclo))\\b"
        "(?:\\s+(?:di|del|della|dello|dei|delle|degli|per))?"));
    static const Re abbattimento(QStringLiteral(
        "^\\s*(?:(?:abbatto|abbatti|abbattiamo|abbattere)\\b|(?:metto|metti|mettiamo)\\s+(?:ad?\\s+abbattere|in\\s+abbattitore|"
        "nell'\\s*abbattitore)\\b|(?:avvia|inizia|comincia|parti|parte|fai\\s+partire)\\s+(?:l'|lo\\s+|un\\s+|il\\s+)?"
        "(?:abbattimento|ciclo)\\b|(?:l')?abbattimento\\s+(?=d))(?:\\s*(?:di|del|della|dello|dei|delle|degli|per)\\b)?"));
    static const Re apertura(QStringLiteral(
        "^\\s*(?:(?:ho|abbiamo)\\s+)?(?:apro|apri|aprire|apriamo|aperto|aperta|aperti|aperte)\\b|"
        "^\\s*(?:l')?apertura\\b(?:\\s+(?:di|del|della|dello|dei|delle|degli))?"));
    static const Re scongelamento(QStringLiteral(
        "^\\s*(?:(?:ho|abbiamo)\\s+)?(?:scongel[a-z]*|(?:metto|metti|mettiamo)\\s+a\\s+scongelare)\\b"
        "(?:\\s+(?:di|del|della|dello|dei|delle|degli))?"));
    static const Re pulizia(QStringLiteral(
        "^\\s*(?:(?:ho|abbiamo|hanno|ha)\\s+)?(?:segna(?:to)?\\s+|spunta(?:to)?\\s+|depenna(?:to)?\\s+)?(?:la\\s+|le\\s+)?"
        "(pulizi[ae]|pulit[oaie]|pulisci|pulire)\\b|^\\s*(?:spunta|depenna)\\b"));
    static const Re usa(QStringLiteral(
        "^\\s*(usa|uso|usato|usate|usati|ho\\s+usato|togli|tolgo|scala|scalare|preleva|prendi|prendo|consuma|consumato)\\b"));
    static const Re carica(QStringLiteral(
        "^\\s*(carica|caricare|carico|aggiungi|aggiungere|metti|mettere|registra|inserisci|sono\\s+arrivat[ie]|"
        "[eè]\\s+arrivat[oa]|arrivat[oaie])\\b"));

    // For openings and thawings, the label count is read after articles and days have been
    // removed.
    bool etichetteAncoraNelTesto = false;
    // The first branch that matches sets the type. A phrase that matches none keeps the type
    // ComandoVocale starts with and loses only its date, lot and warehouse words.
    if (const auto m = ricette.match(t); m.hasMatch()) {
        c.tipo = TipoComando::ricette;
        t = togli(t, m);
        static const Re tempo(QStringLiteral(
            "\\b(?:con\\s+quello(?:\\s+che\\s+(?:scade|sta\\s+scadendo))?|che\\s+scade|in\\s+scadenza|oggi|stasera|domani|adesso)\\b"));
        // Time and expiry words are removed so that only ingredients are left for the name.
        t = togliTutti(t, tempo);
        // Each article must end its word: "con latte" keeps "latte" whole (not "tte" after "con la").
        static const Re conArticolo(QStringLiteral(
            "^\\s*(?:col|con\\s+il|con\\s+la|con\\s+lo|con\\s+i|con\\s+gli|con\\s+le|con|coi|colla)(?=\\s|$)\\s*|^\\s*con\\s+l'\\s*"));
        t = togliPrimo(t, conArticolo);
    } else if (const auto m = fineAbbattimento.match(t); m.hasMatch()) {
        c.tipo = TipoComando::fineAbbattimento;
        t = togli(t, m);
    } else if (passivo.hasMatch() && !passivo.captured(1).contains(QLatin1String("etichett"))) {
        c.tipo = TipoComando::fineAbbattimento;
        // The subject stays as the name.
        t = t.left(passivo.capturedStart()) + kBlank + passivo.captured(1) + kBlank + t.mid(passivo.capturedEnd());
    } else if (const auto m = abbattimento.match(t); m.hasMatch()) {
        c.tipo = TipoComando::abbattimento;
        t = togli(t, m);
    } else if (const auto m = apertura.match(t); m.hasMatch()) {
        c.tipo = TipoComando::apertura;
        t = togli(t, m);
        etichetteAncoraNelTesto = etichette.hasMatch();
    } else if (const auto m = scongelamento.match(t); m.hasMatch()) {
        c.tipo = TipoComando::scongelamento;
        t = togli(t, m);
        etichetteAncoraNelTesto = etichette.hasMatch();
    } else if (etichette.hasMatch()) {
        // Reads the count before "etichette": "stampa 3 etichette di apertura latte" gives 3. The
        // verb is then dropped, "di apertura" makes the command an opening, and the name becomes
        // "Latte".
        if (catturato(etichette, 1))
            c.quantita = numero(etichette.captured(1));
        t = togli(t, etichette);
        static const Re verbo(QStringLiteral("^\\s*(crea|creare|fai|fammi|stampa|stampami|prepara|preparami|genera)\\b"));
        t = togliPrimo(t, verbo);
        static const Re tipoEtichetta(
            QStringLiteral("\\b(?:di\\s+|dell'\\s*|da\\s+)?(apertura|aperto|aperta|scongelamento|scongelato|scongelata)\\b"));
        if (const auto k = tipoEtichetta.match(t); k.hasMatch()) {
            // Words starting with "ap" mean opening; the others mean thawing.
            c.tipo = k.captured(1).startsWith(QLatin1String("ap")) ? TipoComando::apertura : TipoComando::scongelamento;
            t = togli(t, k);
        } else {
            c.tipo = TipoComando::etichette;
        }
    } else if (const auto m = pulizia.match(t); m.hasMatch()) {
        c.tipo = TipoComando::pulizia;
        t = togli(t, m);
    } else if (const auto m = usa.match(t); m.hasMatch()) {
        c.tipo = TipoComando::usa;
        t = togli(t, m);
    } else if (const auto m = carica.match(t); m.hasMatch()) {
        c.tipo = TipoComando::carica;
        t = togli(t, m);
    }

    if (c.tipo == TipoComando::fineAbbattimento) {
        // Runs from a placing verb to the end of the text: "lo metto in cella 2" gives the
        // destination "Cella 2".
        static const Re destinazione(QStringLiteral(
            "\\b(?:(?:lo|la|li|le)\\s+)?(?:va|vanno|metto|mettilo|mettila|destinazione)\\s+"
            "(?:in|nel|nella|nello|al|alla|allo|a|dentro)?\\s*(.+)$"));
        if (const auto m = destinazione.match(t); m.hasMatch()) {
            c.destinazione = leggiDestinazione(m.captured(1));
            t = togli(t, m);
        }
        // A bare number is not a temperature.
        if (const auto m = patternTemperatura().match(t); m.hasMatch()) {
            // The whole matched phrase, sign words included, is read again by leggiTemperatura.
            const QString detto = m.captured(0);
            if (detto.contains(QLatin1String("grad")) || detto.contains(u'°') || catturato(m, 1) || catturato(m, 2)
                || catturato(m, 4)) {
                c.temperatura = leggiTemperatura(detto);
                t = togli(t, m);
            }
        }
    }

    if (c.tipo == TipoComando::apertura || c.tipo == TipoComando::scongelamento) {
        // "dura 3 giorni" sets 3 days and is removed together with its verb.
        c.giorni = giorniDetti(t);
        if (c.giorni)
            t = togliPrimo(t, patternGiorniDetti());
        // A leading article, then a leading elided "l'", left over once the verb was removed.
        static const Re articolo(QStringLiteral("^\\s*(?:il|lo|la|i|gli|le|l')(?=\\s|$)\\s*"));
        t = togliPrimo(t, articolo);
        static const Re articoloEliso(QStringLiteral("^\\s*l'\\s*"));
        t = togliPrimo(t, articoloEliso);
        // The label count applies only if no quantity has been set yet.
        if (etichetteAncoraNelTesto) {
            if (const auto m = patternEtichette().match(t); m.hasMatch()) {
                t = togli(t, m);
                if (!c.quantita && catturato(m, 1))
                    c.quantita = numero(m.captured(1));
            }
        }
    }

    if (c.tipo == TipoComando::carica || c.tipo == TipoComando::usa || c.tipo == TipoComando::apertura
        || c.tipo == TipoComando::scongelamento) {
        // A pack size after "da" or "con", as in "da 12 bottiglie".
        static const Re confezione(QStringLiteral("\\b(?:da|con)\\s+(\\d+)\\s*(?:pezzi|pz|bottiglie|lattine|vasetti)?\\b"));
        // Matched before the head is removed, and matched again when it is removed, since the text
        // changes in between.
        const QRegularExpressionMatch pezzi = confezione.match(t);
        // The head: an optional number, then the first word, which may be a unit.
        static const Re testa(QStringLiteral("^\\s*(?:(\\d+(?:,\\d+)?)\\s+)?(\\S+)?"));
        const QRegularExpressionMatch h = testa.match(t);
        const auto u = tabellaUnita().constFind(h.captured(2));
        if (catturato(h, 2) && u != tabellaUnita().constEnd()) {
            c.unita = u->canonica;
            // No number means one, times the unit's factor: "etto di prosciutto" gives 100 g, and
            // "2 casse di latte da 12" gives 2 casse with 12 per pack.
            c.quantita = (catturato(h, 1) ? numero(h.captured(1)) : 1.0) * u->fattore;
            static const Re numeroEUnita(QStringLiteral("^\\s*(\\d+(?:,\\d+)?\\s+)?\\S+"));
            t = togliPrimo(t, numeroEUnita);
        } else if (catturato(h, 1)) {
            static const Re soloNumero(QStringLiteral("^\\s*\\d+(?:,\\d+)?"));
            t = togliPrimo(t, soloNumero);
            c.quantita = numero(h.captured(1));
        }
        if (pezzi.hasMatch()) {
            // The head taken off the start never reaches the pack phrase ("da"/"con" is no unit).
            if (unitaConfezione(c.unita))
                c.pezziPerConfezione = intero(pezzi.captured(1));
            // The pack phrase is removed whether or not the unit kept its size.
            t = togliPrimo(t, confezione);
        }
    }

    // What is left after every removal is the item's name.
    c.nome = comando_vocale::nome(t);
    return c;
}

std::optional<bool> leggiSiNo(const QString &risposta)
{
    static const QSet<QString> si{
        QStringLiteral("si"),      QStringLiteral("sì"),      QStringLiteral("certo"),   QStringLiteral("conferma"),
        QStringLiteral("confermo"), QStringLiteral("vai"),    QStringLiteral("ok"),      QStringLiteral("okay"),
        QStringLiteral("esatto"),  QStringLiteral("giusto"),  QStringLiteral("perfetto"), QStringLiteral("bene"),
        QStringLiteral("procedi"), QStringLiteral("fallo"),   QStringLiteral("d'accordo"),
    };
    static const QSet<QString> no{
        QStringLiteral("no"),       QStringLiteral("annulla"), QStringLiteral("sbagliato"), QStringLiteral("sbagliata"),
        QStringLiteral("aspetta"),  QStringLiteral("ferma"),   QStringLiteral("stop"),      QStringLiteral("lascia"),
    };
    static const Re separatori(QStringLiteral("[^a-zàèéìòù']+"));
    // Splits on anything but letters and apostrophes, so digits drop out and "d'accordo" stays one
    // word.
    const QStringList parole = normalizza(risposta).split(separatori, Qt::SkipEmptyParts);
    const QSet<QString> dette(parole.cbegin(), parole.cend());
    // A no word wins over a yes word: "sì, anzi no" gives false.
    if (dette.intersects(no))
        return false;
    if (dette.intersects(si))
        return true;
    return std::nullopt;
}

std::optional<QDate> leggiData(const QString &risposta, QDate oggi)
{
    const DataEstratta estratta = estraiData(normalizza(risposta), oggi);
    if (estratta.data)
        return estratta.data;
    // With no date form, "N giorni" counts days from today.
    if (const auto giorni = giorniDetti(estratta.testo))
        return oggi.addDays(*giorni);
    static const Re soloGiorno(QStringLiteral("^\\s*(?:il\\s+|al\\s+)?(\\d{1,2})\\s*$"));
    const QRegularExpressionMatch m = soloGiorno.match(estratta.testo);
    if (!m.hasMatch())
        return std::nullopt;
    const int giorno = m.captured(1).toInt();
    if (giorno < 1 || giorno > 31)
        return std::nullopt;
    // A bare day of the month means this month if that day is not yet past, otherwise next month.
    // On 20 June, "il 25" gives 25 June and "il 5" gives 5 July.
    if (QDate::isValid(oggi.year(), oggi.month(), giorno) && QDate(oggi.year(), oggi.month(), giorno) >= oggi)
        return QDate(oggi.year(), oggi.month(), giorno);
    const QDate prossimo = oggi.addMonths(1);
    // None when next month lacks that day: today 31 January 2024 and "il 30" give none, because
    // February 2024 has 29 days.
    if (!QDate::isValid(prossimo.year(), prossimo.month(), giorno))
        return std::nullopt;
    return QDate(prossimo.year(), prossimo.month(), giorno);
}

std::optional<double> leggiNumero(const QString &risposta)
{
    // The first number in the normalised text: "due e mezzo" gives 2.5.
    static const Re cifre(QStringLiteral("\\b(\\d+(?:,\\d+)?)\\b"));
    const QRegularExpressionMatch m = cifre.match(normalizza(risposta));
    if (!m.hasMatch())
        return std::nullopt;
    return numero(m.captured(1));
}

QuantitaDetta leggiQuantita(const QString &risposta, QDate oggi)
{
    // The "carica" prefix makes the load branch read the head: "2 casse da 6" gives 2 casse with 6
    // per pack.
    const ComandoVocale c = capisciComando(QStringLiteral("carica ") + risposta, oggi);
    return QuantitaDetta{c.pezziPerConfezione, c.quantita, c.unita};
}

QString radice(const QString &parola)
{
    // Words of five letters or more lose their last letter, so singular and plural share a stem:
    // "piastra" and "piastre" both give "piastr".
    return parola.size() >= 5 ? parola.chopped(1) : parola;
}

QStringList scegliPulizie(const QString &risposta, const QList<RigaScelta> &righe)
{
    static const Re separatori(QStringLiteral("[^a-z0-9àèéìòù]+"));
    // An elided article or preposition ("l'", "dell'", "sull'") names no item; left in, its
    // letters match inside other items' names.
    static const Re elisione(QStringLiteral("[a-z0-9àèéìòù]+'"));
    QString testo = normalizza(risposta);
    testo.replace(elisione, kBlank);
    bool tutto = false;
    QStringList radici;
    for (const QString &parola : testo.split(separatori, Qt::SkipEmptyParts)) {
        // A lone letter is a stray article or preposition; a lone digit still tells "Frigo 1" from "Frigo 2".
        if ((parola.size() == 1 && parola.front().isLetter()) || paroleVuote().contains(parola) || paroleDiPulizia().contains(parola))
            continue;
        // A word starting with "tutt" asks for every item and adds no stem.
        if (parola.startsWith(QLatin1String("tutt")))
            tutto = true;
        else
            radici.append(radice(parola));
    }

    // Collects the keys of rows that pass the test, each key once, in row order.
    const auto scelte = [&righe](const auto &sceglie) {
        QStringList chiavi;
        for (const RigaScelta &riga : righe) {
            if (sceglie(riga) && !chiavi.contains(riga.chiave))
                chiavi.append(riga.chiave);
        }
        return chiavi;
    };

    // With no stem, "tutto" alone chooses every row and anything else chooses none.
    if (radici.isEmpty()) {
        if (tutto)
            return scelte([](const RigaScelta &) { return true; });
        return {};
    }

    struct Colpi {
        int voce = 0;
        int titolo = 0;
    };
    // Counts how many stems occur as substrings of a text, ignoring case.
    const auto quante = [&radici](const QString &testo) {
        const QString minuscolo = testo.toLower();
        return static_cast<int>(std::count_if(radici.cbegin(), radici.cend(), [&](const QString &r) { return minuscolo.contains(r); }));
    };
    // Rows that share a key share one count: the later row's.
    QHash<QString, Colpi> colpi;
    for (const RigaScelta &riga : righe)
        colpi.insert(riga.chiave, Colpi{quante(riga.voce), quante(riga.titolo)});

    int migliorPunteggio = -1;
    int migliorTitolo = 0;
    for (const Colpi &c : std::as_const(colpi)) {
        // A key scores only with a hit in its item text: two points per item hit plus one per
        // title hit. With equal titles, "frigo 2" gives the stems "frig" and "2", so row "Frigo 1"
        // scores 2 and "Frigo 2" scores 4, and only the latter is chosen.
        if (c.voce > 0)
            migliorPunteggio = std::max(migliorPunteggio, 2 * c.voce + c.titolo);
        migliorTitolo = std::max(migliorTitolo, c.titolo);
    }
    // The rows of the best-scoring keys win unless "tutto" was said. Then the title decides, so
    // "tutta la cucina" picks every row whose title has the most hits.
    if (migliorPunteggio >= 0 && !tutto) {
        return scelte([&](const RigaScelta &riga) {
            const Colpi &c = colpi[riga.chiave];
            return c.voce > 0 && 2 * c.voce + c.titolo == migliorPunteggio;
        });
    }
    if (migliorTitolo > 0)
        return scelte([&](const RigaScelta &riga) { return colpi[riga.chiave].titolo == migliorTitolo; });
    return {};
}

} // namespace haccp
