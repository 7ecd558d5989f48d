#include "features/scanner/scan_lot_screen.h"

namespace haccp {

ScanLotScreen::ScanLotScreen(QWidget *parent) : PaginaSegnaposto(QStringLiteral("ScanLotScreen"), QStringLiteral("Cerca lotto dal codice"), Cornice::Pagina, parent) {}

} // namespace haccp
