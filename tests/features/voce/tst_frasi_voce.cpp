/*
 * Checks the helpers that build spoken prompts, and the cache of sentences already heard. The
 * helpers covered are the recorded clip for each question, and how lists, units, quantities and
 * dates are said in Italian. Each data-driven slot pairs a _data table with a body that reads one
 * row at a time through QFETCH, so the body runs once per row. The cache test fills FrasiSentite
 * to kMassimo, refreshes the oldest key with a lookup, and then checks which key a new entry
 * pushes out.
 */
#include "core/state/frasi_sentite.h"
#include "features/voce/frasi_voce.h"

#include <QFile>
#include <QTest>

using namespace haccp;

class TestFrasiVoce : public QObject {
    Q_OBJECT

private slots:
    void recordingOfEachQuestion_data();
    void recordingOfEachQuestion();
    void lists();
    void unitsAndQuantities_data();
    void unitsAndQuantities();
    void datesInItalian();
    void sentenceCacheKeepsTheLastUsed();
};

void TestFrasiVoce::recordingOfEachQuestion_data()
{
    QTest::addColumn<Domanda>("domanda");
    QTest::addColumn<int>("tipo");
    QTest::addColumn<QString>("nome");
    // The tipo column is an int so that rows with no command can carry -1, which the body turns
    // into std::nullopt.
    const int nessuno = -1;
    QTest::newRow("cosa") << Domanda::cosa << nessuno << QStringLiteral("cosa");
    // Domanda::prodotto picks its clip by command: carica gives prodotto, usa gives prodotto_usa
    // and pulizia gives quale_pulizia.
    QTest::newRow("prodotto") << Domanda::prodotto << int(TipoComando::carica) << QStringLiteral("prodotto");
    QTest::newRow("prodotto usa") << Domanda::prodotto << int(TipoComando::usa) << QStringLiteral("prodotto_usa");
    QTest::newRow("prodotto pulizia") << Domanda::prodotto << int(TipoComando::pulizia) << QStringLiteral("quale_pulizia");
    QTest::newRow("quale") << Domanda::quale << int(TipoComando::etichette) << QStringLiteral("quale");
    // Ricetta with ricette shares the quale clip with the etichette question.
    QTest::newRow("ricetta") << Domanda::ricetta << int(TipoComando::ricette) << QStringLiteral("quale");
    QTest::newRow("scadenza") << Domanda::scadenza << nessuno << QStringLiteral("scadenza");
    QTest::newRow("etichette") << Domanda::etichette << nessuno << QStringLiteral("etichette");
    QTest::newRow("quanti") << Domanda::quanti << nessuno << QStringLiteral("quanti");
    // The ciclo question maps to a clip whose name differs from the enum: quale_ciclo.
    QTest::newRow("ciclo") << Domanda::ciclo << nessuno << QStringLiteral("quale_ciclo");
    QTest::newRow("temperatura") << Domanda::temperatura << nessuno << QStringLiteral("temperatura");
    QTest::newRow("destinazione") << Domanda::destinazione << nessuno << QStringLiteral("destinazione");
    QTest::newRow("conferma") << Domanda::conferma << nessuno << QStringLiteral("conferma");
}

void TestFrasiVoce::recordingOfEachQuestion()
{
    QFETCH(Domanda, domanda);
    QFETCH(int, tipo);
    QFETCH(QString, nome);
    // Both branches of the conditional must convert to optional<TipoComando>; std::optional
    // deduces that type from the cast.
    const std::optional<TipoComando> comando = tipo < 0 ? std::nullopt : std::optional(static_cast<TipoComando>(tipo));
    QCOMPARE(audioDi(domanda, comando), nome);
    // percorsoAudio wraps a clip name as a resource path, so quale becomes :/voce/quale.mp3.
    QCOMPARE(percorsoAudio(nome), QStringLiteral(":/voce/") + nome + QStringLiteral(".mp3"));
}

void TestFrasiVoce::lists()
{
    // The rows cover zero to three items. An empty list gives a null QString, two items are joined
    // with e, and three get commas except before the last item.
    QCOMPARE(elenco({}), QString());
    QCOMPARE(elenco({QStringLiteral("forno")}), QStringLiteral("forno"));
    QCOMPARE(elenco({QStringLiteral("forno"), QStringLiteral("cappa")}), QStringLiteral("forno e cappa"));
    QCOMPARE(elenco({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}), QStringLiteral("a, b e c"));
}

void TestFrasiVoce::unitsAndQuantities_data()
{
    QTest::addColumn<QString>("unita");
    QTest::addColumn<double>("quantita");
    QTest::addColumn<QString>("plurale");
    QTest::addColumn<QString>("detta");
    // The columns are the unit code, the quantity, the plural word unitaAVoce returns and the full
    // phrase. A quantity of exactly 1 takes the singular (pezzo, chilo, litro, cassa) and any
    // other quantity the plural.
    QTest::newRow("pz") << QStringLiteral("pz") << 1.0 << QStringLiteral("pezzi") << QStringLiteral("1 pezzo");
    // The decimal separator is a comma: 2.5 is said as 2,5.
    QTest::newRow("kg") << QStringLiteral("kg") << 2.5 << QStringLiteral("chili") << QStringLiteral("2,5 chili");
    QTest::newRow("kg one") << QStringLiteral("kg") << 1.0 << QStringLiteral("chili") << QStringLiteral("1 chilo");
    QTest::newRow("g") << QStringLiteral("g") << 200.0 << QStringLiteral("grammi") << QStringLiteral("200 grammi");
    QTest::newRow("l") << QStringLiteral("l") << 1.0 << QStringLiteral("litri") << QStringLiteral("1 litro");
    QTest::newRow("ml") << QStringLiteral("ml") << 1.0 << QStringLiteral("millilitri") << QStringLiteral("1 millilitro");
    QTest::newRow("conf") << QStringLiteral("conf") << 3.0 << QStringLiteral("confezioni") << QStringLiteral("3 confezioni");
    QTest::newRow("casse") << QStringLiteral("casse") << 1.0 << QStringLiteral("casse") << QStringLiteral("1 cassa");
    QTest::newRow("buste") << QStringLiteral("buste") << 1.0 << QStringLiteral("buste") << QStringLiteral("1 busta");
    QTest::newRow("cartoni") << QStringLiteral("cartoni") << 4.0 << QStringLiteral("cartoni") << QStringLiteral("4 cartoni");
    // An unknown unit passes through unchanged and is never made singular, so 1 vaschette stays as
    // written.
    QTest::newRow("other unit") << QStringLiteral("vaschette") << 1.0 << QStringLiteral("vaschette") << QStringLiteral("1 vaschette");
    // With no unit the phrase is the number plus one trailing space: 0.5 gives "0,5 ".
    QTest::newRow("no unit") << QString() << 0.5 << QString() << QStringLiteral("0,5 ");
}

void TestFrasiVoce::unitsAndQuantities()
{
    QFETCH(QString, unita);
    QFETCH(double, quantita);
    QFETCH(QString, plurale);
    QFETCH(QString, detta);
    QCOMPARE(unitaAVoce(unita), plurale);
    QCOMPARE(quantitaAVoce(unita, quantita), detta);
}

void TestFrasiVoce::datesInItalian()
{
    // quando gives the weekday, the day without a leading zero and the month name in lower case,
    // with no year.
    QCOMPARE(quando(QDate(2026, 3, 10)), QStringLiteral("martedì 10 marzo"));
    QCOMPARE(quando(QDate(2026, 11, 1)), QStringLiteral("domenica 1 novembre"));
}

void TestFrasiVoce::sentenceCacheKeepsTheLastUsed()
{
    FrasiSentite frasi;
    // Fills the cache to exactly its limit, with keys 0 to kMassimo-1 each mapped to the bytes of
    // the same number.
    for (int i = 0; i < FrasiSentite::kMassimo; ++i)
        frasi.tieni(QString::number(i), QByteArray::number(i));
    // Using the oldest makes the second oldest the one to go.
    QCOMPARE(frasi.cerca(QStringLiteral("0")), std::optional(QByteArray("0")));
    // This is one entry past the limit. The size stays at kMassimo, and key 1, now the least
    // recently used, is the one dropped.
    frasi.tieni(QStringLiteral("nuova"), QByteArray("n"));
    QCOMPARE(frasi.size(), FrasiSentite::kMassimo);
    QCOMPARE(frasi.cerca(QStringLiteral("1")), std::nullopt);
    QCOMPARE(frasi.cerca(QStringLiteral("0")), std::optional(QByteArray("0")));
    QCOMPARE(frasi.cerca(QStringLiteral("nuova")), std::optional(QByteArray("n")));
    // Storing under an existing key replaces its bytes without growing the cache.
    frasi.tieni(QStringLiteral("nuova"), QByteArray("m"));
    QCOMPARE(frasi.size(), FrasiSentite::kMassimo);
    QCOMPARE(frasi.cerca(QStringLiteral("nuova")), std::optional(QByteArray("m")));
}

QTEST_GUILESS_MAIN(TestFrasiVoce)
#include "tst_frasi_voce.moc"
