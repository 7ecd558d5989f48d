#include "features/ricevimento/ricevimento_screen.h"

namespace haccp {

RicevimentoScreen::RicevimentoScreen(QWidget *parent) : PaginaSegnaposto(QStringLiteral("RicevimentoScreen"), QStringLiteral("Ricevimento merce"), Cornice::Pagina, parent) {}

} // namespace haccp
