#pragma once

namespace devserver {

class DevServer;

// One function per area, each in its own routes_<area>.cpp.
void registerAuthRoutes(DevServer &server);
void registerNavigationRoutes(DevServer &server);

} // namespace devserver
