/*
 * Drives UpdateService end to end against an in-process HTTP backend, FakeCodeSigning and
 * FakeProcessControl, and checks what the user sees, what reaches disk and which processes start.
 * UpdateFixture builds a window with the service on it. Each test writes an app_version row or
 * scripts a raw answer, calls check() or install(), then waits for named dialogs and inspects
 * their children by object name. A controllable clock in the fixture's api drives every timeout,
 * so tests advance it by a constant minus one and then by one to pin the exact moment. Pure
 * helpers such as isSetupAddress, safeEntryPath and installScript are tested directly with data
 * rows.
 */
#include "app.h"
#include "core/api/body_limits.h"
#include "core/auth/auth_storage.h"
#include "core/router/session_shell_services.h"
#include "core/update/update_package.h"
#include "core/theme/app_theme.h"
#include "core/update/update_service.h"
#include "core/utils/async.h"
#include "features/auth/login_screen.h"
#include "support/api_fixture.h"
#include "support/raw_http_server.h"
#include "update_files.h"
#include "widgets/update_dialogs.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

using namespace haccp;
using test::settle;
using test::waitFor;

namespace {

// Paths served by the test backend under "/api". kSetupPath matches the windowsSetupUrl written by
// version(), so an offered update and a direct install fetch the same file.
const QString kSetupPath = QStringLiteral("/public/update/ulma-setup.exe");
const QString kZipPath = QStringLiteral("/public/update/haccp-windows.zip");

// The visible top-level dialog with that object name.
QDialog *dialog(const QString &name)
{
    // Returns at the first name match; a visible top-level widget with that name that is not a
    // QDialog yields null from the cast instead of the search going on.
    const auto all = QApplication::topLevelWidgets();
    for (QWidget *w : all) {
        if (w->objectName() == name && w->isVisible())
            return qobject_cast<QDialog *>(w);
    }
    return nullptr;
}

// Gives null when the dialog is not visible or lacks the child, so a QVERIFY on the result checks
// both at once.
template<typename T = QPushButton>
T *inDialog(const QString &dialogName, const QString &child)
{
    QDialog *d = dialog(dialogName);
    return d ? d->findChild<T *>(child) : nullptr;
}

// Deletes every top-level QDialog, hidden ones included, so nothing from one test or one install
// attempt lingers into the next; settle() then lets the deletions and pending events run.
void closeAllDialogs()
{
    const auto all = QApplication::topLevelWidgets();
    for (QWidget *w : all) {
        if (auto *d = qobject_cast<QDialog *>(w))
            delete d;
    }
    settle();
}

// A screen over the stand-in backend with the updater placed on its window, as the application
// root places it.
class UpdateFixture {
public:
    // Members are built in declaration order, so api exists before the service takes api.scope().
    // Screen and service are parented to window and are destroyed with it; the window is shown and
    // settled before any check starts.
    UpdateFixture()
    {
        window.resize(800, 600);
        screen = new QWidget(&window);
        service = new UpdateService(api.scope(), makeUpdateDialogs(), &window);
        window.show();
        settle();
    }
    ~UpdateFixture()
    {
        // Dialogs are removed first, then the destructor waits for any running check to end, so
        // the service is not torn down while a check is still in flight.
        closeAllDialogs();
        waitFor([this] { return !service->checking(); });
    }

    // The backend's /public/app-version answer is built from this table; tests that need a
    // malformed answer use serve() instead.
    void setVersion(const QJsonObject &row)
    {
        api.server().store().table(QStringLiteral("app_version")).insert(row);
    }
    // Builds an absolute address on the test server; for example, url(kSetupPath) is the base URL
    // followed by "/api/public/update/ulma-setup.exe".
    [[nodiscard]] QString url(const QString &path) { return api.server().baseUrl() + QStringLiteral("/api") + path; }
    // Counts the GET requests the backend received for the version address, which tells whether a
    // check actually reached the network.
    [[nodiscard]] int versionRequests()
    {
        return int(api.server().received(QStringLiteral("GET"), QStringLiteral("/public/app-version")).size());
    }
    // Runs a check to its end (the offer dialog, when one opens, stays open).
    void check()
    {
        // Requiring a request beyond the count taken here means check() returns only after this
        // run has reached the backend and finished; a check the service skips without asking
        // leaves waitFor to give up.
        const int before = versionRequests();
        spawn(service->checkForUpdate(screen));
        waitFor([&] { return versionRequests() > before && !service->checking(); });
        settle();
    }
    // Serves `bytes` at `path` (after "/api").
    void serve(const QString &path, const QByteArray &bytes)
    {
        // A scripted route answers with rawBody verbatim, so tests can send bodies that are not
        // valid JSON, or of any size.
        devserver::DevServer::Scripted scripted;
        scripted.rawBody = bytes;
        api.server().script(QStringLiteral("GET"), path, scripted);
    }
    // Starts a download and install of the path directly, without any offer dialog; the coroutine
    // runs on through spawn while the test waits on dialogs or on the fake process.
    void install(const QString &path)
    {
        spawn(service->downloadAndInstallWindows(screen, url(path)));
    }
    [[nodiscard]] QString errorText() const
    {
        // Reads the error dialog's message label; an empty string means no error dialog is
        // visible.
        auto *label = inDialog<QLabel>(QStringLiteral("updateErrorDialog"), QStringLiteral("updateErrorTesto"));
        return label ? label->text() : QString();
    }
    bool waitForError() const
    {
        return waitFor([] { return dialog(QStringLiteral("updateErrorDialog")) != nullptr; });
    }
    [[nodiscard]] QString tempDir() { return api.platform().platform().tempDir; }
    // The working folder made for the attempt ("ulma-update-" or "haccp-update-" and a random
    // part); empty when there is none.
    [[nodiscard]] QString workFolder(const QString &prefix)
    {
        // Hidden entries are listed too. A match needs the dash, so an entry named plainly
        // "ulma-update" is ignored, and two or more matches give an empty string just as none
        // does.
        const QStringList found = QDir(tempDir()).entryList({prefix + QStringLiteral("-*")}, QDir::Dirs | QDir::Hidden);
        return found.size() == 1 ? QDir(tempDir()).filePath(found.first()) : QString();
    }

    // Declared first because the constructor and the reference members below use it.
    test::ApiFixture api;
    QWidget window;
    QWidget *screen = nullptr;
    UpdateService *service = nullptr;
    // References into api's platform, valid for the fixture's lifetime because api is declared
    // before them. Tests set signing results before an install and read started processes and exit
    // codes afterwards.
    test::FakeCodeSigning &signing = api.platform().codeSigning();
    test::FakeProcessControl &process = api.platform().process();
};

// A version row whose setup address resolves to kSetupPath. code is compared with the installed
// build code, and force makes the offer mandatory.
QJsonObject version(qint64 code, bool force = false)
{
    return {{QStringLiteral("versionCode"), code},
            {QStringLiteral("versionName"), QStringLiteral("1.2.0")},
            {QStringLiteral("windowsSetupUrl"), QStringLiteral("/api/public/update/ulma-setup.exe")},
            {QStringLiteral("forceUpdate"), force},
            {QStringLiteral("releaseNotes"), QStringLiteral("Novità del mese")}};
}

} // namespace

class TestUpdateService : public QObject {
    Q_OBJECT

private slots:
    // Test mode keeps the standard locations used during the run apart from the user's real ones.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    // Runs after every test function, so a test that a failing QVERIFY ends early still leaves no
    // dialog for the next test.
    void cleanup() { closeAllDialogs(); }

    void check_offersOnlyNewerBuilds_data();
    void check_offersOnlyNewerBuilds();
    void check_wrongTypeOrBrokenAnswer_failsQuietly_data();
    void check_wrongTypeOrBrokenAnswer_failsQuietly();
    void check_givesUpAfterFiveSeconds();
    void check_endlessAnswer_isCutOff();
    void check_oneDialogPerRun();
    void check_withoutAddress_showsNothingAndStopsChecking();
    void mandatory_hidesLaterAndIgnoresEscape();
    void dialogs_titleInside_centredOnTheWindow();
    void loginScreen_checksOnOpen();
    void standIn_demoBuildIsNotNewer();

    void setupAddress_data();
    void setupAddress();
    void entryPaths_data();
    void entryPaths();
    void installScript_exactLines();

    void setup_tooSmall_refusedWithManualDownload();
    void setup_signature_data();
    void setup_signature();
    void zip_refused_data();
    void zip_refused();
    void zip_signed_writesScriptAndLeaves();
    void unsignedProgram_touchesNothing();
    void plantedLinks_theirTargetsStayUntouched();
    void download_stalls_failsAfterSixtySeconds();
    void download_httpError_takesErrorPath();
    void progressDialog_followsProgress();
};

// The test installs build 156, so only a strictly greater code (157) opens the offer; 156 and 100
// do not.
void TestUpdateService::check_offersOnlyNewerBuilds_data()
{
    QTest::addColumn<qint64>("code");
    QTest::addColumn<bool>("offered");
    QTest::newRow("newer") << qint64(157) << true;
    QTest::newRow("same") << qint64(156) << false;
    QTest::newRow("older") << qint64(100) << false;
}

void TestUpdateService::check_offersOnlyNewerBuilds()
{
    QFETCH(qint64, code);
    QFETCH(bool, offered);
    UpdateFixture f;
    // The version name comes first and the build code second. The code "156" is what version(code)
    // is compared with, and both parts appear in the current-version label.
    f.service->setInstalled({QStringLiteral("1.1.143"), QStringLiteral("156")});
    f.setVersion(version(code));
    f.check();
    QCOMPARE(dialog(QStringLiteral("updateDialog")) != nullptr, offered);
    // dialogShown() follows the offer: it is true only in the newer-build row.
    QCOMPARE(f.service->dialogShown(), offered);
    if (!offered)
        return;
    QCOMPARE(inDialog<QLabel>(QStringLiteral("updateDialog"), QStringLiteral("updateTesto"))->text(),
             QStringLiteral("È disponibile la versione 1.2.0."));
    QCOMPARE(inDialog<QLabel>(QStringLiteral("updateDialog"), QStringLiteral("updateVersioneAttuale"))->text(),
             QStringLiteral("Versione attuale: 1.1.143 (156)"));
    QCOMPARE(inDialog<QLabel>(QStringLiteral("updateDialog"), QStringLiteral("updateNote"))->text(), QStringLiteral("Novità del mese"));
    QVERIFY(inDialog(QStringLiteral("updateDialog"), QStringLiteral("updatePiuTardi")));
    // A non-mandatory offer has the later button and lacks the mandatory marker widget.
    QVERIFY(!inDialog<QWidget>(QStringLiteral("updateDialog"), QStringLiteral("updateObbligatorio")));
    // "Più tardi" closes it and nothing is downloaded.
    QTest::mouseClick(inDialog(QStringLiteral("updateDialog"), QStringLiteral("updatePiuTardi")), Qt::LeftButton);
    settle();
    QVERIFY(!dialog(QStringLiteral("updateDialog")));
    // No GET of the setup file proves that the later choice starts no download.
    QVERIFY(f.api.server().received(QStringLiteral("GET"), kSetupPath).isEmpty());
}

namespace {

// The middle of what is drawn on `button` over its fill, sideways.
double inkCentre(QPushButton *button)
{
    // The fill colour is sampled six pixels in from the left edge at mid height. Each column from
    // x=4 to width-5 is then scanned downward, skipping a four-pixel margin, for a pixel whose
    // red, green and blue differences from the fill sum to more than 80.
    const QImage image = button->grab().toImage();
    const QColor fill = image.pixelColor(6, image.height() / 2);
    int left = -1;
    int right = -1;
    for (int x = 4; x < image.width() - 4; ++x) {
        for (int y = 4; y < image.height() - 4; ++y) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - fill.red()) + std::abs(c.green() - fill.green()) + std::abs(c.blue() - fill.blue()) > 80) {
                if (left < 0)
                    left = x;
                right = x;
                break;
            }
        }
    }
    // left is the first column with ink and right the last. For example, ink in columns 30 to 69
    // of a 100-pixel button gives (30+69+1)/2 = 50.0, the button's middle; -1 means no ink was
    // found.
    return left < 0 ? -1 : (left + right + 1) / 2.0;
}

} // namespace

// Both dialogs show their title inside (they have no frame of their own to show it), the offer
// opens over the middle of the window, and the error's filled button has its label centred.
void TestUpdateService::dialogs_titleInside_centredOnTheWindow()
{
    // As the application shows them, with its style sheet.
    const AppTheme theme = buildLightTheme();
    // The style sheet is set before the fixture builds its dialogs, so they are styled as the
    // application styles them. The scope guard clears it on every exit, including a failing
    // QVERIFY.
    qApp->setStyleSheet(theme.styleSheet);
    const auto restore = qScopeGuard([] { qApp->setStyleSheet(QString()); });
    UpdateFixture f;
    // The window is placed away from the screen origin, so centring is measured against a real
    // offset.
    f.window.setGeometry(40, 30, 720, 700);
    settle();
    f.service->setInstalled({QStringLiteral("1.1.143"), QStringLiteral("156")});
    f.setVersion(version(157));
    f.check();
    QDialog *offer = dialog(QStringLiteral("updateDialog"));
    QVERIFY(offer);
    auto *title = offer->findChild<QLabel *>(QStringLiteral("updateDialogTitolo"));
    QVERIFY(title && title->isVisible());
    QCOMPARE(title->text(), QStringLiteral("Aggiornamento"));
    // Up to 4 pixels of distance between the centres are allowed; waitFor gives the dialog time to
    // be positioned after it shows.
    QVERIFY(waitFor([&] { return (offer->geometry().center() - f.window.geometry().center()).manhattanLength() <= 4; }));
    closeAllDialogs();

    // With every file counted as signed, the 999999-byte setup is refused for its size alone,
    // which opens the error dialog.
    f.signing.signAll = true;
    f.serve(QStringLiteral("/public/update/piccolo.exe"), QByteArray(999999, 'x'));
    f.install(QStringLiteral("/public/update/piccolo.exe"));
    QVERIFY(f.waitForError());
    auto *errorTitle = inDialog<QLabel>(QStringLiteral("updateErrorDialog"), QStringLiteral("updateErrorDialogTitolo"));
    QVERIFY(errorTitle && errorTitle->isVisible());
    QCOMPARE(errorTitle->text(), QStringLiteral("Errore aggiornamento"));
    QDialog *error = dialog(QStringLiteral("updateErrorDialog"));
    QVERIFY((error->geometry().center() - f.window.geometry().center()).manhattanLength() <= 4);
    QPushButton *manual = inDialog(QStringLiteral("updateErrorDialog"), QStringLiteral("updateErrorScarica"));
    const double centre = inkCentre(manual);
    // Allows 3 pixels between the ink centre and half the button width, and prints both values on
    // failure.
    QVERIFY2(std::abs(centre - manual->width() / 2.0) <= 3, qPrintable(QStringLiteral("%1 of %2").arg(centre).arg(manual->width())));
}

void TestUpdateService::check_wrongTypeOrBrokenAnswer_failsQuietly_data()
{
    QTest::addColumn<QByteArray>("body");
    // Each row breaks one thing: the JSON type of a field, a fractional code, a top level that is
    // not an object, or text that is not JSON at all.
    QTest::newRow("code as text") << QByteArray(R"({"versionCode":"157","windowsSetupUrl":"https://x/s.exe"})");
    QTest::newRow("code with a fraction") << QByteArray(R"({"versionCode":157.5,"windowsSetupUrl":"https://x/s.exe"})");
    QTest::newRow("force as text") << QByteArray(R"({"versionCode":157,"forceUpdate":"true","windowsSetupUrl":"https://x/s.exe"})");
    QTest::newRow("address as number") << QByteArray(R"({"versionCode":157,"windowsSetupUrl":5})");
    QTest::newRow("apk address as list") << QByteArray(R"({"versionCode":157,"windowsSetupUrl":"https://x/s.exe","apkUrl":[]})");
    QTest::newRow("not an object") << QByteArray(R"([{"versionCode":157}])");
    QTest::newRow("not JSON") << QByteArray("<html>");
}

void TestUpdateService::check_wrongTypeOrBrokenAnswer_failsQuietly()
{
    QFETCH(QByteArray, body);
    UpdateFixture f;
    f.serve(QStringLiteral("/public/app-version"), body);
    test::LogCapture log;
    f.check();
    // This prefix is logged for every kind of failure; the rest of the message is not compared.
    QVERIFY(log.contains(QStringLiteral("[Update] Check fallito: ")));
    QVERIFY(!dialog(QStringLiteral("updateDialog")));
    QVERIFY(!f.service->dialogShown());
    // A failed check lets a later screen check again.
    f.check();
    // Two requests show that a failed check leaves nothing behind that would stop the next one.
    QCOMPARE(f.versionRequests(), 2);
}

void TestUpdateService::check_givesUpAfterFiveSeconds()
{
    UpdateFixture f;
    // delayMs of -1 holds the answer until releaseHeld(), so only the service's own timeout can
    // end the check.
    devserver::DevServer::Scripted held;
    held.delayMs = -1;
    f.api.server().script(QStringLiteral("GET"), QStringLiteral("/public/app-version"), held);
    test::LogCapture log;
    spawn(f.service->checkForUpdate(f.screen));
    QVERIFY(waitFor([&] { return f.versionRequests() == 1; }));
    // One millisecond short of kCheckTimeoutMs the check is still running; the last millisecond
    // ends it with the failure logged.
    f.api.clock().advance(UpdateService::kCheckTimeoutMs - 1);
    settle();
    QVERIFY(f.service->checking());
    f.api.clock().advance(1);
    QVERIFY(waitFor([&] { return !f.service->checking(); }));
    QVERIFY(log.contains(QStringLiteral("[Update] Check fallito: ")));
    QVERIFY(!dialog(QStringLiteral("updateDialog")));
    // Lets the backend drop the held request before the fixture is destroyed.
    f.api.server().releaseHeld();
}

void TestUpdateService::check_endlessAnswer_isCutOff()
{
    // Within its five seconds a server can send a great deal: the answer stops at its cap.
    UpdateFixture f;
    // The raw server sends a 200 head and then the start of a JSON string, and keeps writing, so
    // the answer never ends on its own.
    test::RawHttpServer endless;
    endless.head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close";
    endless.body = "{\"releaseNotes\": \"";
    endless.endless = true;
    // The stored server base now points at the raw server, so the version request goes there
    // instead of to the fixture's backend.
    test::await(f.api.storage().setServerBase(endless.baseUrl()));
    test::LogCapture log;
    spawn(f.service->checkForUpdate(f.screen));
    // A real-time wait of up to 60 seconds, because the cap is reached by volume, not by the
    // controllable clock.
    QVERIFY(waitFor([&] { return !f.service->checking(); }, 60'000));
    QVERIFY(log.contains(QStringLiteral("[Update] Check fallito: La risposta del server è troppo grande")));
    // The cap, plus what the loopback socket buffers hold.
    QVERIFY(endless.written() < body_limits::kJson.maxBytes + 48'000'000);
    QVERIFY(!dialog(QStringLiteral("updateDialog")));
}

void TestUpdateService::check_oneDialogPerRun()
{
    UpdateFixture f;
    f.setVersion(version(200));
    // Two screens opening together make one check.
    spawn(f.service->checkForUpdate(f.screen));
    // The second call finds a check already running and sends no request of its own, as a
    // versionRequests() count of 1 shows.
    spawn(f.service->checkForUpdate(f.screen));
    QVERIFY(waitFor([&] { return dialog(QStringLiteral("updateDialog")) != nullptr; }));
    QCOMPARE(f.versionRequests(), 1);
    QTest::mouseClick(inDialog(QStringLiteral("updateDialog"), QStringLiteral("updatePiuTardi")), Qt::LeftButton);
    settle();
    // Once an offer has been shown, a later check sends nothing and opens nothing.
    spawn(f.service->checkForUpdate(f.screen));
    settle();
    QCOMPARE(f.versionRequests(), 1);
    QVERIFY(!dialog(QStringLiteral("updateDialog")));
}

void TestUpdateService::check_withoutAddress_showsNothingAndStopsChecking()
{
    UpdateFixture f;
    QJsonObject row = version(200);
    // Without a setup address there is nothing to install, yet dialogShown() becomes true. That
    // stops further checks: the next spawn makes no second request.
    row.remove(QStringLiteral("windowsSetupUrl"));
    f.setVersion(row);
    f.check();
    QVERIFY(!dialog(QStringLiteral("updateDialog")));
    QVERIFY(f.service->dialogShown());
    spawn(f.service->checkForUpdate(f.screen));
    settle();
    QCOMPARE(f.versionRequests(), 1);
}

void TestUpdateService::mandatory_hidesLaterAndIgnoresEscape()
{
    UpdateFixture f;
    f.setVersion(version(200, true));
    f.check();
    QDialog *offer = dialog(QStringLiteral("updateDialog"));
    QVERIFY(offer);
    QVERIFY(!offer->findChild<QPushButton *>(QStringLiteral("updatePiuTardi")));
    QVERIFY(offer->findChild<QWidget *>(QStringLiteral("updateObbligatorio")));
    // Neither Escape nor close() dismisses a mandatory offer; the dialog is still visible
    // afterwards.
    QTest::keyClick(offer, Qt::Key_Escape);
    offer->close();
    settle();
    QVERIFY(dialog(QStringLiteral("updateDialog")));
}

void TestUpdateService::loginScreen_checksOnOpen()
{
    // Builds the real application root on its own backend and platform instead of the fixture, so
    // the check comes from the login screen rather than from a test call.
    devserver::DevServer server;
    server.listen();
    server.store().table(QStringLiteral("app_version")).insert(version(999));
    test::TestPlatform platform;
    QWidget window;
    auto prefs = platform.openPreferences();
    test::await(AuthStorage(*prefs).setServerBase(server.baseUrl()));
    auto *scope = new StateScope(platform.platform(), *prefs, &window);
    // release() gives up the unique pointer's ownership, and the scope then owns the preferences
    // object as its Qt parent.
    prefs.release()->setParent(scope);
    auto *services = new SessionShellServices(*scope, &window);
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *app = new HaccpApp(*scope, *services, &window, &window);
    layout->addWidget(app);
    window.resize(1000, 700);
    window.show();
    // Signed out: the login screen opens and asks once.
    QVERIFY(waitFor([&] { return dialog(QStringLiteral("updateDialog")) != nullptr; }));
    QVERIFY(window.findChild<LoginScreen *>());
    QCOMPARE(server.received(QStringLiteral("GET"), QStringLiteral("/public/app-version")).size(), 1);
    closeAllDialogs();
    // The app is deleted before the services and scope it was built from. Left to the window, the
    // children would be destroyed in creation order, with the scope first.
    delete app;
    delete services;
    delete scope;
}

void TestUpdateService::standIn_demoBuildIsNotNewer()
{
    UpdateFixture f;
    // loadFile returns an empty string on success, so the comparison with QString() checks that
    // the demo data loaded.
    QCOMPARE(f.api.server().store().loadFile(QStringLiteral(QT_TESTCASE_SOURCEDIR "/../devserver/demo_data.json")), QString());
    f.check();
    QVERIFY(!dialog(QStringLiteral("updateDialog")));
    QVERIFY(!f.service->dialogShown());
    // Its addresses are answered in full, pointing at the stand-in's own test files.
    QNetworkAccessManager nam;
    // A plain network request bypasses the service to read the answer that the demo row produces.
    QNetworkReply *reply = nam.get(QNetworkRequest(QUrl(f.url(QStringLiteral("/public/app-version")))));
    QVERIFY(waitFor([reply] { return reply->isFinished(); }));
    const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
    // The code is 156, and both addresses are absolute URLs on this server, built from kSetupPath
    // and kZipPath.
    QCOMPARE(answer.value(QStringLiteral("versionCode")).toInt(), 156);
    QCOMPARE(answer.value(QStringLiteral("windowsSetupUrl")).toString(), f.url(kSetupPath));
    QCOMPARE(answer.value(QStringLiteral("windowsZipUrl")).toString(), f.url(kZipPath));
}

void TestUpdateService::setupAddress_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("setup");
    // Only the ending of the path decides: ".exe" in any letter case counts and the query is
    // ignored. So "a.zip" in a query changes nothing, and "setup.exe" appearing only in a query
    // does not count.
    QTest::newRow("exe") << QStringLiteral("https://x.it/d/ulma-setup.exe") << true;
    QTest::newRow("capitals and query") << QStringLiteral("https://x.it/d/SETUP.EXE?v=157&t=a.zip") << true;
    QTest::newRow("zip") << QStringLiteral("https://x.it/d/haccp-windows.zip") << false;
    QTest::newRow("exe only in the query") << QStringLiteral("https://x.it/d/pkg?f=setup.exe") << false;
}

void TestUpdateService::setupAddress()
{
    QFETCH(QString, address);
    QFETCH(bool, setup);
    QCOMPARE(UpdateService::isSetupAddress(address), setup);
}

void TestUpdateService::entryPaths_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("path");
    // Separators and dot segments are normalised. An entry that climbs above the folder, is
    // absolute, has a drive letter (with or without a slash) or names the folder itself gives no
    // path.
    QTest::newRow("plain") << QStringLiteral("data/app.so") << QStringLiteral("data/app.so");
    QTest::newRow("backslashes") << QStringLiteral("data\\icudtl.dat") << QStringLiteral("data/icudtl.dat");
    QTest::newRow("dot segments inside") << QStringLiteral("./data/x/../app.so") << QStringLiteral("data/app.so");
    QTest::newRow("parent") << QStringLiteral("../evil.bat") << QString();
    QTest::newRow("parent with backslashes") << QStringLiteral("data\\..\\..\\evil.exe") << QString();
    QTest::newRow("parent within") << QStringLiteral("a/../../evil.exe") << QString();
    QTest::newRow("absolute") << QStringLiteral("/etc/evil") << QString();
    QTest::newRow("drive") << QStringLiteral("C:/Windows/evil.dll") << QString();
    QTest::newRow("drive relative") << QStringLiteral("C:evil.dll") << QString();
    QTest::newRow("folder itself") << QStringLiteral("./") << QString();
}

void TestUpdateService::entryPaths()
{
    QFETCH(QString, entry);
    QFETCH(QString, path);
    // value_or maps a refused entry to an empty string, so refused rows compare with QString().
    QCOMPARE(safeEntryPath(entry).value_or(QString()), path);
}

void TestUpdateService::installScript_exactLines()
{
    // The comparison is byte for byte, with CRLF line ends, for process id 4242 and the given
    // folder and executable.
    const QByteArray script = installScript(4242, QStringLiteral("C:\\Temp\\haccp-update\\extracted"),
                                            QStringLiteral("C:\\Programmi\\Ulmavia\\haccp.exe"));
    // The script loops while tasklist still finds process 4242, waits one more second, copies the
    // extracted tree into the executable's folder, starts the executable and exits.
    const QByteArray expected = "@echo off\r\n"
                                "echo Aggiornamento HACCP in corso...\r\n"
                                ":wait\r\n"
                                "tasklist /FI \"PID eq 4242\" 2>nul | find \"4242\" >nul\r\n"
                                "if not errorlevel 1 (timeout /t 1 /nobreak >nul & goto wait)\r\n"
                                "timeout /t 1 /nobreak >nul\r\n"
                                "xcopy /E /Y /I \"C:\\Temp\\haccp-update\\extracted\\*\" \"C:\\Programmi\\Ulmavia\" >nul\r\n"
                                "start \"\" \"C:\\Programmi\\Ulmavia\\haccp.exe\"\r\n"
                                "exit\r\n";
    QCOMPARE(script, expected);
}

void TestUpdateService::setup_tooSmall_refusedWithManualDownload()
{
    UpdateFixture f;
    // Every file counts as signed, so only the size check can refuse this setup.
    f.signing.signAll = true;
    f.serve(QStringLiteral("/public/update/piccolo.exe"), QByteArray(999999, 'x'));
    test::LogCapture log;
    f.install(QStringLiteral("/public/update/piccolo.exe"));
    QVERIFY(f.waitForError());
    QCOMPARE(f.errorText(), QStringLiteral("Impossibile completare l'aggiornamento.\n\nInstaller troppo piccolo (999999 B): download fallito"));
    QVERIFY(log.contains(QStringLiteral("[Update] Errore setup Windows: Installer troppo piccolo (999999 B)")));
    QVERIFY(!dialog(QStringLiteral("updateProgressDialog")));
    // The setup is refused before any launch and before any signature check, and no progress
    // dialog stays open.
    QVERIFY(f.process.started.isEmpty());
    QVERIFY(f.signing.checked.isEmpty());
    // The manual download button opens the setup's own address, and the program does not exit.
    QTest::mouseClick(inDialog(QStringLiteral("updateErrorDialog"), QStringLiteral("updateErrorScarica")), Qt::LeftButton);
    settle();
    QCOMPARE(f.api.platform().urlOpener().last(), QUrl(f.url(QStringLiteral("/public/update/piccolo.exe"))));
    QVERIFY(f.process.exits.isEmpty());
}

void TestUpdateService::setup_signature_data()
{
    QTest::addColumn<bool>("selfSigned");
    QTest::addColumn<bool>("setupSigned");
    QTest::addColumn<QString>("failure");
    // selfSigned says whether the running program passes its own signature check, and signedNames
    // lists the files that pass. The setup is launched only when both hold.
    QTest::newRow("same publisher") << true << true << QString();
    QTest::newRow("unsigned setup") << true << false << QStringLiteral("Firma digitale non verificata per ulma-setup.exe");
    QTest::newRow("unsigned running program") << false << true << QStringLiteral("Aggiornamento automatico non disponibile");
}

void TestUpdateService::setup_signature()
{
    QFETCH(bool, selfSigned);
    QFETCH(bool, setupSigned);
    QFETCH(QString, failure);
    UpdateFixture f;
    f.signing.selfSigned = selfSigned;
    if (setupSigned)
        f.signing.signedNames.insert(QStringLiteral("ulma-setup.exe"));
    f.install(kSetupPath);
    if (!failure.isEmpty()) {
        QVERIFY(f.waitForError());
        QVERIFY2(f.errorText().contains(failure), qPrintable(f.errorText()));
        QVERIFY(f.process.started.isEmpty());
        // Even after the full setup exit delay, a failed attempt makes no exit.
        f.api.clock().advance(UpdateService::kSetupExitDelayMs);
        QVERIFY(f.process.exits.isEmpty());
        return;
    }
    QVERIFY(waitFor([&] { return !f.process.started.isEmpty(); }));
    const QString folder = f.workFolder(QStringLiteral("ulma-update"));
    QVERIFY(!folder.isEmpty());
    // Made afresh, for this user alone.
    QCOMPARE(QFile::permissions(folder) & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
             QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString setup = QDir(folder).filePath(QStringLiteral("ulma-setup.exe"));
    QCOMPARE(f.process.started.first().program, QDir::toNativeSeparators(setup));
    // The setup runs silently, with options to close and restart running applications.
    QCOMPARE(f.process.started.first().arguments,
             QStringList({QStringLiteral("/SILENT"), QStringLiteral("/CLOSEAPPLICATIONS"), QStringLiteral("/RESTARTAPPLICATIONS")}));
    // All 1'200'000 bytes served by the backend were written.
    QCOMPARE(QFileInfo(setup).size(), qint64(1'200'000));
    auto *message = inDialog<QLabel>(QStringLiteral("updateProgressDialog"), QStringLiteral("updateProgressMessaggio"));
    QVERIFY(message);
    QVERIFY(message->text().startsWith(QStringLiteral("Installazione in corso: Ulma si chiude e si riapre da sola.")));
    // The exit with code 0 comes exactly when the clock has moved kSetupExitDelayMs, not a
    // millisecond earlier.
    f.api.clock().advance(UpdateService::kSetupExitDelayMs - 1);
    settle();
    QVERIFY(f.process.exits.isEmpty());
    f.api.clock().advance(1);
    QVERIFY(waitFor([&] { return !f.process.exits.isEmpty(); }));
    QCOMPARE(f.process.exits, QList<int>{0});
}

void TestUpdateService::zip_refused_data()
{
    QTest::addColumn<QByteArray>("package");
    QTest::addColumn<QString>("failure");
    // A minimal body for haccp.exe, which is signed in every row, so each failure comes from the
    // other entry.
    const QByteArray program("MZ programma");
    QTest::newRow("entry leaving the folder")
        << devserver::zipArchive({{QStringLiteral("haccp.exe"), program}, {QStringLiteral("../evil.bat"), "echo"}})
        << QStringLiteral("Pacchetto rifiutato: il file \"../evil.bat\" uscirebbe dalla cartella di installazione");
    QTest::newRow("unsigned script")
        << devserver::zipArchive({{QStringLiteral("haccp.exe"), program}, {QStringLiteral("tools/Pulizia.PS1"), "Remove-Item"}})
        << QStringLiteral("Firma digitale non verificata per Pulizia.PS1");
    QTest::newRow("unsigned library")
        << devserver::zipArchive({{QStringLiteral("haccp.exe"), program}, {QStringLiteral("data/app.so"), "ELF"}})
        << QStringLiteral("Firma digitale non verificata per app.so");
    QTest::newRow("not a ZIP") << QByteArray("non è un pacchetto") << QStringLiteral("Pacchetto ZIP non leggibile");
}

void TestUpdateService::zip_refused()
{
    QFETCH(QByteArray, package);
    QFETCH(QString, failure);
    UpdateFixture f;
    // Only haccp.exe passes the signature check, so the script and library entries fail; the
    // ".PS1" extension in capitals still counts as code.
    f.signing.signedNames = {QStringLiteral("haccp.exe")};
    f.serve(QStringLiteral("/public/update/pacchetto.zip"), package);
    test::LogCapture log;
    f.install(QStringLiteral("/public/update/pacchetto.zip"));
    QVERIFY(f.waitForError());
    QVERIFY2(f.errorText().contains(failure), qPrintable(f.errorText()));
    QVERIFY(log.contains(QStringLiteral("[Update] Errore Windows: ")));
    QVERIFY(f.process.started.isEmpty());
    // A failed attempt leaves nothing behind, and nothing beside the extraction folder.
    QVERIFY(f.workFolder(QStringLiteral("haccp-update")).isEmpty());
    QVERIFY(QDir(f.tempDir()).entryList({QStringLiteral("evil.bat")}, QDir::Files).isEmpty());
    // No exit follows, even after the script exit delay.
    f.api.clock().advance(UpdateService::kScriptExitDelayMs);
    QVERIFY(f.process.exits.isEmpty());
}

void TestUpdateService::zip_signed_writesScriptAndLeaves()
{
    UpdateFixture f;
    // The package at kZipPath holds these two names and data/icudtl.dat. A checked count of 2
    // shows that the data file is not signature-checked.
    f.signing.signedNames = {QStringLiteral("haccp.exe"), QStringLiteral("app.dll")};
    f.install(kZipPath);
    QVERIFY(waitFor([&] { return !f.process.started.isEmpty(); }));
    const QString folder = f.workFolder(QStringLiteral("haccp-update"));
    QVERIFY(!folder.isEmpty());
    const QString script = QDir::toNativeSeparators(folder + QStringLiteral("/install-update.bat"));
    QCOMPARE(f.process.started.first().program, QStringLiteral("cmd.exe"));
    // "start" takes its first quoted argument as a window title, so the empty string keeps the
    // script path from being read as the title.
    QCOMPARE(f.process.started.first().arguments,
             QStringList({QStringLiteral("/c"), QStringLiteral("start"), QStringLiteral("/min"), QString(), script}));
    QFile written(script);
    QVERIFY(written.open(QIODevice::ReadOnly));
    // The script on disk equals installScript built from the fake process's pid and executable,
    // with native separators.
    QCOMPARE(written.readAll(), installScript(f.process.pid, QDir::toNativeSeparators(folder + QStringLiteral("/extracted")),
                                              QDir::toNativeSeparators(f.process.executable)));
    QVERIFY(QFile::exists(folder + QStringLiteral("/extracted/data/icudtl.dat")));
    // Both code files were checked; the progress dialog closed before the script started.
    QCOMPARE(f.signing.checked.size(), 2);
    settle();
    QVERIFY(!dialog(QStringLiteral("updateProgressDialog")));
    // Exit code 0 follows once kScriptExitDelayMs has passed.
    f.api.clock().advance(UpdateService::kScriptExitDelayMs);
    QVERIFY(waitFor([&] { return !f.process.exits.isEmpty(); }));
    QCOMPARE(f.process.exits, QList<int>{0});
}

void TestUpdateService::unsignedProgram_touchesNothing()
{
    // A build that cannot verify its own signature (every Linux build) installs nothing, so it
    // downloads nothing and writes nothing either.
    UpdateFixture f;
    // The running program fails its own check while every file would pass, which isolates that one
    // cause.
    f.signing.selfSigned = false;
    f.signing.signAll = true;
    // The folder is created first, so the before and after listings compare its real contents.
    QVERIFY(QDir().mkpath(f.tempDir()));
    const QStringList before = QDir(f.tempDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    // Each path is tried after the previous error dialog is deleted, so waitForError() sees the
    // new one.
    for (const QString &path : {kSetupPath, kZipPath}) {
        closeAllDialogs();
        f.install(path);
        QVERIFY(f.waitForError());
        QVERIFY2(f.errorText().contains(QStringLiteral("Aggiornamento automatico non disponibile")), qPrintable(f.errorText()));
    }
    // Neither file was requested.
    QVERIFY(f.api.server().received(QStringLiteral("GET"), kSetupPath).isEmpty());
    QVERIFY(f.api.server().received(QStringLiteral("GET"), kZipPath).isEmpty());
    QCOMPARE(QDir(f.tempDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), before);
}

void TestUpdateService::plantedLinks_theirTargetsStayUntouched()
{
    // Another user of the machine links the old fixed names to a folder of ours.
    UpdateFixture f;
    f.signing.signAll = true;
    // The file in this separate temporary folder must survive both failed attempts.
    QTemporaryDir victim;
    QVERIFY(victim.isValid());
    const QString precious = victim.filePath(QStringLiteral("documento.txt"));
    QFile file(precious);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("da non perdere");
    file.close();
    QVERIFY(QDir().mkpath(f.tempDir()));
    // The links use the plain names, without the dash and random part that workFolder() looks for.
    for (const QString &name : {QStringLiteral("ulma-update"), QStringLiteral("haccp-update")})
        QVERIFY(QFile::link(victim.path(), QDir(f.tempDir()).filePath(name)));

    // One failing setup attempt and one failing ZIP attempt cover both folder prefixes.
    f.serve(QStringLiteral("/public/update/piccolo.exe"), QByteArray(999999, 'x'));
    f.install(QStringLiteral("/public/update/piccolo.exe"));
    QVERIFY(f.waitForError());
    closeAllDialogs();
    f.serve(QStringLiteral("/public/update/rotto.zip"), QByteArray("non è un pacchetto"));
    f.install(QStringLiteral("/public/update/rotto.zip"));
    QVERIFY(f.waitForError());

    QVERIFY(QFile::exists(precious));
    // The linked folder still holds only the original file, and the link itself is left in place.
    QCOMPARE(QDir(victim.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{QStringLiteral("documento.txt")});
    QVERIFY(QFileInfo(QDir(f.tempDir()).filePath(QStringLiteral("ulma-update"))).isSymLink());
}

void TestUpdateService::download_stalls_failsAfterSixtySeconds()
{
    UpdateFixture f;
    // The request arrives but no byte of the answer follows.
    devserver::DevServer::Scripted held;
    held.delayMs = -1;
    f.api.server().script(QStringLiteral("GET"), QStringLiteral("/public/update/lento.zip"), held);
    f.install(QStringLiteral("/public/update/lento.zip"));
    QVERIFY(waitFor([&] { return !f.api.server().received(QStringLiteral("GET"), QStringLiteral("/public/update/lento.zip")).isEmpty(); }));
    QVERIFY(waitFor([] { return dialog(QStringLiteral("updateProgressDialog")) != nullptr; }));
    // One millisecond short of kStallMs there is no error; the last millisecond turns the stall
    // into an error and closes the progress dialog.
    f.api.clock().advance(UpdateService::kStallMs - 1);
    settle();
    QVERIFY(!dialog(QStringLiteral("updateErrorDialog")));
    f.api.clock().advance(1);
    QVERIFY(f.waitForError());
    QVERIFY(f.errorText().contains(QStringLiteral("Download interrotto: nessun dato ricevuto per 60 secondi")));
    QVERIFY(!dialog(QStringLiteral("updateProgressDialog")));
    f.api.server().releaseHeld();
}

void TestUpdateService::download_httpError_takesErrorPath()
{
    UpdateFixture f;
    // The path is not scripted, so the backend answers 404, and the error text carries that
    // status.
    f.install(QStringLiteral("/public/update/manca.zip"));
    QVERIFY(f.waitForError());
    QCOMPARE(f.errorText(), QStringLiteral("Impossibile completare l'aggiornamento.\n\nHTTP 404"));
    // The close button dismisses the dialog without opening any address, unlike the download
    // button.
    QTest::mouseClick(inDialog(QStringLiteral("updateErrorDialog"), QStringLiteral("updateErrorChiudi")), Qt::LeftButton);
    settle();
    QVERIFY(!dialog(QStringLiteral("updateErrorDialog")));
    QVERIFY(f.api.platform().urlOpener().opened.isEmpty());
}

void TestUpdateService::progressDialog_followsProgress()
{
    QWidget window;
    window.show();
    // The dialogs factory is used alone, with no service, to drive the progress dialog by hand.
    auto dialogs = makeUpdateDialogs();
    UpdateProgress progress;
    dialogs->showProgress(&window, &progress);
    settle();
    auto *bar = inDialog<QProgressBar>(QStringLiteral("updateProgressDialog"), QStringLiteral("updateProgressBar"));
    auto *percent = inDialog<QLabel>(QStringLiteral("updateProgressDialog"), QStringLiteral("updateProgressPercentuale"));
    QVERIFY(bar && percent);
    // Without a length the bar is indeterminate.
    QCOMPARE(bar->maximum(), 0);
    QCOMPARE(percent->text(), QStringLiteral("..."));
    QCOMPARE(inDialog<QLabel>(QStringLiteral("updateProgressDialog"), QStringLiteral("updateProgressMessaggio"))->text(),
             QStringLiteral("Download in corso..."));
    // 0.579 shows "57%", so the percentage is truncated, not rounded.
    progress.setValue(0.579);
    QCOMPARE(percent->text(), QStringLiteral("57%"));
    QVERIFY(bar->maximum() > 0);
    // It cannot be dismissed by the user.
    QTest::keyClick(dialog(QStringLiteral("updateProgressDialog")), Qt::Key_Escape);
    settle();
    QVERIFY(dialog(QStringLiteral("updateProgressDialog")));
    // The first close() returns true and closes the dialog; a second returns false, with nothing
    // left to close.
    QVERIFY(progress.close());
    QVERIFY(!progress.close());
    settle();
    QVERIFY(!dialog(QStringLiteral("updateProgressDialog")));
}

// QTEST_MAIN creates the QApplication the widget tests need; the moc include is required because
// the Q_OBJECT test class is defined in this .cpp file.
QTEST_MAIN(TestUpdateService)
#include "tst_update_service.moc"
