/*
 * Keeps the sign-in state and drives it from server answers. Each coroutine sends a request
 * through the scope's ApiClient, checks the JSON answer with the helpers above, and writes the
 * token, user and selected environment to AuthStorage. It then calls nuovaSessione to publish a
 * Sessione with the next generation, and finally calls setState, which emits changed only on a
 * real difference. Every coroutine holds a QPointer to itself and stops after any co_await that
 * outlives the controller. Two scope counters feed in from outside: a vanished environment is
 * handled on a later event-loop turn, and an expired session marks the next sign-out as the
 * server's.
 */
#include "core/auth/auth_controller.h"

#include "core/api/api_client.h"
#include "core/auth/auth_storage.h"
#include "core/push/notifiche_push.h"
#include "core/state/state_scope.h"
#include "core/utils/app_log.h"
#include "core/utils/async.h"
#include "models/json_read.h"

#include <QDebug>
#include <QPointer>
#include <QTimer>
#include <utility>

namespace haccp {

namespace {

// Keys of the sign-in answer, shared by every request below.
const QString kOk = QStringLiteral("ok");
const QString kToken = QStringLiteral("token");
const QString kUser = QStringLiteral("user");

// An answer without a body counts as an empty object.
QJsonObject answerObject(const ApiResponse &response)
{
    // A missing or null body becomes an empty object, which isOk then rejects because it has no
    // "ok". Any other non-object, such as an array, throws ParseError, which the callers'
    // catch-all turns into an error sentence.
    if (response.data.isUndefined() || response.data.isNull())
        return {};
    if (!response.data.isObject())
        throw ParseError(QStringLiteral("Risposta del server non leggibile: non è un oggetto"));
    return response.data.toObject();
}

bool isOk(const QJsonObject &answer)
{
    // Only a JSON boolean true passes; "ok": 1 or "ok": "true" compare unequal and count as a
    // refusal.
    return answer.value(kOk) == QJsonValue(true);
}

QString errorOr(const QJsonObject &answer, const QString &fallback)
{
    const QJsonValue error = answer.value(QStringLiteral("error"));
    // A missing or null "error" gives the caller's fallback sentence. Any other value, even a
    // number, is turned into text by json::textFormOf.
    if (error.isUndefined() || error.isNull())
        return fallback;
    return json::textFormOf(error);
}

bool hasToken(const std::optional<QString> &token)
{
    // A null optional and an empty string both count as no token.
    return token && !token->isEmpty();
}

} // namespace

AuthController::AuthController(StateScope &scope, QObject *parent)
    : StateHolder(parent), m_scope(scope), m_storage(scope.authStorage())
{
    // Starts from the stored user, so a saved sign-in shows at once, with isLoading false and no
    // error.
    m_state.user = m_storage.user();
    // Runs after the current task, so the failure that reported it is handled by its caller first.
    connect(&scope.ambienteSparito(), &Counter::changed, this,
            [this] { QTimer::singleShot(0, this, [this] { suAmbienteSparito(); }); });
    connect(&scope.sessioneScaduta(), &Counter::changed, this, [this] {
        // The flag is set only while someone is signed in, so an expiry with nobody signed in
        // never colours a later sign-out.
        if (m_state.user)
            m_sessioneRifiutata = true;
    });
}

AuthState AuthController::uscito()
{
    AuthState out = AuthState::signedOut();
    // std::exchange reads and clears the flag in one step, so the 401 sentence appears on one
    // signed-out state only.
    if (std::exchange(m_sessioneRifiutata, false))
        out.error = ApiClient::perCodice(401);
    return out;
}

std::shared_ptr<ApiClient> AuthController::api() const
{
    return m_scope.apiClient();
}

void AuthController::setState(AuthState next)
{
    // Equal states are dropped, so listeners of changed see only real transitions.
    if (next == m_state)
        return;
    m_state = std::move(next);
    emit changed();
}

void AuthController::nuovaSessione()
{
    const auto envId = m_storage.selectedEnvironmentId();
    m_scope.currentEnvId().set(envId);
    const auto user = m_storage.user();
    // The generation is always one more than the current one, e.g. 4 becomes 5. This makes a
    // repeat sign-in to the same user and environment a distinct session. currentEnvId is set
    // before sessione, so listeners of the session already find the new environment.
    const int generation = m_scope.sessione().value().generation + 1;
    m_scope.sessione().set(Sessione{user ? std::optional<qint64>(user->id) : std::nullopt, envId, generation});
}

AuthController::AuthAnswer AuthController::readAuthAnswer(const QJsonObject &answer)
{
    const QJsonValue token = answer.value(kToken);
    // The token must be a string and the user an object; anything else is reported through
    // json::unreadable with the field's name.
    if (!token.isString())
        json::unreadable(kToken, QStringLiteral("non è un testo"));
    const QJsonValue user = answer.value(kUser);
    if (!user.isObject())
        json::unreadable(kUser, QStringLiteral("non è un oggetto"));
    return {token.toString(), User::fromJson(user.toObject())};
}

QCoro::Task<bool> AuthController::login(QString email, QString password)
{
    QPointer<AuthController> self(this);
    // Loading is switched on first; the success path and the failure path below both switch it off
    // again.
    setState(m_state.copyWith(AuthState::Changes().isLoading(true)));
    QString failure;
    try {
        const auto client = api();
        QJsonObject body;
        body.insert(QStringLiteral("email"), email.trimmed());
        body.insert(QStringLiteral("password"), password);
        const ApiResponse response = co_await client->postJson(QStringLiteral("/auth/login"), body);
        if (!self)
            co_return false;
        const QJsonObject answer = answerObject(response);
        if (isOk(answer)) {
            const AuthAnswer auth = readAuthAnswer(answer);
            // The writes are awaited in order before nuovaSessione, because nuovaSessione reads
            // the user and environment back from storage.
            co_await m_storage.setToken(auth.token);
            if (!self)
                co_return false;
            co_await m_storage.setUser(auth.user);
            if (!self)
                co_return false;
            // Only a non-super-admin with an environmentId gets that environment stored; otherwise
            // the stored choice is left as it was.
            if (!auth.user.isSuperAdmin() && auth.user.environmentId) {
                co_await m_storage.setSelectedEnvironmentId(auth.user.environmentId);
                if (!self)
                    co_return false;
            }
            nuovaSessione();
            setState(m_state.copyWith(AuthState::Changes().isLoading(false).user(auth.user)));
            co_return true;
        }
        // A well-formed answer whose "ok" is not true ends up here, with no exception.
        failure = errorOr(answer, QStringLiteral("Login fallito"));
    } catch (...) {
        // Network errors, ParseError and the errors of the storage writes all become one sentence
        // for the form.
        failure = ApiClient::errMessage(std::current_exception());
    }
    if (self)
        setState(m_state.copyWith(AuthState::Changes().isLoading(false).error(failure)));
    co_return false;
}

QCoro::Task<bool> AuthController::registra(QString email, QString locale, QString nome, QString password)
{
    QPointer<AuthController> self(this);
    // The log line carries no email or name.
    AppLog::riga(QStringLiteral("registrazione locale"), QStringLiteral("AUTH"));
    setState(m_state.copyWith(AuthState::Changes().isLoading(true)));
    QString failure;
    try {
        const auto client = api();
        QJsonObject body;
        body.insert(QStringLiteral("locale"), locale);
        body.insert(QStringLiteral("nome"), nome);
        body.insert(QStringLiteral("email"), email.trimmed());
        body.insert(QStringLiteral("password"), password);
        const ApiResponse response = co_await client->postJson(QStringLiteral("/auth/registrazione"), body);
        if (!self)
            co_return false;
        const QJsonObject answer = answerObject(response);
        // Success goes through applyAuthResult, which does not wait for storage, unlike login.
        if (isOk(answer))
            co_return applyAuthResult(answer);
        failure = errorOr(answer, QStringLiteral("Registrazione fallita"));
    } catch (...) {
        failure = ApiClient::errMessage(std::current_exception());
    }
    if (self)
        setState(m_state.copyWith(AuthState::Changes().isLoading(false).error(failure)));
    co_return false;
}

bool AuthController::applyAuthResult(const QJsonObject &answer)
{
    // If the answer is unreadable, the exception leaves this method and is caught in registra,
    // which shows it as the error.
    const AuthAnswer auth = readAuthAnswer(answer);
    // Not waited for: the store's memory already holds the values for the new session.
    spawn(m_storage.setToken(auth.token));
    // Each spawned write runs on its own, and the method returns true without waiting for them.
    spawn(m_storage.setUser(auth.user));
    if (!auth.user.isSuperAdmin() && auth.user.environmentId)
        spawn(m_storage.setSelectedEnvironmentId(auth.user.environmentId));
    nuovaSessione();
    setState(m_state.copyWith(AuthState::Changes().isLoading(false).user(auth.user)));
    return true;
}

QCoro::Task<bool> AuthController::applyExternalJwt(QString token)
{
    QPointer<AuthController> self(this);
    setState(m_state.copyWith(AuthState::Changes().isLoading(true)));
    // The token stays in memory until the server has confirmed its user, so a token that fails
    // the check (or a check that never answers) leaves nothing behind for the next start.
    QString failure = QStringLiteral("Token non valido");
    try {
        const auto client = api();
        // The token is passed explicitly because nothing has been stored yet.
        const ApiResponse response = co_await client->getJson(QStringLiteral("/auth/me"), {}, token);
        if (!self)
            co_return false;
        const QJsonObject answer = answerObject(response);
        if (isOk(answer) && answer.value(kUser).isObject()) {
            const User user = User::fromJson(answer.value(kUser).toObject());
            // The check may already carry the token's renewal.
            const QByteArray renewed = response.header("x-token-rinnovato");
            // A non-empty renewal header wins: the stored token is the renewed value, not the one
            // given.
            const QString accepted = renewed.isEmpty() ? token : QString::fromUtf8(renewed);
            co_await m_storage.setToken(accepted);
            if (!self)
                co_return false;
            co_await m_storage.setUser(user);
            if (!self)
                co_return false;
            if (!user.isSuperAdmin() && user.environmentId) {
                co_await m_storage.setSelectedEnvironmentId(user.environmentId);
                if (!self)
                    co_return false;
            }
            nuovaSessione();
            setState(m_state.copyWith(AuthState::Changes().isLoading(false).user(user)));
            co_return true;
        }
    } catch (...) {
        failure = ApiClient::errMessage(std::current_exception());
    }
    if (self)
        setState(m_state.copyWith(AuthState::Changes().isLoading(false).error(failure)));
    co_return false;
}

QCoro::Task<> AuthController::refreshMe()
{
    QPointer<AuthController> self(this);
    // The token at send time, compared with storage after the answer arrives.
    const auto sentToken = m_storage.token();
    if (!hasToken(sentToken))
        co_return;
    try {
        const auto client = api();
        const ApiResponse response = co_await client->getJson(QStringLiteral("/auth/me"));
        if (!self)
            co_return;
        // An answer for a token that was replaced or removed meanwhile (sign-out, another
        // sign-in) must not bring its user back; its own renewal is the one exception.
        const auto stored = m_storage.token();
        const QByteArray renewed = response.header("x-token-rinnovato");
        // Example: sent A, stored now B. If the header says B, the answer goes on; if the header
        // is empty or says C, it is dropped. If stored is still A, the answer always goes on.
        if (stored != sentToken && (renewed.isEmpty() || stored != QString::fromUtf8(renewed)))
            co_return;
        const QJsonObject answer = answerObject(response);
        // An unusable answer keeps the current user and state unchanged.
        if (!isOk(answer) || !answer.value(kUser).isObject())
            co_return;
        const User user = User::fromJson(answer.value(kUser).toObject());
        co_await m_storage.setUser(user);
        if (!self)
            co_return;
        const Sessione current = m_scope.sessione().value();
        // Unlike the other paths, a new session starts only if the user id or environment actually
        // changed.
        if (current.userId != user.id || current.envId != m_storage.selectedEnvironmentId())
            nuovaSessione();
        // copyWith without an error also clears any previous error sentence.
        setState(m_state.copyWith(AuthState::Changes().user(user)));
        co_return;
    } catch (...) {
    }
    // A rejected token was removed by the client: the user is signed out.
    if (self && !hasToken(m_storage.token())) {
        nuovaSessione();
        setState(uscito());
    }
}

QCoro::Task<> AuthController::selectEnvironment(qint64 environmentId)
{
    QPointer<AuthController> self(this);
    // The selection is stored first, because nuovaSessione reads it back.
    co_await m_storage.setSelectedEnvironmentId(environmentId);
    if (!self)
        co_return;
    nuovaSessione();
    // Raising envTick makes the state differ, so changed is emitted even when the same environment
    // is chosen again.
    setState(m_state.copyWith(AuthState::Changes().envTick(m_state.envTick + 1)));
    m_scope.ambienteScelto().set(true);
}

QCoro::Task<> AuthController::passwordScelta()
{
    QPointer<AuthController> self(this);
    if (!m_state.user)
        co_return;
    // conPasswordScelta returns a new User; it is stored before the state shows it.
    const User user = m_state.user->conPasswordScelta();
    co_await m_storage.setUser(user);
    if (self)
        setState(m_state.copyWith(AuthState::Changes().user(user)));
}

QCoro::Task<> AuthController::logout()
{
    QPointer<AuthController> self(this);
    try {
        const auto client = api();
        // Push sign-out uses the client while the token still exists; its failure does not stop
        // the sign-out.
        co_await NotifichePush::istanza().esci(*client);
    } catch (...) {
    }
    if (!self)
        co_return;
    // Memory forgets at once; a disk that refuses the write must not keep the user signed in.
    try {
        // Each removal has its own try, so a failed token write does not skip clearing the
        // environment.
        co_await m_storage.clearToken();
    } catch (...) {
        qWarning().noquote() << QStringLiteral("Uscita: token non rimosso dal disco: %1")
                                    .arg(describeException(std::current_exception()));
    }
    if (!self)
        co_return;
    try {
        co_await m_storage.setSelectedEnvironmentId(std::nullopt);
    } catch (...) {
        qWarning().noquote() << QStringLiteral("Uscita: ambiente non rimosso dal disco: %1")
                                    .arg(describeException(std::current_exception()));
    }
    if (!self)
        co_return;
    nuovaSessione();
    // Signed out first: with the administrator still signed in and the choice cleared, the router
    // would open the choice of environment, which asks for the list without a token.
    setState(uscito());
    // The choice flag is reset only after the signed-out state has been set.
    m_scope.ambienteScelto().set(false);
}

void AuthController::suAmbienteSparito()
{
    // nuovaSessione copies the stored selection into currentEnvId, so once they match there is
    // nothing left to do.
    const auto selected = m_storage.selectedEnvironmentId();
    // A user who is not a platform administrator takes the environment from the stored user.
    if (m_scope.currentEnvId().value() == selected)
        return;
    nuovaSessione();
    setState(m_state.copyWith(AuthState::Changes().envTick(m_state.envTick + 1)));
    // The choice flag goes back to false only when no environment remains selected.
    if (!selected)
        m_scope.ambienteScelto().set(false);
}

} // namespace haccp
