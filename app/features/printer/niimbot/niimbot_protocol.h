#pragma once

#include "core/errors.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <array>
#include <optional>

namespace haccp {

// One frame of the printer's byte protocol: 55 55, type, length, data, XOR checksum, AA AA.
struct NiimbotPacket {
    int type = 0;
    // One value per byte; only the low 8 bits go on the wire.
    QList<int> data;

    // The length byte bounds the data.
    static constexpr int kMaxData = 255;

    // Throws NiimbotArgumentError when the data exceed kMaxData bytes.
    [[nodiscard]] QByteArray toBytes() const;
    // "NiimbotPacket(type=0x13, data=[00 f0 01 80 00 01])"
    [[nodiscard]] QString toString() const;
    bool operator==(const NiimbotPacket &) const = default;
};

// Charge in bars, 0 to 4.
struct NiimbotBatteryLevel {
    int level = 0;
    // "3/4"
    [[nodiscard]] QString toString() const;
    bool operator==(const NiimbotBatteryLevel &) const = default;
};

// A 1-bit label: rows top first, each of the same width (a multiple of 8); true is a black dot,
// dot 0 the left-most.
using NiimbotBitmap = QList<QList<bool>>;

// A frame received from the printer, split into its type and data.
struct NiimbotReply {
    int type = 0;
    QByteArray data;
};

struct NiimbotCmd {
    static constexpr int kSetDensity = 0x21;
    static constexpr int kSetLabelType = 0x23;
    static constexpr int kPrintStart = 0x01;
    static constexpr int kPageStart = 0x03;
    static constexpr int kSetPageSize = 0x13;
    static constexpr int kBitmapRow = 0x85;
    static constexpr int kBlankRow = 0x84;
    // Never produced by the encoder, but still a row for the driver.
    static constexpr int kRepeatRow = 0x83;
    static constexpr int kPageEnd = 0xE3;
    static constexpr int kGetPrintStatus = 0xA3;
    static constexpr int kPrintEnd = 0xF3;
    static constexpr int kBattery = 0x40;

    static constexpr int kStatusReply = 0xB3;
    static constexpr int kBatteryReply = 0x4A;

    // The reply type that confirms a command; none for rows and unknown types.
    [[nodiscard]] static std::optional<int> replyFor(int command);
    [[nodiscard]] static bool isRow(int type);
};

// Argument refused by the encoder.
class NiimbotArgumentError : public AppError {
public:
    using AppError::AppError;
};

// Pure byte work: a bitmap to the packets of one job, and the reading of the printer's replies.
class NiimbotImageEncoder {
public:
    NiimbotImageEncoder() = delete;

    // Density, label type, print start, page start, page size, one packet per row, page end.
    // Throws NiimbotArgumentError for an empty image or a width that is not a multiple of 8.
    [[nodiscard]] static QList<NiimbotPacket> encode(const NiimbotBitmap &image, int copies, int density,
                                                     int labelType);
    [[nodiscard]] static std::optional<int> parseStatusPage(const QByteArray &data);
    [[nodiscard]] static std::optional<NiimbotBatteryLevel> parseBattery(const QByteArray &data);
    [[nodiscard]] static int totalPages(int copies);
    // None for frames of 3 bytes or fewer or without the 55 55 start; checksum and trailer unread.
    [[nodiscard]] static std::optional<NiimbotReply> readReply(const QByteArray &frame);

    // The single commands the driver sends around a job.
    [[nodiscard]] static NiimbotPacket statusRequest() { return {NiimbotCmd::kGetPrintStatus, {1}}; }
    [[nodiscard]] static NiimbotPacket printEnd() { return {NiimbotCmd::kPrintEnd, {1}}; }
    [[nodiscard]] static NiimbotPacket batteryRequest() { return {NiimbotCmd::kBattery, {0x0A}}; }

private:
    static NiimbotPacket encodeRow(const QList<bool> &row, int rowNumber, int width);
    static std::array<int, 3> rowCounts(const QByteArray &bitmap, int blackDots);
    static int popcount(quint8 byte);
};

} // namespace haccp
