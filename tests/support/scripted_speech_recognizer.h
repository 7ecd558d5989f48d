#pragma once

#include "core/platform/speech_recognizer.h"

#include <QList>

namespace haccp::test {

// A recogniser the test drives: it keeps every pass's settings, and the test delivers partial
// and final results, sound levels, statuses and errors when it chooses (after moving the clock).
class ScriptedSpeechRecognizer final : public SpeechRecognizer {
    Q_OBJECT
public:
    using SpeechRecognizer::SpeechRecognizer;

    QCoro::Task<bool> initialize() override;
    QCoro::Task<QStringList> locales() override;
    QCoro::Task<> listen(ListenSettings settings, ResultCallback onResult, LevelCallback onLevel) override;
    [[nodiscard]] bool isListening() const override { return m_listening; }
    QCoro::Task<> cancel() override;
    void setPauseFor(int ms) override { pauseChanges.append(ms); }

    void partial(const QString &words);
    void finalResult(const QString &words);
    void level(double value);
    // "done" and "notListening" also end the listening.
    void status(const QString &status);
    void error(const QString &error);

    bool available = true;
    bool localesFail = false;
    bool startFails = false;
    QStringList localeIds{QStringLiteral("en_US"), QStringLiteral("it_IT")};
    QList<ListenSettings> passes;
    QList<int> pauseChanges;
    int cancels = 0;

private:
    ResultCallback m_onResult;
    LevelCallback m_onLevel;
    bool m_listening = false;
};

} // namespace haccp::test
