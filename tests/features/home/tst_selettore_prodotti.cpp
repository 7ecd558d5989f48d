#include "core/state/state_scope.h"
#include "core/utils/async.h"
#include "core/utils/valori.h"
#include "features/home/selettore_prodotti.h"
#include "support/standin_app.h"

#include <QAction>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>

using namespace haccp;
using namespace haccp::test;

namespace {

// Text that is not a JSON object parses to an empty QJsonObject, so a typo in test data shows up
// as missing fields, not as an error.
QJsonObject obj(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// The manager's venue at 10:00 of 5 March with four products in stock.
struct Magazzino {
    StandInApp app;
    Magazzino()
    {
        // With the clock fixed, the rows below expire today (Ricotta), tomorrow (Mozzarella), in
        // two days (Salsiccia) and much later (Burro).
        setNow(app.api, QDate(2025, 3, 5), QTime(10, 0));
        // The rows go straight into the server's store, so the picker sees them only through its
        // GET of /haccp/prodotti-disponibili, which the failed-load test scripts to fail.
        auto &t = app.server().store().table(QStringLiteral("expiry_items"));
        const auto add = [&](const char *name, const char *lot, const char *expiry) {
            t.insert({{QStringLiteral("environment_id"), 1}, {QStringLiteral("product_name"), QString::fromUtf8(name)},
                      {QStringLiteral("batch_code"), QString::fromUtf8(lot)}, {QStringLiteral("expiry_date"), QString::fromUtf8(expiry)},
                      {QStringLiteral("status"), QStringLiteral("active")}});
        };
        // Insertion order matters: the tests treat these rows as ids 1 to 4 (Ricotta 1, Mozzarella
        // 2, Salsiccia 3) and expect the list in this order.
        add("Ricotta", "R-11", "2025-03-05");
        add("Mozzarella", "M-22", "2025-03-06");
        add("Salsiccia", "S-33", "2025-03-07");
        add("Burro", "", "2025-03-20");
    }
    QWidget *sheet() const { return app.visible(QStringLiteral("selettoreProdotti")); }
    selettore::ModelloProdotti *model() const
    {
        // Valid only once the sheet is visible, since sheet() is dereferenced unchecked; the
        // static_cast relies on the list's model being a ModelloProdotti.
        return static_cast<selettore::ModelloProdotti *>(sheet()->findChild<QListView *>(QStringLiteral("selettoreLista"))->model());
    }
    // Opens the picker and waits for its list.
    void open(QList<QJsonObject> chosen, std::optional<std::optional<QList<QJsonObject>>> &result)
    {
        // The values go in as coroutine parameters, not lambda captures, because parameters are
        // copied into the coroutine frame, while captures die with the temporary lambda at the
        // first suspension.
        spawn([](QWidget *context, QList<QJsonObject> chosen, std::optional<std::optional<QList<QJsonObject>>> *out) -> QCoro::Task<> {
            auto r = co_await scegliProdottiCoinvolti(context, std::move(chosen));
            *out = r;
        }(app.app, std::move(chosen), &result));
        // This waits for at least one loaded row, so it suits only loads that succeed; the
        // failed-load test spawns the picker itself for that reason.
        QVERIFY(waitFor([&] { return sheet() && model()->rowCount() > 0; }));
        settle();
    }
    QStringList rows() const
    {
        QStringList out;
        selettore::ModelloProdotti *m = model();
        for (int i = 0; i < m->rowCount(); ++i) {
            const QModelIndex index = m->index(i);
            // Rows render as "[x] " or "[ ] " plus the display text, so one QStringList comparison
            // checks order and ticks together.
            out.append(QStringLiteral("%1%2").arg(index.data(Qt::CheckStateRole).toInt() == Qt::Checked ? QStringLiteral("[x] ") : QStringLiteral("[ ] "),
                                                  index.data().toString()));
        }
        return out;
    }
    void click(const QString &button)
    {
        QTest::mouseClick(sheet()->findChild<QPushButton *>(button), Qt::LeftButton);
    }
};

// Reduces returned records to their product names, keeping their order, so a result compares as
// one list.
QStringList names(const QList<QJsonObject> &products)
{
    QStringList out;
    for (const QJsonObject &p : products)
        out.append(p.value(QStringLiteral("product_name")).toString());
    return out;
}

} // namespace

class SelettoreProdottiTest : public QObject {
    Q_OBJECT

private slots:
    // All rows are judged against the fixed day: an expiry already past reads as today, and a
    // timestamp with a time part still counts by its date.
    void sottotitolo_data()
    {
        QTest::addColumn<QString>("product");
        QTest::addColumn<QString>("testo");
        QTest::addColumn<bool>("avviso");
        QTest::newRow("today") << R"({"batch_code":"L1","expiry_date":"2025-03-05"})" << "lotto L1 • scade oggi" << true;
        QTest::newRow("past") << R"({"batch_code":"L1","expiry_date":"2025-03-01"})" << "lotto L1 • scade oggi" << true;
        QTest::newRow("tomorrow") << R"({"batch_code":"L1","expiry_date":"2025-03-06T00:00:00"})" << "lotto L1 • scade domani" << true;
        // The warning flag is raised for today and tomorrow only; two days out it is off.
        QTest::newRow("in two days") << R"({"batch_code":"L1","expiry_date":"2025-03-07"})" << "lotto L1 • scade fra 2 gg" << false;
        QTest::newRow("no lot") << R"({"batch_code":"","expiry_date":"2025-03-07"})" << "scade fra 2 gg" << false;
        // An empty batch code and a missing one give the same text, with no "lotto" part.
        QTest::newRow("missing lot") << R"({"expiry_date":"2025-03-07"})" << "scade fra 2 gg" << false;
        // An unreadable expiry drops the expiry part and keeps the lot.
        QTest::newRow("no readable date") << R"({"batch_code":"L1","expiry_date":"presto"})" << "lotto L1" << false;
    }
    void sottotitolo()
    {
        QFETCH(QString, product);
        QFETCH(QString, testo);
        QFETCH(bool, avviso);
        // The reference day is passed in, so this check does not depend on setNow.
        const selettore::Sottotitolo s = selettore::sottotitolo(obj(product.toUtf8().constData()), QDate(2025, 3, 5));
        QCOMPARE(s.testo, testo);
        QCOMPARE(s.avviso, avviso);
    }

    void chiaveEFiltro()
    {
        // Keys ignore whether the id came as a number or as text; the preselection test relies on
        // this.
        QCOMPARE(selettore::chiave(obj(R"({"id":7})")), selettore::chiave(obj(R"({"id":"7"})")));
        const QJsonObject p = obj(R"({"product_name":"Mozzarella","batch_code":"M-22"})");
        // A blank query passes everything, and queries are trimmed and compared without case.
        QVERIFY(selettore::passa(p, QStringLiteral("  ")));
        QVERIFY(selettore::passa(p, QStringLiteral("mozz")));
        QVERIFY(selettore::passa(p, QStringLiteral(" m-22 ")));
        // A query that spans the end of the name and the start of the lot still passes, so
        // matching is not limited to one field at a time.
        QVERIFY(selettore::passa(p, QStringLiteral("ella m-2")));
        QVERIFY(!selettore::passa(p, QStringLiteral("ricotta")));
        // Non-finite numbers are no temperature.
        QCOMPARE(leggiValore(QStringLiteral(" 4,5 ")), 4.5);
        // Infinity, NaN, an overflowing exponent, a lone minus and empty text are all rejected.
        for (const char *text : {"inf", "nan", "1e999", "-", ""})
            QCOMPARE(leggiValore(QString::fromLatin1(text)), std::nullopt);
        // The sign toggles on trimmed text: a leading minus is removed, and otherwise one is
        // added.
        QCOMPARE(cambiaSegno(QStringLiteral(" -4 ")), QStringLiteral("4"));
        QCOMPARE(cambiaSegno(QStringLiteral("4")), QStringLiteral("-4"));
    }

    void preselection_tickedAndKeptInOrder()
    {
        Magazzino m;
        std::optional<std::optional<QList<QJsonObject>>> result;
        // Chosen before: Salsiccia (id as text) then Ricotta (id as number).
        m.open({obj(R"({"id":"3","product_name":"Salsiccia"})"), obj(R"({"id":1,"product_name":"Ricotta"})")}, result);
        // The ticks follow the keys passed in, while the rows keep store order, whatever the order
        // of the earlier choice.
        QCOMPARE(m.rows(), (QStringList{"[x] Ricotta", "[ ] Mozzarella", "[x] Salsiccia", "[ ] Burro"}));
        QCOMPARE(m.sheet()->findChild<QLabel *>(QStringLiteral("selettoreConteggio"))->text(), QStringLiteral("2 selezionati"));
        // Ticking Mozzarella puts it last.
        m.model()->alterna(m.model()->index(1));
        m.click(QStringLiteral("selettoreConferma"));
        QVERIFY(waitFor([&] { return result.has_value(); }));
        QVERIFY(result->has_value());
        // The result keeps the earlier choice's order (Salsiccia before Ricotta) and appends newly
        // ticked items.
        QCOMPARE(names(**result), (QStringList{"Salsiccia", "Ricotta", "Mozzarella"}));
        // The records come back whole, from the list.
        QCOMPARE((**result)[2].value(QStringLiteral("batch_code")).toString(), QStringLiteral("M-22"));
    }

    void search_byLotAndEmpty()
    {
        Magazzino m;
        std::optional<std::optional<QList<QJsonObject>>> result;
        m.open({}, result);
        auto *search = m.sheet()->findChild<QLineEdit *>(QStringLiteral("selettoreCerca"));
        // "s-3" matches only Salsiccia's lot S-33, so the filter reaches lot codes as well as
        // names.
        QTest::keyClicks(search, QStringLiteral("s-3"));
        QCOMPARE(m.rows(), (QStringList{"[ ] Salsiccia"}));
        // Ticking by keyboard on the filtered list.
        auto *list = m.sheet()->findChild<QListView *>(QStringLiteral("selettoreLista"));
        list->setFocus();
        list->setCurrentIndex(m.model()->index(0));
        // Space on the current row toggles its tick, the same as alterna does.
        QTest::keyClick(list, Qt::Key_Space);
        QCOMPARE(m.rows(), (QStringList{"[x] Salsiccia"}));
        search->setText(QStringLiteral("niente"));
        settle();
        QCOMPARE(m.model()->rowCount(), 0);
        QCOMPARE(m.sheet()->findChild<QLabel *>(QStringLiteral("selettoreStato"))->text(), QStringLiteral("Nessun prodotto in magazzino"));
        m.click(QStringLiteral("selettoreAnnulla"));
        QVERIFY(waitFor([&] { return result.has_value(); }));
        // Annulla finishes the picker with an empty inner optional, which is how cancelling
        // differs from confirming nothing.
        QVERIFY(!result->has_value());
    }

    // The sheet keeps its height while the search narrows the list, so the next click still lands
    // on it; the ticks outlive the search.
    void search_keepsTheSheetAndTheTicks()
    {
        Magazzino m;
        std::optional<std::optional<QList<QJsonObject>>> result;
        m.open({}, result);
        auto *search = m.sheet()->findChild<QLineEdit *>(QStringLiteral("selettoreCerca"));
        // The search field carries an action with a non-null icon.
        QVERIFY(!search->actions().isEmpty());
        QVERIFY(!search->actions().first()->icon().isNull());
        m.model()->alterna(m.model()->index(1));
        const int height = m.sheet()->sizeHint().height();
        const QRect before(m.sheet()->mapToGlobal(QPoint()), m.sheet()->size());
        // "burro" leaves one row and "niente" none, so the size checks cover both a shrinking list
        // and an empty one.
        for (const char *query : {"burro", "niente"}) {
            search->setText(QString::fromLatin1(query));
            settle();
            QVERIFY(m.sheet()->sizeHint().height() >= height);
            // Never shorter: its top stays where the pointer expects the sheet.
            QVERIFY(m.sheet()->mapToGlobal(QPoint()).y() <= before.y());
            QVERIFY(m.sheet()->height() >= before.height());
        }
        QCOMPARE(m.model()->rowCount(), 0);
        search->clear();
        settle();
        // Clearing the search restores every row, with Mozzarella's tick from before the filtering
        // still set.
        QCOMPARE(m.rows(), (QStringList{"[ ] Ricotta", "[x] Mozzarella", "[ ] Salsiccia", "[ ] Burro"}));
        m.click(QStringLiteral("selettoreConferma"));
        QVERIFY(waitFor([&] { return result.has_value(); }));
        QVERIFY(result->has_value());
        QCOMPARE(names(**result), QStringList{QStringLiteral("Mozzarella")});
    }

    // A failed load says why, as the server said it; searching and "Annulla" still work, and
    // "Conferma" gives back the choice passed in.
    void failedLoad_keepsTheChoicePassedIn()
    {
        Magazzino m;
        devserver::DevServer::Scripted guasto;
        guasto.status = 500;
        guasto.body = QJsonObject{{QStringLiteral("error"), QStringLiteral("<b>Magazzino</b> non raggiungibile")}};
        m.app.server().script(QStringLiteral("GET"), QStringLiteral("/haccp/prodotti-disponibili"), guasto);
        std::optional<std::optional<QList<QJsonObject>>> result;
        // Magazzino::open would wait for rows that never arrive, so the picker is spawned here
        // with an id given as a number.
        spawn([](QWidget *context, std::optional<std::optional<QList<QJsonObject>>> *out) -> QCoro::Task<> {
            QList<QJsonObject> scelti;
            scelti.append(obj(R"({"id":3,"product_name":"Salsiccia"})"));
            auto r = co_await scegliProdottiCoinvolti(context, std::move(scelti));
            *out = r;
        }(m.app.app, &result));
        // caricato() turns true once loading has ended, failed or not, which is the point where
        // the error text can be read.
        QVERIFY(waitFor([&] {
            auto *sheet = qobject_cast<SelettoreProdotti *>(m.sheet());
            return sheet && sheet->caricato();
        }));
        settle();
        auto *stato = m.sheet()->findChild<QLabel *>(QStringLiteral("selettoreStato"));
        QVERIFY(stato->isVisible());
        QCOMPARE(stato->text(), QStringLiteral("Non riesco a caricare i prodotti: <b>Magazzino</b> non raggiungibile"));
        // The server's message is shown verbatim after the prefix, and the plain-text format keeps
        // its markup from being rendered.
        QCOMPARE(stato->textFormat(), Qt::PlainText);
        QVERIFY(!m.sheet()->findChild<QListView *>(QStringLiteral("selettoreLista"))->isVisible());
        auto *search = m.sheet()->findChild<QLineEdit *>(QStringLiteral("selettoreCerca"));
        QTest::keyClicks(search, QStringLiteral("sal"));
        QCOMPARE(search->text(), QStringLiteral("sal"));
        m.click(QStringLiteral("selettoreConferma"));
        QVERIFY(waitFor([&] { return result.has_value(); }));
        QVERIFY(result->has_value());
        // With nothing loaded, Conferma returns the choice that was passed in, unchanged.
        QCOMPARE(names(**result), QStringList{QStringLiteral("Salsiccia")});
    }

    void untickingAll_givesAnEmptyList()
    {
        Magazzino m;
        std::optional<std::optional<QList<QJsonObject>>> result;
        m.open({obj(R"({"id":2,"product_name":"Mozzarella"})")}, result);
        m.model()->alterna(m.model()->index(1));
        // Unticking Mozzarella, the only preselected row, leaves zero selected, and confirming
        // then gives an empty list rather than a cancel.
        QCOMPARE(m.model()->selezionati(), 0);
        m.click(QStringLiteral("selettoreConferma"));
        QVERIFY(waitFor([&] { return result.has_value(); }));
        QVERIFY(result->has_value());
        QVERIFY((*result)->isEmpty());
    }
};

// QTEST_MAIN supplies main(); the moc include that follows is needed because the Q_OBJECT test
// class is declared in this .cpp file.
QTEST_MAIN(SelettoreProdottiTest)
#include "tst_selettore_prodotti.moc"
