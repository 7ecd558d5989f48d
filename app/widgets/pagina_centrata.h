#pragma once

class QScrollArea;
class QWidget;

namespace haccp {

// Fills `screen` with a scrolling page that centres `body` both ways, at most `maxWidth` wide:
// the frame of the account screens (sign-in, password change, registration, environment choice).
// Returns the scroll area; its widget is the page.
QScrollArea *centraInPagina(QWidget *screen, QWidget *body, int maxWidth);

} // namespace haccp
