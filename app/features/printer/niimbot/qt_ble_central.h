#pragma once

#include "features/printer/niimbot/ble_central.h"

#include <QBluetoothDeviceInfo>
#include <QHash>
#include <QPointer>

class QBluetoothDeviceDiscoveryAgent;
class QBluetoothLocalDevice;
class QLowEnergyController;
class QLowEnergyService;

namespace haccp {

class Clock;

// The Bluetooth LE central of Qt Bluetooth: the local adapter, an LE discovery agent, and one
// controller per connected peripheral with its service objects.
class QtBleCentral final : public BleCentral {
    Q_OBJECT
public:
    // A link that does not come up in this time fails instead of holding the printer queue.
    static constexpr int kConnectTimeoutMs = 15000;
    static constexpr int kGattTimeoutMs = 15000;

    explicit QtBleCentral(Clock &clock, QObject *parent = nullptr);
    ~QtBleCentral() override;

    [[nodiscard]] BleAdapterState adapterState() const override;
    void startDiscovery() override;
    void stopDiscovery() override;
    QCoro::Task<> connectPeripheral(QString id) override;
    QCoro::Task<> disconnectPeripheral(QString id) override;
    QCoro::Task<QList<BleService>> discoverGatt(QString id) override;
    [[nodiscard]] int maximumWriteLength(const QString &id, BleWriteType type) const override;
    QCoro::Task<> writeCharacteristic(QString id, QString serviceUuid, QString characteristicUuid, BleWriteType type,
                                      QByteArray bytes) override;
    QCoro::Task<> setNotify(QString id, QString serviceUuid, QString characteristicUuid, bool on) override;

private:
    void seen(const QBluetoothDeviceInfo &info);
    [[nodiscard]] QLowEnergyService *service(const QString &id, const QString &serviceUuid) const;

    Clock &m_clock;
    QBluetoothLocalDevice *m_local = nullptr;
    QBluetoothDeviceDiscoveryAgent *m_agent = nullptr;
    QHash<QString, QBluetoothDeviceInfo> m_seen;
    QPointer<QLowEnergyController> m_controller;
    QString m_controllerId;
    QHash<QString, QLowEnergyService *> m_services;
};

} // namespace haccp
