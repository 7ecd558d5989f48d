// From the answers of a venue's temperature points and a week of readings (plus today's readings,
// the agenda and the open alarms) to the temperature screen's first full paint, against reading
// the same answers' records alone. Prints the medians and their ratio.
//
//   cmake -S . -B build -DHACCP_BUILD_BENCH=ON && ninja -C build bench_temperature_screen
//   QT_QPA_PLATFORM=offscreen ./build/bench/bench_temperature_screen [points readings [repetitions]]
//
// Without sizes it prints the table for 100, 400 and 1,600 points with 5,000 and 20,000 readings.

#include "bench_util.h"
#include "core/api/haccp_api.h"
#include "features/temperature/temperature_screen.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPixmap>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

using bench::median;

using namespace haccp;

namespace {

// The five serialized answers the screen fetches. They are built once per size and shared by the
// records-only timing and by every screen's fetches.
struct Answers {
    QByteArray points;
    QByteArray today;
    QByteArray week;
    QByteArray agenda;
    QByteArray alarms;
};

// One reading: i picks the point, cycling 1 to kPoints, and the minute of the day, (i * 7) % 1440,
// and every fourth point is a freezer. For i = 3 with 100 points, that is point 4, a freezer, at
// 00:21, reading -18.30, in range since 3 % 17 is not 0.
QJsonObject reading(int i, int day, int kPoints)
{
    const int point = i % kPoints + 1;
    const int minute = (i * 7) % (24 * 60);
    const bool freezer = point % 4 == 0;
    // Freezers read from -18.0 down to -20.9 and the others from 2.0 up to 6.9, both sent as text
    // with two decimals.
    const double value = freezer ? -18.0 - (i % 30) / 10.0 : 2.0 + (i % 50) / 10.0;
    return QJsonObject{
        {QStringLiteral("id"), 100000 + i},
        {QStringLiteral("point_id"), point},
        {QStringLiteral("point_name"), QStringLiteral("Punto %1").arg(point)},
        {QStringLiteral("log_date"), QStringLiteral("2025-03-%1").arg(day, 2, 10, QLatin1Char('0'))},
        {QStringLiteral("log_time"), QStringLiteral("2025-03-%1T%2:%3:00.000Z")
                                         .arg(day, 2, 10, QLatin1Char('0'))
                                         .arg(minute / 60, 2, 10, QLatin1Char('0'))
                                         .arg(minute % 60, 2, 10, QLatin1Char('0'))},
        {QStringLiteral("temperature"), QString::number(value, 'f', 2)},
        {QStringLiteral("in_range"), i % 17 != 0},
        {QStringLiteral("operator_name"), QStringLiteral("Operatore %1").arg(i % 5)},
    };
}

QByteArray json(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// kPoints sizes the points, the agenda and the alarm spread, and kWeek sizes the week's readings.
// main keeps kWeek at least 7, so kWeek / 7 is never zero.
Answers makeAnswers(int kPoints, int kWeek)
{
    Answers a;
    QJsonArray points;
    QJsonArray oggi;
    for (int p = 1; p <= kPoints; ++p) {
        const bool freezer = p % 4 == 0;
        // Each point is active and due daily at 09:00. Thresholds are sent as text, -22 to -18 for
        // freezers and 0 to 4 for fridges, and every third point has ha_sonda set.
        points.append(QJsonObject{{QStringLiteral("id"), p},
                                  {QStringLiteral("name"), QStringLiteral("Punto %1").arg(p)},
                                  {QStringLiteral("type"), freezer ? QStringLiteral("freezer") : QStringLiteral("fridge")},
                                  {QStringLiteral("min_threshold"), freezer ? QStringLiteral("-22.00") : QStringLiteral("0.00")},
                                  {QStringLiteral("max_threshold"), freezer ? QStringLiteral("-18.00") : QStringLiteral("4.00")},
                                  {QStringLiteral("is_active"), true},
                                  {QStringLiteral("sort_order"), p},
                                  {QStringLiteral("frequency"), QStringLiteral("daily")},
                                  {QStringLiteral("due_time"), QStringLiteral("09:00")},
                                  {QStringLiteral("ha_sonda"), p % 3 == 0}});
        // Today's agenda has one temperature task per point: completata for odd points and da_fare
        // for even ones.
        oggi.append(QJsonObject{{QStringLiteral("source_type"), QStringLiteral("temperature")},
                                {QStringLiteral("point_id"), p},
                                {QStringLiteral("status"), p % 2 ? QStringLiteral("completata") : QStringLiteral("da_fare")},
                                {QStringLiteral("due_time"), QStringLiteral("09:00")}});
    }
    a.points = json({{QStringLiteral("ok"), true}, {QStringLiteral("points"), points}});
    QJsonArray week;
    QJsonArray today;
    for (int i = 0; i < kWeek; ++i) {
        // i * 7 / kWeek runs from 0 to 6, so day runs from 5 down to -1 and is raised to at least
        // 1 below. With kWeek 7,000, readings 0 to 999 fall on the 5th, one seventh each on the
        // 4th, 3rd and 2nd, and the last 3,000 on the 1st.
        const int day = 5 - (i * 7 / kWeek); // newest first, 5 .. -1 of March folded to days 5..0
        week.append(reading(i, std::max(1, day), kPoints));
        // Today's answer repeats the first kWeek / 7 readings with the same ids and day 5, the
        // same readings the week places on the 5th.
        if (i < kWeek / 7)
            today.append(reading(i, 5, kPoints));
    }
    a.week = json({{QStringLiteral("ok"), true}, {QStringLiteral("logs"), week}});
    a.today = json({{QStringLiteral("ok"), true}, {QStringLiteral("logs"), today}});
    // No late tasks: ritardi is an empty array.
    a.agenda = json({{QStringLiteral("ok"), true}, {QStringLiteral("oggi"), oggi}, {QStringLiteral("ritardi"), QJsonArray{}}});
    QJsonArray alarms;
    // Five alarms on points (p * 7) % kPoints + 1. With 100 points these are 8, 15, 22, 29 and 36;
    // with one point, all five fall on point 1.
    for (int p = 1; p <= 5; ++p)
        alarms.append(QJsonObject{{QStringLiteral("id"), p}, {QStringLiteral("point_id"), (p * 7) % kPoints + 1}});
    a.alarms = json({{QStringLiteral("ok"), true}, {QStringLiteral("allarmi"), alarms}});
    return a;
}

QJsonValue parse(const QByteArray &bytes)
{
    // Every answer here is an object, handed back as a QJsonValue for the HaccpApi readers.
    return QJsonDocument::fromJson(bytes).object();
}

struct Figures {
    double records = 0;
    double screen = 0;
};

// For one size, times reading the five answers into records, then times a new screen from reload
// to its first full paint, and returns the median of each.
Figures measure(int points, int readings, int repetitions)
{
    const Answers a = makeAnswers(points, readings);
    std::vector<double> recordsOnly;
    std::vector<double> screen;
    double checksum = 0;
    for (int r = 0; r < repetitions; ++r) {
        QElapsedTimer t;
        t.start();
        // Records alone: each answer is parsed and read the same way the screen's fetches below do
        // it, so the two timings differ only by the screen's own work.
        const auto points = HaccpApi::records(parse(a.points), QStringLiteral("points"), &TemperaturePoint::fromJson);
        const auto today = HaccpApi::records(parse(a.today), QStringLiteral("logs"), &TemperatureLog::fromJson);
        const auto week = HaccpApi::records(parse(a.week), QStringLiteral("logs"), &TemperatureLog::fromJson);
        const auto oggi = HaccpApi::maps(parse(a.agenda), QStringLiteral("oggi"));
        const auto alarms = HaccpApi::maps(parse(a.alarms), QStringLiteral("allarmi"));
        recordsOnly.push_back(t.nsecsElapsed() / 1e6);
        checksum += double(points.size() + today.size() + week.size() + oggi.size() + alarms.size());

        // A new screen each run. Its fetches capture a by reference, and a lives until measure
        // returns, after the screen is deleted.
        auto *s = new TemperatureScreen;
        s->resize(1280, 800);
        s->points().setFetch([&a]() -> QCoro::Task<QList<TemperaturePoint>> {
            co_return HaccpApi::records(parse(a.points), QStringLiteral("points"), &TemperaturePoint::fromJson);
        });
        s->todayLogs().setFetch([&a]() -> QCoro::Task<QList<TemperatureLog>> {
            co_return HaccpApi::records(parse(a.today), QStringLiteral("logs"), &TemperatureLog::fromJson);
        });
        s->weekLogs().setFetch([&a]() -> QCoro::Task<QList<TemperatureLog>> {
            co_return HaccpApi::records(parse(a.week), QStringLiteral("logs"), &TemperatureLog::fromJson);
        });
        s->agenda().setFetch([&a]() -> QCoro::Task<HaccpApi::AgendaAttivita> {
            const QJsonValue answer = parse(a.agenda);
            co_return HaccpApi::AgendaAttivita{HaccpApi::maps(answer, QStringLiteral("oggi")), HaccpApi::maps(answer, QStringLiteral("ritardi"))};
        });
        s->alarms().setFetch([&a]() -> QCoro::Task<QList<QJsonObject>> { co_return HaccpApi::maps(parse(a.alarms), QStringLiteral("allarmi")); });
        s->show();
        // Finishes the show before the timer restarts, so showing the empty screen is not counted.
        QCoreApplication::processEvents();
        t.restart();
        // All five sources are reloaded back to back before any event is processed; the loop below
        // then waits until the screen reports idle.
        s->points().reload();
        s->todayLogs().reload();
        s->weekLogs().reload();
        s->agenda().reload();
        s->alarms().reload();
        while (!s->idle())
            QCoreApplication::processEvents();
        const QPixmap frame = s->grab(); // the first full paint
        screen.push_back(t.nsecsElapsed() / 1e6);
        checksum += frame.width();
        delete s;
    }
    // checksum only grows from sizes and widths, so this never prints; it exists so the results of
    // the timed work are used.
    if (checksum < 0)
        std::printf("%f", checksum);
    return {median(recordsOnly), median(screen)};
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // With two sizes on the command line, only that case is measured. readings is raised to at
    // least 7 so that makeAnswers always has a non-empty today answer.
    if (argc >= 3) {
        const int points = std::max(1, std::atoi(argv[1]));
        const int readings = std::max(7, std::atoi(argv[2]));
        const int repetitions = argc > 3 ? std::max(1, std::atoi(argv[3])) : 15;
        const Figures f = measure(points, readings, repetitions);
        std::printf("%d points, %d readings (%d runs)\nrecords alone: %.2f ms\nscreen to first paint: %.2f ms\nratio: %.2f\n", points,
                    readings, repetitions, f.records, f.screen, f.screen / f.records);
        return 0;
    }
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    std::printf("points  readings  records ms  screen ms  ratio  screen/screen(100)\n");
    // Without sizes, a table. 100 points come first for each readings count, so base holds their
    // screen time before the 400- and 1,600-point rows divide by it.
    for (const int readings : {5000, 20000}) {
        double base = 0;
        for (const int points : {100, 400, 1600}) {
            const Figures f = measure(points, readings, repetitions);
            if (points == 100)
                base = f.screen;
            std::printf("%6d  %8d  %10.2f  %9.2f  %5.2f  %6.2f\n", points, readings, f.records, f.screen, f.screen / f.records,
                        f.screen / base);
            // Flushed after each row so that it shows as soon as it is measured.
            std::fflush(stdout);
        }
    }
    return 0;
}
