#pragma once

#include "core/errors.h"
#include "core/platform/clock.h"
#include "features/printer/niimbot/niimbot_protocol.h"
#include "features/printer/niimbot/niimbot_transport.h"

#include <QObject>
#include <QStringList>
#include <functional>
#include <optional>
#include <qcorotask.h>

namespace haccp {

// A printer found in a scan.
struct NiimbotDevice {
    // The peripheral's identifier (UUID text form).
    QString id;
    // The advertised name, "Niimbot" when it has none.
    QString name;
    // It advertised the printer's own service, so it may be chosen without asking the user.
    bool advertisesService = false;
    bool operator==(const NiimbotDevice &) const = default;
};

// Failures of NIIMBOT printing; the message is an Italian sentence for the user.
class NiimbotPrintException : public AppError {
public:
    using AppError::AppError;
};

// No printer connected, or none found: the user is offered the printer settings.
class NiimbotScollegataException : public NiimbotPrintException {
public:
    using NiimbotPrintException::NiimbotPrintException;
};

// The Bluetooth adapter is off.
class NiimbotBluetoothOffException : public NiimbotPrintException {
public:
    using NiimbotPrintException::NiimbotPrintException;
};

// The protocol layer over one transport: streams a job's packets, waits for each command's
// acknowledgement, paces the rows, polls the print status until the pages are confirmed, reads
// the battery. Every wait runs on the injected clock; every step writes a diagnostic line.
//
// One reply-listener slot serves one waiting request at a time; a request empties it only while it
// still holds its own listener. Jobs are not queued here: the caller starts one at a time.
class NiimbotDriver : public QObject {
    Q_OBJECT
public:
    static constexpr int kAckTimeoutMs = 5000;
    static constexpr int kStatusReplyMs = 820;
    static constexpr int kStatusPauseMs = 120;
    static constexpr int kRowPauseMs = 3;
    static constexpr int kOtherPauseMs = 15;
    static constexpr int kBatteryTimeoutMs = 3000;
    static constexpr int kPollsPerCopy = 150;

    // The transport and the clock must outlive the driver.
    NiimbotDriver(NiimbotTransport &transport, Clock &clock, QObject *parent = nullptr);
    ~NiimbotDriver() override;

    // Receives every diagnostic line, "[NIIMBOT] " included.
    std::function<void(const QString &)> onLog;

    [[nodiscard]] NiimbotTransport &transport() const { return m_transport; }
    [[nodiscard]] bool isConnected() const { return m_transport.isConnected(); }
    // A print job is running.
    [[nodiscard]] bool isBusy() const { return m_busyJobs > 0; }

    // Prints the bitmap and answers the number of pages the printer confirmed (0 when it never
    // said). Throws NiimbotScollegataException when not connected, the encoder's argument errors
    // before writing anything, and the transport's write failures.
    QCoro::Task<int> printImage(NiimbotBitmap bitmap, int density, int labelType, int copies = 1);
    // The battery level, or none when not connected, busy printing, or the printer does not tell.
    // Never throws.
    QCoro::Task<std::optional<NiimbotBatteryLevel>> readBattery();

    // Held by every operation that may wait (jobs, battery, link): whoever frees the driver waits
    // until none is under way, so a paused operation never resumes into freed memory.
    class InUse {
    public:
        explicit InUse(NiimbotDriver &driver) : m_driver(&driver) { ++driver.m_uses; }
        ~InUse()
        {
            if (m_driver && --m_driver->m_uses == 0)
                emit m_driver->unused();
        }
        InUse(const InUse &) = delete;
        InUse &operator=(const InUse &) = delete;

    private:
        NiimbotDriver *m_driver;
    };
    [[nodiscard]] bool inUse() const { return m_uses > 0; }

    // Entry of every notification (the transport's `notified` is connected to it).
    void handleRx(const QByteArray &frame);
    // Prints "[NIIMBOT] message" as debug output (mirrored into agent.log) and hands it to onLog.
    void log(const QString &message);

    // "55 55 03 01"
    [[nodiscard]] static QString hex(const QByteArray &bytes);
    // By advertised name (B1, B21, B3, B18, D11, D110 prefixes, or NIIMBOT anywhere) or by the
    // printer's advertised service.
    [[nodiscard]] static bool looksLikeNiimbot(const QString &name, const QStringList &serviceUuids);

signals:
    // The last operation under way has ended.
    void unused();

private:
    using Listener = std::function<void(int type, const QByteArray &data)>;
    class SlotLease;

    QCoro::Task<int> printPackets(QList<NiimbotPacket> packets, int rows, int copies);
    QCoro::Task<> writeAndWaitAck(QByteArray bytes, int expectedType, int sentType);
    QCoro::Task<int> waitUntilPrintFinished(int expectedPages, int maxPolls);
    QCoro::Task<> write(const QByteArray &bytes, bool withResponse);

    quint64 fillSlot(Listener listener);
    void emptySlot(quint64 lease);

    NiimbotTransport &m_transport;
    Clock &m_clock;
    Listener m_listener;
    quint64 m_listenerLease = 0;
    quint64 m_nextLease = 0;
    int m_busyJobs = 0;
    int m_uses = 0;
};

} // namespace haccp
