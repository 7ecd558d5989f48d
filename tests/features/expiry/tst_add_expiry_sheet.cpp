/*
 * Tests the expiry-entry form and the rules behind it with Qt Test. It first calls its helper
 * functions directly: expiry dates from days, stock amounts against what is left, the ingredients
 * text, and the recipe and catalogue suggestions. It then drives a live AddExpirySheet inside a
 * StandInApp whose server store Venue seeds with a fixed clock, catalogue, recipes and stock. Each
 * test builds its own Venue, opens the sheet through a coroutine that writes the sheet's outcome
 * into a shared slot, and types, clicks and waits like a user. It then checks the widgets, the
 * non-GET requests the server recorded in order, their JSON bodies and the scope's refresh
 * counters.
 */
#include "core/router/app_router.h"
#include "core/api/haccp_api.h"
#include "core/state/state_scope.h"
#include "features/expiry/add_expiry_sheet.h"
#include "features/expiry/ingredients_panel.h"
#include "features/expiry/product_autocomplete.h"
#include "features/home/selettore_prodotti.h"
#include "support/fake_image_picker.h"
#include "support/standin_app.h"
#include "widgets/app_snack.h"
#include "widgets/bottom_sheet.h"
#include "widgets/date_field_tile.h"
#include "widgets/photo_field.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QImage>
#include <QStandardPaths>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace haccp;
using namespace haccp::test;

namespace {

// Paths as the server records them; tests compare recorded requests against these strings exactly.
const QString kItems = QStringLiteral("/haccp/expiry-items");
const QString kRecipes = QStringLiteral("/haccp/recipes");
const QString kIngredients = QStringLiteral("/haccp/ingredients");
const QString kPrint = QStringLiteral("/print/label/expiry");

// Parses JSON text into an object. Text that does not parse gives a null document, whose object()
// is empty, so a broken literal shows up as a failed comparison rather than a crash.
QJsonObject row(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// Friday 27 March 2026, 10:00; summer time starts on the 29th. Catalogue: Mozzarella (5 days),
// Mozzarella di bufala (no days), Sale, Savoiardi (glutine). Recipes: Tiramisù (3 days, three
// ingredients) and Tiramisù al pistacchio (no days, none). Stock: Mascarpone (10, 0.5 kg left)
// and Uova (11, no residue).
struct Venue {
    StandInApp app;
    // Outer optional stays empty while the sheet is open and is set once AddExpirySheet::open
    // returns; the inner optional holds the saved item, or nullopt when the sheet closed without
    // one. It is shared so the coroutine keeps the slot alive whatever lives longer.
    std::shared_ptr<std::optional<std::optional<ExpiryItem>>> result = std::make_shared<std::optional<std::optional<ExpiryItem>>>();

    // Logs in as ApiFixture::kManager with a 1280x900 window by default, fixes the clock and seeds
    // every table the form reads.
    explicit Venue(QSize size = {1280, 900}) : app(ApiFixture::kManager, size)
    {
        // A fixed "now" makes every default date predictable: production defaults to 27 March and
        // a 7-day validity gives 3 April.
        setNow(app.api, QDate(2026, 3, 27), QTime(10, 0));
        devserver::Store &store = app.server().store();
        auto &catalogue = store.table(QStringLiteral("ingredients"));
        // Rows 1 and 2 both contain "Mozzarella", so typing "mozzarella" yields two suggestions;
        // row 2 has no default_days, which the autocomplete test uses to show the validity is
        // kept.
        catalogue.insert(row(R"({"id": 1, "environment_id": 1, "name": "Mozzarella", "allergen": "latte", "default_days": 5})"));
        catalogue.insert(row(R"({"id": 2, "environment_id": 1, "name": "Mozzarella di bufala", "allergen": "latte"})"));
        catalogue.insert(row(R"({"id": 3, "environment_id": 1, "name": "Sale"})"));
        // Savoiardi both contains "sa" and carries an allergen, which the panel test reads back
        // after choosing it from the suggestions.
        catalogue.insert(row(R"({"id": 4, "environment_id": 1, "name": "Savoiardi", "allergen": "glutine", "default_days": 90})"));
        auto &recipes = store.table(QStringLiteral("recipes"));
        // Choosing this recipe sets the validity to 3 days (27 March becomes 30 March) and lists
        // its three ingredients in this order: index 0 Mascarpone, 1 Uova, 2 Savoiardi.
        recipes.insert(row(R"({"id": 1, "environment_id": 1, "name": "Tiramisù", "product_type": "lavorato", "default_expiry_days": 3,
            "is_active": true, "ingredients": [{"name": "Mascarpone", "allergen": "latte"}, {"name": "Uova", "allergen": "uova"},
            {"name": "Savoiardi", "allergen": "glutine"}]})"));
        // A recipe with no days and no ingredients: choosing it must leave the typed validity
        // alone and show the panel's empty label. With ids 1 and 2 taken, the recipe created on
        // the fly in save_sequence is expected back as id 3.
        recipes.insert(row(R"({"id": 2, "environment_id": 1, "name": "Tiramisù al pistacchio", "product_type": "lavorato",
            "is_active": true, "ingredients": []})"));
        auto &items = store.table(QStringLiteral("expiry_items"));
        // Stock lot with 0.5 kg left; amounts above 0.5 must be refused with the residue in the
        // message.
        items.insert(row(R"({"id": 10, "environment_id": 1, "product_name": "Mascarpone", "product_type": "finito", "batch_code": "M5",
            "expiry_date": "2026-04-02", "status": "active", "created_at": "2026-03-25T09:00:00+01:00", "qr_token": "tokMasc",
            "lot_quantita": 1, "lot_residuo": 0.5, "lot_unita": "kg"})"));
        // Stock lot without any residue field, so any positive amount, or none, passes for it.
        items.insert(row(R"({"id": 11, "environment_id": 1, "product_name": "Uova", "product_type": "finito",
            "expiry_date": "2026-04-10", "status": "active", "created_at": "2026-03-25T09:00:00+01:00", "qr_token": "tokUova"})"));
        store.table(QStringLiteral("printer_config")).insert(row(R"({"environment_id": 1, "printer_host": "192.168.1.50"})"));
        // Seeding writes go through the store, but clearing the log here keeps them out of any
        // later request comparison.
        app.server().clearReceived();
    }

    // Starts the sheet and returns it once it is visible and its recipes have loaded.
    AddExpirySheet *open()
    {
        result->reset();
        // Parent and result are passed as coroutine parameters, not captures: the lambda object is
        // a temporary gone after this statement, while parameters are copied into the coroutine
        // frame and survive every co_await.
        spawn([](QWidget *c, std::shared_ptr<std::optional<std::optional<ExpiryItem>>> r) -> QCoro::Task<> {
            std::optional<ExpiryItem> item = co_await AddExpirySheet::open(c);
            *r = item;
        }(app.app, result));
        AddExpirySheet *sheet = nullptr;
        // Keeps the last visible sheet found; waiting for recipes().hasData() ensures recipe
        // suggestions are ready before any test types a name.
        waitFor([this, &sheet] {
            for (auto *s : app.window.findChildren<AddExpirySheet *>()) {
                if (s->isVisible())
                    sheet = s;
            }
            return sheet && sheet->recipes().hasData();
        });
        settle();
        // Drops the GETs the sheet made while loading, so counts such as app.requests("GET",
        // kIngredients) start from zero for the test's own typing.
        app.server().clearReceived();
        return sheet;
    }

    // The writes the stand-in received, in order.
    QStringList requests()
    {
        // Only writes are kept, in arrival order, so tests can compare against an exact list such
        // as "POST /haccp/expiry-items".
        QStringList out;
        for (const devserver::Request &r : app.api.server().received()) {
            if (r.method != QLatin1String("GET"))
                out.append(r.method + u' ' + r.path);
        }
        return out;
    }

    // Replaces the whole text with real key events, so handlers tied to user edits run as they
    // would for a person, unlike setText.
    static void type(QLineEdit *edit, const QString &text)
    {
        edit->setFocus();
        edit->selectAll();
        // keyClicks with an empty string sends nothing and would leave the old text; Delete on the
        // selection clears it instead.
        if (text.isEmpty())
            QTest::keyClick(edit, Qt::Key_Delete);
        else
            QTest::keyClicks(edit, text);
        settle();
    }
    // Finds a button by objectName and clicks it, then lets pending events and tasks run.
    static void click(QWidget *root, const QString &name)
    {
        auto *b = root->findChild<QAbstractButton *>(name);
        // A failed QVERIFY2 inside this void helper returns only from the helper; Qt Test still
        // marks the calling test as failed.
        QVERIFY2(b, qPrintable(name));
        // A click on a disabled button does nothing, so checking here turns a silently ignored
        // click into a clear failure naming the button.
        QVERIFY2(b->isEnabled(), qPrintable(name));
        QTest::mouseClick(b, Qt::LeftButton);
        settle();
    }
    static QLineEdit *nome(AddExpirySheet *s) { return s->findChild<QLineEdit *>(QStringLiteral("prodottoNome")); }
    static QLineEdit *giorni(AddExpirySheet *s) { return s->findChild<QLineEdit *>(QStringLiteral("prodottoGiorni")); }
    // Dereferences findChild without a check, so a form lacking the error row crashes here rather
    // than failing; the same holds for scadenza below.
    static QString errore(AddExpirySheet *s) { return s->findChild<RigaErrore *>(QStringLiteral("prodottoErrore"))->message(); }
    static QString scadenza(AddExpirySheet *s) { return s->findChild<QLabel *>(QStringLiteral("prodottoScadenza"))->text(); }
    static QLineEdit *usati(AddExpirySheet *s, const QString &id)
    {
        // Stock rows are named "magazzinoRiga_" plus the item id; returns nullptr when no row for
        // that id exists.
        QWidget *line = s->findChild<QWidget *>(QStringLiteral("magazzinoRiga_") + id);
        return line ? line->findChild<QLineEdit *>(QStringLiteral("magazzinoUsati")) : nullptr;
    }
};

// Builds a minimal stock row for setRighe, all expiring on 2 April; lot_residuo is added only when
// given and lot_unita only when not empty, so rows without residue or unit can be built.
QJsonObject prodotto(qint64 id, const char *nome, std::optional<double> residuo, const QString &unita = {})
{
    QJsonObject o{{QStringLiteral("id"), id}, {QStringLiteral("product_name"), QString::fromUtf8(nome)},
                  {QStringLiteral("expiry_date"), QStringLiteral("2026-04-02")}};
    if (residuo)
        o.insert(QStringLiteral("lot_residuo"), *residuo);
    if (!unita.isEmpty())
        o.insert(QStringLiteral("lot_unita"), unita);
    return o;
}

} // namespace

class TstAddExpirySheet : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Points QStandardPaths at test locations, so settings and caches written by the app never
        // land in the user's own folders.
        QStandardPaths::setTestModeEnabled(true);
    }

    // ---- rules without a window ----

    void expiry_followsTheCalendar_data()
    {
        QTest::addColumn<QDate>("produzione");
        QTest::addColumn<int>("giorni");
        QTest::addColumn<QDate>("scadenza");
        // Zero days gives the production day itself, the lower edge of the range.
        QTest::newRow("0 days: the same day") << QDate(2026, 3, 27) << 0 << QDate(2026, 3, 27);
        QTest::newRow("31 January + 1") << QDate(2026, 1, 31) << 1 << QDate(2026, 2, 1);
        // Ten calendar days on from 27 March is 6 April; the clock change on the 29th must not
        // move the result by a day.
        QTest::newRow("across summer time") << QDate(2026, 3, 27) << 10 << QDate(2026, 4, 6);
        QTest::newRow("across the year") << QDate(2026, 12, 30) << 3 << QDate(2027, 1, 2);
    }
    void expiry_followsTheCalendar()
    {
        QFETCH(QDate, produzione);
        QFETCH(int, giorni);
        QFETCH(QDate, scadenza);
        // Checked both ways: giorniFra must invert scadenzaDa for every row.
        QCOMPARE(scadenzaDa(produzione, giorni), scadenza);
        QCOMPARE(giorniFra(produzione, scadenza), giorni);
        // An expiry before production counts as 0 days, never a negative number: three days back
        // still gives 0.
        QCOMPARE(giorniFra(produzione, produzione.addDays(-3)), 0);
    }

    void stockAmounts_checkedAgainstWhatIsLeft_data()
    {
        QTest::addColumn<QString>("scritto");
        QTest::addColumn<QJsonValue>("residuo");
        QTest::addColumn<QString>("atteso"); // the error, or the amount sent ("-" for none)
        const QString quanto = QStringLiteral("Quanto ne hai usato di Mascarpone? Scrivi un numero, o lascia vuoto.");
        // Text of only blanks counts as no amount at all, shown as "-".
        QTest::newRow("blank: no amount") << "  " << QJsonValue(0.5) << "-";
        // A decimal comma is read as a point: "0,5" is sent as 0.5.
        QTest::newRow("0,5 of 0.5") << "0,5" << QJsonValue(0.5) << "0.5";
        // An amount above the residue by no more than 1e-9 still passes.
        QTest::newRow("within 1e-9") << "0.5000000001" << QJsonValue(0.5) << "0.5";
        QTest::newRow("0,6 of 0.5") << "0,6" << QJsonValue(0.5) << "Di Mascarpone ne restano 0,5 kg.";
        // A residue stored as the string "0.5" is compared as the number 0.5, and the message
        // prints it with a comma.
        QTest::newRow("residue as text") << "0,6" << QJsonValue(QStringLiteral("0.5")) << "Di Mascarpone ne restano 0,5 kg.";
        QTest::newRow("no residue: any amount") << "40" << QJsonValue() << "40";
        // Zero, negatives, words and infinity all give the same message naming the product, asking
        // for a number or a blank.
        QTest::newRow("zero") << "0" << QJsonValue(0.5) << quanto;
        QTest::newRow("negative") << "-1" << QJsonValue(0.5) << quanto;
        QTest::newRow("words") << "un po'" << QJsonValue(0.5) << quanto;
        QTest::newRow("not finite") << "inf" << QJsonValue() << quanto;
    }
    void stockAmounts_checkedAgainstWhatIsLeft()
    {
        QFETCH(QString, scritto);
        QFETCH(QJsonValue, residuo);
        QFETCH(QString, atteso);
        // Mascarpone's id is the string "10" while Uova's is the number 11, so both id forms must
        // be read; the amounts map is keyed by the id as text.
        QJsonObject r{{QStringLiteral("id"), QStringLiteral("10")}, {QStringLiteral("product_name"), QStringLiteral("Mascarpone")},
                      {QStringLiteral("lot_unita"), QStringLiteral("kg")}};
        if (!residuo.isUndefined())
            r.insert(QStringLiteral("lot_residuo"), residuo);
        const QJsonObject uova{{QStringLiteral("id"), 11}, {QStringLiteral("product_name"), QStringLiteral("Uova")}};
        // Uova has no entry in the amounts map, so its row must come back without a quantity.
        const IngredientiMagazzino out = ingredientiDalMagazzino({r, uova}, {{QStringLiteral("10"), scritto}});
        // On an error the test ends after comparing the message; no rows are checked.
        if (out.errore) {
            QCOMPARE(*out.errore, atteso);
            return;
        }
        // Without an error every stock row comes back, in the input order, whether or not an
        // amount was typed.
        QCOMPARE(out.righe.size(), 2);
        QCOMPARE(out.righe.at(0).id, 10);
        QCOMPARE(out.righe.at(0).nome, QStringLiteral("Mascarpone"));
        // QString::number prints six significant digits, so 0.5000000001 and 0.5 both read "0.5".
        QCOMPARE(out.righe.at(0).quantita ? QString::number(*out.righe.at(0).quantita) : QStringLiteral("-"), atteso);
        QCOMPARE(out.righe.at(1).id, 11);
        QVERIFY(!out.righe.at(1).quantita);
    }

    void ingredientsText_namesEachOnce()
    {
        const QList<RecipeIngredient> scelti{{QStringLiteral("Mascarpone"), QStringLiteral("latte"), std::nullopt},
                                             {QStringLiteral("Caffè"), std::nullopt, std::nullopt}};
        const QList<HaccpApi::IngredienteUsato> righe{{10, QStringLiteral(" MASCARPONE "), 0.2}, {11, QStringLiteral("Uova"), std::nullopt}};
        // Chosen picks come first, then stock rows; " MASCARPONE " from stock is left out as the
        // same name as the chosen Mascarpone once case and blanks are ignored, and the chosen
        // spelling is kept.
        QCOMPARE(testoIngredienti(scelti, righe), std::optional<QString>(QStringLiteral("Mascarpone, Caffè, Uova")));
        // With nothing chosen and no stock rows the result is nullopt, not an empty string.
        QCOMPARE(testoIngredienti({}, {}), std::nullopt);
    }

    void recipeSuggestions_data()
    {
        QTest::addColumn<QString>("testo");
        QTest::addColumn<QStringList>("attese");
        // An empty text lists every recipe, in the order given.
        QTest::newRow("empty: all") << "" << QStringList{"Tiramisù", "Tiramisù al pistacchio", "Ragù"};
        // Matching is by contains, ignoring case.
        QTest::newRow("contains, any case") << "TIRA" << QStringList{"Tiramisù", "Tiramisù al pistacchio"};
        // An exact match stays listed while another recipe also matches.
        QTest::newRow("two candidates, one exact") << "tiramisù" << QStringList{"Tiramisù", "Tiramisù al pistacchio"};
        // The text is trimmed first; a single candidate that equals it is hidden, since there is
        // nothing left to choose.
        QTest::newRow("only one, exact: hidden") << " ragù " << QStringList{};
        QTest::newRow("only one, partial") << "rag" << QStringList{"Ragù"};
        QTest::newRow("none") << "pizza" << QStringList{};
    }
    void recipeSuggestions()
    {
        QFETCH(QString, testo);
        QFETCH(QStringList, attese);
        // Three default recipes with only names set; nothing else affects the options.
        QList<Recipe> recipes(3);
        recipes[0].name = QStringLiteral("Tiramisù");
        recipes[1].name = QStringLiteral("Tiramisù al pistacchio");
        recipes[2].name = QStringLiteral("Ragù");
        QStringList names;
        for (const ProdOption &o : recipeOptions(recipes, testo)) {
            // Every recipe option must carry its recipe, which the form uses to set days and
            // ingredients.
            QVERIFY(o.recipe);
            names.append(o.name);
        }
        QCOMPARE(names, attese);
        // A catalogue answer of exactly the text is hidden; with others it shows them all.
        const RecipeIngredient mozzarella{QStringLiteral("Mozzarella"), std::nullopt, 5};
        // Trailing blank and case are ignored, so "mozzarella " equals the only answer and the
        // list is empty.
        QVERIFY(catalogueOptions({mozzarella}, QStringLiteral("mozzarella ")).isEmpty());
        QCOMPARE(catalogueOptions({mozzarella, {QStringLiteral("Mozzarella di bufala"), {}, {}}}, QStringLiteral("mozzarella")).size(), 2);
    }

    // ---- the form ----

    void open_startsAsAFinishedProductForAWeek()
    {
        Venue v;
        AddExpirySheet *s = v.open();
        QVERIFY(s);
        // A new form starts as a finished product.
        QCOMPARE(s->tipo(), QStringLiteral("finito"));
        QVERIFY(s->findChild<QPushButton *>(QStringLiteral("tipoFinito"))->isChecked());
        QCOMPARE(s->findChild<DateFieldTile *>(QStringLiteral("prodottoProduzione"))->value(), QDate(2026, 3, 27));
        // Default validity is 7 days: 27 March plus 7 gives 3 April, shown as dd/MM/yyyy.
        QCOMPARE(Venue::giorni(s)->text(), QStringLiteral("7"));
        QCOMPARE(Venue::scadenza(s), QStringLiteral("Scade il 03/04/2026"));
        // The ingredients panel and the stock section belong to preparations only and stay hidden
        // here.
        QVERIFY(!s->findChild<QWidget *>(QStringLiteral("IngredientsPanel"))->isVisible());
        QVERIFY(!s->findChild<QWidget *>(QStringLiteral("magazzino"))->isVisible());
        // The expiry picked on the calendar sets the validity, also across summer time.
        s->setScadenza(QDate(2026, 4, 6));
        QCOMPARE(Venue::giorni(s)->text(), QStringLiteral("10"));
        s->setScadenza(QDate(2026, 3, 27));
        QCOMPARE(Venue::giorni(s)->text(), QStringLiteral("0"));
        QCOMPARE(Venue::scadenza(s), QStringLiteral("Scade il 27/03/2026"));
        // The production day moves the expiry with it.
        s->setProduzione(QDate(2026, 3, 20));
        QCOMPARE(Venue::scadenza(s), QStringLiteral("Scade il 20/03/2026"));
        auto *tile = s->findChild<DateFieldTile *>(QStringLiteral("prodottoProduzione"));
        QCOMPARE(tile->value(), QDate(2026, 3, 20));
    }

    void validation_sendsNothing_data()
    {
        QTest::addColumn<QString>("nome");
        QTest::addColumn<QString>("giorni");
        QTest::addColumn<QString>("errore");
        QTest::addColumn<QString>("erroreGiorni");
        // A blank name raises only the name error; an empty expected string means no error is
        // shown.
        QTest::newRow("no name") << "   " << "7" << "Scrivi il nome del prodotto." << "";
        // Negative and fractional days are refused under the days field, while the form's error
        // row stays empty.
        QTest::newRow("-1 days") << "Mozzarella" << "-1" << "" << "Numero non valido";
        QTest::newRow("7,5 days") << "Mozzarella" << "7,5" << "" << "Numero non valido";
        // No date past year 9999 can travel: such a validity is refused, not sent as a broken date.
        QTest::newRow("past year 9999") << "Mozzarella" << "99999999" << "" << "Numero non valido";
        // Both errors are shown together from one click.
        QTest::newRow("both") << "" << "x" << "Scrivi il nome del prodotto." << "Numero non valido";
    }
    void validation_sendsNothing()
    {
        QFETCH(QString, nome);
        QFETCH(QString, giorni);
        QFETCH(QString, errore);
        QFETCH(QString, erroreGiorni);
        Venue v;
        AddExpirySheet *s = v.open();
        Venue::type(Venue::nome(s), nome);
        Venue::type(Venue::giorni(s), giorni);
        // The save button stays enabled with invalid input; checks run on click.
        Venue::click(s, QStringLiteral("prodottoSalva"));
        QCOMPARE(Venue::errore(s), errore);
        auto *sotto = s->findChild<QLabel *>(QStringLiteral("prodottoGiorniErrore"));
        QCOMPARE(sotto->text(), erroreGiorni);
        // The label under the days field is visible exactly when it has text.
        QCOMPARE(sotto->isVisible(), !erroreGiorni.isEmpty());
        QVERIFY(!s->salvando());
        // Validation must stop the save before any write reaches the server.
        QCOMPARE(v.requests().filter(QStringLiteral("POST")), QStringList());
        // Typing a name clears only the name's error.
        if (!errore.isEmpty()) {
            Venue::type(Venue::nome(s), QStringLiteral("Burrata"));
            QCOMPARE(Venue::errore(s), QString());
        }
    }

    // The requests of each kind of save, in order, and the item's body.
    void save_sequence_data()
    {
        QTest::addColumn<QString>("caso");
        QTest::addColumn<QStringList>("richieste");
        QTest::addColumn<QByteArray>("corpo");
        QTest::addColumn<int>("config"); // configuration bumps

        // Finished product: lot and notes are trimmed (" L77 " to "L77"), expiry is 27 March plus
        // 7, the name is also offered to the catalogue, and the label is printed.
        QTest::newRow("finito") << "finito"
                                << QStringList{"POST /haccp/expiry-items", "POST /haccp/ingredients", "POST /print/label/expiry"}
                                << QByteArray(R"({"product_name": "Burrata", "expiry_date": "2026-04-03", "product_type": "finito",
                                    "production_date": "2026-03-27", "batch_code": "L77", "notes": "banco 2"})")
                                << 0;
        // Recipe 1 with Uova unticked, Caffè added and 0.5 kg of Mascarpone used: expiry 27 plus 3
        // days. The text lists ticked picks, the added one, then stock rows not already named;
        // ingredienti carries a quantity only where one was typed. The recipe's ingredients are
        // updated, which bumps the configuration counter once.
        QTest::newRow("recipe chosen, stock used") << "ricetta"
            << QStringList{"POST /haccp/expiry-items", "PUT /haccp/recipes/1", "POST /haccp/ingredients", "POST /print/label/expiry"}
            << QByteArray(R"({"product_name": "Tiramisù", "expiry_date": "2026-03-30", "product_type": "lavorato",
                "production_date": "2026-03-27", "recipe_id": 1, "ingredients_text": "Mascarpone, Savoiardi, Caffè, Uova",
                "ingredient_photos": [], "ingredienti": [{"id": 10, "nome": "Mascarpone", "quantita": 0.5}, {"id": 11, "nome": "Uova"}]})")
            << 1;
        // With every pick unticked and no stock, only the item is sent, with no ingredients_text,
        // and the recipe is not rewritten.
        QTest::newRow("recipe chosen, all unticked") << "spuntati"
            << QStringList{"POST /haccp/expiry-items"}
            << QByteArray(R"({"product_name": "Tiramisù", "expiry_date": "2026-03-30", "product_type": "lavorato",
                "production_date": "2026-03-27", "recipe_id": 1, "ingredient_photos": []})")
            << 0;
        // An unknown name with picks creates the recipe first, so the item can carry its id 3; 27
        // March plus 2 days gives 29 March. PHOTO is replaced with the uploaded value once it is
        // known.
        QTest::newRow("new recipe on the fly") << "nuova"
            << QStringList{"POST /haccp/recipes", "POST /haccp/expiry-items"}
            << QByteArray(R"({"product_name": "Crema pasticcera", "expiry_date": "2026-03-29", "product_type": "lavorato",
                "production_date": "2026-03-27", "recipe_id": 3, "ingredients_text": "Latte",
                "ingredient_photos": [{"name": "Latte", "photo": "PHOTO"}]})")
            << 1;
        // The same form with the item refused: the recipe just created is deleted again, and the
        // configuration counter ends where it started.
        QTest::newRow("item refused: the new recipe goes") << "rifiutato"
            << QStringList{"POST /haccp/recipes", "POST /haccp/expiry-items", "DELETE /haccp/recipes/3"}
            << QByteArray(R"({"product_name": "Crema pasticcera", "expiry_date": "2026-03-29", "product_type": "lavorato",
                "production_date": "2026-03-27", "recipe_id": 3, "ingredients_text": "Latte",
                "ingredient_photos": [{"name": "Latte", "photo": "PHOTO"}]})")
            << 0;
    }
    void save_sequence()
    {
        QFETCH(QString, caso);
        QFETCH(QStringList, richieste);
        QFETCH(QByteArray, corpo);
        QFETCH(int, config);
        // Holds the photo file; it must outlive the upload, so it lives for the whole test.
        QTemporaryDir tmp;
        Venue v;
        // The refusal is scripted before opening, so it is in place for the only item POST.
        if (caso == QLatin1String("rifiutato")) {
            devserver::DevServer::Scripted refused;
            refused.status = 500;
            refused.body = QJsonObject{{QStringLiteral("error"), QStringLiteral("Archivio pieno.")}};
            v.app.server().script(QStringLiteral("POST"), kItems, refused);
        }
        AddExpirySheet *s = v.open();
        if (caso == QLatin1String("finito")) {
            Venue::type(Venue::nome(s), QStringLiteral("Burrata"));
            Venue::type(s->findChild<QLineEdit *>(QStringLiteral("prodottoLotto")), QStringLiteral(" L77 "));
            s->findChild<QPlainTextEdit *>(QStringLiteral("prodottoNote"))->setPlainText(QStringLiteral(" banco 2 "));
        } else {
            Venue::click(s, QStringLiteral("tipoLavorato"));
            QCOMPARE(s->tipo(), QStringLiteral("lavorato"));
            if (caso == QLatin1String("ricetta") || caso == QLatin1String("spuntati")) {
                Venue::type(Venue::nome(s), QStringLiteral("tira"));
                // "tira" matches both recipes, and the first option is Tiramisù.
                QCOMPARE(s->autocomplete()->options().size(), 2);
                s->autocomplete()->choose(0);
                QCOMPARE(s->recipeId(), std::optional<qint64>(1));
                QCOMPARE(Venue::giorni(s)->text(), QStringLiteral("3"));
                // Choosing the recipe ticks all three of its ingredients.
                QCOMPARE(s->picks().size(), 3);
                auto *count = s->findChild<QLabel *>(QStringLiteral("ingredientiConteggio"));
                QCOMPARE(count->text(), QStringLiteral("(3/3)"));
                // Uova is unticked; Caffè is added by hand.
                auto *uova = s->findChild<QWidget *>(QStringLiteral("ingrediente_1"))->findChild<QCheckBox *>();
                // Clicks 8 px in from the left, on the box itself, vertically centred.
                QTest::mouseClick(uova, Qt::LeftButton, {}, QPoint(8, uova->height() / 2));
                settle();
                QCOMPARE(count->text(), QStringLiteral("(2/3)"));
                if (caso == QLatin1String("spuntati")) {
                    for (int i : {0, 2}) {
                        auto *c = s->findChild<QWidget *>(QStringLiteral("ingrediente_%1").arg(i))->findChild<QCheckBox *>();
                        QTest::mouseClick(c, Qt::LeftButton, {}, QPoint(8, c->height() / 2));
                        settle();
                    }
                    QCOMPARE(count->text(), QStringLiteral("(0/3)"));
                } else {
                    // The name is trimmed; a new pick adds to both counts, giving (3/4).
                    s->panel()->addNew(QStringLiteral(" Caffè "));
                    QCOMPARE(count->text(), QStringLiteral("(3/4)"));
                    // Sets stock rows directly, without the picker, so the amount field for id 10
                    // exists.
                    s->setRighe({prodotto(10, "Mascarpone", 0.5, QStringLiteral("kg")), prodotto(11, "Uova", std::nullopt)});
                    // 0,5 equals the residue exactly and is allowed.
                    Venue::type(Venue::usati(s, QStringLiteral("10")), QStringLiteral("0,5"));
                }
            } else {
                Venue::type(Venue::nome(s), QStringLiteral("Crema pasticcera"));
                Venue::type(Venue::giorni(s), QStringLiteral("2"));
                s->panel()->add(QStringLiteral("Latte"), QStringLiteral("latte"));
                // Opens the panel so the pick rows and their buttons can be clicked.
                QTest::mouseClick(s->findChild<QWidget *>(QStringLiteral("ingredientiTesta")), Qt::LeftButton);
                settle();
                // The pick's photo, taken through the panel and uploaded.
                QImage image(8, 8, QImage::Format_RGB32);
                image.fill(Qt::white);
                const QString path = tmp.filePath(QStringLiteral("latte.png"));
                QVERIFY(image.save(path));
                // The platform's image picker returns this file, so the click below uploads it
                // without a dialog.
                v.app.api.platform().imagePicker().answer = path;
                Venue::click(s->findChild<QWidget *>(QStringLiteral("ingrediente_0")), QStringLiteral("ingredienteFotoNuova"));
                // The pick's photo is set only after the upload answers, so the wait is needed
                // before reading it.
                QVERIFY(waitFor([s] { return s->picks().first().photo.has_value(); }));
                // The row shows the photo when it is next drawn, a moment after the pick holds it.
                QVERIFY(waitFor([s] {
                    auto *row = s->findChild<QWidget *>(QStringLiteral("ingrediente_0"));
                    return row && row->findChild<PhotoIconButton *>(QStringLiteral("ingredienteFoto"));
                }));
                // The expected body gets the value the pick actually holds.
                corpo.replace("PHOTO", s->picks().first().photo->toUtf8());
                // Drops the upload POST, so the expected request list starts with the recipe POST.
                v.app.server().clearReceived();
            }
        }
        // Counters are read just before saving, so only the save's own bumps are measured.
        const int data = v.app.scope().dataRefresh().value();
        const int cfg = v.app.scope().configRefresh().value();
        // The finished product and the preparation from stock print their label too.
        const bool stampa = caso == QLatin1String("finito") || caso == QLatin1String("ricetta");
        Venue::click(s, stampa ? QStringLiteral("prodottoSalvaStampa") : QStringLiteral("prodottoSalva"));
        const bool refused = caso == QLatin1String("rifiutato");
        if (refused) {
            // On refusal the sheet stays open and its result stays unset; waiting for salvando to
            // drop is the only sign the save ended.
            QVERIFY(waitFor([s] { return !s->salvando(); }));
            QCOMPARE(Venue::errore(s), QStringLiteral("Non salvato: Archivio pieno."));
            QCOMPARE(Venue::nome(s)->text(), QStringLiteral("Crema pasticcera")); // everything typed is kept
            QVERIFY(!v.result->has_value());
        } else {
            QVERIFY(waitFor([&v] { return v.result->has_value(); }));
            QVERIFY(v.result->value().has_value());
            // The returned item must be the one the body describes.
            QCOMPARE(v.result->value()->productName, row(corpo.constData()).value(QStringLiteral("product_name")).toString());
        }
        QCOMPARE(v.requests(), richieste);
        const auto items = v.app.server().received(QStringLiteral("POST"), kItems);
        // In every case exactly one item is posted: a refusal is not retried.
        QCOMPARE(items.size(), 1);
        QCOMPARE(items.first().jsonObject(), row(corpo.constData()));
        QCOMPARE(v.app.scope().configRefresh().value(), cfg + config);
        // The opener bumps the data counter for the item it gets back.
        QCOMPARE(v.app.scope().dataRefresh().value(), data);
        if (stampa) {
            const QJsonObject label = v.app.server().received(QStringLiteral("POST"), kPrint).first().jsonObject();
            QCOMPARE(label.value(QStringLiteral("product_name")).toString(), v.result->value()->productName);
            // A successful print may show no snack at all, but never an error.
            QVERIFY(v.app.snack().isEmpty() || !v.app.snackIsError());
        }
        if (caso == QLatin1String("finito")) {
            QCOMPARE(v.app.server().received(QStringLiteral("POST"), kIngredients).first().jsonObject(),
                     row(R"({"name": "Burrata", "default_days": 7})"));
        } else if (caso == QLatin1String("ricetta")) {
            // The recipe update carries only ingredients: Uova, unticked, is gone and Caffè is
            // appended with no allergen.
            QCOMPARE(v.app.server().received(QStringLiteral("PUT"), kRecipes + QStringLiteral("/1")).first().jsonObject(),
                     row(R"({"ingredients": [{"name": "Mascarpone", "allergen": "latte"}, {"name": "Savoiardi", "allergen": "glutine"},
                         {"name": "Caffè"}]})"));
            QCOMPARE(v.app.server().received(QStringLiteral("POST"), kIngredients).first().jsonObject(), row(R"({"name": "Caffè"})"));
        } else if (caso != QLatin1String("spuntati")) {
            // A recipe created on the fly takes the type, the typed days and each pick with its
            // allergen.
            QCOMPARE(v.app.server().received(QStringLiteral("POST"), kRecipes).first().jsonObject(),
                     row(R"({"name": "Crema pasticcera", "product_type": "lavorato", "default_expiry_days": 2,
                         "ingredients": [{"name": "Latte", "allergen": "latte"}]})"));
        }
        // The recipe created for a refused item must not remain in the store.
        if (refused)
            QVERIFY(!v.app.server().store().table(QStringLiteral("recipes")).find(3));
    }

    // Stock amounts are checked before anything is sent, and the error clears as one is typed.
    void stock_amountAboveTheResidueSendsNothing()
    {
        Venue v;
        AddExpirySheet *s = v.open();
        Venue::click(s, QStringLiteral("tipoLavorato"));
        Venue::type(Venue::nome(s), QStringLiteral("Crema"));
        // Through the real picker: Mascarpone is chosen.
        Venue::click(s, QStringLiteral("magazzinoScegli"));
        SelettoreProdotti *picker = nullptr;
        QVERIFY(waitFor([&] {
            picker = v.app.visible<SelettoreProdotti>(QStringLiteral("selettoreProdotti"));
            // caricato() is checked so the model has rows before it is searched.
            return picker && picker->caricato();
        }));
        auto *model = picker->modello();
        // Toggles every row whose label contains "Mascarpone"; the seed has only lot 10.
        for (int i = 0; i < model->rowCount(); ++i) {
            if (model->index(i, 0).data(Qt::DisplayRole).toString().contains(QStringLiteral("Mascarpone")))
                model->alterna(model->index(i, 0));
        }
        Venue::click(picker, QStringLiteral("selettoreConferma"));
        QVERIFY(waitFor([s] { return s->righe().size() == 1; }));
        // Once a row is chosen the button reads "Cambia".
        QCOMPARE(s->findChild<QPushButton *>(QStringLiteral("magazzinoScegli"))->text(), QStringLiteral("Cambia"));
        // Shows the lot, the residue with a comma and the expiry as dd/MM/yyyy.
        QCOMPARE(s->findChild<QLabel *>(QStringLiteral("magazzinoDettagli"))->text(),
                 QStringLiteral("lotto M5 · restano 0,5 kg · scade il 02/04/2026"));
        // 0,6 is above the 0.5 kg left, so saving must stop with the residue in the message.
        Venue::type(Venue::usati(s, QStringLiteral("10")), QStringLiteral("0,6"));
        Venue::click(s, QStringLiteral("prodottoSalva"));
        auto *errore = s->findChild<QLabel *>(QStringLiteral("magazzinoErrore"));
        QCOMPARE(errore->text(), QStringLiteral("Di Mascarpone ne restano 0,5 kg."));
        QVERIFY(errore->isVisible());
        QVERIFY(!s->salvando());
        // Nothing at all is written, not even a recipe or an upload.
        QCOMPARE(v.requests(), QStringList());
        // Typing an allowed amount hides the error without saving again.
        Venue::type(Venue::usati(s, QStringLiteral("10")), QStringLiteral("0,5"));
        QVERIFY(!errore->isVisible());
        // Switching to a finished product keeps the rows, but neither shows nor sends them.
        Venue::click(s, QStringLiteral("tipoFinito"));
        QCOMPARE(s->righe().size(), 1);
        // Changing type clears the name but keeps the chosen stock rows.
        QCOMPARE(Venue::nome(s)->text(), QString());
        Venue::type(Venue::nome(s), QStringLiteral("Panna"));
        Venue::click(s, QStringLiteral("prodottoSalva"));
        QVERIFY(waitFor([&v] { return v.result->has_value(); }));
        // A finished product's item body carries no stock rows.
        QVERIFY(!v.app.server().received(QStringLiteral("POST"), kItems).first().jsonObject().contains(QStringLiteral("ingredienti")));
    }

    // The picker of stock ingredients offers only what has not expired, by the calendar day of
    // the first ten characters of the expiry, whatever time and zone follow it.
    void stockPicker_offersWhatHasNotExpired_data()
    {
        QTest::addColumn<QString>("expiry");
        QTest::addColumn<QString>("subtitle"); // empty when not offered
        QTest::newRow("yesterday") << "2026-03-26" << "";
        // The first ten characters give 26 March, so it is left out, although 23:30 at -05:00 is
        // already 04:30 UTC on the 27th.
        QTest::newRow("yesterday late, west of here") << "2026-03-26T23:30:00-05:00" << "";
        QTest::newRow("yesterday, UTC") << "2026-03-26T23:59:59Z" << "";
        // The first ten characters give 27 March, so it is offered as expiring today, although it
        // is 22:30 UTC on the 26th.
        QTest::newRow("today just after midnight, east of here") << "2026-03-27T00:30:00+02:00" << "lotto X1 • scade oggi";
        QTest::newRow("today") << "2026-03-27" << "lotto X1 • scade oggi";
        // Reads as the 28th, so it is offered as expiring tomorrow whatever the offset.
        QTest::newRow("tomorrow just after midnight, east") << "2026-03-28T00:10:00+03:00" << "lotto X1 • scade domani";
    }
    void stockPicker_offersWhatHasNotExpired()
    {
        QFETCH(QString, expiry);
        QFETCH(QString, subtitle);
        Venue v;
        // expiry_date is left out of the literal and added from the row's data below.
        QJsonObject uova = row(R"({"id": 12, "environment_id": 1, "product_name": "Uova sode", "product_type": "finito",
            "batch_code": "X1", "status": "active", "created_at": "2026-03-20T09:00:00+01:00", "qr_token": "tokSode"})");
        uova.insert(QStringLiteral("expiry_date"), expiry);
        v.app.server().store().table(QStringLiteral("expiry_items")).insert(uova);
        AddExpirySheet *s = v.open();
        Venue::click(s, QStringLiteral("tipoLavorato"));
        Venue::click(s, QStringLiteral("magazzinoScegli"));
        SelettoreProdotti *picker = nullptr;
        QVERIFY(waitFor([&] {
            picker = v.app.visible<SelettoreProdotti>(QStringLiteral("selettoreProdotti"));
            return picker && picker->caricato();
        }));
        QString found;
        bool offered = false;
        auto *model = picker->modello();
        for (int i = 0; i < model->rowCount(); ++i) {
            // Matches the display text exactly, so other rows never count as this lot.
            if (model->index(i, 0).data(Qt::DisplayRole).toString() == QLatin1String("Uova sode")) {
                offered = true;
                // The subtitle role gives the lot and the days-left wording.
                found = model->index(i, 0).data(selettore::ModelloProdotti::SottotitoloRole).toString();
            }
        }
        QCOMPARE(offered, !subtitle.isEmpty());
        QCOMPARE(found, subtitle);
        // What is in date stays on offer.
        QVERIFY(model->rowCount() >= 2);
    }

    void open_focusesTheNameAndAsksBeforeDroppingWhatWasTyped_data()
    {
        QTest::addColumn<QString>("campo");
        QTest::addColumn<QString>("testo");
        QTest::addColumn<bool>("chiede");
        QTest::newRow("nothing typed") << "" << "" << false;
        QTest::newRow("a name") << "prodottoNome" << "Burrata" << true;
        QTest::newRow("a lot") << "prodottoLotto" << "L-9" << true;
        // A validity other than the default 7 counts as typed, even with no name.
        QTest::newRow("other days") << "prodottoGiorni" << "3" << true;
        // Blanks alone count as nothing typed, so Escape closes without asking.
        QTest::newRow("blanks only") << "prodottoNome" << "   " << false;
    }
    void open_focusesTheNameAndAsksBeforeDroppingWhatWasTyped()
    {
        QFETCH(QString, campo);
        QFETCH(QString, testo);
        QFETCH(bool, chiede);
        Venue v;
        // Focus is given only within the active window, so the window is made active before
        // checking hasFocus.
        QApplication::setActiveWindow(&v.app.window);
        AddExpirySheet *s = v.open();
        QVERIFY(s);
        // The first field has the focus: the first keys typed are not lost.
        QTRY_VERIFY(Venue::nome(s)->hasFocus());
        if (!campo.isEmpty())
            Venue::type(s->findChild<QLineEdit *>(campo), testo);
        // Escape goes to whichever widget has focus, just as from a keyboard.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        settle();
        if (!chiede) {
            QVERIFY(waitFor([&v] { return v.result->has_value(); }));
            // Closing without a question yields no item.
            QVERIFY(!v.result->value().has_value());
            return;
        }
        // Returns the confirmation dialog only while visible, so waits can tell shown from hidden.
        auto dialog = [&v] {
            auto *d = v.app.window.findChild<QDialog *>(QStringLiteral("confermaDialog"));
            return d && d->isVisible() ? d : nullptr;
        };
        QVERIFY(waitFor([&] { return dialog() != nullptr; }));
        QCOMPARE(dialog()->findChild<QLabel *>(QStringLiteral("confermaTitolo"))->text(), QStringLiteral("Uscire senza salvare?"));
        // "Resta" keeps the form and what was typed.
        Venue::click(dialog(), QStringLiteral("confermaAnnulla"));
        QVERIFY(waitFor([&] { return dialog() == nullptr; }));
        settle();
        QVERIFY(s->isVisible());
        QVERIFY(!v.result->has_value());
        QCOMPARE(s->findChild<QLineEdit *>(campo)->text(), testo);
        // A click outside asks too; leaving drops the form and sends nothing.
        BottomSheet::of(s)->dismiss();
        QVERIFY(waitFor([&] { return dialog() != nullptr; }));
        Venue::click(dialog(), QStringLiteral("confermaOk"));
        QVERIFY(waitFor([&v] { return v.result->has_value(); }));
        QVERIFY(!v.result->value().has_value());
        // Leaving writes nothing at all.
        QCOMPARE(v.requests(), QStringList());
    }

    void photoUploadFails_isShownAndNothingIsKept()
    {
        Venue v;
        QTemporaryDir tmp;
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::white);
        const QString path = tmp.filePath(QStringLiteral("burrata.png"));
        QVERIFY(image.save(path));
        // The picker answers with this file, and the upload it triggers is scripted to fail with a
        // message.
        v.app.api.platform().imagePicker().answer = path;
        devserver::DevServer::Scripted refused;
        refused.status = 500;
        refused.body = QJsonObject{{QStringLiteral("error"), QStringLiteral("Spazio esaurito.")}};
        v.app.server().script(QStringLiteral("POST"), QStringLiteral("/haccp/upload-photo"), refused);
        AddExpirySheet *s = v.open();
        Venue::type(Venue::nome(s), QStringLiteral("Burrata"));
        auto *foto = s->findChild<PhotoIconButton *>(QStringLiteral("prodottoFoto"));
        // The add button lives inside the photo widget, under its own objectName.
        QTest::mouseClick(foto->findChild<QToolButton *>(QStringLiteral("photoAggiungi")), Qt::LeftButton);
        // The server's error text is shown in the form's error row, after a prefix.
        QVERIFY(waitFor([s] { return Venue::errore(s) == QLatin1String("Foto non caricata: Spazio esaurito."); }));
        // After a failed upload the photo widget holds no URL, so no broken photo is saved.
        QVERIFY(waitFor([s] { return !s->findChild<PhotoIconButton *>(QStringLiteral("prodottoFoto"))->photoUrl().has_value(); }));
        QVERIFY(s->isVisible());
        QCOMPARE(Venue::nome(s)->text(), QStringLiteral("Burrata"));
        // One upload and no item: the failure neither retries nor saves.
        QCOMPARE(v.app.requests(QStringLiteral("POST"), QStringLiteral("/haccp/upload-photo")), 1);
        QCOMPARE(v.app.requests(QStringLiteral("POST"), kItems), 0);
    }

    // Long names without a blank, in the name, the ingredients and the stock rows: the window
    // keeps its width.
    void longNames_neverWidenTheWindow()
    {
        Venue v;
        const int width = v.app.window.width();
        AddExpirySheet *s = v.open();
        Venue::click(s, QStringLiteral("tipoLavorato"));
        // 330 letters with no blank cannot wrap at a word, so only eliding or clipping can keep
        // the width.
        const QString lungo(330, u'M');
        Venue::type(Venue::nome(s), lungo);
        s->panel()->add(lungo, lungo);
        QJsonObject riga = prodotto(10, "x", 0.5, QStringLiteral("kg"));
        riga.insert(QStringLiteral("product_name"), lungo);
        // A 200-letter lot code too, which shows in the stock row's details.
        riga.insert(QStringLiteral("batch_code"), QString(200, u'B'));
        s->setRighe({riga});
        settle();
        // The window keeps its width, the sheet fits inside it, and the minimum size hint asks for
        // no more.
        QCOMPARE(v.app.window.width(), width);
        QVERIFY(s->width() <= width);
        QVERIFY(v.app.window.minimumSizeHint().width() <= width);
    }

    void print_failureKeepsTheItem()
    {
        Venue v;
        devserver::DevServer::Scripted jam;
        jam.status = 500;
        jam.body = QJsonObject{{QStringLiteral("error"), QStringLiteral("Carta finita.")}};
        // Only the print is scripted to fail; the item POST works normally.
        v.app.server().script(QStringLiteral("POST"), kPrint, jam);
        AddExpirySheet *s = v.open();
        Venue::type(Venue::nome(s), QStringLiteral("Burrata"));
        // Busy from the first click: a second one starts nothing.
        auto *stampa = s->findChild<QPushButton *>(QStringLiteral("prodottoSalvaStampa"));
        // A plain mouseClick, without settle, so the state right after the click is checked.
        QTest::mouseClick(stampa, Qt::LeftButton);
        // salvando is already true before any event runs, and both save buttons are disabled.
        QVERIFY(s->salvando());
        QVERIFY(!stampa->isEnabled());
        QVERIFY(!s->findChild<QPushButton *>(QStringLiteral("prodottoSalva"))->isEnabled());
        // A second save started while busy must send nothing more, as the counts of one item and
        // one label show.
        spawn(s->save(true));
        QVERIFY(waitFor([&v] { return v.result->has_value(); }));
        QVERIFY(v.result->value().has_value());
        QCOMPARE(v.result->value()->productName, QStringLiteral("Burrata"));
        // The item is kept and returned; the print failure comes only as a snack with the server's
        // message.
        QCOMPARE(v.app.snack(), QStringLiteral("Salvato, ma stampa fallita: Carta finita."));
        QCOMPARE(v.app.requests(QStringLiteral("POST"), kItems), 1);
        QCOMPARE(v.app.requests(QStringLiteral("POST"), kPrint), 1);
    }

    // A printer that is not connected: the sheet closes before the error shows, the way to the
    // printer page leads to a page seen at once, and the item comes back once that is done.
    void print_failureClosesTheSheetFirst()
    {
        Venue v;
        devserver::DevServer::Scripted scollegata;
        // This status and code must lead to the dialog offering the printer settings, not a plain
        // snack.
        scollegata.status = 409;
        scollegata.body = QJsonObject{{QStringLiteral("code"), QStringLiteral("STAMPANTE_SCOLLEGATA")},
                                      {QStringLiteral("error"), QStringLiteral("La stampante di rete non è raggiungibile.")}};
        v.app.server().script(QStringLiteral("POST"), kPrint, scollegata);
        // A page beneath, for the printer page to be left back to.
        v.app.router().go(QStringLiteral("/expiry"));
        QVERIFY(waitFor([&v] { return v.app.visible(QStringLiteral("ExpiryScreen")); }));
        AddExpirySheet *s = v.open();
        Venue::type(Venue::nome(s), QStringLiteral("Burrata"));
        Venue::click(s, QStringLiteral("prodottoSalvaStampa"));
        QDialog *dialog = nullptr;
        QVERIFY(waitFor([&] {
            dialog = v.app.window.findChild<QDialog *>(QStringLiteral("collegaStampanteDialog"));
            return dialog && dialog->isVisible();
        }));
        // No bottom sheet is visible once the dialog shows: the sheet closed first.
        for (BottomSheet *b : v.app.window.findChildren<BottomSheet *>())
            QVERIFY(!b->isVisible());
        dialog->findChild<QPushButton *>(QStringLiteral("collegaImpostazioni"))->click();
        QWidget *page = nullptr;
        QVERIFY(waitFor([&] { return (page = v.app.window.findChild<QWidget *>(QStringLiteral("ImpostazioniStampantePage"))) != nullptr
                                     && page->isVisible(); }));
        // The widget under the page's centre must be the page or one of its children, so nothing
        // covers the page.
        QWidget *alCentro = v.app.window.childAt(page->mapTo(&v.app.window, page->rect().center()));
        QVERIFY(alCentro && (alCentro == page || page->isAncestorOf(alCentro)));
        // The result is held back while the printer page is open.
        QVERIFY(!v.result->has_value());
        v.app.router().pop(page);
        // Popping the page lets the sheet's result arrive; up to 10 seconds are allowed.
        QTRY_VERIFY_WITH_TIMEOUT(v.result->has_value() && v.result->value().has_value(), 10000);
        QCOMPARE(v.result->value()->productName, QStringLiteral("Burrata"));
    }

    // A form closed while its save runs: the item is made and the calendar still hears of it.
    void save_dismissedMeanwhileStillRefreshes()
    {
        Venue v;
        devserver::DevServer::Scripted slow;
        // The first item POST answers after 400 ms, leaving time to dismiss the sheet while the
        // save runs.
        slow.delayMs = 400;
        slow.times = 1;
        // The answer carries the created item, id 40, as the server would return it.
        slow.body = QJsonObject{{QStringLiteral("ok"), true},
                                {QStringLiteral("item"), row(R"({"id": 40, "product_name": "Crema", "product_type": "lavorato",
                                    "expiry_date": "2026-04-03", "status": "active", "created_at": "2026-03-27T10:00:00+01:00",
                                    "qr_token": "tokCrema"})")}};
        v.app.server().script(QStringLiteral("POST"), kItems, slow);
        AddExpirySheet *s = v.open();
        Venue::click(s, QStringLiteral("tipoLavorato"));
        Venue::type(Venue::nome(s), QStringLiteral("Crema"));
        const int data = v.app.scope().dataRefresh().value();
        const int cfg = v.app.scope().configRefresh().value();
        QTest::mouseClick(s->findChild<QPushButton *>(QStringLiteral("prodottoSalvaStampa")), Qt::LeftButton);
        QVERIFY(s->salvando());
        // Dismissed while salvando is true, so the result arrives as no item.
        BottomSheet::of(s)->dismiss();
        QVERIFY(waitFor([&v] { return v.result->has_value(); }));
        QVERIFY(!v.result->value().has_value());
        // Even so the data counter rises by one within 3 seconds; the recorded writes are logged
        // if it does not.
        const bool bumped = waitFor([&] { return v.app.scope().dataRefresh().value() == data + 1; }, 3000);
        if (!bumped)
            qWarning() << v.requests();
        QVERIFY(bumped);
        QCOMPARE(v.app.scope().configRefresh().value(), cfg + 1);
        QCOMPARE(v.app.requests(QStringLiteral("POST"), kItems), 1);
        // The item is made once, and no label is printed for a sheet that was closed.
        QCOMPARE(v.app.requests(QStringLiteral("POST"), kPrint), 0);
    }

    void autocomplete_thresholds()
    {
        Venue v;
        AddExpirySheet *s = v.open();
        QLineEdit *nome = Venue::nome(s);
        // One letter fetches nothing from the catalogue and shows no list.
        Venue::type(nome, QStringLiteral("m"));
        QCOMPARE(v.app.requests(QStringLiteral("GET"), kIngredients), 0);
        QVERIFY(!s->autocomplete()->list()->isVisible());
        QTest::keyClicks(nome, QStringLiteral("ozzarella"));
        // "mozzarella" matches two catalogue entries; the list appears and its view is no wider
        // than SuggestionList::kMaxWidth.
        QVERIFY(waitFor([s] { return s->autocomplete()->options().size() == 2; }));
        QVERIFY(s->autocomplete()->list()->isVisible());
        QVERIFY(s->autocomplete()->list()->view()->width() <= SuggestionList::kMaxWidth);
        // Escape closes the list, not the form with what was typed in it.
        const QPointer<AddExpirySheet> aperto(s);
        QTest::keyClick(nome, Qt::Key_Escape);
        settle();
        QVERIFY(aperto && aperto->isVisible());
        QVERIFY(!s->autocomplete()->list()->isVisible());
        QCOMPARE(nome->text(), QStringLiteral("mozzarella"));
        // Deleting and retyping the last letter reopens the list.
        QTest::keyClick(nome, Qt::Key_Backspace);
        QTest::keyClicks(nome, QStringLiteral("a"));
        QVERIFY(waitFor([s] { return s->autocomplete()->list()->isVisible(); }));
        // Down and Enter choose the first: its days, no recipe.
        QTest::keyClick(nome, Qt::Key_Down);
        QTest::keyClick(nome, Qt::Key_Return);
        settle();
        QCOMPARE(nome->text(), QStringLiteral("Mozzarella"));
        QCOMPARE(Venue::giorni(s)->text(), QStringLiteral("5"));
        // A name without days keeps the validity typed.
        Venue::type(Venue::giorni(s), QStringLiteral("4"));
        Venue::type(nome, QStringLiteral("bufala"));
        QVERIFY(waitFor([s] { return s->autocomplete()->options().size() == 1; }));
        s->autocomplete()->choose(0);
        QCOMPARE(nome->text(), QStringLiteral("Mozzarella di bufala"));
        QCOMPARE(Venue::giorni(s)->text(), QStringLiteral("4"));
        Venue::type(nome, QStringLiteral("sal"));
        QVERIFY(waitFor([s] { return s->autocomplete()->options().size() == 1; }));
        // Only Sale matches "sal".
        QCOMPARE(s->autocomplete()->options().first().name, QStringLiteral("Sale"));

        // A preparation lists every recipe while the empty field has the focus.
        Venue::click(s, QStringLiteral("tipoLavorato"));
        nome->setFocus();
        // With an empty field in focus both recipes are offered.
        QVERIFY(waitFor([s] { return s->autocomplete()->options().size() == 2; }));
        Venue::type(nome, QStringLiteral("TIRAMISÙ AL PISTACCHIO"));
        // Typed in capitals, the sole exact match is hidden.
        QVERIFY(s->autocomplete()->options().isEmpty());
        // A recipe without days keeps the validity; the panel opens with its (no) ingredients.
        Venue::type(Venue::giorni(s), QStringLiteral("2"));
        // "pista" matches only the second recipe, which has no days, so the typed 2 must stay.
        Venue::type(nome, QStringLiteral("pista"));
        s->autocomplete()->choose(0);
        settle();
        QCOMPARE(s->recipeId(), std::optional<qint64>(2));
        QCOMPARE(Venue::giorni(s)->text(), QStringLiteral("2"));
        // That recipe has no ingredients, so the panel opens showing its empty label.
        QVERIFY(s->findChild<QLabel *>(QStringLiteral("ingredientiVuoto"))->isVisible());
        // Losing the focus hides the suggestions.
        Venue::giorni(s)->setFocus();
        settle();
        // Moving focus to the days field empties the options.
        QVERIFY(s->autocomplete()->options().isEmpty());
    }

    void panel_addsOnlyWhatIsNotThere()
    {
        Venue v;
        AddExpirySheet *s = v.open();
        Venue::click(s, QStringLiteral("tipoLavorato"));
        QTest::mouseClick(s->findChild<QWidget *>(QStringLiteral("ingredientiTesta")), Qt::LeftButton);
        settle();
        QVERIFY(s->findChild<QLabel *>(QStringLiteral("ingredientiVuoto"))->isVisible());
        IngredientsPanel *panel = s->panel();
        // A catalogue name added as existing, not new.
        panel->add(QStringLiteral("sale"));
        QCOMPARE(s->picks().size(), 1);
        // Same name once case and trailing blank are ignored: nothing added, and the existing pick
        // stays not new.
        panel->addNew(QStringLiteral("Sale "));
        QCOMPARE(s->picks().size(), 1);
        QVERIFY(!s->picks().first().nuovo);
        // A blank name adds nothing.
        panel->addNew(QStringLiteral("   "));
        QCOMPARE(s->picks().size(), 1);
        // Typed and added with Enter: selected and new.
        auto *field = s->findChild<QLineEdit *>(QStringLiteral("ingredientiCerca"));
        Venue::type(field, QStringLiteral("Zafferano"));
        // Return in the search field adds the text as a new, ticked pick and clears the field.
        QTest::keyClick(field, Qt::Key_Return);
        settle();
        QCOMPARE(s->picks().size(), 2);
        QCOMPARE(s->picks().at(1), (IngredientPick{QStringLiteral("Zafferano"), std::nullopt, true, std::nullopt, true}));
        QCOMPARE(field->text(), QString());
        // The catalogue's suggestions leave out what is already there.
        Venue::type(field, QStringLiteral("sa"));
        // "sa" matches Sale and Savoiardi, but Sale is already picked, so only Savoiardi is
        // offered.
        QVERIFY(waitFor([panel] { return !panel->offered().isEmpty(); }));
        QStringList offered;
        for (const RecipeIngredient &i : panel->offered())
            offered.append(i.name);
        QCOMPARE(offered, QStringList{QStringLiteral("Savoiardi")});
        // Choosing from the suggestions takes the catalogue's allergen and marks the pick as not
        // new.
        panel->suggestions()->chosen(0);
        settle();
        QCOMPARE(s->picks().size(), 3);
        QCOMPARE(s->picks().at(2).allergen, std::optional<QString>(QStringLiteral("glutine")));
        QVERIFY(!s->picks().at(2).nuovo);
        // One character asks nothing.
        const qsizetype asked = v.app.requests(QStringLiteral("GET"), kIngredients);
        Venue::type(field, QStringLiteral("z"));
        QCOMPARE(v.app.requests(QStringLiteral("GET"), kIngredients), asked);
        // Removing a pick.
        auto *togli = s->findChild<QWidget *>(QStringLiteral("ingrediente_0"))->findChild<QToolButton *>(QStringLiteral("ingredienteTogli"));
        // Removing the first pick leaves two, both still ticked, so the count reads (2/2).
        QTest::mouseClick(togli, Qt::LeftButton);
        settle();
        QCOMPARE(s->picks().size(), 2);
        QCOMPARE(s->findChild<QLabel *>(QStringLiteral("ingredientiConteggio"))->text(), QStringLiteral("(2/2)"));
        // The type changed: the picks go, the panel closes.
        Venue::click(s, QStringLiteral("tipoFinito"));
        Venue::click(s, QStringLiteral("tipoLavorato"));
        QVERIFY(s->picks().isEmpty());
        QVERIFY(!s->findChild<QWidget *>(QStringLiteral("ingredientiCorpo"))->isVisible());
    }
};

// Creates the application, runs each private slot as a test, with each _data slot feeding its
// rows, and returns the result; the .moc include is needed because the Q_OBJECT class is declared
// in this file.
QTEST_MAIN(TstAddExpirySheet)
#include "tst_add_expiry_sheet.moc"
