// From a large venue's answers (the dashboard with 100 fridges, 14 days of problems and 7 days of
// tasks; the agenda; the open alarms) to the home dashboard's first full paint at 1280 pixels,
// against decoding the same three answers alone. Prints the medians and their ratio, for a venue
// with 120 tasks today, 40 overdue and 6 alarms, then for a busy one with 300, 1,000 and 40.
//
//   cmake -S . -B build -DHACCP_BUILD_BENCH=ON && ninja -C build bench_home
//   QT_QPA_PLATFORM=offscreen ./build/bench/bench_home [repetitions]

#include "bench_util.h"
#include "core/api/haccp_api.h"
#include "features/home/dashboard.h"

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

// The number of fridges in the dashboard answer. It is also the modulus for task point ids and
// fridge names.
constexpr int kFridges = 100;
// The venue measured; the busy one changes them.
int tasksToday = 120;
// These are globals rather than parameters because makeAnswers reads them at each measure call.
// main must therefore set them before the second call.
int overdueTasks = 40;
int openAlarms = 6;

struct Answers {
    QByteArray dashboard;
    QByteArray agenda;
    QByteArray alarms;
};

QByteArray json(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Dates count back from a fixed day, so the answers do not depend on the clock; back=1 gives
// 2025-03-19.
QString day(int back)
{
    return QDate(2025, 3, 20).addDays(-back).toString(Qt::ISODate);
}

// Two of every three tasks (i % 3 != 0) are temperature checks on fridge i % kFridges + 1. Due
// times cycle from 06:30 to 21:30.
QJsonObject task(int i, const QString &due, bool done)
{
    const bool temperature = i % 3 != 0;
    return QJsonObject{{QStringLiteral("id"), 1000 + i},
                       {QStringLiteral("source_type"), temperature ? QStringLiteral("temperature") : QStringLiteral("checklist")},
                       {QStringLiteral("point_id"), i % kFridges + 1},
                       {QStringLiteral("template_id"), i % 7 + 1},
                       {QStringLiteral("status"), done ? QStringLiteral("completata") : QStringLiteral("da_fare")},
                       {QStringLiteral("due_time"), QStringLiteral("%1:30").arg(6 + i % 16, 2, 10, QLatin1Char('0'))},
                       {QStringLiteral("due_date"), due},
                       {QStringLiteral("title_snapshot"), temperature ? QStringLiteral("Controllo Frigo %1").arg(i % kFridges + 1)
                                                                      : QStringLiteral("Pulizia zona %1").arg(i % 7 + 1)},
                       {QStringLiteral("template_title"), QStringLiteral("Pulizia zona %1").arg(i % 7 + 1)}};
}

Answers makeAnswers()
{
    Answers a;
    QJsonArray settimana;
    // The week runs oldest day first. The done count drops by seven per day back, so with 120
    // tasks the day six back shows 78 done.
    for (int back = 6; back >= 0; --back)
        settimana.append(QJsonObject{{QStringLiteral("giorno"), day(back)}, {QStringLiteral("totali"), tasksToday},
                                     {QStringLiteral("fatte"), tasksToday - back * 7}});
    QJsonArray perGiorno;
    // Fourteen days of alarms (back % 4) and nonconformities (back % 3).
    for (int back = 13; back >= 0; --back)
        perGiorno.append(QJsonObject{{QStringLiteral("giorno"), day(back)}, {QStringLiteral("allarmi"), back % 4},
                                     {QStringLiteral("nc"), back % 3}});
    QJsonArray frigo;
    for (int f = 1; f <= kFridges; ++f) {
        // Every fourth fridge is a freezer with thresholds from -22 to -18 and readings from -18
        // to -24. The other fridges read 0.0 to 5.9 against thresholds of 0 to 4, so some readings
        // fall outside their range.
        const bool freezer = f % 4 == 0;
        frigo.append(QJsonObject{{QStringLiteral("id"), f},
                                 {QStringLiteral("name"), QStringLiteral("Frigo %1").arg(f)},
                                 {QStringLiteral("min_threshold"), freezer ? QStringLiteral("-22.00") : QStringLiteral("0.00")},
                                 {QStringLiteral("max_threshold"), freezer ? QStringLiteral("-18.00") : QStringLiteral("4.00")},
                                 {QStringLiteral("temperature"), freezer ? -18.0 - (f % 7) : (f % 60) / 10.0},
                                 {QStringLiteral("quando"), QStringLiteral("%1T%2:15:00.000Z").arg(day(f % 3)).arg(f % 20, 2, 10, QLatin1Char('0'))}});
    }
    a.dashboard = json({{QStringLiteral("ok"), true},
                        {QStringLiteral("attivita"), QJsonObject{{QStringLiteral("totali"), tasksToday}, {QStringLiteral("fatte"), tasksToday / 2},
                                                                 {QStringLiteral("ritardi"), overdueTasks}}},
                        {QStringLiteral("allarmi_aperti"), openAlarms},
                        {QStringLiteral("nc_aperte"), 3},
                        {QStringLiteral("scadenze_vicine"), 12},
                        {QStringLiteral("settimana"), settimana},
                        {QStringLiteral("problemi"), QJsonObject{{QStringLiteral("per_giorno"), perGiorno}, {QStringLiteral("chiusi"), 25},
                                                                 {QStringLiteral("ore_medie"), 6.4}}},
                        {QStringLiteral("frigo"), frigo}});
    // The first half of today's tasks are done. Overdue tasks get ids from 1500 up and due dates
    // one to six days back.
    QJsonArray oggi;
    for (int i = 0; i < tasksToday; ++i)
        oggi.append(task(i, day(0), i < tasksToday / 2));
    QJsonArray ritardi;
    for (int i = 0; i < overdueTasks; ++i)
        ritardi.append(task(500 + i, day(1 + i % 6), false));
    a.agenda = json({{QStringLiteral("ok"), true}, {QStringLiteral("oggi"), oggi}, {QStringLiteral("ritardi"), ritardi}});
    QJsonArray alarms;
    // Alarms are numbered from 1 on points i*7. Above i=14 the point id passes kFridges, e.g. i=21
    // gives point 147.
    for (int i = 1; i <= openAlarms; ++i)
        alarms.append(QJsonObject{{QStringLiteral("id"), i},
                                  {QStringLiteral("point_id"), i * 7},
                                  {QStringLiteral("point_name"), QStringLiteral("Frigo %1").arg(i * 7)},
                                  {QStringLiteral("temperature"), 9.5},
                                  {QStringLiteral("status"), QStringLiteral("aperto")},
                                  {QStringLiteral("severity"), QStringLiteral("media")},
                                  {QStringLiteral("created_at"), QStringLiteral("2025-03-20T08:08:00+01:00")}});
    a.alarms = json({{QStringLiteral("ok"), true}, {QStringLiteral("allarmi"), alarms}});
    return a;
}

// Returns the top-level object as a QJsonValue, which HaccpApi::map and maps take as input.
QJsonValue parse(const QByteArray &bytes)
{
    return QJsonDocument::fromJson(bytes).object();
}

} // namespace

namespace {

// The median milliseconds of decoding alone and of the screen reaching its first paint.
struct Figures {
    double decode;
    double screen;
};

// makeAnswers is called anew on each call, so the answers follow the current values of the
// globals.
Figures measure(int repetitions)
{
    const Answers a = makeAnswers();
    std::vector<double> decodeOnly;
    std::vector<double> screen;
    double checksum = 0;
    for (int r = 0; r < repetitions; ++r) {
        QElapsedTimer t;
        t.start();
        // The baseline decodes exactly what the three fetches below decode: map for the dashboard,
        // and maps under oggi, ritardi and allarmi.
        const QJsonObject dashboard = HaccpApi::map(parse(a.dashboard));
        const QJsonValue agenda = parse(a.agenda);
        const auto oggi = HaccpApi::maps(agenda, QStringLiteral("oggi"));
        const auto ritardi = HaccpApi::maps(agenda, QStringLiteral("ritardi"));
        const auto alarms = HaccpApi::maps(parse(a.alarms), QStringLiteral("allarmi"));
        decodeOnly.push_back(t.nsecsElapsed() / 1e6);
        checksum += double(dashboard.size() + oggi.size() + ritardi.size() + alarms.size());

        auto *c = new Cruscotto;
        c->resize(1280, 900);
        c->riepilogo().setFetch([&a]() -> QCoro::Task<QJsonObject> { co_return HaccpApi::map(parse(a.dashboard)); });
        // The agenda fetch parses once and splits the answer into today's tasks and the overdue
        // ones.
        c->agenda().setFetch([&a]() -> QCoro::Task<HaccpApi::AgendaAttivita> {
            const QJsonValue answer = parse(a.agenda);
            co_return HaccpApi::AgendaAttivita{HaccpApi::maps(answer, QStringLiteral("oggi")), HaccpApi::maps(answer, QStringLiteral("ritardi"))};
        });
        c->allarmi().setFetch([&a]() -> QCoro::Task<QList<QJsonObject>> { co_return HaccpApi::maps(parse(a.alarms), QStringLiteral("allarmi")); });
        c->show();
        // One pass of events for the first show, left out of the timing.
        QCoreApplication::processEvents();
        t.restart();
        c->riepilogo().reload();
        c->agenda().reload();
        c->allarmi().reload();
        // The loop processes events until idle() reports that all three sources are done.
        while (!c->idle())
            QCoreApplication::processEvents();
        const QPixmap frame = c->grab(); // lays out and paints everything once
        screen.push_back(t.nsecsElapsed() / 1e6);
        checksum += frame.width();
        delete c;
    }
    // Printing the checksum keeps the decoded results in use.
    std::printf("(checksum %.0f, %d runs)\n", checksum, repetitions);
    return {median(decodeOnly), median(screen)};
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    const Figures venue = measure(repetitions);
    std::printf("120 tasks, 40 overdue, 6 alarms: decoding %.2f ms, first paint %.2f ms, ratio %.1f (goal under 60 ms)\n", venue.decode,
                venue.screen, venue.screen / venue.decode);
    // These values are set after the first measurement, so the second call to measure builds the
    // busy venue's answers.
    tasksToday = 300;
    overdueTasks = 1000;
    openAlarms = 40;
    const Figures busy = measure(repetitions);
    std::printf("300 tasks, 1000 overdue, 40 alarms: decoding %.2f ms, first paint %.2f ms, ratio %.1f (goal under 100 ms)\n",
                busy.decode, busy.screen, busy.screen / busy.decode);
    return 0;
}
