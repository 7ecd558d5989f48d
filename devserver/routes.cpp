#include "dev_server.h"
#include "routes.h"

namespace devserver {

void registerRoutes(DevServer &server)
{
    registerAuthRoutes(server);
    registerNavigationRoutes(server);
    registerTemperatureRoutes(server);
    registerChecklistRoutes(server);
    registerAttivitaRoutes(server);
    registerAllarmiRoutes(server);
    registerMediaRoutes(server);
    // Accounts and venue configuration.
    registerAccountRoutes(server);
    registerVenueConfigRoutes(server);
    registerPageRoutes(server);
}

} // namespace devserver
