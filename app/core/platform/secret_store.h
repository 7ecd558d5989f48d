/*
 * Puts the operating system's credential store behind three coroutine calls keyed by string. read
 * reports its outcome as a status, and write and remove report failure by throwing.
 * KeychainSecretStore implements them for one service name.
 */
#pragma once

#include <QString>
#include <qcorotask.h>

namespace haccp {

// The operating system's credential store (Credential Manager, Secret Service).
class SecretStore {
public:
    enum class Status { Found, NotFound, Unavailable };
    struct ReadResult {
        // A result that is built but never filled in counts as unavailable, so it never reads as
        // found.
        Status status = Status::Unavailable;
        QString value;
        QString error;
    };

    virtual ~SecretStore() = default;
    virtual QCoro::Task<ReadResult> read(QString key) = 0;
    // Both throw StorageError on failure.
    virtual QCoro::Task<> write(QString key, QString value) = 0;
    virtual QCoro::Task<> remove(QString key) = 0;
};

class KeychainSecretStore final : public SecretStore {
public:
    explicit KeychainSecretStore(QString service) : m_service(std::move(service)) {}
    QCoro::Task<ReadResult> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;

private:
    QString m_service;
};

} // namespace haccp
