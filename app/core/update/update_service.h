#pragma once

#include "core/state/state.h"

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <exception>
#include <memory>
#include <optional>
#include <qcorotask.h>

class QTemporaryDir;
class QWidget;

namespace haccp {

class StateScope;
struct Platform;

// The newest build as the server describes it ("/api/public/app-version").
struct AppVersionInfo {
    qint64 versionCode = 0;
    QString versionName;
    QString windowsSetupUrl;
    QString windowsZipUrl;
    std::optional<QString> apkUrl;
    bool forceUpdate = false;
    QString releaseNotes;

    // Missing (or null) keys take their defaults; a key of another JSON type throws ParseError.
    [[nodiscard]] static AppVersionInfo fromJson(const QJsonObject &json);
};

// The installed program: version and build number of its version block.
struct InstalledPackage {
    QString version;
    QString buildNumber;
    [[nodiscard]] static InstalledPackage current();
};

// What the update dialog offers.
struct UpdateOffer {
    QString url;
    bool mandatory = false;
    InstalledPackage installed;
    bool windows = true;
    QString releaseNotes;
    QString versionName;
};

// What the progress dialog shows while an update downloads and installs. Closing it is final
// and happens once, however many times it is asked.
class UpdateProgress : public StateHolder {
    Q_OBJECT
public:
    using StateHolder::StateHolder;
    [[nodiscard]] const QString &message() const { return m_message; }
    // 0 to 1; 0 means not known yet.
    [[nodiscard]] double value() const { return m_value; }
    [[nodiscard]] bool closed() const { return m_closed; }
    void setMessage(const QString &message);
    void setValue(double value);
    // True the first time only.
    bool close();

private:
    QString m_message = QStringLiteral("Download in corso...");
    double m_value = 0;
    bool m_closed = false;
};

// The updater's dialogs, drawn by the widgets layer.
class UpdateDialogs {
public:
    virtual ~UpdateDialogs() = default;
    // The offer of a newer build; true when "Aggiorna ora" was chosen.
    virtual QCoro::Task<bool> offer(QWidget *context, UpdateOffer offer) = 0;
    // Shows the modal progress dialog, which follows `progress` and goes when it is closed.
    virtual void showProgress(QWidget *context, UpdateProgress *progress) = 0;
    // The failure's sentence; true when "Scarica manualmente" was chosen.
    virtual QCoro::Task<bool> showError(QWidget *context, QString message) = 0;
};

// Keeps the Windows installation current. Once per run, when a screen asks, it checks the
// server's newest build, offers it, downloads it and installs it: a setup program, or a ZIP
// package copied over the installation folder by a small script, and then leaves so the new
// version can take its place. Nothing downloaded is started or copied unless its code signature
// is verified as the running program's publisher.
class UpdateService : public QObject {
    Q_OBJECT
public:
    static constexpr int kCheckTimeoutMs = 5000;
    // A download that receives no byte for this long fails, so a stalled server cannot hold the
    // modal progress dialog for ever.
    static constexpr int kStallMs = 60000;
    static constexpr qint64 kMinSetupBytes = 1000000;
    static constexpr int kSetupExitDelayMs = 30000;
    static constexpr int kScriptExitDelayMs = 500;

    UpdateService(StateScope &scope, std::unique_ptr<UpdateDialogs> dialogs, QObject *parent = nullptr);
    ~UpdateService() override;

    // The service of the window `context` is shown in.
    [[nodiscard]] static UpdateService *of(const QWidget *context);

    // Checks for a newer build and offers it; quiet unless there is one. Never fails.
    QCoro::Task<> checkForUpdate(QWidget *context);

    [[nodiscard]] bool checking() const { return m_checking; }
    [[nodiscard]] bool dialogShown() const { return m_dialogShown; }
    void setInstalled(InstalledPackage installed) { m_installed = std::move(installed); }

    // An address whose path ends in ".exe" (any case) is a setup program, otherwise a ZIP package.
    [[nodiscard]] static bool isSetupAddress(const QString &address);

    // Streams the answer into `destination`, moving `progress` when the length is known.
    QCoro::Task<> downloadFile(QUrl url, QString destination, UpdateProgress &progress);

    QCoro::Task<> showUpdateDialog(QWidget *context, UpdateOffer offer);
    QCoro::Task<> downloadAndInstallWindows(QWidget *context, QString address);

private:
    QCoro::Task<> installaSetupWindows(QWidget *context, QString address);
    QCoro::Task<> installaZipWindows(QWidget *context, QString address);
    // How an installation ends: a failure is logged (after `logPrefix`) and shown; else the
    // program leaves once the installer has had `exitDelayMs` to close it.
    QCoro::Task<> fineInstallazione(std::exception_ptr failure, QString logPrefix, UpdateProgress &progress, QPointer<QWidget> screen,
                                    QString address, int exitDelayMs);
    void closeDialog(UpdateProgress &progress);
    QCoro::Task<> showErrorDialog(QWidget *context, QString message, QString address);
    // A new working folder under the temporary folder, removed with its contents when dropped
    // unless told otherwise.
    [[nodiscard]] std::unique_ptr<QTemporaryDir> workFolder(const QString &prefix) const;
    void requireRunningProgramSigned();
    void requireSigned(const QString &file);

    StateScope &m_scope;
    Platform &m_platform;
    std::unique_ptr<UpdateDialogs> m_dialogs;
    InstalledPackage m_installed;
    bool m_checking = false;
    bool m_dialogShown = false;
};

} // namespace haccp
