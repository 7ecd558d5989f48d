#include "features/auth/recupero_password.h"

#include "widgets/bottom_sheet.h"
#include "widgets/pagina_segnaposto.h"

#include <QPointer>

namespace haccp {

QCoro::Task<> mostraRecuperoPassword(QWidget *context, QString email)
{
    QPointer<QWidget> where(context);
    if (!where)
        co_return;
    // The reset itself comes with the registration screens; the sheet keeps its place meanwhile.
    auto *content = new PaginaSegnaposto(QStringLiteral("RecuperoPassword"), QStringLiteral("Password dimenticata?"),
                                         PaginaSegnaposto::Cornice::Nessuna);
    content->setProperty("email", email);
    content->setMinimumHeight(220);
    co_await BottomSheet::open(where, content);
}

} // namespace haccp
