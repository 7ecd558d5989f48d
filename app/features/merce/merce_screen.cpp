#include "features/merce/merce_screen.h"

namespace haccp {

MerceScreen::MerceScreen(QWidget *parent) : PaginaSegnaposto(QStringLiteral("MerceScreen"), QStringLiteral("Merce"), Cornice::Pagina, parent) {}

} // namespace haccp
