#include "widgets/barra_schede.h"

#include "core/theme/app_theme.h"

#include <QPainter>
#include <QStyleOption>

namespace haccp {

BarraSchede::BarraSchede(QWidget *parent) : QTabBar(parent)
{
    setDrawBase(false);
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
        int x = tab.left() + std::max(0, (tab.width() - content) / 2);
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
