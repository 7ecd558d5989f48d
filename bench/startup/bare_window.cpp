// The baseline: an empty Qt Widgets window like the host's, leaving after its first frame.
#include <QApplication>
#include <QStyleFactory>
#include <QTimer>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    QApplication application(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QWidget window;
    window.setWindowTitle(QStringLiteral("bare"));
    window.setGeometry(10, 10, 1280, 720);
    window.show();
    if (qEnvironmentVariableIsSet("HACCP_EXIT_AFTER_FIRST_FRAME"))
        QTimer::singleShot(0, &application, [] { QApplication::quit(); });
    return application.exec();
}
