/*
 * Lets the user choose an image file, reads it whole, optionally asks for a lot code, and hands
 * the bytes and a file name to an upload task that the caller supplies. captureAndUpload runs
 * these steps in order: pickFrom, the file read, detectBarcode, uploadName with the clock's time,
 * then the upload. A cancel returns none before any file is opened.
 */
#include "core/utils/photo_service.h"

#include "core/errors.h"
#include "core/platform/clock.h"
#include "core/platform/image_picker.h"
#include "core/utils/focus.h"

#include <QFile>
#include <QPointer>
#include <QRegularExpression>
#include <QWidget>

namespace haccp {

PhotoService::PhotoService(ImagePicker &picker, Clock &clock, QWidget *context)
    : m_picker(picker), m_clock(clock), m_context(context)
{
}

QCoro::Task<std::optional<QString>> PhotoService::pickFrom()
{
    releaseFocus();
    // A QPointer becomes null if the widget is destroyed while the picker is still open.
    QPointer<QWidget> context(m_context);
    const std::optional<QString> chosen = co_await m_picker.pickImage(context);
    releaseFocus();
    co_return chosen;
}

QCoro::Task<std::optional<QString>> PhotoService::detectBarcode()
{
    co_return std::nullopt;
}

QString PhotoService::uploadName(const QString &path, qint64 nowMs)
{
    // Qt hands paths over with "/", Windows itself with "\": either ends the folder part.
    static const QRegularExpression separators(QStringLiteral("[\\\\/]"));
    // Splitting on either separator keeps the last part. For example, "C:\fotos\a.jpg" gives
    // "a.jpg", while "dir/" or "" gives an empty part.
    const QString last = path.split(separators).constLast();
    if (!last.isEmpty())
        return last;
    // When the path has no name part, the time stands in: nowMs 1234 gives "foto_1234.jpg".
    return QStringLiteral("foto_%1.jpg").arg(nowMs);
}

QCoro::Task<std::optional<PhotoCaptureResult>> PhotoService::captureAndUpload(Upload upload, bool detectLot)
{
    const std::optional<QString> chosen = co_await pickFrom();
    if (!chosen)
        co_return std::nullopt;
    QFile file(*chosen);
    // An unreadable file ends the task with AppError after the pick, so nothing is uploaded.
    if (!file.open(QIODevice::ReadOnly))
        throw AppError(QStringLiteral("Impossibile leggere la foto: ") + file.errorString());
    const QByteArray bytes = file.readAll();
    file.close();
    std::optional<QString> lotCode;
    // detectBarcode runs before the upload, so a lot code is known before the network call.
    if (detectLot)
        lotCode = co_await detectBarcode();
    const QString name = uploadName(*chosen, m_clock.now().toMSecsSinceEpoch());
    const QString url = co_await upload(bytes, name);
    co_return PhotoCaptureResult{url, lotCode};
}

} // namespace haccp
