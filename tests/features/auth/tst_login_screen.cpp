/*
 * Drives the login screen through a whole signed-out application and checks what each action leads
 * to. Every test builds a LoginApp, which seeds a DevServer with one environment and four users
 * sharing kPassword, stores the server's address, and mounts HaccpApp in a window. Tests find
 * widgets by object name, then check the router path, the AuthController state, the stored server
 * address and the requests the server received. Google tests read the loopback port and state from
 * the address the test platform's URL opener recorded, then answer that port over HTTP or raw TCP.
 * Waits run through waitFor and settle, and timeouts through the platform clock, which is advanced
 * by hand.
 */
#include "app.h"
#include "core/auth/auth_controller.h"
#include "core/auth/auth_storage.h"
#include "core/router/app_router.h"
#include "core/router/session_shell_services.h"
#include "core/state/state_scope.h"
#include "core/theme/app_theme.h"
#include "core/utils/focus.h"
#include "dev_server.h"
#include "features/auth/google_loopback.h"
#include "features/auth/login_screen.h"
#include "support/anello.h"
#include "support/api_fixture.h"
#include "support/test_platform.h"
#include "widgets/app_snack.h"
#include "widgets/bottom_sheet.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTest>
#include <QUrlQuery>
#include <QVBoxLayout>

using namespace haccp;
using test::settle;
using test::waitFor;

namespace {

// Four seeded accounts, used by role: a manager with onboarding done, a manager with onboarding
// due, a platform administrator, and an employee. All of them sign in with kPassword.
const QString kManager = QStringLiteral("titolare@prova.it");
const QString kNuovo = QStringLiteral("nuovo@prova.it");
const QString kAdmin = QStringLiteral("admin@prova.it");
const QString kEmployee = QStringLiteral("dipendente@prova.it");
const QString kPassword = QStringLiteral("segreta-di-prova");

// The application over a stand-in backend and the real session services, signed out, so the
// router shows the login screen.
class LoginApp {
public:
    // Seeds the server before any screen exists and stores its address in preferences before
    // StateScope is built over those preferences. It then shows the window and settles, so the
    // router has already placed the login screen when a test starts.
    LoginApp()
    {
        // Listens before baseUrl() is read a few lines below, so the stored address carries the
        // server's real port.
        server.listen();
        auto &store = server.store();
        devserver::EnvironmentRecord alfa;
        alfa.id = 1;
        alfa.name = QStringLiteral("Alfa");
        store.addEnvironment(alfa);
        // Ids matter elsewhere: google_standInEndToEnd looks for the link with user=11, which is
        // the employee.
        const auto addUser = [&](qint64 id, const QString &email, const QString &role, bool onboarded) {
            devserver::UserRecord user;
            user.id = id;
            user.email = email;
            // The display name is the part before '@'.
            user.name = email.section(u'@', 0, 0);
            user.role = role;
            // Only the super_admin is left without an environment. Every other user belongs to
            // environment 1, the only one there is.
            if (role != QLatin1String("super_admin"))
                user.environmentId = 1;
            user.onboardingDone = onboarded;
            store.addUser(user, kPassword);
        };
        addUser(10, kManager, QStringLiteral("manager"), true);
        addUser(11, kEmployee, QStringLiteral("dipendente"), false);
        addUser(12, kAdmin, QStringLiteral("super_admin"), false);
        addUser(13, kNuovo, QStringLiteral("manager"), false);

        auto prefs = platform.openPreferences();
        // Awaited, so the address is written before the StateScope below reads the same
        // preferences.
        test::await(AuthStorage(*prefs).setServerBase(server.baseUrl()));
        scope = new StateScope(platform.platform(), *prefs, &window);
        // Ownership of the preferences moves to the scope, so they live exactly as long as the
        // scope that holds a reference to them.
        prefs.release()->setParent(scope);
        services = new SessionShellServices(*scope, &window);
        window.resize(1280, 720);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        // HaccpApp keeps references to the scope and the services, which is why the destructor
        // deletes it before them.
        app = new HaccpApp(*scope, *services, &window, &window);
        layout->addWidget(app);
        window.show();
        settle();
    }
    // Deletes in the reverse order of construction, so nothing outlives what it refers to. The
    // members then die in reverse order of declaration: the window first, then the server, then
    // the platform.
    ~LoginApp()
    {
        // Calls still on their way (the shell's own loads after a sign-in) end while the server
        // and the clock they time themselves with are still there.
        delete app;
        delete services;
        delete scope;
        // The wait is on the platform clock's timers, because those are what could still fire into
        // the server after the objects above are gone.
        waitFor([this] { return platform.clock().activeTimers() == 0; });
        settle();
    }

    [[nodiscard]] LoginScreen *screen() const
    {
        // Returns the visible LoginScreen, not just any LoginScreen: a screen left behind by a
        // navigation can linger hidden until a deferred delete runs.
        const auto all = window.findChildren<LoginScreen *>();
        for (LoginScreen *s : all) {
            if (s->isVisible())
                return s;
        }
        return nullptr;
    }
    template<typename T>
    T *child(const QString &name) const
    {
        LoginScreen *s = screen();
        // Returns null once no login screen is showing, for example after a successful sign-in.
        return s ? s->findChild<T *>(name) : nullptr;
    }
    QLineEdit *field(const QString &name) const { return child<QLineEdit>(name); }
    QPushButton *button(const QString &name) const { return child<QPushButton>(name); }
    [[nodiscard]] QString path() const { return app->router().path(); }
    [[nodiscard]] AuthController &auth() const { return scope->authController(); }
    [[nodiscard]] QString errorBox() const
    {
        auto *box = child<RigaErrore>(QStringLiteral("loginErrore"));
        // Gives an empty string when the box is hidden, so a test can compare against QString()
        // for the case where nothing was shown.
        return box && box->isVisible() ? box->message() : QString();
    }
    [[nodiscard]] QString snack() const
    {
        // The snack is looked up in the whole window, not in the screen, so it is still found
        // after the screen has gone.
        auto *frame = window.findChild<QFrame *>(QStringLiteral("appSnack"));
        if (!frame || !frame->isVisible())
            return {};
        return frame->findChild<QLabel *>(QStringLiteral("appSnackText"))->text();
    }

    void type(const QString &email, const QString &password) const
    {
        // Sets the text directly, without simulating keystrokes, and no validation runs while
        // typing; validators relies on this.
        field(QStringLiteral("loginEmail"))->setText(email);
        field(QStringLiteral("loginPassword"))->setText(password);
    }
    void clickEntra() const { QTest::mouseClick(button(QStringLiteral("loginEntra")), Qt::LeftButton); }
    // Signs in with the form and waits for the outcome.
    bool signIn(const QString &email, const QString &password = kPassword)
    {
        type(email, password);
        clickEntra();
        // Waits until the controller has stopped loading and the button is enabled again. A
        // missing button counts as not submitting, so a sign-in that left the screen also ends the
        // wait. Returns false only if the wait times out, never because the sign-in was refused.
        return waitFor([&] { return !auth().state().isLoading && !screenIsSubmitting(); });
    }
    [[nodiscard]] bool screenIsSubmitting() const
    {
        auto *entra = button(QStringLiteral("loginEntra"));
        // While a sign-in is submitting, the button is disabled, as
        // whileSigningIn_nothingElseStarts checks.
        return entra && !entra->isEnabled();
    }

    // Starts a Google sign-in from the button; the loopback port from the opened address.
    quint16 startGoogle()
    {
        // Counts the addresses opened so far, so that 0 can mean this click opened nothing.
        const int before = int(platform.urlOpener().opened.size());
        QTest::mouseClick(button(QStringLiteral("loginGoogle")), Qt::LeftButton);
        settle();
        if (platform.urlOpener().opened.size() == before)
            return 0;
        // Reads local_port from the query of the last opened address. Example:
        // "...?platform=desktop&local_port=51234&state=..." gives 51234, and a missing item gives
        // toUInt() of "", which is 0.
        return quint16(QUrlQuery(platform.urlOpener().last()).queryItemValue(QStringLiteral("local_port")).toUInt());
    }
    // Issues a real token for an existing user. The email must belong to a seeded user, because
    // the lookup is dereferenced unchecked.
    [[nodiscard]] QString token(const QString &email) { return server.store().issueToken(server.store().userByEmail(email)->id); }
    // The state of the last Google sign-in started, from the address opened in the browser.
    [[nodiscard]] QString googleState()
    {
        return QUrlQuery(platform.urlOpener().last()).queryItemValue(QStringLiteral("state"));
    }
    // "{state}" stands for the sign-in's state, "%1" for a token of `who`.
    [[nodiscard]] QString fill(QString text, const QString &who = {})
    {
        // The state always comes from the most recent opened address, so fill must run after
        // startGoogle.
        text.replace(QStringLiteral("{state}"), googleState());
        // "%1" is replaced by a token of who, or by nothing when who is empty. Example:
        // "/callback?token=%1&state={state}" with who empty becomes "/callback?token=&state="
        // followed by the state.
        return text.contains(QLatin1String("%1")) ? text.arg(who.isEmpty() ? QString() : token(who)) : text;
    }

    // Declared before the widgets so they are destroyed after them, which keeps the server and
    // clock alive for anything still running at teardown.
    test::TestPlatform platform;
    devserver::DevServer server;
    QWidget window;
    StateScope *scope = nullptr;
    SessionShellServices *services = nullptr;
    HaccpApp *app = nullptr;
};

// status stays 0 when the reply carried no HTTP status, for example when the connection failed.
struct Answer {
    int status = 0;
    QByteArray contentType;
    QByteArray body;
};

// A real browser-like request to the loopback server.
Answer httpGet(quint16 port, const QString &pathAndQuery)
{
    // The manager is local, so the reply is read before the function returns and this manager goes
    // away.
    QNetworkAccessManager nam;
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(pathAndQuery)));
    QNetworkReply *reply = nam.get(request);
    // Blocks only by pumping events through waitFor, without entering a nested event loop of its
    // own.
    waitFor([reply] { return reply->isFinished(); });
    Answer answer;
    // toInt() turns an absent status attribute into 0.
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.contentType = reply->rawHeader("Content-Type");
    answer.body = reply->readAll();
    reply->deleteLater();
    return answer;
}

// Raw bytes to the loopback server; what it answers before closing.
QByteArray rawExchange(quint16 port, const QByteArray &bytes)
{
    // Used where the request must be sent exactly as written, including malformed lines a
    // QNetworkAccessManager would never produce.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    // Returns an empty array if no connection could be made, which makes every startsWith check
    // fail.
    if (!waitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }))
        return {};
    socket.write(bytes);
    QByteArray got;
    // Reads on every poll, so bytes that arrive before the server closes are never lost.
    waitFor([&] {
        got += socket.readAll();
        return socket.state() == QAbstractSocket::UnconnectedState;
    });
    // Picks up bytes that arrived together with the close.
    got += socket.readAll();
    return got;
}

// Nothing listens on the port any more.
bool refused(quint16 port)
{
    // Only a connection refused outright counts. A port still listening reaches ConnectedState and
    // returns false, and a timeout leaves some other state.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    // Gives up after 3000 ms. A callers' outer waitFor can then retry it until the port actually
    // closes.
    waitFor([&] {
        return socket.state() == QAbstractSocket::ConnectedState || socket.state() == QAbstractSocket::UnconnectedState;
    }, 3000);
    return socket.state() == QAbstractSocket::UnconnectedState && socket.error() == QAbstractSocket::ConnectionRefusedError;
}

// Prefixes the snack for Google failures raised by the app itself, such as a timeout, a browser
// that was not opened, or a missing token. An error text sent back in the callback is shown
// without it.
const QString kGooglePrefix = QStringLiteral("Accesso con Google non riuscito: ");

// Taps in quick succession, as the system delivers them: every second press is a double click.
void quickTaps(QWidget *widget, int count)
{
    // Every event hits the widget's centre, in both local and global coordinates.
    const QPointF at = QRectF(widget->rect()).center();
    for (int i = 0; i < count; ++i) {
        // Odd-numbered presses are sent as double clicks, as Qt does for a quick second press. Six
        // taps therefore give three presses and three double clicks, and hiddenServerField counts
        // them all as taps.
        QMouseEvent press(i % 2 ? QEvent::MouseButtonDblClick : QEvent::MouseButtonPress, at, widget->mapToGlobal(at),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(widget, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QCoreApplication::sendEvent(widget, &release);
    }
}

} // namespace

// Each slot builds its own LoginApp, so no state carries over between tests or data rows. Each
// *_data slot supplies the rows for the slot of the same name.
class LoginScreenTest : public QObject {
    Q_OBJECT
private slots:
    // Rows give the typed values and the error text expected under each field, with empty meaning
    // no error shown.
    void validators_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("emailError");
        QTest::addColumn<QString>("passwordError");
        QTest::newRow("both empty") << QString() << QString() << "Email obbligatoria" << "Password obbligatoria";
        QTest::newRow("blank e-mail") << "   " << "x" << "Email obbligatoria" << QString();
        // The password is not trimmed: blanks are a password.
        QTest::newRow("blank password") << "a@b.it" << " " << QString() << QString();
        QTest::newRow("no password") << " a@b.it " << QString() << QString() << "Password obbligatoria";
    }
    // For each row, checks that errors appear only after clicking "loginEntra", and that only a
    // form with no errors reaches the server, exactly once.
    void validators()
    {
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(QString, emailError);
        QFETCH(QString, passwordError);
        LoginApp app;
        QVERIFY(app.screen());
        // Fetched once, while the screen exists. The labels stay valid because a refused or
        // pending form keeps the screen in place.
        auto *emailLabel = app.child<QLabel>(QStringLiteral("loginEmailErrore"));
        auto *passwordLabel = app.child<QLabel>(QStringLiteral("loginPasswordErrore"));
        // Nothing is judged while typing.
        app.type(email, password);
        QVERIFY(!emailLabel->isVisible() && !passwordLabel->isVisible());

        // Example: the row "blank password" has both errors empty, so it is valid and must produce
        // one POST.
        const bool valid = emailError.isEmpty() && passwordError.isEmpty();
        app.clickEntra();
        // Counts login requests the server actually received, whatever the app believes it sent.
        const auto sent = [&] { return !app.server.received(QStringLiteral("POST"), QStringLiteral("/auth/login")).isEmpty(); };
        // A valid form goes out however slowly; a refused one gets a moment to show that it doesn't.
        if (valid)
            QVERIFY(waitFor(sent));
        else
            waitFor(sent, 300);
        // A hidden label compares as empty, so rows without an error also check that the label
        // stayed hidden.
        QCOMPARE(emailLabel->isVisible() ? emailLabel->text() : QString(), emailError);
        QCOMPARE(passwordLabel->isVisible() ? passwordLabel->text() : QString(), passwordError);
        QCOMPARE(app.server.received(QStringLiteral("POST"), QStringLiteral("/auth/login")).size(), valid ? 1 : 0);
    }

    // Expected landing path per account: an onboarded manager goes to /home, a manager with
    // onboarding due to /benvenuto, and the super_admin, who has no environment, to /ambiente.
    void signIn_goesHome_andTheRouterDecides_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<bool>("enter");
        QTest::addColumn<QString>("where");
        QTest::newRow("manager, button") << kManager << false << "/home";
        QTest::newRow("manager, Enter") << kManager << true << "/home";
        QTest::newRow("onboarding due") << kNuovo << false << "/benvenuto";
        QTest::newRow("platform administrator") << kAdmin << true << "/ambiente";
    }
    void signIn_goesHome_andTheRouterDecides()
    {
        QFETCH(QString, email);
        QFETCH(bool, enter);
        QFETCH(QString, where);
        LoginApp app;
        QCOMPARE(app.path(), QStringLiteral("/login"));
        // Every place the router reaches: a single environment is entered at once, so the choice
        // may be left before a poll of the current path could see it.
        QStringList reached;
        QObject::connect(&app.app->router(), &AppRouter::locationChanged, app.app,
                         [&reached](const QString &location) { reached << location.section(u'?', 0, 0); });
        app.type(QStringLiteral("  ") + email + QStringLiteral(" "), kPassword);
        if (enter)
            QTest::keyClick(app.field(QStringLiteral("loginPassword")), Qt::Key_Return);
        else
            app.clickEntra();
        QVERIFY2(waitFor([&] { return reached.contains(where); }), qPrintable(reached.join(u' ')));
        const auto sent = app.server.received(QStringLiteral("POST"), QStringLiteral("/auth/login"));
        QCOMPARE(sent.size(), 1);
        // The body of the single POST carries the trimmed e-mail, not the padded one typed.
        QCOMPARE(sent.first().jsonObject().value(QStringLiteral("email")).toString(), email);
        QCOMPARE(app.auth().state().user->email, email);
        settle();
        // After settling, no visible login screen remains.
        QVERIFY(!app.screen());
    }

    // status 0 means no scripted reply: the server itself judges a wrong password and the test
    // accepts any text it sends. Other rows script the reply and fix the exact sentence.
    void signInFailure_showsTheSentenceAsItComes_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QJsonValue>("body");
        QTest::addColumn<QString>("shown");
        QTest::newRow("wrong password") << 0 << QJsonValue() << QString();
        QTest::newRow("server's own text") << 401 << QJsonValue(QJsonObject{{"ok", false}, {"error", "Account sospeso: chiama l'assistenza"}})
                                           << "Account sospeso: chiama l'assistenza";
        QTest::newRow("refused without a reason") << 200 << QJsonValue(QJsonObject{{"ok", false}}) << "Login fallito";
        QTest::newRow("server unavailable") << 503 << QJsonValue() << "Il server non risponde, riprova fra poco.";
    }
    void signInFailure_showsTheSentenceAsItComes()
    {
        QFETCH(int, status);
        QFETCH(QJsonValue, body);
        QFETCH(QString, shown);
        LoginApp app;
        if (status != 0) {
            devserver::DevServer::Scripted scripted;
            scripted.status = status;
            // A null column becomes an Undefined body in the script, not a JSON null.
            scripted.body = body.isNull() ? QJsonValue(QJsonValue::Undefined) : body;
            app.server.script(QStringLiteral("POST"), QStringLiteral("/auth/login"), scripted);
        }
        // Only the status-0 row sends the wrong password; scripted rows send the right one and
        // fail through the script.
        QVERIFY(app.signIn(kManager, status == 0 ? QStringLiteral("sbagliata") : kPassword));
        if (shown.isEmpty()) // the stand-in's own refusal, whatever its words
            QVERIFY(!app.errorBox().isEmpty());
        else
            QCOMPARE(app.errorBox(), shown);
        // Drawn in its light red rounded box, not as bare text on the card.
        auto *box = app.child<RigaErrore>(QStringLiteral("loginErrore"));
        // Samples 6 px in from the left edge at mid height. The check below wants red above both
        // green and blue by more than 10, which bare text on a neutral card would not give.
        const QColor inside = box->grab().toImage().pixelColor(6, box->height() / 2);
        QVERIFY2(inside.red() - inside.green() > 10 && inside.red() - inside.blue() > 10, qPrintable(inside.name()));
        QCOMPARE(app.path(), QStringLiteral("/login"));
        QVERIFY(!app.auth().state().user);

        // The next attempt clears it; a success leaves the screen.
        app.server.clearScripts();
        QVERIFY(app.signIn(kManager));
        QVERIFY(waitFor([&] { return app.path() == QLatin1String("/home"); }));
    }

    // Holds the login reply open, then checks that while it is pending every other way to start a
    // sign-in is blocked and sends nothing.
    void whileSigningIn_nothingElseStarts()
    {
        LoginApp app;
        devserver::DevServer::Scripted held;
        // A negative delay holds the reply until releaseHeld() below.
        held.delayMs = -1;
        held.body = QJsonObject{{"ok", false}, {"error", "Credenziali errate"}};
        held.status = 401;
        app.server.script(QStringLiteral("POST"), QStringLiteral("/auth/login"), held);
        app.type(kManager, kPassword);
        app.clickEntra();
        // Waits for the server to see the request, so the checks below run while the reply is
        // held.
        QVERIFY(waitFor([&] { return app.server.received(QStringLiteral("POST"), QStringLiteral("/auth/login")).size() == 1; }));
        QVERIFY(app.auth().state().isLoading);

        auto *entra = app.button(QStringLiteral("loginEntra"));
        auto *google = app.button(QStringLiteral("loginGoogle"));
        QVERIFY(!entra->isEnabled());
        QVERIFY(entra->text().isEmpty());
        QVERIFY(app.child<QWidget>(QStringLiteral("loginEntraSpinner"))->isVisible());
        QVERIFY(!google->isEnabled());
        // Google is disabled but not marked busy, because no Google sign-in is running.
        QVERIFY(!google->property("busy").toBool());
        QVERIFY(!app.button(QStringLiteral("loginPasswordDimenticata"))->isEnabled());
        QTest::keyClick(app.field(QStringLiteral("loginPassword")), Qt::Key_Return);
        QTest::mouseClick(google, Qt::LeftButton);
        settle();
        QVERIFY(app.platform.urlOpener().opened.isEmpty());

        app.server.releaseHeld();
        QVERIFY(waitFor([&] { return !app.auth().state().isLoading; }));
        // Still exactly one POST after the release, so the blocked Enter was dropped, not queued.
        QCOMPARE(app.server.received(QStringLiteral("POST"), QStringLiteral("/auth/login")).size(), 1);
        QCOMPARE(app.errorBox(), QStringLiteral("Credenziali errate"));
        QVERIFY(entra->isEnabled() && google->isEnabled());
        QCOMPARE(entra->text(), QStringLiteral("Entra"));
    }

    // Checks that the server field opens with the seventh tap on the logo, and that the typed
    // address is stored only when a password sign-in is submitted.
    void hiddenServerField_savedOnlyByAPasswordSignIn()
    {
        LoginApp app;
        const QString stored = app.server.baseUrl();
        auto *logo = app.child<QWidget>(QStringLiteral("loginLogo"));
        auto *server = app.field(QStringLiteral("loginServer"));
        // The field starts with the stored address; the placeholder shows the default base.
        QCOMPARE(server->text(), stored);
        QCOMPARE(server->placeholderText(), AuthStorage::buildDefaultServerBase());
        // Six taps leave the field hidden; the seventh, just below, reveals it.
        for (int i = 0; i < 6; ++i)
            QTest::mouseClick(logo, Qt::LeftButton);
        QVERIFY(!server->isVisible());
        QTest::mouseClick(logo, Qt::LeftButton);
        QVERIFY(server->isVisible());
        QCOMPARE(app.child<QLabel>(QStringLiteral("loginServerEtichetta"))->text(), QStringLiteral("URL server"));
        // Counting goes on after the reveal: six quick taps keep it shown, and the seventh hides
        // it again.
        quickTaps(logo, 6);
        QVERIFY(server->isVisible());
        quickTaps(logo, 1);
        QVERIFY(!server->isVisible());
        // Seven quick taps, double clicks included, reveal the field again.
        quickTaps(logo, 7);
        QVERIFY(server->isVisible());

        // Typed, not yet saved: Google still goes to the stored address.
        server->setText(QStringLiteral("  ") + stored + QStringLiteral("/  "));
        // Google reads the stored address, not the field, so the blanks and slash typed above do
        // not appear in the opened address.
        const quint16 port = app.startGoogle();
        QVERIFY(port);
        QCOMPARE(app.platform.urlOpener().last().toString(),
                 stored + QStringLiteral("/api/auth/google-signin?platform=desktop&local_port=") + QString::number(port)
                     + QStringLiteral("&state=") + app.googleState());
        QCOMPARE(app.scope->authStorage().serverBase(), stored);
        // An error answer ends the flow. The next wait makes sure the port is closed before
        // another flow starts.
        httpGet(port, app.fill(QStringLiteral("/callback?error=annullato&state={state}")));
        QVERIFY(waitFor([&] { return refused(port); }));

        // A refused sign-in saves it all the same, trimmed.
        QVERIFY(app.signIn(kManager, QStringLiteral("sbagliata")));
        // Stored trimmed of blanks but with the typed trailing slash kept. Example: "  B/  " is
        // stored as "B/".
        QCOMPARE(app.scope->authStorage().preferences().getString(AuthStorage::kServerBase), stored + u'/');

        // Google now takes the stored address without its one trailing "/".
        const quint16 second = app.startGoogle();
        // With "B/" stored, the opened address starts "B/api/...", not "B//api/...".
        QVERIFY(app.platform.urlOpener().last().toString().startsWith(stored + QStringLiteral("/api/auth/google-signin?")));
        httpGet(second, app.fill(QStringLiteral("/callback?error=annullato&state={state}")));
        QVERIFY(waitFor([&] { return refused(second); }));
    }

    // Checks that a password sign-in stores the address from the hidden server field, trimmed.
    void passwordSignIn_storesTheShownAddressEvenWhenHidden()
    {
        LoginApp app;
        // An address stored with blanks, as an older version may have left it.
        test::await(app.scope->authStorage().preferences().setString(AuthStorage::kServerBase,
                                                                       QStringLiteral(" ") + app.server.baseUrl()));
        // The screen is made again to read it.
        app.app->router().go(QStringLiteral("/registrazione"));
        // The round trip to another route builds a new LoginScreen, which reads the preferences
        // again.
        app.app->router().go(QStringLiteral("/login"));
        settle();
        // The field shows the stored value untrimmed, leading blank included.
        QCOMPARE(app.field(QStringLiteral("loginServer"))->text(), QStringLiteral(" ") + app.server.baseUrl());
        QVERIFY(!app.field(QStringLiteral("loginServer"))->isVisible());
        QVERIFY(app.signIn(kManager));
        // After a successful sign-in the stored value is the trimmed address.
        QCOMPARE(app.scope->authStorage().preferences().getString(AuthStorage::kServerBase), app.server.baseUrl());
    }

    // Each row gives a callback path with the {state} and %1 placeholders, the account whose token
    // fills %1, and the expected snack and error box. An empty who means no one should end up
    // signed in.
    void google_loopback_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("who");
        QTest::addColumn<QString>("snack");
        QTest::addColumn<QString>("errorBox");
        QTest::newRow("token") << "/callback?token=%1&state={state}" << kManager << QString() << QString();
        // An empty error item counts as no error, so the token still signs the employee in.
        QTest::newRow("empty error") << "/callback?state={state}&error=&token=%1" << kEmployee << QString() << QString();
        // The error wins over the token and is shown decoded, unprefixed: %20 and '+' become
        // blanks and %27 an apostrophe.
        QTest::newRow("error as it comes") << "/callback?error=Accesso%20negato+dall%27utente&token=%1&state={state}" << QString()
                                           << "Accesso negato dall'utente" << QString();
        // No token and no error is a failure of the app's own, so it carries kGooglePrefix.
        QTest::newRow("neither") << "/callback?state={state}" << QString()
                                 << QString(kGooglePrefix + QStringLiteral("Token Google non ricevuto")) << QString();
        // The stand-in refuses an unknown token with a bare 401: the failure's sentence.
        QTest::newRow("refused token") << "/callback?token=falso&state={state}" << QString() << QString()
                                       << "Sessione scaduta: accedi di nuovo.";
    }
    // For each row, checks the opened address and the busy button, answers the loopback port,
    // checks the page it serves and that the port closes, then checks either the home screen or
    // the failure shown.
    void google_loopback()
    {
        QFETCH(QString, request);
        QFETCH(QString, who);
        QFETCH(QString, snack);
        QFETCH(QString, errorBox);
        LoginApp app;
        const quint16 port = app.startGoogle();
        QVERIFY(port);
        // A fresh random state of 128 bits, URL-safe.
        const QString state = app.googleState();
        // 22 characters of the URL-safe alphabet carry 132 bits, the fewest that can hold 128,
        // since 128 / 6 rounds up to 22.
        QVERIFY(QRegularExpression(QStringLiteral("^[A-Za-z0-9_-]{22}$")).match(state).hasMatch());
        QCOMPARE(app.platform.urlOpener().last().toString(), app.server.baseUrl()
                     + QStringLiteral("/api/auth/google-signin?platform=desktop&local_port=") + QString::number(port)
                     + QStringLiteral("&state=") + state);
        auto *google = app.button(QStringLiteral("loginGoogle"));
        QVERIFY(google->property("busy").toBool());
        QCOMPARE(google->text(), QStringLiteral("Accesso…"));
        QVERIFY(!google->isEnabled());
        // The password sign-in stays available meanwhile.
        QVERIFY(app.button(QStringLiteral("loginEntra"))->isEnabled());

        // fill runs after startGoogle, so {state} is the state of this flow.
        const QString target = app.fill(request, who);
        const Answer answer = httpGet(port, target);
        // Every row gets the same 200 success page, whether the callback brings a token, an error
        // or neither.
        QCOMPARE(answer.status, 200);
        QCOMPARE(answer.contentType, QByteArray("text/html; charset=utf-8"));
        QVERIFY(answer.body.contains("<title>HACCP</title>"));
        QVERIFY(answer.body.contains("Accesso effettuato ✓"));
        QVERIFY(answer.body.contains("Puoi chiudere questa finestra e tornare all'app HACCP."));

        // One answered callback closes the port.
        QVERIFY(waitFor([&] { return refused(port); }));
        if (!who.isEmpty()) {
            QVERIFY(waitFor([&] { return app.path() == QLatin1String("/home"); }));
            QCOMPARE(app.auth().state().user->email, who);
            QVERIFY(app.scope->authStorage().token());
            return;
        }
        // Waits for both the Google flow and any token check to end before reading the outcome.
        QVERIFY(waitFor([&] { return !app.screen()->googleBusy() && !app.auth().state().isLoading; }));
        QCOMPARE(app.snack(), snack);
        QCOMPARE(app.errorBox(), errorBox);
        QCOMPARE(app.path(), QStringLiteral("/login"));
        QVERIFY(!app.scope->authStorage().token());
        QVERIFY(google->isEnabled());
        QCOMPARE(google->text(), QStringLiteral("Continua con Google"));
    }

    // Checks that the flow times out after exactly 180 000 ms on the platform clock, ending the
    // flow with a snack and closing the port.
    void google_noAnswerWithin180Seconds()
    {
        LoginApp app;
        const quint16 port = app.startGoogle();
        QVERIFY(port);
        // One millisecond short of the limit: the flow is still busy and the port still accepts
        // connections.
        app.platform.clock().advance(179'999);
        settle();
        QVERIFY(app.screen()->googleBusy());
        QVERIFY(!refused(port));
        // The last millisecond reaches 180 000 and ends the flow.
        app.platform.clock().advance(1);
        QVERIFY(waitFor([&] { return !app.screen()->googleBusy(); }));
        QCOMPARE(app.snack(), kGooglePrefix + QStringLiteral("Nessuna risposta in tempo: riprova."));
        QVERIFY(refused(port));
    }

    void google_browserNotOpened_data()
    {
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("snack");
        QTest::newRow("nothing opened") << int(test::FakeUrlOpener::Outcome::NotOpened) << "Impossibile aprire il browser";
        QTest::newRow("system error") << int(test::FakeUrlOpener::Outcome::Fails) << "Nessun browser configurato";
    }
    // Checks that a browser that could not be opened ends the flow at once with a prefixed snack
    // and a closed port.
    void google_browserNotOpened()
    {
        QFETCH(int, outcome);
        QFETCH(QString, snack);
        LoginApp app;
        // Set before the click, so this very attempt to open the browser gets the outcome.
        app.platform.urlOpener().outcome = test::FakeUrlOpener::Outcome(outcome);
        const quint16 port = app.startGoogle();
        // A port is still read, because the address is recorded even when opening it fails.
        QVERIFY(port);
        QVERIFY(waitFor([&] { return !app.screen()->googleBusy(); }));
        QCOMPARE(app.snack(), kGooglePrefix + snack);
        QVERIFY(refused(port));
    }

    // Checks that malformed requests get a 400 without ending the flow, and that a well-formed
    // callback afterwards still settles it.
    void google_malformedRequestsAreRefusedAndDoNotCount()
    {
        LoginApp app;
        const quint16 port = app.startGoogle();
        // No HTTP version on the request line.
        QVERIFY(rawExchange(port, "GET /?token=x\r\n\r\n").startsWith("HTTP/1.1 400"));
        // Bare '\n' line endings in place of CRLF.
        QVERIFY(rawExchange(port, "GET /?error=x HTTP/1.1\nHost: a\n\n").startsWith("HTTP/1.1 400"));
        settle();
        QVERIFY(app.screen()->googleBusy());
        QVERIFY(app.snack().isEmpty());
        // The same kind of error answer, well formed with CRLF, is accepted.
        const QByteArray page = rawExchange(port, "GET /callback?error=Annullato&state=" + app.googleState().toLatin1()
                                                      + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        QVERIFY(page.startsWith("HTTP/1.1 200 OK\r\n"));
        // The error text arrives as sent, without kGooglePrefix.
        QVERIFY(waitFor([&] { return app.snack() == QLatin1String("Annullato"); }));
        QVERIFY(waitFor([&] { return refused(port); }));
    }

    // Each row gives a raw request line, whether it parses, and the decoded token. An empty token
    // means the item is absent.
    void requestLine_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("token");
        QTest::newRow("plain") << QByteArray("GET /?token=abc HTTP/1.1") << true << "abc";
        // Any method in capitals and any path are accepted, as is HTTP/1.0. %2B decodes to '+'.
        QTest::newRow("HTTP/1.0, other path and method") << QByteArray("POST /x/y?a=1&token=a%2Bb HTTP/1.0") << true << "a+b";
        // '+' in the query is a blank, so "a+b" gives "a b".
        QTest::newRow("plus is a blank") << QByteArray("GET /?token=a+b HTTP/1.1") << true << "a b";
        // Repeated keys keep the first value.
        QTest::newRow("first of repeated") << QByteArray("GET /?token=1&token=2 HTTP/1.1") << true << "1";
        QTest::newRow("no query") << QByteArray("GET / HTTP/1.1") << true << QString();
        QTest::newRow("lower-case method") << QByteArray("get / HTTP/1.1") << false << QString();
        QTest::newRow("two blanks") << QByteArray("GET  / HTTP/1.1") << false << QString();
        QTest::newRow("absolute form") << QByteArray("GET http://127.0.0.1/?token=a HTTP/1.1") << false << QString();
        QTest::newRow("no version") << QByteArray("GET /?token=a") << false << QString();
        QTest::newRow("HTTP/2") << QByteArray("GET /?token=a HTTP/2") << false << QString();
        QTest::newRow("control byte") << QByteArray("GET /?token=a\tb HTTP/1.1") << false << QString();
        QTest::newRow("bad escape") << QByteArray("GET /?token=%zz HTTP/1.1") << false << QString();
        QTest::newRow("not UTF-8") << QByteArray("GET /?token=%ff HTTP/1.1") << false << QString();
        QTest::newRow("fragment") << QByteArray("GET /?token=a#b HTTP/1.1") << false << QString();
    }
    void requestLine()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, valid);
        QFETCH(QString, token);
        // Returns an empty optional for an invalid line, or the query items of a valid one.
        const auto params = GoogleLoopback::parseRequestLine(line);
        QCOMPARE(params.has_value(), valid);
        if (params)
            QCOMPARE(params->value(QStringLiteral("token")), token);
    }

    // Another sign-in ends the Google one: its port closes and a late answer signs nobody in.
    void passwordSignIn_whileGoogleWaits_closesTheGoogleFlow()
    {
        // Checks that a password sign-in made while a Google flow waits closes that flow's port,
        // leaves the password account signed in and shows no Google snack.
        LoginApp app;
        const quint16 port = app.startGoogle();
        QVERIFY(app.signIn(kManager));
        QVERIFY(waitFor([&] { return app.path() == QLatin1String("/home"); }));
        // The Google port closes as a result of the password sign-in; no callback was ever sent to
        // it.
        QVERIFY(waitFor([&] { return refused(port); }));
        settle();
        QVERIFY(!app.screen());
        QCOMPARE(app.auth().state().user->email, kManager);
        // Closing the flow this way shows no Google failure.
        QVERIFY(app.snack().isEmpty());
    }

    // The screen going away ends a Google sign-in that still waits.
    void leavingTheLoginScreen_closesTheGoogleFlow()
    {
        // Checks that leaving the login screen ends a waiting Google flow: its port closes, nobody
        // is signed in and no snack is shown.
        LoginApp app;
        const quint16 port = app.startGoogle();
        app.app->router().go(QStringLiteral("/registrazione"));
        settle();
        // The page left behind is deleted by the event loop, which a test does not run.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The port closes only once the old screen has actually been deleted.
        QVERIFY(waitFor([&] { return refused(port); }));
        settle();
        QVERIFY(!app.auth().state().user);
        QVERIFY(app.snack().isEmpty());
    }

    // Only a GET on the callback path with the sign-in's state settles it; anything else is
    // answered 404 and the sign-in goes on waiting.
    void google_foreignRequestsAreRefusedAndTheFlowWaits_data()
    {
        // Each row is a request line that must get a 404 without settling the flow.
        QTest::addColumn<QByteArray>("request");
        QTest::newRow("no state") << QByteArray("GET /callback?token=%1 HTTP/1.1");
        QTest::newRow("wrong state") << QByteArray("GET /callback?token=%1&state=AAAAAAAAAAAAAAAAAAAAAA HTTP/1.1");
        QTest::newRow("empty state") << QByteArray("GET /callback?token=%1&state= HTTP/1.1");
        QTest::newRow("state, other path") << QByteArray("GET /?token=%1&state={state} HTTP/1.1");
        QTest::newRow("state, POST") << QByteArray("POST /callback?token=%1&state={state} HTTP/1.1");
        QTest::newRow("error without state") << QByteArray("GET /callback?error=Annullato HTTP/1.1");
        QTest::newRow("icon") << QByteArray("GET /favicon.ico HTTP/1.1");
    }
    void google_foreignRequestsAreRefusedAndTheFlowWaits()
    {
        QFETCH(QByteArray, request);
        LoginApp app;
        const quint16 port = app.startGoogle();
        const QByteArray line = app.fill(QString::fromLatin1(request), kEmployee).toLatin1();
        // The Host header and blank line complete the request, so only the line itself can cause
        // the 404.
        QVERIFY(rawExchange(port, line + "\r\nHost: 127.0.0.1\r\n\r\n").startsWith("HTTP/1.1 404"));
        settle();
        QVERIFY(app.screen()->googleBusy());
        QVERIFY(app.snack().isEmpty());
        QVERIFY(!app.auth().state().user);
        // The port stays open: the flow is still waiting.
        QVERIFY(!refused(port));
        // The right answer still signs in.
        QCOMPARE(httpGet(port, app.fill(QStringLiteral("/callback?state={state}&token=%1"), kManager)).status, 200);
        QVERIFY(waitFor([&] { return app.path() == QLatin1String("/home"); }));
        QCOMPARE(app.auth().state().user->email, kManager);
    }

    // The stand-in's Google page lists the demo accounts and sends the browser back to the
    // loopback address with a token and the same state.
    void google_standInEndToEnd()
    {
        // Checks the server's Google sign-in page end to end: the page lists the users, choosing
        // one redirects back to the loopback port with a token and the same state, and following
        // that redirect signs the chosen user in.
        LoginApp app;
        const quint16 port = app.startGoogle();
        const QUrl opened = app.platform.urlOpener().last();
        QNetworkAccessManager nam;
        const auto get = [&](const QUrl &url) {
            QNetworkRequest request(url);
            // Redirects are not followed, so the 302 and its Location header can be read.
            request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
            QNetworkReply *reply = nam.get(request);
            waitFor([reply] { return reply->isFinished(); });
            // Deletion is deferred, so reading the reply on the next lines is still valid.
            reply->deleteLater();
            return std::pair{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                             std::pair{reply->rawHeader("Location"), reply->readAll()}};
        };
        const auto page = get(opened);
        QCOMPARE(page.first, 200);
        QVERIFY(page.second.second.contains(kEmployee.toUtf8()));
        // Looks for the choice link of user 11, the employee; the page writes '&' as "&amp;".
        const QRegularExpression link(QStringLiteral("href=\"(/api/auth/google-signin/scegli\\?user=11&amp;[^\"]+)\""));
        const auto match = link.match(QString::fromUtf8(page.second.second));
        QVERIFY(match.hasMatch());
        // Unescapes "&amp;" to get a URL the server understands.
        const auto chosen = get(QUrl(app.server.baseUrl() + match.captured(1).replace(QStringLiteral("&amp;"), QStringLiteral("&"))));
        QCOMPARE(chosen.first, 302);
        // Location must point back at the loopback port, on path /callback, with the state of this
        // flow.
        const QUrl back(QString::fromLatin1(chosen.second.first));
        QCOMPARE(back.host(), QStringLiteral("127.0.0.1"));
        QCOMPARE(back.port(), int(port));
        QCOMPARE(back.path(), QStringLiteral("/callback"));
        QCOMPARE(QUrlQuery(back).queryItemValue(QStringLiteral("state")), app.googleState());
        QCOMPARE(get(back).first, 200);
        QVERIFY(waitFor([&] { return app.path() == QLatin1String("/home"); }));
        QCOMPARE(app.auth().state().user->email, kEmployee);
        // The page refuses a port or state it cannot send back to.
        QCOMPARE(get(QUrl(app.server.baseUrl() + QStringLiteral("/api/auth/google-signin?platform=desktop&local_port=0&state=x"))).first, 400);
        QCOMPARE(get(QUrl(app.server.baseUrl() + QStringLiteral("/privacy"))).first, 200);
    }

    // Each row gives a situation, an app link, whether it should sign in, and the expected snack.
    // The situation sets up the app before the link arrives: idle, launch link, flow ended, signed
    // in, or a Google flow waiting.
    void appLink_acceptedOnlyWhileAGoogleSignInWaits_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("signsIn");
        QTest::addColumn<QString>("snack");
        const QString token = QStringLiteral("haccp://google-callback?token=%1&state={state}");
        QTest::newRow("no sign-in waiting") << "idle" << token << false << QString();
        QTest::newRow("launch link") << "launch" << token << false << QString();
        QTest::newRow("after the sign-in ended") << "ended" << token << false
                                              << QString(kGooglePrefix + QStringLiteral("Nessuna risposta in tempo: riprova."));
        QTest::newRow("another screen shown") << "signedIn" << token << false << QString();
        QTest::newRow("waiting: token") << "waiting" << token << true << QString();
        QTest::newRow("waiting: error") << "waiting" << "haccp://google-callback?error=Accesso%20revocato&token=%1&state={state}" << false
                                        << "Accesso revocato";
        QTest::newRow("waiting: neither") << "waiting" << "haccp://google-callback?x=1&state={state}" << false << QString();
        QTest::newRow("waiting: no state") << "waiting" << "haccp://google-callback?token=%1" << false << QString();
        QTest::newRow("waiting: wrong state") << "waiting" << "haccp://google-callback?token=%1&state=AAAAAAAAAAAAAAAAAAAAAA" << false
                                              << QString();
        QTest::newRow("waiting: other host") << "waiting" << "haccp://altro?token=%1&state={state}" << false << QString();
        QTest::newRow("waiting: other scheme") << "waiting" << "https://google-callback?token=%1&state={state}" << false << QString();
    }
    void appLink_acceptedOnlyWhileAGoogleSignInWaits()
    {
        QFETCH(QString, situation);
        QFETCH(QString, link);
        QFETCH(bool, signsIn);
        QFETCH(QString, snack);
        // The pointer is set from whichever LoginApp is built, so both branches below can share
        // the code that follows.
        test::TestPlatform *platform = nullptr;
        std::unique_ptr<LoginApp> app;
        // fill needs the app, so linkFor may only be called once app is set.
        const auto linkFor = [&](const QString &email) { return QUrl(app->fill(link, email)); };
        test::LogCapture log;
        if (situation == QLatin1String("launch")) {
            // Set before the screen exists: a fresh application whose launch link is there from the start.
            app = std::make_unique<LoginApp>();
            platform = &app->platform;
            // The initial link is set before the screen is built again below, so the new screen
            // finds it when it is created.
            platform->appLinks().initial = linkFor(kEmployee);
            app->app->router().go(QStringLiteral("/registrazione"));
            app->app->router().go(QStringLiteral("/login"));
            settle();
            // At least two asks: one from the first screen, one from the screen built again.
            QVERIFY(platform->appLinks().initialAsked >= 2);
        } else {
            app = std::make_unique<LoginApp>();
            platform = &app->platform;
        }
        quint16 port = 0;
        // Only the "waiting" and "ended" situations start a Google flow; in the others port stays
        // 0.
        if (situation == QLatin1String("waiting") || situation == QLatin1String("ended")) {
            port = app->startGoogle();
            QVERIFY(port);
        }
        if (situation == QLatin1String("ended")) {
            // Advancing by the full timeout ends the flow, so the link arrives after it.
            platform->clock().advance(GoogleLoopback::kTimeoutMs);
            QVERIFY(waitFor([&] { return !app->screen()->googleBusy(); }));
        }
        if (situation == QLatin1String("signedIn")) {
            QVERIFY(app->signIn(kManager));
            QVERIFY(waitFor([&] { return app->path() == QLatin1String("/home"); }));
            settle();
        }
        // Forgets earlier requests, so the checks below see only what the link caused.
        app->server.clearReceived();
        // The "launch" row delivers its link through the initial link, not by sending it.
        if (situation != QLatin1String("launch"))
            platform->appLinks().send(linkFor(kEmployee));
        settle();

        if (signsIn) {
            QVERIFY(waitFor([&] { return app->path() == QLatin1String("/home"); }));
            QCOMPARE(app->auth().state().user->email, kEmployee);
            QVERIFY(waitFor([&] { return refused(port); }));
            return;
        }
        // Gives a wrongly accepted link up to 200 ms to show up as a request.
        waitFor([&] { return !app->server.received().isEmpty(); }, 200);
        // No GET /auth/me reached the server after the link, so its token was never used.
        QVERIFY(app->server.received(QStringLiteral("GET"), QStringLiteral("/auth/me")).isEmpty());
        if (situation == QLatin1String("signedIn")) {
            QCOMPARE(app->auth().state().user->email, kManager);
        } else {
            QVERIFY(!app->auth().state().user);
            QCOMPARE(app->snack(), snack);
        }
        // True only for waiting rows whose callback link carries a state other than this flow's,
        // or none at all: "no state" and "wrong state".
        const bool wrongState = situation == QLatin1String("waiting") && link.startsWith(QLatin1String("haccp://google-callback"))
                                && !link.contains(QLatin1String("state={state}"));
        // Example: "ended" with an haccp link is logged as ignored. A waiting link with another
        // host or with the https scheme is refused without that log line.
        const bool ignoredAsUnasked = (situation != QLatin1String("waiting") && situation != QLatin1String("signedIn")
                                       && !link.startsWith(QLatin1String("https")))
                                      || wrongState;
        // Log lines are captured for the whole test, setup included.
        QCOMPARE(log.contains(QStringLiteral("Link di accesso Google ignorato")), ignoredAsUnasked);
        if (situation == QLatin1String("waiting")) {
            if (snack.isEmpty()) {
                // Not an answer: the sign-in goes on waiting for one.
                QVERIFY(app->screen()->googleBusy());
                QVERIFY(!refused(port));
                httpGet(port, app->fill(QStringLiteral("/callback?error=fine&state={state}")));
                QVERIFY(waitFor([&] { return app->snack() == QLatin1String("fine"); }));
            }
            QVERIFY(waitFor([&] { return refused(port); }));
            QVERIFY(!app->screen()->googleBusy());
        }
    }

    // Each row gives the server field's text and the address the privacy button should open. An
    // empty address means nothing opens.
    void privacyLink_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("opened");
        QTest::newRow("address") << " https://haccp.example.it " << "https://haccp.example.it/privacy";
        // Only blanks are trimmed: "/privacy" is appended as is, giving a double slash.
        QTest::newRow("trailing slash kept") << "https://haccp.example.it/" << "https://haccp.example.it//privacy";
        QTest::newRow("not an address") << "non un indirizzo" << QString();
    }
    void privacyLink()
    {
        QFETCH(QString, field);
        QFETCH(QString, opened);
        LoginApp app;
        app.field(QStringLiteral("loginServer"))->setText(field);
        QTest::mouseClick(app.button(QStringLiteral("loginPrivacy")), Qt::LeftButton);
        // An empty string when nothing was opened, so the "not an address" row compares against
        // QString().
        QCOMPARE(app.platform.urlOpener().opened.isEmpty() ? QString() : app.platform.urlOpener().last().toString(), opened);
        // Opening the page saves nothing.
        QCOMPARE(app.scope->authStorage().serverBase(), app.server.baseUrl());
    }

    // Checks the eye action switching the password echo and its tooltip, and that "Password
    // dimenticata" opens a bottom sheet carrying the trimmed e-mail.
    void passwordToggle_andForgottenPassword()
    {
        LoginApp app;
        auto *password = app.field(QStringLiteral("loginPassword"));
        auto *eye = app.child<QAction>(QStringLiteral("loginMostraPassword"));
        QCOMPARE(password->echoMode(), QLineEdit::Password);
        QCOMPARE(eye->toolTip(), QStringLiteral("Mostra la password"));
        // Triggering the action flips the echo mode and the tooltip together.
        eye->trigger();
        QCOMPARE(password->echoMode(), QLineEdit::Normal);
        QCOMPARE(eye->toolTip(), QStringLiteral("Nascondi la password"));

        app.field(QStringLiteral("loginEmail"))->setText(QStringLiteral("  chi@prova.it "));
        QTest::mouseClick(app.button(QStringLiteral("loginPasswordDimenticata")), Qt::LeftButton);
        settle();
        auto *sheet = app.window.findChild<BottomSheet *>();
        QVERIFY(sheet);
        // The sheet receives the typed e-mail trimmed.
        QCOMPARE(sheet->content()->property("email").toString(), QStringLiteral("chi@prova.it"));
        // Closed while the event loop still runs, so the waiting sheet ends.
        sheet->close(QVariant());
        settle();
    }

    // "Continua con Google" paints itself: reached by Tab it draws the ring the other buttons draw,
    // in either theme, and none once Tab moves on.
    void googleButton_byTab_drawsTheRing_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    // For each theme, checks that focusing the Google button by Tab draws an accent ring of more
    // than 80 pixels, and that none is left once Tab moves on.
    void googleButton_byTab_drawsTheRing()
    {
        QFETCH(bool, dark);
        LoginApp app;
        test::await(app.scope->themeMode().set(dark ? ThemeMode::Dark : ThemeMode::Light));
        settle();
        // Focus, and so the ring, needs an active window.
        QApplication::setActiveWindow(&app.window);
        QVERIFY(QTest::qWaitForWindowActive(&app.window));
        QWidget *google = app.button(QStringLiteral("loginGoogle"));
        // Walks back the focus chain to the nearest widget fermataTab accepts, so one Tab press
        // from it lands on the Google button.
        QWidget *before = google->previousInFocusChain();
        while (!fermataTab(before))
            before = before->previousInFocusChain();
        before->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(before->hasFocus());
        QTest::keyClick(before, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), google);
        // The ring colour is the accent of the Google button itself in the current theme.
        const QColor ring = accentOf(google);
        QCOMPARE(isDarkContext(google), dark);
        // More than 80 matching pixels counts as a drawn ring.
        const int drawn = test::pixelDiAnelloVisto(google, ring);
        QVERIFY2(drawn > 80, qPrintable(QString::number(drawn)));
        QTest::keyClick(google, Qt::Key_Tab);
        QVERIFY(!google->hasFocus());
        // After Tab moves on, no pixel of the ring colour remains.
        QCOMPARE(test::pixelDiAnelloVisto(google, ring), 0);
    }
};

// Builds the QApplication the widgets need and runs every private slot. The .moc include follows
// because the Q_OBJECT class is declared in this file.
QTEST_MAIN(LoginScreenTest)
#include "tst_login_screen.moc"
