#pragma once

#include <QString>
#include <optional>
#include <qcorotask.h>

class QWidget;

namespace haccp {

// Lets the user choose one file of the device, of any type.
class FilePicker {
public:
    virtual ~FilePicker() = default;
    // The chosen file's path, or none when the user cancelled. `context`: the window to sit over.
    virtual QCoro::Task<std::optional<QString>> pickFile(QWidget *context) = 0;
};

// The system's open-file dialog, without a filter.
class FileDialogFilePicker final : public FilePicker {
public:
    QCoro::Task<std::optional<QString>> pickFile(QWidget *context) override;
};

} // namespace haccp
