#pragma once

#include "core/utils/download.h"

#include <QString>
#include <QUrl>
#include <qcorotask.h>

namespace haccp {

class Clock;

// Fetches a large file (the offline speech model) to disk, reporting its progress.
class ModelDownloader {
public:
    virtual ~ModelDownloader() = default;
    // Streams `url` into `destinazione`; `progresso` gets the bytes received and the announced
    // total (0 when unknown) as they arrive. Throws when the download does not complete.
    virtual QCoro::Task<> scarica(QUrl url, QString destinazione, DownloadProgress progresso) = 0;
};

// Over HTTP with the application's streaming download.
class HttpModelDownloader final : public ModelDownloader {
public:
    // A download that receives nothing for this long fails.
    static constexpr int kStallMs = 60000;

    explicit HttpModelDownloader(Clock &clock) : m_clock(clock) {}
    QCoro::Task<> scarica(QUrl url, QString destinazione, DownloadProgress progresso) override;

private:
    Clock &m_clock;
};

} // namespace haccp
