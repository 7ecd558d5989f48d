#include "features/fornitori/fornitore_screen.h"

namespace haccp {

FornitoreScreen::FornitoreScreen(qint64 fornitoreId, QWidget *parent)
    : PaginaSegnaposto(QStringLiteral("FornitoreScreen"), QStringLiteral("Fornitore"), Cornice::Pagina, parent), m_id(fornitoreId)
{
}

} // namespace haccp
