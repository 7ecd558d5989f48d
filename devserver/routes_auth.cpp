/*
 * Handles sign-in, self-registration of a new venue and reading the signed-in user. Sign-in and
 * registration both end in signedIn, which issues a token from the Store for the user and returns
 * it with the user's JSON. Registration creates the environment first and then a manager user tied
 * to its id.
 */
#include "dev_server.h"
#include "routes.h"

namespace devserver {

namespace {

// Each call issues a new token, so every login or registration gets its own.
Reply signedIn(Store &store, const UserRecord &user)
{
    return Reply::ok({
        {QStringLiteral("ok"), true},
        {QStringLiteral("token"), store.issueToken(user.id)},
        {QStringLiteral("user"), store.userJson(user)},
    });
}

} // namespace

void registerAuthRoutes(DevServer &server)
{
    Store &store = server.store();

    server.route(QStringLiteral("POST"), QStringLiteral("/auth/login"), DevServer::Access::Public,
                 [&store](Request &request) {
                     const QJsonObject body = request.jsonObject();
                     UserRecord *user = store.userByEmail(body.value(QStringLiteral("email")).toString());
                     // An unknown email and a wrong password give the same 401 and message.
                     if (!user || !store.checkPassword(user->id, body.value(QStringLiteral("password")).toString()))
                         return Reply::error(401, QStringLiteral("Email o password non corretti."));
                     // The disabled-account check comes after the password check, so only someone
                     // with the right password learns the account is disabled.
                     if (!user->isActive)
                         return Reply::error(403, QStringLiteral("Account disattivato."));
                     return signedIn(store, *user);
                 });

    // A new venue with its manager, who then goes through the welcome wizard.
    server.route(QStringLiteral("POST"), QStringLiteral("/auth/registrazione"), DevServer::Access::Public,
                 [&store](Request &request) {
                     const QJsonObject body = request.jsonObject();
                     const QString locale = body.value(QStringLiteral("locale")).toString().trimmed();
                     const QString nome = body.value(QStringLiteral("nome")).toString().trimmed();
                     const QString email = body.value(QStringLiteral("email")).toString().trimmed();
                     const QString password = body.value(QStringLiteral("password")).toString();
                     if (locale.isEmpty() || nome.isEmpty() || email.isEmpty() || password.isEmpty())
                         return Reply::error(400, QStringLiteral("Compila tutti i campi."));
                     // A loose check: "a@b" is refused for lacking a dot, while "a.b@c" passes.
                     if (!email.contains(u'@') || !email.contains(u'.'))
                         return Reply::error(400, QStringLiteral("Email non valida."));
                     if (password.size() < 8)
                         return Reply::error(400, QStringLiteral("La password deve avere almeno 8 caratteri."));
                     // The duplicate check uses the trimmed email, the same text that is stored.
                     if (store.userByEmail(email))
                         return Reply::error(409, QStringLiteral("Esiste già un account con questa email."));
                     EnvironmentRecord env;
                     env.name = locale;
                     // The returned record carries the new environment's id, which the user below
                     // needs.
                     env = store.addEnvironment(env);
                     UserRecord user;
                     user.email = email;
                     user.name = nome;
                     // The self-registered user is always a manager of the new environment.
                     user.role = QStringLiteral("manager");
                     user.environmentId = env.id;
                     return signedIn(store, store.addUser(user, password));
                 });

    server.route(QStringLiteral("GET"), QStringLiteral("/auth/me"), DevServer::Access::SignedIn,
                 [&store](Request &request) {
                     // SignedIn access makes userId present here.
                     const UserRecord *user = store.user(*request.userId);
                     return Reply::ok({{QStringLiteral("ok"), true}, {QStringLiteral("user"), store.userJson(*user)}});
                 });
}

} // namespace devserver
