#pragma once

#include <QString>
#include <qcorotask.h>

class QWidget;

namespace haccp {

// Opens the password-reset sheet over the window of `context`, starting from `email`, and
// completes when it is closed.
QCoro::Task<> mostraRecuperoPassword(QWidget *context, QString email);

} // namespace haccp
