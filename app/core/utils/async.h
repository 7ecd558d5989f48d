#pragma once

#include "core/errors.h"
#include "core/platform/clock.h"

#include <QObject>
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
} // namespace detail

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
        co_await qCoro(&state->signal, &detail::RaceSignal::settled);
    }
    if (!state->done)
        throw TimeoutError(message);
    if (state->error)
        std::rethrow_exception(state->error);
    if constexpr (!std::is_void_v<T>)
        co_return std::move(*state->value);
}

} // namespace haccp
