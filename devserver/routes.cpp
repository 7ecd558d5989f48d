#include "dev_server.h"
#include "routes.h"

namespace devserver {

void registerRoutes(DevServer &server)
{
    registerAuthRoutes(server);
    registerNavigationRoutes(server);
}

} // namespace devserver
