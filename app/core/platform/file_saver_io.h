#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <qcorotask.h>

namespace haccp {

struct Platform;

// The name a delivered file is written under: its last path component, with the characters that
// Windows refuses in names (and control characters) replaced by "_", trailing dots and blanks
// dropped and reserved device names (CON, NUL, COM1...) prefixed with "_". Throws AppError for a
// name that stays empty, "." or "..".
[[nodiscard]] QString safeFileName(const QString &name);

// Whether the system would run the file rather than show it (programs, scripts, shortcuts).
[[nodiscard]] bool isExecutableType(const QString &path);

// Writes the bytes into the documents folder under the name made safe, replacing a file of that
// name, and gives its full path. With `open`, then opens it with its default application and
// fails with the message of openLocalPath when that gives one (the file stays written).
QCoro::Task<QString> deliverFile(Platform &platform, QByteArray bytes, QString fileName, bool open = false);

// Opens a local file with its default application: none when opened, otherwise the message to show.
// Programs and scripts are never started.
QCoro::Task<std::optional<QString>> openLocalPath(Platform &platform, QString path);

} // namespace haccp
