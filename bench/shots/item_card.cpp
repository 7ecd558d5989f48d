// Stock cards: the warehouse, cards in every state, the photo dialog and the expired sheet.

#include "shots.h"

#include "core/api/haccp_api.h"
#include "core/router/app_router.h"
#include "features/expiry/item_card.h"
#include "features/expiry/magazzino_screen.h"
#include "features/expiry/pezzature.h"
#include "features/expiry/scaduti_sheet.h"
#include "support/standin_app.h"

#include <QApplication>
#include <QJsonDocument>
#include <QDialog>
#include <QListView>
#include <QScrollBar>
#include <QTest>

using namespace haccp;
using namespace haccp::test;
using shots::need;
using shots::row;

namespace {

// Today is 5 March 2025. Mozzarella (1) expires in 3 days, 2 kg; Uova (2) expired 2 days ago,
// 6 pieces; Pane (3) expires tomorrow, one piece; Ragù (4) expires today, from supplier Rossi;
// Lasagne (5) is consumed. Two labels expired: Latte (1) and Panna (2); Uova's fraction (6) too.
struct Venue {
    StandInApp app;
    // Pins the clock and seeds items whose expiry dates fall before, on, and after today, plus one
    // consumed item and two expired labels.
    explicit Venue(QSize size) : app(ApiFixture::kManager, size)
    {
        setNow(app.api, QDate(2025, 3, 5), QTime(10, 0));
        devserver::Store &store = app.server().store();
        store.table(QStringLiteral("fornitori")).insert(row(R"({"id": 1, "environment_id": 1, "nome": "Rossi srl"})"));
        auto &items = store.table(QStringLiteral("expiry_items"));
        items.insert(row(R"({"id": 1, "environment_id": 1, "product_name": "Mozzarella", "product_type": "finito",
            "batch_code": "L1", "expiry_date": "2025-03-08", "status": "active", "created_at": "2025-03-03T09:00:00+01:00",
            "qr_token": "tokMozzarella", "lot_quantita": 2, "lot_residuo": 2, "lot_unita": "kg", "notes": "Banco frigo 2"})"));
        items.insert(row(R"({"id": 2, "environment_id": 1, "product_name": "Uova", "product_type": "finito", "batch_code": "U9",
            "expiry_date": "2025-03-03", "status": "active", "created_at": "2025-03-01T08:00:00+01:00", "qr_token": "tokUova",
            "lot_quantita": 6, "lot_residuo": 6, "lot_unita": "pz"})"));
        items.insert(row(R"({"id": 3, "environment_id": 1, "product_name": "Pane", "product_type": "finito",
            "expiry_date": "2025-03-06", "status": "active", "created_at": "2025-03-05T07:00:00+01:00", "qr_token": "tokPane",
            "lot_quantita": 1, "lot_residuo": 1, "lot_unita": "pz"})"));
        items.insert(row(R"({"id": 4, "environment_id": 1, "product_name": "Ragù", "product_type": "lavorato", "fornitore_id": 1,
            "expiry_date": "2025-03-05", "status": "active", "created_at": "2025-03-04T09:00:00+01:00", "qr_token": "tokRagu",
            "production_date": "2025-03-04"})"));
        items.insert(row(R"({"id": 5, "environment_id": 1, "product_name": "Lasagne", "product_type": "lavorato",
            "expiry_date": "2025-03-09", "status": "consumed", "created_at": "2025-03-04T09:00:00+01:00", "qr_token": "tokLas"})"));
        items.insert(row(R"({"id": 6, "environment_id": 1, "product_name": "Uova", "product_type": "finito", "batch_code": "U9-1",
            "expiry_date": "2025-03-03", "status": "active", "created_at": "2025-03-02T08:00:00+01:00", "qr_token": "tokUova1",
            "is_fraction": true, "parent_item_id": 7, "lot_quantita": 2, "lot_residuo": 2, "lot_unita": "pz"})"));
        auto &labels = store.table(QStringLiteral("quick_labels"));
        // The label timestamps are in UTC, while the items use a +01:00 offset.
        labels.insert(row(R"({"id": 1, "environment_id": 1, "type": "apertura", "name": "Latte", "start_date": "2025-03-01T08:00:00Z",
            "expiry_date": "2025-03-04", "status": "active", "created_at": "2025-03-01T08:00:00Z"})"));
        labels.insert(row(R"({"id": 2, "environment_id": 1, "type": "scongelamento", "name": "Panna", "start_date": "2025-03-01T09:00:00Z",
            "expiry_date": "2025-03-02", "status": "active", "created_at": "2025-03-01T09:00:00Z"})"));
        store.table(QStringLiteral("printer_config")).insert(row(R"({"environment_id": 1, "printer_host": "192.168.1.50"})"));
        app.server().clearReceived();
    }

    // Opened as the hub opens it: "Tutti i prodotti" on the goods page.
    MagazzinoScreen *magazzino()
    {
        // Reaches the warehouse as a user would: goes to the goods page, focuses its
        // merceMagazzino entry and presses Return.
        app.router().go(QStringLiteral("/merce"));
        QWidget *entry = nullptr;
        waitFor([&] {
            entry = app.visible(QStringLiteral("merceMagazzino"));
            return entry != nullptr;
        });
        need(entry, QStringLiteral("merceMagazzino"));
        entry->setFocus();
        QTest::keyClick(entry, Qt::Key_Return);
        MagazzinoScreen *screen = nullptr;
        // Waits for the screen and for its list to have data, so the first capture is not of an
        // empty list.
        waitFor([&] {
            screen = app.visible<MagazzinoScreen>(QStringLiteral("MagazzinoScreen"));
            return screen && screen->lista().hasData();
        });
        need(screen, QStringLiteral("MagazzinoScreen"));
        settle();
        return screen;
    }

    // Waits for a visible dialog with this object name, then looks it up again, because the
    // pointer found inside the lambda is not kept.
    QDialog *dialog(const QString &name)
    {
        waitFor([this, &name] {
            auto *d = app.window.findChild<QDialog *>(name);
            return d && d->isVisible();
        });
        auto *d = app.window.findChild<QDialog *>(name);
        need(d, name);
        return d;
    }

    // Returns the last visible child of type T, waiting until there is one; it is used for sheets
    // opened by spawned coroutines.
    template<typename T>
    T *sheet()
    {
        T *found = nullptr;
        waitFor([this, &found] {
            for (T *s : app.window.findChildren<T *>()) {
                if (s->isVisible())
                    found = s;
            }
            return found != nullptr;
        });
        need(found, QStringLiteral("sheet"));
        return found;
    }
};

} // namespace

void shots::itemCard(const QString &dir)
{
    // Unlike the other shots, this save does not settle, so each caller settles before saving.
    const auto save = [&dir](QWidget *w, const QString &name) {
        need(w->grab().save(dir + u'/' + name + QStringLiteral(".png")), name);
    };
    Venue v(QSize(1100, 900));
    // Cards in every state, with a portion group.
    auto &items = v.app.server().store().table(QStringLiteral("expiry_items"));
    // Inserted after the Venue is built but before the warehouse opens, so the first fetch
    // includes it; the same photo path is later passed to the photo dialog.
    items.insert(row(R"({"id": 20, "environment_id": 1, "product_name": "Brodo", "product_type": "lavorato", "batch_code": "BR",
        "expiry_date": "2025-03-07", "status": "active", "created_at": "2025-03-04T09:00:00+01:00", "qr_token": "tokBrodo",
        "lot_quantita": 10, "lot_residuo": 7.5, "lot_unita": "l", "ingredients_text": "Ossa, carote, sedano, cipolla",
        "photo_url": "/media/none.jpg"})"));
    QApplication::setActiveWindow(&v.app.window);
    MagazzinoScreen *screen = v.magazzino();
    need(screen->view()->isVisible(), QStringLiteral("warehouse list"));
    screen->view()->setFocus();
    // Down then Right on the list view, so the warehouse capture shows a row moved to by the
    // keyboard.
    QTest::keyClick(screen->view(), Qt::Key_Down);
    QTest::keyClick(screen->view(), Qt::Key_Right);
    settle();
    save(&v.app.window, QStringLiteral("warehouse"));

    const QList<ExpiryItem> all = await(v.app.haccp().listExpiryItems(QStringLiteral("active,consumed,removed")));
    QList<VoceStock> voci;
    // Each item is taken by value, so changes to a card's item leave the fetched list untouched;
    // only item 1 gets four fractions, two active portions and an open action.
    for (ExpiryItem e : all) {
        ItemCard c;
        c.item = e;
        c.frazioni = e.id == 1 ? 4 : 0;
        if (e.id == 1) {
            c.item.porzioniAttive = 2;
            c.onApri = [] {};
        }
        voci.append(c);
    }
    // The removed and divided cards are copies of the first fetched item with changed status and
    // name, so these states appear without seeding more rows.
    ExpiryItem removed = all.first();
    removed.status = QStringLiteral("removed");
    removed.productName = QStringLiteral("Salmone (rimosso)");
    ItemCard rc;
    rc.item = removed;
    voci.append(rc);
    ExpiryItem divided = all.first();
    divided.status = QStringLiteral("consumed");
    divided.porzioniAttive = 2;
    divided.productName = QStringLiteral("Arrosto (diviso)");
    ItemCard dc;
    dc.item = divided;
    voci.append(dc);
    // Three one-piece portions with ids 100 to 102 share a parent name; the group is prepended,
    // which places it at index 0.
    GruppoPorzioni g;
    g.nome = QStringLiteral("Tiramisù");
    for (int i = 0; i < 3; ++i) {
        ExpiryItem p = all.first();
        p.id = 100 + i;
        p.productName = QStringLiteral("Tiramisù");
        p.isFraction = true;
        p.parentProductName = QStringLiteral("Tiramisù teglia");
        p.lotResiduo = 1;
        p.lotQuantita = 1;
        p.lotUnita = QStringLiteral("pz");
        g.porzioni.append(p);
    }
    voci.prepend(g);
    // Replaces the model's entries with these hand-built ones, then toggles index 0, the group
    // just prepended, so its portions show.
    screen->model()->setVoci(voci);
    screen->model()->apriChiudi(0);
    settle();
    save(&v.app.window, QStringLiteral("cards-1"));
    // Scrolls to half and then to the end of the range, so the three captures together cover the
    // whole list.
    screen->view()->verticalScrollBar()->setValue(screen->view()->verticalScrollBar()->maximum() / 2);
    settle();
    save(&v.app.window, QStringLiteral("cards-2"));
    screen->view()->verticalScrollBar()->setValue(screen->view()->verticalScrollBar()->maximum());
    settle();
    save(&v.app.window, QStringLiteral("cards-3"));

    // The photo URL is built from the dev server's base address and the path given to Brodo.
    spawn(mostraFoto(screen, QStringLiteral("Brodo"), v.app.server().baseUrl() + QStringLiteral("/media/none.jpg")));
    QDialog *foto = v.dialog(QStringLiteral("fotoDialog"));
    settle();
    save(foto, QStringLiteral("photo-broken"));
    // Rejecting closes the dialog before the expired sheet is opened.
    foto->reject();
    settle();

    // Returns to the goods page before the expired sheet is spawned, so it opens over that page
    // instead of the warehouse.
    v.app.router().go(QStringLiteral("/merce"));
    settle();
    spawn(mostraScaduti(v.app.app));
    ScadutiSheet *sheet = v.sheet<ScadutiSheet>();
    // Waits for both the products and the labels lists of the expired sheet to load before the
    // capture.
    need(waitFor([&] { return sheet->prodotti().hasData() && sheet->etichette().hasData(); }), QStringLiteral("expired sheet"));
    settle();
    save(&v.app.window, QStringLiteral("expired-sheet"));
}
