#pragma once

#include "core/errors.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace haccp {

// A ZIP archive that cannot be read or unpacked, with the sentence for the log or the user.
class ZipError : public AppError {
public:
    using AppError::AppError;
};

// The path, relative to the extraction folder, that a ZIP entry name writes to; none when the
// name leaves the folder once normalised ("..", an absolute path, a drive or stream name).
[[nodiscard]] std::optional<QString> safeEntryPath(const QString &entryName);

// Unpacks the whole archive under `folder` and returns the paths of the files written. Throws
// ZipError when the archive cannot be read or one of its entries leaves the folder; in the
// latter case nothing is written.
QStringList extractPackage(const QString &zipPath, const QString &folder);

} // namespace haccp
