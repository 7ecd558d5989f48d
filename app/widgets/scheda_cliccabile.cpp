/*
 * Makes a card clickable. A left release inside it, or Return, Enter or Space without auto-repeat,
 * runs onTap. While the card has focus, a 2 px accent ring is drawn over the frame. The mouse
 * release is still passed to QFrame, but a handled key is not.
 */
#include "widgets/scheda_cliccabile.h"

#include "core/theme/app_theme.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace haccp {

SchedaCliccabile::SchedaCliccabile(std::function<void()> onTap, QWidget *parent) : QFrame(parent), m_onTap(std::move(onTap))
{
    setAttribute(Qt::WA_StyledBackground, true);
    if (m_onTap) {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
    }
}

void SchedaCliccabile::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap)
        m_onTap();
    QFrame::mouseReleaseEvent(event);
}

void SchedaCliccabile::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    // Modifiers are not checked, so Shift+Enter also taps.
    if (m_onTap && (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) && !event->isAutoRepeat()) {
        event->accept();
        m_onTap();
        return;
    }
    QFrame::keyPressEvent(event);
}

void SchedaCliccabile::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    if (!hasFocus() || !m_onTap)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(accentOf(this), 2);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // The ring is painted after the frame, so it lies on top. The 1 px inset keeps the 2 px pen
    // inside the card.
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 10, 10);
}

} // namespace haccp
