/*
 * Every play request is recorded and then answered with the signals the chosen outcome calls for;
 * only KeepsPlaying leaves the player playing, which finish() ends with the ended signal and
 * stop() ends without any signal.
 */
#include "support/fake_audio_player.h"

namespace haccp::test {

void FakeAudioPlayer::playAsset(const QString &path)
{
    played.append(path);
    react();
}

void FakeAudioPlayer::playBytes(const QByteArray &bytes, const QString &mimeType)
{
    // Raw bytes are recorded only by their MIME type; the last bytes themselves are kept apart.
    played.append(QStringLiteral("bytes:") + mimeType);
    lastBytes = bytes;
    react();
}

void FakeAudioPlayer::stop()
{
    ++stops;
    playing = false;
}

void FakeAudioPlayer::finish()
{
    // Does nothing unless playing is set, so ended is not emitted a second time for one playback.
    if (!playing)
        return;
    playing = false;
    emit ended();
}

void FakeAudioPlayer::react()
{
    switch (outcome) {
    case Outcome::EndsAtOnce:
        emit started();
        emit ended();
        break;
    case Outcome::KeepsPlaying:
        playing = true;
        emit started();
        break;
    case Outcome::Fails:
        emit failed(QStringLiteral("audio non riproducibile"));
        break;
    case Outcome::NeverStarts:
        break;
    }
}

} // namespace haccp::test
