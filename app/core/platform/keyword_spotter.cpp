/*
 * Stands in for a missing native spotter: both calls throw PlatformChannelError naming the method
 * and the channel.
 */
#include "core/platform/keyword_spotter.h"

namespace haccp {

namespace {

[[noreturn]] void senzaGestore(const char *metodo)
{
    throw PlatformChannelError(QStringLiteral("Nessun gestore per %1 sul canale %2")
                                   .arg(QString::fromLatin1(metodo), QString::fromLatin1(KeywordSpotter::kCanale)));
}

} // namespace

QCoro::Task<> NessunKeywordSpotter::avvia(QString, QString, double)
{
    senzaGestore(kAvvia);
    // Makes this a coroutine, so the throw surfaces where the task is awaited.
    co_return;
}

QCoro::Task<> NessunKeywordSpotter::ferma()
{
    senzaGestore(kFerma);
    co_return;
}

} // namespace haccp
