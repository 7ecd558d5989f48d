/*
 * Asks for nothing and completes at once; the widget is ignored.
 */
#include "core/permessi/permessi_avvio.h"

namespace haccp {

QCoro::Task<> PermessiAvvio::chiedi(QWidget *context)
{
    Q_UNUSED(context);
    co_return;
}

} // namespace haccp
