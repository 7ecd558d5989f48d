#pragma once

class QWidget;

namespace haccp {

// Fills `screen` with a scrolling page that centres `body` both ways, at most `maxWidth` wide:
// the frame of the account screens (password change, registration, environment choice).
void centraInPagina(QWidget *screen, QWidget *body, int maxWidth);

} // namespace haccp
