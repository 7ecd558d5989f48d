/*
 * Plays a recogniser the test drives. listen records the settings, keeps the callbacks and reports
 * the listening status; the test then calls partial, finalResult, level, status and error, which
 * forward to the stored callbacks or the base class reports and update the listening flag.
 */
#include "support/scripted_speech_recognizer.h"

namespace haccp::test {

QCoro::Task<bool> ScriptedSpeechRecognizer::initialize()
{
    co_return available;
}

QCoro::Task<QStringList> ScriptedSpeechRecognizer::locales()
{
    if (localesFail)
        throw AppError(QStringLiteral("locali non disponibili"));
    co_return localeIds;
}

QCoro::Task<> ScriptedSpeechRecognizer::listen(ListenSettings settings, ResultCallback onResult, LevelCallback onLevel)
{
    passes.append(settings);
    // A refused start keeps the previous callbacks and listening flag.
    if (startFails)
        throw AppError(QStringLiteral("microfono occupato"));
    m_onResult = std::move(onResult);
    m_onLevel = std::move(onLevel);
    m_listening = true;
    reportStatus(QStringLiteral("listening"));
    co_return;
}

QCoro::Task<> ScriptedSpeechRecognizer::cancel()
{
    // The callbacks stay set, so results delivered after a cancel still reach the last listener.
    ++cancels;
    m_listening = false;
    co_return;
}

void ScriptedSpeechRecognizer::partial(const QString &words)
{
    if (m_onResult)
        m_onResult(SpeechResult{words, false});
}

void ScriptedSpeechRecognizer::finalResult(const QString &words)
{
    m_listening = false;
    if (m_onResult)
        m_onResult(SpeechResult{words, true});
}

void ScriptedSpeechRecognizer::level(double value)
{
    if (m_onLevel)
        m_onLevel(value);
}

void ScriptedSpeechRecognizer::status(const QString &value)
{
    if (value == QLatin1String("done") || value == QLatin1String("notListening"))
        m_listening = false;
    reportStatus(value);
}

void ScriptedSpeechRecognizer::error(const QString &value)
{
    m_listening = false;
    reportError(value);
}

} // namespace haccp::test
