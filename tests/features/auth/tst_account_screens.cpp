/*
 * Tests the account screens: registration, the password-reset sheet, the forced password change,
 * login focus and the choice of environment. They run the real HaccpApp with real StateScope and
 * SessionShellServices over a DevServer, starting signed out. AccountApp seeds three environments
 * and three users, stores the server address in the preferences before building the scope, and
 * puts the app in a 1280 × 760 window. Tests act through object names and check the router path,
 * the auth state, the requests the server received and the mails in its store. The destructor
 * deletes the app, the services and the scope in that order, then waits for the platform's timers
 * to finish.
 */
#include "app.h"
#include "core/api/haccp_api.h"
#include "core/auth/auth_controller.h"
#include "core/auth/auth_storage.h"
#include "core/platform/preferences.h"
#include "core/router/app_router.h"
#include "core/router/session_shell_services.h"
#include "core/state/state_scope.h"
#include "dev_server.h"
#include "features/auth/cambia_password_screen.h"
#include "features/auth/recupero_password.h"
#include "features/auth/registrazione_screen.h"
#include "features/auth/scegli_ambiente_screen.h"
#include "posta.h"
#include "support/api_fixture.h"
#include "support/test_platform.h"
#include "widgets/app_snack.h"
#include "widgets/bottom_sheet.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QVBoxLayout>

using namespace haccp;
using test::settle;
using test::waitFor;

namespace {

// How many columns of the middle band of `image` hold something drawn over its background.
int inkColumns(const QImage &image)
{
    // The background is sampled at the centre column, one sixth of the height from the top. Then
    // the middle three fifths of the columns are scanned over the middle third of the rows. A
    // column counts once as soon as one pixel differs from the background by more than 60 in
    // summed RGB distance. For a 300 px wide image, x runs from 60 to 239, so at most 180 columns.
    const QColor background = image.pixelColor(image.width() / 2, image.height() / 2 - image.height() / 3);
    int columns = 0;
    for (int x = image.width() / 5; x < image.width() * 4 / 5; ++x) {
        for (int y = image.height() / 3; y < image.height() * 2 / 3; ++y) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - background.red()) + std::abs(c.green() - background.green()) + std::abs(c.blue() - background.blue()) > 60) {
                ++columns;
                break;
            }
        }
    }
    return columns;
}

// The e-mails of the three seeded users; all of them share kPassword.
const QString kManager = QStringLiteral("titolare@prova.it");
const QString kAdmin = QStringLiteral("admin@prova.it");
const QString kProvvisorio = QStringLiteral("provvisorio@prova.it");
const QString kPassword = QStringLiteral("segreta-di-prova");

// The application over a stand-in backend and the real session services, signed out.
class AccountApp {
public:
    AccountApp()
    {
        // The server listens first, so baseUrl() is valid when it is stored in the preferences.
        server.listen();
        auto &store = server.store();
        for (const auto &[id, name] : {std::pair{1, "Alfa"}, std::pair{2, "Beta"}, std::pair{3, "Gamma"}}) {
            devserver::EnvironmentRecord env;
            env.id = id;
            env.name = QString::fromLatin1(name);
            store.addEnvironment(env);
        }
        // Only the super_admin is left without an environment, so signing in as admin leads to
        // "/ambiente". onboardingDone keeps the others off the welcome wizard, and mustChange
        // sends the provisional user to "/cambia-password".
        const auto addUser = [&](qint64 id, const QString &email, const QString &name, const QString &role, bool mustChange) {
            devserver::UserRecord user;
            user.id = id;
            user.email = email;
            user.name = name;
            user.role = role;
            if (role != QLatin1String("super_admin"))
                user.environmentId = 1;
            user.onboardingDone = true;
            user.deveCambiarePassword = mustChange;
            store.addUser(user, kPassword);
        };
        addUser(10, kManager, QStringLiteral("Titolare"), QStringLiteral("manager"), false);
        // The padded multi-word names check that greetings trim and take the first word, as in
        // "Ciao Anna" and "Ciao Mario".
        addUser(12, kAdmin, QStringLiteral("  Anna Maria Verdi "), QStringLiteral("super_admin"), false);
        addUser(14, kProvvisorio, QStringLiteral("  Mario   Rossi "), QStringLiteral("dipendente"), true);

        auto prefs = platform.openPreferences();
        // The server base is written and awaited before the scope exists, so the scope reads it.
        // The preferences object is then released from its owner and parented to the scope, which
        // frees it.
        test::await(AuthStorage(*prefs).setServerBase(server.baseUrl()));
        scope = new StateScope(platform.platform(), *prefs, &window);
        prefs.release()->setParent(scope);
        services = new SessionShellServices(*scope, &window);
        window.resize(1280, 760);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        app = new HaccpApp(*scope, *services, &window, &window);
        layout->addWidget(app);
        window.show();
        settle();
    }
    // The app and the services are deleted before the scope they were built on. Waiting for zero
    // active timers keeps a pending timer from firing into the next test.
    ~AccountApp()
    {
        delete app;
        delete services;
        delete scope;
        waitFor([this] { return platform.clock().activeTimers() == 0; });
        settle();
    }

    // Returns the first visible child of type T with that name, skipping hidden copies such as
    // screens no longer shown, or null.
    template<typename T = QWidget>
    T *find(const QString &name) const
    {
        const auto all = window.findChildren<T *>(name);
        for (T *w : all) {
            if (w->isVisible())
                return w;
        }
        return nullptr;
    }
    QLineEdit *field(const QString &name) const { return find<QLineEdit>(name); }
    QPushButton *button(const QString &name) const { return find<QPushButton>(name); }
    [[nodiscard]] QString text(const QString &name) const
    {
        auto *label = find<QLabel>(name);
        return label ? label->text() : QString();
    }
    // QVERIFY2 fails the test and returns from this helper only; the calling test goes on.
    void click(const QString &name) const
    {
        QPushButton *b = button(name);
        QVERIFY2(b, qPrintable(name));
        QTest::mouseClick(b, Qt::LeftButton);
    }
    // A key pressed on the keyboard: it goes to whatever has the focus.
    void press(Qt::Key key) const
    {
        // When nothing has focus the key goes to the window. Settling afterwards lets its effects
        // finish before the caller checks.
        QWidget *focus = window.focusWidget();
        QTest::keyClick(focus ? focus : const_cast<QWidget *>(&window), key);
        settle();
    }
    [[nodiscard]] QString path() const { return app->router().path(); }
    [[nodiscard]] AuthController &auth() const { return scope->authController(); }
    [[nodiscard]] QString snack() const
    {
        // Empty when the snack frame does not exist or is hidden.
        auto *frame = window.findChild<QFrame *>(QStringLiteral("appSnack"));
        if (!frame || !frame->isVisible())
            return {};
        return frame->findChild<QLabel *>(QStringLiteral("appSnackText"))->text();
    }
    // On success the app is sent to "/home", and the router may move it on, to "/cambia-password"
    // or "/ambiente" as tests expect.
    bool signIn(const QString &email, const QString &password = kPassword)
    {
        const bool ok = test::await(auth().login(email, password));
        if (ok)
            app->router().go(QStringLiteral("/home"));
        settle();
        return ok;
    }
    bool goesTo(const QString &where) const
    {
        return waitFor([&] { return path() == where; });
    }

    // Members are destroyed in reverse order, so the window, with anything still parented to it,
    // goes before the server and the platform.
    test::TestPlatform platform;
    devserver::DevServer server;
    QWidget window;
    StateScope *scope = nullptr;
    SessionShellServices *services = nullptr;
    HaccpApp *app = nullptr;
};

// The last mail the stand-in would have sent to that address.
QJsonObject lastMail(devserver::DevServer &server, const QString &to)
{
    const auto mails = devserver::posta::perIndirizzo(server.store(), to);
    return mails.isEmpty() ? QJsonObject() : mails.last();
}

} // namespace

class AccountScreensTest : public QObject {
    Q_OBJECT
private slots:
    // ---- registration ----

    // No control of the login screen leads to the form: the link "haccp://registrazione" does.
    void registrazione_openedByItsLink()
    {
        AccountApp app;
        QCOMPARE(app.path(), QStringLiteral("/login"));
        // A callback link carrying a token must not move a signed-out user away from the login.
        app.platform.appLinks().send(QUrl(QStringLiteral("haccp://google-callback?token=x")));
        QCOMPARE(app.path(), QStringLiteral("/login"));
        app.platform.appLinks().send(QUrl(QStringLiteral("haccp://registrazione")));
        QVERIFY(app.goesTo(QStringLiteral("/registrazione")));
        QVERIFY(app.signIn(kManager));
        // Once signed in, the registration link is refused and the app stays at "/home".
        app.platform.appLinks().send(QUrl(QStringLiteral("haccp://registrazione")));
        QVERIFY(app.goesTo(QStringLiteral("/home")));
    }

    void registrazione_fieldRules_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("nome");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        // An empty string marks a field with no error; a missing label also reads as empty through
        // text().
        QTest::addColumn<QStringList>("errors"); // locale, nome, email, password
        const QString ok = QStringLiteral("ok@prova.it");
        QTest::newRow("all empty") << "" << "" << "" << ""
                                   << QStringList{"Serve il nome del locale", "Serve il tuo nome", "Serve un indirizzo email valido",
                                                  "Almeno 8 caratteri"};
        // The venue is trimmed before checking, so " B " is one letter and refused, while "Bo"
        // with two passes.
        QTest::newRow("one-letter venue") << " B " << "Io" << ok << "12345678" << QStringList{"Serve il nome del locale", "", "", ""};
        QTest::newRow("two-letter venue, blank name") << "Bo" << "   " << ok << "12345678" << QStringList{"", "Serve il tuo nome", "", ""};
        QTest::newRow("no dot") << "Bar" << "Io" << "io@prova" << "12345678" << QStringList{"", "", "Serve un indirizzo email valido", ""};
        QTest::newRow("no at") << "Bar" << "Io" << "io.prova.it" << "12345678" << QStringList{"", "", "Serve un indirizzo email valido", ""};
        QTest::newRow("seven characters") << "Bar" << "Io" << ok << "1234567" << QStringList{"", "", "", "Almeno 8 caratteri"};
    }
    void registrazione_fieldRules()
    {
        QFETCH(QString, locale);
        QFETCH(QString, nome);
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(QStringList, errors);
        AccountApp app;
        app.app->router().go(QStringLiteral("/registrazione"));
        settle();
        QVERIFY(app.find<RegistrazioneScreen>(QStringLiteral("RegistrazioneScreen")));
        app.field(QStringLiteral("regLocale"))->setText(locale);
        app.field(QStringLiteral("regNome"))->setText(nome);
        app.field(QStringLiteral("regEmail"))->setText(email);
        app.field(QStringLiteral("regPassword"))->setText(password);
        // Clearing the record before the click makes the final check prove that the click sent
        // nothing.
        app.server.clearReceived();
        app.click(QStringLiteral("regCrea"));
        settle();
        QStringList shown;
        for (const char *name : {"regLocaleErrore", "regNomeErrore", "regEmailErrore", "regPasswordErrore"})
            shown.append(app.text(QLatin1String(name)));
        QCOMPARE(shown, errors);
        QVERIFY(app.server.received().isEmpty());
    }

    // Edges that pass: an address whose last dot has one letter after it, eight blanks.
    void registrazione_createsTheVenueAndSignsIn()
    {
        AccountApp app;
        app.app->router().go(QStringLiteral("/registrazione"));
        settle();
        app.field(QStringLiteral("regLocale"))->setText(QStringLiteral("  Bar Sport "));
        app.field(QStringLiteral("regNome"))->setText(QStringLiteral(" Lucia "));
        // Unlike the reset sheet's rule, registration accepts one letter after the last dot. The
        // eight blanks pass as a password and are sent untrimmed, while the other fields are
        // trimmed.
        app.field(QStringLiteral("regEmail"))->setText(QStringLiteral(" lucia@bar.s "));
        app.field(QStringLiteral("regPassword"))->setText(QStringLiteral("        "));
        // Return in the password field submits the form like the create button.
        QTest::keyClick(app.field(QStringLiteral("regPassword")), Qt::Key_Return);
        // A new manager goes on to the welcome wizard.
        QVERIFY(app.goesTo(QStringLiteral("/benvenuto")));
        const auto sent = app.server.received(QStringLiteral("POST"), QStringLiteral("/auth/registrazione"));
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().jsonObject(),
                 (QJsonObject{{QStringLiteral("locale"), QStringLiteral("Bar Sport")}, {QStringLiteral("nome"), QStringLiteral("Lucia")},
                              {QStringLiteral("email"), QStringLiteral("lucia@bar.s")}, {QStringLiteral("password"), QStringLiteral("        ")}}));
        // The new account is a manager whose environment carries the trimmed venue name.
        QCOMPARE(app.auth().state().user->role, QStringLiteral("manager"));
        QCOMPARE(app.auth().state().user->environmentName, QStringLiteral("Bar Sport"));
        QVERIFY(app.find(QStringLiteral("BenvenutoScreen")));
    }

    void registrazione_refused_showsTheServersSentence()
    {
        AccountApp app;
        app.app->router().go(QStringLiteral("/registrazione"));
        settle();
        app.field(QStringLiteral("regLocale"))->setText(QStringLiteral("Bar"));
        app.field(QStringLiteral("regNome"))->setText(QStringLiteral("Io"));
        // The manager's e-mail is taken, so the server refuses.
        app.field(QStringLiteral("regEmail"))->setText(kManager);
        app.field(QStringLiteral("regPassword"))->setText(QStringLiteral("12345678"));
        app.click(QStringLiteral("regCrea"));
        auto *screen = app.find<RegistrazioneScreen>(QStringLiteral("RegistrazioneScreen"));
        // While the request runs, regHoAccount is disabled and the router refuses to go back, so
        // the path stays.
        QVERIFY(screen->busy());
        QVERIFY(!app.button(QStringLiteral("regHoAccount"))->isEnabled());
        QVERIFY(!app.app->router().back());
        QCOMPARE(app.path(), QStringLiteral("/registrazione"));
        QVERIFY(waitFor([&] { return !screen->busy(); }));
        QCOMPARE(app.find<RigaErrore>(QStringLiteral("regErrore"))->message(), QStringLiteral("Esiste già un account con questa email."));
        QCOMPARE(app.path(), QStringLiteral("/registrazione"));
        // The privacy notice of the stored server, and back to the login.
        emit app.find<QLabel>(QStringLiteral("regPrivacy"))->linkActivated(QStringLiteral("privacy"));
        QCOMPARE(app.platform.urlOpener().last().toString(), app.server.baseUrl() + QStringLiteral("/privacy"));
        QVERIFY(app.app->router().back());
        QVERIFY(app.goesTo(QStringLiteral("/login")));
        app.app->router().go(QStringLiteral("/registrazione"));
        app.click(QStringLiteral("regHoAccount"));
        QVERIFY(app.goesTo(QStringLiteral("/login")));
        // A base that ends in a slash gets no doubled slash.
        QCOMPARE(RegistrazioneScreen::privacyAddress(QStringLiteral("https://x.it/")), QStringLiteral("https://x.it/privacy"));
    }

    // ---- password reset ----

    void recupero_emailRule_data()
    {
        QTest::addColumn<QString>("email");
        // These rules are stricter than registration's: one '@', no blanks, and at least two
        // letters after the dot. An unknown address gets the same confirmation as a registered
        // one.
        QTest::addColumn<QString>("sent"); // empty: refused, nothing sent
        QTest::newRow("blanks around") << "  titolare@prova.it " << "titolare@prova.it";
        QTest::newRow("no dot after the at") << "titolare@prova" << "";
        QTest::newRow("second at") << "a@b@prova.it" << "";
        QTest::newRow("one letter after the dot") << "lucia@bar.s" << "";
        QTest::newRow("digits after the dot") << "lucia@bar.12" << "";
        QTest::newRow("blank inside") << "luc ia@bar.it" << "";
        QTest::newRow("unknown address, same confirmation") << "nessuno@prova.it" << "nessuno@prova.it";
    }
    void recupero_emailRule()
    {
        QFETCH(QString, email);
        QFETCH(QString, sent);
        AccountApp app;
        app.field(QStringLiteral("loginEmail"))->setText(email);
        app.click(QStringLiteral("loginPasswordDimenticata"));
        settle();
        auto *sheet = app.window.findChild<Recupero *>();
        QVERIFY(sheet);
        // The login field's text is carried into the sheet trimmed.
        QCOMPARE(app.field(QStringLiteral("recuperoEmail"))->text(), email.trimmed());
        QCOMPARE(app.text(QStringLiteral("recuperoTitolo")), QStringLiteral("Password dimenticata"));
        app.server.clearReceived();
        app.click(QStringLiteral("recuperoInvia"));
        // A refused address shows the local message, stays on the e-mail step and sends nothing.
        if (sent.isEmpty()) {
            settle();
            QCOMPARE(sheet->message(), QStringLiteral("Scrivi un indirizzo valido."));
            QVERIFY(!sheet->codeStep());
            QVERIFY(app.server.received().isEmpty());
            return;
        }
        QVERIFY(waitFor([&] { return sheet->codeStep(); }));
        // The request carries the trimmed address. Afterwards the e-mail is locked and the code
        // field shows.
        QCOMPARE(app.server.received().last().jsonObject().value(QStringLiteral("email")).toString(), sent);
        QCOMPARE(sheet->message(), QStringLiteral("Se l'indirizzo è registrato, il codice è partito. Controlla la posta, anche nello spam."));
        QCOMPARE(app.text(QStringLiteral("recuperoTitolo")), QStringLiteral("Scrivi il codice"));
        QVERIFY(!app.field(QStringLiteral("recuperoEmail"))->isEnabled());
        QVERIFY(app.field(QStringLiteral("recuperoCodice"))->isVisible());
    }

    void recupero_codeStepRules()
    {
        AccountApp app;
        app.click(QStringLiteral("loginPasswordDimenticata"));
        settle();
        auto *sheet = app.window.findChild<Recupero *>();
        QCOMPARE(app.field(QStringLiteral("recuperoEmail"))->text(), QString());
        app.field(QStringLiteral("recuperoEmail"))->setText(kManager);
        app.click(QStringLiteral("recuperoInvia"));
        QVERIFY(waitFor([&] { return sheet->codeStep(); }));
        // The sheet grows with its second step instead of scrolling it.
        QVERIFY(sheet->hasHeightForWidth());
        QVERIFY(waitFor([&] { return sheet->height() >= sheet->heightForWidth(sheet->width()); }));

        // Focused and still empty, the centred code field shows its hint (more than the cursor).
        QLineEdit *code = app.field(QStringLiteral("recuperoCodice"));
        // Activating the window lets the code field receive focus, which the following wait needs.
        QApplication::setActiveWindow(&app.window);
        QVERIFY(waitFor([&] { return code->hasFocus(); }));
        // A cursor alone marks only a column or two, so more than 30 columns of ink mean the hint
        // is drawn.
        QVERIFY(inkColumns(code->grab().toImage()) > 30);

        // Digits only, at most six.
        QTest::keyClicks(code, QStringLiteral("12a3-4 5678"));
        QCOMPARE(code->text(), QStringLiteral("123456"));
        // A click selects the whole code: typing again replaces it.
        QTest::mouseClick(code, Qt::LeftButton, {}, QPoint(code->width() / 3, code->height() / 2));
        QVERIFY(waitFor([&] { return code->selectedText() == QStringLiteral("123456"); }));
        QTest::keyClicks(code, QStringLiteral("654321"));
        QCOMPARE(code->text(), QStringLiteral("654321"));
        // Five digits break the length rule. Then six digits with a seven-character password break
        // the password rule. Both are checked locally, as the empty record shows.
        code->clear();
        QTest::keyClicks(code, QStringLiteral("12345"));
        app.field(QStringLiteral("recuperoPassword"))->setText(QStringLiteral("password-nuova"));
        app.server.clearReceived();
        app.click(QStringLiteral("recuperoInvia"));
        QCOMPARE(sheet->message(), QStringLiteral("Il codice è di sei cifre."));
        QTest::keyClicks(code, QStringLiteral("6"));
        app.field(QStringLiteral("recuperoPassword"))->setText(QStringLiteral("1234567"));
        app.click(QStringLiteral("recuperoInvia"));
        QCOMPARE(sheet->message(), QStringLiteral("La password deve avere almeno otto caratteri."));
        QVERIFY(app.server.received().isEmpty());

        // A wrong code: the server's sentence in the message box, the fields kept.
        app.field(QStringLiteral("recuperoPassword"))->setText(QStringLiteral("        "));
        const QString right = lastMail(app.server, kManager).value(QStringLiteral("code")).toString();
        code->setText(right == QLatin1String("000000") ? QStringLiteral("000001") : QStringLiteral("000000"));
        app.click(QStringLiteral("recuperoInvia"));
        // During the request the sheet is busy and recuperoIndietro is disabled.
        QVERIFY(sheet->busy());
        QVERIFY(!app.button(QStringLiteral("recuperoIndietro"))->isEnabled());
        QVERIFY(waitFor([&] { return !sheet->busy(); }));
        QCOMPARE(sheet->message(), QStringLiteral("Codice non valido o scaduto: chiedine uno nuovo."));
        // The wrong code stays in its field, and no snack appears.
        QVERIFY(!code->text().isEmpty());
        QVERIFY(app.snack().isEmpty());

        // Back to the e-mail: editable again, code and password emptied, no message.
        app.click(QStringLiteral("recuperoIndietro"));
        QVERIFY(!sheet->codeStep());
        QVERIFY(app.field(QStringLiteral("recuperoEmail"))->isEnabled());
        QCOMPARE(code->text(), QString());
        QCOMPARE(app.window.findChild<QLineEdit *>(QStringLiteral("recuperoPassword"))->text(), QString());
        QCOMPARE(sheet->message(), QString());
        QVERIFY(!app.find<QLabel>(QStringLiteral("recuperoMessaggio")));
    }

    // Ask the code, read it from the stand-in's mail, set the password, sign in with it.
    void recupero_endToEnd()
    {
        // Captures the client's log for the whole test, so the secrets can be searched for at the
        // end.
        test::LogCapture log;
        AccountApp app;
        app.field(QStringLiteral("loginEmail"))->setText(QStringLiteral(" titolare@prova.it "));
        app.click(QStringLiteral("loginPasswordDimenticata"));
        settle();
        auto *sheet = app.window.findChild<Recupero *>();
        app.click(QStringLiteral("recuperoInvia"));
        QVERIFY(waitFor([&] { return sheet->codeStep(); }));
        const QString code = lastMail(app.server, kManager).value(QStringLiteral("code")).toString();
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9]{6}$")).match(code).hasMatch());
        app.field(QStringLiteral("recuperoCodice"))->setText(code);
        app.field(QStringLiteral("recuperoPassword"))->setText(QStringLiteral("Nuova-Password-1"));
        // QPointer becomes null if closing deletes the sheet, so the wait accepts either deletion
        // or hiding.
        QPointer<Recupero> watched(sheet);
        app.click(QStringLiteral("recuperoInvia"));
        QVERIFY(waitFor([&] { return !watched || !watched->isVisible(); }));
        QVERIFY(waitFor([&] { return app.snack() == QLatin1String("Password cambiata. Ora puoi entrare."); }));
        const auto confirm = app.server.received(QStringLiteral("POST"), QStringLiteral("/auth/password-reset/confirm"));
        // The confirmation carries the account's e-mail, the mailed code and the new password
        // under these keys.
        QCOMPARE(confirm.last().jsonObject(),
                 (QJsonObject{{QStringLiteral("email"), kManager}, {QStringLiteral("code"), code},
                              {QStringLiteral("newPassword"), QStringLiteral("Nuova-Password-1")}}));

        // The old password no longer works, and the new one does.
        QVERIFY(!test::await(app.auth().login(kManager, kPassword)));
        QVERIFY(app.signIn(kManager, QStringLiteral("Nuova-Password-1")));
        QVERIFY(app.goesTo(QStringLiteral("/home")));
        // The code is spent.
        QVERIFY_THROWS_EXCEPTION(ApiError, test::await(app.scope->haccpApi()->rifaiPassword(code, kManager, QStringLiteral("Altra-Password-2"))));
        // Nothing secret reaches the client's log, failures included.
        QVERIFY(!log.lines().isEmpty());
        for (const QString &secret : {code, QStringLiteral("Nuova-Password-1"), QStringLiteral("Altra-Password-2"), kPassword,
                                      app.scope->authStorage().token().value_or(QStringLiteral("-"))})
            QVERIFY2(!log.contains(secret), qPrintable(secret));
    }

    // ---- password change ----

    void cambiaPassword_checksInOrder_data()
    {
        QTest::addColumn<QString>("mail");
        QTest::addColumn<QString>("nuova");
        QTest::addColumn<QString>("ripeti");
        QTest::addColumn<QString>("error");
        // Checks run in a fixed order, and the first failure is the only message. The mail
        // password must be present, the new one must have at least eight characters, the two new
        // entries must be equal, and the new one must differ from the mail's.
        QTest::newRow("all empty") << "" << "" << "" << "Scrivi la password che ti è arrivata per mail.";
        QTest::newRow("seven characters twice") << "mail" << "1234567" << "1234567" << "La password nuova deve avere almeno 8 caratteri.";
        // A trailing blank is not trimmed, so the two entries differ.
        QTest::newRow("trailing blank differs") << "mail" << "12345678" << "12345678 " << "Le due password nuove non sono uguali.";
        QTest::newRow("same as the mail's") << "12345678" << "12345678" << "12345678" << "Scegline una diversa da quella della mail.";
        // Both length and equality fail here; length wins because it is checked first.
        QTest::newRow("short and different: length first") << "m" << "123" << "456" << "La password nuova deve avere almeno 8 caratteri.";
        QTest::newRow("fine") << "mail" << "12345678" << "12345678" << "";
    }
    void cambiaPassword_checksInOrder()
    {
        QFETCH(QString, mail);
        QFETCH(QString, nuova);
        QFETCH(QString, ripeti);
        QFETCH(QString, error);
        // controlla returns no value when everything passes, which value_or turns into the empty
        // string expected by "fine".
        QCOMPARE(CambiaPasswordScreen::controlla(mail, nuova, ripeti).value_or(QString()), error);
    }

    void cambiaPassword_heldThereUntilChosen()
    {
        AccountApp app;
        QVERIFY(app.signIn(kProvvisorio));
        QVERIFY(app.goesTo(QStringLiteral("/cambia-password")));
        // The greeting uses the first word of the trimmed name.
        QCOMPARE(app.text(QStringLiteral("cpTitolo")), QStringLiteral("Ciao Mario, scegli la tua password"));
        // Any other route sends the user back while a password must still be chosen.
        app.app->router().go(QStringLiteral("/temperature"));
        QVERIFY(app.goesTo(QStringLiteral("/cambia-password")));

        // Checked before anything is sent.
        app.server.clearReceived();
        app.click(QStringLiteral("cpSalva"));
        QCOMPARE(app.text(QStringLiteral("cpErrore")), QStringLiteral("Scrivi la password che ti è arrivata per mail."));
        QVERIFY(app.server.received().isEmpty());

        // A wrong mail password: the server's sentence, the user stays.
        app.field(QStringLiteral("cpMail"))->setText(QStringLiteral("sbagliata"));
        app.field(QStringLiteral("cpNuova"))->setText(QStringLiteral("Mia-Password-9"));
        app.field(QStringLiteral("cpRipeti"))->setText(QStringLiteral("Mia-Password-9"));
        app.click(QStringLiteral("cpSalva"));
        // While saving, the button shows "Salvo…" and cpEsci is disabled; afterwards the label
        // returns.
        QCOMPARE(app.button(QStringLiteral("cpSalva"))->text(), QStringLiteral("Salvo…"));
        QVERIFY(!app.button(QStringLiteral("cpEsci"))->isEnabled());
        QVERIFY(waitFor([&] { return app.text(QStringLiteral("cpErrore")) == QStringLiteral("La password attuale non è corretta."); }));
        QCOMPARE(app.path(), QStringLiteral("/cambia-password"));
        QCOMPARE(app.button(QStringLiteral("cpSalva"))->text(), QStringLiteral("Salva ed entra"));

        app.field(QStringLiteral("cpMail"))->setText(kPassword);
        // Return in cpRipeti submits the form.
        QTest::keyClick(app.field(QStringLiteral("cpRipeti")), Qt::Key_Return);
        QVERIFY(app.goesTo(QStringLiteral("/home")));
        QCOMPARE(app.server.received(QStringLiteral("POST"), QStringLiteral("/auth/change-password")).last().jsonObject(),
                 (QJsonObject{{QStringLiteral("current_password"), kPassword}, {QStringLiteral("new_password"), QStringLiteral("Mia-Password-9")}}));
        // The must-change flag is cleared in the auth state, in the stored user and on the server.
        QVERIFY(!app.auth().state().user->deveCambiarePassword);
        QVERIFY(!app.scope->authStorage().user()->deveCambiarePassword);
        QVERIFY(!app.server.store().userByEmail(kProvvisorio)->deveCambiarePassword);
    }

    void cambiaPassword_esciSignsOutAndSendsNothing()
    {
        AccountApp app;
        QVERIFY(app.signIn(kProvvisorio));
        QVERIFY(app.goesTo(QStringLiteral("/cambia-password")));
        // A filled field makes no difference: cpEsci signs out without sending the change.
        app.field(QStringLiteral("cpMail"))->setText(kPassword);
        app.server.clearReceived();
        app.click(QStringLiteral("cpEsci"));
        QVERIFY(app.goesTo(QStringLiteral("/login")));
        QVERIFY(!app.auth().state().user);
        QVERIFY(app.server.received(QStringLiteral("POST"), QStringLiteral("/auth/change-password")).isEmpty());
    }

    // ---- keyboard ----

    void login_emailHasTheFocusAtStartAndAfterSigningOut()
    {
        AccountApp app;
        QVERIFY(app.goesTo(QStringLiteral("/login")));
        // The login e-mail field must have focus on its own, and keys typed at the focus must land
        // in it.
        QVERIFY(waitFor([&] { return app.field(QStringLiteral("loginEmail")) && app.window.focusWidget() == app.field(QStringLiteral("loginEmail")); }));
        QTest::keyClicks(app.window.focusWidget(), kManager);
        QCOMPARE(app.field(QStringLiteral("loginEmail"))->text(), kManager);

        QVERIFY(app.signIn(kManager));
        QVERIFY(app.goesTo(QStringLiteral("/home")));
        // After logging out, focus returns to the same field.
        test::await(app.auth().logout());
        QVERIFY(app.goesTo(QStringLiteral("/login")));
        QVERIFY(waitFor([&] { return app.field(QStringLiteral("loginEmail")) && app.window.focusWidget() == app.field(QStringLiteral("loginEmail")); }));
    }

    // ---- environment choice ----

    void ambiente_keyboardAlone_data()
    {
        // Each key list must end by entering environment 2, starting from focus on ambiente_1. In
        // the third row the Down presses go 1 → 2 → 3 and stay on 3, then Up gives 2, so moving
        // down stops at the last row.
        QTest::addColumn<QList<Qt::Key>>("keys");
        QTest::newRow("Tab, Enter") << QList<Qt::Key>{Qt::Key_Tab, Qt::Key_Return};
        QTest::newRow("Down, Enter") << QList<Qt::Key>{Qt::Key_Down, Qt::Key_Enter};
        QTest::newRow("Down past the end, Up, Enter") << QList<Qt::Key>{Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Up, Qt::Key_Return};
        // Space on the focused row enters it, just as Enter does.
        QTest::newRow("Tab, Space") << QList<Qt::Key>{Qt::Key_Tab, Qt::Key_Space};
    }
    void ambiente_keyboardAlone()
    {
        QFETCH(QList<Qt::Key>, keys);
        AccountApp app;
        QVERIFY(app.signIn(kAdmin));
        QVERIFY(app.goesTo(QStringLiteral("/ambiente")));
        QVERIFY(waitFor([&] { return app.button(QStringLiteral("ambiente_3")) != nullptr; }));
        // The focus starts on the first row, shown by its border.
        QVERIFY(waitFor([&] { return app.button(QStringLiteral("ambiente_1")) && app.window.focusWidget() == app.button(QStringLiteral("ambiente_1")); }));
        for (Qt::Key key : keys)
            app.press(key);
        QVERIFY(app.goesTo(QStringLiteral("/home")));
        QCOMPARE(app.scope->currentEnvId().value(), std::optional<qint64>(2));
    }

    // After the rows "Esci" comes, in sight and with the focus shown.
    void ambiente_tabReachesEsciAfterTheRows()
    {
        AccountApp app;
        QVERIFY(app.signIn(kAdmin));
        QVERIFY(app.goesTo(QStringLiteral("/ambiente")));
        QVERIFY(waitFor([&] { return app.button(QStringLiteral("ambiente_1")) && app.window.focusWidget() == app.button(QStringLiteral("ambiente_1")); }));
        // Two Tabs from the first row reach ambiente_3, and a third reaches saEsci. Moving focus
        // signs nothing out.
        app.press(Qt::Key_Tab);
        app.press(Qt::Key_Tab);
        QCOMPARE(app.window.focusWidget(), app.button(QStringLiteral("ambiente_3")));
        app.press(Qt::Key_Tab);
        QCOMPARE(app.window.focusWidget(), app.button(QStringLiteral("saEsci")));
        QVERIFY(app.button(QStringLiteral("saEsci"))->isVisible());
        QVERIFY(app.auth().state().user);
    }

    void ambiente_listAndChoice()
    {
        AccountApp app;
        // Environment 3 is inactive, so it gets no row. Environment 2's name is "Laboratorio "
        // repeated 167 times, 2,004 characters.
        app.server.store().environment(3)->isActive = false;
        app.server.store().environment(2)->name = QStringLiteral("Laboratorio ").repeated(167);
        // Entered last on this device, though not first in the list.
        test::await(app.scope->authStorage().setSelectedEnvironmentId(2));
        QVERIFY(app.signIn(kAdmin));
        QVERIFY(app.goesTo(QStringLiteral("/ambiente")));
        QVERIFY(waitFor([&] { return app.button(QStringLiteral("ambiente_1")) != nullptr; }));
        QCOMPARE(app.text(QStringLiteral("saTitolo")), QStringLiteral("Ciao Anna"));
        QVERIFY(!app.button(QStringLiteral("ambiente_3")));
        // Only the row stored as last entered carries the ambienteUltimo marker.
        QVERIFY(!app.button(QStringLiteral("ambiente_1"))->findChild<QLabel *>(QStringLiteral("ambienteUltimo")));
        QCOMPARE(app.button(QStringLiteral("ambiente_2"))->findChild<QLabel *>(QStringLiteral("ambienteUltimo"))->text(),
                 QStringLiteral("L'ultimo in cui sei entrato"));
        // A 2,000-character name is cut, and its card stays inside the window.
        QWidget *lungo = app.button(QStringLiteral("ambiente_2"));
        // The long name ends in U+2026, the ellipsis character.
        QVERIFY(lungo->findChild<QLabel *>(QStringLiteral("ambienteNome"))->text().endsWith(QChar(0x2026)));
        QVERIFY(app.window.rect().contains(QRect(lungo->mapTo(&app.window, QPoint(0, 0)), lungo->size())));

        app.click(QStringLiteral("ambiente_1"));
        QVERIFY(app.goesTo(QStringLiteral("/home")));
        // Clicking a row stores it as the selected environment and marks the environment as
        // chosen.
        QCOMPARE(app.scope->authStorage().selectedEnvironmentId(), std::optional<qint64>(1));
        QVERIFY(app.scope->ambienteScelto().value());
    }

    void ambiente_singleActiveIsEnteredOncePerVisit()
    {
        AccountApp app;
        // Only environment 2 remains active.
        app.server.store().environment(1)->isActive = false;
        app.server.store().environment(3)->isActive = false;
        // The list is held back until the preferences are broken: the screen may open while
        // signing in is still being awaited.
        devserver::DevServer::Scripted held;
        QJsonArray all;
        for (const devserver::EnvironmentRecord &env : app.server.store().environments())
            all.append(app.server.store().environmentJson(env));
        held.body = QJsonObject{{QStringLiteral("ok"), true}, {QStringLiteral("environments"), all}};
        // The test's own comment says this answer is held until releaseHeld(), once, so the
        // preferences can be broken while the screen waits.
        held.delayMs = -1;
        held.times = 1;
        app.server.script(QStringLiteral("GET"), QStringLiteral("/admin/environments"), held);
        QVERIFY(test::await(app.auth().login(kAdmin, kPassword)));
        // The choice cannot be stored: the entry fails once and the card stays to be tapped.
        const QString prefs = QFileInfo(app.scope->authStorage().preferences().filePath()).absoluteFilePath();
        // Putting a directory where the preferences file was makes storing the choice fail.
        QVERIFY(QFile::remove(prefs));
        QVERIFY(QDir().mkdir(prefs));
        app.app->router().go(QStringLiteral("/home"));
        QVERIFY(app.goesTo(QStringLiteral("/ambiente")));
        QVERIFY(waitFor([&] { return !app.server.received(QStringLiteral("GET"), QStringLiteral("/admin/environments")).isEmpty(); }));
        app.server.releaseHeld();
        // With a single active environment the screen tries to enter it on its own, and the failed
        // store shows this error.
        QVERIFY(waitFor([&] { return app.text(QStringLiteral("saErrore")) == QStringLiteral("Non riesco ad aprire «Beta». Riprova."); }));
        settle();
        // The list is read only once: the failure does not trigger another load or another
        // attempt.
        QCOMPARE(app.server.received(QStringLiteral("GET"), QStringLiteral("/admin/environments")).size(), 1);
        // The card and Esci stay usable, and the path stays on "/ambiente".
        QVERIFY(app.button(QStringLiteral("ambiente_2"))->isEnabled());
        QVERIFY(app.button(QStringLiteral("saEsci"))->isEnabled());
        QCOMPARE(app.path(), QStringLiteral("/ambiente"));

        // With the directory gone the store works again, and tapping the card enters environment
        // 2.
        QVERIFY(QDir().rmdir(prefs));
        app.click(QStringLiteral("ambiente_2"));
        QVERIFY(app.goesTo(QStringLiteral("/home")));
        QCOMPARE(app.scope->currentEnvId().value(), std::optional<qint64>(2));
    }

    void ambiente_emptyAndFailedLists()
    {
        AccountApp app;
        // No environment is active, and the first list read answers 500 once.
        for (qint64 id : {1, 2, 3})
            app.server.store().environment(id)->isActive = false;
        devserver::DevServer::Scripted failure;
        failure.status = 500;
        failure.times = 1;
        app.server.script(QStringLiteral("GET"), QStringLiteral("/admin/environments"), failure);
        QVERIFY(app.signIn(kAdmin));
        QVERIFY(app.goesTo(QStringLiteral("/ambiente")));
        QVERIFY(waitFor([&] { return app.text(QStringLiteral("saErroreElenco")) == QLatin1String("Non riesco a leggere gli ambienti."); }));
        QVERIFY(app.button(QStringLiteral("saEsci"))->isEnabled());
        // Retrying shows the loading state, then the empty-list message, since the second read
        // succeeds with nothing active.
        app.click(QStringLiteral("saRiprova"));
        QVERIFY(app.find(QStringLiteral("saCaricamento")));
        QVERIFY(waitFor([&] { return app.text(QStringLiteral("saNessuno")) == QStringLiteral("Non c'è nessun ambiente attivo."); }));
        // Esci still leads back to the login.
        app.click(QStringLiteral("saEsci"));
        QVERIFY(app.goesTo(QStringLiteral("/login")));
    }
};

QTEST_MAIN(AccountScreensTest)
#include "tst_account_screens.moc"
