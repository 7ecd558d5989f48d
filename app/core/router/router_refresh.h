#pragma once

#include "core/router/app_router.h"
#include "core/router/shell_services.h"

namespace haccp {

// Keeps the router's inputs in step with the sign-in state, and signs the user out when the
// server rejects the session.
class RouterRefresh : public QObject {
    Q_OBJECT
public:
    RouterRefresh(AppRouter &router, ShellServices &services, QObject *parent = nullptr);

private:
    void update();
    AppRouter &m_router;
    ShellServices &m_services;
};

} // namespace haccp
