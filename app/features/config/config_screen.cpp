#include "features/config/config_screen.h"

namespace haccp {

ConfigScreen::ConfigScreen(QWidget *parent) : PaginaSegnaposto(QStringLiteral("ConfigScreen"), QStringLiteral("Configurazione"), Cornice::Pagina, parent) {}

} // namespace haccp
