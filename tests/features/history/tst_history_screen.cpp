/*
 * Tests the history screen in two layers: table-driven checks of the pure helpers that turn a
 * report into sections, rows, limits, ids, version differences and CSV names, then screen tests
 * that drive a full StandInApp against its dev server. Each screen test builds a fresh Venue,
 * which fixes the clock and seeds one out-of-range reading and one partial cleaning, then calls
 * show() to route to /history and wait for the first report. Tests script server replies for a
 * method and path before the action that triggers the request, act through widgets found by object
 * name, and check the requests received, the snack text and the visible sheets and dialogs. A
 * reply scripted with a last argument of -1 stays pending until releaseHeld() is called.
 */
#include "core/auth/auth_storage.h"
#include "core/router/app_router.h"
#include "core/state/state_scope.h"
#include "core/theme/app_theme.h"
#include "features/history/history_screen.h"
#include "support/anello.h"
#include "support/standin_app.h"
#include "widgets/app_snack.h"
#include "widgets/bottom_sheet.h"
#include "widgets/date_field_tile.h"
#include "widgets/foto_remota.h"
#include "widgets/lista_dipinta.h"
#include "widgets/photo_field.h"
#include "widgets/visore_foto.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

using namespace haccp;
using namespace haccp::test;

namespace {

using Scripted = devserver::DevServer::Scripted;

// Builds a scripted reply whose body is sent exactly as given, with no JSON wrapping, so the CSV
// tests can compare saved files byte for byte; times goes into the script unchanged.
Scripted raw(const QByteArray &bytes, int times = 1)
{
    Scripted s;
    s.rawBody = bytes;
    s.times = times;
    return s;
}

// Error body in the {"error": text} shape; the screen tests expect this text to reach the user,
// e.g. inside storicoErroreTesto or after the "Rettifica non riuscita: " prefix.
QJsonObject fault(const QString &text)
{
    return {{QStringLiteral("error"), text}};
}

// Table names in the dev server's store; Venue and the long-list test insert rows into these, and
// the report endpoint reads them back.
const QString kReadings = QStringLiteral("temperature_logs");
const QString kChecklists = QStringLiteral("checklist_logs");

// Builds an in-range reading numbered n; because insert replaces an existing key, extra overrides
// any default, so reading(3, {{"in_range", false}}) gives id 3, point "Frigo 3" and in_range
// false.
QJsonObject reading(int n, const QJsonObject &extra = {})
{
    QJsonObject o{{QStringLiteral("id"), n},
                  {QStringLiteral("point_name"), QStringLiteral("Frigo %1").arg(n)},
                  {QStringLiteral("temperature"), 3.5},
                  {QStringLiteral("in_range"), true},
                  {QStringLiteral("log_date"), QStringLiteral("2026-12-05")},
                  {QStringLiteral("log_time"), QStringLiteral("8:05:00")}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        o.insert(it.key(), it.value());
    return o;
}

// Readings with ids 1 to count, so readings(250) gives 250 elements, enough to go past the 100-row
// cap checked in sections().
QJsonArray readings(int count)
{
    QJsonArray out;
    for (int i = 0; i < count; ++i)
        out.append(reading(i + 1));
    return out;
}

// Checklist items named by position letter: i++ runs inside arg, so items({true, false}) gives
// "Voce A" ticked, then "Voce B" unticked; versionDifferences relies on these names in its
// expected output.
QJsonArray items(std::initializer_list<bool> ticks)
{
    QJsonArray out;
    int i = 0;
    for (bool t : ticks)
        out.append(QJsonObject{{QStringLiteral("description"), QStringLiteral("Voce %1").arg(QChar(u'A' + i++))},
                               {QStringLiteral("checked"), t}});
    return out;
}

// A venue of the stand-in on 8 December 2026: a fridge reading of 4.5 °C (id 1, with a relative
// photo), a cleaning with two items of which one is ticked (id 1), and a product.
struct Venue {
    // The whole app for the given login email, with its window, router, API client and dev server;
    // each Venue owns its own, so no server state carries from one test to the next.
    StandInApp app;
    // Stays null until show() finds the visible screen; record() and the tests dereference it, so
    // show() must come first.
    HistoryScreen *screen = nullptr;

    // Fixes the clock before anything runs, because the screen takes its default week and its date
    // bounds from that moment. The seeded rows carry no id, yet later tests post to
    // /haccp/temperature-logs/1/rectify and /haccp/checklist-logs/1/rectify, so they rely on the
    // store numbering the first row of each table 1.
    explicit Venue(const QString &email = ApiFixture::kManager) : app(email)
    {
        setNow(app.api, QDate(2026, 12, 8), QTime(10, 0));
        // Thresholds 0 and 4 with a reading of 4.5 and in_range false: the temperature sheet test
        // expects "Limiti: min 0,0 °C • max 4,0 °C" and "Fuori limiti". The photo path is
        // relative, so the sheet must put the server base URL in front of it, and the image never
        // loads.
        app.server().store().table(kReadings).insert({{QStringLiteral("environment_id"), 1},
                                                      {QStringLiteral("point_id"), 1},
                                                      {QStringLiteral("point_name"), QStringLiteral("Frigo")},
                                                      {QStringLiteral("min_threshold"), 0},
                                                      {QStringLiteral("max_threshold"), 4},
                                                      {QStringLiteral("temperature"), 4.5},
                                                      {QStringLiteral("in_range"), false},
                                                      {QStringLiteral("log_date"), QStringLiteral("2026-12-07")},
                                                      {QStringLiteral("log_time"), QStringLiteral("2026-12-07T08:05:00+01:00")},
                                                      {QStringLiteral("operator_name"), QStringLiteral("Lucia")},
                                                      {QStringLiteral("photo_url"), QStringLiteral("/api/haccp/foto/nessuna.jpg")},
                                                      {QStringLiteral("superseded_by_id"), QJsonValue::Null}});
        // One required ticked item with a note and one optional unticked item, status partial; the
        // sheet shows "Parziale · 1 di 2", and ticking the second item in the correction dialog
        // makes the next version complete.
        app.server().store().table(kChecklists).insert(
            {{QStringLiteral("environment_id"), 1},
             {QStringLiteral("template_id"), 1},
             {QStringLiteral("template_title"), QStringLiteral("Pulizia cucina")},
             {QStringLiteral("log_date"), QStringLiteral("2026-12-06")},
             {QStringLiteral("items_json"), QJsonArray{QJsonObject{{QStringLiteral("description"), QStringLiteral("Piani")},
                                                                   {QStringLiteral("required"), true},
                                                                   {QStringLiteral("checked"), true},
                                                                   {QStringLiteral("nota"), QStringLiteral("tenuta")}},
                                                       QJsonObject{{QStringLiteral("description"), QStringLiteral("Cappa")},
                                                                   {QStringLiteral("required"), false},
                                                                   {QStringLiteral("checked"), false}}}},
             {QStringLiteral("status"), QStringLiteral("partial")},
             {QStringLiteral("operator_name"), QStringLiteral("Mario")},
             {QStringLiteral("updated_at"), QStringLiteral("2026-12-06T22:00:00+01:00")},
             {QStringLiteral("superseded_by_id"), QJsonValue::Null}});
    }

    // Navigates and then waits twice: first for the screen widget to be visible, then for a result
    // to be present with loading finished. Afterwards exactly one report request has been made,
    // which many tests use as their baseline count.
    void show()
    {
        app.router().go(QStringLiteral("/history"));
        QVERIFY(waitFor([this] { return app.visible<HistoryScreen>(QStringLiteral("HistoryScreen")); }));
        screen = app.visible<HistoryScreen>(QStringLiteral("HistoryScreen"));
        QVERIFY(waitFor([this] { return screen->result().has_value() && !screen->isLoading(); }));
        settle();
    }
    // Counts GET /haccp/report requests received so far; tests take it before and after an action
    // to prove a reload did or did not happen.
    qsizetype reports() { return app.requests(QStringLiteral("GET"), QStringLiteral("/haccp/report")); }
    // Query of the most recent report request, or an empty query when none has arrived, so the
    // comparisons read the form values the screen actually sent.
    QUrlQuery lastReport()
    {
        const auto sent = app.server().received(QStringLiteral("GET"), QStringLiteral("/haccp/report"));
        return sent.isEmpty() ? QUrlQuery() : sent.last().query;
    }
    // Returns only a visible dialog with that object name; a dialog that is hidden but not yet
    // deleted is skipped, so null here means "not on screen", which is what the waits check.
    QDialog *dialog(const QString &name)
    {
        for (QDialog *d : app.window.findChildren<QDialog *>(name)) {
            if (d->isVisible())
                return d;
        }
        return nullptr;
    }
    // Finds a bottom sheet by object name among the visible widgets; stacked sheets can both be
    // visible, as the history sheet over the temperature sheet shows.
    QWidget *sheet(const QString &name) { return app.visible(name); }
    // Element index of the named array in the screen's last result; it dereferences the optional
    // result, so it needs a loaded report, and it reflects reloads, which is how the tests see a
    // new version replace the old one.
    QJsonObject record(const char *array, int index) { return screen->result()->value(QLatin1String(array)).toArray().at(index).toObject(); }
};

} // namespace

// QtTest runs the private slots in order and feeds each *_data slot's rows to the slot of the same
// name. The first group calls only free functions and static helpers; every screen test builds its
// own Venue.
class TestHistoryScreen : public QObject {
    Q_OBJECT

private slots:
    // ---- the register's rules ----

    void sections_data()
    {
        // Columns: the raw report body, the expected section headings in display order, and the
        // expected row count of each section.
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QStringList>("headings");
        QTest::addColumn<QList<int>>("rows");
        // Compact JSON so the built rows are QByteArrays like the literal "{}" row.
        const auto doc = [](const QJsonObject &o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); };
        // Above 100 elements the heading keeps the full count and adds a note, and only 100 rows
        // are built: 250 becomes "Temperature (250) — mostrate le prime 100" with 100 rows.
        QTest::newRow("250 readings") << doc({{QStringLiteral("temperatures"), readings(250)}})
                                      << QStringList{QStringLiteral("Temperature (250) — mostrate le prime 100")} << QList<int>{100};
        // Exactly 100 elements bring no note, so the cap and its note start only above 100.
        QTest::newRow("exactly 100") << doc({{QStringLiteral("temperatures"), readings(100)}})
                                     << QStringList{QStringLiteral("Temperature (100)")} << QList<int>{100};
        // Empty arrays and a missing key both produce no section at all, so a section needs at
        // least one element.
        QTest::newRow("empty arrays") << doc({{QStringLiteral("checklists"), QJsonArray()},
                                              {QStringLiteral("temperatures"), QJsonArray()},
                                              {QStringLiteral("expiry"), QJsonArray()}})
                                      << QStringList() << QList<int>();
        QTest::newRow("nothing") << QByteArray("{}") << QStringList() << QList<int>();
        // The keys go in as expiry, temperatures, checklists, yet the sections come out as
        // cleaning, temperatures, expiry, so the order is set by the screen and not by the JSON.
        // An empty object in checklists still counts as one row.
        QTest::newRow("three kinds, in order")
            << doc({{QStringLiteral("expiry"), QJsonArray{QJsonObject{{QStringLiteral("product_name"), QStringLiteral("Latte")}}}},
                    {QStringLiteral("temperatures"), readings(2)},
                    {QStringLiteral("checklists"), QJsonArray{QJsonObject{}}}})
            << QStringList{QStringLiteral("Pulizie (1)"), QStringLiteral("Temperature (2)"), QStringLiteral("Scadenze (1)")} << QList<int>{1, 2, 1};
    }
    void sections()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QStringList, headings);
        QFETCH(QList<int>, rows);
        // An unparsable answer becomes an empty object here, which the "nothing" row shows yields
        // no sections.
        const auto sezioni = sezioniStorico(QJsonDocument::fromJson(answer).object());
        QStringList gotHeadings;
        QList<int> gotRows;
        for (const SezioneStorico &s : sezioni) {
            gotHeadings.append(s.titolo);
            gotRows.append(int(s.righe.size()));
            // Each section keeps one source record per row, so a row index always selects the
            // record that opening it will show.
            QCOMPARE(s.record.size(), s.righe.size());
        }
        QCOMPARE(gotHeadings, headings);
        QCOMPARE(gotRows, rows);
    }

    // Each row holds one report element, the array key it is placed under, and the row texts,
    // tappability and trailing icon expected from it.
    void rows_data()
    {
        QTest::addColumn<QByteArray>("element");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<bool>("tappable");
        QTest::addColumn<QString>("trailing");
        // A temperature given as text with a comma is parsed and shown with one decimal (3,25
        // becomes 3,3), a time of "8:05:00" becomes 08:05, and the operator's name is trimmed of
        // spaces.
        QTest::newRow("reading in range") << QByteArray(R"({"temperature":"3,25","point_name":"Frigo","in_range":true,"log_date":"2026-12-05","log_time":"8:05:00","operator_name":"  Lucia "})")
                                          << "temperatures" << "3,3 °C — Frigo" << "05/12/2026 08:05 • Lucia" << true << "";
        // A missing in_range counts as out of range, a missing point name shows "?", and a
        // photo_url gives the trailing "photo" icon.
        QTest::newRow("reading without in_range") << QByteArray(R"({"temperature":9,"log_date":"2026-12-05","log_time":"21:30","photo_url":"/f.jpg"})")
                                                  << "temperatures" << "9,0 °C — ?" << "05/12/2026 21:30 • Fuori limiti" << true << "photo";
        // Text that is not a number shows as "—" in place of the value, and the missing date and
        // time leave two blanks before the bullet.
        QTest::newRow("unreadable temperature") << QByteArray(R"({"temperature":"n/d","point_name":"Cella","in_range":false})")
                                                << "temperatures" << "— — Cella" << "  • Fuori limiti" << true << "";
        // Without template_title the title key is used; a complete status reads "Completata", and
        // an empty operator adds nothing after it.
        QTest::newRow("complete cleaning") << QByteArray(R"({"status":"complete","title":"Bagni","log_date":"2026-12-01","operator_name":""})")
                                           << "checklists" << "Bagni" << "01/12/2026 • Completata" << true << "";
        // Parziale counts ticked items over all items: three items with one checked gives "1 di
        // 3", and an item without "checked" counts as not done.
        QTest::newRow("partial cleaning") << QByteArray(R"({"template_title":"Cucina","log_date":"2026-12-01","items_json":[{"checked":true},{"checked":false},{}]})")
                                          << "checklists" << "Cucina" << "01/12/2026 • Parziale · 1 di 3" << true << "";
        // items_json written as JSON text must give the same count as a real array; here two items
        // with one ticked gives "1 di 2".
        const QJsonObject itemsAsText{{QStringLiteral("template_title"), QStringLiteral("Cucina")},
                                      {QStringLiteral("log_date"), QStringLiteral("2026-12-01")},
                                      {QStringLiteral("items_json"), QStringLiteral("[{\"checked\":true},{\"checked\":false}]")}};
        QTest::newRow("items written as JSON text") << QJsonDocument(itemsAsText).toJson(QJsonDocument::Compact) << "checklists" << "Cucina"
                                                    << "01/12/2026 • Parziale · 1 di 2" << true << "";
        // With no title the row shows "—", with no date the subtitle starts with a blank, and no
        // ticked item gives "Non completata".
        QTest::newRow("cleaning not done") << QByteArray(R"({"items_json":[{"checked":false}]})") << "checklists" << "—" << " • Non completata" << true << "";
        // A non-empty qr_token makes a product row tappable; diviso true shows "Diviso" in place
        // of the status.
        QTest::newRow("product with token") << QByteArray(R"({"product_name":"Latte","expiry_date":"2026-12-10","status":"consumed","diviso":true,"qr_token":"abc"})")
                                            << "expiry" << "Latte" << "Scad. 10/12/2026 • Diviso" << true << "";
        // Without a token the row cannot be pressed, and the active status reads "Attivo".
        QTest::newRow("product without token") << QByteArray(R"({"product_name":"Latte","expiry_date":"2026-12-10","status":"active"})")
                                               << "expiry" << "Latte" << "Scad. 10/12/2026 • Attivo" << false << "";
        // An empty token counts as no token, and the missing name, date and status each show "—"
        // or a blank.
        QTest::newRow("product with an empty token") << QByteArray(R"({"qr_token":""})") << "expiry" << "—" << "Scad.  • —" << false << "";
    }
    void rows()
    {
        QFETCH(QByteArray, element);
        QFETCH(QString, kind);
        QFETCH(QString, title);
        QFETCH(QString, subtitle);
        QFETCH(bool, tappable);
        QFETCH(QString, trailing);
        // Wraps the single element in a one-element array under kind, so exactly one section with
        // one row is expected.
        const auto sezioni = sezioniStorico({{kind, QJsonArray{QJsonDocument::fromJson(element).object()}}});
        QCOMPARE(sezioni.size(), 1);
        const RigaLista &riga = sezioni.first().righe.first();
        QCOMPARE(riga.titolo, title);
        QCOMPARE(riga.sottotitolo, subtitle);
        QCOMPARE(riga.attiva, tappable);
        QCOMPARE(riga.iconaFinale, trailing);
    }

    // Threshold formatting: -999 and 1000 show "—" like a missing value, while 8 shows "8,0 °C".
    // Text with a decimal point parses but text with a comma does not, unlike temperatures in the
    // rows table, which accept a comma.
    void limits_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QString>("shown");
        QTest::newRow("-999") << QJsonValue(-999) << QStringLiteral("—");
        QTest::newRow("8") << QJsonValue(8) << QStringLiteral("8,0 °C");
        QTest::newRow("1000") << QJsonValue(1000.0) << QStringLiteral("—");
        QTest::newRow("text with a point") << QJsonValue(QStringLiteral("-18.5")) << QStringLiteral("-18,5 °C");
        QTest::newRow("text with a comma") << QJsonValue(QStringLiteral("4,5")) << QStringLiteral("—");
        QTest::newRow("absent") << QJsonValue(QJsonValue::Undefined) << QStringLiteral("—");
        QTest::newRow("null") << QJsonValue(QJsonValue::Null) << QStringLiteral("—");
    }
    void limits()
    {
        QFETCH(QJsonValue, value);
        QFETCH(QString, shown);
        QCOMPARE(limiteStorico(value), shown);
    }

    // Ids come from integral numbers or digit text; a fraction, a word or null give no id, which
    // value_or turns into -1 for the comparison.
    void ids_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<qint64>("id");
        QTest::newRow("number") << QJsonValue(7) << qint64(7);
        QTest::newRow("text") << QJsonValue(QStringLiteral("12")) << qint64(12);
        QTest::newRow("fraction") << QJsonValue(7.5) << qint64(-1);
        QTest::newRow("word") << QJsonValue(QStringLiteral("sette")) << qint64(-1);
        QTest::newRow("null") << QJsonValue(QJsonValue::Null) << qint64(-1);
    }
    void ids()
    {
        QFETCH(QJsonValue, value);
        QFETCH(qint64, id);
        QCOMPARE(idStorico(value).value_or(-1), id);
    }

    void versionDifferences()
    {
        // Three versions: the second ticks B, the third clears A; the third's extra item is not compared.
        const QJsonArray v1 = items({true, false});
        const QJsonArray v2 = items({true, true});
        QJsonArray v3 = items({false, true, true});
        // Differences go by position and list only ticks that changed; v3 has a third item with no
        // counterpart in v2, and it adds nothing.
        QCOMPARE(differenzeChecklist(v1, v2), QStringList{QStringLiteral("• Voce B: non fatta → fatta")});
        QCOMPARE(differenzeChecklist(v2, v3), QStringList{QStringLiteral("• Voce A: fatta → non fatta")});
        // An item without a description is named by its position.
        QJsonObject noName = v3.at(0).toObject();
        noName.remove(QStringLiteral("description"));
        v3.replace(0, noName);
        // With its description removed, the first item is named by its position counted from 1, so
        // "Voce 1".
        QCOMPARE(differenzeChecklist(v2, v3), QStringList{QStringLiteral("• Voce 1: fatta → non fatta")});
        // An empty earlier version gives no lines at all rather than listing every item of the
        // later one.
        QCOMPARE(differenzeChecklist(QJsonArray(), v1), QStringList());
        // A relative photo path is joined to the base without a doubled slash, while an absolute
        // URL comes back unchanged.
        QCOMPARE(PhotoIconButton::fullUrl(QStringLiteral("/api/haccp/foto/a.jpg"), QStringLiteral("http://h:1/")),
                 QStringLiteral("http://h:1/api/haccp/foto/a.jpg"));
        QCOMPARE(PhotoIconButton::fullUrl(QStringLiteral("https://cdn.it/a.jpg"), QStringLiteral("http://h:1/")), QStringLiteral("https://cdn.it/a.jpg"));
        // The CSV name is haccp_, the type, then both dates as yyyyMMdd, joined by underscores;
        // csv_savedByteForByte checks the saved file has this name.
        QCOMPARE(nomeCsvStorico(QStringLiteral("temperatures"), QDate(2026, 12, 1), QDate(2026, 12, 8)),
                 QStringLiteral("haccp_temperatures_20261201_20261208.csv"));
    }

    // ---- the screen ----

    void form_boundsAndNoReloadWithoutSearch()
    {
        Venue v;
        v.show();
        // Showing the screen fetches once, with type all and a range from the start of the week up
        // to today.
        QCOMPARE(v.reports(), 1);
        QCOMPARE(v.lastReport().toString(QUrl::FullyDecoded), QStringLiteral("type=all&from=2026-12-01&to=2026-12-08"));
        auto *da = v.app.visible<DateFieldTile>(QStringLiteral("storicoDa"));
        auto *a = v.app.visible<DateFieldTile>(QStringLiteral("storicoA"));
        QCOMPARE(da->value(), QDate(2026, 12, 1));
        // The "from" tile reaches back 1095 days from today and no further forward than today.
        QCOMPARE(da->first(), QDate(2026, 12, 8).addDays(-1095));
        QCOMPARE(da->last(), QDate(2026, 12, 8));
        QCOMPARE(a->value(), QDate(2026, 12, 8));
        // The "to" tile cannot go before the chosen "from" date nor past today.
        QCOMPARE(a->first(), QDate(2026, 12, 1));
        QCOMPARE(a->last(), QDate(2026, 12, 8));

        // Setting the dates only updates the form; the request count checked below shows that no
        // report is fetched.
        v.screen->setFrom(QDate(2026, 11, 20));
        v.screen->setTo(QDate(2026, 12, 3));
        auto *type = v.app.visible<QComboBox>(QStringLiteral("storicoTipo"));
        // A wheel passing over the type scrolls on and leaves it as it was.
        const QPointF at = QPointF(type->rect().center());
        // One notch of downward wheel (delta -120) aimed at the centre of the type combo box.
        QWheelEvent wheel(at, type->mapToGlobal(at), {}, QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(type, &wheel);
        // The combo keeps "all": the screen does not let a passing wheel change the filter.
        QCOMPARE(type->currentData().toString(), QStringLiteral("all"));
        // Index 2 is the temperatures type, as the CSV query below shows; activated is emitted by
        // hand because setCurrentIndex does not emit it.
        type->setCurrentIndex(2);
        emit type->activated(2);
        // Each tile's bounds follow the other tile's new date: "from" may not pass the new "to",
        // and "to" may not come before the new "from".
        QCOMPARE(da->last(), QDate(2026, 12, 3));
        QCOMPARE(a->first(), QDate(2026, 11, 20));
        QCOMPARE(a->last(), QDate(2026, 12, 8));
        settle();
        // Changing the type and both dates still sent no report request; only the search button
        // fetches.
        QCOMPARE(v.reports(), 1);

        // Scripted before the click so the export gets a small CSV body instead of the server's
        // own reply.
        v.app.server().script(QStringLiteral("GET"), QStringLiteral("/haccp/export/csv"), raw(QByteArray("x;y\r\n"), 0));
        QTest::mouseClick(v.app.visible<QPushButton>(QStringLiteral("storicoCsv")), Qt::LeftButton);
        QVERIFY(waitFor([&] { return v.app.snack().startsWith(QLatin1String("CSV salvato: ")); }));
        const auto csv = v.app.server().received(QStringLiteral("GET"), QStringLiteral("/haccp/export/csv"));
        // The export uses the form as it is now, with the new type and dates, even though no
        // search has run with them.
        QCOMPARE(csv.last().query.toString(QUrl::FullyDecoded), QStringLiteral("type=temperatures&from=2026-11-20&to=2026-12-03"));
        QCOMPARE(v.reports(), 1);

        // The search button is what fetches, with the same query the export used.
        QTest::mouseClick(v.app.visible<QPushButton>(QStringLiteral("storicoCerca")), Qt::LeftButton);
        QVERIFY(waitFor([&] { return v.reports() == 2 && !v.screen->isLoading(); }));
        QCOMPARE(v.lastReport().toString(QUrl::FullyDecoded), QStringLiteral("type=temperatures&from=2026-11-20&to=2026-12-03"));
    }

    void result_errorThenSuccess()
    {
        Venue v;
        v.show();
        QVERIFY(v.app.visible(QStringLiteral("storicoListaTemperature")));
        // One 500 reply with a message; the script is used once, so the next report is answered
        // normally.
        v.app.server().script(QStringLiteral("GET"), QStringLiteral("/haccp/report"),
                              answer(500, fault(QStringLiteral("Archivio non disponibile")), 1));
        v.screen->query();
        QVERIFY(waitFor([&] { return v.app.visible(QStringLiteral("storicoErrore")); }));
        // The error view shows the server's own "error" text, and the temperature list is hidden
        // while it is up.
        QCOMPARE(v.app.visible<QLabel>(QStringLiteral("storicoErroreTesto"))->text(), QStringLiteral("Archivio non disponibile"));
        QVERIFY(!v.app.visible(QStringLiteral("storicoListaTemperature")));
        // A new search after the failure shows the list again and removes the error view.
        v.screen->query();
        QVERIFY(waitFor([&] { return v.app.visible(QStringLiteral("storicoListaTemperature")); }));
        QVERIFY(!v.app.visible(QStringLiteral("storicoErrore")));
        // An older answer never overwrites a newer one: the first search fails late, after the
        // second has shown its records.
        test::LogCapture log;
        v.app.server().script(QStringLiteral("GET"), QStringLiteral("/haccp/report"),
                              answer(500, fault(QStringLiteral("Risposta vecchia")), 1, 400));
        // Two searches back to back: the first takes the slow failing reply, the second gets the
        // normal report.
        v.screen->query();
        v.screen->query();
        QVERIFY(waitFor([&] { return !v.screen->isLoading() && v.screen->result(); }));
        // The stale reply's arrival is detected in the captured log, by a line naming the report
        // path with " → 500".
        const auto staleArrived = [&] {
            const QStringList lines = log.lines();
            return std::any_of(lines.begin(), lines.end(), [](const QString &line) {
                return line.contains(QStringLiteral("/haccp/report")) && line.contains(QStringLiteral(" → 500"));
            });
        };
        QVERIFY(waitFor(staleArrived));
        // After the stale failure has been handled, the result, the list and the absent error view
        // all still come from the newer search.
        settle();
        QVERIFY(v.screen->result());
        QVERIFY(v.app.visible(QStringLiteral("storicoListaTemperature")));
        QVERIFY(!v.app.visible(QStringLiteral("storicoErrore")));
    }

    void csv_savedByteForByte_emptyRefused_opened()
    {
        Venue v;
        v.show();
        // The body has three leading raw bytes, a quoted field with doubled quotes, CRLF line ends
        // and non-ASCII text, so any re-encoding or newline change would break the byte comparison
        // below.
        const QByteArray bytes = QByteArray("\xEF\xBB\xBF") + QStringLiteral("Tipo;Voce;Note\r\nTemperatura;\"Cella \"\"A\"\"\";più fredda\r\n").toUtf8();
        v.app.server().script(QStringLiteral("GET"), QStringLiteral("/haccp/export/csv"), raw(bytes));
        auto *type = v.app.visible<QComboBox>(QStringLiteral("storicoTipo"));
        type->setCurrentIndex(2);
        emit type->activated(2);
        QTest::mouseClick(v.app.visible<QPushButton>(QStringLiteral("storicoCsv")), Qt::LeftButton);
        // The exporting flag and the disabled button are set as soon as the click returns, before
        // the reply, so a second click cannot start another export.
        QVERIFY(v.screen->isExporting());
        QVERIFY(!v.app.visible<QPushButton>(QStringLiteral("storicoCsv"))->isEnabled());
        QVERIFY(waitFor([&] { return v.app.snack().startsWith(QLatin1String("CSV salvato: ")); }));
        QVERIFY(!v.screen->isExporting());
        // mid(13) drops the "CSV salvato: " prefix, leaving the path of the saved file.
        const QString path = v.app.snack().mid(13);
        QCOMPARE(QFileInfo(path).fileName(), QStringLiteral("haccp_temperatures_20261201_20261208.csv"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), bytes);

        // The snack's "Apri" action asks the platform's URL opener to open the saved file as a
        // local file URL.
        auto *open = v.app.visible<QPushButton>(QStringLiteral("appSnackAction"));
        QVERIFY(open);
        QCOMPARE(open->text(), QStringLiteral("Apri"));
        QTest::mouseClick(open, Qt::LeftButton);
        QVERIFY(waitFor([&] { return !v.app.api.platform().urlOpener().opened.isEmpty(); }));
        QCOMPARE(v.app.api.platform().urlOpener().last(), QUrl::fromLocalFile(path));

        // An empty body counts as a failed export; removing the earlier file first means the check
        // that no file exists afterwards proves nothing empty was written.
        v.app.server().script(QStringLiteral("GET"), QStringLiteral("/haccp/export/csv"), raw(QByteArray()));
        QFile::remove(path);
        QTest::mouseClick(v.app.visible<QPushButton>(QStringLiteral("storicoCsv")), Qt::LeftButton);
        QVERIFY(waitFor([&] { return v.app.snack().startsWith(QLatin1String("Errore export")); }));
        QCOMPARE(v.app.snack(), QStringLiteral("Errore export: il server non ha mandato dati"));
        QVERIFY(v.app.snackIsError());
        QVERIFY(!QFile::exists(path));
    }

    void temperatureSheet_limitsPhotoAndCorrection()
    {
        Venue v;
        v.show();
        // Opens the sheet of the seeded reading, whose thresholds and photo path come from the
        // Venue row.
        v.screen->openTemperature(v.record("temperatures", 0));
        QVERIFY(waitFor([&] { return v.sheet(QStringLiteral("foglioTemperatura")); }));
        QCOMPARE(v.app.visible<QLabel>(QStringLiteral("foglioLimiti"))->text(), QStringLiteral("Limiti: min 0,0 °C • max 4,0 °C"));
        QCOMPARE(v.app.visible<QLabel>(QStringLiteral("foglioEsito"))->text(), QStringLiteral("Fuori limiti"));
        auto *foto = v.app.visible<FotoRemota>(QStringLiteral("foglioFoto"));
        // The relative photo path is prefixed with the server's base URL.
        QCOMPARE(foto->address(), v.app.server().baseUrl() + QStringLiteral("/api/haccp/foto/nessuna.jpg"));
        // The seeded photo path does not load, so the photo reaches its broken state; the test
        // waits for it.
        QVERIFY(waitFor([&] { return foto->isBroken(); }));
        // A broken photo still opens the viewer when clicked, titled with the point name.
        QTest::mouseClick(foto, Qt::LeftButton);
        auto *viewer = v.app.visible<VisoreFoto>(QStringLiteral("visoreFoto"));
        QVERIFY(viewer);
        QCOMPARE(viewer->title(), QStringLiteral("Frigo"));
        // The photo is broken here; the bound is what the record sheets ask for.
        QVERIFY(viewer->isBroken() || waitFor([&] { return viewer->isBroken(); }));
        // A photo that cannot load: the large broken-image icon on the black page, no words.
        const auto *broken = viewer->findChild<QLabel *>(QStringLiteral("visoreFotoMessaggio"));
        QVERIFY(broken->isVisible());
        QCOMPARE(broken->text(), QString());
        QCOMPARE(broken->pixmap().size(), QSize(64, 64));
        QCOMPARE(viewer->grab().toImage().pixelColor(4, viewer->height() - 4), QColor(Qt::black));
        // Zoom is capped at 5; after an image is set, asking for 9 leaves the zoom at 5.
        QCOMPARE(viewer->maxZoom(), 5.0);
        viewer->setImage(QPixmap(40, 30));
        viewer->setZoom(9, {});
        QCOMPARE(viewer->zoom(), 5.0);
        // Escape closes only the viewer; the temperature sheet under it stays open.
        QTest::keyClick(viewer, Qt::Key_Escape);
        QVERIFY(waitFor([&] { return !v.app.visible(QStringLiteral("visoreFoto")); }));
        QVERIFY(v.sheet(QStringLiteral("foglioTemperatura")));

        // "Rettifica" closes the sheet first; the value starts with a comma.
        QTest::mouseClick(v.app.visible<QPushButton>(QStringLiteral("foglioRettifica")), Qt::LeftButton);
        // The correction dialog appears, and the sheet that opened it closes.
        QVERIFY(waitFor([&] { return v.dialog(QStringLiteral("rettificaTemperaturaDialog")); }));
        QVERIFY(waitFor([&] { return !v.sheet(QStringLiteral("foglioTemperatura")); }));
        QDialog *d = v.dialog(QStringLiteral("rettificaTemperaturaDialog"));
        auto *value = d->findChild<QLineEdit *>(QStringLiteral("rettificaValore"));
        auto *reason = d->findChild<QPlainTextEdit *>(QStringLiteral("rettificaMotivo"));
        auto *ok = d->findChild<QPushButton *>(QStringLiteral("rettificaConferma"));
        // The value is prefilled in the Italian form with a decimal comma.
        QCOMPARE(value->text(), QStringLiteral("4,5"));
        // Counts correction POSTs; it must stay 0 while validation refuses the input.
        const auto rectify = [&] { return v.app.requests(QStringLiteral("POST"), QStringLiteral("/haccp/temperature-logs/1/rectify")); };

        // One validation try: the field texts and the error each label should show, where an empty
        // error means the label stays hidden.
        struct Case {
            QString value;
            QString reason;
            QString valueError;
            QString reasonError;
        };
        // "inf" and the overflowing "1e999" are refused as numbers, while "-18,5" passes. After
        // trimming, a three-character reason passes and two characters are refused, which is why "
        // ab " fails too.
        for (const Case &c : {Case{QStringLiteral("inf"), QStringLiteral("abc"), QStringLiteral("Inserisci un numero"), {}},
                              Case{QStringLiteral("1e999"), QStringLiteral("ab"), QStringLiteral("Inserisci un numero"),
                                   QStringLiteral("Il motivo è obbligatorio")},
                              Case{QStringLiteral("-18,5"), QStringLiteral(" ab "), {}, QStringLiteral("Il motivo è obbligatorio")}}) {
            value->setText(c.value);
            reason->setPlainText(c.reason);
            QTest::mouseClick(ok, Qt::LeftButton);
            settle();
            const auto *valueError = d->findChild<QLabel *>(QStringLiteral("rettificaValoreErrore"));
            const auto *reasonError = d->findChild<QLabel *>(QStringLiteral("rettificaMotivoErrore"));
            QCOMPARE(valueError->isVisible() ? valueError->text() : QString(), c.valueError);
            QCOMPARE(reasonError->isVisible() ? reasonError->text() : QString(), c.reasonError);
            // None of the three tries reaches the server.
            QCOMPARE(rectify(), 0);
        }
        // A refused correction keeps the input.
        v.app.server().script(QStringLiteral("POST"), QStringLiteral("/haccp/temperature-logs/1/rectify"),
                              answer(409, fault(QStringLiteral("Già rettificata da un altro responsabile: riapri lo storico")), 1));
        // Spaces around both fields; the body checked later shows both are trimmed before sending.
        value->setText(QStringLiteral(" -18,5 "));
        reason->setPlainText(QStringLiteral(" abc "));
        QTest::mouseClick(ok, Qt::LeftButton);
        // The refusal shows in the dialog's error row, prefixed with "Rettifica non riuscita: ".
        QVERIFY(waitFor([&] { return d->findChild<RigaErrore *>(QStringLiteral("rettificaErrore"))->message().size() > 0; }));
        QCOMPARE(d->findChild<RigaErrore *>(QStringLiteral("rettificaErrore"))->message(),
                 QStringLiteral("Rettifica non riuscita: Già rettificata da un altro responsabile: riapri lo storico"));
        // The whole message shows, without scrolling for it.
        settle();
        // A scroll maximum of 0 means the dialog grew to show the whole message.
        QCOMPARE(d->findChild<QScrollArea *>(QStringLiteral("rettificaScorri"))->verticalScrollBar()->maximum(), 0);
        // After a refusal the typed value stays as typed and the confirm button is enabled again.
        QCOMPARE(value->text(), QStringLiteral(" -18,5 "));
        QVERIFY(ok->isEnabled());
        const qsizetype before = v.reports();
        QTest::mouseClick(ok, Qt::LeftButton);
        QVERIFY(waitFor([&] { return !v.dialog(QStringLiteral("rettificaTemperaturaDialog")); }));
        const auto sent = v.app.server().received(QStringLiteral("POST"), QStringLiteral("/haccp/temperature-logs/1/rectify"));
        // The value goes out as a JSON number and the reason trimmed.
        QCOMPARE(QJsonDocument::fromJson(sent.last().body).object(),
                 QJsonObject({{QStringLiteral("temperature"), -18.5}, {QStringLiteral("reason"), QStringLiteral("abc")}}));
        // Success triggers one more report request with the original form values, and the new
        // version becomes the first temperature record.
        QVERIFY(waitFor([&] { return v.reports() == before + 1 && !v.screen->isLoading(); }));
        QCOMPARE(v.app.snack(), QStringLiteral("Registrazione rettificata. L'originale resta consultabile."));
        QCOMPARE(v.lastReport().toString(QUrl::FullyDecoded), QStringLiteral("type=all&from=2026-12-01&to=2026-12-08"));
        QCOMPARE(v.record("temperatures", 0).value(QStringLiteral("temperature")).toDouble(), -18.5);

        // The new version shows its correction and its history.
        v.screen->openTemperature(v.record("temperatures", 0));
        QVERIFY(waitFor([&] { return v.sheet(QStringLiteral("foglioTemperatura")); }));
        // The sheet of the new version shows the reason and a line starting "da ".
        QCOMPARE(v.app.visible<QLabel>(QStringLiteral("storicoRettificaMotivo"))->text(), QStringLiteral("abc"));
        QVERIFY(v.app.visible<QLabel>(QStringLiteral("storicoRettificaDa"))->text().startsWith(QLatin1String("da ")));
        // "storicoVediPrima" opens the version history as a second sheet above the temperature
        // sheet.
        QTest::mouseClick(v.app.visible<QPushButton>(QStringLiteral("storicoVediPrima")), Qt::LeftButton);
        QVERIFY(waitFor([&] { return v.sheet(QStringLiteral("storiaTemperatura")); }));
        QVERIFY(v.sheet(QStringLiteral("foglioTemperatura")));
        QStringList shown;
        // Each version row reads value, state and, only when there is a reason label, that reason;
        // the original has none.
        for (QWidget *row : v.sheet(QStringLiteral("storiaTemperatura"))->findChildren<QWidget *>(QStringLiteral("storiaVersione"))) {
            const auto *reason = row->findChild<QLabel *>(QStringLiteral("storiaMotivo"));
            shown.append(row->findChild<QLabel *>(QStringLiteral("storiaValore"))->text() + u' '
                         + row->findChild<QLabel *>(QStringLiteral("storiaStato"))->text() + (reason ? QStringLiteral(" ") + reason->text() : QString()));
        }
        // Each version says why it replaced the one before.
        QCOMPARE(shown, QStringList({QStringLiteral("4,5 °C Sostituita da una rettifica"), QStringLiteral("-18,5 °C Valore vigente Motivo: abc")}));
    }

    void checklistCorrection_sendsTheWholeCopy_andVersionsShowChanges()
    {
        Venue v;
        v.show();
        const QJsonObject original = v.record("checklists", 0);
        v.screen->openChecklist(original);
        QVERIFY(waitFor([&] { return v.sheet(QStringLiteral("foglioChecklist")); }));
        // The sheet line shows date, operator and "Parziale · 1 di 2", with two spaces around the
        // second bullet.
        QCOMPARE(v.app.visible<QLabel>(QStringLiteral("foglioEsito"))->text(), QStringLiteral("06/12/2026 • Mario  •  Parziale · 1 di 2"));
        QCOMPARE(v.app.visible<QLabel>(QStringLiteral("foglioObbligatorio"))->text(), QStringLiteral("obbligatorio"));
        // The original version is not a correction, so there is no history button.
        QVERIFY(!v.app.visible(QStringLiteral("storicoVediPrima")));
        QTest::mouseClick(v.app.visible<QPushButton>(QStringLiteral("foglioRettifica")), Qt::LeftButton);
        QVERIFY(waitFor([&] { return v.dialog(QStringLiteral("rettificaChecklistDialog")); }));
        QDialog *d = v.dialog(QStringLiteral("rettificaChecklistDialog"));
        // rettificaVoce1 is the second item, the unticked optional one.
        d->findChild<QCheckBox *>(QStringLiteral("rettificaVoce1"))->setChecked(true);
        // Ticking in the dialog leaves the list's record alone.
        QCOMPARE(v.record("checklists", 0), original);
        // A two-character reason is refused, as in the temperature dialog.
        d->findChild<QPlainTextEdit *>(QStringLiteral("rettificaMotivo"))->setPlainText(QStringLiteral("ab"));
        QTest::mouseClick(d->findChild<QPushButton *>(QStringLiteral("rettificaConferma")), Qt::LeftButton);
        settle();
        QCOMPARE(d->findChild<QLabel *>(QStringLiteral("rettificaMotivoErrore"))->text(), QStringLiteral("Il motivo è obbligatorio"));
        d->findChild<QPlainTextEdit *>(QStringLiteral("rettificaMotivo"))->setPlainText(QStringLiteral("cappa fatta"));
        QTest::mouseClick(d->findChild<QPushButton *>(QStringLiteral("rettificaConferma")), Qt::LeftButton);
        QVERIFY(waitFor([&] { return !v.dialog(QStringLiteral("rettificaChecklistDialog")); }));
        const auto sent = v.app.server().received(QStringLiteral("POST"), QStringLiteral("/haccp/checklist-logs/1/rectify"));
        QCOMPARE(sent.size(), 1);
        // The expected body is every original item with all its fields, note and required flag
        // included, and only the second item's checked flag changed.
        QJsonArray expected = original.value(QStringLiteral("items_json")).toArray();
        QJsonObject second = expected.at(1).toObject();
        second.insert(QStringLiteral("checked"), true);
        expected.replace(1, second);
        QCOMPARE(QJsonDocument::fromJson(sent.first().body).object(),
                 QJsonObject({{QStringLiteral("items"), expected}, {QStringLiteral("reason"), QStringLiteral("cappa fatta")}}));
        QVERIFY(waitFor([&] { return v.app.snack() == QLatin1String("Compilazione rettificata. La precedente resta consultabile."); }));
        // After the reload the first cleaning record is the new version, which has all items
        // ticked and so is complete.
        QVERIFY(waitFor([&] { return !v.screen->isLoading() && v.record("checklists", 0).value(QStringLiteral("status")) == QLatin1String("complete"); }));

        // A third version clears the first item.
        const qint64 second_id = idStorico(v.record("checklists", 0).value(QStringLiteral("id"))).value();
        QJsonArray third = expected;
        QJsonObject first = third.at(0).toObject();
        first.insert(QStringLiteral("checked"), false);
        third.replace(0, first);
        QList<QJsonObject> thirdItems;
        for (const QJsonValue &i : third)
            thirdItems.append(i.toObject());
        // The third version is posted through the API client directly and awaited, without the
        // dialog.
        const QJsonObject log = await(v.app.haccp().rettificaChecklist(second_id, thirdItems, QStringLiteral("piani da rifare")));
        const qint64 third_id = idStorico(log.value(QStringLiteral("id"))).value();
        // Opens the history for the third version by id; spawn runs the coroutine without waiting
        // for it here.
        spawn(v.screen->mostraStoriaChecklist(third_id));
        QVERIFY(waitFor([&] { return v.sheet(QStringLiteral("storiaChecklist")); }));
        QStringList blocks;
        // Each version block joins the texts of its labels named "storia…", in widget order.
        for (QWidget *b : v.sheet(QStringLiteral("storiaChecklist"))->findChildren<QWidget *>(QStringLiteral("storiaVersione"))) {
            QStringList lines;
            for (QLabel *l : b->findChildren<QLabel *>()) {
                if (l->objectName().startsWith(QLatin1String("storia")))
                    lines.append(l->text());
            }
            blocks.append(lines.join(QStringLiteral(" | ")));
        }
        // Versions run oldest first; every later one shows its reason and the ticks it changed
        // against the one before.
        QCOMPARE(blocks, QStringList({QStringLiteral("1 di 2 voci fatte • non completata"),
                                      QStringLiteral("2 di 2 voci fatte • completata | Motivo: cappa fatta | • Cappa: non fatta → fatta"),
                                      QStringLiteral("1 di 2 voci fatte • non completata | Motivo: piani da rifare | • Piani: fatta → non fatta")}));
    }

    // Closed by its title-bar button (or Escape) during the save, the dialog stays: the save's
    // outcome is shown and the list reloads, so the replaced version never looks current.
    void correction_closeDuringHeldSave_refused_outcomeShown()
    {
        Venue v;
        v.show();
        v.screen->openChecklist(v.record("checklists", 0));
        QVERIFY(waitFor([&] { return v.sheet(QStringLiteral("foglioChecklist")); }));
        QTest::mouseClick(v.app.visible<QPushButton>(QStringLiteral("foglioRettifica")), Qt::LeftButton);
        QVERIFY(waitFor([&] { return v.dialog(QStringLiteral("rettificaChecklistDialog")); }));
        QPointer<QDialog> d = v.dialog(QStringLiteral("rettificaChecklistDialog"));
        d->findChild<QCheckBox *>(QStringLiteral("rettificaVoce1"))->setChecked(true);
        d->findChild<QPlainTextEdit *>(QStringLiteral("rettificaMotivo"))->setPlainText(QStringLiteral("cappa fatta"));
        const QString path = QStringLiteral("/haccp/checklist-logs/1/rectify");
        // A successful reply held until releaseHeld(), so the save is still pending while the
        // dialog is being closed.
        v.app.server().script(QStringLiteral("POST"), path,
                              answer(200, QJsonObject{{QStringLiteral("ok"), true}, {QStringLiteral("log"), QJsonObject{}}}, 1, -1));
        auto *ok = d->findChild<QPushButton *>(QStringLiteral("rettificaConferma"));
        QTest::mouseClick(ok, Qt::LeftButton);
        // Waits until the POST has reached the server, so the save is known to be pending.
        QVERIFY(waitFor([&] { return v.app.requests(QStringLiteral("POST"), path) == 1; }));
        QVERIFY(!ok->isEnabled());
        // close() returns false while the save runs, so the title-bar route is refused.
        QVERIFY(!d->close());
        QTest::keyClick(d, Qt::Key_Escape);
        settle();
        // QPointer proves the dialog was neither deleted nor hidden by the close or the Escape.
        QVERIFY(d && d->isVisible());
        const qsizetype before = v.reports();
        // Releasing the reply lets the save finish: the dialog closes, the snack appears and the
        // list reloads once.
        v.app.server().releaseHeld();
        QVERIFY(waitFor([&] { return !v.dialog(QStringLiteral("rettificaChecklistDialog")); }));
        QVERIFY(waitFor([&] { return v.app.snack() == QLatin1String("Compilazione rettificata. La precedente resta consultabile."); }));
        QVERIFY(waitFor([&] { return v.reports() == before + 1 && !v.screen->isLoading(); }));
        // Only one POST was sent in all, so the refused closes did not resend.
        QCOMPARE(v.app.requests(QStringLiteral("POST"), path), 1);
    }

    // A report that writes the items and photos as JSON text: the sheet shows them, and a
    // correction starts from them, never from an empty list that would clear the record.
    void checklistItemsAsJsonText()
    {
        Venue v;
        v.show();
        QJsonObject record = v.record("checklists", 0);
        const QJsonArray items = record.value(QStringLiteral("items_json")).toArray();
        // items_json becomes a JSON string and photo_urls_json a JSON string array, as some
        // reports send them.
        record.insert(QStringLiteral("items_json"), QString::fromUtf8(QJsonDocument(items).toJson(QJsonDocument::Compact)));
        record.insert(QStringLiteral("photo_urls_json"), QStringLiteral("[\"/api/haccp/foto/a.jpg\"]"));
        v.screen->openChecklist(record);
        QVERIFY(waitFor([&] { return v.sheet(QStringLiteral("foglioChecklist")); }));
        QCOMPARE(v.app.visible<QLabel>(QStringLiteral("foglioEsito"))->text(), QStringLiteral("06/12/2026 • Mario  •  Parziale · 1 di 2"));
        // The photo list given as text still yields one photo in the sheet.
        QCOMPARE(v.sheet(QStringLiteral("foglioChecklist"))->findChildren<FotoRemota *>(QStringLiteral("foglioFoto")).size(), 1);
        QTest::mouseClick(v.app.visible<QPushButton>(QStringLiteral("foglioRettifica")), Qt::LeftButton);
        QVERIFY(waitFor([&] { return v.dialog(QStringLiteral("rettificaChecklistDialog")); }));
        QDialog *d = v.dialog(QStringLiteral("rettificaChecklistDialog"));
        // Only a reason is entered, with no tick changed.
        d->findChild<QPlainTextEdit *>(QStringLiteral("rettificaMotivo"))->setPlainText(QStringLiteral("nulla di nuovo"));
        QTest::mouseClick(d->findChild<QPushButton *>(QStringLiteral("rettificaConferma")), Qt::LeftButton);
        QVERIFY(waitFor([&] { return !v.dialog(QStringLiteral("rettificaChecklistDialog")); }));
        const auto sent = v.app.server().received(QStringLiteral("POST"), QStringLiteral("/haccp/checklist-logs/1/rectify"));
        QCOMPARE(sent.size(), 1);
        // The items sent equal the items parsed from the text, not an empty list.
        QCOMPARE(QJsonDocument::fromJson(sent.first().body).object().value(QStringLiteral("items")).toArray(), items);
    }

    // A correction dialog opened and left as it was closes on Escape at once; a changed value, a
    // tick or a reason is not dropped by Escape or the title-bar button without a question.
    void correction_escapeAsksOnlyAfterAChange_data()
    {
        QTest::addColumn<bool>("checklist");
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("asks");
        // Rows: which dialog, which change to make, and whether Escape should ask before leaving.
        QTest::newRow("reading untouched") << false << QString() << false;
        QTest::newRow("reading value") << false << QStringLiteral("rettificaValore") << true;
        QTest::newRow("reading reason") << false << QStringLiteral("rettificaMotivo") << true;
        // A reason of only blanks does not count as a change.
        QTest::newRow("reading reason of blanks") << false << QStringLiteral("blanks") << false;
        QTest::newRow("cleaning untouched") << true << QString() << false;
        QTest::newRow("cleaning tick") << true << QStringLiteral("rettificaVoce1") << true;
        // Ticking the same box twice returns it to its first state, which does not count as a
        // change.
        QTest::newRow("cleaning tick undone") << true << QStringLiteral("twice") << false;
        QTest::newRow("cleaning reason") << true << QStringLiteral("rettificaMotivo") << true;
    }
    void correction_escapeAsksOnlyAfterAChange()
    {
        QFETCH(bool, checklist);
        QFETCH(QString, change);
        QFETCH(bool, asks);
        Venue v;
        v.show();
        const QString name = checklist ? QStringLiteral("rettificaChecklistDialog") : QStringLiteral("rettificaTemperaturaDialog");
        if (checklist)
            v.screen->openChecklist(v.record("checklists", 0));
        else
            v.screen->openTemperature(v.record("temperatures", 0));
        // Waits for the correction button inside the sheet the call opened.
        QVERIFY(waitFor([&] { return v.app.visible(QStringLiteral("foglioRettifica")); }));
        QTest::mouseClick(v.app.visible<QPushButton>(QStringLiteral("foglioRettifica")), Qt::LeftButton);
        QVERIFY(waitFor([&] { return v.dialog(name); }));
        QPointer<QDialog> d = v.dialog(name);
        // A click on the box itself: the row is wider than what takes a click.
        const auto tick = [](QCheckBox *box) { QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->height() / 2, box->height() / 2)); };
        auto *reason = d->findChild<QPlainTextEdit *>(QStringLiteral("rettificaMotivo"));
        // Escape goes to the field that was changed, or to the reason field when nothing was.
        QWidget *field = reason;
        if (change == QLatin1String("rettificaValore")) {
            field = d->findChild<QLineEdit *>(change);
            // Backspace then "0" alters the prefilled value, so it differs from the record.
            QTest::keyClick(field, Qt::Key_Backspace);
            QTest::keyClicks(field, QStringLiteral("0"));
        } else if (change == QLatin1String("rettificaMotivo")) {
            QTest::keyClicks(reason, QStringLiteral("sonda"));
        } else if (change == QLatin1String("blanks")) {
            QTest::keyClicks(reason, QStringLiteral("  "));
        } else if (change == QLatin1String("rettificaVoce1")) {
            tick(d->findChild<QCheckBox *>(change));
            QVERIFY(d->findChild<QCheckBox *>(change)->isChecked());
        } else if (change == QLatin1String("twice")) {
            tick(d->findChild<QCheckBox *>(QStringLiteral("rettificaVoce1")));
            tick(d->findChild<QCheckBox *>(QStringLiteral("rettificaVoce1")));
        }
        // Values taken before Escape, to check that "Resta" keeps them.
        const QString value = checklist ? QString() : d->findChild<QLineEdit *>(QStringLiteral("rettificaValore"))->text();
        const QString typed = reason->toPlainText();
        const auto question = [&v]() -> QDialog * { return v.dialog(QStringLiteral("confermaDialog")); };
        QTest::keyClick(field, Qt::Key_Escape);
        settle();
        // Without a change, Escape closes the dialog at once and no question appears.
        if (!asks) {
            QVERIFY(waitFor([&] { return !v.dialog(name); }));
            QVERIFY(!question());
            return;
        }
        QVERIFY(waitFor([&] { return question() != nullptr; }));
        QCOMPARE(question()->findChild<QLabel *>(QStringLiteral("confermaTitolo"))->text(), QStringLiteral("Uscire senza salvare?"));
        // "Resta" keeps the dialog with what was typed and ticked.
        QTest::mouseClick(question()->findChild<QPushButton *>(QStringLiteral("confermaAnnulla")), Qt::LeftButton);
        // Waits until the question dialog is gone entirely, not just hidden.
        QVERIFY(waitFor([&] { return v.app.window.findChildren<QDialog *>(QStringLiteral("confermaDialog")).isEmpty(); }));
        QVERIFY(d && d->isVisible());
        QCOMPARE(reason->toPlainText(), typed);
        if (checklist)
            QCOMPARE(d->findChild<QCheckBox *>(QStringLiteral("rettificaVoce1"))->isChecked(), change == QLatin1String("rettificaVoce1"));
        else
            QCOMPARE(d->findChild<QLineEdit *>(QStringLiteral("rettificaValore"))->text(), value);
        // The title-bar button asks too; leaving sends nothing.
        QVERIFY(!d->close());
        QVERIFY(waitFor([&] { return question() != nullptr; }));
        // Confirming the question closes the correction dialog.
        QTest::mouseClick(question()->findChild<QPushButton *>(QStringLiteral("confermaOk")), Qt::LeftButton);
        QVERIFY(waitFor([&] { return !v.dialog(name); }));
        // Leaving without saving sends no correction.
        QCOMPARE(v.app.requests(QStringLiteral("POST"), checklist ? QStringLiteral("/haccp/checklist-logs/1/rectify")
                                                                  : QStringLiteral("/haccp/temperature-logs/1/rectify")),
                 0);
    }

    void employee_seesNoCorrection_butTheHistory()
    {
        Venue v(ApiFixture::kEmployee);
        v.show();
        QJsonObject corrected = v.record("temperatures", 0);
        // supersedes_id and a reason make the record a correction, so its history can be opened.
        corrected.insert(QStringLiteral("supersedes_id"), 9);
        corrected.insert(QStringLiteral("rectification_reason"), QStringLiteral("sonda"));
        v.screen->openTemperature(corrected);
        QVERIFY(waitFor([&] { return v.sheet(QStringLiteral("foglioTemperatura")); }));
        // The employee gets the history button but no correction button.
        QVERIFY(!v.app.visible(QStringLiteral("foglioRettifica")));
        QVERIFY(v.app.visible(QStringLiteral("storicoVediPrima")));
        BottomSheet::closeWith(v.sheet(QStringLiteral("foglioTemperatura")));
        // A manager does not get the correction of a record without an integer id either.
        corrected.insert(QStringLiteral("id"), QStringLiteral("x1"));
        // A record id that is not an integer removes the history button too, since there is no id
        // to ask for.
        v.screen->openTemperature(corrected);
        QVERIFY(waitFor([&] { return v.sheet(QStringLiteral("foglioTemperatura")); }));
        QVERIFY(!v.app.visible(QStringLiteral("storicoVediPrima")));
    }

    // Tab reaching a list taller than the page shows its keyboard row, with the ring, so that
    // Return opens a record in sight: the first row the first time, the row left there after.
    void tabIntoALongList_showsItsRowWithTheRing_data()
    {
        // Whether focus is first left on the list's last row before tabbing back into it.
        QTest::addColumn<bool>("ultimaRiga");
        QTest::newRow("first visit") << false;
        QTest::newRow("back to the last row") << true;
    }
    void tabIntoALongList_showsItsRowWithTheRing()
    {
        QFETCH(bool, ultimaRiga);
        Venue v;
        // Thirty more in-range readings make the temperature list more than twice the viewport's
        // height.
        for (int i = 0; i < 30; ++i)
            v.app.server().store().table(kReadings).insert({{QStringLiteral("environment_id"), 1},
                                                            {QStringLiteral("point_id"), 1},
                                                            {QStringLiteral("point_name"), QStringLiteral("Frigo %1").arg(i)},
                                                            {QStringLiteral("temperature"), 3.0},
                                                            {QStringLiteral("in_range"), true},
                                                            {QStringLiteral("log_date"), QStringLiteral("2026-12-05")},
                                                            {QStringLiteral("log_time"), QStringLiteral("2026-12-05T08:05:00+01:00")},
                                                            {QStringLiteral("superseded_by_id"), QJsonValue::Null}});
        v.show();
        // Keyboard focus and Tab work only in the active window, so the test waits for activation.
        QApplication::setActiveWindow(&v.app.window);
        QVERIFY(QTest::qWaitForWindowActive(&v.app.window));
        auto *scroll = v.app.visible<QScrollArea>(QStringLiteral("storicoScroll"));
        auto *pulizie = v.app.visible<ListaDipinta>(QStringLiteral("storicoListaPulizie"));
        auto *lista = v.app.visible<ListaDipinta>(QStringLiteral("storicoListaTemperature"));
        QVERIFY(scroll && pulizie && lista);
        QVERIFY(lista->height() > 2 * scroll->viewport()->height());
        // The cleaning list comes just before the temperature list in the Tab order.
        pulizie->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(pulizie->hasFocus());
        // Tabs in, moves to the last row with End, and tabs back out, so the list remembers that
        // row.
        if (ultimaRiga) {
            QTest::keyClick(pulizie, Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(lista));
            QTest::keyClick(lista, Qt::Key_End);
            QTest::keyClick(lista, Qt::Key_Backtab);
            QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(pulizie));
        }
        QTest::keyClick(pulizie, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(lista));
        // Tabbing in selects the first row on a first visit and the remembered last row after.
        QCOMPARE(lista->corrente(), ultimaRiga ? lista->count() - 1 : 0);
        const QRect riga = lista->rettangoloRiga(lista->corrente());
        // The row's rectangle mapped into the scroll viewport's coordinates.
        const QRect sulloSchermo(lista->mapTo(scroll->viewport(), riga.topLeft()), riga.size());
        // The whole row must lie inside the viewport, so the scroll area moved to show it.
        QVERIFY2(scroll->viewport()->rect().contains(sulloSchermo),
                 qPrintable(QStringLiteral("row at %1, viewport %2 high").arg(sulloSchermo.top()).arg(scroll->viewport()->height())));
        // The ring drawn along the row's edge, as the page shows it.
        const QImage image = scroll->viewport()->grab(sulloSchermo).toImage();
        // The focus ring must show in the grab: pixelDiAnello must count more than 100 pixels for
        // the list's accent colour, with 4 as its margin argument.
        QVERIFY(test::pixelDiAnello(image, accentOf(lista), 4) > 100);
    }

    void productRow_looksUpAndOpensThePage()
    {
        Venue v;
        v.show();
        QJsonObject seen;
        // A factory records the reply and returns an empty page, so no real product page is built.
        v.screen->setPaginaLotto([&seen](const QJsonObject &reply) {
            seen = reply;
            auto *page = new QWidget;
            page->setObjectName(QStringLiteral("paginaLottoFinta"));
            return page;
        });
        // The lookup uses the token from the path and answers with an item.
        v.app.server().script(QStringLiteral("GET"), QStringLiteral("/haccp/expiry-items/qr/tok-1"),
                              answer(200, QJsonObject{{QStringLiteral("item"), QJsonObject{{QStringLiteral("id"), 4}}}}, 1));
        spawn(v.screen->openProduct(QStringLiteral("tok-1")));
        QVERIFY(waitFor([&] { return v.app.visible(QStringLiteral("paginaLottoFinta")); }));
        // The reply handed to the factory carries _source set to "item".
        QCOMPARE(seen.value(QStringLiteral("_source")).toString(), QStringLiteral("item"));
        // Pops the page so the next lookup starts from the history screen.
        v.app.router().pop(v.app.visible(QStringLiteral("paginaLottoFinta")));
        v.app.server().script(QStringLiteral("GET"), QStringLiteral("/haccp/expiry-items/qr/tok-2"),
                              answer(404, fault(QStringLiteral("Prodotto non trovato")), 1));
        spawn(v.screen->openProduct(QStringLiteral("tok-2")));
        QVERIFY(waitFor([&] { return v.app.snack() == QLatin1String("Errore: Prodotto non trovato"); }));
    }

    // A product's row, pressed, shows that it opens while the backend looks the product up, and a
    // second press meanwhile asks nothing more.
    void productRow_busyWhileItOpens_takesNoSecondPress()
    {
        Venue v;
        // Scripted before show() so the first report has a single product with a token, giving one
        // tappable row.
        v.app.server().script(QStringLiteral("GET"), QStringLiteral("/haccp/report"),
                              answer(200, QJsonObject{{QStringLiteral("expiry"), QJsonArray{QJsonObject{{QStringLiteral("product_name"), QStringLiteral("Latte")},
                                                                                                       {QStringLiteral("expiry_date"), QStringLiteral("2026-12-10")},
                                                                                                       {QStringLiteral("status"), QStringLiteral("active")},
                                                                                                       {QStringLiteral("qr_token"), QStringLiteral("tok-1")}}}}}));
        v.show();
        v.screen->setPaginaLotto([](const QJsonObject &) {
            auto *page = new QWidget;
            page->setObjectName(QStringLiteral("paginaLottoFinta"));
            return page;
        });
        auto *lista = v.app.visible<ListaDipinta>(QStringLiteral("storicoListaScadenze"));
        QVERIFY(lista);
        const QString lookup = QStringLiteral("/haccp/expiry-items/qr/tok-1");
        // The lookup reply is held until releaseHeld(), so the row stays in its opening state.
        v.app.server().script(QStringLiteral("GET"), lookup,
                              answer(200, QJsonObject{{QStringLiteral("item"), QJsonObject{{QStringLiteral("id"), 4}}}}, 1, -1));
        // Busy means the spinner child "listaRigaInApertura" is visible inside the list.
        const auto busy = [lista] {
            auto *rotella = lista->findChild<QWidget *>(QStringLiteral("listaRigaInApertura"));
            return rotella && rotella->isVisibleTo(lista);
        };
        // The centre of row 0 in the list's own coordinates.
        const QPoint row = lista->rettangoloRiga(0).center();
        QTest::mouseClick(lista, Qt::LeftButton, {}, row);
        QVERIFY(waitFor([&] { return v.app.requests(QStringLiteral("GET"), lookup) == 1; }));
        QVERIFY(busy());
        // A second press while the lookup is held must not send another request.
        QTest::mouseClick(lista, Qt::LeftButton, {}, row);
        settle();
        v.app.server().releaseHeld();
        QVERIFY(waitFor([&] { return v.app.visible(QStringLiteral("paginaLottoFinta")); }));
        settle();
        QVERIFY(!busy());
        // One lookup and one product page, so the second press was ignored.
        QCOMPARE(v.app.requests(QStringLiteral("GET"), lookup), 1);
        QCOMPARE(v.app.window.findChildren<QWidget *>(QStringLiteral("paginaLottoFinta")).size(), 1);
    }
};

// QTEST_MAIN builds the application object and runs the slots; the .moc include is needed because
// the Q_OBJECT test class lives in this file.
QTEST_MAIN(TestHistoryScreen)
#include "tst_history_screen.moc"
