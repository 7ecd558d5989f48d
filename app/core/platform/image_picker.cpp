#include "core/platform/image_picker.h"

#include "core/utils/async.h"

#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>

namespace haccp {

QString FileDialogImagePicker::filter()
{
    return QStringLiteral("Images (*.jpg *.jpeg *.png *.bmp *.webp *.gif *.tif *.tiff *.apng)");
}

QString FileDialogImagePicker::startFolder()
{
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (!pictures.isEmpty() && QDir(pictures).exists())
        return pictures;
    return QDir::homePath();
}

QCoro::Task<std::optional<QString>> FileDialogImagePicker::pickImage(QWidget *context)
{
    auto *dialog = new QFileDialog(context ? context->window() : nullptr);
    dialog->setObjectName(QStringLiteral("imagePickerDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setNameFilter(filter());
    dialog->setDirectory(startFolder());
    dialog->setWindowModality(Qt::WindowModal);
    // Awaited, never a nested event loop. The dialog deletes itself once closed and may also go
    // with its window before answering, so the answer is kept here and the wait ends on
    // whichever comes first.
    detail::RaceSignal ended;
    std::optional<QString> chosen;
    QObject::connect(dialog, &QFileDialog::filesSelected, &ended, [&chosen](const QStringList &files) {
        if (!files.isEmpty())
            chosen = files.first();
    });
    QObject::connect(dialog, &QFileDialog::finished, &ended, [&chosen, &ended](int code) {
        if (code != QDialog::Accepted)
            chosen.reset();
        emit ended.settled();
    });
    QObject::connect(dialog, &QObject::destroyed, &ended, &detail::RaceSignal::settled);
    dialog->open();
    co_await nextSignal(&ended, &detail::RaceSignal::settled);
    co_return chosen;
}

} // namespace haccp
