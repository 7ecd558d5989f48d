#pragma once

#include "core/platform/secret_store.h"

#include <QHash>
#include <QObject>

namespace haccp::test {

// A credential store in memory; `available` false behaves like a machine without one.
class FakeSecretStore final : public QObject, public SecretStore {
    Q_OBJECT
public:
    QHash<QString, QString> values;
    bool available = true;
    bool failWrites = false;
    bool hangReads = false; // reads never answer
    bool failRemoves = false;
    bool holdWrites = false; // writes and removals wait for releaseWrites()
    int writes = 0;

    QCoro::Task<ReadResult> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;
    // Lets reads held by `hangReads` finish (as not found).
    void releaseHungReads()
    {
        hangReads = false;
        emit never();
    }

    void releaseWrites()
    {
        holdWrites = false;
        emit writesReleased();
    }

signals:
    void never();
    void writesReleased();
};

} // namespace haccp::test
