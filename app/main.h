#pragma once

#include <QStringList>

class QWidget;

namespace haccp {

struct Platform;

// The application's entry point: starts everything inside `window` and returns once the first
// screen is handed over; the host then runs the event loop. Arguments are not used.
void appMain(QWidget *window, Platform &platform, const QStringList &arguments);

} // namespace haccp
