#pragma once

#include "support/fake_clock.h"
#include "support/test_platform.h"

#include <optional>
#include <stdexcept>

namespace haccp::test {

// Runs a task to its end while moving the fake clock `stepMs` at a time (at most `limitMs` of
// clock time); rethrows its failure. For code whose every wait is on the clock.
template<typename T>
T driveOnClock(FakeClock &clock, QCoro::Task<T> task, int stepMs = 1, qint64 limitMs = 600'000)
{
    std::optional<T> value;
    std::exception_ptr failure;
    bool done = false;
    [](QCoro::Task<T> t, std::optional<T> &v, std::exception_ptr &f, bool &d) -> QCoro::Task<> {
        try {
            v = co_await std::move(t);
        } catch (...) {
            f = std::current_exception();
        }
        d = true;
    }(std::move(task), value, failure, done);
    for (qint64 moved = 0; !done; moved += stepMs) {
        settle();
        if (done)
            break;
        if (moved >= limitMs)
            throw std::runtime_error("task still running when the clock limit was reached");
        clock.advance(stepMs);
    }
    if (failure)
        std::rethrow_exception(failure);
    return std::move(*value);
}

// Moves the fake clock `stepMs` at a time, letting events run, until `done` holds (at most
// `limitMs` of clock time). Used to let detached work end before what it uses is torn down.
template<typename Done>
bool runClockUntil(FakeClock &clock, Done done, int stepMs = 10, qint64 limitMs = 60'000)
{
    for (qint64 moved = 0; moved <= limitMs; moved += stepMs) {
        settle();
        if (done())
            return true;
        clock.advance(stepMs);
    }
    return false;
}

} // namespace haccp::test
