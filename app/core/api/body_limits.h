#pragma once

#include <QObject>
#include <QString>
#include <QtGlobal>

class QNetworkReply;

namespace haccp {

class AppTimer;
class Clock;

// What one answer may bring in: its size, and the time from its first header to its last byte.
// A server that sends without end, or trickles a byte at a time, is cut off instead of filling
// memory or holding a screen for ever.
struct BodyLimits {
    qint64 maxBytes;
    int totalMs;
};

namespace body_limits {
// JSON answers of the backend, the version check and the guide list.
inline constexpr BodyLimits kJson{50'000'000, 120'000};
// Documents, the CSV export and spoken audio, held in memory until saved.
inline constexpr BodyLimits kDownload{100'000'000, 600'000};
// A photo shown in a form.
inline constexpr BodyLimits kPhoto{20'000'000, 120'000};
// An update package, streamed to disk.
inline constexpr BodyLimits kUpdate{1'000'000'000, 3'600'000};
// The offline wake-word model, streamed to disk.
inline constexpr BodyLimits kModel{500'000'000, 3'600'000};
} // namespace body_limits

// Watches one reply and aborts it past its limits: at once when the declared length is too
// large, otherwise as soon as the running count passes the cap, or when the body is still
// arriving `totalMs` after its headers. The reply's own buffer is kept small, so the network
// thread waits for the body to be taken instead of piling it up.
class BodyGuard : public QObject {
    Q_OBJECT
public:
    enum class Trip { None, TooLarge, TooSlow };
    // Collected: the guard takes the body out of the reply as it comes (see takeBody).
    // Streamed: the caller reads it at every readyRead and reports what it took.
    enum class Body { Collected, Streamed };

    BodyGuard(Clock &clock, QNetworkReply *reply, BodyLimits limits, Body body = Body::Collected);
    ~BodyGuard() override;

    [[nodiscard]] Trip tripped() const { return m_tripped; }
    // The whole body once the reply has finished (Collected).
    [[nodiscard]] QByteArray takeBody();
    // What a Streamed caller took out of the reply.
    void taken(qint64 bytes);
    // The most body bytes this process took in from the reply, kept or not.
    [[nodiscard]] qint64 received() const;

    static QString tooLargeSentence();

private:
    void trip(Trip why);
    void check();

    void collect();

    QNetworkReply *m_reply;
    BodyLimits m_limits;
    Body m_mode;
    QByteArray m_body;
    AppTimer *m_timer;
    qint64 m_taken = 0;
    qint64 m_progress = 0;
    qint64 m_seen = 0;
    Trip m_tripped = Trip::None;
};

} // namespace haccp
