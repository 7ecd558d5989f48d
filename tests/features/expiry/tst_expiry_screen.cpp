/*
 * Tests the expiry screen in two layers. Data-driven slots call the pure helpers directly: day
 * keys, calendar grouping of portions, colours, filter chips, day lines, histogram heights and
 * summary shares. Scenario slots build a fresh StandInApp over a scripted dev server, seed its
 * store tables, fix the clock at 5 March 2025 10:00, route to "/expiry" and inspect visible
 * widgets by object name. Coroutines are started with spawn and their effects polled with waitFor
 * or the QTRY macros, never assumed complete. The helpers below build March 2025 items and labels,
 * open the screen, close sheets, find pages and judge whether a widget is truly seen or on top.
 */
#include "features/expiry/expiry_screen.h"
#include "features/expiry/add_expiry_sheet.h"
#include "features/expiry/item_card.h"
#include "features/expiry/riga_etichetta.h"
#include "features/printer/impostazioni_stampante_page.h"
#include "features/scanner/lot_detail_screen.h"
#include "core/router/app_router.h"
#include "features/expiry/lots_screen.h"
#include "features/expiry/scaduti_sheet.h"
#include "features/expiry/sintesi_tracciabilita.h"
#include "core/utils/async.h"
#include "support/daily_venue.h"
#include "support/standin_app.h"
#include "widgets/bottom_sheet.h"
#include "core/theme/app_theme.h"
#include "widgets/expiry_calendar.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QListView>
#include <QPushButton>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>

#include <QTest>

using namespace haccp;
using namespace haccp::test;

namespace {

// "id status day" or "id status day parent [parentName]": items dated March 2025.
ExpiryItem voce(qint64 id, int giorno, const char *status = "active", std::optional<qint64> padre = std::nullopt,
                const char *nome = nullptr, const char *nomePadre = nullptr)
{
    ExpiryItem item;
    item.id = id;
    // With no name given, the product is named "P" followed by its id, so voce(5, 8) is called
    // "P5".
    item.productName = nome ? QString::fromUtf8(nome) : QStringLiteral("P%1").arg(id);
    // The month is always March 2025, so giorno must be a valid March day; an out-of-range day
    // gives an invalid QDate.
    item.expiryDate = QDate(2025, 3, giorno);
    item.status = QString::fromUtf8(status);
    // Leaving padre empty makes a standalone item; giving an id makes the item a portion of that
    // parent, which is how the calendar cases below use it.
    item.parentItemId = padre;
    if (nomePadre)
        item.parentProductName = QString::fromUtf8(nomePadre);
    return item;
}

// Builds a quick label of the given type dated in March 2025; the default "active" status is the
// one chipFiltri counts, as the filtri slot checks.
QuickLabel etichetta(qint64 id, const char *tipo, int giorno, const char *status = "active")
{
    // Only id, type, date and status are set; every other field keeps its default.
    QuickLabel l;
    l.id = id;
    l.type = QString::fromUtf8(tipo);
    l.expiryDate = QDate(2025, 3, giorno);
    l.status = QString::fromUtf8(status);
    return l;
}

QJsonObject row(const char *json)
{
    // A malformed literal yields a null document, whose object() is empty, so a typo in a fixture
    // shows up as a row with no fields.
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// The venue's network printer cannot be reached: every label printed through the backend fails.
void stampanteScollegata(StandInApp &app)
{
    devserver::DevServer::Scripted scollegata;
    // Every POST to the expiry label endpoint gets this 409 with a code and an error text; the
    // slots that call this then expect the connect-printer dialog.
    scollegata.status = 409;
    scollegata.body = QJsonObject{{QStringLiteral("code"), QStringLiteral("STAMPANTE_SCOLLEGATA")},
                                  {QStringLiteral("error"), QStringLiteral("La stampante di rete non è raggiungibile.")}};
    // The script stays in force until clearScripts is called on the server.
    app.server().script(QStringLiteral("POST"), QStringLiteral("/print/label/expiry"), scollegata);
}

// The screen shown over the stand-in, with its first lists loaded.
ExpiryScreen *apriSchermo(StandInApp &app)
{
    // Navigates and then polls; if the screen never becomes visible within waitFor's timeout the
    // result is nullptr, so callers QVERIFY it.
    app.router().go(QStringLiteral("/expiry"));
    ExpiryScreen *screen = nullptr;
    // The assignment inside the lambda keeps the pointer from the last lookup, so on success
    // screen holds the visible instance.
    waitFor([&] { return (screen = app.visible<ExpiryScreen>(QStringLiteral("ExpiryScreen"))) != nullptr; });
    return screen;
}

// The cards of the day sheet open over the window.
ItemCardModel *modelloGiorno(StandInApp &app)
{
    QListView *view = nullptr;
    // Waits up to 5 s for the day sheet's "giornoLista" list, which only exists once showDay has
    // opened the sheet.
    waitFor([&] { return (view = app.visible<QListView>(QStringLiteral("giornoLista"))) != nullptr; }, 5000);
    // nullptr if the list never appears or its model is not an ItemCardModel.
    return view ? qobject_cast<ItemCardModel *>(view->model()) : nullptr;
}

void chiudiFogli(StandInApp &app)
{
    // Closes every bottom sheet, then waits until none is visible, so the next showDay or
    // modelloGiorno cannot pick up the previous sheet's list.
    for (BottomSheet *sheet : app.window.findChildren<BottomSheet *>())
        sheet->close();
    waitFor([&] {
        const auto sheets = app.window.findChildren<BottomSheet *>();
        return std::none_of(sheets.begin(), sheets.end(), [](BottomSheet *s) { return s->isVisible(); });
    }, 5000);
}

// Seen by a person: on screen at a real size, not covered by the edge of what holds it.
bool mostrato(QWidget *w)
{
    // isVisible stays true for a widget clipped away or squeezed to nothing; an empty
    // visibleRegion or zero height catches both.
    return w && w->isVisible() && w->height() > 0 && !w->visibleRegion().isEmpty();
}

QList<qint64> ids(const QList<ExpiryItem> &items)
{
    // Keeps the input order, so comparing these lists checks order as well as membership.
    QList<qint64> out;
    for (const auto &i : items)
        out.append(i.id);
    return out;
}

// The page is what a person sees: no sheet left over it, and the widget at its centre is its own.
bool inCima(StandInApp &app, QWidget *page)
{
    // A null or hidden page is never on top.
    if (!page || !page->isVisible())
        return false;
    const auto sheets = app.window.findChildren<BottomSheet *>();
    // Any visible sheet still covers the window, so the page does not count as seen yet.
    if (std::any_of(sheets.begin(), sheets.end(), [](BottomSheet *s) { return s->isVisible(); }))
        return false;
    // Hit-tests the page's centre in window coordinates; childAt returns the deepest widget there,
    // so the page is on top only if that widget is the page or one of its descendants and not
    // something stacked over it.
    QWidget *w = app.window.childAt(page->mapTo(&app.window, page->rect().center()));
    return w && (w == page || page->isAncestorOf(w));
}

template<typename T>
T *pagina(StandInApp &app)
{
    // Returns the first visible instance in findChildren order; hidden instances are skipped, and
    // nullptr means none is visible.
    for (T *p : app.window.findChildren<T *>())
        if (p->isVisible())
            return p;
    return nullptr;
}

} // namespace

// QTest runs each private slot as a test; a slot ending in "_data" supplies the rows for the slot
// of the same name without it.
class TstExpiryScreen : public QObject {
    Q_OBJECT
private slots:
    void giorno()
    {
        // giornoDi writes year, month and day without zero padding, so 7 March gives "2025-3-7";
        // the same form appears in every key below.
        QCOMPARE(giornoDi(QDate(2025, 3, 7)), QStringLiteral("2025-3-7"));
        QCOMPARE(giornoDi(QDate(2025, 12, 25)), QStringLiteral("2025-12-25"));
    }

    void calendario_data()
    {
        // Columns: the whole items and the portions passed in, the ids vociCalendario must list in
        // order, the groups as "name:ids" and the keys porzioniSciolte yields.
        QTest::addColumn<QList<ExpiryItem>>("interi");
        QTest::addColumn<QList<ExpiryItem>>("porzioni");
        QTest::addColumn<QList<qint64>>("voci");
        QTest::addColumn<QStringList>("gruppi"); // "name:id,id"
        QTest::addColumn<QStringList>("sciolte"); // keys

        // One consumed parent, id 1, on 10 March and named "Ragù", is shared by most rows.
        const QList<ExpiryItem> padre{voce(1, 10, "consumed", std::nullopt, "Ragù")};
        // Both portions fall on day 10 like their parent, so only item 1 is listed, with no group
        // and no loose key.
        QTest::newRow("portions on the parent's day hide behind it")
            << padre << QList<ExpiryItem>{voce(2, 10, "active", 1), voce(3, 10, "active", 1)} << QList<qint64>{1}
            << QStringList{} << QStringList{};
        // Portions 2 and 3 share day 12, away from the parent: they form group "Ragù:2,3" with key
        // "1|2025-3-12", and the parent is still listed on its own.
        QTest::newRow("two portions on another day form a group named by the parent")
            << padre << QList<ExpiryItem>{voce(2, 12, "active", 1), voce(3, 12, "active", 1)} << QList<qint64>{1}
            << QStringList{QStringLiteral("Ragù:2,3")} << QStringList{QStringLiteral("1|2025-3-12")};
        // One portion on day 4 is listed as an item itself, before the parent because 4 precedes
        // 10, yet it still yields the key "1|2025-3-4".
        QTest::newRow("a single portion elsewhere is an item of its own, sorted by date")
            << padre << QList<ExpiryItem>{voce(2, 4, "active", 1)} << QList<qint64>{2, 1} << QStringList{}
            << QStringList{QStringLiteral("1|2025-3-4")};
        // Without a parent, each portion's key is "p" plus its own id and day, and each is listed
        // alone.
        QTest::newRow("portions without parent always stand alone")
            << QList<ExpiryItem>{} << QList<ExpiryItem>{voce(5, 8), voce(6, 8)} << QList<qint64>{5, 6} << QStringList{}
            << QStringList{QStringLiteral("p5|2025-3-8"), QStringLiteral("p6|2025-3-8")};
        // Parent 99 is not among the whole items; the group takes its name "Torta" from item 7,
        // the only portion carrying a parent name.
        QTest::newRow("unknown parent: named by parent_product_name")
            << QList<ExpiryItem>{} << QList<ExpiryItem>{voce(7, 9, "active", 99, "Fetta", "Torta"), voce(8, 9, "active", 99)}
            << QList<qint64>{} << QStringList{QStringLiteral("Torta:7,8")} << QStringList{QStringLiteral("99|2025-3-9")};
        // With no parent name anywhere, the group takes portion 7's own name "Fetta" (portion 8
        // would be "P8").
        QTest::newRow("unknown parent without its name: the portion's own name")
            << QList<ExpiryItem>{} << QList<ExpiryItem>{voce(7, 9, "active", 99, "Fetta"), voce(8, 9, "active", 99)}
            << QList<qint64>{} << QStringList{QStringLiteral("Fetta:7,8")} << QStringList{QStringLiteral("99|2025-3-9")};
        // Days 20, 14, 20 and 14: groups come out by date, so day 14's "3,5" precedes day 20's
        // "2,4", while keys follow arrival order, so day 20 comes first.
        QTest::newRow("groups sorted by date, keys in arrival order")
            << padre
            << QList<ExpiryItem>{voce(2, 20, "active", 1), voce(3, 14, "active", 1), voce(4, 20, "active", 1),
                                 voce(5, 14, "active", 1)}
            << QList<qint64>{1} << QStringList{QStringLiteral("Ragù:3,5"), QStringLiteral("Ragù:2,4")}
            << QStringList{QStringLiteral("1|2025-3-20"), QStringLiteral("1|2025-3-14")};
    }
    void calendario()
    {
        QFETCH(QList<ExpiryItem>, interi);
        QFETCH(QList<ExpiryItem>, porzioni);
        QFETCH(QList<qint64>, voci);
        QFETCH(QStringList, gruppi);
        QFETCH(QStringList, sciolte);
        // ids keeps the order, so the calendar's date sorting is checked too.
        QCOMPARE(ids(vociCalendario(interi, porzioni)), voci);
        QStringList visti;
        // Each group is flattened to "name:id,id" in the order of its portions.
        for (const auto &g : gruppiPorzioni(interi, porzioni)) {
            QStringList n;
            for (const auto &p : g.porzioni)
                n.append(QString::number(p.id));
            visti.append(g.nome + QLatin1Char(':') + n.join(QLatin1Char(',')));
        }
        QCOMPARE(visti, gruppi);
        QStringList chiavi;
        // porzioniSciolte yields key and list pairs; only the keys are compared, in iteration
        // order.
        for (const auto &[k, l] : porzioniSciolte(interi, porzioni))
            chiavi.append(k);
        QCOMPARE(chiavi, sciolte);
    }

    void aperti()
    {
        // Portions of parent 1 on days 10 and 12 give one key each; item 4 has no parent and adds
        // none.
        const QSet<QString> set = divisiAperti({voce(2, 10, "active", 1), voce(3, 12, "active", 1), voce(4, 12)});
        QCOMPARE(set, (QSet<QString>{QStringLiteral("1|2025-3-10"), QStringLiteral("1|2025-3-12")}));
    }

    void colore_data()
    {
        QTest::addColumn<ExpiryItem>("item");
        QTest::addColumn<bool>("aperto");
        QTest::addColumn<uint>("colore");
        // The clock passed to coloreNelCalendario is 5 March; a consumed item with no open
        // portions on its day takes the consumed colour.
        QTest::newRow("consumed") << voce(1, 10, "consumed") << false << uint(expiry_colors::kConsumate);
        // The same consumed item with its own key in the set counts as live again: day 10 is ahead
        // of 5 March, so it is expiring.
        QTest::newRow("split, portions on its day, future") << voce(1, 10, "consumed") << true << uint(expiry_colors::kInScadenza);
        // On day 2, before 5 March, the split item shows as expired.
        QTest::newRow("split, portions on its day, past") << voce(1, 2, "consumed") << true << uint(expiry_colors::kScadute);
        // A removed item keeps the removed colour even with its key in the set.
        QTest::newRow("removed") << voce(1, 2, "removed") << true << uint(expiry_colors::kRimosse);
        // An active item on day 4, one day before the clock, is expired.
        QTest::newRow("expired") << voce(1, 4) << false << uint(expiry_colors::kScadute);
        // An active item on day 5, the clock's own day, is still expiring and not expired.
        QTest::newRow("today is live") << voce(1, 5) << false << uint(expiry_colors::kInScadenza);
    }
    void colore()
    {
        QFETCH(ExpiryItem, item);
        QFETCH(bool, aperto);
        QFETCH(uint, colore);
        // When aperto is set, the set holds the single key "1|<day>" for parent 1 on the item's
        // own day, the form divisiAperti produces.
        const QSet<QString> set = aperto ? QSet<QString>{QStringLiteral("1|") + giornoDi(item.expiryDate)} : QSet<QString>{};
        // rgba compares alpha as well as colour.
        QCOMPARE(coloreNelCalendario(item, set, QDate(2025, 3, 5)).rgba(), QRgb(colore));
    }
    void filtri()
    {
        // Two active items (days 10 and 12) and one consumed item (day 11); the group holds two
        // portions of parent 9 on day 14.
        const QList<ExpiryItem> voci{voce(1, 10), voce(2, 11, "consumed"), voce(3, 12)};
        const QList<GruppoPorzioni> gruppi{{QStringLiteral("G"), {voce(4, 14, "active", 9), voce(5, 14, "active", 9)}}};
        // Two apertura labels, one of them consumed, and one active abbattitura label.
        const QList<QuickLabel> labels{etichetta(1, "apertura", 10), etichetta(2, "apertura", 11, "consumed"),
                                       etichetta(3, "abbattitura", 12)};
        // Groups and closed items do not count under "Prodotti"; labels count only when active.
        const QList<ChipFiltro> chips = chipFiltri(voci, labels);
        QStringList testi;
        for (const auto &c : chips)
            testi.append(c.chiave + QLatin1Char('=') + c.testo);
        // Prodotti 2 counts items 1 and 3 only; the scongelamento chip has no number when nothing
        // counts; the chips always come in this fixed order.
        QCOMPARE(testi, (QStringList{QStringLiteral("tutto=Tutto"), QStringLiteral("prodotti=Prodotti 2"),
                                     QStringLiteral("apertura=Aperture 1"), QStringLiteral("scongelamento=Scongelamenti"),
                                     QStringLiteral("abbattitura=Abbattimenti 1")}));
        // "tutto" counts everything regardless of status: three items, one group and three labels
        // make 7.
        QCOMPARE(vociDelFiltro(QStringLiteral("tutto"), voci, gruppi, labels).size(), 7);
        // "prodotti" returns the three items plus the group.
        const auto prodotti = vociDelFiltro(QStringLiteral("prodotti"), voci, gruppi, labels);
        QCOMPARE(prodotti.size(), 4);
        QVERIFY(std::holds_alternative<GruppoPorzioni>(prodotti.last().item));
        // The group is dated by its portions' day 14, later than days 10 to 12, and comes last.
        QCOMPARE(prodotti.last().date, QDate(2025, 3, 14));
        const auto aperture = vociDelFiltro(QStringLiteral("apertura"), voci, gruppi, labels);
        // Both apertura labels are listed, the consumed one included, although the chip counted
        // only one.
        QCOMPARE(aperture.size(), 2);
        QVERIFY(std::holds_alternative<QuickLabel>(aperture.first().item));
        // No scongelamento label exists, so that filter is empty.
        QVERIFY(vociDelFiltro(QStringLiteral("scongelamento"), voci, gruppi, labels).isEmpty());
    }

    void rigaDelGiorno_data()
    {
        QTest::addColumn<int>("prodotti");
        QTest::addColumn<int>("etichette");
        QTest::addColumn<QString>("riga");
        // Singular forms for 1, plural otherwise, joined with " · ".
        QTest::newRow("3 and 1") << 3 << 1 << QStringLiteral("3 prodotti · 1 etichetta");
        QTest::newRow("1 and 2") << 1 << 2 << QStringLiteral("1 prodotto · 2 etichette");
        // A zero part is left out instead of being shown as 0.
        QTest::newRow("labels only") << 0 << 3 << QStringLiteral("3 etichette");
        QTest::newRow("one group") << 1 << 0 << QStringLiteral("1 prodotto");
        // Nothing at all gives an empty string, not "0 prodotti".
        QTest::newRow("nothing") << 0 << 0 << QString();
    }
    void rigaDelGiorno()
    {
        QFETCH(int, prodotti);
        QFETCH(int, etichette);
        QFETCH(QString, riga);
        QCOMPARE(rigaGiorno(prodotti, etichette), riga);
    }

    void istogramma_data()
    {
        QTest::addColumn<int>("quanti");
        QTest::addColumn<int>("massimo");
        QTest::addColumn<double>("altezza");
        // A zero count gives 3 even when the maximum is also 0.
        QTest::newRow("zero") << 0 << 0 << 3.0;
        QTest::newRow("zero among others") << 0 << 20 << 3.0;
        // 1 of 20 would give 3.1 by proportion; any non-zero count is raised to at least 6.
        QTest::newRow("small gets 6") << 1 << 20 << 6.0;
        // The maximum takes the full 62, and 10 of 20 gives 31, so heights grow linearly with
        // quanti over massimo.
        QTest::newRow("the maximum") << 20 << 20 << 62.0;
        QTest::newRow("half") << 10 << 20 << 31.0;
    }
    void istogramma()
    {
        QFETCH(int, quanti);
        QFETCH(int, massimo);
        QFETCH(double, altezza);
        QCOMPARE(altezzaIstogramma(quanti, massimo), altezza);
    }

    void movimentiEMotivi()
    {
        // With 14 days asked for, 559 gives 7 and 560 gives 14, so 560 is where the full range
        // starts.
        QCOMPARE(giorniMostrati(14, 559), 7);
        QCOMPARE(giorniMostrati(14, 560), 14);
        // A request for 5 days stays 5 at 300.
        QCOMPARE(giorniMostrati(5, 300), 5);
        // The ISO date turns into the Italian short weekday: 10 March 2025 is a Monday ("lun"), 16
        // March a Sunday ("dom").
        QCOMPARE(giornoBreve(QStringLiteral("2025-03-10")), QStringLiteral("lun"));
        QCOMPARE(giornoBreve(QStringLiteral("2025-03-16")), QStringLiteral("dom"));
        // Text that is not a date gives an empty string.
        QCOMPARE(giornoBreve(QStringLiteral("ieri")), QString());
        // With no removals the total is 1, and a bar never overflows.
        QCOMPARE(quotaMotivo(3, 0), 1.0);
        QCOMPARE(quotaMotivo(0, 0), 0.0);
        // 2 out of 8 is exactly 0.25.
        QCOMPARE(quotaMotivo(2, 8), 0.25);
    }

    // The screen over the stand-in backend: the chips' counts, a filter, the day sheet, the summary.
    void schermo()
    {
        // Each scenario builds its own app with the manager fixture and a fixed window size, so no
        // state leaks between slots.
        StandInApp app(ApiFixture::kManager, {1280, 860});
        // Pinning the clock at 5 March 2025 10:00 makes every "expired" and "future" below
        // deterministic.
        setNow(app.api, QDate(2025, 3, 5), QTime(10, 0));
        devserver::Store &store = app.server().store();
        auto &items = store.table(QStringLiteral("expiry_items"));
        // An active Ragù and a consumed Lasagne both expire on 10 March; voci holds both, while
        // the Prodotti chip counts only the active one.
        items.insert(row(R"({"id": 1, "environment_id": 1, "product_name": "Ragù", "product_type": "lavorato",
            "expiry_date": "2025-03-10", "status": "active", "created_at": "2025-03-04T09:00:00+01:00"})"));
        items.insert(row(R"({"id": 2, "environment_id": 1, "product_name": "Lasagne", "product_type": "lavorato",
            "expiry_date": "2025-03-10", "status": "consumed", "created_at": "2025-03-04T09:00:00+01:00"})"));
        auto &labels = store.table(QStringLiteral("quick_labels"));
        // One active apertura label on the same day gives "Aperture 1".
        labels.insert(row(R"({"id": 1, "environment_id": 1, "type": "apertura", "name": "Latte", "start_date": "2025-03-01T08:00:00Z",
            "expiry_date": "2025-03-10", "status": "active", "created_at": "2025-03-01T08:00:00Z"})"));
        app.router().go(QStringLiteral("/expiry"));
        ExpiryScreen *screen = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((screen = app.visible<ExpiryScreen>(QStringLiteral("ExpiryScreen"))) != nullptr, 10000);
        // The lists load asynchronously, so counts are polled with a timeout.
        QTRY_COMPARE_WITH_TIMEOUT(screen->voci().size(), 2, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(screen->etichette().size(), 1, 10000);
        QStringList testi;
        for (QAbstractButton *b : screen->chip())
            testi.append(b->text());
        QCOMPARE(testi.mid(0, 3), (QStringList{QStringLiteral("Tutto"), QStringLiteral("Prodotti 1"), QStringLiteral("Aperture 1")}));
        QVERIFY(screen->chip().first()->isChecked());
        // Opening the screen also fetched the traceability summary.
        QCOMPARE(app.server().received(QStringLiteral("GET"), QStringLiteral("/haccp/tracciabilita/sintesi")).size() > 0, true);

        // Chip 2 is "Aperture" in the order checked above; clicking it sets the filter and makes
        // it the checked chip.
        screen->chip().at(2)->click();
        QCOMPARE(screen->filtro(), QStringLiteral("apertura"));
        QVERIFY(screen->chip().at(2)->isChecked());
        // With the apertura filter, the 10 March sheet counts only the label.
        spawn(screen->showDay(QDate(2025, 3, 10)));
        QLabel *riga = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((riga = app.visible<QLabel>(QStringLiteral("giornoRiga"))) != nullptr, 5000);
        QCOMPARE(riga->text(), QStringLiteral("1 etichetta"));
        // The sheet follows the filter while open.
        screen->setFiltro(QStringLiteral("tutto"));
        // Under "tutto" the consumed Lasagne counts too, so both items on the 10th are included.
        QCOMPARE(riga->text(), QStringLiteral("2 prodotti · 1 etichetta"));
    }
    // A part split off an item and expiring on another day shows on its own day; parts on the
    // parent's day stay behind it; three parts of one item on one day are one group.
    void porzioneSulSuoGiorno()
    {
        StandInApp app(ApiFixture::kManager, {1280, 860});
        setNow(app.api, QDate(2025, 3, 5), QTime(10, 0));
        auto &items = app.server().store().table(QStringLiteral("expiry_items"));
        // Pecorino 10 expires on the 25th; portion 11 on the 18th, away from its parent; portion
        // 12 on the 25th, the parent's own day.
        items.insert(row(R"({"id": 10, "environment_id": 1, "product_name": "Pecorino", "batch_code": "PC-77",
            "expiry_date": "2025-03-25", "status": "active", "created_at": "2025-03-04T09:00:00+01:00"})"));
        items.insert(row(R"({"id": 11, "environment_id": 1, "product_name": "Pecorino", "batch_code": "PC-77-1", "is_fraction": true,
            "parent_item_id": 10, "parent_product_name": "Pecorino", "expiry_date": "2025-03-18", "status": "active",
            "created_at": "2025-03-04T10:00:00+01:00"})"));
        items.insert(row(R"({"id": 12, "environment_id": 1, "product_name": "Pecorino", "batch_code": "PC-77-2", "is_fraction": true,
            "parent_item_id": 10, "parent_product_name": "Pecorino", "expiry_date": "2025-03-25", "status": "active",
            "created_at": "2025-03-04T10:00:00+01:00"})"));
        // Mozzarella 20 expires on the 20th and its three portions, 21 to 23, on the 31st.
        items.insert(row(R"({"id": 20, "environment_id": 1, "product_name": "Mozzarella", "expiry_date": "2025-03-20",
            "status": "active", "created_at": "2025-03-04T09:00:00+01:00"})"));
        for (int id = 21; id <= 23; ++id) {
            QJsonObject parte = row(R"({"environment_id": 1, "product_name": "Mozzarella", "is_fraction": true, "parent_item_id": 20,
                "expiry_date": "2025-03-31", "status": "active", "created_at": "2025-03-04T10:00:00+01:00"})");
            // The raw literal has no id, so each portion gets its own one here.
            parte.insert(QStringLiteral("id"), id);
            items.insert(parte);
        }
        ExpiryScreen *screen = apriSchermo(app);
        QVERIFY(screen);
        QTRY_COMPARE_WITH_TIMEOUT(screen->voci().size(), 3, 10000);
        // Entries sorted by date: 11 (18th), 20 (20th), 10 (25th); 12 stays behind 10 and portions
        // 21 to 23 form the group.
        QCOMPARE(ids(screen->voci()), (QList<qint64>{11, 20, 10}));
        QCOMPARE(screen->gruppi().size(), 1);
        // The group's expiry is its portions' day, the 31st.
        QCOMPARE(screen->gruppi().first().scadenza(), QDate(2025, 3, 31));
        QCOMPARE(screen->gruppi().first().porzioni.size(), 3);

        const struct {
            int giorno;
            QList<qint64> schede;
            int righe;
        } giorni[] = {{18, {11}, 1}, {25, {10}, 1}, {31, {}, 1}};
        for (const auto &g : giorni) {
            spawn(screen->showDay(QDate(2025, 3, g.giorno)));
            ItemCardModel *model = modelloGiorno(app);
            QVERIFY(model);
            // One row every day, and a group reads as "1 prodotto" just like an item.
            QCOMPARE(model->rowCount(), g.righe);
            for (qint64 id : g.schede)
                QVERIFY2(model->rigaDi(id) >= 0, qPrintable(QString::number(id)));
            QCOMPARE(app.visible<QLabel>(QStringLiteral("giornoRiga"))->text(), QStringLiteral("1 prodotto"));
            // Closing before the next day keeps modelloGiorno from finding the previous sheet's
            // list.
            chiudiFogli(app);
        }
    }

    // The backend down: the error view, its summary hidden; F5 brings everything back, the summary
    // too; one summary request per load although two panels show it.
    void erroreERecupero()
    {
        StandInApp app(ApiFixture::kManager, {1280, 860});
        setNow(app.api, QDate(2025, 3, 5), QTime(10, 0));
        app.server().store().table(QStringLiteral("expiry_items")).insert(row(R"({"id": 1, "environment_id": 1,
            "product_name": "Uova", "expiry_date": "2025-03-03", "status": "active", "created_at": "2025-03-01T09:00:00+01:00"})"));
        const QString sintesi = QStringLiteral("/haccp/tracciabilita/sintesi");
        // A 503 body with ok false and an error text, scripted for both the items list and the
        // summary.
        const QJsonObject giu{{QStringLiteral("ok"), false}, {QStringLiteral("error"), QStringLiteral("Servizio non disponibile.")}};
        app.server().script(QStringLiteral("GET"), QStringLiteral("/haccp/expiry-items"), answer(503, giu));
        app.server().script(QStringLiteral("GET"), sintesi, answer(503, giu));
        ExpiryScreen *screen = apriSchermo(app);
        QVERIFY(screen);
        QLabel *errore = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((errore = app.visible<QLabel>(QStringLiteral("expiryErroreTesto"))) != nullptr, 10000);
        // The error view shows the server's own error text.
        QCOMPARE(errore->text(), QStringLiteral("Servizio non disponibile."));
        // The summary is still requested even though the items failed.
        QTRY_VERIFY_WITH_TIMEOUT(app.requests(QStringLiteral("GET"), sintesi) >= 1, 10000);
        // settle lets the failed summary finish before checking that neither the summary nor the
        // calendar is shown.
        settle();
        QVERIFY(!app.visible(QStringLiteral("SintesiTracciabilita")));
        QVERIFY(!app.visible(QStringLiteral("expiryCalendario")));
        // How many summary requests were sent from here on.
        const qsizetype base = app.requests(QStringLiteral("GET"), sintesi);
        // Counts only the requests sent since base.
        const auto richieste = [&] { return app.requests(QStringLiteral("GET"), sintesi) - base; };

        // Back up: F5 reloads the lists and the summary that failed.
        app.server().clearScripts();
        // Key events reach only the active window's focused widget, so the window is activated and
        // the screen focused before F5.
        QApplication::setActiveWindow(&app.window);
        screen->setFocus();
        QTest::keyClick(screen, Qt::Key_F5);
        // Both the calendar and the expired banner come back after the reload.
        QTRY_VERIFY_WITH_TIMEOUT(app.visible(QStringLiteral("expiryCalendario")) != nullptr, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(app.visible(QStringLiteral("sintesiScaduti")) != nullptr, 10000);
        // Exactly one summary request for this reload although two panels show it.
        QCOMPARE(richieste(), 1);
        // Shown as soon as its answer is there, with no resize or new visit to lay it out.
        QTRY_VERIFY_WITH_TIMEOUT(mostrato(app.visible(QStringLiteral("sintesiScaduti"))), 10000);
        // The active-count panel is laid out and seen together with the expired one.
        QVERIFY(mostrato(app.visible(QStringLiteral("sintesiAttivi"))));

        // A reload hides the summary until its answer: the old figures are not shown meanwhile.
        // Two panels show it, one request goes.
        app.server().script(QStringLiteral("GET"), sintesi, answer(200, QJsonObject{{QStringLiteral("attivi"), 1}}, 1, -1));
        // Bumping the scope's data refresh reloads the shared data, summary included, which is the
        // second request.
        app.scope().dataRefresh().bump();
        QTRY_COMPARE_WITH_TIMEOUT(richieste(), 2, 10000);
        // While the answer is held, the summary is hidden and the old figures are not shown.
        QVERIFY(!app.visible(QStringLiteral("SintesiTracciabilita")));
        app.server().clearScripts();
        // Scripts are cleared before the release so any later request gets the store's default
        // answer.
        app.server().releaseHeld();
        // The held answer: figures without an expired banner.
        QTRY_VERIFY_WITH_TIMEOUT(app.visible(QStringLiteral("SintesiTracciabilita")) != nullptr, 10000);
        QVERIFY(!app.visible(QStringLiteral("sintesiScaduti")));
        settle();
        // Releasing the held answer sent no new request.
        QCOMPARE(richieste(), 2);

        // A summary that failed comes back on the next visit, once the failure is read.
        const Loader<QJsonObject> &caricata = SintesiProvider::of(app.scope()).valore();
        // A visit means leaving for "/home", waiting until the screen is gone, and opening it
        // again.
        const auto visita = [&] {
            app.router().go(QStringLiteral("/home"));
            QTRY_VERIFY_WITH_TIMEOUT(!app.visible<ExpiryScreen>(QStringLiteral("ExpiryScreen")), 10000);
            QVERIFY(apriSchermo(app));
        };
        app.server().script(QStringLiteral("GET"), sintesi, answer(503, giu));
        app.scope().dataRefresh().bump();
        QTRY_COMPARE_WITH_TIMEOUT(richieste(), 3, 10000);
        // Waits until the loader holds the error and has stopped loading, so the visit sees a
        // settled failure.
        QTRY_VERIFY_WITH_TIMEOUT(caricata.hasError() && !caricata.isLoading(), 10000);
        app.server().clearScripts();
        visita();
        // The visit retries the failed summary: a fourth request, and the banner is shown.
        QTRY_VERIFY_WITH_TIMEOUT(mostrato(app.visible(QStringLiteral("sintesiScaduti"))), 10000);
        QCOMPARE(richieste(), 4);

        // So does one still loading at the visit that fails afterwards.
        app.server().script(QStringLiteral("GET"), sintesi, answer(503, giu, 1, -1));
        app.scope().dataRefresh().bump();
        QTRY_COMPARE_WITH_TIMEOUT(richieste(), 5, 10000);
        visita();
        // The visit occurs while the request is still in flight.
        QVERIFY(caricata.isLoading());
        app.server().clearScripts();
        // The held 503 is released after the visit; the screen then retries once more, the sixth
        // request, and shows the banner.
        app.server().releaseHeld();
        QTRY_VERIFY_WITH_TIMEOUT(mostrato(app.visible(QStringLiteral("sintesiScaduti"))), 10000);
        QCOMPARE(richieste(), 6);
    }

    // The summary's cards are rounded cards of the surface colour, the chips rounded, the calendar
    // right under the chips beside a tall summary; a name reads as itself in its tooltip.
    void aspetto()
    {
        // A larger window, 1600 by 1000, leaves room for the tall summary beside the calendar.
        StandInApp app(ApiFixture::kManager, {1600, 1000});
        setNow(app.api, QDate(2025, 3, 5), QTime(10, 0));
        app.server().store().table(QStringLiteral("expiry_items")).insert(row(R"({"id": 1, "environment_id": 1,
            "product_name": "Uova", "expiry_date": "2025-03-10", "status": "active", "created_at": "2025-03-01T09:00:00+01:00"})"));
        // A summary taller than the chips and the calendar beside it.
        const QJsonObject risposta = QJsonDocument::fromJson(R"({"attivi": 5, "scaduti": 2, "rimossi_30gg": 3,
            "per_giorno": [{"giorno": "2025-03-05", "quanti": 1}, {"giorno": "2025-03-06", "quanti": 2}],
            "movimenti": [{"giorno": "2025-03-04", "entrati": 2}, {"giorno": "2025-03-05", "usati": 1}],
            "per_motivo": [{"motivo": "expired", "quanti": 3}, {"motivo": "damaged", "quanti": 1}, {"motivo": "other", "quanti": 1},
                           {"motivo": "recall", "quanti": 1}, {"motivo": "contaminated", "quanti": 1}],
            "piu_buttati": [{"product_name": "<p>Mozzarella & co</p>", "quanti": 2}, {"product_name": "Uova", "quanti": 1},
                            {"product_name": "Latte", "quanti": 1}, {"product_name": "Burro", "quanti": 1}]})").object();
        // Five removal reasons and four most-thrown-away names, the first of which contains tags
        // and an ampersand.
        app.server().script(QStringLiteral("GET"), QStringLiteral("/haccp/tracciabilita/sintesi"), answer(200, risposta));
        ExpiryScreen *screen = apriSchermo(app);
        QVERIFY(screen);
        QFrame *motivi = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((motivi = app.visible<QFrame>(QStringLiteral("sintesiMotivi"))) != nullptr, 10000);
        QWidget *calendario = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((calendario = app.visible(QStringLiteral("expiryCalendario"))) != nullptr, 10000);
        settle();
        // Colours of the theme for the screen's light or dark context.
        const ThemeColors &c = themeColors(isDarkContext(screen));
        QWidget *pannello = app.visible(QStringLiteral("expiryInterno"));
        // The panel is grabbed once and each card's pixels are read in its coordinates.
        const QImage sotto = pannello->grab().toImage();
        for (QFrame *card : {app.visible<QFrame>(QStringLiteral("sintesiScheda")), motivi}) {
            QVERIFY(card);
            // The card's top-left corner in the panel's coordinates; x 6 at half height lies
            // inside its padding.
            const QPoint o = card->mapTo(pannello, QPoint(0, 0));
            // Inside the padding: the card's surface; the corner outside the rounding: the page.
            QCOMPARE(sotto.pixelColor(o + QPoint(6, card->height() / 2)).name(), c.surface.name());
            QCOMPARE(sotto.pixelColor(o).name(), c.background.name());
        }
        // A chip's corner is cut round: not the border its side is drawn with.
        QAbstractButton *chip = screen->chip().at(1);
        const QImage chipImg = chip->grab().toImage();
        // The top-left pixel and the left edge's middle pixel differ, so the corner is cut round.
        QVERIFY(chipImg.pixelColor(0, 0) != chipImg.pixelColor(0, chipImg.height() / 2));
        // The calendar sits under the chips, not pushed down by the summary beside it.
        QWidget *filtri = app.visible(QStringLiteral("expiryFiltri"));
        QVERIFY(filtri);
        // The summary is taller than chips and calendar together, which the spacing check below
        // needs to mean anything.
        QVERIFY(app.visible(QStringLiteral("SintesiTracciabilita"))->height() > filtri->height() + calendario->height());
        // Measured from the chips themselves: their row must not take the extra height either.
        int sottoIChip = 0;
        for (QAbstractButton *c : screen->chip())
            sottoIChip = std::max(sottoIChip, c->mapTo(&app.window, QPoint(0, c->height())).y());
        const int spazio = calendario->mapTo(&app.window, QPoint(0, 0)).y() - sottoIChip;
        // At most 16 pixels between the chips and the calendar; the message reports the actual
        // gap.
        QVERIFY2(spazio <= 16, qPrintable(QString::number(spazio)));
        // The tooltip of a most-thrown-away name is the name itself.
        QStringList suggerimenti;
        // Tooltips in findChildren order; the first is the top thrown-away name, kept as raw text
        // with its tags.
        for (QLabel *l : motivi->findChildren<QLabel *>()) {
            if (!l->toolTip().isEmpty())
                suggerimenti.append(l->toolTip());
        }
        QCOMPARE(suggerimenti.first(), QStringLiteral("<p>Mozzarella & co</p>"));
    }

    // The goods hub's refresh fetches the summary Tracciabilità shows: one figure on both.
    void sintesiCondivisaConLaMerce()
    {
        StandInApp app(ApiFixture::kManager, {1280, 860});
        setNow(app.api, QDate(2025, 3, 5), QTime(10, 0));
        const QString sintesi = QStringLiteral("/haccp/tracciabilita/sintesi");
        // Summary answers with attivi 7 and a given removed count, so each phase can be told apart
        // by its figure.
        const auto rimossi = [](int n) { return answer(200, QJsonObject{{QStringLiteral("attivi"), 7}, {QStringLiteral("rimossi_30gg"), n}}); };
        app.server().script(QStringLiteral("GET"), sintesi, rimossi(3));
        QVERIFY(apriSchermo(app));
        const auto figura = [&] {
            auto *l = app.visible<QLabel>(QStringLiteral("sintesiRimossi"));
            return l ? l->text() : QString();
        };
        // The first visit shows 3.
        QTRY_COMPARE_WITH_TIMEOUT(figura(), QStringLiteral("3"), 10000);

        app.server().clearScripts();
        // From now on the summary answers 4.
        app.server().script(QStringLiteral("GET"), sintesi, rimossi(4));
        app.router().go(QStringLiteral("/merce"));
        QWidget *merce = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((merce = app.visible(QStringLiteral("MerceScreen"))) != nullptr, 10000);
        settle();
        // The count before F5 on the goods hub.
        const qsizetype prima = app.requests(QStringLiteral("GET"), sintesi);
        QApplication::setActiveWindow(&app.window);
        merce->setFocus();
        QTest::keyClick(merce, Qt::Key_F5);
        // F5 on the goods hub sends exactly one summary request.
        QTRY_COMPARE_WITH_TIMEOUT(app.requests(QStringLiteral("GET"), sintesi), prima + 1, 10000);
        // Waits until that load has finished, so returning to the screen reads the finished value.
        QTRY_VERIFY_WITH_TIMEOUT(!SintesiProvider::of(app.scope()).valore().isLoading(), 10000);
        QVERIFY(apriSchermo(app));
        // The expiry screen shows the 4 fetched by the hub.
        QTRY_COMPARE_WITH_TIMEOUT(figura(), QStringLiteral("4"), 10000);
        settle();
        // Still one request: the visit reused the shared summary instead of fetching again.
        QCOMPARE(app.requests(QStringLiteral("GET"), sintesi), prima + 1);
    }

    // Names of 330 characters, with and without spaces, and names with markup: the window keeps its
    // width through the screen, the day sheet, the expired sheet and the dialog after a creation,
    // and markup shows as text.
    void nomiLunghiEMarkup()
    {
        StandInApp app(ApiFixture::kManager, {1280, 860});
        setNow(app.api, QDate(2025, 3, 5), QTime(10, 0));
        // 330 characters with no break point, 330 characters of words, and a name holding bold and
        // line-break tags.
        const QString senzaSpazi = QString(330, u'M');
        const QString conSpazi = QStringLiteral("Mozzarella di bufala ").repeated(16).left(330);
        const QString markup = QStringLiteral("<b>Ragù</b><br>X");
        auto &items = app.server().store().table(QStringLiteral("expiry_items"));
        int id = 0;
        // Each name on 10 March and on 3 March (expired by the pinned clock) gives six items with
        // ids 1 to 6.
        for (const QString &nome : {senzaSpazi, conSpazi, markup}) {
            for (const char *giorno : {"2025-03-10", "2025-03-03"}) {
                QJsonObject r = row(R"({"environment_id": 1, "status": "active", "created_at": "2025-03-01T09:00:00+01:00",
                    "batch_code": "L1"})");
                r.insert(QStringLiteral("id"), ++id);
                r.insert(QStringLiteral("product_name"), nome);
                r.insert(QStringLiteral("expiry_date"), QString::fromLatin1(giorno));
                items.insert(r);
            }
        }
        auto &labels = app.server().store().table(QStringLiteral("quick_labels"));
        QJsonObject l = row(R"({"id": 1, "environment_id": 1, "type": "apertura", "start_date": "2025-03-01T08:00:00Z",
            "expiry_date": "2025-03-10", "status": "active", "created_at": "2025-03-01T08:00:00Z"})");
        // The label carries the spaceless name too.
        l.insert(QStringLiteral("name"), senzaSpazi);
        labels.insert(l);
        // The window width before anything opens; every stage must keep it.
        const int larghezza = app.window.width();
        // Width unchanged and minimum width within it; every visible label whose text contains
        // "<b>" must be plain text so the tags show literally. dove names the stage in failures.
        const auto verifica = [&](const char *dove) {
            settle();
            QVERIFY2(app.window.width() == larghezza, dove);
            QVERIFY2(app.window.minimumSizeHint().width() <= larghezza, dove);
            for (QLabel *label : app.window.findChildren<QLabel *>()) {
                if (label->isVisible() && label->text().contains(QStringLiteral("<b>")))
                    QVERIFY2(label->textFormat() == Qt::PlainText, dove);
            }
        };
        ExpiryScreen *screen = apriSchermo(app);
        QVERIFY(screen);
        QTRY_COMPARE_WITH_TIMEOUT(screen->voci().size(), 6, 10000);
        verifica("screen");
        spawn(screen->showDay(QDate(2025, 3, 10)));
        QVERIFY(modelloGiorno(app));
        verifica("day sheet");
        chiudiFogli(app);
        // The expired sheet lists the 3 March items.
        spawn(mostraScaduti(screen));
        QTRY_VERIFY_WITH_TIMEOUT(app.visible(QStringLiteral("scadutiLista")) != nullptr, 10000);
        verifica("expired sheet");
        chiudiFogli(app);
        // The dialog after creation is checked for the widest and the markup name; id 1 is reused
        // for both.
        for (const QString &nome : {senzaSpazi, markup}) {
            ExpiryItem item;
            item.id = 1;
            item.productName = nome;
            item.expiryDate = QDate(2025, 3, 10);
            spawn(screen->afterCreate(item));
            QDialog *dialog = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT((dialog = app.window.findChild<QDialog *>(QStringLiteral("prodottoRegistrato"))) != nullptr
                                         && dialog->isVisible(), 5000);
            verifica("after creation");
            QVERIFY(dialog->width() <= larghezza);
            if (nome == markup)
                QVERIFY(dialog->findChild<QLabel *>(QStringLiteral("prodottoRegistratoTesto"))->text().contains(markup));
            dialog->findChild<QPushButton *>(QStringLiteral("nonOra"))->click();
            // Waits until the dialog is gone, not just hidden, before the next name.
            QTRY_VERIFY_WITH_TIMEOUT(!app.window.findChild<QDialog *>(QStringLiteral("prodottoRegistrato")), 5000);
        }
    }


    // From the day sheet and the expired sheet, every way to a page shows the page at once: the
    // sheet closes first (without asking) and the page is on top.
    void pagineDaiFogli_data()
    {
        QTest::addColumn<bool>("scaduti");
        QTest::addColumn<QString>("via");
        // Two sheets by five routes give ten rows, named like "giorno lotti".
        for (bool scaduti : {false, true}) {
            for (const char *via : {"origine", "scheda", "lotti", "dividi", "stampante"})
                QTest::addRow("%s %s", scaduti ? "scaduti" : "giorno", via) << scaduti << QString::fromLatin1(via);
        }
    }
    void pagineDaiFogli()
    {
        QFETCH(bool, scaduti);
        QFETCH(QString, via);
        StandInApp app(ApiFixture::kManager, {1280, 860});
        setNow(app.api, QDate(2025, 3, 5), QTime(10, 0));
        devserver::Store &store = app.server().store();
        // Expired sheet rows date both item and label 3 March; day sheet rows use 10 March, which
        // showDay opens.
        const char *giorno = scaduti ? "2025-03-03" : "2025-03-10";
        QJsonObject item = row(R"({"id": 1, "environment_id": 1, "product_name": "Ragù", "product_type": "lavorato",
            "qr_token": "tokRagu", "batch_code": "R1", "status": "active", "created_at": "2025-03-01T09:00:00+01:00"})");
        item.insert(QStringLiteral("expiry_date"), QString::fromLatin1(giorno));
        store.table(QStringLiteral("expiry_items")).insert(item);
        QJsonObject label = row(R"({"id": 1, "environment_id": 1, "type": "apertura", "name": "Ragù aperto",
            "start_date": "2025-03-01T08:00:00Z", "status": "active", "created_at": "2025-03-01T08:00:00Z",
            "origine_qr": "tokRagu", "origine_nome": "Ragù"})");
        label.insert(QStringLiteral("expiry_date"), QString::fromLatin1(giorno));
        store.table(QStringLiteral("quick_labels")).insert(label);
        // Printing always fails, so the "stampante" route goes through the connect-printer dialog.
        stampanteScollegata(app);

        ExpiryScreen *screen = apriSchermo(app);
        QVERIFY(screen);
        QTRY_COMPARE_WITH_TIMEOUT(screen->etichette().size(), 1, 10000);
        if (scaduti)
            spawn(mostraScaduti(screen));
        else
            spawn(screen->showDay(QDate(2025, 3, 10)));
        QWidget *foglio = nullptr;
        // The expired sheet is found as a visible ScadutiSheet, the day sheet through its list;
        // BottomSheet::of then gives the sheet holding it.
        QTRY_VERIFY_WITH_TIMEOUT((foglio = scaduti ? static_cast<QWidget *>(pagina<ScadutiSheet>(app))
                                                   : app.visible<QListView>(QStringLiteral("giornoLista"))) != nullptr,
                                 10000);
        BottomSheet *sheet = BottomSheet::of(foglio);
        QVERIFY(sheet);
        RigaEtichetta *riga = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((riga = sheet->findChild<RigaEtichetta *>()) != nullptr, 10000);
        auto *azioni = sheet->findChild<ItemCardActions *>();
        QVERIFY(azioni);
        ItemCard card;
        // The card starts from the first loaded item, or a default one if none is loaded, and is
        // forced to id 1 and token "tokRagu" so every route targets the seeded item.
        card.item = screen->voci().isEmpty() ? ExpiryItem{} : screen->voci().first();
        card.item.id = 1;
        card.item.qrToken = QStringLiteral("tokRagu");

        QWidget *page = nullptr;
        if (via == QLatin1String("origine")) {
            // The origin signal is emitted directly, as the label row would.
            emit riga->apriOrigine(QStringLiteral("tokRagu"));
            QTRY_VERIFY_WITH_TIMEOUT(inCima(app, page = pagina<LotDetailScreen>(app)), 10000);
        } else if (via == QLatin1String("scheda")) {
            azioni->scelta(card, QStringLiteral("scheda"));
            QTRY_VERIFY_WITH_TIMEOUT(inCima(app, page = pagina<LotDetailScreen>(app)), 10000);
        } else if (via == QLatin1String("lotti") || via == QLatin1String("dividi")) {
            // "lotti" and "dividi" both lead to the lots page.
            azioni->scelta(card, via);
            QTRY_VERIFY_WITH_TIMEOUT(inCima(app, page = pagina<LotsScreen>(app)), 10000);
        } else {
            // The print fails with 409; the dialog's settings button leads to the printer settings
            // page.
            spawn(azioni->print(card));
            QDialog *dialog = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT((dialog = app.visible<QDialog>(QStringLiteral("collegaStampanteDialog"))) != nullptr, 10000);
            dialog->findChild<QPushButton *>(QStringLiteral("collegaImpostazioni"))->click();
            QTRY_VERIFY_WITH_TIMEOUT(inCima(app, page = pagina<ImpostazioniStampantePage>(app)), 10000);
        }
        // Every route yielded a page that was on top.
        QVERIFY(page);
    }

    // "Salva e stampa" with the printer away: the print's error comes first and alone, over the
    // page the sheet has left; the offer to divide the product follows once it is answered (or
    // once the printer page it led to is left), never over it.
    void salvaEStampa_unaDomandaAllaVolta_data()
    {
        QTest::addColumn<bool>("impostazioni");
        QTest::newRow("Chiudi") << false;
        QTest::newRow("Impostazioni stampante") << true;
    }
    void salvaEStampa_unaDomandaAllaVolta()
    {
        QFETCH(bool, impostazioni);
        StandInApp app(ApiFixture::kManager, {1280, 860});
        setNow(app.api, QDate(2025, 3, 5), QTime(10, 0));
        // A printer is configured, yet every print fails through stampanteScollegata.
        app.server().store().table(QStringLiteral("printer_config")).insert(row(R"({"environment_id": 1, "printer_host": "192.168.1.50"})"));
        stampanteScollegata(app);
        ExpiryScreen *screen = apriSchermo(app);
        QVERIFY(screen);
        spawn(screen->addProduct());
        AddExpirySheet *sheet = nullptr;
        // The sheet counts as ready only once its recipes have loaded; typing before that could
        // race the load.
        QTRY_VERIFY_WITH_TIMEOUT((sheet = pagina<AddExpirySheet>(app)) != nullptr && sheet->recipes().hasData(), 10000);
        auto *nome = sheet->findChild<QLineEdit *>(QStringLiteral("prodottoNome"));
        nome->setFocus();
        QTest::keyClicks(nome, QStringLiteral("Burrata"));
        QTest::mouseClick(sheet->findChild<QPushButton *>(QStringLiteral("prodottoSalvaStampa")), Qt::LeftButton);

        QDialog *errore = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((errore = app.visible<QDialog>(QStringLiteral("collegaStampanteDialog"))) != nullptr, 10000);
        // After settling: the sheet has gone, the "registered" dialog has not appeared yet, and
        // exactly one create request was sent.
        settle();
        QVERIFY(!pagina<AddExpirySheet>(app));
        QVERIFY(!app.window.findChild<QDialog *>(QStringLiteral("prodottoRegistrato")));
        QCOMPARE(app.requests(QStringLiteral("POST"), QStringLiteral("/haccp/expiry-items")), 1);
        if (impostazioni) {
            errore->findChild<QPushButton *>(QStringLiteral("collegaImpostazioni"))->click();
            ImpostazioniStampantePage *page = nullptr;
            // The settings route shows the printer page on top, still with no "registered" dialog.
            QTRY_VERIFY_WITH_TIMEOUT(inCima(app, page = pagina<ImpostazioniStampantePage>(app)), 10000);
            settle();
            QVERIFY(!app.window.findChild<QDialog *>(QStringLiteral("prodottoRegistrato")));
            // Leaving the printer page is what lets the offer to divide appear.
            app.router().pop(page);
        } else {
            errore->findChild<QPushButton *>(QStringLiteral("collegaChiudi"))->click();
        }

        QDialog *registrato = nullptr;
        // The offer to divide shows only once the error is gone and no printer page is left.
        QTRY_VERIFY_WITH_TIMEOUT((registrato = app.visible<QDialog>(QStringLiteral("prodottoRegistrato"))) != nullptr, 10000);
        QVERIFY(!app.visible<QDialog>(QStringLiteral("collegaStampanteDialog")));
        QVERIFY(!pagina<ImpostazioniStampantePage>(app));
        QVERIFY(screen->isVisible());
        // The dialog names the product that was just saved.
        QVERIFY(registrato->findChild<QLabel *>(QStringLiteral("prodottoRegistratoTesto"))->text().contains(QStringLiteral("Burrata")));
        // The calendar has heard of the product.
        const auto nelCalendario = [screen] {
            const QList<ExpiryItem> voci = screen->voci();
            return std::any_of(voci.cbegin(), voci.cend(), [](const ExpiryItem &i) { return i.productName == QLatin1String("Burrata"); });
        };
        // The list reloads asynchronously, so the new product is polled for.
        QTRY_VERIFY_WITH_TIMEOUT(nelCalendario(), 10000);
        registrato->findChild<QPushButton *>(QStringLiteral("nonOra"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(!app.window.findChild<QDialog *>(QStringLiteral("prodottoRegistrato")), 5000);
    }

    // At 1280 pixels every filter chip shows whole.
    void chipInteri()
    {
        StandInApp app(ApiFixture::kManager, {1280, 860});
        setNow(app.api, QDate(2025, 3, 5), QTime(10, 0));
        auto &items = app.server().store().table(QStringLiteral("expiry_items"));
        // Twelve items and twelve labels of each type give every chip a two-digit count, its
        // widest text.
        for (int id = 1; id <= 12; ++id) {
            QJsonObject r = row(R"({"environment_id": 1, "product_name": "Latte", "expiry_date": "2025-03-10", "status": "active",
                "created_at": "2025-03-01T09:00:00+01:00"})");
            r.insert(QStringLiteral("id"), id);
            items.insert(r);
        }
        auto &labels = app.server().store().table(QStringLiteral("quick_labels"));
        int id = 0;
        for (const char *tipo : {"apertura", "scongelamento", "abbattitura"}) {
            for (int i = 0; i < 12; ++i) {
                QJsonObject l = row(R"({"environment_id": 1, "name": "Panna", "start_date": "2025-03-01T08:00:00Z",
                    "expiry_date": "2025-03-10", "status": "active", "created_at": "2025-03-01T08:00:00Z"})");
                l.insert(QStringLiteral("id"), ++id);
                l.insert(QStringLiteral("type"), QString::fromLatin1(tipo));
                labels.insert(l);
            }
        }
        ExpiryScreen *screen = apriSchermo(app);
        QVERIFY(screen);
        QTRY_COMPARE_WITH_TIMEOUT(screen->etichette().size(), 36, 10000);
        settle();
        auto *filtri = screen->findChild<QWidget *>(QStringLiteral("expiryFiltri"));
        QVERIFY(filtri);
        const QRect visibile = filtri->rect();
        // Each chip must be visible, lie wholly inside the filter row, and be at least as wide as
        // its size hint.
        for (QAbstractButton *chip : screen->chip()) {
            QVERIFY2(chip->isVisible(), qPrintable(chip->text()));
            const QRect r(chip->mapTo(filtri, QPoint(0, 0)), chip->size());
            QVERIFY2(visibile.contains(r), qPrintable(chip->text()));
            QVERIFY2(chip->width() >= chip->sizeHint().width(), qPrintable(chip->text()));
        }
    }

    // No products and no labels: the empty card; after a product, the offer to divide it.
    void vuotoEDopoLaCreazione()
    {
        StandInApp app(ApiFixture::kManager, {1280, 860});
        setNow(app.api, QDate(2025, 3, 5), QTime(10, 0));
        // A single consumed item still counts as data, so the empty card is not shown.
        app.server().store().table(QStringLiteral("expiry_items")).insert(row(R"({"id": 1, "environment_id": 1, "product_name": "Ragù",
            "product_type": "lavorato", "expiry_date": "2025-03-10", "status": "consumed", "created_at": "2025-03-04T09:00:00+01:00"})"));
        app.router().go(QStringLiteral("/expiry"));
        ExpiryScreen *screen = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((screen = app.visible<ExpiryScreen>(QStringLiteral("ExpiryScreen"))) != nullptr, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(screen->voci().size(), 1, 10000);
        QVERIFY(!app.visible<QWidget>(QStringLiteral("expiryNessunProdotto")));
        // Removing it and reloading leaves nothing, so the empty card appears.
        app.server().store().table(QStringLiteral("expiry_items")).remove(1);
        screen->ricarica();
        QTRY_VERIFY_WITH_TIMEOUT(app.visible<QWidget>(QStringLiteral("expiryNessunProdotto")) != nullptr, 10000);

        ExpiryItem item;
        item.id = 1;
        item.productName = QStringLiteral("Ragù");
        item.expiryDate = QDate(2025, 3, 10);
        // Answered first with "nonOra", which opens no lots page, then with "frazionaOra", whose
        // lots page is checked after the loop.
        for (const char *risposta : {"nonOra", "frazionaOra"}) {
            spawn(screen->afterCreate(item));
            QDialog *dialog = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT((dialog = app.window.findChild<QDialog *>(QStringLiteral("prodottoRegistrato"))) != nullptr
                                         && dialog->isVisible(), 5000);
            // The exact text, with curly quotes around the name.
            QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("prodottoRegistratoTesto"))->text(),
                     QStringLiteral("\u201CRagù\u201D è stato salvato.\n\nVuoi frazionarlo subito in porzioni? Ogni frazione avrà il suo codice lotto, QR ed etichetta."));
            // The title inside the dialog, which has no frame of its own to carry it; "Fraziona ora"
            // filled with the accent colour, the other two plain text.
            auto *titolo = dialog->findChild<QLabel *>(QStringLiteral("prodottoRegistratoTitolo"));
            QVERIFY(titolo && titolo->isVisible());
            QCOMPARE(titolo->text(), QStringLiteral("Prodotto registrato"));
            QPushButton *fraziona = dialog->findChild<QPushButton *>(QStringLiteral("frazionaOra"));
            const QImage pieno = fraziona->grab().toImage();
            // A pixel 4 rows down at the button's centre lies in its fill, which must be the
            // accent colour.
            QCOMPARE(pieno.pixelColor(pieno.width() / 2, 4).name(), themeColors(isDarkContext(dialog)).accent.name());
            const QImage piatto = dialog->findChild<QPushButton *>(QStringLiteral("nonOra"))->grab().toImage();
            QVERIFY(piatto.pixelColor(piatto.width() / 2, 4) != themeColors(isDarkContext(dialog)).accent);
            dialog->findChild<QPushButton *>(QLatin1String(risposta))->click();
            QTRY_VERIFY_WITH_TIMEOUT(!app.window.findChild<QDialog *>(QStringLiteral("prodottoRegistrato")), 5000);
            // Only after "nonOra" must there be no lots page.
            if (qstrcmp(risposta, "nonOra") == 0)
                QVERIFY(!app.window.findChild<LotsScreen *>());
        }
        LotsScreen *lotti = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((lotti = app.window.findChild<LotsScreen *>()) != nullptr, 5000);
    }
};

// QTEST_MAIN creates the application and runs the slots; the moc include is needed because the
// Q_OBJECT class is declared in this file.
QTEST_MAIN(TstExpiryScreen)
#include "tst_expiry_screen.moc"
