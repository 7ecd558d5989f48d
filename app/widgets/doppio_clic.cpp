#include "widgets/doppio_clic.h"

#include "widgets/modal_overlay.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QStyleHints>
#include <QWidget>

namespace haccp {

namespace {

const ModalOverlay *overlayDi(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (const auto *overlay = qobject_cast<const ModalOverlay *>(w))
            return overlay;
    }
    return nullptr;
}

} // namespace

DoppioClicGuard::DoppioClicGuard(QObject *owner) : QObject(owner)
{
    setObjectName(QStringLiteral("doppioClicGuard"));
    QCoreApplication::instance()->installEventFilter(this);
}

DoppioClicGuard::~DoppioClicGuard()
{
    if (QCoreApplication *app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

bool DoppioClicGuard::secondoNonPer(const QWidget *watched) const
{
    // What took the first click has closed: the second is not for what lies below.
    const bool primoSparito = m_premutoUnaVolta && (!m_premuto || !m_premuto->isVisible());
    // The first click opened a sheet or a drawer that now lies under the pointer: the second is
    // not a tap on it (outside its panel it would close it at once).
    const ModalOverlay *sopra = overlayDi(watched);
    const bool apertoDalPrimo = m_premuto && sopra && !sopra->isAncestorOf(m_premuto);
    return primoSparito || apertoDalPrimo;
}

bool DoppioClicGuard::ingoia()
{
    m_premuto = nullptr;
    m_premutoUnaVolta = false;
    m_ingoia = true;
    return true;
}

bool DoppioClicGuard::eventFilter(QObject *watched, QEvent *event)
{
    if (!watched->isWidgetType())
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        const quint64 at = mouse->timestamp();
        const QPointF where = mouse->globalPosition();
        // The same press travels up to the parents when a child ignores it: the first receiver counts.
        if (m_premuto && at == m_istantePressione && where == m_punto)
            break;
        const QStyleHints *hints = QGuiApplication::styleHints();
        // Events made without a time (timestamp 0) are never taken for a double click.
        const bool secondoDiUnDoppio = at != 0 && at >= m_istantePressione
                                       && at - m_istantePressione <= quint64(hints->mouseDoubleClickInterval())
                                       && (where - m_punto).manhattanLength() <= hints->mouseDoubleClickDistance();
        const bool nonPerQuesto = secondoNonPer(static_cast<QWidget *>(watched));
        m_premuto = static_cast<QWidget *>(watched);
        m_premutoUnaVolta = true;
        m_istantePressione = at;
        m_punto = where;
        if (secondoDiUnDoppio && nonPerQuesto)
            return ingoia();
        m_ingoia = false;
        break;
    }
    case QEvent::MouseButtonDblClick:
        if (m_ingoia)
            return true;
        // X11 sends the second press as the double click alone: the same cases apply.
        if (secondoNonPer(static_cast<QWidget *>(watched)))
            return ingoia();
        break;
    case QEvent::MouseButtonRelease:
        if (m_ingoia) {
            m_ingoia = false;
            return true;
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace haccp
