/*
 * Pure helpers that turn voice-sheet state into what is heard or shown. Each question of the
 * conversation is mapped to the name of its recorded audio, and that name is turned into a
 * resource path. Lists, units, quantities and dates become spoken Italian phrases. The unit tables
 * are fixed, and any unknown unit is passed through unchanged.
 */
#include "features/voce/frasi_voce.h"

#include "core/utils/formato.h"

#include <QHash>
#include <QLocale>

namespace haccp {

QString audioDi(Domanda domanda, std::optional<TipoComando> tipo)
{
    switch (domanda) {
    case Domanda::cosa:
        return QStringLiteral("cosa");
    case Domanda::prodotto:
        // The product question has its own recording for using a product and for cleaning; every
        // other command shares the generic one.
        if (tipo == TipoComando::usa)
            return QStringLiteral("prodotto_usa");
        if (tipo == TipoComando::pulizia)
            return QStringLiteral("quale_pulizia");
        return QStringLiteral("prodotto");
    case Domanda::quale:
    case Domanda::ricetta:
        return QStringLiteral("quale");
    case Domanda::scadenza:
        return QStringLiteral("scadenza");
    case Domanda::etichette:
        return QStringLiteral("etichette");
    case Domanda::quanti:
        return QStringLiteral("quanti");
    case Domanda::ciclo:
        return QStringLiteral("quale_ciclo");
    case Domanda::temperatura:
        return QStringLiteral("temperatura");
    case Domanda::destinazione:
        return QStringLiteral("destinazione");
    case Domanda::conferma:
        return QStringLiteral("conferma");
    }
    // Reached only for a value outside the listed enumerators.
    return QStringLiteral("cosa");
}

QString percorsoAudio(const QString &nome)
{
    return QStringLiteral(":/voce/") + nome + QStringLiteral(".mp3");
}

QString elenco(const QStringList &testi)
{
    // Zero items give an empty string and one item gives itself. Example for three: ["a","b","c"]
    // gives "a, b" + " e c".
    if (testi.size() < 2)
        return testi.join(QString());
    return testi.mid(0, testi.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" e ") + testi.last();
}

QString unitaAVoce(const QString &unita)
{
    static const QHash<QString, QString> plurali{
        {QStringLiteral("pz"), QStringLiteral("pezzi")},      {QStringLiteral("kg"), QStringLiteral("chili")},
        {QStringLiteral("g"), QStringLiteral("grammi")},      {QStringLiteral("l"), QStringLiteral("litri")},
        {QStringLiteral("ml"), QStringLiteral("millilitri")}, {QStringLiteral("conf"), QStringLiteral("confezioni")},
    };
    // Example: "kg" gives "chili", while "casse" has no entry and stays "casse".
    return plurali.value(unita, unita);
}

QString quantitaAVoce(const QString &unita, double quantita)
{
    // Exact comparison: only a quantity equal to 1 is singular, and 0.5 or 2 take the plural. The
    // singular table also covers pack units. A unit missing from it falls back to the plural form,
    // or to the unit itself.
    if (quantita == 1) {
        static const QHash<QString, QString> singolari{
            {QStringLiteral("pz"), QStringLiteral("pezzo")},       {QStringLiteral("kg"), QStringLiteral("chilo")},
            {QStringLiteral("g"), QStringLiteral("grammo")},       {QStringLiteral("l"), QStringLiteral("litro")},
            {QStringLiteral("ml"), QStringLiteral("millilitro")},  {QStringLiteral("conf"), QStringLiteral("confezione")},
            {QStringLiteral("casse"), QStringLiteral("cassa")},    {QStringLiteral("buste"), QStringLiteral("busta")},
            {QStringLiteral("cartoni"), QStringLiteral("cartone")},
        };
        return QStringLiteral("1 ") + singolari.value(unita, unitaAVoce(unita));
    }
    return Formato::quantita(quantita) + u' ' + unitaAVoce(unita);
}

QString quando(QDate data)
{
    // The Italian locale is fixed, so weekday and month names are Italian whatever the system
    // language.
    return QLocale(QLocale::Italian, QLocale::Italy).toString(data, QStringLiteral("dddd d MMMM"));
}

} // namespace haccp
