#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>
#include <qcorotask.h>

class QWidget;

namespace haccp {

class Clock;
class ImagePicker;

struct PhotoCaptureResult {
    QString url;
    // A lot code read from the photo; reading codes from photos is not available here.
    std::optional<QString> lotCode;
};

// Lets the user choose an image and uploads it through the form's upload operation.
class PhotoService {
public:
    // Image bytes and file name in, the stored photo's address out.
    using Upload = std::function<QCoro::Task<QString>(QByteArray, QString)>;

    // `context`: the widget whose window the picker sits over.
    PhotoService(ImagePicker &picker, Clock &clock, QWidget *context = nullptr);

    // The chosen image file's path, or none when the user cancelled.
    QCoro::Task<std::optional<QString>> pickFrom();
    // None when nothing was chosen. Failures of the picker, the read and the upload reach the caller.
    QCoro::Task<std::optional<PhotoCaptureResult>> captureAndUpload(Upload upload, bool detectLot = true);
    // Always none: no code is read from photos.
    QCoro::Task<std::optional<QString>> detectBarcode();

    // The name the upload carries: the file's own name, or "foto_<ms>.jpg" when the path ends in
    // a separator.
    [[nodiscard]] static QString uploadName(const QString &path, qint64 nowMs);

private:
    ImagePicker &m_picker;
    Clock &m_clock;
    QWidget *m_context;
};

} // namespace haccp
