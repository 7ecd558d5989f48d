/*
 * Simulates a Bluetooth LE central in memory on an injected clock. Peripherals are held through
 * shared pointers; discovery announces each after its own single-shot timer, and connecting or
 * reading services waits 5 ms of clock time before looking the peripheral up. Writes go straight
 * to an attached printer simulator and its notified frames are re-emitted as the central's
 * notifications. Writes fail unless the peripheral was connected first, and frames flow only after
 * setNotify turns them on; counters and the list of write targets let tests check what was done.
 */
#include "support/fake_ble_central.h"

#include "features/printer/niimbot/niimbot_driver.h"
#include "features/printer/niimbot/niimbot_win_driver.h"

namespace haccp::test {

FakeBleCentral::FakeBleCentral(Clock &clock, QObject *parent) : BleCentral(parent), m_clock(clock) {}

FakeBleCentral::Peripheral &FakeBleCentral::addPrinter(const QString &id, const QString &name,
                                                      FakeNiimbotPrinter *printer, bool withService)
{
    Peripheral p;
    p.id = id;
    p.advertisement.name = name;
    if (withService)
        p.advertisement.serviceUuids = {QStringLiteral("e7810a71-73ae-499d-8c15-faa9aef0c3f2")};
    BleCharacteristic print{NiimbotWinDriver::kPrintCharacteristic, true, true, true, true, false};
    p.services = {{QStringLiteral("00001800-0000-1000-8000-00805f9b34fb"),
                   {{QStringLiteral("00002a00-0000-1000-8000-00805f9b34fb"), true, false, false, false, false}}},
                  {QStringLiteral("e7810a71-73ae-499d-8c15-faa9aef0c3f2"), {print}}};
    p.printer = printer;
    return add(std::move(p));
}

FakeBleCentral::Peripheral &FakeBleCentral::add(Peripheral peripheral)
{
    // The returned reference points into the shared object, so it stays valid when later adds grow
    // the list, and discovery timers can hold it weakly.
    auto shared = std::make_shared<Peripheral>(std::move(peripheral));
    m_peripherals.append(shared);
    return *shared;
}

FakeBleCentral::Peripheral *FakeBleCentral::find(const QString &id)
{
    for (const auto &p : std::as_const(m_peripherals)) {
        if (p->id == id)
            return p.get();
    }
    return nullptr;
}

void FakeBleCentral::setAdapterState(BleAdapterState state)
{
    if (state == m_state)
        return;
    m_state = state;
    emit adapterStateChanged(state);
}

void FakeBleCentral::startDiscovery()
{
    m_discovering = true;
    ++m_discoveries;
    for (const auto &p : std::as_const(m_peripherals)) {
        // One timer per peripheral, parented to the central; it deletes itself on firing and skips
        // the announcement if discovery was stopped meanwhile. With the default seenAfterMs of
        // 100, advancing the clock 100 ms emits discovered.
        AppTimer *timer = m_clock.createTimer(this);
        timer->setSingleShot(true);
        const std::weak_ptr<Peripheral> weak = p;
        connect(timer, &AppTimer::timeout, this, [this, weak, timer] {
            timer->deleteLater();
            if (const auto peripheral = weak.lock(); peripheral && m_discovering)
                emit discovered(peripheral->id, peripheral->advertisement);
        });
        timer->start(p->seenAfterMs);
        m_timers.append(timer);
    }
}

void FakeBleCentral::stopDiscovery()
{
    m_discovering = false;
    // Entries are QPointers, so a timer already deleted after firing shows up as null and is
    // skipped.
    for (const auto &timer : std::as_const(m_timers)) {
        if (timer)
            timer->deleteLater();
    }
    m_timers.clear();
}

QCoro::Task<> FakeBleCentral::connectPeripheral(QString id)
{
    ++m_connects;
    // This wait completes only when the fake clock is advanced, for example by driveOnClock; the
    // connect counter has already grown, so failed attempts count too.
    co_await sleepFor(m_clock, 5);
    Peripheral *p = find(id);
    if (!p || p->connectFails)
        throw AppError(QStringLiteral("connessione rifiutata"));
    m_connected.append(id);
    if (p->printer)
        p->printer->setConnected(true);
    emit connectionStateChanged(id, true);
}

QCoro::Task<> FakeBleCentral::disconnectPeripheral(QString id)
{
    m_connected.removeAll(id);
    if (Peripheral *p = find(id); p && p->printer) {
        p->printer->setConnected(false);
        // Frame forwarding is dropped, so after a reconnect notifications must be enabled again.
        QObject::disconnect(p->printer, &NiimbotTransport::notified, this, nullptr);
    }
    emit connectionStateChanged(id, false);
    co_return;
}

QCoro::Task<QList<BleService>> FakeBleCentral::discoverGatt(QString id)
{
    co_await sleepFor(m_clock, 5);
    Peripheral *p = find(id);
    if (!p)
        throw AppError(QStringLiteral("periferica sparita"));
    // gattFailures counts down: set to 2, the first two discoveries throw and the third returns
    // the services.
    if (p->gattFailures > 0) {
        --p->gattFailures;
        throw AppError(QStringLiteral("GATT non leggibile"));
    }
    // A copy: g++ 12 moves from a member named in co_return.
    QList<BleService> services = p->services;
    co_return services;
}

int FakeBleCentral::maximumWriteLength(const QString &, BleWriteType type) const
{
    // Fixed limits per write type, the same for every peripheral.
    return type == BleWriteType::WithResponse ? 512 : 182;
}

QCoro::Task<> FakeBleCentral::writeCharacteristic(QString id, QString, QString characteristicUuid, BleWriteType type,
                                                  QByteArray bytes)
{
    // The target is recorded before any check, so writeTargets also lists writes that then fail.
    m_writeTargets.append(id + u'/' + characteristicUuid);
    Peripheral *p = find(id);
    if (!p || !m_connected.contains(id))
        throw AppError(QStringLiteral("non connessa"));
    if (p->printer)
        co_await p->printer->writeRaw(bytes, type == BleWriteType::WithoutResponse);
}

QCoro::Task<> FakeBleCentral::setNotify(QString id, QString, QString characteristicUuid, bool on)
{
    Peripheral *p = find(id);
    if (p && p->printer) {
        // Disconnecting first means enabling twice leaves one forwarding connection, and frames
        // are reported under the characteristic of the latest setNotify that turned them on.
        QObject::disconnect(p->printer, &NiimbotTransport::notified, this, nullptr);
        if (on) {
            connect(p->printer, &NiimbotTransport::notified, this,
                    [this, id, characteristicUuid](const QByteArray &frame) { emit notified(id, characteristicUuid, frame); });
        }
    }
    co_return;
}

} // namespace haccp::test
