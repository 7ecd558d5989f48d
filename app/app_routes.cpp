/*
 * Builds the route table the router matches against: each entry pairs a path pattern with a branch
 * index, a third field and a factory that makes the page from the RouteMatch. The branch index is
 * -1 for the pages outside the shell and 0 to 7 for the shell's branches. The third field is empty
 * except for two sub-pages, which name the page of their branch. Most factories come from the two
 * helpers: screen<> builds a page that needs nothing from the match, and guarded hands a built
 * page to IndietroVa together with a target path. The two pages that need data read it from the
 * match.
 */
#include "app_routes.h"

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
#include "features/expiry/magazzino_screen.h"
#include "features/fornitori/fornitore_screen.h"
#include "features/fornitori/fornitori_screen.h"
#include "features/history/history_screen.h"
#include "features/home/home_screen.h"
#include "features/onboarding/benvenuto_screen.h"
#include "features/merce/merce_screen.h"
#include "features/non_conformita/non_conformita_screen.h"
#include "features/olio/olio_screen.h"
#include "features/ricette/cosa_cucino_screen.h"
#include "features/ricevimento/ricevimento_screen.h"
#include "features/temperature/temperature_screen.h"
#include "widgets/indietro.h"

#include <QPointer>
#include <QLayout>
#include <QPushButton>
#include <QTimer>

namespace haccp {

namespace {

// The match is ignored, and each call of the factory creates a new Screen, so Screen must be
// default-constructible.
template<typename Screen>
std::function<QWidget *(const RouteMatch &)> screen()
{
    return [](const RouteMatch &) -> QWidget * { return new Screen; };
}

// Both target and build are captured by value, so the returned factory stays valid after the table
// is built. build runs on every match, and its widget goes to IndietroVa with the target.
std::function<QWidget *(const RouteMatch &)> guarded(const QString &target, std::function<QWidget *(const RouteMatch &)> build)
{
    return [target, build](const RouteMatch &match) -> QWidget * { return new IndietroVa(target, build(match)); };
}

} // namespace

QList<RouteDef> appRoutes()
{
    // These are the targets given to guarded pages: registration gets login, while config and the
    // two admin pages get home.
    const QString home = QStringLiteral("/home");
    const QString login = QStringLiteral("/login");
    // Several pages share a branch index: 1 holds checklist and olio, and 6 holds merce,
    // magazzino, ricevimento, fornitori and the supplier detail. The non-conformita page reads the
    // integer query value "nc". The supplier page reads the ":id" path segment as an integer.
    return {
        {QStringLiteral("/login"), -1, {}, screen<LoginScreen>()},
        // Accounts.
        {QStringLiteral("/ambiente"), -1, {}, screen<ScegliAmbienteScreen>()},
        {QStringLiteral("/cambia-password"), -1, {}, screen<CambiaPasswordScreen>()},
        {QStringLiteral("/registrazione"), -1, {}, guarded(login, screen<RegistrazioneScreen>())},
        // Onboarding.
        {QStringLiteral("/benvenuto"), -1, {}, screen<BenvenutoScreen>()},
        {QStringLiteral("/config"), -1, {}, guarded(home, screen<ConfigScreen>())},
        // Administration: environments and users, the venue's staff.
        {QStringLiteral("/admin"), -1, {}, guarded(home, screen<AdminScreen>())},
        {QStringLiteral("/admin/users"), -1, {}, guarded(home, screen<AdminUsersScreen>())},
        {QStringLiteral("/home"), 0, {}, screen<HomeScreen>()},
        {QStringLiteral("/home/non-conformita"), 0, QStringLiteral("/home"),
         [](const RouteMatch &match) -> QWidget * { return new NonConformitaScreen(match.intQuery(QStringLiteral("nc"))); }},
        {QStringLiteral("/checklist"), 1, {}, screen<ChecklistScreen>()},
        {QStringLiteral("/olio"), 1, {}, screen<OlioScreen>()},
        {QStringLiteral("/temperature"), 2, {}, screen<TemperatureScreen>()},
        {QStringLiteral("/expiry"), 3, {}, screen<ExpiryScreen>()},
        {QStringLiteral("/history"), 4, {}, screen<HistoryScreen>()},
        {QStringLiteral("/documents"), 5, {}, screen<DocumentsScreen>()},
        {QStringLiteral("/merce"), 6, {}, screen<MerceScreen>()},
        {QStringLiteral("/merce/magazzino"), 6, QStringLiteral("/merce"), screen<MagazzinoScreen>()},
        {QStringLiteral("/ricevimento"), 6, {}, screen<RicevimentoScreen>()},
        {QStringLiteral("/fornitori"), 6, {}, screen<FornitoriScreen>()},
        {QStringLiteral("/fornitori/:id"), 6, {},
         [](const RouteMatch &match) -> QWidget * { return new FornitoreScreen(match.intParam(QStringLiteral("id"))); }},
        {QStringLiteral("/cosa-cucino"), 7, {}, screen<CosaCucinoScreen>()},
    };
}

} // namespace haccp
