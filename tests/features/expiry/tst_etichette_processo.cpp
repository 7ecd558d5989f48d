/*
 * Tests the quick labels of the expiry feature in two layers. First, the pure helpers are checked
 * directly with data-driven cases: type info, expiry calculation, origin description, printed
 * text, status text and colour, removal body and name suggestions. Then the new-label sheet, the
 * blast-chilling chooser and the label rows are driven through a StandInApp whose in-process
 * server records every request. Each UI test builds a fresh Venue, which seeds the store and fixes
 * the clock. It then opens a sheet with open() or rows with rows(), acts through type, click and
 * press, and asserts on received requests, snack text, refresh counters and the stored rows.
 * Scripted server answers take effect only for requests made after they are registered.
 */
#include "core/api/haccp_api.h"
#include "core/router/app_router.h"
#include "core/state/state_scope.h"
#include "features/expiry/etichette_processo.h"
#include "features/expiry/remove_sheet.h"
#include "features/expiry/riga_etichetta.h"
#include "features/scanner/lot_detail_screen.h"
#include "support/fake_clock.h"
#include "support/standin_app.h"
#include "widgets/app_snack.h"
#include "widgets/bottom_sheet.h"
#include "widgets/interruttore.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollArea>
#include <QStandardPaths>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

using namespace haccp;
using namespace haccp::test;

namespace {

// Parses a JSON literal into an object. The same helper seeds the store and builds the bodies the
// tests expect. Because QJsonObject compares by key and value, key order in the literals does not
// matter. A malformed literal gives an empty object, so a typo in expected JSON shows up as a
// failed comparison, not a crash.
QJsonObject row(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// Paths used with script(), requests() and received(). kLabels takes new labels by POST, and
// kLabels plus "/<id>" takes updates by PUT. kDefaults takes the name-and-days pairs the sheet
// learns. kCustom takes the text of a printed label.
const QString kLabels = QStringLiteral("/haccp/quick-labels");
const QString kDefaults = QStringLiteral("/haccp/quick-labels/defaults");
const QString kCustom = QStringLiteral("/print/label/custom");

// 10 May 2026, 09:30. Mozzarella (1) in kg with 2 left, expiring on the 12th; Uova (2), four
// pieces; Panna (3) consumed. Labels: an opened Panna (1) expiring on the 15th; a thawed Pollo
// (2) that expired yesterday, taken from Mozzarella's lot for the sake of its link.
struct Venue {
    // Owns the app window, its API client and the in-process server; every helper below reaches
    // them through this member.
    StandInApp app;
    // Logs in with the manager fixture. The window size can be changed:
    // longNames_neverWidenTheWindow passes a narrower one to check that nothing widens it.
    explicit Venue(QSize size = {1280, 860}) : app(ApiFixture::kManager, size)
    {
        // The clock is pinned before any row is read, so relative states stay fixed: Pollo (expiry
        // the 9th) reads "Scaduto" and Panna (the 15th) reads "Valido (5 gg)". It also fixes the
        // start sent for a new label: 09:30 at +02:00 reaches the server as 07:30Z.
        setNow(app.api, QDate(2026, 5, 10), QTime(9, 30));
        devserver::Store &store = app.server().store();
        auto &items = store.table(QStringLiteral("expiry_items"));
        // The blanks around " L24 " are kept on purpose: the origin text must show the batch
        // trimmed as "lotto L24". The 2 kg left set the limit that sheet_validatesEachFieldUnderIt
        // tests against.
        items.insert(row(R"({"id": 1, "environment_id": 1, "product_name": "Mozzarella", "product_type": "finito",
            "batch_code": " L24 ", "expiry_date": "2026-05-12", "status": "active", "created_at": "2026-05-08T09:00:00+02:00",
            "qr_token": "tokMozzarella", "lot_quantita": 2, "lot_residuo": 2, "lot_unita": "kg"})"));
        // Counted in pieces with 4 of 6 left. An origin in pieces starts the sheet with the
        // quantity switch on and "1" taken. Taking 2 leaves "ne restano 2 pz" in
        // save_sendsLearnsPrintsAndCloses (4 − 2).
        items.insert(row(R"({"id": 2, "environment_id": 1, "product_name": "Uova", "product_type": "finito", "batch_code": "U9",
            "expiry_date": "2026-05-20", "status": "active", "created_at": "2026-05-08T08:00:00+02:00", "qr_token": "tokUova",
            "lot_quantita": 6, "lot_residuo": 4, "lot_unita": "pz"})"));
        // A consumed item with no lot fields. item() can still fetch it because it lists consumed
        // and removed items as well.
        items.insert(row(R"({"id": 3, "environment_id": 1, "product_name": "Panna", "product_type": "finito",
            "expiry_date": "2026-05-20", "status": "consumed", "created_at": "2026-05-08T08:00:00+02:00", "qr_token": "tokPanna"})"));
        auto &labels = store.table(QStringLiteral("quick_labels"));
        // The only active label with no origin. Its row shows an empty origin text, and it is the
        // one the consume, undo and reprint cases act on.
        labels.insert(row(R"({"id": 1, "environment_id": 1, "type": "apertura", "name": "Panna", "days": 5,
            "start_date": "2026-05-10T08:00:00+02:00", "expiry_date": "2026-05-15", "status": "active",
            "created_at": "2026-05-10T08:00:00+02:00"})"));
        // Linked to item 1 by expiry_item_id and carries origine_qr. That token is what the row's
        // origin link looks up under /haccp/expiry-items/qr/. It expired the day before the pinned
        // date, so "Consumato" on it first asks whether to remove it.
        labels.insert(row(R"({"id": 2, "environment_id": 1, "type": "scongelamento", "name": "Pollo", "days": 1,
            "start_date": "2026-05-08T08:00:00+02:00", "expiry_date": "2026-05-09", "status": "active",
            "expiry_item_id": 1, "origine_nome": "Mozzarella", "origine_lotto": "L24", "origine_qr": "tokMozzarella",
            "created_at": "2026-05-08T08:00:00+02:00"})"));
        // Seeds a printer configuration row for environment 1 next to the other tables the print
        // paths run against.
        store.table(QStringLiteral("printer_config")).insert(row(R"({"environment_id": 1, "printer_host": "192.168.1.50"})"));
        // Seeding writes to the store directly. Clearing here makes every request count and
        // received() list in a test start from an empty log.
        app.server().clearReceived();
    }

    // One more active product of the venue, in kg with 1 left.
    ExpiryItem aggiungi(qint64 id, const QString &nome, const QString &scadenza)
    {
        // The fields every extra product shares. The id, name, expiry and a QR token of the form
        // "tok<id>" are added per call, so ids 1 to 3 must not be reused.
        QJsonObject r = row(R"({"environment_id": 1, "product_type": "finito", "status": "active",
            "created_at": "2026-05-08T09:00:00+02:00", "lot_quantita": 1, "lot_residuo": 1, "lot_unita": "kg"})");
        r.insert(QStringLiteral("id"), id);
        r.insert(QStringLiteral("product_name"), nome);
        r.insert(QStringLiteral("expiry_date"), scadenza);
        r.insert(QStringLiteral("qr_token"), QStringLiteral("tok%1").arg(id));
        app.server().store().table(QStringLiteral("expiry_items")).insert(r);
        // Reads the product back through item(), so the test gets the ExpiryItem as the client API
        // parses it, not the raw JSON.
        return item(id);
    }

    // Lists active, consumed and removed items together so any seeded status can be fetched. A
    // missing id calls qFatal, which aborts the whole test run, not just the current test.
    ExpiryItem item(qint64 id)
    {
        for (const ExpiryItem &e : await(app.haccp().listExpiryItems(QStringLiteral("active,consumed,removed")))) {
            if (e.id == id)
                return e;
        }
        qFatal("no item %lld", id);
    }

    // A label's status as the stand-in holds it (the list only names active labels).
    QString status(qint64 id)
    {
        // Returns an empty QString when no label with that id is stored.
        const auto l = app.server().store().table(QStringLiteral("quick_labels")).find(id);
        return l ? l->value(QStringLiteral("status")).toString() : QString();
    }

    // Opens the sheet as the screens do; `result` receives its answer.
    NuovaEtichettaSheet *open(const QString &tipo, std::optional<Origine> origine = std::nullopt, std::optional<bool> *result = nullptr,
                              std::optional<QString> nome = std::nullopt)
    {
        // The coroutine takes its inputs as parameters, not captures. Parameters are copied into
        // the coroutine frame, while a capturing lambda is a temporary gone once spawn() returns,
        // so captured values would dangle. The `result` pointer must outlive the sheet, because
        // the answer is written through it after the sheet closes.
        spawn([](QWidget *c, QString t, std::optional<QString> n, std::optional<Origine> o, std::optional<bool> *r) -> QCoro::Task<> {
            const bool saved = co_await nuovaEtichetta(c, t, n, o);
            if (r)
                *r = saved;
        }(app.app, tipo, nome, origine, result));
        NuovaEtichettaSheet *sheet = nullptr;
        // Of the visible sheets found, the last one in child order wins. The wait only ends once
        // both the catalogue and the stock have data, so suggestions and linked origins are ready
        // before the test types.
        waitFor([this, &sheet] {
            for (auto *s : app.window.findChildren<NuovaEtichettaSheet *>()) {
                if (s->isVisible())
                    sheet = s;
            }
            return sheet && sheet->catalogo().hasData() && sheet->magazzino().hasData();
        });
        settle();
        // Null if the wait timed out, which is why callers QVERIFY the sheet before using it.
        return sheet;
    }

    // A page over the window holding rows of the labels, as the screens will.
    QList<RigaEtichetta *> rows(bool mostraOrigine = true)
    {
        // The page is built fresh from listQuickLabels, and the rows keep the order the API
        // returns. Tests index that order: 0 is Pollo and 1 is Panna, although the ids are 2 and
        // 1.
        auto *page = new QWidget;
        auto *column = new QVBoxLayout(page);
        QList<RigaEtichetta *> out;
        for (const QuickLabel &l : await(app.haccp().listQuickLabels())) {
            // mostraOrigine decides whether a row draws its "da …" origin line;
            // rows_reprintAsksThenPrintsOnce passes false.
            auto *r = new RigaEtichetta(l, mostraOrigine, page);
            column->addWidget(r);
            out.append(r);
        }
        // The stretch keeps the rows at their natural heights at the top, rather than spread over
        // the page.
        column->addStretch(1);
        // The rows' geometry only settles once the page is shown. press() clicks inside rectangles
        // computed from that geometry, so the wait for visibility has to come first.
        AppRouter::of(app.app)->pushRoot(page);
        waitFor([page] { return page->isVisible(); });
        settle();
        return out;
    }

    QDialog *dialog(const QString &name)
    {
        // Polls by object name until the dialog is visible, then finds it again. Returns null if
        // it never appeared.
        waitFor([this, &name] {
            auto *d = app.window.findChild<QDialog *>(name);
            return d && d->isVisible();
        });
        return app.window.findChild<QDialog *>(name);
    }

    // Selects all and then types, so the field ends up holding exactly `text`, as if a user had
    // replaced its contents. An empty text sends one Backspace to clear the selection, since
    // keyClicks with an empty string would send nothing.
    static void type(QLineEdit *edit, const QString &text)
    {
        edit->setFocus();
        edit->selectAll();
        if (text.isEmpty())
            QTest::keyClick(edit, Qt::Key_Backspace);
        else
            QTest::keyClicks(edit, text);
        settle();
    }

    static void click(QWidget *root, const QString &name)
    {
        // A null root gives a null button, and the check then fails with the button's name as the
        // message.
        auto *b = root ? root->findChild<QAbstractButton *>(name) : nullptr;
        // QVERIFY2 here only returns from this helper. The calling test carries on, but QTest has
        // already recorded the failure.
        QVERIFY2(b, qPrintable(name));
        QTest::mouseClick(b, Qt::LeftButton);
        settle();
    }

    // Row actions are painted areas, not child buttons, so the click goes to the centre of the
    // action's own rectangle. An empty rectangle means the row does not show that action.
    static void press(RigaEtichetta *r, RigaEtichetta::Azione a)
    {
        const QRect rect = r->rettangolo(a);
        QVERIFY(!rect.isEmpty());
        QTest::mouseClick(r, Qt::LeftButton, {}, rect.center());
        settle();
    }
};

QuickLabel etichetta(const QString &status, const QDate &expiry)
{
    // A standalone label for the helper tests: id 7, "Latte", started 08:00 on the 9th. Status and
    // expiry vary per case; type is left at its default unless a test sets it.
    QuickLabel l;
    l.id = 7;
    l.name = QStringLiteral("Latte");
    l.status = status;
    l.startDate = QDateTime(QDate(2026, 5, 9), QTime(8, 0));
    l.expiryDate = expiry;
    return l;
}

} // namespace

class TstEtichetteProcesso : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Moves QStandardPaths locations to Qt's test directories, so nothing the app writes lands
        // in the user's real locations.
        QStandardPaths::setTestModeEnabled(true);
    }

    // The three known codes each have their own stamp, title and colour. An empty code falls back
    // to the thawing entry, and so does "abbattimento", which differs from the known "abbattitura"
    // and counts as unknown.
    void infoTipo_unknownCodesReadAsThawing_data()
    {
        QTest::addColumn<QString>("tipo");
        QTest::addColumn<QString>("timbro");
        QTest::addColumn<QString>("titolo");
        QTest::addColumn<uint>("colore");
        QTest::newRow("apertura") << "apertura" << "APERTO" << "Apertura confezione" << 0xFFEA580Cu;
        QTest::newRow("scongelamento") << "scongelamento" << "SCONGELATO" << "Scongelamento" << 0xFF0891B2u;
        QTest::newRow("abbattitura") << "abbattitura" << "ABBATTUTO" << "Abbattimento" << 0xFF6366F1u;
        QTest::newRow("empty") << "" << "SCONGELATO" << "Scongelamento" << 0xFF0891B2u;
        QTest::newRow("unknown") << "abbattimento" << "SCONGELATO" << "Scongelamento" << 0xFF0891B2u;
    }
    void infoTipo_unknownCodesReadAsThawing()
    {
        QFETCH(QString, tipo);
        QFETCH(QString, timbro);
        QFETCH(QString, titolo);
        QFETCH(uint, colore);
        QCOMPARE(infoTipo(tipo).timbro, timbro);
        QCOMPARE(infoTipo(tipo).titolo, titolo);
        QCOMPARE(infoTipo(tipo).colore.rgba(), colore);
        // Runs in every row: the list of types offered stays in this order.
        QCOMPARE(tipiEtichetta(), QStringList({QStringLiteral("apertura"), QStringLiteral("scongelamento"), QStringLiteral("abbattitura")}));
    }

    // Worked cases. The start time is ignored and calendar days are added: 21:40 on the 28th plus
    // 3 gives the 31st, and plus 5 gives the 2nd of the next month. With an origin expiring on the
    // 12th, starting on the 10th with 5 days gives the 12th, limitata set and 2 days saved.
    // Exactly 2 days also reaches the 12th, but limitata stays false. Blast-chilling ignores the
    // origin.
    void scadenza_addsCalendarDaysAndStopsAtTheOrigin_data()
    {
        QTest::addColumn<QString>("tipo");
        QTest::addColumn<QDateTime>("inizio");
        QTest::addColumn<int>("giorni");
        QTest::addColumn<QDate>("origine"); // invalid: no origin
        QTest::addColumn<QDate>("attesa");
        QTest::addColumn<bool>("limitata");
        QTest::addColumn<int>("giorniSalvati"); // what reaches `attesa` from the start's day
        QTest::addColumn<QString>("errore");
        const QDateTime sera(QDate(2026, 1, 28), QTime(21, 40));
        const QDateTime maggio(QDate(2026, 5, 10), QTime(9, 30));
        QTest::newRow("3 days") << "apertura" << sera << 3 << QDate() << QDate(2026, 1, 31) << false << 3 << "";
        QTest::newRow("into February") << "apertura" << sera << 5 << QDate() << QDate(2026, 2, 2) << false << 5 << "";
        QTest::newRow("0 days") << "apertura" << sera << 0 << QDate() << QDate(2026, 1, 28) << false << 0 << "";
        QTest::newRow("capped") << "apertura" << maggio << 5 << QDate(2026, 5, 12) << QDate(2026, 5, 12) << true << 2 << "";
        QTest::newRow("capped, 10 days") << "scongelamento" << maggio << 10 << QDate(2026, 5, 12) << QDate(2026, 5, 12) << true << 2 << "";
        QTest::newRow("same day not capped") << "scongelamento" << maggio << 2 << QDate(2026, 5, 12) << QDate(2026, 5, 12) << false << 2 << "";
        QTest::newRow("origin later") << "apertura" << maggio << 5 << QDate(2026, 5, 15) << QDate(2026, 5, 15) << false << 5 << "";
        // An origin expiring on the start day still allows a label: 0 days, limited.
        QTest::newRow("origin expires on the start's day") << "apertura" << maggio << 3 << QDate(2026, 5, 10) << QDate(2026, 5, 10) << true
                                                           << 0 << "";
        // An origin already past its expiry gives its own expiry date and an error message, and no
        // label can be saved from it.
        QTest::newRow("origin already expired") << "apertura" << maggio << 3 << QDate(2026, 5, 9) << QDate(2026, 5, 9) << true << 0
                                                << "Il prodotto è scaduto il 09/05/2026";
        QTest::newRow("blast-chilled never capped") << "abbattitura" << maggio << 5 << QDate(2026, 5, 12) << QDate(2026, 5, 15) << false
                                                    << 5 << "";
    }
    void scadenza_addsCalendarDaysAndStopsAtTheOrigin()
    {
        QFETCH(QString, tipo);
        QFETCH(QDateTime, inizio);
        QFETCH(int, giorni);
        QFETCH(QDate, origine);
        QFETCH(QDate, attesa);
        QFETCH(bool, limitata);
        std::optional<Origine> o;
        // An invalid date in the data row means the case has no origin at all.
        if (origine.isValid()) {
            o = Origine{};
            o->scadenza = origine;
        }
        const ScadenzaEtichetta s = scadenzaEtichetta(tipo, inizio, giorni, o);
        QCOMPARE(s.data, attesa);
        QCOMPARE(s.limitata, limitata);
        QTEST(s.giorni, "giorniSalvati");
        QTEST(s.errore.value_or(QString()), "errore");
        // Only without an error does the start day plus the saved days land on the returned date.
        // In the expired case the date is the 9th while 0 days are saved from the 10th, so the
        // check is skipped there.
        if (!s.errore)
            QCOMPARE(inizio.date().addDays(s.giorni), attesa);
    }

    void origine_fromAStockProduct()
    {
        ExpiryItem item;
        item.id = 4;
        item.productName = QStringLiteral("Mozzarella");
        item.batchCode = QStringLiteral(" L24 ");
        item.expiryDate = QDate(2026, 3, 5);
        item.lotResiduo = 2;
        item.lotUnita = QStringLiteral("kg");
        // The origin keeps the trimmed batch and, for an item in its default status, the amount
        // left, which the sheet checks quantities against.
        Origine o = Origine::da(item);
        QCOMPARE(o.descrizione(), QStringLiteral("Mozzarella · lotto L24 · scade il 05/03/2026"));
        QCOMPARE(o.residuo, std::optional<double>(2));
        // Once consumed, the item has no amount left to take. A batch made only of blanks counts
        // as none, and the description then drops the "lotto" part.
        item.status = QStringLiteral("consumed");
        item.batchCode = QStringLiteral("  ");
        o = Origine::da(item);
        QVERIFY(!o.residuo);
        QVERIFY(!o.lotto);
        QCOMPARE(o.descrizione(), QStringLiteral("Mozzarella · scade il 05/03/2026"));
    }

    void printedLabel_titleAndLines()
    {
        QuickLabel l = etichetta(QStringLiteral("active"), QDate(2026, 5, 12));
        l.type = QStringLiteral("apertura");
        l.name = QStringLiteral("Panna fresca");
        // The title is the type's stamp followed by the name. The body has the start date and time
        // and the expiry; the lot and notes lines are added only when set, with the notes trimmed.
        TestoEtichetta t = testoEtichettaRapida(l);
        QCOMPARE(t.titolo, QStringLiteral("APERTO Panna fresca"));
        QCOMPARE(t.corpo, QStringLiteral("Data: 09/05/2026 08:00\nScadenza: 12/05/2026"));
        l.origineLotto = QStringLiteral("L24");
        l.notes = QStringLiteral("  in cella 2 ");
        t = testoEtichettaRapida(l);
        QCOMPARE(t.corpo, QStringLiteral("Data: 09/05/2026 08:00\nScadenza: 12/05/2026\nLotto: L24\nNote: in cella 2"));
    }

    // giorni is the expiry offset from the 10th. Consumed and removed override the date:
    // "Consumato" even though the label expired three days ago. Today and tomorrow share one text,
    // from two days the count is shown, and an unknown status reads as valid.
    void status_textsAndColours_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("giorni"); // expiry, from today
        QTest::addColumn<QString>("testo");
        QTest::addColumn<uint>("colore");
        QTest::newRow("consumed, expired") << "consumed" << -3 << "Consumato" << 0xFF22C55Eu;
        QTest::newRow("removed") << "removed" << 4 << "Rimosso" << 0xFF475569u;
        QTest::newRow("yesterday") << "active" << -1 << "Scaduto" << 0xFFDC2626u;
        QTest::newRow("today") << "active" << 0 << "Scade oggi/domani" << 0xFF0F766Eu;
        QTest::newRow("tomorrow") << "active" << 1 << "Scade oggi/domani" << 0xFF0F766Eu;
        QTest::newRow("two days") << "active" << 2 << "Valido (2 gg)" << 0xFF0F766Eu;
        QTest::newRow("unknown status") << "sospeso" << 5 << "Valido (5 gg)" << 0xFF0F766Eu;
    }
    void status_textsAndColours()
    {
        QFETCH(QString, status);
        QFETCH(int, giorni);
        QFETCH(QString, testo);
        QFETCH(uint, colore);
        // Pinned late on the 10th. The expected texts and colours are those of whole calendar days
        // counted from that date, not of the hours left.
        FakeClock clock(QDateTime(QDate(2026, 5, 10), QTime(23, 30)));
        const QuickLabel l = etichetta(status, QDate(2026, 5, 10).addDays(giorni));
        QCOMPARE(testoStatoEtichetta(l, clock.now().date()), testo);
        QCOMPARE(coloreStatoEtichetta(l, clock).rgba(), colore);
        // Buttons only for exactly "active".
        RigaEtichetta riga(l, true);
        // An unknown status gets the text of an active label but still no "Togli" action.
        QCOMPARE(riga.azioni().contains(RigaEtichetta::Azione::Togli), status == QLatin1String("active"));
    }

    void removalBody_hasNoFractionsAndOpensANonConformityByDefault()
    {
        // Without create_nc the body asks for a non-conformity. An empty notes string is sent as
        // "".
        QCOMPARE(corpoRimozioneEtichetta({{QStringLiteral("reason"), QStringLiteral("expired")}, {QStringLiteral("notes"), QString()}}),
                 row(R"({"status": "removed", "removal_reason": "expired", "notes": "", "create_nc": true})"));
        // A "cascade" key in the input is not passed on, and an explicit create_nc false is kept.
        QCOMPARE(corpoRimozioneEtichetta({{QStringLiteral("reason"), QStringLiteral("damaged")}, {QStringLiteral("notes"), QStringLiteral("x")},
                                          {QStringLiteral("cascade"), true}, {QStringLiteral("create_nc"), false}}),
                 row(R"({"status": "removed", "removal_reason": "damaged", "notes": "x", "create_nc": false})"));
        // With an empty input, reason and notes go out as JSON null while create_nc is still true.
        QCOMPARE(corpoRimozioneEtichetta({}), row(R"({"status": "removed", "removal_reason": null, "notes": null, "create_nc": true})"));
    }

    void suggestions_stockFirstThenCatalogue()
    {
        QList<ExpiryItem> stock;
        for (int i = 0; i < 10; ++i) {
            ExpiryItem e;
            e.id = i;
            e.productName = QStringLiteral("Prodotto %1").arg(i);
            stock.append(e);
        }
        const QList<QuickLabelDefault> catalogo{{QStringLiteral("Panna"), 3}, {QStringLiteral("Latte"), 2}, {QStringLiteral("Pesto"), 5}};
        // With no query, 5 stock products are shown (the stock list has 10) before the 3 catalogue
        // entries.
        QList<OpzioneNome> o = suggerimentiNome(QString(), stock, catalogo);
        QCOMPARE(o.size(), 5 + 3);
        QVERIFY(o.at(4).prodotto && !o.at(5).prodotto);
        // " P" matches all ten "Prodotto" entries but shows 8, followed by Panna and Pesto in
        // catalogue order. A leading blank does not stop the match. Pesto's entry carries its 5
        // days as the suggestion.
        o = suggerimentiNome(QStringLiteral(" P"), stock, catalogo);
        QCOMPARE(o.size(), 8 + 2);
        QCOMPARE(o.at(8).nome, QStringLiteral("Panna"));
        QCOMPARE(o.at(9).giorni, std::optional<qint64>(5));
        // Matching ignores case: "latte" finds the catalogue's "Latte" and none of the stock.
        QCOMPARE(suggerimentiNome(QStringLiteral("latte"), stock, catalogo).size(), 1);
    }

    // An origin counted in pieces: one label per piece taken, until the copies are set by hand.
    void copies_followThePiecesTaken_data()
    {
        QTest::addColumn<bool>("piuPrima");
        QTest::addColumn<QString>("quanti");
        QTest::addColumn<int>("copie");
        QTest::newRow("3 pieces") << false << "3" << 3;
        // "2,0" is read with a decimal comma and is whole, so the copies become 2.
        QTest::newRow("2,0 pieces") << false << "2,0" << 2;
        // Once "+" has set the copies by hand (from 1 to 2), taking 3 pieces no longer changes
        // them.
        QTest::newRow("copies set first") << true << "3" << 2;
        // In the last two rows the copies do not follow the pieces: 25 gives 1, and so does "1,5",
        // which is not a whole number of pieces.
        QTest::newRow("25 is past the labels") << false << "25" << 1;
        QTest::newRow("1,5 is not whole") << false << "1,5" << 1;
    }
    void copies_followThePiecesTaken()
    {
        QFETCH(bool, piuPrima);
        QFETCH(QString, quanti);
        QFETCH(int, copie);
        Venue v;
        NuovaEtichettaSheet *sheet = v.open(QStringLiteral("apertura"), Origine::da(v.item(2)));
        QVERIFY(sheet);
        // The origin is Uova, counted in pieces, so the switch starts on with 1 piece taken and
        // the field shown.
        QVERIFY(sheet->usa());
        auto *qty = sheet->findChild<QLineEdit *>(QStringLiteral("etichettaQuanti"));
        QCOMPARE(qty->text(), QStringLiteral("1"));
        QVERIFY(qty->isVisible());
        if (piuPrima)
            Venue::click(sheet, QStringLiteral("etichettaPiu"));
        // The whole text at once, as a paste: "25" typed key by key passes through "2".
        qty->setFocus();
        qty->selectAll();
        qty->insert(quanti);
        settle();
        QCOMPARE(sheet->copie(), copie);
        QCOMPARE(sheet->findChild<QLabel *>(QStringLiteral("etichettaCopie"))->text(), QString::number(copie));
    }

    void sheet_validatesEachFieldUnderIt_data()
    {
        QTest::addColumn<QString>("nome");
        QTest::addColumn<QString>("giorni");
        QTest::addColumn<QString>("quanti"); // of a kg origin with 2 left; empty leaves the switch off
        QTest::addColumn<QString>("errori"); // name | days | quantity
        QTest::newRow("ok, 0 days") << "Mozzarella" << "0" << "" << "||";
        QTest::newRow("no name") << "  " << "3" << "" << "Serve il nome del prodotto||";
        QTest::newRow("366") << "Mozzarella" << "366" << "" << "|Da 0 a 365 giorni|";
        QTest::newRow("-1") << "Mozzarella" << "-1" << "" << "|Da 0 a 365 giorni|";
        QTest::newRow("3,5") << "Mozzarella" << "3,5" << "" << "|Da 0 a 365 giorni|";
        QTest::newRow("empty days") << "Mozzarella" << "" << "" << "|Da 0 a 365 giorni|";
        QTest::newRow("switch on, nothing typed") << "Mozzarella" << "3" << " " << "||Quanti ne togli?";
        QTest::newRow("within tolerance") << "Mozzarella" << "3" << "2,0004" << "||";
        QTest::newRow("more than left") << "Mozzarella" << "3" << "2,001" << "||Ne restano solo 2 kg";
    }
    void sheet_validatesEachFieldUnderIt()
    {
        QFETCH(QString, nome);
        QFETCH(QString, giorni);
        QFETCH(QString, quanti);
        QFETCH(QString, errori);
        Venue v;
        // A failing save keeps the sheet open, so that what was checked stays to be read.
        devserver::DevServer::Scripted refused;
        refused.status = 400;
        refused.body = QJsonObject{{QStringLiteral("error"), QStringLiteral("Rifiutata.")}};
        v.app.server().script(QStringLiteral("POST"), kLabels, refused);
        NuovaEtichettaSheet *sheet = v.open(QStringLiteral("apertura"), Origine::da(v.item(1)));
        QVERIFY(sheet);
        auto *usa = sheet->findChild<QCheckBox *>(QStringLiteral("etichettaUsa"));
        // The switch must be the app's Interruttore, which is a QCheckBox, so isChecked() and
        // clicking work through the QCheckBox interface.
        QVERIFY(qobject_cast<Interruttore *>(usa));
        QVERIFY(usa->isVisible());
        QVERIFY(!usa->isChecked()); // measured in kg: nothing taken unless asked
        Venue::type(sheet->findChild<QLineEdit *>(QStringLiteral("etichettaNome")), nome);
        Venue::type(sheet->findChild<QLineEdit *>(QStringLiteral("etichettaGiorni")), giorni);
        if (!quanti.isEmpty()) {
            // Clicked 8 pixels from the left edge at mid-height. Turning the switch on must leave
            // sheet->usa() true.
            QTest::mouseClick(usa, Qt::LeftButton, {}, QPoint(8, usa->height() / 2));
            QVERIFY(sheet->usa());
            auto *qty = sheet->findChild<QLineEdit *>(QStringLiteral("etichettaQuanti"));
            // For an origin in kg the quantity starts empty, not at "1" as for pieces.
            QCOMPARE(qty->text(), QString());
            // A row of only blanks turns the switch on and types nothing, to get "Quanti ne
            // togli?".
            if (!quanti.trimmed().isEmpty())
                Venue::type(qty, quanti);
        }
        Venue::click(sheet, QStringLiteral("etichettaSalva"));
        // The three per-field error labels are joined with "|" so one data column covers all of
        // them: "||" means no error anywhere.
        const QString shown = QStringList{sheet->findChild<QLabel *>(QStringLiteral("etichettaNomeErrore"))->text(),
                                          sheet->findChild<QLabel *>(QStringLiteral("etichettaGiorniErrore"))->text(),
                                          sheet->findChild<QLabel *>(QStringLiteral("etichettaQuantiErrore"))->text()}
                                  .join(u'|');
        QCOMPARE(shown, errori);
        const bool valid = errori == QLatin1String("||");
        // Waits for the save to end before counting, so a valid form's POST has been sent. An
        // invalid form must send none.
        QVERIFY(waitFor([&] { return !sheet->salvando(); }));
        QCOMPARE(v.app.requests(QStringLiteral("POST"), kLabels), valid ? 1 : 0);
        if (valid)
            QVERIFY(waitFor([sheet] {
                return sheet->findChild<RigaErrore *>(QStringLiteral("etichettaErrore"))->message() == QLatin1String("Non salvata: Rifiutata.");
            }));
    }

    // Saved with print: the request, the name learned once, the printed label and the counters.
    void save_sendsLearnsPrintsAndCloses()
    {
        Venue v;
        std::optional<bool> result;
        // Linked to Uova: the origin line shows the batch and its expiry. No days are typed, so
        // the form's 3 days give the 13th (the 10th + 3) in the preview.
        NuovaEtichettaSheet *sheet = v.open(QStringLiteral("apertura"), Origine::da(v.item(2)), &result);
        QVERIFY(sheet);
        QCOMPARE(sheet->findChild<QLabel *>(QStringLiteral("etichettaOrigineTesto"))->text(),
                 QStringLiteral("Uova · lotto U9 · scade il 20/05/2026"));
        Venue::type(sheet->findChild<QLineEdit *>(QStringLiteral("etichettaNome")), QStringLiteral("Uova sode"));
        Venue::type(sheet->findChild<QLineEdit *>(QStringLiteral("etichettaQuanti")), QStringLiteral("2"));
        Venue::type(sheet->findChild<QLineEdit *>(QStringLiteral("etichettaNote")), QStringLiteral(" per il buffet "));
        QCOMPARE(sheet->findChild<QLabel *>(QStringLiteral("etichettaScadenza"))->text(), QStringLiteral("Scadenza: 13/05/2026"));
        // Both counters are read before the save and must each rise by exactly one.
        const int data = v.app.scope().dataRefresh().value();
        const int attivita = v.app.scope().attivitaRefresh().value();
        // "Salva e stampa": one POST of the label, one PUT of the learned name and days, one print
        // with as many copies as pieces taken.
        Venue::click(sheet, QStringLiteral("etichettaSalvaStampa"));
        QVERIFY(waitFor([&result] { return result.has_value(); }));
        QVERIFY(*result);
        QCOMPARE(v.app.snack(), QStringLiteral("Etichetta stampata · ne restano 2 pz"));

        const auto saved = v.app.server().received(QStringLiteral("POST"), kLabels);
        QCOMPARE(saved.size(), 1);
        // The notes are sent trimmed, the start is in UTC, and the taken quantity goes out as
        // usa_quantita next to the origin's id.
        QCOMPARE(saved.first().jsonObject(), row(R"({"type": "apertura", "name": "Uova sode", "days": 3,
            "start_date": "2026-05-10T07:30:00.000Z", "notes": "per il buffet", "expiry_item_id": 2, "usa_quantita": 2})"));
        const auto learned = v.app.server().received(QStringLiteral("PUT"), kDefaults);
        QCOMPARE(learned.size(), 1);
        QCOMPARE(learned.first().jsonObject(), row(R"({"type": "apertura", "name": "Uova sode", "days": 3})"));
        const auto printed = v.app.server().received(QStringLiteral("POST"), kCustom);
        QCOMPARE(printed.size(), 1);
        QCOMPARE(printed.first().jsonObject(), row(R"({"title": "APERTO Uova sode", "copies": 2,
            "body": "Data: 10/05/2026 09:30\nScadenza: 13/05/2026\nLotto: U9\nNote: per il buffet"})"));
        QCOMPARE(v.app.scope().dataRefresh().value(), data + 1);
        QCOMPARE(v.app.scope().attivitaRefresh().value(), attivita + 1);

        // A name the catalogue knows is not stored again; without print nothing is printed.
        result.reset();
        // A second sheet in the same Venue, with no origin.
        sheet = v.open(QStringLiteral("apertura"), std::nullopt, &result);
        // "PANNA " matches the catalogue's Panna despite case and the trailing blank, so its 3
        // days are filled in.
        Venue::type(sheet->findChild<QLineEdit *>(QStringLiteral("etichettaNome")), QStringLiteral("PANNA "));
        QCOMPARE(sheet->findChild<QLineEdit *>(QStringLiteral("etichettaGiorni"))->text(), QStringLiteral("3"));
        Venue::click(sheet, QStringLiteral("etichettaSalva"));
        QVERIFY(waitFor([&result] { return result.has_value(); }));
        QCOMPARE(v.app.snack(), QStringLiteral("Etichetta salvata"));
        // The counts stay at 1, so both requests are still the first sheet's: a known name is not
        // learned again, and a plain save prints nothing.
        QCOMPARE(v.app.requests(QStringLiteral("PUT"), kDefaults), 1);
        QCOMPARE(v.app.requests(QStringLiteral("POST"), kCustom), 1);
    }

    // A failed print never undoes the label: the sheet closes as saved and says how to reprint.
    void save_printFailureKeepsTheLabel()
    {
        Venue v;
        devserver::DevServer::Scripted jam;
        jam.status = 500;
        jam.body = QJsonObject{{QStringLiteral("error"), QStringLiteral("Carta finita.")}};
        v.app.server().script(QStringLiteral("POST"), kCustom, jam);
        std::optional<bool> result;
        // No origin; the name is passed in as the sheet's starting value.
        NuovaEtichettaSheet *sheet = v.open(QStringLiteral("scongelamento"), std::nullopt, &result, QStringLiteral("Pesce spada"));
        Venue::click(sheet, QStringLiteral("etichettaSalvaStampa"));
        QVERIFY(waitFor([&result] { return result.has_value(); }));
        // The scripted 500 is on printing only, so the label's POST went through and the sheet
        // answers true.
        QVERIFY(*result);
        QCOMPARE(v.app.snack(), QStringLiteral("Etichetta salvata, ma non stampata (ristampala dal calendario): Carta finita."));
        QCOMPARE(v.app.requests(QStringLiteral("POST"), kLabels), 1);
    }

    // A printer that is not connected: the sheet closes as saved before the error shows, and the
    // way to the printer page leads to a page seen at once.
    void save_printFailureClosesTheSheetFirst()
    {
        Venue v;
        devserver::DevServer::Scripted scollegata;
        scollegata.status = 409;
        // A 409 carrying this code leads to the printer connection dialog, not a snack.
        scollegata.body = QJsonObject{{QStringLiteral("code"), QStringLiteral("STAMPANTE_SCOLLEGATA")},
                                      {QStringLiteral("error"), QStringLiteral("La stampante di rete non è raggiungibile.")}};
        v.app.server().script(QStringLiteral("POST"), kCustom, scollegata);
        std::optional<bool> result;
        NuovaEtichettaSheet *sheet = v.open(QStringLiteral("scongelamento"), std::nullopt, &result, QStringLiteral("Pesce spada"));
        Venue::click(sheet, QStringLiteral("etichettaSalvaStampa"));
        QDialog *dialog = v.dialog(QStringLiteral("collegaStampanteDialog"));
        QVERIFY(dialog && dialog->isVisible());
        QVERIFY(waitFor([&result] { return result.has_value() && *result; }));
        // By the time the dialog is up, no bottom sheet is left visible.
        for (BottomSheet *b : v.app.window.findChildren<BottomSheet *>())
            QVERIFY(!b->isVisible());
        dialog->findChild<QPushButton *>(QStringLiteral("collegaImpostazioni"))->click();
        QWidget *page = nullptr;
        QVERIFY(waitFor([&] { return (page = v.app.window.findChild<QWidget *>(QStringLiteral("ImpostazioniStampantePage"))) != nullptr
                                     && page->isVisible(); }));
        // The widget at the page's centre must be the page or one of its children, so nothing is
        // left covering the printer page.
        QWidget *alCentro = v.app.window.childAt(page->mapTo(&v.app.window, page->rect().center()));
        QVERIFY(alCentro && (alCentro == page || page->isAncestorOf(alCentro)));
    }

    // A dismissal asks "Uscire senza salvare?" once something was typed; untouched, it just closes.
    void sheet_asksBeforeDroppingWhatWasTyped_data()
    {
        QTest::addColumn<QString>("campo");
        QTest::newRow("nothing typed") << QString();
        QTest::newRow("a name") << "etichettaNome";
        QTest::newRow("a note") << "etichettaNote";
        QTest::newRow("the days") << "etichettaGiorni";
    }
    void sheet_asksBeforeDroppingWhatWasTyped()
    {
        QFETCH(QString, campo);
        Venue v;
        std::optional<bool> result;
        NuovaEtichettaSheet *sheet = v.open(QStringLiteral("apertura"), std::nullopt, &result);
        if (!campo.isEmpty())
            Venue::type(sheet->findChild<QLineEdit *>(campo), QStringLiteral("5"));
        // Closes the overlay the way an outside dismissal does, leaving the sheet to decide
        // whether to ask first.
        BottomSheet::of(sheet)->dismiss();
        settle();
        // Untouched: it closes at once and answers false.
        if (campo.isEmpty()) {
            QVERIFY(waitFor([&result] { return result.has_value(); }));
            QVERIFY(!*result);
            return;
        }
        QDialog *conferma = v.dialog(QStringLiteral("confermaDialog"));
        QVERIFY(conferma && conferma->isVisible());
        QVERIFY(!result.has_value());
        // Confirming the exit drops the form: the answer is false and no label is posted.
        conferma->findChild<QAbstractButton *>(QStringLiteral("confermaOk"))->click();
        QVERIFY(waitFor([&result] { return result.has_value(); }));
        QVERIFY(!*result);
        QCOMPARE(v.app.requests(QStringLiteral("POST"), kLabels), 0);
    }

    void save_dismissedMeanwhileStillRefreshes()
    {
        Venue v;
        devserver::DevServer::Scripted slow;
        slow.delayMs = 400;
        // Answers the first POST only (times = 1), after 400 ms, which leaves time to dismiss the
        // sheet while it is saving.
        slow.body = QJsonObject{{QStringLiteral("ok"), true},
                                {QStringLiteral("label"), row(R"({"id": 9, "type": "apertura", "name": "Latte",
                                    "start_date": "2026-05-10T09:30:00+02:00", "expiry_date": "2026-05-13",
                                    "created_at": "2026-05-10T09:30:00+02:00"})")}};
        slow.times = 1;
        v.app.server().script(QStringLiteral("POST"), kLabels, slow);
        std::optional<bool> result;
        NuovaEtichettaSheet *sheet = v.open(QStringLiteral("apertura"), std::nullopt, &result, QStringLiteral("Latte"));
        const int data = v.app.scope().dataRefresh().value();
        Venue::click(sheet, QStringLiteral("etichettaSalva"));
        QVERIFY(sheet->salvando());
        BottomSheet::of(sheet)->dismiss();
        // Dismissed mid-save, the sheet answers false, yet the refresh counter still rises once
        // the delayed answer arrives.
        QVERIFY(waitFor([&result] { return result.has_value(); }));
        QVERIFY(!*result);
        QVERIFY(waitFor([&] { return v.app.scope().dataRefresh().value() == data + 1; }));
    }

    void save_keepsTheFocusInsideTheSheet_data()
    {
        QTest::addColumn<QString>("bottone");
        QTest::newRow("salva") << "etichettaSalva";
        QTest::newRow("salva e stampa") << "etichettaSalvaStampa";
    }
    // Both buttons go off while saving: the keyboard stays in the sheet, not on the page behind
    // it, and a failed save hands the focus back to the button pressed.
    void save_keepsTheFocusInsideTheSheet()
    {
        QFETCH(QString, bottone);
        Venue v;
        // With the window active, QApplication::focusWidget() reports the focused widget. It
        // returns null while no window of the application is active.
        QApplication::setActiveWindow(&v.app.window);
        devserver::DevServer::Scripted refused;
        refused.status = 400;
        // The delay keeps the sheet saving long enough to see where the focus went before the
        // refusal arrives.
        refused.delayMs = 300;
        refused.body = QJsonObject{{QStringLiteral("error"), QStringLiteral("Rifiutata.")}};
        v.app.server().script(QStringLiteral("POST"), kLabels, refused);
        NuovaEtichettaSheet *sheet = v.open(QStringLiteral("apertura"), std::nullopt, nullptr, QStringLiteral("Latte"));
        QVERIFY(sheet);
        auto *button = sheet->findChild<QPushButton *>(bottone);
        button->setFocus(Qt::TabFocusReason);
        QVERIFY(button->hasFocus());
        // Space presses a focused QPushButton, which is the keyboard path to saving.
        QTest::keyClick(button, Qt::Key_Space);
        QVERIFY(sheet->salvando());
        QWidget *focus = QApplication::focusWidget();
        BottomSheet *overlay = BottomSheet::of(sheet);
        // On failure the message names the focused widget, or "nessuno" when there is none.
        QVERIFY2(focus && (focus == overlay || overlay->isAncestorOf(focus)), focus ? qPrintable(focus->objectName()) : "nessuno");
        QVERIFY(waitFor([sheet] { return !sheet->salvando(); }));
        QCOMPARE(QApplication::focusWidget(), button);
    }

    // "Data inizio"'s picker cancelled: the keyboard is back on the field, and Escape closes the
    // untouched sheet.
    void startDatePickerCancelled_escapeStillCloses()
    {
        Venue v;
        QApplication::setActiveWindow(&v.app.window);
        std::optional<bool> result;
        NuovaEtichettaSheet *sheet = v.open(QStringLiteral("apertura"), std::nullopt, &result);
        QVERIFY(sheet);
        auto *data = sheet->findChild<QWidget *>(QStringLiteral("etichettaData"));
        // Clicking the date field opens the start date's picker dialog.
        QTest::mouseClick(data, Qt::LeftButton);
        QDialog *picker = v.dialog(QStringLiteral("datePickerDialog"));
        QVERIFY(picker);
        QTest::mouseClick(picker->findChild<QPushButton *>(QStringLiteral("pickerAnnulla")), Qt::LeftButton);
        // QTRY_COMPARE polls until the focus is back on the field or the macro's timeout expires.
        QTRY_COMPARE(v.app.window.focusWidget(), data);
        // The window is active again, as it is once a dialog over it closes.
        QApplication::setActiveWindow(&v.app.window);
        QTRY_COMPARE(QApplication::focusWidget(), data);
        settle();
        QCOMPARE(QApplication::focusWidget(), data);
        // Escape on the untouched sheet closes it with a false answer.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(waitFor([&result] { return result.has_value(); }));
        QVERIFY(!*result);
    }

    void suggestions_chooseAStockProductOrACatalogueEntry()
    {
        Venue v;
        QApplication::setActiveWindow(&v.app.window);
        NuovaEtichettaSheet *sheet = v.open(QStringLiteral("apertura"));
        auto *name = sheet->findChild<QLineEdit *>(QStringLiteral("etichettaNome"));
        auto *days = sheet->findChild<QLineEdit *>(QStringLiteral("etichettaGiorni"));
        // The form opens on its name: the first keys typed go there.
        QVERIFY(waitFor([name] { return name->hasFocus(); }));
        // The stock's Mozzarella comes first and carries the product. The catalogue's Mozzarella
        // comes last, with the days it suggests.
        Venue::type(name, QStringLiteral("mozz"));
        QVERIFY(waitFor([sheet] { return !sheet->opzioni().isEmpty(); }));
        QCOMPARE(sheet->opzioni().first().nome, QStringLiteral("Mozzarella"));
        QVERIFY(sheet->opzioni().first().prodotto);
        QCOMPARE(sheet->opzioni().last().giorni, std::optional<qint64>(2)); // the catalogue's Mozzarella
        // Escape closes the list, not the sheet with what was typed in it.
        const QPointer<NuovaEtichettaSheet> aperto(sheet);
        QTest::keyClick(name, Qt::Key_Escape);
        settle();
        QVERIFY(aperto && aperto->isVisible());
        QVERIFY(sheet->opzioni().isEmpty());
        // Deleting and retyping the last letter opens the list again after Escape closed it.
        QTest::keyClick(name, Qt::Key_Backspace);
        QTest::keyClicks(name, QStringLiteral("z"));
        QVERIFY(waitFor([sheet] { return !sheet->opzioni().isEmpty(); }));
        // Down and Return pick the first option, the stock product, which links item 1 as the
        // origin.
        QTest::keyClick(name, Qt::Key_Down);
        QTest::keyClick(name, Qt::Key_Return);
        settle();
        QCOMPARE(name->text(), QStringLiteral("Mozzarella"));
        QVERIFY(sheet->origine());
        QCOMPARE(sheet->origine()->id, qint64(1));
        QCOMPARE(days->text(), QStringLiteral("2")); // from the catalogue, not fixed
        auto *preview = sheet->findChild<QLabel *>(QStringLiteral("etichettaScadenza"));
        // Two days from the 10th land exactly on the product's expiry, so no cap is mentioned. 5
        // days would pass it, so the preview then holds at the 12th and says so.
        QCOMPARE(preview->text(), QStringLiteral("Scadenza: 12/05/2026")); // the product's own day is not capped
        Venue::type(days, QStringLiteral("5"));
        QCOMPARE(preview->text(), QStringLiteral("Scadenza: 12/05/2026 — non oltre la scadenza del prodotto"));
        Venue::click(sheet, QStringLiteral("etichettaSlega"));
        QVERIFY(!sheet->origine());
        QVERIFY(!sheet->findChild<QWidget *>(QStringLiteral("etichettaUso"))->isVisible());
        // Unlinked, the quantity row disappears and the 5 days count freely: 15th.
        QCOMPARE(preview->text(), QStringLiteral("Scadenza: 15/05/2026"));
        // Days typed by hand stay, whatever name comes next.
        Venue::type(name, QStringLiteral("Panna"));
        QCOMPARE(days->text(), QStringLiteral("5"));
    }

    // The label saved and printed expires on the day the preview shows; the days remembered for
    // the name are those chosen. A product already past its expiry gets no label at all.
    void save_expiresOnThePreviewsDay_data()
    {
        // Every row types 10 days from the 10th. With the product expiring on the 12th, 2 days are
        // sent and the 12th stored; on the 10th, 0 days; on a later day, all 10 days and the 20th.
        // A product already expired refuses to save, and the -1 in giorniInviati is never read.
        QTest::addColumn<QString>("scadenzaOrigine");
        QTest::addColumn<QString>("anteprima");
        QTest::addColumn<QString>("errore"); // under the origin; none when saved
        QTest::addColumn<int>("giorniInviati");
        QTest::addColumn<QString>("scadenzaSalvata");
        const QString tenuta = QStringLiteral(" — non oltre la scadenza del prodotto");
        QTest::newRow("held to the product's expiry") << "2026-05-12" << "Scadenza: 12/05/2026" + tenuta << "" << 2 << "2026-05-12";
        QTest::newRow("expires today") << "2026-05-10" << "Scadenza: 10/05/2026" + tenuta << "" << 0 << "2026-05-10";
        QTest::newRow("product later") << "2026-06-30" << "Scadenza: 20/05/2026" << "" << 10 << "2026-05-20";
        QTest::newRow("product expired yesterday") << "2026-05-09" << "Scadenza: 09/05/2026" + tenuta
                                                   << "Il prodotto è scaduto il 09/05/2026" << -1 << "";
    }
    void save_expiresOnThePreviewsDay()
    {
        QFETCH(QString, scadenzaOrigine);
        QFETCH(QString, errore);
        QFETCH(int, giorniInviati);
        QFETCH(QString, scadenzaSalvata);
        std::optional<bool> result; // outlives the sheet, which answers into it
        Venue v;
        // Id 9 is free after the three seeded items.
        NuovaEtichettaSheet *sheet = v.open(QStringLiteral("apertura"), Origine::da(v.aggiungi(9, QStringLiteral("Mascarpone"), scadenzaOrigine)),
                                            &result);
        QVERIFY(sheet);
        Venue::type(sheet->findChild<QLineEdit *>(QStringLiteral("etichettaGiorni")), QStringLiteral("10"));
        QTEST(sheet->findChild<QLabel *>(QStringLiteral("etichettaScadenza"))->text(), "anteprima");
        // A save that goes through closes the sheet: what is read of it is taken before.
        auto *sottoOrigine = sheet->findChild<QLabel *>(QStringLiteral("etichettaOrigineErrore"));
        Venue::click(sheet, QStringLiteral("etichettaSalvaStampa"));
        if (!errore.isEmpty()) {
            QCOMPARE(sottoOrigine->text(), errore);
            QVERIFY(sottoOrigine->isVisible());
            // A refusal found while checking the form starts no save and leaves the sheet open
            // without an answer.
            QVERIFY(!sheet->salvando());
            QCOMPARE(v.app.requests(QStringLiteral("POST"), kLabels), 0);
            QVERIFY(!result.has_value());
            // Unlinked from the product, it is a label like any other.
            Venue::click(sheet, QStringLiteral("etichettaSlega"));
            QVERIFY(!sottoOrigine->isVisible());
            // Closing the sheet with the data changed may raise the confirmation dialog. The test
            // ends here without answering it.
            BottomSheet::of(sheet)->dismiss();
            return;
        }
        QVERIFY(waitFor([&result] { return result.has_value(); }));
        QVERIFY(*result);
        const auto saved = v.app.server().received(QStringLiteral("POST"), kLabels);
        QCOMPARE(saved.size(), 1);
        // The days sent are the capped days, while the learned pair keeps the 10 typed.
        QCOMPARE(saved.first().jsonObject().value(QStringLiteral("days")).toInt(), giorniInviati);
        const QList<QuickLabel> etichette = await(v.app.haccp().listQuickLabels());
        const auto mascarpone = std::find_if(etichette.begin(), etichette.end(), [](const QuickLabel &l) {
            return l.name == QLatin1String("Mascarpone");
        });
        QVERIFY(mascarpone != etichette.end());
        // The expiry is read back through the API's label list, found by name, as the screens
        // would show it.
        QCOMPARE(mascarpone->expiryDate, QDate::fromString(scadenzaSalvata, Qt::ISODate));
        const auto printed = v.app.server().received(QStringLiteral("POST"), kCustom);
        QCOMPARE(printed.size(), 1);
        // The printed body carries the same expiry day as the stored label, in the dd/MM/yyyy form
        // the preview uses.
        QVERIFY(printed.first().jsonObject().value(QStringLiteral("body")).toString().contains(
            QStringLiteral("Scadenza: ") + QDate::fromString(scadenzaSalvata, Qt::ISODate).toString(QStringLiteral("dd/MM/yyyy"))));
        // Remembered with the days chosen, whatever this product allowed.
        const auto learned = v.app.server().received(QStringLiteral("PUT"), kDefaults);
        QCOMPARE(learned.size(), 1);
        QCOMPARE(learned.first().jsonObject().value(QStringLiteral("days")).toInt(), 10);
    }

    // Names from outside show as written: the origin in the sheet and the blast-chilling chooser.
    void originNames_showMarkupAsText()
    {
        Venue v;
        const QString nome = QStringLiteral("<b>Pasta</b> & <i>co</i>");
        const Origine origine = Origine::da(v.aggiungi(9, nome, QStringLiteral("2026-05-20")));
        NuovaEtichettaSheet *sheet = v.open(QStringLiteral("apertura"), origine);
        QVERIFY(sheet);
        auto *testo = sheet->findChild<QLabel *>(QStringLiteral("etichettaOrigineTesto"));
        QCOMPARE(testo->text(), nome + QStringLiteral(" · scade il 20/05/2026"));
        // Plain text, so the tags and "&" show as written instead of being rendered.
        QCOMPARE(testo->textFormat(), Qt::PlainText);
        BottomSheet::of(sheet)->dismiss();
        settle();

        // Opens the blast-chilling chooser for the same origin, whose title carries the product
        // name.
        spawn(scegliAbbattimento(v.app.app, origine));
        QWidget *scelta = nullptr;
        QVERIFY(waitFor([&] { return (scelta = v.app.visible(QStringLiteral("sceltaAbbattimento"))) != nullptr; }));
        auto *titolo = scelta->findChild<QLabel *>(QStringLiteral("sceltaAbbattimentoTitolo"));
        QCOMPARE(titolo->text(), QStringLiteral("Abbattimento: ") + nome);
        QCOMPARE(titolo->textFormat(), Qt::PlainText);
        BottomSheet::of(scelta)->dismiss();
        settle();
    }

    void rows_consumedWithUndoAndRemovedWithoutFractions()
    {
        Venue v;
        QApplication::setActiveWindow(&v.app.window);
        // Two active labels: Pollo (expired) then Panna.
        const QList<RigaEtichetta *> rows = v.rows();
        QCOMPARE(rows.size(), 2);
        RigaEtichetta *pollo = rows.at(0); // expired yesterday
        RigaEtichetta *panna = rows.at(1);
        QCOMPARE(pollo->testoStato(), QStringLiteral("Scaduto"));
        // The origin line joins the source name and its lot; an unlinked label has none.
        QCOMPARE(pollo->testoOrigine(), QStringLiteral("da Mozzarella · lotto L24"));
        QCOMPARE(panna->testoStato(), QStringLiteral("Valido (5 gg)"));
        QCOMPARE(panna->testoOrigine(), QString());

        Venue::press(panna, RigaEtichetta::Azione::Consumato);
        QVERIFY(waitFor([&v] { return v.app.snack() == QLatin1String("Segnata come consumata"); }));
        // Read straight from the store, since the API list only carries active labels.
        QCOMPARE(v.status(1), QStringLiteral("consumed"));
        auto *undo = v.app.visible<QAbstractButton>(QStringLiteral("appSnackAction"));
        QVERIFY(undo);
        QCOMPARE(undo->text(), QStringLiteral("Annulla"));
        QTest::mouseClick(undo, Qt::LeftButton);
        // Two PUTs on label 1: the consumption and then its undo.
        QVERIFY(waitFor([&v] { return v.app.requests(QStringLiteral("PUT"), QStringLiteral("/haccp/quick-labels/1")) == 2; }));
        QVERIFY(waitFor([&v] { return v.status(1) == QLatin1String("active"); }));

        // Past its day: asked first; "Toglilo" leads to the removal, with "Scaduto" chosen.
        Venue::press(pollo, RigaEtichetta::Azione::Consumato);
        QDialog *asked = v.dialog(QStringLiteral("usatoPrimaDialog"));
        QVERIFY(asked);
        Venue::click(asked, QStringLiteral("usatoPrimaTogli"));
        RemoveSheet *sheet = nullptr;
        QVERIFY(waitFor([&] {
            sheet = v.app.visible<RemoveSheet>(QStringLiteral("RemoveSheet"));
            return sheet != nullptr;
        }));
        QCOMPARE(sheet->findChild<QLabel *>(QStringLiteral("rimozioneTitolo"))->text(), QStringLiteral("Togli etichetta"));
        // The removal sheet for a label has no cascade option, and the body sent has no cascade
        // field.
        QVERIFY(!sheet->findChild<QCheckBox *>(QStringLiteral("rimozioneCascata")));
        Venue::click(sheet, QStringLiteral("rimozioneConferma"));
        QVERIFY(waitFor([&v] { return v.app.snack() == QLatin1String("Etichetta tolta"); }));
        const auto put = v.app.server().received(QStringLiteral("PUT"), QStringLiteral("/haccp/quick-labels/2"));
        QCOMPARE(put.size(), 1);
        // The reason "expired" is preselected for an expired label. Empty notes go out as "" and a
        // non-conformity is requested.
        QCOMPARE(put.first().jsonObject(), row(R"({"status": "removed", "removal_reason": "expired", "notes": "", "create_nc": true})"));
    }

    // A 300-character name, with or without blanks, is cut or wrapped: the window keeps its width.
    void longNames_neverWidenTheWindow_data()
    {
        QTest::addColumn<QString>("nome");
        QTest::newRow("one word") << QString(300, u'M');
        QTest::newRow("words") << QStringLiteral("Mozzarella di bufala campana ").repeated(11).left(300);
    }
    void longNames_neverWidenTheWindow()
    {
        QFETCH(QString, nome);
        Venue v({900, 700});
        QApplication::setActiveWindow(&v.app.window);
        const int larga = v.app.window.width();
        devserver::Store &store = v.app.server().store();
        auto &labels = store.table(QStringLiteral("quick_labels"));
        // Copies label 2 (expired, linked) without its id, so inserting it gives a new row. The
        // name, origin name and lot are all 300 characters long. The dereference relies on label 2
        // being seeded.
        QJsonObject lunga = *labels.find(2);
        lunga.remove(QStringLiteral("id"));
        lunga.insert(QStringLiteral("name"), nome);
        lunga.insert(QStringLiteral("origine_nome"), nome);
        lunga.insert(QStringLiteral("origine_lotto"), nome);
        labels.insert(lunga);
        const QList<RigaEtichetta *> rows = v.rows();
        QCOMPARE(rows.size(), 3);
        settle();
        // After layout the window is as wide as before, and no row is wider than it.
        QCOMPARE(v.app.window.width(), larga);
        for (RigaEtichetta *r : rows)
            QVERIFY(r->width() <= larga);

        const Origine origine = Origine::da(v.aggiungi(9, nome, QStringLiteral("2026-05-20")));
        NuovaEtichettaSheet *sheet = v.open(QStringLiteral("apertura"), origine);
        QVERIFY(sheet);
        settle();
        QCOMPARE(v.app.window.width(), larga);
        // The sheet showing that name as its origin fits in the window too.
        QVERIFY(sheet->width() <= larga);
        BottomSheet::of(sheet)->dismiss();
        settle();

        spawn(scegliAbbattimento(v.app.app, origine));
        QWidget *scelta = nullptr;
        QVERIFY(waitFor([&] { return (scelta = v.app.visible(QStringLiteral("sceltaAbbattimento"))) != nullptr; }));
        settle();
        QCOMPARE(v.app.window.width(), larga);
        QVERIFY(scelta->width() <= larga);
        BottomSheet::of(scelta)->dismiss();
        settle();
    }

    // "Consumato" and "Togli" write the label once: while the answer is awaited both are off and
    // a second press sends nothing.
    void rows_oneWriteAtATime_data()
    {
        // Pollo is used for removal because its Togli action is the direct one; Panna's Consumato
        // skips the expiry question.
        QTest::addColumn<int>("riga"); // 0 Pollo (expired), 1 Panna
        QTest::addColumn<int>("azione");
        QTest::newRow("consumed") << 1 << int(RigaEtichetta::Azione::Consumato);
        QTest::newRow("removed") << 0 << int(RigaEtichetta::Azione::Togli);
    }
    void rows_oneWriteAtATime()
    {
        QFETCH(int, riga);
        QFETCH(int, azione);
        Venue v;
        QApplication::setActiveWindow(&v.app.window);
        RigaEtichetta *r = v.rows().at(riga);
        // Each label is written through its own path, made from its id.
        const QString path = kLabels + u'/' + QString::number(r->etichetta().id);
        QJsonObject label = row(R"({"type": "apertura", "name": "Panna", "start_date": "2026-05-10T08:00:00+02:00",
            "expiry_date": "2026-05-15", "status": "consumed"})");
        label.insert(QStringLiteral("id"), r->etichetta().id);
        // A scripted success answer for this label's PUT that returns the label as consumed.
        v.app.server().script(QStringLiteral("PUT"), path, answer(200, QJsonObject{{QStringLiteral("ok"), true}, {QStringLiteral("label"), label}}, 1, -1));
        const auto a = RigaEtichetta::Azione(azione);
        Venue::press(r, a);
        if (a == RigaEtichetta::Azione::Togli) {
            RemoveSheet *sheet = nullptr;
            QVERIFY(waitFor([&] { return (sheet = v.app.visible<RemoveSheet>(QStringLiteral("RemoveSheet"))) != nullptr; }));
            Venue::click(sheet, QStringLiteral("rimozioneConferma"));
        }
        // Once the write has been received, both writing actions are off, while Ristampa, which
        // does not write the label, stays on.
        QVERIFY(waitFor([&] { return v.app.requests(QStringLiteral("PUT"), path) == 1; }));
        QVERIFY(!r->abilitata(RigaEtichetta::Azione::Consumato));
        QVERIFY(!r->abilitata(RigaEtichetta::Azione::Togli));
        QVERIFY(r->abilitata(RigaEtichetta::Azione::Ristampa));
        // Pressing both again and pressing Return must not open the removal sheet or the expiry
        // question, nor send a second PUT.
        Venue::press(r, RigaEtichetta::Azione::Consumato);
        Venue::press(r, RigaEtichetta::Azione::Togli);
        QTest::keyClick(r, Qt::Key_Return);
        settle();
        QVERIFY(!v.app.visible<RemoveSheet>(QStringLiteral("RemoveSheet")));
        QVERIFY(!v.app.window.findChild<QDialog *>(QStringLiteral("usatoPrimaDialog")));
        QCOMPARE(v.app.requests(QStringLiteral("PUT"), path), 1);
    }

    // A refused write says so behind its prefix, and nothing is refreshed.
    void rows_failuresShowTheirPrefix_data()
    {
        QTest::addColumn<int>("riga");
        QTest::addColumn<int>("azione");
        // For undo, the consumption is left to succeed and only the undo is refused.
        QTest::addColumn<bool>("annulla"); // the consumption goes through, its undo is refused
        QTest::addColumn<QString>("snack");
        QTest::newRow("consumed") << 1 << int(RigaEtichetta::Azione::Consumato) << false << "Non salvato: Guasto.";
        QTest::newRow("undo") << 1 << int(RigaEtichetta::Azione::Consumato) << true << "Non annullato: Guasto.";
        QTest::newRow("removed") << 0 << int(RigaEtichetta::Azione::Togli) << false << "Non tolta: Guasto.";
    }
    void rows_failuresShowTheirPrefix()
    {
        QFETCH(int, riga);
        QFETCH(int, azione);
        QFETCH(bool, annulla);
        Venue v;
        QApplication::setActiveWindow(&v.app.window);
        RigaEtichetta *r = v.rows().at(riga);
        const QString path = kLabels + u'/' + QString::number(r->etichetta().id);
        // Scripted before the action for a direct failure. For undo it is scripted only after
        // "Segnata come consumata", so the first PUT still succeeds.
        const auto guasto = answer(500, QJsonObject{{QStringLiteral("error"), QStringLiteral("Guasto.")}});
        if (!annulla)
            v.app.server().script(QStringLiteral("PUT"), path, guasto);
        const int data = v.app.scope().dataRefresh().value();
        Venue::press(r, RigaEtichetta::Azione(azione));
        if (RigaEtichetta::Azione(azione) == RigaEtichetta::Azione::Togli) {
            RemoveSheet *sheet = nullptr;
            QVERIFY(waitFor([&] { return (sheet = v.app.visible<RemoveSheet>(QStringLiteral("RemoveSheet"))) != nullptr; }));
            Venue::click(sheet, QStringLiteral("rimozioneConferma"));
        }
        if (annulla) {
            QVERIFY(waitFor([&v] { return v.app.snack() == QLatin1String("Segnata come consumata"); }));
            v.app.server().script(QStringLiteral("PUT"), path, guasto);
            QTest::mouseClick(v.app.visible<QAbstractButton>(QStringLiteral("appSnackAction")), Qt::LeftButton);
            QVERIFY(waitFor([&] { return v.app.requests(QStringLiteral("PUT"), path) == 2; }));
        }
        // Waits for any failure snack and then compares it whole, so a wrong prefix fails the
        // comparison instead of timing out.
        QVERIFY(waitFor([&v] { return v.app.snack().startsWith(QLatin1String("Non ")); }));
        QTEST(v.app.snack(), "snack");
        QVERIFY(v.app.snackIsError());
        // The counter rises only for the consumption that went through. A refused write refreshes
        // nothing and leaves the stored status as it was.
        QCOMPARE(v.app.scope().dataRefresh().value(), data + (annulla ? 1 : 0));
        QCOMPARE(v.status(r->etichetta().id), annulla ? QStringLiteral("consumed") : QStringLiteral("active"));
    }

    // The origin link opens the card of the product the label was taken from.
    void rows_originLinkOpensTheProductCard()
    {
        Venue v;
        QApplication::setActiveWindow(&v.app.window);
        RigaEtichetta *pollo = v.rows().at(0);
        QVERIFY(pollo->azioni().contains(RigaEtichetta::Azione::Origine));
        Venue::press(pollo, RigaEtichetta::Azione::Origine);
        LotDetailScreen *scheda = nullptr;
        QVERIFY(waitFor([&] {
            for (auto *s : v.app.window.findChildren<LotDetailScreen *>()) {
                if (s->isVisible())
                    scheda = s;
            }
            return scheda != nullptr;
        }));
        // The origin card is loaded once, by the QR token the label carries.
        QCOMPARE(v.app.server().received(QStringLiteral("GET"), QStringLiteral("/haccp/expiry-items/qr/tokMozzarella")).size(), 1);
        // Without a token the link is drawn as text only.
        QuickLabel senza = pollo->etichetta();
        // The token is removed from a copy of the label; a row built from it offers no origin
        // action.
        senza.origineQr.reset();
        QVERIFY(!RigaEtichetta(senza, true).azioni().contains(RigaEtichetta::Azione::Origine));
    }

    void rows_reprintAsksThenPrintsOnce()
    {
        Venue v;
        QApplication::setActiveWindow(&v.app.window);
        // Rows without their origin line; Panna is still at index 1.
        RigaEtichetta *panna = v.rows(false).at(1);
        Venue::press(panna, RigaEtichetta::Azione::Ristampa);
        QDialog *d = v.dialog(QStringLiteral("ristampaDialog"));
        QVERIFY(d);
        // The confirmation shows the label's title and its expiry.
        QCOMPARE(d->findChild<QLabel *>(QStringLiteral("ristampaTesto"))->text(), QStringLiteral("APERTO Panna\nScadenza: 15/05/2026"));
        Venue::click(d, QStringLiteral("ristampaConferma"));
        QVERIFY(waitFor([&v] { return v.app.snack() == QLatin1String("Etichetta inviata in stampa"); }));
        const auto printed = v.app.server().received(QStringLiteral("POST"), kCustom);
        QCOMPARE(printed.size(), 1);
        // A reprint asks for one copy.
        QCOMPARE(printed.first().jsonObject().value(QStringLiteral("copies")).toInt(), 1);
        // Keyboard: the card takes the focus on its first button and moves along them.
        QApplication::setActiveWindow(&v.app.window);
        panna->setFocus(Qt::TabFocusReason);
        QVERIFY(waitFor([panna] { return panna->hasFocus(); }));
        // Focus set by Tab lands on the first action, Ristampa; Right moves to the next one,
        // Consumato.
        QCOMPARE(panna->focusAzione(), std::optional<RigaEtichetta::Azione>(RigaEtichetta::Azione::Ristampa));
        QTest::keyClick(panna, Qt::Key_Right);
        QCOMPARE(panna->focusAzione(), std::optional<RigaEtichetta::Azione>(RigaEtichetta::Azione::Consumato));
    }
};

QTEST_MAIN(TstEtichetteProcesso)
#include "tst_etichette_processo.moc"
