#include "support/standin_app.h"

#include "core/router/app_router.h"
#include "core/router/session_shell_services.h"

#include <QVBoxLayout>

namespace haccp::test {

StandInApp::StandInApp(const QString &email, QSize size, const std::function<void(ApiFixture &)> &prepare) : api(email)
{
    shareClock(api);
    if (prepare)
        prepare(api);
    // The scope's own timers (the day check) run for as long as it lives.
    m_scopeTimers = api.clock().activeTimers();
    api.scope().setParent(&window);
    services = new SessionShellServices(api.scope(), &window);
    window.resize(size);
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    app = new HaccpApp(api.scope(), *services, &window, &window);
    layout->addWidget(app);
    window.show();
    settle();
}

StandInApp::~StandInApp()
{
    delete app;
    delete services;
    // The fixture owns the scope; calls still on their way end while the server is there.
    api.scope().setParent(nullptr);
    waitFor([this] { return api.clock().activeTimers() <= m_scopeTimers; }, 2000);
    settle();
}

QString StandInApp::snack() const
{
    const auto frames = window.findChildren<QFrame *>(QStringLiteral("appSnack"));
    for (QFrame *frame : frames) {
        if (frame->isVisible())
            return frame->findChild<QLabel *>(QStringLiteral("appSnackText"))->text();
    }
    return {};
}

bool StandInApp::snackIsError() const
{
    const auto frames = window.findChildren<QFrame *>(QStringLiteral("appSnack"));
    for (QFrame *frame : frames) {
        if (frame->isVisible())
            return frame->property("error").toBool();
    }
    return false;
}

} // namespace haccp::test
