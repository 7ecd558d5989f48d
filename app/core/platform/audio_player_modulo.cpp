// The media playback module (Qt Multimedia): the player behind MediaAudioPlayer.
#include "core/platform/audio_player.h"
#include "core/platform/moduli.h"

#include <QAudioOutput>
#include <QBuffer>
#include <QFile>
#include <QMediaPlayer>
#include <QUrl>

namespace haccp {

namespace {

// The module's player. It makes one QMediaPlayer on the first sound and reuses it, playing each
// sound from an in-memory buffer that replaces the one before.
class QtMediaPlayer final : public AudioPlayer {
public:
    using AudioPlayer::AudioPlayer;

    void playAsset(const QString &path) override
    {
        QFile file(path);
        // An asset that cannot be opened is reported through failed, and nothing already playing
        // is touched.
        if (!file.open(QIODevice::ReadOnly)) {
            emit failed(QStringLiteral("Audio non trovato: %1").arg(path));
            return;
        }
        // The type comes from the extension alone, case-insensitively: ":/voce/Cosa.WAV" plays as
        // audio/wav, and any other extension as audio/mpeg.
        const QString suffix = path.section(u'.', -1).toLower();
        play(file.readAll(), suffix == QLatin1String("wav") ? QStringLiteral("audio/wav") : QStringLiteral("audio/mpeg"));
    }

    void playBytes(const QByteArray &bytes, const QString &mimeType) override { play(bytes, mimeType); }

    void stop() override
    {
        if (m_player)
            m_player->stop();
    }

private:
    void play(const QByteArray &bytes, const QString &mimeType)
    {
        // Player and output are parented to this object, so they are freed with it.
        if (!m_player) {
            m_player = new QMediaPlayer(this);
            m_output = new QAudioOutput(this);
            m_player->setAudioOutput(m_output);
            connect(m_player, &QMediaPlayer::playbackStateChanged, this, [this](QMediaPlayer::PlaybackState state) {
                if (state == QMediaPlayer::PlayingState)
                    emit started();
            });
            connect(m_player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
                if (status == QMediaPlayer::EndOfMedia)
                    emit ended();
                else if (status == QMediaPlayer::InvalidMedia)
                    emit failed(QStringLiteral("Audio non riproducibile"));
            });
            connect(m_player, &QMediaPlayer::errorOccurred, this,
                    [this](QMediaPlayer::Error, const QString &message) { emit failed(message); });
        }
        // Stopping first ends the current sound before its source is replaced.
        m_player->stop();
        auto *buffer = new QBuffer(this);
        buffer->setData(bytes);
        buffer->open(QIODevice::ReadOnly);
        // The name only tells the decoder the kind of data.
        const QUrl hint(mimeType == QLatin1String("audio/wav") ? QStringLiteral("voce.wav") : QStringLiteral("voce.mp3"));
        m_player->setSourceDevice(buffer, hint);
        // The old buffer is released only after the player has moved to the new one, and
        // deleteLater defers it past the current event.
        if (m_buffer)
            m_buffer->deleteLater();
        m_buffer = buffer;
        m_player->play();
    }

    QMediaPlayer *m_player = nullptr;
    QAudioOutput *m_output = nullptr;
    QBuffer *m_buffer = nullptr;
};

} // namespace

} // namespace haccp

// The exported entry point that MediaAudioPlayer looks up by name; the caller passes itself as
// parent, which then owns the new player.
HACCP_MODULE_EXPORT haccp::AudioPlayer *haccp_lettore_audio(QObject *parent)
{
    return new haccp::QtMediaPlayer(parent);
}
