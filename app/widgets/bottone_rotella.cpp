/*
 * A filled push button, at least 46 high, carrying a hidden 20 px white spinner.
 */
#include "widgets/bottone_rotella.h"

#include "widgets/rotella_attesa.h"

namespace haccp {

BottoneRotella::BottoneRotella(const QString &name, QWidget *parent) : QPushButton(parent)
{
    setObjectName(name);
    setProperty("variant", QStringLiteral("filled"));
    setMinimumHeight(46);
    setCursor(Qt::PointingHandCursor);
    m_rotella = new RotellaAttesa(20, Qt::white, this);
    m_rotella->hide();
}

void BottoneRotella::resizeEvent(QResizeEvent *event)
{
    QPushButton::resizeEvent(event);
    // Keeps the spinner centred whenever the button's size changes.
    m_rotella->move((width() - m_rotella->width()) / 2, (height() - m_rotella->height()) / 2);
}

} // namespace haccp
