/*
 * Data-driven Qt tests call HaccpApi's stock, lot, label, process, recipe, traceability and
 * printing methods against a dev server. Each row checks both the text its call's result renders
 * to, through the describe helpers, and the last HTTP request the server received: method, path,
 * decoded query and JSON body. Before each row, prepare pins the clock to 2025-03-05 10:15 and
 * seeds the same rows into the server's store, so expected ids, dates and residues all follow from
 * that seed. The later tests cover refusals that send no request at all and how the facade reads
 * unusual answer shapes. They also cover printer errors, the server's rules for splitting, using
 * and removing stock, recipe ideas, and the demo data file.
 */
#include "core/api/haccp_api.h"
#include "core/auth/auth_controller.h"
#include "support/api_fixture.h"
#include "support/daily_venue.h"
#include "stock_records.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <functional>

using namespace haccp;
using devserver::DevServer;
using test::answer;
using test::ApiFixture;
using test::await;
using test::objects;
using test::parsed;

namespace {

using Call = std::function<QCoro::Task<QString>(HaccpApi &)>;

// Fixed "today" for every test. Dates the server stamps follow from it, such as prep_date
// "05/03/2025" and batch codes "PREP-20250305-…", and so do the expected "scaduti" and
// "tre_giorni" counts.
const QDate kToday(2025, 3, 5);
// Fixed time of day. A label saved without a start begins at "2025-03-05 10:15", and a process
// started now gets iniziato_at 10:15.
const QTime kNow(10, 15);

// Renders a bool as the words the readBack strings expect, so flags can be compared as text inside
// a joined result.
QString yes(bool b)
{
    return b ? QStringLiteral("true") : QStringLiteral("false");
}

// Uses QString::number's default shortest form, so 6.0 prints as "6", 1.5 as "1.5" and 0.25 as
// "0.25". This is why residues in expected strings carry no trailing zeros.
QString num(double d)
{
    return QString::number(d);
}

// Renders an optional field for the describe helpers: an absent value becomes "-", a QString stays
// as it is, a QDate becomes ISO, and any other type is printed as a number through num.
template<typename T>
QString orDash(const std::optional<T> &v)
{
    if (!v)
        return QStringLiteral("-");
    // if constexpr compiles only the branch that fits T, so the QString and QDate branches are
    // never instantiated for numeric types, where they would not compile.
    if constexpr (std::is_same_v<T, QString>)
        return *v;
    else if constexpr (std::is_same_v<T, QDate>)
        return v->toString(Qt::ISODate);
    else
        return num(double(*v));
}

// Output format is "id name type expiry status residuo/unita batch fr=count". For example, the
// seeded Uova reads "3 Uova finito 2025-03-04 active 6/pz U9 fr=0", and Latte, which has no lot,
// reads "-/- -". The integer arguments go in separate arg calls because the multi-argument arg
// overload takes only strings.
QString describe(const ExpiryItem &e)
{
    return QStringLiteral("%1 %2 %3 %4 %5 %6/%7 %8 fr=%9")
        .arg(e.id)
        .arg(e.productName, e.productType, e.expiryDate.toString(Qt::ISODate), e.status, orDash(e.lotResiduo), orDash(e.lotUnita),
             orDash(e.batchCode))
        .arg(e.fractionsCount);
}

// Output format is "id itemN parent=P code residuo/unit status", for example "1 item1 parent=- L1
// 2/kg active" for the seeded root lot. A lot split off it shows parent=1.
QString describe(const Lot &l)
{
    return QStringLiteral("%1 item%2 parent=%3 %4 %5/%6 %7")
        .arg(l.id)
        .arg(l.expiryItemId)
        .arg(orDash(l.parentLotId), l.lotCode, orDash(l.residuo), l.unit, orDash(l.itemStatus));
}

// The start is printed to the minute and the expiry as a date. The origin name and lot become "-"
// when absent, as in "from=Latte/-" for the seeded label, whose origine_lotto is null.
QString describe(const QuickLabel &q)
{
    return QStringLiteral("%1 %2 %3 %4 %5 %6 from=%7/%8")
        .arg(q.id)
        .arg(q.type, q.name, q.startDate.toString(QStringLiteral("yyyy-MM-dd HH:mm")), q.expiryDate.toString(Qt::ISODate),
             q.status, orDash(q.origineNome), orDash(q.origineLotto));
}

// Output format is "name=days", as in "Latte=4" after the default is upserted.
QString describe(const QuickLabelDefault &d)
{
    return QStringLiteral("%1=%2").arg(d.name).arg(d.days);
}

// Appends "(allergen)" and "/days" only when each is present, so the catalogue search reads
// "Mortadella; Mozzarella(latte)/3".
QString describe(const RecipeIngredient &i)
{
    return i.name + (i.allergen ? u'(' + *i.allergen + u')' : QString()) + (i.defaultDays ? u'/' + num(double(*i.defaultDays)) : QString());
}

// Ingredients are described one by one and joined inside brackets, giving for example
// "[Mascarpone(latte), Uova(uova)]". Missing default days print as "days=-".
QString describe(const Recipe &r)
{
    QStringList ingredients;
    for (const RecipeIngredient &i : r.ingredients)
        ingredients.append(describe(i));
    return QStringLiteral("%1 %2 %3 days=%4 %5 [%6]")
        .arg(r.id)
        .arg(r.name, r.productType, orDash(r.defaultExpiryDays), r.isActive ? QStringLiteral("active") : QStringLiteral("inactive"),
             ingredients.join(QStringLiteral(", ")));
}

// Output format is "host:port widthmm language WxH+gap". The getPrinterConfig row shows that a
// stored row holding only a host comes back as port 9100, 80 mm, escpos and 40x30+2.
QString describe(const PrinterConfig &c)
{
    return QStringLiteral("%1:%2 %3mm %4 %5x%6+%7")
        .arg(c.printerHost)
        .arg(c.printerPort)
        .arg(c.widthMm)
        .arg(c.language)
        .arg(c.labelWidthMm)
        .arg(c.labelHeightMm)
        .arg(c.labelGapMm);
}

// Joins the descriptions with "; ". An empty list gives an empty string, which is what rows with
// no matches expect.
template<typename T>
QString describeAll(const QList<T> &list)
{
    QStringList out;
    for (const T &item : list)
        out.append(describe(item));
    return out.join(QStringLiteral("; "));
}

// Parses a JSON literal into an object for seeding or scripting. Text that does not parse to an
// object yields an empty QJsonObject rather than an error.
QJsonObject row(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// The venue every row starts from: a supplier; mozzarella (2 kg, with its lot), milk (a label
// opened on it) and eggs (expired yesterday); a tiramisù recipe; three catalogue ingredients; a
// blast chilling started at 09:00; a network printer.
void prepare(ApiFixture &f)
{
    // The clock is set before any row exists or any call runs. This keeps server-stamped times
    // (10:15 starts, 75-minute durations, today's prep dates) tied to kToday and kNow.
    test::shareClock(f);
    test::setNow(f, kToday, kNow);
    // Rows go straight into the server's store tables without using the API. Every test therefore
    // starts from the same ids: three expiry items, so a new item gets id 4; one lot, so a new lot
    // gets id 2; and likewise id 2 for new labels, recipes and processes.
    devserver::Store &store = f.server().store();
    store.table(QStringLiteral("fornitori")).insert(row(R"({"id": 1, "environment_id": 1, "nome": "Caseificio Bianchi", "partita_iva": "01234567890"})"));
    // The Mozzarella item carries a 2 kg lot residue, supplier 1 and a provenance record. Splits,
    // usaProdotto, provenance and the QR lookup by tokMozzarella1 act on it.
    store.table(QStringLiteral("expiry_items")).insert(row(R"({"id": 1, "environment_id": 1, "product_name": "Mozzarella",
        "product_type": "finito", "batch_code": "L1", "expiry_date": "2025-03-08", "status": "active",
        "created_at": "2025-03-03T09:00:00+01:00", "qr_token": "tokMozzarella1", "lot_quantita": 2, "lot_residuo": 2,
        "lot_unita": "kg", "fornitore_id": 1,
        "provenienza": {"numero_bolla": "B-12", "data_bolla": "2025-03-03", "testo_originale": "MOZZARELLA FDL 2KG", "foto_url": null}})"));
    // Latte has no lot fields and no batch code. Its description therefore shows "-/- -",
    // createLot(2) gives it code "L0002" with no residue, and its provenance has neither supplier
    // nor delivery data.
    store.table(QStringLiteral("expiry_items")).insert(row(R"({"id": 2, "environment_id": 1, "product_name": "Latte",
        "product_type": "finito", "expiry_date": "2025-03-06", "status": "active", "created_at": "2025-03-04T08:00:00+01:00",
        "qr_token": "tokLatte"})"));
    // Uova expired the day before kToday. It accounts for the single "scaduti" in the summary, and
    // its 6 pz residue lets usaProdotto(3, 6) use it up exactly.
    store.table(QStringLiteral("expiry_items")).insert(row(R"({"id": 3, "environment_id": 1, "product_name": "Uova",
        "product_type": "finito", "batch_code": "U9", "expiry_date": "2025-03-04", "status": "active",
        "created_at": "2025-03-01T08:00:00+01:00", "qr_token": "tokUova", "lot_quantita": 6, "lot_residuo": 6, "lot_unita": "pz"})"));
    // Lot 1 is the root lot of item 1, with a null parent. Its token tokLotto1 is what lotByQr and
    // the lot QR label use, and splits create L1-1, L1-2 and so on under it.
    store.table(QStringLiteral("lots")).insert(row(R"({"id": 1, "environment_id": 1, "expiry_item_id": 1, "parent_lot_id": null,
        "lot_code": "L1", "qr_token": "tokLotto1", "created_at": "2025-03-03T09:00:00+01:00"})"));
    // The one active label, linked to item 2 with expiry 2025-03-07. Because that date is after
    // kToday, listing expired labels for item 2 finds nothing.
    store.table(QStringLiteral("quick_labels")).insert(row(R"({"id": 1, "environment_id": 1, "type": "apertura", "name": "Latte",
        "days": 3, "start_date": "2025-03-04T08:00:00+01:00", "expiry_date": "2025-03-07", "status": "active",
        "created_at": "2025-03-04T08:00:00+01:00", "expiry_item_id": 2, "origine_nome": "Latte", "origine_lotto": null,
        "origine_qr": "tokLatte"})"));
    // The one recipe. Its ingredients carry allergens but no default days, so their descriptions
    // have no "/days" part.
    store.table(QStringLiteral("recipes")).insert(row(R"({"id": 1, "environment_id": 1, "name": "Tiramisù", "product_type": "lavorato",
        "default_expiry_days": 3, "is_active": true, "description": "Al cucchiaio",
        "ingredients": [{"name": "Mascarpone", "allergen": "latte"}, {"name": "Uova", "allergen": "uova"}]})"));
    // Catalogue entries with increasing detail: full (allergen and days), allergen only, name
    // only. This lets each optional part of the ingredient description be seen. A search for "mo"
    // matches 1 and 3, and a search for "ma" matches only 2.
    store.table(QStringLiteral("ingredients")).insert(row(R"({"id": 1, "environment_id": 1, "name": "Mozzarella", "allergen": "latte", "default_days": 3})"));
    store.table(QStringLiteral("ingredients")).insert(row(R"({"id": 2, "environment_id": 1, "name": "Mascarpone", "allergen": "latte"})"));
    store.table(QStringLiteral("ingredients")).insert(row(R"({"id": 3, "environment_id": 1, "name": "Mortadella"})"));
    // A blast-chilling run started at 09:00 and due at 10:30, still running. Concluding it at kNow
    // gives durata 75, that is 10:15 minus 09:00.
    store.table(QStringLiteral("processi")).insert(row(R"({"id": 1, "environment_id": 1, "tipo": "abbattimento", "prodotto": "Ragù",
        "lotto": "R1", "stato": "in_corso", "iniziato_at": "2025-03-05T09:00:00+01:00", "fine_prevista": "2025-03-05T10:30:00+01:00",
        "temp_iniziale": 70})"));
    // Only a host is stored. The remaining printer settings come back as the server's values.
    store.table(QStringLiteral("printer_config")).insert(row(R"({"environment_id": 1, "printer_host": "192.168.1.50"})"));
    // Drops anything the fixture sent while setting up, so received() holds only the test's own
    // requests. check's last(), the "asked ? 2 : 0" count and the empty-before-search check depend
    // on this.
    f.server().clearReceived();
}

// Runs a call and renders an ApiError as "status code message". An error with an empty code
// therefore shows two spaces, as in "404  Codice QR non riconosciuto.". Any other exception
// propagates, and "no failure" is returned when nothing throws.
QString failureOf(const std::function<void()> &run)
{
    try {
        run();
    } catch (const ApiError &e) {
        return QStringLiteral("%1 %2 %3").arg(e.status()).arg(e.code(), ApiClient::errMessage(e));
    }
    return QStringLiteral("no failure");
}

} // namespace

// Registers Call as a metatype so QTest can store it in a data column and QFETCH can read it back.
Q_DECLARE_METATYPE(Call)

class StockOperationsTest : public QObject {
    Q_OBJECT
private:
    // Columns shared by all the data-driven request tests. Each row gives the call to run, the
    // request it must produce, and the text its result must render to.
    static void columns()
    {
        QTest::addColumn<Call>("call");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QByteArray>("body"); // empty: no body
        // The expected rendering of the call's own result. It is empty for calls whose result is
        // not read.
        QTest::addColumn<QString>("readBack");
    }

    // Runs one row on a fresh manager fixture with the standard seed, so rows never see each
    // other's changes. It first awaits the call, which produces the request, and then inspects
    // what the server received.
    static void check()
    {
        QFETCH(Call, call);
        QFETCH(QString, method);
        QFETCH(QString, path);
        QFETCH(QString, query);
        QFETCH(QByteArray, body);
        QFETCH(QString, readBack);

        // A new fixture per row keeps ids predictable. Two rows that both create an item each
        // expect id 4.
        ApiFixture f(ApiFixture::kManager);
        HaccpApi &api = *f.scope().haccpApi();
        prepare(f);

        // The result is compared first. The request checks that follow would be meaningless if the
        // call had failed before sending.
        QCOMPARE(await(call(api)), readBack);
        // "@" in an expected body stands for the server address, known once it listens.
        body.replace('@', f.server().baseUrl().toUtf8());

        // last() on an empty list is undefined behaviour, so the presence of a request is verified
        // first.
        QVERIFY(!f.server().received().isEmpty());
        // Only the last request is checked. In "addIngredientToCatalog with days" the call posts
        // and then searches, and the row expects the search GET.
        const devserver::Request sent = f.server().received().last();
        QCOMPARE(sent.method, method);
        QCOMPARE(sent.path, path);
        // FullyDecoded makes the expected query readable as written, with commas and names
        // unescaped, for example
        // "status=active,consumed,removed&only_parents=1&scaduti=1&cerca=uov".
        QCOMPARE(sent.query.toString(QUrl::FullyDecoded), query);
        test::verifyJsonBody(sent, body);
    }

private slots:
    // ---- stock items ----
    void stockItems_data()
    {
        columns();
        // The expected order runs by expiry date, soonest first: Uova 03-04, Latte 03-06,
        // Mozzarella 03-08. This is the reverse of the ids.
        QTest::newRow("listExpiryItems, active")
            << Call([](HaccpApi &api) -> QCoro::Task<QString> { co_return describeAll(co_await api.listExpiryItems(QStringLiteral("active"))); })
            << "GET" << "/haccp/expiry-items" << "status=active" << QByteArray()
            << "3 Uova finito 2025-03-04 active 6/pz U9 fr=0; 2 Latte finito 2025-03-06 active -/- - fr=0; "
               "1 Mozzarella finito 2025-03-08 active 2/kg L1 fr=0";
        // The search text "  uov " is sent trimmed as "uov". Each set flag appears as "=1", and
        // the query keys come in the order status, only_parents, scaduti, cerca.
        QTest::newRow("listExpiryItems, every flag and a trimmed search")
            << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   ExpiryListOptions o;
                   o.cerca = QStringLiteral("  uov ");
                   o.onlyParents = true;
                   o.scaduti = true;
                   co_return describeAll(co_await api.listExpiryItems(QStringLiteral("active,consumed,removed"), o));
               })
            << "GET" << "/haccp/expiry-items" << "status=active,consumed,removed&only_parents=1&scaduti=1&cerca=uov" << QByteArray()
            << "3 Uova finito 2025-03-04 active 6/pz U9 fr=0";
        // A search that is blank after trimming is left out of the query entirely. No seeded item
        // is a portion, so the count is 0.
        QTest::newRow("listExpiryItems, portions only and a blank search")
            << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   ExpiryListOptions o;
                   o.cerca = QStringLiteral("   ");
                   o.soloPorzioni = true;
                   co_return QString::number((co_await api.listExpiryItems(QStringLiteral("active"), o)).size());
               })
            << "GET" << "/haccp/expiry-items" << "status=active&solo_porzioni=1" << QByteArray() << "0";
        // Covers every key of NewExpiryItem. The second ingredient has no quantity and is sent
        // without "quantita". productionDate kToday goes out as "2025-03-05", and the answer is
        // the new item 4 with no lot.
        QTest::newRow("createExpiryItem, every key")
            << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   HaccpApi::NewExpiryItem n;
                   n.productName = QStringLiteral("Pizza margherita");
                   n.expiryDate = QDate(2025, 3, 7);
                   n.productType = QStringLiteral("lavorato");
                   n.productionDate = kToday;
                   n.batchCode = QStringLiteral("PZ-1");
                   n.recipeId = 1;
                   n.ingredientsText = QStringLiteral("Mozzarella, Latte");
                   n.photoUrl = QStringLiteral("/api/haccp/foto/p.jpg");
                   n.ingredientPhotos = QList<HaccpApi::IngredientPhoto>{{QStringLiteral("Mozzarella"), QStringLiteral("/api/haccp/foto/m.jpg")}};
                   n.notes = QStringLiteral("forno a legna");
                   n.ingredienti = {{1, QStringLiteral("Mozzarella"), 0.5}, {2, QStringLiteral("Latte"), std::nullopt}};
                   co_return describe(co_await api.createExpiryItem(n));
               })
            << "POST" << "/haccp/expiry-items" << ""
            << QByteArray(R"({"product_name":"Pizza margherita","expiry_date":"2025-03-07","product_type":"lavorato",
                  "production_date":"2025-03-05","batch_code":"PZ-1","recipe_id":1,"ingredients_text":"Mozzarella, Latte",
                  "photo_url":"/api/haccp/foto/p.jpg","ingredient_photos":[{"name":"Mozzarella","photo":"/api/haccp/foto/m.jpg"}],
                  "notes":"forno a legna","ingredienti":[{"id":1,"nome":"Mozzarella","quantita":0.5},{"id":2,"nome":"Latte"}]})")
            << "4 Pizza margherita lavorato 2025-03-07 active -/- PZ-1 fr=0";
        // Only the required fields are set. The body still carries product_type "finito", and an
        // empty ingredient list sends no "ingredienti" key.
        QTest::newRow("createExpiryItem, no ingredients sends no key")
            << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   HaccpApi::NewExpiryItem n;
                   n.productName = QStringLiteral("Burrata");
                   n.expiryDate = QDate(2025, 3, 9);
                   co_return describe(co_await api.createExpiryItem(n));
               })
            << "POST" << "/haccp/expiry-items" << ""
            << QByteArray(R"({"product_name":"Burrata","expiry_date":"2025-03-09","product_type":"finito"})")
            << "4 Burrata finito 2025-03-09 active -/- - fr=0";
        // The fields object is sent as given, including the cascade and non-conformity flags. The
        // answer wraps the changed row under "item".
        QTest::newRow("updateExpiryItem, removal")
            << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   const QJsonObject fields{{QStringLiteral("status"), QStringLiteral("removed")},
                                            {QStringLiteral("removal_reason"), QStringLiteral("expired")},
                                            {QStringLiteral("notes"), QStringLiteral("buttate")},
                                            {QStringLiteral("cascade_children"), false},
                                            {QStringLiteral("create_nc"), true}};
                   const QJsonObject a = co_await api.updateExpiryItem(3, fields);
                   co_return test::describeMaps({a.value(QStringLiteral("item")).toObject()},
                                                {QStringLiteral("status"), QStringLiteral("removal_reason")});
               })
            << "PUT" << "/haccp/expiry-items/3" << ""
            << QByteArray(R"({"status":"removed","removal_reason":"expired","notes":"buttate","cascade_children":false,"create_nc":true})")
            << "removed expired";
        QTest::newRow("updateExpiryItem, a note")
            << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   const QJsonObject fields{{QStringLiteral("notes"), QStringLiteral("aperto")}};
                   const QJsonObject a = co_await api.updateExpiryItem(2, fields);
                   co_return test::describeMaps({a.value(QStringLiteral("item")).toObject()}, {QStringLiteral("notes"), QStringLiteral("status")});
               })
            << "PUT" << "/haccp/expiry-items/2" << "" << QByteArray(R"({"notes":"aperto"})") << "aperto active";
        // Takes 0.5 of Mozzarella's 2 kg. The residue becomes 1.5 and the item is not used up.
        QTest::newRow("usaProdotto, a part")
            << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   const auto uso = co_await api.usaProdotto(1, 0.5);
                   co_return QStringLiteral("%1 %2").arg(num(uso.residuo), yes(uso.finito));
               })
            << "POST" << "/haccp/expiry-items/1/usa" << "" << QByteArray(R"({"quantita":0.5})") << "1.5 false";
        // Takes all 6 pz of Uova. The residue becomes 0 and finito is true.
        QTest::newRow("usaProdotto, the rest")
            << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   const auto uso = co_await api.usaProdotto(3, 6);
                   co_return QStringLiteral("%1 %2").arg(num(uso.residuo), yes(uso.finito));
               })
            << "POST" << "/haccp/expiry-items/3/usa" << "" << QByteArray(R"({"quantita":6})") << "0 true";
        // A root item with no splits has an empty chain and no children. The supplier's name is
        // joined into the item as fornitore_nome.
        QTest::newRow("expiryItemByQr")
            << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   const QJsonObject a = co_await api.expiryItemByQr(QStringLiteral("tokMozzarella1"));
                   co_return test::describeMaps({a.value(QStringLiteral("item")).toObject()},
                                                {QStringLiteral("id"), QStringLiteral("product_name"), QStringLiteral("fornitore_nome")})
                       + u'|' + QString::number(a.value(QStringLiteral("chain")).toArray().size())
                       + u'|' + QString::number(a.value(QStringLiteral("children")).toArray().size());
               })
            << "GET" << "/haccp/expiry-items/qr/tokMozzarella1" << "" << QByteArray() << "1 Mozzarella Caseificio Bianchi|0|0";
        // The supplier id goes in the body of a PUT to the item's fornitore path.
        QTest::newRow("fornitoreDelProdotto, set")
            << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   co_await api.fornitoreDelProdotto(2, 1);
                   co_return QString();
               })
            << "PUT" << "/haccp/expiry-items/2/fornitore" << "" << QByteArray(R"({"fornitore_id":1})") << "";
        // An absent supplier is sent as JSON null, not left out. This lets the server tell "clear
        // the supplier" from a missing key.
        QTest::newRow("fornitoreDelProdotto, none sends null")
            << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   co_await api.fornitoreDelProdotto(1, std::nullopt);
                   co_return QString();
               })
            << "PUT" << "/haccp/expiry-items/1/fornitore" << "" << QByteArray(R"({"fornitore_id":null})") << "";
        // Reads the supplier and the delivery record of item 1. The null foto_url renders as "-"
        // in the joined fields.
        QTest::newRow("provenienzaProdotto")
            << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   const auto p = co_await api.provenienzaProdotto(1);
                   if (!p || !p->fornitore || !p->provenienza)
                       co_return QStringLiteral("missing");
                   co_return test::describeMaps({*p->fornitore}, {QStringLiteral("nome"), QStringLiteral("partita_iva")}) + u'|'
                       + test::describeMaps({*p->provenienza}, {QStringLiteral("numero_bolla"), QStringLiteral("data_bolla"),
                                                                 QStringLiteral("testo_originale"), QStringLiteral("foto_url")});
               })
            << "GET" << "/haccp/expiry-items/1/provenienza" << "" << QByteArray()
            << "Caseificio Bianchi 01234567890|B-12 2025-03-03 MOZZARELLA FDL 2KG -";
        // An item with no known source still gets an answer (true), but both its supplier and its
        // provenance are absent.
        QTest::newRow("provenienzaProdotto, none known")
            << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   const auto p = co_await api.provenienzaProdotto(2);
                   co_return QStringLiteral("%1 %2 %3").arg(yes(bool(p)), yes(p && p->fornitore), yes(p && p->provenienza));
               })
            << "GET" << "/haccp/expiry-items/2/provenienza" << "" << QByteArray() << "true false false";
        // Nothing has yet been made from Mozzarella or into it, so both link lists are empty.
        QTest::newRow("produzioneProdotto")
            << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   const QJsonObject a = co_await api.produzioneProdotto(1);
                   co_return QStringLiteral("%1 %2").arg(a.value(QStringLiteral("fatto_con")).toArray().size()).arg(a.value(QStringLiteral("usato_in")).toArray().size());
               })
            << "GET" << "/haccp/expiry-items/1/produzione" << "" << QByteArray() << "0 0";
    }
    void stockItems() { check(); }

    // ---- lots ----
    void lots_data()
    {
        columns();
        // Item 3's lot takes the item's batch code U9 as lot_code and the sent quantity as
        // residue. It gets id 2 after the seeded lot.
        QTest::newRow("createLot with a quantity")
            << Call([](HaccpApi &api) -> QCoro::Task<QString> { co_return describe(co_await api.createLot(3, 6.0)); })
            << "POST" << "/haccp/lots/create" << "" << QByteArray(R"({"expiry_item_id":3,"quantity":6,"unit":"pz"})")
            << "2 item3 parent=- U9 6/pz active";
        // Without a quantity no "quantity" key is sent. Latte has no batch code, so the lot code
        // is built from the item id as "L0002" and the residue is "-".
        QTest::newRow("createLot without a quantity")
            << Call([](HaccpApi &api) -> QCoro::Task<QString> { co_return describe(co_await api.createLot(2)); })
            << "POST" << "/haccp/lots/create" << "" << QByteArray(R"({"expiry_item_id":2,"unit":"pz"})")
            << "2 item2 parent=- L0002 -/pz active";
        // With scala, two 0.5 kg parts come off the 2 kg residue, leaving 1. Each part becomes a
        // new item (4 and 5) with a lot under lot 1, coded L1-1 and L1-2, and the given expiry
        // goes out as expiry_date.
        QTest::newRow("splitLot, off the residue with a new expiry")
            << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   HaccpApi::SplitFlags flags;
                   flags.scala = true;
                   const QList<HaccpApi::LotFraction> parts{{0.5, QStringLiteral("kg")}, {0.5, QStringLiteral("kg")}};
                   const QJsonObject a = co_await api.splitLot(1, parts, QDate(2025, 3, 7), flags);
                   QList<Lot> lots;
                   for (const QJsonObject &o : objects(a.value(QStringLiteral("lots"))))
                       lots.append(Lot::fromJson(o));
                   co_return describeAll(lots) + u'|' + test::describeMaps({a}, {QStringLiteral("residuo")});
               })
            << "POST" << "/haccp/lots/1/split" << ""
            << QByteArray(R"({"fractions":[{"quantity":0.5,"unit":"kg"},{"quantity":0.5,"unit":"kg"}],"scala":true,"expiry_date":"2025-03-07"})")
            << "2 item4 parent=1 L1-1 0.5/kg active; 3 item5 parent=1 L1-2 0.5/kg active|1";
        // tutto with taglio divides the whole 2 kg into two 1 kg parts, leaving residue 0. An
        // absent new expiry sends no expiry_date key.
        QTest::newRow("splitLot, wholly divided, expiry unchanged")
            << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   HaccpApi::SplitFlags flags;
                   flags.tutto = true;
                   flags.taglio = true;
                   const QList<HaccpApi::LotFraction> parts{{1, QStringLiteral("kg")}, {1, QStringLiteral("kg")}};
                   const QJsonObject a = co_await api.splitLot(1, parts, std::nullopt, flags);
                   co_return QString::number(a.value(QStringLiteral("lots")).toArray().size()) + u'|'
                       + test::describeMaps({a}, {QStringLiteral("residuo")});
               })
            << "POST" << "/haccp/lots/1/split" << ""
            << QByteArray(R"({"fractions":[{"quantity":1,"unit":"kg"},{"quantity":1,"unit":"kg"}],"tutto":true,"taglio":true})")
            << "2|0";
        // With no splits, the tree of item 1 holds only its root lot.
        QTest::newRow("listLotsTree")
            << Call([](HaccpApi &api) -> QCoro::Task<QString> { co_return describeAll(co_await api.listLotsTree(1)); })
            << "GET" << "/haccp/lots/tree/1" << "" << QByteArray() << "1 item1 parent=- L1 2/kg active";
        // The lot is answered with its item's name, residue, unit and status. The chain of a root
        // lot holds just the lot itself, so its size is 1.
        QTest::newRow("lotByQr")
            << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   const QJsonObject a = co_await api.lotByQr(QStringLiteral("tokLotto1"));
                   co_return test::describeMaps({a.value(QStringLiteral("lot")).toObject()},
                                                {QStringLiteral("lot_code"), QStringLiteral("product_name"), QStringLiteral("residuo"),
                                                 QStringLiteral("unit"), QStringLiteral("expiry_item_id"), QStringLiteral("item_status")})
                       + u'|' + QString::number(a.value(QStringLiteral("chain")).toArray().size());
               })
            << "GET" << "/haccp/lots/qr/tokLotto1" << "" << QByteArray() << "L1 Mozzarella 2 kg 1 active|1";
    }
    void lots() { check(); }

    // ---- process labels ----
    void labels_data()
    {
        columns();
        // With no arguments no query is sent, and the only seeded label comes back.
        QTest::newRow("listQuickLabels")
            << Call([](HaccpApi &api) -> QCoro::Task<QString> { co_return describeAll(co_await api.listQuickLabels()); })
            << "GET" << "/haccp/quick-labels" << "" << QByteArray()
            << "1 apertura Latte 2025-03-04 08:00 2025-03-07 active from=Latte/-";
        // Filters by item 2 and expired only. The seeded label expires 2025-03-07, after kToday,
        // so the list is empty.
        QTest::newRow("listQuickLabels, of an item, expired only")
            << Call([](HaccpApi &api) -> QCoro::Task<QString> { co_return describeAll(co_await api.listQuickLabels(2, true)); })
            << "GET" << "/haccp/quick-labels" << "expiry_item_id=2&scaduti=1" << QByteArray() << "";
        // These defaults are never seeded in prepare, so they are the server's own, listed by
        // name.
        QTest::newRow("quickLabelDefaults")
            << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   co_return describeAll(co_await api.quickLabelDefaults(QStringLiteral("scongelamento")));
               })
            << "GET" << "/haccp/quick-labels/defaults" << "type=scongelamento" << QByteArray() << "Carne=1; Pane=2; Pesce=1; Verdure=2";
        // The body carries type, name and days, and the answer is the stored default.
        QTest::newRow("upsertQuickLabelDefault")
            << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   co_return describe(co_await api.upsertQuickLabelDefault(QStringLiteral("apertura"), QStringLiteral("Latte"), 4));
               })
            << "PUT" << "/haccp/quick-labels/defaults" << "" << QByteArray(R"({"type":"apertura","name":"Latte","days":4})") << "Latte=4";
        // The first argument becomes "days" in the body. With no start given, the server starts
        // the label at kNow, so the expiry is 2025-03-05 plus 2 days, that is 2025-03-07. With no
        // linked item there is no origin and no "uso".
        QTest::newRow("saveQuickLabel, bare")
            << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   const auto saved = co_await api.saveQuickLabel(2, QStringLiteral("Panna"), QStringLiteral("apertura"));
                   co_return describe(saved.etichetta) + (saved.uso ? QStringLiteral(" uso") : QString());
               })
            << "POST" << "/haccp/quick-labels" << "" << QByteArray(R"({"type":"apertura","name":"Panna","days":2})")
            << "2 apertura Panna 2025-03-05 10:15 2025-03-07 active from=-/-";
        // The local 09:30 start goes out converted to UTC with milliseconds; the expected 08:30Z
        // holds where local time is one hour ahead of UTC, as in the seeded +01:00 stamps. Linking
        // item 1 with 0.25 takes from its 2 kg, so "uso" reports 1.75 kg, and the origin becomes
        // the item's name and batch code L1.
        QTest::newRow("saveQuickLabel, every key, the start in UTC")
            << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   HaccpApi::QuickLabelOptions o;
                   o.startDate = QDateTime(kToday, QTime(9, 30));
                   o.notes = QStringLiteral("vaschetta");
                   o.photoUrl = QStringLiteral("/api/haccp/foto/l.jpg");
                   o.expiryItemId = 1;
                   o.usaQuantita = 0.25;
                   const auto saved = co_await api.saveQuickLabel(2, QStringLiteral("Mozzarella"), QStringLiteral("apertura"), o);
                   co_return describe(saved.etichetta)
                       + QStringLiteral(" uso=%1 %2 %3").arg(num(saved.uso->residuo), saved.uso->unita, yes(saved.uso->finito));
               })
            << "POST" << "/haccp/quick-labels" << ""
            << QByteArray(R"({"type":"apertura","name":"Mozzarella","days":2,"start_date":"2025-03-05T08:30:00.000Z",
                  "notes":"vaschetta","photo_url":"/api/haccp/foto/l.jpg","expiry_item_id":1,"usa_quantita":0.25})")
            << "2 apertura Mozzarella 2025-03-05 09:30 2025-03-07 active from=Mozzarella/L1 uso=1.75 kg false";
        // The status, reason, note and non-conformity flag are sent as given. The label comes back
        // with status "removed" and the rest unchanged.
        QTest::newRow("updateQuickLabel, removal")
            << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   const QJsonObject fields{{QStringLiteral("status"), QStringLiteral("removed")},
                                            {QStringLiteral("removal_reason"), QStringLiteral("damaged")},
                                            {QStringLiteral("notes"), QStringLiteral("caduto")},
                                            {QStringLiteral("create_nc"), true}};
                   co_return describe(co_await api.updateQuickLabel(1, fields));
               })
            << "PUT" << "/haccp/quick-labels/1" << ""
            << QByteArray(R"({"status":"removed","removal_reason":"damaged","notes":"caduto","create_nc":true})")
            << "1 apertura Latte 2025-03-04 08:00 2025-03-07 removed from=Latte/-";
        // A status-only update. The label reads "consumed".
        QTest::newRow("updateQuickLabel, used up")
            << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   const QJsonObject fields{{QStringLiteral("status"), QStringLiteral("consumed")}};
                   co_return describe(co_await api.updateQuickLabel(1, fields));
               })
            << "PUT" << "/haccp/quick-labels/1" << "" << QByteArray(R"({"status":"consumed"})")
            << "1 apertura Latte 2025-03-04 08:00 2025-03-07 consumed from=Latte/-";
    }
    void labels() { check(); }

    // ---- processes ----
    void processes_data()
    {
        columns();
        // The arguments are the item id, the lot and the product, and the process type is fixed as
        // abbattimento in the path. The server stamps the start at kNow (10:15) and adds the
        // profile's 90 minutes, giving fine_prevista 11:45. The new run is id 2.
        QTest::newRow("avviaProcesso, every key")
            << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   HaccpApi::ProcessoOptions o;
                   o.tempIniziale = 72.5;
                   o.note = QStringLiteral("teglia grande");
                   const QJsonObject p = co_await api.avviaProcesso(1, QStringLiteral("L1"), QStringLiteral("Mozzarella in carrozza"), o);
                   co_return test::describeMaps({p}, {QStringLiteral("id"), QStringLiteral("prodotto"), QStringLiteral("lotto"),
                                                      QStringLiteral("expiry_item_id"), QStringLiteral("iniziato_at"),
                                                      QStringLiteral("fine_prevista"), QStringLiteral("temp_iniziale")});
               })
            << "POST" << "/haccp/processi/abbattimento" << ""
            << QByteArray(R"({"prodotto":"Mozzarella in carrozza","lotto":"L1","expiry_item_id":1,"temp_iniziale":72.5,"note":"teglia grande"})")
            << "2 Mozzarella in carrozza L1 1 2025-03-05T10:15:00+01:00 2025-03-05T11:45:00+01:00 72.5";
        // Absent item and lot send no keys and come back absent, shown as "-".
        QTest::newRow("avviaProcesso, bare")
            << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   const QJsonObject p = co_await api.avviaProcesso(std::nullopt, std::nullopt, QStringLiteral("Brodo"));
                   co_return test::describeMaps({p}, {QStringLiteral("prodotto"), QStringLiteral("lotto"), QStringLiteral("expiry_item_id")});
               })
            << "POST" << "/haccp/processi/abbattimento" << "" << QByteArray(R"({"prodotto":"Brodo"})") << "Brodo - -";
        // Ends the seeded run at 10:15, 75 minutes after its 09:00 start. A final temperature of
        // 2.5 is within the profile target of 3 shown in the processiInCorso row, so it is
        // conforme.
        QTest::newRow("concludiProcesso, within the profile")
            << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   const QJsonObject a = co_await api.concludiProcesso(1, QStringLiteral("Frigo 2"), 2.5, QStringLiteral("ok"));
                   co_return test::describeMaps({a}, {QStringLiteral("conforme"), QStringLiteral("durata")});
               })
            << "POST" << "/haccp/processi/1/concludi" << "" << QByteArray(R"({"temp_finale":2.5,"destinazione":"Frigo 2","note":"ok"})")
            << "true 75";
        // A final 8 is above that target. The run is not conforme and opens non-conformity 1. An
        // absent note sends no "note" key.
        QTest::newRow("concludiProcesso, core too warm, no note")
            << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   const QJsonObject a = co_await api.concludiProcesso(1, QStringLiteral("Frigo 2"), 8);
                   co_return test::describeMaps({a}, {QStringLiteral("conforme"), QStringLiteral("durata"), QStringLiteral("nc_id")});
               })
            << "POST" << "/haccp/processi/1/concludi" << "" << QByteArray(R"({"temp_finale":8,"destinazione":"Frigo 2"})")
            << "false 75 1";
        // The answer holds the running list and the type's profile. Only the seeded run is in
        // progress, and the profile gives 90 minutes and target 3.
        QTest::newRow("processiInCorso")
            << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   const QJsonObject a = co_await api.processiInCorso(QStringLiteral("abbattimento"));
                   co_return test::describeMaps(objects(a.value(QStringLiteral("in_corso"))),
                                                {QStringLiteral("id"), QStringLiteral("prodotto"), QStringLiteral("lotto"),
                                                 QStringLiteral("iniziato_at"), QStringLiteral("temp_iniziale")})
                       + u'|'
                       + test::describeMaps({a.value(QStringLiteral("profilo")).toObject()},
                                            {QStringLiteral("durata_minuti"), QStringLiteral("temp_obiettivo")});
               })
            << "GET" << "/haccp/processi/abbattimento" << "" << QByteArray() << "1 Ragù R1 2025-03-05T09:00:00+01:00 70|90 3";
    }
    void processes() { check(); }

    // ---- ingredients and recipes ----
    void recipes_data()
    {
        columns();
        // " mo " is trimmed to "q=mo". The matches come back by name, so Mortadella precedes
        // Mozzarella.
        QTest::newRow("searchIngredients, trimmed")
            << Call([](HaccpApi &api) -> QCoro::Task<QString> { co_return describeAll(co_await api.searchIngredients(QStringLiteral(" mo "))); })
            << "GET" << "/haccp/ingredients" << "q=mo" << QByteArray() << "Mortadella; Mozzarella(latte)/3";
        // Adds and then searches, so the request checked is the search. The stored days show as
        // "/4".
        QTest::newRow("addIngredientToCatalog with days")
            << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   co_await api.addIngredientToCatalog(QStringLiteral("Ricotta"), 4);
                   co_return describeAll(co_await api.searchIngredients(QStringLiteral("ricotta")));
               })
            << "GET" << "/haccp/ingredients" << "q=ricotta" << QByteArray() << "Ricotta/4";
        // Without days the POST body carries only the name.
        QTest::newRow("addIngredientToCatalog without days")
            << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   co_await api.addIngredientToCatalog(QStringLiteral("Ricotta"));
                   co_return QString();
               })
            << "POST" << "/haccp/ingredients" << "" << QByteArray(R"({"name":"Ricotta"})") << "";
        // By default only active recipes are asked for, with "active=true".
        QTest::newRow("listRecipes")
            << Call([](HaccpApi &api) -> QCoro::Task<QString> { co_return describeAll(co_await api.listRecipes()); })
            << "GET" << "/haccp/recipes" << "active=true" << QByteArray()
            << "1 Tiramisù lavorato days=3 active [Mascarpone(latte), Uova(uova)]";
        // Passing false drops the query entirely, and the seed still has just one recipe.
        QTest::newRow("listRecipes, inactive too")
            << Call([](HaccpApi &api) -> QCoro::Task<QString> { co_return QString::number((co_await api.listRecipes(false)).size()); })
            << "GET" << "/haccp/recipes" << "" << QByteArray() << "1";
        // With no first argument the recipe is created by POST, and no "default_expiry_days" or
        // "description" key is sent. It gets id 2.
        QTest::newRow("saveRecipe, new and bare")
            << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   const QList<RecipeIngredient> ingredients{{QStringLiteral("Farina"), std::nullopt, std::nullopt}};
                   co_return describe(co_await api.saveRecipe(std::nullopt, ingredients, QStringLiteral("Pane"), QStringLiteral("lavorato")));
               })
            << "POST" << "/haccp/recipes" << ""
            << QByteArray(R"({"name":"Pane","product_type":"lavorato","ingredients":[{"name":"Farina"}]})")
            << "2 Pane lavorato days=- active [Farina]";
        // The first argument becomes default_expiry_days (2). options.id selects a PUT to recipe
        // 1, which overrides the name, description, type and ingredients.
        QTest::newRow("saveRecipe, existing with every key")
            << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   HaccpApi::RecipeOptions o;
                   o.description = QStringLiteral("Classico");
                   o.id = 1;
                   const QList<RecipeIngredient> ingredients{{QStringLiteral("Mascarpone"), QStringLiteral("latte"), std::nullopt}};
                   co_return describe(co_await api.saveRecipe(2, ingredients, QStringLiteral("Tiramisù classico"), QStringLiteral("lavorato"), o));
               })
            << "PUT" << "/haccp/recipes/1" << ""
            << QByteArray(R"({"name":"Tiramisù classico","description":"Classico","product_type":"lavorato","default_expiry_days":2,
                  "ingredients":[{"name":"Mascarpone","allergen":"latte"}]})")
            << "1 Tiramisù classico lavorato days=2 active [Mascarpone(latte)]";
        QTest::newRow("deleteRecipe")
            << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   co_await api.deleteRecipe(1);
                   co_return QString();
               })
            << "DELETE" << "/haccp/recipes/1" << "" << QByteArray() << "";
        // Only names and allergens are sent. Savoiardi's default days of 10 do not reach the body.
        QTest::newRow("updateRecipeIngredients")
            << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   const QList<RecipeIngredient> ingredients{{QStringLiteral("Savoiardi"), std::nullopt, 10},
                                                             {QStringLiteral("Uova"), QStringLiteral("uova"), std::nullopt}};
                   co_await api.updateRecipeIngredients(1, ingredients);
                   co_return QString();
               })
            << "PUT" << "/haccp/recipes/1" << "" << QByteArray(R"({"ingredients":[{"name":"Savoiardi"},{"name":"Uova","allergen":"uova"}]})")
            << "";
        // Asks for a window of 7 days. The seeded items make in_scadenza 3, and each idea is
        // rendered with its expiring ingredients as "name<source item>".
        QTest::newRow("ideeRicette")
            << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   const auto idee = co_await api.ideeRicette();
                   QStringList names;
                   for (const IdeaRicetta &i : idee.idee) {
                       QStringList expiring;
                       for (const IngredienteIdea &g : i.cheScadono())
                           expiring.append(g.nome + u'<' + g.fonte->nome + u'>');
                       names.append(i.nome + u' ' + expiring.join(u','));
                   }
                   co_return QString::number(idee.inScadenza) + u'|' + names.join(QStringLiteral("; "));
               })
            << "GET" << "/haccp/ricette/idee" << "giorni=7" << QByteArray()
            << "3|Insalata caprese Mozzarella<Mozzarella>; Pasta pomodoro e mozzarella Mozzarella<Mozzarella>";
        // Each used ingredient sends tipo, id and nome. A quantity appears only when set, and
        // "consumata" only when true. The prepared item is id 4, with 4 pz as its lot and a batch
        // code built from kToday and that id.
        QTest::newRow("preparaRicetta, every key")
            << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   const QList<HaccpApi::IngredientePreparato> used{
                       {QStringLiteral("prodotto"), 1, QStringLiteral("Mozzarella"), 0.25, false},
                       {QStringLiteral("etichetta"), 1, QStringLiteral("Latte"), std::nullopt, true}};
                   co_return describe(co_await api.preparaRicetta(used, QStringLiteral("Insalata caprese"), 4.0,
                                                                  QStringLiteral("insalata-caprese"), QDate(2025, 3, 6), QStringLiteral("pz")));
               })
            << "POST" << "/haccp/ricette/prepara" << ""
            << QByteArray(R"({"nome":"Insalata caprese","ricetta":"insalata-caprese","scadenza":"2025-03-06","quantita":4,"unita":"pz",
                  "ingredienti":[{"tipo":"prodotto","id":1,"nome":"Mozzarella","quantita":0.25},
                                 {"tipo":"etichetta","id":1,"nome":"Latte","consumata":true}]})")
            << "4 Insalata caprese lavorato 2025-03-06 active 4/pz PREP-20250305-4 fr=0";
        // The recipe text "null" is sent as the string "null". Absent quantity and unit send no
        // keys, while an empty ingredient list is still sent as [].
        QTest::newRow("preparaRicetta, bare")
            << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   const QList<HaccpApi::IngredientePreparato> none;
                   co_return describe(co_await api.preparaRicetta(none, QStringLiteral("Sugo"), std::nullopt, QStringLiteral("null"),
                                                                  QDate(2025, 3, 8), std::nullopt));
               })
            << "POST" << "/haccp/ricette/prepara" << ""
            << QByteArray(R"({"nome":"Sugo","ricetta":"null","scadenza":"2025-03-08","ingredienti":[]})")
            << "4 Sugo lavorato 2025-03-08 active -/- PREP-20250305-4 fr=0";
    }
    void recipes() { check(); }

    // ---- traceability and printing ----
    void traceabilityAndPrinting_data()
    {
        columns();
        // Counts seen from kToday: Uova is expired (1), nothing is due today, Latte and Mozzarella
        // fall within the three-day window (2), and all three seeded items are active. Per day,
        // Latte shows on 03-06. Of the movements, Mozzarella entered on 03-03 and Latte on 03-04.
        QTest::newRow("sintesiTracciabilita")
            << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   const QJsonObject s = co_await api.sintesiTracciabilita();
                   co_return test::describeMaps({s}, {QStringLiteral("scaduti"), QStringLiteral("oggi"), QStringLiteral("tre_giorni"),
                                                      QStringLiteral("attivi"), QStringLiteral("rimossi_30gg")})
                       + u'|' + test::describeMaps(objects(s.value(QStringLiteral("per_giorno"))).first(3),
                                                   {QStringLiteral("giorno"), QStringLiteral("quanti")})
                       + u'|' + test::describeMaps(objects(s.value(QStringLiteral("movimenti"))).last(3),
                                                   {QStringLiteral("giorno"), QStringLiteral("entrati"), QStringLiteral("usati"),
                                                    QStringLiteral("buttati")});
               })
            << "GET" << "/haccp/tracciabilita/sintesi" << "" << QByteArray()
            << "1 0 2 3 0|2025-03-05 0; 2025-03-06 1; 2025-03-07 0|2025-03-03 1 0 0; 2025-03-04 1 0 0; 2025-03-05 0 0 0";
        // Dates go out as dd/MM/yyyy, and prep_date is kToday. qr_data is the server's base
        // address followed by the lot QR path and token, which "@" stands for in the expected
        // body.
        QTest::newRow("printLabelLotQr, copies and notes")
            << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   HaccpApi::LotQrLabel l{QStringLiteral("Mozzarella"), QStringLiteral("L1"), QStringLiteral("tokLotto1"), QDate(2025, 3, 8),
                                          QStringLiteral("L1"), QStringLiteral("aperta"), 2};
                   const QJsonObject a = co_await api.printLabelLotQr(l);
                   co_return test::describeMaps({a}, {QStringLiteral("ok")});
               })
            << "POST" << "/print/label/lot-qr" << ""
            << QByteArray(R"({"product_name":"Mozzarella","lot_code":"L1","qr_data":"@/api/haccp/lots/qr/tokLotto1","expiry_date":"08/03/2025",
                  "batch_code":"L1","prep_date":"05/03/2025","notes":"aperta","copies":2})")
            << "true";
        // Notes that are blank after trimming are left out, while an empty batch code is still
        // sent as "".
        QTest::newRow("printLabelLotQr, blank notes not sent")
            << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   HaccpApi::LotQrLabel l{QStringLiteral("Mozzarella"), QStringLiteral("L1"), QStringLiteral("tokLotto1"), QDate(2025, 3, 8),
                                          QString(), QStringLiteral("  "), 1};
                   co_await api.printLabelLotQr(l);
                   co_return QString();
               })
            << "POST" << "/print/label/lot-qr" << ""
            << QByteArray(R"({"product_name":"Mozzarella","lot_code":"L1","qr_data":"@/api/haccp/lots/qr/tokLotto1","expiry_date":"08/03/2025",
                  "batch_code":"","prep_date":"05/03/2025","copies":1})")
            << "";
        // The body lines are joined with "\n". Without copies there is no "copies" key.
        QTest::newRow("printLabelCustom, the test print without copies")
            << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   const HaccpApi::CustomLabel label{QStringLiteral("TEST HACCP"), {QStringLiteral("riga 1"), QStringLiteral("riga 2")}, std::nullopt};
                   co_await api.printLabelCustom(label);
                   co_return QString();
               })
            << "POST" << "/print/label/custom" << "" << QByteArray(R"({"title":"TEST HACCP","body":"riga 1\nriga 2"})") << "";
        QTest::newRow("printLabelCustom, with copies")
            << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   const HaccpApi::CustomLabel label{QStringLiteral("Avviso"), {QStringLiteral("Allergeni")}, 3};
                   co_await api.printLabelCustom(label);
                   co_return QString();
               })
            << "POST" << "/print/label/custom" << "" << QByteArray(R"({"title":"Avviso","body":"Allergeni","copies":3})") << "";
        // The copies count goes out as "quantity", and qr_data points at the item QR path rather
        // than the lot one.
        QTest::newRow("printLabelExpiry, copies as quantity, with QR")
            << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   HaccpApi::ExpiryLabel l;
                   l.productName = QStringLiteral("Ragù");
                   l.productType = QStringLiteral("lavorato");
                   l.batchCode = QStringLiteral("R1");
                   l.expiryDate = QDate(2025, 3, 8);
                   l.productionDate = QDate(2025, 3, 4);
                   l.notes = QStringLiteral("sottovuoto");
                   l.qrToken = QStringLiteral("tokR");
                   l.copies = 3;
                   co_await api.printLabelExpiry(l);
                   co_return QString();
               })
            << "POST" << "/print/label/expiry" << ""
            << QByteArray(R"({"product_name":"Ragù","product_type":"lavorato","batch_code":"R1","expiry_date":"08/03/2025",
                  "production_date":"04/03/2025","prep_date":"05/03/2025","quantity":3,"notes":"sottovuoto",
                  "qr_data":"@/api/haccp/expiry-items/qr/tokR"})")
            << "";
        // Without a token no qr_data is sent. The missing batch code, production date and notes go
        // out as empty strings, and quantity defaults to 1.
        QTest::newRow("printLabelExpiry, bare")
            << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   HaccpApi::ExpiryLabel l;
                   l.productName = QStringLiteral("Latte");
                   l.productType = QStringLiteral("finito");
                   l.expiryDate = QDate(2025, 3, 6);
                   co_await api.printLabelExpiry(l);
                   co_return QString();
               })
            << "POST" << "/print/label/expiry" << ""
            << QByteArray(R"({"product_name":"Latte","product_type":"finito","batch_code":"","expiry_date":"06/03/2025",
                  "production_date":"","prep_date":"05/03/2025","quantity":1,"notes":""})")
            << "";
        QTest::newRow("getPrinterConfig")
            << Call([](HaccpApi &api) -> QCoro::Task<QString> { co_return describe(co_await api.getPrinterConfig()); })
            << "GET" << "/print/printer-config" << "" << QByteArray() << "192.168.1.50:9100 80mm escpos 40x30+2";
        QTest::newRow("putPrinterConfig")
            << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   // The aggregate order is host, port, width, language, label width, label height
                   // and gap, matching the keys in the expected body.
                   PrinterConfig c{QStringLiteral("etichette.locale"), 9101, 58, QStringLiteral("tspl"), 50, 40, 3};
                   co_return describe(co_await api.putPrinterConfig(c));
               })
            << "PUT" << "/print/printer-config" << ""
            << QByteArray(R"({"printer_host":"etichette.locale","printer_port":9101,"width_mm":58,"language":"tspl",
                  "label_width_mm":50,"label_height_mm":40,"label_gap_mm":3})")
            << "etichette.locale:9101 58mm tspl 50x40+3";
        QTest::newRow("setPrinterNetwork")
            << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   const QJsonObject a = co_await api.setPrinterNetwork(QStringLiteral("192.168.1.60"));
                   co_return test::describeMaps({a}, {QStringLiteral("ok")});
               })
            << "POST" << "/print/set-printer-network" << "" << QByteArray(R"({"ip":"192.168.1.60"})") << "true";
        // The expected body is empty, which the body column reads as no body at all.
        QTest::newRow("calibratePrinter sends no body")
            << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   const QJsonObject a = co_await api.calibratePrinter();
                   co_return test::describeMaps({a}, {QStringLiteral("ok")});
               })
            << "POST" << "/print/calibrate" << "" << QByteArray() << "true";
    }
    void traceabilityAndPrinting() { check(); }

    // A scanned text that cannot be a token is answered as not found, and nothing is asked.
    void qrLookups_refuseCraftedTokensWithoutARequest_data()
    {
        // token is the scanned text, and asked tells whether it should reach the server.
        QTest::addColumn<QString>("token");
        QTest::addColumn<bool>("asked");
        QTest::newRow("walks up the path") << "../../admin/users" << false;
        QTest::newRow("encoded dot") << "%2e%2e" << false;
        QTest::newRow("query") << "tok?x=1" << false;
        QTest::newRow("blank") << "tok en" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("accented") << QString::fromUtf8("tokè") << false;
        // Only this form passes the client's check, so both lookups send a request. The server
        // then answers 404 with the same message the client uses.
        QTest::newRow("a well-formed unknown token") << "AbC_09-xyz" << true;
    }
    void qrLookups_refuseCraftedTokensWithoutARequest()
    {
        QFETCH(QString, token);
        QFETCH(bool, asked);
        ApiFixture f(ApiFixture::kManager);
        HaccpApi &api = *f.scope().haccpApi();
        prepare(f);
        // The error code is empty, hence the two spaces between the status and the message.
        const QString notFound = QStringLiteral("404  Codice QR non riconosciuto.");
        QCOMPARE(failureOf([&] { await(api.lotByQr(token)); }), notFound);
        QCOMPARE(failureOf([&] { await(api.expiryItemByQr(token)); }), notFound);
        // Two lookups per token: none reach the server for refused texts, and both do for the
        // well-formed one.
        QCOMPARE(f.server().received().size(), asked ? 2 : 0);
    }

    // Search texts shorter than two characters after trimming return an empty list without asking
    // the server.
    void searchIngredients_shortTextAsksNothing()
    {
        ApiFixture f(ApiFixture::kManager);
        HaccpApi &api = *f.scope().haccpApi();
        prepare(f);
        // Covers a null string, a single letter, and a single letter with spaces around it.
        for (const QString &text : {QString(), QStringLiteral("m"), QStringLiteral("  m  ")})
            QVERIFY(await(api.searchIngredients(text)).isEmpty());
        QVERIFY(f.server().received().isEmpty());
        // "ma" is long enough to be sent, and among the seeded ingredients only Mascarpone
        // contains it.
        QCOMPARE(await(api.searchIngredients(QStringLiteral("ma"))).size(), 1);
        QCOMPARE(f.server().received().size(), 1);
    }

    // The answer shapes the facade reads itself.
    void answerEdges()
    {
        // There is no prepare here. Each answer is scripted on the server, so the facade's reading
        // of unusual shapes is tested directly.
        ApiFixture f(ApiFixture::kManager);
        HaccpApi &api = *f.scope().haccpApi();
        auto &server = f.server();
        // A label with only some fields, enough for the facade to build the saved label from.
        const QJsonObject label = row(R"({"id": 5, "name": "Panna", "start_date": "2025-03-05T09:15:00Z",
                                          "expiry_date": "2025-03-07", "created_at": "2025-03-05T09:15:00Z"})");
        // Scripts the POST answer as {label, uso}, leaving "uso" out when it is undefined, and
        // then saves a label.
        auto saveWith = [&](const QJsonValue &uso) {
            QJsonObject body{{QStringLiteral("label"), label}};
            if (!uso.isUndefined())
                body.insert(QStringLiteral("uso"), uso);
            server.script(QStringLiteral("POST"), QStringLiteral("/haccp/quick-labels"), answer(200, body));
            return await(api.saveQuickLabel(2, QStringLiteral("Panna"), QStringLiteral("apertura")));
        };
        // A missing "uso" gives no usage, and so does a "uso" that is a string rather than an
        // object.
        QCOMPARE(saveWith(QJsonValue(QJsonValue::Undefined)).uso.has_value(), false);
        QCOMPARE(saveWith(QStringLiteral("0.5")).uso.has_value(), false);
        // An object with an unreadable residue still yields a usage: residuo 0, an empty unit, and
        // finito false, because the string "true" is not the boolean.
        const auto odd = saveWith(QJsonObject{{QStringLiteral("residuo"), QStringLiteral("abc")}, {QStringLiteral("finito"), QStringLiteral("true")}});
        QVERIFY(odd.uso);
        QCOMPARE(odd.uso->residuo, 0.0);
        QCOMPARE(odd.uso->unita, QString());
        QVERIFY(!odd.uso->finito);
        // A residue written as the text "1.5" is read as the number 1.5.
        const auto asText = saveWith(QJsonObject{{QStringLiteral("residuo"), QStringLiteral("1.5")}, {QStringLiteral("unita"), QStringLiteral("kg")},
                                                 {QStringLiteral("finito"), true}});
        QCOMPARE(asText.uso->residuo, 1.5);
        QVERIFY(asText.uso->finito);
        // An answer without "label" cannot be read at all and throws ParseError.
        server.script(QStringLiteral("POST"), QStringLiteral("/haccp/quick-labels"), answer(200, QJsonObject{{QStringLiteral("ok"), true}}));
        QVERIFY_THROWS_EXCEPTION(ParseError, await(api.saveQuickLabel(2, QStringLiteral("Panna"), QStringLiteral("apertura"))));

        // Counts of ideas: an integer, written as text or not; anything else is 0.
        for (const auto &[value, expected] : {std::pair{QJsonValue(QStringLiteral("4")), 4}, std::pair{QJsonValue(4), 4},
                                              std::pair{QJsonValue(QStringLiteral("4.5")), 0}, std::pair{QJsonValue(4.5), 0},
                                              std::pair{QJsonValue(QJsonValue::Undefined), 0}}) {
            // The ideas array mixes an object with the number 7. Only the object is kept, so the
            // size stays 1 whatever in_scadenza holds.
            QJsonObject body{{QStringLiteral("idee"), QJsonArray{QJsonObject{{QStringLiteral("nome"), QStringLiteral("A")}}, 7}}};
            if (!value.isUndefined())
                body.insert(QStringLiteral("in_scadenza"), value);
            server.script(QStringLiteral("GET"), QStringLiteral("/haccp/ricette/idee"), answer(200, body));
            const auto idee = await(api.ideeRicette());
            QCOMPARE(idee.inScadenza, expected);
            QCOMPARE(idee.idee.size(), 1);
        }

        // An empty 200 answer to usaProdotto reads as residue 0 and not used up, with no error.
        server.script(QStringLiteral("POST"), QStringLiteral("/haccp/expiry-items/1/usa"), answer(200));
        const auto uso = await(api.usaProdotto(1, 1));
        QCOMPARE(uso.residuo, 0.0);
        QVERIFY(!uso.finito);
        server.script(QStringLiteral("POST"), QStringLiteral("/haccp/expiry-items/1/usa"),
                      answer(200, QJsonObject{{QStringLiteral("residuo"), 0.75}, {QStringLiteral("finito"), 1}}));
        QCOMPARE(await(api.usaProdotto(1, 1)).finito, false); // only the boolean true

        // Lists that are missing are empty; records that are missing fail.
        server.script(QStringLiteral("GET"), QStringLiteral("/haccp/lots/tree/1"), answer(200));
        // A tree answer without a list gives an empty list.
        QVERIFY(await(api.listLotsTree(1)).isEmpty());
        server.script(QStringLiteral("GET"), QStringLiteral("/haccp/tracciabilita/sintesi"), answer(200));
        // A summary answer without a body gives an empty object.
        QVERIFY(await(api.sintesiTracciabilita()).isEmpty());
        // An answer missing the lot record fails to parse, unlike a missing list.
        server.script(QStringLiteral("POST"), QStringLiteral("/haccp/lots/create"), answer(200, QJsonObject{{QStringLiteral("ok"), true}}));
        QVERIFY_THROWS_EXCEPTION(ParseError, await(api.createLot(1)));
        // The same holds for a started process: without the record, ParseError is thrown.
        server.script(QStringLiteral("POST"), QStringLiteral("/haccp/processi/abbattimento"), answer(200, QJsonObject{{QStringLiteral("ok"), true}}));
        QVERIFY_THROWS_EXCEPTION(ParseError, await(api.avviaProcesso(std::nullopt, std::nullopt, QStringLiteral("Brodo"))));
        // One unreadable item fails the whole list.
        server.script(QStringLiteral("GET"), QStringLiteral("/haccp/expiry-items"),
                      answer(200, QJsonObject{{QStringLiteral("items"), QJsonArray{row(R"({"expiry_date": "2025-03-08"})")}}}));
        // The scripted item has only an expiry date, and that one failure throws for the whole
        // list.
        QVERIFY_THROWS_EXCEPTION(ParseError, await(api.listExpiryItems(QStringLiteral("active"))));

        // The provenance is absent on any failure.
        server.script(QStringLiteral("GET"), QStringLiteral("/haccp/expiry-items/9/provenienza"), answer(404));
        // A 404 yields an empty optional instead of an exception.
        QCOMPARE(await(api.provenienzaProdotto(9)).has_value(), false);
        // Clearing the scripts and pointing the client at a closed port tests a network failure,
        // which also yields no provenance.
        server.clearScripts();
        f.pointAtClosedPort();
        QCOMPARE(await(api.provenienzaProdotto(1)).has_value(), false);
    }

    // A printer the agent cannot reach fails every print with the code the print errors show.
    void printing_disconnectedPrinterAnswersWithItsCode()
    {
        // The first print goes through while the printer is connected and is recorded once.
        ApiFixture f(ApiFixture::kManager);
        HaccpApi &api = *f.scope().haccpApi();
        prepare(f);
        const HaccpApi::CustomLabel label{QStringLiteral("TEST HACCP"), {QStringLiteral("riga")}, std::nullopt};
        await(api.printLabelCustom(label));
        QCOMPARE(devserver::stock::printRequests(f.server().store()).size(), 1);

        // Marks venue 1's printer as unreachable in the store.
        devserver::stock::setPrinterConnected(f.server().store(), 1, false);
        const QString disconnected = QStringLiteral("409 STAMPANTE_SCOLLEGATA La stampante di rete non è raggiungibile.");
        // Printing, calibrating and setting the network all fail with 409 and the
        // STAMPANTE_SCOLLEGATA code, and no print request is recorded.
        QCOMPARE(failureOf([&] { await(api.printLabelCustom(label)); }), disconnected);
        QCOMPARE(failureOf([&] { await(api.calibratePrinter()); }), disconnected);
        QCOMPARE(failureOf([&] { await(api.setPrinterNetwork(QStringLiteral("192.168.1.70"))); }), disconnected);
        QCOMPARE(devserver::stock::printRequests(f.server().store()).size(), 1);

        // The print agent reads the settings; a venue without a printer cannot print either.
        devserver::stock::setPrinterConnected(f.server().store(), 1, true);
        // Reconnects the printer but stores the config with an empty host. A print still fails
        // with the same disconnected error.
        PrinterConfig none = await(api.getPrinterConfig());
        none.printerHost.clear();
        await(api.putPrinterConfig(none));
        QCOMPARE(failureOf([&] { await(api.printLabelCustom(label)); }), disconnected);
        // An address with an out-of-range part is rejected with 400 and no code.
        QCOMPARE(failureOf([&] { await(api.setPrinterNetwork(QStringLiteral("192.168.1.300"))); }), QStringLiteral("400  Indirizzo IP non valido."));
        // An unknown printer language is refused when the config is saved.
        none.language = QStringLiteral("zpl");
        QCOMPARE(failureOf([&] { await(api.putPrinterConfig(none)); }), QStringLiteral("400  Linguaggio della stampante non valido."));
    }

    // What the screens will show of the stand-in's rules.
    void standIn_lotsSplitIntoPartsWithTheirResidue()
    {
        // Exercises the server's lot-splitting rules across several calls on one fixture, so each
        // step builds on the previous state.
        ApiFixture f(ApiFixture::kManager);
        HaccpApi &api = *f.scope().haccpApi();
        prepare(f);
        HaccpApi::SplitFlags scala;
        scala.scala = true;
        // Three 0.5 kg parts off the 2 kg residue leave 0.5 kg, and create lots 2–4 (L1-1 to L1-3)
        // with items 4–6.
        const QList<HaccpApi::LotFraction> three{{0.5, QStringLiteral("kg")}, {0.5, QStringLiteral("kg")}, {0.5, QStringLiteral("kg")}};
        await(api.splitLot(1, three, std::nullopt, scala));
        // Taking more than is left is refused and changes nothing.
        QCOMPARE(failureOf([&] { await(api.splitLot(1, three, std::nullopt, scala)); }),
                 QStringLiteral("400  Le parti superano il residuo del lotto (0.5 kg)."));
        const QList<HaccpApi::LotFraction> one{{0.5, QStringLiteral("kg")}};
        // Lot 2 holds 0.5 kg, so one 0.5 kg part empties it. L1-1 becomes consumed with 0/kg, and
        // the new lot 5, L1-1-1, belongs to item 7.
        await(api.splitLot(2, one, std::nullopt, scala)); // a part split again

        QCOMPARE(describeAll(await(api.listLotsTree(1))),
                 QStringLiteral("1 item1 parent=- L1 0.5/kg active; 2 item4 parent=1 L1-1 0/kg consumed; 3 item5 parent=1 L1-2 0.5/kg active; "
                                "4 item6 parent=1 L1-3 0.5/kg active; 5 item7 parent=2 L1-1-1 0.5/kg active"));
        // New lots get generated tokens of 22 URL-safe characters, the form the client accepts for
        // QR lookups.
        const QString token = await(api.listLotsTree(1)).last().qrToken;
        QVERIFY2(QRegularExpression(QStringLiteral("^[A-Za-z0-9_-]{22}$")).match(token).hasMatch(), qPrintable(token));
        const QJsonObject found = await(api.lotByQr(token));
        // The chain runs from the root lot down to the scanned one.
        QCOMPARE(test::describeMaps(objects(found.value(QStringLiteral("chain"))), {QStringLiteral("lot_code")}), QStringLiteral("L1; L1-1; L1-1-1"));
        QCOMPARE(found.value(QStringLiteral("lot")).toObject().value(QStringLiteral("expiry_item_id")).toInt(), 7);

        // The parent is fractioned once its residue is gone.
        const QList<ExpiryItem> items = await(api.listExpiryItems(QStringLiteral("active,consumed"), {std::nullopt, true, false, false}));
        QCOMPARE(describeAll(items), QStringLiteral("3 Uova finito 2025-03-04 active 6/pz U9 fr=0; 2 Latte finito 2025-03-06 active -/- - fr=0; "
                                                    "1 Mozzarella finito 2025-03-08 active 0.5/kg L1 fr=3"));
        // Using the last 0.5 kg empties the parent, so finito is true.
        const auto whole = await(api.usaProdotto(1, 0.5));
        QVERIFY(whole.finito);
        const ExpiryItem parent = await(api.listExpiryItems(QStringLiteral("consumed"), {QStringLiteral("mozz"), true, false, false})).first();
        QVERIFY(parent.frazionato());
        QVERIFY(!parent.diviso());
        // A consumed item refuses any further use with 409 and no code.
        QCOMPARE(failureOf([&] { await(api.usaProdotto(1, 0.1)); }), QStringLiteral("409  Mozzarella non è più disponibile."));

        // A cut takes one whole piece off, whatever the measure of its parts, each a piece of its own.
        const Lot eggs = await(api.createLot(3));
        HaccpApi::SplitFlags cut;
        cut.taglio = true;
        const QList<HaccpApi::LotFraction> pieces{{250, QStringLiteral("g")}, {250, QStringLiteral("g")}};
        const QJsonObject a = await(api.splitLot(eggs.id, pieces, std::nullopt, cut));
        // Cutting two 250 g parts removes one piece, so 6 becomes 5. Each part is recorded as 1 pz
        // with its measure kept in the notes.
        QCOMPARE(a.value(QStringLiteral("residuo")).toDouble(), 5.0);
        QCOMPARE(test::describeMaps(objects(a.value(QStringLiteral("lots"))), {QStringLiteral("quantity"), QStringLiteral("unit"),
                                                                               QStringLiteral("notes")}),
                 QStringLiteral("1 pz Pezzo da 250 g; 1 pz Pezzo da 250 g"));
    }

    // A product divided into parts is "Diviso" in the history and its export; one used up is "Consumato".
    void standIn_historyTellsADividedProduct_data()
    {
        // The row's action on Mozzarella before the report is read.
        QTest::addColumn<Call>("use");
        QTest::addColumn<QString>("row");    // the product's report row: status, diviso
        QTest::addColumn<QString>("states"); // the export's state of each Mozzarella line, sorted
        // A single 0.5 kg part, shared by the rows that take a part off the residue.
        const QList<HaccpApi::LotFraction> halfKg{{0.5, QStringLiteral("kg")}};
        // Using all 2 kg leaves the product consumed but not divided. Its one export line reads
        // "Consumato".
        QTest::newRow("used up") << Call([](HaccpApi &api) -> QCoro::Task<QString> {
            co_await api.usaProdotto(1, 2);
            co_return QString();
        }) << "consumed false" << "Consumato";
        // A part off the residue leaves the parent active with 1.5 kg. The parent's line and the
        // part's line both read "In magazzino".
        QTest::newRow("a part off the residue, the rest in stock")
            << Call([halfKg](HaccpApi &api) -> QCoro::Task<QString> {
                   HaccpApi::SplitFlags scala;
                   scala.scala = true;
                   co_await api.splitLot(1, halfKg, std::nullopt, scala);
                   co_return QString();
               })
            << "active false" << "In magazzino,In magazzino";
        // Two 1 kg parts take the whole 2 kg residue. The parent is consumed and divided, and
        // reads "Diviso" beside its two parts.
        QTest::newRow("parts take all that is left")
            << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   HaccpApi::SplitFlags scala;
                   scala.scala = true;
                   const QList<HaccpApi::LotFraction> halves{{1, QStringLiteral("kg")}, {1, QStringLiteral("kg")}};
                   co_await api.splitLot(1, halves, std::nullopt, scala);
                   co_return QString();
               })
            << "consumed true" << "Diviso,In magazzino,In magazzino";
        // tutto marks the parent wholly divided even though only one 0.5 kg part is made, so there
        // is one "Diviso" line and one part line.
        QTest::newRow("wholly divided") << Call([halfKg](HaccpApi &api) -> QCoro::Task<QString> {
            HaccpApi::SplitFlags tutto;
            tutto.tutto = true;
            co_await api.splitLot(1, halfKg, std::nullopt, tutto);
            co_return QString();
        }) << "consumed true" << "Diviso,In magazzino";
        // A part comes off and the remaining 1.5 kg is then used. Because it was split first, the
        // parent reads "Diviso" rather than "Consumato".
        QTest::newRow("a part off, then the rest used")
            << Call([halfKg](HaccpApi &api) -> QCoro::Task<QString> {
                   HaccpApi::SplitFlags scala;
                   scala.scala = true;
                   co_await api.splitLot(1, halfKg, std::nullopt, scala);
                   co_await api.usaProdotto(1, 1.5);
                   co_return QString();
               })
            << "consumed true" << "Diviso,In magazzino";
    }
    void standIn_historyTellsADividedProduct()
    {
        // Runs the row's action on a seeded fixture, then compares the report row for item 1 and
        // the export lines for Mozzarella.
        QFETCH(Call, use);
        QFETCH(QString, row);
        QFETCH(QString, states);
        ApiFixture f(ApiFixture::kManager);
        HaccpApi &api = *f.scope().haccpApi();
        prepare(f);
        await(use(api));

        // The last seven days up to kToday cover the seeded creation dates of 03-03 and later.
        const QJsonObject report = await(api.report(kToday.addDays(-7), kToday, QStringLiteral("expiry")));
        QList<QJsonObject> product;
        // Keeps only the report rows of item 1. Parts have their own ids and are left out.
        for (const QJsonObject &r : HaccpApi::maps(report, QStringLiteral("expiry"))) {
            if (r.value(QStringLiteral("id")).toInt() == 1)
                product.append(r);
        }
        QCOMPARE(test::describeMaps(product, {QStringLiteral("status"), QStringLiteral("diviso")}), row);
        // The export is read as UTF-8 and split on CRLF line ends.
        const QString csv = QString::fromUtf8(await(api.exportCsvBytes(kToday.addDays(-7), kToday, QStringLiteral("expiry"))));
        QStringList found;
        for (const QString &line : csv.split(QStringLiteral("\r\n"))) {
            // Lines for expiry 08/03/2025 named exactly Mozzarella match the parent and its parts,
            // which keep the same name and date. The sixth field (index 5) is the state.
            if (line.startsWith(QStringLiteral("Scadenza;08/03/2025;;Mozzarella;")))
                found.append(line.section(u';', 5, 5));
        }
        // Sorting makes the comparison independent of the export's line order.
        found.sort();
        QCOMPARE(found.join(u','), states);
    }

    void standIn_removalCascadesAndOpensANonConformita()
    {
        // Divides Mozzarella wholly, removes it with cascade, and checks the children, the
        // non-conformity and the summary.
        ApiFixture f(ApiFixture::kManager);
        HaccpApi &api = *f.scope().haccpApi();
        prepare(f);
        HaccpApi::SplitFlags tutto;
        tutto.tutto = true;
        const QList<HaccpApi::LotFraction> halves{{1, QStringLiteral("kg")}, {1, QStringLiteral("kg")}};
        // Two 1 kg parts with tutto empty the 2 kg parent into items 4 and 5.
        await(api.splitLot(1, halves, std::nullopt, tutto));
        // The parent is the only consumed item, so first() is Mozzarella.
        const ExpiryItem divided = await(api.listExpiryItems(QStringLiteral("consumed"))).first();
        QVERIFY(divided.diviso());
        // These options narrow the active items to the two new parts.
        QCOMPARE(await(api.listExpiryItems(QStringLiteral("active"), {std::nullopt, false, true, false})).size(), 2);

        const QJsonObject removal{{QStringLiteral("status"), QStringLiteral("removed")},
                                  {QStringLiteral("removal_reason"), QStringLiteral("contaminated")},
                                  {QStringLiteral("notes"), QStringLiteral("muffa")},
                                  {QStringLiteral("cascade_children"), true},
                                  {QStringLiteral("create_nc"), true}};
        // cascade_children removes the parent and both parts, giving 3 removed.
        await(api.updateExpiryItem(1, removal));
        QCOMPARE(await(api.listExpiryItems(QStringLiteral("removed"))).size(), 3);
        // create_nc opens one non-conformity titled after the product, with severity "alta".
        const QList<NonConformita> ncs = await(api.listNonConformita());
        QCOMPARE(ncs.size(), 1);
        QCOMPARE(ncs.first().title, QStringLiteral("Prodotto eliminato: Mozzarella"));
        QCOMPARE(ncs.first().severity, QStringLiteral("alta"));
        // The summary counts all three removals within 30 days under the one reason.
        const QJsonObject summary = await(api.sintesiTracciabilita());
        QCOMPARE(summary.value(QStringLiteral("rimossi_30gg")).toInt(), 3);
        QCOMPARE(test::describeMaps(objects(summary.value(QStringLiteral("per_motivo"))), {QStringLiteral("motivo"), QStringLiteral("quanti")}),
                 QStringLiteral("contaminated 3"));
        // Removing an already removed item is refused with 409.
        QCOMPARE(failureOf([&] { await(api.updateExpiryItem(1, removal)); }), QStringLiteral("409  Il prodotto è già stato eliminato."));
    }

    void standIn_labelsAndPreparationsTakeFromStock()
    {
        ApiFixture f(ApiFixture::kManager);
        HaccpApi &api = *f.scope().haccpApi();
        prepare(f);
        // A label linked to an item no longer in stock is refused, and goes through without the link.
        HaccpApi::QuickLabelOptions linked;
        // Links the label to Uova, which is then used up, so the link points at an item no longer
        // in stock.
        linked.expiryItemId = 3;
        await(api.usaProdotto(3, 6));
        QCOMPARE(failureOf([&] { await(api.saveQuickLabel(1, QStringLiteral("Uova"), QStringLiteral("apertura"), linked)); }),
                 QStringLiteral("409  Il prodotto collegato non è più disponibile."));
        // Without the link the same label is saved, and it carries no origin.
        QCOMPARE(await(api.saveQuickLabel(1, QStringLiteral("Uova"), QStringLiteral("apertura"))).etichetta.origineNome, std::nullopt);
        // Asks for 3 kg against Mozzarella's 2 kg. The refusal names what is left.
        HaccpApi::QuickLabelOptions tooMuch;
        tooMuch.expiryItemId = 1;
        tooMuch.usaQuantita = 3;
        QCOMPARE(failureOf([&] { await(api.saveQuickLabel(1, QStringLiteral("Mozzarella"), QStringLiteral("apertura"), tooMuch)); }),
                 QStringLiteral("400  Di Mozzarella restano solo 2 kg."));

        // A preparation records what it was made with, both ways.
        HaccpApi::NewExpiryItem pizza;
        pizza.productName = QStringLiteral("Pizza");
        pizza.productType = QStringLiteral("lavorato");
        pizza.expiryDate = QDate(2025, 3, 6);
        // Uses 0.5 kg of item 1 in a new prepared item.
        pizza.ingredienti = {{1, QStringLiteral("Mozzarella"), 0.5}};
        const ExpiryItem made = await(api.createExpiryItem(pizza));
        // fatto_con lists the source with its batch, quantity and unit.
        const QJsonObject madeWith = await(api.produzioneProdotto(made.id));
        QCOMPARE(test::describeMaps(objects(madeWith.value(QStringLiteral("fatto_con"))),
                                    {QStringLiteral("product_name"), QStringLiteral("batch_code"), QStringLiteral("quantita"), QStringLiteral("unita")}),
                 QStringLiteral("Mozzarella L1 0.5 kg"));
        // From the source's side, usato_in lists the new item and the amount taken.
        const QJsonObject usedIn = await(api.produzioneProdotto(1));
        QCOMPARE(test::describeMaps(objects(usedIn.value(QStringLiteral("usato_in"))), {QStringLiteral("product_name"), QStringLiteral("quantita")}),
                 QStringLiteral("Pizza 0.5"));
        // The amount used comes off the source, so 2 kg becomes 1.5.
        QCOMPARE(await(api.expiryItemByQr(QStringLiteral("tokMozzarella1"))).value(QStringLiteral("item")).toObject().value(QStringLiteral("lot_residuo")).toDouble(),
                 1.5);
    }

    void standIn_ideasPickTheSoonestToExpire()
    {
        // Adds a second mozzarella expiring sooner and checks which one the recipe ideas pick as
        // the source.
        ApiFixture f(ApiFixture::kManager);
        HaccpApi &api = *f.scope().haccpApi();
        prepare(f);
        // A second mozzarella expiring sooner becomes the source; the first the alternative.
        f.server().store().table(QStringLiteral("expiry_items")).insert(row(R"({"id": 9, "environment_id": 1, "product_name": "Mozzarella di bufala",
            "expiry_date": "2025-03-06", "status": "active", "created_at": "2025-03-04T08:00:00+01:00"})"));
        const auto idee = await(api.ideeRicette());
        // The added item raises in_scadenza from 3 to 4.
        QCOMPARE(idee.inScadenza, 4);
        const IdeaRicetta &first = idee.idee.first();
        const IngredienteIdea mozzarella = first.cheScadono().first();
        // The sooner item becomes the source, 1 day from expiry. Its name only resembles the
        // ingredient, so simile is true.
        QCOMPARE(mozzarella.fonte->nome, QStringLiteral("Mozzarella di bufala"));
        QCOMPARE(mozzarella.fonte->giorni, 1);
        QVERIFY(mozzarella.fonte->simile);
        // The seeded Mozzarella, an exact name match, is the one alternative.
        QCOMPARE(mozzarella.alternative.size(), 1);
        QVERIFY(!mozzarella.alternative.first().simile);
        // The ingredient's dose expressed in the alternative's unit must come to 0.25.
        QCOMPARE(haccp::doseNelLotto(mozzarella.dose, mozzarella.alternative.first().unita), 0.25);
    }

    // The demo venue has products with lots and fractions, labels, recipes and a printer.
    void demoData_showsAStockedVenue()
    {
        // The demo file is found relative to the test's source directory.
        const QString path = QStringLiteral(QT_TESTCASE_SOURCEDIR "/../devserver/demo_data.json");
        // This fixture gets no role and no seed, and the demo data is served by its own DevServer.
        ApiFixture f;
        DevServer demo;
        // loadFile returns an empty string on success, and listen a non-zero port.
        QCOMPARE(demo.store().loadFile(path), QString());
        QVERIFY(demo.listen() != 0);
        // Points the client at the demo server, then logs in with the demo account so the calls
        // run against its venue.
        await(f.storage().setServerBase(demo.baseUrl()));
        QVERIFY(await(f.scope().authController().login(QStringLiteral("demo@ulmavia.it"), QStringLiteral("Demo-Ulmavia-2025"))));
        HaccpApi &api = *f.scope().haccpApi();

        // At least 8 active items, some used in parts and some fractions, and every item has a
        // token the client accepts as a QR token.
        const QList<ExpiryItem> items = await(api.listExpiryItems(QStringLiteral("active")));
        QVERIFY(items.size() >= 8);
        QVERIFY(std::any_of(items.begin(), items.end(), [](const ExpiryItem &e) { return e.usoAParti(); }));
        QVERIFY(std::any_of(items.begin(), items.end(), [](const ExpiryItem &e) { return e.isFraction; }));
        QVERIFY(std::all_of(items.begin(), items.end(), [](const ExpiryItem &e) { return e.qrToken && HaccpApi::isQrToken(*e.qrToken); }));
        // Item 5's tree holds two lots.
        QCOMPARE(describeAll(await(api.listLotsTree(5))).count(QStringLiteral("item")), 2);
        // A lot divided into fractions, one of which was divided again.
        QCOMPARE(describeAll(await(api.listLotsTree(11))),
                 QStringLiteral("3 item11 parent=- LAS-05 3/pz active; 4 item12 parent=3 LAS-05-1 0/pz consumed; "
                                "5 item13 parent=3 LAS-05-2 1/pz active; 6 item14 parent=3 LAS-05-3 1/pz active; "
                                "7 item15 parent=4 LAS-05-1-1 1/pz active; 8 item16 parent=4 LAS-05-1-2 1/pz active"));
        // Labels of every type, and a blast-chilling cycle still within its time.
        QSet<QString> types;
        // The demo labels include the three types checked below.
        for (const QuickLabel &l : await(api.listQuickLabels()))
            types.insert(l.type);
        QCOMPARE(types, QSet<QString>({QStringLiteral("apertura"), QStringLiteral("scongelamento"), QStringLiteral("abbattitura")}));
        QCOMPARE(await(api.listRecipes()).size(), 2);
        QVERIFY(!await(api.ideeRicette()).idee.isEmpty());
        QVERIFY(!await(api.produzioneProdotto(8)).value(QStringLiteral("fatto_con")).toArray().isEmpty());
        // Exactly one blast-chilling run is in progress, and its due end is after the store's
        // clock.
        const QJsonArray running = await(api.processiInCorso(QStringLiteral("abbattimento"))).value(QStringLiteral("in_corso")).toArray();
        QCOMPARE(running.size(), 1);
        const QDateTime end = QDateTime::fromString(running.first()[QStringLiteral("fine_prevista")].toString(), Qt::ISODate);
        QVERIFY(end > demo.store().now());
        // The demo printer points at the loopback host.
        QCOMPARE(await(api.getPrinterConfig()).printerHost, QStringLiteral("127.0.0.1"));
        const QJsonObject summary = await(api.sintesiTracciabilita());
        // The demo has one expired item and one removal within 30 days.
        QCOMPARE(summary.value(QStringLiteral("scaduti")).toInt(), 1);
        QCOMPARE(summary.value(QStringLiteral("rimossi_30gg")).toInt(), 1);
    }
};

// Creates a console application with no GUI and runs every test slot. The moc include is needed
// because the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(StockOperationsTest)
#include "tst_stock_operations.moc"
