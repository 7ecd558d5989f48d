#include "widgets/drawer_overlay.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace haccp {

DrawerOverlay::DrawerOverlay(QWidget *host, QWidget *panel) : QWidget(host), m_host(host), m_panel(panel)
{
    setObjectName(QStringLiteral("drawerOverlay"));
    setProperty("closesOnBack", 1);
    setFocusPolicy(Qt::StrongFocus);
    panel->setParent(this);
    panel->setAutoFillBackground(true);
    host->installEventFilter(this);
    hide();
}

DrawerOverlay *DrawerOverlay::of(const QWidget *inside)
{
    for (const QWidget *w = inside; w; w = w->parentWidget()) {
        if (auto *drawer = qobject_cast<DrawerOverlay *>(const_cast<QWidget *>(w)))
            return drawer;
    }
    return nullptr;
}

void DrawerOverlay::open()
{
    place();
    show();
    raise();
    setFocus();
}

void DrawerOverlay::dismiss()
{
    hide();
}

void DrawerOverlay::place()
{
    setGeometry(m_host->rect());
    if (m_panel)
        m_panel->setGeometry(0, 0, std::min(kWidth, m_host->width() - 56), m_host->height());
}

bool DrawerOverlay::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_host && event->type() == QEvent::Resize && isVisible())
        place();
    return QWidget::eventFilter(watched, event);
}

void DrawerOverlay::mousePressEvent(QMouseEvent *event)
{
    if (!m_panel || !m_panel->geometry().contains(event->position().toPoint()))
        dismiss();
}

void DrawerOverlay::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        dismiss();
        return;
    }
    QWidget::keyPressEvent(event);
}

void DrawerOverlay::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, 138));
}

} // namespace haccp
