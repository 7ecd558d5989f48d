#include "haccp_application.h"
#include "support/api_fixture.h"

#include <QWidget>
#include <QTest>
#include <QTimer>
#include <stdexcept>

using namespace haccp;

namespace {

// An object whose event handler fails.
class Fragile : public QObject {
public:
    using QObject::QObject;

protected:
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::User)
            throw std::runtime_error("gestore rotto");
        return QObject::event(event);
    }
};

} // namespace

class EventDispatchTest : public QObject {
    Q_OBJECT
private slots:
    // Failures of event handlers and of slots run by the event loop are logged, and the
    // application goes on delivering events.
    void escapedExceptions_areLoggedAndTheApplicationGoesOn()
    {
        test::LogCapture log;
        Fragile fragile;
        fragile.setObjectName(QStringLiteral("fragile"));
        QEvent user(QEvent::User);
        QVERIFY(!QCoreApplication::sendEvent(&fragile, &user));

        // A slot run by the event loop. (Unwinding through Qt's own widget handlers works too, but
        // leaks their locals, which the leak checker would report.)
        QWidget widget;
        bool later = false;
        QTimer::singleShot(0, &widget, [] { throw std::runtime_error("coda rotta"); });
        QTimer::singleShot(0, &widget, [&later] { later = true; });
        test::settle();
        QVERIFY(later);

        QVERIFY(log.contains(QStringLiteral("Qt error: gestore rotto")));
        QVERIFY(log.contains(QStringLiteral("Qt error: coda rotta")));
    }
};

int main(int argc, char *argv[])
{
    HaccpApplication application(argc, argv);
    EventDispatchTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_event_dispatch.moc"
