/*
 * Builds the application's route table. Each entry gives a pattern, its shell branch (-1 for pages
 * outside the shell), an optional parent pattern, and a builder that makes a fresh page from the
 * RouteMatch. Small helpers produce those builders: placeholder pages, default-constructed
 * screens, and pages wrapped so that going back leads to a fixed location. RouterRefresh copies
 * the sign-in state from ShellServices into the router's inputs, once at construction and again on
 * every authChanged. When the session is reported expired, it signs the user out on a later
 * event-loop turn.
 */
#include "core/router/app_routes.h"

#include "core/router/shell_services.h"
#include "core/utils/async.h"
#include "features/admin/admin_screen.h"
#include "features/admin/admin_users_screen.h"
#include "features/auth/cambia_password_screen.h"
#include "features/auth/login_screen.h"
#include "features/checklist/checklist_screen.h"
#include "features/auth/registrazione_screen.h"
#include "features/auth/scegli_ambiente_screen.h"
#include "features/config/config_screen.h"
#include "features/documents/documents_screen.h"
#include "features/expiry/expiry_screen.h"
#include "features/fornitori/fornitore_screen.h"
#include "features/fornitori/fornitori_screen.h"
#include "features/history/history_screen.h"
#include "features/home/home_screen.h"
#include "features/merce/merce_screen.h"
#include "features/non_conformita/non_conformita_screen.h"
#include "features/olio/olio_screen.h"
#include "features/ricette/cosa_cucino_screen.h"
#include "features/ricevimento/ricevimento_screen.h"
#include "widgets/indietro.h"
#include "widgets/pagina_segnaposto.h"

#include <QPointer>
#include <QLayout>
#include <QPushButton>
#include <QTimer>

namespace haccp {

namespace {

using Cornice = PaginaSegnaposto::Cornice;

// Screens whose own work comes later stand here as pages with their name and title.
std::function<QWidget *(const RouteMatch &)> segnaposto(const QString &nome, const QString &titolo, Cornice cornice)
{
    // Name, title and frame are captured by value, so the builder stays valid after this call
    // returns; each call of the builder creates a new page.
    return [nome, titolo, cornice](const RouteMatch &) -> QWidget * { return new PaginaSegnaposto(nome, titolo, cornice); };
}

// The match is ignored, so this only suits screens that take no path or query values and can be
// default-constructed.
template<typename Screen>
std::function<QWidget *(const RouteMatch &)> screen()
{
    return [](const RouteMatch &) -> QWidget * { return new Screen; };
}

// The wrapped builder runs on every call, and its page is handed to an IndietroVa together with
// `target`; here that is "/login" for registration and "/home" for configuration and
// administration.
std::function<QWidget *(const RouteMatch &)> guarded(const QString &target, std::function<QWidget *(const RouteMatch &)> build)
{
    return [target, build](const RouteMatch &match) -> QWidget * { return new IndietroVa(target, build(match)); };
}

} // namespace

// Branch numbers 0 to 7 cover the router's eight shell branches; branch 6 holds four routes,
// including the parameterised supplier page.
QList<RouteDef> appRoutes()
{
    const QString home = QStringLiteral("/home");
    const QString login = QStringLiteral("/login");
    return {
        {QStringLiteral("/login"), -1, {}, screen<LoginScreen>()},
        // Accounts.
        {QStringLiteral("/ambiente"), -1, {}, screen<ScegliAmbienteScreen>()},
        {QStringLiteral("/cambia-password"), -1, {}, screen<CambiaPasswordScreen>()},
        {QStringLiteral("/registrazione"), -1, {}, guarded(login, screen<RegistrazioneScreen>())},
        // Until the welcome wizard comes, a new venue's manager can at least sign out from here.
        {QStringLiteral("/benvenuto"), -1, {},
         [](const RouteMatch &) -> QWidget * {
             auto *page = new PaginaSegnaposto(QStringLiteral("BenvenutoScreen"), QStringLiteral("Benvenuto"), Cornice::Nessuna);
             auto *esci = new QPushButton(QStringLiteral("Esci"), page);
             esci->setObjectName(QStringLiteral("benvenutoEsci"));
             esci->setFlat(true);
             page->layout()->addWidget(esci);
             page->layout()->setAlignment(esci, Qt::AlignHCenter);
             // The page is the connection's context, so the handler is dropped when the page is
             // destroyed.
             QObject::connect(esci, &QPushButton::clicked, page, [page] {
                 // ShellServices::of can yield none, and then the click does nothing; otherwise
                 // spawn starts the logout coroutine without waiting for it.
                 if (ShellServices *services = ShellServices::of(page))
                     spawn(services->logout());
             });
             return page;
         }},
        {QStringLiteral("/config"), -1, {}, guarded(home, screen<ConfigScreen>())},
        // Administration: environments and users, the venue's staff.
        {QStringLiteral("/admin"), -1, {}, guarded(home, screen<AdminScreen>())},
        {QStringLiteral("/admin/users"), -1, {}, guarded(home, screen<AdminUsersScreen>())},
        {QStringLiteral("/home"), 0, {}, screen<HomeScreen>()},
        {QStringLiteral("/home/non-conformita"), 0, QStringLiteral("/home"),
         [](const RouteMatch &match) -> QWidget * { return new NonConformitaScreen(match.intQuery(QStringLiteral("nc"))); }},
        {QStringLiteral("/checklist"), 1, {}, screen<ChecklistScreen>()},
        {QStringLiteral("/olio"), 1, {}, screen<OlioScreen>()},
        {QStringLiteral("/temperature"), 2, {},
         segnaposto(QStringLiteral("TemperatureScreen"), QStringLiteral("Temperature"), Cornice::Pagina)},
        {QStringLiteral("/expiry"), 3, {}, screen<ExpiryScreen>()},
        {QStringLiteral("/history"), 4, {}, screen<HistoryScreen>()},
        {QStringLiteral("/documents"), 5, {}, screen<DocumentsScreen>()},
        {QStringLiteral("/merce"), 6, {}, screen<MerceScreen>()},
        {QStringLiteral("/ricevimento"), 6, {}, screen<RicevimentoScreen>()},
        {QStringLiteral("/fornitori"), 6, {}, screen<FornitoriScreen>()},
        {QStringLiteral("/fornitori/:id"), 6, {},
         [](const RouteMatch &match) -> QWidget * { return new FornitoreScreen(match.intParam(QStringLiteral("id"))); }},
        {QStringLiteral("/cosa-cucino"), 7, {}, screen<CosaCucinoScreen>()},
    };
}

// The reference members require that the router and services outlive this object.
RouterRefresh::RouterRefresh(AppRouter &router, ShellServices &services, QObject *parent)
    : QObject(parent), m_router(router), m_services(services)
{
    // Any sign-in change, environment change or environment choice reaches update as authChanged.
    connect(&services, &ShellServices::authChanged, this, &RouterRefresh::update);
    // The sign-out runs after the request that found the session rejected has been handled.
    connect(&services, &ShellServices::sessioneScaduta, this, [this] {
        // The zero-delay timer postpones the sign-out to a later event-loop turn. The QPointer and
        // the user() check make the deferred call do nothing if this object is gone or the user is
        // already signed out, for example when two rejections arrive together.
        QPointer<RouterRefresh> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self && self->m_services.user())
                spawn(self->m_services.logout());
        });
    });
    // The first update lets the router start from the state already present, not from empty
    // inputs.
    update();
}

void RouterRefresh::update()
{
    // Each call gives the router a complete new RouterInputs; the router's setInputs applies the
    // rules again to the current location.
    m_router.setInputs(RouterInputs{m_services.user(), m_services.ambienteScelto()});
}

} // namespace haccp
