/*
 * Registers the account routes, backed by the Store and its tables codici_reset and inviti.
 * Password reset takes two calls: request stores one six-digit code per user and mails it through
 * posta. Confirm checks that code for expiry and a limited number of wrong tries, then sets the
 * password and revokes the user's tokens. An invitation creates the user at once with an unknown
 * password and a one-week token, which the HTML pages under /invito read and spend.
 * Super-administrator routes manage environments and any user; manager routes stay within the
 * request's environment.
 */
#include "daily_records.h"
#include "dev_server.h"
#include "posta.h"
#include "routes.h"

#include <QRandomGenerator>
#include <QRegularExpression>

// Accounts: the user's own password and onboarding, the reset by mailed code, the platform
// administrator's environments and users, a venue's staff and its invitations.
namespace devserver {

namespace {

using daily::badRequest;
using daily::managerOnly;
using daily::notFound;
using daily::pathId;

// This is the minimum password length. The error texts spell out the number by hand, so they have
// to change along with it.
constexpr int kMinPassword = 8;
// Reset codes expire 15 minutes after the request: scade is set to now plus 900 seconds.
constexpr int kCodeMinutes = 15;
// The fifth wrong guess deletes the code, so four wrong tries still leave it usable.
constexpr int kCodeAttempts = 5;
// Invitation links expire 7 days after they are issued.
constexpr int kInviteDays = 7;
const QString kCodes = QStringLiteral("codici_reset");
const QString kInvites = QStringLiteral("inviti");
// These are the environment details a save may set; a key that is missing or blank in the body
// keeps its stored value.
const QStringList kEnvironmentDetails = {
    QStringLiteral("ragione_sociale"), QStringLiteral("indirizzo"), QStringLiteral("citta"),
    QStringLiteral("cap"),             QStringLiteral("provincia"), QStringLiteral("partita_iva"),
    QStringLiteral("codice_fiscale"),  QStringLiteral("telefono"),  QStringLiteral("email"),
    QStringLiteral("pec"),             QStringLiteral("sdi"),
};

// A missing or non-string value gives an empty string, which the callers' checks then treat as
// empty.
QString text(const QJsonObject &body, const QString &key)
{
    return body.value(key).toString();
}

bool plausibleEmail(const QString &email)
{
    static const QRegularExpression pattern(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[a-zA-Z]{2,}$"));
    return pattern.match(email).hasMatch();
}

std::optional<Reply> superAdminOnly(Store &store, const Request &request)
{
    // userId is dereferenced without a check, so this suits only routes whose access level
    // requires sign-in, where the request carries the user.
    const UserRecord *user = store.user(*request.userId);
    if (user && user->isSuperAdmin())
        return std::nullopt;
    return Reply::error(403, QStringLiteral("Operazione riservata all'amministratore della piattaforma."));
}

QString randomToken(int bytes)
{
    // The bytes come from the system generator and are base64url-encoded without padding, so 24
    // bytes give a 32-character token that fits in a URL path.
    QByteArray raw(bytes, Qt::Uninitialized);
    QRandomGenerator::system()->generate(raw.begin(), raw.end());
    return QString::fromLatin1(raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// The address the client reached this server at, for links it hands out.
QString baseOf(const Request &request)
{
    const QByteArray host = request.header("Host");
    return QStringLiteral("http://") + (host.isEmpty() ? QStringLiteral("127.0.0.1") : QString::fromLatin1(host));
}

Reply okWith(const QString &key, const QJsonValue &value)
{
    return Reply::ok({{QStringLiteral("ok"), true}, {key, value}});
}

Reply okOnly()
{
    return Reply::ok({{QStringLiteral("ok"), true}});
}

std::optional<Reply> checkNewPassword(const QString &password)
{
    // Only the length is checked, and size() counts UTF-16 code units.
    if (password.size() < kMinPassword)
        return badRequest(QStringLiteral("La password deve avere almeno 8 caratteri."));
    return std::nullopt;
}

QJsonArray usersJson(Store &store, const std::function<bool(const UserRecord &)> &keep)
{
    QJsonArray out;
    // Users keep the store's order; keep decides which of them go in.
    for (const UserRecord &user : store.users()) {
        if (keep(user))
            out.append(store.userJson(user));
    }
    return out;
}

// ---- page helpers ----

QString escaped(const QString &text)
{
    return text.toHtmlEscaped();
}

Reply htmlPage(int status, const QString &title, const QString &body)
{
    // The title is escaped here but the body is inserted as it is, so callers must escape any user
    // text they put into the body.
    const QString html = QStringLiteral(
                             "<!DOCTYPE html>\n<html lang=\"it\"><head><meta charset=\"utf-8\">"
                             "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>%1</title>"
                             "<style>body{margin:0;min-height:100vh;display:flex;align-items:center;justify-content:center;"
                             "background:#eef1f0;font-family:system-ui,'Segoe UI',Roboto,sans-serif;color:#14201d}"
                             ".card{background:#fff;border-radius:16px;padding:28px 36px;box-shadow:0 4px 24px rgba(0,0,0,.08);"
                             "max-width:460px}h1{font-size:22px;margin:0 0 12px}p{color:#566460;line-height:1.45}"
                             "a.btn,button{display:block;width:100%;box-sizing:border-box;margin:8px 0;padding:12px;"
                             "border-radius:10px;border:1px solid #d6dcda;background:#fff;font-size:15px;color:#14201d;"
                             "text-decoration:none;text-align:left;cursor:pointer}a.btn:hover,button:hover{background:#f3f6f5}"
                             "input{display:block;width:100%;box-sizing:border-box;margin:6px 0 12px;padding:10px;"
                             "border-radius:8px;border:1px solid #c9d1ce;font-size:15px}"
                             "small{color:#7a8784}</style></head><body><div class=\"card\">%2</div></body></html>\n")
                             .arg(escaped(title), body);
    // The page goes out as raw bytes with an HTML content type; no-store keeps a one-time form out
    // of caches.
    return {status, QJsonValue(QJsonValue::Undefined), {{"Content-Type", "text/html; charset=utf-8"}, {"Cache-Control", "no-store"}},
            html.toUtf8()};
}

// ---- invitations ----

std::optional<QJsonObject> validInvite(Store &store, const QString &token)
{
    // Looks the token up among all invitations and uses only the first matching row; a row already
    // marked used is refused.
    const auto rows = store.table(kInvites).rows([&token](const QJsonObject &row) {
        return row.value(QStringLiteral("token")).toString() == token;
    });
    if (rows.isEmpty() || rows.first().value(QStringLiteral("usato")).toBool())
        return std::nullopt;
    const QDateTime expires = QDateTime::fromString(rows.first().value(QStringLiteral("scade")).toString(), Qt::ISODate);
    // An expiry that cannot be parsed counts as expired, as does one before the store's clock.
    if (!expires.isValid() || store.now() > expires)
        return std::nullopt;
    return rows.first();
}

Reply invitePage(Store &store, const QString &token, const QString &problem = {})
{
    const auto invite = validInvite(store, token);
    // A valid invite whose user no longer exists shows the same invalid-link page, with status
    // 404.
    const UserRecord *user = invite ? store.user(invite->value(QStringLiteral("user_id")).toInteger()) : nullptr;
    if (!user)
        return htmlPage(404, QStringLiteral("Invito"),
                        QStringLiteral("<h1>Link non valido</h1><p>Il link è scaduto o è già stato usato. "
                                       "Chiedi a chi ti ha invitato di mandartene un altro.</p>"));
    QString body = QStringLiteral("<h1>Scegli la tua password</h1><p>Ciao %1, scegli la password con cui entrerai "
                                  "come <b>%2</b>.</p>")
                       .arg(escaped(user->name), escaped(user->email));
    if (!problem.isEmpty())
        body += QStringLiteral("<p style=\"color:#b3261e\">%1</p>").arg(escaped(problem));
    // The form has no action, so it posts back to the same URL, where the POST /invito/:token page
    // handles it.
    body += QStringLiteral("<form method=\"post\"><label>Password<input type=\"password\" name=\"password\" "
                           "autocomplete=\"new-password\"></label><small>Almeno 8 caratteri</small>"
                           "<label>Ripeti la password<input type=\"password\" name=\"ripeti\" autocomplete=\"new-password\">"
                           "</label><button type=\"submit\">Salva la password</button></form>");
    return htmlPage(200, QStringLiteral("Invito"), body);
}

} // namespace

void registerAccountRoutes(DevServer &server)
{
    Store &store = server.store();

    // ---- own account ----

    server.route(QStringLiteral("POST"), QStringLiteral("/auth/change-password"), DevServer::Access::SignedIn,
                 [&store](Request &request) {
                     const QJsonObject body = request.jsonObject();
                     UserRecord *user = store.user(*request.userId);
                     // The current password must match before anything changes; a wrong one gives
                     // 400 and changes nothing.
                     if (!store.checkPassword(user->id, text(body, QStringLiteral("current_password"))))
                         return badRequest(QStringLiteral("La password attuale non è corretta."));
                     const QString next = text(body, QStringLiteral("new_password"));
                     if (auto invalid = checkNewPassword(next))
                         return *invalid;
                     store.setPassword(user->id, next);
                     // The forced-change flag is cleared directly on the stored record through the
                     // pointer.
                     user->deveCambiarePassword = false;
                     return okOnly();
                 });

    server.route(QStringLiteral("POST"), QStringLiteral("/auth/onboarding-done"), DevServer::Access::SignedIn,
                 [&store](Request &request) {
                     // Sets the flag on the stored user; calling it again changes nothing.
                     store.user(*request.userId)->onboardingDone = true;
                     return okOnly();
                 });

    // The same answer whether the address has an account or not.
    server.route(QStringLiteral("POST"), QStringLiteral("/auth/password-reset/request"), DevServer::Access::Public,
                 [&store](Request &request) {
                     const QString email = text(request.jsonObject(), QStringLiteral("email")).trimmed();
                     // Only a malformed address gets an error; an unknown or inactive account gets
                     // the same ok as a real one.
                     if (!plausibleEmail(email))
                         return badRequest(QStringLiteral("Indirizzo email non valido."));
                     const UserRecord *user = store.userByEmail(email);
                     if (!user || !user->isActive)
                         return okOnly();
                     Table &codes = store.table(kCodes);
                     // The user's older codes are removed first, so at most one code per user is
                     // live and confirm can take the first row.
                     for (const QJsonObject &row : codes.rows())
                         if (row.value(QStringLiteral("user_id")).toInteger() == user->id)
                             codes.remove(daily::idOf(row));
                     // bounded(1000000) gives 0 to 999999, zero-padded to six digits, so 4217
                     // becomes 004217.
                     const QString code = QStringLiteral("%1").arg(QRandomGenerator::system()->bounded(1000000), 6, 10, QLatin1Char('0'));
                     codes.insert({
                         {QStringLiteral("user_id"), user->id},
                         {QStringLiteral("code"), code},
                         {QStringLiteral("scade"), store.now().addSecs(kCodeMinutes * 60).toString(Qt::ISODateWithMs)},
                         {QStringLiteral("tentativi"), 0},
                     });
                     // The code also goes into the mail row's extra fields, so tests can read it
                     // from posta_inviata without parsing the text.
                     posta::invia(store, user->email, QStringLiteral("Codice per la password"),
                                  QStringLiteral("Il tuo codice è %1: vale un quarto d'ora.").arg(code),
                                  {{QStringLiteral("code"), code}});
                     return okOnly();
                 });

    server.route(QStringLiteral("POST"), QStringLiteral("/auth/password-reset/confirm"), DevServer::Access::Public,
                 [&store](Request &request) {
                     const QJsonObject body = request.jsonObject();
                     // One refusal text covers an unknown address, no code, an expired code and a
                     // wrong code, so the reply does not tell them apart.
                     const Reply refused = badRequest(QStringLiteral("Codice non valido o scaduto: chiedine uno nuovo."));
                     UserRecord *user = store.userByEmail(text(body, QStringLiteral("email")).trimmed());
                     if (!user)
                         return refused;
                     Table &codes = store.table(kCodes);
                     const auto rows = codes.rows([user](const QJsonObject &row) {
                         return row.value(QStringLiteral("user_id")).toInteger() == user->id;
                     });
                     if (rows.isEmpty())
                         return refused;
                     const QJsonObject row = rows.first();
                     // The row id drives the later update or removal of this code.
                     const qint64 id = daily::idOf(row);
                     const QDateTime expires = QDateTime::fromString(row.value(QStringLiteral("scade")).toString(), Qt::ISODateWithMs);
                     // Expiry is compared with the store's clock; an expired code is deleted on
                     // the spot.
                     if (store.now() > expires) {
                         codes.remove(id);
                         return refused;
                     }
                     if (text(body, QStringLiteral("code")) != row.value(QStringLiteral("code")).toString()) {
                         // A few guesses, then the code is spent.
                         const int attempts = row.value(QStringLiteral("tentativi")).toInt() + 1;
                         // With kCodeAttempts at 5, wrong tries one to four store tentativi 1 to
                         // 4, and the fifth deletes the row.
                         if (attempts >= kCodeAttempts)
                             codes.remove(id);
                         else
                             codes.update(id, {{QStringLiteral("tentativi"), attempts}});
                         return refused;
                     }
                     // The body key here is newPassword, not the new_password of change-password.
                     // A short password is refused after the code has matched, and the code stays
                     // usable.
                     const QString next = text(body, QStringLiteral("newPassword"));
                     if (next.size() < kMinPassword)
                         return badRequest(QStringLiteral("La password deve avere almeno otto caratteri."));
                     // Removes the code, sets the password, and revokes every token of the user so
                     // old sessions end, then clears the forced-change flag.
                     codes.remove(id);
                     store.setPassword(user->id, next);
                     store.revokeTokensOf(user->id);
                     user->deveCambiarePassword = false;
                     return okOnly();
                 });

    // ---- environments (platform administrator) ----

    server.route(QStringLiteral("GET"), QStringLiteral("/admin/environments"), DevServer::Access::SignedIn,
                 [&store](Request &request) {
                     // Each admin route checks the role itself, since the SignedIn level only
                     // proves that someone is signed in.
                     if (auto refused = superAdminOnly(store, request))
                         return *refused;
                     QJsonArray list;
                     for (const EnvironmentRecord &env : store.environments())
                         list.append(store.environmentJson(env));
                     return okWith(QStringLiteral("environments"), list);
                 });

    // Shared by POST and PUT. With existing null, a fresh record is filled and added; otherwise
    // the stored record is edited in place through the pointer.
    const auto saveEnvironment = [&store](Request &request, EnvironmentRecord *existing) {
        const QJsonObject body = request.jsonObject();
        const QString name = text(body, QStringLiteral("name")).trimmed();
        if (name.isEmpty())
            return badRequest(QStringLiteral("Serve il nome dell'ambiente."));
        EnvironmentRecord fresh;
        EnvironmentRecord &env = existing ? *existing : fresh;
        env.name = name;
        // Fields left out keep what is stored.
        for (const QString &key : kEnvironmentDetails) {
            const QString value = text(body, key).trimmed();
            // A blank value is skipped, so a detail can be set or changed here but never cleared.
            if (!value.isEmpty())
                env.details.insert(key, value);
        }
        // is_active changes only when it is sent as a boolean; otherwise a new record keeps
        // EnvironmentRecord's default.
        if (body.value(QStringLiteral("is_active")).isBool())
            env.isActive = body.value(QStringLiteral("is_active")).toBool();
        // The local copy is replaced by what addEnvironment returns, and the answer is built from
        // that.
        if (!existing)
            env = store.addEnvironment(env);
        return okWith(QStringLiteral("environment"), store.environmentJson(env));
    };
    server.route(QStringLiteral("POST"), QStringLiteral("/admin/environments"), DevServer::Access::SignedIn,
                 [&store, saveEnvironment](Request &request) {
                     if (auto refused = superAdminOnly(store, request))
                         return *refused;
                     return saveEnvironment(request, nullptr);
                 });
    server.route(QStringLiteral("PUT"), QStringLiteral("/admin/environments/:id"), DevServer::Access::SignedIn,
                 [&store, saveEnvironment](Request &request) {
                     if (auto refused = superAdminOnly(store, request))
                         return *refused;
                     // An id that pathId cannot read, or one that names no environment, gives 404.
                     const auto id = pathId(request);
                     EnvironmentRecord *env = id ? store.environment(*id) : nullptr;
                     if (!env)
                         return notFound(QStringLiteral("Ambiente non trovato."));
                     return saveEnvironment(request, env);
                 });

    // ---- users (platform administrator) ----

    server.route(QStringLiteral("GET"), QStringLiteral("/admin/users"), DevServer::Access::SignedIn,
                 [&store](Request &request) {
                     if (auto refused = superAdminOnly(store, request))
                         return *refused;
                     return okWith(QStringLiteral("users"), usersJson(store, [](const UserRecord &) { return true; }));
                 });

    // Name, e-mail, role and environment of a user being created or edited; an error or none.
    const auto readUser = [&store](const QJsonObject &body, UserRecord &user) -> std::optional<Reply> {
        const QString email = text(body, QStringLiteral("email")).trimmed();
        if (!plausibleEmail(email))
            return badRequest(QStringLiteral("Serve un indirizzo email valido."));
        // Another user with this address gives 409; the edited user's own address passes.
        if (const UserRecord *other = store.userByEmail(email); other && other->id != user.id)
            return Reply::error(409, QStringLiteral("Esiste già un account con questa email."));
        // Without role in the body the current role is kept, so an edit may leave it out; a new
        // record's default role must still be one of the three.
        const QString role = body.contains(QStringLiteral("role")) ? text(body, QStringLiteral("role")) : user.role;
        if (role != QLatin1String("dipendente") && role != QLatin1String("manager") && role != QLatin1String("super_admin"))
            return badRequest(QStringLiteral("Ruolo non valido."));
        std::optional<qint64> envId;
        // environment_id counts only as a number; a string or null leaves it unset.
        if (const QJsonValue env = body.value(QStringLiteral("environment_id")); env.isDouble()) {
            if (!store.environment(env.toInteger()))
                return badRequest(QStringLiteral("Ambiente non trovato."));
            envId = env.toInteger();
        }
        // Anyone other than a super_admin must name an existing environment; for a super_admin a
        // given environment is dropped.
        if (role != QLatin1String("super_admin") && !envId)
            return badRequest(QStringLiteral("Scegli l'ambiente dell'utente."));
        user.email = email;
        user.name = text(body, QStringLiteral("name")).trimmed();
        user.role = role;
        user.environmentId = role == QLatin1String("super_admin") ? std::nullopt : envId;
        return std::nullopt;
    };

    server.route(QStringLiteral("POST"), QStringLiteral("/admin/users"), DevServer::Access::SignedIn,
                 [&store, readUser](Request &request) {
                     if (auto refused = superAdminOnly(store, request))
                         return *refused;
                     const QJsonObject body = request.jsonObject();
                     UserRecord user;
                     if (auto invalid = readUser(body, user))
                         return *invalid;
                     const QString password = text(body, QStringLiteral("password"));
                     if (password.isEmpty())
                         return badRequest(QStringLiteral("Serve una password per il nuovo utente."));
                     if (auto invalid = checkNewPassword(password))
                         return *invalid;
                     // Only a literal JSON true sends mail; the string "true" does not.
                     const bool mail = body.value(QStringLiteral("manda_credenziali")) == QJsonValue(true);
                     // Access data sent by mail make a provisional password, changed at the first access.
                     user.deveCambiarePassword = mail;
                     // The password goes to the store separately and is not kept in the record.
                     user = store.addUser(user, password);
                     QJsonObject answer{{QStringLiteral("ok"), true}, {QStringLiteral("user"), store.userJson(user)}};
                     if (mail) {
                         posta::invia(store, user.email, QStringLiteral("I tuoi dati di accesso"),
                                      QStringLiteral("Entra con %1 e la password provvisoria che ti è stata data: al primo "
                                                     "accesso ne sceglierai una tua.")
                                          .arg(user.email));
                         // The mail text never contains the password; mail_partita tells the
                         // caller that a mail row was recorded.
                         answer.insert(QStringLiteral("mail_partita"), true);
                     }
                     return Reply::ok(answer);
                 });

    server.route(QStringLiteral("PUT"), QStringLiteral("/admin/users/:id"), DevServer::Access::SignedIn,
                 [&store, readUser](Request &request) {
                     if (auto refused = superAdminOnly(store, request))
                         return *refused;
                     const auto id = pathId(request);
                     UserRecord *stored = id ? store.user(*id) : nullptr;
                     if (!stored)
                         return notFound(QStringLiteral("Utente non trovato."));
                     const QJsonObject body = request.jsonObject();
                     // Works on a copy, so a failed check leaves the stored user unchanged; the
                     // copy is written back only at the end.
                     UserRecord user = *stored;
                     if (auto invalid = readUser(body, user))
                         return *invalid;
                     const QString password = text(body, QStringLiteral("password"));
                     if (!password.isEmpty()) {
                         if (auto invalid = checkNewPassword(password))
                             return *invalid;
                         // A new password is stored at once; this route revokes no tokens and does
                         // not touch the forced-change flag.
                         store.setPassword(user.id, password);
                     }
                     if (body.value(QStringLiteral("is_active")).isBool())
                         user.isActive = body.value(QStringLiteral("is_active")).toBool();
                     *stored = user;
                     return okWith(QStringLiteral("user"), store.userJson(user));
                 });

    // The person is created at once; the link lets them choose a password, once, within a week.
    server.route(QStringLiteral("POST"), QStringLiteral("/admin/users/invita"), DevServer::Access::Environment,
                 [&store](Request &request) {
                     // The Environment level makes envId present; a refusal from managerOnly is
                     // returned as it is.
                     if (auto refused = managerOnly(store, request))
                         return *refused;
                     const QJsonObject body = request.jsonObject();
                     const QString email = text(body, QStringLiteral("email")).trimmed();
                     const QString name = text(body, QStringLiteral("name")).trimmed();
                     const QString role = text(body, QStringLiteral("role"));
                     if (!plausibleEmail(email))
                         return badRequest(QStringLiteral("Serve un indirizzo email valido."));
                     if (name.isEmpty())
                         return badRequest(QStringLiteral("Serve il nome."));
                     // A manager may invite only the roles dipendente and manager, never
                     // super_admin.
                     if (role != QLatin1String("dipendente") && role != QLatin1String("manager"))
                         return badRequest(QStringLiteral("Ruolo non valido."));
                     // An existing account with this address blocks the invite, whatever its
                     // environment.
                     if (store.userByEmail(email))
                         return Reply::error(409, QStringLiteral("Esiste già un account con questa email."));
                     UserRecord user;
                     user.email = email;
                     user.name = name;
                     user.role = role;
                     user.environmentId = *request.envId;
                     // Nobody knows this password: the person sets one through the link.
                     user = store.addUser(user, randomToken(24));
                     // 16 random bytes give a 22-character URL-safe token for the link.
                     const QString token = randomToken(16);
                     store.table(kInvites).insert({
                         {QStringLiteral("token"), token},
                         {QStringLiteral("user_id"), user.id},
                         {QStringLiteral("scade"), store.now().addDays(kInviteDays).toString(Qt::ISODateWithMs)},
                         {QStringLiteral("usato"), false},
                     });
                     // The link points at the page route outside /api, on the host that the
                     // manager's client used.
                     const QString link = baseOf(request) + QStringLiteral("/invito/") + token;
                     // The mail row is recorded either way. When the settings are incomplete, the
                     // subject says so, spedita is false, and the link comes back in the answer so
                     // the manager can pass it on.
                     const bool ready = posta::pronta(store, *request.envId);
                     posta::invia(store, email, ready ? QStringLiteral("Invito") : QStringLiteral("Invito (non spedito: posta non configurata)"),
                                  QStringLiteral("Scegli la tua password da qui: %1").arg(link),
                                  {{QStringLiteral("link"), link}, {QStringLiteral("spedita"), ready}});
                     QJsonObject answer{{QStringLiteral("ok"), true}, {QStringLiteral("mail"), ready}};
                     if (!ready)
                         answer.insert(QStringLiteral("link"), link);
                     return Reply::ok(answer);
                 });

    // GET renders the form; the token comes decoded from the :token segment.
    server.page(QStringLiteral("GET"), QStringLiteral("/invito/:token"),
                [&store](Request &request) { return invitePage(store, request.params.value(QStringLiteral("token"))); });
    server.page(QStringLiteral("POST"), QStringLiteral("/invito/:token"), [&store](Request &request) {
        const QString token = request.params.value(QStringLiteral("token"));
        const auto invite = validInvite(store, token);
        UserRecord *user = invite ? store.user(invite->value(QStringLiteral("user_id")).toInteger()) : nullptr;
        // An expired, used or unknown token redraws the invalid-link page instead of saving
        // anything.
        if (!user)
            return invitePage(store, token);
        // The form arrives url-encoded: '+' becomes a space before percent escapes are decoded, so
        // a+b%2B gives "a b+".
        const QUrlQuery form(QString::fromUtf8(request.body).replace(u'+', u' '));
        const QString password = form.queryItemValue(QStringLiteral("password"), QUrl::FullyDecoded);
        // Each failure redraws the form with its message; the invite stays unused until a good
        // password is saved.
        if (password.size() < kMinPassword)
            return invitePage(store, token, QStringLiteral("La password deve avere almeno 8 caratteri."));
        if (password != form.queryItemValue(QStringLiteral("ripeti"), QUrl::FullyDecoded))
            return invitePage(store, token, QStringLiteral("Le due password non sono uguali."));
        store.setPassword(user->id, password);
        user->deveCambiarePassword = false;
        // Marking the invite used after the password is set makes the link single-use; a later GET
        // shows the invalid-link page.
        store.table(kInvites).update(daily::idOf(*invite), {{QStringLiteral("usato"), true}});
        return htmlPage(200, QStringLiteral("Invito"),
                        QStringLiteral("<h1>Password salvata ✓</h1><p>Ora entra nell'app con %1 e la password che hai scelto.</p>")
                            .arg(escaped(user->email)));
    });

    // ---- users of the venue (its manager) ----

    server.route(QStringLiteral("GET"), QStringLiteral("/admin/env-users"), DevServer::Access::Environment,
                 [&store](Request &request) {
                     if (auto refused = managerOnly(store, request))
                         return *refused;
                     // Lists only users of the request's environment, in any role, active or not.
                     const qint64 envId = *request.envId;
                     return okWith(QStringLiteral("users"),
                                   usersJson(store, [envId](const UserRecord &u) { return u.environmentId == envId; }));
                 });

    // Shared by POST and PUT for a venue's staff. Role and environment are never read from the
    // body, so a new user gets the request's environment and UserRecord's default role, and an
    // edit keeps both.
    const auto saveEnvUser = [&store](Request &request, UserRecord *existing) {
        const QJsonObject body = request.jsonObject();
        const QString email = text(body, QStringLiteral("email")).trimmed();
        if (!plausibleEmail(email))
            return badRequest(QStringLiteral("Serve un indirizzo email valido."));
        // As in readUser, another account with this address gives 409, while the edited user's own
        // address is fine.
        if (const UserRecord *other = store.userByEmail(email); other && (!existing || other->id != existing->id))
            return Reply::error(409, QStringLiteral("Esiste già un account con questa email."));
        const QString password = text(body, QStringLiteral("password"));
        if (!existing && password.isEmpty())
            return badRequest(QStringLiteral("Serve una password."));
        if (!password.isEmpty()) {
            if (auto invalid = checkNewPassword(password))
                return *invalid;
        }
        // Managers cannot switch off their own account; only an explicit false counts as switching
        // off.
        if (existing && existing->id == *request.userId && body.value(QStringLiteral("is_active")) == QJsonValue(false))
            return badRequest(QStringLiteral("Non puoi disattivare il tuo account."));
        UserRecord user = existing ? *existing : UserRecord{};
        user.email = email;
        user.name = text(body, QStringLiteral("name")).trimmed();
        if (!existing) {
            user.environmentId = *request.envId;
            user = store.addUser(user, password);
        } else {
            if (body.value(QStringLiteral("is_active")).isBool())
                user.isActive = body.value(QStringLiteral("is_active")).toBool();
            if (!password.isEmpty())
                store.setPassword(user.id, password);
            // Deactivating revokes the user's tokens, so their open sessions end at once.
            if (!user.isActive)
                store.revokeTokensOf(user.id);
            *existing = user;
        }
        // The answer is built from the saved copy, so it shows the stored state.
        return okWith(QStringLiteral("user"), store.userJson(user));
    };
    server.route(QStringLiteral("POST"), QStringLiteral("/admin/env-users"), DevServer::Access::Environment,
                 [&store, saveEnvUser](Request &request) {
                     if (auto refused = managerOnly(store, request))
                         return *refused;
                     return saveEnvUser(request, nullptr);
                 });
    server.route(QStringLiteral("PUT"), QStringLiteral("/admin/env-users/:id"), DevServer::Access::Environment,
                 [&store, saveEnvUser](Request &request) {
                     if (auto refused = managerOnly(store, request))
                         return *refused;
                     const auto id = pathId(request);
                     UserRecord *user = id ? store.user(*id) : nullptr;
                     // A user from another environment gets 404 like a missing one, so a manager
                     // cannot reach another venue's staff.
                     if (!user || user->environmentId != *request.envId)
                         return notFound(QStringLiteral("Utente non trovato."));
                     return saveEnvUser(request, user);
                 });
}

} // namespace devserver
