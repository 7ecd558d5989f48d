/*
 * Implements a menu row. A mouse release inside it, or Return, Enter or Space, runs the action. Up
 * and Down move focus along the focus chain to the next usable row in the same ModalOverlay, and
 * paintEvent adds a ring when mostraFuoco allows. A row without an action keeps the default cursor
 * and focus policy.
 */
#include "widgets/riga_menu.h"

#include "core/router/window_lookup.h"
#include "core/theme/app_theme.h"
#include "widgets/abitudini.h"
#include "widgets/modal_overlay.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>

namespace haccp {

RigaMenu::RigaMenu(std::function<void()> action, QWidget *parent) : QFrame(parent), m_action(std::move(action))
{
    setAttribute(Qt::WA_StyledBackground, true);
    if (m_action) {
        setCursor(Qt::PointingHandCursor);
        // Not on a click: the drawer or menu closes at once, and the focus goes back to its opener.
        setFocusPolicy(Qt::TabFocus);
    }
}

void RigaMenu::setAnello(const QColor &color, qreal radius)
{
    m_anello = color;
    m_raggio = radius;
    update();
}

void RigaMenu::mouseReleaseEvent(QMouseEvent *event)
{
    // The release must land inside the row, so pressing and then dragging off it cancels.
    if (m_action && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        m_action();
        return;
    }
    QFrame::mouseReleaseEvent(event);
}

void RigaMenu::keyPressEvent(QKeyEvent *event)
{
    // The keypad modifier is ignored, so keypad Enter and keypad arrows count as plain keys.
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // Auto-repeat is ignored, so holding the key runs the action once.
        if (m_action && plain && !event->isAutoRepeat()) {
            m_action();
            return;
        }
        break;
    case Qt::Key_Down:
    case Qt::Key_Up:
        if (plain) {
            vaiA(event->key() == Qt::Key_Down);
            return;
        }
        break;
    default:
        break;
    }
    QFrame::keyPressEvent(event);
}

void RigaMenu::vaiA(bool next)
{
    // The rows of the same drawer or sheet, in Tab order, round from the last to the first.
    const ModalOverlay *overlay = enclosing<ModalOverlay>(this);
    // Walks the chain from this row until it comes back round to it, so Down on the last row
    // reaches the first. Rows that are hidden, disabled, without an action, or under another
    // overlay are skipped. If none qualifies, the focus stays where it is.
    for (QWidget *w = next ? nextInFocusChain() : previousInFocusChain(); w && w != this;
         w = next ? w->nextInFocusChain() : w->previousInFocusChain()) {
        auto *riga = dynamic_cast<RigaMenu *>(w);
        if (!riga || !riga->m_action || !riga->isVisible() || !riga->isEnabled() || enclosing<ModalOverlay>(riga) != overlay)
            continue;
        riga->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        // Keeps 8 px above and below the row in view.
        if (auto *scroll = enclosing<QScrollArea>(riga->parentWidget()))
            scroll->ensureWidgetVisible(riga, 0, 8);
        return;
    }
}

void RigaMenu::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    if (!mostraFuoco(this))
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // An invalid ring colour, the default, falls back to the accent. The 1 px inset keeps the 2 px
    // pen from being clipped.
    p.setPen(QPen(m_anello.isValid() ? m_anello : accentOf(this), 2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), m_raggio, m_raggio);
}

} // namespace haccp
