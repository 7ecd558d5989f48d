/*
 * Tests the QR scanner and the lot detail screen. The first tests cover the plain functions:
 * leggiCodice reads the text a reader types, cercaCodice turns it into look-ups, and
 * normalizzaRecord, padriDi and dataDi shape the answer. The later tests drive ScanLotScreen and
 * LotDetailScreen against an in-process dev server. Each test builds its own Venue, which fixes
 * the clock, seeds the tables and empties the request log, so request counts start from zero.
 * Widgets are found by object name and clicked through helpers. Every asynchronous result is
 * polled with waitFor, and held scripted answers released later let a test inspect the screen
 * while a request is still in flight.
 */
#include "core/api/api_client.h"
#include "core/api/haccp_api.h"
#include "core/auth/auth_storage.h"
#include "core/router/app_router.h"
#include "features/expiry/pezzature.h"
#include "features/expiry/remove_sheet.h"
#include "features/expiry/riga_etichetta.h"
#include "features/expiry/stampa_prodotto.h"
#include "features/scanner/lot_detail_screen.h"
#include "features/scanner/lot_detail_sections.h"
#include "features/scanner/scan_lot_screen.h"
#include "support/aperti.h"
#include "support/standin_app.h"
#include "widgets/lista_dipinta.h"
#include "widgets/photo_field.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace haccp;
using namespace haccp::test;

// QTest data columns need a registered metatype, so the enum must be declared here before
// addColumn and QFETCH can carry it.
Q_DECLARE_METATYPE(CodiceLetto::Forma)

namespace {

// Parses a JSON literal into an object. Malformed text or a top-level array gives a null document
// whose object() is empty, so a typo in a fixture quietly becomes {} instead of failing.
QJsonObject row(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// Mozzarella (1, 2 kg, supplier Caseificio, arrived with a delivery note) with its whole lot L1
// split into L1-1 (item 2) and L1-1 again into L1-1-1 (item 3); Uova (4, 6 pz, lot U9) expired yesterday;
// Ragù (5) without quantity; Lasagne (6) made with Mozzarella; Burrata (7) without quantity expired
// yesterday; an opening label of Mozzarella.
struct Venue {
    // Owns the window, router, API scope and the dev server. Nothing is shared between tests
    // because each test builds its own Venue.
    StandInApp app;
    // Logs in with the manager fixture. The default 1280x860 size gives the detail screen room for
    // all its sections.
    explicit Venue(QSize size = {1280, 860}) : app(ApiFixture::kManager, size)
    {
        // Fixes "now" so the expiry chips are deterministic. Against this day Mozzarella expires
        // in three days, Ragù in two, Lasagne in four, and Uova and Burrata expired one day
        // earlier.
        setNow(app.api, QDate(2025, 3, 5), QTime(10, 0));
        devserver::Store &store = app.server().store();
        // Supplier 1 has a VAT number, which the provenance section prints. Supplier 2 has none
        // and is never linked to an item.
        store.table(QStringLiteral("fornitori")).insert(row(R"({"id": 1, "environment_id": 1, "nome": "Caseificio Bianchi",
            "partita_iva": "12345678903", "attivo": true})"));
        store.table(QStringLiteral("fornitori")).insert(row(R"({"id": 2, "environment_id": 1, "nome": "Ortofrutta Sole", "attivo": true})"));
        // The expiry_items table is filled here and the lots table below mirrors it, so a product
        // token and a lot token lead to the same record.
        auto &items = store.table(QStringLiteral("expiry_items"));
        // Item 1 is the only item with a supplier, notes and a provenienza block, which is what
        // the provenance tests read. Its lot_residuo equals lot_quantita, so its quantity reads "2
        // kg" with no "Restano" wording.
        items.insert(row(R"({"id": 1, "environment_id": 1, "product_name": "Mozzarella", "product_type": "finito", "batch_code": "L1",
            "expiry_date": "2025-03-08", "status": "active", "created_at": "2025-03-03T09:00:00+01:00", "qr_token": "tokMozz",
            "lot_quantita": 2, "lot_residuo": 2, "lot_unita": "kg", "fornitore_id": 1, "notes": "Banco frigo 2",
            "provenienza": {"numero_bolla": "B-77", "data_bolla": "2025-03-03", "testo_originale": "MOZZ. FIOR DI LATTE 2KG",
                            "foto_url": "/uploads/bolla-77.jpg"}})"));
        // Items 2 and 3 are fractions chained by parent_item_id, 1 to 2 to 3. The quantity halves
        // at each step: 2, then 1, then 0.5 kg.
        items.insert(row(R"({"id": 2, "environment_id": 1, "product_name": "Mozzarella", "product_type": "finito", "batch_code": "L1",
            "expiry_date": "2025-03-08", "status": "active", "created_at": "2025-03-04T09:00:00+01:00", "qr_token": "tokMozz1",
            "is_fraction": true, "parent_item_id": 1, "lot_quantita": 1, "lot_residuo": 1, "lot_unita": "kg"})"));
        items.insert(row(R"({"id": 3, "environment_id": 1, "product_name": "Mozzarella", "product_type": "finito", "batch_code": "L1",
            "expiry_date": "2025-03-08", "status": "active", "created_at": "2025-03-04T10:00:00+01:00", "qr_token": "tokMozz11",
            "is_fraction": true, "parent_item_id": 2, "lot_quantita": 0.5, "lot_residuo": 0.5, "lot_unita": "kg"})"));
        // Uova has six pieces and expired the day before the fixed today. This is why using it
        // first raises the expired question.
        items.insert(row(R"({"id": 4, "environment_id": 1, "product_name": "Uova", "product_type": "finito", "batch_code": "U9",
            "expiry_date": "2025-03-04", "status": "active", "created_at": "2025-03-01T08:00:00+01:00", "qr_token": "tokUova",
            "lot_quantita": 6, "lot_residuo": 6, "lot_unita": "pz"})"));
        // Ragù, Lasagne and Burrata carry no lot_quantita. Their detail has no quantity row and
        // offers "Consumato" in place of "Usa…".
        items.insert(row(R"({"id": 5, "environment_id": 1, "product_name": "Ragù", "product_type": "lavorato", "batch_code": "RAG",
            "expiry_date": "2025-03-07", "status": "active", "created_at": "2025-03-04T08:00:00+01:00", "qr_token": "tokRagu"})"));
        items.insert(row(R"({"id": 6, "environment_id": 1, "product_name": "Lasagne", "product_type": "lavorato", "batch_code": "LAS",
            "expiry_date": "2025-03-09", "status": "active", "created_at": "2025-03-04T12:00:00+01:00", "qr_token": "tokLas"})"));
        items.insert(row(R"({"id": 7, "environment_id": 1, "product_name": "Burrata", "product_type": "finito", "batch_code": "BUR",
            "expiry_date": "2025-03-04", "status": "active", "created_at": "2025-03-02T08:00:00+01:00", "qr_token": "tokBurrata"})"));
        // Lot tokens differ from item tokens. That is how the tests tell a lot look-up from a
        // product look-up in the request log.
        auto &lots = store.table(QStringLiteral("lots"));
        // parent_lot_id links lot 1 to lot 2 to lot 3, giving the chain L1, L1-1, L1-1-1. Each lot
        // points to the item of the same id through expiry_item_id.
        lots.insert(row(R"({"id": 1, "environment_id": 1, "expiry_item_id": 1, "parent_lot_id": null, "lot_code": "L1",
            "qr_token": "tokLotto1", "created_at": "2025-03-03T09:00:00+01:00"})"));
        lots.insert(row(R"({"id": 2, "environment_id": 1, "expiry_item_id": 2, "parent_lot_id": 1, "lot_code": "L1-1",
            "qr_token": "tokLotto2", "created_at": "2025-03-04T09:00:00+01:00"})"));
        lots.insert(row(R"({"id": 3, "environment_id": 1, "expiry_item_id": 3, "parent_lot_id": 2, "lot_code": "L1-1-1",
            "qr_token": "tokLotto3", "created_at": "2025-03-04T10:00:00+01:00"})"));
        // U9 is a second root lot, for the expired Uova. detail_actions opens it by its lot token.
        lots.insert(row(R"({"id": 4, "environment_id": 1, "expiry_item_id": 4, "parent_lot_id": null, "lot_code": "U9",
            "qr_token": "tokLottoUova", "created_at": "2025-03-01T08:00:00+01:00"})"));
        // Product 6 (Lasagne) used 0.25 kg of product 1 (Mozzarella). Item 1's production section
        // lists this under "used in", and the amount is shown as "0,25 kg".
        store.table(QStringLiteral("produzione")).insert(row(R"({"id": 1, "environment_id": 1, "prodotto_id": 6, "fonte_tipo": "prodotto",
            "fonte_id": 1, "quantita": 0.25, "unita": "kg"})"));
        // An opening label tied to item 1. The sections test expects exactly one RigaEtichetta for
        // it.
        store.table(QStringLiteral("quick_labels")).insert(row(R"({"id": 1, "environment_id": 1, "type": "apertura", "name": "Mozzarella",
            "days": 2, "start_date": "2025-03-05T08:00:00+01:00", "expiry_date": "2025-03-07", "expiry_item_id": 1,
            "operator_name": "Mario Rossi", "created_at": "2025-03-05T08:00:00+01:00"})"));
        // Empties the log after seeding, so the request counts and path lists in the tests see
        // only what the test itself triggered.
        app.server().clearReceived();
    }

    // Polls until a visible LotDetailScreen exists. If waitFor gives up it returns nullptr, and
    // every caller checks that with QVERIFY.
    LotDetailScreen *detail()
    {
        LotDetailScreen *found = nullptr;
        waitFor([this, &found] {
            found = app.visible<LotDetailScreen>(QStringLiteral("LotDetailScreen"));
            return found != nullptr;
        });
        return found;
    }

    LotDetailScreen *openProduct(const QString &token)
    {
        // openProductCard is a coroutine. spawn only starts it, and detail() does the waiting for
        // the screen it pushes.
        spawn(openProductCard(app.app, token));
        return detail();
    }

    LotDetailScreen *openLot(const QString &token)
    {
        // Same as openProduct but through the lot endpoint, so the record's _source is "lot".
        spawn(openLotCard(app.app, token));
        return detail();
    }

    // Opens the scanner directly on the root navigator, skipping the toolbar path that
    // scanner_labelsReadOneAfterAnother uses.
    ScanLotScreen *scanner()
    {
        // The window must be active for the scan field to take keyboard focus. The first scanner
        // test waits for hasFocus.
        QApplication::setActiveWindow(&app.window);
        auto *screen = new ScanLotScreen;
        app.router().pushRoot(screen);
        waitFor([screen] { return screen->isVisible(); });
        // Visible is not enough. settle lets queued events such as focus and layout run before the
        // test types.
        settle();
        return screen;
    }

    // Returns an empty string both when the label does not exist and when it is hidden, so
    // comparing with QString() covers either case.
    static QString text(QWidget *root, const QString &name)
    {
        auto *label = root->findChild<QLabel *>(name);
        // isVisibleTo checks only the widgets between the label and root, so the answer is correct
        // even when root itself is not on screen.
        return label && label->isVisibleTo(root) ? label->text() : QString();
    }
};

// Maps records to their lot_code. A record without one adds an empty string rather than being
// skipped, so a length mismatch still shows in comparisons.
QStringList codici(const QJsonArray &records)
{
    QStringList out;
    for (const QJsonValue &v : records)
        out.append(v.toObject().value(QStringLiteral("lot_code")).toString());
    return out;
}

// Counts every logged request whose path contains "/qr/", of any method. Product and lot look-ups
// both count.
qsizetype qrLookups(Venue &v)
{
    qsizetype n = 0;
    for (const devserver::Request &r : v.app.server().received())
        n += r.path.contains(QLatin1String("/qr/")) ? 1 : 0;
    return n;
}

} // namespace

// Each private slot is a QTest case. A slot named with a _data suffix supplies the rows for the
// slot of the same name.
class TstLotScanner : public QObject {
    Q_OBJECT

private slots:
    // Rules shown by the rows: a lower-case /expiry-items/qr/ or /lots/qr/ path gives the Prodotto
    // or Lotto form, and the token ends at ?, # or the end of the text. Any other non-blank text
    // is kept whole, trimmed, as Nudo. Only empty or blank text gives no code.
    void leggiCodice_formsOfTheText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("found");
        QTest::addColumn<CodiceLetto::Forma>("forma");
        QTest::addColumn<QString>("token");
        using F = CodiceLetto::Forma;
        QTest::newRow("product address") << "https://haccp.example.it/api/haccp/expiry-items/qr/tokMozz" << true << F::Prodotto << "tokMozz";
        // A doubled slash before api and a token containing an underscore and a hyphen still read
        // as a lot address.
        QTest::newRow("lot address") << "http://127.0.0.1:8080//api/haccp/lots/qr/tok_Lotto-1" << true << F::Lotto << "tok_Lotto-1";
        // Text before the path is ignored. The query and the fragment are cut, leaving "abc".
        QTest::newRow("query and fragment after the token") << "x/lots/qr/abc?x=1#y" << true << F::Lotto << "abc";
        // The product path wins even though the lot path comes first in the text.
        QTest::newRow("both forms: the product wins") << "/lots/qr/aaa /expiry-items/qr/bbb" << true << F::Prodotto << "bbb";
        QTest::newRow("bare token") << "demoLottoPC77" << true << F::Nudo << "demoLottoPC77";
        QTest::newRow("blanks and line breaks around") << "  \tabc-1\r\n" << true << F::Nudo << "abc-1";
        // Path matching is case-sensitive. An upper-case address is not recognised, and the whole
        // text becomes the bare token.
        QTest::newRow("capital path is not an address") << "HTTP://X/API/HACCP/LOTS/QR/abc" << true << F::Nudo
                                                          << "HTTP://X/API/HACCP/LOTS/QR/abc";
        // A token segment made of dots is not taken as an address, so the whole text falls back to
        // Nudo unchanged.
        QTest::newRow("a dot after the path") << "/expiry-items/qr/../admin" << true << F::Nudo << "/expiry-items/qr/../admin";
        // From here on, slashes, query marks, hashes, dots and percent-encoding all still give
        // Nudo. Refusing such tokens is cercaCodice's job, as the next test shows.
        QTest::newRow("slash") << "abc/def" << true << F::Nudo << "abc/def";
        QTest::newRow("question mark") << "abc?x=1" << true << F::Nudo << "abc?x=1";
        QTest::newRow("hash") << "abc#frag" << true << F::Nudo << "abc#frag";
        QTest::newRow("dots") << ".." << true << F::Nudo << "..";
        QTest::newRow("encoded slash") << "..%2F..%2Fusers" << true << F::Nudo << "..%2F..%2Fusers";
        // Blank text gives nullopt. The forma and token values in these two rows are never read,
        // because found is false.
        QTest::newRow("blank") << " \n " << false << F::Nudo << "";
        QTest::newRow("empty") << "" << false << F::Nudo << "";
    }
    void leggiCodice_formsOfTheText()
    {
        QFETCH(QString, text);
        QFETCH(bool, found);
        QFETCH(CodiceLetto::Forma, forma);
        QFETCH(QString, token);
        const auto codice = leggiCodice(text);
        QCOMPARE(codice.has_value(), found);
        // forma and token are read only when a code was found. Dereferencing an empty optional is
        // undefined.
        if (found) {
            QCOMPARE(codice->forma, forma);
            QCOMPARE(codice->token, token);
        }
    }

    // The look-ups a text leads to, and what the stand-in received.
    void cercaCodice_lookupsAndFallback_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("source");   // of the answer, empty for a failure
        QTest::addColumn<QString>("result");   // product or lot code, or the error shown
        QTest::addColumn<QStringList>("asked"); // paths requested, in order
        // An address goes only to its own endpoint, with no fallback, so each such row expects a
        // single path.
        QTest::newRow("product address never asks the lot")
            << "http://host/api/haccp/expiry-items/qr/tokMozz" << "item" << "L1" << QStringList{"/haccp/expiry-items/qr/tokMozz"};
        QTest::newRow("lot address never asks the product")
            << "http://host/api/haccp/lots/qr/tokLotto2?v=1" << "lot" << "L1-1" << QStringList{"/haccp/lots/qr/tokLotto2"};
        // A bare token tries the product endpoint first. tokUova is found there, so the lot
        // endpoint is never asked.
        QTest::newRow("bare product token") << "tokUova" << "item" << "U9" << QStringList{"/haccp/expiry-items/qr/tokUova"};
        // A bare lot token misses on the product endpoint and then succeeds on the lot one: two
        // requests, in that order. leggiCodice has already trimmed the blanks.
        QTest::newRow("bare lot token falls back")
            << " tokLotto3\n" << "lot" << "L1-1-1" << QStringList{"/haccp/expiry-items/qr/tokLotto3", "/haccp/lots/qr/tokLotto3"};
        // When both look-ups miss, the error shown is the message from the second, lot, look-up.
        QTest::newRow("unknown token: the lot look-up's message")
            << "nessuno" << "" << "Codice QR non riconosciuto." << QStringList{"/haccp/expiry-items/qr/nessuno", "/haccp/lots/qr/nessuno"};
        // These bare texts pass leggiCodice as Nudo, but cercaCodice refuses them before sending
        // anything. They get the same message as an unknown token and an empty request list.
        QTest::newRow("crafted path: refused without a request") << "../../admin/users" << "" << "Codice QR non riconosciuto." << QStringList{};
        QTest::newRow("encoded slash: refused") << "tok%2F..%2Fx" << "" << "Codice QR non riconosciuto." << QStringList{};
        QTest::newRow("query in a bare text: refused") << "tokMozz?x=1" << "" << "Codice QR non riconosciuto." << QStringList{};
    }
    void cercaCodice_lookupsAndFallback()
    {
        QFETCH(QString, text);
        QFETCH(QString, source);
        QFETCH(QString, result);
        QFETCH(QStringList, asked);
        // A fresh Venue starts with an empty log, so the paths collected below come only from this
        // look-up.
        Venue v;
        QString got;
        QString gotSource;
        bool done = false;
        // The coroutine captures the locals by reference. The test waits on done before leaving,
        // so the locals are still alive when it writes to them.
        auto run = [&]() -> QCoro::Task<> {
            try {
                // Every row's text is non-blank, so leggiCodice always returns a code here and it
                // is dereferenced without a check.
                const QJsonObject answer = co_await cercaCodice(v.app.scope().haccpApi(), *leggiCodice(text));
                // _source is "item" or "lot" depending on which endpoint answered. On failure it
                // stays empty, which matches the rows with an empty source.
                gotSource = answer.value(QStringLiteral("_source")).toString();
                // normalizzaRecord flattens either kind of answer into one record with a lot_code.
                // For a product answer that value comes from batch_code.
                got = normalizzaRecord(answer).value(QStringLiteral("lot_code")).toString();
            } catch (...) {
                // errMessage turns whatever was thrown into the message the user would see. That
                // text goes into the same result column.
                got = ApiClient::errMessage(std::current_exception());
            }
            // done is set on both the success and the failure path, so the wait always ends.
            done = true;
        };
        spawn(run());
        // If the wait times out the test stops here instead of comparing values that were never
        // set.
        QVERIFY(waitFor([&done] { return done; }));
        QCOMPARE(gotSource, source);
        QCOMPARE(got, result);
        QStringList paths;
        // Only /qr/ paths are compared, in the order received. Other requests the app makes are
        // ignored.
        for (const devserver::Request &r : v.app.server().received()) {
            if (r.path.contains(QLatin1String("/qr/")))
                paths.append(r.path);
        }
        QCOMPARE(paths, asked);
    }

    // padriDi keeps the whole chain for a product answer. For a lot answer it drops the last
    // element, which is the lot itself. An empty chain gives an empty list either way.
    void padri_productAllLotAllButTheLast_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QStringList>("chain");
        QTest::addColumn<QStringList>("padri");
        QTest::newRow("product: every element") << "item" << QStringList{"A", "B"} << QStringList{"A", "B"};
        QTest::newRow("product: none") << "item" << QStringList{} << QStringList{};
        QTest::newRow("lot: one element, itself") << "lot" << QStringList{"A"} << QStringList{};
        // A three-element lot chain gives A and B; C is the lot being shown.
        QTest::newRow("lot: three elements") << "lot" << QStringList{"A", "B", "C"} << QStringList{"A", "B"};
        QTest::newRow("lot: no chain") << "lot" << QStringList{} << QStringList{};
    }
    void padri_productAllLotAllButTheLast()
    {
        QFETCH(QString, source);
        QFETCH(QStringList, chain);
        QFETCH(QStringList, padri);
        // Each chain entry holds only a lot_code, which is all codici reads back.
        QJsonArray list;
        for (const QString &c : chain)
            list.append(QJsonObject{{QStringLiteral("lot_code"), c}});
        const QJsonObject answer{{QStringLiteral("_source"), source}, {QStringLiteral("chain"), list}};
        QCOMPARE(codici(padriDi(answer)), padri);
    }

    // normalizzaRecord on a product answer: id, batch_code and status replace the item's own keys
    // for the actions.
    void record_productIsNormalised()
    {
        const QJsonObject answer = row(R"({"_source": "item", "item": {"id": 7, "status": "consumed", "batch_code": " B1 ",
            "lot_code": "old", "expiry_item_id": 99}})");
        const QJsonObject lot = normalizzaRecord(answer);
        // The product id for actions comes from the item's id (7), not from its stray
        // expiry_item_id (99).
        QCOMPARE(idProdottoAzioni(lot), std::optional<qint64>(7));
        // batch_code " B1 " replaces the item's own lot_code "old", and testoDi returns it trimmed
        // as "B1".
        QCOMPARE(testoDi(lot, QStringLiteral("lot_code")), std::optional<QString>(QStringLiteral("B1")));
        QCOMPARE(testoDi(lot, QStringLiteral("item_status")), std::optional<QString>(QStringLiteral("consumed")));
        // Missing or null parts count as empty.
        QVERIFY(normalizzaRecord(row(R"({"_source": "lot", "lot": null})")).isEmpty());
        // idProdottoSezioni reads a numeric string "12" as 12. A non-numeric expiry_item_id gives
        // 0, not nullopt. With no id key at all it gives nullopt.
        QCOMPARE(idProdottoSezioni(row(R"({"id": "12"})")), std::optional<qint64>(12));
        QCOMPARE(idProdottoSezioni(row(R"({"expiry_item_id": "x"})")), std::optional<qint64>(0));
        QCOMPARE(idProdottoSezioni(row(R"({"lot_code": "x"})")), std::nullopt);
        // idProdottoAzioni is stricter: 4.7 is truncated to 4, while a non-numeric string or a
        // value outside the qint64 range (1e300) gives nullopt.
        QCOMPARE(idProdottoAzioni(row(R"({"expiry_item_id": 4.7})")), std::optional<qint64>(4));
        QCOMPARE(idProdottoAzioni(row(R"({"expiry_item_id": "abc"})")), std::nullopt);
        QCOMPARE(idProdottoAzioni(row(R"({"expiry_item_id": 1e300})")), std::nullopt);
        // A relative photo path is joined to the server base without doubling the slash. An
        // absolute URL is returned unchanged.
        QCOMPARE(PhotoIconButton::fullUrl(QStringLiteral("/up/a.jpg"), QStringLiteral("http://h:1/")), QStringLiteral("http://h:1/up/a.jpg"));
        QCOMPARE(PhotoIconButton::fullUrl(QStringLiteral("https://x/a.jpg"), QStringLiteral("http://h:1/")), QStringLiteral("https://x/a.jpg"));
    }

    // A person types a lot's address as a reader would, Enter included, sees it, and comes back.
    void scanner_typedAddressOpensTheDetail_backKeepsTheText()
    {
        Venue v;
        ScanLotScreen *screen = v.scanner();
        auto *field = screen->findChild<QLineEdit *>(QStringLiteral("scanCodice"));
        // The field must take focus on its own, because a reader types wherever the focus is.
        QVERIFY(waitFor([field] { return field->hasFocus(); }));
        // Builds the lot address from the same server base the app uses, so leggiCodice reads it
        // as the Lotto form.
        const QString address = indirizzoQrLotto(v.app.scope().authStorage().serverBase(), QStringLiteral("tokLotto3"));
        // keyClicks types the address one character at a time, and Return submits it the way a
        // reader's final key would.
        QTest::keyClicks(field, address);
        QTest::keyClick(field, Qt::Key_Return);
        LotDetailScreen *detail = v.detail();
        QVERIFY(detail);
        QCOMPARE(Venue::text(detail, QStringLiteral("dettaglioTitolo")), QStringLiteral("Mozzarella"));
        // Opened from lot L1-1-1, the parents are every chain element but the last: L1 and L1-1.
        QCOMPARE(codici(detail->padri()), (QStringList{"L1", "L1-1"}));
        // The Lotto form goes straight to the lot endpoint, so the product endpoint is never asked
        // with the same token.
        QCOMPARE(v.app.requests(QStringLiteral("GET"), QStringLiteral("/haccp/expiry-items/qr/tokLotto3")), 0);
        // On return the scanner keeps the typed address, and no error card is showing.
        v.app.router().back();
        QVERIFY(waitFor([screen] { return screen->isVisible(); }));
        QCOMPARE(field->text(), address);
        QVERIFY(!screen->findChild<QWidget *>(QStringLiteral("scanErrore"))->isVisible());

        // Unknown: the error card, the text kept; blanks do nothing.
        field->setText(QStringLiteral("sconosciuto"));
        // The search button submits just as Return does.
        cliccaBottone(screen, QStringLiteral("scanCerca"));
        QVERIFY(waitFor([screen] { return screen->errore().has_value(); }));
        QCOMPARE(Venue::text(screen, QStringLiteral("scanErroreTesto")), QStringLiteral("Codice QR non riconosciuto."));
        QCOMPARE(field->text(), QStringLiteral("sconosciuto"));
        // Empties the log so the next count sees only the blank submission.
        v.app.server().clearReceived();
        field->setText(QStringLiteral("   "));
        QTest::keyClick(field, Qt::Key_Return);
        settle();
        // Blank text sends no look-up and leaves the previous error card in place.
        QCOMPARE(qrLookups(v), 0);
        QVERIFY(screen->errore().has_value());
    }

    // A USB reader types each label's address and Return where the focus is, label after label,
    // the scanner opened from the bar and each record closed with its back arrow: the next code
    // takes the place of the one kept in the field, never runs on after it.
    void scanner_labelsReadOneAfterAnother_eachOpensItsRecord()
    {
        Venue v;
        // QApplication::focusWidget only reports focus inside the active window, and the loop
        // below relies on it.
        QApplication::setActiveWindow(&v.app.window);
        QVERIFY(QTest::qWaitForWindowActive(&v.app.window));
        v.app.router().go(QStringLiteral("/home"));
        QToolButton *scan = nullptr;
        // The pointer is assigned inside the predicate, so once the wait succeeds scan holds the
        // button that was found.
        QVERIFY(waitFor([&] { return (scan = v.app.visible<QToolButton>(QStringLiteral("scaffoldScanLotto"))) != nullptr; }));
        QTest::mouseClick(scan, Qt::LeftButton);
        ScanLotScreen *screen = nullptr;
        QVERIFY(waitFor([&] { return (screen = v.app.visible<ScanLotScreen>(QStringLiteral("ScanLotScreen"))) != nullptr; }));
        auto *field = screen->findChild<QLineEdit *>(QStringLiteral("scanCodice"));
        const QString base = v.app.scope().authStorage().serverBase();
        // Each label gives the address to type, the title the detail must show, and the one path
        // that must be requested.
        const struct {
            QString address;
            QString title;
            QString path;
        } labels[] = {
            {indirizzoQrProdotto(base, QStringLiteral("tokUova")), QStringLiteral("Uova"), QStringLiteral("/haccp/expiry-items/qr/tokUova")},
            {indirizzoQrLotto(base, QStringLiteral("tokLotto3")), QStringLiteral("Mozzarella"), QStringLiteral("/haccp/lots/qr/tokLotto3")},
            {indirizzoQrProdotto(base, QStringLiteral("tokUova")), QStringLiteral("Uova"), QStringLiteral("/haccp/expiry-items/qr/tokUova")},
        };
        // The third label repeats the first, so reading an address already read, after a round
        // trip, must still open its record.
        for (const auto &label : labels) {
            // After the detail closes, the field must get focus back before the next label is
            // typed.
            QVERIFY(waitFor([&] { return QApplication::focusWidget() == field; }));
            // Cleared for each label so that the count of 1 below refers to this label's look-up
            // alone.
            v.app.server().clearReceived();
            // Keys go to whatever widget has focus, as with a real reader. If focus landed
            // elsewhere the address would not reach the field and the test would fail.
            QTest::keyClicks(QApplication::focusWidget(), label.address);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            LotDetailScreen *detail = nullptr;
            // The wait also ends on an error card, so a failed look-up fails at once instead of
            // timing out.
            QVERIFY(waitFor([&] {
                detail = v.app.visible<LotDetailScreen>(QStringLiteral("LotDetailScreen"));
                return detail || screen->errore();
            }));
            // The failure message shows the field text, which reveals whether the new address was
            // appended to the old one.
            QVERIFY2(detail, qPrintable(field->text() + QStringLiteral(": ") + screen->errore().value_or(QString())));
            QCOMPARE(Venue::text(detail, QStringLiteral("dettaglioTitolo")), label.title);
            // Exactly one GET on the expected path: no product-then-lot fallback and no duplicate
            // look-up.
            QCOMPARE(v.app.requests(QStringLiteral("GET"), label.path), 1);
            // scaffoldLeading is the back arrow in the detail's bar.
            QTest::mouseClick(detail->findChild<QToolButton *>(QStringLiteral("scaffoldLeading")), Qt::LeftButton);
            QVERIFY(waitFor([&] { return screen->isVisible() && !v.app.visible(QStringLiteral("LotDetailScreen")); }));
            // The field holds only this label's address. That is true only if the text kept from
            // the previous read was replaced rather than extended.
            QCOMPARE(field->text(), label.address);
        }
    }

    // The message is chosen at compile time by platform, so each build checks only its own text.
    void scanner_saysWhereTheCameraIsMissing()
    {
        Venue v;
        ScanLotScreen *screen = v.scanner();
#ifdef Q_OS_WIN
        QCOMPARE(Venue::text(screen, QStringLiteral("scanSenzaFotocamera")), QStringLiteral("Su Windows la fotocamera non è disponibile"));
#else
        QCOMPARE(Venue::text(screen, QStringLiteral("scanSenzaFotocamera")), QStringLiteral("Su questo computer la fotocamera non è disponibile"));
#endif
    }

    void openCard_withoutTokenOrFailing()
    {
        Venue v;
        // Without a token the card does not open: it shows a snack and sends no look-up.
        spawn(openProductCard(v.app.app, std::nullopt));
        QVERIFY(waitFor([&v] { return v.app.snack() == QStringLiteral("Scheda non disponibile: manca il QR"); }));
        QCOMPARE(qrLookups(v), 0);

        // Scripted answer: a 404 with an error body, and a delayMs of -1 that holds it until
        // releaseHeld.
        devserver::DevServer::Scripted held;
        held.status = 404;
        held.body = QJsonObject{{QStringLiteral("error"), QStringLiteral("Lotto sparito.")}};
        held.delayMs = -1;
        v.app.server().script(QStringLiteral("GET"), QStringLiteral("/haccp/lots/qr/tokLotto1"), held);
        spawn(openLotCard(v.app.app, QStringLiteral("tokLotto1")));
        // The attesaScheda spinner shows while the held look-up waits.
        QVERIFY(waitFor([&v] { return v.app.visible(QStringLiteral("attesaScheda")); }));
        // The spinner refuses the back action.
        const int depth = v.app.router().rootNavigator()->depth();
        v.app.router().back();
        QVERIFY(v.app.visible(QStringLiteral("attesaScheda")));
        QCOMPARE(v.app.router().rootNavigator()->depth(), depth);
        // Waits until the request has actually reached the server, so releaseHeld has an answer to
        // release.
        QVERIFY(waitFor([&v] { return v.app.requests(QStringLiteral("GET"), QStringLiteral("/haccp/lots/qr/tokLotto1")) == 1; }));
        v.app.server().releaseHeld();
        // The "error" text from the body becomes the snack after the "Errore: " prefix, shown as
        // an error.
        QVERIFY(waitFor([&v] { return v.app.snack() == QStringLiteral("Errore: Lotto sparito."); }));
        QVERIFY(v.app.snackIsError());
        // After the failure the spinner is gone and no detail screen was pushed.
        QVERIFY(!v.app.visible(QStringLiteral("attesaScheda")));
        QVERIFY(!v.app.visible(QStringLiteral("LotDetailScreen")));
    }

    void detail_headerInfoAndChain()
    {
        Venue v;
        // tokMozz1 is item 2, a fraction whose batch_code is L1.
        LotDetailScreen *d = v.openProduct(QStringLiteral("tokMozz1"));
        QVERIFY(d);
        QCOMPARE(Venue::text(d, QStringLiteral("dettaglioChipStatoTesto")), QStringLiteral("Attivo"));
        QCOMPARE(Venue::text(d, QStringLiteral("dettaglioChipTipoTesto")), QStringLiteral("Finito"));
        // The expiry is three days after the fixed today, hence "Scade tra 3 gg".
        QCOMPARE(Venue::text(d, QStringLiteral("dettaglioChipScadenzaTesto")), QStringLiteral("Scade tra 3 gg"));
        QCOMPARE(Venue::text(d, QStringLiteral("infoLottoValore")), QStringLiteral("L1"));
        // The batch row is not built at all when the batch equals the lot code.
        QVERIFY(!d->findChild<QWidget *>(QStringLiteral("infoBatch"))); // equals the lot code
        // Long date, then two spaces, a bullet and the same relative wording as the chip.
        QCOMPARE(Venue::text(d, QStringLiteral("infoScadenzaValore")), QStringLiteral("sabato 8 marzo 2025  •  tra 3 gg"));
        // A product: every element of its chain; its sub-lot.
        QCOMPARE(codici(d->padri()), QStringList{"L1"});
        // The count in the title is 1, for item 3, the one fraction made from item 2.
        QCOMPARE(Venue::text(d, QStringLiteral("dettaglioFigliTitolo")), QStringLiteral("Sotto-lotti (1)"));

        // A root lot: its chain is itself, no parents shown.
        v.app.router().back();
        // Opens the root lot by its lot token. Its record is the normalised lot answer.
        d = v.openLot(QStringLiteral("tokLotto1"));
        // Checks that the screen found carries the root lot's record, L1, and not the previous
        // detail's.
        QVERIFY(waitFor([&d] { return d && d->record().value(QStringLiteral("lot_code")).toString() == QLatin1String("L1"); }));
        // The chain of a root lot is only itself, so padri is empty and the parents section is not
        // built.
        QVERIFY(d->padri().isEmpty());
        QVERIFY(!d->findChild<QWidget *>(QStringLiteral("dettaglioPadri")));
        // Residue equals quantity, so the row is the plain "2 kg".
        QCOMPARE(Venue::text(d, QStringLiteral("infoQuantitaValore")), QStringLiteral("2 kg"));
        QCOMPARE(d->findChild<QPushButton *>(QStringLiteral("dettaglioUsa"))->text(), QStringLiteral("Usa…"));
        // Empty even though item 1 has notes. Venue::text returns empty for a missing or hidden
        // label, so either form passes.
        QCOMPARE(Venue::text(d, QStringLiteral("dettaglioNoteTesto")), QString());
    }

    // A product opened by its QR shows its stock as its card does, and offers the use by the same rule.
    void detail_productStock_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("stock"); // fields written on the product before it is opened
        QTest::addColumn<QString>("quantita"); // the row, empty when none
        QTest::addColumn<QString>("button");
        // Residue below quantity reads "Restano r di q unit", and a full stock reads "q unit".
        // Quantities sent as strings are parsed, and decimals are printed with a comma.
        QTest::newRow("part of it left") << "tokMozz" << 1 << R"({"lot_quantita": 3, "lot_residuo": 2})" << "Restano 2 di 3 kg" << "Usa…";
        QTest::newRow("all of it left") << "tokMozz1" << 2 << "{}" << "1 kg" << "Usa…";
        QTest::newRow("stock as text") << "tokMozz" << 1 << R"({"lot_quantita": "3", "lot_residuo": "0.5"})" << "Restano 0,5 di 3 kg" << "Usa…";
        // With one piece left the button reads "Consumato", as it does with no stock, instead of
        // "Usa…".
        QTest::newRow("one piece left") << "tokUova" << 4 << R"({"lot_residuo": 1})" << "Restano 1 di 6 pz" << "Consumato";
        QTest::newRow("no stock") << "tokRagu" << 5 << "{}" << "" << "Consumato";
    }
    void detail_productStock()
    {
        QFETCH(QString, token);
        QFETCH(int, id);
        QFETCH(QString, stock);
        QFETCH(QString, quantita);
        QFETCH(QString, button);
        Venue v;
        // Merges the row's stock fields into the product before it is opened. "{}" leaves the row
        // as seeded.
        v.app.server().store().table(QStringLiteral("expiry_items")).update(id, row(stock.toUtf8().constData()));
        LotDetailScreen *d = v.openProduct(token);
        QVERIFY(d);
        QCOMPARE(Venue::text(d, QStringLiteral("infoQuantitaValore")), quantita);
        QCOMPARE(d->findChild<QPushButton *>(QStringLiteral("dettaglioUsa"))->text(), button);
    }

    // Actions: the expired question first, then the use; the status changes in place.
    void detail_actions_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<bool>("lot");
        QTest::addColumn<QString>("question"); // button of the expired question, empty when none
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("snack");
        QTest::addColumn<QString>("marked");
        // The expired Uova lot: answered "used before expiry", then a use sheet with all six
        // pieces. This POSTs quantita 6, and using everything marks it consumed.
        QTest::newRow("expired lot, used in time, all of it")
            << "tokLottoUova" << true << "usatoPrimaConsumato" << "/haccp/expiry-items/4/usa" << R"({"quantita": 6})"
            << "Finito: il prodotto risulta usato" << "Questo lotto è già marcato come consumato.";
        // The expired Burrata has no stock, so the same answer leads straight to a PUT with status
        // consumed and no sheet.
        QTest::newRow("expired product without stock, consumed in time")
            << "tokBurrata" << false << "usatoPrimaConsumato" << "/haccp/expiry-items/7" << R"({"status": "consumed"})"
            << "Lotto marcato come consumato" << "Questo lotto è già marcato come consumato.";
        // "Togli" opens the removal sheet. Confirming sends removed with reason expired, empty
        // notes, and both the cascade and non-conformity flags set.
        QTest::newRow("expired, taken out") << "tokUova" << false << "usatoPrimaTogli" << "/haccp/expiry-items/4"
                                            << R"({"status": "removed", "removal_reason": "expired", "notes": "",
                                                  "cascade_children": true, "create_nc": true})"
                                            << "Lotto rimosso e registrato" << "Questo lotto è già marcato come rimosso.";
        // Ragù has not expired, so there is no question, only the plain consume confirmation.
        QTest::newRow("no quantity: confirmed consumption") << "tokRagu" << false << "" << "/haccp/expiry-items/5"
                                                            << R"({"status": "consumed"})" << "Lotto marcato come consumato"
                                                            << "Questo lotto è già marcato come consumato.";
    }
    void detail_actions()
    {
        QFETCH(QString, token);
        QFETCH(bool, lot);
        QFETCH(QString, question);
        QFETCH(QString, path);
        QFETCH(QString, body);
        QFETCH(QString, snack);
        QFETCH(QString, marked);
        Venue v;
        // tokLottoUova is a lot token, so that row opens through the lot endpoint.
        LotDetailScreen *d = lot ? v.openLot(token) : v.openProduct(token);
        QVERIFY(d);
        cliccaBottone(d, QStringLiteral("dettaglioUsa"));
        if (!question.isEmpty()) {
            QDialog *ask = dialogoAperto(v.app.window, QStringLiteral("usatoPrimaDialog"));
            QVERIFY(ask);
            cliccaBottone(ask, question);
            // What follows the answer depends on the row: the removal sheet for "togli", the use
            // sheet when the write is a /usa POST, and nothing for a direct consume.
            if (question == QLatin1String("usatoPrimaTogli")) {
                auto *removal = apertoUltimo<RemoveSheet>(v.app.window);
                QVERIFY(removal);
                cliccaBottone(removal, QStringLiteral("rimozioneConferma"));
            } else if (path.endsWith(QLatin1String("/usa"))) {
                auto *use = apertoUltimo<UsaSheet>(v.app.window);
                QVERIFY(use);
                // 6 is all of Uova's stock, which is what the expected body carries.
                use->findChild<QLineEdit *>(QStringLiteral("usaQuantita"))->setText(QStringLiteral("6"));
                cliccaBottone(use, QStringLiteral("usaConferma"));
            }
        } else {
            QDialog *confirm = dialogoAperto(v.app.window, QStringLiteral("marcaConsumatoDialog"));
            QVERIFY(confirm);
            cliccaBottone(confirm, QStringLiteral("marcaConsumatoConferma"));
        }
        QVERIFY(waitFor([&] { return v.app.snack() == snack; }));
        // Only the /usa write is a POST. The first body received must equal the expected JSON
        // exactly, so an extra or missing field fails.
        QCOMPARE(v.app.server().received(path.startsWith(QLatin1String("/haccp/expiry-items/4/usa")) ? QStringLiteral("POST") : QStringLiteral("PUT"),
                                         path)
                     .first()
                     .jsonObject(),
                 row(body.toUtf8().constData()));
        // The marked text replaces the actions in place: the actions block is gone, not merely
        // hidden.
        QVERIFY(waitFor([&] { return Venue::text(d, QStringLiteral("dettaglioMarcatoTesto")) == marked; }));
        QVERIFY(!d->findChild<QWidget *>(QStringLiteral("dettaglioAzioni")));
        // No reload of the record.
        const QString lookup = (lot ? QStringLiteral("/haccp/lots/qr/") : QStringLiteral("/haccp/expiry-items/qr/")) + token;
        // A single look-up GET: the screen updated its record locally instead of loading it again.
        QCOMPARE(v.app.requests(QStringLiteral("GET"), lookup), 1);
    }

    // Each write runs once: while its answer is held, a second press sends nothing.
    void detail_aSecondPressWhileAWriteRunsSendsNothing_data()
    {
        QTest::addColumn<QString>("azione");
        QTest::newRow("Consumato") << "consumato";
        QTest::newRow("Rimuovi") << "rimuovi";
        QTest::newRow("Usa") << "usa";
        QTest::newRow("Cambia fornitore") << "fornitore";
    }
    void detail_aSecondPressWhileAWriteRunsSendsNothing()
    {
        QFETCH(QString, azione);
        Venue v;
        // The action picks the screen, the method and path of its write, and the button that
        // starts it.
        const bool usa = azione == QLatin1String("usa");
        const bool fornitore = azione == QLatin1String("fornitore");
        // "Consumato" is the action of a product without stock (Ragù).
        const bool consumato = azione == QLatin1String("consumato");
        // "usa" runs on root lot 1, "consumato" on Ragù, and "rimuovi" and "fornitore" on
        // Mozzarella's item 1.
        LotDetailScreen *d = usa ? v.openLot(QStringLiteral("tokLotto1"))
                                 : v.openProduct(consumato ? QStringLiteral("tokRagu") : QStringLiteral("tokMozz"));
        QVERIFY(d);
        const QString method = usa ? QStringLiteral("POST") : QStringLiteral("PUT");
        // All four writes target item 1 except "consumato", which targets item 5. Only "usa" is a
        // POST.
        const QString path = usa ? QStringLiteral("/haccp/expiry-items/1/usa")
                             : fornitore ? QStringLiteral("/haccp/expiry-items/1/fornitore")
                             : consumato ? QStringLiteral("/haccp/expiry-items/5")
                                         : QStringLiteral("/haccp/expiry-items/1");
        // With times set to 1, only the first matching request is held. Any second request would
        // be answered and counted.
        devserver::DevServer::Scripted held;
        held.delayMs = -1;
        held.times = 1;
        v.app.server().script(method, path, held);
        QWidget *root = d;
        // "consumato" and "usa" both start from dettaglioUsa; only removal has its own button.
        QString button = azione == QLatin1String("rimuovi") ? QStringLiteral("dettaglioRimuovi") : QStringLiteral("dettaglioUsa");
        // The supplier button lives in the provenance section, which loads on its own, so the test
        // waits for it before using it as root.
        if (fornitore) {
            auto *prov = d->findChild<SezioneProvenienza *>();
            QVERIFY(waitFor([prov] { return prov->isVisible(); }));
            root = prov;
            button = QStringLiteral("provenienzaCambia");
        }
        // Runs the full path from button to write for each action: the confirm dialog, the removal
        // sheet, the use sheet, or the supplier chooser.
        const auto start = [&] {
            cliccaBottone(root, button);
            if (consumato) {
                cliccaBottone(dialogoAperto(v.app.window, QStringLiteral("marcaConsumatoDialog")), QStringLiteral("marcaConsumatoConferma"));
            } else if (azione == QLatin1String("rimuovi")) {
                auto *removal = apertoUltimo<RemoveSheet>(v.app.window);
                QVERIFY(removal);
                // Selects the entry at index 1 of the reason box before confirming.
                removal->findChild<QComboBox *>(QStringLiteral("rimozioneMotivo"))->setCurrentIndex(1);
                cliccaBottone(removal, QStringLiteral("rimozioneConferma"));
            } else if (usa) {
                auto *sheet = apertoUltimo<UsaSheet>(v.app.window);
                QVERIFY(sheet);
                // Half a kilogram, written with the comma that the sheet accepts.
                sheet->findChild<QLineEdit *>(QStringLiteral("usaQuantita"))->setText(QStringLiteral("0,5"));
                cliccaBottone(sheet, QStringLiteral("usaConferma"));
            } else {
                QVERIFY(waitFor([&v] { return v.app.visible(QStringLiteral("sceltaFornitoreNessuno")); }));
                QTest::mouseClick(v.app.visible<QPushButton>(QStringLiteral("sceltaFornitoreNessuno")), Qt::LeftButton);
            }
        };
        start();
        // The write has reached the server and is now held, so the screen should be busy.
        QVERIFY(waitFor([&] { return v.app.requests(method, path) == 1; }));
        auto *again = root->findChild<QPushButton *>(button);
        QVERIFY(again);
        // While the write runs the starting button is disabled.
        QVERIFY(!again->isEnabled());
        // Both a click and Space are tried. A disabled button ignores both, so no dialog, sheet or
        // chooser may open again.
        QTest::mouseClick(again, Qt::LeftButton);
        QTest::keyClick(again, Qt::Key_Space);
        settle();
        QVERIFY(!v.app.window.findChild<QDialog *>(QStringLiteral("marcaConsumatoDialog"))
                || !v.app.window.findChild<QDialog *>(QStringLiteral("marcaConsumatoDialog"))->isVisible());
        // Any visible removal or use sheet at this point would have been opened by the second
        // press.
        for (QWidget *sheet : v.app.window.findChildren<QWidget *>()) {
            if (sheet->isVisible() && (qobject_cast<RemoveSheet *>(sheet) || qobject_cast<UsaSheet *>(sheet)))
                QFAIL("a second sheet opened");
        }
        QVERIFY(!v.app.visible(QStringLiteral("sceltaFornitoreNessuno")));
        // After release the held write completes, and the count must still be one.
        v.app.server().releaseHeld();
        settle();
        QCOMPARE(v.app.requests(method, path), 1);
    }

    // The failures with no request to show: a record without a product id; a use refused; a
    // supplier change refused.
    void detail_failures()
    {
        Venue v;
        QApplication::setActiveWindow(&v.app.window);
        // The detail is built straight from a lot answer without any id, so it has no product id
        // to write to.
        auto *orphan = new LotDetailScreen(row(R"({"_source": "lot", "lot": {"product_name": "Senza id", "item_status": "active",
            "lot_code": "X9", "quantity": 2, "residuo": 2, "unit": "kg"}})"));
        v.app.router().pushRoot(orphan);
        QVERIFY(waitFor([orphan] { return orphan->isVisible(); }));
        // Empties the log so the checks below see only requests caused by these clicks.
        v.app.server().clearReceived();
        // Removal without an id stops with an error snack.
        cliccaBottone(orphan, QStringLiteral("dettaglioRimuovi"));
        QVERIFY(waitFor([&v] { return v.app.snack() == QStringLiteral("Impossibile aggiornare: ID prodotto mancante"); }));
        QVERIFY(v.app.snackIsError());
        // The use does nothing at all without an id.
        cliccaBottone(orphan, QStringLiteral("dettaglioUsa"));
        settle();
        // No use sheet may be visible.
        for (UsaSheet *sheet : v.app.window.findChildren<UsaSheet *>())
            QVERIFY(!sheet->isVisible());
        // No request of any method reached an expiry-items path.
        for (const devserver::Request &r : v.app.server().received())
            QVERIFY2(!r.path.startsWith(QLatin1String("/haccp/expiry-items")), qPrintable(r.path));
        v.app.router().back();

        // A 409 refusal. The same script is reused below for the supplier change, with only its
        // body replaced.
        devserver::DevServer::Scripted refused;
        refused.status = 409;
        refused.body = QJsonObject{{QStringLiteral("error"), QStringLiteral("Residuo cambiato.")}};
        v.app.server().script(QStringLiteral("POST"), QStringLiteral("/haccp/expiry-items/1/usa"), refused);
        LotDetailScreen *d = v.openLot(QStringLiteral("tokLotto1"));
        QVERIFY(d);
        cliccaBottone(d, QStringLiteral("dettaglioUsa"));
        auto *sheet = apertoUltimo<UsaSheet>(v.app.window);
        QVERIFY(sheet);
        sheet->findChild<QLineEdit *>(QStringLiteral("usaQuantita"))->setText(QStringLiteral("0,5"));
        cliccaBottone(sheet, QStringLiteral("usaConferma"));
        QVERIFY(waitFor([&v] { return v.app.snack() == QStringLiteral("Non registrato: Residuo cambiato."); }));
        QVERIFY(v.app.snackIsError());
        // After the refusal the screen is no longer busy, the stock is unchanged and the button is
        // enabled again.
        QVERIFY(!d->isBusy());
        QCOMPARE(Venue::text(d, QStringLiteral("infoQuantitaValore")), QStringLiteral("2 kg"));
        QVERIFY(d->findChild<QPushButton *>(QStringLiteral("dettaglioUsa"))->isEnabled());
        v.app.router().back();

        // Same 409 status, new message, now for the supplier change endpoint.
        refused.body = QJsonObject{{QStringLiteral("error"), QStringLiteral("Fornitore archiviato.")}};
        v.app.server().script(QStringLiteral("PUT"), QStringLiteral("/haccp/expiry-items/1/fornitore"), refused);
        d = v.openProduct(QStringLiteral("tokMozz"));
        auto *prov = d->findChild<SezioneProvenienza *>();
        QVERIFY(waitFor([prov] { return prov->isVisible(); }));
        cliccaBottone(prov, QStringLiteral("provenienzaCambia"));
        QVERIFY(waitFor([&v] { return v.app.visible(QStringLiteral("sceltaFornitoreNessuno")); }));
        QTest::mouseClick(v.app.visible<QPushButton>(QStringLiteral("sceltaFornitoreNessuno")), Qt::LeftButton);
        // A refused supplier change is prefixed "Non riuscito: ", where the use refusal above
        // reads "Non registrato: ".
        QVERIFY(waitFor([&v] { return v.app.snack() == QStringLiteral("Non riuscito: Fornitore archiviato."); }));
        QVERIFY(v.app.snackIsError());
        // The old supplier name stays, and the change button is enabled again.
        QCOMPARE(Venue::text(prov, QStringLiteral("provenienzaFornitore")), QStringLiteral("Caseificio Bianchi"));
        QVERIFY(prov->findChild<QPushButton *>(QStringLiteral("provenienzaCambia"))->isEnabled());
    }

    // Names and notes from outside show as they were written, tags and all.
    void detail_outsideTextIsShownAsText()
    {
        Venue v;
        auto &items = v.app.server().store().table(QStringLiteral("expiry_items"));
        // Markup is put into the name, the notes, the ingredients and an ingredient photo's name.
        items.update(1, row(R"({"product_name": "Mozzarella <b>bar</b><br>X", "notes": "<s>Banco</s> &lt;2&gt;",
            "ingredients_text": "<h1>latte</h1>", "ingredient_photos_json": [{"name": "<i>sale</i>", "photo": "/uploads/s.jpg"}]})"));
        // The supplier name carries an image tag, which the provenance section must show as plain
        // text.
        v.app.server().store().table(QStringLiteral("fornitori")).update(1, QJsonObject{{QStringLiteral("nome"), QStringLiteral("<img src=\"/x.png\">Caseificio")}});
        LotDetailScreen *d = v.openLot(QStringLiteral("tokLotto1"));
        QVERIFY(d);
        auto *prov = d->findChild<SezioneProvenienza *>();
        QVERIFY(waitFor([prov] { return prov->isVisible(); }));
        settle();
        QCOMPARE(Venue::text(d, QStringLiteral("dettaglioTitolo")), QStringLiteral("Mozzarella <b>bar</b><br>X"));
        QCOMPARE(Venue::text(d, QStringLiteral("dettaglioIngredientiTesto")), QStringLiteral("<h1>latte</h1>"));
        QCOMPARE(Venue::text(prov, QStringLiteral("provenienzaFornitore")), QStringLiteral("<img src=\"/x.png\">Caseificio"));
        // No label of the page reads markup.
        for (QLabel *label : d->findChildren<QLabel *>()) {
            if (!label->isVisible())
                continue;
            const bool markup = label->textFormat() == Qt::RichText
                                || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
            QVERIFY2(!markup, qPrintable(label->objectName() + QStringLiteral(": ") + label->text()));
        }
        QStringList shown;
        // Hidden labels are included, so the check does not depend on where the ingredient photo's
        // name is shown.
        for (QLabel *label : d->findChildren<QLabel *>())
            shown.append(label->text());
        QVERIFY(shown.contains(QStringLiteral("<i>sale</i>")));
    }

    // The expiry is the calendar day of the first ten characters, whatever time and zone follow.
    void dataDi_firstTenCharacters_data()
    {
        // Only the first ten characters decide the day, whatever time or offset follows. Against
        // the fixed today the previous day reads "Scaduto da 1 gg", the same day "Scade oggi" and
        // the next day "Scade tra 1 gg". Unreadable text gives nullopt and no chip.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDate>("day");
        QTest::addColumn<QString>("chip");
        QTest::newRow("date") << "2025-03-04" << QDate(2025, 3, 4) << "Scaduto da 1 gg";
        // A -05:00 evening would fall on the following day in UTC, but the day is still taken from
        // the text.
        QTest::newRow("late evening west of here") << "2025-03-04T23:30:00-05:00" << QDate(2025, 3, 4) << "Scaduto da 1 gg";
        QTest::newRow("last second, UTC") << "2025-03-04T23:59:59Z" << QDate(2025, 3, 4) << "Scaduto da 1 gg";
        // Just after midnight at +02:00 would fall on the previous day in UTC, yet it reads as
        // today.
        QTest::newRow("just after midnight east of here") << "2025-03-05T00:30:00+02:00" << QDate(2025, 3, 5) << "Scade oggi";
        QTest::newRow("local time") << "2025-03-06T00:00:00" << QDate(2025, 3, 6) << "Scade tra 1 gg";
        QTest::newRow("unreadable") << "domani" << QDate() << "";
    }
    void dataDi_firstTenCharacters()
    {
        QFETCH(QString, text);
        QFETCH(QDate, day);
        QFETCH(QString, chip);
        // A nullopt becomes an invalid QDate, so it compares equal to the empty QDate of the
        // unreadable row.
        QCOMPARE(dataDi(QJsonValue(text)).value_or(QDate()), day);
        Venue v;
        // Writes the raw text into Ragù's expiry, so the chip of a real detail is checked too.
        v.app.server().store().table(QStringLiteral("expiry_items")).update(5, QJsonObject{{QStringLiteral("expiry_date"), text}});
        LotDetailScreen *d = v.openProduct(QStringLiteral("tokRagu"));
        QVERIFY(d);
        QCOMPARE(Venue::text(d, QStringLiteral("dettaglioChipScadenzaTesto")), chip);
    }

    void detail_actionFails_buttonsComeBack()
    {
        Venue v;
        LotDetailScreen *d = v.openProduct(QStringLiteral("tokRagu"));
        QVERIFY(d);
        devserver::DevServer::Scripted refused;
        refused.status = 409;
        refused.body = QJsonObject{{QStringLiteral("error"), QStringLiteral("Già consumato.")}};
        // Ragù's consume PUT is refused with a 409 and an error message.
        v.app.server().script(QStringLiteral("PUT"), QStringLiteral("/haccp/expiry-items/5"), refused);
        cliccaBottone(d, QStringLiteral("dettaglioUsa"));
        cliccaBottone(dialogoAperto(v.app.window, QStringLiteral("marcaConsumatoDialog")), QStringLiteral("marcaConsumatoConferma"));
        // The message follows the "Errore: " prefix.
        QVERIFY(waitFor([&v] { return v.app.snack() == QStringLiteral("Errore: Già consumato."); }));
        // After the failure the screen is not busy, the button is back, and the status chip still
        // says active.
        QVERIFY(!d->isBusy());
        QVERIFY(d->findChild<QPushButton *>(QStringLiteral("dettaglioUsa"))->isEnabled());
        QCOMPARE(Venue::text(d, QStringLiteral("dettaglioChipStatoTesto")), QStringLiteral("Attivo"));
    }

    // The sections of a product against the stand-in: provenance with its supplier changed to
    // none, the opening label, what it went into (a row that opens that product).
    void sections_provenanceLabelsProduction_supplierRemoved()
    {
        Venue v;
        LotDetailScreen *d = v.openProduct(QStringLiteral("tokMozz"));
        QVERIFY(d);
        auto *prov = d->findChild<SezioneProvenienza *>();
        QVERIFY(prov);
        QVERIFY(waitFor([prov] { return prov->isVisible(); }));
        QCOMPARE(Venue::text(prov, QStringLiteral("provenienzaFornitore")), QStringLiteral("Caseificio Bianchi"));
        // The VAT line comes from the supplier row.
        QCOMPARE(Venue::text(prov, QStringLiteral("provenienzaPartitaIva")), QStringLiteral("P.IVA 12345678903"));
        // The delivery note's number and date, the date written day/month/year.
        QCOMPARE(Venue::text(prov, QStringLiteral("provenienzaBolla")), QStringLiteral("Arrivato con la bolla B-77 del 03/03/2025"));
        QCOMPARE(Venue::text(prov, QStringLiteral("provenienzaTestoBolla")), QStringLiteral("Sulla bolla: «MOZZ. FIOR DI LATTE 2KG»"));
        // The document button is present because the provenance carries a photo URL.
        QVERIFY(prov->findChild<QPushButton *>(QStringLiteral("provenienzaDocumento")));
        // With a supplier set the button reads "Cambia". After removal it reads "Indica".
        QCOMPARE(prov->findChild<QPushButton *>(QStringLiteral("provenienzaCambia"))->text(), QStringLiteral("Cambia"));

        auto *labels = d->findChild<SezioneLavorazioni *>();
        QVERIFY(waitFor([labels] { return labels->isVisible(); }));
        // Exactly one opening-label row, shown without its origin.
        const auto rows = labels->findChildren<RigaEtichetta *>();
        QCOMPARE(rows.size(), 1);
        QVERIFY(!rows.first()->mostraOrigine());

        auto *production = d->findChild<SezioneProduzione *>();
        QVERIFY(waitFor([production] { return production->isVisible(); }));
        // Mozzarella was made from nothing, so only the "used in" list exists.
        QVERIFY(!production->findChild<ListaDipinta *>(QStringLiteral("produzioneFattoCon")));
        auto *usedIn = production->findChild<ListaDipinta *>(QStringLiteral("produzioneUsatoIn"));
        QVERIFY(usedIn);
        QCOMPARE(usedIn->righe().first().titolo, QStringLiteral("Lasagne"));
        // The subtitle joins the lot code, the day it was made and the quantity used, written with
        // a comma.
        QCOMPARE(usedIn->righe().first().sottotitolo, QStringLiteral("lotto LAS · fatto il 04/03/2025 · 0,25 kg"));
        // The row is active, so clicking it opens that product.
        QVERIFY(usedIn->righe().first().attiva);

        // "Nessun fornitore": a null id, "Fornitore tolto", the card asked again.
        cliccaBottone(prov, QStringLiteral("provenienzaCambia"));
        QVERIFY(waitFor([&v] { return v.app.visible(QStringLiteral("sceltaFornitoreNessuno")); }));
        QTest::mouseClick(v.app.visible<QPushButton>(QStringLiteral("sceltaFornitoreNessuno")), Qt::LeftButton);
        QVERIFY(waitFor([&v] { return v.app.snack() == QStringLiteral("Fornitore tolto"); }));
        // Exactly one PUT. A missing key reads back as Undefined, which is not Null, and contains
        // makes explicit that fornitore_id was sent as JSON null.
        const auto sent = v.app.server().received(QStringLiteral("PUT"), QStringLiteral("/haccp/expiry-items/1/fornitore"));
        QCOMPARE(sent.size(), 1);
        QVERIFY(sent.first().jsonObject().value(QStringLiteral("fornitore_id")).isNull());
        QVERIFY(sent.first().jsonObject().contains(QStringLiteral("fornitore_id")));
        // The section loads again and shows no supplier, and the VAT line is empty.
        QVERIFY(waitFor([prov] { return Venue::text(prov, QStringLiteral("provenienzaFornitore")) == QStringLiteral("Fornitore non indicato"); }));
        QCOMPARE(prov->findChild<QPushButton *>(QStringLiteral("provenienzaCambia"))->text(), QStringLiteral("Indica"));
        QVERIFY(Venue::text(prov, QStringLiteral("provenienzaPartitaIva")).isEmpty());

        // A row of the production opens that product's detail (the section reloaded meanwhile).
        QVERIFY(waitFor([production, &usedIn] {
            usedIn = production->findChild<ListaDipinta *>(QStringLiteral("produzioneUsatoIn"));
            return usedIn && usedIn->isVisible();
        }));
        // Clicks the middle of row 0, located with rettangoloRiga, since the rows are painted
        // rather than separate widgets.
        QTest::mouseClick(usedIn, Qt::LeftButton, {}, usedIn->rettangoloRiga(0).center());
        // A new detail opens on top, and its record is Lasagne's.
        QVERIFY(waitFor([&v] {
            auto *top = v.app.visible<LotDetailScreen>(QStringLiteral("LotDetailScreen"));
            return top && top->record().value(QStringLiteral("product_name")).toString() == QLatin1String("Lasagne");
        }));
    }
};

// QTEST_MAIN creates the QApplication and runs every private slot. The moc include is needed
// because the Q_OBJECT class is defined in this .cpp.
QTEST_MAIN(TstLotScanner)
#include "tst_lot_scanner.moc"
