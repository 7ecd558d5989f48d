#include "core/api/haccp_api.h"
#include "core/auth/auth_controller.h"
#include "core/auth/auth_storage.h"
#include "core/router/app_router.h"
#include "features/onboarding/benvenuto_screen.h"
#include "features/onboarding/tour_guidato.h"
#include "support/standin_app.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextDocumentFragment>
#include <QToolButton>

using namespace haccp;
using test::settle;
using test::waitFor;

namespace {

// Endpoint paths whose POSTs the tests count or read back from the server's recorded requests.
const QString kPoints = QStringLiteral("/haccp/temperature-points");
const QString kTemplates = QStringLiteral("/haccp/checklist-templates");
const QString kInvita = QStringLiteral("/admin/users/invita");
const QString kOnboarding = QStringLiteral("/auth/onboarding-done");

// A venue registered a moment ago, its manager on the welcome wizard.
class NuovoLocale : public test::StandInApp {
public:
    NuovoLocale() : StandInApp(QString())
    {
        // The await sits outside Q_ASSERT, so registration runs even in builds where the assertion
        // is compiled out.
        const bool ok = test::await(scope().authController().registra(QStringLiteral("lucia@bar.it"), QStringLiteral("Bar Sport"),
                                                                      QStringLiteral("Lucia"), QStringLiteral("password-lunga")));
        Q_ASSERT(ok);
        router().go(QStringLiteral("/home"));
        // The fixture expects a fresh account that asks for /home to be diverted to the wizard
        // route.
        waitFor([this] { return router().path() == QStringLiteral("/benvenuto"); });
        // Lets pending events finish, so the wizard's widgets exist before any test looks them up.
        settle();
    }
    // Null when no visible wizard is found, which concludi relies on once the app has navigated
    // away.
    [[nodiscard]] BenvenutoScreen *wizard() const { return visible<BenvenutoScreen>(QStringLiteral("BenvenutoScreen")); }
    void click(const QString &name)
    {
        auto *button = visible<QAbstractButton>(name);
        // QVERIFY2 returns from this helper only, so the test is marked failed while the caller
        // keeps running.
        QVERIFY2(button, qPrintable(name));
        QTest::mouseClick(button, Qt::LeftButton);
        settle();
    }
    void type(const QString &name, const QString &text)
    {
        auto *edit = visible<QLineEdit>(name);
        QVERIFY2(edit, qPrintable(name));
        // Selecting first makes the typed keys replace the field's content instead of appending to
        // it.
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }
    bool concludi()
    {
        // Pressing Avanti on the last step starts the finishing work.
        click(QStringLiteral("benvenutoAvanti"));
        // True once the wizard has gone or its busy flag has cleared, so both success and failure
        // outcomes end the wait.
        return waitFor([this] { return !wizard() || !wizard()->busy(); });
    }
    // Reads the server's current state through the API, not the wizard's widgets.
    QList<TemperaturePoint> points() { return test::await(haccp().listTemperaturePoints()); }
    QList<ChecklistTemplate> templates() { return test::await(haccp().listChecklistTemplates()); }
};

} // namespace

class BenvenutoTest : public QObject {
    Q_OBJECT
private slots:
    void fmt_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        // Whole values drop the decimal part, so 2.0 prints as "2" and -18.0 as "-18".
        QTest::newRow("whole") << 2.0 << QStringLiteral("2");
        QTest::newRow("half") << 2.5 << QStringLiteral("2.5");
        QTest::newRow("negative") << -18.0 << QStringLiteral("-18");
        QTest::newRow("tenth") << 0.1 << QStringLiteral("0.1");
    }
    void fmt()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(BenvenutoScreen::fmt(value), text);
    }

    // The intro paragraph at 14.5 pixels, its lines 1.4 apart.
    void intro_sizeAndLineHeight()
    {
        NuovoLocale app;
        auto *intro = app.visible<QLabel>(QStringLiteral("benvenutoIntro"));
        QVERIFY(intro);
        // A 14.5 pixel request may round either way, so both 14 and 15 are accepted.
        QVERIFY(QFontInfo(intro->font()).pixelSize() >= 14 && QFontInfo(intro->font()).pixelSize() <= 15);
        // The label holds HTML; converting it to plain text lets the prefix and the metrics below
        // ignore markup.
        const QString plain = QTextDocumentFragment::fromHtml(intro->text()).toPlainText();
        QVERIFY(plain.startsWith(QStringLiteral("Bar Sport è pronto.")));
        const int width = 220;
        // Height of the word-wrapped text at 220 pixels with the font's natural spacing; 100000
        // leaves the height unbounded.
        const int tight = QFontMetrics(intro->font()).boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap, plain).height();
        // Requires at least 1.3 times the tight height, a margin under 1.4 for rounding: with
        // tight at 100 the label must report 130 or more.
        QVERIFY2(intro->heightForWidth(width) >= tight * 1.3, qPrintable(QStringLiteral("%1 vs %2").arg(intro->heightForWidth(width)).arg(tight)));
    }

    // A fresh venue starts empty; names already there (any case, blanks around) and repeated
    // entries are created once; the sort order counts only what this run created; an invitation
    // without e-mail is skipped, a refused one is reported and the wizard still ends.
    void concludi_seedsWhatIsMissing()
    {
        NuovoLocale app;
        QVERIFY(app.wizard());
        QVERIFY(app.points().isEmpty());
        QVERIFY(app.templates().isEmpty());
        // Only the registering manager exists before the wizard runs.
        QCOMPARE(test::await(app.haccp().listEnvUsers()).size(), 1);
        // Seeds a point and a template whose names differ from the wizard defaults only in case
        // and surrounding blanks, so matching defaults must not be created again.
        test::await(app.haccp().saveTemperaturePoint(QStringLiteral("  frigo CUCINA "), QStringLiteral("fridge"), 0, 4, 5,
                                                     QStringLiteral("daily")));
        test::await(app.haccp().saveChecklistTemplate(QStringLiteral("pulizia SETTIMANALE "), QStringLiteral("weekly"), {ChecklistItem{QStringLiteral("Cappa"), true, false, std::nullopt}}, std::nullopt));
        // From here the recorded requests are only those the wizard sends.
        app.server().clearReceived();

        QCOMPARE(app.visible<QLabel>(QStringLiteral("benvenutoTitolo"))->text(), QStringLiteral("Benvenuto in Ulmavia"));
        // The first step has no back button.
        QVERIFY(!app.visible(QStringLiteral("benvenutoIndietro")));
        app.click(QStringLiteral("benvenutoAvanti"));
        QCOMPARE(app.visible<QLabel>(QStringLiteral("puntoLimiti1"))->text(), QStringLiteral("limiti -25 … -18 °C"));
        app.click(QStringLiteral("chipCella"));
        // The second click adds a repeated entry, which must still produce one POST.
        app.click(QStringLiteral("chipCella"));
        app.click(QStringLiteral("chipFrigorifero"));
        // Blanking this entry's name; no POST with a blank name appears among the points created
        // below.
        app.type(QStringLiteral("puntoNome4"), QStringLiteral("   "));
        QCOMPARE(app.visible<QLabel>(QStringLiteral("puntoLimiti2"))->text(), QStringLiteral("limiti 2 … 8 °C"));
        app.click(QStringLiteral("benvenutoAvanti"));
        app.click(QStringLiteral("checklistTieni2"));
        // After the Tieni button is clicked, the title of that checklist can no longer be edited.
        QVERIFY(app.visible<QLineEdit>(QStringLiteral("checklistTitolo2"))->isReadOnly());
        QCOMPARE(app.visible<QLabel>(QStringLiteral("checklistFrequenza0"))->text(), QStringLiteral("ogni giorno, entro le 22:00"));
        app.click(QStringLiteral("benvenutoAvanti"));
        // On the last step the advance button is relabelled.
        QCOMPARE(app.visible<QPushButton>(QStringLiteral("benvenutoAvanti"))->text(), QStringLiteral("Inizia a lavorare"));
        for (int i = 0; i < 3; ++i)
            app.click(QStringLiteral("chipAggiungiPersona"));
        // Three rows: one with padded e-mail, one without e-mail, one with an address the server
        // refuses.
        app.type(QStringLiteral("invitoNome0"), QStringLiteral("Marco"));
        app.type(QStringLiteral("invitoEmail0"), QStringLiteral(" marco@bar.it "));
        app.type(QStringLiteral("invitoNome1"), QStringLiteral("Senza mail"));
        app.type(QStringLiteral("invitoNome2"), QStringLiteral("Gino"));
        app.type(QStringLiteral("invitoEmail2"), QStringLiteral("non-valida"));
        // Entries keep their content across steps.
        app.click(QStringLiteral("benvenutoIndietro"));
        app.click(QStringLiteral("benvenutoAvanti"));
        // Going back and forth keeps the raw text, padding included; trimming shows up only in the
        // sent request.
        QCOMPARE(app.visible<QLineEdit>(QStringLiteral("invitoEmail0"))->text(), QStringLiteral(" marco@bar.it "));

        QVERIFY(app.concludi());
        QVERIFY(waitFor([&] { return app.router().path() == QStringLiteral("/home"); }));
        // One refused invitation is reported, yet the wizard still reaches /home.
        QCOMPARE(app.snack(), QStringLiteral("Qualche invito non è partito: puoi rifarlo da Ambienti & Utenti."));

        QList<std::pair<QString, qint64>> created;
        for (const auto &request : app.server().received(QStringLiteral("POST"), kPoints))
            created.append({request.jsonObject().value(QStringLiteral("name")).toString(),
                            request.jsonObject().value(QStringLiteral("sort_order")).toInteger()});
        const QList<std::pair<QString, qint64>> expected = {{QStringLiteral("Congelatore"), 0}, {QStringLiteral("Cella"), 1}};
        // Sort orders start at 0 and count only what this run created, whatever entries were
        // listed before them.
        QCOMPARE(created, expected);
        const auto sentTemplates = app.server().received(QStringLiteral("POST"), kTemplates);
        // Only the daily template is sent, since a weekly one already existed under a differently
        // cased name.
        QCOMPARE(sentTemplates.size(), 1);
        const QJsonObject daily = sentTemplates.first().jsonObject();
        QCOMPARE(daily.value(QStringLiteral("title")).toString(), QStringLiteral("Pulizia di fine giornata"));
        QCOMPARE(daily.value(QStringLiteral("due_time")).toString(), QStringLiteral("22:00"));
        QCOMPARE(daily.value(QStringLiteral("items")).toArray().size(), 4);
        QVERIFY(daily.value(QStringLiteral("items")).toArray().first().toObject().value(QStringLiteral("required")).toBool());
        const auto invites = app.server().received(QStringLiteral("POST"), kInvita);
        // The row without e-mail sends nothing; the other two are sent, including the one the
        // server refuses.
        QCOMPARE(invites.size(), 2);
        // The e-mail reaches the server trimmed.
        QCOMPARE(invites.first().jsonObject().value(QStringLiteral("email")).toString(), QStringLiteral("marco@bar.it"));
        QCOMPARE(app.requests(QStringLiteral("POST"), kOnboarding), 1);
        QVERIFY(app.scope().authController().state().user->onboardingDone);
        // The shell found the tour armed: it started it and cleared the flag.
        QVERIFY(waitFor([&] { return TourState::of(app.app) && TourState::of(app.app)->value() == 0; }));
        QVERIFY(!app.scope().authStorage().tourDaFare());
    }

    // A failure at the onboarding mark leaves the wizard; the retry creates nothing twice and
    // sends no invitation again.
    void concludi_retryAfterFailedMark_createsNothingTwice()
    {
        NuovoLocale app;
        app.server().clearReceived();
        // Three advances reach the invitations step with every default left as is.
        for (int i = 0; i < 3; ++i)
            app.click(QStringLiteral("benvenutoAvanti"));
        app.click(QStringLiteral("chipAggiungiPersona"));
        app.type(QStringLiteral("invitoNome0"), QStringLiteral("Marco"));
        app.type(QStringLiteral("invitoEmail0"), QStringLiteral("marco@bar.it"));
        devserver::DevServer::Scripted failure;
        failure.status = 500;
        failure.body = QJsonObject{{QStringLiteral("error"), QStringLiteral("Guasto del server")}};
        // The scripted 500 applies to one request only, so the retry gets through.
        failure.times = 1;
        app.server().script(QStringLiteral("POST"), kOnboarding, failure);

        // Returns true because the busy flag clears after the failure too.
        QVERIFY(app.concludi());
        QCOMPARE(app.router().path(), QStringLiteral("/benvenuto"));
        QVERIFY(app.snackIsError());
        QVERIFY(!app.wizard()->done());
        // The skip button stays available after the failure.
        QVERIFY(app.visible(QStringLiteral("benvenutoSalta")));
        QCOMPARE(app.requests(QStringLiteral("POST"), kPoints), 2);

        QVERIFY(app.concludi());
        QVERIFY(waitFor([&] { return app.router().path() == QStringLiteral("/home"); }));
        // Points created on the first attempt are not posted again on retry.
        QCOMPARE(app.requests(QStringLiteral("POST"), kPoints), 2);
        // All three template POSTs come from the first attempt; the retry adds none.
        QCOMPARE(app.requests(QStringLiteral("POST"), kTemplates), 3);
        QCOMPARE(app.requests(QStringLiteral("POST"), kInvita), 1);
        QCOMPARE(app.points().size(), 2);
        // Two marks: the failed one and the successful retry.
        QCOMPARE(app.requests(QStringLiteral("POST"), kOnboarding), 2);
    }

    // After a failed reload of the profile the wizard stays; pressing again neither creates
    // nor marks again.
    void concludi_failedReload_retryOnlyReloads()
    {
        NuovoLocale app;
        app.server().clearReceived();
        for (int i = 0; i < 3; ++i)
            app.click(QStringLiteral("benvenutoAvanti"));
        devserver::DevServer::Scripted failure;
        failure.status = 500;
        failure.times = 1;
        // Only the profile reload fails, once; the mark itself succeeds.
        app.server().script(QStringLiteral("GET"), QStringLiteral("/auth/me"), failure);
        QVERIFY(app.concludi());
        QCOMPARE(app.router().path(), QStringLiteral("/benvenuto"));
        QCOMPARE(app.snack(), QStringLiteral("Il percorso è salvato, ma non riesco a ricaricare il tuo profilo. Controlla la "
                                             "connessione e riprova."));
        // done() is already true: the mark went through and only the reload is missing.
        QVERIFY(app.wizard()->done());
        QVERIFY(app.concludi());
        QVERIFY(waitFor([&] { return app.router().path() == QStringLiteral("/home"); }));
        QCOMPARE(app.requests(QStringLiteral("POST"), kPoints), 2);
        QCOMPARE(app.requests(QStringLiteral("POST"), kTemplates), 3);
        // The retry reloads the profile without creating or marking again.
        QCOMPARE(app.requests(QStringLiteral("POST"), kOnboarding), 1);
    }

    // "Salta per ora" seeds nothing but marks onboarding and arms the tour.
    void salta_seedsNothing()
    {
        NuovoLocale app;
        app.server().clearReceived();
        // Skip is pressed on the first step, before anything is chosen.
        app.click(QStringLiteral("benvenutoSalta"));
        QVERIFY(waitFor([&] { return app.router().path() == QStringLiteral("/home"); }));
        QCOMPARE(app.requests(QStringLiteral("POST"), kPoints), 0);
        QCOMPARE(app.requests(QStringLiteral("POST"), kTemplates), 0);
        QCOMPARE(app.requests(QStringLiteral("POST"), kInvita), 0);
        QCOMPARE(app.requests(QStringLiteral("POST"), kOnboarding), 1);
        // Skipping arms the tour just as finishing does.
        QVERIFY(waitFor([&] { return TourState::of(app.app) && TourState::of(app.app)->value() == 0; }));
    }
};

// QTEST_MAIN supplies main(); the moc include is needed because the Q_OBJECT class is declared in
// this .cpp.
QTEST_MAIN(BenvenutoTest)
#include "tst_benvenuto.moc"
