#pragma once

#include <QString>
#include <optional>
#include <qcorotask.h>

class QWidget;

namespace haccp {

// Lets the user choose one image file of the device.
class ImagePicker {
public:
    virtual ~ImagePicker() = default;
    // The chosen file's path, or none when the user cancelled. `context`: the window to sit over.
    virtual QCoro::Task<std::optional<QString>> pickImage(QWidget *context) = 0;
};

// The system's open-file dialog filtered to images.
class FileDialogImagePicker final : public ImagePicker {
public:
    // The dialog's filter: the "Images" group with the extensions the pickers offer.
    static QString filter();
    // Where the dialog opens: the user's pictures folder, or the home folder when there is none.
    static QString startFolder();
    QCoro::Task<std::optional<QString>> pickImage(QWidget *context) override;
};

} // namespace haccp
