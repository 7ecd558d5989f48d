#pragma once

class QShortcut;
class QWidget;

namespace haccp {

// F5 on a screen and its children: the desktop's pull to refresh.
QShortcut *tastoAggiorna(QWidget *screen);

} // namespace haccp
