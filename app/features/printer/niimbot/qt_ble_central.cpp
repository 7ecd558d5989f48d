/*
 * Implements the Bluetooth LE central on Qt Bluetooth. Discovery reports each LE device as an
 * advertisement keyed by an identifier. A connection builds one QLowEnergyController from a device
 * seen earlier, and GATT discovery creates service objects cached by lowercase UUID, which writes
 * and notification setup then look up. Each asynchronous step (connect, disconnect, service and
 * detail discovery, write with response, descriptor write) becomes a coroutine wait through an
 * Outcome that settles once, on the first of success, error or a clock timer. connectPeripheral
 * must come before discoverGatt, and discoverGatt before writeCharacteristic or setNotify, whose
 * services come only from the cache it fills.
 */
#include "features/printer/niimbot/qt_ble_central.h"

#include "core/platform/clock.h"
#include "core/utils/async.h"
#include "features/printer/niimbot/niimbot_driver.h"

#include <QBluetoothDeviceDiscoveryAgent>
#include <QBluetoothLocalDevice>
#include <QLowEnergyController>
#include <QLowEnergyService>
#include <memory>

namespace haccp {

namespace {

// Uses the device UUID when it is not null and the address text otherwise; the same identifier
// keys m_seen and is emitted with discovered, so connectPeripheral can find the device by it.
QString idOf(const QBluetoothDeviceInfo &info)
{
    if (!info.deviceUuid().isNull())
        return info.deviceUuid().toString(QUuid::WithoutBraces);
    return info.address().toString();
}

// Braces are dropped and letters lowercased so UUID text compares equal across the service cache,
// the BleService records and the notified signal; service() lowercases its argument for the same
// reason.
QString uuidText(const QBluetoothUuid &uuid)
{
    return uuid.toString(QUuid::WithoutBraces).toLower();
}

// Settled once, by success, failure or time limit.
struct Outcome {
    // The signal waitOutcome suspends on, and the context object of every connection made for this
    // Outcome: when the last shared_ptr goes, the signal is destroyed with it and those
    // connections end, so lambdas holding the raw Outcome pointer cannot run on freed memory.
    detail::RaceSignal signal;
    // First call wins: a later ok or fail, such as a timer firing after an error, does nothing, so
    // error keeps the first message.
    bool settled = false;
    QString error;
    void ok()
    {
        if (!settled) {
            settled = true;
            emit signal.settled();
        }
    }
    void fail(const QString &message)
    {
        if (!settled) {
            settled = true;
            error = message;
            emit signal.settled();
        }
    }
};

// When the outcome is still open, a single-shot clock timer fails it with timeoutMessage after ms;
// the timer is owned by unique_ptr and dies when the wait returns. Any stored error, timeout
// included, is then thrown as NiimbotPrintException.
QCoro::Task<> waitOutcome(Clock &clock, std::shared_ptr<Outcome> outcome, int ms, QString timeoutMessage)
{
    // An outcome settled during the triggering call has already emitted; awaiting the signal then
    // would hang for good, since the timer's later fail is ignored once settled.
    if (!outcome->settled) {
        std::unique_ptr<AppTimer> timer(clock.createTimer(nullptr));
        timer->setSingleShot(true);
        // The raw pointer is captured instead of the shared_ptr so the connection, whose context
        // is the Outcome's own signal, does not keep its Outcome alive.
        Outcome *raw = outcome.get();
        QObject::connect(timer.get(), &AppTimer::timeout, &outcome->signal,
                         [raw, timeoutMessage] { raw->fail(timeoutMessage); });
        timer->start(ms);
        co_await nextSignal(&outcome->signal, &detail::RaceSignal::settled);
    }
    if (!outcome->error.isEmpty())
        throw NiimbotPrintException(outcome->error);
}

// A missing or invalid local device is Unsupported; every host mode other than powered off counts
// as PoweredOn.
BleAdapterState stateOf(const QBluetoothLocalDevice *local)
{
    if (!local || !local->isValid())
        return BleAdapterState::Unsupported;
    return local->hostMode() == QBluetoothLocalDevice::HostPoweredOff ? BleAdapterState::PoweredOff
                                                                      : BleAdapterState::PoweredOn;
}

} // namespace

QtBleCentral::QtBleCentral(Clock &clock, QObject *parent) : BleCentral(parent), m_clock(clock)
{
    // The local device is a child of the central; each host-mode change is re-emitted as
    // adapterStateChanged with the state recomputed by stateOf.
    m_local = new QBluetoothLocalDevice(this);
    connect(m_local, &QBluetoothLocalDevice::hostModeStateChanged, this,
            [this] { emit adapterStateChanged(stateOf(m_local)); });
}

QtBleCentral::~QtBleCentral()
{
    // Only a disconnect is requested here; the controller was created with this central as parent
    // and is deleted with it.
    if (m_controller)
        m_controller->disconnectFromDevice();
}

BleAdapterState QtBleCentral::adapterState() const
{
    return stateOf(m_local);
}

void QtBleCentral::seen(const QBluetoothDeviceInfo &info)
{
    // Devices without the LE core configuration are dropped, so they never reach m_seen or
    // discovered listeners.
    if (!(info.coreConfigurations() & QBluetoothDeviceInfo::LowEnergyCoreConfiguration))
        return;
    const QString id = idOf(info);
    // A repeat sighting replaces the stored info, so a connection uses the latest one; entries are
    // never removed.
    m_seen.insert(id, info);
    BleAdvertisement ad;
    // An empty name is not assigned, leaving the advertisement's default.
    if (!info.name().isEmpty())
        ad.name = info.name();
    for (const QBluetoothUuid &uuid : info.serviceUuids())
        ad.serviceUuids.append(uuidText(uuid));
    emit discovered(id, ad);
}

void QtBleCentral::startDiscovery()
{
    // The agent is made once and reused on later scans; deviceUpdated goes through seen too, so
    // each refreshed advertisement is stored and emitted again.
    if (!m_agent) {
        m_agent = new QBluetoothDeviceDiscoveryAgent(this);
        // A timeout of 0 keeps LE discovery running until stopDiscovery instead of ending on its
        // own.
        m_agent->setLowEnergyDiscoveryTimeout(0);
        connect(m_agent, &QBluetoothDeviceDiscoveryAgent::deviceDiscovered, this, &QtBleCentral::seen);
        connect(m_agent, &QBluetoothDeviceDiscoveryAgent::deviceUpdated, this,
                [this](const QBluetoothDeviceInfo &info, QBluetoothDeviceInfo::Fields) { seen(info); });
    }
    m_agent->start(QBluetoothDeviceDiscoveryAgent::LowEnergyMethod);
    // A start failure is read right after the call and thrown, so the caller learns of it at once.
    if (m_agent->error() != QBluetoothDeviceDiscoveryAgent::NoError)
        throw NiimbotPrintException(QStringLiteral("Ricerca Bluetooth non avviata: ") + m_agent->errorString());
}

void QtBleCentral::stopDiscovery()
{
    if (m_agent && m_agent->isActive())
        m_agent->stop();
}

QCoro::Task<> QtBleCentral::connectPeripheral(QString id)
{
    // Only devices seen by discovery can be connected, since the controller is built from the
    // stored QBluetoothDeviceInfo.
    if (!m_seen.contains(id))
        throw NiimbotScollegataException(QStringLiteral("Stampante non trovata: accendila, avvicinala al PC e riprova"));
    // At most one peripheral is handled: the previous controller is disconnected and deleted
    // later.
    if (m_controller) {
        m_controller->disconnectFromDevice();
        m_controller->deleteLater();
    }
    // The cached service objects belong to the old link; clearing them first keeps service() from
    // handing out a stale one.
    qDeleteAll(m_services);
    m_services.clear();
    auto *controller = QLowEnergyController::createCentral(m_seen.value(id), this);
    m_controller = controller;
    m_controllerId = id;
    // These connections last as long as the controller and report its state with the id it was
    // made for; the two below only settle this connect.
    connect(controller, &QLowEnergyController::connected, this, [this, id] { emit connectionStateChanged(id, true); });
    connect(controller, &QLowEnergyController::disconnected, this,
            [this, id] { emit connectionStateChanged(id, false); });
    auto outcome = std::make_shared<Outcome>();
    Outcome *raw = outcome.get();
    connect(controller, &QLowEnergyController::connected, &outcome->signal, [raw] { raw->ok(); });
    connect(controller, &QLowEnergyController::errorOccurred, &outcome->signal,
            [raw, controller](QLowEnergyController::Error) { raw->fail(controller->errorString()); });
    controller->connectToDevice();
    // Fails with the controller's error text or, after kConnectTimeoutMs, the timeout message; the
    // failed controller stays current.
    co_await waitOutcome(m_clock, outcome, kConnectTimeoutMs, QStringLiteral("Connessione Bluetooth scaduta"));
}

QCoro::Task<> QtBleCentral::disconnectPeripheral(QString id)
{
    // An id that is not the current controller's is a no-op.
    if (!m_controller || m_controllerId != id)
        co_return;
    // Held by QPointer because the controller may be deleted while waiting; m_controller is not
    // reset here and turns null once the deferred delete runs.
    QPointer<QLowEnergyController> controller = m_controller;
    qDeleteAll(m_services);
    m_services.clear();
    // An unconnected controller emits no disconnected signal, so the wait is skipped.
    if (controller->state() != QLowEnergyController::UnconnectedState) {
        auto outcome = std::make_shared<Outcome>();
        Outcome *raw = outcome.get();
        connect(controller, &QLowEnergyController::disconnected, &outcome->signal, [raw] { raw->ok(); });
        controller->disconnectFromDevice();
        try {
            // Waits up to 3000 ms; a timeout is swallowed so the controller is deleted either way
            // and the call never throws.
            co_await waitOutcome(m_clock, outcome, 3000, QStringLiteral("scollegamento scaduto"));
        } catch (...) {
        }
    }
    if (controller)
        controller->deleteLater();
}

// Lists the controller's services; each is taken from m_services or created and cached, then its
// details are fetched if not yet known, one service after another. The result maps each
// characteristic's properties to flags in the order read, write, write without response, notify,
// indicate.
QCoro::Task<QList<BleService>> QtBleCentral::discoverGatt(QString id)
{
    if (!m_controller || m_controllerId != id)
        throw NiimbotScollegataException(QStringLiteral("Stampante non connessa"));
    QPointer<QLowEnergyController> controller = m_controller;
    auto found = std::make_shared<Outcome>();
    Outcome *raw = found.get();
    connect(controller, &QLowEnergyController::discoveryFinished, &found->signal, [raw] { raw->ok(); });
    connect(controller, &QLowEnergyController::errorOccurred, &found->signal,
            [raw, controller](QLowEnergyController::Error) { raw->fail(controller->errorString()); });
    controller->discoverServices();
    co_await waitOutcome(m_clock, found, kGattTimeoutMs, QStringLiteral("Ricerca servizi scaduta"));
    // The controller may have been replaced during the wait; its absence is reported as not
    // connected.
    if (!controller)
        throw NiimbotScollegataException(QStringLiteral("Stampante non connessa"));

    QList<BleService> result;
    for (const QBluetoothUuid &uuid : controller->services()) {
        QLowEnergyService *svc = m_services.value(uuidText(uuid));
        if (!svc) {
            svc = controller->createServiceObject(uuid, this);
            // A service Qt cannot make an object for is left out of the result.
            if (!svc)
                continue;
            m_services.insert(uuidText(uuid), svc);
            // Connected only when the object is created, so calling discoverGatt again does not
            // duplicate notified signals.
            connect(svc, &QLowEnergyService::characteristicChanged, this,
                    [this, id](const QLowEnergyCharacteristic &c, const QByteArray &value) {
                        emit notified(id, uuidText(c.uuid()), value);
                    });
        }
        // A cached service whose details are known is not fetched again; other state changes are
        // ignored, and only RemoteServiceDiscovered settles the wait.
        if (svc->state() != QLowEnergyService::RemoteServiceDiscovered) {
            auto details = std::make_shared<Outcome>();
            Outcome *d = details.get();
            connect(svc, &QLowEnergyService::stateChanged, &details->signal, [d](QLowEnergyService::ServiceState s) {
                if (s == QLowEnergyService::RemoteServiceDiscovered)
                    d->ok();
            });
            connect(svc, &QLowEnergyService::errorOccurred, &details->signal,
                    [d](QLowEnergyService::ServiceError) { d->fail(QStringLiteral("Servizio non leggibile")); });
            svc->discoverDetails();
            co_await waitOutcome(m_clock, details, kGattTimeoutMs, QStringLiteral("Ricerca caratteristiche scaduta"));
        }
        BleService service{uuidText(uuid), {}};
        for (const QLowEnergyCharacteristic &c : svc->characteristics()) {
            const auto p = c.properties();
            service.characteristics.append({uuidText(c.uuid()), bool(p & QLowEnergyCharacteristic::Read),
                                            bool(p & QLowEnergyCharacteristic::Write),
                                            bool(p & QLowEnergyCharacteristic::WriteNoResponse),
                                            bool(p & QLowEnergyCharacteristic::Notify),
                                            bool(p & QLowEnergyCharacteristic::Indicate)});
        }
        result.append(service);
    }
    co_return result;
}

int QtBleCentral::maximumWriteLength(const QString &id, BleWriteType) const
{
    if (!m_controller || m_controllerId != id)
        throw NiimbotScollegataException(QStringLiteral("Stampante non connessa"));
    // Three bytes of each ATT write go to opcode and handle: the default MTU of 23 leaves 20
    // bytes. The write type does not change the result.
    return m_controller->mtu() - 3;
}

QLowEnergyService *QtBleCentral::service(const QString &id, const QString &serviceUuid) const
{
    if (!m_controller || m_controllerId != id)
        return nullptr;
    // Returns null for any id but the current controller's; callers report that as not connected.
    return m_services.value(serviceUuid.toLower());
}

QCoro::Task<> QtBleCentral::writeCharacteristic(QString id, QString serviceUuid, QString characteristicUuid,
                                                BleWriteType type, QByteArray bytes)
{
    QLowEnergyService *svc = service(id, serviceUuid);
    if (!svc)
        throw NiimbotScollegataException(QStringLiteral("Stampante non connessa"));
    const QLowEnergyCharacteristic c = svc->characteristic(QBluetoothUuid(characteristicUuid));
    if (!c.isValid())
        throw NiimbotScollegataException(QStringLiteral("Stampante non connessa"));
    // A write without response returns once queued: no confirmation is awaited and no error
    // reaches the caller.
    if (type == BleWriteType::WithoutResponse) {
        svc->writeCharacteristic(c, bytes, QLowEnergyService::WriteWithoutResponse);
        co_return;
    }
    auto outcome = std::make_shared<Outcome>();
    Outcome *raw = outcome.get();
    // Filtered by UUID so the confirmation of another characteristic of the same service does not
    // settle this write; any service error fails it.
    connect(svc, &QLowEnergyService::characteristicWritten, &outcome->signal,
            [raw, c](const QLowEnergyCharacteristic &written, const QByteArray &) {
                if (written.uuid() == c.uuid())
                    raw->ok();
            });
    connect(svc, &QLowEnergyService::errorOccurred, &outcome->signal,
            [raw](QLowEnergyService::ServiceError) { raw->fail(QStringLiteral("Scrittura Bluetooth non riuscita")); });
    svc->writeCharacteristic(c, bytes, QLowEnergyService::WriteWithResponse);
    // Settles on confirmation, on the first service error, or after kGattTimeoutMs.
    co_await waitOutcome(m_clock, outcome, kGattTimeoutMs, QStringLiteral("Scrittura Bluetooth scaduta"));
}

QCoro::Task<> QtBleCentral::setNotify(QString id, QString serviceUuid, QString characteristicUuid, bool on)
{
    QLowEnergyService *svc = service(id, serviceUuid);
    if (!svc)
        throw NiimbotScollegataException(QStringLiteral("Stampante non connessa"));
    const QLowEnergyCharacteristic c = svc->characteristic(QBluetoothUuid(characteristicUuid));
    const QLowEnergyDescriptor cccd =
        c.descriptor(QBluetoothUuid::DescriptorType::ClientCharacteristicConfiguration);
    if (!cccd.isValid())
        throw NiimbotPrintException(QStringLiteral("Notifiche non disponibili"));
    // Enabling picks notification when the characteristic supports it and indication otherwise;
    // disabling writes the disable value.
    QByteArray value = QLowEnergyCharacteristic::CCCDDisable;
    if (on)
        value = (c.properties() & QLowEnergyCharacteristic::Notify) ? QLowEnergyCharacteristic::CCCDEnableNotification
                                                                     : QLowEnergyCharacteristic::CCCDEnableIndication;
    auto outcome = std::make_shared<Outcome>();
    Outcome *raw = outcome.get();
    // Any descriptor confirmation on this service settles the wait.
    connect(svc, &QLowEnergyService::descriptorWritten, &outcome->signal,
            [raw](const QLowEnergyDescriptor &, const QByteArray &) { raw->ok(); });
    connect(svc, &QLowEnergyService::errorOccurred, &outcome->signal,
            [raw](QLowEnergyService::ServiceError) { raw->fail(QStringLiteral("Notifiche non abilitate")); });
    svc->writeDescriptor(cccd, value);
    co_await waitOutcome(m_clock, outcome, kGattTimeoutMs, QStringLiteral("Abilitazione notifiche scaduta"));
}

} // namespace haccp
