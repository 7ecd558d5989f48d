#pragma once

#include "core/auth/auth_state.h"
#include "core/state/state.h"

#include <QJsonObject>
#include <memory>
#include <qcorotask.h>

namespace haccp {

class ApiClient;
class AuthStorage;
class StateScope;

// Keeps the sign-in state and carries out sign-in, registration, sign-in with an external token,
// refresh of the current user, choice of environment, the end of the forced password change and
// sign-out. Every change of user or environment starts a new session in the state scope.
class AuthController : public StateHolder {
    Q_OBJECT
public:
    explicit AuthController(StateScope &scope, QObject *parent = nullptr);

    [[nodiscard]] const AuthState &state() const { return m_state; }

    // Sign-in, registration and token sign-in never throw: on failure they return false and
    // leave the sentence in state().error.
    QCoro::Task<bool> login(QString email, QString password);
    QCoro::Task<bool> registra(QString email, QString locale, QString nome, QString password);
    QCoro::Task<bool> applyExternalJwt(QString token);
    // Never throws; a failure other than a rejected token leaves the user signed in.
    QCoro::Task<> refreshMe();
    QCoro::Task<> selectEnvironment(qint64 environmentId);
    QCoro::Task<> passwordScelta();
    // Never throws.
    QCoro::Task<> logout();

private:
    struct AuthAnswer {
        QString token;
        User user;
    };
    static AuthAnswer readAuthAnswer(const QJsonObject &answer);
    bool applyAuthResult(const QJsonObject &answer);
    void nuovaSessione();
    void suAmbienteSparito();
    void setState(AuthState next);
    // The signed-out state; after the server refused the session it says so on the sign-in screen.
    AuthState uscito();
    [[nodiscard]] std::shared_ptr<ApiClient> api() const;

    StateScope &m_scope;
    AuthStorage &m_storage;
    AuthState m_state;
    // The server refused the session of the user signed in: the next sign-out is not the user's.
    bool m_sessioneRifiutata = false;
};

} // namespace haccp
