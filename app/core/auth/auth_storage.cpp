/*
 * Keeps the installation's own settings in the injected Preferences store: server address, login
 * token and user, chosen environment, theme, tour flag and label-printer options. Readers fetch
 * the stored value at each call and put a fixed default, or nothing, in place of a missing or
 * unreadable one. Writers return tasks that finish when the store has taken the value. The
 * constructor signs out a saved user who has no token, and serverBase() replaces a stored legacy
 * address with the default.
 */
#include "core/auth/auth_storage.h"

#include "core/platform/preferences.h"
#include "core/utils/async.h"

#include <QDebug>
#include <QJsonDocument>

namespace haccp {

QString AuthStorage::buildDefaultServerBase()
{
    // The value is fixed by the build through a macro, so every instance made with the default
    // arguments shares it.
    return QStringLiteral(HACCP_DEFAULT_SERVER_BASE);
}

QStringList AuthStorage::buildLegacyServerBases()
{
    // The macro holds the legacy addresses joined by '|'; empty pieces are dropped, so a trailing
    // or doubled separator adds no empty entry.
    return QStringLiteral(HACCP_LEGACY_SERVER_BASES).split(u'|', Qt::SkipEmptyParts);
}

AuthStorage::AuthStorage(Preferences &prefs, QString defaultServerBase, QStringList legacyServerBases)
    : m_prefs(prefs)
    , m_defaultServerBase(std::move(defaultServerBase))
    , m_legacyServerBases(std::move(legacyServerBases))
{
    // A user stored without a token (the credential store lost it, or did not answer at this
    // start) is signed out: no request could succeed for them, and no 401 would ever end it.
    const auto stored = token();
    // Only the user entry is removed here; the check runs once, at construction, so a token lost
    // later is not caught by it.
    if ((!stored || stored->isEmpty()) && m_prefs.contains(kCurrentUser)) {
        qWarning().noquote() << QStringLiteral("Utente salvato senza token: accesso da ripetere");
        // Not awaited: the constructor cannot suspend, so the removal runs on its own and any
        // failure is not seen here.
        spawn(m_prefs.remove(kCurrentUser));
    }
}

// Not const, because reading a legacy address also rewrites the stored one.
QString AuthStorage::serverBase()
{
    const auto stored = m_prefs.getString(kServerBase);
    if (!stored)
        return m_defaultServerBase;
    QString bare = *stored;
    // Trailing slashes are stripped only for the comparison, so "base/" and "base//" match the
    // legacy entry "base"; a stored value that is not legacy is returned with its slashes.
    while (bare.endsWith(u'/'))
        bare.chop(1);
    if (m_legacyServerBases.contains(bare)) {
        // Not awaited: the reader stays synchronous; memory already holds the new value.
        spawn(m_prefs.setString(kServerBase, m_defaultServerBase));
        return m_defaultServerBase;
    }
    return *stored;
}

std::optional<QString> AuthStorage::token() const
{
    return m_prefs.getString(kJwtToken);
}

std::optional<User> AuthStorage::user() const
{
    // Any failure along the way gives no user: a missing entry, text that is not a JSON object, or
    // User::fromJson throwing.
    const auto text = m_prefs.getString(kCurrentUser);
    if (!text)
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text->toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    try {
        return User::fromJson(doc.object());
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

std::optional<qint64> AuthStorage::selectedEnvironmentId() const
{
    // A super admin picks the environment, so the stored selection is used; any other user is tied
    // to the environment in their own record.
    const auto u = user();
    if (!u)
        return std::nullopt;
    if (u->isSuperAdmin())
        return m_prefs.getInt(kSelectedEnvId);
    return u->environmentId;
}

QString AuthStorage::darkMode() const
{
    return m_prefs.getString(kDarkMode).value_or(QStringLiteral("auto"));
}

bool AuthStorage::tourDaFare() const
{
    return m_prefs.getBool(kTourDaFare).value_or(false);
}

bool AuthStorage::niimbotEnabled() const
{
    return m_prefs.getBool(kNiimbotEnabled).value_or(false);
}

bool AuthStorage::printerAgentEnabled() const
{
    return m_prefs.getBool(kPrinterAgentEnabled).value_or(false);
}

std::optional<QString> AuthStorage::niimbotDeviceId() const
{
    return m_prefs.getString(kNiimbotDeviceId);
}

std::optional<QString> AuthStorage::niimbotDeviceName() const
{
    return m_prefs.getString(kNiimbotDeviceName);
}

int AuthStorage::intOr(const QString &key, int fallback) const
{
    // The stored integer is cast to int, so it is assumed to be in int range.
    return int(m_prefs.getInt(key).value_or(fallback));
}

int AuthStorage::niimbotLabelW() const { return intOr(kNiimbotLabelW, 50); }
int AuthStorage::niimbotLabelH() const { return intOr(kNiimbotLabelH, 30); }
int AuthStorage::niimbotLabelType() const { return intOr(kNiimbotLabelType, 1); }
int AuthStorage::niimbotDensity() const { return intOr(kNiimbotDensity, 3); }

QCoro::Task<> AuthStorage::setServerBase(QString value)
{
    // Only surrounding whitespace is trimmed; trailing slashes are stored as given.
    co_await m_prefs.setString(kServerBase, value.trimmed());
}

QCoro::Task<> AuthStorage::setToken(QString token)
{
    co_await m_prefs.setString(kJwtToken, token);
}

QCoro::Task<> AuthStorage::clearToken()
{
    // Both leave memory before either is awaited, so no reader sees one without the other.
    auto token = m_prefs.remove(kJwtToken);
    auto user = m_prefs.remove(kCurrentUser);
    co_await std::move(token);
    co_await std::move(user);
}

QCoro::Task<> AuthStorage::setUser(User user)
{
    // Stored as compact JSON text, the form user() parses back.
    co_await m_prefs.setString(kCurrentUser,
                               QString::fromUtf8(QJsonDocument(user.toJson()).toJson(QJsonDocument::Compact)));
}

QCoro::Task<> AuthStorage::setSelectedEnvironmentId(std::optional<qint64> id)
{
    // An empty id removes the key instead of storing a value.
    if (id)
        co_await m_prefs.setInt(kSelectedEnvId, *id);
    else
        co_await m_prefs.remove(kSelectedEnvId);
}

QCoro::Task<> AuthStorage::setDarkMode(QString mode)
{
    co_await m_prefs.setString(kDarkMode, mode);
}

QCoro::Task<> AuthStorage::setTourDaFare(bool value)
{
    co_await m_prefs.setBool(kTourDaFare, value);
}

QCoro::Task<> AuthStorage::setNiimbotEnabled(bool value)
{
    co_await m_prefs.setBool(kNiimbotEnabled, value);
}

QCoro::Task<> AuthStorage::setPrinterAgentEnabled(bool value)
{
    co_await m_prefs.setBool(kPrinterAgentEnabled, value);
}

QCoro::Task<> AuthStorage::setNiimbotDevice(QString id, QString name)
{
    // Both writes start before either is awaited, as in clearToken; if the first await throws, the
    // second is not awaited here.
    auto first = m_prefs.setString(kNiimbotDeviceId, id);
    auto second = m_prefs.setString(kNiimbotDeviceName, name);
    co_await std::move(first);
    co_await std::move(second);
}

QCoro::Task<> AuthStorage::setNiimbotLabel(int widthMm, int heightMm)
{
    // Same pattern as setNiimbotDevice: width and height are both handed to the store before
    // either await.
    auto first = m_prefs.setInt(kNiimbotLabelW, widthMm);
    auto second = m_prefs.setInt(kNiimbotLabelH, heightMm);
    co_await std::move(first);
    co_await std::move(second);
}

QCoro::Task<> AuthStorage::setNiimbotLabelType(int type)
{
    co_await m_prefs.setInt(kNiimbotLabelType, type);
}

QCoro::Task<> AuthStorage::setNiimbotDensity(int density)
{
    // Clamped to 1..5 before storing: 7 is saved as 5, 0 as 1, 3 stays 3.
    co_await m_prefs.setInt(kNiimbotDensity, std::clamp(density, 1, 5));
}

} // namespace haccp
