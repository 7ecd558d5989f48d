/*
 * A spinner. A QVariantAnimation loops from 0 to 360 each second, forever, and each value triggers
 * a repaint; paintEvent draws a 270° arc rotated by that value. setRunning either shows the widget
 * and starts the animation, or hides it and stops it. The widget starts hidden and ignores the
 * mouse.
 */
#include "widgets/rotella.h"

#include "core/theme/app_theme.h"

#include <QPainter>
#include <QVariantAnimation>
#include <algorithm>

namespace haccp {

Rotella::Rotella(int size, QColor color, QWidget *parent, qreal stroke)
    : QWidget(parent), m_color(color), m_stroke(stroke), m_turn(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("rotella"));
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_turn->setStartValue(0);
    m_turn->setEndValue(360);
    m_turn->setDuration(1000);
    m_turn->setLoopCount(-1);
    connect(m_turn, &QVariantAnimation::valueChanged, this, [this] { update(); });
    hide();
}

void Rotella::setRunning(bool running)
{
    setVisible(running);
    if (running)
        m_turn->start();
    else
        m_turn->stop();
}

bool Rotella::isRunning() const
{
    return m_turn->state() == QAbstractAnimation::Running;
}

void Rotella::setColor(QColor color)
{
    m_color = color;
    update();
}

void Rotella::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The stroke is the explicit width if given, else a ninth of the width with a 2 px floor. For
    // example, size 20 gives 2.22 and size 12 gives 2.
    const qreal w = m_stroke > 0 ? m_stroke : std::max(2.0, width() / 9.0);
    p.setPen(QPen(m_color.isValid() ? m_color : accentOf(this), w, Qt::SolidLine, Qt::RoundCap));
    const qreal inset = w / 2 + 0.5;
    // Angles are in sixteenths of a degree. The negated start makes the arc turn clockwise as the
    // value grows.
    p.drawArc(QRectF(rect()).adjusted(inset, inset, -inset, -inset), -m_turn->currentValue().toInt() * 16, 270 * 16);
}

} // namespace haccp
