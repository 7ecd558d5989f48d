#include "features/history/history_screen.h"

namespace haccp {

HistoryScreen::HistoryScreen(QWidget *parent) : PaginaSegnaposto(QStringLiteral("HistoryScreen"), QStringLiteral("Registri e storico"), Cornice::Pagina, parent) {}

} // namespace haccp
