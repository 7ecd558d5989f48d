#pragma once

#include "core/platform/clock.h"
#include "core/platform/secret_store.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QSet>
#include <QString>
#include <memory>
#include <optional>
#include <qcorotask.h>

namespace haccp {

// The device's persistent key-value store: "shared_preferences.json" in the application-support
// folder, read once into memory. Reads are served from memory; each write updates memory at once
// and completes once the value is on disk. Secret keys live in the credential store instead, unless
// none answers, in which case they stay in the file (owner-only permissions).
class Preferences : public QObject {
    Q_OBJECT
public:
    static constexpr auto kFileName = "shared_preferences.json";
    // In the file: secret keys whose copy in the credential store is out of date (its removal
    // failed, or the secret changed in the file while the store did not answer). What the store
    // holds under them is never read; opening replaces it with the file's value, or removes it.
    static constexpr auto kRevokedKey = "segreti_da_rimuovere";

    // Opens (or creates) the store in `dir`. A file that cannot be read is renamed aside and the
    // store starts empty. Throws StorageError when the folder cannot be used at all. With a clock,
    // a credential store that does not answer within kSecretReadMs counts as absent for this run.
    static QCoro::Task<std::unique_ptr<Preferences>> open(QString dir, SecretStore *secrets,
                                                         QSet<QString> secretKeys = {}, Clock *clock = nullptr);
    static constexpr int kSecretReadMs = 3000;

    [[nodiscard]] bool contains(const QString &key) const { return m_values.contains(key); }
    [[nodiscard]] std::optional<QString> getString(const QString &key) const;
    [[nodiscard]] std::optional<qint64> getInt(const QString &key) const;
    [[nodiscard]] std::optional<bool> getBool(const QString &key) const;

    // Each throws StorageError when the value could not be persisted (memory keeps it); callers
    // queued behind a running write of the same secret get that write's outcome.
    QCoro::Task<> setString(QString key, QString value);
    QCoro::Task<> setInt(QString key, qint64 value);
    QCoro::Task<> setBool(QString key, bool value);
    QCoro::Task<> remove(QString key);

    [[nodiscard]] QString filePath() const { return m_path; }
    // Secret keys are kept in the credential store (false: in the file, as a fallback).
    [[nodiscard]] bool secretsInCredentialStore() const { return m_secretsInStore; }

signals:
    void secretWritten();
    // A value was set or removed (in memory; the file follows).
    void valueChanged(const QString &key);

private:
    Preferences(QString path, SecretStore *secrets, QSet<QString> secretKeys);
    QCoro::Task<> put(QString key, QJsonValue value);
    void writeFile();
    QCoro::Task<> persistSecret(QString key);
    void markRevoked(const QString &key, bool revoked);
    [[nodiscard]] bool isStoreSecret(const QString &key) const
    {
        return m_secretsInStore && m_secretKeys.contains(key);
    }

    QString m_path;
    SecretStore *m_secrets;
    QSet<QString> m_secretKeys;
    bool m_secretsInStore = false;
    QJsonObject m_values;
    QHash<QString, bool> m_secretBusy;
    QHash<QString, bool> m_secretDirty;
    QHash<QString, std::exception_ptr> m_secretFailure;
    QSet<QString> m_revoked;
};

} // namespace haccp
