// Understanding spoken commands: capisciComando over the worked examples and 1,000 generated
// sentences (median time per sentence, goal under 100 µs), and one sentence of 2,000 characters
// (goal under 10 ms: no pattern may backtrack without end). Measure on one pinned core:
//
//   cmake -S . -B build -DHACCP_BUILD_BENCH=ON && ninja -C build bench_comando_vocale
//   taskset -c 3 ./build/bench/bench_comando_vocale [repetitions]

#include "bench_util.h"
#include "features/voce/comando_vocale.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

using bench::median;

using namespace haccp;

namespace {

QStringList esempi()
{
    return {
        QStringLiteral("Ehi ulma, carica 2 casse da 6 bottiglie di latte"),
        QStringLiteral("usa 2 etti di prosciutto"),
        QStringLiteral("5 etichette di ragù che scade il 20 marzo"),
        QStringLiteral("apri la mozzarella, dura 3 giorni"),
        QStringLiteral("fine abbattimento del ragù, va in cella positiva"),
        QStringLiteral("il ragù è stato abbattuto a 3 gradi"),
        QStringLiteral("ho pulito il bagno"),
        QStringLiteral("cosa cucino con le zucchine"),
    };
}

// Sentences of every command type with quantities, units, dates, lots and temperatures.
QStringList generate(int count)
{
    const QStringList verbi{QStringLiteral("carica"), QStringLiteral("usa"), QStringLiteral("apri"), QStringLiteral("scongelo"),
                            QStringLiteral("abbatto"), QStringLiteral("stampa"), QStringLiteral("ho pulito"),
                            QStringLiteral("fine abbattimento del"), QStringLiteral("cosa cucino con")};
    const QStringList quantita{QStringLiteral("tre casse da dodici"), QStringLiteral("2 chili e mezzo"), QStringLiteral("mezzo litro"),
                               QStringLiteral("ventitré pezzi"), QStringLiteral("4 etichette"), QString()};
    const QStringList prodotti{QStringLiteral("di latte intero"), QStringLiteral("il ragù alla bolognese"), QStringLiteral("della panna"),
                               QStringLiteral("l'olio di semi"), QStringLiteral("gamberi rossi"), QStringLiteral("il forno")};
    const QStringList code{QStringLiteral("che scade il 20 marzo"), QStringLiteral("lotto ab123"), QStringLiteral("scade tra 2 settimane"),
                           QStringLiteral("va in cella positiva a meno 18 gradi"), QStringLiteral("dura 5 giorni"),
                           QStringLiteral("scadenza venerdì della prossima settimana"), QStringLiteral("12/04/2027"), QString()};
    QStringList out;
    for (int i = 0; i < count; ++i) {
        out.append(QStringList{verbi.at(i % verbi.size()), quantita.at((i / 3) % quantita.size()), prodotti.at((i / 7) % prodotti.size()),
                               code.at((i / 11) % code.size())}
                       .join(u' ')
                       .simplified());
    }
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const QDate oggi(2026, 3, 10);

    QStringList frasi = esempi();
    frasi += generate(1000);

    // Warm up the patterns (built once, on first use).
    for (const QString &f : frasi)
        (void)capisciComando(f, oggi);

    std::vector<double> perFrase;
    perFrase.reserve(static_cast<size_t>(frasi.size() * repetitions));
    QElapsedTimer timer;
    for (int r = 0; r < repetitions; ++r) {
        for (const QString &f : frasi) {
            timer.start();
            const ComandoVocale c = capisciComando(f, oggi);
            perFrase.push_back(static_cast<double>(timer.nsecsElapsed()) / 1000.0);
            if (!c.tipo && c.nome.isEmpty())
                std::printf("?");
        }
    }
    const double max = *std::max_element(perFrase.begin(), perFrase.end());
    std::printf("capisciComando, %lld sentences x %d: median %.1f us per sentence (max %.1f us)\n",
                static_cast<long long>(frasi.size()), repetitions, median(perFrase), max);

    // Long sentences: many words, numbers, commas and near-misses of every pattern, for a load
    // and for the end of a chilling cycle (destination and temperature are read only there).
    const QStringList semi{QStringLiteral("carica "), QStringLiteral("il ragù e "), QStringLiteral("fine abbattimento ")};
    for (const QString &seme : semi) {
        QString lunga = seme;
        while (lunga.size() < 2000)
            lunga += QStringLiteral("3 casse, 12 2 e 5 . tra da con il ragù è che scade 1/ va a meno 4 sotto lotto ");
        lunga.truncate(2000);
        std::vector<double> lunghe;
        for (int r = 0; r < std::max(5, repetitions); ++r) {
            timer.start();
            (void)capisciComando(lunga, oggi);
            lunghe.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        }
        std::sort(lunghe.begin(), lunghe.end());
        std::printf("capisciComando, one sentence of %lld characters starting \"%s\": median %.2f ms (max %.2f ms)\n",
                    static_cast<long long>(lunga.size()), qPrintable(seme.trimmed()), lunghe.at(lunghe.size() / 2), lunghe.back());
    }
    return 0;
}
