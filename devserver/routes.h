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
// Self-updater: version check and test downloads.
void registerUpdateRoutes(DevServer &server);
// receiving, suppliers, documents, frying oil, history
void registerRicevimentoRoutes(DevServer &server);
void registerDocumentRoutes(DevServer &server);
void registerOlioRoutes(DevServer &server);
void registerHistoryRoutes(DevServer &server);
// Stock, lots, labels, processes, recipes and printing.
void registerStockRoutes(DevServer &server);
void registerLabelAndProcessRoutes(DevServer &server);
void registerRecipeRoutes(DevServer &server);
void registerPrintRoutes(DevServer &server);
// Accounts and venue configuration.
void registerAccountRoutes(DevServer &server);
void registerVenueConfigRoutes(DevServer &server);
void registerPageRoutes(DevServer &server);

} // namespace devserver
