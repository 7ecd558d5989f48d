/*
 * Keeps a keyword spotter listening only while the listener is enabled, not paused and the
 * application is in the foreground. Every change of those three inputs goes through `aggiorna`,
 * which spawns `avvia` or `ferma`. `m_avvio` keeps a second start from beginning while one is
 * still awaiting. `avvia` asks for the microphone and gets the model folder from `modello`, which
 * downloads, checks the SHA-256, unpacks and marks the model ready. It then reads the phrase
 * grammar once and starts the spotter. Listening state and download progress reach observers
 * through `changed`.
 */
#include "features/voce/ehi_ulma.h"

#include "core/platform/clock.h"
#include "core/platform/keyword_spotter.h"
#include "core/platform/microphone_permission.h"
#include "core/platform/model_downloader.h"
#include "core/platform/platform.h"
#include "core/utils/app_log.h"
#include "core/utils/async.h"
#include "core/utils/zip_package.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QRegularExpression>
#include <QSaveFile>

#ifndef HACCP_VOICE_MODEL_URL
#define HACCP_VOICE_MODEL_URL ""
#endif
#ifndef HACCP_VOICE_MODEL_SHA256
#define HACCP_VOICE_MODEL_SHA256 ""
#endif

namespace haccp {

namespace {

// Tag under which this listener's failures are written to the application log.
const QString kTag = QStringLiteral("EhiUlma");

// A failure of the model download or unpacking; it only reaches the log.
class ModelloError : public AppError {
public:
    using AppError::AppError;
};

// Returns the raw 32-byte SHA-256 digest, which is compared with the pinned hex string after
// `fromHex`. A file that cannot be opened or read throws, so the download counts as failed.
QByteArray impronta(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ModelloError(QStringLiteral("Archivio del modello non leggibile: %1").arg(file.errorString()));
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        throw ModelloError(QStringLiteral("Archivio del modello non leggibile"));
    return hash.result();
}

// Unpacks into a scratch folder and moves the model into place only once all of it is there,
// so an interrupted unpacking never leaves a half model where the spotter would look.
void scompatta(const QString &archivio, const QDir &base, const QString &cartella)
{
    // A scratch folder left by an earlier interrupted run is wiped first, so stale files never mix
    // with the new archive's contents.
    const QString scratch = base.filePath(QStringLiteral(".scompatta"));
    QDir(scratch).removeRecursively();
    if (!QDir().mkpath(scratch))
        throw ModelloError(QStringLiteral("Impossibile creare la cartella %1").arg(QDir::toNativeSeparators(scratch)));
    try {
        extractPackage(archivio, scratch);
        const QString estratta = QDir(scratch).filePath(QString::fromLatin1(EhiUlma::kCartellaModello));
        if (!QFileInfo(estratta).isDir())
            throw ModelloError(QStringLiteral("L'archivio non contiene la cartella %1").arg(QString::fromLatin1(EhiUlma::kCartellaModello)));
        // The previous model folder is removed first so the rename finds no existing target at the
        // destination.
        QDir(cartella).removeRecursively();
        if (!QDir().rename(estratta, cartella))
            throw ModelloError(QStringLiteral("Impossibile spostare il modello in %1").arg(QDir::toNativeSeparators(cartella)));
    } catch (...) {
        // Any failure removes the scratch folder and rethrows the original error unchanged.
        QDir(scratch).removeRecursively();
        throw;
    }
    QDir(scratch).removeRecursively();
}

} // namespace

// The state-change hookup is made only when the application object is a QGuiApplication; under a
// plain QCoreApplication the app is treated as always active. The wake relay checks the callback
// because the shell may not have set it yet.
EhiUlma::EhiUlma(Servizi servizi, QObject *parent) : StateHolder(parent), m_servizi(std::move(servizi))
{
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::applicationStateChanged, this, &EhiUlma::alCambioStato);
    if (m_servizi.spotter) {
        connect(m_servizi.spotter, &KeywordSpotter::risveglio, this, [this] {
            if (m_alRisveglio)
                m_alRisveglio();
        });
    }
}

EhiUlma &EhiUlma::istanza()
{
    // Built once on first use. The services and the clock are heap objects that are never deleted,
    // so they live as long as the process.
    static EhiUlma *instance = [] {
        auto *clock = new SystemClock;
        return new EhiUlma(Servizi{
            new NessunKeywordSpotter,
            new DesktopMicrophonePermission,
            new HttpModelDownloader(*clock),
            systemAppSupportDir(),
            QString::fromUtf8(HACCP_VOICE_MODEL_URL),
            QString::fromUtf8(HACCP_VOICE_MODEL_SHA256),
        });
    }();
    return *instance;
}

void EhiUlma::setAbilitato(bool abilitato)
{
    // Setting the same value emits nothing and does not re-evaluate listening.
    if (m_abilitato == abilitato)
        return;
    m_abilitato = abilitato;
    emit changed();
    aggiorna();
}

void EhiUlma::pausa()
{
    // A counter rather than a flag, so that pauses can nest. After two `pausa` calls and one
    // `riprendi`, `m_pausa` is 1 and the spotter stays stopped.
    ++m_pausa;
    aggiorna();
}

void EhiUlma::riprendi()
{
    // The count never drops below zero. Otherwise an unmatched `riprendi` would make the next
    // `pausa` leave it at 0 and listening would resume.
    if (m_pausa > 0)
        --m_pausa;
    aggiorna();
}

void EhiUlma::alCambioStato(Qt::ApplicationState stato)
{
    // Every state other than active (inactive, suspended, hidden) counts as background.
    m_appAttiva = stato == Qt::ApplicationActive;
    aggiorna();
}

void EhiUlma::aggiorna()
{
    // A start on its way settles this itself when it ends.
    if (m_avvio)
        return;
    // Example: enabled, no pauses, app active while not listening gives a start; any one of them
    // false while listening gives a stop; otherwise nothing happens.
    const bool deveAscoltare = m_abilitato && m_pausa == 0 && m_appAttiva;
    if (deveAscoltare && !m_inAscolto)
        spawn(avvia());
    else if (!deveAscoltare && m_inAscolto)
        spawn(ferma());
}

QCoro::Task<> EhiUlma::avvia()
{
    QPointer<EhiUlma> self(this);
    // Set before the first suspension, so calls to `aggiorna` made while the permission or the
    // download is awaited return at once.
    m_avvio = true;
    bool avviato = false;
    try {
        if (!m_servizi.microfono || !m_servizi.spotter)
            throw ModelloError(QStringLiteral("Ascolto non disponibile"));
        const bool concesso = co_await m_servizi.microfono->concesso();
        // The object may have been destroyed during the await; from here no member may be touched.
        if (!self)
            co_return;
        // A refused permission is not an error: `avviato` stays false and the listener simply
        // reports that it is not listening.
        if (concesso) {
            const QString cartella = co_await modello();
            if (!self)
                co_return;
            const QString frasi = grammatica();
            co_await m_servizi.spotter->avvia(cartella, frasi, kSoglia);
            avviato = true;
        }
    } catch (...) {
        // The failure is only logged; below, listening is set to false.
        AppLog::riga(QStringLiteral("avvio fallito: ") + describeException(std::current_exception()), kTag);
    }
    if (!self)
        co_return;
    // Cleared before `aggiorna` runs again, otherwise that call would return at its first check.
    m_avvio = false;
    setInAscolto(avviato);
    // Paused or sent to the background while starting: stop again. A failed start is not retried
    // until something changes, so a refused permission cannot loop.
    if (avviato)
        aggiorna();
}

QCoro::Task<> EhiUlma::ferma()
{
    // Marked as not listening before the native stop is awaited, so a later `aggiorna` does not
    // spawn a second stop.
    setInAscolto(false);
    try {
        if (m_servizi.spotter)
            co_await m_servizi.spotter->ferma();
    } catch (...) {
        // No native side, or it refused: nothing listens either way.
    }
}

QString EhiUlma::grammatica()
{
    // The result is cached only after a successful read. A read failure throws every time, so the
    // next start tries again.
    if (!m_grammatica) {
        QFile file(QString::fromLatin1(kVocabolario));
        if (!file.open(QIODevice::ReadOnly))
            throw ModelloError(QStringLiteral("Vocabolario non leggibile"));
        m_grammatica = grammaticaDa(QString::fromUtf8(file.readAll()));
    }
    return *m_grammatica;
}

QString EhiUlma::grammaticaDa(const QString &vocabolario)
{
    // The wake phrases come first. Vocabulary lines are trimmed, and blank lines and a duplicate
    // "ulma" are skipped. "[unk]" closes the list. Example: "etichette\n\nulma\n carica " gives
    // ["ehi ulma","hey ulma","ok ulma","ulma","etichette","carica","[unk]"].
    QJsonArray frasi{QStringLiteral("ehi ulma"), QStringLiteral("hey ulma"), QStringLiteral("ok ulma"), QStringLiteral("ulma")};
    for (const QString &riga : vocabolario.split(u'\n')) {
        const QString frase = riga.trimmed();
        if (!frase.isEmpty() && frase != QLatin1String("ulma"))
            frasi.append(frase);
    }
    frasi.append(QStringLiteral("[unk]"));
    return QString::fromUtf8(QJsonDocument(frasi).toJson(QJsonDocument::Compact));
}

QCoro::Task<QString> EhiUlma::modello()
{
    const QDir base(m_servizi.cartellaSupporto + QStringLiteral("/vosk"));
    // The marker is written only after the model folder is in place, so its presence alone means
    // the model is ready and nothing is fetched.
    const QString marcatore = base.filePath(QStringLiteral(".pronto"));
    const QString cartella = base.filePath(QString::fromLatin1(kCartellaModello));
    if (QFileInfo::exists(marcatore))
        co_return cartella;

    // Code and data fetched from outside are used only from a pinned https address and when
    // they are exactly the archive that was pinned.
    const QUrl indirizzo(m_servizi.indirizzoModello, QUrl::StrictMode);
    // Checked before any network use: an unparsable address, one that is not https, or one without
    // a host stops the start here.
    if (!indirizzo.isValid() || indirizzo.scheme() != QLatin1String("https") || indirizzo.host().isEmpty())
        throw ModelloError(QStringLiteral("Indirizzo del modello vocale mancante o non https"));
    // Exactly 64 hex digits, the length of a 32-byte SHA-256 written in hex.
    static const QRegularExpression esadecimale(QStringLiteral("^[0-9a-fA-F]{64}$"));
    if (!esadecimale.match(m_servizi.sha256Modello).hasMatch())
        throw ModelloError(QStringLiteral("Impronta SHA-256 del modello vocale mancante"));
    const QByteArray attesa = QByteArray::fromHex(m_servizi.sha256Modello.toLatin1());
    if (!m_servizi.downloader)
        throw ModelloError(QStringLiteral("Download non disponibile"));
    if (!QDir().mkpath(base.path()))
        throw ModelloError(QStringLiteral("Impossibile creare la cartella %1").arg(QDir::toNativeSeparators(base.path())));

    QPointer<EhiUlma> self(this);
    // Values taken before the first co_await, so the rest of the download does not read them again
    // from the object.
    const QString fonte = m_servizi.indirizzoModello;
    ModelDownloader &downloader = *m_servizi.downloader;
    const QString archivio = base.filePath(QStringLiteral("modello.zip"));
    setProgresso(0.0);
    std::exception_ptr failure;
    try {
        // Progress is reported only while the object lives and the total size is known. Example:
        // 5,000,000 of 20,000,000 bytes gives 0.25.
        const DownloadProgress progresso = [self](qint64 ricevuti, qint64 totale) {
            if (self && totale > 0)
                self->setProgresso(static_cast<double>(ricevuti) / static_cast<double>(totale));
        };
        co_await downloader.scarica(indirizzo, archivio, progresso);
        if (!self)
            throw ModelloError(QStringLiteral("Ascolto chiuso durante il download"));
        if (impronta(archivio) != attesa)
            throw ModelloError(QStringLiteral("L'archivio del modello vocale non corrisponde all'impronta attesa"));
        scompatta(archivio, base, cartella);
        QFile::remove(archivio);
        QSaveFile pronto(marcatore);
        // QSaveFile writes the marker under a temporary name and renames it on commit, so a
        // half-written marker is never seen as ready.
        if (!pronto.open(QIODevice::WriteOnly) || pronto.write(fonte.toUtf8()) < 0 || !pronto.commit())
            throw ModelloError(QStringLiteral("Impossibile scrivere %1").arg(QDir::toNativeSeparators(marcatore)));
    } catch (...) {
        // The error is held so that the progress can be cleared before it is rethrown to `avvia`.
        failure = std::current_exception();
        // An archive that failed is never kept: the next start downloads again.
        QFile::remove(archivio);
    }
    // Progress returns to none after success and after failure alike, so a progress bar never
    // stays stuck.
    if (self)
        setProgresso(std::nullopt);
    if (failure)
        std::rethrow_exception(failure);
    co_return cartella;
}

void EhiUlma::setInAscolto(bool inAscolto)
{
    // Emits `changed` only on a real change.
    if (m_inAscolto == inAscolto)
        return;
    m_inAscolto = inAscolto;
    emit changed();
}

void EhiUlma::setProgresso(std::optional<double> progresso)
{
    // Same guard as for listening: repeated values emit nothing.
    if (m_progressoModello == progresso)
        return;
    m_progressoModello = progresso;
    emit changed();
}

} // namespace haccp
