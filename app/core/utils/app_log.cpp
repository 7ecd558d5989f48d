#include "core/utils/app_log.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QStringList>
#include <QThread>
#include <atomic>

namespace haccp {

namespace {

struct LogState {
    QMutex mutex;
    QStringList pending;
    QString file;
    // Kept open between appends; opened again after a failure.
    QFile out;
    bool ready = false;
    bool installed = false;
    QtMessageHandler previous = nullptr;
    std::function<QTime()> timeSource;
    std::function<void()> writeHook;
    // The thread inside the lock, and the lines it raised itself while writing (a Qt warning of
    // the file, say): they are written right after its own line instead of waiting on the lock.
    std::atomic<Qt::HANDLE> writer = nullptr;
    QStringList raisedWhileWriting;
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

// Under the lock. The size rule is checked before every append, the open file included.
void writeOne(LogState &s, const QString &text)
{
    if (s.file.isEmpty())
        return;
    if (!s.out.isOpen()) {
        s.out.setFileName(s.file);
        if (!s.out.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
            return;
    }
    if (s.writeHook)
        s.writeHook();
    if (s.out.size() > AppLog::kMaxBytes)
        s.out.resize(0);
    const QByteArray bytes = text.toUtf8();
    if (s.out.write(bytes) != bytes.size())
        s.out.close();
}

// Under the lock: `text`, then whatever this thread raised meanwhile, in order.
void writeLocked(LogState &s, const QString &text)
{
    s.writer.store(QThread::currentThreadId());
    writeOne(s, text);
    while (!s.raisedWhileWriting.isEmpty())
        writeOne(s, s.raisedWhileWriting.takeFirst());
    s.writer.store(nullptr);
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
    s.out.close();
    s.file = dir + QStringLiteral("/agent.log");
    s.ready = true;
    if (!s.pending.isEmpty()) {
        const QString joined = s.pending.join(QString());
        s.pending.clear();
        writeLocked(s, joined);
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
    if (s.writer.load() == QThread::currentThreadId()) {
        // Raised by this thread's own write, which holds the lock: kept for it to write next.
        s.raisedWhileWriting.append(line);
        return;
    }
    QMutexLocker lock(&s.mutex);
    if (!s.ready) {
        s.pending.append(line);
        if (s.pending.size() > kMaxPending)
            s.pending.removeFirst();
        return;
    }
    writeLocked(s, line);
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

void AppLog::setWriteHook(std::function<void()> hook)
{
    auto &s = state();
    QMutexLocker lock(&s.mutex);
    s.writeHook = std::move(hook);
}

void AppLog::resetForTests()
{
    auto &s = state();
    QMutexLocker lock(&s.mutex);
    s.pending.clear();
    s.out.close();
    s.file.clear();
    s.ready = false;
    s.writeHook = nullptr;
}

int AppLog::pendingCount()
{
    auto &s = state();
    QMutexLocker lock(&s.mutex);
    return int(s.pending.size());
}

} // namespace haccp
