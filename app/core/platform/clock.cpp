#include "core/platform/clock.h"
#include "core/utils/async.h"

#include <QPointer>
#include <QTimer>
#include <qcorosignal.h>

namespace haccp {

namespace {

class QtAppTimer final : public AppTimer {
public:
    explicit QtAppTimer(QObject *parent) : AppTimer(parent)
    {
        // A coarse timer trades precision for fewer wake-ups; these timers need no millisecond
        // accuracy.
        m_timer.setTimerType(Qt::CoarseTimer);
        connect(&m_timer, &QTimer::timeout, this, &AppTimer::timeout);
    }
    void start(int intervalMs) override
    {
        // The single-shot flag is read at each start, so a setSingleShot call takes effect from
        // the next start.
        m_timer.setSingleShot(m_singleShot);
        m_timer.start(intervalMs);
    }
    void stop() override { m_timer.stop(); }
    [[nodiscard]] bool isActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
};

} // namespace

QDateTime SystemClock::now() const
{
    return QDateTime::currentDateTime();
}

AppTimer *SystemClock::createTimer(QObject *parent)
{
    return new QtAppTimer(parent);
}

QCoro::Task<> sleepFor(Clock &clock, int ms)
{
    // No parent: the unique_ptr owns the timer and deletes it when the coroutine ends or is
    // destroyed.
    std::unique_ptr<AppTimer> timer(clock.createTimer(nullptr));
    timer->setSingleShot(true);
    timer->start(ms);
    // Only the first timeout is awaited; the timer is single-shot, so no second one follows.
    co_await nextSignal(timer.get(), &AppTimer::timeout);
}

} // namespace haccp
