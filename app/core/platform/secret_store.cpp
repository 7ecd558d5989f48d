/*
 * Backs SecretStore with QtKeychain. Each call creates one job for the configured service name,
 * starts it, waits for its finished signal, then turns the job's error code into a result. Reads
 * report failures as a status, while writes and removals throw StorageError.
 */
#include "core/platform/secret_store.h"

#include "core/errors.h"
#include "core/utils/async.h"

#include <qcorosignal.h>
#include <qt6keychain/keychain.h>

namespace haccp {

QCoro::Task<SecretStore::ReadResult> KeychainSecretStore::read(QString key)
{
    auto *job = new QKeychain::ReadPasswordJob(m_service);
    job->setAutoDelete(true);
    job->setKey(key);
    job->start();
    co_await nextSignal(job, &QKeychain::Job::finished);
    ReadResult result;
    switch (job->error()) {
    case QKeychain::NoError:
        result.status = Status::Found;
        result.value = job->textData();
        break;
    // A missing entry is a normal answer, not a failure of the store.
    case QKeychain::EntryNotFound:
        result.status = Status::NotFound;
        break;
    default:
        result.status = Status::Unavailable;
        result.error = job->errorString();
        break;
    }
    co_return result;
}

QCoro::Task<> KeychainSecretStore::write(QString key, QString value)
{
    auto *job = new QKeychain::WritePasswordJob(m_service);
    job->setAutoDelete(true);
    job->setKey(key);
    job->setTextData(value);
    job->start();
    co_await nextSignal(job, &QKeychain::Job::finished);
    if (job->error() != QKeychain::NoError)
        throw StorageError(job->errorString());
}

QCoro::Task<> KeychainSecretStore::remove(QString key)
{
    auto *job = new QKeychain::DeletePasswordJob(m_service);
    job->setAutoDelete(true);
    job->setKey(key);
    job->start();
    co_await nextSignal(job, &QKeychain::Job::finished);
    // Removing a key that is already absent counts as done.
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        throw StorageError(job->errorString());
}

} // namespace haccp
