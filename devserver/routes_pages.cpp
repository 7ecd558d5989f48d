#include "dev_server.h"
#include "routes.h"

#include <QRegularExpression>

// The pages a browser opens: the privacy notice and the stand-in for the Google sign-in, where a
// person picks a demo account and the browser goes back to the client's loopback address.
namespace devserver {

namespace {

const QString kCallbackPath = QStringLiteral("/callback");

// Wraps body in a fixed styled card. Only the title is HTML-escaped here; body goes in as given,
// so callers escape any user text they put in it. no-store keeps the browser from reusing a page
// whose links carry per-request values.
Reply html(int status, const QString &title, const QString &body)
{
    const QString page = QStringLiteral(
                             "<!DOCTYPE html>\n<html lang=\"it\"><head><meta charset=\"utf-8\">"
                             "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>%1</title>"
                             "<style>body{margin:0;min-height:100vh;display:flex;align-items:center;justify-content:center;"
                             "background:#eef1f0;font-family:system-ui,'Segoe UI',Roboto,sans-serif;color:#14201d}"
                             ".card{background:#fff;border-radius:16px;padding:28px 36px;box-shadow:0 4px 24px rgba(0,0,0,.08);"
                             "max-width:520px}h1{font-size:22px;margin:0 0 12px}p,li{color:#566460;line-height:1.45}"
                             "a.btn{display:block;margin:8px 0;padding:12px 14px;border-radius:10px;border:1px solid #d6dcda;"
                             "color:#14201d;text-decoration:none}a.btn:hover{background:#f3f6f5}a.btn small{display:block;"
                             "color:#7a8784}a.annulla{color:#7a8784}</style></head><body><div class=\"card\">%2</div></body></html>\n")
                             .arg(title.toHtmlEscaped(), body);
    return {status, QJsonValue(QJsonValue::Undefined), {{"Content-Type", "text/html; charset=utf-8"}, {"Cache-Control", "no-store"}},
            page.toUtf8()};
}

// The client's loopback port and its random state, as the sign-in address carries them.
struct Ritorno {
    quint16 port = 0;
    QString state;
};

// Accepts only a port from 1 to 65535 and a state of 16 to 128 letters, digits, underscores or
// hyphens. Anything else, including a missing parameter, gives nullopt and the caller answers 400.
// Those characters need no encoding in the query string ritornoQuery builds.
std::optional<Ritorno> ritornoOf(const Request &request)
{
    static const QRegularExpression statePattern(QStringLiteral("^[A-Za-z0-9_-]{16,128}$"));
    bool ok = false;
    const uint port = request.queryValue(QStringLiteral("local_port")).toUInt(&ok);
    const QString state = request.queryValue(QStringLiteral("state"));
    if (!ok || port == 0 || port > 65535 || !statePattern.match(state).hasMatch())
        return std::nullopt;
    return Ritorno{quint16(port), state};
}

// Back to the client, on the loopback address only, whatever the request said.
Reply redirectTo(const Ritorno &ritorno, const QString &key, const QString &value)
{
    QUrl target(QStringLiteral("http://127.0.0.1%1").arg(kCallbackPath));
    target.setPort(ritorno.port);
    QUrlQuery query;
    query.addQueryItem(key, QString::fromLatin1(QUrl::toPercentEncoding(value)));
    query.addQueryItem(QStringLiteral("state"), ritorno.state);
    target.setQuery(query);
    return {302, QJsonValue(QJsonValue::Undefined),
            {{"Location", target.toEncoded()}, {"Content-Type", "text/plain; charset=utf-8"}, {"Cache-Control", "no-store"}},
            QByteArray()};
}

// Rebuilds the return parameters for the links on the sign-in page, so the next request passes
// ritornoOf again; callers HTML-escape the result before putting it in an href.
QString ritornoQuery(const Ritorno &ritorno)
{
    return QStringLiteral("local_port=%1&state=%2").arg(ritorno.port).arg(ritorno.state);
}

} // namespace

void registerPageRoutes(DevServer &server)
{
    Store &store = server.store();

    // Registered with page rather than route and given no access level; the text is fixed, so
    // nothing from the request reaches it.
    server.page(QStringLiteral("GET"), QStringLiteral("/privacy"), [](Request &) {
        return html(200, QStringLiteral("Informativa privacy"),
                    QStringLiteral("<h1>Informativa privacy</h1>"
                                   "<p>Questo è il server di prova dell'applicazione HACCP: tiene i dati solo in memoria e "
                                   "li perde quando si ferma.</p>"
                                   "<ul><li>Trattiamo nome, email e i registri di autocontrollo del locale per tenere i "
                                   "registri HACCP.</li><li>I dati non sono ceduti a terzi.</li>"
                                   "<li>Per ogni richiesta scrivi al titolare del trattamento del tuo locale.</li></ul>"));
    });

    server.route(QStringLiteral("GET"), QStringLiteral("/auth/google-signin"), DevServer::Access::Public,
                 [&store](Request &request) {
                     const auto ritorno = ritornoOf(request);
                     if (!ritorno)
                         return html(400, QStringLiteral("Accesso con Google"),
                                     QStringLiteral("<h1>Richiesta non valida</h1><p>Riprova dall'app.</p>"));
                     QString body = QStringLiteral("<h1>Accedi con Google</h1><p>Server di prova: scegli l'account "
                                                   "con cui entrare.</p>");
                     // Only active users get a link, each carrying the user id plus the return
                     // parameters; name and email are HTML-escaped before going into the page.
                     for (const UserRecord &user : store.users()) {
                         if (!user.isActive)
                             continue;
                         body += QStringLiteral("<a class=\"btn\" href=\"/api/auth/google-signin/scegli?user=%1&amp;%2\">"
                                                "%3<small>%4</small></a>")
                                     .arg(user.id)
                                     .arg(ritornoQuery(*ritorno).toHtmlEscaped(), user.name.toHtmlEscaped(), user.email.toHtmlEscaped());
                     }
                     // Cancel carries annulla=1 with the same return parameters, so the choice
                     // route can still send the browser back to the client, with an error.
                     body += QStringLiteral("<p><a class=\"annulla\" href=\"/api/auth/google-signin/scegli?annulla=1&amp;%1\">"
                                            "Annulla</a></p>")
                                 .arg(ritornoQuery(*ritorno).toHtmlEscaped());
                     return html(200, QStringLiteral("Accesso con Google"), body);
                 });

    server.route(QStringLiteral("GET"), QStringLiteral("/auth/google-signin/scegli"), DevServer::Access::Public,
                 [&store](Request &request) {
                     // This is a separate request, so the return parameters are checked again; the
                     // browser can send any values here.
                     const auto ritorno = ritornoOf(request);
                     if (!ritorno)
                         return html(400, QStringLiteral("Accesso con Google"),
                                     QStringLiteral("<h1>Richiesta non valida</h1><p>Riprova dall'app.</p>"));
                     // Any non-empty annulla counts as cancelling, and it is checked before user,
                     // so a cancel link needs no user id.
                     if (!request.queryValue(QStringLiteral("annulla")).isEmpty())
                         return redirectTo(*ritorno, QStringLiteral("error"), QStringLiteral("Accesso con Google annullato."));
                     bool ok = false;
                     const qint64 id = request.queryValue(QStringLiteral("user")).toLongLong(&ok);
                     // A user id that does not parse, is unknown or belongs to an inactive user
                     // all give the same error redirect; only an active user gets a token from
                     // issueToken.
                     const UserRecord *user = ok ? store.user(id) : nullptr;
                     if (!user || !user->isActive)
                         return redirectTo(*ritorno, QStringLiteral("error"), QStringLiteral("Account non trovato."));
                     return redirectTo(*ritorno, QStringLiteral("token"), store.issueToken(user->id));
                 });
}

} // namespace devserver
