/*
 * Tests the renderer that turns a title, text lines and an optional QR payload into a dot bitmap
 * for a label size, along with the layout it reports. Each test calls NiimbotLabelRenderer::render
 * with a NiimbotLabelGeometry to fill, then checks the numbers in that geometry. It also inspects
 * the bitmap itself with the helpers in the anonymous namespace, which count black dots, find
 * their bounds or decode the QR with ZXing. Bitmaps are indexed row first, as dots.at(y).at(x),
 * and true marks a black dot.
 */
#include "features/printer/niimbot/niimbot_label.h"

#include <QFile>
#include <QTest>
#include <ZXing/ReadBarcode.h>
#include <vector>

using namespace haccp;

// Lets NiimbotLabelSize be used as a QTest data column and read back with QFETCH.
Q_DECLARE_METATYPE(NiimbotLabelSize)

namespace {

// Two QR payloads of very different length, so the read-back test covers a short text and a much
// longer one on each label size.
const QString kShortQr = QStringLiteral("https://app.haccp.it/q/L-7F3A9C21");
const QString kLongQr =
    QStringLiteral("https://app.haccp.it/lotti/scheda?token=7F3A9C21B04E4D2A9E11C0FFEE5A17B2&env=42&lotto=2025-03-05-"
                   "PASTA-FRESCA-UOVO&v=3");

// A typical lot label, in the field order of NiimbotLabelContent: a title, four text lines, then
// the given QR payload.
NiimbotLabelContent lotLabel(const QString &qr)
{
    return {QStringLiteral("Ragù di manzo"),
            {QStringLiteral("Lotto: L250305-01"), QStringLiteral("Scad: 08/03/2025"), QStringLiteral("Prod: 05/03/2025"),
             QStringLiteral("Note: abbattuto a +3 °C")},
            qr};
}

// Counts black dots in `area` with both edges included, since QRect::right() and bottom() are
// inclusive. The area must lie inside the bitmap.
int blackIn(const NiimbotBitmap &dots, const QRect &area)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += dots.at(y).at(x) ? 1 : 0;
    return n;
}

// The smallest rectangle holding every black dot of `area`.
QRect blackBounds(const NiimbotBitmap &dots, const QRect &area)
{
    // Starts as a null QRect and grows by uniting each black dot. It stays empty when the area has
    // no black dot, which callers check with isEmpty().
    QRect bounds;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (dots.at(y).at(x))
                bounds |= QRect(x, y, 1, 1);
    return bounds;
}

// Reads the QR code inside `area` after surrounding it with a quiet zone.
QString readQr(const NiimbotBitmap &dots, const QRect &area)
{
    // The crop to `area` is tight around the symbol, so a 24-dot white border is added to give
    // ZXing the quiet zone it needs.
    const int margin = 24;
    const int w = area.width() + 2 * margin, h = area.height() + 2 * margin;
    // 8-bit luminance buffer, all white (255) at first. Each black dot becomes 0, shifted by the
    // margin on both axes.
    std::vector<uint8_t> lum(size_t(w) * size_t(h), 255);
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (dots.at(y).at(x))
                lum[size_t(y - area.top() + margin) * size_t(w) + size_t(x - area.left() + margin)] = 0;
    ZXing::DecodeHints hints;
    // Searches only for QR codes, in ZXing's slower try-harder mode.
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    hints.setTryHarder(true);
    const auto result = ZXing::ReadBarcode({lum.data(), w, h, ZXing::ImageFormat::Lum}, hints);
    // Returns an empty string when nothing is decoded, so the later QCOMPARE against the payload
    // shows both texts.
    return result.isValid() ? QString::fromStdString(result.text()) : QString();
}

// The band a frame edge of `width` dots covers, centred on `edge` and snapped to whole dots.
int bandStart(qreal edge, int width)
{
    // Example: a 3-dot pen on edge 8 gives floor(8 − 1.5 + 0.5) = 7, so it covers dots 7 to 9. A
    // 2-dot pen gives floor(7.5) = 7, covering dots 7 and 8.
    return int(std::floor(edge - width / 2.0 + 0.5));
}

} // namespace

class TstNiimbotLabel : public QObject {
    Q_OBJECT

private slots:
    void sizes()
    {
        QCOMPARE(NiimbotLabelSize::fromMm(40, 20), NiimbotLabelSize::mm40x20);
        QCOMPARE(NiimbotLabelSize::fromMm(50, 30), NiimbotLabelSize::mm50x30);
        // Sizes without a value of their own fall back to 50 × 30, and so does the swapped 20 ×
        // 40.
        QCOMPARE(NiimbotLabelSize::fromMm(60, 40), NiimbotLabelSize::mm50x30);
        QCOMPARE(NiimbotLabelSize::fromMm(20, 40), NiimbotLabelSize::mm50x30);
        const NiimbotLabelSize big = NiimbotLabelSize::mm50x30, small = NiimbotLabelSize::mm40x20;
        QCOMPARE(big.label(), QStringLiteral("50 × 30 mm"));
        QCOMPARE(small.label(), QStringLiteral("40 × 20 mm"));
        // The dot sizes the other tests rely on: 384 × 240 for the larger label and 320 × 160 for
        // the smaller.
        QCOMPARE(QSize(big.widthDots(), big.heightDots()), QSize(384, 240));
        QCOMPARE(QSize(small.widthDots(), small.heightDots()), QSize(320, 160));
    }

    void labelFont_isTheBundledOne()
    {
        // The regular and bold font files must be in the Qt resources, and the renderer must
        // report their family name.
        QVERIFY(QFile::exists(QStringLiteral(":/fonts/label/DejaVuSans.ttf")));
        QVERIFY(QFile::exists(QStringLiteral(":/fonts/label/DejaVuSans-Bold.ttf")));
        QCOMPARE(NiimbotLabelRenderer::fontFamily(), QStringLiteral("DejaVu Sans"));
    }

    void qrCode_readsBackExactly_data()
    {
        QTest::addColumn<NiimbotLabelSize>("size");
        QTest::addColumn<QString>("qr");
        QTest::newRow("50x30") << NiimbotLabelSize(NiimbotLabelSize::mm50x30) << kShortQr;
        QTest::newRow("40x20") << NiimbotLabelSize(NiimbotLabelSize::mm40x20) << kShortQr;
        QTest::newRow("50x30, long text") << NiimbotLabelSize(NiimbotLabelSize::mm50x30) << kLongQr;
        QTest::newRow("40x20, long text") << NiimbotLabelSize(NiimbotLabelSize::mm40x20) << kLongQr;
    }
    void qrCode_readsBackExactly()
    {
        QFETCH(NiimbotLabelSize, size);
        QFETCH(QString, qr);
        NiimbotLabelGeometry g;
        // render returns the bitmap and fills g with the layout it used.
        const auto dots = NiimbotLabelRenderer::render(lotLabel(qr), size, &g);
        const int W = size.widthDots(), H = size.heightDots();
        // The bitmap is H rows, each W dots long.
        QCOMPARE(dots.size(), H);
        QCOMPARE(dots.first().size(), W);

        // Side: what is left under the title, at most 0.42 of the width, 8 dots from the edges.
        const qreal expectedSide = std::min(H - (g.titleHeight + 24) - 8, 0.42 * W);
        // The square sits 8 dots from the left and bottom edges. Example for 50 × 30 with a
        // one-line title of 28.6 dots: the room left is 240 − 52.6 − 8 = 179.4 and the width cap
        // is 0.42 × 384 = 161.28, so the side is 161.28.
        QCOMPARE(g.qrSquare, QRectF(8, H - 8 - expectedSide, expectedSide, expectedSide));
        QVERIFY(g.qrSquare.width() <= 0.42 * W);
        // Text starts 16 dots after the side: the 8-dot margin before the square and an 8-dot gap
        // after it.
        QCOMPARE(g.textX, expectedSide + 16);

        // Only the QR stands left of the text column under the frame.
        const int below = bandStart(g.frame.bottom(), 3) + 4;
        // Stopping at textX − 3 keeps text glyphs out of the search, so the box bounds only the
        // QR.
        const QRect qrArea = blackBounds(dots, QRect(QPoint(0, below), QPoint(int(g.textX) - 3, H - 1)));
        QVERIFY(!qrArea.isEmpty());
        // Centred in its square, give or take the rounding of module edges.
        QVERIFY(std::abs(qrArea.center().x() - g.qrSquare.center().x()) <= 1.5);
        QVERIFY(std::abs(qrArea.center().y() - g.qrSquare.center().y()) <= 1.5);
        // The cropped symbol must decode to the exact payload, for short and long texts alike.
        QCOMPARE(readQr(dots, qrArea), qr);
    }

    void withoutQr_textStartsAtTheMargin_data()
    {
        // An absent payload and an empty one must both lay out as a label with no QR.
        QTest::addColumn<std::optional<QString>>("qr");
        QTest::newRow("absent") << std::optional<QString>();
        QTest::newRow("empty") << std::optional<QString>(QString());
    }
    void withoutQr_textStartsAtTheMargin()
    {
        QFETCH(std::optional<QString>, qr);
        NiimbotLabelGeometry g;
        const NiimbotLabelContent content{QStringLiteral("Titolo"), {QStringLiteral("Lotto: 1")}, qr};
        const auto dots = NiimbotLabelRenderer::render(content, NiimbotLabelSize::mm50x30, &g);
        QVERIFY(g.qrSquare.isEmpty());
        // With no QR the text starts at the 8-dot margin and spans the width minus both margins.
        QCOMPARE(g.textX, 8.0);
        QCOMPARE(g.textWidth, 384.0 - 16);
        const int below = bandStart(g.frame.bottom(), 3) + 4;
        const QRect text = blackBounds(dots, QRect(QPoint(0, below), QPoint(383, 239)));
        // Allows up to 3 white dots before the first glyph's ink.
        QVERIFY(text.left() >= 8 && text.left() <= 11);
        // The single text line must end within 25 dots of the first row under the frame, so it is
        // drawn right there.
        QVERIFY(text.bottom() < below + 25);
    }

    void frame_isDrawnAroundTheTitle_data()
    {
        QTest::addColumn<NiimbotLabelSize>("size");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("titleLines");
        QTest::addColumn<int>("pen");
        // Long enough to wrap onto a second title line on both sizes, as its data rows expect.
        const QString longTitle = QStringLiteral("Besciamella della casa con noce moscata e burro chiarificato");
        QTest::newRow("50x30, one line") << NiimbotLabelSize(NiimbotLabelSize::mm50x30) << QStringLiteral("Ragù") << 1 << 3;
        QTest::newRow("50x30, two lines") << NiimbotLabelSize(NiimbotLabelSize::mm50x30) << longTitle << 2 << 3;
        // An empty title still reserves one line of height.
        QTest::newRow("50x30, empty title") << NiimbotLabelSize(NiimbotLabelSize::mm50x30) << QString() << 1 << 3;
        // The smaller label uses a 2-dot pen instead of 3.
        QTest::newRow("40x20, one line") << NiimbotLabelSize(NiimbotLabelSize::mm40x20) << QStringLiteral("Ragù") << 1 << 2;
        QTest::newRow("40x20, two lines") << NiimbotLabelSize(NiimbotLabelSize::mm40x20) << longTitle << 2 << 2;
    }
    void frame_isDrawnAroundTheTitle()
    {
        QFETCH(NiimbotLabelSize, size);
        QFETCH(QString, title);
        QFETCH(int, titleLines);
        QFETCH(int, pen);
        NiimbotLabelGeometry g;
        // No text lines and no QR, so everything below the frame must stay white.
        const auto dots = NiimbotLabelRenderer::render({title, {}, {}}, size, &g);
        const int W = size.widthDots();
        // Title font size in dots for each label.
        const int fontSize = size == NiimbotLabelSize::mm40x20 ? 20 : 26;
        QCOMPARE(g.titleLines.size(), titleLines);
        // Title height is lines × 1.1 × font size: one line at 26 gives 28.6, two give 57.2.
        QCOMPARE(g.titleHeight, titleLines * 1.1 * fontSize);
        // The frame's corners are 8 dots in from the edges, and its bottom lies 18 dots below the
        // title height.
        QCOMPARE(g.frame, QRectF(QPointF(8, 8), QPointF(W - 8, g.titleHeight + 18)));

        // Example for 50 × 30: left = top = 7 and right = bandStart(376, 3) = 375, so the top band
        // is 375 + 3 − 7 = 371 dots wide.
        const int left = bandStart(8, pen), right = bandStart(W - 8, pen);
        const int top = bandStart(8, pen), bottom = bandStart(g.frame.bottom(), pen);
        // Every dot of the outline is black, exactly `pen` dots wide.
        QCOMPARE(blackIn(dots, QRect(left, top, right + pen - left, pen)), (right + pen - left) * pen);
        QCOMPARE(blackIn(dots, QRect(left, bottom, right + pen - left, pen)), (right + pen - left) * pen);
        QCOMPARE(blackIn(dots, QRect(left, top, pen, bottom + pen - top)), pen * (bottom + pen - top));
        QCOMPARE(blackIn(dots, QRect(right, top, pen, bottom + pen - top)), pen * (bottom + pen - top));
        // Nothing outside it, nothing under it (no lines, no QR), and a white strip inside its sides.
        QCOMPARE(blackIn(dots, QRect(0, 0, W, top)), 0);
        QCOMPARE(blackIn(dots, QRect(0, 0, left, int(dots.size()))), 0);
        QCOMPARE(blackIn(dots, QRect(right + pen, 0, W - right - pen, int(dots.size()))), 0);
        QCOMPARE(blackIn(dots, QRect(0, bottom + pen, W, int(dots.size()) - bottom - pen)), 0);
        // Two columns just inside the left side must be white, so the title never touches the
        // frame.
        QCOMPARE(blackIn(dots, QRect(left + pen, top + pen, 2, bottom - top - pen)), 0);
        // The title itself is painted inside.
        if (!title.isEmpty())
            QVERIFY(blackIn(dots, QRect(left + pen, top + pen, right - left - pen, bottom - top - pen)) > 50);
    }

    void textLines_areCutToTheirLimits()
    {
        // Words that wrap well past any line limit on this label.
        const QString longWords = QStringLiteral(
            "prodotto preparato in laboratorio con ingredienti freschi di stagione, conservare in frigorifero "
            "tra zero e quattro gradi e consumare entro tre giorni dall'apertura della confezione originale");
        // The same geometry object is reused below, and the second render overwrites its fields.
        NiimbotLabelGeometry g;
        (void)NiimbotLabelRenderer::render({QStringLiteral("Titolo"),
                                            {QStringLiteral("Lotto: ") + longWords, QStringLiteral("Note: ") + longWords,
                                             QStringLiteral("Note: breve"), QStringLiteral("Lotto:") + QString(60, u'X')},
                                            kShortQr},
                                           NiimbotLabelSize::mm50x30, &g);
        // One entry of wrapped lines per input line. In these cases a "Lotto:" line keeps a single
        // line while a "Note:" line may use three. Each cut ends with an ellipsis, and the lines
        // before the last one are whole.
        QCOMPARE(g.lines.size(), 4);
        QCOMPARE(g.lines.at(0).size(), 1);
        QVERIFY(g.lines.at(0).first().endsWith(u'…'));
        QCOMPARE(g.lines.at(1).size(), 3);
        QVERIFY(g.lines.at(1).first().startsWith(QStringLiteral("Note: prodotto")));
        QVERIFY(!g.lines.at(1).at(1).endsWith(u'…'));
        QVERIFY(g.lines.at(1).at(2).endsWith(u'…'));
        QCOMPARE(g.lines.at(2), QStringList{QStringLiteral("Note: breve")});
        // A word longer than the column is broken and cut too.
        QCOMPARE(g.lines.at(3).size(), 1);
        QVERIFY(g.lines.at(3).first().endsWith(u'…'));

        (void)NiimbotLabelRenderer::render({QStringLiteral("Titolo ") + longWords, {}, {}}, NiimbotLabelSize::mm40x20, &g);
        QCOMPARE(g.titleLines.size(), 2);
        QVERIFY(!g.titleLines.first().endsWith(u'…'));
        QVERIFY(g.titleLines.last().endsWith(u'…'));
    }

    void manyLines_stopAtTheBottom_data()
    {
        QTest::addColumn<NiimbotLabelSize>("size");
        QTest::addColumn<int>("lineFont");
        // Font size of the text lines on each label, in dots.
        QTest::newRow("50x30") << NiimbotLabelSize(NiimbotLabelSize::mm50x30) << 19;
        QTest::newRow("40x20") << NiimbotLabelSize(NiimbotLabelSize::mm40x20) << 15;
    }
    void manyLines_stopAtTheBottom()
    {
        QFETCH(NiimbotLabelSize, size);
        QFETCH(int, lineFont);
        QStringList lines;
        // Twelve lines are more than either label can hold.
        for (int i = 1; i <= 12; ++i)
            lines.append(QStringLiteral("Riga %1").arg(i));
        NiimbotLabelGeometry g;
        (void)NiimbotLabelRenderer::render({QStringLiteral("Titolo"), lines, {}}, size, &g);
        int expected = 0;
        // Counts line tops from titleHeight + 24, stepping 1.1 × font + 3, while a full line still
        // fits. On 50 × 30 the tops run from 52.6 in steps of 23.9, and the last is 219.9 ≤ 221,
        // so 8 lines fit. On 40 × 20 they run from 46 in steps of 19.5, ending at 143.5 ≤ 145, so
        // 6 fit.
        for (qreal y = g.titleHeight + 24; y <= size.heightDots() - lineFont; y += 1.1 * lineFont + 3)
            ++expected;
        QVERIFY(expected > 2 && expected < 12);
        QCOMPARE(g.lines.size(), expected);
        // Lines are kept in order, and the ones that don't fit are dropped from the end.
        QCOMPARE(g.lines.last(), QStringList{QStringLiteral("Riga %1").arg(expected)});
    }

    void monochromeThreshold_data()
    {
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<bool>("black");
        // The rows pin the threshold edges. Alpha 32 stays white and 33 turns black. Grey 127 is
        // black and 128 is white. Pure red weighs about 76 and is black, while pure green weighs
        // about 150 and is white.
        QTest::newRow("black with alpha 32") << QColor(0, 0, 0, 32) << false;
        QTest::newRow("black with alpha 33") << QColor(0, 0, 0, 33) << true;
        QTest::newRow("grey 127") << QColor(127, 127, 127) << true;
        QTest::newRow("grey 128") << QColor(128, 128, 128) << false;
        QTest::newRow("pure red (0.299)") << QColor(255, 0, 0) << true;
        QTest::newRow("pure green (0.587)") << QColor(0, 255, 0) << false;
        QTest::newRow("white") << QColor(255, 255, 255) << false;
    }
    void monochromeThreshold()
    {
        QFETCH(QColor, colour);
        QFETCH(bool, black);
        // A 3 × 2 white image with the colour on one dot; its white neighbours show that nothing
        // spreads.
        QImage image(3, 2, QImage::Format_RGBA8888);
        image.fill(Qt::white);
        image.setPixelColor(1, 1, colour);
        const auto dots = NiimbotLabelRenderer::toMonochrome(image);
        QCOMPARE(dots.size(), 2);
        // Rows come first: row 1, column 1 holds the result, and row 0 stays white.
        QCOMPARE(dots.at(1), (QList<bool>{false, black, false}));
        QCOMPARE(dots.at(0), (QList<bool>{false, false, false}));
    }
};

QTEST_MAIN(TstNiimbotLabel)
#include "tst_niimbot_label.moc"
