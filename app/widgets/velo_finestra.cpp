/*
 * A child widget that covers its whole window with translucent black, keeping its geometry equal
 * to the window's by filtering the window's resize events.
 */
#include "widgets/velo_finestra.h"

#include <QEvent>
#include <QPainter>

namespace haccp {

VeloFinestra::VeloFinestra(QWidget *window) : QWidget(window)
{
    setFocusPolicy(Qt::StrongFocus);
    setGeometry(window->rect());
    window->installEventFilter(this);
}

void VeloFinestra::copri()
{
    show();
    raise();
    setFocus(Qt::OtherFocusReason);
}

bool VeloFinestra::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void VeloFinestra::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // Black at alpha 110 of 255, about 43% opacity.
    p.fillRect(rect(), QColor(0, 0, 0, 110));
}

} // namespace haccp
