/*
 * Implements the secret store over an in-memory hash, with flags that make calls hang, wait or
 * fail. Held calls wait on signals the release methods emit, so they resume only inside an event
 * loop.
 */
#include "support/fake_secret_store.h"

#include "core/errors.h"

#include <qcorosignal.h>

namespace haccp::test {

QCoro::Task<SecretStore::ReadResult> FakeSecretStore::read(QString key)
{
    if (hangReads)
        co_await qCoro(this, &FakeSecretStore::never);
    if (!available)
        co_return ReadResult{Status::Unavailable, {}, QStringLiteral("nessun servizio di credenziali")};
    if (!values.contains(key))
        co_return ReadResult{Status::NotFound, {}, {}};
    co_return ReadResult{Status::Found, values.value(key), {}};
}

QCoro::Task<> FakeSecretStore::write(QString key, QString value)
{
    // Counted before holding or failing, so refused writes count too.
    ++writes;
    if (holdWrites)
        co_await qCoro(this, &FakeSecretStore::writesReleased);
    if (!available || failWrites)
        throw StorageError(QStringLiteral("scrittura rifiutata"));
    values.insert(key, value);
    co_return;
}

QCoro::Task<> FakeSecretStore::remove(QString key)
{
    if (holdWrites)
        co_await qCoro(this, &FakeSecretStore::writesReleased);
    if (!available || failWrites || failRemoves)
        throw StorageError(QStringLiteral("scrittura rifiutata"));
    values.remove(key);
    co_return;
}

} // namespace haccp::test
