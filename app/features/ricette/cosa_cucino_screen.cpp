#include "features/ricette/cosa_cucino_screen.h"

namespace haccp {

CosaCucinoScreen::CosaCucinoScreen(QWidget *parent) : PaginaSegnaposto(QStringLiteral("CosaCucinoScreen"), QStringLiteral("Cosa cucino"), Cornice::Pagina, parent) {}

} // namespace haccp
