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
    host->installEventFilter(this);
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
