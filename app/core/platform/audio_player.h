#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <memory>

namespace haccp {

// Plays short sounds: the recorded prompts among the assets and synthesised sentences. One
// playback at a time; a new one replaces the current.
class AudioPlayer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // An application asset, such as ":/voce/cosa.mp3".
    virtual void playAsset(const QString &path) = 0;
    // Audio bytes of the given MIME type ("audio/mpeg").
    virtual void playBytes(const QByteArray &bytes, const QString &mimeType) = 0;
    virtual void stop() = 0;

signals:
    void started();
    void ended();
    void failed(const QString &reason);
};

// The platform's media player (Qt Multimedia, in a module of its own), created on the first playback.
class MediaAudioPlayer final : public AudioPlayer {
    Q_OBJECT
public:
    explicit MediaAudioPlayer(QObject *parent = nullptr);
    ~MediaAudioPlayer() override;

    void playAsset(const QString &path) override;
    void playBytes(const QByteArray &bytes, const QString &mimeType) override;
    void stop() override;

private:
    // The module's player; null until the first playback, and when the module is missing.
    AudioPlayer *player();

    AudioPlayer *m_player = nullptr;
    bool m_loaded = false;
};

} // namespace haccp
