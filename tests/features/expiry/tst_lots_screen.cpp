#include "core/api/haccp_api.h"
#include "core/auth/auth_storage.h"
#include "core/router/app_router.h"
#include "core/theme/app_theme.h"
#include "features/expiry/item_card_delegate.h"
#include "features/expiry/item_card_model.h"
#include "features/expiry/lots_screen.h"
#include "features/expiry/magazzino_screen.h"
#include "features/expiry/remove_sheet.h"
#include "features/expiry/split_sheet.h"
#include "features/scanner/lot_detail_screen.h"
#include "stock_records.h"
#include "support/anello.h"
#include "support/standin_app.h"
#include "widgets/abitudini.h"
#include "widgets/app_snack.h"
#include "widgets/bottom_sheet.h"
#include "widgets/etichetta_troncata.h"
#include "widgets/qr_code.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>

using namespace haccp;
using namespace haccp::test;

namespace {

// The label print endpoint: tests count POSTs to it, hold its answer, or script failures on it.
const QString kPrint = QStringLiteral("/print/label/lot-qr");

// Parses a JSON literal into an object; `QJsonDocument::fromJson` gives a null document on
// malformed text, whose `object()` is empty, so a broken literal becomes an empty row rather than
// an error.
QJsonObject row(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// Ragù (1) has no lot; Mozzarella (2, 2 kg) has its whole lot L1 (1); Uova (3) expired yesterday
// with its lot U9 (2); Lasagne (4) has LAS (3) split into LAS-1 (4, consumed) and LAS-2 (5), and
// LAS-1 split again into LAS-1-1 (6).
struct Venue {
    StandInApp app;
    // Signs in as the manager fixture; the default 1280×800 size is the bound the long-name test
    // holds the window to.
    explicit Venue(QSize size = {1280, 800}) : app(ApiFixture::kManager, size)
    {
        // Fixes "now" at 5 March 2025, 10:00, so Uova (expiring the 4th) is already past and a
        // split's `prep_date` prints as 05/03/2025.
        setNow(app.api, QDate(2025, 3, 5), QTime(10, 0));
        // Rows go straight into the server's store, so seeding sends no HTTP request.
        devserver::Store &store = app.server().store();
        auto &items = store.table(QStringLiteral("expiry_items"));
        // Ragù has no `lot_quantita` and no row in `lots`, so its screen shows `lottiNessuno` and
        // the `lottiFraziona` button.
        items.insert(row(R"({"id": 1, "environment_id": 1, "product_name": "Ragù di carne", "product_type": "lavorato",
            "batch_code": "RAG-01", "expiry_date": "2025-03-08", "status": "active", "created_at": "2025-03-04T09:00:00+01:00",
            "qr_token": "tokRagu", "notes": "Pentola grande"})"));
        // Residuo equals quantita (2 of 2 kg), so the split sheet for L1 opens on "Ne restano 2
        // kg".
        items.insert(row(R"({"id": 2, "environment_id": 1, "product_name": "Mozzarella", "product_type": "finito",
            "batch_code": "L1", "expiry_date": "2025-03-08", "status": "active", "created_at": "2025-03-03T09:00:00+01:00",
            "qr_token": "tokMozzarella", "lot_quantita": 2, "lot_residuo": 2, "lot_unita": "kg"})"));
        // Expiry date 2025-03-04 is before the fixed date, which makes consuming its lot ask the
        // `usatoPrima` question first.
        items.insert(row(R"({"id": 3, "environment_id": 1, "product_name": "Uova", "product_type": "finito", "batch_code": "U9",
            "expiry_date": "2025-03-04", "status": "active", "created_at": "2025-03-01T08:00:00+01:00", "qr_token": "tokUova",
            "lot_quantita": 6, "lot_residuo": 6, "lot_unita": "pz"})"));
        // The Lasagne root: 6 pz received, 4 left, after two fractions went to items 5 and 6.
        items.insert(row(R"({"id": 4, "environment_id": 1, "product_name": "Lasagne", "product_type": "lavorato", "batch_code": "LAS",
            "expiry_date": "2025-03-09", "status": "active", "created_at": "2025-03-03T09:00:00+01:00", "qr_token": "tokLas",
            "lot_quantita": 6, "lot_residuo": 4, "lot_unita": "pz"})"));
        // Item 5 is consumed, so its lot LAS-1 has no QR button, yet it still has a child of its
        // own (item 7).
        items.insert(row(R"({"id": 5, "environment_id": 1, "product_name": "Lasagne", "product_type": "lavorato", "batch_code": "LAS",
            "expiry_date": "2025-03-09", "status": "consumed", "created_at": "2025-03-04T09:00:00+01:00", "qr_token": "tokLas1",
            "is_fraction": true, "parent_item_id": 4, "lot_quantita": 1, "lot_residuo": 0, "lot_unita": "pz"})"));
        // Item 6 carries LAS-2; consuming it later sends a PUT to `/haccp/expiry-items/6`.
        items.insert(row(R"({"id": 6, "environment_id": 1, "product_name": "Lasagne", "product_type": "lavorato", "batch_code": "LAS",
            "expiry_date": "2025-03-09", "status": "active", "created_at": "2025-03-04T09:00:00+01:00", "qr_token": "tokLas2",
            "is_fraction": true, "parent_item_id": 4, "lot_quantita": 1, "lot_residuo": 1, "lot_unita": "pz"})"));
        // Parent item 5 makes its lot LAS-1-1 a third-level card (livello 2).
        items.insert(row(R"({"id": 7, "environment_id": 1, "product_name": "Lasagne", "product_type": "lavorato", "batch_code": "LAS",
            "expiry_date": "2025-03-09", "status": "active", "created_at": "2025-03-04T10:00:00+01:00", "qr_token": "tokLas11",
            "is_fraction": true, "parent_item_id": 5, "lot_quantita": 1, "lot_residuo": 1, "lot_unita": "pz"})"));
        // Each lot points at its expiry item; `parent_lot_id` builds the tree: lots 4 and 5 hang
        // under 3, lot 6 under 4.
        auto &lots = store.table(QStringLiteral("lots"));
        lots.insert(row(R"({"id": 1, "environment_id": 1, "expiry_item_id": 2, "parent_lot_id": null, "lot_code": "L1",
            "qr_token": "tokLotto1", "created_at": "2025-03-03T09:00:00+01:00"})"));
        lots.insert(row(R"({"id": 2, "environment_id": 1, "expiry_item_id": 3, "parent_lot_id": null, "lot_code": "U9",
            "qr_token": "tokLotto2", "created_at": "2025-03-01T08:00:00+01:00"})"));
        lots.insert(row(R"({"id": 3, "environment_id": 1, "expiry_item_id": 4, "parent_lot_id": null, "lot_code": "LAS",
            "qr_token": "tokLotto3", "created_at": "2025-03-03T09:00:00+01:00"})"));
        lots.insert(row(R"({"id": 4, "environment_id": 1, "expiry_item_id": 5, "parent_lot_id": 3, "lot_code": "LAS-1",
            "qr_token": "tokLotto4", "created_at": "2025-03-04T09:00:00+01:00"})"));
        // This lot's notes show up both in its card's accessible text and in the body of its QR
        // label print.
        lots.insert(row(R"({"id": 5, "environment_id": 1, "expiry_item_id": 6, "parent_lot_id": 3, "lot_code": "LAS-2",
            "qr_token": "tokLotto5", "notes": "Per asporto", "created_at": "2025-03-04T09:00:00+01:00"})"));
        lots.insert(row(R"({"id": 6, "environment_id": 1, "expiry_item_id": 7, "parent_lot_id": 4, "lot_code": "LAS-1-1",
            "qr_token": "tokLotto6", "created_at": "2025-03-04T10:00:00+01:00"})"));
        // A printer configuration for environment 1, next to the items and lots it serves.
        store.table(QStringLiteral("printer_config")).insert(row(R"({"environment_id": 1, "printer_host": "192.168.1.50"})"));
        // Forgets what setup sent, so later request counts only see what each test triggers.
        app.server().clearReceived();
    }

    // Reads one record through the real API. Asking for active, consumed and removed finds
    // consumed items too; a missing id aborts the whole run through `qFatal`.
    ExpiryItem item(qint64 id)
    {
        const QList<ExpiryItem> all = await(app.haccp().listExpiryItems(QStringLiteral("active,consumed,removed")));
        for (const ExpiryItem &e : all) {
            if (e.id == id)
                return e;
        }
        qFatal("no item %lld", id);
    }

    // Opens the lots screen for that item's record; `dividi` true makes the screen open the split
    // sheet at once. Waiting on `hasError` as well lets a failed tree read return instead of
    // timing out. `settle` lets layout finish before delegate rectangles are measured.
    LotsScreen *open(qint64 id, bool dividi = false)
    {
        LotsScreen *screen = apriLotti(app.app, item(id), dividi);
        waitFor([screen] { return screen->lots().hasData() || screen->lots().hasError(); });
        settle();
        return screen;
    }

    // The text of every card, in order.
    static QString tree(LotsScreen *screen)
    {
        QStringList out;
        for (const VoceLotto &v : screen->model()->voci())
            out.append(v.lot.lotCode + u' ' + titoloLotto(v));
        return out.join(QStringLiteral("; "));
    }

    // Clicks one button of the first card whose lot code matches. An empty rectangle means the
    // card does not offer that action, and fails with the code; no match fails with `QFAIL`. Both
    // macros return only from this helper, so the calling test goes on after the failure is
    // recorded.
    static void press(LotsScreen *screen, const QString &code, AzioneLotto azione)
    {
        const auto &voci = screen->model()->voci();
        for (int i = 0; i < voci.size(); ++i) {
            if (voci.at(i).lot.lotCode == code) {
                // The click lands on the viewport at the rectangle's centre, so the card is
                // scrolled into view and laid out before its rectangle is read.
                screen->view()->scrollTo(screen->model()->index(i, 0));
                settle();
                const QRect r = screen->delegate()->rettangoloBottone(i, azione);
                QVERIFY2(!r.isEmpty(), qPrintable(code));
                QTest::mouseClick(screen->view()->viewport(), Qt::LeftButton, {}, r.center());
                settle();
                return;
            }
        }
        QFAIL(qPrintable(QStringLiteral("no card ") + code));
    }

    // The open sheet of that kind (a closed one may linger until deleted).
    template<typename T = QWidget>
    T *sheet()
    {
        // Keeps the last visible child of type `T` in the window. The result of `waitFor` is not
        // checked, so on timeout this returns `nullptr`, which the callers' `QVERIFY` or `click`
        // catch.
        T *found = nullptr;
        waitFor([this, &found] {
            for (T *s : app.window.findChildren<T *>()) {
                if (s->isVisible())
                    found = s;
            }
            return found != nullptr;
        });
        return found;
    }

    // Waits for a visible dialog with that object name. The second lookup returns the first dialog
    // of that name, visible or not, so callers still check the result.
    QDialog *dialog(const QString &name)
    {
        waitFor([this, &name] {
            auto *d = app.window.findChild<QDialog *>(name);
            return d && d->isVisible();
        });
        return app.window.findChild<QDialog *>(name);
    }

    // A null root is accepted, so a `sheet()` result can be passed straight in; a missing button
    // fails with its name. `settle` lets whatever the click starts run.
    void click(QWidget *root, const QString &name)
    {
        auto *b = root ? root->findChild<QAbstractButton *>(name) : nullptr;
        QVERIFY2(b, qPrintable(name));
        QTest::mouseClick(b, Qt::LeftButton);
        settle();
    }

    // Collects the JSON bodies of the label print requests the store recorded, in the order they
    // came; `codes` then reads one key from each.
    QList<QJsonObject> printed()
    {
        QList<QJsonObject> out;
        for (const QJsonObject &r : devserver::stock::printRequests(app.server().store()))
            out.append(r.value(QStringLiteral("body")).toObject());
        return out;
    }

    // Fails the label requests at these positions (from 1) with a sentence of the backend.
    void failLabels(const QList<int> &failAt)
    {
        QObject::connect(&app.server(), &devserver::DevServer::requestReceived, &app.server(), [this, failAt] {
            if (failAt.contains(int(app.server().received(QStringLiteral("POST"), kPrint).size()))) {
                devserver::DevServer::Scripted s;
                s.status = 500;
                // The backend sentence surfaces in the snack only when every label fails: "Stampa
                // fallita: Carta finita."
                s.body = QJsonObject{{QStringLiteral("ok"), false}, {QStringLiteral("error"), QStringLiteral("Carta finita.")}};
                s.times = 1;
                app.server().script(QStringLiteral("POST"), kPrint, s);
            }
        });
    }
};

// Comma-joins one key across the bodies, keeping print order; no bodies give an empty string,
// which the "every one" row expects.
QString codes(const QList<QJsonObject> &bodies, const QString &key)
{
    QStringList out;
    for (const QJsonObject &b : bodies)
        out.append(b.value(key).toString());
    return out.join(u',');
}

} // namespace

class TstLotsScreen : public QObject {
    Q_OBJECT

private slots:
    // Opens Lasagne (item 4) and checks the tree is depth-first: LAS, then LAS-1, then LAS-1-1
    // right under its own parent, then LAS-2.
    void tree_rootsWithTheirFractionsThenOrphans()
    {
        Venue v;
        LotsScreen *screen = v.open(4);
        // The fraction of a fraction hangs under its own fraction, deeper.
        QCOMPARE(Venue::tree(screen), QStringLiteral("LAS Lotto intero · diviso in 2 frazioni; LAS-1 Frazione 1 di 2; "
                                                     "LAS-1-1 Frazione 1 di 1; LAS-2 Frazione 2 di 2"));
        // `livello` is the depth of each card, giving 0, 1, 2, 1 for the four rows above.
        QList<int> livelli;
        for (const VoceLotto &voce : screen->model()->voci())
            livelli.append(voce.livello);
        QCOMPARE(livelli, (QList<int>{0, 1, 2, 1}));
        // Row 1 is LAS-1: consumed but divided again, its badge reads "Diviso".
        QCOMPARE(badgeLotto(screen->model()->voci().at(1)), std::optional<QString>(QStringLiteral("Diviso")));
        // The product line is built from item 4's type, batch code and expiry date, formatted
        // dd/MM/yyyy.
        QCOMPARE(screen->findChild<EtichettaTroncata *>(QStringLiteral("lottiRigaProdotto"))->fullText(),
                 QStringLiteral("Lavorato • Lotto LAS • Scad. 09/03/2025"));
        QVERIFY(!screen->findChild<QWidget *>(QStringLiteral("lottiNessuno"))->isVisible());
        QVERIFY(screen->delegate()->abilitata(AzioneLotto::Dettagli));
        QVERIFY(screen->findChild<QToolButton *>(QStringLiteral("lottiSchedaProdotto"))->isEnabled());
        // Row 1 (consumed) offers no QR, and rows 2 and 3 (fractions) offer no Dividi; only the
        // root at row 0 does.
        QVERIFY(screen->delegate()->rettangoloBottone(1, AzioneLotto::Qr).isEmpty()); // consumed fraction
        QVERIFY(!screen->delegate()->rettangoloBottone(3, AzioneLotto::Qr).isEmpty());
        QVERIFY(screen->delegate()->rettangoloBottone(2, AzioneLotto::Dividi).isEmpty());
        QVERIFY(screen->delegate()->rettangoloBottone(3, AzioneLotto::Dividi).isEmpty());
        QVERIFY(!screen->delegate()->rettangoloBottone(0, AzioneLotto::Dividi).isEmpty());
        // LAS-1-1 sits one level deeper than LAS-2, so its QR button starts further right.
        QVERIFY(screen->delegate()->rettangoloBottone(2, AzioneLotto::Qr).left() > screen->delegate()->rettangoloBottone(3, AzioneLotto::Qr).left());
        // Title, then residuo with unit (1 pz), lot code and the lot's notes make up row 3's
        // accessible text.
        QCOMPARE(screen->model()->data(screen->model()->index(3, 0), Qt::AccessibleTextRole).toString(),
                 QStringLiteral("Frazione 2 di 2, 1 pz, Lotto LAS-2, Per asporto"));

        // A product never divided; a failed read shows its sentence in place of the tree.
        LotsScreen *none = v.open(1);
        QVERIFY(none->findChild<QWidget *>(QStringLiteral("lottiNessuno"))->isVisible());
        QVERIFY(none->findChild<QPushButton *>(QStringLiteral("lottiFraziona"))->isVisible());
        devserver::DevServer::Scripted broken;
        broken.status = 500;
        broken.body = QJsonObject{{QStringLiteral("error"), QStringLiteral("Archivio non disponibile.")}};
        // The tree of item 2 is read from this path; a 500 with an `error` field puts that
        // sentence in `lottiErrore` instead of the cards.
        v.app.server().script(QStringLiteral("GET"), QStringLiteral("/haccp/lots/tree/2"), broken);
        LotsScreen *failed = v.open(2);
        QCOMPARE(failed->findChild<QLabel *>(QStringLiteral("lottiErrore"))->text(), QStringLiteral("Archivio non disponibile."));
        QVERIFY(failed->findChild<QLabel *>(QStringLiteral("lottiErrore"))->isVisible());
    }

    // Walks the card buttons by keys. Row 0 starts on Dettagli; Right goes to QR, then to Dividi.
    // Down reaches row 1 (consumed), which offers only Dettagli, so the active button falls back
    // to it. Return opens LAS-1's detail. After going back, Down reaches row 2 (LAS-1-1), and
    // Right then Return opens its QR dialog.
    void keyboard_movesAmongCardsAndTheirButtons()
    {
        Venue v;
        // The view can only take focus inside the active window.
        QApplication::setActiveWindow(&v.app.window);
        LotsScreen *screen = v.open(4);
        screen->view()->setFocus();
        QVERIFY(waitFor([screen] { return screen->view()->hasFocus(); }));
        // The first card, its first button.
        QCOMPARE(screen->view()->currentIndex().row(), 0);
        QCOMPARE(screen->delegate()->bottoneAttivo(), std::optional<AzioneLotto>(AzioneLotto::Dettagli));
        QTest::keyClick(screen->view(), Qt::Key_Right);
        QCOMPARE(screen->delegate()->bottoneAttivo(), std::optional<AzioneLotto>(AzioneLotto::Qr));
        QTest::keyClick(screen->view(), Qt::Key_Right);
        QCOMPARE(screen->delegate()->bottoneAttivo(), std::optional<AzioneLotto>(AzioneLotto::Dividi));
        QTest::keyClick(screen->view(), Qt::Key_Down); // the consumed fraction offers only its detail
        QCOMPARE(screen->delegate()->bottoneAttivo(), std::optional<AzioneLotto>(AzioneLotto::Dettagli));
        QTest::keyClick(screen->view(), Qt::Key_Return);
        QVERIFY(waitFor([&v] {
            auto *detail = v.app.visible<LotDetailScreen>(QStringLiteral("LotDetailScreen"));
            return detail && detail->record().value(QStringLiteral("lot_code")).toString() == QLatin1String("LAS-1");
        }));
        // Going back returns to the same screen object, but the focus must be set on its view
        // again.
        v.app.router().back();
        QVERIFY(waitFor([screen] { return screen->isVisible(); }));
        screen->view()->setFocus();
        QVERIFY(waitFor([screen] { return screen->view()->hasFocus(); }));
        QTest::keyClick(screen->view(), Qt::Key_Down);
        QCOMPARE(screen->delegate()->bottoneAttivo(), std::optional<AzioneLotto>(AzioneLotto::Dettagli));
        QTest::keyClick(screen->view(), Qt::Key_Right);
        QCOMPARE(screen->delegate()->bottoneAttivo(), std::optional<AzioneLotto>(AzioneLotto::Qr));
        QTest::keyClick(screen->view(), Qt::Key_Return);
        QDialog *qr = v.dialog(QStringLiteral("qrLottoDialog"));
        QVERIFY(qr);
        QCOMPARE(qr->findChild<QLabel *>(QStringLiteral("qrLottoCodice"))->text(), QStringLiteral("Lotto LAS-1-1"));
        // Rejecting closes the QR dialog so it does not stay open when the test ends.
        qr->reject();
    }

    // The split sheet closed with Escape gives the focus, with its ring, to the screen's control
    // that opens it: the card's "Dividi", or "Fraziona" for a product without lots, also when the
    // screen opened it at once; a click beside it leaves no ring.
    void split_ringOnTheOpenerAfterAnEscape_data()
    {
        // `item` is the product opened, `opener` the control pressed (empty: the screen opens the
        // sheet by itself), `escape` whether Escape or a mouse click closes it.
        QTest::addColumn<qint64>("item");
        QTest::addColumn<QString>("opener");
        QTest::addColumn<bool>("escape");
        QTest::newRow("card's Dividi clicked, Escape") << qint64(4) << "Dividi" << true;
        QTest::newRow("card's Dividi clicked, click beside") << qint64(4) << "Dividi" << false;
        QTest::newRow("Fraziona clicked, Escape") << qint64(1) << "Fraziona" << true;
        QTest::newRow("opened at once without lots, Escape") << qint64(1) << "" << true;
        QTest::newRow("opened at once with a lot, Escape") << qint64(2) << "" << true;
    }
    void split_ringOnTheOpenerAfterAnEscape()
    {
        QFETCH(qint64, item);
        QFETCH(QString, opener);
        QFETCH(bool, escape);
        Venue v;
        QApplication::setActiveWindow(&v.app.window);
        QVERIFY(QTest::qWaitForWindowActive(&v.app.window));
        // An empty opener passes `dividi` true, so the sheet is already up when `open` returns.
        LotsScreen *screen = v.open(item, opener.isEmpty());
        if (opener == QLatin1String("Dividi"))
            Venue::press(screen, QStringLiteral("LAS"), AzioneLotto::Dividi);
        else if (opener == QLatin1String("Fraziona"))
            v.click(screen, QStringLiteral("lottiFraziona"));
        auto *sheet = v.sheet<BottomSheet>();
        // The split sheet lives inside a `BottomSheet`; both must be there before it is closed.
        QVERIFY(sheet && sheet->findChild<QWidget *>(QStringLiteral("SplitSheet")));
        if (escape)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        else
            QTest::mouseClick(sheet, Qt::LeftButton, {}, QPoint(sheet->width() / 2, 5));
        QVERIFY(waitFor([sheet] { return !sheet->isVisible(); }));
        settle();
        // The ring is looked for in the screen's accent colour.
        const QColor accent = accentOf(screen);
        // Ragù has no lots, so the focus goes back to Fraziona, which draws its keyboard ring
        // through the `focusTastiera` property.
        if (item == 1) {
            auto *fraziona = screen->findChild<QPushButton *>(QStringLiteral("lottiFraziona"));
            QTRY_COMPARE(QApplication::focusWidget(), fraziona);
            QVERIFY(mostraFuoco(fraziona));
            // Filled: its ring is drawn in the text colour, around the accent.
            QCOMPARE(fraziona->property("focusTastiera").toBool(), true);
            return;
        }
        // For items 2 and 4 the focus returns to the list, with Dividi active on the card whose
        // lot belongs to the opened item (L1 for item 2, LAS for item 4).
        QCOMPARE(QApplication::focusWidget(), screen->view());
        QCOMPARE(screen->delegate()->bottoneAttivo(), std::optional<AzioneLotto>(AzioneLotto::Dividi));
        const int row = screen->view()->currentIndex().row();
        QCOMPARE(screen->model()->voci().at(row).lot.expiryItemId, item);
        const QRect r = screen->delegate()->rettangoloBottone(row, AzioneLotto::Dividi);
        // More than 20 accent pixels inside the Dividi rectangle count as a ring; the comparison
        // expects one after Escape and none after the mouse close.
        QCOMPARE(test::pixelDiAnello(screen->view()->viewport()->grab(r).toImage(), accent) > 20, escape);
    }

    // Ragù has no lot: creating the split first makes a root lot (one `lots/create`), then splits
    // it into two fractions of 0,5 kg expiring 7 March. Printing every label sends two bodies,
    // coded RAG-01-1 and RAG-01-2.
    void dividingAProduct_makesItsFirstLotSplitsItAndPrintsEveryLabel()
    {
        Venue v;
        LotsScreen *screen = v.open(1, true);
        auto *sheet = v.sheet<SplitSheet>();
        QVERIFY(sheet);
        // With no lot yet, the sheet's title shows the product's batch code.
        QCOMPARE(sheet->findChild<QLabel *>(QStringLiteral("divisioneTitolo"))->text(), QStringLiteral("Dividi RAG-01"));
        sheet->findChild<QComboBox *>(QStringLiteral("divisioneUnita"))->setCurrentText(QStringLiteral("kg"));
        auto *qty = sheet->findChild<QLineEdit *>(QStringLiteral("divisioneQuantita"));
        qty->selectAll();
        // `selectAll` first so the typed "0,5" replaces the field's text; the comma is the decimal
        // mark the sheet accepts.
        QTest::keyClicks(qty, QStringLiteral("0,5"));
        sheet->setScadenza(QDate(2025, 3, 7));
        v.click(sheet, QStringLiteral("divisioneCrea"));
        QDialog *choice = v.dialog(QStringLiteral("stampaEtichetteDialog"));
        QVERIFY(choice);
        QCOMPARE(v.app.snack(), QStringLiteral("Creati 2 sotto-lotti"));
        QCOMPARE(choice->findChild<QLabel *>(QStringLiteral("stampaEtichetteTesto"))->text(),
                 QStringLiteral("Sono stati creati 2 sotto-lotti. Quali etichette vuoi stampare?"));
        v.click(choice, QStringLiteral("stampaTutte"));
        QVERIFY(waitFor([&v] { return v.app.snack() == QLatin1String("2 etichette inviate"); }));

        QCOMPARE(v.app.requests(QStringLiteral("POST"), QStringLiteral("/haccp/lots/create")), 1);
        const QList<devserver::Request> splits = v.app.server().received(QStringLiteral("POST"), QStringLiteral("/haccp/lots/1/split"));
        // Lot 1 is Mozzarella's L1.
        QCOMPARE(splits.size(), 0); // the product's lot is a new one
        // The new root plus its two fractions; the root comes first, so its id names the split
        // path below.
        const auto lots = await(v.app.haccp().listLotsTree(1));
        QCOMPARE(lots.size(), 3);
        const QList<devserver::Request> split =
            v.app.server().received(QStringLiteral("POST"), QStringLiteral("/haccp/lots/%1/split").arg(lots.first().id));
        QCOMPARE(split.size(), 1);
        // `tutto` true with the two 0,5 kg parts and the chosen expiry; no `scala` is sent for a
        // freshly made lot.
        QCOMPARE(split.first().jsonObject(),
                 row(R"({"fractions": [{"quantity": 0.5, "unit": "kg"}, {"quantity": 0.5, "unit": "kg"}], "tutto": true,
                         "expiry_date": "2025-03-07"})"));
        const QList<QJsonObject> labels = v.printed();
        QCOMPARE(codes(labels, QStringLiteral("lot_code")), QStringLiteral("RAG-01-1,RAG-01-2"));
        const QString base = v.app.scope().authStorage().serverBase();
        // The QR data is the server base, then `/api/haccp/lots/qr/`, then the first fraction's
        // token, which is `lots.at(1)` after the root.
        QCOMPARE(labels.first().value(QStringLiteral("qr_data")).toString(), base + QStringLiteral("/api/haccp/lots/qr/") + lots.at(1).qrToken);
        QCOMPARE(labels.first().value(QStringLiteral("expiry_date")).toString(), QStringLiteral("07/03/2025"));
        // The prep date is the fixed "now" (5 March); batch code, name and notes come from the
        // product record.
        QCOMPARE(labels.first().value(QStringLiteral("prep_date")).toString(), QStringLiteral("05/03/2025"));
        QCOMPARE(labels.first().value(QStringLiteral("batch_code")).toString(), QStringLiteral("RAG-01"));
        QCOMPARE(labels.first().value(QStringLiteral("product_name")).toString(), QStringLiteral("Ragù di carne"));
        QCOMPARE(labels.first().value(QStringLiteral("notes")).toString(), QStringLiteral("Pentola grande"));
        QVERIFY(waitFor([screen] { return screen->model()->rowCount() == 3; }));
        QCOMPARE(Venue::tree(screen), QStringLiteral("RAG-01 Lotto intero · diviso in 2 frazioni; RAG-01-1 Frazione 1 di 2; "
                                                     "RAG-01-2 Frazione 2 di 2"));
    }

    // L1 has 2 kg left; proposal 1 makes four parts of 0,5 kg (4 × 0,5 = 2), using all of it.
    // "stampaPrima" prints only the first label, so the snack counts 1.
    void dividingARootLot_takesThePartsOffWhatIsLeft()
    {
        Venue v;
        LotsScreen *screen = v.open(2);
        Venue::press(screen, QStringLiteral("L1"), AzioneLotto::Dividi);
        auto *sheet = v.sheet<SplitSheet>();
        QVERIFY(sheet);
        QCOMPARE(sheet->findChild<QLabel *>(QStringLiteral("divisioneSpiegazione"))->text().left(15), QStringLiteral("Ne restano 2 kg"));
        v.click(sheet, QStringLiteral("divisioneProposta_1")); // 4 of 0,5 kg
        v.click(sheet, QStringLiteral("divisioneCrea"));
        QDialog *choice = v.dialog(QStringLiteral("stampaEtichetteDialog"));
        QVERIFY(choice);
        v.click(choice, QStringLiteral("stampaPrima"));
        QVERIFY(waitFor([&v] { return v.app.snack() == QLatin1String("1 etichette inviate"); }));
        const auto split = v.app.server().received(QStringLiteral("POST"), QStringLiteral("/haccp/lots/1/split"));
        QCOMPARE(split.size(), 1);
        // A split of an existing lot carries `scala` true (take the parts off what is left) and
        // never `tutto`.
        QCOMPARE(split.first().jsonObject().value(QStringLiteral("scala")), QJsonValue(true));
        QCOMPARE(split.first().jsonObject().value(QStringLiteral("fractions")).toArray().size(), 4);
        QVERIFY(!split.first().jsonObject().contains(QStringLiteral("tutto")));
        QCOMPARE(codes(v.printed(), QStringLiteral("lot_code")), QStringLiteral("L1-1"));
        // With the sheet's date left alone, the label keeps the item's own expiry, 8 March.
        QCOMPARE(v.printed().first().value(QStringLiteral("expiry_date")).toString(), QStringLiteral("08/03/2025"));
        // The root and its four parts; with nothing left, the root's item is now consumed.
        QVERIFY(waitFor([screen] { return screen->model()->rowCount() == 5; }));
        QCOMPARE(screen->model()->voci().first().lot.itemStatus, std::optional<QString>(QStringLiteral("consumed")));
    }

    // A product received with a quantity and divided before it has a lot: the parts come off what
    // is left, and every screen that shows its stock agrees with what is physically there.
    void dividingAProductWithAQuantity_takesThePartsOffItsStock_data()
    {
        QTest::addColumn<QString>("stock"); // lot_quantita, lot_residuo, lot_unita
        QTest::addColumn<QString>("left");  // the split sheet's first words
        QTest::addColumn<int>("parts");
        QTest::addColumn<QString>("each");
        QTest::addColumn<QString>("card");    // the product card, in the warehouse; empty when gone
        QTest::addColumn<QString>("rootLot"); // the whole lot's badge on the lots screen
        QTest::addColumn<QString>("detail");  // the product's detail by its QR, "Quantità"
        QTest::addColumn<QString>("next");    // the next split of the whole lot; empty when none
        // Flour: 1,85 kg left, 3 parts of 0,5 take 1,5, leaving 0,35 of the 2,5 kg received; card,
        // root badge, detail and next split all show that 0,35.
        QTest::newRow("flour, part used") << R"({"lot_quantita": 2.5, "lot_residuo": 1.85, "lot_unita": "kg"})" << "Ne restano 1,85 kg" << 3
                                          << "0,5" << "Restano 0,35 di 2,5 kg" << "0,35 di 2,5 kg" << "Restano 0,35 di 2,5 kg"
                                          << "Ne restano 0,35 kg";
        // Cream: 2 × 1 l off 3 l leaves 1, and the next split uses the singular "Ne resta".
        QTest::newRow("cream") << R"({"lot_quantita": 3, "lot_residuo": 3, "lot_unita": "l"})" << "Ne restano 3 l" << 2 << "1"
                               << "Restano 1 di 3 l" << "1 di 3 l" << "Restano 1 di 3 l" << "Ne resta 1 l";
        QTest::newRow("burgers") << R"({"lot_quantita": 12, "lot_residuo": 12, "lot_unita": "pz"})" << "Ne restano 12 pz" << 2 << "3"
                                 << "Restano 6 di 12 pz" << "6 di 12 pz" << "Restano 6 di 12 pz" << "Ne restano 6 pz";
        // Nothing whole left: the product ends divided, as a measured lot does.
        QTest::newRow("all of it") << R"({"lot_quantita": 2, "lot_residuo": 2, "lot_unita": "kg"})" << "Ne restano 2 kg" << 4 << "0,5"
                                   << "" << "0 di 2 kg" << "Restano 0 di 2 kg" << "";
    }
    void dividingAProductWithAQuantity_takesThePartsOffItsStock()
    {
        QFETCH(QString, stock);
        QFETCH(QString, left);
        QFETCH(int, parts);
        QFETCH(QString, each);
        QFETCH(QString, card);
        QFETCH(QString, rootLot);
        QFETCH(QString, detail);
        QFETCH(QString, next);
        Venue v;
        QJsonObject product = row(R"({"id": 20, "environment_id": 1, "product_name": "Farina 00", "product_type": "finito",
            "batch_code": "F00", "expiry_date": "2025-06-30", "status": "active", "created_at": "2025-03-05T08:00:00+01:00",
            "qr_token": "tokFarina"})");
        // Parses the row's stock JSON once, in the loop's init statement, and copies its three
        // keys into the product.
        for (auto it = row(stock.toUtf8().constData()); const QString &key : it.keys())
            product.insert(key, it.value(key));
        // Inserted after the `Venue` setup, straight into the store.
        v.app.server().store().table(QStringLiteral("expiry_items")).insert(product);

        // As a kitchen does it: the card's "Dividi in parti" in the warehouse.
        v.app.router().go(QStringLiteral("/merce/magazzino"));
        MagazzinoScreen *magazzino = nullptr;
        // Waits until the warehouse list has loaded and holds a row for product 20.
        QVERIFY(waitFor([&] {
            magazzino = v.app.visible<MagazzinoScreen>(QStringLiteral("MagazzinoScreen"));
            return magazzino && magazzino->lista().hasData() && magazzino->model()->rigaDi(20) >= 0;
        }));
        // Reads product 20's quantity line from the warehouse model; empty when the row is gone or
        // has no such line.
        const auto cardText = [&]() -> QString {
            const int r = magazzino->model()->rigaDi(20);
            return r < 0 ? QString() : rigaQuantita(magazzino->model()->riga(r)->card.item).value_or(QString());
        };
        const int r = magazzino->model()->rigaDi(20);
        magazzino->view()->scrollTo(magazzino->model()->index(r, 0));
        settle();
        // The card's "Altro" action opens its menu of further actions.
        QTest::mouseClick(magazzino->view()->viewport(), Qt::LeftButton, {},
                          magazzino->delegate()->rettangolo(r, AzioneScheda::Altro).center());
        QMenu *menu = nullptr;
        QVERIFY(waitFor([&] {
            menu = v.app.window.findChild<QMenu *>(QStringLiteral("schedaMenu"));
            return menu && menu->isVisible();
        }));
        // Triggers the action directly rather than clicking inside the menu, then closes the menu.
        menu->findChild<QAction *>(QStringLiteral("menu_dividi"))->trigger();
        menu->close();
        settle();

        auto *sheet = v.sheet<SplitSheet>();
        QVERIFY(sheet);
        QVERIFY2(sheet->findChild<QLabel *>(QStringLiteral("divisioneSpiegazione"))->text().startsWith(left),
                 qPrintable(sheet->findChild<QLabel *>(QStringLiteral("divisioneSpiegazione"))->text()));
        // No option to keep part whole appears for this product.
        QVERIFY(!sheet->findChild<QWidget *>(QStringLiteral("divisioneRestaIntera")));
        auto *numero = sheet->findChild<QLabel *>(QStringLiteral("divisioneNumero"));
        // Steps the part count with Più or Meno until it matches; 60 clicks at most, so a counter
        // that never moves ends the loop and the `QCOMPARE` below fails.
        for (int guard = 0; guard < 60 && numero->text().toInt() != parts; ++guard)
            v.click(sheet, numero->text().toInt() < parts ? QStringLiteral("divisionePiu") : QStringLiteral("divisioneMeno"));
        QCOMPARE(numero->text().toInt(), parts);
        auto *qty = sheet->findChild<QLineEdit *>(QStringLiteral("divisioneQuantita"));
        qty->selectAll();
        QTest::keyClicks(qty, each);
        v.click(sheet, QStringLiteral("divisioneCrea"));
        QDialog *choice = v.dialog(QStringLiteral("stampaEtichetteDialog"));
        QVERIFY(choice);
        // "Nessuna" prints no labels, so the print endpoint plays no part here.
        v.click(choice, QStringLiteral("stampaNessuna"));

        // The lots screen: the whole lot with its parts, and what is left of it.
        LotsScreen *screen = v.app.visible<LotsScreen>(QStringLiteral("LotsScreen"));
        QVERIFY(screen);
        // One root plus one row per part, and not loading, so this is the tree read after the
        // split.
        QVERIFY(waitFor([&] { return screen->model()->rowCount() == 1 + parts && !screen->lots().isLoading(); }));
        const Lot root = screen->model()->voci().first().lot;
        // The root's quantity text, for example "Restano 0,35 di 2,5 kg" for the flour row.
        QCOMPARE(quantitaLotto(root).value_or(QString()), rootLot);
        if (!next.isEmpty()) {
            Venue::press(screen, root.lotCode, AzioneLotto::Dividi);
            auto *again = v.sheet<SplitSheet>();
            // A new sheet object, not the first one lingering.
            QVERIFY(again && again != sheet);
            QVERIFY2(again->findChild<QLabel *>(QStringLiteral("divisioneSpiegazione"))->text().startsWith(next),
                     qPrintable(again->findChild<QLabel *>(QStringLiteral("divisioneSpiegazione"))->text()));
            BottomSheet::of(again)->dismiss();
            settle();
        }
        v.app.router().back();

        // The warehouse's card, read again once the lots screen is gone.
        QVERIFY(waitFor([&] { return !v.app.visible<LotsScreen>(QStringLiteral("LotsScreen")) && !magazzino->lista().isLoading(); }));
        QVERIFY(waitFor([&] { return cardText() == card; }));
        QCOMPARE(cardText(), card);

        // The product opened by its QR.
        spawn(openProductCard(v.app.app, QStringLiteral("tokFarina")));
        LotDetailScreen *d = nullptr;
        QVERIFY(waitFor([&] {
            d = v.app.visible<LotDetailScreen>(QStringLiteral("LotDetailScreen"));
            return d != nullptr;
        }));
        auto *quantita = d->findChild<QLabel *>(QStringLiteral("infoQuantitaValore"));
        // A quantity label that exists but is hidden counts as empty.
        QCOMPARE(quantita && quantita->isVisibleTo(d) ? quantita->text() : QString(), detail);
        // The split of the root lot, by the id read above, carried `scala` true.
        QCOMPARE(v.app.server().received(QStringLiteral("POST"), QStringLiteral("/haccp/lots/%1/split").arg(root.id)).first().jsonObject()
                     .value(QStringLiteral("scala")),
                 QJsonValue(true));
    }

    // Opening the split at once on a product that already has a lot goes straight to that lot: the
    // title and remainder are L1's. Dismissing sends neither a create nor a split.
    void dividingAProductWithALot_dividesThatLot()
    {
        Venue v;
        v.open(2, true);
        auto *sheet = v.sheet<SplitSheet>();
        QVERIFY(sheet);
        QCOMPARE(sheet->findChild<QLabel *>(QStringLiteral("divisioneTitolo"))->text(), QStringLiteral("Dividi L1"));
        QCOMPARE(sheet->findChild<QLabel *>(QStringLiteral("divisioneSpiegazione"))->text().left(15), QStringLiteral("Ne restano 2 kg"));
        BottomSheet::of(sheet)->dismiss();
        settle();
        QCOMPARE(v.app.requests(QStringLiteral("POST"), QStringLiteral("/haccp/lots/create")), 0);
        QCOMPARE(v.app.requests(QStringLiteral("POST"), QStringLiteral("/haccp/lots/1/split")), 0);
    }

    // The server answers `ok` with no new lots: the snack says 0 were made and no print choice is
    // offered.
    void splitWithoutNewLots_saysSoAndAsksNothing()
    {
        Venue v;
        LotsScreen *screen = v.open(2);
        devserver::DevServer::Scripted empty;
        empty.body = QJsonObject{{QStringLiteral("ok"), true}};
        v.app.server().script(QStringLiteral("POST"), QStringLiteral("/haccp/lots/1/split"), empty);
        Venue::press(screen, QStringLiteral("L1"), AzioneLotto::Dividi);
        v.click(v.sheet<SplitSheet>(), QStringLiteral("divisioneCrea"));
        QVERIFY(waitFor([&v] { return v.app.snack() == QLatin1String("Creati 0 sotto-lotti"); }));
        settle();
        QVERIFY(!v.app.window.findChild<QDialog *>(QStringLiteral("stampaEtichetteDialog")));
    }

    void printChoice_everyLabelIsTriedAndTheFailedOnesAreCounted_data()
    {
        QTest::addColumn<QList<int>>("failAt");
        QTest::addColumn<QString>("snack");
        QTest::addColumn<bool>("error");
        QTest::addColumn<QString>("printed");
        QTest::newRow("the second of three") << QList<int>{2} << "2 etichette inviate, le altre non sono passate" << false
                                             << "LAS-2-1,LAS-2-3";
        QTest::newRow("the first") << QList<int>{1} << "2 etichette inviate, le altre non sono passate" << false << "LAS-2-2,LAS-2-3";
        QTest::newRow("two of three") << QList<int>{1, 3} << "1 etichette inviate, le altre non sono passate" << false << "LAS-2-2";
        QTest::newRow("every one") << QList<int>{1, 2, 3} << "Stampa fallita: Carta finita." << true << "";
        QTest::newRow("none") << QList<int>{} << "3 etichette inviate" << false << "LAS-2-1,LAS-2-2,LAS-2-3";
    }
    // Three parts of 1 pz off lot 5 (LAS-2), labels printed with "Stampa tutte", one or more of
    // them failing as `failAt` says.
    void printChoice_everyLabelIsTriedAndTheFailedOnesAreCounted()
    {
        QFETCH(QList<int>, failAt);
        QFETCH(bool, error);
        Venue v;
        LotsScreen *screen = v.open(4);
        v.failLabels(failAt);
        // LAS-2 is a fraction (its own product's card divides it): the screen's split step is driven directly.
        bool done = false;
        spawn([](LotsScreen *s, bool &d) -> QCoro::Task<> {
            // Three parts, each 1 "pz"; the code and expiry of each label come from the screen, as
            // the table's LAS-2-1…LAS-2-3 show.
            QList<ParteDivisione> parts(3, ParteDivisione{1, QStringLiteral("pz")});
            // `std::nullopt` leaves the expiry unchanged.
            co_await s->eseguiSplit(5, std::move(parts), std::nullopt, false);
            d = true;
        }(screen, done));
        QDialog *choice = v.dialog(QStringLiteral("stampaEtichetteDialog"));
        QVERIFY(choice);
        // The button carries the number of new lots.
        QCOMPARE(choice->findChild<QPushButton *>(QStringLiteral("stampaTutte"))->text(), QStringLiteral("Stampa tutte (3)"));
        v.click(choice, QStringLiteral("stampaTutte"));
        QVERIFY(waitFor([&done] { return done; }));
        QTEST(v.app.snack(), "snack");
        QCOMPARE(v.app.snackIsError(), error);
        QTEST(codes(v.printed(), QStringLiteral("lot_code")), "printed");
        // A failed label does not keep the next ones from the printer.
        QCOMPARE(v.app.requests(QStringLiteral("POST"), kPrint), qsizetype(3));
        // `inStampa(5)` is false once the labels for lot 5 are done, failed ones included.
        QVERIFY(!screen->inStampa(5));
    }

    // A split runs once: "Dividi" and "Fraziona questo prodotto" are off until its answer.
    void split_aSecondPressWhileItRunsSendsNothing()
    {
        Venue v;
        LotsScreen *screen = v.open(2);
        // `delayMs = -1` holds the answer until `releaseHeld`; `times = 1` scripts only this one
        // request.
        devserver::DevServer::Scripted held;
        held.delayMs = -1;
        held.times = 1;
        held.body = QJsonObject{{QStringLiteral("ok"), true}};
        const QString split = QStringLiteral("/haccp/lots/1/split");
        v.app.server().script(QStringLiteral("POST"), split, held);
        Venue::press(screen, QStringLiteral("L1"), AzioneLotto::Dividi);
        v.click(v.sheet<SplitSheet>(), QStringLiteral("divisioneCrea"));
        QVERIFY(waitFor([&v, &split] { return v.app.requests(QStringLiteral("POST"), split) == 1; }));
        // While the split is out, `dividendo` is true and the cards' Dividi is disabled.
        QVERIFY(screen->dividendo());
        QVERIFY(!screen->delegate()->abilitata(AzioneLotto::Dividi));
        Venue::press(screen, QStringLiteral("L1"), AzioneLotto::Dividi);
        // `splitLot` is called directly as well, past the disabled button; no sheet may open
        // either way.
        spawn(screen->splitLot(screen->model()->voci().first().lot));
        settle();
        for (SplitSheet *s : v.app.window.findChildren<SplitSheet *>())
            QVERIFY(!s->isVisible());
        v.app.server().releaseHeld();
        // The held answer is `ok` with no lots, hence "Creati 0 sotto-lotti".
        QVERIFY(waitFor([&v] { return v.app.snack() == QLatin1String("Creati 0 sotto-lotti"); }));
        QVERIFY(waitFor([screen] { return !screen->dividendo(); }));
        QVERIFY(screen->delegate()->abilitata(AzioneLotto::Dividi));
        QCOMPARE(v.app.requests(QStringLiteral("POST"), split), 1);

        // A product never divided: its first lot is made once.
        LotsScreen *none = v.open(1);
        const QString create = QStringLiteral("/haccp/lots/create");
        devserver::DevServer::Scripted heldCreate;
        heldCreate.delayMs = -1;
        heldCreate.times = 1;
        v.app.server().script(QStringLiteral("POST"), create, heldCreate);
        auto *fraziona = none->findChild<QPushButton *>(QStringLiteral("lottiFraziona"));
        v.click(none, QStringLiteral("lottiFraziona"));
        v.click(v.sheet<SplitSheet>(), QStringLiteral("divisioneCrea"));
        QVERIFY(waitFor([&v, &create] { return v.app.requests(QStringLiteral("POST"), create) == 1; }));
        QVERIFY(!fraziona->isEnabled());
        QTest::mouseClick(fraziona, Qt::LeftButton);
        // `fractionateItemDirectly` is also called directly; neither path may open a second sheet
        // or send a second create.
        spawn(none->fractionateItemDirectly());
        settle();
        for (SplitSheet *s : v.app.window.findChildren<SplitSheet *>())
            QVERIFY(!s->isVisible());
        v.app.server().releaseHeld();
        QVERIFY(waitFor([none] { return !none->dividendo(); }));
        QVERIFY(fraziona->isEnabled());
        QCOMPARE(v.app.requests(QStringLiteral("POST"), create), 1);
    }

    // A refused create ends the flow: error snack, no print choice, no request to any split path,
    // and Fraziona usable again.
    void createLotFails_isShownAndNothingIsSplit()
    {
        Venue v;
        LotsScreen *screen = v.open(1);
        devserver::DevServer::Scripted refused;
        refused.status = 500;
        refused.body = QJsonObject{{QStringLiteral("error"), QStringLiteral("Archivio pieno.")}};
        v.app.server().script(QStringLiteral("POST"), QStringLiteral("/haccp/lots/create"), refused);
        v.click(screen, QStringLiteral("lottiFraziona"));
        v.click(v.sheet<SplitSheet>(), QStringLiteral("divisioneCrea"));
        QVERIFY(waitFor([&v] { return v.app.snack() == QLatin1String("Errore: Archivio pieno."); }));
        QVERIFY(v.app.snackIsError());
        settle();
        QVERIFY(!v.app.window.findChild<QDialog *>(QStringLiteral("stampaEtichetteDialog")));
        for (const devserver::Request &r : v.app.server().received())
            QVERIFY2(!r.path.endsWith(QLatin1String("/split")), qPrintable(r.path));
        QVERIFY(!screen->dividendo());
        QVERIFY(screen->findChild<QPushButton *>(QStringLiteral("lottiFraziona"))->isEnabled());
    }

    // A name of 330 characters without a blank: the title and the cards cut it, the window keeps
    // its width, also after going back.
    void longName_neverWidensTheWindow()
    {
        Venue v;
        // 330 letters with no space, so there is nowhere to wrap.
        const QString name(330, u'M');
        auto &items = v.app.server().store().table(QStringLiteral("expiry_items"));
        QJsonObject lungo = row(R"({"id": 8, "environment_id": 1, "product_type": "finito", "expiry_date": "2025-03-08",
            "status": "active", "created_at": "2025-03-03T09:00:00+01:00", "qr_token": "tokLungo", "lot_quantita": 2,
            "lot_residuo": 2, "lot_unita": "kg"})");
        lungo.insert(QStringLiteral("product_name"), name);
        lungo.insert(QStringLiteral("batch_code"), QString(200, u'B'));
        items.insert(lungo);
        // Lot id 7 follows the six seeded lots; `lot_code` and `notes` are long strings added
        // separately.
        QJsonObject lotto = row(R"({"id": 7, "environment_id": 1, "expiry_item_id": 8, "parent_lot_id": null,
            "qr_token": "tokLotto7", "created_at": "2025-03-03T09:00:00+01:00"})");
        lotto.insert(QStringLiteral("lot_code"), QString(200, u'L'));
        lotto.insert(QStringLiteral("notes"), QString(300, u'N'));
        v.app.server().store().table(QStringLiteral("lots")).insert(lotto);
        // Taken before the screen opens; at most the 1280 px the `Venue` asked for.
        const int width = v.app.window.width();
        QVERIFY(width <= 1280);
        LotsScreen *screen = v.open(8);
        QCOMPARE(screen->model()->rowCount(), 1);
        settle();
        QCOMPARE(v.app.window.width(), width);
        // The window must not ask for more width than it already has.
        QVERIFY(v.app.window.minimumSizeHint().width() <= width);
        QVERIFY(screen->width() <= width);

        // Its lot detail, then back to the lots and back again.
        Venue::press(screen, QString(200, u'L'), AzioneLotto::Dettagli);
        LotDetailScreen *detail = nullptr;
        QVERIFY(waitFor([&v, &detail] { return (detail = v.app.visible<LotDetailScreen>(QStringLiteral("LotDetailScreen"))); }));
        settle();
        QCOMPARE(v.app.window.width(), width);
        QVERIFY(detail->findChild<QWidget *>(QStringLiteral("dettaglioContenuto"))->width() <= width);
        // The first back leaves the detail for the lots screen, the second leaves the lots screen.
        v.app.router().back();
        QVERIFY(waitFor([screen] { return screen->isVisible(); }));
        v.app.router().back();
        settle();
        QCOMPARE(v.app.window.width(), width);
    }

    // A 400 on the split is shown as "Errore: " plus the backend sentence; no print choice opens
    // and nothing is printed.
    void splitFailure_isShownAndNothingPrinted()
    {
        Venue v;
        LotsScreen *screen = v.open(2);
        devserver::DevServer::Scripted refused;
        refused.status = 400;
        refused.body = QJsonObject{{QStringLiteral("error"), QStringLiteral("Indica da 1 a 50 parti.")}};
        v.app.server().script(QStringLiteral("POST"), QStringLiteral("/haccp/lots/1/split"), refused);
        Venue::press(screen, QStringLiteral("L1"), AzioneLotto::Dividi);
        v.click(v.sheet<SplitSheet>(), QStringLiteral("divisioneCrea"));
        QVERIFY(waitFor([&v] { return v.app.snack() == QLatin1String("Errore: Indica da 1 a 50 parti."); }));
        QVERIFY(v.app.snackIsError());
        QVERIFY(!v.app.window.findChild<QDialog *>(QStringLiteral("stampaEtichetteDialog")));
        QVERIFY(v.printed().isEmpty());
    }

    // LAS-2's QR dialog shows the lot's address (server base, `/api/haccp/lots/qr/`, token
    // `tokLotto5`), its code and a drawn QR. While its print is held, lot 5 is marked as printing
    // and a reopened dialog keeps its print button disabled.
    void qrDialog_printsTheLotsLabelAndItsButtonWaitsForIt()
    {
        Venue v;
        LotsScreen *screen = v.open(4);
        devserver::DevServer::Scripted held;
        held.delayMs = -1;
        held.times = 1;
        held.body = QJsonObject{{QStringLiteral("ok"), true}};
        v.app.server().script(QStringLiteral("POST"), kPrint, held);
        Venue::press(screen, QStringLiteral("LAS-2"), AzioneLotto::Qr);
        QDialog *qr = v.dialog(QStringLiteral("qrLottoDialog"));
        QVERIFY(qr);
        const QString address = v.app.scope().authStorage().serverBase() + QStringLiteral("/api/haccp/lots/qr/tokLotto5");
        QCOMPARE(qr->findChild<QTextEdit *>(QStringLiteral("qrLottoIndirizzo"))->toPlainText(), address);
        QCOMPARE(qr->findChild<QLabel *>(QStringLiteral("qrLottoCodice"))->text(), QStringLiteral("Lotto LAS-2"));
        // A module count above zero means a QR code was drawn.
        QVERIFY(qr->findChild<QrCodeView *>()->modules() > 0);
        v.click(qr, QStringLiteral("qrLottoStampa"));
        QVERIFY(waitFor([&v] { return v.app.requests(QStringLiteral("POST"), kPrint) == 1; }));
        QVERIFY(screen->inStampa(5));
        // While it prints, its print button waits.
        Venue::press(screen, QStringLiteral("LAS-2"), AzioneLotto::Qr);
        QDialog *again = v.dialog(QStringLiteral("qrLottoDialog"));
        QVERIFY(again);
        QVERIFY(!again->findChild<QPushButton *>(QStringLiteral("qrLottoStampa"))->isEnabled());
        // Closing the second dialog does not stop the print already sent.
        v.click(again, QStringLiteral("qrLottoChiudi"));
        v.app.server().releaseHeld();
        QVERIFY(waitFor([&v] { return v.app.snack() == QLatin1String("Etichetta QR inviata"); }));
        QVERIFY(!screen->inStampa(5));
        // The label body carries the QR address, the lot's notes and the item's expiry,
        // dd/MM/yyyy.
        const QJsonObject sent = v.app.server().received(QStringLiteral("POST"), kPrint).first().jsonObject();
        QCOMPARE(sent.value(QStringLiteral("qr_data")).toString(), address);
        QCOMPARE(sent.value(QStringLiteral("notes")).toString(), QStringLiteral("Per asporto"));
        QCOMPARE(sent.value(QStringLiteral("expiry_date")).toString(), QStringLiteral("09/03/2025"));
    }

    // Consuming LAS-2 (item 6) asks first. Removing the root LAS offers a cascade, because it has
    // fractions. A 409 on removing LAS-1-1 (item 7) is shown as an error snack.
    void consumedAndRemoved_sendTheirChanges()
    {
        Venue v;
        LotsScreen *screen = v.open(4);
        QApplication::setActiveWindow(&v.app.window);
        Venue::press(screen, QStringLiteral("LAS-2"), AzioneLotto::Consumato);
        QDialog *confirm = v.dialog(QStringLiteral("confermaDialog"));
        QVERIFY(confirm);
        QCOMPARE(confirm->findChild<QLabel *>(QStringLiteral("confermaTitolo"))->text(), QStringLiteral("Segna come consumato?"));
        QCOMPARE(confirm->findChild<QLabel *>(QStringLiteral("confermaTesto"))->text(), QStringLiteral("Lotto LAS-2"));
        // One press cannot undo it: the question opens on "Annulla", and Return out of habit
        // marks nothing.
        auto *annulla = confirm->findChild<QPushButton *>(QStringLiteral("confermaAnnulla"));
        QTRY_COMPARE(QApplication::focusWidget(), annulla);
        QVERIFY(annulla->isDefault());
        QVERIFY(!confirm->findChild<QPushButton *>(QStringLiteral("confermaOk"))->isDefault());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_VERIFY(!v.app.window.findChild<QDialog *>(QStringLiteral("confermaDialog")));
        settle();
        // Return on the default "Annulla" closed the question without sending any change for item
        // 6.
        QCOMPARE(v.app.requests(QStringLiteral("PUT"), QStringLiteral("/haccp/expiry-items/6")), 0);

        Venue::press(screen, QStringLiteral("LAS-2"), AzioneLotto::Consumato);
        confirm = v.dialog(QStringLiteral("confermaDialog"));
        QVERIFY(confirm);
        v.click(confirm, QStringLiteral("confermaOk"));
        QVERIFY(waitFor([&v] { return v.app.snack() == QLatin1String("Lotto consumato"); }));
        QCOMPARE(v.app.server().received(QStringLiteral("PUT"), QStringLiteral("/haccp/expiry-items/6")).first().jsonObject(),
                 row(R"({"status": "consumed"})"));
        // Row 3 is LAS-2, refreshed with its new status.
        QVERIFY(waitFor([screen] { return screen->model()->voci().at(3).lot.itemStatus == QLatin1String("consumed"); }));

        // The root has fractions: the removal offers to take them too.
        Venue::press(screen, QStringLiteral("LAS"), AzioneLotto::Rimuovi);
        auto *removal = v.sheet<RemoveSheet>();
        QVERIFY(removal);
        // The cascade checkbox exists only where the lot has fractions; the sent body has
        // `cascade_children` true.
        QVERIFY(removal->findChild<QCheckBox *>(QStringLiteral("rimozioneCascata")));
        // Index 2 is sent as "contaminated", as the body below shows.
        removal->findChild<QComboBox *>(QStringLiteral("rimozioneMotivo"))->setCurrentIndex(2);
        v.click(removal, QStringLiteral("rimozioneConferma"));
        QVERIFY(waitFor([&v] { return v.app.snack() == QLatin1String("Lotto rimosso"); }));
        QCOMPARE(v.app.server().received(QStringLiteral("PUT"), QStringLiteral("/haccp/expiry-items/4")).first().jsonObject(),
                 row(R"({"status": "removed", "removal_reason": "contaminated", "notes": "", "cascade_children": true,
                         "create_nc": true})"));

        // A failed removal keeps the tree and says why.
        devserver::DevServer::Scripted refused;
        refused.status = 409;
        refused.body = QJsonObject{{QStringLiteral("error"), QStringLiteral("Già rimosso.")}};
        v.app.server().script(QStringLiteral("PUT"), QStringLiteral("/haccp/expiry-items/7"), refused);
        Venue::press(screen, QStringLiteral("LAS-1-1"), AzioneLotto::Rimuovi);
        removal = v.sheet<RemoveSheet>();
        // LAS-1-1 has no fractions, so no cascade checkbox.
        QVERIFY(!removal->findChild<QCheckBox *>(QStringLiteral("rimozioneCascata")));
        removal->findChild<QComboBox *>(QStringLiteral("rimozioneMotivo"))->setCurrentIndex(1);
        v.click(removal, QStringLiteral("rimozioneConferma"));
        QVERIFY(waitFor([&v] { return v.app.snack() == QStringLiteral("Non rimosso: Già rimosso."); }));
        QVERIFY(v.app.snackIsError());
    }

    // Each button of the expired-product question: consumed anyway, taken out through a removal
    // sheet, or cancelled. `sent` is the expected PUT body for item 3, empty when nothing goes
    // out.
    void consumingALotOfAnExpiredProduct_asksFirst_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("sent"); // the change of Uova, empty for none
        QTest::newRow("used in time") << "usatoPrimaConsumato" << R"({"status": "consumed"})";
        QTest::newRow("take it out") << "usatoPrimaTogli"
                                     << R"({"status": "removed", "removal_reason": "expired", "notes": "", "cascade_children": false,
                                           "create_nc": true})";
        QTest::newRow("cancel") << "usatoPrimaAnnulla" << "";
    }
    void consumingALotOfAnExpiredProduct_asksFirst()
    {
        QFETCH(QString, button);
        QFETCH(QString, sent);
        Venue v;
        LotsScreen *screen = v.open(3);
        Venue::press(screen, QStringLiteral("U9"), AzioneLotto::Consumato);
        QDialog *question = v.dialog(QStringLiteral("usatoPrimaDialog"));
        QVERIFY(question);
        // The title carries item 3's expiry date, 4 March, one day before the fixed date.
        QCOMPARE(question->findChild<QLabel *>(QStringLiteral("usatoPrimaTitolo"))->text(), QStringLiteral("Scaduto il 04/03/2025"));
        v.click(question, button);
        if (button == QLatin1String("usatoPrimaTogli")) {
            auto *removal = v.sheet<RemoveSheet>();
            QVERIFY(removal);
            QCOMPARE(removal->findChild<QComboBox *>(QStringLiteral("rimozioneMotivo"))->currentText(), QStringLiteral("Scaduto"));
            v.click(removal, QStringLiteral("rimozioneConferma"));
        }
        const QString path = QStringLiteral("/haccp/expiry-items/3");
        if (sent.isEmpty()) {
            settle();
            QVERIFY(!v.app.window.findChild<QDialog *>(QStringLiteral("confermaDialog")));
            QCOMPARE(v.app.requests(QStringLiteral("PUT"), path), 0);
            return;
        }
        QVERIFY(waitFor([&v, &path] { return v.app.requests(QStringLiteral("PUT"), path) == 1; }));
        QCOMPARE(v.app.server().received(QStringLiteral("PUT"), path).first().jsonObject(), row(sent.toUtf8().constData()));
        // The expired-product question stands in for the plain confirmation, which never opens.
        QVERIFY(!v.app.window.findChild<QDialog *>(QStringLiteral("confermaDialog")));
    }
};

// `QTEST_MAIN` builds the `QApplication` and runs every private slot; each `_data` slot feeds its
// rows to the slot of the same name.
QTEST_MAIN(TstLotsScreen)
#include "tst_lots_screen.moc"
