/*
 * Builds the shared state the scope owns and keeps one ApiClient and HaccpApi pair per session.
 * Each change of the session value ends the old client's session, builds a new pair and emits
 * haccpApiChanged. That emission also emits nuovaSessioneDelLocale when the new session reads a
 * venue. Setting new timeouts rebuilds the pair as well.
 */
#include "core/state/state_scope.h"

#include "core/api/haccp_api.h"
#include "core/auth/auth_controller.h"
#include "core/auth/auth_storage.h"
#include "core/platform/platform.h"
#include "core/platform/preferences.h"
#include "core/theme/app_theme.h"

namespace haccp {

namespace {

// The session restored at start-up: the stored user's id or none, the stored environment, and 0.
Sessione firstSession(const AuthStorage &storage)
{
    const auto user = storage.user();
    return {user ? std::optional<qint64>(user->id) : std::nullopt, storage.selectedEnvironmentId(), 0};
}

} // namespace

// Members are initialised in declaration order, so m_authStorage already exists for the theme
// controller, the first session and the environment id.
StateScope::StateScope(Platform &platform, Preferences &prefs, QObject *parent)
    : QObject(parent)
    , m_platform(platform)
    , m_prefs(prefs)
    , m_authStorage(std::make_unique<AuthStorage>(prefs))
    , m_currentDay(new CurrentDayNotifier(*platform.clock, this))
    , m_themeMode(new ThemeModeController(*m_authStorage, this))
    , m_sessione(firstSession(*m_authStorage))
    , m_currentEnvId(m_authStorage->selectedEnvironmentId())
{
    buildApi();
    // Connected before anyone else can watch the session, so watchers already find the new facade.
    connect(&m_sessione, &StateHolder::changed, this, [this] {
        // Calls still held by the old session's flows are not sent for the new one.
        m_apiClient->endSession();
        buildApi();
        emit haccpApiChanged();
    });
    // Also runs after setApiTimeouts, so new limits in a venue-reading session make screens reload
    // too.
    connect(this, &StateScope::haccpApiChanged, this, [this] {
        if (leggeLocale())
            emit nuovaSessioneDelLocale();
    });
    // Built last, once the first facade and both session handlers are in place.
    m_authController = new AuthController(*this, this);
}

StateScope::~StateScope()
{
    // The controller's pending steps must not run against a half-destroyed scope.
    delete m_authController;
}

Clock &StateScope::clock()
{
    return *m_platform.clock;
}

void StateScope::setApiTimeouts(ApiTimeouts timeouts)
{
    m_apiTimeouts = timeouts;
    buildApi();
    emit haccpApiChanged();
}

std::optional<User> StateScope::utenteSessione() const
{
    const auto id = m_sessione.value().userId;
    auto user = m_authStorage->user();
    // The user counts only when its id matches the session's. For example, a session for user 7
    // while storage already holds user 9 gives none.
    if (!id || !user || user->id != *id)
        return std::nullopt;
    return user;
}

bool StateScope::leggeLocale() const
{
    return m_sessione.value().envId.has_value() && utenteSessione().has_value();
}

bool StateScope::gestisceLocale() const
{
    // Stricter than leggeLocale: the matching user must also be allowed to manage.
    const auto user = utenteSessione();
    return user && user->canManage() && m_sessione.value().envId.has_value();
}

void StateScope::buildApi()
{
    m_apiClient = std::make_shared<ApiClient>(*m_authStorage, clock(), m_sessioneScaduta, m_ambienteSparito,
                                              m_scrittureInRete, m_apiTimeouts);
    // Replacing the members drops only the scope's hold. Callers that took the old pointers keep
    // that pair alive until they release them.
    m_haccpApi = std::make_shared<HaccpApi>(m_apiClient);
}

} // namespace haccp
