/*
 * A manual clock: its timers store a due instant instead of using the event loop, and advance()
 * fires them one at a time, earliest first, moving now to each due instant before emitting and
 * running pending events. Timers are tracked through QPointer so deleted ones drop out, and the
 * clock's destructor detaches the survivors so they stay inert. setNow shifts running timers along
 * with the wall clock.
 */
#include "support/fake_clock.h"

#include <QCoreApplication>

namespace haccp::test {

class FakeTimer final : public AppTimer {
public:
    FakeTimer(FakeClock &clock, QObject *parent) : AppTimer(parent), m_clock(&clock) {}
    void start(int intervalMs) override
    {
        // A timer left behind by a test whose clock has gone never fires.
        if (!m_clock)
            return;
        m_interval = intervalMs;
        // The due instant comes from the clock's present time, so restarting a timer pushes its
        // deadline out again.
        m_due = m_clock->m_now.addMSecs(intervalMs);
        m_active = true;
    }
    void stop() override { m_active = false; }
    [[nodiscard]] bool isActive() const override { return m_active; }

    FakeClock *m_clock;
    QDateTime m_due;
    int m_interval = 0;
    bool m_active = false;
};

FakeClock::FakeClock(QDateTime start) : m_now(std::move(start)) {}

FakeClock::~FakeClock()
{
    // Timers can outlive the clock inside objects that own them; clearing the back pointer makes a
    // later start() return at once.
    for (const auto &t : std::as_const(m_timers))
        if (auto *ft = static_cast<FakeTimer *>(t.data())) {
            ft->m_clock = nullptr;
            ft->m_active = false;
        }
}

AppTimer *FakeClock::createTimer(QObject *parent)
{
    auto *timer = new FakeTimer(*this, parent);
    m_timers.append(timer);
    return timer;
}

void FakeClock::advance(qint64 ms)
{
    const QDateTime target = m_now.addMSecs(ms);
    // Each pass rescans, since a timeout handler may start, stop or create timers. With timers due
    // at +10 and +30, advance(25) fires the first at +10, then sets now to +25 and leaves the
    // second pending; on equal due times the earlier-made timer fires first.
    for (;;) {
        FakeTimer *next = nullptr;
        for (const auto &t : std::as_const(m_timers)) {
            auto *ft = static_cast<FakeTimer *>(t.data());
            if (ft && ft->m_active && ft->m_due <= target && (!next || ft->m_due < next->m_due))
                next = ft;
        }
        if (!next)
            break;
        // Time never runs backwards, whatever a timer was due at.
        m_now = std::max(m_now, next->m_due);
        if (next->isSingleShot())
            next->m_active = false;
        else
            next->m_due = next->m_due.addMSecs(std::max(1, next->m_interval));
        emit next->timeout();
        // Pending events run after each timeout, so queued slots and deferred deletions happen
        // before the next timer is chosen.
        QCoreApplication::processEvents();
    }
    m_now = target;
    // Drops the entries of timers deleted meanwhile.
    m_timers.removeAll(nullptr);
}

void FakeClock::setNow(const QDateTime &now)
{
    // Moving every running deadline by the same jump keeps the remaining wait: set back an hour, a
    // timer due in 5 minutes is still due 5 minutes after the new time.
    const qint64 shift = m_now.msecsTo(now);
    for (const auto &t : std::as_const(m_timers))
        if (auto *ft = static_cast<FakeTimer *>(t.data()); ft && ft->m_active)
            ft->m_due = ft->m_due.addMSecs(shift);
    m_now = now;
}

int FakeClock::activeTimers() const
{
    int n = 0;
    for (const auto &t : m_timers)
        n += (t && t->isActive()) ? 1 : 0;
    return n;
}

bool FakeClock::hasActiveTimer(int intervalMs) const
{
    for (const auto &t : m_timers)
        if (const auto *ft = static_cast<const FakeTimer *>(t.data()); ft && ft->m_active && ft->m_interval == intervalMs)
            return true;
    return false;
}

bool FakeClock::hasTimerStartedNow(int intervalMs) const
{
    // Matches only deadlines equal to now plus the interval, that is, timers started at this very
    // instant.
    const QDateTime due = m_now.addMSecs(intervalMs);
    for (const auto &t : m_timers)
        if (const auto *ft = static_cast<const FakeTimer *>(t.data()); ft && ft->m_active && ft->m_interval == intervalMs && ft->m_due == due)
            return true;
    return false;
}

} // namespace haccp::test
