/*
 * Passes the model fetch to the shared streaming download, with the 60-second stall limit and the
 * model body limit.
 */
#include "core/platform/model_downloader.h"

#include "core/platform/clock.h"

namespace haccp {

QCoro::Task<> HttpModelDownloader::scarica(QUrl url, QString destinazione, DownloadProgress progresso)
{
    co_await downloadToFile(m_clock, std::move(url), std::move(destinazione), std::move(progresso), kStallMs,
                            body_limits::kModel);
}

} // namespace haccp
