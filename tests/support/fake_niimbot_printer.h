#pragma once

#include "core/platform/clock.h"
#include "features/printer/niimbot/niimbot_protocol.h"
#include "features/printer/niimbot/niimbot_transport.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <optional>

namespace haccp::test {

// A NIIMBOT printer in memory behind the transport interface. It answers every command with its
// reply frame after a small delay of the given clock, prints the rows it receives, and reports one
// more finished page at each status request after page end. Tests can drop replies, delay them,
// fail a write or make the link go away.
class FakeNiimbotPrinter final : public NiimbotTransport {
    Q_OBJECT
public:
    struct Write {
        QByteArray bytes;
        bool withResponse = false;
    };

    explicit FakeNiimbotPrinter(Clock &clock, QObject *parent = nullptr);

    [[nodiscard]] bool isConnected() const override { return m_connected; }
    [[nodiscard]] bool canWriteWithResponse() const override { return m_canWriteWithResponse; }
    QCoro::Task<> writeRaw(QByteArray bytes, bool preferWithoutResponse) override;

    void setConnected(bool connected) { m_connected = connected; }
    void setCanWriteWithResponse(bool can) { m_canWriteWithResponse = can; }
    // Clock time between a command and its reply (2 ms unless set).
    void setReplyDelay(int ms) { m_replyDelayMs = ms; }
    // Replies to commands of this type take this long instead.
    void setReplyDelay(int commandType, int ms) { m_replyDelayFor.insert(commandType, ms); }
    // Commands of this type are never answered.
    void dropReplies(int commandType) { m_dropped.insert(commandType); }
    // The write with this index (from 0, over all writes) throws an error with this text.
    void failWrite(int index, const QString &message);
    // The highest page the status replies ever report (default: the job's copies).
    void setPageLimit(int pages) { m_pageLimit = pages; }
    // Status replies carry a single data byte: no page value.
    void setStatusWithoutPage(bool on) { m_statusWithoutPage = on; }
    // The last data byte of the battery reply; none: an empty reply.
    void setBatteryByte(std::optional<int> byte) { m_batteryByte = byte; }

    [[nodiscard]] const QList<Write> &writes() const { return m_writes; }
    // The packets written, decoded, in order.
    [[nodiscard]] QList<NiimbotPacket> packets() const;
    [[nodiscard]] int countOf(int type) const;
    // The rows printed since the last page start, rebuilt from the row packets.
    [[nodiscard]] NiimbotBitmap printedRows() const { return m_rows; }
    [[nodiscard]] int pageWidth() const { return m_width; }

private:
    void answer(int commandType, const QByteArray &data);
    void receiveRow(const NiimbotReply &packet);

    Clock &m_clock;
    bool m_connected = true;
    bool m_canWriteWithResponse = true;
    int m_replyDelayMs = 2;
    QHash<int, int> m_replyDelayFor;
    QSet<int> m_dropped;
    QHash<int, QString> m_failures;
    std::optional<int> m_pageLimit;
    bool m_statusWithoutPage = false;
    std::optional<int> m_batteryByte = 3;

    QList<Write> m_writes;
    int m_copies = 1;
    int m_width = 0;
    bool m_pageEnded = false;
    int m_page = 0;
    NiimbotBitmap m_rows;
};

} // namespace haccp::test
