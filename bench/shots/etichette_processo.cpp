// The process labels: label rows, the new-label sheet and the blast-chilling chooser.

#include "shots.h"

#include "core/api/haccp_api.h"
#include "core/router/app_router.h"
#include "features/expiry/etichette_processo.h"
#include "features/expiry/riga_etichetta.h"
#include "support/fake_clock.h"
#include "support/standin_app.h"
#include "widgets/bottom_sheet.h"

#include <QApplication>
#include <QJsonDocument>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

using namespace haccp;
using namespace haccp::test;
using shots::need;
using shots::row;

namespace {

// 10 May 2026, 09:30. Mozzarella (1) in kg with 2 left, expiring on the 12th; Uova (2), four
// pieces; Panna (3) consumed. Labels: an opened Panna (1) expiring on the 15th; a thawed Pollo
// (2) that expired yesterday, taken from Mozzarella's lot.
struct Venue {
    StandInApp app;
    // Seeds stock, labels and printer settings with the clock pinned, so the Pollo label is
    // already expired and the Panna label still active.
    explicit Venue(QSize size) : app(ApiFixture::kManager, size)
    {
        setNow(app.api, QDate(2026, 5, 10), QTime(9, 30));
        devserver::Store &store = app.server().store();
        auto &items = store.table(QStringLiteral("expiry_items"));
        // The batch code is stored with surrounding spaces, while the Pollo label below records
        // the same lot trimmed as its origin.
        items.insert(row(R"({"id": 1, "environment_id": 1, "product_name": "Mozzarella", "product_type": "finito",
            "batch_code": " L24 ", "expiry_date": "2026-05-12", "status": "active", "created_at": "2026-05-08T09:00:00+02:00",
            "qr_token": "tokMozzarella", "lot_quantita": 2, "lot_residuo": 2, "lot_unita": "kg"})"));
        items.insert(row(R"({"id": 2, "environment_id": 1, "product_name": "Uova", "product_type": "finito", "batch_code": "U9",
            "expiry_date": "2026-05-20", "status": "active", "created_at": "2026-05-08T08:00:00+02:00", "qr_token": "tokUova",
            "lot_quantita": 6, "lot_residuo": 4, "lot_unita": "pz"})"));
        // A consumed item sits alongside the active ones, so lists that filter by status have
        // something to leave out.
        items.insert(row(R"({"id": 3, "environment_id": 1, "product_name": "Panna", "product_type": "finito",
            "expiry_date": "2026-05-20", "status": "consumed", "created_at": "2026-05-08T08:00:00+02:00", "qr_token": "tokPanna"})"));
        auto &labels = store.table(QStringLiteral("quick_labels"));
        labels.insert(row(R"({"id": 1, "environment_id": 1, "type": "apertura", "name": "Panna", "days": 5,
            "start_date": "2026-05-10T08:00:00+02:00", "expiry_date": "2026-05-15", "status": "active",
            "created_at": "2026-05-10T08:00:00+02:00"})"));
        // This label points back to item 1 through expiry_item_id and copies its name, lot and QR
        // token as origin fields.
        labels.insert(row(R"({"id": 2, "environment_id": 1, "type": "scongelamento", "name": "Pollo", "days": 1,
            "start_date": "2026-05-08T08:00:00+02:00", "expiry_date": "2026-05-09", "status": "active",
            "expiry_item_id": 1, "origine_nome": "Mozzarella", "origine_lotto": "L24", "origine_qr": "tokMozzarella",
            "created_at": "2026-05-08T08:00:00+02:00"})"));
        store.table(QStringLiteral("printer_config")).insert(row(R"({"environment_id": 1, "printer_host": "192.168.1.50"})"));
        app.server().clearReceived();
    }

    // Fetches items of all three statuses from the server on each call and returns the one with
    // this id, throwing if none matches.
    ExpiryItem item(qint64 id)
    {
        for (const ExpiryItem &e : await(app.haccp().listExpiryItems(QStringLiteral("active,consumed,removed")))) {
            if (e.id == id)
                return e;
        }
        throw std::runtime_error("no item " + std::to_string(id));
    }

    // Opens the sheet as the screens do.
    NuovaEtichettaSheet *open(const QString &tipo, std::optional<Origine> origine = std::nullopt)
    {
        // The widget, type and origin are coroutine parameters rather than captures, so by-value
        // ones are copied into the coroutine frame and outlive this call.
        spawn([](QWidget *c, QString t, std::optional<Origine> o) -> QCoro::Task<> {
            co_await nuovaEtichetta(c, t, std::nullopt, o);
        }(app.app, tipo, origine));
        NuovaEtichettaSheet *sheet = nullptr;
        // Waits until the sheet's catalogue and stock lists have both loaded, since a capture
        // taken earlier would show empty suggestions.
        waitFor([this, &sheet] {
            for (auto *s : app.window.findChildren<NuovaEtichettaSheet *>()) {
                if (s->isVisible())
                    sheet = s;
            }
            return sheet && sheet->catalogo().hasData() && sheet->magazzino().hasData();
        });
        need(sheet, QStringLiteral("new label sheet ") + tipo);
        settle();
        return sheet;
    }

    // A page over the window holding rows of the labels, as the screens will.
    void rows()
    {
        // Every label from the server becomes one RigaEtichetta parented to the page; the final
        // stretch keeps the rows packed at the top.
        auto *page = new QWidget;
        auto *column = new QVBoxLayout(page);
        for (const QuickLabel &l : await(app.haccp().listQuickLabels()))
            column->addWidget(new RigaEtichetta(l, true, page));
        column->addStretch(1);
        // The page is pushed as the router's root and captured only once it is visible.
        AppRouter::of(app.app)->pushRoot(page);
        waitFor([page] { return page->isVisible(); });
        settle();
    }

    // Selecting all makes the typed text replace the field's content; unlike the add-sheet helper,
    // there is no case for empty text.
    static void type(QLineEdit *edit, const QString &text)
    {
        need(edit, QStringLiteral("field"));
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, text);
        settle();
    }
};

} // namespace

void shots::etichetteProcesso(const QString &dir)
{
    // Only one size is captured here, and file names carry no width suffix.
    Venue v(QSize(1100, 900));
    QApplication::setActiveWindow(&v.app.window);
    const auto save = [&](QWidget *w, const QString &name) {
        settle();
        need(w && w->grab().save(dir + u'/' + name + QStringLiteral(".png")), name);
    };
    v.rows();
    save(&v.app.window, QStringLiteral("label-rows"));
    // Opens an opening label with Uova, which has four pieces left, as its origin, then enters a
    // quantity of 2.
    NuovaEtichettaSheet *sheet = v.open(QStringLiteral("apertura"), Origine::da(v.item(2)));
    Venue::type(sheet->findChild<QLineEdit *>(QStringLiteral("etichettaQuanti")), QStringLiteral("2"));
    save(&v.app.window, QStringLiteral("sheet-opening"));
    // Dismisses the sheet before the next one opens, so open() finds only the new one visible.
    BottomSheet::of(sheet)->dismiss();
    sheet = v.open(QStringLiteral("scongelamento"));
    // A single letter is typed into the name so that the thawing sheet shows its suggestions.
    Venue::type(sheet->findChild<QLineEdit *>(QStringLiteral("etichettaNome")), QStringLiteral("P"));
    save(&v.app.window, QStringLiteral("sheet-thawing-suggestions"));
    BottomSheet::of(sheet)->dismiss();
    // The blast-chilling chooser takes Mozzarella as its origin and is spawned without awaiting;
    // the capture waits for the widget named sceltaAbbattimento to be visible.
    spawn(scegliAbbattimento(v.app.app, Origine::da(v.item(1))));
    waitFor([&v] { return v.app.visible(QStringLiteral("sceltaAbbattimento")) != nullptr; });
    save(&v.app.window, QStringLiteral("blast-chooser"));
}
