#pragma once

#include <QString>
#include <QTime>
#include <functional>

namespace haccp {

// One diagnostic log for the whole process: every Qt message also lands, time-stamped, in
// agent.log in the application-support folder.
class AppLog {
public:
    AppLog() = delete;

    static constexpr qint64 kMaxBytes = 512000;
    static constexpr int kMaxPending = 1000;

    // Installs the message mirror; lines are held in memory until init() knows the file.
    static void install();
    // Installs the mirror if needed and, when `dir` is usable, starts writing to dir/agent.log,
    // beginning with the lines held so far. Never fails.
    static void init(const QString &dir);
    // Prints "[tag] hh:mm:ss message" through qDebug, so it reaches console and file alike.
    static void riga(const QString &message, const QString &tag);
    // For the printing services, which append their own lines straight to the file.
    static void appendDirect(const QString &text);
    [[nodiscard]] static QString filePath();

    // Tests: where the time of a line comes from, and back to the start state.
    static void setTimeSource(std::function<QTime()> source);
    // Runs while a line is being written, under the log's lock (where a Qt warning of the file
    // would be raised).
    static void setWriteHook(std::function<void()> hook);
    static void resetForTests();
    [[nodiscard]] static int pendingCount();

private:
    static void append(const QString &message);
};

} // namespace haccp
