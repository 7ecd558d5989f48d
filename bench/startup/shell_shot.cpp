// Saves a picture of the application's shell for a signed-in demo user:
//   shell_shot OUT.png WIDTH HEIGHT [manager|dipendente|super_admin] [drawer|menu] [dark]
#include "core/auth/auth_storage.h"
#include "core/platform/platform.h"
#include "core/platform/preferences.h"
#include "core/router/app_router.h"
#include "core/state/state_scope.h"
#include "core/theme/app_theme.h"
#include "main.h"
#include "app.h"
#include "widgets/app_shell.h"
#include "widgets/app_scaffold.h"
#include "widgets/menu_utente.h"

#include <QApplication>
#include <QEventLoop>
#include <QHash>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <qcorotask.h>

namespace {

// Holds secrets only in memory, so the demo token is gone when the program exits. A missing key is
// reported as NotFound with an empty value.
class MemorySecrets final : public haccp::SecretStore {
public:
    QCoro::Task<ReadResult> read(QString key) override
    {
        ReadResult result;
        result.status = m_values.contains(key) ? Status::Found : Status::NotFound;
        result.value = m_values.value(key);
        co_return result;
    }
    QCoro::Task<> write(QString key, QString value) override
    {
        m_values.insert(key, value);
        co_return;
    }
    QCoro::Task<> remove(QString key) override
    {
        m_values.remove(key);
        co_return;
    }

private:
    QHash<QString, QString> m_values;
};

// Runs a nested event loop for the given milliseconds, letting the bootstrap coroutines, timers
// and paints proceed.
void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    const QStringList args = QApplication::arguments();
    // Fewer than output, width and height gives exit code 2.
    if (args.size() < 4)
        return 2;
    const QString out = args[1];
    const int width = args[2].toInt();
    const int height = args[3].toInt();
    // The role defaults to manager, and extra is empty when not given. dark counts wherever it
    // appears among the arguments.
    const QString role = args.value(4, QStringLiteral("manager"));
    const QString extra = args.value(5);
    const bool dark = args.contains(QStringLiteral("dark"));

    // The support folder sits in a temporary directory removed at exit, so each run starts from
    // nothing.
    QTemporaryDir dir;
    haccp::SystemClock clock;
    MemorySecrets secrets;
    haccp::Platform platform;
    platform.clock = &clock;
    platform.secrets = &secrets;
    platform.appSupportDir = dir.filePath(QStringLiteral("support"));

    QWidget window;
    window.resize(width, height);
    haccp::AvvioOptions options;
    // Before the app reads the archive, this writes a token, a manager-level demo user, the
    // selected environment and the theme. The shell then opens already signed in.
    options.apriArchivio = [&]() -> QCoro::Task<std::unique_ptr<haccp::Preferences>> {
        auto prefs = co_await haccp::Preferences::open(platform.appSupportDir, &secrets, haccp::AuthStorage::secretKeys());
        haccp::AuthStorage storage(*prefs);
        haccp::User user;
        user.id = 7;
        user.name = QStringLiteral("Giulia Conti");
        user.email = QStringLiteral("giulia@trattoria-esempio.it");
        user.role = role;
        user.environmentId = 3;
        user.environmentName = QStringLiteral("Trattoria da Mario");
        user.onboardingDone = true;
        co_await storage.setToken(QStringLiteral("demo-token"));
        co_await storage.setUser(user);
        co_await storage.setSelectedEnvironmentId(3);
        co_await storage.setDarkMode(dark ? QStringLiteral("dark") : QStringLiteral("light"));
        co_return prefs;
    };
    auto *bootstrap = haccp::avviaApplicazione(&window, platform, options);
    window.show();
    spin(400);
    // If no app exists after 400 ms, the run stops with exit code 3.
    if (!bootstrap->app())
        return 3;
    if (role == QLatin1String("super_admin"))
        bootstrap->app()->router().go(QStringLiteral("/home"));
    if (extra == QLatin1String("drawer")) {
        // A wide shell opens its own drawer. Otherwise each visible scaffold opens its drawer.
        if (auto *shell = window.findChild<haccp::AppShell *>(); shell && shell->isWide()) {
            shell->openDrawer();
        } else {
            const auto scaffolds = window.findChildren<haccp::ContentScaffold *>();
            for (auto *scaffold : scaffolds) {
                if (scaffold->isVisible())
                    scaffold->openDrawer();
            }
        }
    } else if (extra == QLatin1String("menu")) {
        haccp::mostraMenuUtente(&window);
    }
    spin(400);
    // Exit code 4 means the picture could not be saved.
    return window.grab().save(out) ? 0 : 4;
}
