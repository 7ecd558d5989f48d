#include "features/olio/olio_screen.h"

namespace haccp {

OlioScreen::OlioScreen(QWidget *parent) : PaginaSegnaposto(QStringLiteral("OlioScreen"), QStringLiteral("Olio di frittura"), Cornice::Pagina, parent) {}

} // namespace haccp
