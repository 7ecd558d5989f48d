/*
 * Draws the same turning 270° arc as Rotella, but the animation follows visibility through the
 * show and hide events, so whenever it is shown it turns. The stroke is always a ninth of the
 * width with a 2 px floor. An invalid colour reads the accent at each paint.
 */
#include "widgets/rotella_attesa.h"

#include "core/theme/app_theme.h"

#include <QPainter>
#include <QVariantAnimation>

namespace haccp {

RotellaAttesa::RotellaAttesa(int size, QColor color, QWidget *parent)
    : QWidget(parent), m_color(color), m_turn(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("rotellaAttesa"));
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_turn->setStartValue(0);
    m_turn->setEndValue(360);
    m_turn->setDuration(1000);
    m_turn->setLoopCount(-1);
    connect(m_turn, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

void RotellaAttesa::setColor(const QColor &color)
{
    m_color = color;
    update();
}

void RotellaAttesa::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal w = std::max(2.0, width() / 9.0);
    p.setPen(QPen(m_color.isValid() ? m_color : accentOf(this), w, Qt::SolidLine, Qt::RoundCap));
    // Half the pen plus half a pixel keeps the round caps inside. For example, size 20 gives a
    // stroke of about 2.22, an inset of 1.61, and an arc in a square of about 16.8 px.
    const qreal inset = w / 2 + 0.5;
    p.drawArc(QRectF(rect()).adjusted(inset, inset, -inset, -inset), -m_turn->currentValue().toInt() * 16, 270 * 16);
}

// It turns only while shown, so hidden spinners cost nothing.
void RotellaAttesa::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_turn->start();
}

void RotellaAttesa::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Stopping the animation on hide means no repaints are requested while the arc is not visible.
    m_turn->stop();
}

} // namespace haccp
