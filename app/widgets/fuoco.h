#pragma once

#include <QList>

class QComboBox;
class QWidget;

namespace haccp {

// Switches `widget` on or off. A focused widget switched off hands the focus to the next one of the
// window, often on the page behind a sheet (a Space meant as a retry then goes back or opens the
// menu): the focus waits on `holder` instead, and comes back to `widget` when it is on again,
// unless the user has moved it meanwhile.
void abilitaTenendoIlFuoco(QWidget *widget, bool enabled, QWidget *holder);

// Puts the Tab stops of `blocchi` one block after the other, in the list's order, each block's own
// in the order they already have. A widget made after its page (a list's rows, a card built
// again) joins the end of the window's Tab chain, after all that is drawn below it and the rail.
void tabInOrdine(const QList<QWidget *> &blocchi);

// A wheel turned over the drop-down scrolls the page unless the drop-down has the focus: a value
// never changes under a pointer that only meant to scroll.
void rotellaSoloConFuoco(QComboBox *combo);

} // namespace haccp
