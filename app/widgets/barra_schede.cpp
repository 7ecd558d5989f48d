/*
 * A QTabBar drawn entirely by hand. paintEvent draws a thin line across the whole width, then each
 * visible tab's icon and label centred in it, with an accent underline and a focus ring for the
 * selected tab. The constructor hooks the bar's own scroll-arrow buttons, and the event filter
 * replaces their painting with paintScrollButton while repainting them on hover changes. All
 * colours come from the theme helpers.
 */
#include "widgets/barra_schede.h"

#include "core/theme/app_theme.h"
#include "widgets/app_icons.h"

#include <QEvent>
#include <QPainter>
#include <QStyleOption>
#include <QToolButton>

namespace haccp {

BarraSchede::BarraSchede(QWidget *parent) : QTabBar(parent)
{
    // The style's base line is turned off because paintEvent draws its own line across the full
    // width.
    setDrawBase(false);
    // The style's own arrows are a few pixels wide, in a box that hides the bar's line.
    const auto buttons = findChildren<QToolButton *>(Qt::FindDirectChildrenOnly);
    for (QToolButton *b : buttons) {
        b->installEventFilter(this);
        b->setCursor(Qt::PointingHandCursor);
    }
}

bool BarraSchede::eventFilter(QObject *watched, QEvent *event)
{
    auto *button = qobject_cast<QToolButton *>(watched);
    // Only the bar's own direct buttons are handled; any other watched object passes through.
    if (button && button->parent() == this) {
        if (event->type() == QEvent::Paint) {
            paintScrollButton(button);
            // Returning true stops the style from painting the button as well.
            return true;
        }
        if (event->type() == QEvent::Enter || event->type() == QEvent::Leave)
            button->update();
    }
    return QTabBar::eventFilter(watched, event);
}

void BarraSchede::paintScrollButton(QToolButton *button) const
{
    const ThemeColors &c = themeColors(isDarkContext(this));
    QPainter p(button);
    p.setRenderHint(QPainter::Antialiasing);
    const QRect r = button->rect();
    p.fillRect(r, c.background);
    const bool on = button->isEnabled();
    if (on && (button->underMouse() || button->isDown())) {
        p.setPen(Qt::NoPen);
        p.setBrush(c.hover);
        p.drawRoundedRect(QRectF(r).adjusted(2, 4, -2, -5), 10, 10);
    }
    // The left arrow is recognised by its arrow type or, when it has none, by "Left" in its object
    // name.
    const bool left = button->arrowType() == Qt::LeftArrow || (button->arrowType() == Qt::NoArrow && button->objectName().contains(QLatin1String("Left")));
    const int size = 24;
    QColor ink = on ? c.text : c.muted;
    if (!on)
        ink.setAlphaF(0.45f);
    const QIcon icon = materialIcon(left ? QStringLiteral("chevron_left") : QStringLiteral("chevron_right"), ink, size);
    // Centred in a height one pixel less than the button, leaving out the bottom row where the
    // line is drawn.
    const QPoint at(r.left() + (r.width() - size) / 2, r.top() + (r.height() - 1 - size) / 2);
    p.drawPixmap(at, icon.pixmap(QSize(size, size), button->devicePixelRatioF()));
    // The bar's line goes on under the arrows.
    p.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), c.border);
}

void BarraSchede::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QStyleOption option;
    option.initFrom(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &p, this);
    const QColor accent = accentOf(this);
    const QColor muted = mutedOf(this);
    // The line runs under the whole bar, not only under the tabs.
    p.fillRect(QRect(0, height() - 1, width(), 1), borderOf(this));
    QFont f = font();
    f.setWeight(QFont::DemiBold);
    p.setFont(f);
    const QFontMetrics metrics(f);
    const int gap = 8;
    for (int i = 0; i < count(); ++i) {
        const QRect tab = tabRect(i);
        if (!tab.intersects(rect()))
            continue;
        const bool selected = i == currentIndex();
        const QIcon icon = tabIcon(i);
        const QSize iconSz = icon.isNull() ? QSize() : iconSize();
        const int textWidth = metrics.horizontalAdvance(tabText(i));
        const int content = iconSz.width() + (icon.isNull() ? 0 : gap) + textWidth;
        // For example, a 120 px tab with 80 px of content starts at 20 px. Content wider than the
        // tab starts at its left edge instead.
        int x = tab.left() + std::max(0, (tab.width() - content) / 2);
        // The bottom 3 px, kept for the underline, are left out of the vertical centring.
        const int midY = tab.top() + (tab.height() - 3) / 2;
        if (!icon.isNull()) {
            p.drawPixmap(x, midY - iconSz.height() / 2, icon.pixmap(iconSz, devicePixelRatioF()));
            x += iconSz.width() + gap;
        }
        p.setPen(selected ? accent : muted);
        p.drawText(QRect(x, tab.top(), tab.right() - x, tab.height() - 3), Qt::AlignLeft | Qt::AlignVCenter, tabText(i));
        if (selected)
            p.fillRect(QRect(tab.left(), tab.bottom() - 2, tab.width(), 3), accent);
        if (selected && hasFocus()) {
            // Arrow keys move between tabs: show where the keyboard is.
            p.setPen(QPen(accent, 2));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(tab).adjusted(3, 3, -3, -6), 8, 8);
        }
    }
}

} // namespace haccp
