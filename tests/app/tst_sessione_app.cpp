/*
 * Drives the whole app through its screens to check how the end of a session reaches the sign-in
 * screen. giroScritto opens the fridge tour from the temperature screen and types one reading for
 * each of two points. The test then either revokes the stored token on the server and presses
 * save, or awaits a logout. It expects the sign-in screen, counts POSTs to the temperature-log
 * path and reads the sign-in message through messaggioAccesso. Last, it holds a login request open
 * and checks that the message is already gone while that request is in flight.
 */
#include "core/auth/auth_controller.h"
#include "core/auth/auth_storage.h"
#include "core/router/app_router.h"
#include "core/router/session_shell_services.h"
#include "features/temperature/giro_frigo_screen.h"
#include "support/daily_venue.h"
#include "support/standin_app.h"
#include "widgets/app_snack.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace haccp;
using namespace haccp::test;

namespace {

// The test counts POSTs to this path to learn how many readings reached the server.
const QString kLogs = QStringLiteral("/haccp/temperature-logs");
// Compared whole against the sign-in message in the refused-token row.
const QString kScaduta = QStringLiteral("Sessione scaduta: accedi di nuovo.");

// The message shown on the sign-in screen, whole and in the window; empty when none.
QString messaggioAccesso(StandInApp &app)
{
    // No visible error row gives an empty string, so it matches the sign-out row's empty
    // expectation.
    auto *box = app.visible<RigaErrore>(QStringLiteral("loginErrore"));
    if (!box)
        return {};
    auto *text = box->findChild<QLabel *>();
    // Each placeholder text differs from any real message, so a failed QCOMPARE shows how the
    // message was unreadable.
    if (!text || !text->isVisible() || text->width() <= 0)
        return QStringLiteral("<nascosto>");
    // The box's rectangle in window coordinates, built from its top-left corner mapped into the
    // window.
    const QRect inWindow(box->mapTo(&app.window, QPoint(0, 0)), box->size());
    if (!app.window.rect().contains(inWindow))
        return QStringLiteral("<fuori dalla finestra>");
    // A wrapping label is clipped when the height it needs at its width exceeds its height; a
    // single-line label is clipped when its preferred width exceeds its width.
    if (text->wordWrap() ? text->heightForWidth(text->width()) > text->height()
                         : text->sizeHint().width() > text->width())
        return QStringLiteral("<tagliato>");
    return box->message();
}

// The fridge tour opened from the temperature screen, over a fridge and a freezer, both written.
GiroFrigoScreen *giroScritto(StandInApp &app, const DailyVenue &venue)
{
    app.router().go(QStringLiteral("/temperature"));
    QPushButton *giro = nullptr;
    // A failed wait returns null, which the caller's QVERIFY(tour) turns into a failure.
    if (!waitFor([&] { return (giro = app.visible<QPushButton>(QStringLiteral("temperatureGiro"))) != nullptr; }))
        return nullptr;
    QTest::mouseClick(giro, Qt::LeftButton);
    GiroFrigoScreen *tour = nullptr;
    if (!waitFor([&] { return (tour = app.visible<GiroFrigoScreen>(QStringLiteral("GiroFrigoScreen"))) != nullptr; }))
        return nullptr;
    settle();
    // The fridge gets 3 and the freezer -20; each card is found by the object name giroCard_
    // followed by the venue's point id.
    for (const auto &[id, value] : {std::pair{venue.fridge, "3"}, {venue.freezer, "-20"}}) {
        auto *field = tour->findChild<QWidget *>(QStringLiteral("giroCard_%1").arg(id))->findChild<QLineEdit *>(QStringLiteral("giroCampo"));
        field->setText(QString::fromLatin1(value));
        // setText does not emit textEdited in Qt, so the signal is emitted by hand as a typed edit
        // would.
        emit field->textEdited(field->text());
    }
    return tour;
}

} // namespace

class TstSessioneApp : public QObject {
    Q_OBJECT

private slots:
    // The server refuses the session at the tour's first reading: the second is not sent, and the
    // sign-in screen says why. A sign-out the person asked for says nothing.
    void endOfTheSession_toldOnlyWhenTheServerEndedIt_data()
    {
        QTest::addColumn<bool>("rifiutata");
        QTest::addColumn<QString>("messaggio");
        QTest::newRow("the server refuses the token") << true << kScaduta;
        QTest::newRow("the person signs out") << false << QString();
    }
    void endOfTheSession_toldOnlyWhenTheServerEndedIt()
    {
        QFETCH(bool, rifiutata);
        QFETCH(QString, messaggio);
        StandInApp app;
        const DailyVenue venue = seedDailyVenue(app.haccp());
        GiroFrigoScreen *tour = giroScritto(app, venue);
        QVERIFY(tour);
        // Taken after the tour is filled, so only POSTs from the save or the sign-out are counted.
        const qsizetype before = app.requests(QStringLiteral("POST"), kLogs);
        if (rifiutata) {
            // Revokes on the server the very token the app still holds, so its next request is
            // refused.
            app.server().store().revokeToken(*app.scope().authStorage().token());
            QTest::mouseClick(tour->findChild<QPushButton *>(QStringLiteral("giroSalva")), Qt::LeftButton);
        } else {
            await(app.services->logout());
        }
        QVERIFY(waitFor([&] { return app.visible(QStringLiteral("loginEmail")) != nullptr; }));
        settle();
        // A refused session sends exactly the first reading and not the second; a sign-out sends
        // none.
        QCOMPARE(app.requests(QStringLiteral("POST"), kLogs) - before, rifiutata ? 1 : 0);
        QCOMPARE(messaggioAccesso(app), messaggio);

        // The next attempt takes the sentence away.
        devserver::DevServer::Scripted held;
        // The scripted answer is held back until releaseHeld below, so the login stays in flight
        // during the check.
        held.delayMs = -1;
        app.server().script(QStringLiteral("POST"), QStringLiteral("/auth/login"), held);
        app.visible<QLineEdit>(QStringLiteral("loginEmail"))->setText(ApiFixture::kManager);
        app.visible<QLineEdit>(QStringLiteral("loginPassword"))->setText(ApiFixture::kPassword);
        QTest::mouseClick(app.visible<QPushButton>(QStringLiteral("loginEntra")), Qt::LeftButton);
        // Waits until the login has reached the server, so the message is checked while it is
        // pending.
        QVERIFY(waitFor([&] { return app.requests(QStringLiteral("POST"), QStringLiteral("/auth/login")) == 1; }));
        QCOMPARE(messaggioAccesso(app), QString());
        app.server().releaseHeld();
        // Lets the released login finish before the test ends.
        QVERIFY(waitFor([&] { return !app.scope().authController().state().isLoading; }));
    }
};

// The .moc include is needed because a Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TstSessioneApp)
#include "tst_sessione_app.moc"
