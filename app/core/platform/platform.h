#pragma once

#include "core/platform/app_links.h"
#include "core/platform/audio_player.h"
#include "core/platform/clipboard.h"
#include "core/platform/clock.h"
#include "core/platform/code_signing.h"
#include "core/platform/file_picker.h"
#include "core/platform/process_control.h"
#include "core/platform/image_picker.h"
#include "core/platform/secret_store.h"
#include "core/platform/speech_recognizer.h"
#include "core/platform/system_scheme.h"
#include "core/platform/url_opener.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace haccp {

// The platform services the application needs. The host fills it with the real ones,
// tests with fakes; the application never reaches the platform any other way.
struct Platform {
    Clock *clock = nullptr;
    SecretStore *secrets = nullptr;
    // Opens addresses in the system's browser (or the handler of their scheme).
    UrlOpener *urlOpener = nullptr;
    // Links of the application's scheme handed over by the system.
    AppLinks *appLinks = nullptr;
    // Self-updater: whether a downloaded program may run, and starting it / leaving for it.
    CodeSigning *codeSigning = nullptr;
    ProcessControl *process = nullptr;
    // Lets the user choose an image for a form's photo.
    ImagePicker *imagePicker = nullptr;
    // Lets the user choose a file of any type (documents to upload).
    FilePicker *filePicker = nullptr;
    // The system clipboard (admin: invitation links).
    Clipboard *clipboard = nullptr;
    // Folder of the log and the preferences file; created when missing.
    QString appSupportDir;
    QString documentsDir;
    QString tempDir;
    // The system's light or dark appearance (none: light).
    SystemScheme *systemScheme = nullptr;
    // Italian dictation for the voice sheet (none on this platform: it never initialises).
    SpeechRecognizer *speech = nullptr;
    // Spoken prompts of the voice assistant.
    AudioPlayer *audio = nullptr;
};

// The real services of this machine; keeps them alive as long as it lives.
class SystemPlatform {
public:
    // `arguments`: the program's command line after its name, where the system passes app links.
    explicit SystemPlatform(const QStringList &arguments = {});
    ~SystemPlatform();
    Platform &platform() { return m_platform; }

private:
    std::unique_ptr<SystemClock> m_clock;
    std::unique_ptr<SecretStore> m_secrets;
    std::unique_ptr<DesktopUrlOpener> m_urlOpener;
    std::unique_ptr<CommandLineAppLinks> m_appLinks;
    std::unique_ptr<CodeSigning> m_codeSigning;
    std::unique_ptr<ProcessControl> m_process;
    std::unique_ptr<FileDialogImagePicker> m_imagePicker;
    std::unique_ptr<FileDialogFilePicker> m_filePicker;
    std::unique_ptr<PlatformSystemScheme> m_systemScheme;
    std::unique_ptr<SystemClipboard> m_clipboard;
    std::unique_ptr<SpeechRecognizer> m_speech;
    std::unique_ptr<AudioPlayer> m_audio;
    Platform m_platform;
};

// Application-support folder: the roaming application data of the company and product.
QString systemAppSupportDir();

inline constexpr auto kCompanyName = "NORVELLO S.R.L.";
inline constexpr auto kProductName = "Ulmavia - Autocontrollo HACCP";

} // namespace haccp
