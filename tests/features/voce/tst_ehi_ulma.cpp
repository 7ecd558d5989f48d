/*
 * Tests the wake-phrase listener EhiUlma by building it against fake keyword-spotter,
 * microphone-permission and model-downloader services rooted in a temporary folder. Each test
 * drives the listener through enabling, nested pauses, app-state changes, wake events and model
 * downloads, then checks the calls the fakes recorded. Starting is asynchronous, so the tests poll
 * with a timeout or call settle() before asserting that something did not happen. The last test
 * uses the real desktop implementations, including a streaming download from a loopback server.
 */
#include "features/voce/ehi_ulma.h"

#include "core/platform/keyword_spotter.h"
#include "core/platform/microphone_permission.h"
#include "core/platform/model_downloader.h"
#include "dev_server.h"
#include "support/fake_voce.h"
#include "support/test_platform.h"
#include "update_files.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace haccp;
using namespace haccp::test;

namespace {

// Name of the model folder: archives must hold their files under it, and the listener reports
// vosk/<this name> as the model path.
const QString kModello = QString::fromLatin1(EhiUlma::kCartellaModello);
// An https address; the refused-model rows show that http or empty addresses fail with no
// download, and the download test expects this exact text inside the .pronto marker.
const QString kIndirizzo = QStringLiteral("https://modelli.example/vosk-model-small-it-0.22.zip");

// Hex SHA-256 of the bytes, used as the pin handed to the listener so that a matching archive
// passes its hash check.
QString sha256(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Both entries sit under the model folder, so unpacking gives exactly am/final.mdl and
// conf/model.conf beneath it.
QByteArray archivioBuono()
{
    return devserver::zipArchive({{kModello + QStringLiteral("/am/final.mdl"), QByteArray("modello")},
                                  {kModello + QStringLiteral("/conf/model.conf"), QByteArray("--sample-frequency=16000")}});
}

// Every file under `folder`, relative to it.
QStringList fileSotto(const QString &folder)
{
    QStringList files;
    // Hidden is needed so the .pronto marker shows up, and Subdirectories reaches the nested model
    // files; a missing or empty folder yields an empty list, which the refusal test relies on.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(QDir(folder).relativeFilePath(it.next()));
    // Sorted so comparisons with expected lists do not depend on iteration order.
    files.sort();
    return files;
}

void diventa(Qt::ApplicationState stato)
{
    // Emitting the signal directly on the application object stands in for a real lifecycle
    // change, so the listener reacts as if the app moved between background and foreground.
    emit qGuiApp->applicationStateChanged(stato);
}

// One listener with its own fakes and folder. ulma is declared last, so it is destroyed first,
// before the fakes whose addresses it was given.
struct Ascolto {
    QTemporaryDir dir;
    FakeKeywordSpotter spotter;
    FakeMicrophonePermission microfono;
    FakeModelDownloader downloader;
    std::unique_ptr<EhiUlma> ulma;

    // Without an explicit pin the archive's own hash is used, so only the refusal rows that pass
    // one can make the hash check fail.
    explicit Ascolto(QByteArray archivio = archivioBuono(), QString indirizzo = kIndirizzo, std::optional<QString> impronta = {})
    {
        // Set before the listener is built, so any download it starts serves this archive.
        downloader.contenuto = archivio;
        ulma = std::make_unique<EhiUlma>(EhiUlma::Servizi{&spotter, &microfono, &downloader, supporto(), indirizzo,
                                                          impronta.value_or(sha256(archivio))});
    }
    [[nodiscard]] QString supporto() const { return dir.filePath(QStringLiteral("support")); }
    // The model unpacks here, as vosk/<kModello>.
    [[nodiscard]] QString vosk() const { return supporto() + QStringLiteral("/vosk"); }
    // Enables the listener and waits until the spotter runs.
    void avviato()
    {
        ulma->setAbilitato(true);
        // Enabling goes through the permission request and the spotter start asynchronously, hence
        // the polling wait.
        QTRY_VERIFY_WITH_TIMEOUT(ulma->inAscolto(), 5000);
    }
};

} // namespace

class TestEhiUlma : public QObject {
    Q_OBJECT

private slots:
    void startsWithModelGrammarAndThreshold();
    void pausesNestAndResumeOnce();
    void backgroundStopsAndForegroundRestarts();
    void aPauseDuringTheStartStopsItAfter();
    void missingPermissionOrRefusedStartStaysIdle();
    void wakePhraseCallsTheCallback();
    void disabledListenerMakesNoCall();
    void grammarHoldsUlmaOnce();
    void assetGrammar();
    void modelDownloadsOnceAndUnpacks();
    void modelRefused_data();
    void modelRefused();
    void realFaces();
};

void TestEhiUlma::startsWithModelGrammarAndThreshold()
{
    Ascolto a;
    a.avviato();
    // A single start: one avvia, the unpacked model path, threshold 0.5, a JSON grammar that opens
    // with "ehi ulma" and ends with "[unk]", and exactly one permission request.
    QCOMPARE(a.spotter.chiamate, QStringList{QStringLiteral("avvia")});
    QCOMPARE(a.spotter.modello, a.vosk() + u'/' + kModello);
    QCOMPARE(a.spotter.soglia, 0.5);
    const QJsonArray frasi = QJsonDocument::fromJson(a.spotter.grammatica.toUtf8()).array();
    QCOMPARE(frasi.first().toString(), QStringLiteral("ehi ulma"));
    QCOMPARE(frasi.last().toString(), QStringLiteral("[unk]"));
    QCOMPARE(a.microfono.domande, 1);
}

void TestEhiUlma::pausesNestAndResumeOnce()
{
    Ascolto a;
    // A resume with no pause before it leaves the count at 0 instead of making it negative.
    a.ulma->riprendi();
    QCOMPARE(a.ulma->pause(), 0);
    a.avviato();

    // Two pauses need two resumes: after the first resume the spotter stays stopped, and only one
    // ferma is issued for both pauses.
    a.ulma->pausa();
    a.ulma->pausa();
    QTRY_VERIFY_WITH_TIMEOUT(!a.spotter.inAscolto, 5000);
    QVERIFY(!a.ulma->inAscolto());
    a.ulma->riprendi();
    settle();
    QVERIFY(!a.spotter.inAscolto);
    QCOMPARE(a.spotter.chiamate, (QStringList{QStringLiteral("avvia"), QStringLiteral("ferma")}));

    // The second resume brings the count back to 0 and restarts listening.
    a.ulma->riprendi();
    QTRY_VERIFY_WITH_TIMEOUT(a.spotter.inAscolto && a.ulma->inAscolto(), 5000);
    QCOMPARE(a.ulma->pause(), 0);
}

void TestEhiUlma::backgroundStopsAndForegroundRestarts()
{
    Ascolto a;
    a.avviato();
    // Leaving the foreground stops the spotter even with no pause held.
    diventa(Qt::ApplicationInactive);
    QTRY_VERIFY_WITH_TIMEOUT(!a.spotter.inAscolto && !a.ulma->inAscolto(), 5000);
    diventa(Qt::ApplicationActive);
    QTRY_VERIFY_WITH_TIMEOUT(a.spotter.inAscolto && a.ulma->inAscolto(), 5000);
    // Paused in the background: the foreground alone does not restart it.
    a.ulma->pausa();
    diventa(Qt::ApplicationHidden);
    diventa(Qt::ApplicationActive);
    QTRY_VERIFY_WITH_TIMEOUT(!a.spotter.inAscolto, 5000);
    settle();
    QVERIFY(!a.ulma->inAscolto());
    QCOMPARE(a.spotter.chiamate.count(QStringLiteral("avvia")), 2);
}

void TestEhiUlma::aPauseDuringTheStartStopsItAfter()
{
    Ascolto a;
    // trattieni holds the avvia call pending until rilascia, so the pauses below arrive while the
    // start is still in flight.
    a.spotter.trattieni = true;
    a.ulma->setAbilitato(true);
    QTRY_COMPARE_WITH_TIMEOUT(a.spotter.chiamate, QStringList{QStringLiteral("avvia")}, 5000);
    // The voice sheet opens while the spotter is still starting: it must not keep the microphone.
    a.ulma->pausa();
    a.ulma->pausa();
    a.spotter.rilascia();
    // Once the held start completes, the listener stops it straight away because the pause count
    // is 2.
    QTRY_COMPARE_WITH_TIMEOUT(a.spotter.chiamate, (QStringList{QStringLiteral("avvia"), QStringLiteral("ferma")}), 5000);
    QVERIFY(!a.ulma->inAscolto());
}

void TestEhiUlma::missingPermissionOrRefusedStartStaysIdle()
{
    Ascolto negato;
    // With permission denied the listener asks once and then neither starts the spotter nor
    // requests the model.
    negato.microfono.permesso = false;
    negato.ulma->setAbilitato(true);
    QTRY_COMPARE_WITH_TIMEOUT(negato.microfono.domande, 1, 5000);
    settle();
    QVERIFY(!negato.ulma->inAscolto());
    QVERIFY(negato.spotter.chiamate.isEmpty());
    QVERIFY(negato.downloader.richieste.isEmpty());

    Ascolto rifiutato;
    // A failed avvia leaves the listener idle, and it does not retry by itself.
    rifiutato.spotter.fallisce = true;
    rifiutato.ulma->setAbilitato(true);
    QTRY_COMPARE_WITH_TIMEOUT(rifiutato.spotter.chiamate, QStringList{QStringLiteral("avvia")}, 5000);
    settle();
    QVERIFY(!rifiutato.ulma->inAscolto());
    // Not retried on its own: the next change tries again.
    rifiutato.spotter.fallisce = false;
    // A pause followed by a resume is a state change, so it tries again, giving avvia a count of
    // 2.
    rifiutato.ulma->pausa();
    rifiutato.ulma->riprendi();
    QTRY_VERIFY_WITH_TIMEOUT(rifiutato.ulma->inAscolto(), 5000);
    QCOMPARE(rifiutato.spotter.chiamate.count(QStringLiteral("avvia")), 2);
}

void TestEhiUlma::wakePhraseCallsTheCallback()
{
    Ascolto a;
    int risvegli = 0;
    a.ulma->setAlRisveglio([&risvegli] { ++risvegli; });
    a.avviato();
    // senti stands in for the spotter hearing the phrase, which must reach the callback exactly
    // once.
    a.spotter.senti();
    QCOMPARE(risvegli, 1);
}

void TestEhiUlma::disabledListenerMakesNoCall()
{
    // As on Windows: nothing enables the listener, so a voice sheet opening and closing changes nothing.
    Ascolto a;
    // inizia on its own does not enable the listener, so the pauses, resumes and activation below
    // must ask nothing and start nothing.
    test::await(a.ulma->inizia());
    a.ulma->pausa();
    a.ulma->riprendi();
    diventa(Qt::ApplicationActive);
    settle();
    QVERIFY(!a.ulma->inAscolto());
    QVERIFY(a.spotter.chiamate.isEmpty());
    QCOMPARE(a.microfono.domande, 0);
    QVERIFY(a.downloader.richieste.isEmpty());
}

void TestEhiUlma::grammarHoldsUlmaOnce()
{
    // Lines are trimmed and blank ones dropped, and CRLF is handled. The duplicate "ulma" lines
    // are merged with the fixed "ulma" at the head, so the order is the four fixed phrases, then
    // "etichette", "carica" and "fine abbattimento", then "[unk]".
    const QString grammatica = EhiUlma::grammaticaDa(QStringLiteral("etichette\n\n  ulma  \n   \ncarica\r\nulma\nfine abbattimento\n"));
    QCOMPARE(grammatica, QStringLiteral(R"(["ehi ulma","hey ulma","ok ulma","ulma","etichette","carica","fine abbattimento","[unk]"])"));
}

void TestEhiUlma::assetGrammar()
{
    Ascolto a;
    a.avviato();
    // The grammar built from the bundled list must keep "ulma" once, contain no empty phrase and
    // include the sample phrases below.
    const QJsonArray frasi = QJsonDocument::fromJson(a.spotter.grammatica.toUtf8()).array();
    QStringList testi;
    for (const QJsonValue &f : frasi)
        testi.append(f.toString());
    QCOMPARE(testi.count(QStringLiteral("ulma")), 1);
    QVERIFY(!testi.contains(QString()));
    for (const QString &parola : {QStringLiteral("cosa cucino"), QStringLiteral("fine abbattimento"), QStringLiteral("scadenza"),
                                  QStringLiteral("ricetta")})
        QVERIFY2(testi.contains(parola), qPrintable(parola));
}

void TestEhiUlma::modelDownloadsOnceAndUnpacks()
{
    Ascolto a;
    QList<std::optional<double>> visti;
    // aMeta runs partway through the fake download, so progress must then be strictly between 0
    // and 1, and it is cleared to nullopt once finished.
    a.downloader.aMeta = [&] { visti.append(a.ulma->progressoModello()); };

    const QString cartella = test::await(a.ulma->modello());
    QCOMPARE(cartella, a.vosk() + u'/' + kModello);
    QCOMPARE(visti.size(), 1);
    QVERIFY(visti.first() && *visti.first() > 0 && *visti.first() < 1);
    QCOMPARE(a.ulma->progressoModello(), std::nullopt);
    // After unpacking, vosk holds the model tree and a .pronto marker that records the address it
    // came from.
    QCOMPARE(fileSotto(a.vosk()), (QStringList{QStringLiteral(".pronto"), kModello + QStringLiteral("/am/final.mdl"),
                                               kModello + QStringLiteral("/conf/model.conf")}));
    QFile pronto(a.vosk() + QStringLiteral("/.pronto"));
    QVERIFY(pronto.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(pronto.readAll()), kIndirizzo);

    // Ready: the next start reuses it.
    QCOMPARE(test::await(a.ulma->modello()), cartella);
    QCOMPARE(a.downloader.richieste, QList<QUrl>{QUrl(kIndirizzo)});
}

void TestEhiUlma::modelRefused_data()
{
    QTest::addColumn<QByteArray>("archivio");
    QTest::addColumn<QString>("indirizzo");
    QTest::addColumn<QString>("impronta");
    QTest::addColumn<bool>("scaricato");
    const QByteArray buono = archivioBuono();
    // scaricato says whether a request should be made before the refusal. A wrong hash is only
    // caught after downloading.
    QTest::newRow("wrong hash") << buono << kIndirizzo << sha256("altro") << true;
    // The pin matches these archives, so only the entry checks stand between them and the disk.
    const QByteArray risalita = devserver::zipArchive({{kModello + QStringLiteral("/a.txt"), "a"}, {QStringLiteral("../x"), "fuori"}});
    QTest::newRow("entry ../x") << risalita << kIndirizzo << sha256(risalita) << true;
    // The process id keeps this absolute target unique, so the check after the refusal cannot see
    // a file left by another run.
    const QString assoluto = QDir::tempPath() + QStringLiteral("/ehi-ulma-assoluto-") + QString::number(QCoreApplication::applicationPid());
    const QByteArray assoluta = devserver::zipArchive({{kModello + QStringLiteral("/a.txt"), "a"}, {assoluto, "fuori"}});
    QTest::newRow("absolute entry") << assoluta << kIndirizzo << sha256(assoluta) << true;
    // The hash matches, but there is no kModello folder to return.
    const QByteArray senzaModello = devserver::zipArchive({{QStringLiteral("altro/a.txt"), "a"}});
    QTest::newRow("no model folder inside") << senzaModello << kIndirizzo << sha256(senzaModello) << true;
    // An http address, an empty address or an empty pin is refused before any request is made.
    QTest::newRow("http address") << buono << QStringLiteral("http://modelli.example/m.zip") << sha256(buono) << false;
    QTest::newRow("no address") << buono << QString() << sha256(buono) << false;
    QTest::newRow("no hash") << buono << kIndirizzo << QString() << false;
}

void TestEhiUlma::modelRefused()
{
    QFETCH(QByteArray, archivio);
    QFETCH(QString, indirizzo);
    QFETCH(QString, impronta);
    QFETCH(bool, scaricato);
    Ascolto a(archivio, indirizzo, impronta);
    // Every row must throw AppError and leave no progress behind.
    QVERIFY_THROWS_EXCEPTION(AppError, test::await(a.ulma->modello()));
    QCOMPARE(a.downloader.richieste.size(), scaricato ? 1 : 0);
    QCOMPARE(a.ulma->progressoModello(), std::nullopt);
    // Nothing kept, nothing outside "vosk".
    QCOMPARE(fileSotto(a.vosk()), QStringList{});
    // The whole temporary folder must be empty, so the downloaded archive and any partial
    // unpacking are removed too.
    QCOMPARE(fileSotto(a.dir.path()), QStringList{});
    QVERIFY(!QFileInfo::exists(a.supporto() + QStringLiteral("/x")));
    QVERIFY(!QFileInfo::exists(QDir::tempPath() + QStringLiteral("/ehi-ulma-assoluto-") + QString::number(QCoreApplication::applicationPid())));

    // The listener stays idle and clears the progress.
    a.ulma->setAbilitato(true);
    QTRY_COMPARE_WITH_TIMEOUT(a.microfono.domande, 1, 5000);
    settle();
    QVERIFY(!a.ulma->inAscolto());
    QVERIFY(a.spotter.chiamate.isEmpty());
}

void TestEhiUlma::realFaces()
{
    // No native spotter here: both calls fail, as a channel without a handler does.
    NessunKeywordSpotter spotter;
    QVERIFY_THROWS_EXCEPTION(PlatformChannelError, test::await(spotter.avvia(QString(), QString(), 0.5)));
    QVERIFY_THROWS_EXCEPTION(PlatformChannelError, test::await(spotter.ferma()));
    DesktopMicrophonePermission microfono;
    QVERIFY(!test::await(microfono.concesso()));

    // The streaming download, on loopback.
    devserver::DevServer server;
    server.listen();
    devserver::DevServer::Scripted scripted;
    scripted.rawBody = archivioBuono();
    server.script(QStringLiteral("GET"), QStringLiteral("/m.zip"), scripted);
    TestPlatform platform;
    // The real downloader, given the test platform's clock, writes the streamed body to the target
    // file and reports progress.
    HttpModelDownloader downloader(platform.clock());
    QTemporaryDir dir;
    qint64 ultimo = 0;
    test::await(downloader.scarica(QUrl(server.baseUrl() + QStringLiteral("/api/m.zip")), dir.filePath(QStringLiteral("m.zip")),
                                   [&ultimo](qint64 ricevuti, qint64) { ultimo = ricevuti; }));
    QFile scaricato(dir.filePath(QStringLiteral("m.zip")));
    QVERIFY(scaricato.open(QIODevice::ReadOnly));
    QCOMPARE(scaricato.readAll(), archivioBuono());
    // The progress callback must have seen a positive byte count.
    QVERIFY(ultimo > 0);

    // The process-wide listener is idle and never enabled by the program.
    QVERIFY(!EhiUlma::istanza().abilitato());
    QVERIFY(!EhiUlma::istanza().inAscolto());
}

QTEST_MAIN(TestEhiUlma)
#include "tst_ehi_ulma.moc"
