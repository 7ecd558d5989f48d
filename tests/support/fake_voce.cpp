/*
 * The spotter records each call and its arguments, can be held until rilascia emits rilasciato,
 * then fails or starts listening; the downloader writes the test's bytes to the destination in two
 * halves with a progress report after each.
 */
#include "support/fake_voce.h"

#include "core/utils/async.h"

#include <QFile>
#include <QPointer>

namespace haccp::test {

QCoro::Task<> FakeKeywordSpotter::avvia(QString modelloDato, QString grammaticaData, double sogliaData)
{
    chiamate.append(QString::fromLatin1(kAvvia));
    modello = modelloDato;
    grammatica = grammaticaData;
    soglia = sogliaData;
    if (trattieni) {
        // The guard ends a held start quietly if the spotter is destroyed while it waits.
        QPointer<FakeKeywordSpotter> self(this);
        co_await nextSignal(this, &FakeKeywordSpotter::rilasciato);
        if (!self)
            co_return;
    }
    if (fallisce)
        throw PlatformChannelError(QStringLiteral("avvia rifiutato"));
    inAscolto = true;
}

QCoro::Task<> FakeKeywordSpotter::ferma()
{
    chiamate.append(QString::fromLatin1(kFerma));
    inAscolto = false;
    co_return;
}

QCoro::Task<> FakeModelDownloader::scarica(QUrl url, QString destinazione, DownloadProgress progresso)
{
    richieste.append(url);
    QFile file(destinazione);
    if (!file.open(QIODevice::WriteOnly))
        throw DownloadError(QStringLiteral("Impossibile scrivere %1").arg(destinazione));
    // With 5 bytes the first half is 2 bytes, reported as 2 of 5, then 5 of 5.
    const qint64 meta = contenuto.size() / 2;
    file.write(contenuto.left(meta));
    progresso(meta, contenuto.size());
    if (aMeta)
        aMeta();
    file.write(contenuto.mid(meta));
    progresso(contenuto.size(), contenuto.size());
    co_return;
}

} // namespace haccp::test
