#pragma once

#include "core/platform/secret_store.h"

#include <QHash>

namespace haccp::test {

// A credential store in memory; `available` false behaves like a machine without one.
class FakeSecretStore final : public SecretStore {
public:
    QHash<QString, QString> values;
    bool available = true;
    bool failWrites = false;
    int writes = 0;

    QCoro::Task<ReadResult> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;
};

} // namespace haccp::test
