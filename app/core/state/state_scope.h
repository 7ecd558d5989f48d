#pragma once

#include "core/state/current_day.h"
#include "core/state/state.h"

#include <QObject>
#include <memory>

namespace haccp {

class AuthStorage;
class Clock;
class Preferences;
class ThemeModeController;
struct Platform;

// The one owner of the application's shared state for the life of the process (of a test in
// tests). Screens reach everything they watch through it; there are no other globals.
class StateScope : public QObject {
    Q_OBJECT
public:
    StateScope(Platform &platform, Preferences &prefs, QObject *parent = nullptr);
    ~StateScope() override;

    [[nodiscard]] Platform &platform() { return m_platform; }
    [[nodiscard]] Clock &clock();
    [[nodiscard]] Preferences &sharedPrefs() { return m_prefs; }
    [[nodiscard]] AuthStorage &authStorage() { return *m_authStorage; }

    [[nodiscard]] Counter &dataRefresh() { return m_dataRefresh; }
    [[nodiscard]] Counter &attivitaRefresh() { return m_attivitaRefresh; }
    [[nodiscard]] Counter &configRefresh() { return m_configRefresh; }
    [[nodiscard]] CurrentDayNotifier &currentDay() { return *m_currentDay; }
    [[nodiscard]] ThemeModeController &themeMode() { return *m_themeMode; }

private:
    Platform &m_platform;
    Preferences &m_prefs;
    std::unique_ptr<AuthStorage> m_authStorage;
    Counter m_dataRefresh;
    Counter m_attivitaRefresh;
    Counter m_configRefresh;
    CurrentDayNotifier *m_currentDay;
    ThemeModeController *m_themeMode;
};

} // namespace haccp
