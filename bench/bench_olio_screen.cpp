// From the oil state of a venue (fryers and a long register) to the oil screen's first full
// paint, against reading the same answer's records alone. Prints the medians and their ratio.
//
//   cmake -S . -B build -DHACCP_BUILD_BENCH=ON && ninja -C build bench_olio_screen
//   QT_QPA_PLATFORM=offscreen ./build/bench/bench_olio_screen [fryers entries [repetitions]]

#include "bench_util.h"
#include "features/olio/olio_screen.h"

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

// Builds one compact JSON answer with the fryers, the register entries, one cleaning and the drum
// litres. It is built once in main, and the same bytes are read in every repetition, so both
// timings parse identical input.
QByteArray answer(int fryers, int entries)
{
    // Odd fryers carry template_id 1, a voce and a cleaning, while even ones carry nulls and an
    // empty voce, so both shapes are read.
    QJsonArray f;
    for (int i = 1; i <= fryers; ++i)
        f.append(QJsonObject{{QStringLiteral("id"), i},
                             {QStringLiteral("nome"), QStringLiteral("Friggitrice %1").arg(i)},
                             {QStringLiteral("tipo_olio"), QStringLiteral("Girasole alto oleico")},
                             {QStringLiteral("litri"), 12.5},
                             {QStringLiteral("template_id"), i % 2 ? QJsonValue(1) : QJsonValue()},
                             {QStringLiteral("voce"), i % 2 ? QStringLiteral("Cambio olio") : QString()},
                             {QStringLiteral("pulizia"), i % 2 ? QJsonValue(QStringLiteral("Chiusura")) : QJsonValue()},
                             {QStringLiteral("ultimo_cambio_at"), QStringLiteral("2025-03-04T21:30:00+01:00")}});
    QJsonArray m;
    for (int i = 0; i < entries; ++i) {
        // Every fifth entry, starting with the first, is a pick-up; the rest are oil changes.
        const bool pickUp = i % 5 == 0;
        // Ids count down from entries to 1. The day is 28 - i % 27 and the hour 10 + i % 12, so
        // entry 0 gets the 28th at 10:15, entry 13 the 15th at 11:15, and entry 27 the 28th again
        // at 13:15.
        QJsonObject e{{QStringLiteral("id"), entries - i},
                      {QStringLiteral("tipo"), pickUp ? QStringLiteral("ritiro") : QStringLiteral("cambio")},
                      {QStringLiteral("created_at"), QStringLiteral("2025-03-%1T%2:15:00+01:00").arg(28 - i % 27, 2, 10, QLatin1Char('0')).arg(10 + i % 12)},
                      {QStringLiteral("litri"), 12},
                      {QStringLiteral("operator_name"), QStringLiteral("Operatore %1").arg(i % 4)},
                      {QStringLiteral("da_pulizia"), i % 3 == 0}};
        // Pick-ups name a company, a document and a photo path but no fryer.
        if (pickUp) {
            e.insert(QStringLiteral("ditta"), QStringLiteral("Eco Oli Srl"));
            e.insert(QStringLiteral("documento"), QStringLiteral("FIR %1").arg(i));
            e.insert(QStringLiteral("foto_url"), QStringLiteral("/api/haccp/foto/%1.jpg").arg(i));
        } else {
            // Changes name fryers 1 to fryers in turn. main keeps fryers at least 1, so the modulo
            // never divides by zero.
            e.insert(QStringLiteral("friggitrice"), QStringLiteral("Friggitrice %1").arg(i % fryers + 1));
            e.insert(QStringLiteral("tipo_olio"), QStringLiteral("Girasole"));
        }
        // Entries 7, 47, 87 and so on are also marked as cancelled, with who cancelled them and
        // why.
        if (i % 40 == 7) {
            e.insert(QStringLiteral("annullato_at"), QStringLiteral("2025-03-05T10:00:00+01:00"));
            e.insert(QStringLiteral("annullato_da"), QStringLiteral("Mario Rossi"));
            e.insert(QStringLiteral("motivo_annullamento"), QStringLiteral("Registrato due volte"));
        }
        m.append(e);
    }
    // The only cleaning has id 1, the same value the odd fryers carry in template_id.
    const QJsonArray p{QJsonObject{{QStringLiteral("id"), 1}, {QStringLiteral("title"), QStringLiteral("Chiusura")},
                                   {QStringLiteral("voci"), QJsonArray{QStringLiteral("Cambio olio")}}}};
    return QJsonDocument(QJsonObject{{QStringLiteral("friggitrici"), f},
                                     {QStringLiteral("movimenti"), m},
                                     {QStringLiteral("pulizie"), p},
                                     {QStringLiteral("fusto_litri"), 42.5}})
        .toJson(QJsonDocument::Compact);
}

StatoOlio read(const QByteArray &bytes)
{
    // The instant passed in is fixed, so every read, timed alone or inside the screen, gets the
    // same second argument whatever the clock says.
    return StatoOlio::fromJson(QJsonDocument::fromJson(bytes).object(), QDateTime(QDate(2025, 3, 5), QTime(10, 0)));
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // argv[1] is read only when a second size follows it, so with a single argument both sizes
    // keep their defaults of 10 and 2,000.
    const int fryers = argc > 2 ? std::max(1, std::atoi(argv[1])) : 10;
    const int entries = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2000;
    const int repetitions = argc > 3 ? std::max(1, std::atoi(argv[3])) : 15;
    const QByteArray bytes = answer(fryers, entries);
    std::vector<double> recordsOnly;
    std::vector<double> screen;
    double checksum = 0;
    for (int r = 0; r < repetitions; ++r) {
        QElapsedTimer t;
        t.start();
        // Records alone: parsing and reading the answer, with no widget involved.
        const StatoOlio alone = read(bytes);
        recordsOnly.push_back(double(t.nsecsElapsed()) / 1e6);
        checksum += double(alone.movimenti.size());

        // A fresh screen each run, so nothing from the previous run is reused. It is deleted at
        // the end of the run, while bytes, which the fetch below captures by reference, is still
        // alive.
        auto *s = new OlioScreen;
        s->resize(1280, 800);
        s->stato().setFetch([&bytes]() -> QCoro::Task<StatoOlio> { co_return read(bytes); });
        s->show();
        // Lets the show and its first layout finish before the timer restarts, so only the reload
        // and the paint are counted.
        QCoreApplication::processEvents();
        t.restart();
        s->stato().reload();
        // Spins the event loop until the fetch set above has delivered its records and the state
        // stops loading.
        while (s->stato().isLoading())
            QCoreApplication::processEvents();
        const QPixmap frame = s->grab(); // the first full paint
        screen.push_back(double(t.nsecsElapsed()) / 1e6);
        checksum += frame.width();
        delete s;
    }
    // checksum only grows from sizes and widths, so this never prints; it exists so the results of
    // the timed work are used.
    if (checksum < 0)
        std::printf("%f", checksum);
    const double a = median(recordsOnly);
    const double b = median(screen);
    // The ratio is screen over records, so 3.00 means the first full paint took three times as
    // long as reading the records alone.
    std::printf("%d fryers, %d entries (%d runs)\nrecords alone: %.2f ms\nscreen to first paint: %.2f ms\nratio: %.2f\n", fryers, entries,
                repetitions, a, b, b / a);
    return 0;
}
