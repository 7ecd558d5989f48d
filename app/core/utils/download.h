#pragma once

#include "core/api/body_limits.h"
#include "core/errors.h"

#include <QString>
#include <QUrl>
#include <functional>
#include <qcorotask.h>

class QNetworkReply;

namespace haccp {

class Clock;

// A download that could not be completed (stalled, refused by the server, not written).
class DownloadError : public AppError {
public:
    using AppError::AppError;
};

// Bytes received so far and the announced total (0 when the server gave no length).
using DownloadProgress = std::function<void(qint64 received, qint64 total)>;

// Streams a GET of `url` into `destination`, which is replaced only once the whole answer has
// arrived with status 200. Fails when no byte arrives for `stallMs` of the clock's time, and past
// `limits` (size, and time from the headers to the last byte).
// Connection failures are thrown as the client's own ApiError, so their sentence is the usual one.
QCoro::Task<> downloadToFile(Clock &clock, QUrl url, QString destination, DownloadProgress progress, int stallMs,
                             BodyLimits limits);

// The failure of a reply that got no HTTP answer, as an ApiError.
[[noreturn]] void throwTransportError(QNetworkReply *reply, const QString &address);

} // namespace haccp
