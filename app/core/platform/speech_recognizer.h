#pragma once

#include "core/errors.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <qcorotask.h>

namespace haccp {

// How one listening pass runs.
struct ListenSettings {
    bool partialResults = true;
    bool onDevice = false;
    // "confirmation": short answers rather than dictation.
    QString listenMode = QStringLiteral("confirmation");
    // 0: the platform's own.
    int sampleRate = 0;
    bool haptics = false;
    bool autoPunctuation = false;
    int listenForMs = 20000;
    // Silence that ends the pass.
    int pauseForMs = 3000;
    // None: the platform's default locale.
    std::optional<QString> localeId;
    // Words the recogniser should expect.
    QStringList contextPhrases;
};

struct SpeechResult {
    QString words;
    bool final = false;
};

// The platform's speech recogniser, shared by every opening of the voice sheet. A pass reports
// its partial and final results and the sound level through the callbacks given to `listen`, its
// statuses ("listening", "notListening", "done") and errors ("error_speech_timeout",
// "error_no_match", "error_busy", "error_client", or others) through the listeners, which each
// pass sets anew.
class SpeechRecognizer : public QObject {
    Q_OBJECT
public:
    using ResultCallback = std::function<void(const SpeechResult &)>;
    using LevelCallback = std::function<void(double)>;
    using TextListener = std::function<void(const QString &)>;

    using QObject::QObject;

    // False when there is no recognition on this device or the microphone is refused.
    virtual QCoro::Task<bool> initialize() = 0;
    virtual QCoro::Task<QStringList> locales() = 0;
    // Starts a pass; throws when it cannot start.
    virtual QCoro::Task<> listen(ListenSettings settings, ResultCallback onResult, LevelCallback onLevel) = 0;
    [[nodiscard]] virtual bool isListening() const = 0;
    virtual QCoro::Task<> cancel() = 0;
    // Changes the silence that ends the running pass; throws when it cannot.
    virtual void setPauseFor(int ms) = 0;

    void setStatusListener(TextListener listener) { m_onStatus = std::move(listener); }
    void setErrorListener(TextListener listener) { m_onError = std::move(listener); }

protected:
    void reportStatus(const QString &status)
    {
        if (m_onStatus)
            m_onStatus(status);
    }
    void reportError(const QString &error)
    {
        if (m_onError)
            m_onError(error);
    }

private:
    TextListener m_onStatus;
    TextListener m_onError;
};

// No Italian recogniser exists for this platform: it never initialises, so the voice sheet offers
// the written command instead.
class NoSpeechRecognizer final : public SpeechRecognizer {
    Q_OBJECT
public:
    using SpeechRecognizer::SpeechRecognizer;
    QCoro::Task<bool> initialize() override;
    QCoro::Task<QStringList> locales() override;
    QCoro::Task<> listen(ListenSettings settings, ResultCallback onResult, LevelCallback onLevel) override;
    [[nodiscard]] bool isListening() const override { return false; }
    QCoro::Task<> cancel() override;
    void setPauseFor(int ms) override;
};

} // namespace haccp
