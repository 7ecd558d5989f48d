/*
 * Simulates a NIIMBOT printer for tests: writeRaw records every write, may throw a scheduled
 * failure, decodes the packet and updates the job state that later replies read. Row packets
 * rebuild the page bitmap through receiveRow, and other commands go to answer, which builds the
 * reply frame and emits it through notified after a single-shot timer of the shared clock. packets
 * and countOf read back the recorded writes.
 */
#include "support/fake_niimbot_printer.h"

#include "features/printer/niimbot/niimbot_driver.h"

namespace haccp::test {

FakeNiimbotPrinter::FakeNiimbotPrinter(Clock &clock, QObject *parent) : NiimbotTransport(parent), m_clock(clock) {}

void FakeNiimbotPrinter::failWrite(int index, const QString &message)
{
    m_failures.insert(index, message);
}

QCoro::Task<> FakeNiimbotPrinter::writeRaw(QByteArray bytes, bool preferWithoutResponse)
{
    if (!m_connected)
        throw NiimbotScollegataException(QStringLiteral("Stampante non connessa"));
    // The index counts every write, failed ones included, and the write is recorded before it
    // throws, so failWrite(1, ...) makes the second write throw.
    const int index = int(m_writes.size());
    m_writes.append({bytes, !preferWithoutResponse && m_canWriteWithResponse});
    if (const auto failure = m_failures.constFind(index); failure != m_failures.cend())
        throw AppError(*failure);

    // Bytes that do not decode as a packet are only recorded and get no reply.
    const auto packet = NiimbotImageEncoder::readReply(bytes);
    if (!packet)
        co_return;
    switch (packet->type) {
    case NiimbotCmd::kPrintStart:
        // Copies are the first two data bytes, big-endian: 0x00 0x03 gives 3; shorter data means
        // one copy.
        m_copies = packet->data.size() >= 2 ? (quint8(packet->data.at(0)) << 8 | quint8(packet->data.at(1))) : 1;
        m_page = 0;
        m_pageEnded = false;
        break;
    case NiimbotCmd::kPageStart:
        m_rows.clear();
        break;
    case NiimbotCmd::kSetPageSize:
        // The width is data bytes 2 and 3, big-endian: 0x01 0x80 there gives 384 columns.
        m_width = packet->data.size() >= 4 ? (quint8(packet->data.at(2)) << 8 | quint8(packet->data.at(3))) : 0;
        break;
    case NiimbotCmd::kPageEnd:
        m_pageEnded = true;
        break;
    case NiimbotCmd::kBitmapRow:
    case NiimbotCmd::kBlankRow:
        receiveRow(*packet);
        break;
    default:
        break;
    }
    if (!NiimbotCmd::isRow(packet->type))
        answer(packet->type, packet->data);
    co_return;
}

void FakeNiimbotPrinter::receiveRow(const NiimbotReply &packet)
{
    // The row number is the first two data bytes, big-endian; bitmap bits start at data byte 6,
    // most significant first, so column 9 is bit 0x40 of the second bitmap byte.
    const int number = packet.data.size() >= 2 ? (quint8(packet.data.at(0)) << 8 | quint8(packet.data.at(1))) : 0;
    QList<bool> row(m_width, false);
    if (packet.type == NiimbotCmd::kBitmapRow) {
        const QByteArray bits = packet.data.mid(6);
        for (int j = 0; j < m_width && j / 8 < bits.size(); ++j)
            row[j] = (quint8(bits.at(j / 8)) & (0x80 >> (j % 8))) != 0;
    }
    // Missing rows up to this number are filled blank, so rows may arrive out of order; a later
    // packet with the same number replaces the row.
    while (m_rows.size() <= number)
        m_rows.append(QList<bool>(m_width, false));
    m_rows[number] = row;
}

void FakeNiimbotPrinter::answer(int commandType, const QByteArray &data)
{
    const auto replyType = NiimbotCmd::replyFor(commandType);
    if (!replyType || m_dropped.contains(commandType))
        return;
    QList<int> replyData{1};
    if (commandType == NiimbotCmd::kGetPrintStatus) {
        if (m_pageEnded)
            m_page = std::min(m_page + 1, m_pageLimit.value_or(m_copies));
        replyData = m_statusWithoutPage ? QList<int>{0} : QList<int>{m_page >> 8, m_page & 0xFF, 0, 0};
    } else if (commandType == NiimbotCmd::kBattery) {
        replyData = m_batteryByte ? QList<int>{1, *m_batteryByte} : QList<int>{};
    }
    const QByteArray frame = NiimbotPacket{*replyType, replyData}.toBytes();
    AppTimer *timer = m_clock.createTimer(this);
    timer->setSingleShot(true);
    // The timer deletes itself, and a reply is emitted only if the link is still connected when it
    // fires, so disconnecting loses scheduled replies.
    connect(timer, &AppTimer::timeout, this, [this, timer, frame] {
        timer->deleteLater();
        if (m_connected)
            emit notified(frame);
    });
    timer->start(m_replyDelayFor.value(commandType, m_replyDelayMs));
}

QList<NiimbotPacket> FakeNiimbotPrinter::packets() const
{
    QList<NiimbotPacket> out;
    for (const Write &w : m_writes) {
        if (const auto p = NiimbotImageEncoder::readReply(w.bytes)) {
            QList<int> data;
            for (char b : p->data)
                data.append(quint8(b));
            out.append({p->type, data});
        }
    }
    return out;
}

int FakeNiimbotPrinter::countOf(int type) const
{
    int n = 0;
    for (const Write &w : m_writes)
        n += (w.bytes.size() > 2 && quint8(w.bytes.at(2)) == type) ? 1 : 0;
    return n;
}

} // namespace haccp::test
