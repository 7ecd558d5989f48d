#pragma once

#include "core/errors.h"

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

// Whether the file is of a type the client lets the system open: documents, sheets, slides,
// images and text, never macro-enabled ones.
[[nodiscard]] bool isOpenableType(const QString &path);

// The folder inside the documents folder where delivered files go.
inline constexpr auto kDeliveryFolder = "Ulmavia";

// A file that was written but could not be opened: `message()` says why, `path()` is where it is.
class FileNotOpenedError : public AppError {
public:
    FileNotOpenedError(QString reason, QString path) : AppError(std::move(reason)), m_path(std::move(path)) {}
    [[nodiscard]] const QString &path() const { return m_path; }

private:
    QString m_path;
};

// Writes the bytes into the "Ulmavia" folder of the documents folder (created when missing) under
// the name made safe, and gives its full path. A file already there is never replaced: the name
// takes " (2)", " (3)" … before its extension. With `open`, then opens it with its default
// application and throws FileNotOpenedError with the message of openLocalPath when that gives one
// (the file stays written).
QCoro::Task<QString> deliverFile(Platform &platform, QByteArray bytes, QString fileName, bool open = false);

// The copy deliverFile already wrote of these very bytes under this name (or one of its numbered
// copies): its path, or none. Links and anything but plain files never count.
[[nodiscard]] std::optional<QString> deliveredCopy(const Platform &platform, const QByteArray &bytes, const QString &fileName);

// Opens a local file with its default application: none when opened, otherwise the message to show.
// Only the types of isOpenableType are opened; programs and scripts are never started.
QCoro::Task<std::optional<QString>> openLocalPath(Platform &platform, QString path);

} // namespace haccp
