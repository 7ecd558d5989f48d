#include "core/state/state_scope.h"

#include "core/auth/auth_storage.h"
#include "core/platform/platform.h"
#include "core/platform/preferences.h"
#include "core/theme/app_theme.h"

namespace haccp {

StateScope::StateScope(Platform &platform, Preferences &prefs, QObject *parent)
    : QObject(parent)
    , m_platform(platform)
    , m_prefs(prefs)
    , m_authStorage(std::make_unique<AuthStorage>(prefs))
    , m_currentDay(new CurrentDayNotifier(*platform.clock, this))
    , m_themeMode(new ThemeModeController(*m_authStorage, this))
{
}

StateScope::~StateScope() = default;

Clock &StateScope::clock()
{
    return *m_platform.clock;
}

} // namespace haccp
