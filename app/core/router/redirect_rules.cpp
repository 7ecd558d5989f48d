/*
 * Works out where a location may lead. Helpers bring every path to one form and split it into path
 * and query. redirectRule decides, from the sign-in state, whether a path is allowed or which
 * location to send it to. resolveRedirects chains those decisions, together with the fixed route
 * redirects, until one says stay or the limit is hit.
 */
#include "core/router/redirect_rules.h"

#include <QUrl>

namespace haccp {

namespace {

const QString kLogin = QStringLiteral("/login");
const QString kRegistrazione = QStringLiteral("/registrazione");
const QString kHome = QStringLiteral("/home");
const QString kCambiaPassword = QStringLiteral("/cambia-password");
const QString kAmbiente = QStringLiteral("/ambiente");
const QString kBenvenuto = QStringLiteral("/benvenuto");

// The text is trimmed, then read in base 10: " 42 " gives 42, while "4x" or "" gives none.
std::optional<qint64> wholeNumber(const QString &text)
{
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

} // namespace

// The path ends at the first '?' or '#', whichever comes first. "//config/?a=1" splits at index 9:
// path "//config/" becomes "/config", giving "/config?a=1".
QString normalizeLocation(const QString &location)
{
    qsizetype end = location.indexOf(u'?');
    const qsizetype hash = location.indexOf(u'#');
    if (end < 0 || (hash >= 0 && hash < end))
        end = hash;
    const QString path = end < 0 ? location : location.left(end);
    const QString rest = end < 0 ? QString() : location.mid(end);
    return u'/' + path.split(u'/', Qt::SkipEmptyParts).join(u'/') + rest;
}

QString locationPath(const QString &location)
{
    const qsizetype q = location.indexOf(u'?');
    QString path = q < 0 ? location : location.left(q);
    const qsizetype h = path.indexOf(u'#');
    if (h >= 0)
        path.truncate(h);
    return path;
}

QUrlQuery locationQuery(const QString &location)
{
    const qsizetype q = location.indexOf(u'?');
    if (q < 0)
        return {};
    QString query = location.mid(q + 1);
    const qsizetype h = query.indexOf(u'#');
    if (h >= 0)
        query.truncate(h);
    return QUrlQuery(query);
}

// The checks run in order. Being signed out wins, then the sign-in pages bounce home, then a
// forced password change, permissions, the administrator's environment choice, onboarding, and
// finally the "nc" deep link. Example: signed out at "/home" gives "/login"; at "/login" it gives
// none.
std::optional<QString> redirectRule(const QString &path, const QUrlQuery &query, const RouterInputs &inputs)
{
    const bool signingIn = path == kLogin || path == kRegistrazione;
    if (!inputs.user)
        return signingIn ? std::nullopt : std::optional<QString>(kLogin);
    const User &user = *inputs.user;
    if (signingIn)
        return kHome;
    if (user.deveCambiarePassword)
        return path == kCambiaPassword ? std::nullopt : std::optional<QString>(kCambiaPassword);
    if (path == kCambiaPassword)
        return kHome;
    if ((path == QLatin1String("/config") || path == QLatin1String("/admin/users")) && !user.canManage())
        return kHome;
    if (path == QLatin1String("/admin") && !user.isSuperAdmin())
        return kHome;
    if (user.isSuperAdmin() && !inputs.ambienteScelto)
        return path == kAmbiente ? std::nullopt : std::optional<QString>(kAmbiente);
    if (path == kAmbiente)
        return kHome;
    const bool onboardingDue = user.isManager() && !user.onboardingDone;
    if (onboardingDue && path != kBenvenuto)
        return kBenvenuto;
    if (!onboardingDue && path == kBenvenuto)
        return kHome;
    // "/home?nc=42" becomes "/home/non-conformita?nc=42"; "nc=abc" is not a whole number, so it
    // stays on home.
    if (path == kHome && query.hasQueryItem(QStringLiteral("nc"))) {
        if (const auto nc = wholeNumber(query.queryItemValue(QStringLiteral("nc"), QUrl::FullyDecoded)))
            return QStringLiteral("/home/non-conformita?nc=") + QString::number(*nc);
    }
    return std::nullopt;
}

std::optional<QString> routeRedirect(const QString &path)
{
    if (path == QLatin1String("/apertura") || path == QLatin1String("/scongelamento")
        || path == QLatin1String("/abbattitura"))
        return QStringLiteral("/expiry");
    return std::nullopt;
}

// Example: signed out at "/config/" normalises to "/config", is sent to "/login", then stays,
// giving redirects 1.
RedirectOutcome resolveRedirects(const QString &location, const RouterInputs &inputs, const RedirectRule &rule)
{
    // The rules and the route table must see the same path ("/config/" is "/config").
    RedirectOutcome outcome{normalizeLocation(location), 0, false};
    for (;;) {
        const QString path = locationPath(outcome.location);
        std::optional<QString> next = rule(path, locationQuery(outcome.location), inputs);
        if (!next)
            next = routeRedirect(path);
        if (!next)
            return outcome;
        const QString target = normalizeLocation(*next);
        // A target equal to the current location ends the loop as a stay, so a rule that points at
        // itself does not count against the limit.
        if (target == outcome.location)
            return outcome;
        // After kMaxRedirects moves, a further one is refused: tooMany is set and location is the
        // last place reached.
        if (outcome.redirects == kMaxRedirects) {
            outcome.tooMany = true;
            return outcome;
        }
        outcome.location = target;
        ++outcome.redirects;
    }
}

} // namespace haccp
