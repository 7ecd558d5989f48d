/*
 * Drives AscoltoRisposta, which listens for one spoken answer, against a scripted recogniser, a
 * fake clock and a fake sheet. Banco wires them together and starts ascolta inside a coroutine
 * that stores the outcome in a Risposta. Each test then pushes recogniser events (partials, final
 * results, status changes, errors) and steps the clock, often one millisecond at a time, to pin
 * down when a pass starts, ends or closes early. The Pronta callback given to ascolta turns the
 * words heard so far into an optional early-close delay.
 */
#include "features/voce/ascolto_risposta.h"

#include "features/voce/comando_vocale.h"
#include "support/test_platform.h"

#include <QTest>

using namespace haccp;
using namespace haccp::test;

namespace {

// Fake sheet. The getters return flags that the tests set, and the setters record what the
// listener pushes so tests can read it back. It starts open and active, with an Italian locale.
class Orecchio final : public OrecchioVoce {
public:
    [[nodiscard]] bool aperto() const override { return apertoFlag; }
    [[nodiscard]] bool attivo() const override { return attivoFlag; }
    [[nodiscard]] std::optional<QString> lingua() const override { return linguaScelta; }
    void setAscoltando(bool value) override { ascoltando = value; }
    void setSentito(const QString &value) override { sentito = value; }
    void setLivello(double value) override { livello = value; }

    bool apertoFlag = true;
    bool attivoFlag = true;
    std::optional<QString> linguaScelta = QStringLiteral("it_IT");
    bool ascoltando = false;
    QString sentito;
    double livello = 0;
};

// The early-close delays of two questions, as the sheet gives them.
std::optional<int> prontaConferma(const QString &parole)
{
    // Only words that leggiSiNo can read as yes or no allow an early close, 300 ms after they
    // arrive. Anything else keeps the pass open.
    return leggiSiNo(parole) ? std::optional<int>(300) : std::nullopt;
}

// Without a number there is no early close. A number with a unit, such as "tre casse", closes
// after 600 ms. A bare "tre" waits 1600 ms, which leaves time for a unit to follow.
std::optional<int> prontaQuantiCarica(const QString &parole)
{
    if (!leggiNumero(parole))
        return std::nullopt;
    return contieneUnita(parole) ? 600 : 1600;
}

// finita turns true only after ascolta has returned. parole then holds its result, which is
// nullopt when no answer was taken.
struct Risposta {
    bool finita = false;
    std::optional<QString> parole;
};

// Declaration order matters here. platform and orecchio are built before ascolto, which receives
// them in its constructor. dettatura and clock are references into platform.
struct Banco {
    TestPlatform platform;
    Orecchio orecchio;
    AscoltoRisposta ascolto{platform.clock(), platform.speech(), orecchio};
    ScriptedSpeechRecognizer &dettatura = platform.speech();
    FakeClock &clock = platform.clock();
    Risposta risposta;

    void ascolta(AscoltoRisposta::Pronta pronta)
    {
        // The lambda binds the listener, callback and result by reference, and the coroutine
        // outlives this call, so the Banco must stay alive until the answer is in. settle then
        // lets the first pass start.
        [](AscoltoRisposta &a, AscoltoRisposta::Pronta p, Risposta &r) -> QCoro::Task<> {
            r.parole = co_await a.ascolta(p);
            r.finita = true;
        }(ascolto, std::move(pronta), risposta);
        settle();
    }
    // Moves the clock and lets what it woke up run.
    void avanza(qint64 ms)
    {
        // Tests step up to one millisecond before a deadline and then across it, so each timer is
        // shown to fire exactly on time and not earlier.
        clock.advance(ms);
        settle();
    }
    void finisce()
    {
        // Waits up to 5 s of real time for the coroutine to return, and fails the test otherwise.
        QTRY_VERIFY_WITH_TIMEOUT(risposta.finita, 5000);
    }
};

} // namespace

class TestAscoltoRisposta : public QObject {
    Q_OBJECT

private slots:
    void passSettingsAndSheetFields();
    void silenceGivesAnotherPassWhileASecondIsLeft();
    void yesClosesEarly();
    void moreWordsRestartTheDelay();
    void finalResultEndsAtOnce();
    void errors_data();
    void errors();
    void hardLimitKeepsTheWordsHeard();
    void stoppedConversationTakesNoSecondPass();
};

void TestAscoltoRisposta::passSettingsAndSheetFields()
{
    Banco b;
    b.orecchio.sentito = QStringLiteral("prima");
    b.ascolta(prontaConferma);
    QCOMPARE(b.dettatura.passes.size(), 1);
    const ListenSettings &s = b.dettatura.passes.first();
    QVERIFY(s.partialResults);
    QVERIFY(!s.onDevice);
    QCOMPARE(s.listenMode, QStringLiteral("confirmation"));
    QCOMPARE(s.sampleRate, 0);
    QVERIFY(!s.haptics);
    QVERIFY(!s.autoPunctuation);
    // The pass asks for 20 s of listening, yet the hard limit tested below falls at 25 s from the
    // start.
    QCOMPARE(s.listenForMs, 20000);
    QCOMPARE(s.localeId, std::optional<QString>(QStringLiteral("it_IT")));
    QCOMPARE(s.contextPhrases.size(), 17);
    QCOMPARE(s.contextPhrases.first(), QStringLiteral("Ulma"));
    QCOMPARE(s.contextPhrases.last(), QStringLiteral("ricetta"));
    // Starting a pass marks the sheet as listening and clears its heard text, so the earlier
    // "prima" is gone.
    QVERIFY(b.orecchio.ascoltando);
    QCOMPARE(b.orecchio.sentito, QString());

    b.dettatura.level(0.7);
    QCOMPARE(b.orecchio.livello, 0.7);
    b.dettatura.partial(QStringLiteral("forse"));
    QCOMPARE(b.orecchio.sentito, QStringLiteral("forse"));
    b.dettatura.finalResult(QStringLiteral("forse no"));
    b.finisce();
    QCOMPARE(b.risposta.parole, std::optional<QString>(QStringLiteral("forse no")));
    QVERIFY(!b.orecchio.ascoltando);
    // Nothing of a pass that has ended reaches the sheet.
    b.dettatura.level(0.2);
    // The level pushed after the answer was taken is dropped, so the sheet keeps 0.7.
    QCOMPARE(b.orecchio.livello, 0.7);
}

void TestAscoltoRisposta::silenceGivesAnotherPassWhileASecondIsLeft()
{
    Banco b;
    b.ascolta(prontaConferma);
    // The first pass may stay silent for the whole window.
    QCOMPARE(b.dettatura.passes.last().pauseForMs, 8000);
    b.avanza(5000);
    b.dettatura.status(QStringLiteral("done"));
    b.avanza(399);
    // The "done" status at 5000 ms is acted on only after a 400 ms grace, so at 5399 ms the first
    // pass is still the only one.
    QCOMPARE(b.dettatura.passes.size(), 1);
    b.avanza(1);
    // 2.6 s left: another pass after 300 ms, with the shortest pause limit.
    b.avanza(299);
    QCOMPARE(b.dettatura.passes.size(), 1);
    b.avanza(1);
    // The pass ended at 5400 ms, leaving 2.6 s of the 8 s window. The retry starts 300 ms later,
    // at 5700 ms.
    QCOMPARE(b.dettatura.passes.size(), 2);
    QCOMPARE(b.dettatura.passes.last().pauseForMs, 3000);
    QVERIFY(!b.risposta.finita);

    // 0.6 s left after this one: no third pass.
    b.avanza(1300);
    // The second pass reports not listening at 7000 ms. After the 400 ms grace the clock is at
    // 7400 ms, leaving 0.6 s, so ascolta returns nullopt.
    b.dettatura.status(QStringLiteral("notListening"));
    b.avanza(400);
    b.finisce();
    QCOMPARE(b.risposta.parole, std::nullopt);
    // A further second shows that no third pass was scheduled after the answer ended.
    b.avanza(1000);
    QCOMPARE(b.dettatura.passes.size(), 2);
}

void TestAscoltoRisposta::yesClosesEarly()
{
    Banco b;
    b.ascolta(prontaConferma);
    b.avanza(1200);
    b.dettatura.partial(QStringLiteral("sì"));
    b.avanza(299);
    QVERIFY(!b.risposta.finita);
    // The "sì" partial came at 1200 ms, so prontaConferma's 300 ms delay ends exactly at 1500 ms.
    b.avanza(1);
    b.finisce();
    QCOMPARE(b.risposta.parole, std::optional<QString>(QStringLiteral("sì")));
    // The recogniser, still listening, is stopped.
    QCOMPARE(b.dettatura.cancels, 1);
    QVERIFY(!b.dettatura.isListening());
}

void TestAscoltoRisposta::moreWordsRestartTheDelay()
{
    Banco b;
    b.ascolta(prontaQuantiCarica);
    b.dettatura.partial(QStringLiteral("tre"));
    // Once words are heard the pause limit drops to 3 s, once.
    QCOMPARE(b.dettatura.pauseChanges, QList<int>{3000});
    b.avanza(1500);
    QVERIFY(!b.risposta.finita);
    // New words 1500 ms later ask the callback again. "tre casse" now has a unit, so a fresh 600
    // ms delay runs from this partial and replaces the 1600 ms one.
    b.dettatura.partial(QStringLiteral("tre casse"));
    b.avanza(599);
    QVERIFY(!b.risposta.finita);
    b.avanza(1);
    b.finisce();
    QCOMPARE(b.risposta.parole, std::optional<QString>(QStringLiteral("tre casse")));
    // Later partials leave the pause limit at the single 3000 ms change made on the first words.
    QCOMPARE(b.dettatura.pauseChanges, QList<int>{3000});

    // Without more words, "tre" alone closes after 1.6 s.
    Banco solo;
    solo.ascolta(prontaQuantiCarica);
    solo.dettatura.partial(QStringLiteral("tre"));
    solo.avanza(1599);
    QVERIFY(!solo.risposta.finita);
    solo.avanza(1);
    solo.finisce();
    QCOMPARE(solo.risposta.parole, std::optional<QString>(QStringLiteral("tre")));
}

void TestAscoltoRisposta::finalResultEndsAtOnce()
{
    Banco b;
    b.ascolta(prontaQuantiCarica);
    b.dettatura.partial(QStringLiteral("tre"));
    b.dettatura.finalResult(QStringLiteral("tre chili"));
    b.finisce();
    QCOMPARE(b.risposta.parole, std::optional<QString>(QStringLiteral("tre chili")));
    // The early-close timer of the partial result does nothing afterwards.
    b.avanza(2000);
    QCOMPARE(b.dettatura.passes.size(), 1);
}

void TestAscoltoRisposta::errors_data()
{
    QTest::addColumn<QString>("errore");
    QTest::addColumn<bool>("startFails");
    QTest::addColumn<int>("passate");
    // An unlisted error code or a failed start ends the answer at once with nothing. The four
    // codes below lead to a second pass instead.
    QTest::newRow("unknown error ends at once") << QStringLiteral("error_audio") << false << 1;
    QTest::newRow("start failure ends at once") << QString() << true << 1;
    QTest::newRow("no match: another pass") << QStringLiteral("error_no_match") << false << 2;
    QTest::newRow("speech timeout: another pass") << QStringLiteral("error_speech_timeout") << false << 2;
    QTest::newRow("busy: another pass") << QStringLiteral("error_busy") << false << 2;
    QTest::newRow("client: another pass") << QStringLiteral("error_client") << false << 2;
}

void TestAscoltoRisposta::errors()
{
    QFETCH(QString, errore);
    QFETCH(bool, startFails);
    QFETCH(int, passate);
    Banco b;
    b.dettatura.startFails = startFails;
    b.ascolta(prontaConferma);
    // Start-failure rows carry an empty error code, so no error event is sent.
    if (!errore.isEmpty()) {
        b.avanza(500);
        b.dettatura.error(errore);
    }
    settle();
    // 300 ms matches the delay before a retry pass seen in the silence test, so a second pass, if
    // any, has begun by now.
    b.avanza(300);
    QCOMPARE(b.dettatura.passes.size(), passate);
    if (passate == 1) {
        b.finisce();
        QCOMPARE(b.risposta.parole, std::nullopt);
        return;
    }
    QVERIFY(!b.risposta.finita);
    // In retry rows, the final result of the second pass becomes the answer.
    b.dettatura.finalResult(QStringLiteral("sì"));
    b.finisce();
    QCOMPARE(b.risposta.parole, std::optional<QString>(QStringLiteral("sì")));
}

void TestAscoltoRisposta::hardLimitKeepsTheWordsHeard()
{
    Banco b;
    b.ascolta(prontaConferma);
    b.dettatura.partial(QStringLiteral("allora vediamo"));
    // The hard limit is reached at 25000 ms from the start. The partial words heard so far become
    // the answer, and the still-running recogniser is cancelled once.
    b.avanza(24999);
    QVERIFY(!b.risposta.finita);
    b.avanza(1);
    b.finisce();
    QCOMPARE(b.risposta.parole, std::optional<QString>(QStringLiteral("allora vediamo")));
    QCOMPARE(b.dettatura.cancels, 1);
}

void TestAscoltoRisposta::stoppedConversationTakesNoSecondPass()
{
    Banco b;
    b.ascolta(prontaConferma);
    // Once the conversation is no longer active, a retryable error ends the answer with nothing
    // instead of opening a new pass.
    b.orecchio.attivoFlag = false;
    b.dettatura.error(QStringLiteral("error_no_match"));
    b.finisce();
    QCOMPARE(b.risposta.parole, std::nullopt);
    b.avanza(1000);
    QCOMPARE(b.dettatura.passes.size(), 1);
}

QTEST_GUILESS_MAIN(TestAscoltoRisposta)
#include "tst_ascolto_risposta.moc"
