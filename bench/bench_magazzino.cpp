// From the answer of 2,000 stock items to the first full paint of the warehouse list (cards drawn
// by their delegate, as the warehouse screen builds them), against reading the same answer's
// records alone. Prints the medians and their ratio.
//
//   cmake -S . -B build -DHACCP_BUILD_BENCH=ON && ninja -C build bench_magazzino
//   QT_QPA_PLATFORM=offscreen ./build/bench/bench_magazzino [repetitions]

#include "bench_util.h"
#include "core/api/haccp_api.h"
#include "core/platform/clock.h"
#include "features/expiry/item_card.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListView>
#include <QPixmap>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

using bench::median;

using namespace haccp;

namespace {

// The item count, also used to reserve the card list.
constexpr int kItems = 2000;

QByteArray answer()
{
    QJsonArray items;
    const QDate today = QDate::currentDate();
    // Expiry advances one day every 40 items, from five days back to 44 days ahead: i=0..39 gives
    // today-5, and i=1999 gives today+44.
    for (int i = 0; i < kItems; ++i) {
        QJsonObject o{
            {QStringLiteral("id"), i + 1},
            {QStringLiteral("product_name"), QStringLiteral("Prodotto %1").arg(i)},
            {QStringLiteral("product_type"), i % 3 ? QStringLiteral("finito") : QStringLiteral("lavorato")},
            {QStringLiteral("batch_code"), QStringLiteral("L%1").arg(i * 7)},
            {QStringLiteral("expiry_date"), today.addDays(i / 40 - 5).toString(Qt::ISODate)},
            {QStringLiteral("production_date"), today.addDays(-3).toString(Qt::ISODate)},
            {QStringLiteral("status"), QStringLiteral("active")},
            {QStringLiteral("created_at"), QStringLiteral("2025-03-01T09:00:00+01:00")},
            {QStringLiteral("qr_token"), QStringLiteral("tok%1").arg(i)},
            {QStringLiteral("fractions_count"), 0},
            {QStringLiteral("porzioni_attive"), 0},
            {QStringLiteral("is_fraction"), false},
            {QStringLiteral("lot_quantita"), 10},
            {QStringLiteral("lot_residuo"), i % 4 ? 10 : 7.5},
            {QStringLiteral("lot_unita"), i % 2 ? QStringLiteral("kg") : QStringLiteral("pz")},
            {QStringLiteral("fornitore_nome"), QStringLiteral("Fornitore %1").arg(i % 30)},
        };
        // Notes go on every fifth item and ingredients on every seventh, so items with i % 35 == 0
        // carry both.
        if (i % 5 == 0)
            o.insert(QStringLiteral("notes"), QStringLiteral("Tenere in alto, lontano dai crudi. Allergeni: latte, uova."));
        if (i % 7 == 0)
            o.insert(QStringLiteral("ingredients_text"), QStringLiteral("Farina, uova, latte, burro, sale, zucchero, lievito"));
        items.append(o);
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("ok"), true}, {QStringLiteral("items"), items}}).toJson(QJsonDocument::Compact);
}

// Parses the answer and maps each entry under "items" through ExpiryItem::fromJson.
QList<ExpiryItem> read(const QByteArray &bytes)
{
    return HaccpApi::records(QJsonDocument::fromJson(bytes).object(), QStringLiteral("items"), &ExpiryItem::fromJson);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    const QByteArray bytes = answer();
    // A single clock serves both the delegate and the model's current day.
    SystemClock clock;

    std::vector<double> recordsOnly;
    std::vector<double> screen;
    double checksum = 0;
    for (int r = 0; r < repetitions; ++r) {
        QElapsedTimer t;
        t.start();
        const QList<ExpiryItem> records = read(bytes);
        recordsOnly.push_back(t.nsecsElapsed() / 1e6);
        checksum += double(records.size());

        // A new view, model, image store and delegate are made for each run. The view parents them
        // all, so deleting the view removes them.
        auto *view = new QListView;
        view->resize(820, 860);
        auto *model = new ItemCardModel(view);
        auto *images = new ImmaginiSchede(view);
        view->setModel(model);
        // Per-pixel scrolling is used, and uniform sizes are turned off so the view asks for each
        // card's size separately.
        view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        view->setResizeMode(QListView::Adjust);
        view->setUniformItemSizes(false);
        auto *delegate = new ItemCardDelegate(view, model, images, clock);
        view->setItemDelegate(delegate);
        view->show();
        // One pass of events for the empty view's first show, left out of the timing.
        QCoreApplication::processEvents();
        t.restart();
        // The timed part decodes the answer again and converts each item with schedaMagazzino. The
        // ratio therefore compares decoding alone with decoding plus conversion and painting.
        QList<VoceStock> voci;
        voci.reserve(kItems);
        for (const ExpiryItem &item : read(bytes))
            voci.append(schedaMagazzino(item));
        // The model's day comes from the same clock that was given to the delegate.
        model->setOggi(clock.now().date());
        model->setVoci(std::move(voci));
        const QPixmap frame = view->grab(); // the first full paint
        screen.push_back(t.nsecsElapsed() / 1e6);
        checksum += frame.width() + model->rowCount();
        // detach is called while the view and model still exist, before the view is deleted.
        delegate->detach();
        delete view;
    }
    const double rec = median(recordsOnly);
    const double scr = median(screen);
    // The ratio is list time over records time; the checksum is printed so the results stay in
    // use.
    std::printf("records alone: %.2f ms\nlist to first paint: %.2f ms\nratio: %.2f\n(checksum %.0f, %d runs)\n", rec, scr, scr / rec, checksum,
                repetitions);
    return 0;
}
