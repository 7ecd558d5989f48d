#include "core/platform/file_picker.h"

#include "core/utils/async.h"

#include <QDir>
#include <QFileDialog>
#include <QPointer>
#include <QStandardPaths>

namespace haccp {

QCoro::Task<std::optional<QString>> FileDialogFilePicker::pickFile(QWidget *context)
{
    QPointer<QFileDialog> dialog = new QFileDialog(context ? context->window() : nullptr);
    dialog->setObjectName(QStringLiteral("filePickerDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    dialog->setDirectory(!documents.isEmpty() && QDir(documents).exists() ? documents : QDir::homePath());
    dialog->setWindowModality(Qt::WindowModal);
    // The dialog deletes itself once closed and may also go with its window before answering:
    // the wait is on an object of this frame, told by whichever comes first.
    detail::RaceSignal ended;
    QStringList chosen;
    bool accepted = false;
    QObject::connect(dialog, &QFileDialog::filesSelected, &ended, [&chosen](const QStringList &files) { chosen = files; });
    QObject::connect(dialog, &QDialog::finished, &ended, [&ended, &accepted](int code) {
        accepted = code == QDialog::Accepted;
        emit ended.settled();
    });
    QObject::connect(dialog, &QObject::destroyed, &ended, &detail::RaceSignal::settled);
    dialog->open();
    co_await nextSignal(&ended, &detail::RaceSignal::settled);
    if (!accepted || chosen.isEmpty())
        co_return std::nullopt;
    co_return chosen.first();
}

} // namespace haccp
