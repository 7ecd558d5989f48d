// The lot scanner: an unknown code, then a product's detail.

#include "shots.h"

#include "core/api/haccp_api.h"
#include "core/router/app_router.h"
#include "features/scanner/lot_detail_screen.h"
#include "features/scanner/lot_detail_sections.h"
#include "features/scanner/scan_lot_screen.h"
#include "support/standin_app.h"

#include <QAbstractButton>
#include <QApplication>
#include <QJsonDocument>
#include <QLineEdit>
#include <QTest>

using namespace haccp;
using namespace haccp::test;
using shots::need;
using shots::row;

namespace {

// Mozzarella (1, 2 kg, supplier Caseificio, arrived with a delivery note) with its whole lot L1
// split into L1-1 (item 2) and L1-1 again into L1-1-1 (item 3); Uova (4, 6 pz) expired yesterday;
// Ragù (5) without quantity; Lasagne (6) made with Mozzarella; an opening label of Mozzarella.
struct Venue {
    StandInApp app;
    // The default size makes Venue constructible with no arguments, as lotScanner does.
    explicit Venue(QSize size = {1280, 860}) : app(ApiFixture::kManager, size)
    {
        setNow(app.api, QDate(2025, 3, 5), QTime(10, 0));
        devserver::Store &store = app.server().store();
        // Two suppliers are seeded; Mozzarella refers to the first through fornitore_id.
        store.table(QStringLiteral("fornitori")).insert(row(R"({"id": 1, "environment_id": 1, "nome": "Caseificio Bianchi",
            "partita_iva": "12345678903", "attivo": true})"));
        store.table(QStringLiteral("fornitori")).insert(row(R"({"id": 2, "environment_id": 1, "nome": "Ortofrutta Sole", "attivo": true})"));
        auto &items = store.table(QStringLiteral("expiry_items"));
        // Mozzarella carries a nested provenienza object with the delivery note number, its date,
        // the original text and a photo path.
        items.insert(row(R"({"id": 1, "environment_id": 1, "product_name": "Mozzarella", "product_type": "finito", "batch_code": "L1",
            "expiry_date": "2025-03-08", "status": "active", "created_at": "2025-03-03T09:00:00+01:00", "qr_token": "tokMozz",
            "lot_quantita": 2, "lot_residuo": 2, "lot_unita": "kg", "fornitore_id": 1, "notes": "Banco frigo 2",
            "provenienza": {"numero_bolla": "B-77", "data_bolla": "2025-03-03", "testo_originale": "MOZZ. FIOR DI LATTE 2KG",
                            "foto_url": "/uploads/bolla-77.jpg"}})"));
        // Item 2 is a fraction of item 1 and item 3 a fraction of item 2; all three keep
        // batch_code L1, while the lots below carry the longer codes.
        items.insert(row(R"({"id": 2, "environment_id": 1, "product_name": "Mozzarella", "product_type": "finito", "batch_code": "L1",
            "expiry_date": "2025-03-08", "status": "active", "created_at": "2025-03-04T09:00:00+01:00", "qr_token": "tokMozz1",
            "is_fraction": true, "parent_item_id": 1, "lot_quantita": 1, "lot_residuo": 1, "lot_unita": "kg"})"));
        items.insert(row(R"({"id": 3, "environment_id": 1, "product_name": "Mozzarella", "product_type": "finito", "batch_code": "L1",
            "expiry_date": "2025-03-08", "status": "active", "created_at": "2025-03-04T10:00:00+01:00", "qr_token": "tokMozz11",
            "is_fraction": true, "parent_item_id": 2, "lot_quantita": 0.5, "lot_residuo": 0.5, "lot_unita": "kg"})"));
        items.insert(row(R"({"id": 4, "environment_id": 1, "product_name": "Uova", "product_type": "finito", "batch_code": "U9",
            "expiry_date": "2025-03-04", "status": "active", "created_at": "2025-03-01T08:00:00+01:00", "qr_token": "tokUova",
            "lot_quantita": 6, "lot_residuo": 6, "lot_unita": "pz"})"));
        items.insert(row(R"({"id": 5, "environment_id": 1, "product_name": "Ragù", "product_type": "lavorato", "batch_code": "RAG",
            "expiry_date": "2025-03-07", "status": "active", "created_at": "2025-03-04T08:00:00+01:00", "qr_token": "tokRagu"})"));
        items.insert(row(R"({"id": 6, "environment_id": 1, "product_name": "Lasagne", "product_type": "lavorato", "batch_code": "LAS",
            "expiry_date": "2025-03-09", "status": "active", "created_at": "2025-03-04T12:00:00+01:00", "qr_token": "tokLas"})"));
        auto &lots = store.table(QStringLiteral("lots"));
        // The lots mirror the item chain: lot 1 has no parent, lot 2 points to lot 1 and lot 3 to
        // lot 2, each linked to its item.
        lots.insert(row(R"({"id": 1, "environment_id": 1, "expiry_item_id": 1, "parent_lot_id": null, "lot_code": "L1",
            "qr_token": "tokLotto1", "created_at": "2025-03-03T09:00:00+01:00"})"));
        lots.insert(row(R"({"id": 2, "environment_id": 1, "expiry_item_id": 2, "parent_lot_id": 1, "lot_code": "L1-1",
            "qr_token": "tokLotto2", "created_at": "2025-03-04T09:00:00+01:00"})"));
        lots.insert(row(R"({"id": 3, "environment_id": 1, "expiry_item_id": 3, "parent_lot_id": 2, "lot_code": "L1-1-1",
            "qr_token": "tokLotto3", "created_at": "2025-03-04T10:00:00+01:00"})"));
        // Records that Lasagne (item 6) used 0.25 kg from Mozzarella (item 1), so Mozzarella's
        // detail has production to show.
        store.table(QStringLiteral("produzione")).insert(row(R"({"id": 1, "environment_id": 1, "prodotto_id": 6, "fonte_tipo": "prodotto",
            "fonte_id": 1, "quantita": 0.25, "unita": "kg"})"));
        // An opening label linked to item 1 with an operator name, so the detail lists it
        // alongside the lot.
        store.table(QStringLiteral("quick_labels")).insert(row(R"({"id": 1, "environment_id": 1, "type": "apertura", "name": "Mozzarella",
            "days": 2, "start_date": "2025-03-05T08:00:00+01:00", "expiry_date": "2025-03-07", "expiry_item_id": 1,
            "operator_name": "Mario Rossi", "created_at": "2025-03-05T08:00:00+01:00"})"));
        app.server().clearReceived();
    }

    // Waits for the detail screen, which appears only after a scan finds a product.
    LotDetailScreen *detail()
    {
        LotDetailScreen *found = nullptr;
        waitFor([this, &found] {
            found = app.visible<LotDetailScreen>(QStringLiteral("LotDetailScreen"));
            return found != nullptr;
        });
        need(found, QStringLiteral("LotDetailScreen"));
        return found;
    }

    // Pushes a fresh scanner screen as the router's root and returns once it is visible.
    ScanLotScreen *scanner()
    {
        QApplication::setActiveWindow(&app.window);
        auto *screen = new ScanLotScreen;
        app.router().pushRoot(screen);
        waitFor([screen] { return screen->isVisible(); });
        settle();
        return screen;
    }
};

} // namespace

void shots::lotScanner(const QString &dir)
{
    Venue v;
    QApplication::setActiveWindow(&v.app.window);
    const auto save = [&](const QString &name) {
        settle();
        need(v.app.window.grab().save(dir + u'/' + name + QStringLiteral(".png")), name);
    };
    ScanLotScreen *screen = v.scanner();
    auto *field = screen->findChild<QLineEdit *>(QStringLiteral("scanCodice"));
    // A code that matches no seeded QR token; the search button must be enabled before it is
    // clicked.
    field->setText(QStringLiteral("sconosciuto"));
    auto *cerca = screen->findChild<QAbstractButton *>(QStringLiteral("scanCerca"));
    need(cerca && cerca->isEnabled(), QStringLiteral("scanCerca"));
    QTest::mouseClick(cerca, Qt::LeftButton);
    settle();
    // Waits until the screen reports an error before capturing it.
    need(waitFor([screen] { return screen->errore().has_value(); }), QStringLiteral("scanner error"));
    save(QStringLiteral("scanner-errore"));
    // Mozzarella's QR token, submitted with Return instead of the search button, leads to the
    // detail screen.
    field->setText(QStringLiteral("tokMozz"));
    QTest::keyClick(field, Qt::Key_Return);
    LotDetailScreen *d = v.detail();
    // The detail capture waits until the production section, which covers the Lasagne row seeded
    // above, is visible.
    need(waitFor([d] { return d->findChild<SezioneProduzione *>()->isVisible(); }), QStringLiteral("production section"));
    save(QStringLiteral("dettaglio"));
}
