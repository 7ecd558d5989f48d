/*
 * Stands in for a platform with no recogniser. Initialising reports false, there are no locales,
 * and cancelling does nothing, while starting a pass or changing its pause throws.
 */
#include "core/platform/speech_recognizer.h"

namespace haccp {

QCoro::Task<bool> NoSpeechRecognizer::initialize()
{
    co_return false;
}

QCoro::Task<QStringList> NoSpeechRecognizer::locales()
{
    co_return QStringList();
}

QCoro::Task<> NoSpeechRecognizer::listen(ListenSettings, ResultCallback, LevelCallback)
{
    throw AppError(QStringLiteral("Riconoscimento vocale non disponibile"));
    // This makes listen a coroutine, so its exception reaches the caller through the returned
    // task.
    co_return;
}

QCoro::Task<> NoSpeechRecognizer::cancel()
{
    co_return;
}

void NoSpeechRecognizer::setPauseFor(int)
{
    throw AppError(QStringLiteral("Riconoscimento vocale non disponibile"));
}

} // namespace haccp
