/*
 * Paints a two-run text wordmark and a square symbol. The wordmark draws a regular muted run
 * followed by a bold accent run on one shared baseline. The symbol draws a white leaf and a
 * stroked check over an accent rounded square. Both derive their fonts and shapes from their size
 * at paint time.
 */
#include "widgets/brand_wordmark.h"

#include "core/theme/app_theme.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace haccp {

namespace {
const QString kUlma = QStringLiteral("Ulma");
const QString kVia = QStringLiteral("via");
} // namespace

BrandWordmark::BrandWordmark(qreal size, QWidget *parent) : QWidget(parent), m_size(size)
{
    setObjectName(QStringLiteral("brandWordmark"));
    setAccessibleName(QStringLiteral("Ulmavia"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QFont BrandWordmark::runFont(bool bold) const
{
    QFont f = font();
    // Size rounded to the nearest whole pixel.
    f.setPixelSize(int(m_size + 0.5));
    f.setWeight(bold ? QFont::Bold : QFont::Normal);
    f.setLetterSpacing(QFont::AbsoluteSpacing, -0.5);
    return f;
}

QSize BrandWordmark::sizeHint() const
{
    const QFontMetricsF regular(runFont(false));
    const QFontMetricsF bold(runFont(true));
    // Both runs' advances plus 2 px wide, and 1.15 times the size high; size 20 gives a 23 px
    // height.
    return QSize(int(regular.horizontalAdvance(kUlma) + bold.horizontalAdvance(kVia)) + 2, int(m_size * 1.15 + 0.5));
}

void BrandWordmark::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QFont regular = runFont(false);
    const QFont bold = runFont(true);
    // Centres the box from ascent to descent vertically in the widget.
    const qreal baseline = (height() + QFontMetricsF(regular).ascent() - QFontMetricsF(regular).descent()) / 2.0;
    p.setFont(regular);
    p.setPen(mutedOf(this));
    p.drawText(QPointF(0, baseline), kUlma);
    // The bold run starts at the regular run's advance, matching the width that sizeHint reserves.
    const qreal x = QFontMetricsF(regular).horizontalAdvance(kUlma);
    p.setFont(bold);
    p.setPen(accentOf(this));
    p.drawText(QPointF(x, baseline), kVia);
}

BrandSymbol::BrandSymbol(int size, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("brandSymbol"));
    setFixedSize(size, size);
}

void BrandSymbol::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Inset half a pixel so the antialiased edge stays inside the widget.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(Qt::NoPen);
    // Uses the light theme's accent whatever the surrounding theme.
    p.setBrush(themeColors(false).accent);
    p.drawRoundedRect(r, r.width() * 0.26, r.width() * 0.26);
    // A leaf over a check: fresh food kept under control.
    const qreal s = r.width();
    QPainterPath leaf;
    leaf.moveTo(r.left() + s * 0.24, r.top() + s * 0.74);
    leaf.cubicTo(r.left() + s * 0.22, r.top() + s * 0.38, r.left() + s * 0.46, r.top() + s * 0.22, r.left() + s * 0.78,
                 r.top() + s * 0.22);
    leaf.cubicTo(r.left() + s * 0.80, r.top() + s * 0.56, r.left() + s * 0.58, r.top() + s * 0.76, r.left() + s * 0.24,
                 r.top() + s * 0.74);
    p.setBrush(QColor(255, 255, 255, 235));
    p.drawPath(leaf);
    // The pen is 7% of the size, never thinner than 1 px, and drawn in the accent over the white
    // leaf.
    QPen vein(themeColors(false).accent, std::max(1.0, s * 0.07), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(vein);
    p.setBrush(Qt::NoBrush);
    QPainterPath check;
    check.moveTo(r.left() + s * 0.36, r.top() + s * 0.50);
    check.lineTo(r.left() + s * 0.46, r.top() + s * 0.60);
    check.lineTo(r.left() + s * 0.64, r.top() + s * 0.38);
    p.drawPath(check);
}

} // namespace haccp
