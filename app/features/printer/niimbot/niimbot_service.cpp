/*
 * Serialises every NIIMBOT operation through one ticket queue: each public operation takes a
 * ticket in enterQueue, runs once m_serving reaches it, and a Turn object advances the queue when
 * it ends, waking waiters through the shared m_gate signal. The driver is created on first call to
 * driver(), from the factory or from the dynamically loaded Bluetooth module, and the outcome of
 * every step is published through update into m_status. After a successful connect or job, a
 * single-shot timer queues idleDisconnect, which closes an unused link. Each coroutine checks a
 * QPointer to itself after every await and ends with serviceGone if the service was destroyed
 * meanwhile; dispose hands the driver to retireDriver and wakes every waiter.
 */
#include "features/printer/niimbot/niimbot_service.h"

#include "core/api/api_client.h"
#include "core/auth/auth_storage.h"
#include "core/errors.h"
#include "core/platform/moduli.h"
#include "core/router/window_lookup.h"
#include "core/state/state_scope.h"
#include "core/utils/app_log.h"
#include "core/utils/async.h"
#include "features/printer/niimbot/ble_central.h"

namespace haccp {

namespace {

// Same text as the error the driver throws when it finds no print characteristic; collega compares
// describeException's text against it, so the two strings must stay identical.
const QString kCharNotFound =
    QStringLiteral("Caratteristica di stampa non trovata: la stampante è una Niimbot compatibile?");

// Tells apart the driver's own NiimbotPrintException (and its subclasses) from any other failure
// by rethrowing and catching by type; connectTo keeps the former as they are and replaces the rest
// with a generic message.
bool isPrintException(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const NiimbotPrintException &) {
        return true;
    } catch (...) {
        return false;
    }
}

// In place of the Bluetooth module when it cannot be loaded: no adapter, every link fails.
class CentraleAssente final : public BleCentral {
public:
    using BleCentral::BleCentral;

    // Reporting Unsupported makes the driver's ensurePoweredOn throw its "no adapter" error before
    // any other method here is reached.
    [[nodiscard]] BleAdapterState adapterState() const override { return BleAdapterState::Unsupported; }
    void startDiscovery() override { throw AppError(kAssente); }
    void stopDiscovery() override {}
    // The co_return makes each of these a coroutine, so the error reaches the caller when the task
    // is awaited rather than at the call.
    QCoro::Task<> connectPeripheral(QString) override
    {
        throw AppError(kAssente);
        co_return;
    }
    // Succeeds silently, so NiimbotWinDriver::disconnect and retireDriver still complete over this
    // central.
    QCoro::Task<> disconnectPeripheral(QString) override { co_return; }
    QCoro::Task<QList<BleService>> discoverGatt(QString) override
    {
        throw AppError(kAssente);
        co_return {};
    }
    // Not a coroutine, so it throws at the call; the driver's connect catches and only logs it.
    [[nodiscard]] int maximumWriteLength(const QString &, BleWriteType) const override { throw AppError(kAssente); }
    QCoro::Task<> writeCharacteristic(QString, QString, QString, BleWriteType, QByteArray) override
    {
        throw AppError(kAssente);
        co_return;
    }
    QCoro::Task<> setNotify(QString, QString, QString, bool) override
    {
        throw AppError(kAssente);
        co_return;
    }

private:
    static inline const QString kAssente = QStringLiteral("Bluetooth non disponibile: installazione incompleta");
};

// What an operation ends with when the service went away while it waited.
[[noreturn]] void serviceGone()
{
    // Thrown by any operation that resumes after its service was destroyed, in place of whatever
    // result or error it had.
    throw NiimbotScollegataException(QStringLiteral("Stampante non più disponibile: riprova"));
}

// Frees a driver once nothing runs in it any more: a job paused in it when the service went away
// resumes into a live driver, finds the link down and ends.
QCoro::Task<> retireDriver(std::unique_ptr<NiimbotWinDriver> driver)
{
    // Disconnecting first makes a paused job fail on its next write; the loop then re-checks inUse
    // after each unused signal, and the driver is freed only when the coroutine ends with nothing
    // left running in it.
    co_await driver->disconnect();
    while (driver->protocol().inUse())
        co_await nextSignal(&driver->protocol(), &NiimbotDriver::unused);
}

// Counts black dots over all rows, only for the diagnostic log lines.
int blackDots(const NiimbotBitmap &bitmap)
{
    int count = 0;
    for (const auto &row : bitmap)
        count += int(std::count(row.begin(), row.end(), true));
    return count;
}

} // namespace

// Holds a place at the head of the queue until the operation ends, however it ends.
class NiimbotService::Turn {
public:
    // The QPointer turns the destructor into a no-op when the service has already been destroyed,
    // so an operation unwinding after that touches no freed queue.
    explicit Turn(NiimbotService *service) : m_service(service) {}
    ~Turn()
    {
        if (m_service)
            m_service->leaveQueue();
    }
    Turn(const Turn &) = delete;
    Turn &operator=(const Turn &) = delete;

private:
    QPointer<NiimbotService> m_service;
};

NiimbotService::NiimbotService(AuthStorage &storage, Clock &clock, DriverFactory factory, QObject *parent)
    : QObject(parent), m_storage(storage), m_clock(clock), m_factory(std::move(factory)), m_idle(clock.createTimer(this))
{
    setObjectName(QStringLiteral("niimbotService"));
    m_idle->setSingleShot(true);
    // The timeout does not disconnect directly: idleDisconnect queues like any operation, so it
    // never cuts into a job in progress.
    connect(m_idle, &AppTimer::timeout, this, [this] { spawn(idleDisconnect()); });
    // Calls driver(), so the driver and its central exist from construction on, not only from the
    // first print.
    spawn(sorvegliaBluetooth());
}

NiimbotService::~NiimbotService()
{
    dispose();
}

NiimbotService &NiimbotService::forScope(StateScope &scope)
{
    // An empty name matches any object name, so the first NiimbotService directly under the scope
    // is reused; the new one is parented to the scope, which then owns it.
    if (auto *found = scope.findChild<NiimbotService *>(QString(), Qt::FindDirectChildrenOnly))
        return *found;
    return *new NiimbotService(scope.authStorage(), scope.clock(), {}, &scope);
}

NiimbotService *NiimbotService::of(const QWidget *context)
{
    auto *scope = findAbove<StateScope>(context);
    return scope ? &forScope(*scope) : nullptr;
}

NiimbotWinDriver &NiimbotService::driver()
{
    // Created once and kept until dispose moves it out; after that a call makes a new driver.
    if (!m_driver) {
        if (m_factory) {
            m_driver = m_factory();
        } else {
            // Qt Bluetooth loads with the first use of the printer, not with the program.
            using NuovaCentrale = BleCentral *(Clock *);
            // A null function pointer means the module or its symbol could not be loaded;
            // CentraleAssente then makes every connect fail with a readable message instead of
            // crashing.
            auto *crea = moduleFunction<NuovaCentrale>("haccp_bluetooth", "haccp_centrale_ble");
            BleCentral *central = crea ? crea(&m_clock) : new CentraleAssente;
            m_driver = std::make_unique<NiimbotWinDriver>(*central, m_clock);
            // The central lives as long as the driver.
            central->setParent(m_driver.get());
        }
        // Routes the protocol layer's own log lines into the same [NIIMBOT] log as the service.
        m_driver->protocol().onLog = [](const QString &line) { diag(line); };
    }
    return *m_driver;
}

QString NiimbotService::storedName() const
{
    const auto name = m_storage.niimbotDeviceName();
    // A stored name that is missing or empty falls back to the generic name.
    return name && !name->isEmpty() ? *name : QStringLiteral("Niimbot");
}

NiimbotLabelSize NiimbotService::labelSize() const
{
    return NiimbotLabelSize::fromMm(m_storage.niimbotLabelW(), m_storage.niimbotLabelH());
}

void NiimbotService::diag(const QString &text)
{
    // Logging never propagates an exception, so a failing log write cannot abort a print or a
    // connect.
    try {
        // Adds the prefix only when the line does not carry it already, so lines coming from the
        // protocol layer are not tagged twice.
        const QString line = text.contains(QStringLiteral("[NIIMBOT]")) ? text : QStringLiteral("[NIIMBOT] ") + text;
        AppLog::appendDirect(line);
    } catch (...) {
    }
}

void NiimbotService::update(const std::function<void(NiimbotStatus &)> &change)
{
    // After dispose the status stays frozen at its last value.
    if (!m_alive)
        return;
    // Copy, change, then set the whole value, so m_status receives one complete new status per
    // call.
    NiimbotStatus next = m_status.value();
    change(next);
    m_status.set(next);
}

void NiimbotService::setState(NiimbotState state, const QString &message)
{
    update([&](NiimbotStatus &s) {
        s.state = state;
        s.message = message;
    });
}

// First in, first out: each call takes the next ticket and returns when m_serving equals it. With
// tickets 0, 1 and 2 issued, 0 runs at once; when its Turn ends m_serving becomes 1, settled wakes
// both waiters, 1 returns and 2 goes back to waiting.
QCoro::Task<> NiimbotService::enterQueue()
{
    const quint64 ticket = m_nextTicket++;
    QPointer<NiimbotService> self(this);
    // A local copy of the shared pointer keeps the signal alive while this coroutine waits, even
    // if the service is destroyed during the wait.
    const std::shared_ptr<detail::RaceSignal> gate = m_gate;
    while (true) {
        if (!self)
            serviceGone();
        if (m_serving == ticket)
            co_return;
        co_await nextSignal(gate.get(), &detail::RaceSignal::settled);
    }
}

void NiimbotService::leaveQueue()
{
    // Every waiter wakes and compares its ticket, so exactly the next one proceeds.
    ++m_serving;
    emit m_gate->settled();
    emit turnEnded();
}

void NiimbotService::scheduleIdleDisconnect()
{
    // Stop before start restarts the full kIdleMs countdown from now.
    m_idle->stop();
    m_idle->start(kIdleMs);
}

void NiimbotService::cancelIdleDisconnect()
{
    m_idle->stop();
}

QCoro::Task<> NiimbotService::idleDisconnect()
{
    QPointer<NiimbotService> self(this);
    try {
        // A service destroyed while this waited ends the disconnect quietly instead of surfacing
        // serviceGone from a timer.
        co_await enterQueue();
    } catch (...) {
        co_return;
    }
    Turn turn(this);
    // Another operation ran meanwhile and started a new wait.
    if (m_idle->isActive() || !driver().isConnected())
        co_return;
    diag(QStringLiteral("Inattiva da 20s: disconnetto (stampante libera)"));
    // The state update after this await is skipped if the service was destroyed meanwhile.
    co_await driver().disconnect();
    if (self)
        setState(NiimbotState::idle, QStringLiteral("Disconnessa: stampante libera per altri dispositivi"));
}

// Public, queued entry point; scanNow itself does not queue because collega calls it inside a turn
// the caller already holds, where waiting for a new ticket would never end.
QCoro::Task<QList<NiimbotDevice>> NiimbotService::scan()
{
    co_await enterQueue();
    Turn turn(this);
    co_return co_await scanNow();
}

QCoro::Task<QList<NiimbotDevice>> NiimbotService::scanNow()
{
    QPointer<NiimbotService> self(this);
    diag(QStringLiteral("=== SCAN avviato ==="));
    setState(NiimbotState::scanning, QStringLiteral("Ricerca stampanti…"));
    QList<NiimbotDevice> devices;
    // The error is held rather than handled in the catch, so the self check runs first and a
    // destroyed service reports serviceGone instead of the driver's error.
    std::exception_ptr failure;
    try {
        devices = co_await driver().scan();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        serviceGone();
    if (failure) {
        diag(QStringLiteral("Scan ERRORE: ") + describeException(failure));
        setState(NiimbotState::error, ApiClient::errMessage(failure));
        std::rethrow_exception(failure);
    }
    QStringList names;
    // Each device is logged as "name/id".
    for (const auto &d : std::as_const(devices))
        names.append(d.name + u'/' + d.id);
    diag(QStringLiteral("Scan: %1 dispositivi [%2]").arg(devices.size()).arg(names.join(QStringLiteral(", "))));
    setState(NiimbotState::idle, QStringLiteral("%1 trovate").arg(devices.size()));
    co_return devices;
}

QCoro::Task<> NiimbotService::selectDevice(NiimbotDevice device)
{
    QPointer<NiimbotService> self(this);
    co_await enterQueue();
    Turn turn(this);
    // The choice is stored before connecting, so it survives a failed connection attempt.
    co_await m_storage.setNiimbotDevice(device.id, device.name);
    if (!self)
        serviceGone();
    // The user picked this device, so the driver may fall back to any writable characteristic.
    co_await connectTo(device.id, device.name, true);
}

QCoro::Task<> NiimbotService::connectTo(QString id, QString name, bool allowFallback)
{
    QPointer<NiimbotService> self(this);
    diag(QStringLiteral("=== CONNECT %1 (%2) ===").arg(name, id));
    update([&](NiimbotStatus &s) {
        s.state = NiimbotState::connecting;
        s.message = QStringLiteral("Connessione a ") + name + QStringLiteral("…");
        s.deviceName = name;
    });
    std::exception_ptr failure;
    try {
        co_await driver().connect(id, allowFallback);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        serviceGone();
    if (failure) {
        diag(QStringLiteral("Connect ERRORE: ") + describeException(failure));
        // The driver's own print exceptions keep their message; every other failure becomes a
        // disconnection with one message telling the user to switch on the printer and bring it
        // close.
        if (!isPrintException(failure))
            failure = std::make_exception_ptr(NiimbotScollegataException(
                QStringLiteral("La Niimbot non risponde: accendila e tienila vicina al dispositivo")));
        setState(NiimbotState::error, describeException(failure));
        std::rethrow_exception(failure);
    }
    setState(NiimbotState::ready, QStringLiteral("Pronta"));
    // A fresh link starts the idle countdown, so an unused connection closes after kIdleMs.
    scheduleIdleDisconnect();
}

// Runs inside the caller's turn. With a stored device it connects to it; otherwise it scans and
// picks the device only when exactly one is in range, and in every other case sets the error state
// and throws.
QCoro::Task<> NiimbotService::collega()
{
    QPointer<NiimbotService> self(this);
    if (const auto id = m_storage.niimbotDeviceId()) {
        co_await connectTo(*id, storedName(), true);
        co_return;
    }
    diag(QStringLiteral("Nessuna Niimbot scelta su questo dispositivo: la cerco"));
    const QList<NiimbotDevice> devices = co_await scanNow();
    QString message;
    if (devices.size() == 1) {
        const NiimbotDevice device = devices.first();
        diag(QStringLiteral("Una sola Niimbot qui vicino: la scelgo (") + device.name + u')');
        // Chosen without the user: only through the printer's own characteristic.
        std::exception_ptr failure;
        try {
            // Without fallback: a device the user did not choose is accepted only if it has the
            // printer's own print characteristic.
            co_await connectTo(device.id, device.name, false);
        } catch (...) {
            failure = std::current_exception();
        }
        // The one case not rethrown: the device advertised no printer service and failed only
        // because the print characteristic was missing. It is then not stored and the user is
        // asked to choose.
        const bool lookalike = failure && !device.advertisesService && describeException(failure) == kCharNotFound;
        if (failure && !lookalike)
            std::rethrow_exception(failure);
        if (!lookalike) {
            // Only a successful connection stores the device, so later calls reconnect to it
            // directly.
            co_await m_storage.setNiimbotDevice(device.id, device.name);
            if (!self)
                serviceGone();
            co_return;
        }
        diag(QStringLiteral("%1 non espone la caratteristica di stampa: la scelta spetta all'utente").arg(device.name));
        message = QStringLiteral("Qui vicino ci sono %1 stampanti Niimbot: scegli quella da usare").arg(devices.size());
    } else if (devices.isEmpty()) {
        message = QStringLiteral("Non trovo nessuna Niimbot accesa qui vicino: accendila e tienila vicina al dispositivo");
    } else {
        message = QStringLiteral("Qui vicino ci sono %1 stampanti Niimbot: scegli quella da usare").arg(devices.size());
    }
    setState(NiimbotState::error, message);
    throw NiimbotScollegataException(message);
}

QCoro::Task<> NiimbotService::printLabel(NiimbotLabelContent content, int copies)
{
    QPointer<NiimbotService> self(this);
    co_await enterQueue();
    Turn turn(this);
    // No idle disconnect may start while the job runs; the countdown restarts when the job ends,
    // whether it succeeds or fails.
    cancelIdleDisconnect();
    if (!driver().isConnected())
        co_await collega();
    setState(NiimbotState::printing, QStringLiteral("Stampa…"));
    std::exception_ptr failure;
    try {
        diag(QStringLiteral("=== STAMPA (%1 copie) ===").arg(copies));
        const NiimbotLabelSize size = labelSize();
        diag(QStringLiteral("Render etichetta %1 (%2x%3px), densità %4")
                 .arg(size.label())
                 .arg(size.widthDots())
                 .arg(size.heightDots())
                 .arg(m_storage.niimbotDensity()));
        const NiimbotBitmap bitmap = NiimbotLabelRenderer::render(content, size);
        diag(QStringLiteral("Bitmap %1x%2, pixel neri=%3")
                 .arg(bitmap.isEmpty() ? 0 : bitmap.first().size())
                 .arg(bitmap.size())
                 .arg(blackDots(bitmap)));
        const int pages = co_await driver().protocol().printImage(bitmap, m_storage.niimbotDensity(),
                                                                  m_storage.niimbotLabelType(), copies);
        if (!self)
            serviceGone();
        // Catches a printer that reported fewer pages than asked. With copies 3 and pages 1, the
        // loop sends two more single-copy jobs (i = 1, 2); with pages 0 nothing is resent.
        if (copies > 1 && pages > 0 && pages < copies) {
            diag(QStringLiteral("Copie via firmware incomplete (%1/%2): stampo le restanti una per una")
                     .arg(pages)
                     .arg(copies));
            for (int i = pages; i < copies; ++i) {
                co_await driver().protocol().printImage(bitmap, m_storage.niimbotDensity(),
                                                        m_storage.niimbotLabelType(), 1);
                if (!self)
                    serviceGone();
            }
        }
        diag(QStringLiteral("=== STAMPA completata ==="));
    } catch (...) {
        failure = std::current_exception();
    }
    // Gone mid-job: whatever the printer did, the caller never hears of a success.
    if (!self)
        serviceGone();
    if (failure) {
        diag(QStringLiteral("STAMPA ERRORE: ") + describeException(failure));
        setState(NiimbotState::error, QStringLiteral("Errore: ") + ApiClient::errMessage(failure));
        scheduleIdleDisconnect();
        std::rethrow_exception(failure);
    }
    setState(NiimbotState::ready, QStringLiteral("Stampato"));
    // The battery is re-read in the background; it queues behind this job and runs once this turn
    // ends.
    spawn(aggiornaBatteriaSilenziosa());
    scheduleIdleDisconnect();
}

NiimbotBitmap NiimbotService::testPattern(NiimbotLabelSize size)
{
    // Width is rounded down to a multiple of 8, as the bitmap requires: 203 dots give 200.
    const int w = size.widthDots() / 8 * 8;
    const int h = size.heightDots();
    NiimbotBitmap bitmap(h, QList<bool>(w, false));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const bool frame = x <= 3 || x >= w - 4 || y <= 3 || y >= h - 4;
            // Black for a 4-dot frame around the edge, for the top third of the rows (with h =
            // 100, rows 0 to 32), and for the 8×8 blocks on the diagonal where x/8 equals y/8.
            bitmap[y][x] = frame || y < h / 3 || x / 8 == y / 8;
        }
    }
    return bitmap;
}

QCoro::Task<> NiimbotService::printTestPattern()
{
    QPointer<NiimbotService> self(this);
    co_await enterQueue();
    Turn turn(this);
    cancelIdleDisconnect();
    if (!driver().isConnected())
        co_await collega();
    setState(NiimbotState::printing, QStringLiteral("Pattern test…"));
    std::exception_ptr failure;
    try {
        const NiimbotBitmap bitmap = testPattern(labelSize());
        const int w = bitmap.first().size();
        const int h = int(bitmap.size());
        diag(QStringLiteral("=== PATTERN TEST %1x%2 ===").arg(w).arg(h));
        diag(QStringLiteral("Pattern bitmap %1x%2, pixel neri=%3, labelType=%4")
                 .arg(w)
                 .arg(h)
                 .arg(blackDots(bitmap))
                 .arg(m_storage.niimbotLabelType()));
        co_await driver().protocol().printImage(bitmap, m_storage.niimbotDensity(), m_storage.niimbotLabelType(), 1);
        if (!self)
            serviceGone();
        diag(QStringLiteral("=== PATTERN TEST completato ==="));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        serviceGone();
    // The idle countdown restarts whether the pattern printed or not.
    scheduleIdleDisconnect();
    if (failure) {
        diag(QStringLiteral("PATTERN TEST ERRORE: ") + describeException(failure));
        setState(NiimbotState::error, QStringLiteral("Errore: ") + ApiClient::errMessage(failure));
        std::rethrow_exception(failure);
    }
    setState(NiimbotState::ready, QStringLiteral("Pattern inviato"));
}

QCoro::Task<std::optional<NiimbotBatteryLevel>> NiimbotService::leggiBatteria()
{
    const auto id = m_storage.niimbotDeviceId();
    // Without a stored device there is nothing to read: it returns at once, without queueing or
    // scanning.
    if (!id)
        co_return std::nullopt;
    QPointer<NiimbotService> self(this);
    co_await enterQueue();
    Turn turn(this);
    cancelIdleDisconnect();
    std::optional<NiimbotBatteryLevel> level;
    std::exception_ptr failure;
    try {
        // Connects to the stored device only; unlike collega it never scans for another one.
        if (!driver().isConnected())
            co_await connectTo(*id, storedName(), true);
        level = co_await driver().protocol().readBattery();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        serviceGone();
    // A level that was read is stored even when a later step failed, together with the clock time
    // of the reading.
    if (level) {
        update([&](NiimbotStatus &s) {
            s.batteria = level;
            s.batteriaLettaIl = m_clock.now();
        });
    }
    // The countdown restarts only if the link is up; a failed connect leaves nothing to
    // disconnect.
    if (driver().isConnected())
        scheduleIdleDisconnect();
    if (failure) {
        diag(QStringLiteral("Lettura batteria fallita: ") + describeException(failure));
        std::rethrow_exception(failure);
    }
    co_return level;
}

// Background battery read after a print: every failure, including a destroyed service, is
// swallowed and leaves the status untouched.
QCoro::Task<> NiimbotService::aggiornaBatteriaSilenziosa()
{
    QPointer<NiimbotService> self(this);
    try {
        co_await enterQueue();
    } catch (...) {
        co_return;
    }
    Turn turn(this);
    try {
        const auto level = co_await driver().protocol().readBattery();
        if (self && level) {
            update([&](NiimbotStatus &s) {
                s.batteria = level;
                s.batteriaLettaIl = m_clock.now();
            });
        }
    } catch (...) {
    }
}

QCoro::Task<> NiimbotService::sorvegliaBluetooth()
{
    QPointer<NiimbotService> self(this);
    // Subscribes before the first read, so a change that happens while the read awaits is not
    // lost; dispose cuts this connection through m_adapterSub.
    m_adapterSub = connect(&driver(), &NiimbotWinDriver::bluetoothOnChanged, this, [this](bool on) {
        update([on](NiimbotStatus &s) { s.bluetoothOn = on; });
        if (!on)
            diag(QStringLiteral("Bluetooth spento dal dispositivo"));
    });
    try {
        const bool on = co_await driver().isBluetoothOn();
        if (self)
            update([on](NiimbotStatus &s) { s.bluetoothOn = on; });
    } catch (...) {
    }
}

QCoro::Task<> NiimbotService::accendiBluetooth()
{
    QPointer<NiimbotService> self(this);
    // Any error from the driver propagates before the state is re-read.
    co_await driver().turnOnBluetooth();
    if (!self)
        serviceGone();
    co_await verificaBluetooth();
}

// Not queued: reading the adapter state sends nothing to the printer, so it may run alongside a
// job.
QCoro::Task<bool> NiimbotService::verificaBluetooth()
{
    QPointer<NiimbotService> self(this);
    const bool on = co_await driver().isBluetoothOn();
    if (self)
        update([on](NiimbotStatus &s) { s.bluetoothOn = on; });
    co_return on;
}

void NiimbotService::dispose()
{
    // Runs once; the destructor calls it again, and that second call does nothing.
    if (!m_alive)
        return;
    cancelIdleDisconnect();
    disconnect(m_adapterSub);
    // The coroutine takes ownership of the driver and frees it once nothing runs in it; m_driver
    // is left empty.
    if (m_driver)
        spawn(retireDriver(std::move(m_driver)));
    m_alive = false;
    // Operations waiting for their turn wake up and, once the service is gone, fail.
    emit m_gate->settled();
}

} // namespace haccp
