#pragma once

#include "core/errors.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace haccp {

// A failure of the self-updater, with the sentence shown to the user.
class UpdateError : public AppError {
public:
    using AppError::AppError;
};

// The path, relative to the extraction folder, that a ZIP entry name writes to; none when the
// name leaves the folder once normalised ("..", an absolute path, a drive or stream name).
[[nodiscard]] std::optional<QString> safeEntryPath(const QString &entryName);

// Files that can run code on Windows and must carry our signature before they are installed.
[[nodiscard]] bool isCodeFile(const QString &path);

// Unpacks the whole archive under `folder` and returns the paths of the files written. Throws
// UpdateError when the archive cannot be read or one of its entries leaves the folder; in the
// latter case nothing is written.
QStringList extractPackage(const QString &zipPath, const QString &folder);

// The script that waits for process `pid` to end, copies the unpacked package over the
// installation folder and starts the program again. Paths in the system's own form; lines end
// with CR LF.
[[nodiscard]] QByteArray installScript(qint64 pid, const QString &extractedDir, const QString &executablePath);

} // namespace haccp
