#pragma once

#include "core/platform/platform.h"
#include "core/platform/preferences.h"
#include "support/fake_app_links.h"
#include "support/fake_audio_player.h"
#include "support/fake_clipboard.h"
#include "support/fake_clock.h"
#include "support/fake_code_signing.h"
#include "support/fake_file_picker.h"
#include "support/fake_image_picker.h"
#include "support/fake_secret_store.h"
#include "support/fake_system_scheme.h"
#include "support/fake_url_opener.h"
#include "support/scripted_speech_recognizer.h"

#include <QTemporaryDir>
#include <memory>
#include <qcorotask.h>

namespace haccp::test {

// Fakes for every platform service, rooted in a fresh temporary folder.
class TestPlatform {
public:
    TestPlatform();
    Platform &platform() { return m_platform; }
    FakeClock &clock() { return m_clock; }
    FakeSecretStore &secrets() { return m_secrets; }
    FakeUrlOpener &urlOpener() { return m_urlOpener; }
    FakeAppLinks &appLinks() { return m_appLinks; }
    FakeCodeSigning &codeSigning() { return m_codeSigning; }
    FakeProcessControl &process() { return m_process; }
    FakeImagePicker &imagePicker() { return m_imagePicker; }
    FakeFilePicker &filePicker() { return m_filePicker; }
    FakeSystemScheme &systemScheme() { return m_systemScheme; }
    FakeClipboard &clipboard() { return m_clipboard; }
    ScriptedSpeechRecognizer &speech() { return m_speech; }
    FakeAudioPlayer &audio() { return m_audio; }
    [[nodiscard]] QString dir() const { return m_dir.path(); }
    // Opens the preferences of this platform (token kept in the fake credential store).
    std::unique_ptr<Preferences> openPreferences();

private:
    QTemporaryDir m_dir;
    FakeClock m_clock;
    FakeSecretStore m_secrets;
    FakeUrlOpener m_urlOpener;
    FakeAppLinks m_appLinks;
    FakeCodeSigning m_codeSigning;
    FakeProcessControl m_process;
    FakeImagePicker m_imagePicker;
    FakeFilePicker m_filePicker;
    FakeSystemScheme m_systemScheme;
    FakeClipboard m_clipboard;
    ScriptedSpeechRecognizer m_speech;
    FakeAudioPlayer m_audio;
    Platform m_platform;
};

// Lets queued coroutine resumptions (signal awaits resume through the event loop) run.
void settle();

// Runs a task to its end, spinning the event loop; rethrows its failure.
template<typename T>
T await(QCoro::Task<T> task);
void await(QCoro::Task<> task);

} // namespace haccp::test

#include "support/test_platform_impl.h"
