#pragma once

#include "core/platform/platform.h"
#include "core/platform/preferences.h"
#include "support/fake_app_links.h"
#include "support/fake_clock.h"
#include "support/fake_image_picker.h"
#include "support/fake_secret_store.h"
#include "support/fake_url_opener.h"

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
    FakeImagePicker &imagePicker() { return m_imagePicker; }
    [[nodiscard]] QString dir() const { return m_dir.path(); }
    // Opens the preferences of this platform (token kept in the fake credential store).
    std::unique_ptr<Preferences> openPreferences();

private:
    QTemporaryDir m_dir;
    FakeClock m_clock;
    FakeSecretStore m_secrets;
    FakeUrlOpener m_urlOpener;
    FakeAppLinks m_appLinks;
    FakeImagePicker m_imagePicker;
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
