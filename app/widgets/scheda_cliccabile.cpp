#include "widgets/scheda_cliccabile.h"

#include <QMouseEvent>

namespace haccp {

SchedaCliccabile::SchedaCliccabile(std::function<void()> onTap, QWidget *parent) : QFrame(parent), m_onTap(std::move(onTap))
{
    setAttribute(Qt::WA_StyledBackground, true);
    if (m_onTap)
        setCursor(Qt::PointingHandCursor);
}

void SchedaCliccabile::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap)
        m_onTap();
    QFrame::mouseReleaseEvent(event);
}

} // namespace haccp
