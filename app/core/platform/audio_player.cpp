/*
 * Wraps a player that lives in a separately loaded module, which is looked up on the first
 * playback. Calls and signals pass through this wrapper, so listeners never see the module's
 * object.
 */
#include "core/platform/audio_player.h"

#include "core/platform/moduli.h"

namespace haccp {

MediaAudioPlayer::MediaAudioPlayer(QObject *parent) : AudioPlayer(parent) {}

MediaAudioPlayer::~MediaAudioPlayer() = default;

AudioPlayer *MediaAudioPlayer::player()
{
    if (!m_loaded) {
        // Set before the lookup, so a missing module is looked for only once; later playbacks just
        // report failure.
        m_loaded = true;
        // Qt Multimedia and its codecs load with the first prompt, not with the program.
        using NuovoLettore = AudioPlayer *(QObject *);
        if (auto *crea = moduleFunction<NuovoLettore>("haccp_audio", "haccp_lettore_audio")) {
            // The module's player is parented to this wrapper and goes with it.
            m_player = crea(this);
            // The inner player's signals are re-emitted from the wrapper, so connections made to
            // the wrapper before loading still fire.
            connect(m_player, &AudioPlayer::started, this, &AudioPlayer::started);
            connect(m_player, &AudioPlayer::ended, this, &AudioPlayer::ended);
            connect(m_player, &AudioPlayer::failed, this, &AudioPlayer::failed);
        }
    }
    if (!m_player)
        emit failed(QStringLiteral("Riproduzione audio non disponibile"));
    return m_player;
}

void MediaAudioPlayer::playAsset(const QString &path)
{
    if (AudioPlayer *p = player())
        p->playAsset(path);
}

void MediaAudioPlayer::playBytes(const QByteArray &bytes, const QString &mimeType)
{
    if (AudioPlayer *p = player())
        p->playBytes(bytes, mimeType);
}

void MediaAudioPlayer::stop()
{
    // Stopping never loads the module; with nothing loaded there is nothing to stop.
    if (m_player)
        m_player->stop();
}

} // namespace haccp
