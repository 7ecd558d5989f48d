// The baseline: an empty Qt Widgets window like the host's, leaving once its first frame is painted.
// With "--text" the window holds one line of text: the least a screen shows, and with it the first
// use of the fonts.
#include <QApplication>
#include <chrono>
#include <cstdio>
#include <QEvent>
#include <QLabel>
#include <QStyleFactory>
#include <QTimer>
#include <QWidget>

namespace {

class FirstPaint : public QObject {
protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            const auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch());
            std::printf("first-frame-us %lld\n", static_cast<long long>(us.count()));
            std::fflush(stdout);
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        }
        return false;
    }
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    QApplication application(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QWidget window;
    window.setWindowTitle(QStringLiteral("bare"));
    window.setGeometry(10, 10, 1280, 720);
    if (QApplication::arguments().contains(QStringLiteral("--text")))
        (new QLabel(QStringLiteral("Caricamento…"), &window))->move(600, 350);
    FirstPaint first;
    if (qEnvironmentVariableIsSet("HACCP_EXIT_AFTER_FIRST_FRAME"))
        window.installEventFilter(&first);
    window.show();
    return application.exec();
}
