/*
 * Keeps a navigation panel at the left edge of a dimmed overlay covering the host: the panel is
 * reparented into the overlay, which starts hidden, and each open() places both to the host's
 * current size before showing, raising and focusing it.
 */
#include "widgets/drawer_overlay.h"

namespace haccp {

DrawerOverlay::DrawerOverlay(QWidget *host, QWidget *panel) : ModalOverlay(host), m_panel(panel)
{
    setObjectName(QStringLiteral("drawerOverlay"));
    setProperty("closesOnBack", 1);
    panel->setParent(this);
    panel->setAutoFillBackground(true);
    setPanel(panel);
    hide();
}

DrawerOverlay *DrawerOverlay::of(const QWidget *inside)
{
    return enclosing<DrawerOverlay>(inside);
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
    // The panel is at most kWidth wide and always leaves 56 pixels of backdrop: a 320-pixel host
    // gives a 264-pixel panel.
    if (m_panel)
        m_panel->setGeometry(0, 0, std::min(kWidth, m_host->width() - 56), m_host->height());
}

} // namespace haccp
