#include "core/api/body_limits.h"

#include "core/platform/clock.h"

#include <QNetworkReply>
#include <QNetworkRequest>

namespace haccp {

namespace {
constexpr qint64 kReadBufferBytes = 1024 * 1024;
} // namespace

BodyGuard::BodyGuard(Clock &clock, QNetworkReply *reply, BodyLimits limits, Body body)
    : m_reply(reply), m_limits(limits), m_mode(body), m_timer(clock.createTimer(this))
{
    reply->setReadBufferSize(kReadBufferBytes);
    m_timer->setSingleShot(true);
    connect(m_timer, &AppTimer::timeout, this, [this] { trip(Trip::TooSlow); });
    connect(reply, &QNetworkReply::metaDataChanged, this, [this] {
        // The clock starts with the answer, so the time to connect and to send stays the
        // business of the caller's own time-outs.
        if (!m_timer->isActive() && m_tripped == Trip::None)
            m_timer->start(m_limits.totalMs);
        check();
    });
    connect(reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64) {
        m_progress = qMax(m_progress, received);
        check();
    });
    connect(reply, &QNetworkReply::readyRead, this, [this] {
        if (m_mode == Body::Collected)
            collect();
        check();
    });
    connect(reply, &QNetworkReply::finished, m_timer, &AppTimer::stop);
}

BodyGuard::~BodyGuard() = default;

QString BodyGuard::tooLargeSentence()
{
    return QStringLiteral("La risposta del server è troppo grande: operazione interrotta.");
}

void BodyGuard::check()
{
    if (m_tripped != Trip::None)
        return;
    const QVariant declared = m_reply->header(QNetworkRequest::ContentLengthHeader);
    if (declared.isValid() && declared.toLongLong() > m_limits.maxBytes)
        return trip(Trip::TooLarge);
    m_seen = received();
    if (m_seen > m_limits.maxBytes)
        return trip(Trip::TooLarge);
}

qint64 BodyGuard::received() const
{
    // What is still in the reply's buffer plus what the caller has already taken out of it; an
    // aborted reply empties its buffer, so the count at the last check stands.
    return qMax(m_seen, qMax(m_progress, m_taken + m_reply->bytesAvailable()));
}

void BodyGuard::collect()
{
    if (m_tripped != Trip::None)
        return;
    const QByteArray chunk = m_reply->readAll();
    m_body += chunk;
    m_taken += chunk.size();
}

QByteArray BodyGuard::takeBody()
{
    collect();
    return std::exchange(m_body, {});
}

void BodyGuard::taken(qint64 bytes)
{
    m_taken += bytes;
    check();
}

void BodyGuard::trip(Trip why)
{
    if (m_tripped != Trip::None)
        return;
    m_tripped = why;
    m_body.clear();
    m_timer->stop();
    m_reply->abort();
}

} // namespace haccp
