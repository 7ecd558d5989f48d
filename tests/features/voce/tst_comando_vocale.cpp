/*
 * Tests the Italian voice-command parser and the small readers it is built from: capisciComando,
 * which turns a whole sentence into a ComandoVocale, and helpers for text normalisation, number
 * words, dates, temperatures, yes/no answers, quantities and the choice of cleaning rows. Most
 * tests are data-driven: a _data slot adds rows, and the slot of the same name fetches the current
 * row and checks it. Every date result depends on a "today" passed in through oggiDel, so the
 * expected dates are fixed. Commands and quantities are compared as describe strings first, so a
 * failure prints every field side by side.
 */
#include "features/voce/comando_vocale.h"
#include "support/fake_clock.h"

#include <QTest>

// The expected commands name only the fields that differ from the defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

using namespace haccp;

// These declarations let QTest::addColumn and QFETCH carry these types in data rows.
Q_DECLARE_METATYPE(ComandoVocale)
Q_DECLARE_METATYPE(QuantitaDetta)
Q_DECLARE_METATYPE(std::optional<QDate>)
Q_DECLARE_METATYPE(std::optional<double>)
Q_DECLARE_METATYPE(std::optional<bool>)

namespace {

// describe indexes this list with the integer value of TipoComando, so its order must follow the
// enum's order.
const QStringList kTipi{QStringLiteral("etichette"),    QStringLiteral("carica"),       QStringLiteral("usa"),
                        QStringLiteral("pulizia"),      QStringLiteral("apertura"),     QStringLiteral("scongelamento"),
                        QStringLiteral("abbattimento"), QStringLiteral("fineAbbattimento"), QStringLiteral("ricette")};

// Prints "-" for an empty optional, an ISO date for QDate and QString::number for numbers, e.g.
// 2.5 becomes "2.5". This lets QCOMPARE print readable values.
template<typename T>
QString opt(const std::optional<T> &value)
{
    if (!value)
        return QStringLiteral("-");
    if constexpr (std::is_same_v<T, QDate>)
        return value->toString(Qt::ISODate);
    else
        return QString::number(*value);
}

// Every field, so a failure shows all that differs.
QString describe(const ComandoVocale &c)
{
    // A missing tipo prints as "-". Quotes around the text fields make empty or space-padded
    // values visible.
    return QStringList{c.tipo ? kTipi.at(static_cast<int>(*c.tipo)) : QStringLiteral("-"),
                       u'"' + c.nome + u'"',
                       opt(c.quantita) + u' ' + c.unita,
                       QStringLiteral("ppc ") + opt(c.pezziPerConfezione),
                       QStringLiteral("scade ") + opt(c.scadenza),
                       QStringLiteral("lotto \"") + c.lotto + u'"',
                       QStringLiteral("giorni ") + opt(c.giorni),
                       QStringLiteral("temp ") + opt(c.temperatura),
                       QStringLiteral("dest \"") + c.destinazione + u'"'}
        .join(QStringLiteral(" | "));
}

QString describe(const QuantitaDetta &q)
{
    // For example, QuantitaDetta{12, 3, "casse"} prints as "ppc 12, 3 casse".
    return QStringLiteral("ppc %1, %2 %3").arg(opt(q.pezziPerConfezione), opt(q.quantita), q.unita);
}

// The test's today comes from the fake clock, as the voice sheet takes it from its clock.
QDate oggiDel(QDate giorno)
{
    // Sets a fake clock to 9:30 on the given day and reads back its date, so every "today" in
    // these tests passes through the clock as the sheet's would.
    test::FakeClock clock(QDateTime(giorno, QTime(9, 30)));
    return clock.now().date();
}

// Tuesday.
const QDate kOggi(2026, 3, 10);

// Two groups of two cleaning rows, each written as key, group title and item name. The expected
// keys in choosesRows follow this order.
QList<RigaScelta> cucinaEBagno()
{
    return {
        {QStringLiteral("piano"), QStringLiteral("Cucina"), QStringLiteral("Piano di lavoro")},
        {QStringLiteral("forno"), QStringLiteral("Cucina"), QStringLiteral("Forno")},
        {QStringLiteral("lavandino"), QStringLiteral("Bagno"), QStringLiteral("Lavandino")},
        {QStringLiteral("pavimento"), QStringLiteral("Bagno"), QStringLiteral("Pavimento")},
    };
}

} // namespace

class TestComandoVocale : public QObject {
    Q_OBJECT

private slots:
    void understandsASentence_data();
    void understandsASentence();
    void typeRulesTakePrecedence_data();
    void typeRulesTakePrecedence();
    void normalises_data();
    void normalises();
    void readsNumberWords_data();
    void readsNumberWords();
    void extractsDates_data();
    void extractsDates();
    void readsTemperatureAndDestination();
    void readsYesOrNo_data();
    void readsYesOrNo();
    void readsAnswerDates_data();
    void readsAnswerDates();
    void readsNumbersAndQuantities();
    void choosesRows_data();
    void choosesRows();
    void stemsKeepShortWordsWhole();
    void elisionsMatchNoItem_data();
    void elisionsMatchNoItem();
};

void TestComandoVocale::understandsASentence_data()
{
    QTest::addColumn<QString>("frase");
    QTest::addColumn<ComandoVocale>("atteso");
    const auto testo = [](const char *s) { return QString::fromUtf8(s); };
    using T = TipoComando;

    // The worked examples.
    QTest::newRow("load with packs") << testo("Ehi ulma, carica 2 casse da 6 bottiglie di latte")
                                     << ComandoVocale{.tipo = T::carica, .nome = testo("Latte"), .quantita = 2,
                                                      .unita = testo("casse"), .pezziPerConfezione = 6};
    // Etti become grams: 2 etti gives 200 g.
    QTest::newRow("use in etti") << testo("usa 2 etti di prosciutto")
                                 << ComandoVocale{.tipo = T::usa, .nome = testo("Prosciutto"), .quantita = 200, .unita = testo("g")};
    // The expiry carries no year. It falls after kOggi, so it stays in the same year.
    QTest::newRow("labels with expiry") << testo("5 etichette di ragù che scade il 20 marzo")
                                        << ComandoVocale{.tipo = T::etichette, .nome = testo("Ragù"), .quantita = 5,
                                                         .scadenza = QDate(2026, 3, 20)};
    QTest::newRow("opening with shelf life") << testo("apri la mozzarella, dura 3 giorni")
                                             << ComandoVocale{.tipo = T::apertura, .nome = testo("Mozzarella"), .giorni = 3};
    QTest::newRow("chilling end with destination")
        << testo("fine abbattimento del ragù, va in cella positiva")
        << ComandoVocale{.tipo = T::fineAbbattimento, .nome = testo("Ragù"), .destinazione = testo("Cella positiva")};
    // The passive form "è stato abbattuto" still means chilling end, and "a 3 gradi" becomes the
    // temperature.
    QTest::newRow("passive chilling with temperature")
        << testo("il ragù è stato abbattuto a 3 gradi")
        << ComandoVocale{.tipo = T::fineAbbattimento, .nome = testo("Ragù"), .temperatura = 3};
    QTest::newRow("cleaning") << testo("ho pulito il bagno") << ComandoVocale{.tipo = T::pulizia, .nome = testo("Bagno")};
    QTest::newRow("recipes") << testo("cosa cucino con le zucchine") << ComandoVocale{.tipo = T::ricette, .nome = testo("Zucchine")};

    // Edge cases.
    QTest::newRow("empty") << QString() << ComandoVocale{};
    QTest::newRow("nothing recognised") << testo("buongiorno") << ComandoVocale{.nome = testo("Buongiorno")};
    // The wake name alone, with or without "ok", is removed and leaves no name.
    QTest::newRow("name alone") << testo("ulma") << ComandoVocale{};
    QTest::newRow("wake phrase alone") << testo("ok ulma") << ComandoVocale{};
    // The elided "un'" counts as 1.
    QTest::newRow("elided one label") << testo("un'etichetta di tiramisù")
                                      << ComandoVocale{.tipo = T::etichette, .nome = testo("Tiramisù"), .quantita = 1};
    QTest::newRow("una becomes 1") << testo("carica una confezione di uova")
                                   << ComandoVocale{.tipo = T::carica, .nome = testo("Uova"), .quantita = 1, .unita = testo("conf")};
    // "da 6" with no pack unit before it sets no pieces per pack and is dropped from the name.
    QTest::newRow("pack phrase without a pack unit") << testo("carica uova da 6")
                                                     << ComandoVocale{.tipo = T::carica, .nome = testo("Uova")};
    QTest::newRow("half a litre") << testo("usa mezzo litro di panna")
                                  << ComandoVocale{.tipo = T::usa, .nome = testo("Panna"), .quantita = 0.5, .unita = testo("l")};
    QTest::newRow("e mezzo") << testo("carica 2 chili e mezzo di farina")
                             << ComandoVocale{.tipo = T::carica, .nome = testo("Farina"), .quantita = 2.5, .unita = testo("kg")};
    QTest::newRow("virgola") << testo("carica 2 virgola 5 chili di farina")
                             << ComandoVocale{.tipo = T::carica, .nome = testo("Farina"), .quantita = 2.5, .unita = testo("kg")};
    // Centilitres become millilitres: 3 cl gives 30 ml.
    QTest::newRow("centilitres") << testo("usa 3 cl di grappa")
                                 << ComandoVocale{.tipo = T::usa, .nome = testo("Grappa"), .quantita = 30, .unita = testo("ml")};
    QTest::newRow("glued unit") << testo("carica 5kg di patate")
                                << ComandoVocale{.tipo = T::carica, .nome = testo("Patate"), .quantita = 5, .unita = testo("kg")};
    // An impossible date is removed from the name but sets no expiry.
    QTest::newRow("31 April removed, no date") << testo("carica latte 31/04") << ComandoVocale{.tipo = T::carica, .nome = testo("Latte")};
    QTest::newRow("29 February of a common year") << testo("carica latte 29/02")
                                                  << ComandoVocale{.tipo = T::carica, .nome = testo("Latte")};
    QTest::newRow("lot") << testo("carica latte lotto ab123")
                         << ComandoVocale{.tipo = T::carica, .nome = testo("Latte"), .lotto = testo("AB123")};
    // Dates are taken before the lot, on purpose: the lot is then empty.
    QTest::newRow("lot that looks like a date") << testo("carica latte lotto 12/3")
                                                << ComandoVocale{.tipo = T::carica, .nome = testo("Latte lotto"),
                                                                 .scadenza = QDate(2026, 3, 12)};
    // "2.5" is the 2nd of May, on purpose.
    QTest::newRow("2.5 is a date") << testo("carica latte scade 2.5")
                                   << ComandoVocale{.tipo = T::carica, .nome = testo("Latte"), .scadenza = QDate(2026, 5, 2)};
    // numberInLettere does not read "centouno", so it stays in the name as a word.
    QTest::newRow("centouno stays a word") << testo("carica centouno uova")
                                           << ComandoVocale{.tipo = T::carica, .nome = testo("Centouno uova")};
    QTest::newRow("labels after opening verb") << testo("apri 2 etichette di mozzarella")
                                               << ComandoVocale{.tipo = T::apertura, .nome = testo("Mozzarella"), .quantita = 2};
    // Minus 45 lies outside the temperature range (readsTemperatureAndDestination rejects minus
    // 41), so it is dropped without a value.
    QTest::newRow("temperature out of range removed") << testo("fine abbattimento, meno 45 gradi")
                                                      << ComandoVocale{.tipo = T::fineAbbattimento};
    QTest::newRow("below zero") << testo("fine abbattimento del ragù a meno 5 gradi")
                                << ComandoVocale{.tipo = T::fineAbbattimento, .nome = testo("Ragù"), .temperatura = -5};
    // A three-digit number with "gradi" is not taken as a temperature and stays in the name.
    QTest::newRow("three digits are no temperature")
        << testo("fine abbattimento del ragù a 120 gradi")
        << ComandoVocale{.tipo = T::fineAbbattimento, .nome = testo("Ragù a 120 gradi")};
    QTest::newRow("bare number is no temperature") << testo("fine abbattimento di 4 teglie")
                                                   << ComandoVocale{.tipo = T::fineAbbattimento, .nome = testo("4 teglie")};
    // 400 days is over giorniDetti's limit of 365, so the phrase stays in the name.
    QTest::newRow("shelf life over a year") << testo("apri la mozzarella per 400 giorni")
                                            << ComandoVocale{.tipo = T::apertura, .nome = testo("Mozzarella per 400 giorni")};
    // "scade tra 3 giorni" is an expiry three days after kOggi, not a shelf life in giorni.
    QTest::newRow("expiry in days is no shelf life") << testo("apri la panna, scade tra 3 giorni")
                                                     << ComandoVocale{.tipo = T::apertura, .nome = testo("Panna"),
                                                                      .scadenza = QDate(2026, 3, 13)};
    // "con la" must not eat the start of "latte".
    QTest::newRow("recipes with an unarticled ingredient") << testo("cosa cucino con latte")
                                                           << ComandoVocale{.tipo = T::ricette, .nome = testo("Latte")};
    QTest::newRow("recipes with col") << testo("cosa cucino col latte?") << ComandoVocale{.tipo = T::ricette, .nome = testo("Latte")};
}

void TestComandoVocale::understandsASentence()
{
    QFETCH(QString, frase);
    QFETCH(ComandoVocale, atteso);
    // The command is parsed against kOggi as the fake clock gives it.
    const ComandoVocale capito = capisciComando(frase, oggiDel(kOggi));
    QCOMPARE(describe(capito), describe(atteso));
    // The describe check prints the differences. Full equality is the check that decides the test.
    QVERIFY(capito == atteso);
}

void TestComandoVocale::typeRulesTakePrecedence_data()
{
    QTest::addColumn<QString>("frase");
    QTest::addColumn<ComandoVocale>("atteso");
    const auto testo = [](const char *s) { return QString::fromUtf8(s); };
    using T = TipoComando;

    // "di apertura" after "etichette" makes this an opening command rather than a labels one.
    QTest::newRow("labels phrase with di apertura") << testo("crea le etichette di apertura per la panna")
                                                    << ComandoVocale{.tipo = T::apertura, .nome = testo("Panna")};
    // "scongelato" beside "etichette" gives thawing, and the label count is kept as the quantity.
    QTest::newRow("labels phrase with scongelato") << testo("stampa 2 etichette scongelato gamberi")
                                                   << ComandoVocale{.tipo = T::scongelamento, .nome = testo("Gamberi"), .quantita = 2};
    // A passive chilling phrase that talks of labels is a labels command.
    QTest::newRow("passive chilling with etichett")
        << testo("stampa 3 etichette del ragù che è stato abbattuto")
        << ComandoVocale{.tipo = T::etichette, .nome = testo("Ragù che è stato abbattuto"), .quantita = 3};
    // "etichette" wins over the cleaning verb, and "Ho pulito" is left as the name.
    QTest::newRow("labels beat cleaning") << testo("ho pulito 2 etichette")
                                          << ComandoVocale{.tipo = T::etichette, .nome = testo("Ho pulito"), .quantita = 2};
    QTest::newRow("chilling start") << testo("abbatto il ragù") << ComandoVocale{.tipo = T::abbattimento, .nome = testo("Ragù")};
    QTest::newRow("chilling end before start") << testo("ho abbattuto le lasagne")
                                               << ComandoVocale{.tipo = T::fineAbbattimento, .nome = testo("Lasagne")};
    QTest::newRow("thawing") << testo("scongelo i gamberi") << ComandoVocale{.tipo = T::scongelamento, .nome = testo("Gamberi")};
    // "bottiglie" gives the count 3 but no unit. "in magazzino" is dropped from the name.
    QTest::newRow("in magazzino says nothing") << testo("metti in magazzino 3 bottiglie di vino")
                                               << ComandoVocale{.tipo = T::carica, .nome = testo("Vino"), .quantita = 3};
    // "cassette" is read as the unit "casse".
    QTest::newRow("arrived goods") << testo("sono arrivate 4 cassette di pomodori")
                                   << ComandoVocale{.tipo = T::carica, .nome = testo("Pomodori"), .quantita = 4,
                                                    .unita = testo("casse")};
}

void TestComandoVocale::typeRulesTakePrecedence()
{
    // QFETCH reads the current row of typeRulesTakePrecedence_data, so the shared check runs on
    // these rows.
    understandsASentence();
}

void TestComandoVocale::normalises_data()
{
    QTest::addColumn<QString>("testo");
    QTest::addColumn<QString>("atteso");
    const auto testo = [](const char *s) { return QString::fromUtf8(s); };
    // The output is lower case, with no wake phrase or punctuation and with number words as
    // digits. It is padded with one space at each end.
    QTest::newRow("wake phrase and punctuation") << testo("Hey Ulma, Carica: tre casse!") << testo(" carica 3 casse ");
    QTest::newRow("sound-alike name") << testo("ok hulko carica") << testo(" carica ");
    QTest::newRow("primo del mese") << testo("primo marzo") << testo(" 1 marzo ");
    // A comma between digits is kept as a decimal comma. A comma after a word is dropped.
    QTest::newRow("decimal comma kept") << testo("2,5 kg, poi") << testo(" 2,5 kg poi ");
    // A full stop between digits stays, while full stops after words go.
    QTest::newRow("full stops") << testo("3.5 kg. fine.") << testo(" 3.5 kg fine ");
    QTest::newRow("typographic apostrophe") << testo("l’olio") << testo(" l'olio ");
    QTest::newRow("unicode spaces") << testo("2\u00a0kg\u2009di\u202ffarina") << testo(" 2 kg di farina ");
    // "e mezzo" after a number becomes ",5".
    QTest::newRow("e mezzo alone") << testo("3 e mezzo") << testo(" 3,5 ");
    QTest::newRow("year in words") << testo("duemilaventisei") << testo(" 2026 ");
    // Empty input still yields the two padding spaces.
    QTest::newRow("empty") << QString() << testo("  ");
}

void TestComandoVocale::normalises()
{
    QFETCH(QString, testo);
    QFETCH(QString, atteso);
    QCOMPARE(comando_vocale::normalizza(testo), atteso);
}

void TestComandoVocale::readsNumberWords_data()
{
    QTest::addColumn<QString>("parola");
    QTest::addColumn<int>("atteso");
    const auto testo = [](const char *s) { return QString::fromUtf8(s); };
    // value_or(-1) turns "not a number word" into -1 for the comparison.
    QTest::newRow("zero") << testo("zero") << 0;
    QTest::newRow("un'") << testo("un'") << 1;
    QTest::newRow("diciannove") << testo("diciannove") << 19;
    QTest::newRow("venti") << testo("venti") << 20;
    QTest::newRow("ventuno") << testo("ventuno") << 21;
    QTest::newRow("ventitré") << testo("ventitré") << 23;
    QTest::newRow("trentotto") << testo("trentotto") << 38;
    QTest::newRow("novantanove") << testo("Novantanove") << 99;
    QTest::newRow("cento") << testo("cento") << 100;
    QTest::newRow("duemila") << testo("duemila") << 2000;
    QTest::newRow("duemilaventisei") << testo("duemilaventisei") << 2026;
    // Only whole number words are read: "mille", "centouno", "ventina" and "duemila" followed by a
    // non-number all give nothing.
    QTest::newRow("duemila and a word") << testo("duemilapane") << -1;
    QTest::newRow("centouno") << testo("centouno") << -1;
    QTest::newRow("mille") << testo("mille") << -1;
    QTest::newRow("ventina") << testo("ventina") << -1;
}

void TestComandoVocale::readsNumberWords()
{
    QFETCH(QString, parola);
    QFETCH(int, atteso);
    QCOMPARE(numeroInLettere(parola).value_or(-1), atteso);
}

// Each row gives a today, a text padded with spaces as normalizza leaves it, the expected date,
// and the words left after the date phrase is removed, compared after simplified().
void TestComandoVocale::extractsDates_data()
{
    QTest::addColumn<QDate>("oggi");
    QTest::addColumn<QString>("testo");
    QTest::addColumn<std::optional<QDate>>("data");
    QTest::addColumn<QString>("resto");
    const auto testo = [](const char *s) { return QString::fromUtf8(s); };
    const std::optional<QDate> nessuna;
    // 4 March 2026 is a Wednesday.
    const QDate mercoledi(2026, 3, 4);

    QTest::newRow("today's own date") << QDate(2026, 1, 31) << testo(" 31 gennaio ") << std::optional(QDate(2026, 1, 31)) << QString();
    // A day and month already past this year, without a year, move to next year. Today's own date
    // stays.
    QTest::newRow("past date moves to next year") << QDate(2026, 1, 31) << testo(" 30/1 ") << std::optional(QDate(2027, 1, 30)) << QString();
    QTest::newRow("explicit past year kept") << QDate(2026, 3, 25) << testo(" 20 marzo 2025 ") << std::optional(QDate(2025, 3, 20)) << QString();
    QTest::newRow("del anno") << QDate(2026, 3, 25) << testo(" 20 marzo del 2027 ") << std::optional(QDate(2027, 3, 20)) << QString();
    // A two-digit year 26 is read as 2026.
    QTest::newRow("two-digit year") << QDate(2026, 3, 10) << testo(" 20/3/26 ") << std::optional(QDate(2026, 3, 20)) << QString();
    // Day, month and year separated by blanks are still read as one date.
    QTest::newRow("numbers with blanks") << QDate(2026, 3, 10) << testo(" 5 3 2027 ") << std::optional(QDate(2027, 3, 5)) << QString();
    QTest::newRow("end of a long month") << QDate(2026, 7, 1) << testo(" 31 luglio ") << std::optional(QDate(2026, 7, 31)) << QString();
    QTest::newRow("29 February, leap year") << QDate(2028, 1, 10) << testo(" 29 febbraio ") << std::optional(QDate(2028, 2, 29)) << QString();
    QTest::newRow("29 February, common year") << QDate(2026, 1, 10) << testo(" 29 febbraio ") << nessuna << QString();
    // Past this year's 29 February: next year has none, and no other day is made up.
    QTest::newRow("29 February past, next year common") << QDate(2028, 3, 10) << testo(" 29/02 ") << nessuna << QString();
    QTest::newRow("31 aprile") << QDate(2026, 3, 10) << testo(" latte 31 aprile ") << nessuna << testo("latte");
    // The first form that matches decides, even without a date.
    QTest::newRow("invalid date hides domani") << QDate(2026, 3, 10) << testo(" 31 aprile domani ") << nessuna << testo("domani");
    QTest::newRow("month 13") << QDate(2026, 3, 10) << testo(" 10/13 ") << nessuna << QString();
    // From a Wednesday, Friday is two days on and Monday five.
    QTest::newRow("weekday later this week") << mercoledi << testo(" venerdì ") << std::optional(QDate(2026, 3, 6)) << QString();
    QTest::newRow("weekday earlier, next week") << mercoledi << testo(" lunedi ") << std::optional(QDate(2026, 3, 9)) << QString();
    // Naming today's weekday gives the same weekday one week later.
    QTest::newRow("today's weekday is never today") << mercoledi << testo(" mercoledì ") << std::optional(QDate(2026, 3, 11)) << QString();
    QTest::newRow("questo sabato") << mercoledi << testo(" questo sabato ") << std::optional(QDate(2026, 3, 7)) << QString();
    // From a Wednesday, "martedi prossimo" is six days on, the coming Tuesday.
    QTest::newRow("martedi prossimo") << mercoledi << testo(" martedi prossimo ") << std::optional(QDate(2026, 3, 10)) << QString();
    // Both "settimana" forms pick that weekday in the calendar week after today's. From a
    // Wednesday, Friday is nine days on and Monday five.
    QTest::newRow("della prossima settimana") << mercoledi << testo(" venerdì della prossima settimana ")
                                              << std::optional(QDate(2026, 3, 13)) << QString();
    QTest::newRow("della settimana prossima") << mercoledi << testo(" lunedì della settimana prossima ")
                                              << std::optional(QDate(2026, 3, 9)) << QString();
    // A weekday name must be a whole word.
    QTest::newRow("weekday inside a word") << mercoledi << testo(" sabatoni ") << nessuna << testo("sabatoni");
    // "fine mese" gives the last day of the current month, including 29 in a leap February.
    QTest::newRow("fine mese") << QDate(2026, 2, 10) << testo(" a fine mese ") << std::optional(QDate(2026, 2, 28)) << QString();
    QTest::newRow("fine del mese, leap") << QDate(2028, 2, 10) << testo(" fine del mese ") << std::optional(QDate(2028, 2, 29)) << QString();
    QTest::newRow("oggi") << QDate(2026, 3, 10) << testo(" oggi ") << std::optional(QDate(2026, 3, 10)) << QString();
    QTest::newRow("dopodomani") << QDate(2026, 12, 31) << testo(" dopodomani ") << std::optional(QDate(2027, 1, 2)) << QString();
    // Day counts are calendar days, so a clock change in between does not shift the result.
    QTest::newRow("days across the clock change") << QDate(2026, 3, 28) << testo(" tra 3 giorni ") << std::optional(QDate(2026, 3, 31)) << QString();
    QTest::newRow("fra 2 settimane") << QDate(2026, 3, 10) << testo(" fra 2 settimane ") << std::optional(QDate(2026, 3, 24)) << QString();
    // Adding a month to the 31st spills the missing days into March: three days past the 28th in a
    // common year, two in a leap year.
    QTest::newRow("1 month from 31 January") << QDate(2026, 1, 31) << testo(" tra 1 mese ") << std::optional(QDate(2026, 3, 3)) << QString();
    QTest::newRow("1 month from 31 January, leap") << QDate(2028, 1, 31) << testo(" tra 1 mese ") << std::optional(QDate(2028, 3, 2)) << QString();
    QTest::newRow("months across the year") << QDate(2026, 11, 15) << testo(" tra 3 mesi ") << std::optional(QDate(2027, 2, 15)) << QString();
    // A count too large to use gives no date, but the phrase is still removed.
    QTest::newRow("absurd count") << QDate(2026, 3, 10) << testo(" tra 99999999999999999999 giorni ") << nessuna << QString();
    // Expiry words are removed from the text even when no date follows them.
    QTest::newRow("expiry words without a date") << QDate(2026, 3, 10) << testo(" latte con la scadenza del ") << nessuna << testo("latte");
    QTest::newRow("expiry words around a date") << QDate(2026, 3, 10) << testo(" latte che scade entro il 20/3 ")
                                                << std::optional(QDate(2026, 3, 20)) << testo("latte");
}

void TestComandoVocale::extractsDates()
{
    QFETCH(QDate, oggi);
    QFETCH(QString, testo);
    QFETCH(std::optional<QDate>, data);
    QFETCH(QString, resto);
    const comando_vocale::DataEstratta estratta = comando_vocale::estraiData(testo, oggiDel(oggi));
    // Both sides go through opt, so a mismatch prints as readable text.
    QCOMPARE(opt(estratta.data), opt(data));
    QCOMPARE(estratta.testo.simplified(), resto);
}

void TestComandoVocale::readsTemperatureAndDestination()
{
    QCOMPARE(leggiTemperatura(QStringLiteral("meno 18")), std::optional<double>(-18));
    QCOMPARE(leggiTemperatura(QStringLiteral("18 sotto zero")), std::optional<double>(-18));
    QCOMPARE(leggiTemperatura(QStringLiteral("-4°C")), std::optional<double>(-4));
    QCOMPARE(leggiTemperatura(QStringLiteral("tre virgola cinque gradi")), std::optional<double>(3.5));
    // Minus 41 and 120 are both rejected, while minus 18 is accepted.
    QCOMPARE(leggiTemperatura(QStringLiteral("meno 41")), std::nullopt);
    QCOMPARE(leggiTemperatura(QStringLiteral("120")), std::nullopt);
    QCOMPARE(leggiTemperatura(QStringLiteral("freddo")), std::nullopt);

    // A destination loses its leading prepositions, verbs and punctuation, and starts with a
    // capital.
    QCOMPARE(leggiDestinazione(QStringLiteral("in cella frigo")), QStringLiteral("Cella frigo"));
    QCOMPARE(leggiDestinazione(QStringLiteral("Lo metto nel congelatore.")), QStringLiteral("Congelatore"));
    QCOMPARE(leggiDestinazione(QStringLiteral("  va alla cella 2!? ")), QStringLiteral("Cella 2"));
    // Punctuation alone gives an empty destination.
    QCOMPARE(leggiDestinazione(QStringLiteral(" ... ")), QString());

    // 365 days is the most giorniDetti accepts. 366 and 1000 give nothing.
    QCOMPARE(giorniDetti(QStringLiteral(" vale 365 giorni ")), std::optional<int>(365));
    QCOMPARE(giorniDetti(QStringLiteral(" 366 giorni ")), std::nullopt);
    QCOMPARE(giorniDetti(QStringLiteral(" 1000 giorni ")), std::nullopt);

    QVERIFY(contieneUnita(QStringLiteral("tre Casse")));
    QVERIFY(contieneUnita(QStringLiteral("5kg")));
    // A unit must be a whole word, so "cassettiere" does not count as "casse".
    QVERIFY(!contieneUnita(QStringLiteral("tre cassettiere")));
}

void TestComandoVocale::readsYesOrNo_data()
{
    QTest::addColumn<QString>("risposta");
    QTest::addColumn<std::optional<bool>>("atteso");
    const auto testo = [](const char *s) { return QString::fromUtf8(s); };
    // A "no" anywhere in the answer wins over an earlier yes.
    QTest::newRow("no wins") << testo("sì, anzi no") << std::optional(false);
    QTest::newRow("d'accordo") << testo("D’accordo") << std::optional(true);
    QTest::newRow("forse") << testo("forse") << std::optional<bool>();
    // A wake phrase in front of the answer is ignored.
    QTest::newRow("wake phrase first") << testo("ok ulma, conferma") << std::optional(true);
    // "ferma" reads as no.
    QTest::newRow("ferma") << testo("ferma") << std::optional(false);
    QTest::newRow("ok alone") << testo("ok") << std::optional(true);
}

void TestComandoVocale::readsYesOrNo()
{
    QFETCH(QString, risposta);
    QFETCH(std::optional<bool>, atteso);
    QCOMPARE(leggiSiNo(risposta), atteso);
}

void TestComandoVocale::readsAnswerDates_data()
{
    QTest::addColumn<QDate>("oggi");
    QTest::addColumn<QString>("risposta");
    QTest::addColumn<std::optional<QDate>>("atteso");
    const auto testo = [](const char *s) { return QString::fromUtf8(s); };
    const QDate venti(2026, 3, 20);
    QTest::newRow("domani") << venti << testo("domani") << std::optional(QDate(2026, 3, 21));
    QTest::newRow("tra 2 settimane") << venti << testo("tra due settimane") << std::optional(QDate(2026, 4, 3));
    // "dura 5 giorni" is read as today plus five days.
    QTest::newRow("dura 5 giorni") << venti << testo("dura 5 giorni") << std::optional(QDate(2026, 3, 25));
    // A bare day number already past this month moves to the same day of next month.
    QTest::newRow("bare day already past") << venti << testo("15") << std::optional(QDate(2026, 4, 15));
    QTest::newRow("bare day is today") << QDate(2026, 3, 15) << testo("il quindici") << std::optional(QDate(2026, 3, 15));
    QTest::newRow("scade il") << QDate(2026, 3, 10) << testo("scade il 15") << std::optional(QDate(2026, 3, 15));
    QTest::newRow("al") << QDate(2026, 12, 20) << testo("al 5") << std::optional(QDate(2027, 1, 5));
    // A day this month lacks moves to the next month, which has it.
    QTest::newRow("day missing this month") << QDate(2026, 4, 10) << testo("31") << std::optional(QDate(2026, 5, 31));
    // A 30th does not exist in the following February either, and no further month is tried, so
    // there is no date.
    QTest::newRow("30 February") << QDate(2026, 1, 31) << testo("il 30") << std::optional<QDate>();
    QTest::newRow("boh") << venti << testo("boh") << std::optional<QDate>();
    // Day 0 gives no date.
    QTest::newRow("day 0") << venti << testo("0") << std::optional<QDate>();
}

void TestComandoVocale::readsAnswerDates()
{
    QFETCH(QDate, oggi);
    QFETCH(QString, risposta);
    QFETCH(std::optional<QDate>, atteso);
    QCOMPARE(opt(leggiData(risposta, oggiDel(oggi))), opt(atteso));
}

void TestComandoVocale::readsNumbersAndQuantities()
{
    // Words around the number, such as "circa", are skipped.
    QCOMPARE(leggiNumero(QStringLiteral("circa tre")), std::optional<double>(3));
    QCOMPARE(leggiNumero(QStringLiteral("due virgola cinque")), std::optional<double>(2.5));
    QCOMPARE(leggiNumero(QStringLiteral("nessuno")), std::nullopt);

    const QDate oggi = oggiDel(kOggi);
    // The braces fill pieces per pack, quantity and unit, in the order describe prints them.
    QCOMPARE(describe(leggiQuantita(QStringLiteral("2 chili e mezzo"), oggi)), describe(QuantitaDetta{std::nullopt, 2.5, QStringLiteral("kg")}));
    QCOMPARE(describe(leggiQuantita(QStringLiteral("3 casse da 12"), oggi)), describe(QuantitaDetta{12, 3, QStringLiteral("casse")}));
    // A bare number gets the unit "pz".
    QCOMPARE(describe(leggiQuantita(QStringLiteral("6"), oggi)), describe(QuantitaDetta{std::nullopt, 6, QStringLiteral("pz")}));
    // "un etto" becomes 100 g.
    QCOMPARE(describe(leggiQuantita(QStringLiteral("un etto"), oggi)), describe(QuantitaDetta{std::nullopt, 100, QStringLiteral("g")}));
    // A labels phrase is read by the labels rule; its count still comes back.
    QCOMPARE(describe(leggiQuantita(QStringLiteral("4 etichette"), oggi)), describe(QuantitaDetta{std::nullopt, 4, QStringLiteral("pz")}));
}

void TestComandoVocale::choosesRows_data()
{
    QTest::addColumn<QString>("risposta");
    QTest::addColumn<QStringList>("chiavi");
    const auto testo = [](const char *s) { return QString::fromUtf8(s); };
    QTest::newRow("one item") << testo("il forno") << QStringList{QStringLiteral("forno")};
    QTest::newRow("a whole group") << testo("tutta la cucina") << QStringList{QStringLiteral("piano"), QStringLiteral("forno")};
    QTest::newRow("everything") << testo("tutto")
                                << QStringList{QStringLiteral("piano"), QStringLiteral("forno"), QStringLiteral("lavandino"),
                                               QStringLiteral("pavimento")};
    // Cleaning verbs alone match no row.
    QTest::newRow("only cleaning words") << testo("ho pulito") << QStringList{};
    // A matched item name wins over a mentioned group title.
    QTest::newRow("item beats title") << testo("pavimento della cucina") << QStringList{QStringLiteral("pavimento")};
    // Items with equal matches are all returned, in row order.
    QTest::newRow("ties all in") << testo("forno e lavandino") << QStringList{QStringLiteral("forno"), QStringLiteral("lavandino")};
    // A group title alone selects every row of that group.
    QTest::newRow("title alone") << testo("ho fatto il bagno") << QStringList{QStringLiteral("lavandino"), QStringLiteral("pavimento")};
    QTest::newRow("nothing fits") << testo("la cantina") << QStringList{};
}

void TestComandoVocale::choosesRows()
{
    QFETCH(QString, risposta);
    QFETCH(QStringList, chiavi);
    QCOMPARE(scegliPulizie(risposta, cucinaEBagno()), chiavi);
}

void TestComandoVocale::stemsKeepShortWordsWhole()
{
    // radice drops the final vowel of "forno" but keeps the four-letter "olio" whole.
    QCOMPARE(radice(QStringLiteral("forno")), QStringLiteral("forn"));
    QCOMPARE(radice(QStringLiteral("olio")), QStringLiteral("olio"));
    // A four-letter word is matched whole.
    const QList<RigaScelta> righe{{QStringLiteral("oli"), QString(), QStringLiteral("Oli esausti")}};
    // Since "olio" stays whole, it does not match the row named "Oli".
    QCOMPARE(scegliPulizie(QStringLiteral("olio"), righe), QStringList{});
    QCOMPARE(scegliPulizie(QStringLiteral("oli"), righe), QStringList{QStringLiteral("oli")});
    // Rows sharing a key count once, with the later row's hits.
    const QList<RigaScelta> stessaChiave{{QStringLiteral("k"), QString(), QStringLiteral("Forno")},
                                         {QStringLiteral("k"), QString(), QStringLiteral("Cappa")},
                                         {QStringLiteral("j"), QString(), QStringLiteral("Forno a legna")}};
    // Both "k" rows share a key, and the later one, "Cappa", does not match "forno", so only "j"
    // is chosen.
    QCOMPARE(scegliPulizie(QStringLiteral("forno"), stessaChiave), QStringList{QStringLiteral("j")});
}

void TestComandoVocale::elisionsMatchNoItem_data()
{
    QTest::addColumn<QString>("risposta");
    QTest::addColumn<QStringList>("chiavi");
    const auto testo = [](const char *s) { return QString::fromUtf8(s); };
    const QStringList affettatrice{QStringLiteral("affettatrice")};
    // Each elided article must be removed, so its letters never match an item through another
    // row's name.
    QTest::newRow("l'") << testo("ho pulito l'affettatrice") << affettatrice;
    QTest::newRow("l' typographic") << testo("ho pulito l\u2019affettatrice") << affettatrice;
    QTest::newRow("un'") << testo("ho pulito un'affettatrice") << affettatrice;
    QTest::newRow("dell'") << testo("la lama dell'affettatrice") << affettatrice;
    QTest::newRow("all'") << testo("ho dato una passata all'affettatrice") << affettatrice;
    QTest::newRow("nell'") << testo("le briciole nell'affettatrice") << affettatrice;
    QTest::newRow("sull'") << testo("ho passato lo straccio sull'affettatrice") << affettatrice;
    // Two items in one answer are returned in row order.
    QTest::newRow("two items") << testo("ho pulito il forno e l'affettatrice")
                               << QStringList{QStringLiteral("forno"), QStringLiteral("affettatrice")};
    // The digit after "frigo" takes part in matching, so only frigo2 is chosen.
    QTest::newRow("a digit still counts") << testo("il frigo 2") << QStringList{QStringLiteral("frigo2")};
}

void TestComandoVocale::elisionsMatchNoItem()
{
    QFETCH(QString, risposta);
    QFETCH(QStringList, chiavi);
    // Each name below holds the letters of one elided word.
    const QList<RigaScelta> righe{
        {QStringLiteral("forno"), QStringLiteral("Cucina"), QStringLiteral("Forno")},
        {QStringLiteral("affettatrice"), QStringLiteral("Cucina"), QStringLiteral("Affettatrice")},
        {QStringLiteral("lavandino"), QStringLiteral("Cucina"), QStringLiteral("Lavandino")},
        {QStringLiteral("olio"), QStringLiteral("Cucina"), QStringLiteral("Olio friggitrice")},
        {QStringLiteral("sala"), QStringLiteral("Sala"), QStringLiteral("Pavimento della sala")},
        {QStringLiteral("armadio"), QStringLiteral("Sala"), QStringLiteral("Armadio metallico")},
        {QStringLiteral("pannello"), QStringLiteral("Sala"), QStringLiteral("Pannello cappa")},
        {QStringLiteral("mensola"), QStringLiteral("Sala"), QStringLiteral("Mensola sull'ingresso")},
        {QStringLiteral("frigo1"), QStringLiteral("Cucina"), QStringLiteral("Frigo 1")},
        {QStringLiteral("frigo2"), QStringLiteral("Cucina"), QStringLiteral("Frigo 2")},
    };
    // The result is a list of row keys, compared in order.
    QCOMPARE(scegliPulizie(risposta, righe), chiavi);
}

QTEST_GUILESS_MAIN(TestComandoVocale)
#include "tst_comando_vocale.moc"
