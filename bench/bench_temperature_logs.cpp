// Reads one answer of 5,000 temperature readings, and one of a lots tree of 5,000 lots with
// fractions, into records and compares each time with parsing the same bytes with QJsonDocument
// alone. Prints the medians and their ratios. Measure on one pinned core:
//
//   cmake -S . -B build -DHACCP_BUILD_BENCH=ON && ninja -C build bench_temperature_logs
//   taskset -c 3 ./build/bench/bench_temperature_logs [repetitions]

#include "bench_util.h"
#include "models/haccp.h"
#include "models/json_read.h"
#include "models/stock.h"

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

using bench::median;

using namespace haccp;

namespace {

constexpr int kReadings = 5000;
constexpr int kLots = 5000;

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

// A lots tree as the backend sends it: roots split into fractions and those split again,
// quantities of the database as text, creation instants with their offset.
QByteArray makeLotsAnswer()
{
    static const char *const names[] = {"Mozzarella fior di latte", "Prosciutto cotto", "Ragù di carne", "Tiramisù"};
    static const char *const units[] = {"kg", "kg", "kg", "pz"};
    QJsonArray lots;
    for (int i = 0; i < kLots; ++i) {
        const int kind = i % 4;
        // Every tenth lot is a root; the others hang from their root or from its first fraction.
        const bool root = i % 10 == 0;
        const int parent = 200000 + (i / 10) * 10 + (i % 10 > 5 ? 1 : 0);
        const QJsonObject l{
            {QStringLiteral("id"), 200000 + i},
            {QStringLiteral("expiry_item_id"), 50000 + i},
            {QStringLiteral("parent_lot_id"), root ? QJsonValue() : QJsonValue(parent)},
            {QStringLiteral("lot_code"), QStringLiteral("L%1-%2").arg(i / 10).arg(i % 10)},
            {QStringLiteral("quantity"), QString::number(root ? 10.0 : 0.5 + (i % 7) / 4.0, 'f', 3)},
            {QStringLiteral("residuo"), i % 3 == 0 ? QJsonValue() : QJsonValue(QString::number((i % 5) / 4.0, 'f', 3))},
            {QStringLiteral("unit"), QString::fromUtf8(units[kind])},
            {QStringLiteral("qr_token"), QStringLiteral("q%1Zx8_kP-3vTn0aBcDeFgH").arg(i, 6, 10, QLatin1Char('0')).left(22)},
            {QStringLiteral("notes"), i % 11 == 0 ? QJsonValue(QStringLiteral("Pezzo da 200 g")) : QJsonValue()},
            {QStringLiteral("expiry_date"), QStringLiteral("2025-03-%1").arg(1 + i % 28, 2, 10, QLatin1Char('0'))},
            {QStringLiteral("item_status"), i % 9 == 0 ? QStringLiteral("consumed") : QStringLiteral("active")},
            {QStringLiteral("operator_name"), QStringLiteral("Operatore %1").arg(i % 5)},
            {QStringLiteral("product_name"), QString::fromUtf8(names[kind])},
            {QStringLiteral("batch_code"), QStringLiteral("B%1").arg(i / 10)},
            {QStringLiteral("created_at"), QStringLiteral("2025-03-%1T%2:%3:00+01:00")
                                               .arg(1 + i % 28, 2, 10, QLatin1Char('0'))
                                               .arg(8 + i % 12, 2, 10, QLatin1Char('0'))
                                               .arg(i % 60, 2, 10, QLatin1Char('0'))},
        };
        lots.append(l);
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("lots"), lots}}).toJson(QJsonDocument::Compact);
}

// The medians of parsing alone and of parsing and reading, measured alternately so that drift
// hits both; both include freeing what was built, as a real answer is freed after use.
template<typename Read>
std::pair<double, double> measure(const QByteArray &bytes, int repetitions, Read read, double &checksum)
{
    std::vector<double> parseOnly;
    std::vector<double> records;
    for (int round = -1; round < repetitions; ++round) {
        QElapsedTimer t;
        t.start();
        {
            const QJsonDocument doc = QJsonDocument::fromJson(bytes);
            checksum += doc.isArray() ? doc.array().size() : doc.object().size();
        }
        const double a = double(t.nsecsElapsed()) / 1e6;

        t.start();
        checksum += read(bytes);
        const double b = double(t.nsecsElapsed()) / 1e6;

        if (round >= 0) {
            parseOnly.push_back(a);
            records.push_back(b);
        }
    }
    return {median(parseOnly), median(records)};
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 51;
    double checksum = 0;

    const QByteArray readings = makeAnswer();
    const std::function<TemperatureLog(const QJsonObject &)> readLog = &TemperatureLog::fromJson;
    const auto [r1, r2] = measure(
        readings, repetitions,
        [&](const QByteArray &bytes) {
            const QList<TemperatureLog> logs = json::listOf(QJsonDocument::fromJson(bytes).array(), readLog, QStringLiteral("letture"));
            return double(logs.size()) + logs.last().temperature;
        },
        checksum);
    std::printf("answer: %d readings, %lld bytes, %d repetitions\n", kReadings, qint64(readings.size()), repetitions);
    std::printf("QJsonDocument::fromJson alone:   median %8.3f ms\n", r1);
    std::printf("fromJson + TemperatureLog read:  median %8.3f ms\n", r2);
    std::printf("ratio: %.2f\n", r2 / r1);

    const QByteArray tree = makeLotsAnswer();
    const std::function<Lot(const QJsonObject &)> readLot = &Lot::fromJson;
    const auto [l1, l2] = measure(
        tree, repetitions,
        [&](const QByteArray &bytes) {
            const QJsonObject answer = QJsonDocument::fromJson(bytes).object();
            const QList<Lot> lots = json::listOf(answer.value(QStringLiteral("lots")).toArray(), readLot, QStringLiteral("lots"));
            return double(lots.size()) + lots.last().residuo.value_or(0);
        },
        checksum);
    std::printf("answer: %d lots, %lld bytes, %d repetitions\n", kLots, qint64(tree.size()), repetitions);
    std::printf("QJsonDocument::fromJson alone:   median %8.3f ms\n", l1);
    std::printf("fromJson + Lot read:             median %8.3f ms\n", l2);
    std::printf("ratio: %.2f  (checksum %.1f)\n", l2 / l1, checksum);
    return 0;
}
