#include "features/expiry/expiry_screen.h"

namespace haccp {

ExpiryScreen::ExpiryScreen(QWidget *parent) : PaginaSegnaposto(QStringLiteral("ExpiryScreen"), QStringLiteral("Tracciabilità"), Cornice::Pagina, parent) {}

} // namespace haccp
