#pragma once

#include "core/api/api_client.h"
#include "core/auth/auth_state.h"
#include "core/state/current_day.h"
#include "core/state/frasi_sentite.h"
#include "core/state/state.h"

#include <QObject>
#include <memory>
#include <optional>

namespace haccp {

class AuthController;
class AuthStorage;
class Clock;
class HaccpApi;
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

    // The server rejected the stored token / reported the chosen environment as gone. Each bump
    // is one event; the numbers mean nothing and are never reset.
    [[nodiscard]] Counter &sessioneScaduta() { return m_sessioneScaduta; }
    [[nodiscard]] Counter &ambienteSparito() { return m_ambienteSparito; }
    // The writes (every request but a GET: POST, PUT, DELETE, uploads) sent by a client of this
    // process, of an ended session too, that have neither had their answer nor reached their
    // time limit yet. The window's close waits for them.
    [[nodiscard]] StateValue<int> &scrittureInRete() { return m_scrittureInRete; }

    [[nodiscard]] StateValue<Sessione> &sessione() { return m_sessione; }
    // The environment id that screens and the print agent follow.
    [[nodiscard]] StateValue<std::optional<qint64>> &currentEnvId() { return m_currentEnvId; }
    // A platform administrator has chosen an environment in this run.
    [[nodiscard]] StateValue<bool> &ambienteScelto() { return m_ambienteScelto; }
    [[nodiscard]] AuthController &authController() { return *m_authController; }

    // The client and facade of the current session. Take them when a call starts and keep the
    // pointer while awaiting it: a new session replaces them, and the call finishes on the old.
    [[nodiscard]] std::shared_ptr<ApiClient> apiClient() const { return m_apiClient; }
    [[nodiscard]] std::shared_ptr<HaccpApi> haccpApi() const { return m_haccpApi; }
    // The voice assistant's synthesised sentences, kept across openings of the voice sheet.
    [[nodiscard]] FrasiSentite &frasiSentite() { return m_frasiSentite; }
    // Replaces the client's time limits (tests); the next session keeps them.
    void setApiTimeouts(ApiTimeouts timeouts);

    // What the current session may ask the server for. Its user is the stored one, already in
    // place when the session changes (the sign-in state follows a step later).
    [[nodiscard]] std::optional<User> utenteSessione() const;
    // The venue's records: a user working in an environment.
    [[nodiscard]] bool leggeLocale() const;
    // The venue's own settings (broker, probes): a user who manages the venue.
    [[nodiscard]] bool gestisceLocale() const;

signals:
    // A new session has built a new client and facade: what was loaded for the old one is stale.
    void haccpApiChanged();
    // With haccpApiChanged, only for a session that reads a venue: what a screen loaded for the
    // old one loads again. Signed out, or without a venue, there is nothing to ask for.
    void nuovaSessioneDelLocale();

private:
    void buildApi();

    Platform &m_platform;
    Preferences &m_prefs;
    std::unique_ptr<AuthStorage> m_authStorage;
    Counter m_dataRefresh;
    Counter m_attivitaRefresh;
    Counter m_configRefresh;
    CurrentDayNotifier *m_currentDay;
    ThemeModeController *m_themeMode;
    Counter m_sessioneScaduta;
    Counter m_ambienteSparito;
    StateValue<int> m_scrittureInRete{0};
    StateValue<Sessione> m_sessione;
    StateValue<std::optional<qint64>> m_currentEnvId;
    StateValue<bool> m_ambienteScelto{false};
    ApiTimeouts m_apiTimeouts;
    std::shared_ptr<ApiClient> m_apiClient;
    std::shared_ptr<HaccpApi> m_haccpApi;
    AuthController *m_authController;
    FrasiSentite m_frasiSentite;
};

} // namespace haccp
