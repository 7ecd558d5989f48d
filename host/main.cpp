#include "core/platform/platform.h"
#include "haccp_application.h"
#include "main.h"

#include <QApplication>
#include <QStyleFactory>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    haccp::HaccpApplication application(argc, argv);
    QApplication::setOrganizationName(QString::fromUtf8(haccp::kCompanyName));
    QApplication::setApplicationName(QString::fromUtf8(haccp::kProductName));
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));

    QStringList arguments = QApplication::arguments();
    arguments.removeFirst();
    // The real platform services: clock, credential store, browser and the app link of the
    // command line ("haccp://...", as the system passes it when it launches the program).
    haccp::SystemPlatform system(arguments);

    QWidget window;
    window.setGeometry(10, 10, 1280, 720);

    haccp::appMain(&window, system.platform(), arguments);
    window.show();

    // HACCP_EXIT_AFTER_FIRST_FRAME: the application leaves by itself once its first screen is out.
    return application.exec();
}
