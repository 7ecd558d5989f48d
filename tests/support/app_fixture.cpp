/*
 * Builds the application root inside a window over a fresh state scope and fake shell services,
 * shows it, and lets pending events run so tests start from a laid-out window; resize settles the
 * same way after changing the size.
 */
#include "support/app_fixture.h"

#include "core/platform/preferences.h"

namespace haccp::test {

AppFixture::AppFixture(const User &user, QSize size, const QStringList &nascosti,
                       const std::function<void(StateScope &)> &prepare)
{
    auto prefs = platform.openPreferences();
    scope = new StateScope(platform.platform(), *prefs, &window);
    // Parenting the preferences to the scope ties their lifetime to it, and the scope is itself a
    // child of the window.
    prefs.release()->setParent(scope);
    // prepare runs before the services and the app exist, so whatever it puts in the scope is
    // there when the app is built.
    if (prepare)
        prepare(*scope);
    services = new FakeShellServices(&window);
    services->signedIn = user;
    services->nascosti = nascosti;
    services->scelto = true;
    window.resize(size);
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    app = new HaccpApp(*scope, *services, &window, &window);
    layout->addWidget(app);
    window.show();
    settle();
}

AppFixture::~AppFixture() = default;

void AppFixture::resize(int width, int height)
{
    window.resize(width, height);
    settle();
}

} // namespace haccp::test
