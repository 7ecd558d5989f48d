// The baseline: an empty Qt Widgets window like the host's, leaving once its first frame is painted.
// With "--text" the window holds one line of text: the least a screen shows, and with it the first
// use of the fonts. With "--form" it holds a plain sign-in form (see plainForm).
#include <QApplication>
#include <chrono>
#include <cstdio>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyleFactory>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

namespace {

class FirstPaint : public QObject {
protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            // Read once the paint is over and out, as the client reads its own first frame.
            QTimer::singleShot(0, qApp, [] {
                const auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch());
                std::printf("first-frame-us %lld\n", static_cast<long long>(us.count()));
                std::fflush(stdout);
                QCoreApplication::quit();
            });
        }
        return false;
    }
};

// A sign-in form in Qt's own look: what the login screen holds (a title, two fields, three
// buttons, a few lines of text), with no style sheet, icons or logo.
void plainForm(QWidget &window)
{
    auto *outer = new QVBoxLayout(&window);
    auto *card = new QWidget(&window);
    card->setFixedWidth(420);
    outer->addWidget(card, 0, Qt::AlignCenter);
    auto *column = new QVBoxLayout(card);
    auto *title = new QLabel(QStringLiteral("Ulmavia"), card);
    QFont big = title->font();
    big.setPixelSize(30);
    big.setBold(true);
    title->setFont(big);
    column->addWidget(title, 0, Qt::AlignHCenter);
    column->addWidget(new QLabel(QStringLiteral("Autocontrollo HACCP"), card), 0, Qt::AlignHCenter);
    for (const QString &hint : {QStringLiteral("Email"), QStringLiteral("Password")}) {
        auto *field = new QLineEdit(card);
        field->setPlaceholderText(hint);
        column->addWidget(field);
    }
    column->addWidget(new QPushButton(QStringLiteral("Entra"), card));
    column->addWidget(new QLabel(QStringLiteral("oppure"), card), 0, Qt::AlignHCenter);
    column->addWidget(new QPushButton(QStringLiteral("Accedi con Google"), card));
    column->addWidget(new QPushButton(QStringLiteral("Password dimenticata?"), card));
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    QApplication application(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QWidget window;
    window.setWindowTitle(QStringLiteral("bare"));
    window.setGeometry(10, 10, 1280, 720);
    const QStringList arguments = QApplication::arguments();
    if (arguments.contains(QStringLiteral("--text")))
        (new QLabel(QStringLiteral("Caricamento…"), &window))->move(600, 350);
    if (arguments.contains(QStringLiteral("--form")))
        plainForm(window);
    FirstPaint first;
    if (qEnvironmentVariableIsSet("HACCP_EXIT_AFTER_FIRST_FRAME"))
        window.installEventFilter(&first);
    window.show();
    return application.exec();
}
