#pragma once

#include "core/errors.h"
#include "core/utils/zip_package.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace haccp {

// A failure of the self-updater, with the sentence shown to the user.
class UpdateError : public AppError {
public:
    using AppError::AppError;
};

// Files that can run code on Windows and must carry our signature before they are installed.
[[nodiscard]] bool isCodeFile(const QString &path);

// The script that waits for process `pid` to end, copies the unpacked package over the
// installation folder and starts the program again. Paths in the system's own form; lines end
// with CR LF.
[[nodiscard]] QByteArray installScript(qint64 pid, const QString &extractedDir, const QString &executablePath);

} // namespace haccp
