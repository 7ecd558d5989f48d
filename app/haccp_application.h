#pragma once

#include <QApplication>

namespace haccp {

// The process's application object. An exception that escapes an event handler or a slot run
// by the event loop is logged behind "Qt error: " and the application goes on.
class HaccpApplication : public QApplication {
    Q_OBJECT
public:
    HaccpApplication(int &argc, char **argv);

    bool notify(QObject *receiver, QEvent *event) override;
};

} // namespace haccp
