/*
 * Exercises the expiry features' item cards, the warehouse list and the expired-products sheet
 * with Qt Test, from pure helpers up to clicks on real widgets. The data-driven tests call
 * statoScheda, testoFrazioni, rigaQuantita, rigaTipo, azioniScheda and vociMenu directly against
 * the fixed day 5 March 2025. Every other test builds a Venue, which seeds the dev server's
 * tables, pins the API clock and offers helpers to open the warehouse, press a card action through
 * its delegate rectangle, find visible dialogs and sheets, and read back the requests the server
 * recorded. Server answers are shaped with scripted responses (status, body, times, delayMs), and
 * a delay of -1 holds the answer until releaseHeld, so a test can inspect the UI while a write is
 * in flight, after it fails, or after it counted once. Loads and writes finish asynchronously, so
 * assertions go through waitFor and settle.
 */
#include "core/api/haccp_api.h"
#include "core/router/app_router.h"
#include "core/state/data_refresh.h"
#include "core/theme/app_theme.h"
#include "features/expiry/etichette_processo.h"
#include "features/expiry/expiry_screen.h"
#include "features/expiry/item_card.h"
#include "features/expiry/magazzino_screen.h"
#include "features/expiry/pezzature.h"
#include "features/expiry/remove_sheet.h"
#include "features/expiry/riga_etichetta.h"
#include "features/expiry/scaduti_sheet.h"
#include "support/standin_app.h"
#include "widgets/app_snack.h"
#include "widgets/occupato.h"
#include "widgets/bottom_sheet.h"

#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QJsonArray>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

using namespace haccp;
using namespace haccp::test;

namespace {

// Path used both to script GET and PUT answers and to filter the recorded requests; a write on one
// product appends "/<id>", as in kItems + "/3".
const QString kItems = QStringLiteral("/haccp/expiry-items");
// Error body whose message reappears inside the snack and error texts checked below, for example
// "Non salvato: Servizio non disponibile." and "Non tolta: Servizio non disponibile.".
const QJsonObject kGiu{{QStringLiteral("ok"), false}, {QStringLiteral("error"), QStringLiteral("Servizio non disponibile.")}};

// Parses a raw JSON literal into an object. A literal that isn't a JSON object gives an empty
// object, because object() on a document that isn't an object is empty.
QJsonObject row(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// Builds an ExpiryItem from a partial literal so that each data row names only the fields it
// tests. Name, expiry and creation time get defaults only when absent, so a row's own expiry_date
// always wins.
ExpiryItem item(const char *json)
{
    QJsonObject o = row(json);
    if (!o.contains(QStringLiteral("product_name")))
        o.insert(QStringLiteral("product_name"), QStringLiteral("Prodotto"));
    if (!o.contains(QStringLiteral("expiry_date")))
        o.insert(QStringLiteral("expiry_date"), QStringLiteral("2025-03-10"));
    if (!o.contains(QStringLiteral("created_at")))
        o.insert(QStringLiteral("created_at"), QStringLiteral("2025-03-01T09:00:00+01:00"));
    // A missing or non-numeric id becomes 1 through toInt's default: {"id": 9} stays 9 and {}
    // becomes 1, which lets the model tests look rows up by id.
    o.insert(QStringLiteral("id"), o.value(QStringLiteral("id")).toInt(1));
    return ExpiryItem::fromJson(o);
}

// Today is 5 March 2025. Mozzarella (1) expires in 3 days, 2 kg; Uova (2) expired 2 days ago,
// 6 pieces; Pane (3) expires tomorrow, one piece; Ragù (4) expires today, from supplier Rossi;
// Lasagne (5) is consumed. Two labels expired: Latte (1) and Panna (2); Uova's fraction (6) too.
struct Venue {
    // Owns the window, router, API client and server that every UI test drives; it is built from
    // ApiFixture::kManager and the window size.
    StandInApp app;
    // The drag test reads panel heights as fractions of the window height, so a different size
    // here changes those expected pixel values proportionally.
    explicit Venue(QSize size = {1280, 860}) : app(ApiFixture::kManager, size)
    {
        // Pins the API clock to 10:00 on 5 March 2025. Every relative date in the seeded rows
        // (expired 2 days ago, expires tomorrow) is counted from this day.
        setNow(app.api, QDate(2025, 3, 5), QTime(10, 0));
        devserver::Store &store = app.server().store();
        // Supplier 1 is what Ragù's fornitore_id points to, which is how the search "rossi" later
        // finds Ragù.
        store.table(QStringLiteral("fornitori")).insert(row(R"({"id": 1, "environment_id": 1, "nome": "Rossi srl"})"));
        auto &items = store.table(QStringLiteral("expiry_items"));
        // Mozzarella has 2 of 2 kg left and a note. The note dialog test expects "Banco frigo 2"
        // prefilled, and the print test presses this card.
        items.insert(row(R"({"id": 1, "environment_id": 1, "product_name": "Mozzarella", "product_type": "finito",
            "batch_code": "L1", "expiry_date": "2025-03-08", "status": "active", "created_at": "2025-03-03T09:00:00+01:00",
            "qr_token": "tokMozzarella", "lot_quantita": 2, "lot_residuo": 2, "lot_unita": "kg", "notes": "Banco frigo 2"})"));
        // Uova, id 2, expired on 3 March and holds 6 pz. Its "Usa" therefore asks the used-in-time
        // question first, and using 2 leaves "Ne restano 4 pz".
        items.insert(row(R"({"id": 2, "environment_id": 1, "product_name": "Uova", "product_type": "finito", "batch_code": "U9",
            "expiry_date": "2025-03-03", "status": "active", "created_at": "2025-03-01T08:00:00+01:00", "qr_token": "tokUova",
            "lot_quantita": 6, "lot_residuo": 6, "lot_unita": "pz"})"));
        // Pane, id 3, holds one piece, so its first button is "Usato". The undo test and the
        // card-write tests press it.
        items.insert(row(R"({"id": 3, "environment_id": 1, "product_name": "Pane", "product_type": "finito",
            "expiry_date": "2025-03-06", "status": "active", "created_at": "2025-03-05T07:00:00+01:00", "qr_token": "tokPane",
            "lot_quantita": 1, "lot_residuo": 1, "lot_unita": "pz"})"));
        // Ragù has no lot quantity and takes its supplier from fornitore_id 1.
        items.insert(row(R"({"id": 4, "environment_id": 1, "product_name": "Ragù", "product_type": "lavorato", "fornitore_id": 1,
            "expiry_date": "2025-03-05", "status": "active", "created_at": "2025-03-04T09:00:00+01:00", "qr_token": "tokRagu",
            "production_date": "2025-03-04"})"));
        // Lasagne is consumed, so the warehouse count reads "5 prodotti" from the six seeded
        // products (ids 1, 2, 3, 4 and 6).
        items.insert(row(R"({"id": 5, "environment_id": 1, "product_name": "Lasagne", "product_type": "lavorato",
            "expiry_date": "2025-03-09", "status": "consumed", "created_at": "2025-03-04T09:00:00+01:00", "qr_token": "tokLas"})"));
        // Fraction 6 of Uova is also expired. Remove-all sends it before its whole product:
        // "expiry-items/6" precedes "expiry-items/2".
        items.insert(row(R"({"id": 6, "environment_id": 1, "product_name": "Uova", "product_type": "finito", "batch_code": "U9-1",
            "expiry_date": "2025-03-03", "status": "active", "created_at": "2025-03-02T08:00:00+01:00", "qr_token": "tokUova1",
            "is_fraction": true, "parent_item_id": 7, "lot_quantita": 2, "lot_residuo": 2, "lot_unita": "pz"})"));
        // Both labels expired before the 5th: Latte on the 4th and Panna on the 2nd. With items 2
        // and 6 they make the expired sheet's 4 entries, and remove-all sends "quick-labels/2"
        // before "quick-labels/1".
        auto &labels = store.table(QStringLiteral("quick_labels"));
        labels.insert(row(R"({"id": 1, "environment_id": 1, "type": "apertura", "name": "Latte", "start_date": "2025-03-01T08:00:00Z",
            "expiry_date": "2025-03-04", "status": "active", "created_at": "2025-03-01T08:00:00Z"})"));
        labels.insert(row(R"({"id": 2, "environment_id": 1, "type": "scongelamento", "name": "Panna", "start_date": "2025-03-01T09:00:00Z",
            "expiry_date": "2025-03-02", "status": "active", "created_at": "2025-03-01T09:00:00Z"})"));
        // A printer configuration for environment 1 is in place while the print test posts its
        // label.
        store.table(QStringLiteral("printer_config")).insert(row(R"({"environment_id": 1, "printer_host": "192.168.1.50"})"));
        // Clears the record after seeding, so counts such as cerche() and puts() start from what
        // the UI itself sends.
        app.server().clearReceived();
    }

    // Opened as the hub opens it: "Tutti i prodotti" on the goods page.
    MagazzinoScreen *magazzino()
    {
        // Opens the warehouse the way the hub does: go to the goods page, wait for its
        // "merceMagazzino" entry, press Return on it. If the entry never appears, the result is
        // nullptr.
        app.router().go(QStringLiteral("/merce"));
        QWidget *entry = nullptr;
        waitFor([&] {
            entry = app.visible(QStringLiteral("merceMagazzino"));
            return entry != nullptr;
        });
        if (!entry)
            return nullptr;
        entry->setFocus();
        QTest::keyClick(entry, Qt::Key_Return);
        MagazzinoScreen *screen = nullptr;
        // Waits until the screen is visible and its list has data. If that wait times out, the
        // screen may be returned without data, and the caller's next check fails instead.
        waitFor([&] {
            screen = app.visible<MagazzinoScreen>(QStringLiteral("MagazzinoScreen"));
            return screen && screen->lista().hasData();
        });
        // Lets layout finish so the delegate's button rectangles match what is on screen before
        // any press.
        settle();
        return screen;
    }

    // One entry per GET of the items path: the "cerca" value, or "-" when the query has none.
    // After the first load and one search the list reads {"-", "moz"}.
    QList<QString> cerche()
    {
        QList<QString> out;
        for (const auto &r : app.server().received(QStringLiteral("GET"), kItems))
            out.append(r.query.hasQueryItem(QStringLiteral("cerca")) ? r.query.queryItemValue(QStringLiteral("cerca")) : QStringLiteral("-"));
        return out;
    }

    // Presses one action on the card with the given id by clicking the centre of the rectangle the
    // delegate reports. The QVERIFY2 checks return only from this helper: the test is marked
    // failed, but the caller keeps running.
    static void press(QListView *view, ItemCardDelegate *delegate, ItemCardModel *model, qint64 id, AzioneScheda azione)
    {
        const int row = model->rigaDi(id);
        QVERIFY2(row >= 0, qPrintable(QString::number(id)));
        // Scrolls the row into view and settles first, so the row is laid out inside the viewport.
        // An empty rectangle means the card does not show that action at the moment.
        view->scrollTo(model->index(row, 0));
        settle();
        const QRect r = delegate->rettangolo(row, azione);
        QVERIFY2(!r.isEmpty(), qPrintable(QString::number(id)));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, r.center());
        settle();
    }

    // Waits for a visible dialog with this object name, then returns whatever findChild finds:
    // null if none exists, and possibly one that is hidden again.
    QDialog *dialog(const QString &name)
    {
        waitFor([this, &name] {
            auto *d = app.window.findChild<QDialog *>(name);
            return d && d->isVisible();
        });
        return app.window.findChild<QDialog *>(name);
    }

    // Returns the last visible child of type T in findChildren order, waiting until one is
    // visible. Sheets of the same type that are hidden are skipped.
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
        return found;
    }

    template<typename T>
    bool sheetVisible()
    {
        // Checks without waiting, which the label-row test needs to assert that a press opened no
        // RemoveSheet.
        const auto all = app.window.findChildren<T *>();
        return std::any_of(all.begin(), all.end(), [](T *s) { return s->isVisible(); });
    }

    // Finds any button with this object name under root and clicks it, then settles. A null root
    // or a missing name fails the check with the name in the message.
    void click(QWidget *root, const QString &name)
    {
        auto *b = root ? root->findChild<QAbstractButton *>(name) : nullptr;
        QVERIFY2(b, qPrintable(name));
        QTest::mouseClick(b, Qt::LeftButton);
        settle();
    }

    // Every recorded PUT, reduced to its second path segment and its last one.
    // "/haccp/expiry-items/6" has sections "", "haccp", "expiry-items", …, "6", so it becomes
    // "expiry-items/6", and labels read "quick-labels/<id>".
    QStringList puts()
    {
        QStringList out;
        for (const auto &r : app.server().received()) {
            if (r.method == QLatin1String("PUT"))
                out.append(r.path.section(u'/', 2, 2) + u'/' + r.path.section(u'/', -1));
        }
        return out;
    }
};

} // namespace

// Each private slot is a test, and a slot ending in _data feeds the slot of the same name one row
// at a time.
class TstItemCard : public QObject {
    Q_OBJECT

private slots:
    // The expiry status against 5 March. The expiry day itself and past days are danger, one and
    // two days ahead are warning, and three days is success with the shorter "3 gg". A consumed
    // item that still has open portions or fractions reads "Diviso" in accent; that takes
    // precedence over both the plain consumed text and its expiry date.
    void status_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("colour");
        const int danger = int(ColoreStato::Danger);
        const int warning = int(ColoreStato::Warning);
        const int success = int(ColoreStato::Success);
        QTest::newRow("expired 2 days") << R"({"expiry_date": "2025-03-03"})" << "Scaduto 2 gg" << danger;
        QTest::newRow("today") << R"({"expiry_date": "2025-03-05"})" << "Scade oggi" << danger;
        QTest::newRow("in 1 day") << R"({"expiry_date": "2025-03-06"})" << "Scade tra 1 gg" << warning;
        QTest::newRow("in 2 days") << R"({"expiry_date": "2025-03-07"})" << "Scade tra 2 gg" << warning;
        QTest::newRow("in 3 days") << R"({"expiry_date": "2025-03-08"})" << "3 gg" << success;
        QTest::newRow("divided into portions") << R"({"status": "consumed", "porzioni_attive": 2, "expiry_date": "2025-03-01"})"
                                               << "Diviso" << int(ColoreStato::Accent);
        QTest::newRow("split into fractions") << R"({"status": "consumed", "fractions_count": 3})" << "Diviso" << int(ColoreStato::Accent);
        QTest::newRow("consumed") << R"({"status": "consumed", "expiry_date": "2025-03-01"})" << "Consumato" << success;
        QTest::newRow("removed") << R"({"status": "removed", "expiry_date": "2025-03-01"})" << "Rimosso" << int(ColoreStato::Rimosso);
    }
    void status()
    {
        QFETCH(QString, json);
        QFETCH(QString, text);
        QFETCH(int, colour);
        // statoScheda takes the day as an argument, so these rows do not depend on Venue's clock.
        const StatoScheda s = statoScheda(item(json.toUtf8().constData()), QDate(2025, 3, 5));
        QCOMPARE(s.testo, text);
        QCOMPARE(int(s.colore), colour);
        // The removed colour is black at 87% in the light theme.
        if (colour == int(ColoreStato::Rimosso))
        {
            // rgb() always reports full alpha, so the colour is compared without alpha, and the
            // 0.87 alpha is checked separately through alphaF.
            const QColor c = coloreStato(ColoreStato::Rimosso, themeColors(false));
            QCOMPARE(c.rgb(), QColor(Qt::black).rgb());
            QVERIFY(qAbs(c.alphaF() - 0.87) < 0.01);
        }
    }

    // testoFrazioni maps fractions and open portions to the chip. None open gives "n frazioni".
    // Fewer open than fractions gives "k di n in magazzino". All open gives "n porzioni". More
    // open than fractions (5 of 4) falls back to "4 frazioni". One fraction uses the singular
    // forms.
    void lines_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<int>("frazioni");
        QTest::addColumn<QString>("chip");
        QTest::addColumn<QString>("quantita");
        QTest::addColumn<QString>("tipo");
        QTest::newRow("2 of 4 open") << R"({"porzioni_attive": 2})" << 4 << "2 di 4 in magazzino" << "" << "Finito";
        QTest::newRow("4 of 4 open") << R"({"porzioni_attive": 4})" << 4 << "4 porzioni" << "" << "Finito";
        QTest::newRow("none open") << R"({})" << 4 << "4 frazioni" << "" << "Finito";
        QTest::newRow("5 open of 4") << R"({"porzioni_attive": 5})" << 4 << "4 frazioni" << "" << "Finito";
        QTest::newRow("one, none open") << R"({})" << 1 << "1 frazione" << "" << "Finito";
        QTest::newRow("one, open") << R"({"porzioni_attive": 1})" << 1 << "1 porzione" << "" << "Finito";
        // A residue of 9.9996 of 10 kg counts as whole and shows "10 kg". A residue of 7.5 shows
        // "Restano 7,5 di 10 kg", with a decimal comma.
        QTest::newRow("residue within tolerance") << R"({"lot_quantita": 10, "lot_residuo": 9.9996, "lot_unita": "kg"})" << 0 << ""
                                                  << "10 kg" << "Finito";
        QTest::newRow("residue less") << R"({"lot_quantita": 10, "lot_residuo": 7.5, "lot_unita": "kg",
            "product_type": "lavorato", "batch_code": "B7"})"
                                      << 0 << "" << "Restano 7,5 di 10 kg" << "Lavorato • Lotto B7";
        // Without lot_quantita only the residue shows ("3 pz"). rigaTipo joins the type, "Lotto
        // <code>" and the supplier with " • ", and defaults the type to "Finito".
        QTest::newRow("residue only") << R"({"lot_residuo": 3, "lot_unita": "pz", "fornitore_nome": "Rossi"})" << 0 << "" << "3 pz"
                                      << "Finito • Rossi";
        QTest::newRow("not active") << R"({"status": "consumed", "lot_residuo": 3})" << 0 << "" << "" << "Finito";
    }
    void lines()
    {
        QFETCH(QString, json);
        QFETCH(int, frazioni);
        QFETCH(QString, chip);
        QFETCH(QString, quantita);
        QFETCH(QString, tipo);
        const ExpiryItem i = item(json.toUtf8().constData());
        // The chip depends only on the frazioni column and porzioniAttive. In the residue rows, 0
        // fractions gives an empty chip.
        QCOMPARE(testoFrazioni(frazioni, i.porzioniAttive), chip);
        // rigaQuantita returns an optional; an empty string here stands for "no quantity line", as
        // for the consumed item.
        QCOMPARE(rigaQuantita(i).value_or(QString()), quantita);
        QCOMPARE(rigaTipo(i), tipo);
    }

    // Buttons appear in this order: Foto, Usa or Usato, Togli, Stampa, Altro. One piece, or a
    // residue without a unit, gives "Usato", while 1 kg gives "Usa". A fraction loses "dividi"
    // from the menu. Consumed or removed items keep only the last three menu entries, plus Togli
    // while they still have open portions.
    void controls_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("buttons");
        QTest::addColumn<QString>("menu");
        // The "|" stands for a menu entry with an empty valore, the separator between the label
        // actions and the item actions.
        const QString full = QStringLiteral("apertura scongelamento abbattitura | dividi scheda lotti nota");
        QTest::newRow("one piece left: Usato") << R"({"lot_residuo": 1, "lot_unita": "pz"})" << "Usato Togli Stampa Altro" << full;
        QTest::newRow("no unit: Usato") << R"({"lot_residuo": 1})" << "Usato Togli Stampa Altro" << full;
        QTest::newRow("1 kg: Usa") << R"({"lot_residuo": 1, "lot_unita": "kg"})" << "Usa Togli Stampa Altro" << full;
        QTest::newRow("fraction: no split") << R"({"is_fraction": true, "parent_product_name": " Ragù "})" << "Usato Togli Stampa Altro"
                                            << "apertura scongelamento abbattitura | scheda lotti nota";
        QTest::newRow("divided with open portions") << R"({"status": "consumed", "porzioni_attive": 2})" << "Togli Altro"
                                                    << "scheda lotti nota";
        QTest::newRow("split, none open") << R"({"status": "consumed", "fractions_count": 3})" << "Altro" << "scheda lotti nota";
        QTest::newRow("removed") << R"({"status": "removed"})" << "Altro" << "scheda lotti nota";
        QTest::newRow("photo first") << R"({"photo_url": " /media/a.jpg ", "status": "removed"})" << "Foto Altro" << "scheda lotti nota";
    }
    void controls()
    {
        QFETCH(QString, json);
        QFETCH(QString, buttons);
        QFETCH(QString, menu);
        ItemCard card;
        card.item = item(json.toUtf8().constData());
        QStringList names;
        for (AzioneScheda a : azioniScheda(card)) {
            // The list must follow AzioneScheda's declaration order, because the enum value
            // indexes it.
            static const QStringList kNames{QStringLiteral("Foto"), QStringLiteral("Apri"), QStringLiteral("Usa"), QStringLiteral("Usato"),
                                            QStringLiteral("Togli"), QStringLiteral("Stampa"), QStringLiteral("Altro")};
            names.append(kNames.at(int(a)));
        }
        QCOMPARE(names.join(u' '), buttons);
        QStringList values;
        for (const VoceMenu &v : vociMenu(card.item))
            values.append(v.valore.isEmpty() ? QStringLiteral("|") : v.valore);
        QCOMPARE(values.join(u' '), menu);
        // The warehouse form reports no fractions and opens nothing.
        const ItemCard w = schedaMagazzino(card.item);
        // The warehouse form of the same item never reports fractions or an open handler, whatever
        // the row's status.
        QVERIFY(w.magazzino && !w.compatta && w.frazioni == 0 && !w.onApri);
    }

    // A group of portions lists its portions as compact cards only while open.
    void group_opensAndCloses()
    {
        // Closed, a group is one row. Opening it inserts its portions as compact rows after the
        // header, so 2 rows become 4, and id 9 moves from row 1 to row 3.
        ItemCardModel model;
        GruppoPorzioni g;
        g.nome = QStringLiteral("Tiramisù");
        g.porzioni = {item(R"({"id": 7, "expiry_date": "2025-03-04"})"), item(R"({"id": 8, "expiry_date": "2025-03-04"})")};
        // A portion expiring on the 4th makes the group expired on the 5th but not on the 4th
        // itself.
        QVERIFY(g.scaduto(QDate(2025, 3, 5)));
        QVERIFY(!g.scaduto(QDate(2025, 3, 4)));
        QCOMPARE(g.scadenza(), QDate(2025, 3, 4));
        model.setVoci({g, schedaMagazzino(item(R"({"id": 9})"))});
        QCOMPARE(model.rowCount(), 2);
        model.apriChiudi(0);
        QCOMPARE(model.rowCount(), 4);
        QVERIFY(model.riga(1)->card.compatta && model.riga(2)->card.compatta);
        QCOMPARE(model.riga(2)->card.item.id, 8);
        QCOMPARE(model.rigaDi(9), 3);
        // A reload keeps it open; a new group starts closed.
        model.setVoci({g, schedaMagazzino(item(R"({"id": 9})"))});
        QCOMPARE(model.rowCount(), 4);
        model.apriChiudi(0);
        QCOMPARE(model.rowCount(), 2);
    }

    // The keyboard reaches every card's buttons: arrows pick the card and the button, Enter runs it.
    void warehouse_keyboard()
    {
        Venue v;
        // Makes the window active so focus and Tab moves take effect, which hasFocus below relies
        // on.
        QApplication::setActiveWindow(&v.app.window);
        MagazzinoScreen *screen = v.magazzino();
        auto *field = screen->findChild<QLineEdit *>(QStringLiteral("magazzinoCerca"));
        field->setFocus();
        // Tab leaves the search field for the list. The first card is then current, with its first
        // control, Usa, selected.
        QTest::keyClick(field, Qt::Key_Tab);
        QVERIFY(waitFor([&] { return screen->view()->hasFocus(); }));
        QCOMPARE(screen->view()->currentIndex().row(), 0);
        QCOMPARE(screen->delegate()->controlloAttivo(), std::optional<AzioneScheda>(AzioneScheda::Usa));
        QTest::keyClick(screen->view(), Qt::Key_Down);
        QCOMPARE(screen->view()->currentIndex().row(), 1);
        // Down changes the card and Right steps to the next control on it, here Togli. Return runs
        // it and opens the removal sheet.
        QTest::keyClick(screen->view(), Qt::Key_Right);
        QCOMPARE(screen->delegate()->controlloAttivo(), std::optional<AzioneScheda>(AzioneScheda::Togli));
        QTest::keyClick(screen->view(), Qt::Key_Return);
        RemoveSheet *sheet = v.sheet<RemoveSheet>();
        QVERIFY(sheet);
        // Cancelling the removal sheet sends no write.
        v.click(sheet, QStringLiteral("rimozioneAnnulla"));
        QVERIFY(v.puts().isEmpty());
    }

    // Typing quickly sends one search 300 ms after the last key, trimmed; blanks search nothing;
    // the clear button shows everything at once and the pending timer never fires.
    void warehouse_searchIsDebouncedOnTheClock()
    {
        Venue v;
        MagazzinoScreen *screen = v.magazzino();
        QVERIFY(screen);
        // Opening the warehouse sends exactly one unfiltered load, shown as "-".
        QCOMPARE(v.cerche(), QList<QString>{QStringLiteral("-")});
        QCOMPARE(screen->findChild<QLabel *>(QStringLiteral("magazzinoConteggio"))->text(),
                 QStringLiteral("5 prodotti · prima quelli che scadono prima"));
        auto *field = screen->findChild<QLineEdit *>(QStringLiteral("magazzinoCerca"));
        auto *clear = screen->findChild<QToolButton *>(QStringLiteral("magazzinoCancella"));
        QVERIFY(!clear->isVisible());
        // The clock is the API's own and moves only when advanced. After " mo" and 200 ms, typing
        // "z " restarts the pause, so 299 ms later still only the first load exists, and the 300th
        // ms sends " moz " trimmed to "moz".
        QTest::keyClicks(field, QStringLiteral(" mo"));
        v.app.api.clock().advance(200);
        QTest::keyClicks(field, QStringLiteral("z "));
        QVERIFY(clear->isVisible());
        v.app.api.clock().advance(299);
        settle();
        QCOMPARE(v.cerche().size(), 1);
        v.app.api.clock().advance(1);
        QVERIFY(waitFor([&] { return screen->lista().hasData() && !screen->lista().isLoading(); }));
        QCOMPARE(v.cerche(), (QList<QString>{QStringLiteral("-"), QStringLiteral("moz")}));
        // "moz" matches only Mozzarella, and the label switches to the singular "1 prodotto".
        QCOMPARE(screen->model()->rowCount(), 1);
        QCOMPARE(screen->findChild<QLabel *>(QStringLiteral("magazzinoConteggio"))->text(),
                 QStringLiteral("1 prodotto · prima quelli che scadono prima"));

        // A supplier's name finds its products.
        field->clear();
        QTest::keyClicks(field, QStringLiteral("rossi"));
        v.app.api.clock().advance(300);
        QVERIFY(waitFor([&] { return screen->lista().hasData() && !screen->lista().isLoading(); }));
        QCOMPARE(screen->model()->riga(0)->card.item.productName, QStringLiteral("Ragù"));

        // Blanks only: the query is empty and nothing is sent as "cerca".
        field->clear();
        QTest::keyClicks(field, QStringLiteral("   "));
        v.app.api.clock().advance(300);
        // Four loads by now: "-", "moz", "rossi", and the blank query, sent without "cerca".
        QVERIFY(waitFor([&] { return v.cerche().size() == 4 && screen->lista().hasData(); }));
        QCOMPARE(v.cerche().last(), QStringLiteral("-"));

        // Nothing found.
        QTest::keyClicks(field, QStringLiteral("zucca"));
        v.app.api.clock().advance(300);
        QVERIFY(waitFor([&] { return screen->lista().hasData() && !screen->lista().isLoading(); }));
        auto *message = screen->findChild<QLabel *>(QStringLiteral("magazzinoMessaggioTesto"));
        QVERIFY(message->isVisible());
        QCOMPARE(message->text(), QStringLiteral("Nessun prodotto in magazzino per «zucca»."));

        // A key, then the clear button before the pause ends.
        QTest::keyClicks(field, QStringLiteral("x"));
        // With "x" pending, the clear button sends an unfiltered load at once and empties the
        // field. Advancing 1000 ms afterwards adds no further load, so the pending pause was
        // stopped.
        const qsizetype before = v.cerche().size();
        QTest::mouseClick(clear, Qt::LeftButton);
        QVERIFY(waitFor([&] { return v.cerche().size() == before + 1 && screen->lista().hasData(); }));
        QCOMPARE(v.cerche().last(), QStringLiteral("-"));
        QVERIFY(field->text().isEmpty());
        QVERIFY(!clear->isVisible());
        v.app.api.clock().advance(1000);
        settle();
        QCOMPARE(v.cerche().size(), before + 1);
        QCOMPARE(screen->model()->rowCount(), 5);
    }

    void warehouse_emptyAndFailed()
    {
        Venue v;
        // Fails only the first items load (times = 1) with a 500 whose error text the screen must
        // show verbatim.
        devserver::DevServer::Scripted fail;
        fail.status = 500;
        fail.body = QJsonObject{{QStringLiteral("ok"), false}, {QStringLiteral("error"), QStringLiteral("Database non raggiungibile.")}};
        fail.times = 1;
        v.app.server().script(QStringLiteral("GET"), kItems, fail);
        // Goes to the warehouse route directly, skipping the hub, since the failing load gives
        // magazzino() no data to wait for.
        v.app.router().go(QStringLiteral("/merce/magazzino"));
        MagazzinoScreen *screen = nullptr;
        QVERIFY(waitFor([&] {
            screen = v.app.visible<MagazzinoScreen>(QStringLiteral("MagazzinoScreen"));
            return screen && screen->lista().hasError() && !screen->lista().isLoading();
        }));
        auto *message = screen->findChild<QLabel *>(QStringLiteral("magazzinoMessaggioTesto"));
        QVERIFY(message->isVisible());
        QCOMPARE(message->text(), QStringLiteral("Database non raggiungibile."));
        QVERIFY(!screen->view()->isVisible());
        // A bump of the data counter fetches again; the stock is then emptied.
        auto &items = v.app.server().store().table(QStringLiteral("expiry_items"));
        // Empties the items table so the reload that follows returns no products.
        for (const QJsonObject &r : items.rows())
            items.remove(r.value(QStringLiteral("id")).toInteger());
        // Bumping the shared refresh counter makes the screen load again; the scripted failure is
        // used up, so this load succeeds.
        v.app.scope().dataRefresh().bump();
        QVERIFY(waitFor([&] { return screen->lista().hasData() && !screen->lista().isLoading(); }));
        QCOMPARE(message->text(),
                 QStringLiteral("Il magazzino è vuoto: i prodotti arrivano dal ricevimento merce o dal + della Tracciabilità."));
    }

    // "Usato" marks the item consumed; "Annulla" brings it back even once the list has dropped it.
    void usato_andItsUndo()
    {
        Venue v;
        MagazzinoScreen *screen = v.magazzino();
        // Presses "Usato" on Pane. The PUT body must be exactly {"status": "consumed"}, and the
        // list drops the card.
        Venue::press(screen->view(), screen->delegate(), screen->model(), 3, AzioneScheda::Usato);
        QVERIFY(waitFor([&] { return v.app.snack() == QStringLiteral("Prodotto marcato come consumato"); }));
        QCOMPARE(v.app.server().received(QStringLiteral("PUT"), kItems + QStringLiteral("/3")).last().jsonObject(),
                 row(R"({"status": "consumed"})"));
        QVERIFY(waitFor([&] { return screen->model()->rigaDi(3) < 0; }));
        // The undo stays in the snack after the card has left the list. Its second PUT restores
        // "active", and the card comes back in the list.
        auto *undo = v.app.visible<QPushButton>(QStringLiteral("appSnackAction"));
        QVERIFY(undo);
        QCOMPARE(undo->text(), QStringLiteral("Annulla"));
        QTest::mouseClick(undo, Qt::LeftButton);
        QVERIFY(waitFor([&] { return v.app.requests(QStringLiteral("PUT"), kItems + QStringLiteral("/3")) == 2; }));
        QCOMPARE(v.app.server().received(QStringLiteral("PUT"), kItems + QStringLiteral("/3")).last().jsonObject(),
                 row(R"({"status": "active"})"));
        QVERIFY(waitFor([&] { return screen->model()->rigaDi(3) >= 0; }));
    }

    // On an expired item "Usa…" and "Usato" first ask whether it was used in time.
    void expired_asksFirst_data()
    {
        // answer is the button pressed in the question dialog, and then names the sheet expected
        // next, or nothing.
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("then");
        QTest::newRow("Annulla") << "usatoPrimaAnnulla" << "";
        QTest::newRow("Toglilo") << "usatoPrimaTogli" << "RemoveSheet";
        QTest::newRow("Usato prima") << "usatoPrimaConsumato" << "UsaSheet";
    }
    void expired_asksFirst()
    {
        QFETCH(QString, answer);
        QFETCH(QString, then);
        Venue v;
        // Uova has 6 pieces left: "Usa…".
        MagazzinoScreen *screen = v.magazzino();
        // Uova has expired, so "Usa" opens the question dialog before any sheet.
        Venue::press(screen->view(), screen->delegate(), screen->model(), 2, AzioneScheda::Usa);
        QDialog *question = v.dialog(QStringLiteral("usatoPrimaDialog"));
        QVERIFY(question);
        v.click(question, answer);
        if (then == QLatin1String("RemoveSheet")) {
            RemoveSheet *sheet = v.sheet<RemoveSheet>();
            // Leaving through "Toglilo" presets the removal reason to "expired", and confirming
            // sends the PUT for item 2 only.
            QCOMPARE(sheet->risposta().value(QStringLiteral("reason")).toString(), QStringLiteral("expired"));
            v.click(sheet, QStringLiteral("rimozioneConferma"));
            QVERIFY(waitFor([&] { return v.app.snack() == QStringLiteral("Prodotto rimosso"); }));
            QCOMPARE(v.puts(), QStringList{QStringLiteral("expiry-items/2")});
        } else if (then == QLatin1String("UsaSheet")) {
            UsaSheet *sheet = v.sheet<UsaSheet>();
            auto *q = sheet->findChild<QLineEdit *>(QStringLiteral("usaQuantita"));
            q->selectAll();
            // Replaces the proposed quantity with 2: from 6 pz the snack reads "Ne restano 4 pz",
            // after a single POST to the item's "usa" path.
            QTest::keyClicks(q, QStringLiteral("2"));
            v.click(sheet, QStringLiteral("usaConferma"));
            QVERIFY(waitFor([&] { return v.app.snack() == QStringLiteral("Ne restano 4 pz"); }));
            QCOMPARE(v.app.server().received(QStringLiteral("POST"), kItems + QStringLiteral("/2/usa")).size(), 1);
        } else {
            settle();
            // "Annulla" writes nothing and never creates a removal sheet.
            QVERIFY(v.app.server().received().isEmpty() || v.puts().isEmpty());
            QVERIFY(!v.app.window.findChild<RemoveSheet *>());
        }
    }

    // The print button stays disabled while its label is on its way.
    void print_disabledWhilePrinting()
    {
        Venue v;
        MagazzinoScreen *screen = v.magazzino();
        devserver::DevServer::Scripted held;
        // A delay of -1 holds the print answer until releaseHeld, keeping the request in flight.
        held.delayMs = -1;
        held.body = QJsonObject{{QStringLiteral("ok"), true}};
        v.app.server().script(QStringLiteral("POST"), QStringLiteral("/print/label/expiry"), held);
        // The card is copied before the press so that abilitata is asked about the same card value
        // while printing and after it.
        const ItemCard card = screen->model()->riga(screen->model()->rigaDi(1))->card;
        Venue::press(screen->view(), screen->delegate(), screen->model(), 1, AzioneScheda::Stampa);
        QVERIFY(waitFor([&] { return v.app.requests(QStringLiteral("POST"), QStringLiteral("/print/label/expiry")) == 1; }));
        QVERIFY(!screen->delegate()->abilitata(card, AzioneScheda::Stampa));
        // A second press while printing sends nothing: the POST count stays 1 until the answer is
        // released, and then the button is enabled again.
        Venue::press(screen->view(), screen->delegate(), screen->model(), 1, AzioneScheda::Stampa);
        settle();
        QCOMPARE(v.app.requests(QStringLiteral("POST"), QStringLiteral("/print/label/expiry")), 1);
        v.app.server().releaseHeld();
        QVERIFY(waitFor([&] { return v.app.snack() == QStringLiteral("Etichetta inviata"); }));
        QVERIFY(screen->delegate()->abilitata(card, AzioneScheda::Stampa));
    }

    // The menu: a note saved empty clears the stored one, a failed save keeps the dialog; "Scheda
    // prodotto" without a QR says so.
    void menu_noteAndProductCard()
    {
        Venue v;
        MagazzinoScreen *screen = v.magazzino();
        // Presses "Altro" on a card, waits for the "schedaMenu" popup, and triggers the action
        // named "menu_" plus the value, which must exist and be enabled.
        const auto choose = [&](qint64 id, const QString &value) {
            Venue::press(screen->view(), screen->delegate(), screen->model(), id, AzioneScheda::Altro);
            QMenu *menu = nullptr;
            QVERIFY(waitFor([&] {
                menu = v.app.window.findChild<QMenu *>(QStringLiteral("schedaMenu"));
                return menu && menu->isVisible();
            }));
            auto *action = menu->findChild<QAction *>(QStringLiteral("menu_") + value);
            QVERIFY(action && action->isEnabled());
            action->trigger();
            menu->close();
            settle();
        };
        choose(1, QStringLiteral("nota"));
        // Held through QPointer because the dialog may be deleted once it closes, which the later
        // checks allow for.
        QPointer<QDialog> dialog = v.dialog(QStringLiteral("notaDialog"));
        auto *field = dialog->findChild<QPlainTextEdit *>(QStringLiteral("notaCampo"));
        QCOMPARE(field->toPlainText(), QStringLiteral("Banco frigo 2"));
        // A failed save keeps the dialog and what was typed, to be sent again.
        devserver::DevServer::Scripted down;
        // Fails the next PUT of item 1 once with 503, then lets writes through.
        down.status = 503;
        down.times = 1;
        v.app.server().script(QStringLiteral("PUT"), kItems + QStringLiteral("/1"), down);
        field->clear();
        // Blanks only: after the failure the field still holds "   ", no snack is shown, and the
        // second save sends {"notes": ""}, so the blanks are trimmed to an empty note.
        QTest::keyClicks(field, QStringLiteral("   "));
        v.click(dialog, QStringLiteral("notaSalva"));
        QVERIFY(waitFor([&] {
            auto *errore = dialog ? dialog->findChild<RigaErrore *>(QStringLiteral("notaErrore")) : nullptr;
            return errore && errore->message().startsWith(QStringLiteral("Nota non salvata: "));
        }));
        QVERIFY(dialog->isVisible());
        QCOMPARE(field->toPlainText(), QStringLiteral("   "));
        QVERIFY(v.app.snack().isEmpty());
        v.click(dialog, QStringLiteral("notaSalva"));
        QVERIFY(waitFor([&] { return v.app.snack() == QStringLiteral("Nota aggiornata"); }));
        QVERIFY(!dialog || !dialog->isVisible());
        QCOMPARE(v.app.server().received(QStringLiteral("PUT"), kItems + QStringLiteral("/1")).size(), 2);
        QCOMPARE(v.app.server().received(QStringLiteral("PUT"), kItems + QStringLiteral("/1")).last().jsonObject(), row(R"({"notes": ""})"));

        // The stand-in gives every product a token: one without comes from an older backend.
        ItemCard senza = screen->model()->riga(screen->model()->rigaDi(1))->card;
        // Drops the token from a copy of the card and asks the screen's actions for "scheda"
        // directly, without the menu.
        senza.item.qrToken.reset();
        screen->azioni()->scelta(senza, QStringLiteral("scheda"));
        QVERIFY(waitFor([&] { return v.app.snack() == QStringLiteral("Scheda non disponibile: manca il QR"); }));
    }

    // Remove all: labels, then fractions, then whole products; a 409 is passed over, the first
    // other failure stops the rest.
    void removeAll_orderConflictAndStop_data()
    {
        // conflict is a path answered with 409 and failing is a path answered with 503; either may
        // be empty. sent is the expected PUT order, and snack is the expected final message.
        QTest::addColumn<QString>("conflict");
        QTest::addColumn<QString>("failing");
        QTest::addColumn<QString>("sent");
        QTest::addColumn<QString>("snack");
        // The 409 on label 2 is passed over without being counted: four PUTs go out but the snack
        // says "Tolti 3 prodotti".
        QTest::newRow("all done, one 409") << "/haccp/quick-labels/2" << ""
                                          << "quick-labels/2 quick-labels/1 expiry-items/6 expiry-items/2" << "Tolti 3 prodotti";
        // The fraction's failure stops the run after three PUTs, so whole product 2 is never sent,
        // and the two labels already removed are reported.
        QTest::newRow("third fails") << "" << "/haccp/expiry-items/6" << "quick-labels/2 quick-labels/1 expiry-items/6"
                                     << "Tolti 2, poi non riuscito: Servizio non disponibile.";
    }
    void removeAll_orderConflictAndStop()
    {
        QFETCH(QString, conflict);
        QFETCH(QString, failing);
        QFETCH(QString, sent);
        QFETCH(QString, snack);
        Venue v;
        if (!conflict.isEmpty()) {
            devserver::DevServer::Scripted s;
            s.status = 409;
            s.body = QJsonObject{{QStringLiteral("ok"), false}, {QStringLiteral("error"), QStringLiteral("Già tolta.")}};
            v.app.server().script(QStringLiteral("PUT"), conflict, s);
        }
        if (!failing.isEmpty()) {
            devserver::DevServer::Scripted s;
            s.status = 503;
            s.body = QJsonObject{{QStringLiteral("ok"), false}, {QStringLiteral("error"), QStringLiteral("Servizio non disponibile.")}};
            v.app.server().script(QStringLiteral("PUT"), failing, s);
        }
        spawn(mostraScaduti(v.app.app));
        ScadutiSheet *sheet = v.sheet<ScadutiSheet>();
        QVERIFY(waitFor([&] { return sheet->prodotti().hasData() && sheet->etichette().hasData(); }));
        settle();
        // Four expired entries: items 2 and 6 plus labels 1 and 2. Lasagne and the active products
        // are not listed.
        QCOMPARE(sheet->conteggio(), 4);
        QCOMPARE(sheet->findChild<QLabel *>(QStringLiteral("scadutiTitolo"))->text(), QStringLiteral("4 prodotti scaduti ancora in magazzino"));
        auto *all = sheet->findChild<QPushButton *>(QStringLiteral("scadutiTogliTutti"));
        QVERIFY(all->isVisible());
        QCOMPARE(all->text(), QStringLiteral("Togli tutti (4)"));
        // The list as the sheet shows it: products, then labels.
        QCOMPARE(sheet->model()->rowCount(), 4);
        QCOMPARE(sheet->model()->riga(3)->tipo, RigaScheda::Tipo::Etichetta);
        // The refresh counter is read before the run. It must grow even when the run stops on a
        // failure, because the earlier removals did happen.
        const int before = v.app.scope().dataRefresh().value();
        v.click(sheet, QStringLiteral("scadutiTogliTutti"));
        RemoveSheet *removal = v.sheet<RemoveSheet>();
        QVERIFY(waitFor([&] { return !v.app.window.findChildren<RemoveSheet *>().isEmpty(); }));
        v.click(removal, QStringLiteral("rimozioneConferma"));
        QVERIFY(waitFor([&] { return v.app.snack() == snack; }));
        QCOMPARE(v.puts().join(u' '), sent);
        QCOMPARE(v.app.snackIsError(), !failing.isEmpty());
        // Whatever was removed is real: the lists reload.
        QVERIFY(v.app.scope().dataRefresh().value() > before);
        // Label removals carry the "expired" reason and no cascade_children field.
        const QJsonObject label = v.app.server().received(QStringLiteral("PUT"), QStringLiteral("/haccp/quick-labels/1")).first().jsonObject();
        QVERIFY(!label.contains(QStringLiteral("cascade_children")));
        QCOMPARE(label.value(QStringLiteral("removal_reason")).toString(), QStringLiteral("expired"));
    }

    // A card's write that fails says so and leaves the card; while one runs, the card's write
    // buttons are off and a second press sends nothing.
    void cardWrite_failsOrRunsOnce_data()
    {
        QTest::addColumn<bool>("fallisce");
        QTest::newRow("failure") << true;
        QTest::newRow("held, pressed twice") << false;
    }
    void cardWrite_failsOrRunsOnce()
    {
        QFETCH(bool, fallisce);
        Venue v;
        MagazzinoScreen *screen = v.magazzino();
        const QString path = kItems + QStringLiteral("/3");
        // Either one 503 on Pane's PUT, or a success held until releaseHeld (times 1, delay -1).
        v.app.server().script(QStringLiteral("PUT"), path, fallisce ? answer(503, kGiu, 1) : answer(200, QJsonObject{{QStringLiteral("ok"), true}}, 1, -1));
        const ItemCard card = screen->model()->riga(screen->model()->rigaDi(3))->card;
        Venue::press(screen->view(), screen->delegate(), screen->model(), 3, AzioneScheda::Usato);
        if (fallisce) {
            QVERIFY(waitFor([&] { return v.app.snack() == QStringLiteral("Non salvato: Servizio non disponibile."); }));
            QVERIFY(v.app.snackIsError());
            QVERIFY(screen->model()->rigaDi(3) >= 0);
            // After a failure the card stays in the list, its Usato is enabled again, and exactly
            // one PUT was sent.
            QVERIFY(screen->delegate()->abilitata(card, AzioneScheda::Usato));
            QCOMPARE(v.app.requests(QStringLiteral("PUT"), path), 1);
            return;
        }
        QVERIFY(waitFor([&] { return v.app.requests(QStringLiteral("PUT"), path) == 1; }));
        // While the write is held, the write buttons (Usato, Togli) are off but Stampa stays on,
        // and a second press adds no PUT.
        QVERIFY(!screen->delegate()->abilitata(card, AzioneScheda::Usato));
        QVERIFY(!screen->delegate()->abilitata(card, AzioneScheda::Togli));
        QVERIFY(screen->delegate()->abilitata(card, AzioneScheda::Stampa));
        Venue::press(screen->view(), screen->delegate(), screen->model(), 3, AzioneScheda::Usato);
        settle();
        QCOMPARE(v.app.requests(QStringLiteral("PUT"), path), 1);
        v.app.server().releaseHeld();
        QVERIFY(waitFor([&] { return v.app.snack() == QStringLiteral("Prodotto marcato come consumato"); }));
        QCOMPARE(v.app.requests(QStringLiteral("PUT"), path), 1);
    }

    // A photo stored with an address relative to the server shows in the day sheet and in the
    // expired sheet, loaded through the shared photo loader.
    void relativePhoto_inBothSheets_data()
    {
        QTest::addColumn<bool>("scaduti");
        QTest::newRow("day sheet") << false;
        QTest::newRow("expired sheet") << true;
    }
    void relativePhoto_inBothSheets()
    {
        QFETCH(bool, scaduti);
        Venue v;
        // Encodes an 8x8 red image as PNG so the server can serve it as a real file.
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::red);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        // keepFile stores the bytes and returns a name. The product's photo_url is then a path
        // without a host, and the app must prefix it with the server base.
        const QString name = v.app.server().store().keepFile({png, "image/png"}, QStringLiteral(".png"));
        const QString url = QStringLiteral("/api/haccp/foto/") + name;
        v.app.server().store().table(QStringLiteral("expiry_items")).update(2, {{QStringLiteral("photo_url"), url}});
        QWidget *sheet = nullptr;
        if (scaduti) {
            spawn(mostraScaduti(v.app.app));
            sheet = v.sheet<ScadutiSheet>();
        } else {
            v.app.router().go(QStringLiteral("/expiry"));
            ExpiryScreen *screen = nullptr;
            QVERIFY(waitFor([&] {
                screen = v.app.visible<ExpiryScreen>(QStringLiteral("ExpiryScreen"));
                return screen && screen->voci().size() > 0;
            }));
            // The day sheet for 3 March lists Uova, the product that now carries the photo.
            spawn(screen->showDay(QDate(2025, 3, 3)));
            QVERIFY(waitFor([&] { return (sheet = v.app.visible(QStringLiteral("giornoSheet"))) != nullptr; }));
        }
        QVERIFY(sheet);
        auto *immagini = sheet->findChild<ImmaginiSchede *>();
        QVERIFY(immagini);
        const QString full = v.app.scope().authStorage().serverBase() + url;
        // The loader is keyed by the full address, and it reaches Pronta after exactly one GET of
        // the photo.
        QVERIFY(waitFor([&] { return immagini->stato(full) == ImmaginiSchede::Stato::Pronta; }));
        QCOMPARE(v.app.requests(QStringLiteral("GET"), QStringLiteral("/haccp/foto/") + name), 1);
    }

    // The backend down: the expired sheet never says there is nothing; a retry shows the spinner,
    // a failure the error and "Riprova".
    void expiredSheet_outage()
    {
        Venue v;
        // Both lists fail with 503 on every load, since no times is given here.
        v.app.server().script(QStringLiteral("GET"), kItems, answer(503, kGiu));
        v.app.server().script(QStringLiteral("GET"), QStringLiteral("/haccp/quick-labels"), answer(503, kGiu));
        spawn(mostraScaduti(v.app.app));
        ScadutiSheet *sheet = v.sheet<ScadutiSheet>();
        QVERIFY(waitFor([&] { return sheet->prodotti().hasError() && !sheet->prodotti().isLoading() && !sheet->etichette().isLoading(); }));
        settle();
        auto *titolo = sheet->findChild<QLabel *>(QStringLiteral("scadutiTitolo"));
        // With the products failed, the title is the neutral one and the empty state stays hidden;
        // only the error and "Riprova" show.
        QCOMPARE(titolo->text(), QStringLiteral("Scaduti ancora in magazzino"));
        QVERIFY(sheet->findChild<QLabel *>(QStringLiteral("scadutiErrore"))->isVisible());
        QCOMPARE(sheet->findChild<QLabel *>(QStringLiteral("scadutiErrore"))->text(), QStringLiteral("Non riuscito: Servizio non disponibile."));
        QVERIFY(!sheet->findChild<QWidget *>(QStringLiteral("scadutiVuoto"))->isVisible());
        auto *riprova = sheet->findChild<QPushButton *>(QStringLiteral("scadutiRiprova"));
        QVERIFY(riprova && riprova->isVisible());

        // Back up, with a slow answer: the spinner meanwhile, never "nothing to remove".
        const QJsonObject vuota{{QStringLiteral("ok"), true}, {QStringLiteral("items"), QJsonArray()}};
        // Removes the earlier scripts. Labels keep failing, while products answer an empty list
        // held until release, so the retry can be watched mid-load.
        v.app.server().clearScripts();
        v.app.server().script(QStringLiteral("GET"), QStringLiteral("/haccp/quick-labels"), answer(503, kGiu));
        v.app.server().script(QStringLiteral("GET"), kItems, answer(200, vuota, 1, -1));
        const qsizetype prima = v.app.requests(QStringLiteral("GET"), kItems);
        QTest::mouseClick(riprova, Qt::LeftButton);
        QVERIFY(waitFor([&] { return v.app.requests(QStringLiteral("GET"), kItems) == prima + 1; }));
        settle();
        // While the retry is held, the spinner shows, and neither the old error nor the empty
        // state does.
        QVERIFY(sheet->findChild<QWidget *>(QStringLiteral("scadutiAttesa"))->isVisible());
        QVERIFY(!sheet->findChild<QLabel *>(QStringLiteral("scadutiErrore"))->isVisible());
        QVERIFY(!sheet->findChild<QWidget *>(QStringLiteral("scadutiVuoto"))->isVisible());
        QCOMPARE(titolo->text(), QStringLiteral("Scaduti ancora in magazzino"));
        v.app.server().releaseHeld();
        // Once released, the empty products list shows the empty state and its title.
        QVERIFY(waitFor([&] { return sheet->findChild<QWidget *>(QStringLiteral("scadutiVuoto"))->isVisible(); }));
        QCOMPARE(titolo->text(), QStringLiteral("Nessun prodotto scaduto in magazzino"));
    }

    // A write of the expired sheet that fails may still have been done: the list loads again before
    // anything else can be pressed.
    void expiredSheet_failedWriteReloadsFirst()
    {
        Venue v;
        spawn(mostraScaduti(v.app.app));
        ScadutiSheet *sheet = v.sheet<ScadutiSheet>();
        QVERIFY(waitFor([&] { return sheet->prodotti().hasData() && sheet->etichette().hasData() && sheet->view()->isVisible(); }));
        settle();
        // The removal is done, but its answer is lost.
        auto &items = v.app.server().store().table(QStringLiteral("expiry_items"));
        // The PUT of item 2 answers 503 once, while the store already marks the item removed, so
        // the write happened but its answer reports failure.
        v.app.server().script(QStringLiteral("PUT"), kItems + QStringLiteral("/2"), answer(503, kGiu, 1));
        Venue::press(sheet->view(), sheet->delegate(), sheet->model(), 2, AzioneScheda::Togli);
        RemoveSheet *removal = v.sheet<RemoveSheet>();
        items.update(2, {{QStringLiteral("status"), QStringLiteral("removed")}});
        const QJsonObject vuota{{QStringLiteral("ok"), true}, {QStringLiteral("items"), QJsonArray()}};
        // The reload after the failure answers an empty list held until release, so the test can
        // see the sheet waiting.
        v.app.server().script(QStringLiteral("GET"), kItems, answer(200, vuota, 1, -1));
        const qsizetype prima = v.app.requests(QStringLiteral("GET"), kItems);
        v.click(removal, QStringLiteral("rimozioneConferma"));
        QVERIFY(waitFor([&] { return v.app.snack() == QStringLiteral("Non rimosso: Servizio non disponibile."); }));
        QVERIFY(waitFor([&] { return v.app.requests(QStringLiteral("GET"), kItems) == prima + 1; }));
        settle();
        // Until that reload arrives, the list and "Togli tutti" are hidden and the spinner shows,
        // so nothing can be pressed on stale rows.
        QVERIFY(!sheet->view()->isVisible());
        QVERIFY(sheet->findChild<QWidget *>(QStringLiteral("scadutiAttesa"))->isVisible());
        QVERIFY(!sheet->findChild<QPushButton *>(QStringLiteral("scadutiTogliTutti"))->isVisible());
        v.app.server().clearScripts();
        v.app.server().releaseHeld();
        QVERIFY(waitFor([&] { return sheet->view()->isVisible() && !sheet->prodotti().isLoading(); }));
        // The held reload returned an empty list; a fresh one reads the real store, with item 2
        // removed, so 4 entries become 3 and fraction 6 remains.
        sheet->ricarica();
        QVERIFY(waitFor([&] { return !sheet->prodotti().isLoading() && sheet->conteggio() == 3; }));
        QCOMPARE(sheet->model()->rigaDi(2), -1);
        QVERIFY(sheet->model()->rigaDi(6) >= 0);
    }

    // A label row's write keeps its buttons off when the list is rebuilt meanwhile; when it fails,
    // the lists load again before anything else can be pressed, as after a product card's.
    void expiredSheet_labelWriteAcrossARebuildAndItsFailure()
    {
        Venue v;
        spawn(mostraScaduti(v.app.app));
        ScadutiSheet *sheet = v.sheet<ScadutiSheet>();
        QVERIFY(waitFor([&] { return sheet->prodotti().hasData() && sheet->etichette().hasData() && sheet->view()->isVisible(); }));
        settle();
        // Finds the visible row of label 1. Rows are rebuilt on reload, so it is looked up again
        // each time rather than kept.
        const auto riga = [sheet]() -> RigaEtichetta * {
            for (RigaEtichetta *r : sheet->findChildren<RigaEtichetta *>()) {
                if (r->isVisible() && r->etichetta().id == 1)
                    return r;
            }
            return nullptr;
        };
        // QPointer, because the rebuild deletes the old row and the comparison below must not
        // touch a dangling pointer.
        QPointer<RigaEtichetta> prima = riga();
        QVERIFY(prima);
        const QString path = QStringLiteral("/haccp/quick-labels/1");
        // The label's PUT fails with 503 once, held until release, so the write is still running
        // when the lists reload.
        v.app.server().script(QStringLiteral("PUT"), path, answer(503, kGiu, 1, -1));
        QTest::mouseClick(prima, Qt::LeftButton, {}, prima->rettangolo(RigaEtichetta::Azione::Togli).center());
        RemoveSheet *removal = v.sheet<RemoveSheet>();
        v.click(removal, QStringLiteral("rimozioneConferma"));
        QVERIFY(waitFor([&] { return v.app.requests(QStringLiteral("PUT"), path) == 1; }));

        // The lists come back while the write runs: the new row is as busy as the old one.
        v.app.scope().dataRefresh().bump();
        // Waits for a new row object for label 1 after the reload; the busy state must carry over
        // to it by label id.
        QVERIFY(waitFor([&] { return riga() && riga() != prima.data() && !sheet->prodotti().isLoading() && !sheet->etichette().isLoading(); }));
        RigaEtichetta *dopo = riga();
        QVERIFY(!dopo->abilitata(RigaEtichetta::Azione::Togli));
        QVERIFY(!dopo->abilitata(RigaEtichetta::Azione::Consumato));
        QTest::mouseClick(dopo, Qt::LeftButton, {}, dopo->rettangolo(RigaEtichetta::Azione::Togli).center());
        settle();
        // Pressing Togli on the busy row opens no removal sheet.
        QVERIFY(!v.sheetVisible<RemoveSheet>());

        // The write fails: nothing can be pressed until the lists are back.
        const QJsonObject vuota{{QStringLiteral("ok"), true}, {QStringLiteral("items"), QJsonArray()}};
        v.app.server().script(QStringLiteral("GET"), kItems, answer(200, vuota, 1, -1));
        const qsizetype letture = v.app.requests(QStringLiteral("GET"), kItems);
        // The first release lets the held PUT fail. The reload it triggers is itself held by the
        // empty-list script, which the second release lets through.
        v.app.server().releaseHeld();
        QVERIFY(waitFor([&] { return v.app.snack() == QStringLiteral("Non tolta: Servizio non disponibile."); }));
        QVERIFY(waitFor([&] { return v.app.requests(QStringLiteral("GET"), kItems) == letture + 1; }));
        settle();
        QVERIFY(!sheet->view()->isVisible());
        QVERIFY(sheet->findChild<QWidget *>(QStringLiteral("scadutiAttesa"))->isVisible());
        v.app.server().clearScripts();
        v.app.server().releaseHeld();
        QVERIFY(waitFor([&] { return sheet->view()->isVisible() && !sheet->prodotti().isLoading(); }));
        // After the reload, label 1's row accepts Togli again.
        QVERIFY(riga() && riga()->abilitata(RigaEtichetta::Azione::Togli));
    }

    // The expired sheet opens at three quarters of the window and its handle drags it between 30 %
    // and 92 %.
    void expiredSheet_dragsBetweenItsLimits()
    {
        Venue v;
        spawn(mostraScaduti(v.app.app));
        ScadutiSheet *sheet = v.sheet<ScadutiSheet>();
        QVERIFY(sheet);
        BottomSheet *bottom = BottomSheet::of(sheet);
        QVERIFY(bottom);
        auto *panel = bottom->findChild<QWidget *>(QStringLiteral("bottomSheetPanel"));
        auto *handle = bottom->findChild<QWidget *>(QStringLiteral("sheetDragHandle"));
        QVERIFY(panel && handle);
        settle();
        // With the 860-pixel window the sheet opens at int(860 * 0.75) = 645 pixels.
        const int h = v.app.window.height();
        QCOMPARE(panel->height(), int(h * 0.75));
        // Under its last card the list shows the sheet's surface, not a block of the page colour.
        QVERIFY(waitFor([&] { return sheet->view()->isVisible(); }));
        QWidget *corpo = sheet->findChild<QWidget *>(QStringLiteral("scadutiCorpo"));
        QVERIFY(corpo);
        // A point 3 pixels above the bottom of the body, mapped into the panel. A grab of the
        // panel must show the theme's surface colour there.
        const QPoint vuoto = corpo->mapTo(panel, QPoint(corpo->width() / 2, corpo->height() - 3));
        QCOMPARE(panel->grab().toImage().pixelColor(vuoto).name(), themeColors(isDarkContext(sheet)).surface.name());
        // Sends press, move and release straight to the handle; sendEvent delivers them at once,
        // in this order.
        const auto drag = [&](int dy) {
            const QPoint local = handle->rect().center();
            const QPoint global = handle->mapToGlobal(local);
            QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, {});
            QApplication::sendEvent(handle, &press);
            QMouseEvent move(QEvent::MouseMove, local + QPoint(0, dy), global + QPoint(0, dy), Qt::NoButton, Qt::LeftButton, {});
            QApplication::sendEvent(handle, &move);
            QMouseEvent release(QEvent::MouseButtonRelease, local + QPoint(0, dy), global + QPoint(0, dy), Qt::LeftButton, {}, {});
            QApplication::sendEvent(handle, &release);
            settle();
        };
        // Dragging up by the full height clamps at int(860 * 0.92) = 791.
        drag(-h);
        QCOMPARE(panel->height(), int(h * 0.92));
        // Dragging down by int(860 * 0.62) + 30 = 563 would leave 791 - 563 = 228. That clamps to
        // int(860 * 0.3) = 258, and the sheet stays open instead of closing.
        drag(int(h * 0.62) + 30);
        QVERIFY(sheet->isVisible());
        QCOMPARE(panel->height(), int(h * 0.3));
    }

    // While remove-all runs its button is off: a second press does not send every removal again.
    void removeAll_runsOnceAtATime()
    {
        Venue v;
        devserver::DevServer::Scripted slow;
        // Delays the last removal of the run (item 2) by 300 ms, so the run is still going while
        // the button is checked.
        slow.delayMs = 300;
        slow.body = QJsonObject{{QStringLiteral("ok"), true}};
        v.app.server().script(QStringLiteral("PUT"), kItems + QStringLiteral("/2"), slow);
        spawn(mostraScaduti(v.app.app));
        ScadutiSheet *sheet = v.sheet<ScadutiSheet>();
        QVERIFY(waitFor([&] { return sheet->prodotti().hasData() && sheet->etichette().hasData(); }));
        settle();
        auto *all = sheet->findChild<QPushButton *>(QStringLiteral("scadutiTogliTutti"));
        v.click(sheet, QStringLiteral("scadutiTogliTutti"));
        v.click(v.sheet<RemoveSheet>(), QStringLiteral("rimozioneConferma"));
        QVERIFY(waitFor([&] { return v.puts().size() == 4; })); // the last one held back
        QVERIFY(!all->isEnabled());
        QVERIFY(occupato(all));
        QCOMPARE(all->text(), QStringLiteral("Rimozione…"));
        // A click on the disabled button opens no new removal sheet. The run ends with "Tolti 4
        // prodotti", four PUTs in total, and the button enabled again.
        QTest::mouseClick(all, Qt::LeftButton);
        settle();
        const auto removals = v.app.window.findChildren<RemoveSheet *>();
        QVERIFY(std::none_of(removals.begin(), removals.end(), [](RemoveSheet *r) { return r->isVisible(); }));
        QVERIFY(waitFor([&] { return v.app.snack() == QStringLiteral("Tolti 4 prodotti"); }));
        QCOMPARE(v.puts().size(), 4);
        QVERIFY(all->isEnabled());
    }

    // A reload of the products that fails hides them: remove-all then removes only what is listed,
    // not the products of the earlier answer.
    void removeAll_onlyWhatTheSheetShows()
    {
        Venue v;
        spawn(mostraScaduti(v.app.app));
        ScadutiSheet *sheet = v.sheet<ScadutiSheet>();
        QVERIFY(waitFor([&] { return sheet->prodotti().hasData() && sheet->etichette().hasData(); }));
        devserver::DevServer::Scripted down;
        down.status = 503;
        // Every later products load fails with 503. notifyDataChanged starts that reload, which
        // drops the products shown earlier.
        v.app.server().script(QStringLiteral("GET"), kItems, down);
        notifyDataChanged(v.app.scope());
        QVERIFY(waitFor([&] { return sheet->prodotti().hasError() && !sheet->prodotti().isLoading() && !sheet->etichette().isLoading(); }));
        settle();
        auto *all = sheet->findChild<QPushButton *>(QStringLiteral("scadutiTogliTutti"));
        // Only the two labels remain, so the button and the count read 2, and only label PUTs are
        // sent.
        QCOMPARE(all->text(), QStringLiteral("Togli tutti (2)"));
        QCOMPARE(sheet->conteggio(), 2);
        v.click(sheet, QStringLiteral("scadutiTogliTutti"));
        RemoveSheet *removal = v.sheet<RemoveSheet>();
        v.click(removal, QStringLiteral("rimozioneConferma"));
        QVERIFY(waitFor([&] { return v.app.snack() == QStringLiteral("Tolti 2 prodotti"); }));
        QCOMPARE(v.puts().join(u' '), QStringLiteral("quick-labels/2 quick-labels/1"));
    }

    // Dismissing the confirmation sends no PUT and leaves the refresh counter unchanged.
    void removeAll_dismissedSendsNothing()
    {
        Venue v;
        spawn(mostraScaduti(v.app.app));
        ScadutiSheet *sheet = v.sheet<ScadutiSheet>();
        QVERIFY(waitFor([&] { return sheet->prodotti().hasData() && sheet->etichette().hasData(); }));
        const int before = v.app.scope().dataRefresh().value();
        v.click(sheet, QStringLiteral("scadutiTogliTutti"));
        RemoveSheet *removal = v.sheet<RemoveSheet>();
        v.click(removal, QStringLiteral("rimozioneAnnulla"));
        settle();
        QVERIFY(v.puts().isEmpty());
        QCOMPARE(v.app.scope().dataRefresh().value(), before);
    }
};

// Creates the QApplication that the widgets need and runs every private slot of the class.
QTEST_MAIN(TstItemCard)
#include "tst_item_card.moc"
