/*
 * Keeps the program up to date on Windows. checkForUpdate asks the server's public version
 * endpoint, compares its versionCode with the build number compiled in, and hands an offer to
 * UpdateDialogs. An accepted offer downloads either a setup .exe or a zip package into a private
 * temporary folder, checks code signatures, and then launches the installer or a batch script
 * before the program exits. m_checking and m_dialogShown keep checks from overlapping or
 * repeating. Every coroutine holds QPointer guards and stops on resume if the service or the
 * widget is gone.
 */
#include "core/update/update_service.h"

#include "core/api/api_client.h"
#include "core/api/body_limits.h"
#include "core/auth/auth_storage.h"
#include "core/platform/platform.h"
#include "core/router/window_lookup.h"
#include "core/state/state_scope.h"
#include "core/update/update_package.h"
#include "core/utils/async.h"
#include "core/utils/download.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <qcoronetworkreply.h>

namespace haccp {

namespace {

// kZipFailed is also the prefix for a failure to open the browser, whichever install path led
// there.
const QString kCheckFailed = QStringLiteral("[Update] Check fallito: ");
const QString kSetupFailed = QStringLiteral("[Update] Errore setup Windows: ");
const QString kZipFailed = QStringLiteral("[Update] Errore Windows: ");

void logLine(const QString &line)
{
    qWarning().noquote() << line;
}

QString typeError(const QString &key, const QString &expected)
{
    return QStringLiteral("\"%1\" non è %2").arg(key, expected);
}

// A missing or null key gives nullopt, so the caller keeps its default. Any non-string value, such
// as a number, throws ParseError naming the key.
std::optional<QString> textOf(const QJsonObject &json, const QString &key)
{
    const QJsonValue value = json.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        throw ParseError(typeError(key, QStringLiteral("un testo")));
    return value.toString();
}

// 0 when there was no HTTP answer at all, for instance after an abort or a network failure.
int statusOf(QNetworkReply *reply)
{
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

struct PlainAnswer {
    int status = 0;
    QByteArray body;
};

// A GET with no sign-in headers, given up after `timeoutMs` of the clock's time.
QCoro::Task<PlainAnswer> plainGet(Clock &clock, QUrl url, int timeoutMs)
{
    // The manager lives in this coroutine's frame and serves this single request.
    QNetworkAccessManager nam;
    QNetworkReply *reply = nam.get(QNetworkRequest(url));
    // The guard gathers the body under the JSON size limit; a TooLarge trip is turned into an
    // error below.
    BodyGuard guard(clock, reply, body_limits::kJson);
    bool timedOut = false;
    std::unique_ptr<AppTimer> timer(clock.createTimer(nullptr));
    timer->setSingleShot(true);
    // Aborting makes the reply finish, which resumes the wait below; the flag tells this case
    // apart from an ordinary transport failure.
    QObject::connect(timer.get(), &AppTimer::timeout, reply, [&timedOut, reply] {
        timedOut = true;
        reply->abort();
    });
    timer->start(timeoutMs);
    // A reply already finished has emitted finished, and waiting for that signal again would never
    // resume.
    if (!reply->isFinished())
        co_await nextSignal(reply, &QNetworkReply::finished);
    // Stopped at once so the timer cannot fire against a finished reply.
    timer->stop();
    if (timedOut)
        throw TimeoutError(QStringLiteral("nessuna risposta entro %1 secondi").arg(timeoutMs / 1000));
    if (guard.tripped() == BodyGuard::Trip::TooLarge)
        throw AppError(BodyGuard::tooLargeSentence());
    const int status = statusOf(reply);
    // Status 0 means no HTTP answer; the address in the error drops its query.
    if (status == 0)
        throwTransportError(reply, url.toString(QUrl::RemoveQuery));
    // Any HTTP status, 404 or 500 included, comes back as data; the caller decides what it means.
    co_return PlainAnswer{status, guard.takeBody()};
}

} // namespace

// ---- AppVersionInfo ----

AppVersionInfo AppVersionInfo::fromJson(const QJsonObject &json)
{
    // Every key is optional: missing or null leaves the default, and a value of the wrong type
    // throws ParseError.
    AppVersionInfo info;
    const QJsonValue code = json.value(QStringLiteral("versionCode"));
    if (!code.isUndefined() && !code.isNull()) {
        const double number = code.toDouble();
        // Only an integral JSON number within ±9e15 is taken, which keeps it exact in a double. 42
        // and 42.0 pass; 42.5, "42" and 1e16 throw.
        if (!code.isDouble() || std::floor(number) != number || std::abs(number) > 9.0e15)
            throw ParseError(typeError(QStringLiteral("versionCode"), QStringLiteral("un numero intero")));
        info.versionCode = static_cast<qint64>(number);
    }
    info.versionName = textOf(json, QStringLiteral("versionName")).value_or(QString());
    info.windowsSetupUrl = textOf(json, QStringLiteral("windowsSetupUrl")).value_or(QString());
    info.windowsZipUrl = textOf(json, QStringLiteral("windowsZipUrl")).value_or(QString());
    // apkUrl alone stays optional; the other texts turn an absent value into an empty string.
    info.apkUrl = textOf(json, QStringLiteral("apkUrl"));
    const QJsonValue force = json.value(QStringLiteral("forceUpdate"));
    if (!force.isUndefined() && !force.isNull()) {
        if (!force.isBool())
            throw ParseError(typeError(QStringLiteral("forceUpdate"), QStringLiteral("un valore vero/falso")));
        info.forceUpdate = force.toBool();
    }
    info.releaseNotes = textOf(json, QStringLiteral("releaseNotes")).value_or(QString());
    return info;
}

// Version and build number compiled into the program.
InstalledPackage InstalledPackage::current()
{
    return {QStringLiteral(HACCP_APP_VERSION), QStringLiteral(HACCP_BUILD_NUMBER)};
}

// ---- UpdateProgress ----

void UpdateProgress::setMessage(const QString &message)
{
    // changed is emitted only on a real change, so repeated equal messages cost nothing.
    if (message == m_message)
        return;
    m_message = message;
    emit changed();
}

void UpdateProgress::setValue(double value)
{
    // Clamped before comparing: 1.3 becomes 1, and -0.2 becomes 0.
    value = std::clamp(value, 0.0, 1.0);
    if (value == m_value)
        return;
    m_value = value;
    emit changed();
}

// Only the first call closes and signals, returning true; later calls return false and emit
// nothing.
bool UpdateProgress::close()
{
    if (m_closed)
        return false;
    m_closed = true;
    emit changed();
    return true;
}

// ---- UpdateService ----

UpdateService::UpdateService(StateScope &scope, std::unique_ptr<UpdateDialogs> dialogs, QObject *parent)
    : QObject(parent), m_scope(scope), m_platform(scope.platform()), m_dialogs(std::move(dialogs)),
      m_installed(InstalledPackage::current())
{
    setObjectName(QStringLiteral("updateService"));
}

UpdateService::~UpdateService() = default;

UpdateService *UpdateService::of(const QWidget *context)
{
    // The service is found by walking up from `context`, so it is null where no window above holds
    // one.
    return findAbove<UpdateService>(context);
}

QCoro::Task<> UpdateService::checkForUpdate(QWidget *context)
{
    // One check at a time, and none at all once an offer has been made in this run, since
    // m_dialogShown is never cleared here.
    if (m_checking || m_dialogShown)
        co_return;
    m_checking = true;
    // The service or the calling screen may be destroyed during any await; these guards are tested
    // at each resume.
    QPointer<UpdateService> self(this);
    QPointer<QWidget> screen(context);
    std::optional<UpdateOffer> offer;
    try {
        QString base = m_scope.authStorage().serverBase();
        if (base.endsWith(u'/'))
            base.chop(1);
        const PlainAnswer answer =
            co_await plainGet(*m_platform.clock, QUrl(base + QStringLiteral("/api/public/app-version")), kCheckTimeoutMs);
        if (!self)
            co_return;
        // Any other status is ignored without a log line and without an offer.
        if (answer.status == 200) {
            QJsonParseError error{};
            const QJsonDocument document = QJsonDocument::fromJson(answer.body, &error);
            if (error.error != QJsonParseError::NoError || !document.isObject())
                throw ParseError(QStringLiteral("risposta non è un oggetto JSON"));
            const AppVersionInfo info = AppVersionInfo::fromJson(document.object());
            bool readable = false;
            // An unreadable build number counts as 0, so any positive versionCode is offered. With
            // build "57" and versionCode 58, the offer is made.
            qint64 installed = m_installed.buildNumber.toLongLong(&readable);
            if (!readable)
                installed = 0;
            if (installed < info.versionCode && screen) {
                m_dialogShown = true;
                UpdateOffer o;
                // The setup address wins over the zip. With both empty the offer has no address
                // and is dropped before the dialog is shown.
                o.url = !info.windowsSetupUrl.isEmpty() ? info.windowsSetupUrl : info.windowsZipUrl;
                o.mandatory = info.forceUpdate;
                o.installed = m_installed;
                o.releaseNotes = info.releaseNotes;
                o.versionName = info.versionName;
                offer = o;
            }
        }
    } catch (...) {
        logLine(kCheckFailed + describeException(std::current_exception()));
    }
    if (!self)
        co_return;
    // Cleared before the dialog await, so a check started while the dialog is open returns at once
    // on m_dialogShown.
    m_checking = false;
    if (offer && screen)
        co_await showUpdateDialog(screen, *offer);
}

bool UpdateService::isSetupAddress(const QString &address)
{
    const QUrl url(address, QUrl::StrictMode);
    const QString path = url.isValid() ? url.path() : address;
    return path.toLower().endsWith(QLatin1String(".exe"));
}

QCoro::Task<> UpdateService::showUpdateDialog(QWidget *context, UpdateOffer offer)
{
    // Without an address there is nothing to offer; the run does not check again either.
    if (offer.url.isEmpty() || !context)
        co_return;
    QPointer<UpdateService> self(this);
    QPointer<QWidget> screen(context);
    // Copied before the offer is moved into the dialog.
    const QString address = offer.url;
    const bool accepted = co_await m_dialogs->offer(context, std::move(offer));
    if (!self || !screen || !accepted)
        co_return;
    co_await downloadAndInstallWindows(screen, address);
}

QCoro::Task<> UpdateService::downloadAndInstallWindows(QWidget *context, QString address)
{
    // Only an address ending in .exe runs the installer; everything else is handled as a zip
    // package.
    if (isSetupAddress(address))
        co_await installaSetupWindows(context, address);
    else
        co_await installaZipWindows(context, address);
}

QCoro::Task<> UpdateService::downloadFile(QUrl url, QString destination, UpdateProgress &progress)
{
    const DownloadProgress onProgress = [&progress](qint64 received, qint64 total) {
        // A total of zero or less (unknown size) leaves the bar unchanged; 5 MB of 20 MB sets
        // 0.25.
        if (total >= 1)
            progress.setValue(static_cast<double>(received) / static_cast<double>(total));
    };
    // The stall time and the update size limit are passed to the download helper.
    co_await downloadToFile(*m_platform.clock, std::move(url), std::move(destination), onProgress, kStallMs,
                            body_limits::kUpdate);
}

std::unique_ptr<QTemporaryDir> UpdateService::workFolder(const QString &prefix) const
{
    // A fresh folder of a random name, readable by this user alone: nothing another user of the
    // machine has put in the shared temporary folder is ever reused or emptied.
    QDir().mkpath(m_platform.tempDir);
    // QTemporaryDir replaces the XXXXXX with random characters and removes the folder with its
    // contents when destroyed, unless autoRemove is turned off.
    auto folder = std::make_unique<QTemporaryDir>(QDir(m_platform.tempDir).filePath(prefix + QStringLiteral("-XXXXXX")));
    if (!folder->isValid())
        throw UpdateError(QStringLiteral("Impossibile creare la cartella di lavoro in %1: %2")
                              .arg(QDir::toNativeSeparators(m_platform.tempDir), folder->errorString()));
    return folder;
}

void UpdateService::requireRunningProgramSigned()
{
    // An unsigned running program leaves no publisher to compare against, so no update can go
    // ahead.
    const SignatureCheck self = m_platform.codeSigning->runningProgram();
    if (!self.verified)
        throw UpdateError(QStringLiteral("Aggiornamento automatico non disponibile: %1").arg(self.reason));
}

void UpdateService::requireSigned(const QString &file)
{
    // A file passes only if the running program is signed and the file has the same publisher.
    requireRunningProgramSigned();
    const SignatureCheck check = m_platform.codeSigning->samePublisher(file);
    if (!check.verified)
        throw UpdateError(QStringLiteral("Firma digitale non verificata per %1: %2").arg(QFileInfo(file).fileName(), check.reason));
}

void UpdateService::closeDialog(UpdateProgress &progress)
{
    // The result of close is ignored, so closing an already closed progress is harmless.
    progress.close();
}

QCoro::Task<> UpdateService::installaSetupWindows(QWidget *context, QString address)
{
    QPointer<UpdateService> self(this);
    QPointer<QWidget> screen(context);
    // The dialog gets a plain pointer; the shared_ptr here keeps the progress alive until this
    // coroutine ends.
    auto progress = std::make_shared<UpdateProgress>();
    m_dialogs->showProgress(context, progress.get());
    std::exception_ptr failure;
    try {
        // Where nothing could be installed, nothing is downloaded either.
        requireRunningProgramSigned();
        // If anything below throws, the folder is destroyed with the partial download inside it.
        const std::unique_ptr<QTemporaryDir> folder = workFolder(QStringLiteral("ulma-update"));
        const QString setup = folder->filePath(QStringLiteral("ulma-setup.exe"));
        co_await downloadFile(QUrl(address), setup, *progress);
        if (!self)
            co_return;
        const qint64 size = QFileInfo(setup).size();
        // A file this small is treated as a failed download rather than an installer.
        if (size < kMinSetupBytes)
            throw UpdateError(QStringLiteral("Installer troppo piccolo (%1 B): download fallito").arg(size));
        // The signature is checked only after size, and the installer starts only if it passes.
        requireSigned(setup);
        progress->setMessage(QStringLiteral(
            "Installazione in corso: Ulma si chiude e si riapre da sola. Se non si riapre, aprila dal menu Start."));
        progress->setValue(1);
        // The arguments go to the installer exactly as listed, with the path in native form.
        if (!m_platform.process->startDetached(QDir::toNativeSeparators(setup),
                                               {QStringLiteral("/SILENT"), QStringLiteral("/CLOSEAPPLICATIONS"),
                                                QStringLiteral("/RESTARTAPPLICATIONS")}))
            throw UpdateError(QStringLiteral("Impossibile avviare l'installazione"));
        // The installer runs from it.
        folder->setAutoRemove(false);
    } catch (...) {
        // C++ does not allow co_await inside a catch handler, so the exception is kept and
        // reported after the try.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // The installer normally closes the program before its delay is over.
    co_await fineInstallazione(failure, kSetupFailed, *progress, screen, address, kSetupExitDelayMs);
}

QCoro::Task<> UpdateService::installaZipWindows(QWidget *context, QString address)
{
    QPointer<UpdateService> self(this);
    QPointer<QWidget> screen(context);
    auto progress = std::make_shared<UpdateProgress>();
    m_dialogs->showProgress(context, progress.get());
    std::exception_ptr failure;
    try {
        // Checked before download, as in the setup path.
        requireRunningProgramSigned();
        const std::unique_ptr<QTemporaryDir> work = workFolder(QStringLiteral("haccp-update"));
        const QDir folder(work->path());
        const QString package = folder.filePath(QStringLiteral("haccp-windows.zip"));
        co_await downloadFile(QUrl(address), package, *progress);
        if (!self)
            co_return;
        progress->setMessage(QStringLiteral("Estrazione..."));
        progress->setValue(1);
        const QString extracted = folder.filePath(QStringLiteral("extracted"));
        if (!QDir().mkpath(extracted))
            throw UpdateError(QStringLiteral("Impossibile creare la cartella %1").arg(QDir::toNativeSeparators(extracted)));
        // The list of files written by extraction is what the signature loop walks.
        const QStringList files = extractPackage(package, extracted);

        // Nothing is copied or started unless every code file of the package carries the running
        // program's publisher's signature.
        for (const QString &file : files) {
            if (isCodeFile(file))
                requireSigned(file);
        }

        progress->setMessage(QStringLiteral("Avvio installazione..."));
        // The script waits for this PID to end, copies into the executable's folder, and starts
        // the executable again.
        const QString executable = QDir::toNativeSeparators(m_platform.process->executablePath());
        const qint64 pid = m_platform.process->processId();
        const QString scriptPath = folder.filePath(QStringLiteral("install-update.bat"));
        // QSaveFile writes to a temporary file and renames it only on commit, so a half-written
        // script never sits at scriptPath.
        QSaveFile script(scriptPath);
        if (!script.open(QIODevice::WriteOnly)
            || script.write(installScript(pid, QDir::toNativeSeparators(extracted), executable)) < 0 || !script.commit())
            throw UpdateError(QStringLiteral("Impossibile scrivere lo script di installazione: %1").arg(script.errorString()));

        // The progress is closed before the script starts, unlike the setup path, which keeps its
        // message showing.
        closeDialog(*progress);
        // In "start /min", the empty argument fills start's title slot so the quoted script path
        // is not taken as the title.
        if (!m_platform.process->startDetached(QStringLiteral("cmd.exe"),
                                               {QStringLiteral("/c"), QStringLiteral("start"), QStringLiteral("/min"),
                                                QString(), QDir::toNativeSeparators(scriptPath)}))
            throw UpdateError(QStringLiteral("Impossibile avviare lo script di installazione"));
        // The script copies from it after this program has gone.
        work->setAutoRemove(false);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // The script loops until this PID has gone, so the program must exit; kScriptExitDelayMs sets
    // when.
    co_await fineInstallazione(failure, kZipFailed, *progress, screen, address, kScriptExitDelayMs);
}

QCoro::Task<> UpdateService::fineInstallazione(std::exception_ptr failure, QString logPrefix, UpdateProgress &progress,
                                               QPointer<QWidget> screen, QString address, int exitDelayMs)
{
    // On failure: log with the path's prefix, close the progress, then show the error with the
    // option to download by hand.
    if (failure) {
        logLine(logPrefix + describeException(failure));
        closeDialog(progress);
        co_await showErrorDialog(screen, ApiClient::errMessage(failure), address);
        co_return;
    }
    QPointer<UpdateService> self(this);
    // If the service is destroyed during the delay, the program is not made to exit.
    co_await sleepFor(*m_platform.clock, exitDelayMs);
    if (self)
        m_platform.process->exit(0);
}

QCoro::Task<> UpdateService::showErrorDialog(QWidget *context, QString message, QString address)
{
    if (!context)
        co_return;
    QPointer<UpdateService> self(this);
    // The dialog's answer tells whether the user chose to download by hand.
    const bool manual = co_await m_dialogs->showError(context, message);
    if (!self || !manual)
        co_return;
    // Only web addresses go to the browser: the address comes from the server.
    const QUrl url(address);
    if (!url.isValid() || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")))
        co_return;
    try {
        m_platform.urlOpener->openUrl(url);
    } catch (...) {
        // A failure to open the browser is only logged.
        logLine(kZipFailed + describeException(std::current_exception()));
    }
}

} // namespace haccp
