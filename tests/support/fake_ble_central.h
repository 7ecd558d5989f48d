#pragma once

#include "features/printer/niimbot/ble_central.h"
#include "support/fake_niimbot_printer.h"

#include <QList>
#include <QPointer>
#include <memory>

namespace haccp::test {

// A Bluetooth LE central with peripherals in memory. A peripheral may carry a printer simulator:
// writes to any of its characteristics reach the simulator, and the simulator's replies come
// back as notifications of the characteristic whose notifications were enabled.
class FakeBleCentral final : public BleCentral {
    Q_OBJECT
public:
    struct Peripheral {
        QString id;
        BleAdvertisement advertisement;
        QList<BleService> services;
        FakeNiimbotPrinter *printer = nullptr;
        // Clock time from the start of discovery to its advertisement.
        int seenAfterMs = 100;
        // The next discoveries of its services that fail.
        int gattFailures = 0;
        bool connectFails = false;
    };

    explicit FakeBleCentral(Clock &clock, QObject *parent = nullptr);

    // A printer advertising its name (and, when `withService`, the printer service) and exposing
    // the print characteristic with write, write without response and notify.
    Peripheral &addPrinter(const QString &id, const QString &name, FakeNiimbotPrinter *printer,
                           bool withService = true);
    Peripheral &add(Peripheral peripheral);
    [[nodiscard]] Peripheral *find(const QString &id);

    void setAdapterState(BleAdapterState state);
    [[nodiscard]] BleAdapterState adapterState() const override { return m_state; }
    void startDiscovery() override;
    void stopDiscovery() override;
    QCoro::Task<> connectPeripheral(QString id) override;
    QCoro::Task<> disconnectPeripheral(QString id) override;
    QCoro::Task<QList<BleService>> discoverGatt(QString id) override;
    [[nodiscard]] int maximumWriteLength(const QString &id, BleWriteType type) const override;
    QCoro::Task<> writeCharacteristic(QString id, QString serviceUuid, QString characteristicUuid, BleWriteType type,
                                      QByteArray bytes) override;
    QCoro::Task<> setNotify(QString id, QString serviceUuid, QString characteristicUuid, bool on) override;

    [[nodiscard]] int discoveries() const { return m_discoveries; }
    [[nodiscard]] bool discovering() const { return m_discovering; }
    [[nodiscard]] int connects() const { return m_connects; }
    [[nodiscard]] const QStringList &connected() const { return m_connected; }
    // "id/characteristic" of every write, in order.
    [[nodiscard]] const QStringList &writeTargets() const { return m_writeTargets; }

private:
    Clock &m_clock;
    BleAdapterState m_state = BleAdapterState::PoweredOn;
    QList<std::shared_ptr<Peripheral>> m_peripherals;
    QList<QPointer<AppTimer>> m_timers;
    bool m_discovering = false;
    int m_discoveries = 0;
    int m_connects = 0;
    QStringList m_connected;
    QStringList m_writeTargets;
};

} // namespace haccp::test
