#include "core/platform/preferences.h"

#include "core/errors.h"
#include "core/utils/async.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <qcorosignal.h>

namespace haccp {

namespace {

constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// Moves an unreadable file out of the way so that nothing in it is lost.
void setAside(const QString &path, const QString &why)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = path + QStringLiteral(".illeggibile-") + stamp;
    for (int n = 1; QFile::exists(target); ++n)
        target = path + QStringLiteral(".illeggibile-%1-%2").arg(stamp).arg(n);
    const bool moved = QFile::rename(path, target);
    qWarning().noquote() << QStringLiteral("Preferenze illeggibili (%1): %2 %3")
                                .arg(why, moved ? QStringLiteral("spostate in") : QStringLiteral("non spostate da"),
                                     moved ? target : path);
}

// A credential service that hangs must not hold up the start-up.
QCoro::Task<> withinReadLimit(Clock *clock, QCoro::Task<> task)
{
    if (clock)
        co_await withTimeout(*clock, Preferences::kSecretReadMs, std::move(task), QStringLiteral("nessuna risposta"));
    else
        co_await std::move(task);
}

} // namespace

Preferences::Preferences(QString path, SecretStore *secrets, QSet<QString> secretKeys)
    : m_path(std::move(path)), m_secrets(secrets), m_secretKeys(std::move(secretKeys))
{
}

QCoro::Task<std::unique_ptr<Preferences>> Preferences::open(QString dir, SecretStore *secrets,
                                                            QSet<QString> secretKeys, Clock *clock)
{
    if (dir.isEmpty() || !QDir().mkpath(dir))
        throw StorageError(QStringLiteral("cartella dei dati non disponibile: %1").arg(dir));
    const QString path = QDir(dir).filePath(QString::fromUtf8(kFileName));
    std::unique_ptr<Preferences> prefs(new Preferences(path, secrets, std::move(secretKeys)));

    QFile file(path);
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly)) {
            setAside(path, file.errorString());
        } else {
            QJsonParseError error{};
            const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
            file.close();
            if (error.error != QJsonParseError::NoError || !doc.isObject())
                setAside(path, error.error != QJsonParseError::NoError ? error.errorString()
                                                                      : QStringLiteral("non è un oggetto JSON"));
            else
                prefs->m_values = doc.object();
        }
    }
    for (const QJsonValue &key : prefs->m_values.take(QString::fromUtf8(kRevokedKey)).toArray())
        prefs->m_revoked.insert(key.toString());

    if (secrets && !prefs->m_secretKeys.isEmpty()) {
        bool migrate = false;
        bool unmarked = false;
        prefs->m_secretsInStore = true;
        for (const QString &key : std::as_const(prefs->m_secretKeys)) {
            SecretStore::ReadResult found;
            try {
                // A credential service that hangs must not hold up the start-up.
                // (No co_await inside ?: : g++ 12 miscompiles it.)
                if (clock)
                    found = co_await withTimeout(*clock, kSecretReadMs, secrets->read(key),
                                                 QStringLiteral("nessuna risposta"));
                else
                    found = co_await secrets->read(key);
            } catch (const AppError &e) {
                found = {SecretStore::Status::Unavailable, {}, e.message()};
            }
            if (found.status == SecretStore::Status::Unavailable) {
                prefs->m_secretsInStore = false;
                qWarning().noquote() << QStringLiteral(
                                            "Archivio credenziali non disponibile (%1): il token resta nel file "
                                            "delle preferenze, leggibile solo da questo utente")
                                            .arg(found.error);
                break;
            }
            if (prefs->m_revoked.contains(key)) {
                // The store's copy is stale: an earlier run could not remove it, or changed the
                // secret in the file while the store did not answer. The file's value (or its
                // absence) wins; the store is brought in line and the mark lifted.
                const bool inFile = prefs->m_values.contains(key);
                try {
                    if (inFile)
                        co_await withinReadLimit(clock, secrets->write(key, prefs->m_values.value(key).toString()));
                    else
                        co_await withinReadLimit(clock, secrets->remove(key));
                    prefs->m_revoked.remove(key);
                    unmarked = true;
                    migrate |= inFile;
                } catch (const AppError &e) {
                    qWarning().noquote() << QStringLiteral("Credenziale superata ancora nell'archivio (%1)").arg(e.message());
                    if (inFile) {
                        // The file keeps the value that counts, and the mark.
                        prefs->m_secretsInStore = false;
                        break;
                    }
                }
                continue;
            }
            if (found.status == SecretStore::Status::Found) {
                migrate |= prefs->m_values.contains(key);
                prefs->m_values.insert(key, found.value);
            } else if (prefs->m_values.contains(key)) {
                // Left in the file by an earlier run without a credential store: move it over.
                try {
                    co_await secrets->write(key, prefs->m_values.value(key).toString());
                    migrate = true;
                } catch (const AppError &e) {
                    prefs->m_secretsInStore = false;
                    qWarning().noquote() << QStringLiteral("Archivio credenziali non scrivibile (%1)").arg(e.message());
                    break;
                }
            }
        }
        if ((migrate && prefs->m_secretsInStore) || unmarked) {
            try {
                prefs->writeFile();
            } catch (const AppError &e) {
                qWarning().noquote() << e.message();
            }
        }
    }
    co_return prefs;
}

std::optional<QString> Preferences::getString(const QString &key) const
{
    const QJsonValue v = m_values.value(key);
    if (!v.isString())
        return std::nullopt;
    return v.toString();
}

std::optional<qint64> Preferences::getInt(const QString &key) const
{
    const QJsonValue v = m_values.value(key);
    if (!v.isDouble())
        return std::nullopt;
    return v.toInteger();
}

std::optional<bool> Preferences::getBool(const QString &key) const
{
    const QJsonValue v = m_values.value(key);
    if (!v.isBool())
        return std::nullopt;
    return v.toBool();
}

QCoro::Task<> Preferences::setString(QString key, QString value)
{
    return put(std::move(key), QJsonValue(value));
}

QCoro::Task<> Preferences::setInt(QString key, qint64 value)
{
    return put(std::move(key), QJsonValue(value));
}

QCoro::Task<> Preferences::setBool(QString key, bool value)
{
    return put(std::move(key), QJsonValue(value));
}

QCoro::Task<> Preferences::remove(QString key)
{
    return put(std::move(key), QJsonValue(QJsonValue::Undefined));
}

QCoro::Task<> Preferences::put(QString key, QJsonValue value)
{
    if (value.isUndefined())
        m_values.remove(key);
    else
        m_values.insert(key, value);
    emit valueChanged(key);
    if (isStoreSecret(key)) {
        co_await persistSecret(key);
        co_return;
    }
    // A secret changed while the credential store did not answer: whatever it still holds is out
    // of date, and must not win at the next start.
    if (m_secrets && m_secretKeys.contains(key))
        m_revoked.insert(key);
    writeFile();
}

void Preferences::writeFile()
{
    QJsonObject onDisk = m_values;
    if (m_secretsInStore) {
        for (const QString &key : std::as_const(m_secretKeys))
            onDisk.remove(key);
    }
    if (!m_revoked.isEmpty()) {
        QStringList revoked(m_revoked.begin(), m_revoked.end());
        revoked.sort();
        onDisk.insert(QString::fromUtf8(kRevokedKey), QJsonArray::fromStringList(revoked));
    }
    // Written beside the old file and renamed over it, so a crash never leaves half a store.
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly))
        throw StorageError(QStringLiteral("preferenze non salvate: %1").arg(file.errorString()));
    file.setPermissions(kOwnerOnly);
    file.write(QJsonDocument(onDisk).toJson(QJsonDocument::Indented));
    if (!file.commit())
        throw StorageError(QStringLiteral("preferenze non salvate: %1").arg(file.errorString()));
}

QCoro::Task<> Preferences::persistSecret(QString key)
{
    // Writes to the credential store one at a time per key, always the latest value in memory.
    m_secretDirty[key] = true;
    if (m_secretBusy.value(key)) {
        while (m_secretBusy.value(key))
            co_await nextSignal(this, &Preferences::secretWritten);
        // The running writer wrote this caller's value too (or a later one): its outcome is ours.
        if (const std::exception_ptr failure = m_secretFailure.value(key))
            std::rethrow_exception(failure);
        co_return;
    }
    m_secretBusy[key] = true;
    std::exception_ptr failure;
    while (m_secretDirty.value(key)) {
        m_secretDirty[key] = false;
        const QJsonValue current = m_values.value(key);
        try {
            if (current.isUndefined())
                co_await m_secrets->remove(key);
            else
                co_await m_secrets->write(key, current.toString());
            failure = nullptr;
        } catch (...) {
            failure = std::current_exception();
        }
    }
    m_secretBusy[key] = false;
    m_secretFailure[key] = failure;
    // A secret the store would not give up is marked in the file, so that no later start reads
    // it; a value the store took (the removal, or a new one) lifts the mark.
    const bool removal = m_values.value(key).isUndefined();
    if (failure && removal)
        markRevoked(key, true);
    else if (!failure)
        markRevoked(key, false);
    emit secretWritten();
    if (failure)
        std::rethrow_exception(failure);
}

void Preferences::markRevoked(const QString &key, bool revoked)
{
    if (m_revoked.contains(key) == revoked)
        return;
    if (revoked)
        m_revoked.insert(key);
    else
        m_revoked.remove(key);
    try {
        writeFile();
    } catch (const AppError &e) {
        qWarning().noquote() << e.message();
    }
}

} // namespace haccp
