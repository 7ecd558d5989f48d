#pragma once

#include "features/printer/niimbot/ble_central.h"
#include "features/printer/niimbot/niimbot_driver.h"
#include "features/printer/niimbot/niimbot_transport.h"

#include <QHash>
#include <QMetaObject>
#include <memory>

namespace haccp {

// The NIIMBOT printer over a Bluetooth LE central: adapter state, scanning with the recognition
// of printers, connecting with service discovery and the choice of characteristics, writes and
// notifications. It holds the protocol layer (`protocol()`), which writes through it.
class NiimbotWinDriver final : public NiimbotTransport {
    Q_OBJECT
public:
    static inline const QString kPrintCharacteristic = QStringLiteral("bef8d6c9-9c21-4c9e-b632-bd58c1009f9f");
    static constexpr int kScanTimeoutMs = 6000;
    static constexpr int kRescanTimeoutMs = 8000;
    static constexpr int kPowerWaitMs = 3000;
    static constexpr int kStateWaitMs = 2000;
    static constexpr int kDiscoverRetryMs = 500;

    // The central and the clock must outlive the driver.
    NiimbotWinDriver(BleCentral &central, Clock &clock, QObject *parent = nullptr);
    ~NiimbotWinDriver() override;

    [[nodiscard]] NiimbotDriver &protocol() { return m_protocol; }
    void log(const QString &message) { m_protocol.log(message); }

    [[nodiscard]] bool isConnected() const override;
    [[nodiscard]] bool canWriteWithResponse() const override;
    QCoro::Task<> writeRaw(QByteArray bytes, bool preferWithoutResponse) override;

    // Recognised printers seen within `timeoutMs`, in the order of their first sighting; ends as
    // soon as `finoA` is seen.
    QCoro::Task<QList<NiimbotDevice>> scan(std::optional<QString> finoA = std::nullopt, int timeoutMs = kScanTimeoutMs);
    // With `allowFallback` false, only the print characteristic is accepted: a device the user did
    // not pick is never written to through some other writable characteristic.
    QCoro::Task<> connect(QString id, bool allowFallback = true);
    // Never throws.
    QCoro::Task<> disconnect();
    // The write characteristic is the printer's own (found by its UUID).
    [[nodiscard]] bool hasPrintCharacteristic() const;

    QCoro::Task<bool> isBluetoothOn();
    // Always fails: the system cannot switch the adapter on from here.
    QCoro::Task<> turnOnBluetooth();

signals:
    void bluetoothOnChanged(bool on);

private:
    struct CharRef {
        QString service;
        BleCharacteristic characteristic;
    };

    QCoro::Task<> ensurePoweredOn();
    QCoro::Task<BleAdapterState> knownState(int waitMs);
    [[nodiscard]] bool canWriteWithoutResponse() const;

    BleCentral &m_central;
    Clock &m_clock;
    NiimbotDriver m_protocol;
    std::optional<QString> m_peripheral;
    std::optional<CharRef> m_write;
    std::optional<CharRef> m_notify;
    QMetaObject::Connection m_notifySub;
    QMetaObject::Connection m_stateSub;
    bool m_connected = false;
    // Peripheral identifier to the advertisement it was last seen with; never emptied.
    QHash<QString, BleAdvertisement> m_cache;
};

} // namespace haccp
