// From the answers of 100 temperature points and a week of 5,000 readings (plus today's readings,
// the agenda and the open alarms) to the temperature screen's first full paint, against reading
// the same answers' records alone. Prints the medians and their ratio.
//
//   cmake -S . -B build -DHACCP_BUILD_BENCH=ON && ninja -C build bench_temperature_screen
//   QT_QPA_PLATFORM=offscreen ./build/bench/bench_temperature_screen [repetitions]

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

using namespace haccp;

namespace {

constexpr int kPoints = 100;
constexpr int kWeek = 5000;

struct Answers {
    QByteArray points;
    QByteArray today;
    QByteArray week;
    QByteArray agenda;
    QByteArray alarms;
};

QJsonObject reading(int i, int day)
{
    const int point = i % kPoints + 1;
    const int minute = (i * 7) % (24 * 60);
    const bool freezer = point % 4 == 0;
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

Answers makeAnswers()
{
    Answers a;
    QJsonArray points;
    QJsonArray oggi;
    for (int p = 1; p <= kPoints; ++p) {
        const bool freezer = p % 4 == 0;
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
        oggi.append(QJsonObject{{QStringLiteral("source_type"), QStringLiteral("temperature")},
                                {QStringLiteral("point_id"), p},
                                {QStringLiteral("status"), p % 2 ? QStringLiteral("completata") : QStringLiteral("da_fare")},
                                {QStringLiteral("due_time"), QStringLiteral("09:00")}});
    }
    a.points = json({{QStringLiteral("ok"), true}, {QStringLiteral("points"), points}});
    QJsonArray week;
    QJsonArray today;
    for (int i = 0; i < kWeek; ++i) {
        const int day = 5 - (i * 7 / kWeek); // newest first, 5 .. -1 of March folded to days 5..0
        week.append(reading(i, std::max(1, day)));
        if (i < kWeek / 7)
            today.append(reading(i, 5));
    }
    a.week = json({{QStringLiteral("ok"), true}, {QStringLiteral("logs"), week}});
    a.today = json({{QStringLiteral("ok"), true}, {QStringLiteral("logs"), today}});
    a.agenda = json({{QStringLiteral("ok"), true}, {QStringLiteral("oggi"), oggi}, {QStringLiteral("ritardi"), QJsonArray{}}});
    QJsonArray alarms;
    for (int p = 1; p <= 5; ++p)
        alarms.append(QJsonObject{{QStringLiteral("id"), p}, {QStringLiteral("point_id"), p * 7}});
    a.alarms = json({{QStringLiteral("ok"), true}, {QStringLiteral("allarmi"), alarms}});
    return a;
}

QJsonValue parse(const QByteArray &bytes)
{
    return QJsonDocument::fromJson(bytes).object();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    const Answers a = makeAnswers();

    std::vector<double> recordsOnly;
    std::vector<double> screen;
    double checksum = 0;
    for (int r = 0; r < repetitions; ++r) {
        QElapsedTimer t;
        t.start();
        const auto points = HaccpApi::records(parse(a.points), QStringLiteral("points"), &TemperaturePoint::fromJson);
        const auto today = HaccpApi::records(parse(a.today), QStringLiteral("logs"), &TemperatureLog::fromJson);
        const auto week = HaccpApi::records(parse(a.week), QStringLiteral("logs"), &TemperatureLog::fromJson);
        const auto oggi = HaccpApi::maps(parse(a.agenda), QStringLiteral("oggi"));
        const auto alarms = HaccpApi::maps(parse(a.alarms), QStringLiteral("allarmi"));
        recordsOnly.push_back(t.nsecsElapsed() / 1e6);
        checksum += double(points.size() + today.size() + week.size() + oggi.size() + alarms.size());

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
        QCoreApplication::processEvents();
        t.restart();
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
    const double rec = median(recordsOnly);
    const double scr = median(screen);
    std::printf("records alone: %.2f ms\nscreen to first paint: %.2f ms\nratio: %.2f\n(checksum %.0f, %d runs)\n", rec, scr,
                scr / rec, checksum, repetitions);
    return 0;
}
