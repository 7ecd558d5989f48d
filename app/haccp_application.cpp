/*
 * Wraps every event delivery in a catch-all, so an exception thrown by a handler or slot is logged
 * with the event's type and its receiver's class and name, instead of ending the process.
 */
#include "haccp_application.h"

#include "core/errors.h"

#include <QDebug>
#include <QEvent>

namespace haccp {

HaccpApplication::HaccpApplication(int &argc, char **argv) : QApplication(argc, argv) {}

bool HaccpApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        // No stack survives the unwinding: the event and its receiver say where it happened.
        const QString where = receiver ? QString::fromLatin1(receiver->metaObject()->className()) + u' '
                                             + receiver->objectName()
                                       : QStringLiteral("-");
        qWarning().noquote() << QStringLiteral("Qt error: %1\n(evento %2 per %3; nessuno stack disponibile)")
                                    .arg(describeException(std::current_exception()))
                                    .arg(event ? int(event->type()) : 0)
                                    .arg(where.trimmed());
        // Answering false reports the event as not handled, and the loop carries on with the next
        // one.
        return false;
    }
}

} // namespace haccp
