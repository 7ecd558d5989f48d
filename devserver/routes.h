#pragma once

namespace devserver {

class DevServer;

// One function per area, each in its own routes_<area>.cpp.
void registerAuthRoutes(DevServer &server);
void registerNavigationRoutes(DevServer &server);
void registerTemperatureRoutes(DevServer &server);
void registerChecklistRoutes(DevServer &server);
void registerAttivitaRoutes(DevServer &server);
void registerAllarmiRoutes(DevServer &server);
void registerMediaRoutes(DevServer &server);
// Accounts and venue configuration.
void registerAccountRoutes(DevServer &server);
void registerVenueConfigRoutes(DevServer &server);
void registerPageRoutes(DevServer &server);

} // namespace devserver
