#pragma once

#include "core/platform/clock.h"

#include <QList>
#include <QPointer>

namespace haccp::test {

// A clock that moves only when told; its timers fire in time order as it moves.
class FakeClock final : public Clock {
public:
    explicit FakeClock(QDateTime start = QDateTime(QDate(2025, 3, 5), QTime(10, 15)));
    ~FakeClock() override;
    [[nodiscard]] QDateTime now() const override { return m_now; }
    AppTimer *createTimer(QObject *parent) override;

    // Moves time forward, firing every timer that falls due on the way.
    void advance(qint64 ms);
    // Sets the wall clock; running timers keep what is left of their interval, as real ones do.
    void setNow(const QDateTime &now);
    [[nodiscard]] int activeTimers() const;
    // Whether a running timer was started with this interval: lets a test wait until code that
    // learns of events from another thread has moved on to its next wait.
    [[nodiscard]] bool hasActiveTimer(int intervalMs) const;
    // Whether a running timer with this interval was (re)started at the present time: lets a test
    // see that code which restarts a wait whenever something arrives has seen what was sent.
    [[nodiscard]] bool hasTimerStartedNow(int intervalMs) const;

private:
    friend class FakeTimer;
    QDateTime m_now;
    QList<QPointer<AppTimer>> m_timers;
};

} // namespace haccp::test
