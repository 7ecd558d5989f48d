// Reads one answer of 5,000 temperature readings into records and compares the time with parsing
// the same bytes with QJsonDocument alone. Prints the medians and their ratio.
//
//   cmake -S . -B build -DHACCP_BUILD_BENCH=ON && ninja -C build bench_temperature_logs
//   ./build/bench/bench_temperature_logs [repetitions]

#include "models/haccp.h"
#include "models/json_read.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

using namespace haccp;

namespace {

constexpr int kReadings = 5000;

// An answer shaped like the backend's: decimals of the database arrive as text, instants in UTC.
QByteArray makeAnswer()
{
    static const char *const names[] = {"Frigo carni", "Frigo latticini", "Cella freezer", "Abbattitore"};
    static const char *const types[] = {"fridge", "fridge", "freezer", "other"};
    QJsonArray readings;
    for (int i = 0; i < kReadings; ++i) {
        const int point = i % 4;
        const int minute = (i * 7) % (24 * 60);
        const double value = point == 2 ? -18.0 - (i % 30) / 10.0 : 2.0 + (i % 50) / 10.0;
        QJsonObject r{
            {QStringLiteral("id"), 100000 + i},
            {QStringLiteral("point_id"), point + 1},
            {QStringLiteral("point_name"), QString::fromUtf8(names[point])},
            {QStringLiteral("point_type"), QString::fromUtf8(types[point])},
            {QStringLiteral("log_date"), QStringLiteral("2025-03-%1").arg(1 + i % 28, 2, 10, QLatin1Char('0'))},
            {QStringLiteral("log_time"),
             QStringLiteral("2025-03-%1T%2:%3:00.000Z")
                 .arg(1 + i % 28, 2, 10, QLatin1Char('0'))
                 .arg(minute / 60, 2, 10, QLatin1Char('0'))
                 .arg(minute % 60, 2, 10, QLatin1Char('0'))},
            {QStringLiteral("temperature"), QString::number(value, 'f', 2)},
            {QStringLiteral("in_range"), i % 17 != 0},
            {QStringLiteral("min_threshold"), point == 2 ? QStringLiteral("-22.00") : QStringLiteral("0.00")},
            {QStringLiteral("max_threshold"), point == 2 ? QStringLiteral("-18.00") : QStringLiteral("4.00")},
            {QStringLiteral("operator_name"), QStringLiteral("Operatore %1").arg(i % 5)},
            {QStringLiteral("notes"), i % 9 == 0 ? QJsonValue(QStringLiteral("controllo dopo la consegna")) : QJsonValue()},
            {QStringLiteral("photo_url"), QJsonValue()},
        };
        readings.append(r);
    }
    return QJsonDocument(readings).toJson(QJsonDocument::Compact);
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
    QCoreApplication app(argc, argv);
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 51;
    const QByteArray bytes = makeAnswer();
    const std::function<TemperatureLog(const QJsonObject &)> read = &TemperatureLog::fromJson;

    std::vector<double> parseOnly;
    std::vector<double> records;
    double checksum = 0;
    // One warm-up round of each, then the two measured alternately so that drift hits both. Both
    // timings include freeing what was built, as a real answer is freed after use.
    for (int round = -1; round < repetitions; ++round) {
        QElapsedTimer t;
        t.start();
        {
            const QJsonDocument doc = QJsonDocument::fromJson(bytes);
            checksum += doc.array().size();
        }
        const double a = double(t.nsecsElapsed()) / 1e6;

        t.start();
        {
            const QList<TemperatureLog> logs =
                json::listOf(QJsonDocument::fromJson(bytes).array(), read, QStringLiteral("letture"));
            checksum += logs.size() + logs.last().temperature;
        }
        const double b = double(t.nsecsElapsed()) / 1e6;

        if (round >= 0) {
            parseOnly.push_back(a);
            records.push_back(b);
        }
    }

    const double m1 = median(parseOnly);
    const double m2 = median(records);
    std::printf("answer: %d readings, %lld bytes, %d repetitions\n", kReadings, qint64(bytes.size()), repetitions);
    std::printf("QJsonDocument::fromJson alone:   median %8.3f ms\n", m1);
    std::printf("fromJson + TemperatureLog read:  median %8.3f ms\n", m2);
    std::printf("ratio: %.2f  (checksum %.1f)\n", m2 / m1, checksum);
    return 0;
}
