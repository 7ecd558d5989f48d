/*
 * Downloads a URL into a file through QSaveFile, so the destination changes only when the final
 * commit succeeds. Chunks are written on each readyRead, counted by the BodyGuard, and each
 * written chunk restarts a stall timer. Once the reply finishes, the first failure found becomes
 * an exception, checked in this order: stall, too large, too slow, write error, HTTP status,
 * transport error. Connection-type network errors become an ApiError flagged as a connection
 * failure.
 */
#include "core/utils/download.h"

#include "core/api/api_error.h"
#include "core/platform/clock.h"
#include "core/utils/async.h"

#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <memory>

namespace haccp {

namespace {

// Gives 0 when the reply carries no HTTP status, for instance when no answer arrived.
int statusOf(QNetworkReply *reply)
{
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

} // namespace

void throwTransportError(QNetworkReply *reply, const QString &address)
{
    const auto error = reply->error();
    // Only these errors count as connection failures; any other becomes ApiErrorKind::Unknown.
    const bool connection = error == QNetworkReply::ConnectionRefusedError || error == QNetworkReply::RemoteHostClosedError
                            || error == QNetworkReply::HostNotFoundError || error == QNetworkReply::TemporaryNetworkFailureError
                            || error == QNetworkReply::NetworkSessionFailedError || error == QNetworkReply::UnknownNetworkError;
    throw ApiError(connection ? ApiErrorKind::ConnectionError : ApiErrorKind::Unknown, "GET", address, {}, std::nullopt,
                   reply->errorString(), connection);
}

QCoro::Task<> downloadToFile(Clock &clock, QUrl url, QString destination, DownloadProgress progress, int stallMs,
                             BodyLimits limits)
{
    // The manager, file, guard and `context` live in the coroutine frame, so the lambdas'
    // references stay valid until `finished`. `context` ends the connections when the frame goes.
    QNetworkAccessManager nam;
    QSaveFile file(destination);
    if (!file.open(QIODevice::WriteOnly))
        throw DownloadError(QStringLiteral("Impossibile scrivere %1: %2").arg(QFileInfo(destination).fileName(), file.errorString()));
    QNetworkReply *reply = nam.get(QNetworkRequest(url));
    BodyGuard guard(clock, reply, limits, BodyGuard::Body::Streamed);

    QObject context;
    std::unique_ptr<AppTimer> stall(clock.createTimer(nullptr));
    stall->setSingleShot(true);
    bool stalled = false;
    int badStatus = 0;
    QString writeError;
    qint64 received = 0;
    QObject::connect(stall.get(), &AppTimer::timeout, &context, [&stalled, reply] {
        stalled = true;
        reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::readyRead, &context, [&, reply] {
        // Once a failure is recorded, later chunks are ignored, so nothing more reaches the file.
        if (badStatus || !writeError.isEmpty() || stalled)
            return;
        const int status = statusOf(reply);
        // A non-200 body is never written. A 404, say, is aborted here and reported afterwards as
        // "HTTP 404".
        if (status != 200) {
            badStatus = status;
            reply->abort();
            return;
        }
        const QByteArray chunk = reply->readAll();
        guard.taken(chunk.size());
        // The chunk that trips the guard is dropped. The trip is reported after `finished`.
        if (guard.tripped() != BodyGuard::Trip::None)
            return;
        if (file.write(chunk) != chunk.size()) {
            writeError = file.errorString();
            reply->abort();
            return;
        }
        received += chunk.size();
        // A missing Content-Length gives a total of 0, which progress treats as not known.
        if (progress)
            progress(received, std::max<qint64>(0, reply->header(QNetworkRequest::ContentLengthHeader).toLongLong()));
        // Restarted on every written chunk, so the limit is time without data, not total time.
        stall->start(stallMs);
    });
    stall->start(stallMs);
    if (!reply->isFinished())
        co_await nextSignal(reply, &QNetworkReply::finished);
    stall->stop();

    if (stalled)
        throw DownloadError(QStringLiteral("Download interrotto: nessun dato ricevuto per %1 secondi").arg(stallMs / 1000));
    if (guard.tripped() == BodyGuard::Trip::TooLarge)
        throw DownloadError(BodyGuard::tooLargeSentence());
    if (guard.tripped() == BodyGuard::Trip::TooSlow)
        throw DownloadError(QStringLiteral("Download interrotto: non completato entro %1 minuti").arg(limits.totalMs / 60'000));
    if (!writeError.isEmpty())
        throw DownloadError(QStringLiteral("Impossibile scrivere %1: %2").arg(QFileInfo(destination).fileName(), writeError));
    // The status seen before the abort is kept. Status 0 means no HTTP answer and is reported as a
    // transport error.
    const int status = badStatus ? badStatus : statusOf(reply);
    if (status == 0)
        throwTransportError(reply, url.toString(QUrl::RemoveQuery));
    if (status != 200)
        throw DownloadError(QStringLiteral("HTTP %1").arg(status));
    if (reply->error() != QNetworkReply::NoError)
        throwTransportError(reply, url.toString(QUrl::RemoveQuery));
    // Bytes still buffered at `finished` are written before commit. If an exception is thrown
    // first, QSaveFile never commits and the destination keeps its old content.
    const QByteArray rest = reply->readAll();
    if (file.write(rest) != rest.size() || !file.commit())
        throw DownloadError(QStringLiteral("Impossibile scrivere %1: %2").arg(QFileInfo(destination).fileName(), file.errorString()));
}

} // namespace haccp
