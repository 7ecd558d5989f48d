#include "widgets/modal_overlay.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QShortcut>

namespace haccp {

ModalOverlay::ModalOverlay(QWidget *host) : QWidget(host), m_host(host)
{
    setFocusPolicy(Qt::StrongFocus);
    // What the focus falls back on inside it stays inside it.
    setProperty("limiteFuoco", true);
    host->installEventFilter(this);
}

void ModalOverlay::setVisible(bool visible)
{
    // Remembered before showing, as a widget inside may take the focus while it shows, and at every
    // opening: a drawer is built once and opened from different places.
    QWidget *focus = window()->focusWidget();
    if (visible && isHidden() && !(focus && (focus == this || isAncestorOf(focus)))) {
        m_focusPrima = ricordaFuoco(window());
        m_fuocoDopo.clear();
    }
    QWidget::setVisible(visible);
}

void ModalOverlay::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Only when closed itself, and only when the focus is still inside: focus moved elsewhere on
    // purpose stays there.
    QWidget *focus = window()->focusWidget();
    if (event->spontaneous() || !isHidden() || !focus || (focus != this && !isAncestorOf(focus)))
        return;
    restoreFocus();
}

void ModalOverlay::restoreFocus()
{
    if (QWidget *campo = m_fuocoDopo; campo && campo->isVisible() && campo->isEnabled()) {
        campo->setFocus(Qt::TabFocusReason);
        return;
    }
    // The control that opened it; when it is gone, the first field of its page (possibly the
    // overlay beneath) rather than the first control of the window.
    if (restituisciFuoco(m_focusPrima))
        return;
    if (m_host->isVisible())
        m_host->setFocus(Qt::OtherFocusReason);
    else if (QWidget *focus = window()->focusWidget())
        focus->clearFocus();
}

bool ModalOverlay::focusNextPrevChild(bool next)
{
    // Qt asks this when the overlay hides with the focus still inside.
    if (isHidden()) {
        restoreFocus();
        return true;
    }
    QWidget *start = window()->focusWidget();
    if (!start || (start != this && !isAncestorOf(start)))
        start = this;
    for (QWidget *w = start;;) {
        w = next ? w->nextInFocusChain() : w->previousInFocusChain();
        if (!w || w == start)
            break;
        const bool stop = w != this && isAncestorOf(w) && !w->focusProxy() && w->isVisible() && w->isEnabled()
                          && (w->focusPolicy() & Qt::TabFocus);
        if (stop) {
            w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
    // Nothing to focus inside: the overlay keeps it.
    if (start == this)
        setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

bool ModalOverlay::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_host && event->type() == QEvent::Resize)
        place();
    return QWidget::eventFilter(watched, event);
}

void ModalOverlay::mousePressEvent(QMouseEvent *event)
{
    if (!m_panel || !m_panel->geometry().contains(event->position().toPoint()))
        dismiss();
}

void ModalOverlay::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        dismiss();
        return;
    }
    QWidget::keyPressEvent(event);
}

namespace {

// Overlays of the window's own children lie above those of a page; among siblings the later one.
int stackingDepth(const QWidget *overlay, const QWidget *window)
{
    int depth = 0;
    for (const QWidget *w = overlay->parentWidget(); w && w != window; w = w->parentWidget())
        ++depth;
    return depth;
}

} // namespace

void escapeClosesOverlays(QWidget *window)
{
    if (window->findChild<QShortcut *>(QStringLiteral("escapeChiudeOverlay"), Qt::FindDirectChildrenOnly))
        return;
    auto *shortcut = new QShortcut(QKeySequence(Qt::Key_Escape), window);
    shortcut->setObjectName(QStringLiteral("escapeChiudeOverlay"));
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, window, [window] {
        ModalOverlay *top = nullptr;
        int topDepth = 0;
        for (ModalOverlay *overlay : window->findChildren<ModalOverlay *>()) {
            if (!overlay->isVisible())
                continue;
            const int depth = stackingDepth(overlay, window);
            const bool above = !top || depth < topDepth
                               || (depth == topDepth && overlay->parentWidget() == top->parentWidget()
                                   && overlay->parentWidget()->children().indexOf(overlay)
                                          > overlay->parentWidget()->children().indexOf(top));
            if (above) {
                top = overlay;
                topDepth = depth;
            }
        }
        if (top)
            top->dismiss();
    });
}

void ModalOverlay::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, 138));
}

} // namespace haccp
