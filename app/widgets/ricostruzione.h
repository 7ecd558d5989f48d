#pragma once

#include <functional>

class QScrollArea;
class QWidget;

namespace haccp {

// For screens that build their whole content again from their state.

// Puts `content` in `scroll` in place of the old content, scrolled as the old one was. The old
// content may hold the sender of what led here: it goes once control is back.
void sostituisciContenuto(QScrollArea *scroll, QWidget *content);

// Runs `rebuild` after a change of theme that reaches `screen`, once the change has reached every
// widget (never while it is being delivered to the cards being rebuilt), and once for a burst.
void ricostruisciDopoTema(QWidget *screen, std::function<void()> rebuild);

} // namespace haccp
