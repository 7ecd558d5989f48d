// The new product sheet: empty, with errors, with suggestions, filled, and the stock error.

#include "shots.h"

#include "core/api/haccp_api.h"
#include "features/expiry/add_expiry_sheet.h"
#include "features/expiry/ingredients_panel.h"
#include "features/expiry/product_autocomplete.h"
#include "support/standin_app.h"

#include <QAbstractButton>
#include <QApplication>
#include <QJsonDocument>
#include <QLineEdit>
#include <QTest>

using namespace haccp;
using namespace haccp::test;
using shots::need;
using shots::row;

namespace {

// Friday 27 March 2026, 10:00; summer time starts on the 29th. Catalogue: Mozzarella (5 days),
// Mozzarella di bufala (no days), Sale, Savoiardi (glutine). Recipes: Tiramisù (3 days, three
// ingredients) and Tiramisù al pistacchio (no days, none). Stock: Mascarpone (10, 0.5 kg left)
// and Uova (11, no residue).
struct Venue {
    StandInApp app;

    // Seeds the store before any screen is opened, so the sheet's first fetches already see the
    // catalogue, the recipes and the stock.
    explicit Venue(QSize size) : app(ApiFixture::kManager, size)
    {
        // Pins the clock, so expiry dates the sheet derives from default days are the same on
        // every run.
        setNow(app.api, QDate(2026, 3, 27), QTime(10, 0));
        devserver::Store &store = app.server().store();
        auto &catalogue = store.table(QStringLiteral("ingredients"));
        // Both Mozzarella rows match the "mozz" prefix typed later; only the first carries
        // default_days.
        catalogue.insert(row(R"({"id": 1, "environment_id": 1, "name": "Mozzarella", "allergen": "latte", "default_days": 5})"));
        catalogue.insert(row(R"({"id": 2, "environment_id": 1, "name": "Mozzarella di bufala", "allergen": "latte"})"));
        catalogue.insert(row(R"({"id": 3, "environment_id": 1, "name": "Sale"})"));
        catalogue.insert(row(R"({"id": 4, "environment_id": 1, "name": "Savoiardi", "allergen": "glutine", "default_days": 90})"));
        auto &recipes = store.table(QStringLiteral("recipes"));
        recipes.insert(row(R"({"id": 1, "environment_id": 1, "name": "Tiramisù", "product_type": "lavorato", "default_expiry_days": 3,
            "is_active": true, "ingredients": [{"name": "Mascarpone", "allergen": "latte"}, {"name": "Uova", "allergen": "uova"},
            {"name": "Savoiardi", "allergen": "glutine"}]})"));
        recipes.insert(row(R"({"id": 2, "environment_id": 1, "name": "Tiramisù al pistacchio", "product_type": "lavorato",
            "is_active": true, "ingredients": []})"));
        auto &items = store.table(QStringLiteral("expiry_items"));
        // Mascarpone's lot has 0.5 kg left, which is less than the 0,6 entered against row 10
        // later, so that save reaches the stock-error capture.
        items.insert(row(R"({"id": 10, "environment_id": 1, "product_name": "Mascarpone", "product_type": "finito", "batch_code": "M5",
            "expiry_date": "2026-04-02", "status": "active", "created_at": "2026-03-25T09:00:00+01:00", "qr_token": "tokMasc",
            "lot_quantita": 1, "lot_residuo": 0.5, "lot_unita": "kg"})"));
        items.insert(row(R"({"id": 11, "environment_id": 1, "product_name": "Uova", "product_type": "finito",
            "expiry_date": "2026-04-10", "status": "active", "created_at": "2026-03-25T09:00:00+01:00", "qr_token": "tokUova"})"));
        store.table(QStringLiteral("printer_config")).insert(row(R"({"environment_id": 1, "printer_host": "192.168.1.50"})"));
        // Clears what the server has received so far, after seeding and before the sheet makes any
        // request.
        app.server().clearReceived();
    }

    AddExpirySheet *open()
    {
        // Starts the opening coroutine without awaiting it, so the sheet is found by polling the
        // window's children rather than through a return value.
        spawn([](QWidget *c) -> QCoro::Task<> { co_await AddExpirySheet::open(c); }(app.app));
        AddExpirySheet *sheet = nullptr;
        // Keeps the last visible sheet found and also waits for its recipes to load, so the first
        // capture does not show a list still loading.
        waitFor([this, &sheet] {
            for (auto *s : app.window.findChildren<AddExpirySheet *>()) {
                if (s->isVisible())
                    sheet = s;
            }
            return sheet && sheet->recipes().hasData();
        });
        need(sheet, QStringLiteral("AddExpirySheet"));
        settle();
        return sheet;
    }

    // Selecting all first makes the typed text replace the field's content; an empty text is sent
    // as a Delete key, which clears that selection.
    static void type(QLineEdit *edit, const QString &text)
    {
        need(edit, QStringLiteral("field"));
        edit->setFocus();
        edit->selectAll();
        if (text.isEmpty())
            QTest::keyClick(edit, Qt::Key_Delete);
        else
            QTest::keyClicks(edit, text);
        settle();
    }
    // Requires the button to exist and be enabled before it is clicked, so a disabled button is
    // reported by name rather than clicked with no effect.
    static void click(QWidget *root, const QString &name)
    {
        auto *b = root->findChild<QAbstractButton *>(name);
        need(b && b->isEnabled(), name);
        QTest::mouseClick(b, Qt::LeftButton);
        settle();
    }
    // Fields are looked up by object name and come back null when absent, which type() rejects
    // through need.
    static QLineEdit *nome(AddExpirySheet *s) { return s->findChild<QLineEdit *>(QStringLiteral("prodottoNome")); }
    static QLineEdit *giorni(AddExpirySheet *s) { return s->findChild<QLineEdit *>(QStringLiteral("prodottoGiorni")); }
    // Each stock line is named magazzinoRiga_ plus the item id; the used-quantity field is
    // searched only inside that line, and null is returned when the line is missing.
    static QLineEdit *usati(AddExpirySheet *s, const QString &id)
    {
        QWidget *line = s->findChild<QWidget *>(QStringLiteral("magazzinoRiga_") + id);
        return line ? line->findChild<QLineEdit *>(QStringLiteral("magazzinoUsati")) : nullptr;
    }
};

// Builds a stock row with a fixed expiry date; lot_residuo is left out when no residue is given
// and lot_unita when the unit is empty, as the Uova row below shows.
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

// The sheet wide and narrow.
void shots::addExpirySheet(const QString &dir)
{
    // Runs the whole sequence twice, at 1280 and 420 pixels wide, each with a fresh Venue so no
    // typed state carries over; file names get a -wide or -narrow suffix.
    for (const auto &size : {std::pair{QStringLiteral("wide"), 1280}, std::pair{QStringLiteral("narrow"), 420}}) {
        const QString tag = size.first;
        const int width = size.second;
        Venue v(QSize(width, 900));
        QApplication::setActiveWindow(&v.app.window);
        v.app.window.resize(width, 900);
        // The resize is applied asynchronously, so captures wait until the window really has the
        // requested width.
        need(waitFor([&v, width] { return v.app.window.width() == width; }), QStringLiteral("window width"));
        const auto save = [&](const QString &name) {
            settle();
            need(v.app.window.grab().save(dir + u'/' + name + u'-' + tag + QStringLiteral(".png")), name);
        };
        AddExpirySheet *s = v.open();
        save(QStringLiteral("form-empty"));
        // The empty form is saved once, then again with a comma fraction in days; the form-errors
        // capture is taken after both attempts.
        Venue::click(s, QStringLiteral("prodottoSalva"));
        Venue::type(Venue::giorni(s), QStringLiteral("7,5"));
        Venue::click(s, QStringLiteral("prodottoSalva"));
        save(QStringLiteral("form-errors"));
        // Days is set back to a whole number before the name is typed for the suggestions capture.
        Venue::type(Venue::giorni(s), QStringLiteral("7"));
        Venue::type(Venue::nome(s), QStringLiteral("mozz"));
        need(waitFor([s] { return !s->autocomplete()->options().isEmpty(); }), QStringLiteral("suggestions"));
        save(QStringLiteral("form-suggestions"));
        // Switches to the lavorato type before typing "tira", which both Tiramisù recipes match;
        // choose(0) takes the first suggestion.
        Venue::click(s, QStringLiteral("tipoLavorato"));
        Venue::type(Venue::nome(s), QStringLiteral("tira"));
        s->autocomplete()->choose(0);
        s->panel()->addNew(QStringLiteral("Caffè"));
        // Stock lines are set directly: Mascarpone with 0.5 kg left, and Uova with neither residue
        // nor unit.
        s->setRighe({prodotto(10, "Mascarpone", 0.5, QStringLiteral("kg")), prodotto(11, "Uova", std::nullopt)});
        Venue::type(Venue::usati(s, QStringLiteral("10")), QStringLiteral("0,6"));
        Venue::type(s->findChild<QLineEdit *>(QStringLiteral("prodottoLotto")), QStringLiteral("TIR-0327"));
        save(QStringLiteral("form-filled"));
        // Saving with 0,6 used against 0.5 kg left produces the last capture.
        Venue::click(s, QStringLiteral("prodottoSalva"));
        save(QStringLiteral("form-stock-error"));
    }
}
