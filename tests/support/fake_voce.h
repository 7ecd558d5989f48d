#pragma once

#include "core/platform/keyword_spotter.h"
#include "core/platform/microphone_permission.h"
#include "core/platform/model_downloader.h"

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <QUrl>

namespace haccp::test {

// A keyword spotter that records its calls ("avvia" with its arguments, "ferma"). A start can be
// held until the test releases it, to act while it is on its way.
class FakeKeywordSpotter final : public KeywordSpotter {
    Q_OBJECT
public:
    using KeywordSpotter::KeywordSpotter;

    QCoro::Task<> avvia(QString modello, QString grammatica, double soglia) override;
    QCoro::Task<> ferma() override;

    // Ends a held start.
    void rilascia() { emit rilasciato(); }
    // Reports a wake phrase as the native side would.
    void senti() { emit risveglio(); }

    QStringList chiamate;
    QString modello;
    QString grammatica;
    double soglia = 0;
    bool inAscolto = false;
    bool trattieni = false;
    bool fallisce = false;

signals:
    void rilasciato();
};

class FakeMicrophonePermission final : public MicrophonePermission {
public:
    QCoro::Task<bool> concesso() override
    {
        ++domande;
        co_return permesso;
    }
    bool permesso = true;
    int domande = 0;
};

// "Downloads" the test's bytes: writes them to the destination in two halves, reporting the
// progress of each.
class FakeModelDownloader final : public ModelDownloader {
public:
    QCoro::Task<> scarica(QUrl url, QString destinazione, DownloadProgress progresso) override;
    QByteArray contenuto;
    QList<QUrl> richieste;
    // Runs between the two halves, while the download is on its way.
    std::function<void()> aMeta;
};

} // namespace haccp::test
