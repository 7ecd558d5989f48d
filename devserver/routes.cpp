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
    registerUpdateRoutes(server); // self-updater
    // receiving, suppliers, documents, frying oil, history
    registerRicevimentoRoutes(server);
    registerDocumentRoutes(server);
    registerOlioRoutes(server);
    registerHistoryRoutes(server);
    // Stock, lots, labels, processes, recipes and printing.
    registerStockRoutes(server);
    registerLabelAndProcessRoutes(server);
    registerRecipeRoutes(server);
    registerPrintRoutes(server);
    // Accounts and venue configuration.
    registerAccountRoutes(server);
    registerVenueConfigRoutes(server);
    registerPageRoutes(server);
}

} // namespace devserver
