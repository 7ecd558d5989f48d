#include "widgets/doppio_clic.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>

using namespace haccp;

namespace {

void send(QWidget *target, QEvent::Type type, QPoint onWindow, quint64 at)
{
    const QPointF local = target->mapFrom(target->window(), onWindow);
    QMouseEvent event(type, local, target->mapToGlobal(local), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    event.setTimestamp(at);
    QApplication::sendEvent(target, &event);
}

// The events Qt sends for a click; a double click's second press comes with its double click.
void click(QWidget *target, QPoint onWindow, quint64 at, bool second = false)
{
    send(target, QEvent::MouseButtonPress, onWindow, at);
    if (second)
        send(target, QEvent::MouseButtonDblClick, onWindow, at);
    send(target, QEvent::MouseButtonRelease, onWindow, at + 40);
}

} // namespace

class TestDoppioClic : public QObject {
    Q_OBJECT

private slots:
    // "Salva" closes on the first click; the second click of the double click never reaches what
    // lay under it, while a later click and a double click on a button that stays do.
    void secondClickOfAClosingButton_isDropped()
    {
        QWidget window;
        window.resize(300, 200);
        auto *under = new QPushButton(QStringLiteral("Apri"), &window);
        under->setGeometry(0, 0, 300, 200);
        auto *salva = new QPushButton(QStringLiteral("Salva"), &window);
        salva->setGeometry(50, 50, 100, 40);
        int saved = 0;
        int opened = 0;
        connect(salva, &QPushButton::clicked, salva, [&] {
            ++saved;
            salva->hide();
        });
        connect(under, &QPushButton::clicked, under, [&] { ++opened; });
        window.show();
        DoppioClicGuard guard(&window);
        const QPoint at(100, 70);

        click(salva, at, 10'000);
        click(under, at, 10'200, true);
        QCOMPARE(saved, 1);
        QCOMPARE(opened, 0);

        // Past the double-click time a click is a click again.
        click(under, at, 12'000);
        QCOMPARE(opened, 1);
        // A double click on what stays acts twice, as it always did.
        click(under, at, 14'000);
        click(under, at, 14'200, true);
        QCOMPARE(opened, 3);
    }
};

QTEST_MAIN(TestDoppioClic)
#include "tst_doppio_clic.moc"
