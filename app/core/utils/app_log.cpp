#include "core/utils/app_log.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QStringList>

namespace haccp {

namespace {

struct LogState {
    QMutex mutex;
    QStringList pending;
    QString file;
    bool ready = false;
    bool installed = false;
    QtMessageHandler previous = nullptr;
    std::function<QTime()> timeSource;
};

LogState &state()
{
    static LogState s;
    return s;
}

QString timeText()
{
    const auto &source = state().timeSource;
    return (source ? source() : QTime::currentTime()).toString(QStringLiteral("HH:mm:ss"));
}

// Writes under the caller's lock, so appends from any thread never interleave.
void writeLocked(const QString &path, const QString &text)
{
    if (path.isEmpty())
        return;
    QFile file(path);
    if (file.exists() && file.size() > AppLog::kMaxBytes) {
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.close();
    }
    if (file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        file.write(text.toUtf8());
        file.close();
    }
}

void mirror(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    auto &s = state();
    if (s.previous)
        s.previous(type, context, message);
    else
        fprintf(stderr, "%s\n", qPrintable(message));
    // A message with no text still reaches the console but leaves the file alone.
    if (!message.isNull())
        AppLog::appendDirect(message);
}

} // namespace

void AppLog::install()
{
    auto &s = state();
    if (!s.installed) {
        s.installed = true;
        s.previous = qInstallMessageHandler(mirror);
    }
}

void AppLog::init(const QString &dir)
{
    install();
    auto &s = state();
    if (dir.isEmpty() || !QDir().mkpath(dir))
        return;
    QMutexLocker lock(&s.mutex);
    s.file = dir + QStringLiteral("/agent.log");
    s.ready = true;
    if (!s.pending.isEmpty()) {
        const QString joined = s.pending.join(QString());
        s.pending.clear();
        writeLocked(s.file, joined);
    }
}

void AppLog::riga(const QString &message, const QString &tag)
{
    qDebug().noquote() << (u'[' + tag + QStringLiteral("] ") + timeText() + u' ' + message);
}

void AppLog::appendDirect(const QString &text)
{
    append(text);
}

void AppLog::append(const QString &message)
{
    auto &s = state();
    const QString line = timeText() + QStringLiteral("  ") + message + u'\n';
    QMutexLocker lock(&s.mutex);
    if (!s.ready) {
        s.pending.append(line);
        if (s.pending.size() > kMaxPending)
            s.pending.removeFirst();
        return;
    }
    writeLocked(s.file, line);
}

QString AppLog::filePath()
{
    auto &s = state();
    QMutexLocker lock(&s.mutex);
    return s.file;
}

void AppLog::setTimeSource(std::function<QTime()> source)
{
    state().timeSource = std::move(source);
}

void AppLog::resetForTests()
{
    auto &s = state();
    QMutexLocker lock(&s.mutex);
    s.pending.clear();
    s.file.clear();
    s.ready = false;
}

int AppLog::pendingCount()
{
    auto &s = state();
    QMutexLocker lock(&s.mutex);
    return int(s.pending.size());
}

} // namespace haccp
