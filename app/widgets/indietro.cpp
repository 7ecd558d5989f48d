/*
 * Wraps a page together with its back target, and closes the nearest open drawer found by walking
 * a widget's parent chain.
 */
#include "widgets/indietro.h"

#include "widgets/drawer_overlay.h"

#include <QVBoxLayout>

namespace haccp {

// The page is put in a zero-margin layout, so it is reparented and fills the wrapper.
IndietroVa::IndietroVa(QString target, QWidget *page, QWidget *parent)
    : QWidget(parent), m_target(std::move(target)), m_page(page)
{
    setObjectName(QStringLiteral("indietroVa"));
    // The router's back reads the target from here.
    setProperty("backTarget", m_target);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(page);
}

bool chiudiIlMenu(const QWidget *context)
{
    // Checks only the direct DrawerOverlay children of each level, starting at `context`, so the
    // nearest level wins. The first open one is dismissed and the search ends, so at most one
    // drawer closes per call.
    for (const QWidget *w = context; w; w = w->parentWidget()) {
        const auto drawers = w->findChildren<DrawerOverlay *>(QString(), Qt::FindDirectChildrenOnly);
        for (DrawerOverlay *drawer : drawers) {
            if (drawer->isOpen()) {
                drawer->dismiss();
                return true;
            }
        }
    }
    return false;
}

} // namespace haccp
