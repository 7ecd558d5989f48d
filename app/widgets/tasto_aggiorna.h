#pragma once

#include <functional>

class QAbstractScrollArea;
class QShortcut;
class QWidget;

namespace haccp {

// F5 on a screen and its children: the desktop's pull to refresh.
QShortcut *tastoAggiorna(QWidget *screen);

// The wheel's pull to refresh: turning the wheel up far enough while the area is at its top
// calls `ricarica`. Any scrolling area: a scroll area or a list.
void tiraPerAggiornare(QAbstractScrollArea *area, std::function<void()> ricarica);

} // namespace haccp
