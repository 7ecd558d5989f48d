#include "features/home/home_screen.h"

namespace haccp {

HomeScreen::HomeScreen(QWidget *parent) : PaginaSegnaposto(QStringLiteral("HomeScreen"), QStringLiteral("Home"), Cornice::Pagina, parent) {}

} // namespace haccp
