/*
 * Wires the fake services into one platform record and provides helpers that run the Qt event loop
 * for tests. await drives a task to completion from plain code and rethrows its failure.
 */
#include "support/test_platform.h"

#include "core/auth/auth_storage.h"

namespace haccp::test {

TestPlatform::TestPlatform()
{
    m_platform.clock = &m_clock;
    m_platform.secrets = &m_secrets;
    m_platform.urlOpener = &m_urlOpener;
    m_platform.appLinks = &m_appLinks;
    m_platform.codeSigning = &m_codeSigning;
    m_platform.process = &m_process;
    m_platform.imagePicker = &m_imagePicker;
    m_platform.filePicker = &m_filePicker;
    m_platform.systemScheme = &m_systemScheme;
    m_platform.clipboard = &m_clipboard;
    m_platform.speech = &m_speech;
    m_platform.audio = &m_audio;
    m_platform.appSupportDir = m_dir.filePath(QStringLiteral("support"));
    m_platform.documentsDir = m_dir.filePath(QStringLiteral("documents"));
    m_platform.tempDir = m_dir.filePath(QStringLiteral("tmp"));
}

std::unique_ptr<Preferences> TestPlatform::openPreferences()
{
    return await(Preferences::open(m_platform.appSupportDir, &m_secrets, AuthStorage::secretKeys()));
}

void settle()
{
    // A fixed twenty passes, without waiting, lets short chains of posted events run.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
}

void await(QCoro::Task<> task)
{
    std::exception_ptr failure;
    bool done = false;
    // The wrapper coroutine stores any exception and sets done, so the task's failure surfaces in
    // the caller rather than inside the event loop.
    [](QCoro::Task<> t, std::exception_ptr &f, bool &d) -> QCoro::Task<> {
        try {
            co_await std::move(t);
        } catch (...) {
            f = std::current_exception();
        }
        d = true;
    }(std::move(task), failure, done);
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace haccp::test
