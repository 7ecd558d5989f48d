#pragma once

#include "core/errors.h"
#include "core/platform/clock.h"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <coroutine>
#include <memory>
#include <optional>
#include <qcorosignal.h>
#include <qcorotask.h>

namespace haccp {

namespace detail {
class RaceSignal : public QObject {
    Q_OBJECT
signals:
    void settled();
};

struct SignalWake {
    std::coroutine_handle<> handle;
    bool fired = false;
    QMetaObject::Connection connection;
};

// Resumes `handle` from the event loop; counted until it runs, for concludiAttese.
void riprendiDalCiclo(std::coroutine_handle<> handle);

template<typename T, typename Signal>
class NextSignal {
public:
    NextSignal(T *object, Signal signal) : m_object(object), m_signal(signal) {}
    [[nodiscard]] bool await_ready() const noexcept { return m_object.isNull(); }
    void await_suspend(std::coroutine_handle<> handle)
    {
        auto wake = std::make_shared<SignalWake>();
        wake->handle = handle;
        T *object = m_object.data();
        wake->connection = QObject::connect(object, m_signal, object, [wake, object](auto &&...) {
            if (wake->fired)
                return;
            wake->fired = true;
            QObject::disconnect(wake->connection);
            // Resumed through the application, not through `object`: an object that goes right
            // after the signal (a dialog closed with WA_DeleteOnClose has its deletion already
            // queued) would take a resumption queued on it along, and the waiter would never run.
            riprendiDalCiclo(wake->handle);
        });
    }
    void await_resume() const noexcept {}

private:
    QPointer<T> m_object;
    Signal m_signal;
};
} // namespace detail

// Awaits the next emission of `signal` by `object`, resuming from the event loop. Unlike
// qCoro(object, signal), a burst of emissions before the waiter runs resumes it once: qCoro's
// queued resumption would run again for each emission, on a wait that has already ended. Once
// the signal came, the waiter resumes even when the object is destroyed meanwhile (keep a QPointer
// to use it afterwards); never resumes when the object is destroyed before the signal. Main thread
// only, like every coroutine of the client.
template<typename T, typename Signal>
detail::NextSignal<T, Signal> nextSignal(T *object, Signal signal)
{
    return {object, signal};
}

// Wakes a coroutine that waits on signals of objects which may be destroyed first (a screen's
// loaders when the screen goes mid-reload): nextSignal on such an object would never resume, and
// the waiting frame with all it holds would never be freed. Keep it in the waiting frame; it
// wakes on each signal given and on the end of each object, so the loop looks again:
//     Waker waker;
//     waker.on(&m_loader, &StateHolder::changed);
//     while (self && m_loader.isLoading())
//         co_await waker.next();
class Waker : public QObject {
    Q_OBJECT
public:
    // `object` must be alive here; keep a QPointer to it for the loop's test.
    template<typename T, typename Signal>
    void on(T *object, Signal signal)
    {
        connect(object, signal, this, &Waker::woken);
        connect(object, &QObject::destroyed, this, &Waker::woken);
    }

    [[nodiscard]] detail::NextSignal<Waker, void (Waker::*)()> next() { return nextSignal(this, &Waker::woken); }

signals:
    void woken();
};

// Says that the application has ended (its window's content is gone, no event loop runs again):
// a wait on what only a running loop brings (a network answer) ends at once.
class FineApplicazione : public QObject {
    Q_OBJECT
public:
    static FineApplicazione &istanza();

signals:
    void annunciata();
};

// Ends the waits of an application that has ended: announces the end, then runs the resumptions
// still queued, and those they queue in turn, until none is left. With the event loop over they
// would never run, and the waiting frames with all they hold would never be freed.
void concludiAttese();

// Runs a task detached; a failure that escapes it is logged as an uncaught error and goes no further.
void spawn(QCoro::Task<> task);

// Awaits `task` for at most `ms` of the clock's time; past that throws TimeoutError(message).
// The task is not cancelled: it goes on and its late result is dropped.
template<typename T>
QCoro::Task<T> withTimeout(Clock &clock, int ms, QCoro::Task<T> task, QString message)
{
    struct State {
        detail::RaceSignal signal;
        bool done = false;
        std::exception_ptr error;
        std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
    };
    auto state = std::make_shared<State>();
    auto runner = [](QCoro::Task<T> t, std::shared_ptr<State> s) -> QCoro::Task<> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(t);
            } else {
                s->value = co_await std::move(t);
            }
        } catch (...) {
            s->error = std::current_exception();
        }
        s->done = true;
        emit s->signal.settled();
    };
    auto running = runner(std::move(task), state);
    if (!state->done) {
        std::unique_ptr<AppTimer> timer(clock.createTimer(nullptr));
        timer->setSingleShot(true);
        QObject::connect(timer.get(), &AppTimer::timeout, &state->signal, &detail::RaceSignal::settled);
        timer->start(ms);
        co_await nextSignal(&state->signal, &detail::RaceSignal::settled);
    }
    if (!state->done)
        throw TimeoutError(message);
    if (state->error)
        std::rethrow_exception(state->error);
    if constexpr (!std::is_void_v<T>)
        co_return std::move(*state->value);
}

} // namespace haccp
