#pragma once

#include "app.h"
#include "support/api_fixture.h"
#include "support/daily_venue.h"

#include <QFrame>
#include <QLabel>
#include <QWidget>
#include <functional>

namespace haccp {
class SessionShellServices;
}

namespace haccp::test {

// The whole application, signed in as a user of the stand-in backend's venue "Alfa" (see
// ApiFixture) with the real session services, in a shown window. The stand-in reads the fake
// clock, so dates and instants are fixed.
class StandInApp {
public:
    // `prepare` runs before the application is made: records the stand-in is to hold at the first
    // screen, the client's settings.
    explicit StandInApp(const QString &email = ApiFixture::kManager, QSize size = {1280, 800},
                        const std::function<void(ApiFixture &)> &prepare = {});
    ~StandInApp();

    ApiFixture api;
    QWidget window;
    SessionShellServices *services = nullptr;
    HaccpApp *app = nullptr;

    [[nodiscard]] StateScope &scope() { return api.scope(); }
    [[nodiscard]] devserver::DevServer &server() { return api.server(); }
    [[nodiscard]] HaccpApi &haccp() { return *api.scope().haccpApi(); }
    [[nodiscard]] AppRouter &router() { return app->router(); }

    // The visible widget of a kind with that object name, anywhere in the window.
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
    // The text of the snack bar shown, empty when there is none.
    [[nodiscard]] QString snack() const;
    [[nodiscard]] bool snackIsError() const;
    // Requests the stand-in received with that method and path.
    [[nodiscard]] qsizetype requests(const QString &method, const QString &path)
    {
        return api.server().received(method, path).size();
    }

private:
    int m_scopeTimers = 0;
};

} // namespace haccp::test
