/*
 * Builds and parses the byte frames exchanged with the Niimbot printer. NiimbotPacket::toBytes()
 * frames a type and its data with a length byte and an XOR checksum. NiimbotImageEncoder::encode()
 * turns a bitmap into an ordered job: setup packets, one packet per row, then a page end, with
 * encodeRow() packing dots most significant bit first. replyFor() gives the reply type expected
 * for each command, and readReply(), parseStatusPage() and parseBattery() read the printer's
 * frames.
 */
#include "features/printer/niimbot/niimbot_protocol.h"

#include <QStringList>
#include <algorithm>

namespace haccp {

namespace {

// The copy count travels in 16 bits, so 65535 is the most it can carry.
constexpr int kMaxCopies = 65535;

QList<int> be16(int value)
{
    // Big-endian: be16(300) gives {1, 44}. Bits above the sixteenth are dropped.
    return {(value >> 8) & 0xFF, value & 0xFF};
}

} // namespace

QByteArray NiimbotPacket::toBytes() const
{
    // The length travels in one byte: a longer packet would be framed wrong, never sent.
    if (data.size() > kMaxData)
        throw NiimbotArgumentError(
            QStringLiteral("pacchetto troppo lungo (%1 byte di dati, al massimo %2)").arg(data.size()).arg(kMaxData));
    const auto n = quint8(data.size());
    QByteArray out;
    out.reserve(int(data.size()) + 7);
    // The frame is two 0x55 bytes, type, length, data, checksum and two 0xAA bytes: 7 bytes
    // besides the data.
    out.append(char(0x55)).append(char(0x55)).append(char(quint8(type))).append(char(n));
    // The checksum XORs type, length and every data byte: type 0x21 with data {3} gives 0x21 ^ 1 ^
    // 3 = 0x23.
    quint8 checksum = quint8(type) ^ n;
    for (int value : data) {
        out.append(char(quint8(value)));
        checksum ^= quint8(value);
    }
    out.append(char(checksum)).append(char(0xAA)).append(char(0xAA));
    return out;
}

QString NiimbotPacket::toString() const
{
    QStringList bytes;
    bytes.reserve(data.size());
    for (int value : data)
        bytes.append(QStringLiteral("%1").arg(value & 0xFF, 2, 16, QLatin1Char('0')));
    return QStringLiteral("NiimbotPacket(type=0x%1, data=[%2])").arg(QString::number(type, 16), bytes.join(u' '));
}

QString NiimbotBatteryLevel::toString() const
{
    return QStringLiteral("%1/4").arg(level);
}

std::optional<int> NiimbotCmd::replyFor(int command)
{
    // Commands not listed return nullopt.
    switch (command) {
    case kSetDensity:
        return 0x31;
    case kSetLabelType:
        return 0x33;
    case kPrintStart:
        return 0x02;
    case kPageStart:
        return 0x04;
    case kSetPageSize:
        return 0x14;
    case kPageEnd:
        return 0xE4;
    case kGetPrintStatus:
        return kStatusReply;
    case kPrintEnd:
        return 0xF4;
    case kBattery:
        return kBatteryReply;
    default:
        return std::nullopt;
    }
}

bool NiimbotCmd::isRow(int type)
{
    return type == kBitmapRow || type == kBlankRow || type == kRepeatRow;
}

QList<NiimbotPacket> NiimbotImageEncoder::encode(const NiimbotBitmap &image, int copies, int density,
                                                 int labelType)
{
    if (image.isEmpty())
        throw NiimbotArgumentError(QStringLiteral("immagine vuota"));
    const int width = int(image.first().size());
    if (width % 8 != 0)
        throw NiimbotArgumentError(QStringLiteral("larghezza (%1) deve essere multipla di 8").arg(width));
    // A bitmap row carries six bytes besides the dots, and a packet at most 255 bytes.
    if (width / 8 + 6 > NiimbotPacket::kMaxData)
        throw NiimbotArgumentError(QStringLiteral("larghezza (%1) oltre il massimo di %2 punti")
                                       .arg(width)
                                       .arg((NiimbotPacket::kMaxData - 6) * 8));
    // Out-of-range copies and density are clamped, not rejected; labelType is sent as given.
    copies = std::clamp(copies, 1, kMaxCopies);
    density = std::clamp(density, 1, 5);
    const int rows = int(image.size());

    QList<NiimbotPacket> packets;
    packets.reserve(rows + 6);
    packets.append(NiimbotPacket{NiimbotCmd::kSetDensity, {density}});
    packets.append(NiimbotPacket{NiimbotCmd::kSetLabelType, {labelType}});
    // The copy count in two bytes, then five zero bytes.
    packets.append(NiimbotPacket{NiimbotCmd::kPrintStart, be16(copies) + QList<int>{0, 0, 0, 0, 0}});
    packets.append(NiimbotPacket{NiimbotCmd::kPageStart, {1}});
    // Rows, width and copies, each as two big-endian bytes.
    packets.append(NiimbotPacket{NiimbotCmd::kSetPageSize, be16(rows) + be16(width) + be16(copies)});
    for (int r = 0; r < rows; ++r)
        packets.append(encodeRow(image.at(r), r, width));
    packets.append(NiimbotPacket{NiimbotCmd::kPageEnd, {1}});
    return packets;
}

NiimbotPacket NiimbotImageEncoder::encodeRow(const QList<bool> &row, int rowNumber, int width)
{
    QByteArray bitmap(width / 8, '\0');
    int black = 0;
    // A shorter row leaves the rest white; a longer one is cut to the job's width.
    const int dots = std::min(int(row.size()), width);
    for (int j = 0; j < dots; ++j) {
        if (row.at(j)) {
            // Dot j sets bit 7 − j % 8 of byte j / 8, so dot 10 sets 0x20 in byte 1.
            bitmap[j / 8] = char(quint8(bitmap.at(j / 8)) | (0x80 >> (j % 8)));
            ++black;
        }
    }
    // An all-white row is sent as a short blank-row packet carrying only its number and 1.
    if (black == 0)
        return {NiimbotCmd::kBlankRow, be16(rowNumber) + QList<int>{1}};
    const auto counts = rowCounts(bitmap, black);
    QList<int> data = be16(rowNumber);
    data.reserve(6 + bitmap.size());
    data << counts[0] << counts[1] << counts[2] << 1;
    for (char byte : std::as_const(bitmap))
        data.append(quint8(byte));
    return {NiimbotCmd::kBitmapRow, data};
}

std::array<int, 3> NiimbotImageEncoder::rowCounts(const QByteArray &bitmap, int blackDots)
{
    // Rows over 48 bytes send a zero, then the total black count as low and high byte. Narrower
    // rows send the black count of each 16-byte group, each kept to its low 8 bits.
    if (bitmap.size() > 48)
        return {0, blackDots & 0xFF, (blackDots >> 8) & 0xFF};
    std::array<int, 3> counts{0, 0, 0};
    for (int i = 0; i < bitmap.size(); ++i)
        counts[std::clamp(i / 16, 0, 2)] += popcount(quint8(bitmap.at(i)));
    for (int &c : counts)
        c &= 0xFF;
    return counts;
}

int NiimbotImageEncoder::popcount(quint8 byte)
{
    int n = 0;
    // Each step clears the lowest set bit, so the loop runs once per set bit.
    for (; byte; byte &= quint8(byte - 1))
        ++n;
    return n;
}

std::optional<int> NiimbotImageEncoder::parseStatusPage(const QByteArray &data)
{
    if (data.size() < 2)
        return std::nullopt;
    // The first two bytes, read big-endian.
    return (quint8(data.at(0)) << 8) | quint8(data.at(1));
}

std::optional<NiimbotBatteryLevel> NiimbotImageEncoder::parseBattery(const QByteArray &data)
{
    if (data.isEmpty())
        return std::nullopt;
    // The level is the last byte, and only 0 to 4 is accepted.
    const int last = quint8(data.back());
    if (last > 4)
        return std::nullopt;
    return NiimbotBatteryLevel{last};
}

int NiimbotImageEncoder::totalPages(int copies)
{
    // Uses the same clamp as encode(), so the count matches the copies actually sent.
    return std::clamp(copies, 1, kMaxCopies);
}

std::optional<NiimbotReply> NiimbotImageEncoder::readReply(const QByteArray &frame)
{
    if (frame.size() <= 3 || quint8(frame.at(0)) != 0x55 || quint8(frame.at(1)) != 0x55)
        return std::nullopt;
    // Type is byte 2, and the data is up to the length byte's count of bytes after the four-byte
    // header, as many as the frame holds.
    return NiimbotReply{quint8(frame.at(2)), frame.mid(4, quint8(frame.at(3)))};
}

} // namespace haccp
