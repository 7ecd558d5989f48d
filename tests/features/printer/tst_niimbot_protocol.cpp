/*
 * Tests the printer's byte protocol. NiimbotImageEncoder turns a bitmap, a copy count, a density
 * and a label type into a list of NiimbotPacket commands, and NiimbotPacket::toBytes frames each
 * packet for sending. A job runs in a fixed order: density, label type, print start, page start,
 * page size, one packet per row, page end. The tests fix that order, the packing of each row, the
 * clamps and size limits. They also cover the reverse direction: reading reply frames and parsing
 * status and battery data. Errors are AppError exceptions, and messageOf captures their text.
 */
#include "features/printer/niimbot/niimbot_driver.h"
#include "features/printer/niimbot/niimbot_protocol.h"

#include <QTest>

using namespace haccp;

namespace {

QByteArray bytes(const char *hexText)
{
    // QByteArray::fromHex skips characters that are not hex digits, so the spaces inside expected
    // frames are only there for reading.
    return QByteArray::fromHex(QByteArray(hexText));
}

NiimbotBitmap blank(int width, int height)
{
    // `height` rows of `width` white dots.
    return NiimbotBitmap(height, QList<bool>(width, false));
}

// One row of `width` dots with the given dots black.
NiimbotBitmap oneRow(int width, const QList<int> &black)
{
    NiimbotBitmap image = blank(width, 1);
    // Every index in `black` must be below `width`.
    for (int j : black)
        image[0][j] = true;
    return image;
}

NiimbotBitmap allBlack(int width, int height)
{
    return NiimbotBitmap(height, QList<bool>(width, true));
}

QString messageOf(const std::function<void()> &call)
{
    // Returns the message of an AppError thrown by `call`, or an empty string if it returns
    // normally. Other exception types are not caught here.
    try {
        call();
    } catch (const AppError &e) {
        return e.message();
    }
    return {};
}

} // namespace

class TstNiimbotProtocol : public QObject {
    Q_OBJECT

private slots:
    void commandFrames_byteForByte_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QByteArray>("expected");
        // The arguments are copies, density and label type, as the clamp test shows. A white 8 × 1
        // bitmap gives exactly one row packet, at index 5.
        const auto job = NiimbotImageEncoder::encode(blank(8, 1), 1, 3, 1);
        QTest::newRow("set print density 3") << job.at(0).toBytes() << bytes("5555210103 23aaaa");
        QTest::newRow("set label type 1") << job.at(1).toBytes() << bytes("5555230101 23aaaa");
        QTest::newRow("print start, 1 copy") << job.at(2).toBytes() << bytes("555501070001000000000007aaaa");
        QTest::newRow("page start") << job.at(3).toBytes() << bytes("5555030101 03aaaa");
        QTest::newRow("set page size 1 row x 8 dots, 1 copy")
            << job.at(4).toBytes() << bytes("555513060001000800011daaaa");
        // A white row uses its own packet type and carries the row number and a trailing 1, with
        // no bitmap bytes.
        QTest::newRow("blank row 0") << job.at(5).toBytes() << bytes("55558403000001 86aaaa");
        QTest::newRow("page end") << job.at(6).toBytes() << bytes("5555e30101e3aaaa");
        QTest::newRow("get print status") << NiimbotImageEncoder::statusRequest().toBytes() << bytes("5555a30101a3aaaa");
        QTest::newRow("battery request") << NiimbotImageEncoder::batteryRequest().toBytes() << bytes("555540010a4baaaa");
        QTest::newRow("print end") << NiimbotImageEncoder::printEnd().toBytes() << bytes("5555f30101f3aaaa");
        // Only the low 8 bits of each value are sent.
        QTest::newRow("oversized values") << NiimbotPacket{0x123, {0x1FF}}.toBytes() << bytes("55552301ff dd aaaa");
    }
    void commandFrames_byteForByte()
    {
        QFETCH(QByteArray, frame);
        QFETCH(QByteArray, expected);
        // Both sides are compared as spaced hex text, so a mismatch prints readable bytes.
        QCOMPARE(NiimbotDriver::hex(frame), NiimbotDriver::hex(expected));
    }

    void textForms()
    {
        // The type prints without zero padding, and data bytes print as two-digit lowercase hex.
        QCOMPARE(NiimbotPacket({0x13, {0, 0xF0, 1, 0x80, 0, 1}}).toString(),
                 QStringLiteral("NiimbotPacket(type=0x13, data=[00 f0 01 80 00 01])"));
        QCOMPARE(NiimbotPacket({0x3, {}}).toString(), QStringLiteral("NiimbotPacket(type=0x3, data=[])"));
        // Battery levels are shown out of 4.
        QCOMPARE(NiimbotBatteryLevel{3}.toString(), QStringLiteral("3/4"));
        QCOMPARE(NiimbotDriver::hex(bytes("5555a30101")), QStringLiteral("55 55 a3 01 01"));
    }

    void copiesAndDensity_areClamped_data()
    {
        QTest::addColumn<int>("copies");
        QTest::addColumn<int>("density");
        QTest::addColumn<QList<int>>("copiesBytes");
        QTest::addColumn<int>("sentDensity");
        // Density is clamped to 1..5. Copies are clamped to 1..65535 and sent as two big-endian
        // bytes: 300 is 0x012C, and 70000 is capped at 0xFFFF.
        QTest::newRow("copies 0, density 0") << 0 << 0 << QList<int>{0x00, 0x01} << 1;
        QTest::newRow("copies 2, density 3") << 2 << 3 << QList<int>{0x00, 0x02} << 3;
        QTest::newRow("copies 300, density 5") << 300 << 5 << QList<int>{0x01, 0x2C} << 5;
        QTest::newRow("copies 70000, density 9") << 70000 << 9 << QList<int>{0xFF, 0xFF} << 5;
        QTest::newRow("copies -4, density -1") << -4 << -1 << QList<int>{0x00, 0x01} << 1;
    }
    void copiesAndDensity_areClamped()
    {
        QFETCH(int, copies);
        QFETCH(int, density);
        QFETCH(QList<int>, copiesBytes);
        QFETCH(int, sentDensity);
        // Label type 7 passes through unchanged.
        const auto job = NiimbotImageEncoder::encode(blank(16, 3), copies, density, 7);
        QCOMPARE(job.at(0), (NiimbotPacket{0x21, {sentDensity}}));
        QCOMPARE(job.at(1), (NiimbotPacket{0x23, {7}}));
        // Print start carries the copy bytes followed by five zero bytes.
        QCOMPARE(job.at(2), (NiimbotPacket{0x01, copiesBytes + QList<int>{0, 0, 0, 0, 0}}));
        // Page size carries the rows (3) and then the width (16), each as a big-endian pair,
        // followed by the copy bytes.
        QCOMPARE(job.at(4), (NiimbotPacket{0x13, QList<int>{0, 3, 0, 16} + copiesBytes}));
        // totalPages gives the same clamped count that the packets carry.
        QCOMPARE(NiimbotImageEncoder::totalPages(copies), (copiesBytes.at(0) << 8) | copiesBytes.at(1));
    }

    void allWhiteImage_isHeadersBlankRowsAndPageEnd()
    {
        const auto job = NiimbotImageEncoder::encode(blank(384, 240), 1, 3, 1);
        // Five header packets, 240 row packets and one page end.
        QCOMPARE(job.size(), 246);
        const QList<int> header{0x21, 0x23, 0x01, 0x03, 0x13};
        for (int i = 0; i < 5; ++i)
            QCOMPARE(job.at(i).type, header.at(i));
        for (int r = 0; r < 240; ++r)
            QCOMPARE(job.at(5 + r), (NiimbotPacket{0x84, {r >> 8, r & 0xFF, 1}}));
        QCOMPARE(job.last(), (NiimbotPacket{0xE3, {1}}));
    }

    void bitmapRows_data()
    {
        QTest::addColumn<NiimbotBitmap>("image");
        QTest::addColumn<QList<int>>("expected");
        // row number, the three counts, 1, then the row's bytes
        QTest::newRow("dot 0") << oneRow(16, {0}) << QList<int>{0, 0, 1, 0, 0, 1, 0x80, 0x00};
        QTest::newRow("dot 7") << oneRow(16, {7}) << QList<int>{0, 0, 1, 0, 0, 1, 0x01, 0x00};
        QTest::newRow("dot 8") << oneRow(16, {8}) << QList<int>{0, 0, 1, 0, 0, 1, 0x00, 0x80};
        // Row 0, then counts 2, 0 and 2, then the trailing 1. Dots 0 and 7 fall in the first 16
        // bytes as 0x81, and dots 318 and 319 fall in byte 39 as 0x03.
        QList<int> row320{0, 0, 2, 0, 2, 1};
        for (int i = 0; i < 40; ++i)
            row320.append(i == 0 ? 0x81 : i == 39 ? 0x03 : 0);
        // Bytes 32 to 39 fill the third counter.
        QTest::newRow("320 dots, two black at each end") << oneRow(320, {0, 7, 318, 319}) << row320;
    }
    void bitmapRows()
    {
        QFETCH(NiimbotBitmap, image);
        QFETCH(QList<int>, expected);
        const auto job = NiimbotImageEncoder::encode(image, 1, 3, 1);
        QCOMPARE(job.at(5), (NiimbotPacket{0x85, expected}));
    }

    void fullBlackRows_carryTheirCounts_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<QList<int>>("counts");
        // Each counter covers 16 bytes, or 128 dots, so 320 dots give 128, 128 and 64.
        QTest::newRow("320 dots") << 320 << QList<int>{128, 128, 64};
        QTest::newRow("384 dots") << 384 << QList<int>{128, 128, 128};
        // Wider than 48 bytes: one little-endian total.
        QTest::newRow("392 dots") << 392 << QList<int>{0, 0x88, 0x01};
    }
    void fullBlackRows_carryTheirCounts()
    {
        QFETCH(int, width);
        QFETCH(QList<int>, counts);
        // Two rows, so the packet checked is row 1, whose number bytes are {0, 1}.
        const auto job = NiimbotImageEncoder::encode(allBlack(width, 2), 1, 3, 1);
        const NiimbotPacket &second = job.at(6);
        QCOMPARE(second.type, 0x85);
        QCOMPARE(second.data.mid(0, 6), (QList<int>{0, 1} + counts + QList<int>{1}));
        // Six prefix bytes, then one 0xFF for every 8 dots.
        QCOMPARE(second.data.size(), 6 + width / 8);
        QVERIFY(std::all_of(second.data.begin() + 6, second.data.end(), [](int b) { return b == 0xFF; }));
    }

    void wholeLabel_is246PacketsOfAtMost61Bytes()
    {
        const auto job = NiimbotImageEncoder::encode(allBlack(384, 240), 1, 3, 1);
        QCOMPARE(job.size(), 246);
        // 48 bitmap bytes plus the 6-byte prefix make 54 data bytes. With the 7 framing bytes that
        // toBytes adds, as the 255 + 7 check shows, the longest packet is 61 bytes.
        int longest = 0;
        for (const auto &p : job)
            longest = std::max(longest, int(p.toBytes().size()));
        QCOMPARE(longest, 61);
        // Row numbers are big-endian and count from 0.
        QCOMPARE(job.at(5 + 239).data.mid(0, 2), (QList<int>{0, 239}));
        // 300 rows push row numbers past one byte: row 299 is sent as 0x01, 0x2B.
        const auto tall = NiimbotImageEncoder::encode(blank(8, 300), 1, 3, 1);
        QCOMPARE(tall.at(5 + 299).data, (QList<int>{0x01, 0x2B, 1}));
    }

    void badImages_areRefused_data()
    {
        QTest::addColumn<NiimbotBitmap>("image");
        QTest::addColumn<QString>("message");
        QTest::newRow("no rows") << NiimbotBitmap{} << QStringLiteral("immagine vuota");
        // The width must be a multiple of 8 so that each row splits into whole bytes.
        QTest::newRow("width 10") << blank(10, 2) << QStringLiteral("larghezza (10) deve essere multipla di 8");
        // 250 bitmap bytes and 6 more do not fit the length byte.
        QTest::newRow("width 2000") << blank(2000, 2) << QStringLiteral("larghezza (2000) oltre il massimo di 1992 punti");
    }
    void badImages_areRefused()
    {
        QFETCH(NiimbotBitmap, image);
        QFETCH(QString, message);
        // Messages are matched word for word.
        QCOMPARE(messageOf([&] { (void)NiimbotImageEncoder::encode(image, 1, 3, 1); }), message);
    }

    // The widest row that fits one packet, and a packet past the length byte refused.
    void packetLength_neverWraps()
    {
        // 1992 dots make 249 bytes, which with the 6-byte prefix exactly fill the 255-byte
        // maximum.
        const auto packets = NiimbotImageEncoder::encode(NiimbotBitmap(1, QList<bool>(1992, true)), 1, 3, 1);
        const QByteArray row = packets.at(5).toBytes();
        // Framing adds 7 bytes. The length byte at index 3 reads 255 and does not wrap to 0.
        QCOMPARE(row.size(), 255 + 7);
        QCOMPARE(quint8(row.at(3)), quint8(255));
        // 256 data bytes don't fit one length byte, so toBytes throws instead of framing them.
        const NiimbotPacket tooLong{NiimbotCmd::kBitmapRow, QList<int>(256, 0)};
        QCOMPARE(messageOf([&] { (void)tooLong.toBytes(); }), QStringLiteral("pacchetto troppo lungo (256 byte di dati, al massimo 255)"));
    }

    void replies_areRead_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<int>("type");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("read");
        // A complete frame: the type and data are returned, and the bytes after the data are not
        // part of it.
        QTest::newRow("status") << bytes("5555b3040002000031aaaa") << 0xB3 << bytes("00020000") << true;
        // Four bytes with a zero length are enough for a reply that has no data.
        QTest::newRow("no data") << bytes("55554a00") << 0x4A << QByteArray() << true;
        // A length beyond the received bytes keeps only what actually arrived.
        QTest::newRow("length past the end is cut") << bytes("5555b30a0001") << 0xB3 << bytes("0001") << true;
        // A frame that is too short or has a wrong start gives no reply at all.
        QTest::newRow("3 bytes") << bytes("5555b3") << 0 << QByteArray() << false;
        QTest::newRow("wrong start") << bytes("5554b3020001b0aaaa") << 0 << QByteArray() << false;
    }
    void replies_areRead()
    {
        QFETCH(QByteArray, frame);
        QFETCH(int, type);
        QFETCH(QByteArray, data);
        QFETCH(bool, read);
        const auto reply = NiimbotImageEncoder::readReply(frame);
        // has_value tells whether the frame could be read; type and data are checked only then.
        QCOMPARE(reply.has_value(), read);
        if (reply) {
            QCOMPARE(reply->type, type);
            QCOMPARE(reply->data, data);
        }
    }

    void statusAndBattery_areParsed()
    {
        // The page count is the first two bytes, big-endian, and later bytes are ignored: 0x0103
        // is 259. A single byte is not enough.
        QCOMPARE(NiimbotImageEncoder::parseStatusPage(bytes("0002")), std::optional<int>(2));
        QCOMPARE(NiimbotImageEncoder::parseStatusPage(bytes("0103ff")), std::optional<int>(259));
        QCOMPARE(NiimbotImageEncoder::parseStatusPage(bytes("ffff")), std::optional<int>(65535));
        QCOMPARE(NiimbotImageEncoder::parseStatusPage(bytes("02")), std::nullopt);

        // Each row pairs a reply with the level the parser must give. The last three replies,
        // including the empty one, give none.
        QCOMPARE(NiimbotImageEncoder::parseBattery(bytes("0104")), std::optional(NiimbotBatteryLevel{4}));
        QCOMPARE(NiimbotImageEncoder::parseBattery(bytes("0104"))->toString(), QStringLiteral("4/4"));
        QCOMPARE(NiimbotImageEncoder::parseBattery(bytes("00")), std::optional(NiimbotBatteryLevel{0}));
        QCOMPARE(NiimbotImageEncoder::parseBattery(bytes("0405")), std::nullopt);
        QCOMPARE(NiimbotImageEncoder::parseBattery(bytes("ff")), std::nullopt);
        QCOMPARE(NiimbotImageEncoder::parseBattery(QByteArray()), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TstNiimbotProtocol)
#include "tst_niimbot_protocol.moc"
