/*
 * Turns label content into the printer's black-and-white dot grid. render() paints onto a white
 * RGBA image: a framed, centred bold title, an optional QR code in the bottom-left corner, and the
 * text lines beside it. toMonochrome() then thresholds every pixel to a dot. Text goes through
 * layoutText(), which wraps with QTextLayout and cuts to a line count with an ellipsis;
 * TextBlock::paint() draws it with baselines taken from the same 1.1 em line box. Sizes come from
 * a static table indexed by the enum value, and all fonts use fontFamily(), which registers the
 * bundled files on its first call.
 */
#include "features/printer/niimbot/niimbot_label.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <memory>
#include <qrencode.h>

namespace haccp {

namespace {

// Millimetre and dot dimensions of one roll; render() sizes its canvas from the dot fields.
struct SizeRow {
    int widthMm;
    int heightMm;
    int widthDots;
    int heightDots;
};

const SizeRow &row(NiimbotLabelSize size)
{
    // Indexed by NiimbotLabelSize::Value, so the order must follow the enum: mm50x30 at 0, mm40x20
    // at 1.
    static const SizeRow rows[] = {{50, 30, 384, 240}, {40, 20, 320, 160}};
    return rows[size.value()];
}

int roundHalfUp(qreal v)
{
    // Halves round upward on both sides of zero: -1.5 becomes -1, where std::round would give -2,
    // so snapped edges all shift the same way.
    return int(std::floor(v + 0.5));
}

QFont labelFont(int pixelSize, bool bold)
{
    // Every label font is built here, so the bundled files are registered before the first glyph
    // is measured.
    QFont font(NiimbotLabelRenderer::fontFamily());
    font.setPixelSize(pixelSize);
    font.setWeight(bold ? QFont::Bold : QFont::Medium);
    font.setStyle(QFont::StyleNormal);
    font.setStretch(QFont::Unstretched);
    // Unhinted advances are the font's own, whatever the platform's rasteriser.
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

// One text laid out to a width, cut to a number of lines with "…".
struct TextBlock {
    QFont font;
    QStringList lines;
    qreal lineHeight = 0;
    // Distance from a line's top to its baseline, scaled so that ascent and descent together fill
    // the line box.
    qreal baseline = 0;
    // The width the text was wrapped to; centred lines are placed within it.
    qreal width = 0;
    bool centred = false;

    // Two title lines at 26 px make 2 × 28.6 = 57.2 dots.
    [[nodiscard]] qreal height() const { return qreal(lines.size()) * lineHeight; }

    void paint(QPainter &painter, QPointF topLeft) const
    {
        painter.setFont(font);
        painter.setPen(Qt::black);
        const QFontMetricsF metrics(font);
        for (int i = 0; i < lines.size(); ++i) {
            qreal x = topLeft.x();
            if (centred)
                x += (width - metrics.horizontalAdvance(lines.at(i))) / 2;
            // Line i starts i line heights below topLeft, and the baseline offset places the
            // glyphs inside that box.
            painter.drawText(QPointF(x, topLeft.y() + qreal(i) * lineHeight + baseline), lines.at(i));
        }
    }
};

TextBlock layoutText(const QString &source, bool bold, int maxLines, qreal maxWidth, int fontSize,
                     bool centred = false)
{
    TextBlock block;
    block.font = labelFont(fontSize, bold);
    block.centred = centred;
    // A zero or negative width becomes 1 dot, so the layout still has a positive line width to
    // wrap to.
    block.width = maxWidth > 0 ? maxWidth : 1;
    block.lineHeight = 1.1 * fontSize;
    const QFontMetricsF metrics(block.font);
    // The line box is 1.1 em; ascent and descent share it in their own proportion.
    const qreal natural = metrics.ascent() + metrics.descent();
    // With an ascent of 20 and a descent of 5 for a 22 px line box, the baseline sits 20 × 22 / 25
    // = 17.6 below the line top. A font reporting no height keeps its raw ascent.
    block.baseline = natural > 0 ? metrics.ascent() * block.lineHeight / natural : metrics.ascent();

    QString text = source;
    // Forced breaks become line separators, so QTextLayout breaks there within one paragraph;
    // clean() turns them back into spaces.
    text.replace(u'\n', QChar::LineSeparator);
    QTextLayout layout(text, block.font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTextDirection(Qt::LeftToRight);
    layout.setTextOption(option);
    QList<std::pair<int, int>> ranges;
    layout.beginLayout();
    // When text remains, one line beyond maxLines is laid out. That extra line is how a cut is
    // detected, and layout stops there instead of wrapping the whole string.
    while (ranges.size() <= maxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(block.width);
        ranges.append({line.textStart(), line.textLength()});
    }
    layout.endLayout();
    // If no line was created, a single empty range still gives the block one line of height.
    if (ranges.isEmpty())
        ranges.append({0, 0});

    // Wrapped lines keep trailing spaces and any separator; both are removed, so centring and
    // elision measure only visible text.
    const auto clean = [](QString s) {
        s.replace(QChar::LineSeparator, u' ');
        while (!s.isEmpty() && s.back().isSpace())
            s.chop(1);
        return s;
    };
    // cut is true only when the loop produced the extra line.
    const bool cut = ranges.size() > maxLines;
    const int kept = cut ? maxLines : int(ranges.size());
    for (int i = 0; i < kept; ++i) {
        const auto [start, length] = ranges.at(i);
        // The last kept line of a cut text takes all the remaining text, not just its own range,
        // and elidedText shortens it to the width. So a single-line "Pollo arrosto 500 g" too wide
        // for the width ends in "…".
        if (cut && i == kept - 1) {
            QString elided = metrics.elidedText(clean(text.mid(start)), Qt::ElideRight, block.width);
            // "500 …" reads better as "500…"
            if (elided.endsWith(u'…')) {
                elided.chop(1);
                while (!elided.isEmpty() && elided.back().isSpace())
                    elided.chop(1);
                elided.append(u'…');
            }
            block.lines.append(elided);
        } else
            block.lines.append(clean(text.mid(start, length)));
    }
    return block;
}

// An outline `width` dots wide centred on the rectangle's edges, snapped to whole dots so that it
// comes out exactly that wide in black.
void strokeFrame(QPainter &painter, const QRectF &rect, int width)
{
    // Each edge becomes the integer start of a band that is width dots thick and centred on it.
    // With width 3 and an edge at 8: 8 − 1.5 = 6.5 rounds to 7, so dots 7 to 9 are black.
    const auto band = [width](qreal edge) { return roundHalfUp(edge - width / 2.0); };
    const int left = band(rect.left()), right = band(rect.right());
    const int top = band(rect.top()), bottom = band(rect.bottom());
    // The horizontal bars span right + width − left, so they cover the vertical bars' outer
    // columns and fill the corners.
    painter.fillRect(QRect(left, top, right + width - left, width), Qt::black);
    painter.fillRect(QRect(left, bottom, right + width - left, width), Qt::black);
    painter.fillRect(QRect(left, top, width, bottom + width - top), Qt::black);
    painter.fillRect(QRect(right, top, width, bottom + width - top), Qt::black);
}

// Level L, smallest version, no quiet zone; modules of a whole or half dot, grid centred in the
// square. Module edges are rounded to whole dots so that neighbours meet without gaps or grey.
void drawQr(QPainter &painter, const QString &data, const QRectF &square)
{
    // An empty square draws nothing and encodes nothing, so no QR error can be thrown for it.
    if (square.width() <= 0)
        return;
    const QByteArray utf8 = data.toUtf8();
    // The unique_ptr frees the symbol through QRcode_free on every exit; a null result means
    // libqrencode could not encode the text.
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeString(utf8.constData(), 0, QR_ECLEVEL_L, QR_MODE_8, 1), &QRcode_free);
    if (!code)
        throw NiimbotRenderError(QStringLiteral("Testo del QR troppo lungo per l'etichetta"));
    const int n = code->width;
    // Module size is rounded to the nearest half dot. A 100-dot square with 25 modules gives 4.
    // With 29 modules: 100 / 29 ≈ 3.45, doubled 6.9, rounded 7, halved 3.5.
    const qreal module = std::round(square.width() / n * 2) / 2;
    // A square narrower than a quarter of the module count rounds to zero and draws nothing.
    if (module <= 0)
        return;
    const qreal x0 = square.left() + (square.width() - module * n) / 2;
    const qreal y0 = square.top() + (square.height() - module * n) / 2;
    for (int r = 0; r < n; ++r) {
        // Row edges are rounded from the unrounded grid, so row r's bottom is exactly row r + 1's
        // top.
        const int top = roundHalfUp(y0 + r * module);
        const int bottom = roundHalfUp(y0 + (r + 1) * module);
        const unsigned char *cells = code->data + qsizetype(r) * n;
        for (int c = 0; c < n;) {
            // libqrencode marks a dark module with bit 0 of its byte.
            if (!(cells[c] & 1)) {
                ++c;
                continue;
            }
            // A run of dark modules is filled as one rectangle with both ends rounded, so adjacent
            // runs share edges exactly.
            int end = c;
            while (end < n && (cells[end] & 1))
                ++end;
            const int left = roundHalfUp(x0 + c * module);
            const int right = roundHalfUp(x0 + end * module);
            painter.fillRect(QRect(left, top, right - left, bottom - top), Qt::black);
            c = end;
        }
    }
}

} // namespace

// Each accessor reads the table row for this size's enum value.
int NiimbotLabelSize::widthMm() const { return row(*this).widthMm; }
int NiimbotLabelSize::heightMm() const { return row(*this).heightMm; }
int NiimbotLabelSize::widthDots() const { return row(*this).widthDots; }
int NiimbotLabelSize::heightDots() const { return row(*this).heightDots; }

QString NiimbotLabelSize::label() const
{
    return QStringLiteral("%1 × %2 mm").arg(widthMm()).arg(heightMm());
}

NiimbotLabelSize NiimbotLabelSize::fromMm(int widthMm, int heightMm)
{
    for (const NiimbotLabelSize size : values()) {
        if (size.widthMm() == widthMm && size.heightMm() == heightMm)
            return size;
    }
    return mm50x30;
}

QString NiimbotLabelRenderer::fontFamily()
{
    // Initialised once, on the first call. The bold file joins the same family, so labelFont()
    // selects it by weight. If registration yields no family, the name DejaVu Sans is requested
    // from the system fonts.
    static const QString family = [] {
        const int regular = QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/label/DejaVuSans.ttf"));
        QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/label/DejaVuSans-Bold.ttf"));
        const QStringList families = QFontDatabase::applicationFontFamilies(regular);
        return families.isEmpty() ? QStringLiteral("DejaVu Sans") : families.first();
    }();
    return family;
}

NiimbotBitmap NiimbotLabelRenderer::render(const NiimbotLabelContent &content, NiimbotLabelSize size,
                                           NiimbotLabelGeometry *geometry)
{
    // Width is floored to a multiple of 8 dots, which the encoder requires; both table widths
    // already are.
    const int W = size.widthDots() / 8 * 8;
    const int H = size.heightDots();
    const bool small = size == NiimbotLabelSize::mm40x20;
    NiimbotLabelGeometry g;

    // RGBA8888 is the format toMonochrome() reads, so no conversion happens there.
    QImage image(W, H, QImage::Format_RGBA8888);
    if (image.isNull())
        throw NiimbotRenderError(QStringLiteral("rendering etichetta fallito (byteData null)"));
    image.fill(Qt::white);
    {
        // The painter is scoped so it finishes before toMonochrome() reads the image.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);

        // The title is bold, at most 2 lines, and spans x 14 to W − 14, six dots inside the frame
        // edges at 8 and W − 8.
        const TextBlock title = layoutText(content.title, true, 2, W - 28, small ? 20 : 26, true);
        g.titleLines = title.lines;
        g.titleHeight = title.height();
        // The title is painted from y 13, so there are 5 dots above and below it inside the frame.
        // With two 26 px lines, the frame bottom is 57.2 + 18 = 75.2.
        g.frame = QRectF(QPointF(8, 8), QPointF(W - 8, g.titleHeight + 18));
        strokeFrame(painter, g.frame, small ? 2 : 3);
        title.paint(painter, QPointF(14, 13));

        // Body text starts 6 dots below the frame's bottom edge.
        qreal y = g.titleHeight + 24;
        g.textX = 8;
        if (content.qrData && !content.qrData->isEmpty()) {
            // The QR takes the height left below the title, less an 8-dot margin, capped at 0.42
            // of the width. On 384 × 240 with one title line, y is 52.6, and 240 − 52.6 − 8 =
            // 179.4 is capped to 161.28.
            const qreal side = std::clamp(H - y - 8, 0.0, 0.42 * W);
            if (side > 0) {
                g.qrSquare = QRectF(8, H - 8 - side, side, side);
                drawQr(painter, *content.qrData, g.qrSquare);
                // Text moves to the right of the QR, leaving an 8-dot gap.
                g.textX = side + 16;
            }
        }
        g.textWidth = std::clamp(W - g.textX - 8, 0.0, qreal(W));
        const int lineFont = small ? 15 : 19;
        for (const QString &line : content.lines) {
            // A line starts only while at least one font size of height remains; lines that never
            // start are absent from geometry.
            if (y > H - lineFont)
                break;
            // Entries beginning with "Note:" may wrap to three lines; every other entry is cut to
            // one.
            const int maxLines = line.startsWith(QStringLiteral("Note:")) ? 3 : 1;
            const TextBlock block = layoutText(line, false, maxLines, g.textWidth, lineFont);
            block.paint(painter, QPointF(g.textX, y));
            // A 3-dot gap separates successive entries.
            y += block.height() + 3;
            g.lines.append(block.lines);
        }
    }
    if (geometry)
        *geometry = g;
    return toMonochrome(image);
}

NiimbotBitmap NiimbotLabelRenderer::toMonochrome(const QImage &source)
{
    // Any other format is converted first, so the bytes read below are always R, G, B, A in that
    // order.
    const QImage image =
        source.format() == QImage::Format_RGBA8888 ? source : source.convertToFormat(QImage::Format_RGBA8888);
    const int W = image.width();
    const int H = image.height();
    NiimbotBitmap dots(H, QList<bool>(W, false));
    for (int r = 0; r < H; ++r) {
        const uchar *pixel = image.constScanLine(r);
        bool *out = dots[r].data();
        for (int c = 0; c < W; ++c, pixel += 4) {
            // Alpha at or below 32 counts as white, whatever the colour.
            if (pixel[3] <= 32)
                continue;
            // Rec. 601 weights: pure red gives 0.299, so it prints black; pure green gives 0.587,
            // so it stays white.
            const double luminance = (0.299 * pixel[0] + 0.587 * pixel[1] + 0.114 * pixel[2]) / 255.0;
            out[c] = luminance < 0.5;
        }
    }
    return dots;
}

} // namespace haccp
