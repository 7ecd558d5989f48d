#include "widgets/pagina_centrata.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>

namespace haccp {

// Puts `body` in a frameless scroll area that fills `screen`, on a page with 20 and 24 pixel
// margins. Stretches above and below centre the body vertically, and side stretches of 1 against
// its 100 centre it horizontally up to `maxWidth`. Returns the scroll area.
QScrollArea *centraInPagina(QWidget *screen, QWidget *body, int maxWidth)
{
    auto *outer = new QVBoxLayout(screen);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(screen);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    outer->addWidget(scroll);
    auto *page = new QWidget;
    auto *pageColumn = new QVBoxLayout(page);
    pageColumn->setContentsMargins(20, 24, 20, 24);
    pageColumn->addStretch(1);
    auto *centre = new QHBoxLayout;
    centre->addStretch(1);
    body->setParent(page);
    body->setMaximumWidth(maxWidth);
    body->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    centre->addWidget(body, 100);
    centre->addStretch(1);
    pageColumn->addLayout(centre);
    pageColumn->addStretch(1);
    scroll->setWidget(page);
    return scroll;
}

} // namespace haccp
