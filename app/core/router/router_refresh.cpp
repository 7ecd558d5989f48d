#include "core/router/router_refresh.h"

#include "core/utils/async.h"

#include <QPointer>
#include <QTimer>

namespace haccp {

RouterRefresh::RouterRefresh(AppRouter &router, ShellServices &services, QObject *parent)
    : QObject(parent), m_router(router), m_services(services)
{
    connect(&services, &ShellServices::authChanged, this, &RouterRefresh::update);
    // The sign-out runs after the request that found the session rejected has been handled.
    connect(&services, &ShellServices::sessioneScaduta, this, [this] {
        QPointer<RouterRefresh> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self && self->m_services.user())
                spawn(self->m_services.logout());
        });
    });
    update();
}

void RouterRefresh::update()
{
    m_router.setInputs(RouterInputs{m_services.user(), m_services.ambienteScelto()});
}

} // namespace haccp
