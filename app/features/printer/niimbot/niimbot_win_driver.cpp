/*
 * Adapts a BleCentral into the NiimbotTransport the protocol layer writes to. scan fills m_cache
 * with the advertisements of likely printers; connect needs a cached advertisement (rescanning for
 * it if needed), links the peripheral, discovers its GATT services with one retry, picks a write
 * and a notify characteristic, and forwards that characteristic's notifications to
 * m_protocol.handleRx. Timed waits combine a Gate with a timer from the clock, and scan, connect
 * and isBluetoothOn hold an InUse guard on the protocol so the service's retireDriver waits for
 * them.
 */
#include "features/printer/niimbot/niimbot_win_driver.h"

#include "core/utils/async.h"

#include <memory>

namespace haccp {

// Only used in the diagnostic line of ensurePoweredOn.
QString bleAdapterStateName(BleAdapterState state)
{
    switch (state) {
    case BleAdapterState::Unknown:
        return QStringLiteral("unknown");
    case BleAdapterState::Unsupported:
        return QStringLiteral("unsupported");
    case BleAdapterState::Unauthorized:
        return QStringLiteral("unauthorized");
    case BleAdapterState::PoweredOff:
        return QStringLiteral("poweredOff");
    case BleAdapterState::PoweredOn:
        return QStringLiteral("poweredOn");
    }
    // Reached only for a value outside the declared enumerators.
    return QStringLiteral("unknown");
}

namespace {

// Opened once, by an event or by its time limit, whichever comes first.
struct Gate {
    // Settled at most once: the open flag turns a second event or a late timeout into a no-op.
    detail::RaceSignal signal;
    bool open = false;
    void fire()
    {
        if (open)
            return;
        open = true;
        emit signal.settled();
    }
};

// Waits until the gate opens or ms elapse, whichever comes first; the shared pointer keeps the
// gate alive for the whole wait.
QCoro::Task<> waitGate(Clock &clock, std::shared_ptr<Gate> gate, int ms)
{
    // Already open means the event came before the wait began; nothing to await.
    if (gate->open)
        co_return;
    // The timer belongs to this coroutine frame, so it is destroyed as soon as the wait ends and
    // cannot fire into a later wait.
    std::unique_ptr<AppTimer> timer(clock.createTimer(nullptr));
    timer->setSingleShot(true);
    Gate *raw = gate.get();
    // Its context object is the gate's own signal, so the connection ends when the gate is
    // destroyed and the raw pointer is never used after that.
    QObject::connect(timer.get(), &AppTimer::timeout, &gate->signal, [raw] { raw->fire(); });
    timer->start(ms);
    co_await nextSignal(&gate->signal, &detail::RaceSignal::settled);
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Compares UUIDs case-insensitively, since the platform may report them in either case.
bool sameUuid(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

NiimbotWinDriver::NiimbotWinDriver(BleCentral &central, Clock &clock, QObject *parent)
    : NiimbotTransport(parent), m_central(central), m_clock(clock), m_protocol(*this, clock)
{
    // The service only needs on or off: every state other than PoweredOn counts as off.
    QObject::connect(&m_central, &BleCentral::adapterStateChanged, this,
                     [this](BleAdapterState state) { emit bluetoothOnChanged(state == BleAdapterState::PoweredOn); });
}

NiimbotWinDriver::~NiimbotWinDriver()
{
    // These lambdas capture this, so they are cut before the driver is destroyed.
    QObject::disconnect(m_notifySub);
    QObject::disconnect(m_stateSub);
}

bool NiimbotWinDriver::isConnected() const
{
    // m_connected can turn false through the connection-state callback while the peripheral id and
    // characteristic are still held; all three must hold for a usable link.
    return m_connected && m_peripheral && m_write;
}

bool NiimbotWinDriver::canWriteWithResponse() const
{
    return m_write && m_write->characteristic.write;
}

bool NiimbotWinDriver::canWriteWithoutResponse() const
{
    return m_write && m_write->characteristic.writeWithoutResponse;
}

bool NiimbotWinDriver::hasPrintCharacteristic() const
{
    return m_write && sameUuid(m_write->characteristic.uuid, kPrintCharacteristic);
}

// Returns the adapter state at once when it is known, otherwise waits up to waitMs for the first
// state other than Unknown; after a timeout it returns the current state, which may still be
// Unknown.
QCoro::Task<BleAdapterState> NiimbotWinDriver::knownState(int waitMs)
{
    if (m_central.adapterState() != BleAdapterState::Unknown)
        co_return m_central.adapterState();
    auto gate = std::make_shared<Gate>();
    Gate *raw = gate.get();
    const auto sub = QObject::connect(&m_central, &BleCentral::adapterStateChanged, &gate->signal,
                                      [raw](BleAdapterState state) {
                                          if (state != BleAdapterState::Unknown)
                                              raw->fire();
                                      });
    co_await waitGate(m_clock, gate, waitMs);
    QObject::disconnect(sub);
    co_return m_central.adapterState();
}

QCoro::Task<> NiimbotWinDriver::ensurePoweredOn()
{
    // An adapter still Unknown after the wait falls through the switch to the final throw.
    const BleAdapterState state = co_await knownState(kPowerWaitMs);
    log(QStringLiteral("Stato Bluetooth Windows: ") + bleAdapterStateName(state));
    switch (state) {
    case BleAdapterState::PoweredOn:
        co_return;
    case BleAdapterState::PoweredOff:
        throw NiimbotBluetoothOffException(QStringLiteral("Bluetooth spento: attivalo dalle impostazioni di Windows"));
    case BleAdapterState::Unauthorized:
        throw NiimbotPrintException(
            QStringLiteral("Accesso al Bluetooth negato: autorizzalo nelle impostazioni privacy di Windows"));
    case BleAdapterState::Unsupported:
        throw NiimbotPrintException(QStringLiteral("Questo PC non ha un adattatore Bluetooth LE utilizzabile"));
    case BleAdapterState::Unknown:
        break;
    }
    throw NiimbotPrintException(QStringLiteral("Stato del Bluetooth sconosciuto: verifica che l'adattatore sia attivo"));
}

// Holds discovery open for timeoutMs, or only until finoA is seen when a target id is given. The
// target id is accepted even if it does not look like a printer; other devices are kept only if
// looksLikeNiimbot accepts their name or service UUIDs.
QCoro::Task<QList<NiimbotDevice>> NiimbotWinDriver::scan(std::optional<QString> finoA, int timeoutMs)
{
    const NiimbotDriver::InUse use(m_protocol);
    co_await ensurePoweredOn();
    QList<NiimbotDevice> found;
    auto gate = std::make_shared<Gate>();
    Gate *raw = gate.get();
    const auto sub = QObject::connect(
        &m_central, &BleCentral::discovered, &gate->signal,
        [this, raw, &found, finoA](const QString &id, const BleAdvertisement &ad) {
            const QString name = ad.name.value_or(QString());
            const bool target = finoA && *finoA == id;
            if (!target && !NiimbotDriver::looksLikeNiimbot(name, ad.serviceUuids))
                return;
            // The cache is what connect later requires; every accepted advertisement is stored,
            // the latest one replacing the earlier.
            m_cache.insert(id, ad);
            const NiimbotDevice device{id, name.isEmpty() ? QStringLiteral("Niimbot") : name,
                                       NiimbotDriver::looksLikeNiimbot(QString(), ad.serviceUuids)};
            // One entry per id: a repeated advertisement replaces the earlier entry instead of
            // adding a second.
            auto it = std::find_if(found.begin(), found.end(), [&](const NiimbotDevice &d) { return d.id == id; });
            if (it != found.end())
                *it = device;
            else
                found.append(device);
            if (target)
                raw->fire();
        });
    // The error is held so that discovery is stopped and the subscription cut on every path; the
    // lambda captures found by reference and must not outlive this frame.
    std::exception_ptr failure;
    try {
        m_central.startDiscovery();
        co_await waitGate(m_clock, gate, timeoutMs);
    } catch (...) {
        failure = std::current_exception();
    }
    // A failure while stopping is ignored, so the scan's own error or its result is what the
    // caller receives.
    try {
        m_central.stopDiscovery();
    } catch (...) {
    }
    QObject::disconnect(sub);
    if (failure)
        std::rethrow_exception(failure);
    log(QStringLiteral("Scan completato: %1 stampante/i Niimbot").arg(found.size()));
    co_return found;
}

QCoro::Task<> NiimbotWinDriver::connect(QString id, bool allowFallback)
{
    // Any previous link is dropped first, so a connect always starts from a clean state.
    const NiimbotDriver::InUse use(m_protocol);
    co_await disconnect();
    co_await ensurePoweredOn();
    if (!m_cache.contains(id)) {
        log(QStringLiteral("Stampante ") + id + QStringLiteral(" non in cache: riscansione…"));
        // Rescans for this id only; it ends early as soon as the id shows up.
        co_await scan(id, kRescanTimeoutMs);
        if (!m_cache.contains(id))
            throw NiimbotScollegataException(QStringLiteral("Stampante non trovata: accendila, avvicinala al PC e riprova"));
    }
    log(QStringLiteral("Connessione a ") + id + QStringLiteral("…"));
    // Subscribed before connecting, so a drop reported while the connection is set up already
    // clears m_connected.
    m_stateSub = QObject::connect(&m_central, &BleCentral::connectionStateChanged, this,
                                  [this, id](const QString &peripheral, bool connected) {
                                      if (peripheral != id)
                                          return;
                                      m_connected = connected;
                                      log(QStringLiteral("Stato connessione: ")
                                          + (connected ? QStringLiteral("connected") : QStringLiteral("disconnected")));
                                  });
    co_await m_central.connectPeripheral(id);
    m_peripheral = id;
    m_connected = true;

    QList<BleService> services;
    bool retry = false;
    // One retry after kDiscoverRetryMs; a second failure propagates to the caller.
    try {
        services = co_await m_central.discoverGatt(id);
    } catch (...) {
        log(QStringLiteral("Discovery servizi fallita (%1): riprovo").arg(describeException(std::current_exception())));
        retry = true;
    }
    if (retry) {
        co_await sleepFor(m_clock, kDiscoverRetryMs);
        services = co_await m_central.discoverGatt(id);
    }

    // The characteristic with the printer's print UUID wins. Its notify side is the same
    // characteristic when it notifies or indicates, otherwise the first notifying one found. Only
    // with allowFallback do the first writable and first notifying characteristics, in discovery
    // order, serve instead.
    std::optional<CharRef> byUuid;
    std::optional<CharRef> firstNotify;
    std::optional<CharRef> firstWritable;
    for (const BleService &service : std::as_const(services)) {
        for (const BleCharacteristic &c : service.characteristics) {
            QStringList flags;
            if (c.read)
                flags << QStringLiteral("R");
            if (c.write)
                flags << QStringLiteral("W");
            if (c.writeWithoutResponse)
                flags << QStringLiteral("Wnr");
            if (c.notify)
                flags << QStringLiteral("N");
            if (c.indicate)
                flags << QStringLiteral("I");
            log(QStringLiteral("  svc=%1 chr=%2 [%3]").arg(service.uuid, c.uuid, flags.join(u',')));
            const CharRef ref{service.uuid, c};
            if (!byUuid && sameUuid(c.uuid, kPrintCharacteristic))
                byUuid = ref;
            if (!firstNotify && (c.notify || c.indicate))
                firstNotify = ref;
            if (!firstWritable && (c.write || c.writeWithoutResponse))
                firstWritable = ref;
        }
    }
    if (byUuid) {
        m_write = byUuid;
        m_notify = (byUuid->characteristic.notify || byUuid->characteristic.indicate) ? byUuid : firstNotify;
    } else if (allowFallback && firstWritable) {
        m_write = firstWritable;
        m_notify = firstNotify;
    }
    // Without a write characteristic the link is dropped before throwing; the text is the one
    // collega matches through kCharNotFound.
    if (!m_write) {
        co_await disconnect();
        throw NiimbotPrintException(
            QStringLiteral("Caratteristica di stampa non trovata: la stampante è una Niimbot compatibile?"));
    }
    log(QStringLiteral("Caratteristica stampa: %1 (write=%2 wnr=%3)")
            .arg(m_write->characteristic.uuid, boolText(canWriteWithResponse()), boolText(canWriteWithoutResponse())));
    // The maximum write lengths are only logged; a central that cannot report them does not stop
    // the connection.
    try {
        const int without = m_central.maximumWriteLength(id, BleWriteType::WithoutResponse);
        const int with = m_central.maximumWriteLength(id, BleWriteType::WithResponse);
        log(QStringLiteral("Max write: withoutResponse=%1 withResponse=%2").arg(without).arg(with));
    } catch (...) {
        log(QStringLiteral("Max write non disponibile: ") + describeException(std::current_exception()));
    }

    // Without notifications the link still counts as connected, but no replies reach the protocol
    // layer.
    if (!m_notify) {
        log(QStringLiteral("Nessuna caratteristica di notifica trovata"));
    } else {
        const CharRef notify = *m_notify;
        std::exception_ptr failure;
        try {
            co_await m_central.setNotify(id, notify.service, notify.characteristic.uuid, true);
        } catch (...) {
            failure = std::current_exception();
        }
        // A failure to enable notifications is logged, not thrown.
        if (failure) {
            log(QStringLiteral("Notifiche non abilitate: ") + describeException(failure));
        } else {
            const QString uuid = notify.characteristic.uuid;
            m_notifySub = QObject::connect(&m_central, &BleCentral::notified, this,
                                           [this, id, uuid](const QString &peripheral, const QString &characteristic,
                                                            const QByteArray &value) {
                                               // Only this peripheral's chosen characteristic feeds
                                               // the protocol; notifications from other devices or
                                               // characteristics are dropped.
                                               if (peripheral == id && sameUuid(characteristic, uuid))
                                                   m_protocol.handleRx(value);
                                           });
            log(QStringLiteral("Notifiche abilitate su ") + uuid);
        }
    }
    log(QStringLiteral("Connesso, caratteristica pronta"));
}

QCoro::Task<> NiimbotWinDriver::disconnect()
{
    // State is cleared before any await, so isConnected is false at once and writeRaw refuses
    // packets while the platform disconnects.
    m_write.reset();
    m_notify.reset();
    QObject::disconnect(m_notifySub);
    QObject::disconnect(m_stateSub);
    const auto peripheral = m_peripheral;
    m_peripheral.reset();
    m_connected = false;
    // With no peripheral held, nothing more is done; platform errors during the disconnect are
    // ignored.
    if (peripheral) {
        try {
            co_await m_central.disconnectPeripheral(*peripheral);
        } catch (...) {
        }
    }
}

QCoro::Task<> NiimbotWinDriver::writeRaw(QByteArray bytes, bool preferWithoutResponse)
{
    if (!m_peripheral || !m_write)
        throw NiimbotScollegataException(QStringLiteral("Stampante non connessa"));
    // Chooses the write type. preferWithoutResponse false and a characteristic with W: with
    // response. preferWithoutResponse true and a characteristic with only W: neither test matches,
    // so with response anyway.
    bool withResponse = false;
    if (!preferWithoutResponse && canWriteWithResponse())
        withResponse = true;
    else if (canWriteWithoutResponse())
        withResponse = false;
    else
        withResponse = true;
    // Copied before the await, so the write targets the characteristic held when it was issued.
    const CharRef target = *m_write;
    const BleWriteType type = withResponse ? BleWriteType::WithResponse : BleWriteType::WithoutResponse;
    co_await m_central.writeCharacteristic(*m_peripheral, target.service, target.characteristic.uuid, type, bytes);
}

QCoro::Task<bool> NiimbotWinDriver::isBluetoothOn()
{
    const NiimbotDriver::InUse use(m_protocol);
    // Any error while reading the state counts as Bluetooth off.
    try {
        const BleAdapterState state = co_await knownState(kStateWaitMs);
        co_return state == BleAdapterState::PoweredOn;
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<> NiimbotWinDriver::turnOnBluetooth()
{
    // There is no programmatic way to switch the adapter on here: it always throws, telling the
    // user where to switch Bluetooth on; the co_return makes the error arrive through the awaited
    // task.
    throw NiimbotPrintException(QStringLiteral("Attiva il Bluetooth da Impostazioni → Bluetooth e dispositivi"));
    co_return;
}

} // namespace haccp
