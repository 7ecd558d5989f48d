#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>
#include <qcorotask.h>

namespace haccp {

// What the NIIMBOT transport needs of a Bluetooth LE central. The Qt Bluetooth one serves the
// program; tests use a fake with printers in memory. Everything runs on the UI thread.
enum class BleAdapterState { Unknown, Unsupported, Unauthorized, PoweredOff, PoweredOn };

// The state's name for the log.
QString bleAdapterStateName(BleAdapterState state);

enum class BleWriteType { WithResponse, WithoutResponse };

struct BleAdvertisement {
    std::optional<QString> name;
    QStringList serviceUuids;
};

struct BleCharacteristic {
    QString uuid;
    bool read = false;
    bool write = false;
    bool writeWithoutResponse = false;
    bool notify = false;
    bool indicate = false;
};

struct BleService {
    QString uuid;
    QList<BleCharacteristic> characteristics;
};

class BleCentral : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Unknown until the platform reports.
    [[nodiscard]] virtual BleAdapterState adapterState() const = 0;
    // Discovered events flow between the two; throws when discovery cannot start.
    virtual void startDiscovery() = 0;
    // Errors are ignored.
    virtual void stopDiscovery() = 0;
    // Completes when the link is up; throws on failure.
    virtual QCoro::Task<> connectPeripheral(QString id) = 0;
    // Completes when the link is down; never throws.
    virtual QCoro::Task<> disconnectPeripheral(QString id) = 0;
    virtual QCoro::Task<QList<BleService>> discoverGatt(QString id) = 0;
    // Throws when the platform cannot tell.
    [[nodiscard]] virtual int maximumWriteLength(const QString &id, BleWriteType type) const = 0;
    // With response: completes when the peripheral acknowledged the write.
    virtual QCoro::Task<> writeCharacteristic(QString id, QString serviceUuid, QString characteristicUuid,
                                              BleWriteType type, QByteArray bytes) = 0;
    // Completes when notifications (or indications) are enabled.
    virtual QCoro::Task<> setNotify(QString id, QString serviceUuid, QString characteristicUuid, bool on) = 0;

signals:
    void adapterStateChanged(haccp::BleAdapterState state);
    void discovered(const QString &id, const haccp::BleAdvertisement &advertisement);
    void connectionStateChanged(const QString &id, bool connected);
    void notified(const QString &id, const QString &characteristicUuid, const QByteArray &value);
};

} // namespace haccp
