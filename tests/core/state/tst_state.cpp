/*
 * Tests StateValue, Loader, Waker, withTimeout and nextSignal. Gate is a QObject whose opened
 * signal ends the wait in valueAfter, so each case decides when a load finishes and whether it
 * throws. Gate::open emits and then settles, so resumed coroutines have run before the next check.
 * The Loader cases cover data kept through reloads and failures, answers dropped when a newer load
 * superseded them, and pending waits ended when the loader is deleted.
 */
#include "core/state/state.h"
#include "core/utils/async.h"
#include "support/test_platform.h"

#include <QSignalSpy>
#include <QTest>

using namespace haccp;

namespace {

// A load that finishes when the test says so.
struct Gate : QObject {
    Q_OBJECT
public:
    // Settling after the emit lets every resumed coroutine and loader update finish before the
    // caller checks anything.
    void open()
    {
        emit opened();
        test::settle();
    }
signals:
    void opened();
};

// Waits for the gate's next opened signal, then throws AppError with "rotto" when fail is set, or
// else returns value.
QCoro::Task<int> valueAfter(Gate *gate, int value, bool fail = false)
{
    co_await qCoro(gate, &Gate::opened);
    if (fail)
        throw AppError(QStringLiteral("rotto"));
    co_return value;
}

} // namespace

class StateTest : public QObject {
    Q_OBJECT
private slots:
    void stateValue_notifiesOnlyOnChange()
    {
        // Setting the same value emits nothing; only the change to "b" is counted.
        StateValue<QString> v(QStringLiteral("a"));
        QSignalSpy spy(&v, &StateHolder::changed);
        v.set(QStringLiteral("a"));
        v.set(QStringLiteral("b"));
        QCOMPARE(spy.count(), 1);
    }

    void loader_keepsLastValueWhileReloading()
    {
        Gate first, second;
        Gate *current = &first;
        int next = 1;
        // The factory reads current and next by reference at each reload, so changing them between
        // reloads picks the gate and value of the next load.
        Loader<int> loader([&] { return valueAfter(current, next); });
        loader.reload();
        QVERIFY(loader.isLoading());
        QVERIFY(!loader.hasData());
        first.open();
        QCOMPARE(*loader.data(), 1);
        QVERIFY(!loader.isLoading());

        current = &second;
        next = 2;
        loader.reload();
        QVERIFY(loader.isLoading());
        QCOMPARE(*loader.data(), 1); // still shown while the new load runs
        second.open();
        QCOMPARE(*loader.data(), 2);
    }

    void loader_loadOnce_onlyWhenNeverAskedFor()
    {
        int fetches = 0;
        // This factory finishes without waiting on any gate, so the data is in place as soon as
        // loadOnce returns.
        Loader<int> loader([&]() -> QCoro::Task<int> { co_return ++fetches; });
        loader.loadOnce();
        loader.loadOnce();
        QCOMPARE(fetches, 1);
        QCOMPARE(*loader.data(), 1);
        // After reset, loadOnce does not fetch again: the count stays 1 and no data is held.
        loader.reset();
        loader.loadOnce();
        QCOMPARE(fetches, 1);
        QVERIFY(!loader.hasData());
    }

    void loader_dropsSupersededAnswer()
    {
        Gate slow, fast;
        QList<std::pair<Gate *, int>> plan{{&slow, 1}, {&fast, 2}};
        Loader<int> loader([&] {
            // Each reload takes the next plan entry: the first waits on slow for 1, the second on
            // fast for 2.
            auto [gate, value] = plan.takeFirst();
            return valueAfter(gate, value);
        });
        loader.reload();
        loader.reload();
        fast.open();
        QCOMPARE(*loader.data(), 2);
        // The spy is attached after the fast answer, so it would only count a change made by the
        // late slow answer.
        QSignalSpy spy(&loader, &StateHolder::changed);
        slow.open(); // the older answer arrives late and is ignored
        QCOMPARE(*loader.data(), 2);
        QCOMPARE(spy.count(), 0);
    }

    void loader_errorKeepsDataAndClearsOnSuccess()
    {
        Gate gate;
        bool fail = false;
        int value = 5;
        Loader<int> loader([&] { return valueAfter(&gate, value, fail); });
        loader.reload();
        gate.open();
        // The second load throws: the error is held and the data stays 5. The third load succeeds
        // with 6 and clears the error.
        fail = true;
        loader.reload();
        gate.open();
        QVERIFY(loader.hasError());
        QCOMPARE(describeException(loader.error()), QStringLiteral("rotto"));
        QCOMPARE(*loader.data(), 5);
        fail = false;
        value = 6;
        loader.reload();
        gate.open();
        QVERIFY(!loader.hasError());
        QCOMPARE(*loader.data(), 6);
    }

    void loader_destroyedWhileLoading_isSafe()
    {
        Gate gate;
        auto *loader = new Loader<int>([&] { return valueAfter(&gate, 1); });
        loader->reload();
        // The loader is deleted while its load waits; opening the gate afterwards resumes that
        // load with no loader left, and the case passes if nothing crashes.
        delete loader;
        gate.open();
    }

    // The loader's owner goes while a caller waits for its load (a screen closed mid-reload): the
    // wait ends, or its frame and all it holds would stay in memory.
    void loader_reloadAndWait_endsWhenTheLoaderGoes()
    {
        Gate gate;
        auto *loader = new Loader<int>([&] { return valueAfter(&gate, 1); });
        bool ended = false;
        [](Loader<int> *loader, bool &ended) -> QCoro::Task<> {
            co_await loader->reloadAndWait();
            ended = true;
        }(loader, ended);
        // Settling lets the coroutine reach its wait, so the check below sees it suspended.
        test::settle();
        QVERIFY(!ended);
        delete loader;
        QTRY_VERIFY(ended);
        // Opening the gate lets the load that outlived its loader run to its end.
        gate.open();
    }

    // A wait on two loaders: one settling leaves it waiting while the other loads; the other going
    // ends it.
    void waker_wakesOnEachSignalAndOnTheObjectsEnd()
    {
        Gate first, second;
        Loader<int> a([&] { return valueAfter(&first, 1); });
        auto *b = new Loader<int>([&] { return valueAfter(&second, 2); });
        a.reload();
        b->reload();
        bool ended = false;
        [](Loader<int> &a, Loader<int> *b, bool &ended) -> QCoro::Task<> {
            // The QPointer becomes null when b is deleted, so the loop stops reading b once it is
            // gone.
            QPointer<Loader<int>> other(b);
            Waker waker;
            waker.on(&a, &StateHolder::changed);
            waker.on(b, &StateHolder::changed);
            // Each changed signal from either loader wakes the loop to check again; a's answer
            // alone leaves b loading and the loop waiting.
            while (a.isLoading() || (other && other->isLoading()))
                co_await waker.next();
            ended = true;
        }(a, b, ended);
        first.open();
        QCOMPARE(*a.data(), 1);
        QVERIFY(!ended);
        delete b;
        QTRY_VERIFY(ended);
        second.open();
    }

    void withTimeout_data()
    {
        QTest::addColumn<int>("advanceMs");
        QTest::addColumn<bool>("timedOut");
        // The limit is 6000 ms: at 5999 the gate opens in time and 7 is returned; at 6000 the
        // time-out throws TimeoutError with "scaduto" and result stays 0.
        QTest::newRow("answer before the limit") << 5999 << false;
        QTest::newRow("no answer at the limit") << 6000 << true;
    }
    void withTimeout()
    {
        QFETCH(int, advanceMs);
        QFETCH(bool, timedOut);
        test::FakeClock clock;
        Gate gate;
        bool done = false;
        QString failure;
        int result = 0;
        [](test::FakeClock &clock, Gate &gate, bool &done, QString &failure, int &result) -> QCoro::Task<> {
            try {
                result = co_await haccp::withTimeout(clock, 6000, valueAfter(&gate, 7), QStringLiteral("scaduto"));
            } catch (const TimeoutError &e) {
                failure = e.message();
            }
            done = true;
        }(clock, gate, done, failure, result);
        // The advance fires the timers due by then; in the row that answers, the gate opens after
        // the advance, still inside the limit.
        clock.advance(advanceMs);
        if (!timedOut)
            gate.open();
        QVERIFY(done);
        QCOMPARE(failure, timedOut ? QStringLiteral("scaduto") : QString());
        QCOMPARE(result, timedOut ? 0 : 7);
        gate.open(); // a late answer after the time-out goes nowhere
    }

    // Three emissions before the waiter runs resume it once (qCoro would resume a finished wait).
    void nextSignal_burstResumesOnce()
    {
        Gate gate;
        int resumed = 0;
        [](Gate &gate, int &resumed) -> QCoro::Task<> {
            // There are two waits, and the three emits before the coroutine runs end only the
            // first, so resumed stays 1 until a later emit.
            for (int i = 0; i < 2; ++i) {
                co_await nextSignal(&gate, &Gate::opened);
                ++resumed;
            }
        }(gate, resumed);
        emit gate.opened();
        emit gate.opened();
        emit gate.opened();
        test::settle();
        QCOMPARE(resumed, 1);
        gate.open();
        QCOMPARE(resumed, 2);
    }

    // A dialog closed with WA_DeleteOnClose emits finished() and goes before its waiter runs.
    void nextSignal_objectGoneAfterSignal_stillResumes()
    {
        auto *gate = new Gate;
        bool resumed = false;
        [](Gate *gate, bool &resumed) -> QCoro::Task<> {
            co_await nextSignal(gate, &Gate::opened);
            resumed = true;
        }(gate, resumed);
        // The signal is emitted and its object deleted before the waiter runs; the wait must still
        // resume.
        emit gate->opened();
        delete gate;
        QTRY_VERIFY(resumed);
    }
};

QTEST_GUILESS_MAIN(StateTest)
#include "tst_state.moc"
