#include "features/guida/guide_video.h"

#include "core/router/app_router.h"
#include "core/router/shell_services.h"
#include "core/router/window_lookup.h"
#include "widgets/bottom_sheet.h"
#include "widgets/pagina_segnaposto.h"
#include "core/utils/async.h"

#include <QPointer>
#include <qcorosignal.h>

namespace haccp {

GuidePubblicate::GuidePubblicate(ShellServices &services, QObject *parent) : StateHolder(parent)
{
    setObjectName(QStringLiteral("guidePubblicate"));
    QPointer<ShellServices> source(&services);
    m_loader.setFetch([source]() -> QCoro::Task<QStringList> {
        if (!source)
            co_return QStringList();
        try {
            co_return co_await source->guidePubblicate();
        } catch (...) {
            co_return QStringList();
        }
    });
    connect(&m_loader, &StateHolder::changed, this, &StateHolder::changed);
    m_loader.reload();
}

GuidePubblicate *GuidePubblicate::of(const QWidget *context)
{
    return findAbove<GuidePubblicate>(context);
}

QCoro::Task<> apriElencoGuide(QWidget *context)
{
    AppRouter *router = AppRouter::of(context);
    if (!router)
        co_return;
    auto *page = new PaginaSegnaposto(QStringLiteral("GuideVideoPage"), QStringLiteral("Guide video"));
    detail::ResultRelay closed;
    QObject::connect(page, &QObject::destroyed, &closed, [&closed] { emit closed.done({}); });
    router->pushRoot(page);
    co_await nextSignal(&closed, &detail::ResultRelay::done);
}

} // namespace haccp
