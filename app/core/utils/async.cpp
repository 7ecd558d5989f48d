#include "core/utils/async.h"

#include <QCoreApplication>
#include <QDebug>
#include <QEvent>

namespace haccp {

namespace {

// Resumptions queued on the application that have not run yet.
int g_ripreseInCoda = 0;

} // namespace

void detail::riprendiDalCiclo(std::coroutine_handle<> handle)
{
    ++g_ripreseInCoda;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [handle] {
            --g_ripreseInCoda;
            handle.resume();
        },
        Qt::QueuedConnection);
}

FineApplicazione &FineApplicazione::istanza()
{
    static FineApplicazione instance;
    return instance;
}

void concludiAttese()
{
    emit FineApplicazione::istanza().annunciata();
    // A page deleted later wakes its waiters when it goes, and a waiter that ends may leave
    // something to delete later: both, until no resumption is left.
    // Bounded: a waiter that keeps queueing itself must not hold the program's exit for ever.
    constexpr int kGiriMassimi = 1000;
    int giri = 0;
    do {
        QCoreApplication::sendPostedEvents(QCoreApplication::instance(), QEvent::MetaCall);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    } while (g_ripreseInCoda > 0 && ++giri < kGiriMassimi);
}

void spawn(QCoro::Task<> task)
{
    [](QCoro::Task<> t) -> QCoro::Task<> {
        try {
            co_await std::move(t);
        } catch (...) {
            qWarning().noquote() << QStringLiteral("UNCAUGHT: %1\n(nessuno stack disponibile)")
                                        .arg(describeException(std::current_exception()));
        }
    }(std::move(task));
}

} // namespace haccp
