// Lots: the lot tree of a product, its sheets (remove, split, use) and dialogs (QR, print, used before).

#include "shots.h"

#include "core/api/haccp_api.h"
#include "core/router/app_router.h"
#include "features/expiry/lots_screen.h"
#include "features/expiry/remove_sheet.h"
#include "features/expiry/split_sheet.h"
#include "support/standin_app.h"
#include "widgets/bottom_sheet.h"

#include <QAbstractButton>
#include <QApplication>
#include <QJsonDocument>
#include <QDialog>
#include <QListView>
#include <QTest>

using namespace haccp;
using namespace haccp::test;
using shots::need;
using shots::row;

namespace {

// Ragù (1) has no lot; Mozzarella (2, 2 kg) has its whole lot L1 (1); Uova (3) expired yesterday
// with its lot U9 (2); Lasagne (4) has LAS (3) split into LAS-1 (4, consumed) and LAS-2 (5), and
// LAS-1 split again into LAS-1-1 (6).
struct Venue {
    // Every sheet and dialog of the scene is looked up under this app's window, and the rows below
    // go straight into its server store.
    StandInApp app;
    explicit Venue(QSize size) : app(ApiFixture::kManager, size)
    {
        // The expiry dates below are read against this fixed morning. Only Uova's 2025-03-04 falls
        // before it.
        setNow(app.api, QDate(2025, 3, 5), QTime(10, 0));
        devserver::Store &store = app.server().store();
        auto &items = store.table(QStringLiteral("expiry_items"));
        // Ragù has no lot fields and no lots row; the end of the scene opens it for the empty
        // state.
        items.insert(row(R"({"id": 1, "environment_id": 1, "product_name": "Ragù di carne", "product_type": "lavorato",
            "batch_code": "RAG-01", "expiry_date": "2025-03-08", "status": "active", "created_at": "2025-03-04T09:00:00+01:00",
            "qr_token": "tokRagu", "notes": "Pentola grande"})"));
        items.insert(row(R"({"id": 2, "environment_id": 1, "product_name": "Mozzarella", "product_type": "finito",
            "batch_code": "L1", "expiry_date": "2025-03-08", "status": "active", "created_at": "2025-03-03T09:00:00+01:00",
            "qr_token": "tokMozzarella", "lot_quantita": 2, "lot_residuo": 2, "lot_unita": "kg"})"));
        items.insert(row(R"({"id": 3, "environment_id": 1, "product_name": "Uova", "product_type": "finito", "batch_code": "U9",
            "expiry_date": "2025-03-04", "status": "active", "created_at": "2025-03-01T08:00:00+01:00", "qr_token": "tokUova",
            "lot_quantita": 6, "lot_residuo": 6, "lot_unita": "pz"})"));
        // Six pieces, of which two went to the fractions below (items 5 and 6, one piece each): 6
        // − 1 − 1 leaves the residue of 4.
        items.insert(row(R"({"id": 4, "environment_id": 1, "product_name": "Lasagne", "product_type": "lavorato", "batch_code": "LAS",
            "expiry_date": "2025-03-09", "status": "active", "created_at": "2025-03-03T09:00:00+01:00", "qr_token": "tokLas",
            "lot_quantita": 6, "lot_residuo": 4, "lot_unita": "pz"})"));
        // Item 5 is consumed with residue 0, yet item 7 is a fraction of it. This gives the tree a
        // consumed card with a child.
        items.insert(row(R"({"id": 5, "environment_id": 1, "product_name": "Lasagne", "product_type": "lavorato", "batch_code": "LAS",
            "expiry_date": "2025-03-09", "status": "consumed", "created_at": "2025-03-04T09:00:00+01:00", "qr_token": "tokLas1",
            "is_fraction": true, "parent_item_id": 4, "lot_quantita": 1, "lot_residuo": 0, "lot_unita": "pz"})"));
        items.insert(row(R"({"id": 6, "environment_id": 1, "product_name": "Lasagne", "product_type": "lavorato", "batch_code": "LAS",
            "expiry_date": "2025-03-09", "status": "active", "created_at": "2025-03-04T09:00:00+01:00", "qr_token": "tokLas2",
            "is_fraction": true, "parent_item_id": 4, "lot_quantita": 1, "lot_residuo": 1, "lot_unita": "pz"})"));
        items.insert(row(R"({"id": 7, "environment_id": 1, "product_name": "Lasagne", "product_type": "lavorato", "batch_code": "LAS",
            "expiry_date": "2025-03-09", "status": "active", "created_at": "2025-03-04T10:00:00+01:00", "qr_token": "tokLas11",
            "is_fraction": true, "parent_item_id": 5, "lot_quantita": 1, "lot_residuo": 1, "lot_unita": "pz"})"));
        auto &lots = store.table(QStringLiteral("lots"));
        // Each lot names its expiry item. parent_lot_id builds the tree: lot 3 holds lots 4 and 5,
        // and lot 4 holds lot 6.
        lots.insert(row(R"({"id": 1, "environment_id": 1, "expiry_item_id": 2, "parent_lot_id": null, "lot_code": "L1",
            "qr_token": "tokLotto1", "created_at": "2025-03-03T09:00:00+01:00"})"));
        lots.insert(row(R"({"id": 2, "environment_id": 1, "expiry_item_id": 3, "parent_lot_id": null, "lot_code": "U9",
            "qr_token": "tokLotto2", "created_at": "2025-03-01T08:00:00+01:00"})"));
        lots.insert(row(R"({"id": 3, "environment_id": 1, "expiry_item_id": 4, "parent_lot_id": null, "lot_code": "LAS",
            "qr_token": "tokLotto3", "created_at": "2025-03-03T09:00:00+01:00"})"));
        lots.insert(row(R"({"id": 4, "environment_id": 1, "expiry_item_id": 5, "parent_lot_id": 3, "lot_code": "LAS-1",
            "qr_token": "tokLotto4", "created_at": "2025-03-04T09:00:00+01:00"})"));
        lots.insert(row(R"({"id": 5, "environment_id": 1, "expiry_item_id": 6, "parent_lot_id": 3, "lot_code": "LAS-2",
            "qr_token": "tokLotto5", "notes": "Per asporto", "created_at": "2025-03-04T09:00:00+01:00"})"));
        lots.insert(row(R"({"id": 6, "environment_id": 1, "expiry_item_id": 7, "parent_lot_id": 4, "lot_code": "LAS-1-1",
            "qr_token": "tokLotto6", "created_at": "2025-03-04T10:00:00+01:00"})"));
        store.table(QStringLiteral("printer_config")).insert(row(R"({"environment_id": 1, "printer_host": "192.168.1.50"})"));
        // The scene's requests are then the only ones the server has on record.
        app.server().clearReceived();
    }

    ExpiryItem item(qint64 id)
    {
        // Consumed and removed items are asked for too, so a consumed fraction such as item 5 can
        // also be opened. An id that is not found throws, which ends the scene.
        const QList<ExpiryItem> all = await(app.haccp().listExpiryItems(QStringLiteral("active,consumed,removed")));
        for (const ExpiryItem &e : all) {
            if (e.id == id)
                return e;
        }
        throw std::runtime_error("no item " + std::to_string(id));
    }

    LotsScreen *open(qint64 id)
    {
        LotsScreen *screen = apriLotti(app.app, item(id), false);
        // The wait also ends on a load error, not only on data.
        waitFor([screen] { return screen->lots().hasData() || screen->lots().hasError(); });
        settle();
        return screen;
    }

    static void press(LotsScreen *screen, const QString &code, AzioneLotto azione)
    {
        // Looks for the first card with that lot code.
        const auto &voci = screen->model()->voci();
        for (int i = 0; i < voci.size(); ++i) {
            if (voci.at(i).lot.lotCode == code) {
                // The card is scrolled into view and laid out before its button rectangle is read,
                // so the click lands where the button is drawn, even in the narrow window.
                screen->view()->scrollTo(screen->model()->index(i, 0));
                settle();
                const QRect r = screen->delegate()->rettangoloBottone(i, azione);
                // An empty rectangle for that button stops the scene.
                need(!r.isEmpty(), code);
                QTest::mouseClick(screen->view()->viewport(), Qt::LeftButton, {}, r.center());
                settle();
                return;
            }
        }
        // Reached only when no card has the code.
        need(false, QStringLiteral("no card ") + code);
    }

    // The open sheet of that kind (a closed one may linger until deleted).
    template<typename T = QWidget>
    T *sheet()
    {
        T *found = nullptr;
        // Keeps the last visible match in child order. Once one is found, the wait ends.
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

    QDialog *dialog(const QString &name)
    {
        // Waits for a dialog of that object name to be shown, then looks it up again to return it.
        waitFor([this, &name] {
            auto *d = app.window.findChild<QDialog *>(name);
            return d && d->isVisible();
        });
        auto *d = app.window.findChild<QDialog *>(name);
        need(d, name);
        return d;
    }

    void click(QWidget *root, const QString &name)
    {
        // A missing root or button stops the scene with the button's name.
        auto *b = root ? root->findChild<QAbstractButton *>(name) : nullptr;
        need(b, name);
        QTest::mouseClick(b, Qt::LeftButton);
        settle();
    }
};

} // namespace

// Pictures of the screen and of each sheet and dialog, wide and narrow.
void shots::lotsScreen(const QString &dir)
{
    // Each width gets its own fresh venue, so what one pass changes never shows in the other.
    // Pictures are saved as name-wide.png and name-narrow.png.
    for (const auto &size : {std::pair{QStringLiteral("wide"), 1280}, std::pair{QStringLiteral("narrow"), 420}}) {
        const QString tag = size.first;
        const int width = size.second;
        Venue v(QSize(width, 860));
        const auto save = [&](QWidget *w, const QString &name) {
            settle();
            need(w->grab().save(dir + u'/' + name + u'-' + tag + QStringLiteral(".png")), name);
        };
        // Dismisses every bottom sheet under the window, so the next press starts from the bare
        // screen.
        const auto closeSheet = [&v] {
            for (BottomSheet *s : v.app.window.findChildren<BottomSheet *>())
                s->dismiss();
            settle();
        };
        // Key clicks need an active window for the list to receive them.
        QApplication::setActiveWindow(&v.app.window);
        // Item 4 is the Lasagne whose lot LAS holds the split tree.
        LotsScreen *screen = v.open(4);
        // The shell held the window wider while it showed.
        v.app.window.resize(width, 860);
        // The scene stops if the window does not reach the requested width.
        need(waitFor([&v, width] { return v.app.window.width() == width; }), QStringLiteral("window width"));
        save(&v.app.window, QStringLiteral("lots"));
        screen->view()->setFocus();
        // Two steps down, then one right, so the picture shows where keyboard focus lands on a
        // card.
        QTest::keyClick(screen->view(), Qt::Key_Down);
        QTest::keyClick(screen->view(), Qt::Key_Down);
        QTest::keyClick(screen->view(), Qt::Key_Right);
        save(&v.app.window, QStringLiteral("lots-keyboard"));

        Venue::press(screen, QStringLiteral("LAS"), AzioneLotto::Rimuovi);
        save(&v.app.window, QStringLiteral("remove-sheet"));
        closeSheet();

        Venue::press(screen, QStringLiteral("LAS"), AzioneLotto::Dividi);
        save(&v.app.window, QStringLiteral("split-sheet-pieces"));
        closeSheet();
        // Calls the screen's split for the third card's lot directly instead of through a button,
        // then waits for its split sheet before saving.
        spawn(screen->splitLot(screen->model()->voci().at(2).lot));
        v.sheet<SplitSheet>();
        save(&v.app.window, QStringLiteral("split-sheet-cut"));
        closeSheet();

        Venue::press(screen, QStringLiteral("LAS-2"), AzioneLotto::Qr);
        save(v.dialog(QStringLiteral("qrLottoDialog")), QStringLiteral("qr-dialog"));
        v.click(v.dialog(QStringLiteral("qrLottoDialog")), QStringLiteral("qrLottoChiudi"));

        // The coroutine lambda gives spawn a task to run, with the screen as the dialog's parent.
        spawn([](QWidget *c) -> QCoro::Task<> { co_await chiediQualiStampare(c, 4); }(screen));
        save(v.dialog(QStringLiteral("stampaEtichetteDialog")), QStringLiteral("print-choice"));
        // Closed with the button that prints nothing.
        v.click(v.dialog(QStringLiteral("stampaEtichetteDialog")), QStringLiteral("stampaNessuna"));

        // Asks for a use of 1.5 kg of Lasagne, then waits for the use sheet.
        spawn([](QWidget *c) -> QCoro::Task<> { co_await chiediQuantiUsi(c, QStringLiteral("Lasagne"), QStringLiteral("kg"), 1.5); }(screen));
        v.sheet<UsaSheet>();
        save(&v.app.window, QStringLiteral("use-sheet"));
        closeSheet();

        // Mozzarella's single lot L1 is measured in kg, so its split is saved under its own name.
        LotsScreen *mozzarella = v.open(2);
        save(&v.app.window, QStringLiteral("lots-mozzarella"));
        Venue::press(mozzarella, QStringLiteral("L1"), AzioneLotto::Dividi);
        save(&v.app.window, QStringLiteral("split-sheet-measured"));
        closeSheet();

        LotsScreen *eggs = v.open(3);
        // Uova's lot expired yesterday. Its consumed action brings up the dialog saved as
        // used-before, which is then cancelled.
        Venue::press(eggs, QStringLiteral("U9"), AzioneLotto::Consumato);
        save(v.dialog(QStringLiteral("usatoPrimaDialog")), QStringLiteral("used-before-dialog"));
        v.click(v.dialog(QStringLiteral("usatoPrimaDialog")), QStringLiteral("usatoPrimaAnnulla"));

        // Ragù has no lots. The split button inside the empty-state widget opens the split sheet
        // for the product itself.
        v.open(1);
        save(&v.app.window, QStringLiteral("no-lots"));
        v.click(v.app.visible(QStringLiteral("lottiNessuno")), QStringLiteral("lottiFraziona"));
        v.sheet<SplitSheet>();
        save(&v.app.window, QStringLiteral("split-sheet-product"));
        closeSheet();
    }
}
