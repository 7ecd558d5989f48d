// The product picker over 2,000 products: from one keystroke in the search field to the list
// repainted, median of every keystroke of a few searches typed letter by letter.
//
//   cmake -S . -B build -DHACCP_BUILD_BENCH=ON && ninja -C build bench_selettore
//   QT_QPA_PLATFORM=offscreen ./build/bench/bench_selettore [repetitions]

#include "bench_util.h"
#include "features/home/selettore_prodotti.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QLineEdit>
#include <QListView>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

using bench::median;

using namespace haccp;

namespace {

// Product count used both to build the data and in the printed line.
constexpr int kProducts = 2000;

QList<QJsonObject> products()
{
    // Eight names used in turn, so each name is carried by 250 of the 2,000 products.
    static const QStringList names{QStringLiteral("Mozzarella"), QStringLiteral("Ricotta"), QStringLiteral("Salsiccia"),
                                   QStringLiteral("Burro"), QStringLiteral("Prosciutto cotto"), QStringLiteral("Lasagne"),
                                   QStringLiteral("Ragù"), QStringLiteral("Tiramisù")};
    QList<QJsonObject> out;
    // Product i gets id i + 1, its name with i appended, batch code L(i % 97)-i and an expiry 0 to
    // 19 days after 5 March 2025. For example, i = 42 gives Salsiccia 42, L42-42 and 2025-03-07.
    for (int i = 0; i < kProducts; ++i)
        out.append(QJsonObject{{QStringLiteral("id"), i + 1},
                               {QStringLiteral("product_name"), QStringLiteral("%1 %2").arg(names[i % names.size()]).arg(i)},
                               {QStringLiteral("batch_code"), QStringLiteral("L%1-%2").arg(i % 97).arg(i)},
                               {QStringLiteral("expiry_date"), QDate(2025, 3, 5).addDays(i % 20).toString(Qt::ISODate)}});
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const QList<QJsonObject> all = products();
    std::vector<double> keystrokes;
    for (int r = 0; r < repetitions; ++r) {
        auto *picker = new SelettoreProdotti([&all]() -> QCoro::Task<QList<QJsonObject>> { co_return all; }, QDate(2025, 3, 5), {},
                                             QStringLiteral("Prodotti coinvolti"));
        picker->resize(640, 900);
        picker->show();
        // Waits until the picker has its products before any keystroke is timed; the extra round
        // after it paints the loaded list.
        while (!picker->caricato())
            QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        auto *search = picker->findChild<QLineEdit *>(QStringLiteral("selettoreCerca"));
        auto *list = picker->findChild<QListView *>(QStringLiteral("selettoreLista"));
        // Three searches, by name, by batch code and by another name, each typed one letter at a
        // time: 12 keystrokes per repetition, 60 with the default 5.
        for (const QString &query : {QStringLiteral("mozz"), QStringLiteral("l42-"), QStringLiteral("tira")}) {
            // Clearing changes the text too; processing its events before the first timed
            // keystroke keeps that work out of the samples.
            search->clear();
            QCoreApplication::processEvents();
            for (qsizetype i = 1; i <= query.size(); ++i) {
                QElapsedTimer t;
                t.start();
                // setText stands for the keystroke, with the prefix growing one letter at a time:
                // m, mo, moz, mozz.
                search->setText(query.left(i));
                list->viewport()->repaint(); // the repaint the keystroke causes, done now
                keystrokes.push_back(t.nsecsElapsed() / 1e6);
            }
        }
        delete picker;
    }
    // The worst is taken over all keystrokes, which are never empty because at least one
    // repetition of 12 keystrokes runs.
    std::printf("one keystroke to repaint over %d products: median %.2f ms, worst %.2f ms (goal under 16 ms, %zu keystrokes)\n", kProducts,
                median(keystrokes), *std::max_element(keystrokes.begin(), keystrokes.end()), keystrokes.size());
    return 0;
}
