#include "core/api/haccp_api.h"
#include "core/router/app_router.h"
#include "core/state/state_scope.h"
#include "features/expiry/etichette_processo.h"
#include "features/expiry/processi_in_corso.h"
#include "support/standin_app.h"
#include "widgets/bottom_sheet.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QVBoxLayout>

using namespace haccp;
using namespace haccp::test;

namespace {

// Parses a JSON literal into an object for seeding the store or comparing request bodies;
// malformed text yields an empty object rather than failing.
QJsonObject row(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// One path serves both the GET that lists blast-chilling cycles and the POST that starts one, so
// request counts on it must always be qualified by the method.
const QString kStart = QStringLiteral("/haccp/processi/abbattimento");

// Counts the paint events a widget receives.
class Paints : public QObject {
public:
    int count = 0;

protected:
    // Returning false lets every event, paint included, still reach the watched widget, so
    // counting does not change what is drawn.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

// 5 March 2026, 10:40. Ragù (1) has been chilling since 10:00 (end 11:30), linked to the stock
// product Ragù di carne (1).
struct Venue {
    StandInApp app;
    // The default 1280×860 size fits the panel; running=false leaves the processi table empty, so
    // a test can start from no cycles or seed its own rows.
    explicit Venue(QSize size = {1280, 860}, bool running = true) : app(ApiFixture::kManager, size)
    {
        // Pins the fake clock to 10:40, so the seeded cycle (10:00 to 11:30) has 40 minutes
        // elapsed and 50 left.
        setNow(app.api, QDate(2026, 3, 5), QTime(10, 40));
        devserver::Store &store = app.server().store();
        store.table(QStringLiteral("expiry_items")).insert(row(R"({"id": 1, "environment_id": 1, "product_name": "Ragù di carne",
            "product_type": "lavorato", "batch_code": "RAG-1", "expiry_date": "2026-03-08", "status": "active",
            "created_at": "2026-03-05T08:00:00+01:00", "qr_token": "tokRagu"})"));
        // The cycle carries expiry_item_id 1, which links it to the stock row above; tests that
        // need that link use the default running=true.
        if (running) {
            store.table(QStringLiteral("processi")).insert(row(R"({"id": 1, "environment_id": 1, "tipo": "abbattimento",
                "prodotto": "Ragù di carne", "lotto": "RAG-1", "stato": "in_corso", "iniziato_at": "2026-03-05T10:00:00+01:00",
                "fine_prevista": "2026-03-05T11:30:00+01:00", "temp_iniziale": 75, "expiry_item_id": 1})"));
        }
        // Discards whatever seeding or startup traffic was logged, so request counts in the tests
        // start from zero.
        app.server().clearReceived();
    }

    // Advancing this clock is how tests move time forward without waiting for real seconds.
    FakeClock &clock() { return app.api.clock(); }

    // A page over the window with the panel, as the traceability screen will hold it.
    ProcessiInCorso *panel()
    {
        auto *page = new QWidget;
        auto *column = new QVBoxLayout(page);
        // The panel is built for the "abbattimento" kind, matching the tipo seeded in the store
        // and the kStart path.
        auto *p = new ProcessiInCorso(QStringLiteral("abbattimento"), page);
        column->addWidget(p);
        // The stretch keeps the panel at its natural height at the top of the page instead of
        // being spread over the whole column.
        column->addStretch(1);
        AppRouter::of(app.app)->pushRoot(page);
        // Waits until at least one row is loaded, so panel() hangs until timeout if no running
        // cycle exists; callers without the default cycle insert their own row first.
        waitFor([p] { return !p->righe().isEmpty(); });
        settle();
        return p;
    }

    QDialog *dialog(const QString &name)
    {
        // The name is captured by reference, which is fine because waitFor returns before this
        // function does.
        waitFor([this, &name] {
            // Several dialogs with the same name can exist at once, e.g. one just rejected and not
            // yet deleted, so only a visible one counts.
            for (auto *d : app.window.findChildren<QDialog *>(name)) {
                if (d->isVisible())
                    return true;
            }
            return false;
        });
        for (auto *d : app.window.findChildren<QDialog *>(name)) {
            if (d->isVisible())
                return d;
        }
        // Reached only when waitFor timed out; callers then fail on QVERIFY(d).
        return nullptr;
    }

    static void type(QWidget *root, const QString &name, const QString &text)
    {
        auto *edit = root->findChild<QLineEdit *>(name);
        // QVERIFY2 inside a void helper only returns from the helper, so a missing field fails the
        // test with the field name but lets the caller go on.
        QVERIFY2(edit, qPrintable(name));
        edit->setFocus();
        // Selecting all first makes the new text replace what the field held instead of being
        // appended to it.
        edit->selectAll();
        if (text.isEmpty())
            QTest::keyClick(edit, Qt::Key_Backspace);
        else
            edit->insert(text); // as typed, accents included
        // Lets validation and layout react to the edit before the test reads any error label.
        settle();
    }

    static void click(QWidget *root, const QString &name)
    {
        // Guards a null root, so a dialog that never opened produces a named failure rather than a
        // crash.
        auto *b = root ? root->findChild<QAbstractButton *>(name) : nullptr;
        QVERIFY2(b, qPrintable(name));
        QTest::mouseClick(b, Qt::LeftButton);
        // Settling after the click lets validation labels and any spawned requests start before
        // the caller checks them.
        settle();
    }

    static QString errore(QWidget *root, const QString &name)
    {
        auto *l = root->findChild<QLabel *>(name);
        // A label that exists but is hidden inside the dialog counts as no error, which is why
        // tests compare against an empty QString to mean "no message".
        return l && l->isVisibleTo(root) ? l->text() : QString();
    }
};

// Builds the smallest cycle object the state helpers read; a null start or end leaves that key out
// entirely, to exercise missing timestamps.
QJsonObject processo(const char *start, const char *end)
{
    QJsonObject p{{QStringLiteral("prodotto"), QStringLiteral("Ragù")}};
    if (start)
        p.insert(QStringLiteral("iniziato_at"), QString::fromLatin1(start));
    if (end)
        p.insert(QStringLiteral("fine_prevista"), QString::fromLatin1(end));
    return p;
}

} // namespace

class TstProcessiInCorso : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Redirects standard paths to test locations, so settings or caches written by the app do
        // not mix with real user data.
        QStandardPaths::setTestModeEnabled(true);
    }

    void profileTexts_data()
    {
        QTest::addColumn<QJsonValue>("minuti");
        QTest::addColumn<QString>("durata");
        // Minutes split into hours and minutes: 90 is 1 h plus 30 min, while 120 drops the zero
        // minutes and 45 shows no hour part.
        QTest::newRow("90") << QJsonValue(90) << "1 h 30 min";
        QTest::newRow("120") << QJsonValue(120) << "2 h";
        QTest::newRow("45") << QJsonValue(45) << "45 min";
        // A numeric string is accepted like a number, but a missing value, a non-numeric string or
        // 1e300, too large for any minute count, all fall back to "0 min".
        QTest::newRow("as text") << QJsonValue(QStringLiteral("90")) << "1 h 30 min";
        QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << "0 min";
        QTest::newRow("not a number") << QJsonValue(QStringLiteral("molto")) << "0 min";
        QTest::newRow("beyond any count") << QJsonValue(1e300) << "0 min";
    }
    void profileTexts()
    {
        QFETCH(QJsonValue, minuti);
        QFETCH(QString, durata);
        QCOMPARE(durataProfilo(minuti), durata);
    }

    void targetAndCountdownTexts()
    {
        QCOMPARE(gradiProfilo(3), QStringLiteral("3"));
        QCOMPARE(gradiProfilo(-18), QStringLiteral("-18"));
        // Fractional degrees use a comma as the decimal separator, while text passes through
        // untouched and 1e20 is written in full digits with no exponent.
        QCOMPARE(gradiProfilo(2.5), QStringLiteral("2,5"));
        QCOMPARE(gradiProfilo(QStringLiteral("circa 3")), QStringLiteral("circa 3"));
        QCOMPARE(gradiProfilo(1e20), QStringLiteral("100000000000000000000"));
        // The target temperature part, with its arrow, appears only when temp_obiettivo is
        // present; the string "120" still yields "2 h".
        QCOMPARE(testoProfilo(row(R"({"durata_minuti": 90, "temp_obiettivo": 3})")), QStringLiteral("profilo: 1 h 30 min → 3 °C"));
        QCOMPARE(testoProfilo(row(R"({"durata_minuti": "120"})")), QStringLiteral("profilo: 2 h"));
        // 425 seconds gives 7:05 and 3599 gives 59:59 as minutes and seconds, while 3900 seconds
        // (65 minutes) switches to the hours form 1h 05m.
        QCOMPARE(contoAllaRovescia(7 * 60 + 5), QStringLiteral("7:05"));
        QCOMPARE(contoAllaRovescia(0), QStringLiteral("0:00"));
        QCOMPARE(contoAllaRovescia(3599), QStringLiteral("59:59"));
        QCOMPARE(contoAllaRovescia(3900), QStringLiteral("1h 05m"));
    }

    void countdown_colourAndProgressAlongTheCycle_data()
    {
        QTest::addColumn<QTime>("adesso");
        QTest::addColumn<QString>("conto");
        QTest::addColumn<QString>("didascalia");
        QTest::addColumn<int>("colore");
        QTest::addColumn<int>("percento");
        // Cycle 10:00–11:30 (90 minutes): at 10:40, 50 minutes are left and 40/90 ≈ 0.444 is done;
        // at 11:10, 20 are left at 70/90 ≈ 0.777 and the colour turns to warning.
        QTest::newRow("10:40") << QTime(10, 40) << "50:00" << "al termine" << int(StatoProcesso::Colore::Ok) << 44;
        QTest::newRow("11:10") << QTime(11, 10) << "20:00" << "al termine" << int(StatoProcesso::Colore::Attenzione) << 77;
        // Past the 11:30 end, the countdown turns into a "+" overrun (5 minutes at 11:35), the
        // caption changes, the colour is danger and progress caps at 100.
        QTest::newRow("11:35") << QTime(11, 35) << "+5:00" << "oltre il previsto" << int(StatoProcesso::Colore::Pericolo) << 100;
        // Before the start, the time to the end (95 minutes) is shown as 1h 35m while progress
        // stays at 0 rather than going negative.
        QTest::newRow("before start") << QTime(9, 55) << "1h 35m" << "al termine" << int(StatoProcesso::Colore::Ok) << 0;
    }
    void countdown_colourAndProgressAlongTheCycle()
    {
        QFETCH(QTime, adesso);
        QFETCH(QString, conto);
        QFETCH(QString, didascalia);
        QFETCH(int, colore);
        QFETCH(int, percento);
        const StatoProcesso s =
            statoProcesso(processo("2026-03-05T10:00:00+01:00", "2026-03-05T11:30:00+01:00"), QDateTime(QDate(2026, 3, 5), adesso));
        QCOMPARE(s.conto, conto);
        QCOMPARE(s.didascalia, didascalia);
        QCOMPARE(int(s.colore), colore);
        // Multiplying by 100 and truncating to int turns 0.444… into 44 and 0.777… into 77, so the
        // table holds whole percentages.
        QCOMPARE(int(s.avanzamento * 100), percento);
    }

    void row_withoutStartOrLot()
    {
        const QDateTime adesso(QDate(2026, 3, 5), QTime(10, 40));
        StatoProcesso s = statoProcesso(processo(nullptr, "2026-03-05T11:30:00+01:00"), adesso);
        // Without a start time there is nothing to measure progress from, so the bar stays empty
        // even though the end is known.
        QCOMPARE(s.avanzamento, 0.0); // an empty bar
        s = statoProcesso(processo(nullptr, nullptr), adesso);
        // With neither timestamp, the countdown reads zero and the row is not flagged as overdue.
        QCOMPARE(s.conto, QStringLiteral("0:00"));
        QVERIFY(!s.oltre);
        QJsonObject p = processo("2026-03-05T10:00:00+01:00", nullptr);
        QCOMPARE(dettagliProcesso(p), QStringLiteral("iniziato alle 10:00"));
        // An empty lot and a null temperature are both left out of the details; a present
        // temperature is shown with one decimal, so 75 becomes "75,0 °C".
        p.insert(QStringLiteral("lotto"), QString());
        p.insert(QStringLiteral("temp_iniziale"), 75);
        // Parts are joined with " • ", and the temperature comes before the start time.
        QCOMPARE(dettagliProcesso(p), QStringLiteral("da 75,0 °C • iniziato alle 10:00"));
        p.insert(QStringLiteral("lotto"), QStringLiteral("L4"));
        p.insert(QStringLiteral("temp_iniziale"), QJsonValue::Null);
        QCOMPARE(dettagliProcesso(p), QStringLiteral("lotto L4 • iniziato alle 10:00"));
        // With no lot, no temperature and no start, the details are an empty string rather than a
        // lone separator.
        QCOMPARE(dettagliProcesso(processo(nullptr, nullptr)), QString());
    }

    // The header counts the cycles; every second the rows are repainted from the clock, never
    // rebuilt, and nothing is asked of the backend.
    void panel_headerAndACountdownThatOnlyRepaints()
    {
        Venue v;
        ProcessiInCorso *p = v.panel();
        QCOMPARE(p->titolo(), QStringLiteral("Abbattimento in corso: 1"));
        QCOMPARE(p->profilo(), QStringLiteral("profilo: 1 h 30 min → 3 °C"));
        QCOMPARE(p->righe().size(), 1);
        RigaProcesso *r = p->righe().first();
        QCOMPARE(r->stato().conto, QStringLiteral("50:00"));
        Paints paints;
        r->installEventFilter(&paints);
        // GETs on the list are counted before time moves, so the later equal count proves the
        // countdown needed no reload.
        const int gets = int(v.app.requests(QStringLiteral("GET"), kStart));
        // 30 minutes in milliseconds: the clock goes from 10:40 to 11:10, the second row of the
        // countdown table.
        v.clock().advance(30 * 60 * 1000);
        QVERIFY(waitFor([&paints] { return paints.count > 0; }));
        // The same row pointer after the tick proves the row was repainted in place, not rebuilt.
        QCOMPARE(p->righe().first(), r);
        QCOMPARE(r->stato().conto, QStringLiteral("20:00"));
        QCOMPARE(r->stato().colore, StatoProcesso::Colore::Attenzione);
        QCOMPARE(int(v.app.requests(QStringLiteral("GET"), kStart)), gets);

        // A second cycle: the plural, after the start reloads the list.
        const QJsonObject started = await(v.app.haccp().avviaProcesso(std::nullopt, std::nullopt, QStringLiteral("Brodo")));
        QVERIFY(!started.isEmpty());
        // The list is reloaded explicitly here because the direct API call above bypasses the
        // panel.
        ProcessiProvider::of(v.app.scope(), QStringLiteral("abbattimento")).invalida();
        QVERIFY(waitFor([p] { return p->righe().size() == 2; }));
        // With two cycles the title switches to the plural form.
        QCOMPARE(p->titolo(), QStringLiteral("Abbattimenti in corso: 2"));
    }

    void panel_showsNothingWithoutCycles()
    {
        Venue v({1280, 860}, false);
        auto *page = new QWidget;
        auto *p = new ProcessiInCorso(QStringLiteral("abbattimento"), page);
        AppRouter::of(v.app.app)->pushRoot(page);
        // With no rows to wait for, the test waits for the single list GET instead, then checks
        // that the panel stays hidden.
        QVERIFY(waitFor([&v] { return v.app.requests(QStringLiteral("GET"), kStart) == 1; }));
        settle();
        QVERIFY(!p->mostrato());
        QVERIFY(p->righe().isEmpty());
    }

    // The cycle stays linked to its stock product only while the product's name is kept.
    void start_sendsTheOriginOnlyWhileItsNameIsKept_data()
    {
        QTest::addColumn<QString>("prodotto");
        QTest::addColumn<QString>("temperatura");
        QTest::addColumn<QString>("inviato");
        // An empty prodotto means the name field is left as the origin filled it, so
        // expiry_item_id is sent; a changed name drops it while keeping the lot.
        QTest::newRow("kept") << "" << "75" << R"({"prodotto": "Ragù di carne", "lotto": "RAG-1", "expiry_item_id": 1, "temp_iniziale": 75})";
        // "72,5" typed with a comma is sent as the number 72.5.
        QTest::newRow("changed") << "Ragù di carne e maiale" << "72,5"
                                 << R"({"prodotto": "Ragù di carne e maiale", "lotto": "RAG-1", "temp_iniziale": 72.5})";
        // An empty temperature is accepted, and temp_iniziale is then left out of the body rather
        // than sent as null.
        QTest::newRow("no temperature") << "" << "" << R"({"prodotto": "Ragù di carne", "lotto": "RAG-1", "expiry_item_id": 1})";
    }
    void start_sendsTheOriginOnlyWhileItsNameIsKept()
    {
        QFETCH(QString, prodotto);
        QFETCH(QString, temperatura);
        QFETCH(QString, inviato);
        Venue v({1280, 860}, false);
        Origine o;
        o.id = 1;
        o.nome = QStringLiteral("Ragù di carne");
        o.lotto = QStringLiteral("RAG-1");
        bool done = false;
        // A captureless coroutine lambda takes its arguments as parameters, so the origin is
        // copied into the coroutine frame; done is set only once the start flow has finished.
        spawn([](QWidget *c, Origine origine, bool &d) -> QCoro::Task<> {
            co_await avviaAbbattimento(c, origine);
            d = true;
        }(v.app.app, o, done));
        QDialog *d = v.dialog(QStringLiteral("avviaAbbattimentoDialog"));
        QVERIFY(d);
        QCOMPARE(d->findChild<QLabel *>(QStringLiteral("avvioProfilo"))->text(),
                 QStringLiteral("Il tempo parte adesso. Profilo: 1 h 30 min, fino a 3,0 °C al cuore."));
        if (!prodotto.isEmpty())
            Venue::type(d, QStringLiteral("avvioProdotto"), prodotto);
        // A non-numeric temperature must block the confirm before anything is posted.
        Venue::type(d, QStringLiteral("avvioTemperatura"), QStringLiteral("caldo"));
        Venue::click(d, QStringLiteral("avvioConferma"));
        QCOMPARE(Venue::errore(d, QStringLiteral("avvioTemperaturaErrore")), QStringLiteral("Scrivi un numero, per esempio 75"));
        QCOMPARE(v.app.requests(QStringLiteral("POST"), kStart), 0);
        Venue::type(d, QStringLiteral("avvioTemperatura"), temperatura);
        Venue::click(d, QStringLiteral("avvioConferma"));
        QVERIFY(waitFor([&done] { return done; }));
        const auto sent = v.app.server().received(QStringLiteral("POST"), kStart);
        QCOMPARE(sent.size(), 1);
        // Whole-object equality means a key that should be absent, such as expiry_item_id after a
        // rename, fails the test if it is sent.
        QCOMPARE(sent.first().jsonObject(), row(inviato.toUtf8().constData()));
        // The snack names whatever product was sent: the typed name if one was typed, else the
        // origin's name.
        QCOMPARE(v.app.snack(), QStringLiteral("Abbattimento avviato: ") + (prodotto.isEmpty() ? o.nome : prodotto));
    }

    // "Avvia il ciclo" chosen by keyboard while the blast chiller's profile is still on its way:
    // the product's name typed meanwhile goes to the dialog's first field, and a Return typed in
    // the wait starts nothing.
    void startingACycle_keysTypedWhileItOpens_goToTheProduct()
    {
        Venue v({1280, 860}, false);
        QApplication::setActiveWindow(&v.app.window);
        QVERIFY(QTest::qWaitForWindowActive(&v.app.window));
        // Holds the profile GET unanswered, so the keystrokes below land while the dialog is still
        // waiting to open.
        v.app.server().script(QStringLiteral("GET"), kStart, heldAnswer());
        spawn(scegliAbbattimento(v.app.app));
        QWidget *ciclo = nullptr;
        QVERIFY(waitFor([&] { return (ciclo = v.app.visible(QStringLiteral("sceltaCiclo"))) != nullptr; }));
        settle();
        // Tab-style focus makes the choice reachable by keyboard, as a user tabbing to it would
        // find it.
        ciclo->setFocus(Qt::TabFocusReason);
        QTest::keyClick(ciclo, Qt::Key_Return);
        QVERIFY(waitFor([&v] { return v.app.requests(QStringLiteral("GET"), kStart) == 1; }));
        // Falls back to the window when nothing has focus, so the keystrokes always have a target.
        const auto here = [&v]() -> QWidget * { return QApplication::focusWidget() ? QApplication::focusWidget() : &v.app.window; };
        QTest::keyClicks(here(), QStringLiteral("Rag"));
        // A Return in the middle of the typing must not confirm anything; only the letters around
        // it should reach the field.
        QTest::keyClick(here(), Qt::Key_Return);
        QTest::keyClicks(here(), QStringLiteral("u"));
        v.app.server().releaseHeld();
        QDialog *d = v.dialog(QStringLiteral("avviaAbbattimentoDialog"));
        QVERIFY(d);
        auto *prodotto = d->findChild<QLineEdit *>(QStringLiteral("avvioProdotto"));
        // "Rag" before the Return and "u" after it both end up in the product field, giving
        // "Ragu".
        QTRY_COMPARE(prodotto->text(), QStringLiteral("Ragu"));
        settle();
        QVERIFY(d->isVisible());
        // The Return typed during the wait started no cycle, and the dialog is still open.
        QCOMPARE(v.app.requests(QStringLiteral("POST"), kStart), 0);
        d->reject();
    }

    void start_withoutAProductSendsNothing()
    {
        Venue v({1280, 860}, false);
        spawn(avviaAbbattimento(v.app.app));
        QDialog *d = v.dialog(QStringLiteral("avviaAbbattimentoDialog"));
        QVERIFY(d);
        Venue::click(d, QStringLiteral("avvioConferma"));
        // Confirming with an empty product shows the product error and sends nothing.
        QCOMPARE(Venue::errore(d, QStringLiteral("avvioProdottoErrore")), QStringLiteral("Scrivi cosa stai abbattendo"));
        QCOMPARE(v.app.requests(QStringLiteral("POST"), kStart), 0);
        d->reject();
    }

    void conclusion_asksForTemperatureAndDestination()
    {
        Venue v;
        RigaProcesso *r = v.panel()->righe().first();
        spawn(r->concludi());
        QDialog *d = v.dialog(QStringLiteral("concludiDialog"));
        QVERIFY(d);
        Venue::click(d, QStringLiteral("concludiConferma"));
        // Both required fields are reported on one confirm, not one at a time.
        QCOMPARE(Venue::errore(d, QStringLiteral("concludiTemperaturaErrore")), QStringLiteral("Serve la temperatura misurata al cuore"));
        QCOMPARE(Venue::errore(d, QStringLiteral("concludiDestinazioneErrore")), QStringLiteral("Serve dire dove va il prodotto"));
        Venue::type(d, QStringLiteral("concludiTemperatura"), QStringLiteral("tre"));
        // Editing the temperature hides its error right away, before the next confirm.
        QCOMPARE(Venue::errore(d, QStringLiteral("concludiTemperaturaErrore")), QString()); // typing clears it
        Venue::click(d, QStringLiteral("concludiConferma"));
        // A word in place of a number keeps the dialog blocked, with a sample value in the
        // message.
        QCOMPARE(Venue::errore(d, QStringLiteral("concludiTemperaturaErrore")), QStringLiteral("Scrivi un numero, per esempio 3"));
        // The conclude path embeds the cycle id, so a count of zero here proves no conclusion
        // reached the server.
        QCOMPARE(v.app.requests(QStringLiteral("POST"), QStringLiteral("/haccp/processi/1/concludi")), 0);
        d->reject();
    }

    // Within the profile: the duration, then the offer of the blast-chilled label, made for the
    // cycle's stock product.
    void conclusion_conformingOffersTheLabel()
    {
        Venue v;
        QApplication::setActiveWindow(&v.app.window);
        ProcessiInCorso *p = v.panel();
        // The activity counter is read before concluding, so its single increment can be checked
        // afterwards.
        const int attivita = v.app.scope().attivitaRefresh().value();
        spawn(p->righe().first()->concludi());
        QDialog *d = v.dialog(QStringLiteral("concludiDialog"));
        QVERIFY(d);
        // 2,5 °C is within the 3 °C target, so this conclusion conforms; the padded destination
        // checks trimming.
        Venue::type(d, QStringLiteral("concludiTemperatura"), QStringLiteral("2,5"));
        Venue::type(d, QStringLiteral("concludiDestinazione"), QStringLiteral(" cella 2 "));
        Venue::click(d, QStringLiteral("concludiConferma"));
        QDialog *offer = v.dialog(QStringLiteral("abbattutoDialog"));
        QVERIFY(offer);
        QCOMPARE(offer->findChild<QLabel *>(QStringLiteral("abbattutoTitolo"))->text(), QStringLiteral("Ragù di carne abbattuto"));
        // 40 minutes is the span from the 10:00 start to the clock's 10:40.
        QCOMPARE(v.app.snack(), QStringLiteral("Concluso in 40 minuti — conforme al profilo"));
        const auto sent = v.app.server().received(QStringLiteral("POST"), QStringLiteral("/haccp/processi/1/concludi"));
        QCOMPARE(sent.size(), 1);
        // The comma decimal becomes 2.5, the spaces around the destination are trimmed, and an
        // untouched note is sent as an empty string.
        QCOMPARE(sent.first().jsonObject(), row(R"({"temp_finale": 2.5, "destinazione": "cella 2", "note": ""})"));
        QCOMPARE(v.app.scope().attivitaRefresh().value(), attivita + 1);
        // The concluded cycle leaves the store's running list, so after the reload the panel hides
        // itself.
        QVERIFY(waitFor([p] { return !p->mostrato(); })); // the list reloaded: nothing runs

        Venue::click(offer, QStringLiteral("abbattutoEtichetta"));
        NuovaEtichettaSheet *sheet = nullptr;
        QVERIFY(waitFor([&] {
            sheet = v.app.visible<NuovaEtichettaSheet>(QStringLiteral("NuovaEtichettaSheet"));
            return sheet != nullptr;
        }));
        // The label sheet opens as a blast-chilled label, prefilled with the cycle's product and
        // linked to stock item 1 with its lot RAG-1.
        QCOMPARE(sheet->tipo(), QStringLiteral("abbattitura"));
        QCOMPARE(sheet->findChild<QLineEdit *>(QStringLiteral("etichettaNome"))->text(), QStringLiteral("Ragù di carne"));
        QVERIFY(sheet->origine());
        QCOMPARE(sheet->origine()->id, qint64(1));
        QCOMPARE(sheet->origine()->lotto, std::optional<QString>(QStringLiteral("RAG-1")));
        // The usage field of the label form stays hidden for this kind of label.
        QVERIFY(!sheet->findChild<QWidget *>(QStringLiteral("etichettaUso"))->isVisible());
        BottomSheet::of(sheet)->dismiss();
    }

    void conclusion_outsideTheProfileOpensANonConformity()
    {
        Venue v;
        ProcessiInCorso *p = v.panel();
        spawn(p->righe().first()->concludi());
        QDialog *d = v.dialog(QStringLiteral("concludiDialog"));
        QVERIFY(d);
        // 8 °C is above the 3 °C target, so this conclusion falls outside the profile and the note
        // travels with it.
        Venue::type(d, QStringLiteral("concludiTemperatura"), QStringLiteral("8"));
        Venue::type(d, QStringLiteral("concludiDestinazione"), QStringLiteral("cella 1"));
        Venue::type(d, QStringLiteral("concludiNote"), QStringLiteral("abbattitore pieno"));
        Venue::click(d, QStringLiteral("concludiConferma"));
        QVERIFY(waitFor([&v] { return !v.app.snack().isEmpty(); }));
        QCOMPARE(v.app.snack(), QStringLiteral("Concluso fuori dal profilo: aperta una non conformità"));
        // The out-of-profile outcome is reported as an error snack, and no label offer follows.
        QVERIFY(v.app.snackIsError());
        settle();
        QVERIFY(!v.app.window.findChild<QDialog *>(QStringLiteral("abbattutoDialog")));
        // A whole number such as 8 is compared as it was typed, with no decimal part added.
        QCOMPARE(v.app.server().received(QStringLiteral("POST"), QStringLiteral("/haccp/processi/1/concludi")).first().jsonObject(),
                 row(R"({"temp_finale": 8, "destinazione": "cella 1", "note": "abbattitore pieno"})"));
    }

    // A refused start or conclusion stays in its dialog, behind its prefix, with what was typed;
    // the next try goes through.
    void failures_stayInTheDialogWithTheInput_data()
    {
        QTest::addColumn<bool>("avvio");
        QTest::addColumn<QString>("errore");
        QTest::newRow("start") << true << "Non avviato: Abbattitore non raggiungibile.";
        QTest::newRow("conclusion") << false << "Non concluso: Abbattitore non raggiungibile.";
    }
    void failures_stayInTheDialogWithTheInput()
    {
        QFETCH(bool, avvio);
        QFETCH(QString, errore);
        Venue v;
        const QString path = avvio ? kStart : QStringLiteral("/haccp/processi/1/concludi");
        v.app.server().script(QStringLiteral("POST"), path,
                              answer(503, QJsonObject{{QStringLiteral("error"), QStringLiteral("Abbattitore non raggiungibile.")}}, 1));
        const QString prefix = avvio ? QStringLiteral("avvio") : QStringLiteral("concludi");
        // The field whose text must survive the failure: the product when starting, the
        // destination when concluding.
        const QString campo = avvio ? QStringLiteral("avvioProdotto") : QStringLiteral("concludiDestinazione");
        if (avvio)
            spawn(avviaAbbattimento(v.app.app));
        else
            spawn(v.panel()->righe().first()->concludi());
        QDialog *d = v.dialog(avvio ? QStringLiteral("avviaAbbattimentoDialog") : QStringLiteral("concludiDialog"));
        QVERIFY(d);
        // A temperature of 2 is valid for both dialogs, so only the server refusal can stop the
        // first confirm.
        Venue::type(d, avvio ? QStringLiteral("avvioTemperatura") : QStringLiteral("concludiTemperatura"), QStringLiteral("2"));
        Venue::type(d, campo, QStringLiteral("Lasagne"));
        Venue::click(d, prefix + QStringLiteral("Conferma"));
        // The refusal is shown inside the dialog under the prefix plus "Errore" label, not as a
        // snack.
        QVERIFY(waitFor([&] { return Venue::errore(d, prefix + QStringLiteral("Errore")) == errore; }));
        QVERIFY(d->isVisible());
        QCOMPARE(d->findChild<QLineEdit *>(campo)->text(), QStringLiteral("Lasagne"));
        // The confirm button is usable again after the failure, so the user can retry without
        // reopening the dialog.
        QVERIFY(d->findChild<QPushButton *>(prefix + QStringLiteral("Conferma"))->isEnabled());
        QVERIFY(v.app.snack().isEmpty());
        Venue::click(d, prefix + QStringLiteral("Conferma"));
        QVERIFY(waitFor([&] { return !v.app.snack().isEmpty(); }));
        // The second confirm goes through, which makes two POSTs on the same path in total.
        QCOMPARE(v.app.requests(QStringLiteral("POST"), path), 2);
        // A conclusion at 2 °C conforms, so the label offer opens and has to be closed before the
        // Venue goes away.
        if (!avvio) {
            QDialog *offerta = v.dialog(QStringLiteral("abbattutoDialog"));
            QVERIFY(offerta);
            offerta->reject();
        }
    }

    // Product names from outside are shown as they were written, markup and all.
    void conclusion_titlesShowNamesAsText()
    {
        Venue v({1280, 860}, false);
        const QString nome = QStringLiteral("<b>Pasta</b> & <i>co</i>");
        // A row of its own with markup in the product name and no lot or stock link; running=false
        // keeps it the only row.
        v.app.server().store().table(QStringLiteral("processi")).insert(row(R"({"id": 2, "environment_id": 1, "tipo": "abbattimento",
            "prodotto": "<b>Pasta</b> & <i>co</i>", "stato": "in_corso", "iniziato_at": "2026-03-05T10:00:00+01:00",
            "fine_prevista": "2026-03-05T11:30:00+01:00"})"));
        spawn(v.panel()->righe().first()->concludi());
        QDialog *d = v.dialog(QStringLiteral("concludiDialog"));
        QVERIFY(d);
        auto *titolo = d->findChild<QLabel *>(QStringLiteral("concludiDialogTitolo"));
        QCOMPARE(titolo->text(), QStringLiteral("Concludi: ") + nome);
        // Plain text format keeps the tags and the ampersand visible as written instead of
        // rendering them.
        QCOMPARE(titolo->textFormat(), Qt::PlainText);
        Venue::type(d, QStringLiteral("concludiTemperatura"), QStringLiteral("2"));
        Venue::type(d, QStringLiteral("concludiDestinazione"), QStringLiteral("cella 2"));
        Venue::click(d, QStringLiteral("concludiConferma"));
        QDialog *offer = v.dialog(QStringLiteral("abbattutoDialog"));
        QVERIFY(offer);
        auto *abbattuto = offer->findChild<QLabel *>(QStringLiteral("abbattutoTitolo"));
        // The offer title is built from the same name and is also shown as plain text.
        QCOMPARE(abbattuto->text(), nome + QStringLiteral(" abbattuto"));
        QCOMPARE(abbattuto->textFormat(), Qt::PlainText);
        offer->reject();
    }

    // A 300-character product name, with or without blanks, never widens the window.
    void longNames_neverWidenTheWindow_data()
    {
        QTest::addColumn<QString>("nome");
        // One 300-character word has no place to wrap, which is the hardest case for a fixed
        // width.
        QTest::newRow("one word") << QString(300, u'R');
        // The 29-character phrase repeated 11 times gives 319 characters, cut to 300, so the name
        // can wrap at spaces.
        QTest::newRow("words") << QStringLiteral("Ragù di carne alla bolognese ").repeated(11).left(300);
    }
    void longNames_neverWidenTheWindow()
    {
        QFETCH(QString, nome);
        // A narrower 900×700 window leaves less room, so any widening would show sooner.
        Venue v({900, 700}, false);
        const int larga = v.app.window.width();
        QJsonObject p = row(R"({"id": 3, "environment_id": 1, "tipo": "abbattimento", "stato": "in_corso",
            "iniziato_at": "2026-03-05T10:00:00+01:00", "fine_prevista": "2026-03-05T11:30:00+01:00"})");
        p.insert(QStringLiteral("prodotto"), nome);
        // The same long text is used as the lot too, so the details line is stressed as well as
        // the name.
        p.insert(QStringLiteral("lotto"), nome);
        v.app.server().store().table(QStringLiteral("processi")).insert(p);
        ProcessiInCorso *panel = v.panel();
        settle();
        // The window keeps its starting width, and the panel fits inside it.
        QCOMPARE(v.app.window.width(), larga);
        QVERIFY(panel->width() <= larga);
        spawn(panel->righe().first()->concludi());
        QDialog *d = v.dialog(QStringLiteral("concludiDialog"));
        QVERIFY(d);
        settle();
        QCOMPARE(v.app.window.width(), larga);
        QVERIFY(d->width() <= larga);
        d->reject();
        // Lets the rejected dialog close before the start dialog opens, so dialog() does not pick
        // up the old one.
        settle();

        Origine o;
        o.id = 1;
        // The long name reaches the start dialog through the origin, prefilling its product field;
        // no lot is set.
        o.nome = nome;
        spawn(avviaAbbattimento(v.app.app, o));
        d = v.dialog(QStringLiteral("avviaAbbattimentoDialog"));
        QVERIFY(d);
        settle();
        QCOMPARE(v.app.window.width(), larga);
        QVERIFY(d->width() <= larga);
        d->reject();
    }
};

// Creates the QApplication the widget tests need and runs every private slot of the class in turn.
QTEST_MAIN(TstProcessiInCorso)
#include "tst_processi_in_corso.moc"
