// From a report answer of 2,000 cleanings, 2,000 readings and 2,000 products to the history
// screen's first full paint (the first 100 rows of each), against decoding the same answer alone.
// Prints the medians and their ratio.
//
//   cmake -S . -B build -DHACCP_BUILD_BENCH=ON && ninja -C build bench_history
//   QT_QPA_PLATFORM=offscreen ./build/bench/bench_history [rows [repetitions]]

#include "bench_util.h"
#include "features/history/history_screen.h"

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

// Builds one report answer with the given number of rows in each of the three arrays. Day cycles
// months 1–12 and days 1–28, so every date is valid; for example, i=13 gives 2026-02-14.
QByteArray answer(int rows)
{
    QJsonArray checklists;
    QJsonArray temperatures;
    QJsonArray expiry;
    for (int i = 0; i < rows; ++i) {
        const QString day = QStringLiteral("2026-%1-%2").arg(1 + i % 12, 2, 10, QLatin1Char('0')).arg(1 + i % 28, 2, 10, QLatin1Char('0'));
        QJsonArray items;
        // Each cleaning has five items. The first three are required, and an item is checked
        // unless (i + k) % 3 == 0.
        for (int k = 0; k < 5; ++k)
            items.append(QJsonObject{{QStringLiteral("description"), QStringLiteral("Voce %1").arg(k)},
                                     {QStringLiteral("required"), k < 3},
                                     {QStringLiteral("checked"), (i + k) % 3 != 0}});
        checklists.append(QJsonObject{{QStringLiteral("id"), i + 1},
                                      {QStringLiteral("template_title"), QStringLiteral("Pulizia %1").arg(i % 9)},
                                      {QStringLiteral("log_date"), day},
                                      {QStringLiteral("status"), i % 4 ? QStringLiteral("complete") : QStringLiteral("incomplete")},
                                      {QStringLiteral("operator_name"), QStringLiteral("Operatore %1").arg(i % 5)},
                                      {QStringLiteral("items_json"), items},
                                      {QStringLiteral("photo_urls_json"), QJsonArray()}});
        // The temperature is a two-decimal string cycling from 2.00 to 6.90. A reading is out of
        // range every 17th row. A photo path appears only when i % 9 == 0, and otherwise the field
        // is JSON null.
        temperatures.append(QJsonObject{{QStringLiteral("id"), i + 1},
                                        {QStringLiteral("point_name"), QStringLiteral("Punto %1").arg(i % 40)},
                                        {QStringLiteral("temperature"), QString::number(2.0 + (i % 50) / 10.0, 'f', 2)},
                                        {QStringLiteral("in_range"), i % 17 != 0},
                                        {QStringLiteral("min_threshold"), 0},
                                        {QStringLiteral("max_threshold"), 4},
                                        {QStringLiteral("log_date"), day},
                                        {QStringLiteral("log_time"), QStringLiteral("%1T08:%2:00+01:00").arg(day).arg(i % 60, 2, 10, QLatin1Char('0'))},
                                        {QStringLiteral("operator_name"), QStringLiteral("Operatore %1").arg(i % 5)},
                                        {QStringLiteral("photo_url"), i % 9 ? QJsonValue() : QJsonValue(QStringLiteral("/api/haccp/foto/x.jpg"))}});
        expiry.append(QJsonObject{{QStringLiteral("id"), i + 1},
                                  {QStringLiteral("qr_token"), QStringLiteral("tok%1").arg(i)},
                                  {QStringLiteral("product_name"), QStringLiteral("Prodotto %1").arg(i)},
                                  {QStringLiteral("batch_code"), QStringLiteral("L%1").arg(i)},
                                  {QStringLiteral("expiry_date"), day},
                                  {QStringLiteral("status"), QStringLiteral("active")},
                                  {QStringLiteral("diviso"), false}});
    }
    // The three arrays sit at the top level under checklists, temperatures and expiry.
    return QJsonDocument(QJsonObject{{QStringLiteral("checklists"), checklists},
                                     {QStringLiteral("temperatures"), temperatures},
                                     {QStringLiteral("expiry"), expiry}})
        .toJson(QJsonDocument::Compact);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // At least one row per array; 15 repetitions by default.
    const int rows = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
    const int repetitions = argc > 2 ? std::max(1, std::atoi(argv[2])) : 15;
    const QByteArray bytes = answer(rows);
    std::vector<double> decode;
    std::vector<double> screen;
    qint64 checksum = 0;
    for (int r = 0; r < repetitions; ++r) {
        QElapsedTimer t;
        t.start();
        // The baseline is only the JSON parse. The screen's fetch performs the same parse and then
        // builds its rows from it.
        const QJsonObject decoded = QJsonDocument::fromJson(bytes).object();
        decode.push_back(t.nsecsElapsed() / 1e6);
        checksum += decoded.size();

        // The screen has no parent and is deleted explicitly at the end of each run.
        auto *s = new HistoryScreen;
        s->resize(1280, 800);
        s->report().setFetch([&bytes]() -> QCoro::Task<QJsonObject> { co_return QJsonDocument::fromJson(bytes).object(); });
        s->show();
        // One pass of events for the first show and layout, before the timer restarts.
        QCoreApplication::processEvents();
        t.restart();
        s->report().reload();
        // The loop processes events until the report fetch finishes.
        while (s->isLoading())
            QCoreApplication::processEvents();
        const QPixmap frame = s->grab(); // the first full paint
        screen.push_back(t.nsecsElapsed() / 1e6);
        checksum += frame.width();
        delete s;
    }
    const double d = median(decode);
    const double sc = median(screen);
    std::printf("3 x %d rows (%d runs)\ndecoding alone: %.2f ms\nscreen to first paint: %.2f ms\nratio: %.2f\n", rows, repetitions, d, sc,
                sc / d);
    // The checksum is never negative, so main returns 0. Using the checksum as the return value
    // keeps the decoded results in use.
    return checksum < 0;
}
