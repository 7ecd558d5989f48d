/*
 * Keeps today's date as yyyy-MM-dd text and re-reads it from the injected clock on each timer
 * tick; watchers hear only when the text differs. It also tells whether an HH:MM due time of today
 * lies before now.
 */
#include "core/state/current_day.h"

#include "core/platform/clock.h"

#include <QRegularExpression>

namespace haccp {

CurrentDayNotifier::CurrentDayNotifier(Clock &clock, QObject *parent)
    : StateValue<QString>(today(clock.now()), parent), m_clock(clock), m_timer(clock.createTimer(this))
{
    // set() ignores an equal string, so watchers are notified once at midnight rather than every
    // minute.
    connect(m_timer, &AppTimer::timeout, this, [this] { tick(); });
    m_timer->start(kCheckMs);
}

CurrentDayNotifier::~CurrentDayNotifier()
{
    m_timer->stop();
}

QString CurrentDayNotifier::today(const QDateTime &now)
{
    const QDate d = now.date();
    return QStringLiteral("%1-%2-%3")
        .arg(d.year())
        .arg(d.month(), 2, 10, QLatin1Char('0'))
        .arg(d.day(), 2, 10, QLatin1Char('0'));
}

void CurrentDayNotifier::tick()
{
    set(today(m_clock.now()));
}

bool oraPassata(const QString &time, const QDateTime &now)
{
    static const QRegularExpression re(QStringLiteral("^(\\d{1,2}):(\\d{2})"));
    const auto m = re.match(time.trimmed());
    // Text without a leading H:MM or HH:MM never counts as passed.
    if (!m.hasMatch())
        return false;
    // For "7:05 pm" this gives 7*60+5 = 425. At 07:05 now is also 425, so a due time in the
    // current minute is not yet passed, and seconds are ignored.
    const int due = m.captured(1).toInt() * 60 + m.captured(2).toInt();
    const QTime t = now.time();
    return due < t.hour() * 60 + t.minute();
}

} // namespace haccp
