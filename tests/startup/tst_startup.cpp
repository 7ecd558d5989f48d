/*
 * Drives the startup sequence through avviaApplicazione using a test platform and injected
 * AvvioOptions. apriArchivio replaces the opening of the preferences store, and creaServizi
 * replaces the shell services. The tests cover the error page and its Riprova button, the opening
 * timeout measured on the test clock, the hold on requests until the first frame, and the single
 * user refresh that hold releases. They also cover appMain's log line, its window title and Qt's
 * Italian texts. Bootstrap's fase ends in Errore or Aperto, and the aperto and pronto signals are
 * used when the application opens after the call returns.
 */
#include "app.h"
#include "core/router/app_router.h"
#include "core/auth/auth_storage.h"
#include "core/errors.h"
#include "core/platform/preferences.h"
#include "core/state/state_scope.h"
#include "core/utils/app_log.h"
#include "core/utils/primo_frame.h"
#include "main.h"
#include "support/fake_shell_services.h"
#include "support/test_platform.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace haccp;
using test::settle;

namespace {

// The text of the bootStatus label, or an empty string when there is no such label.
QString status(const QWidget &window)
{
    auto *label = window.findChild<QLabel *>(QStringLiteral("bootStatus"));
    return label ? label->text() : QString();
}

// False both when no widget has that name and when it is hidden.
bool visible(const QWidget &window, const QString &name)
{
    auto *w = window.findChild<QWidget *>(name);
    return w && w->isVisible();
}

} // namespace

class StartupTest : public QObject {
    Q_OBJECT
private slots:
    void failedOpening_showsError_andRiprovaTriesAgain()
    {
        test::TestPlatform tp;
        QWidget window;
        window.resize(800, 600);
        int attempts = 0;
        AvvioOptions options;
        // The first two attempts throw StorageError; the third opens the real preferences store.
        options.apriArchivio = [&]() -> QCoro::Task<std::unique_ptr<Preferences>> {
            ++attempts;
            if (attempts < 3)
                throw StorageError(QStringLiteral("Disco non disponibile"));
            co_return co_await Preferences::open(tp.platform().appSupportDir, &tp.secrets(), AuthStorage::secretKeys());
        };
        Bootstrap *boot = avviaApplicazione(&window, tp.platform(), options);
        window.show();
        settle();
        QCOMPARE(boot->fase(), Bootstrap::Fase::Errore);
        QCOMPARE(status(window), QStringLiteral("Errore inizializzazione"));
        // The message of the thrown StorageError is what the bootError label shows.
        QCOMPARE(window.findChild<QLabel *>(QStringLiteral("bootError"))->text(), QStringLiteral("Disco non disponibile"));
        QVERIFY(visible(window, QStringLiteral("bootRiprova")));

        // Each failed attempt shows the failure again.
        QTest::mouseClick(window.findChild<QPushButton *>(QStringLiteral("bootRiprova")), Qt::LeftButton);
        settle();
        // Each click on Riprova starts exactly one more attempt.
        QCOMPARE(attempts, 2);
        QCOMPARE(status(window), QStringLiteral("Errore inizializzazione"));

        QTest::mouseClick(window.findChild<QPushButton *>(QStringLiteral("bootRiprova")), Qt::LeftButton);
        settle();
        QCOMPARE(attempts, 3);
        QCOMPARE(boot->fase(), Bootstrap::Fase::Aperto);
        QVERIFY(boot->app() && boot->app()->isVisible());
        // Once the application opens, the boot page is hidden.
        QVERIFY(!visible(window, QStringLiteral("bootPage")));
    }

    void slowStore_timesOutAfterSixSeconds()
    {
        test::TestPlatform tp;
        QWidget window;
        int attempts = 0;
        AvvioOptions options;
        options.apriArchivio = [&]() -> QCoro::Task<std::unique_ptr<Preferences>> {
            ++attempts;
            // The first attempt takes 10000 ms of test clock and every later one takes 100 ms, so
            // only the first overruns the timeout.
            const int delay = attempts == 1 ? 10'000 : 100;
            co_await sleepFor(tp.clock(), delay);
            co_return co_await Preferences::open(tp.platform().appSupportDir, &tp.secrets(), AuthStorage::secretKeys());
        };
        Bootstrap *boot = avviaApplicazione(&window, tp.platform(), options);
        window.show();
        settle();
        // At 5999 ms the page still shows loading, and the extra millisecond at 6000 switches it
        // to the error.
        tp.clock().advance(5999);
        settle();
        QCOMPARE(status(window), QStringLiteral("Caricamento…"));
        QVERIFY(!visible(window, QStringLiteral("bootRiprova")));
        tp.clock().advance(1);
        settle();
        QCOMPARE(status(window), QStringLiteral("Errore inizializzazione"));
        QVERIFY(!window.findChild<QLabel *>(QStringLiteral("bootError"))->text().isEmpty());
        // The late answer of the first attempt changes nothing.
        tp.clock().advance(5000);
        settle();
        QCOMPARE(boot->fase(), Bootstrap::Fase::Errore);

        QTest::mouseClick(window.findChild<QPushButton *>(QStringLiteral("bootRiprova")), Qt::LeftButton);
        // The status goes back to loading at the click itself, before any events are settled.
        QCOMPARE(status(window), QStringLiteral("Caricamento…"));
        tp.clock().advance(100);
        settle();
        QCOMPARE(boot->fase(), Bootstrap::Fase::Aperto);
    }

    void userRefresh_onceAfterFirstFrame_onlyWithToken_data()
    {
        QTest::addColumn<bool>("token");
        QTest::addColumn<int>("refreshes");
        QTest::newRow("token stored") << true << 1;
        QTest::newRow("no token") << false << 0;
    }
    void userRefresh_onceAfterFirstFrame_onlyWithToken()
    {
        QFETCH(bool, token);
        QFETCH(int, refreshes);
        test::TestPlatform tp;
        {
            // The block scope releases the preferences and storage before startup opens the store
            // itself.
            auto prefs = tp.openPreferences();
            AuthStorage storage(*prefs);
            if (token)
                test::await(storage.setToken(QStringLiteral("t0k3n")));
            test::await(storage.setUser(test::makeUser(QStringLiteral("manager"))));
        }
        QWidget window;
        window.resize(1280, 720);
        test::FakeShellServices *services = nullptr;
        AvvioOptions options;
        // Keeps the services pointer so the test can count refreshes; the widget w is passed to
        // the services' constructor.
        options.creaServizi = [&](StateScope &, QWidget *w) -> ShellServices * {
            services = new test::FakeShellServices(w);
            services->signedIn = test::makeUser(QStringLiteral("manager"));
            return services;
        };
        Bootstrap *boot = avviaApplicazione(&window, tp.platform(), options);
        // Requests wait until the application has been drawn.
        QVERIFY(primoFrameAtteso());
        // No refresh while the application has not been drawn yet.
        std::optional<int> atOpening;
        // The application may already be open when avviaApplicazione returns; otherwise the count
        // is taken when aperto fires.
        if (boot->fase() == Bootstrap::Fase::Aperto)
            atOpening = services->refreshCalls;
        else
            connect(boot, &Bootstrap::aperto, this, [&] { atOpening = services->refreshCalls; });
        window.show();
        for (int i = 0; i < 5; ++i)
            settle();
        QCOMPARE(boot->fase(), Bootstrap::Fase::Aperto);
        // Zero refreshes at opening shows the refresh waits for the first drawn frame.
        QCOMPARE(atOpening, std::optional<int>(0));
        // With a stored token the refresh happens exactly once; without one it never happens.
        QCOMPARE(services->refreshCalls, refreshes);
        QVERIFY(!primoFrameAtteso());
        // Later frames do not refresh again.
        window.resize(700, 700);
        window.update();
        settle();
        QCOMPARE(services->refreshCalls, refreshes);
    }

    // A first screen whose opaque pages cover the application leaves the application itself
    // unpainted: its first frame is still seen.
    void firstFrame_seenThroughOpaquePages()
    {
        test::TestPlatform tp;
        QWidget window;
        window.resize(800, 600);
        AvvioOptions options;
        options.creaServizi = [](StateScope &, QWidget *w) -> ShellServices * { return new test::FakeShellServices(w); };
        Bootstrap *boot = avviaApplicazione(&window, tp.platform(), options);
        // Makes the root navigator paint opaquely over the application, so the application widget
        // itself gets no paint.
        const auto copri = [boot] { boot->app()->router().rootNavigator()->setAttribute(Qt::WA_OpaquePaintEvent); };
        if (boot->app())
            copri();
        else
            connect(boot, &Bootstrap::aperto, this, copri);
        bool pronto = false;
        connect(boot, &Bootstrap::pronto, this, [&pronto] { pronto = true; });
        window.show();
        // QTRY_VERIFY keeps processing events until pronto is set or its default timeout ends.
        QTRY_VERIFY(pronto);
        QVERIFY(!primoFrameAtteso());
    }

    void requests_goAnywayWhenTheWindowIsNeverDrawn()
    {
        test::TestPlatform tp;
        AvvioOptions options;
        options.creaServizi = [](StateScope &, QWidget *w) -> ShellServices * { return new test::FakeShellServices(w); };
        {
            QWidget window;
            avviaApplicazione(&window, tp.platform(), options);
            QVERIFY(primoFrameAtteso());
            // With the window never shown, the hold must end by itself within twenty times the
            // maximum wait.
            QTRY_VERIFY_WITH_TIMEOUT(!primoFrameAtteso(), 20 * Bootstrap::kAttesaMassimaMs);
        }
        {
            QWidget window;
            avviaApplicazione(&window, tp.platform(), options);
            // This window is destroyed at the end of its block, before any frame is drawn.
            QVERIFY(primoFrameAtteso());
        }
        // The start went away before any frame: nothing is held back any more.
        QVERIFY(!primoFrameAtteso());
    }

    void appMain_logsTheStartLine()
    {
        // Resets the log so the file read below holds this start's lines.
        AppLog::resetForTests();
        test::TestPlatform tp;
        QWidget window;
        appMain(&window, tp.platform(), {});
        QFile log(AppLog::filePath());
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(log.readAll());
        QVERIFY2(text.contains(QStringLiteral("[APP] ")) && text.contains(QStringLiteral("Ulma avviata")), qPrintable(text));
        // Lets the work that startup queued run while the window still exists.
        settle();
    }

    void appMain_titlesTheWindow_andLoadsQtsItalianTexts()
    {
        AppLog::resetForTests();
        test::TestPlatform tp;
        QWidget window;
        appMain(&window, tp.platform(), {});
        // "Ulmavia" alone on every platform: a title ending with the display name gets nothing joined.
        QCOMPARE(window.windowTitle(), QStringLiteral("Ulmavia"));
        // The title ends with the display name, so Qt appends nothing to it.
        QVERIFY(window.windowTitle().endsWith(QGuiApplication::applicationDisplayName()));
        // Standard buttons and a text field's context menu.
        QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        QCOMPARE(buttons.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Annulla"));
        // Looks up the text in the QLineEdit context, where Qt keeps its context-menu strings.
        QCOMPARE(QCoreApplication::translate("QLineEdit", "Select All"), QStringLiteral("Seleziona tutto"));
        settle();
    }
};

QTEST_MAIN(StartupTest)
#include "tst_startup.moc"
