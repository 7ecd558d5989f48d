/*
 * Keeps the development server's records in memory: generic tables of JSON rows with their own id
 * counters, typed users and environments, bearer tokens, uploaded files and salted password
 * hashes. load fills everything from one demo JSON object, environments first, then users, then
 * every other top-level array as a table, rewriting relative-day markers against the store's clock
 * as rows go in. Routes then look users up by id or email, check passwords against the stored
 * hash, and issue or revoke tokens that map back to a user id. Dates come from now(), so a test
 * clock set before load also fixes the dates the demo rows receive.
 */
#include "store.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <cstdlib>

namespace devserver {

// ---- Table ----

QJsonObject Table::insert(QJsonObject row)
{
    // A numeric id is kept and pushes the counter past it, so rows loaded with ids 1 and 5 leave
    // the next generated id at 6. Any other id, missing or text, is replaced by the counter. A
    // repeated numeric id is stored again as a second row.
    const QJsonValue id = row.value(QStringLiteral("id"));
    if (id.isDouble())
        m_nextId = std::max(m_nextId, qint64(id.toDouble()) + 1);
    else
        row.insert(QStringLiteral("id"), m_nextId++);
    m_rows.append(row);
    return row;
}

// Linear scan; stored ids are truncated to integers before comparing, and the first match is
// returned as a copy.
std::optional<QJsonObject> Table::find(qint64 id) const
{
    for (const QJsonObject &row : m_rows) {
        if (qint64(row.value(QStringLiteral("id")).toDouble()) == id)
            return row;
    }
    return std::nullopt;
}

bool Table::update(qint64 id, const QJsonObject &changes)
{
    for (QJsonObject &row : m_rows) {
        if (qint64(row.value(QStringLiteral("id")).toDouble()) != id)
            continue;
        // "id" is never overwritten, so an update cannot move a row to another id; keys absent
        // from `changes` keep their values, and only the first row with the id is changed.
        for (auto it = changes.begin(); it != changes.end(); ++it) {
            if (it.key() != QLatin1String("id"))
                row.insert(it.key(), it.value());
        }
        return true;
    }
    return false;
}

bool Table::remove(qint64 id)
{
    // Drops every row carrying the id; true when at least one went.
    return m_rows.removeIf([id](const QJsonObject &row) {
               return qint64(row.value(QStringLiteral("id")).toDouble()) == id;
           }) > 0;
}

QList<QJsonObject> Table::rows(const std::function<bool(const QJsonObject &)> &keep) const
{
    // An empty function means no filter, so the whole list is returned.
    if (!keep)
        return m_rows;
    QList<QJsonObject> out;
    for (const QJsonObject &row : m_rows) {
        if (keep(row))
            out.append(row);
    }
    return out;
}

// ---- Store ----

namespace {

std::optional<qint64> optionalId(const QJsonValue &v)
{
    if (v.isDouble())
        return qint64(v.toDouble());
    return std::nullopt;
}

// "@oggi", "@oggi-3", "@oggi+2", each optionally followed by " HH:mm"; "@adesso", "@adesso-25"
// (minutes), for instants that must stay close to the moment the demo starts.
QJsonValue relativeToToday(const QJsonValue &value, const QDateTime &now)
{
    // "@adesso" is tried first: "@adesso-25" becomes the store's now minus 25 minutes, written by
    // instantText without milliseconds. Non-text values fall through and are returned unchanged
    // below.
    static const QRegularExpression minutes(QStringLiteral("^@adesso(?:([+-])(\\d{1,5}))?$"));
    if (value.isString()) {
        const QRegularExpressionMatch m = minutes.match(value.toString());
        if (m.hasMatch()) {
            qint64 delta = m.captured(2).isEmpty() ? 0 : m.captured(2).toLongLong();
            if (m.captured(1) == QLatin1String("-"))
                delta = -delta;
            return Store::instantText(now.addSecs(delta * 60));
        }
    }
    static const QRegularExpression pattern(QStringLiteral("^@oggi(?:([+-])(\\d{1,4}))?(?: (\\d{2}):(\\d{2}))?$"));
    if (!value.isString())
        return value;
    const QRegularExpressionMatch m = pattern.match(value.toString());
    if (!m.hasMatch())
        return value;
    // "@oggi-3" gives the date three days before today's; with " 14:30" appended it becomes that
    // local instant with its offset instead of a bare date.
    qint64 days = m.captured(2).isEmpty() ? 0 : m.captured(2).toLongLong();
    if (m.captured(1) == QLatin1String("-"))
        days = -days;
    const QDate day = now.date().addDays(days);
    if (m.captured(3).isEmpty())
        return day.toString(Qt::ISODate);
    const QTime time(m.captured(3).toInt(), m.captured(4).toInt());
    // "@oggi 25:00" matches the pattern but is no valid time, so the text is kept as written.
    if (!time.isValid())
        return value;
    return Store::instantText(QDateTime(day, time));
}

} // namespace

QString Store::load(const QJsonObject &data)
{
    // Environments are loaded first; a missing slug falls back to slugOf(name), and "details"
    // keeps every other key of the entry.
    const QJsonArray environments = data.value(QStringLiteral("environments")).toArray();
    for (const QJsonValue &value : environments) {
        const QJsonObject o = value.toObject();
        EnvironmentRecord env;
        env.id = qint64(o.value(QStringLiteral("id")).toDouble());
        env.name = o.value(QStringLiteral("name")).toString();
        env.slug = o.value(QStringLiteral("slug")).toString(slugOf(env.name));
        env.isActive = o.value(QStringLiteral("is_active")).toBool(true);
        env.details = o;
        for (const char *key : {"id", "name", "slug", "is_active"})
            env.details.remove(QLatin1String(key));
        // An error stops loading at once; environments added before it stay in the store.
        if (env.name.isEmpty())
            return QStringLiteral("an environment without a name");
        addEnvironment(env);
    }
    const QJsonArray users = data.value(QStringLiteral("users")).toArray();
    for (const QJsonValue &value : users) {
        const QJsonObject o = value.toObject();
        UserRecord user;
        user.id = qint64(o.value(QStringLiteral("id")).toDouble());
        user.email = o.value(QStringLiteral("email")).toString();
        user.name = o.value(QStringLiteral("name")).toString();
        // Role defaults to "dipendente"; "environment_id" counts only when it is a number,
        // anything else leaves the user without an environment.
        user.role = o.value(QStringLiteral("role")).toString(QStringLiteral("dipendente"));
        user.environmentId = optionalId(o.value(QStringLiteral("environment_id")));
        user.onboardingDone = o.value(QStringLiteral("onboarding_done")).toBool(false);
        user.isActive = o.value(QStringLiteral("is_active")).toBool(true);
        user.deveCambiarePassword = o.value(QStringLiteral("deve_cambiare_password")).toBool(false);
        const QString password = o.value(QStringLiteral("password")).toString();
        // The password is passed only to addUser, which keeps its salted hash; an error here also
        // leaves earlier users in place.
        if (user.email.isEmpty() || password.isEmpty())
            return QStringLiteral("a user without an email or a password");
        addUser(user, password);
    }
    // Every other top-level array becomes the table named by its key; non-array values are
    // ignored. Rows go through Table::insert, so their ids follow its rules.
    for (auto it = data.begin(); it != data.end(); ++it) {
        if (it.key() == QLatin1String("users") || it.key() == QLatin1String("environments") || !it->isArray())
            continue;
        Table &rows = table(it.key());
        const QDateTime today = now();
        for (const QJsonValue &value : it->toArray()) {
            QJsonObject row = value.toObject();
            for (auto field = row.begin(); field != row.end(); ++field) {
                // Nested records (a product's provenance) may hold relative days too.
                if (field->isObject()) {
                    // Only one level of nesting is rewritten; objects deeper down and values
                    // inside arrays keep their markers.
                    QJsonObject inner = field->toObject();
                    for (auto f = inner.begin(); f != inner.end(); ++f)
                        *f = relativeToToday(*f, today);
                    *field = inner;
                    continue;
                }
                *field = relativeToToday(*field, today);
            }
            rows.insert(row);
        }
    }
    return {};
}

QString Store::loadFile(const QString &path)
{
    QFile file(path);
    // Unreadable files, invalid JSON and a top-level array each give an error text; otherwise
    // load's result is returned.
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return QStringLiteral("%1 is not a JSON object: %2").arg(path, error.errorString());
    return load(doc.object());
}

Store::Secret Store::hashed(const QString &password, QByteArray salt)
{
    // An empty salt means a new one of 16 random bytes; the hash is SHA-256 over the salt bytes
    // followed by the UTF-8 password. checkPassword passes the stored salt so the same hash comes
    // out.
    if (salt.isEmpty()) {
        salt.resize(16);
        QRandomGenerator::system()->generate(salt.begin(), salt.end());
    }
    return {salt, QCryptographicHash::hash(QByteArray(salt + password.toUtf8()), QCryptographicHash::Sha256)};
}

UserRecord Store::addUser(UserRecord user, const QString &password)
{
    // An id of zero or below takes the counter; the counter always ends past the largest id seen.
    // A repeated id appends a second user and its secret replaces the earlier one in m_secrets.
    if (user.id <= 0)
        user.id = m_nextUserId;
    m_nextUserId = std::max(m_nextUserId, user.id + 1);
    m_users.append(user);
    m_secrets.insert(user.id, hashed(password));
    return user;
}

UserRecord *Store::user(qint64 id)
{
    for (UserRecord &u : m_users) {
        if (u.id == id)
            return &u;
    }
    return nullptr;
}

UserRecord *Store::userByEmail(const QString &email)
{
    // Surrounding spaces of the query are dropped and case is ignored; the first matching user
    // wins.
    const QString wanted = email.trimmed();
    for (UserRecord &u : m_users) {
        if (u.email.compare(wanted, Qt::CaseInsensitive) == 0)
            return &u;
    }
    return nullptr;
}

bool Store::checkPassword(qint64 userId, const QString &password) const
{
    const auto it = m_secrets.constFind(userId);
    // A user without a stored secret never passes.
    if (it == m_secrets.constEnd())
        return false;
    const QByteArray candidate = hashed(password, it->salt).hash;
    // Compares every byte, so the time taken says nothing about where they differ.
    unsigned char diff = candidate.size() == it->hash.size() ? 0 : 1;
    // A length mismatch already set diff to 1, so comparing only the common prefix cannot let
    // unequal hashes pass.
    for (qsizetype i = 0; i < std::min(candidate.size(), it->hash.size()); ++i)
        diff |= static_cast<unsigned char>(candidate[i] ^ it->hash[i]);
    return diff == 0;
}

void Store::setPassword(qint64 userId, const QString &password)
{
    // Each call draws a fresh salt. Tokens already issued stay valid; revokeTokensOf is a separate
    // call.
    m_secrets.insert(userId, hashed(password));
}

QJsonObject Store::userJson(const UserRecord &user) const
{
    // Environment fields start as null and stay null when the user has no environment; with an id
    // whose environment is gone, only "environment_id" is filled.
    QJsonObject o{
        {QStringLiteral("id"), user.id},
        {QStringLiteral("email"), user.email},
        {QStringLiteral("name"), user.name},
        {QStringLiteral("role"), user.role},
        {QStringLiteral("environment_id"), QJsonValue::Null},
        {QStringLiteral("environment_name"), QJsonValue::Null},
        {QStringLiteral("environment_slug"), QJsonValue::Null},
        {QStringLiteral("onboarding_done"), user.onboardingDone},
        {QStringLiteral("is_active"), user.isActive},
        {QStringLiteral("deve_cambiare_password"), user.deveCambiarePassword},
    };
    if (user.environmentId) {
        o.insert(QStringLiteral("environment_id"), *user.environmentId);
        for (const EnvironmentRecord &env : m_environments) {
            if (env.id == *user.environmentId) {
                o.insert(QStringLiteral("environment_name"), env.name);
                o.insert(QStringLiteral("environment_slug"), env.slug);
            }
        }
    }
    return o;
}

EnvironmentRecord Store::addEnvironment(EnvironmentRecord environment)
{
    // Same id scheme as users: zero or below takes the counter, which then moves past the stored
    // id.
    if (environment.id <= 0)
        environment.id = m_nextEnvironmentId;
    m_nextEnvironmentId = std::max(m_nextEnvironmentId, environment.id + 1);
    if (environment.slug.isEmpty())
        environment.slug = slugOf(environment.name);
    m_environments.append(environment);
    return environment;
}

EnvironmentRecord *Store::environment(qint64 id)
{
    for (EnvironmentRecord &env : m_environments) {
        if (env.id == id)
            return &env;
    }
    return nullptr;
}

bool Store::removeEnvironment(qint64 id)
{
    return m_environments.removeIf([id](const EnvironmentRecord &env) { return env.id == id; }) > 0;
}

QJsonObject Store::environmentJson(const EnvironmentRecord &environment) const
{
    // Details go in first so the record's own id, name, slug and state win over any same-named
    // key.
    QJsonObject o = environment.details;
    o.insert(QStringLiteral("id"), environment.id);
    o.insert(QStringLiteral("name"), environment.name);
    o.insert(QStringLiteral("slug"), environment.slug);
    o.insert(QStringLiteral("is_active"), environment.isActive);
    return o;
}

QString Store::slugOf(const QString &name)
{
    static const QRegularExpression notWord(QStringLiteral("[^a-z0-9]+"));
    // NFD decomposition splits accented letters into a base letter plus a combining mark, which
    // the next line drops; each run of other characters becomes one dash, and edge dashes are
    // trimmed: "Caffè Roma!" gives "caffe-roma".
    QString slug = name.normalized(QString::NormalizationForm_D).toLower();
    slug.remove(QRegularExpression(QStringLiteral("[\\x{0300}-\\x{036f}]")));
    slug.replace(notWord, QStringLiteral("-"));
    while (slug.startsWith(u'-'))
        slug.remove(0, 1);
    while (slug.endsWith(u'-'))
        slug.chop(1);
    return slug;
}

QString Store::issueToken(qint64 userId)
{
    // 32 random bytes give a 43-character URL-safe token; a user may hold many tokens at once.
    QByteArray bytes(32, Qt::Uninitialized);
    QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
    const QString token = QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    m_tokens.insert(token, userId);
    return token;
}

std::optional<qint64> Store::userForToken(const QString &token) const
{
    const auto it = m_tokens.constFind(token);
    if (it == m_tokens.constEnd())
        return std::nullopt;
    return *it;
}

void Store::revokeToken(const QString &token)
{
    m_tokens.remove(token);
}

QDateTime Store::now() const
{
    return m_clock ? m_clock() : QDateTime::currentDateTime();
}

QString Store::instantText(const QDateTime &instant, bool withMs)
{
    // Always a numeric offset, "+00:00" included, as a backend in another zone would send.
    const QDateTime local = instant.toLocalTime();
    // An offset of 3600 s gives "+01:00", one of -16200 s gives "-04:30", and UTC gives "+00:00"
    // rather than "Z".
    const int offset = local.offsetFromUtc();
    const int minutes = std::abs(offset) / 60;
    return local.toString(withMs ? QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz") : QStringLiteral("yyyy-MM-ddTHH:mm:ss"))
        + QChar(offset < 0 ? u'-' : u'+')
        + QStringLiteral("%1:%2").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QString Store::keepFile(StoredFile file, const QString &suffix)
{
    QByteArray bytes(16, Qt::Uninitialized);
    QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
    // 16 random bytes become 32 hex characters followed by the suffix; inserting under an existing
    // name would replace that file.
    const QString name = QString::fromLatin1(bytes.toHex()) + suffix;
    m_files.insert(name, std::move(file));
    return name;
}

const StoredFile *Store::file(const QString &name) const
{
    const auto it = m_files.constFind(name);
    // The pointer refers into m_files and holds only until the hash is changed.
    return it == m_files.constEnd() ? nullptr : &*it;
}

void Store::revokeTokensOf(qint64 userId)
{
    // Drops every token mapped to the user, leaving other users' tokens in place.
    m_tokens.removeIf([userId](const auto &it) { return it.value() == userId; });
}

} // namespace devserver
