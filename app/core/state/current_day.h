#pragma once

#include "core/state/state.h"

#include <QDateTime>
#include <QString>

namespace haccp {

class AppTimer;
class Clock;

// Today's local date in the wire form (yyyy-MM-dd), checked every 60 seconds.
class CurrentDayNotifier : public StateValue<QString> {
public:
    static constexpr int kCheckMs = 60'000;

    explicit CurrentDayNotifier(Clock &clock, QObject *parent = nullptr);
    ~CurrentDayNotifier() override;

    [[nodiscard]] static QString today(const QDateTime &now);

private:
    void tick();

    Clock &m_clock;
    AppTimer *m_timer;
};

// Whether a due time of today ("HH:MM", anything after is ignored) is already behind the clock.
[[nodiscard]] bool oraPassata(const QString &time, const QDateTime &now);

} // namespace haccp
