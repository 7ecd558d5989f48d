#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace devserver {

// Rows of one kind of record, as JSON objects with an integer "id" the table hands out.
// Areas without a typed model of their own keep their records here.
class Table {
public:
    // Gives the row the next id unless it carries one; returns the stored row.
    QJsonObject insert(QJsonObject row);
    [[nodiscard]] std::optional<QJsonObject> find(qint64 id) const;
    // Merges `changes` into the row; false when there is none.
    bool update(qint64 id, const QJsonObject &changes);
    bool remove(qint64 id);
    [[nodiscard]] QList<QJsonObject> rows(const std::function<bool(const QJsonObject &)> &keep = {}) const;

private:
    QList<QJsonObject> m_rows;
    qint64 m_nextId = 1;
};

struct UserRecord {
    qint64 id = 0;
    QString email;
    QString name;
    QString role = QStringLiteral("dipendente");
    std::optional<qint64> environmentId;
    bool onboardingDone = false;
    bool isActive = true;
    bool deveCambiarePassword = false;

    [[nodiscard]] bool isSuperAdmin() const { return role == QLatin1String("super_admin"); }
};

struct EnvironmentRecord {
    qint64 id = 0;
    QString name;
    QString slug;
    bool isActive = true;
    // Company details (ragione_sociale, indirizzo, citta, ...), as sent.
    QJsonObject details;
};

// A file received by an upload, served back from memory.
struct StoredFile {
    QByteArray bytes;
    QByteArray contentType;
};

// The stand-in backend's data, in memory only. Passwords are kept as salted hashes and never
// written anywhere.
class Store {
public:
    // Demo data: "users" (each with its "password"), "environments", and any other top-level list,
    // which becomes the table of that name. Returns an error text, empty on success.
    // A text value of a table row written "@oggi", "@oggi-3" or "@oggi+2" becomes that calendar
    // day counted from today (yyyy-MM-dd); followed by " HH:mm" it becomes that local instant in
    // ISO-8601 with its offset, so demo records stay recent whenever the server starts.
    QString load(const QJsonObject &data);
    QString loadFile(const QString &path);

    // ---- users ----
    UserRecord addUser(UserRecord user, const QString &password);
    [[nodiscard]] UserRecord *user(qint64 id);
    [[nodiscard]] UserRecord *userByEmail(const QString &email);
    [[nodiscard]] QList<UserRecord> users() const { return m_users; }
    [[nodiscard]] bool checkPassword(qint64 userId, const QString &password) const;
    void setPassword(qint64 userId, const QString &password);
    // The user as the client reads it, with the environment's name and slug.
    [[nodiscard]] QJsonObject userJson(const UserRecord &user) const;

    // ---- environments ----
    EnvironmentRecord addEnvironment(EnvironmentRecord environment);
    [[nodiscard]] EnvironmentRecord *environment(qint64 id);
    [[nodiscard]] QList<EnvironmentRecord> environments() const { return m_environments; }
    bool removeEnvironment(qint64 id);
    [[nodiscard]] QJsonObject environmentJson(const EnvironmentRecord &environment) const;
    [[nodiscard]] static QString slugOf(const QString &name);

    // ---- tokens ----
    QString issueToken(qint64 userId);
    [[nodiscard]] std::optional<qint64> userForToken(const QString &token) const;
    void revokeToken(const QString &token);
    void revokeTokensOf(qint64 userId);

    // ---- records of the other areas ----
    Table &table(const QString &name) { return m_tables[name]; }

    // ---- time ----
    // The server's clock: the system's local time unless a test sets its own.
    void setClock(std::function<QDateTime()> now) { m_clock = std::move(now); }
    [[nodiscard]] QDateTime now() const;
    // The instant in local time as ISO-8601 with its offset ("2025-03-05T10:15:00+01:00");
    // with milliseconds when asked.
    [[nodiscard]] static QString instantText(const QDateTime &instant, bool withMs = false);

    // ---- uploaded files ----
    // Keeps the file under a new unguessable name ending in `suffix` (".jpg"); returns the name.
    QString keepFile(StoredFile file, const QString &suffix);
    [[nodiscard]] const StoredFile *file(const QString &name) const;

private:
    struct Secret {
        QByteArray salt;
        QByteArray hash;
    };
    static Secret hashed(const QString &password, QByteArray salt = {});

    QList<UserRecord> m_users;
    QHash<qint64, Secret> m_secrets;
    QList<EnvironmentRecord> m_environments;
    QHash<QString, qint64> m_tokens;
    QHash<QString, Table> m_tables;
    QHash<QString, StoredFile> m_files;
    std::function<QDateTime()> m_clock;
    qint64 m_nextUserId = 1;
    qint64 m_nextEnvironmentId = 1;
};

} // namespace devserver
