#include "features/printer/impostazioni_stampante_page.h"

namespace haccp {

ImpostazioniStampantePage::ImpostazioniStampantePage(bool avviaScansione, QWidget *parent)
    : PaginaSegnaposto(QStringLiteral("ImpostazioniStampantePage"), QStringLiteral("Stampante"), Cornice::Pagina, parent),
      m_avviaScansione(avviaScansione)
{
}

} // namespace haccp
