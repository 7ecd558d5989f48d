/*
 * Blocking await: a wrapper coroutine stores the task's value or its exception and sets a flag,
 * while the caller pumps the event loop until that flag is set.
 */
#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <optional>

namespace haccp::test {

template<typename T>
T await(QCoro::Task<T> task)
{
    std::optional<T> value;
    std::exception_ptr failure;
    bool done = false;
    // The wrapper writes through references into this frame, so the waiting loop below must not
    // return before it has set the flag.
    [](QCoro::Task<T> t, std::optional<T> &v, std::exception_ptr &f, bool &d) -> QCoro::Task<> {
        try {
            v = co_await std::move(t);
        } catch (...) {
            f = std::current_exception();
        }
        d = true;
    }(std::move(task), value, failure, done);
    // Each pass waits for events for at most 50 ms, then checks the flag again.
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    if (failure)
        std::rethrow_exception(failure);
    return std::move(*value);
}

} // namespace haccp::test
