#pragma once

#include "app.h"
#include "core/router/app_router.h"
#include "core/state/state_scope.h"
#include "support/fake_shell_services.h"
#include "support/test_platform.h"

#include <QVBoxLayout>
#include <QWidget>
#include <functional>
#include <memory>

namespace haccp::test {

// The application root in a window of the given size, over a fresh store and fake services.
class AppFixture {
public:
    explicit AppFixture(const User &user = makeUser(QStringLiteral("manager")), QSize size = {1280, 720},
                        const QStringList &nascosti = {}, const std::function<void(StateScope &)> &prepare = {});
    ~AppFixture();

    QWidget window;
    TestPlatform platform;
    StateScope *scope = nullptr;
    FakeShellServices *services = nullptr;
    HaccpApp *app = nullptr;

    [[nodiscard]] AppRouter &router() { return app->router(); }
    void resize(int width, int height);
    // The visible widget of a kind with that object name (pages of hidden branches are skipped).
    template<typename T = QWidget>
    T *visible(const QString &name) const
    {
        const auto found = window.findChildren<T *>(name);
        for (T *w : found) {
            if (w->isVisible())
                return w;
        }
        return nullptr;
    }
};

} // namespace haccp::test
