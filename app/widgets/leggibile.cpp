/*
 * Holds one child and places it by hand on each resize: full width up to kMaxWidth, centred beyond
 * that, always full height. m_child is a QPointer, so once the child is deleted the hints return
 * empty sizes and place() does nothing.
 */
#include "widgets/leggibile.h"

#include <QResizeEvent>

namespace haccp {

Leggibile::Leggibile(QWidget *child, QWidget *parent) : QWidget(parent), m_child(child)
{
    setObjectName(QStringLiteral("leggibile"));
    child->setParent(this);
    place();
}

QSize Leggibile::sizeHint() const
{
    return m_child ? m_child->sizeHint().boundedTo(QSize(kMaxWidth, QWIDGETSIZE_MAX)) : QSize();
}

QSize Leggibile::minimumSizeHint() const
{
    return m_child ? m_child->minimumSizeHint() : QSize();
}

void Leggibile::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

void Leggibile::place()
{
    if (!m_child)
        return;
    // For example, a width of 1000 gives a margin of 120 and a child 760 wide at x 120. A width of
    // 600 gives no margin.
    const int margin = width() > kMaxWidth ? (width() - kMaxWidth) / 2 : 0;
    m_child->setGeometry(margin, 0, width() - 2 * margin, height());
}

} // namespace haccp
