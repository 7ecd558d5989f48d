/*
 * Builds the desktop set of platform services and the per-user folders. SystemPlatform owns each
 * service through a unique pointer and copies raw pointers into the Platform struct it hands out,
 * so those pointers stay valid only while the SystemPlatform lives.
 */
#include "core/platform/platform.h"

#include <QDir>
#include <QStandardPaths>

namespace haccp {

QString systemAppSupportDir()
{
    // The suffix starts with a slash, so it joins directly onto either base folder.
    const QString tail = u'/' + QString::fromUtf8(kCompanyName) + u'/' + QString::fromUtf8(kProductName);
#ifdef Q_OS_WIN
    // The roaming application-data folder.
    const QString roaming = qEnvironmentVariable("APPDATA");
    // An unset or empty APPDATA falls through to the generic data location.
    if (!roaming.isEmpty())
        return QDir::fromNativeSeparators(roaming) + tail;
#endif
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + tail;
}

// Windows gets Authenticode checks; other systems get the unverified signing service.
SystemPlatform::SystemPlatform(const QStringList &arguments)
    : m_clock(std::make_unique<SystemClock>())
    , m_secrets(std::make_unique<KeychainSecretStore>(QString::fromUtf8(kProductName)))
    , m_urlOpener(std::make_unique<DesktopUrlOpener>())
    , m_appLinks(std::make_unique<CommandLineAppLinks>(arguments))
#ifdef Q_OS_WIN
    , m_codeSigning(std::make_unique<AuthenticodeSigning>())
#else
    , m_codeSigning(std::make_unique<UnverifiedCodeSigning>())
#endif
    , m_process(std::make_unique<QtProcessControl>())
    , m_imagePicker(std::make_unique<FileDialogImagePicker>())
    , m_filePicker(std::make_unique<FileDialogFilePicker>())
    , m_systemScheme(std::make_unique<PlatformSystemScheme>())
    , m_clipboard(std::make_unique<SystemClipboard>())
    , m_speech(std::make_unique<NoSpeechRecognizer>())
    , m_audio(std::make_unique<MediaAudioPlayer>())
{
    m_platform.clock = m_clock.get();
    m_platform.secrets = m_secrets.get();
    m_platform.urlOpener = m_urlOpener.get();
    m_platform.appLinks = m_appLinks.get();
    m_platform.codeSigning = m_codeSigning.get();
    m_platform.process = m_process.get();
    m_platform.imagePicker = m_imagePicker.get();
    m_platform.filePicker = m_filePicker.get();
    m_platform.clipboard = m_clipboard.get();
    m_platform.appSupportDir = systemAppSupportDir();
    // Either location may be empty when the system has none; deliverFile then refuses to write.
    m_platform.documentsDir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    m_platform.tempDir = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
    m_platform.systemScheme = m_systemScheme.get();
    m_platform.speech = m_speech.get();
    m_platform.audio = m_audio.get();
}

// Members go in reverse order: m_platform first, then the services it points to.
SystemPlatform::~SystemPlatform() = default;

} // namespace haccp
