/*
 * Speaks the NIIMBOT protocol over a transport. Every notification enters handleRx, which decodes
 * the reply and hands it to whichever listener currently fills the single slot. A request that
 * expects a reply creates a OneShot and leases the slot with a SlotLease that filters by reply
 * type. It then writes its bytes, and waitFor races the reply against a timer from the injected
 * clock. printImage encodes a bitmap into packets; printPackets sends them, pacing rows and
 * waiting for each command's ack, then polls the status until the confirmed pages reach the
 * expected count, and finally sends the print end. readBattery uses the same slot but turns every
 * failure into none.
 */
#include "features/printer/niimbot/niimbot_driver.h"

#include "core/utils/async.h"

#include <QDebug>
#include <memory>
#include <qcorosignal.h>

namespace haccp {

namespace {

// Compared against each advertised service UUID after lower-casing it.
const QString kNiimbotService = QStringLiteral("e7810a71-73ae-499d-8c15-faa9aef0c3f2");

// Masks to the low byte without padding: 10 gives "a", 0x1A5 gives "a5".
QString hexByte(int value)
{
    return QString::number(value & 0xFF, 16);
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Completed by the first matching reply, or ended by its time limit: whichever comes first
// settles it, exactly once (a late reply is dropped).
struct OneShot {
    detail::RaceSignal signal;
    bool settled = false;
    bool done = false;
    QByteArray data;

    void complete(const QByteArray &replyData)
    {
        if (settled)
            return;
        settled = done = true;
        data = replyData;
        emit signal.settled();
    }
    void expire()
    {
        if (settled)
            return;
        settled = true;
        emit signal.settled();
    }
};

// True when the one-shot completed within `ms` of the clock's time.
QCoro::Task<bool> waitFor(Clock &clock, std::shared_ptr<OneShot> shot, int ms)
{
    if (shot->settled)
        co_return shot->done;
    // The timer is unparented and owned here, so it is destroyed when the wait ends and a pending
    // timeout cannot fire later.
    std::unique_ptr<AppTimer> timer(clock.createTimer(nullptr));
    timer->setSingleShot(true);
    OneShot *raw = shot.get();
    // A raw pointer is enough: the connection's context is the shot's own signal object, so the
    // lambda can run only while the shot exists.
    QObject::connect(timer.get(), &AppTimer::timeout, &shot->signal, [raw] { raw->expire(); });
    timer->start(ms);
    co_await nextSignal(&shot->signal, &detail::RaceSignal::settled);
    co_return shot->done;
}

} // namespace

// Holds the reply slot for one request and gives it back when the request ends, however it ends;
// a slot taken over by a later request is left alone.
class NiimbotDriver::SlotLease {
public:
    // The listener captures the shot by shared pointer and ignores replies of any other type.
    SlotLease(NiimbotDriver &driver, int expectedType, std::shared_ptr<OneShot> shot)
        : m_driver(driver),
          m_lease(driver.fillSlot([expectedType, shot](int type, const QByteArray &data) {
              if (type == expectedType)
                  shot->complete(data);
          }))
    {
    }
    ~SlotLease() { m_driver.emptySlot(m_lease); }
    SlotLease(const SlotLease &) = delete;
    SlotLease &operator=(const SlotLease &) = delete;

private:
    NiimbotDriver &m_driver;
    quint64 m_lease;
};

NiimbotDriver::NiimbotDriver(NiimbotTransport &transport, Clock &clock, QObject *parent)
    : QObject(parent), m_transport(transport), m_clock(clock)
{
    connect(&transport, &NiimbotTransport::notified, this, &NiimbotDriver::handleRx);
}

NiimbotDriver::~NiimbotDriver() = default;

// This replaces whatever listener is there. Leases count up from 1, so 0 means the slot is empty.
// For example, request A gets lease 1 and request B then gets 2; when A ends, emptySlot(1) leaves
// B's listener in place.
quint64 NiimbotDriver::fillSlot(Listener listener)
{
    m_listener = std::move(listener);
    m_listenerLease = ++m_nextLease;
    return m_listenerLease;
}

void NiimbotDriver::emptySlot(quint64 lease)
{
    if (m_listenerLease != lease)
        return;
    m_listener = {};
    m_listenerLease = 0;
}

void NiimbotDriver::log(const QString &message)
{
    const QString line = QStringLiteral("[NIIMBOT] ") + message;
    qDebug().noquote() << line;
    if (onLog)
        onLog(line);
}

// Two lowercase hex digits per byte, joined by spaces.
QString NiimbotDriver::hex(const QByteArray &bytes)
{
    QStringList parts;
    parts.reserve(bytes.size());
    for (char byte : bytes)
        parts.append(QStringLiteral("%1").arg(quint8(byte), 2, 16, QLatin1Char('0')));
    return parts.join(u' ');
}

bool NiimbotDriver::looksLikeNiimbot(const QString &name, const QStringList &serviceUuids)
{
    // Names are upper-cased, so the prefixes match in any case. An empty name matches no prefix
    // and falls through to the service UUIDs.
    const QString upper = name.toUpper();
    static const QStringList prefixes = {QStringLiteral("B1"),  QStringLiteral("B21"), QStringLiteral("B3"),
                                         QStringLiteral("B18"), QStringLiteral("D11"), QStringLiteral("D110")};
    for (const QString &prefix : prefixes) {
        if (upper.startsWith(prefix))
            return true;
    }
    if (upper.contains(QStringLiteral("NIIMBOT")))
        return true;
    for (const QString &uuid : serviceUuids) {
        if (uuid.toLower() == kNiimbotService)
            return true;
    }
    return false;
}

void NiimbotDriver::handleRx(const QByteArray &frame)
{
    // Every frame is logged, even one that readReply rejects. Frames that cannot be read, or that
    // arrive while the slot is empty, are dropped.
    log(QStringLiteral("← RX ") + hex(frame));
    const auto reply = NiimbotImageEncoder::readReply(frame);
    if (!reply || !m_listener)
        return;
    // A copy: the listener may end the request that holds the slot.
    const Listener listener = m_listener;
    listener(reply->type, reply->data);
}

QCoro::Task<> NiimbotDriver::write(const QByteArray &bytes, bool withResponse)
{
    co_await m_transport.writeRaw(bytes, !withResponse);
}

QCoro::Task<> NiimbotDriver::writeAndWaitAck(QByteArray bytes, int expectedType, int sentType)
{
    auto shot = std::make_shared<OneShot>();
    // The slot is leased before the write, so an ack arriving while the write is still completing
    // is not lost.
    SlotLease lease(*this, expectedType, shot);
    co_await write(bytes, m_transport.canWriteWithResponse());
    // A missing ack only produces a log line; the job goes on.
    if (co_await waitFor(m_clock, shot, kAckTimeoutMs))
        log(QStringLiteral("  ✓ ack 0x") + hexByte(expectedType));
    else
        log(QStringLiteral("  ⚠ nessun ack 0x%1 (proseguo) per TX 0x%2").arg(hexByte(expectedType), hexByte(sentType)));
}

QCoro::Task<int> NiimbotDriver::printImage(NiimbotBitmap bitmap, int density, int labelType, int copies)
{
    if (!isConnected())
        throw NiimbotScollegataException(QStringLiteral("Stampante non connessa"));
    // Both guards last through every await of the job and are undone on any exit, a throw
    // included. The busy count is what makes readBattery back off while a job runs.
    const InUse use(*this);
    struct BusyFlag {
        int &jobs;
        explicit BusyFlag(int &j) : jobs(j) { ++jobs; }
        ~BusyFlag() { --jobs; }
    } busy(m_busyJobs);
    // Zero or negative copies are treated as one.
    if (copies <= 0)
        copies = 1;
    auto packets = NiimbotImageEncoder::encode(bitmap, copies, density, labelType);
    co_return co_await printPackets(std::move(packets), int(bitmap.size()), copies);
}

QCoro::Task<int> NiimbotDriver::printPackets(QList<NiimbotPacket> packets, int rows, int copies)
{
    const bool withResponse = m_transport.canWriteWithResponse();
    log(QStringLiteral("Invio %1 pacchetti (%2 righe), copie=%3, write con risposta=%4")
            .arg(packets.size())
            .arg(rows)
            .arg(copies)
            .arg(boolText(withResponse)));

    int sent = 0;
    for (int i = 0; i < packets.size(); ++i) {
        const NiimbotPacket &packet = packets.at(i);
        const QByteArray bytes = packet.toBytes();
        std::exception_ptr failure;
        try {
            if (NiimbotCmd::isRow(packet.type)) {
                // Rows stream without replies; every 32nd waits for the link to catch up.
                const bool acked = withResponse && i % 32 == 31;
                co_await write(bytes, acked);
                if (!acked)
                    co_await sleepFor(m_clock, kRowPauseMs);
            } else if (const auto reply = NiimbotCmd::replyFor(packet.type)) {
                log(QStringLiteral("→ TX ") + hex(bytes));
                co_await writeAndWaitAck(bytes, *reply, packet.type);
            } else {
                log(QStringLiteral("→ TX ") + hex(bytes));
                co_await write(bytes, false);
                co_await sleepFor(m_clock, kOtherPauseMs);
            }
        } catch (...) {
            failure = std::current_exception();
        }
        // The log line names the packet index and type, then the original exception propagates
        // unchanged to the caller.
        if (failure) {
            log(QStringLiteral("ERRORE pacchetto #%1 (type=0x%2): %3")
                    .arg(i)
                    .arg(hexByte(packet.type), describeException(failure)));
            std::rethrow_exception(failure);
        }
        ++sent;
    }
    log(QStringLiteral("Righe + PageEnd inviati (%1 pacchetti TX OK)").arg(sent));

    const int expected = NiimbotImageEncoder::totalPages(copies);
    // The poll budget grows with the pages: 150 polls per expected page. Each poll waits up to 820
    // ms for a reply and then pauses 120 ms.
    const int pages = co_await waitUntilPrintFinished(expected, expected * kPollsPerCopy);

    // The print end is sent even when polling ran out without confirmation.
    const QByteArray end = NiimbotImageEncoder::printEnd().toBytes();
    log(QStringLiteral("→ TX ") + hex(end));
    co_await writeAndWaitAck(end, *NiimbotCmd::replyFor(NiimbotCmd::kPrintEnd), NiimbotCmd::kPrintEnd);

    log(QStringLiteral("Stampa completata (pagine confermate: %1/%2)").arg(pages).arg(copies));
    co_return pages;
}

QCoro::Task<int> NiimbotDriver::waitUntilPrintFinished(int expectedPages, int maxPolls)
{
    const QByteArray request = NiimbotImageEncoder::statusRequest().toBytes();
    int best = 0;
    // The inner block ends the lease before the pause, so a stray status reply arriving during the
    // sleep reaches no listener.
    for (int poll = 1; poll <= maxPolls; ++poll) {
        {
            auto shot = std::make_shared<OneShot>();
            SlotLease lease(*this, NiimbotCmd::kStatusReply, shot);
            co_await write(request, m_transport.canWriteWithResponse());
            if (co_await waitFor(m_clock, shot, kStatusReplyMs)) {
                const auto page = NiimbotImageEncoder::parseStatusPage(shot->data);
                log(QStringLiteral("  stato: page=%1 / %2")
                        .arg(page ? QString::number(*page) : QStringLiteral("null"))
                        .arg(expectedPages));
                // best keeps the highest page any reply reported. It is returned both on success
                // and when the polls run out, where it may be below expectedPages.
                if (page && *page > best)
                    best = *page;
                if (page && *page >= expectedPages) {
                    log(QStringLiteral("  ✓ stampa pagina completata (page=%1)").arg(*page));
                    co_return best;
                }
            } else {
                log(QStringLiteral("  ⚠ nessuna risposta stato (poll %1/%2)").arg(poll).arg(maxPolls));
            }
        }
        co_await sleepFor(m_clock, kStatusPauseMs);
    }
    log(QStringLiteral("  ⚠ polling stato esaurito (%1 tentativi, ultima pagina confermata=%2): chiudo comunque")
            .arg(maxPolls)
            .arg(best));
    co_return best;
}

QCoro::Task<std::optional<NiimbotBatteryLevel>> NiimbotDriver::readBattery()
{
    if (!isConnected())
        co_return std::nullopt;
    // The slot is single, and a battery lease would replace a running job's listener. So no
    // battery request is made while printing.
    if (isBusy()) {
        log(QStringLiteral("Batteria: stampa in corso, lettura rimandata"));
        co_return std::nullopt;
    }
    const InUse use(*this);
    auto shot = std::make_shared<OneShot>();
    SlotLease lease(*this, NiimbotCmd::kBatteryReply, shot);
    const QByteArray request = NiimbotImageEncoder::batteryRequest().toBytes();
    log(QStringLiteral("→ TX batteria ") + hex(request));
    std::exception_ptr failure;
    bool answered = false;
    try {
        co_await write(request, m_transport.canWriteWithResponse());
        // Write failures are caught here too; together with the checks below, every path ends in
        // none instead of a throw.
        answered = co_await waitFor(m_clock, shot, kBatteryTimeoutMs);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        log(QStringLiteral("Lettura batteria fallita: ") + describeException(failure));
        co_return std::nullopt;
    }
    if (!answered) {
        log(QStringLiteral("⚠ nessuna risposta al comando batteria (0x%1): firmware che non lo supporta")
                .arg(hexByte(NiimbotCmd::kBatteryReply)));
        co_return std::nullopt;
    }
    const auto level = NiimbotImageEncoder::parseBattery(shot->data);
    log(QStringLiteral("Batteria stampante: ") + (level ? level->toString() : QStringLiteral("non interpretabile")));
    co_return level;
}

} // namespace haccp
