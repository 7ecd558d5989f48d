#include "features/documents/documents_screen.h"

namespace haccp {

DocumentsScreen::DocumentsScreen(QWidget *parent) : PaginaSegnaposto(QStringLiteral("DocumentsScreen"), QStringLiteral("Documenti HACCP"), Cornice::Pagina, parent) {}

} // namespace haccp
