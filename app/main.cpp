#include "main.h"

#include "core/auth/auth_storage.h"
#include "core/platform/platform.h"
#include "core/platform/preferences.h"
#include "core/state/state_scope.h"
#include "core/utils/app_log.h"
#include "core/utils/async.h"

#include <QDebug>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>

namespace haccp {

void appMain(QWidget *window, Platform &platform, const QStringList &arguments)
{
    Q_UNUSED(arguments);
    AppLog::init(platform.appSupportDir);
    AppLog::riga(QStringLiteral("Ulma avviata"), QStringLiteral("APP"));
    QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy));

    auto *layout = new QVBoxLayout(window);
    auto *status = new QLabel(QStringLiteral("Caricamento…"), window);
    status->setObjectName(QStringLiteral("bootStatus"));
    status->setAlignment(Qt::AlignCenter);
    layout->addWidget(status);

    QPointer<QWidget> root(window);
    spawn([](QPointer<QWidget> root, QLabel *status, Platform *platform) -> QCoro::Task<> {
        auto prefs = co_await withTimeout(*platform->clock, 6000,
                                          Preferences::open(platform->appSupportDir, platform->secrets,
                                                            AuthStorage::secretKeys(), platform->clock),
                                          QStringLiteral("Tempo scaduto nell'apertura delle preferenze"));
        if (!root)
            co_return;
        auto *scope = new StateScope(*platform, *prefs.release(), root);
        Q_UNUSED(scope);
        status->setText(QStringLiteral("Ulmavia"));
    }(root, status, &platform));
}

} // namespace haccp
