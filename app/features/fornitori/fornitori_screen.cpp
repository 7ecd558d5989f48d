#include "features/fornitori/fornitori_screen.h"

namespace haccp {

FornitoriScreen::FornitoriScreen(QWidget *parent) : PaginaSegnaposto(QStringLiteral("FornitoriScreen"), QStringLiteral("Fornitori"), Cornice::Pagina, parent) {}

} // namespace haccp
