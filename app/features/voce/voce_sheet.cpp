#include "features/voce/voce_sheet.h"

#include "features/voce/ehi_ulma.h"
#include "widgets/bottom_sheet.h"
#include "widgets/pagina_segnaposto.h"

#include <QPointer>

namespace haccp {

QCoro::Task<> apriComandoVocale(QWidget *context)
{
    QPointer<QWidget> where(context);
    EhiUlma::istanza().pausa();
    try {
        if (where) {
            auto *content = new PaginaSegnaposto(QStringLiteral("VoceSheet"), QStringLiteral("Comando vocale"),
                                                 PaginaSegnaposto::Cornice::Nessuna);
            content->setMinimumHeight(220);
            co_await BottomSheet::open(where, content);
        }
    } catch (...) {
        EhiUlma::istanza().riprendi();
        throw;
    }
    EhiUlma::istanza().riprendi();
}

} // namespace haccp
