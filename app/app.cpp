#include "app.h"

#include "app_routes.h"
#include "app_shell_features.h"
#include "core/auth/auth_storage.h"
#include "core/errors.h"
#include "core/platform/app_links.h"
#include "core/platform/platform.h"
#include "core/router/router_refresh.h"
#include "core/state/moduli_provider.h"
#include "core/state/state_scope.h"
#include "core/theme/tema_applicato.h"
#include "core/update/update_service.h"
#include "features/guida/guide_video.h"
#include "features/onboarding/tour_guidato.h"
#include "features/printer/printer_service.h"
#include "widgets/abitudini.h"
#include "widgets/app_shell.h"
#include "widgets/shell_features.h"
#include "widgets/app_snack.h"
#include "widgets/doppio_clic.h"
#include "widgets/update_dialogs.h"
#include "widgets/modal_overlay.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace haccp {

HaccpApp::HaccpApp(StateScope &scope, ShellServices &services, QWidget *window, QWidget *parent)
    : QWidget(parent), m_scope(scope)
{
    setObjectName(QStringLiteral("haccpApp"));
    // The application's style goes on before any screen exists, so each widget is styled once.
    applyTheme();
    auto *router = new AppRouter(appRoutes(), window);
    m_router = router;
    router->setShellBuilder([](AppRouter &r, QWidget *branches) -> QWidget * { return new AppShell(r, branches); });
    auto *guide = new GuidePubblicate(services, window);
    auto *tour = new TourState({}, window);
    m_owned = {router, new ModuliProvider(services, window), guide, tour, creaShellFeatures(window, *tour, *guide),
               new RouterRefresh(*router, services, window), new SnackHost(this, scope.clock(), window)};
    // Self-updater: one per run, asked by the screens that check for a newer build.
    m_owned.append(new UpdateService(scope, makeUpdateDialogs(), window));
    // Network print agent: follows the session and starts by itself when enabled.
    m_owned.append(new PrinterServiceProvider(scope, window));
    m_owned.append(new DoppioClicGuard(window));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(router->rootNavigator());
    m_tour = new TourOverlay(this);

    connect(&scope.themeMode(), &StateHolder::changed, this, &HaccpApp::applyTheme);
    // In automatic mode the theme follows the system's changes while running.
    if (SystemScheme *system = scope.platform().systemScheme)
        connect(system, &SystemScheme::changed, this, [this] {
            if (m_scope.themeMode().mode() == ThemeMode::System)
                applyTheme();
        });
    window->installEventFilter(this);
    escapeClosesOverlays(window);
    // The window's close asks, as Escape does, before dropping what a form holds, and waits for
    // the writes still on their way.
    m_owned.append(chiediPrimaDiChiudereFinestra(window, scope.scrittureInRete()));
    // A new session (sign-out, an expired token, another venue) closes what the old one had open
    // over the window: nothing of it may stay on top of the login screen.
    connect(&scope.sessione(), &StateHolder::changed, this, [window] { chiudiTuttoSopra(window); });
    router->go(AppRouter::kInitialLocation);

    // Accounts: a venue signs up through the link "haccp://registrazione" (no control of the login
    // screen leads there); the router keeps the form to signed-out users.
    if (AppLinks *links = scope.platform().appLinks) {
        const auto registrazione = [router](const QUrl &link) {
            if (link.scheme() == AppLinks::kScheme && link.host() == QLatin1String("registrazione"))
                router->go(QStringLiteral("/registrazione"));
        };
        try {
            if (const auto initial = links->initialLink())
                registrazione(*initial);
        } catch (...) {
        }
        connect(links, &AppLinks::linkReceived, this, registrazione);
    }
}

HaccpApp::~HaccpApp()
{
    // What was placed on the window belongs to this root.
    for (const auto &object : std::as_const(m_owned))
        delete object.data();
}

AppRouter &HaccpApp::router() const
{
    return *m_router;
}

bool HaccpApp::temaScuro() const
{
    const ThemeMode mode = m_scope.themeMode().mode();
    if (mode == ThemeMode::System) {
        const SystemScheme *system = m_scope.platform().systemScheme;
        return system && system->dark();
    }
    return mode == ThemeMode::Dark;
}

void HaccpApp::applyTheme()
{
    applyApplicationTheme(temaScuro() ? buildDarkTheme() : buildLightTheme());
}

bool HaccpApp::eventFilter(QObject *watched, QEvent *event)
{
    // The mouse's back button and the back key act as the system back.
    if (m_router && event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent *>(event)->button() == Qt::BackButton) {
        m_router->back();
        return true;
    }
    if (m_router && event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Back) {
        m_router->back();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void HaccpApp::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_tour->setGeometry(rect());
    m_tour->raise();
}

} // namespace haccp
