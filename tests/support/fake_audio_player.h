#pragma once

#include "core/platform/audio_player.h"

#include <QStringList>

namespace haccp::test {

// Records what it is asked to play; how a playback goes is the test's choice.
class FakeAudioPlayer final : public AudioPlayer {
    Q_OBJECT
public:
    enum class Outcome { EndsAtOnce, KeepsPlaying, Fails, NeverStarts };

    using AudioPlayer::AudioPlayer;
    void playAsset(const QString &path) override;
    void playBytes(const QByteArray &bytes, const QString &mimeType) override;
    void stop() override;
    // Ends a playback that keeps playing.
    void finish();

    Outcome outcome = Outcome::EndsAtOnce;
    // Assets by path, bytes as "bytes:" and their MIME type.
    QStringList played;
    QByteArray lastBytes;
    int stops = 0;
    bool playing = false;

private:
    void react();
};

} // namespace haccp::test
