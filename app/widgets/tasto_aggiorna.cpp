#include "widgets/tasto_aggiorna.h"

#include <QKeySequence>
#include <QShortcut>

namespace haccp {

QShortcut *tastoAggiorna(QWidget *screen)
{
    auto *key = new QShortcut(QKeySequence::Refresh, screen);
    key->setContext(Qt::WidgetWithChildrenShortcut);
    return key;
}

} // namespace haccp
