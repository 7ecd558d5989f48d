// From the answers of a large venue's stock (4,000 whole items and 1,000 portions) and 2,000 process
// labels to the first full paint of the traceability screen's month, against reading the same
// answers' records alone. Prints the medians and their ratio.
//
//   cmake -S . -B build -DHACCP_BUILD_BENCH=ON && ninja -C build bench_expiry_screen
//   QT_QPA_PLATFORM=offscreen ./build/bench/bench_expiry_screen [items portions labels [repetitions]]

#include "bench_util.h"
#include "core/api/haccp_api.h"
#include "core/auth/auth_storage.h"
#include "core/platform/clock.h"
#include "core/platform/platform.h"
#include "core/platform/preferences.h"
#include "core/state/state_scope.h"
#include "features/expiry/expiry_screen.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

using bench::median;

using namespace haccp;

namespace {

// Answers holds the three compact JSON bodies: whole items, portions and labels. They are built
// once before the loop, so every run decodes the same bytes, both for the records-only timing and
// inside the screen's fetches.
struct Answers {
    QByteArray interi;
    QByteArray porzioni;
    QByteArray etichette;
};

// Compact output keeps the bodies small. The timed parses below read exactly these bytes.
QByteArray json(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Gives the ISO date offset days from today, e.g. offset -35 gives the date five weeks back.
QString day(const QDate &today, int offset)
{
    return today.addDays(offset).toString(Qt::ISODate);
}

// Expiry dates spread over ten weeks around today: about half fall in the month shown.
Answers makeAnswers(int wholeItems, int portions, int labels)
{
    // Dates are taken relative to today, so the month the screen shows always holds part of the
    // data whenever the bench runs.
    const QDate today = QDate::currentDate();
    Answers a;
    QJsonArray interi;
    for (int i = 0; i < wholeItems; ++i) {
        // Status depends on the index. Split items (i % 4 == 0) and kind 7 are consumed, kind 8 is
        // removed, and the rest are active. For example, i=8 is split and consumed, i=17 is kind 7
        // and consumed, i=18 is removed, and i=19 is active.
        const int kind = i % 10;
        // Every fourth whole item is split: consumed, its portions live on.
        const bool split = i % 4 == 0;
        const QString status = split || kind == 7 ? QStringLiteral("consumed") : kind == 8 ? QStringLiteral("removed") : QStringLiteral("active");
        // The expiry offset i % 70 - 35 cycles from -35 to +34 days, and the production date is
        // always five days before it. The items with residue 7.5 are exactly the split ones, since
        // both use i % 4 == 0.
        QJsonObject o{
            {QStringLiteral("id"), i + 1},
            {QStringLiteral("product_name"), QStringLiteral("Prodotto %1").arg(i)},
            {QStringLiteral("product_type"), i % 3 ? QStringLiteral("finito") : QStringLiteral("lavorato")},
            {QStringLiteral("batch_code"), QStringLiteral("L%1").arg(i * 7)},
            {QStringLiteral("expiry_date"), day(today, i % 70 - 35)},
            {QStringLiteral("production_date"), day(today, i % 70 - 40)},
            {QStringLiteral("status"), status},
            {QStringLiteral("created_at"), QStringLiteral("2025-03-01T09:00:00+01:00")},
            {QStringLiteral("qr_token"), QStringLiteral("tok%1").arg(i)},
            {QStringLiteral("fractions_count"), split ? 3 : 0},
            {QStringLiteral("porzioni_attive"), split ? 2 : 0},
            {QStringLiteral("is_fraction"), false},
            {QStringLiteral("lot_quantita"), 10},
            {QStringLiteral("lot_residuo"), i % 4 ? 10 : 7.5},
            {QStringLiteral("lot_unita"), i % 2 ? QStringLiteral("kg") : QStringLiteral("pz")},
            {QStringLiteral("fornitore_nome"), QStringLiteral("Fornitore %1").arg(i % 30)},
        };
        // Every fifth item carries a long note, so the cards have text of different lengths.
        if (i % 5 == 0)
            o.insert(QStringLiteral("notes"), QStringLiteral("Tenere in alto, lontano dai crudi. Allergeni: latte, uova."));
        interi.append(o);
    }
    a.interi = json({{QStringLiteral("ok"), true}, {QStringLiteral("items"), interi}});

    // Portions of the split items, in pairs: one pair on the parent's day (hidden behind it), the
    // next on a later day (a group), then lone ones (items of their own); a few have no parent.
    QJsonArray porzioni;
    for (int p = 0; p < portions; ++p) {
        // Each pair of portions shares a parent, and the parent index steps by four so that it
        // lands on split items: p=0,1 give parent 0 and p=2,3 give parent 4. The modulo wraps past
        // the last item, and the max with 1 keeps the divisor from being zero.
        const int parentIndex = (p / 2 * 4) % std::max(1, wholeItems);
        // The pattern cycles per pair. Pattern 0 puts the portion on the parent's day, 1 puts it
        // two days later, and 2 puts it three days later for even p and four for odd p. For
        // example, p=4 and p=5 have parent 8 and pattern 2, giving offsets -24 and -23.
        const int pattern = (p / 2) % 3;
        const int offset = parentIndex % 70 - 35 + (pattern == 0 ? 0 : pattern == 1 ? 2 : 3 + p % 2);
        QJsonObject o{
            {QStringLiteral("id"), 100000 + p},
            {QStringLiteral("product_name"), QStringLiteral("Porzione %1").arg(p)},
            {QStringLiteral("product_type"), QStringLiteral("lavorato")},
            {QStringLiteral("batch_code"), QStringLiteral("L%1-%2").arg(parentIndex * 7).arg(p % 2 + 1)},
            {QStringLiteral("expiry_date"), day(today, offset)},
            {QStringLiteral("status"), QStringLiteral("active")},
            {QStringLiteral("created_at"), QStringLiteral("2025-03-02T09:00:00+01:00")},
            {QStringLiteral("qr_token"), QStringLiteral("por%1").arg(p)},
            {QStringLiteral("is_fraction"), true},
            {QStringLiteral("lot_quantita"), 1},
            {QStringLiteral("lot_residuo"), 1},
            {QStringLiteral("lot_unita"), QStringLiteral("kg")},
        };
        // The parent fields are left out whenever p % 50 == 49 (p=49, 99, …), so one portion in
        // fifty has no parent.
        if (p % 50 != 49) {
            o.insert(QStringLiteral("parent_item_id"), parentIndex + 1);
            o.insert(QStringLiteral("parent_product_name"), QStringLiteral("Prodotto %1").arg(parentIndex));
        }
        porzioni.append(o);
    }
    a.porzioni = json({{QStringLiteral("ok"), true}, {QStringLiteral("items"), porzioni}});

    // Labels take the three types in turn, by l % 3.
    const QString tipi[] = {QStringLiteral("apertura"), QStringLiteral("scongelamento"), QStringLiteral("abbattitura")};
    QJsonArray etichette;
    for (int l = 0; l < labels; ++l) {
        // The start is midnight UTC three days before the label's expiry day. Every sixth label (l
        // % 6 == 5) is removed.
        QJsonObject o{
            {QStringLiteral("id"), 200000 + l},
            {QStringLiteral("type"), tipi[l % 3]},
            {QStringLiteral("name"), QStringLiteral("Etichetta %1").arg(l)},
            {QStringLiteral("start_date"), today.addDays(l % 70 - 38).startOfDay(Qt::UTC).toString(Qt::ISODate)},
            {QStringLiteral("expiry_date"), day(today, l % 70 - 35)},
            {QStringLiteral("status"), l % 6 == 5 ? QStringLiteral("removed") : QStringLiteral("active")},
            {QStringLiteral("created_at"), QStringLiteral("2025-03-01T09:00:00+01:00")},
        };
        // Every fourth label names an origin product and lot.
        if (l % 4 == 0) {
            o.insert(QStringLiteral("origine_nome"), QStringLiteral("Prodotto %1").arg(l));
            o.insert(QStringLiteral("origine_lotto"), QStringLiteral("L%1").arg(l * 7));
        }
        etichette.append(o);
    }
    // Labels sit under "labels", not "items", which is the key labels() reads back.
    a.etichette = json({{QStringLiteral("ok"), true}, {QStringLiteral("labels"), etichette}});
    return a;
}

// Parses an answer and maps each entry under "items" through ExpiryItem::fromJson. The
// records-only timing and the screen's fetches both go through this function, so both sides pay
// for the same parsing.
QList<ExpiryItem> items(const QByteArray &bytes)
{
    return HaccpApi::records(QJsonDocument::fromJson(bytes).object(), QStringLiteral("items"), &ExpiryItem::fromJson);
}

QList<QuickLabel> labels(const QByteArray &bytes)
{
    return HaccpApi::records(QJsonDocument::fromJson(bytes).object(), QStringLiteral("labels"), &QuickLabel::fromJson);
}

// Runs a nested event loop for ms milliseconds, so queued events, timers and failed calls are
// handled before timing starts.
void settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // Sizes come from the command line only when all three are given. With exactly one argument,
    // that argument is read as the repetition count instead, so "bench 20" runs 4000/1000/2000
    // twenty times.
    const bool sized = argc > 3;
    // At least one whole item is kept, while portions and labels may be zero.
    const int wholeItems = sized ? std::max(1, std::atoi(argv[1])) : 4000;
    const int portions = sized ? std::max(0, std::atoi(argv[2])) : 1000;
    const int labelCount = sized ? std::max(0, std::atoi(argv[3])) : 2000;
    const int repetitions = argc > 4 ? std::max(1, std::atoi(argv[4])) : (argc == 2 ? std::max(1, std::atoi(argv[1])) : 15);
    const Answers a = makeAnswers(wholeItems, portions, labelCount);

    // A session of its own whose server is a closed port: the screen's other panels (summary,
    // blast chilling) fail at once and stay hidden, as on a network error.
    QTemporaryDir store;
    SystemClock clock;
    Platform platform;
    platform.clock = &clock;
    // The preferences and app support directory live in the temporary directory, which is removed
    // when store goes out of scope.
    platform.appSupportDir = store.path();
    const std::unique_ptr<Preferences> prefs = QCoro::waitFor(Preferences::open(store.path(), nullptr));
    QCoro::waitFor(prefs->setString(AuthStorage::kServerBase, QStringLiteral("http://127.0.0.1:9")));
    QWidget root;
    root.resize(1280, 860);
    // The scope is parented to root, which owns it. Every screen below is also created under root.
    new StateScope(platform, *prefs, &root);
    root.show();

    std::vector<double> recordsOnly;
    std::vector<double> screen;
    double checksum = 0;
    // Each run times two things: decoding the three answers alone, then a fresh screen from reload
    // to a grabbed frame.
    for (int r = 0; r < repetitions; ++r) {
        QElapsedTimer t;
        t.start();
        const QList<ExpiryItem> interi = items(a.interi);
        const QList<ExpiryItem> porzioni = items(a.porzioni);
        const QList<QuickLabel> etichette = labels(a.etichette);
        recordsOnly.push_back(double(t.nsecsElapsed()) / 1e6);
        // The sizes go into a checksum that is printed only if it is negative. This keeps the
        // decoded results in use.
        checksum += double(interi.size() + porzioni.size() + etichette.size());

        auto *s = new ExpiryScreen(&root);
        s->resize(root.size());
        // The fetches return the prepared bytes instead of calling a server. They capture a by
        // reference, and a lives until main returns.
        s->interi().setFetch([&a]() -> QCoro::Task<QList<ExpiryItem>> { co_return items(a.interi); });
        s->porzioni().setFetch([&a]() -> QCoro::Task<QList<ExpiryItem>> { co_return items(a.porzioni); });
        s->fonteEtichette().setFetch([&a]() -> QCoro::Task<QList<QuickLabel>> { co_return labels(a.etichette); });
        s->show();
        settle(50); // the other panels' failed calls, the first layout
        // The timer restarts only after settling, so the other panels' failures and the first
        // layout are left out of the screen time.
        t.restart();
        s->interi().reload();
        s->porzioni().reload();
        s->fonteEtichette().reload();
        // The loop spins until all three sources finish loading. Their fetch coroutines complete
        // as events are processed.
        while (s->interi().isLoading() || s->porzioni().isLoading() || s->fonteEtichette().isLoading())
            QCoreApplication::processEvents();
        QCoreApplication::processEvents(); // the layout the new lists ask for
        const QPixmap frame = s->grab(); // the first full paint
        screen.push_back(double(t.nsecsElapsed()) / 1e6);
        // The frame width and the screen's item count also enter the checksum.
        checksum += frame.width() + double(s->voci().size());
        // Each screen is deleted, so the next run starts again from an empty screen.
        delete s;
    }
    if (checksum < 0)
        std::printf("%f", checksum);
    // Medians keep a slow first run or an occasional outlier from skewing the figures.
    const double rec = median(recordsOnly);
    const double scr = median(screen);
    // The ratio is screen time over records time, so 3.00 means the screen takes three times as
    // long as decoding alone.
    std::printf("%d whole items, %d portions, %d labels (%d runs)\nrecords alone: %.2f ms\nscreen to first paint: %.2f ms\nratio: %.2f\n",
                wholeItems, portions, labelCount, repetitions, rec, scr, scr / rec);
    return 0;
}
