/*
 * Tests how the stock, recipe and printer records read from and write to JSON, and the small
 * calculations built on them. Fixtures are JSON text turned into objects by obj, which aborts on
 * malformed text so a typo can't pass as a missing field; with lays extra keys over a base record,
 * and readAs picks a record reader by a kind name and returns "ok" or the ParseError message.
 * Table slots cover which missing or wrongly typed fields make a record unreadable, calendar-day
 * counting, the in-parts and pieces rules, and dose conversion into a lot's unit. The other slots
 * check defaults, fallbacks, derived states and toJson round trips.
 */
#include "models/json_read.h"
#include "models/ricette.h"
#include "models/stock.h"
#include "models/venue_device.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace haccp;

namespace {

// A fixture that isn't valid JSON stops the run with qFatal and prints its text, so a broken
// fixture can't read as an empty record.
QJsonObject obj(const QString &text)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        qFatal("bad fixture: %s", qPrintable(text));
    return doc.object();
}

// Fixed reference time handed to the IdeaRicetta readers; an unreadable expiry becomes this value,
// so results don't depend on the clock.
const QDateTime kNow(QDate(2025, 3, 5), QTime(10, 15));

// "ok" when the record reads, the failure's sentence otherwise.
QString readAs(const QString &kind, const QJsonObject &json)
{
    try {
        // An unknown kind aborts the run, so a misspelled kind in a data row fails loudly instead
        // of reporting ok.
        if (kind == QLatin1String("item"))
            ExpiryItem::fromJson(json);
        else if (kind == QLatin1String("lot"))
            Lot::fromJson(json);
        else if (kind == QLatin1String("label"))
            QuickLabel::fromJson(json);
        else if (kind == QLatin1String("default"))
            QuickLabelDefault::fromJson(json);
        else if (kind == QLatin1String("recipe"))
            Recipe::fromJson(json);
        else if (kind == QLatin1String("idea"))
            IdeaRicetta::fromJson(json, kNow);
        else
            qFatal("unknown kind");
        return QStringLiteral("ok");
    } catch (const ParseError &e) {
        return e.message();
    }
}

// A minimal item holding the expiry_date and created_at that records_unreadable shows an item
// can't read without.
const char *const kItem = R"({"id": 4, "product_name": "Mozzarella", "expiry_date": "2025-03-08",
                              "created_at": "2025-03-05T09:00:00Z"})";

// Each key of extra replaces the same key in base or is added to it, so tests can override fields
// of a shared record.
QJsonObject with(const char *base, const QString &extra)
{
    QJsonObject o = obj(QString::fromUtf8(base));
    const QJsonObject more = obj(extra);
    for (auto it = more.begin(); it != more.end(); ++it)
        o.insert(it.key(), it.value());
    return o;
}

} // namespace

class StockRecordsTest : public QObject {
    Q_OBJECT
private slots:
    void expiryItem_readsEveryField()
    {
        // Numbers sent as text (id, counts, quantities) are accepted, booleans sent as text are
        // not, an unreadable recipe_id doesn't fail the record, and 18:00 at +01:00 becomes 17:00
        // UTC. A date-time expiry keeps only its date.
        const ExpiryItem e = ExpiryItem::fromJson(obj(QStringLiteral(
            R"({"id": "12", "product_name": "Ragù", "product_type": "lavorato", "batch_code": "R1",
                "production_date": "2025-03-04", "expiry_date": "2025-03-07T00:00:00", "ingredients_text": "carne, pomodoro",
                "photo_url": "/api/haccp/foto/r.jpg", "notes": "n", "status": "consumed", "created_at": "2025-03-04T18:00:00+01:00",
                "qr_token": "abc_-1", "fractions_count": "2", "is_fraction": "true", "parent_product_name": "Ragù grande",
                "lot_quantita": "2.5", "lot_residuo": 1.25, "lot_unita": "kg", "porzioni_attive": 0, "parent_item_id": 3,
                "fornitore_nome": "Carni Rossi", "recipe_id": "x", "ingredient_photos_json": [{"name": "a"}, 3],
                "operator_name": "Anna", "recipe_name": null, "fornitore_id": "7"})")));
        QCOMPARE(e.id, 12);
        QCOMPARE(e.productType, QStringLiteral("lavorato"));
        QCOMPARE(e.productionDate, QDate(2025, 3, 4));
        QCOMPARE(e.expiryDate, QDate(2025, 3, 7));
        QCOMPARE(e.createdAt, QDateTime(QDate(2025, 3, 4), QTime(17, 0), Qt::UTC));
        QCOMPARE(e.fractionsCount, 2);
        QVERIFY(!e.isFraction); // true only, not the text "true"
        QCOMPARE(e.lotQuantita, 2.5);
        QCOMPARE(e.lotResiduo, 1.25);
        QCOMPARE(e.parentItemId, 3);
        QCOMPARE(e.fornitoreNome, QStringLiteral("Carni Rossi"));
        // With 1.25 kg left the item is used in parts; two fractions with status consumed make it
        // frazionato, and with zero active portions it isn't diviso.
        QVERIFY(e.usoAParti());
        QVERIFY(e.frazionato());
        QVERIFY(!e.diviso());

        const ExpiryItem bare = ExpiryItem::fromJson(obj(QString::fromUtf8(kItem)));
        // Missing type and status default to finito and active, and missing optional fields stay
        // nullopt.
        QCOMPARE(bare.productType, QStringLiteral("finito"));
        QCOMPARE(bare.status, QStringLiteral("active"));
        QCOMPARE(bare.batchCode, std::nullopt);
        QCOMPARE(bare.lotResiduo, std::nullopt);
        QVERIFY(!bare.usoAParti());
    }

    void records_unreadable_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("json");
        // Each row names the key its ParseError message must quote; an empty key means the record
        // must read.
        QTest::addColumn<QString>("failsOn"); // empty: reads
        // Items need both created_at and expiry_date, and text fields sent as numbers fail instead
        // of being converted.
        QTest::newRow("item without created_at") << "item" << R"({"product_name": "a", "expiry_date": "2025-03-08"})" << "created_at";
        QTest::newRow("item with a created_at that is no instant")
            << "item" << R"({"expiry_date": "2025-03-08", "created_at": "ieri"})" << "created_at";
        QTest::newRow("item without expiry") << "item" << R"({"created_at": "2025-03-05T09:00:00Z"})" << "expiry_date";
        QTest::newRow("item with ingredient photos of the wrong kind")
            << "item" << R"({"expiry_date": "2025-03-08", "created_at": "2025-03-05T09:00:00Z", "ingredient_photos_json": "x"})"
            << "ingredient_photos_json";
        QTest::newRow("item with a numeric operator") << "item"
                                                       << R"({"expiry_date": "2025-03-08", "created_at": "2025-03-05T09:00:00Z", "operator_name": 3})"
                                                       << "operator_name";
        QTest::newRow("item with a name that is no text") << "item" << R"({"expiry_date": "2025-03-08", "created_at": "2025-03-05T09:00:00Z", "product_name": 3})"
                                                           << "product_name";
        QTest::newRow("lot without created_at") << "lot" << R"({"lot_code": "L1"})" << "created_at";
        QTest::newRow("lot with a numeric product name") << "lot" << R"({"created_at": "2025-03-05T09:00:00Z", "product_name": 1})"
                                                         << "product_name";
        // Labels also need start_date, and lots and labels both need created_at.
        QTest::newRow("label without start") << "label" << R"({"expiry_date": "2025-03-08", "created_at": "2025-03-05T09:00:00Z"})"
                                             << "start_date";
        QTest::newRow("label without created_at")
            << "label" << R"({"start_date": "2025-03-05T09:00:00Z", "expiry_date": "2025-03-08"})" << "created_at";
        // Booleans sent as text fail for defaults and recipes, and each recipe ingredient must be
        // an object.
        QTest::newRow("default with is_custom as text") << "default" << R"({"name": "Latte", "is_custom": "si"})" << "is_custom";
        QTest::newRow("recipe with a text for an ingredient") << "recipe" << R"({"ingredients": ["uova"]})" << "ingredients";
        QTest::newRow("recipe with is_active as text") << "recipe" << R"({"is_active": "true"})" << "is_active";
        // For ideas a source or an alternative without an id fails the whole record, but a source
        // that isn't an object is dropped and the idea still reads.
        QTest::newRow("idea with a source without id")
            << "idea" << R"({"ingredienti": [{"nome": "uova", "fonte": {"tipo": "prodotto", "nome": "Uova"}}]})" << "id";
        QTest::newRow("idea with an alternative without id")
            << "idea" << R"({"ingredienti": [{"nome": "uova", "alternative": [{"nome": "Uova"}]}]})" << "id";
        QTest::newRow("idea with ingredienti of the wrong kind") << "idea" << R"({"ingredienti": "uova"})" << "ingredienti";
        QTest::newRow("idea with a source of the wrong kind is read without it")
            << "idea" << R"({"ingredienti": [{"nome": "uova", "fonte": "frigo"}]})" << "";
    }
    void records_unreadable()
    {
        QFETCH(QString, kind);
        QFETCH(QString, json);
        QFETCH(QString, failsOn);
        const QString result = readAs(kind, obj(json));
        // The key is matched inside double quotes so that a short key such as id doesn't match
        // part of a longer key's name.
        if (failsOn.isEmpty())
            QCOMPARE(result, QStringLiteral("ok"));
        else
            QVERIFY2(result.contains(u'"' + failsOn + u'"'), qPrintable(result));
    }

    void daysToExpiry_countsCalendarDays_data()
    {
        QTest::addColumn<QDate>("today");
        QTest::addColumn<QDate>("expiry");
        QTest::addColumn<qint64>("days");
        // daysToExpiry is expiry minus today in calendar days: 0 on the day itself and negative
        // once past.
        QTest::newRow("expires today") << QDate(2025, 3, 5) << QDate(2025, 3, 5) << qint64(0);
        QTest::newRow("expires tomorrow") << QDate(2025, 3, 5) << QDate(2025, 3, 6) << qint64(1);
        QTest::newRow("expired yesterday") << QDate(2025, 3, 5) << QDate(2025, 3, 4) << qint64(-1);
        // Europe/Rome moves to summer time on 30 March and back on 26 October: a day of 23 or
        // 25 hours still counts one.
        QTest::newRow("across the spring change") << QDate(2025, 3, 29) << QDate(2025, 3, 31) << qint64(2);
        QTest::newRow("across the autumn change") << QDate(2025, 10, 25) << QDate(2025, 10, 27) << qint64(2);
        // 2025 isn't a leap year, so a year ahead is 365 days.
        QTest::newRow("a year ahead") << QDate(2025, 3, 5) << QDate(2026, 3, 5) << qint64(365);
    }
    void daysToExpiry_countsCalendarDays()
    {
        QFETCH(QDate, today);
        QFETCH(QDate, expiry);
        QFETCH(qint64, days);
        ExpiryItem e;
        e.expiryDate = expiry;
        QCOMPARE(e.daysToExpiry(today), days);
    }

    void usoAParti_data()
    {
        QTest::addColumn<double>("quantity"); // NaN: none
        QTest::addColumn<QString>("unit");    // "-": none
        QTest::addColumn<bool>("inParts");
        QTest::addColumn<bool>("pieces");
        const double none = std::numeric_limits<double>::quiet_NaN();
        // In these rows usoAPartiDi is true when some quantity is left and it isn't a single
        // piece; unitaAPezzi is false only for lower-case kg and l, so pz, KG and no unit all
        // count as pieces, and 1 KG is not used in parts.
        QTest::newRow("half a kilo") << 0.5 << "kg" << true << false;
        QTest::newRow("one kilo") << 1.0 << "kg" << true << false;
        QTest::newRow("one litre") << 1.0 << "l" << true << false;
        QTest::newRow("one piece") << 1.0 << "pz" << false << true;
        QTest::newRow("three pieces") << 3.0 << "pz" << true << true;
        QTest::newRow("one KG counts as a piece") << 1.0 << "KG" << false << true;
        QTest::newRow("one of no unit") << 1.0 << "-" << false << true;
        QTest::newRow("nothing left") << 0.0 << "kg" << false << false;
        QTest::newRow("no quantity") << none << "kg" << false << false;
    }
    void usoAParti()
    {
        QFETCH(double, quantity);
        QFETCH(QString, unit);
        QFETCH(bool, inParts);
        QFETCH(bool, pieces);
        const std::optional<double> q = std::isnan(quantity) ? std::nullopt : std::optional<double>(quantity);
        const std::optional<QString> u = unit == QLatin1String("-") ? std::nullopt : std::optional<QString>(unit);
        QCOMPARE(usoAPartiDi(q, u), inParts);
        QCOMPARE(unitaAPezzi(u), pieces);
        // The member usoAParti must agree with the free function when given the same lotResiduo
        // and lotUnita.
        ExpiryItem e;
        e.lotResiduo = q;
        e.lotUnita = u;
        QCOMPARE(e.usoAParti(), inParts);
    }

    void derivedStates()
    {
        // frazionato needs status consumed with fractions; diviso also needs active portions,
        // turning on when porzioniAttive becomes 1; setting status back to active clears both.
        ExpiryItem e;
        e.status = QStringLiteral("consumed");
        e.fractionsCount = 2;
        QVERIFY(e.frazionato());
        QVERIFY(!e.diviso());
        e.porzioniAttive = 1;
        QVERIFY(e.diviso());
        e.status = QStringLiteral("active");
        QVERIFY(!e.frazionato());
        QVERIFY(!e.diviso());
    }

    void lot_residueFallsBackOnQuantity()
    {
        const QString created = QStringLiteral(R"("created_at": "2025-03-05T09:00:00Z")");
        // Residue prefers residuo, read from text or number; a null or unreadable residuo falls
        // back on quantity, and with neither it stays nullopt.
        const Lot withBoth = Lot::fromJson(obj(u'{' + created + QStringLiteral(R"(, "quantity": "5", "residuo": "2.5"})")));
        QCOMPARE(withBoth.residuo, 2.5);
        const Lot withoutResidue = Lot::fromJson(obj(u'{' + created + QStringLiteral(R"(, "quantity": 5, "residuo": null})")));
        QCOMPARE(withoutResidue.residuo, 5.0);
        const Lot unreadableResidue = Lot::fromJson(obj(u'{' + created + QStringLiteral(R"(, "quantity": 5, "residuo": "tanto"})")));
        QCOMPARE(unreadableResidue.residuo, 5.0);
        const Lot neither = Lot::fromJson(obj(u'{' + created + u'}'));
        QCOMPARE(neither.residuo, std::nullopt);
        // Without those fields the unit defaults to pz, the QR token to empty and the parent lot
        // to none.
        QCOMPARE(neither.unit, QStringLiteral("pz"));
        QCOMPARE(neither.qrToken, QString());
        QCOMPARE(neither.parentLotId, std::nullopt);
    }

    void label_sourceLotAndStart()
    {
        // A blank-only origine_lotto reads as none, an unreadable days doesn't fail the label, and
        // a missing type defaults to apertura.
        const QuickLabel blank = QuickLabel::fromJson(with(
            R"({"start_date": "2025-03-05T09:15:00.000Z", "expiry_date": "2025-03-08", "created_at": "2025-03-05T09:15:00Z"})",
            QStringLiteral(R"({"origine_lotto": "   ", "origine_nome": "Latte", "days": "x"})")));
        QCOMPARE(blank.origineLotto, std::nullopt);
        QCOMPARE(blank.origineNome, QStringLiteral("Latte"));
        QCOMPARE(blank.type, QStringLiteral("apertura"));
        // start_date is converted to local time, so the expected 10:15 from 09:15 UTC holds only
        // where the local zone is one hour ahead of UTC on that day.
        QCOMPARE(blank.startDate.timeSpec(), Qt::LocalTime);
        QCOMPARE(blank.startDate, QDateTime(QDate(2025, 3, 5), QTime(10, 15))); // Europe/Rome
        const QuickLabel kept = QuickLabel::fromJson(with(
            R"({"start_date": "2025-03-05T09:15:00Z", "expiry_date": "2025-03-08", "created_at": "2025-03-05T09:15:00Z"})",
            QStringLiteral(R"({"origine_lotto": " L7 "})")));
        // A non-blank origine_lotto keeps its surrounding blanks.
        QCOMPARE(kept.origineLotto, QStringLiteral(" L7 ")); // as sent
    }

    void recipeIngredient_writesAllergenOnlyWhenSet()
    {
        // toJson writes allergen only when set and never writes the third member, so the 30 here
        // is dropped.
        RecipeIngredient plain{QStringLiteral("Farina"), std::nullopt, 30};
        QCOMPARE(plain.toJson(), obj(QStringLiteral(R"({"name": "Farina"})")));
        RecipeIngredient withAllergen{QStringLiteral("Latte"), QStringLiteral("latte"), std::nullopt};
        QCOMPARE(withAllergen.toJson(), obj(QStringLiteral(R"({"name": "Latte", "allergen": "latte"})")));

        // default_expiry_days accepts text; missing product type and active flag default to
        // lavorato and true; an ingredient's sort_order isn't kept, so its third member reads as
        // nullopt.
        const Recipe r = Recipe::fromJson(obj(QStringLiteral(
            R"({"id": 2, "name": "Tiramisù", "default_expiry_days": "3", "ingredients": [{"name": "Uova", "allergen": "uova", "sort_order": 1}]})")));
        QCOMPARE(r.productType, QStringLiteral("lavorato"));
        QVERIFY(r.isActive);
        QCOMPARE(r.defaultExpiryDays, 3);
        QCOMPARE(r.ingredients, (QList<RecipeIngredient>{{QStringLiteral("Uova"), QStringLiteral("uova"), std::nullopt}}));
        // An empty object is still a valid recipe, with no ingredients.
        QVERIFY(Recipe::fromJson(QJsonObject()).ingredients.isEmpty());
    }

    void idea_readsTextFormsAndSkipsNonObjects()
    {
        const IdeaRicetta idea = IdeaRicetta::fromJson(
            obj(QStringLiteral(R"({"chiave": 12, "nome": "Frittata", "porzioni": "4", "ingredienti": [
                {"nome": "Uova", "dose": 6, "stato": "scade", "fonte": {"tipo": "prodotto", "id": "9", "nome": "Uova bio",
                 "giorni": "1", "scadenza": "2025-03-06", "lotto": 33, "residuo": "0.5", "unita": "kg", "abbinamento": "simile"},
                 "alternative": [{"tipo": "etichetta", "id": 4, "scadenza": "mai"}, "x"]},
                "zucchine", {"nome": "Sale", "stato": "dispensa"}], "mancano": "1.5", "del_locale": true})")),
            kNow);
        // A numeric chiave is kept as its text, porzioni reads from text, a missing giorni becomes
        // 3 and mancano 1.5 becomes 0 instead of failing.
        QCOMPARE(idea.chiave, QStringLiteral("12"));
        QCOMPARE(idea.porzioni, 4);
        QCOMPARE(idea.giorni, 3); // missing
        QCOMPARE(idea.mancano, 0); // not an integer
        // Ingredient items that aren't objects are skipped, so three items give two; alternatives
        // are filtered the same way.
        QCOMPARE(idea.ingredienti.size(), 2);
        const IngredienteIdea &uova = idea.ingredienti.first();
        QCOMPARE(uova.dose, QStringLiteral("6"));
        QVERIFY(uova.fonte);
        QCOMPARE(uova.fonte->id, 9);
        QCOMPARE(uova.fonte->giorni, 1);
        // A numeric lotto is kept as text, and abbinamento simile sets the simile flag.
        QCOMPARE(uova.fonte->lotto, QStringLiteral("33"));
        QCOMPARE(uova.fonte->residuo, 0.5);
        QVERIFY(uova.fonte->simile);
        // etichetta is false for a source of type prodotto and true for the alternative of type
        // etichetta.
        QVERIFY(!uova.fonte->etichetta());
        // A plain date expiry becomes local midnight of that day.
        QCOMPARE(uova.fonte->scadenza, QDateTime(QDate(2025, 3, 6), QTime(0, 0)));
        QCOMPARE(uova.alternative.size(), 1);
        QVERIFY(uova.alternative.first().etichetta());
        QCOMPARE(uova.alternative.first().scadenza, kNow); // unreadable: expires now
        QCOMPARE(idea.ingredienti.last().stato, QStringLiteral("dispensa"));
        // Only the Uova ingredient, whose stato is scade, is returned; the dispensa one is left
        // out.
        QCOMPARE(idea.cheScadono().size(), 1);
        QCOMPARE(idea.cheScadono().first().nome, QStringLiteral("Uova"));

        const IdeaRicetta empty = IdeaRicetta::fromJson(QJsonObject(), kNow);
        // A missing chiave becomes the text null, and an ingredient without stato gets manca.
        QCOMPARE(empty.chiave, QStringLiteral("null"));
        QCOMPARE(empty.giorni, 3);
        QCOMPARE(empty.ingredienti.size(), 0);
        QCOMPARE(IngredienteIdea::fromJson(QJsonObject(), kNow).stato, QStringLiteral("manca"));
    }

    void doseNelLotto_data()
    {
        QTest::addColumn<QString>("dose");
        QTest::addColumn<QString>("unit"); // "-": the lot has none
        QTest::addColumn<double>("expected"); // NaN: none
        const double none = std::numeric_limits<double>::quiet_NaN();
        // The leading number, with point or comma, is scaled into the lot's unit: 200 g into kg is
        // 200 / 1000 = 0.2, and 1,5 kg into g is 1.5 * 1000 = 1500.
        QTest::newRow("grams into kilos") << "200 g" << "kg" << 0.2;
        QTest::newRow("decimal comma, kilos into grams") << "1,5 kg" << "g" << 1500.0;
        QTest::newRow("no blank, unit in capitals") << "500g" << "KG" << 0.5;
        // Leading blanks and words after the unit are allowed, and units match in any case.
        QTest::newRow("millilitres into litres") << " 250 ml di latte" << "l" << 0.25;
        QTest::newRow("litres into millilitres") << "0.75 L" << "ml" << 750.0;
        QTest::newRow("bare number into no unit") << "2" << "-" << 2.0;
        QTest::newRow("bare number into pieces") << "2" << "pz" << 2.0;
        QTest::newRow("pieces into pieces") << "3 pz" << "pz" << 3.0;
        // A number without a unit converts only into pz or a lot with no unit; into kg it gives
        // nothing.
        QTest::newRow("bare number into kilos") << "2" << "kg" << none;
        // A word after the number that isn't a known unit, or letters before the number, give
        // nothing.
        QTest::newRow("a word that is no unit") << "2 uova" << "pz" << none;
        QTest::newRow("letters first") << "q.b. 200 g" << "kg" << none;
        // Zero, mixing mass with volume and empty text also give nothing.
        QTest::newRow("zero") << "0 g" << "g" << none;
        QTest::newRow("grams into litres") << "200 g" << "l" << none;
        // Results round to three decimals half away from zero: 1.2345 becomes 1.235 and 1.2344
        // becomes 1.234.
        QTest::newRow("rounded half away from zero") << "1.2345 kg" << "kg" << 1.235;
        QTest::newRow("rounded down") << "1.2344 kg" << "kg" << 1.234;
        QTest::newRow("empty") << "" << "kg" << none;
    }
    void doseNelLotto()
    {
        QFETCH(QString, dose);
        QFETCH(QString, unit);
        QFETCH(double, expected);
        const auto got = haccp::doseNelLotto(dose, unit == QLatin1String("-") ? std::nullopt : std::optional<QString>(unit));
        if (std::isnan(expected))
            QCOMPARE(got, std::nullopt);
        else
            QCOMPARE(got, expected);
    }

    void printerConfig_defaultsAndWriter()
    {
        // An empty object gives the defaults, port 9100 and language escpos, and their toJson
        // writes 7 keys.
        const PrinterConfig defaults = PrinterConfig::fromJson(QJsonObject());
        QCOMPARE(defaults.printerPort, 9100);
        QCOMPARE(defaults.language, QStringLiteral("escpos"));
        QCOMPARE(defaults.toJson().size(), 7);
        // label_gap_mm accepts text, and a config must round-trip unchanged through toJson and
        // fromJson.
        PrinterConfig c = PrinterConfig::fromJson(obj(QStringLiteral(R"({"printer_host": "192.168.1.50", "label_gap_mm": "3"})")));
        QCOMPARE(c.labelGapMm, 3);
        QCOMPARE(PrinterConfig::fromJson(c.toJson()), c);
    }
};

QTEST_GUILESS_MAIN(StockRecordsTest)
#include "tst_stock_records.moc"
