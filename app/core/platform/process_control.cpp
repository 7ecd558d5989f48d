/*
 * Implements ProcessControl by handing each call straight to QProcess and QCoreApplication, so
 * detached launches, the executable's path, the process id and exit all come from Qt.
 */
#include "core/platform/process_control.h"

#include <QCoreApplication>
#include <QProcess>

namespace haccp {

bool QtProcessControl::startDetached(const QString &program, const QStringList &arguments)
{
    return QProcess::startDetached(program, arguments);
}

QString QtProcessControl::executablePath() const
{
    return QCoreApplication::applicationFilePath();
}

qint64 QtProcessControl::processId() const
{
    return QCoreApplication::applicationPid();
}

void QtProcessControl::exit(int code)
{
    QCoreApplication::exit(code);
}

} // namespace haccp
