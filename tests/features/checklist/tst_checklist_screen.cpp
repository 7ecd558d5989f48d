/*
 * Drives the checklist list and detail screens inside a StandInApp that talks to a scripted dev
 * server with a settable clock. The Pulizie fixture creates four templates as on Monday, then
 * moves the clock to Wednesday 10:00. Its helpers find widgets by object name, tick items, press
 * Salva and read the last POST to the logs endpoint. AltroDispositivo builds a second StateScope
 * signed in as the employee on the same server, so a save from it can race one made on screen. The
 * tests cover status chips and the day's summary, read-only notices, save messages, conflict
 * merges, failures, and keyboard and mouse behaviour.
 */
#include "core/auth/auth_storage.h"
#include "core/router/app_router.h"
#include "core/state/state_scope.h"
#include "core/theme/app_theme.h"
#include "features/checklist/checklist_detail_screen.h"
#include "features/checklist/checklist_screen.h"
#include "support/standin_app.h"
#include "widgets/app_snack.h"
#include "widgets/etichetta_troncata.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QJsonArray>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace haccp;
using namespace haccp::test;

namespace {

const QString kLogs = QStringLiteral("/haccp/checklist-logs");
const QDate kMonday(2025, 3, 3);
const QDate kTuesday(2025, 3, 4);
// The period tests also place their weekly period at 3–9 March, so Monday logs fall inside today's
// week.
const QDate kToday(2025, 3, 5); // a Wednesday

// Items are required by default; pass false to build the optional ones.
ChecklistItem voce(const QString &d, bool required = true, bool checked = false)
{
    return ChecklistItem{d, required, checked, std::nullopt};
}

// Works on its own copy of the items and ticks the given indices, so the template's items stay
// unticked.
QList<ChecklistItem> ticked(QList<ChecklistItem> items, const QList<int> &which)
{
    for (int i : which)
        items[i].checked = true;
    return items;
}

// The application on the cleaning branch of a venue with four templates, made on Monday; it is
// Wednesday 5 March 2025, 10:00.
struct Pulizie {
    StandInApp app;
    ChecklistTemplate cucina;   // daily, due 09:00: Piani (req), Pavimenti (req), Cappa
    ChecklistTemplate bagni;    // daily, due 23:00: five items, two required
    ChecklistTemplate celle;    // weekly
    ChecklistTemplate congelatore; // monthly

    Pulizie()
    {
        // The templates are saved with the clock on Monday 08:00. The clock then moves to
        // Wednesday 10:00, so every test starts after the daily due time of 09:00 for Cucina.
        setNow(app.api, kMonday, QTime(8, 0));
        HaccpApi &api = app.haccp();
        cucina = await(api.saveChecklistTemplate(QStringLiteral("Cucina"), QStringLiteral("daily"),
                                                 {voce(QStringLiteral("Piani")), voce(QStringLiteral("Pavimenti")), voce(QStringLiteral("Cappa"), false)},
                                                 QStringLiteral("09:00")));
        bagni = await(api.saveChecklistTemplate(QStringLiteral("Bagni"), QStringLiteral("daily"),
                                                {voce(QStringLiteral("Lavandini")), voce(QStringLiteral("WC")), voce(QStringLiteral("Pavimento"), false),
                                                 voce(QStringLiteral("Sapone"), false), voce(QStringLiteral("Carta"), false)},
                                                QStringLiteral("23:00")));
        celle = await(api.saveChecklistTemplate(QStringLiteral("Celle"), QStringLiteral("weekly"),
                                                {voce(QStringLiteral("Ripiani")), voce(QStringLiteral("Guarnizioni"))}, std::nullopt));
        congelatore = await(api.saveChecklistTemplate(QStringLiteral("Congelatore"), QStringLiteral("monthly"),
                                                      {voce(QStringLiteral("Sbrinare")), voce(QStringLiteral("Pulire")), voce(QStringLiteral("Asciugare"))},
                                                      std::nullopt));
        setNow(app.api, kToday, QTime(10, 0));
    }

    // Saves a log straight through the API, bypassing the screen. An empty notes argument is sent
    // as no notes rather than as an empty string.
    void saveLog(const ChecklistTemplate &t, const QDate &day, const QList<int> &which, const QString &notes = {})
    {
        std::optional<QString> n;
        if (!notes.isEmpty())
            n = notes;
        await(app.haccp().saveChecklistLog(t.id, day, ticked(t.items, which), n, std::nullopt, std::nullopt));
    }

    // Shows the cleaning branch and waits for its list.
    ChecklistScreen *show()
    {
        app.router().go(QStringLiteral("/checklist"));
        // The Cucina card is used as the sign that the list has been built, because all four
        // templates are present from the start.
        waitFor([this] { return app.visible(QStringLiteral("checklistScheda_%1").arg(cucina.id)) != nullptr; });
        return app.visible<ChecklistScreen>(QStringLiteral("ChecklistScreen"));
    }
    // Returns the text of a card's status chip, or an empty string when that card is not on
    // screen.
    QString chip(const ChecklistTemplate &t) const
    {
        auto *card = app.visible(QStringLiteral("checklistScheda_%1").arg(t.id));
        return card ? card->findChild<QLabel *>(QStringLiteral("checklistStato"))->text() : QString();
    }
    QString text(const QString &name) const
    {
        auto *label = app.visible<QLabel>(name);
        return label ? label->text() : QString();
    }
    // Always goes through the list first, so the detail screen is opened with a click on the card,
    // as a user would do.
    ChecklistDetailScreen *open(const ChecklistTemplate &t)
    {
        show();
        QTest::mouseClick(app.visible(QStringLiteral("checklistScheda_%1").arg(t.id)), Qt::LeftButton);
        settle();
        return detail();
    }
    ChecklistDetailScreen *detail() const { return app.visible<ChecklistDetailScreen>(QStringLiteral("ChecklistDetailScreen")); }
    void tick(int index) const
    {
        app.visible<QCheckBox>(QStringLiteral("checklistSpunta_%1").arg(index))->click();
        settle();
    }
    void click(const QString &name) const { QTest::mouseClick(app.visible<QAbstractButton>(name), Qt::LeftButton); }
    // Presses "Salva pulizia" and waits until the save is over.
    void save()
    {
        // The screen may be destroyed once a successful save closes it, so a QPointer guards it.
        // The wait ends when the screen is gone, when it is hidden, or when Salva is enabled again
        // after a failed or merged save.
        auto *screen = detail();
        QPointer<ChecklistDetailScreen> guard(screen);
        click(QStringLiteral("checklistSalva"));
        waitFor([&] {
            auto *b = guard ? guard->findChild<QPushButton *>(QStringLiteral("checklistSalva")) : nullptr;
            return !guard || !guard->isVisible() || (b && b->isEnabled());
        });
        settle();
    }
    // Reads the body of the most recent POST to the logs endpoint, which is the one the screen has
    // just sent.
    QJsonObject lastSaved() { return app.server().received(QStringLiteral("POST"), kLogs).last().jsonObject(); }
    QDialog *dialog() const { return app.visible<QDialog>(QStringLiteral("confermaDialog")); }
};

// A second device signed in as the venue's employee, on the same stand-in.
struct AltroDispositivo {
    // It must be declared before prefs, because prefs is initialised from it and members are built
    // in declaration order.
    TestPlatform platform;
    std::unique_ptr<Preferences> prefs;
    std::unique_ptr<StateScope> scope;

    // The server address, a token issued for the employee and the user record are all stored
    // first. Only then is the StateScope built on these preferences, so it starts already signed
    // in.
    explicit AltroDispositivo(StandInApp &app) : prefs(platform.openPreferences())
    {
        auto &store = app.server().store();
        const auto *user = store.userByEmail(ApiFixture::kEmployee);
        AuthStorage storage(*prefs);
        await(storage.setServerBase(app.server().baseUrl()));
        await(storage.setToken(store.issueToken(user->id)));
        await(storage.setUser(User::fromJson(store.userJson(*user))));
        scope = std::make_unique<StateScope>(platform.platform(), *prefs);
    }
    HaccpApi &api() { return *scope->haccpApi(); }
};

} // namespace

class TestChecklistScreen : public QObject {
    Q_OBJECT

private slots:
    void listShowsEachTemplatesPeriod();
    void listWithoutTemplatesOrFailing();
    void newFillAsksBeforeLeavingUnsavedTicks();
    void resumedFillSendsTheVersionItContinues();
    void readOnlyNotices_data();
    void readOnlyNotices();
    void saveMessages_data();
    void saveMessages();
    void concurrentFillsMergeAndSaveBoth();
    void completedMeanwhileKeepsWhatWasTyped();
    void failedSaveKeepsTicksNotesAndPhotos();
    void themeChangeRedrawsTheProgressTrack();
    void doubleClickOnSalvaActsOnce();
    void keyboardTicksInTheTabOrder();
    void ticksStayPutWhileSaving();
    void listReloadKeepsTheKeyboardFocus();
};

// Cucina has no log and is past its 09:00 due time, so it is late. Bagni has Lavandini and
// Pavimento ticked, with WC still required, so it shows as partial. Celle was completed on Monday
// within this week. Congelatore has no log.
void TestChecklistScreen::listShowsEachTemplatesPeriod()
{
    Pulizie p;
    p.saveLog(p.bagni, kToday, {0, 2}); // one required item left
    p.saveLog(p.celle, kMonday, {0, 1});
    p.show();
    QVERIFY(waitFor([&] { return !p.text(QStringLiteral("sintesiTitolo")).isEmpty(); }));

    QCOMPARE(p.chip(p.cucina), QStringLiteral("In ritardo"));
    QCOMPARE(p.chip(p.bagni), QStringLiteral("Parziale 2/5"));
    QCOMPARE(p.chip(p.celle), QStringLiteral("Fatta"));
    QCOMPARE(p.chip(p.congelatore), QStringLiteral("Da fare"));
    auto *celle = p.app.visible(QStringLiteral("checklistScheda_%1").arg(p.celle.id));
    QCOMPARE(celle->findChild<QLabel *>(QStringLiteral("checklistSchedaDettagli"))->text(), QStringLiteral("Settimanale • 2 voci"));
    QCOMPARE(qobject_cast<EtichettaTroncata *>(celle->findChild<QLabel *>(QStringLiteral("checklistSchedaOperatore")))->fullText(),
             QStringLiteral("completata da Titolare"));
    auto *cucina = p.app.visible(QStringLiteral("checklistScheda_%1").arg(p.cucina.id));
    QCOMPARE(cucina->findChild<QLabel *>(QStringLiteral("checklistSchedaDettagli"))->text(),
             QStringLiteral("Giornaliera • 3 voci • entro 09:00"));

    // Today: the two daily ones and the weekly one done on Monday; Cucina and Bagni were not done on
    // Monday and Tuesday.
    QCOMPARE(p.text(QStringLiteral("sintesiTitolo")), QStringLiteral("1 di 3 pulizie fatte oggi"));
    // The summary counts one done out of three due today, which is 33%.
    QCOMPARE(p.text(QStringLiteral("sintesiPercentuale")), QStringLiteral("33%"));
    QCOMPARE(p.text(QStringLiteral("arretratiIntestazione")), QStringLiteral("4 attività non fatte nei giorni scorsi"));

    // Before its due time a template is only to do.
    setNow(p.app.api, kToday, QTime(8, 30));
    // Moving the clock alone does not rebuild the list; bumping the activity refresh makes it
    // reload and read the new time.
    p.app.scope().attivitaRefresh().bump();
    QVERIFY(waitFor([&] { return p.chip(p.cucina) == QLatin1String("Da fare"); }));
}

// With no templates the list shows its empty card and no summary. A scripted 500 answer then shows
// the server's error text on the error card.
void TestChecklistScreen::listWithoutTemplatesOrFailing()
{
    StandInApp app;
    setNow(app.api, kToday, QTime(10, 0));
    app.router().go(QStringLiteral("/checklist"));
    QVERIFY(waitFor([&] { return app.visible(QStringLiteral("checklistNessunTemplate")) != nullptr; }));
    QVERIFY(!app.visible(QStringLiteral("sintesiPulizie")));

    devserver::DevServer::Scripted failing;
    failing.status = 500;
    failing.body = QJsonObject{{QStringLiteral("error"), QStringLiteral("Archivio fermo")}};
    app.server().script(QStringLiteral("GET"), QStringLiteral("/haccp/checklist-templates"), failing);
    // Bumping the config refresh makes the screen fetch the templates again and run into the
    // scripted failure.
    app.scope().configRefresh().bump();
    QVERIFY(waitFor([&] { return app.visible(QStringLiteral("checklistErrore")) != nullptr; }));
    QCOMPARE(app.visible<QLabel>(QStringLiteral("checklistErroreTesto"))->text(), QStringLiteral("Archivio fermo"));

    // The backend is back: "Riprova" on the card loads the list again.
    app.server().clearScripts();
    QTest::mouseClick(app.visible<QPushButton>(QStringLiteral("checklistRiprova")), Qt::LeftButton);
    QVERIFY(waitFor([&] { return app.visible(QStringLiteral("checklistNessunTemplate")) != nullptr; }));
    QVERIFY(!app.visible(QStringLiteral("checklistErrore")));
}

// Leaving with nothing ticked asks nothing. Once a tick exists, both the back button and the
// router's back stop at a confirmation dialog. Nothing is posted when the user leaves without
// saving.
void TestChecklistScreen::newFillAsksBeforeLeavingUnsavedTicks()
{
    Pulizie p;
    ChecklistDetailScreen *screen = p.open(p.cucina);
    QVERIFY(screen);
    QVERIFY(!screen->isReadOnly());
    QCOMPARE(p.text(QStringLiteral("checklistContatore")), QStringLiteral("0 / 3"));
    QCOMPARE(p.text(QStringLiteral("checklistData")), QStringLiteral("05/03/2025"));
    p.click(QStringLiteral("checklistIndietro"));
    settle();
    QVERIFY(!p.dialog());
    QVERIFY(!p.detail());

    p.open(p.cucina);
    p.tick(0);
    QCOMPARE(p.text(QStringLiteral("checklistContatore")), QStringLiteral("1 / 3"));
    // A click on an item's text ticks it as its box does, and again unticks it.
    for (const QString &counter : {QStringLiteral("2 / 3"), QStringLiteral("1 / 3")}) {
        QTest::mouseClick(p.app.visible(QStringLiteral("checklistVoce_1"))->findChild<QLabel *>(QStringLiteral("checklistDescrizione")),
                          Qt::LeftButton);
        settle();
        QCOMPARE(p.text(QStringLiteral("checklistContatore")), counter);
        QCOMPARE(p.app.visible<QCheckBox>(QStringLiteral("checklistSpunta_1"))->isChecked(), counter.startsWith(u'2'));
    }
    p.click(QStringLiteral("checklistIndietro"));
    QVERIFY(waitFor([&] { return p.dialog() != nullptr; }));
    QCOMPARE(p.dialog()->findChild<QLabel *>(QStringLiteral("confermaTitolo"))->text(), QStringLiteral("Uscire senza salvare?"));
    QTest::mouseClick(p.dialog()->findChild<QPushButton *>(QStringLiteral("confermaAnnulla")), Qt::LeftButton);
    QVERIFY(waitFor([&] { return !p.dialog(); }));
    settle();
    QVERIFY(p.detail());
    // The router's back is held too.
    QVERIFY(p.app.router().back());
    QVERIFY(waitFor([&] { return p.dialog() != nullptr; }));
    QCOMPARE(p.dialog()->findChild<QPushButton *>(QStringLiteral("confermaOk"))->text(), QStringLiteral("Esci senza salvare"));
    QTest::mouseClick(p.dialog()->findChild<QPushButton *>(QStringLiteral("confermaOk")), Qt::LeftButton);
    QVERIFY(waitFor([&] { return !p.detail(); }));
    // Leaving without saving must not send any log, so the count of POSTs to the logs endpoint
    // stays at zero.
    QCOMPARE(p.app.requests(QStringLiteral("POST"), kLogs), 0);
}

// Of the saved items, " lavandini" and Carta come back ticked despite their spelling, so the
// counter reads 2/5. The resumed save carries the loaded log's updatedAt as basato_su. It also
// keeps the earlier photo list and sends the template's own descriptions.
void TestChecklistScreen::resumedFillSendsTheVersionItContinues()
{
    Pulizie p;
    // Saved with descriptions that differ by case and blanks: the ticks still come back.
    const ChecklistLog started = await(p.app.haccp().saveChecklistLog(
        p.bagni.id, kToday, {voce(QStringLiteral(" lavandini"), true, true), voce(QStringLiteral("WC"), true), voce(QStringLiteral("Carta"), false, true)},
        QStringLiteral("a metà"),
        QStringList{QStringLiteral("/api/haccp/foto/x.jpg")}, std::nullopt));
    ChecklistDetailScreen *screen = p.open(p.bagni);
    QVERIFY(screen && !screen->isReadOnly());
    QCOMPARE(p.text(QStringLiteral("checklistContatore")), QStringLiteral("2 / 5"));
    QCOMPARE(p.app.visible<QPlainTextEdit>(QStringLiteral("checklistNote"))->toPlainText(), QStringLiteral("a metà"));
    // Ticking WC completes both required items, so this save should be reported as complete.
    p.tick(1); // the required item left: optional ones may stay unticked
    p.save();
    const QJsonObject sent = p.lastSaved();
    QCOMPARE(sent.value(QStringLiteral("basato_su")).toString(), started.updatedAt.value());
    QCOMPARE(sent.value(QStringLiteral("log_date")).toString(), QStringLiteral("2025-03-05"));
    QCOMPARE(sent.value(QStringLiteral("photo_urls")).toArray(), QJsonArray{QStringLiteral("/api/haccp/foto/x.jpg")});
    QCOMPARE(sent.value(QStringLiteral("items")).toArray().at(0).toObject().value(QStringLiteral("description")).toString(),
             QStringLiteral("Lavandini"));
    QVERIFY(waitFor([&] { return !p.detail(); }));
    QCOMPARE(p.app.snack(), QStringLiteral("Pulizia completata"));
    QVERIFY(!p.app.snackIsError());
}

// The "oggi" row completes Cucina today, which can only be corrected from the history, so no new
// fill is offered. The other two rows leave Celle complete or half-done on Monday, and in both a
// new fill can be started.
void TestChecklistScreen::readOnlyNotices_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("notice");
    QTest::addColumn<bool>("canStartAgain");
    QTest::newRow("complete today") << "oggi"
                                    << "Completata oggi da Titolare alle 09:40. Per correggerla serve una rettifica: la fa un "
                                       "responsabile dallo Storico."
                                    << false;
    QTest::newRow("weekly complete on Monday") << "fatta"
                                               << "Fatta lunedì 3 marzo da Titolare. Qui la vedi e basta: se la rifai oggi, conta "
                                                  "come una pulizia nuova."
                                               << true;
    QTest::newRow("weekly started on Monday") << "iniziata"
                                              << "Iniziata lunedì 3 marzo da Titolare e non conclusa. Quel giorno è passato: per "
                                                 "farla adesso si comincia una compilazione nuova."
                                              << true;
}

void TestChecklistScreen::readOnlyNotices()
{
    QFETCH(QString, kind);
    QFETCH(QString, notice);
    QFETCH(bool, canStartAgain);
    Pulizie p;
    ChecklistTemplate t = p.celle;
    if (kind == QLatin1String("oggi")) {
        t = p.cucina;
        // The clock is set to 09:40 for the save only, so the notice can show that time, and then
        // goes back to 10:00.
        setNow(p.app.api, kToday, QTime(9, 40));
        p.saveLog(t, kToday, {0, 1, 2});
        setNow(p.app.api, kToday, QTime(10, 0));
    } else {
        p.saveLog(t, kMonday, kind == QLatin1String("fatta") ? QList<int>{0, 1} : QList<int>{0});
    }
    ChecklistDetailScreen *screen = p.open(t);
    QVERIFY(screen && screen->isReadOnly());
    QCOMPARE(p.text(QStringLiteral("checklistAvvisoTesto")), notice);
    QVERIFY(!p.app.visible(QStringLiteral("checklistSalva")));
    QVERIFY(!p.app.visible(QStringLiteral("checklistFatteTutte")));
    QVERIFY(!p.app.visible<QCheckBox>(QStringLiteral("checklistSpunta_0"))->isEnabled());
    QCOMPARE(p.app.visible(QStringLiteral("checklistNuovaCompilazione")) != nullptr, canStartAgain);
    if (!canStartAgain)
        return;
    // The read-only view shows the date of the Monday log, not today's date.
    QCOMPARE(p.text(QStringLiteral("checklistData")), QStringLiteral("03/03/2025"));
    p.click(QStringLiteral("checklistNuovaCompilazione"));
    settle();
    QVERIFY(!screen->isReadOnly());
    QCOMPARE(p.text(QStringLiteral("checklistContatore")), QStringLiteral("0 / 2"));
    // "Fatte tutte" ticks both items of Celle, so the new fill saves as complete with today's
    // date. Being a fresh fill, it has no basato_su and no photo_urls.
    p.click(QStringLiteral("checklistFatteTutte"));
    p.save();
    const QJsonObject sent = p.lastSaved();
    QVERIFY(sent.value(QStringLiteral("basato_su")).isNull());
    QCOMPARE(sent.value(QStringLiteral("log_date")).toString(), QStringLiteral("2025-03-05"));
    QVERIFY(!sent.contains(QStringLiteral("photo_urls")));
    QVERIFY(waitFor([&] { return !p.detail(); }));
    QCOMPARE(p.app.snack(), QStringLiteral("Pulizia completata"));
    QVERIFY(!p.app.snackIsError());
}

// The ticks refer to Cucina: Piani and Pavimenti are required and Cappa is optional. Ticking only
// Cappa leaves two required items missing, and only those saves are reported as errors.
void TestChecklistScreen::saveMessages_data()
{
    QTest::addColumn<QList<int>>("ticks");
    QTest::addColumn<bool>("oilChange");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("error");
    QTest::newRow("two required missing") << QList<int>{2} << false << "Salvata, ma non è finita: mancano 2 voci obbligatorie" << true;
    QTest::newRow("one required missing") << QList<int>{0} << false << "Salvata, ma non è finita: manca 1 voce obbligatoria" << true;
    QTest::newRow("required ones, optional left") << QList<int>{0, 1} << false << "Pulizia completata" << false;
    QTest::newRow("all") << QList<int>{0, 1, 2} << false << "Pulizia completata" << false;
    QTest::newRow("all with an oil change") << QList<int>{0, 1, 2} << true
                                            << "Pulizia completata · cambio olio registrato, l'olio vecchio è nel fusto" << false;
}

void TestChecklistScreen::saveMessages()
{
    QFETCH(QList<int>, ticks);
    QFETCH(bool, oilChange);
    QFETCH(QString, message);
    QFETCH(bool, error);
    Pulizie p;
    if (oilChange) {
        // A scripted answer whose cambi_olio array is not empty makes the screen add the
        // oil-change note to the success message.
        devserver::DevServer::Scripted answer;
        answer.body = QJsonObject{
            {QStringLiteral("ok"), true},
            {QStringLiteral("log"), QJsonObject{{QStringLiteral("template_id"), p.cucina.id},
                                                {QStringLiteral("log_date"), QStringLiteral("2025-03-05")},
                                                {QStringLiteral("status"), QStringLiteral("complete")}}},
            {QStringLiteral("cambi_olio"), QJsonArray{QJsonObject{{QStringLiteral("id"), 1}}}},
        };
        p.app.server().script(QStringLiteral("POST"), kLogs, answer);
    }
    p.open(p.cucina);
    for (int i : ticks)
        p.tick(i);
    p.save();
    // Whatever the outcome, the detail screen closes after a save that succeeds, and the list is
    // shown again.
    QVERIFY(waitFor([&] { return !p.detail(); }));
    QCOMPARE(p.app.snack(), message);
    QCOMPARE(p.app.snackIsError(), error);
    QVERIFY(p.app.visible(QStringLiteral("ChecklistScreen")));
}

// Locally Pavimenti is ticked, while the other device has already saved Piani and a note. The
// first save is refused as stale: the screen stays open with both ticks and the other device's
// note, is marked dirty, and takes the employee's log as its new base. The second save then
// completes the single log for today.
void TestChecklistScreen::concurrentFillsMergeAndSaveBoth()
{
    Pulizie p;
    AltroDispositivo altro(p.app);
    ChecklistDetailScreen *screen = p.open(p.cucina);
    p.tick(1);
    // Meanwhile the employee saves the same checklist from another device.
    await(altro.api().saveChecklistLog(p.cucina.id, kToday, ticked(p.cucina.items, {0}), QStringLiteral("dalla sala"), std::nullopt,
                                       std::nullopt));
    p.save();
    QVERIFY(screen->isVisible());
    QCOMPARE(p.app.snack(), QStringLiteral("Intanto un'altra persona ha salvato questa pulizia: ho unito le sue spunte alle tue. "
                                           "Ricontrolla e salva di nuovo."));
    QCOMPARE(p.text(QStringLiteral("checklistContatore")), QStringLiteral("2 / 3"));
    QCOMPARE(p.app.visible<QPlainTextEdit>(QStringLiteral("checklistNote"))->toPlainText(), QStringLiteral("dalla sala"));
    QVERIFY(screen->isDirty());
    QCOMPARE(screen->baseLog()->operatorName, std::optional<QString>(QStringLiteral("Dipendente")));

    p.save();
    QVERIFY(waitFor([&] { return !p.detail(); }));
    // Both required items ticked, the optional one left: complete.
    QCOMPARE(p.app.snack(), QStringLiteral("Pulizia completata"));
    const auto logs = await(altro.api().listChecklistLogs(kToday, kToday));
    QCOMPARE(logs.size(), 1);
    QCOMPARE(logs.first().items.at(0).checked, true);
    QCOMPARE(logs.first().items.at(1).checked, true);
    QCOMPARE(logs.first().items.at(2).checked, false);
    QCOMPARE(logs.first().notes, std::optional<QString>(QStringLiteral("dalla sala")));
}

// When the other device has already completed the checklist, nothing is merged. An error is shown,
// and the local tick on Cappa and the typed note stay unsaved and dirty.
void TestChecklistScreen::completedMeanwhileKeepsWhatWasTyped()
{
    Pulizie p;
    AltroDispositivo altro(p.app);
    ChecklistDetailScreen *screen = p.open(p.cucina);
    p.tick(2);
    p.app.visible<QPlainTextEdit>(QStringLiteral("checklistNote"))->setPlainText(QStringLiteral("cappa sporca"));
    await(altro.api().saveChecklistLog(p.cucina.id, kToday, ticked(p.cucina.items, {0, 1, 2}), std::nullopt, std::nullopt, std::nullopt));
    p.save();
    QVERIFY(screen->isVisible());
    QCOMPARE(p.app.snack(), QStringLiteral("Questa pulizia risulta già completata oggi. Per correggerla serve una rettifica: la fa un "
                                           "responsabile dallo Storico."));
    QVERIFY(p.app.snackIsError());
    QCOMPARE(p.text(QStringLiteral("checklistContatore")), QStringLiteral("1 / 3"));
    QCOMPARE(p.app.visible<QPlainTextEdit>(QStringLiteral("checklistNote"))->toPlainText(), QStringLiteral("cappa sporca"));
    QVERIFY(screen->isDirty());
}

// The picker returns a small file written here. Adding a photo to Cappa uploads it and stores a
// server photo URL on that item.
void TestChecklistScreen::failedSaveKeepsTicksNotesAndPhotos()
{
    Pulizie p;
    QTemporaryDir dir;
    const QString photo = dir.filePath(QStringLiteral("cappa.jpg"));
    {
        QFile f(photo);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("\xFF\xD8\xFF\xE0 foto di prova");
    }
    p.app.api.platform().imagePicker().answer = photo;
    ChecklistDetailScreen *screen = p.open(p.cucina);
    p.click(QStringLiteral("checklistFotoNuova_2"));
    QVERIFY(waitFor([&] { return p.app.visible(QStringLiteral("checklistFoto_2")) != nullptr; }));
    QVERIFY(screen->items().at(2).photoUrl.value_or(QString()).startsWith(QStringLiteral("/api/haccp/foto/")));
    p.tick(0);
    p.app.visible<QPlainTextEdit>(QStringLiteral("checklistNote"))->setPlainText(QStringLiteral("tutto ok"));

    devserver::DevServer::Scripted failing;
    failing.status = 500;
    failing.body = QJsonObject{{QStringLiteral("error"), QStringLiteral("Server in manutenzione")}};
    // Only the first POST fails, so the second save in this test reaches the real handler and
    // closes the screen.
    failing.times = 1;
    p.app.server().script(QStringLiteral("POST"), kLogs, failing);
    p.save();
    QVERIFY(screen->isVisible());
    // The server's error text is shown after an "Errore: " prefix. The tick, the photo and the
    // note must all survive, ready for the retry.
    QCOMPARE(p.app.snack(), QStringLiteral("Errore: Server in manutenzione"));
    QCOMPARE(p.text(QStringLiteral("checklistContatore")), QStringLiteral("1 / 3"));
    QVERIFY(p.app.visible(QStringLiteral("checklistFoto_2")));
    QCOMPARE(p.app.visible<QPlainTextEdit>(QStringLiteral("checklistNote"))->toPlainText(), QStringLiteral("tutto ok"));

    p.save();
    QVERIFY(waitFor([&] { return !p.detail(); }));
    const QJsonObject sent = p.lastSaved();
    QCOMPARE(sent.value(QStringLiteral("notes")).toString(), QStringLiteral("tutto ok"));
    QVERIFY(sent.value(QStringLiteral("items")).toArray().at(2).toObject().value(QStringLiteral("photo_url")).toString().startsWith(
        QStringLiteral("/api/haccp/foto/")));
}

// The list open while the theme turns dark: the progress track takes the dark theme's colour.
void TestChecklistScreen::themeChangeRedrawsTheProgressTrack()
{
    Pulizie p;
    p.show();
    const auto track = [&] {
        auto *bar = p.app.visible<QProgressBar>(QStringLiteral("sintesiBarra"));
        return bar ? bar->styleSheet() : QString();
    };
    // The track's stylesheet is matched against the hover colour name of the light theme, then of
    // the dark theme, so the test passes only once the bar has been restyled.
    QVERIFY(waitFor([&] { return track().contains(themeColors(false).hover.name()); }));
    await(p.app.scope().themeMode().set(ThemeMode::Dark));
    QVERIFY(waitFor([&] { return track().contains(themeColors(true).hover.name()); }));
}

namespace {

// onWindow is in window coordinates and is mapped into the target's own coordinates. The release
// carries no held buttons. The caller sets the timestamp, so successive events can look like a
// quick double-click to Qt.
void mouse(QWidget *target, QEvent::Type type, QPoint onWindow, quint64 at)
{
    const QPointF local = target->mapFrom(target->window(), onWindow);
    QMouseEvent event(type, local, target->mapToGlobal(local), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    event.setTimestamp(at);
    QApplication::sendEvent(target, &event);
}

} // namespace

// "Salva pulizia" double-clicked: the page closes on the first click, and the second, which Qt
// hands to the card now under the pointer, opens nothing.
void TestChecklistScreen::doubleClickOnSalvaActsOnce()
{
    Pulizie p;
    // Enough cards for the list to reach down to where "Salva pulizia" stands.
    for (int i = 1; i <= 10; ++i)
        await(p.app.haccp().saveChecklistTemplate(QStringLiteral("Extra %1").arg(i), QStringLiteral("weekly"),
                                                  {voce(QStringLiteral("Voce"))}, std::nullopt));
    ChecklistDetailScreen *screen = p.open(p.cucina);
    QVERIFY(screen);
    p.tick(0);
    // With both required items ticked the save succeeds, so the first click closes the page.
    p.tick(1);
    auto *salva = p.app.visible<QPushButton>(QStringLiteral("checklistSalva"));
    const QPoint at = salva->mapTo(&p.app.window, salva->rect().center());
    mouse(salva, QEvent::MouseButtonPress, at, 50'000);
    mouse(salva, QEvent::MouseButtonRelease, at, 50'040);
    QVERIFY(waitFor([&] { return !p.detail(); }));
    settle();
    // Finds the widget now under the former Salva position and checks, walking up its parents,
    // that it belongs to a list card.
    QWidget *under = p.app.window.childAt(at);
    QVERIFY(under);
    bool onACard = false;
    for (QWidget *w = under; w; w = w->parentWidget())
        onACard = onACard || w->objectName().startsWith(QStringLiteral("checklistScheda_"));
    QVERIFY2(onACard, qPrintable(under->objectName()));
    // The second click arrives 160 ms after the first release, as the rest of a double-click. It
    // must not open that card's detail.
    mouse(under, QEvent::MouseButtonPress, at, 50'200);
    mouse(under, QEvent::MouseButtonDblClick, at, 50'200);
    mouse(under, QEvent::MouseButtonRelease, at, 50'240);
    settle();
    QVERIFY(!p.detail());
}

// The items come, in the Tab order, where they stand: after "Fatte tutte", before the notes; and
// ticking with Space leaves the focus on that item, so the next Tab goes on from there.
void TestChecklistScreen::keyboardTicksInTheTabOrder()
{
    Pulizie p;
    QVERIFY(p.open(p.cucina));
    const auto focused = [&] { return p.app.window.focusWidget() ? p.app.window.focusWidget()->objectName() : QString(); };
    p.app.visible(QStringLiteral("checklistFatteTutte"))->setFocus(Qt::TabFocusReason);
    QVERIFY(waitFor([&] { return focused() == QLatin1String("checklistFatteTutte"); }));
    // The Tab order runs from "Fatte tutte" to the first tick box, then to that item's photo
    // button, then to the next tick box. From the last photo button it goes to the notes.
    QTest::keyClick(p.app.window.focusWidget(), Qt::Key_Tab);
    QCOMPARE(focused(), QStringLiteral("checklistSpunta_0"));
    // Space ticks the item and then unticks it again, and the focus must stay on the same box both
    // times.
    for (const QString &counter : {QStringLiteral("1 / 3"), QStringLiteral("0 / 3")}) {
        QTest::keyClick(p.app.window.focusWidget(), Qt::Key_Space);
        settle();
        QCOMPARE(p.text(QStringLiteral("checklistContatore")), counter);
        QCOMPARE(focused(), QStringLiteral("checklistSpunta_0"));
    }
    QTest::keyClick(p.app.window.focusWidget(), Qt::Key_Tab);
    QCOMPARE(focused(), QStringLiteral("checklistFotoNuova_0"));
    QTest::keyClick(p.app.window.focusWidget(), Qt::Key_Tab);
    QCOMPARE(focused(), QStringLiteral("checklistSpunta_1"));
    p.app.visible(QStringLiteral("checklistFotoNuova_2"))->setFocus(Qt::TabFocusReason);
    QVERIFY(waitFor([&] { return focused() == QLatin1String("checklistFotoNuova_2"); }));
    QTest::keyClick(p.app.window.focusWidget(), Qt::Key_Tab);
    QCOMPARE(focused(), QStringLiteral("checklistNote"));
}

// What the screen shows ticked when it closes is what was saved: no tick slips in meanwhile.
void TestChecklistScreen::ticksStayPutWhileSaving()
{
    // The scripted answer is held back for 300 ms. Clicks on a box and on an item's text while the
    // save is in flight must change nothing on screen, and must not change what was sent.
    Pulizie p;
    QVERIFY(p.open(p.cucina));
    p.tick(0);
    devserver::DevServer::Scripted held;
    held.delayMs = 300;
    held.times = 1;
    held.body = QJsonObject{{QStringLiteral("log"), QJsonObject{{QStringLiteral("template_id"), p.cucina.id},
                                                                {QStringLiteral("log_date"), QStringLiteral("2025-03-05")},
                                                                {QStringLiteral("status"), QStringLiteral("incomplete")}}}};
    p.app.server().script(QStringLiteral("POST"), kLogs, held);
    p.click(QStringLiteral("checklistSalva"));
    QVERIFY(waitFor([&] { return p.app.requests(QStringLiteral("POST"), kLogs) == 1; }));
    // The test waits first for the POST to reach the server, so these clicks land during the save
    // and not before it.
    QTest::mouseClick(p.app.visible(QStringLiteral("checklistSpunta_1")), Qt::LeftButton);
    QTest::mouseClick(p.app.visible(QStringLiteral("checklistVoce_2"))->findChild<QLabel *>(QStringLiteral("checklistDescrizione")),
                      Qt::LeftButton);
    settle();
    QCOMPARE(p.text(QStringLiteral("checklistContatore")), QStringLiteral("1 / 3"));
    QVERIFY(waitFor([&] { return !p.detail(); }));
    const QJsonArray items = p.lastSaved().value(QStringLiteral("items")).toArray();
    QCOMPARE(items.at(1).toObject().value(QStringLiteral("checked")).toBool(), false);
}

// The list is built again when its data reload (a save elsewhere, the day's change): a card that
// held the keyboard focus holds it again.
void TestChecklistScreen::listReloadKeepsTheKeyboardFocus()
{
    // After the reload the card for Bagni is a new widget, so the pointer differs from before. The
    // focus must still land on a widget with that card's name.
    Pulizie p;
    p.show();
    const QString card = QStringLiteral("checklistScheda_%1").arg(p.bagni.id);
    p.app.visible(card)->setFocus(Qt::TabFocusReason);
    QVERIFY(waitFor([&] { return p.app.window.focusWidget() && p.app.window.focusWidget()->objectName() == card; }));
    QWidget *before = p.app.window.focusWidget();
    // A log saved elsewhere, followed by a refresh bump, makes the list rebuild itself, and the
    // changed chip shows that the rebuild has happened.
    p.saveLog(p.bagni, kToday, {0});
    p.app.scope().attivitaRefresh().bump();
    QVERIFY(waitFor([&] { return p.chip(p.bagni) == QLatin1String("Parziale 1/5"); }));
    settle();
    QVERIFY(p.app.visible(card) != before);
    QVERIFY(p.app.window.focusWidget());
    QCOMPARE(p.app.window.focusWidget()->objectName(), card);
}

QTEST_MAIN(TestChecklistScreen)
#include "tst_checklist_screen.moc"
