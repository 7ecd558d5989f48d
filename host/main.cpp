#include "core/platform/platform.h"
#include "main.h"

#include <QApplication>
#include <QStyleFactory>
#include <QTimer>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QString::fromUtf8(haccp::kCompanyName));
    QApplication::setApplicationName(QString::fromUtf8(haccp::kProductName));
    QApplication::setApplicationDisplayName(QStringLiteral("Ulmavia"));
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));

    haccp::SystemPlatform system;

    QWidget window;
    window.setWindowTitle(QStringLiteral("Ulmavia — Autocontrollo HACCP"));
    window.setGeometry(10, 10, 1280, 720);

    QStringList arguments = QApplication::arguments();
    arguments.removeFirst();
    haccp::appMain(&window, system.platform(), arguments);
    window.show();

    // Smoke runs and start-up benchmarks: leave as soon as the first frame is out.
    if (qEnvironmentVariableIsSet("HACCP_EXIT_AFTER_FIRST_FRAME"))
        QTimer::singleShot(0, &application, [] { QApplication::quit(); });

    return application.exec();
}
