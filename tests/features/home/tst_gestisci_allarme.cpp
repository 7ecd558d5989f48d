#include "core/router/app_router.h"
#include "core/state/state_scope.h"
#include "core/utils/async.h"
#include "features/home/gestisci_allarme.h"
#include "support/standin_app.h"
#include "widgets/app_snack.h"
#include "widgets/bottom_sheet.h"
#include "widgets/etichetta_troncata.h"

#include <QApplication>
#include <QDialog>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextDocument>

using namespace haccp;
using namespace haccp::test;

namespace {

// Scans the top-level widgets for a visible QDialog named "allarmeDialog". It returns null while
// the dialog is hidden, for instance while the product sheet covers the window, so a poll through
// this helper treats a hidden dialog and a closed one alike.
QDialog *shownDialog()
{
    const auto tops = QApplication::topLevelWidgets();
    for (QWidget *w : tops) {
        if (auto *d = qobject_cast<QDialog *>(w); d && d->objectName() == QLatin1String("allarmeDialog") && d->isVisible())
            return d;
    }
    return nullptr;
}

// Builds a one-shot scripted reply with times set to 1. Status 200 gets {"ok": true}, and any
// other status gets an error body whose text "Guasto" the dialog quotes, as in "Non riuscito:
// Guasto". The tests pass a delay of -1 for replies that they later let through with releaseHeld.
devserver::DevServer::Scripted scripted(int status, int delayMs = 0)
{
    devserver::DevServer::Scripted s;
    s.status = status;
    s.body = status == 200 ? QJsonValue(QJsonObject{{QStringLiteral("ok"), true}})
                           : QJsonValue(QJsonObject{{QStringLiteral("error"), QStringLiteral("Guasto")}});
    s.delayMs = delayMs;
    s.times = 1;
    return s;
}

// A fridge of 0..4 °C in alarm at 9 °C, at 10:00 of 5 March; the dialog opened by `email`.
struct Allarme {
    StandInApp app;
    // The alarm as the API returns it, including its id. open() uses it by default, and posts()
    // builds request paths from it.
    QJsonObject alarm;
    // Turns true only after gestisciAllarme has returned inside the coroutine started by open().
    bool ended = false;

    // The email chooses who opens the dialog: the manager by default, or the employee in the tests
    // that check what an employee may not do.
    explicit Allarme(const QString &email = ApiFixture::kManager) : app(email)
    {
        // Fixes the API's clock at 10:00 on 5 March, so the alarm's created_at and the expiry
        // dates that tests seed stand in a known relation to "now".
        setNow(app.api, QDate(2025, 3, 5), QTime(10, 0));
        // Made in the stand-in's tables, whoever opens the dialog.
        auto &store = app.server().store();
        // Inserts the point first and keeps its generated id, so the alarm row below can refer to
        // it.
        const qint64 point = store.table(QStringLiteral("temperature_points"))
                                 .insert({{QStringLiteral("environment_id"), 1}, {QStringLiteral("name"), QStringLiteral("Frigo")},
                                          {QStringLiteral("type"), QStringLiteral("fridge")}, {QStringLiteral("min_threshold"), 0},
                                          {QStringLiteral("max_threshold"), 4}, {QStringLiteral("is_active"), true},
                                          {QStringLiteral("frequency"), QStringLiteral("daily")}, {QStringLiteral("ha_sonda"), false}})
                                 .value(QStringLiteral("id"))
                                 .toInteger();
        // A reading of 9 against limits of 0 and 4, with status "aperto" and a null
        // rientro_log_id. Tests set rientro_log_id to 7 when they want to open the alarm as
        // already back within limits.
        store.table(QStringLiteral("allarmi"))
            .insert({{QStringLiteral("environment_id"), 1}, {QStringLiteral("point_id"), point}, {QStringLiteral("point_name"), QStringLiteral("Frigo")},
                     {QStringLiteral("temperature"), 9}, {QStringLiteral("point_min"), 0}, {QStringLiteral("point_max"), 4},
                     {QStringLiteral("status"), QStringLiteral("aperto")}, {QStringLiteral("severity"), QStringLiteral("media")},
                     {QStringLiteral("rientro_log_id"), QJsonValue()}, {QStringLiteral("created_at"), QStringLiteral("2025-03-05T08:00:00+01:00")}});
        // Reads the alarms back through the API and keeps the first one, so the record carries the
        // fields that the API adds, such as the id.
        alarm = await(app.haccp().allarmi()).value(0);
    }
    // An empty record means the stored alarm. The coroutine runs without being awaited, so the
    // test keeps control while the dialog is up; open() then waits until the dialog is visible and
    // lets the events settle.
    void open(QJsonObject record = {})
    {
        // The coroutine takes self and the record as parameters rather than captures. A lambda's
        // captures live in the temporary closure, which is gone after this expression, whereas
        // parameters are copied into the coroutine frame.
        spawn([](Allarme *self, QJsonObject a) -> QCoro::Task<> {
            co_await gestisciAllarme(self->app.app, self->app.scope(), a);
            self->ended = true;
        }(this, record.isEmpty() ? alarm : record));
        QVERIFY(waitFor([] { return shownDialog() != nullptr; }));
        settle();
    }
    // Looks up a child of the shown dialog by object name. It returns null when no dialog is
    // visible, or when no child of type T has that name.
    template<typename T = QWidget>
    T *in(const QString &name) const
    {
        QDialog *d = shownDialog();
        return d ? d->findChild<T *>(name) : nullptr;
    }
    // True only if the named widget exists and is visible. A widget that is merely hidden still
    // exists, which is why tests use this helper rather than a null check.
    bool shows(const QString &name) const
    {
        QWidget *w = in(name);
        return w && w->isVisible();
    }
    void click(const QString &name)
    {
        QTest::mouseClick(in<QPushButton>(name), Qt::LeftButton);
    }
    // Types the value and records it with Enter, which never closes the dialog.
    void segna(const QString &value)
    {
        auto *field = in<QLineEdit>(QStringLiteral("allarmeTemperatura"));
        field->setText(value);
        QTest::keyClick(field, Qt::Key_Return);
    }
    // Reads the full text of the temperature error label, and an empty string while that label is
    // hidden. It uses fullText rather than the displayed text, because the label may shorten what
    // it draws.
    QString erroreTemperatura() const
    {
        auto *label = in<EtichettaTroncata>(QStringLiteral("allarmeErroreTemperatura"));
        return label && label->isVisible() ? label->fullText() : QString();
    }
    // The scope's activity refresh value. Each write that changes data raises it by one, and tests
    // compare it before and after an action.
    int counter() { return app.scope().attivitaRefresh().value(); }
    // Counts the POSTs sent to this alarm's sub-path. For an alarm with id 1 and the tail
    // "chiudi", it counts POSTs to "/haccp/allarmi/1/chiudi".
    qsizetype posts(const QString &tail) { return app.requests(QStringLiteral("POST"), QStringLiteral("/haccp/allarmi/%1/%2").arg(alarm.value(QStringLiteral("id")).toInt()).arg(tail)); }
    // Counts the temperature readings posted, whichever alarm they belong to.
    qsizetype readings() { return app.requests(QStringLiteral("POST"), QStringLiteral("/haccp/temperature-logs")); }
};

// What a label shows a person: its text as text, or what its markup draws.
QString mostrato(const QLabel *label)
{
    // A missing label gives a marker string, so a comparison fails with readable text instead of
    // dereferencing null.
    if (!label)
        return QStringLiteral("(nessuna etichetta)");
    // A label counts as rich when its format is RichText, or when it is AutoText and Qt's
    // heuristic takes the text for markup. "Frigo <b>bar</b>" under AutoText would draw a bold
    // "bar", and the plain text would then lose the tags that a test expects to see literally.
    const bool ricco = label->textFormat() == Qt::RichText || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
    if (!ricco)
        return label->text();
    // Lets QTextDocument lay out the markup and returns the plain text that the person actually
    // sees.
    QTextDocument doc;
    doc.setHtml(label->text());
    return doc.toPlainText();
}

} // namespace

// Each slot builds its own Allarme, so no state passes from one test to the next. The _data slots
// feed their rows to the slot of the same name without that suffix.
class GestisciAllarmeTest : public QObject {
    Q_OBJECT

private slots:
    // An employee is offered "take in charge" but not the correction of the limits. Taking the
    // alarm sends a single POST, ends the dialog, raises the counter by one and shows the snack.
    void employee_takesItInCharge()
    {
        Allarme a(ApiFixture::kEmployee);
        a.open();
        QVERIFY(a.shows(QStringLiteral("allarmePrendi")));
        QVERIFY(!a.shows(QStringLiteral("allarmeCorreggiLimiti")));
        QVERIFY(a.in<QLabel>(QStringLiteral("allarmeLimitiSbagliati"))->text().endsWith(QLatin1String("Chiedi al titolare di correggerli.")));
        const int before = a.counter();
        a.click(QStringLiteral("allarmePrendi"));
        QVERIFY(waitFor([&] { return a.ended; }));
        QCOMPARE(a.posts(QStringLiteral("prendi-in-carico")), 1);
        QCOMPARE(a.counter(), before + 1);
        QCOMPARE(a.app.snack(), QStringLiteral("Allarme aggiornato"));
    }

    // The limits are inclusive, so "4" is accepted. "4,5" is read with a decimal comma. "inf" is
    // refused as not a number, and so is "1e999", which overflows a double to infinity. The error
    // messages repeat the value as it was typed.
    void segna_checksTheValueFirst_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("error"); // empty: recorded and returned
        QTest::newRow("above the limits") << "9" << "9 °C è ancora fuori limite (fra 0 e 4 °C): sistema il frigo e misura di nuovo.";
        QTest::newRow("decimal comma, above") << "4,5" << "4,5 °C è ancora fuori limite (fra 0 e 4 °C): sistema il frigo e misura di nuovo.";
        QTest::newRow("below") << "-1" << "-1 °C è ancora fuori limite (fra 0 e 4 °C): sistema il frigo e misura di nuovo.";
        QTest::newRow("text") << "freddo" << "Scrivi la temperatura, per esempio 4 o -18";
        QTest::newRow("empty") << "" << "Scrivi la temperatura, per esempio 4 o -18";
        QTest::newRow("infinite") << "inf" << "Scrivi la temperatura, per esempio 4 o -18";
        QTest::newRow("too large") << "1e999" << "Scrivi la temperatura, per esempio 4 o -18";
        QTest::newRow("a limit's own value") << "4" << "";
        QTest::newRow("within") << "3,5" << "";
    }
    // A refused value sends no reading and leaves the dialog open. An accepted value posts exactly
    // one reading, and the dialog then switches to the resolution step.
    void segna_checksTheValueFirst()
    {
        QFETCH(QString, value);
        QFETCH(QString, error);
        Allarme a;
        a.open();
        // With limits of 0 and 4 the placeholder suggests 2.
        QCOMPARE(a.in<QLineEdit>(QStringLiteral("allarmeTemperatura"))->placeholderText(), QStringLiteral("es. 2"));
        const qsizetype before = a.readings();
        a.segna(value);
        if (!error.isEmpty()) {
            // The check on the value runs before any request is made, so settling the event queue
            // is enough and no server reply needs to be awaited.
            settle();
            QCOMPARE(a.erroreTemperatura(), error);
            QCOMPARE(a.readings(), before);
            QVERIFY(shownDialog());
            return;
        }
        // Back within limits: the manager now resolves it.
        QVERIFY(waitFor([&] { return a.shows(QStringLiteral("allarmeRisoluzione")); }));
        QCOMPARE(a.readings(), before + 1);
        // Once the alarm is back within limits, both the reading row and the note on how to close
        // the alarm are hidden.
        QVERIFY(!a.shows(QStringLiteral("allarmeLettura")));
        QVERIFY(!a.shows(QStringLiteral("allarmeComeSiChiude")));
        QVERIFY(a.in<QLabel>(QStringLiteral("allarmeStato"))->text().startsWith(QStringLiteral("La temperatura è rientrata")));
    }

    // Alarms with only one limit. min is given as a number and max as a string, so both forms are
    // read. Only a min of 0 gives the hint "es. 4", and only a max of -18 gives "es. -20".
    void segna_oneLimitOnly_andTheHint_data()
    {
        QTest::addColumn<QString>("min");
        QTest::addColumn<QString>("max");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("refused");
        QTest::newRow("no max: any high value passes") << "0" << "" << "es. 4" << "30" << false;
        QTest::newRow("no max: below min refused") << "0" << "" << "es. 4" << "-1" << true;
        QTest::newRow("max -18 as text") << "" << "-18" << "es. -20" << "-25" << false;
        QTest::newRow("max -18: above refused") << "" << "-18" << "es. -20" << "-17" << true;
    }
    void segna_oneLimitOnly_andTheHint()
    {
        QFETCH(QString, min);
        QFETCH(QString, max);
        QFETCH(QString, hint);
        QFETCH(QString, value);
        QFETCH(bool, refused);
        Allarme a;
        QJsonObject record = a.alarm;
        // A missing limit becomes a JSON null, not zero, so the dialog sees no limit on that side.
        record.insert(QStringLiteral("point_min"), min.isEmpty() ? QJsonValue() : QJsonValue(min.toDouble()));
        // The max is kept as a string such as "-18", which the dialog must still read as a number.
        record.insert(QStringLiteral("point_max"), max.isEmpty() ? QJsonValue() : QJsonValue(max));
        a.open(record);
        QCOMPARE(a.in<QLineEdit>(QStringLiteral("allarmeTemperatura"))->placeholderText(), hint);
        const qsizetype before = a.readings();
        a.segna(value);
        if (refused) {
            settle();
            QCOMPARE(a.readings(), before);
            QVERIFY(a.erroreTemperatura().contains(QLatin1String("fuori limite")));
        } else {
            // An accepted value is shown by the reading reaching the server, not by any message on
            // screen.
            QVERIFY(waitFor([&] { return a.readings() == before + 1; }));
        }
    }

    // An employee records a reading of 3, which is back within 0 to 4. The reading row hides, the
    // closing note changes its wording, and the resolution controls stay hidden. Leaving then
    // raises the counter once, with no snack.
    void employee_afterTheReturn_cannotResolve()
    {
        Allarme a(ApiFixture::kEmployee);
        a.open();
        QCOMPARE(a.in<QLabel>(QStringLiteral("allarmeChiudeTitolare"))->text(), QStringLiteral("Quando la temperatura è rientrata, lo chiude il titolare."));
        a.segna(QStringLiteral("3"));
        // The reading row hides once the save has finished, so this wait marks the end of the
        // write.
        QVERIFY(waitFor([&] { return !a.shows(QStringLiteral("allarmeLettura")); }));
        QCOMPARE(a.in<QLabel>(QStringLiteral("allarmeChiudeTitolare"))->text(), QStringLiteral("Lo chiude il titolare, scrivendo cosa è stato fatto."));
        QVERIFY(!a.shows(QStringLiteral("allarmeRisoluzione")));
        QVERIFY(!a.shows(QStringLiteral("allarmeRisolvi")));
        // Recorded: leaving bumps the counter, without the snack.
        const int before = a.counter();
        a.click(QStringLiteral("allarmeIndietro"));
        QVERIFY(waitFor([&] { return a.ended; }));
        QCOMPARE(a.counter(), before + 1);
        QVERIFY(a.app.snack().isEmpty());
    }

    // Back within limits, an employee reads what is left to them: the manager closes it. Names
    // from the backend show as written, and no line covers or cuts another.
    void employee_returnedAlarm_readsOnlyWhatTheyCanDo()
    {
        Allarme a(ApiFixture::kEmployee);
        QJsonObject record = a.alarm;
        // A non-null rientro_log_id makes the dialog open on an alarm already back within limits.
        // The names carry markup to check that they are shown literally and not rendered.
        record.insert(QStringLiteral("rientro_log_id"), 7);
        record.insert(QStringLiteral("status"), QStringLiteral("preso_in_carico"));
        record.insert(QStringLiteral("taken_by_name"), QStringLiteral("<i>Anna</i>"));
        record.insert(QStringLiteral("point_name"), QStringLiteral("Frigo <b>bar</b><br>X"));
        a.open(record);
        QCOMPARE(mostrato(a.in<QLabel>(QStringLiteral("allarmeStato"))), QStringLiteral("La temperatura è rientrata nei limiti."));
        QCOMPARE(mostrato(a.in<QLabel>(QStringLiteral("allarmeChiudeTitolare"))),
                 QStringLiteral("Lo chiude il titolare, scrivendo cosa è stato fatto."));
        // The title shows the point name exactly as written, followed by an em dash and further
        // text.
        QVERIFY(mostrato(a.in<QLabel>(QStringLiteral("allarmeTitolo"))).startsWith(QStringLiteral("Frigo <b>bar</b><br>X — ")));
        QCOMPARE(mostrato(a.in<QLabel>(QStringLiteral("allarmePresaDa"))), QStringLiteral("Presa in carico da <i>Anna</i>"));
        QVERIFY(!a.shows(QStringLiteral("allarmeRisoluzione")));
        QVERIFY(!a.shows(QStringLiteral("allarmeRisolvi")));
        QDialog *d = shownDialog();
        QList<QLabel *> labels;
        // Collects only the visible labels that have text, since hidden or empty labels can take
        // up space without drawing anything.
        for (QLabel *l : d->findChildren<QLabel *>()) {
            if (l->isVisible() && !l->text().isEmpty())
                labels.append(l);
        }
        for (QLabel *l : std::as_const(labels)) {
            // A label that wraps must be at least as tall as it needs at its current width;
            // otherwise its last lines are cut off.
            if (l->wordWrap())
                QVERIFY2(l->height() >= l->heightForWidth(l->width()), qPrintable(l->text()));
            // Rectangles are mapped into dialog coordinates, so labels sitting in different
            // containers can be compared.
            const QRect r(l->mapTo(d, QPoint()), l->size());
            for (QLabel *other : std::as_const(labels)) {
                // Pairs where one label is the other itself, or where one contains the other, are
                // skipped, because a nested label always overlaps its parent.
                if (other != l && !other->isAncestorOf(l) && !l->isAncestorOf(other))
                    QVERIFY2(!r.intersects(QRect(other->mapTo(d, QPoint()), other->size())), qPrintable(l->text() + u'|' + other->text()));
            }
        }
    }

    // A failed call leaves the dialog open with its reason, and every control works again.
    void failures_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("error"); // where: errore, azione or temperatura
        QTest::addColumn<QString>("message");
        QTest::newRow("take in charge") << "prendi" << "errore" << "Non riuscito: Guasto";
        QTest::newRow("resolve") << "risolvi" << "azione" << "Chiusura non riuscita: Guasto";
        QTest::newRow("recorded, still not back") << "segna" << "temperatura"
                                                  << "Segnata, ma l'allarme non risulta rientrato: riprova fra poco.";
    }
    void failures()
    {
        QFETCH(QString, step);
        QFETCH(QString, error);
        QFETCH(QString, message);
        Allarme a;
        QJsonObject record = a.alarm;
        const QString id = QString::number(a.alarm.value(QStringLiteral("id")).toInt());
        // Only an alarm already back within limits offers Risolvi, so the resolve row opens the
        // alarm with a rientro_log_id set.
        if (step == QLatin1String("risolvi"))
            record.insert(QStringLiteral("rientro_log_id"), 7);
        a.open(record);
        const int before = a.counter();
        if (step == QLatin1String("prendi")) {
            // Scripts one 500 reply for the take-in-charge POST; any later call would reach the
            // normal handler.
            a.app.server().script(QStringLiteral("POST"), QStringLiteral("/haccp/allarmi/%1/prendi-in-carico").arg(id), scripted(500));
            a.click(QStringLiteral("allarmePrendi"));
        } else if (step == QLatin1String("risolvi")) {
            a.app.server().script(QStringLiteral("POST"), QStringLiteral("/haccp/allarmi/%1/chiudi").arg(id), scripted(500));
            // The action is filled in first, so the failure comes from the server and not from the
            // check for an empty action.
            a.in<QPlainTextEdit>(QStringLiteral("allarmeAzione"))->setPlainText(QStringLiteral("Sbrinamento"));
            a.click(QStringLiteral("allarmeRisolvi"));
        } else {
            // The server has the reading but still lists the alarm out of range.
            devserver::DevServer::Scripted fuori = scripted(200);
            // The reply to the reread lists the original alarm unchanged, so after the reading has
            // been saved the dialog still finds the alarm open.
            fuori.body = QJsonObject{{QStringLiteral("ok"), true}, {QStringLiteral("allarmi"), QJsonArray{a.alarm}}};
            a.app.server().script(QStringLiteral("GET"), QStringLiteral("/haccp/allarmi"), fuori);
            a.segna(QStringLiteral("3"));
        }
        // Reads the message from the temperature label, or from the RigaErrore row named by the
        // error column. It returns an empty string while that widget is hidden.
        const auto shown = [&]() -> QString {
            if (error == QLatin1String("temperatura"))
                return a.erroreTemperatura();
            auto *row = a.in<RigaErrore>(error == QLatin1String("azione") ? QStringLiteral("allarmeErroreAzione") : QStringLiteral("allarmeErrore"));
            return row && row->isVisible() ? row->message() : QString();
        };
        QVERIFY(waitFor([&] { return !shown().isEmpty(); }));
        QCOMPARE(shown(), message);
        QVERIFY(shownDialog());
        QVERIFY(!a.ended);
        // After any failure, Indietro is enabled again, along with the button of the step that
        // failed.
        QVERIFY(a.in<QPushButton>(QStringLiteral("allarmeIndietro"))->isEnabled());
        if (step == QLatin1String("segna")) {
            QVERIFY(a.shows(QStringLiteral("allarmeLettura")));
            QVERIFY(a.in<QPushButton>(QStringLiteral("allarmeSegna"))->isEnabled());
        } else {
            QVERIFY(a.in<QPushButton>(step == QLatin1String("prendi") ? QStringLiteral("allarmePrendi") : QStringLiteral("allarmeRisolvi"))->isEnabled());
        }
        a.click(QStringLiteral("allarmeIndietro"));
        QVERIFY(waitFor([&] { return a.ended; }));
        // Only a recorded reading changed anything.
        QCOMPARE(a.counter(), before + (step == QLatin1String("segna") ? 1 : 0));
    }

    // The reading is posted, but reading the alarms again fails, and the error begins "Non
    // segnata: ". Leaving with Esc still raises the counter once, because the POST of the reading
    // went through.
    void segna_rereadFailing_stillCounts()
    {
        Allarme a;
        a.open();
        a.app.server().script(QStringLiteral("GET"), QStringLiteral("/haccp/allarmi"), scripted(500));
        a.in<QLineEdit>(QStringLiteral("allarmeTemperatura"))->setText(QStringLiteral("3"));
        // The reading is recorded with the Segna button here rather than with Enter, so both paths
        // are exercised.
        a.click(QStringLiteral("allarmeSegna"));
        QVERIFY(waitFor([&] { return a.erroreTemperatura().startsWith(QLatin1String("Non segnata: ")); }));
        QVERIFY(a.in<QPushButton>(QStringLiteral("allarmeSegna"))->isEnabled());
        const int before = a.counter();
        // Escape on the dialog ends the flow in the same way as Indietro.
        QTest::keyClick(shownDialog(), Qt::Key_Escape);
        QVERIFY(waitFor([&] { return a.ended; }));
        QCOMPARE(a.counter(), before + 1);
    }

    void risolvi_sendsTheActionAndProducts_data()
    {
        QTest::addColumn<bool>("products");
        QTest::newRow("two products") << true;
        QTest::newRow("none") << false;
    }
    // Two stock items are seeded before the dialog opens. After a reading of 3, Risolvi with no
    // action shows an error and sends nothing. Each chip adds its text to the action, joined by ",
    // ", with the first letter of every later chip lowercased. The POST body then carries the
    // action and, if products were chosen, the chosen products.
    void risolvi_sendsTheActionAndProducts()
    {
        QFETCH(bool, products);
        Allarme a;
        auto &stock = a.app.server().store().table(QStringLiteral("expiry_items"));
        stock.insert({{QStringLiteral("environment_id"), 1}, {QStringLiteral("product_name"), QStringLiteral("Ricotta")},
                      {QStringLiteral("batch_code"), QStringLiteral("R1")}, {QStringLiteral("expiry_date"), QStringLiteral("2025-03-09")},
                      {QStringLiteral("status"), QStringLiteral("active")}});
        stock.insert({{QStringLiteral("environment_id"), 1}, {QStringLiteral("product_name"), QStringLiteral("Burro")},
                      {QStringLiteral("batch_code"), QStringLiteral("B2")}, {QStringLiteral("expiry_date"), QStringLiteral("2025-03-10")},
                      {QStringLiteral("status"), QStringLiteral("active")}});
        a.open();
        a.segna(QStringLiteral("3"));
        QVERIFY(waitFor([&] { return a.shows(QStringLiteral("allarmeRisoluzione")); }));
        a.click(QStringLiteral("allarmeRisolvi"));
        settle();
        QCOMPARE(a.in<RigaErrore>(QStringLiteral("allarmeErroreAzione"))->message(), QStringLiteral("Serve dire cosa è stato fatto"));
        QCOMPARE(a.posts(QStringLiteral("chiudi")), 0);
        // All chips share the same object name, so they are told apart by their text.
        for (QPushButton *chip : shownDialog()->findChildren<QPushButton *>(QStringLiteral("allarmeChip"))) {
            if (chip->text() == QLatin1String("Porta chiusa bene") || chip->text() == QLatin1String("Tecnico chiamato"))
                QTest::mouseClick(chip, Qt::LeftButton);
        }
        QCOMPARE(a.in<QPlainTextEdit>(QStringLiteral("allarmeAzione"))->toPlainText(), QStringLiteral("Porta chiusa bene, tecnico chiamato"));
        QCOMPARE(a.in<QPushButton>(QStringLiteral("allarmeScegli"))->text(), QStringLiteral("Scegli"));
        if (products) {
            a.click(QStringLiteral("allarmeScegli"));
            QVERIFY(waitFor([&] {
                // The product picker is not inside the dialog, so it is found through the
                // application rather than through in().
                auto *list = a.app.visible<QListView>(QStringLiteral("selettoreLista"));
                return list && list->model()->rowCount() == 2;
            }));
            auto *list = a.app.visible<QListView>(QStringLiteral("selettoreLista"));
            // Ticks the rows through the model directly, without clicking on them.
            list->model()->setData(list->model()->index(0, 0), Qt::Checked, Qt::CheckStateRole);
            list->model()->setData(list->model()->index(1, 0), Qt::Checked, Qt::CheckStateRole);
            QTest::mouseClick(a.app.visible<QPushButton>(QStringLiteral("selettoreConferma")), Qt::LeftButton);
            // The dialog steps aside while the sheet is open.
            QVERIFY(waitFor([&] {
                // in() returns null while the dialog is hidden behind the sheet, so the poll
                // checks for null before reading the text.
                auto *scegli = a.in<QPushButton>(QStringLiteral("allarmeScegli"));
                return scegli && scegli->text() == QLatin1String("Modifica");
            }));
        }
        const int before = a.counter();
        a.click(QStringLiteral("allarmeRisolvi"));
        QVERIFY(waitFor([&] { return a.ended; }));
        // Collects the bodies that the server received for the close POST of this alarm.
        const auto sent = a.app.server().received(QStringLiteral("POST"), QStringLiteral("/haccp/allarmi/%1/chiudi").arg(a.alarm.value(QStringLiteral("id")).toInt()));
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].jsonObject().value(QStringLiteral("azione_immediata")).toString(), QStringLiteral("Porta chiusa bene, tecnico chiamato"));
        // Each product is written as "name (lotto batch)", and products are joined by "; ". With
        // no product chosen, the field is an empty string.
        QCOMPARE(sent[0].jsonObject().value(QStringLiteral("prodotti_coinvolti")).toString(),
                 products ? QStringLiteral("Ricotta (lotto R1); Burro (lotto B2)") : QString());
        QCOMPARE(a.counter(), before + 1);
        QCOMPARE(a.app.snack(), QStringLiteral("Allarme aggiornato"));
    }

    // A write that ends after the dialog was dismissed still reloads the lists that show the alarm.
    void writeEndingAfterTheDialogWent_stillCounts_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<int>("bumps"); // the reading made before counts once too
        QTest::newRow("resolve after a reading") << "chiudi" << 2;
        QTest::newRow("take in charge") << "prendi-in-carico" << 1;
    }
    // A write is scripted to succeed after 400 ms. The dialog is dismissed while the write is
    // still running, and the counter must still catch up afterwards, without any snack. In the
    // resolve row, the reading made earlier adds its own bump, which is why two bumps are
    // expected.
    void writeEndingAfterTheDialogWent_stillCounts()
    {
        QFETCH(QString, step);
        QFETCH(int, bumps);
        Allarme a;
        a.open();
        const int before = a.counter();
        if (step == QLatin1String("chiudi")) {
            a.segna(QStringLiteral("3"));
            QVERIFY(waitFor([&] { return a.shows(QStringLiteral("allarmeRisoluzione")); }));
            a.in<QPlainTextEdit>(QStringLiteral("allarmeAzione"))->setPlainText(QStringLiteral("Sbrinamento"));
        }
        const QString path = QStringLiteral("/haccp/allarmi/%1/%2").arg(a.alarm.value(QStringLiteral("id")).toInt()).arg(step);
        a.app.server().script(QStringLiteral("POST"), path, scripted(200, 400));
        a.click(step == QLatin1String("chiudi") ? QStringLiteral("allarmeRisolvi") : QStringLiteral("allarmePrendi"));
        // Indietro is disabled while the write is running, so the test dismisses the dialog with
        // reject() directly.
        QVERIFY(!a.in<QPushButton>(QStringLiteral("allarmeIndietro"))->isEnabled());
        shownDialog()->reject();
        QVERIFY(waitFor([&] { return a.ended; }));
        // The counter rises only once the delayed reply has arrived, after the dialog has already
        // ended.
        QVERIFY(waitFor([&] { return a.counter() == before + bumps; }));
        QVERIFY(a.app.snack().isEmpty());
    }

    // The reading is recorded; the dialog goes while the open alarms are read again.
    void segna_rereadEndingAfterTheDialogWent()
    {
        Allarme a;
        a.open();
        const int before = a.counter();
        // The reply to the reread is held until released, listing the alarm as still open.
        devserver::DevServer::Scripted held = scripted(200, -1);
        held.body = QJsonObject{{QStringLiteral("ok"), true}, {QStringLiteral("allarmi"), QJsonArray{a.alarm}}};
        a.app.server().script(QStringLiteral("GET"), QStringLiteral("/haccp/allarmi"), held);
        const qsizetype reads = a.app.requests(QStringLiteral("GET"), QStringLiteral("/haccp/allarmi"));
        a.segna(QStringLiteral("3"));
        // Waits for exactly one more GET, which shows that the reading has been saved and that the
        // reread has started.
        QVERIFY(waitFor([&] { return a.app.requests(QStringLiteral("GET"), QStringLiteral("/haccp/allarmi")) == reads + 1; }));
        shownDialog()->reject();
        QVERIFY(waitFor([&] { return a.ended; }));
        // The saved reading raises the counter once when the dialog ends, before the held reply
        // arrives.
        QCOMPARE(a.counter(), before + 1);
        // The late answer finds the dialog gone and touches nothing of it.
        a.app.server().releaseHeld();
        // Awaits one more read of the alarms, giving the released reply time to be processed
        // before the checks that follow.
        await(a.app.haccp().allarmi());
        QCOMPARE(a.counter(), before + 1);
        QVERIFY(a.app.snack().isEmpty());
    }

    // Esc while the reading is being saved: once the server has it, the lists still reload, once.
    void segna_saveEndingAfterTheDialogWent_stillCounts()
    {
        Allarme a;
        a.open();
        const QString path = QStringLiteral("/haccp/temperature-logs");
        devserver::DevServer::Scripted held = scripted(200, -1);
        // The held reply to the reading's POST returns a log within range.
        held.body = QJsonObject{{QStringLiteral("log"), QJsonObject{{QStringLiteral("id"), 50}, {QStringLiteral("point_id"), 1},
                                                                   {QStringLiteral("temperature"), 3}, {QStringLiteral("in_range"), true},
                                                                   {QStringLiteral("log_date"), QStringLiteral("2025-03-05")},
                                                                   {QStringLiteral("log_time"), QStringLiteral("10:00:00")}}}};
        a.app.server().script(QStringLiteral("POST"), path, held);
        const int before = a.counter();
        a.segna(QStringLiteral("3"));
        // Waits until the POST has actually reached the server, so the Escape below comes while
        // the save is still pending.
        QVERIFY(waitFor([&] { return a.app.requests(QStringLiteral("POST"), path) == 1; }));
        QTest::keyClick(shownDialog(), Qt::Key_Escape);
        QVERIFY(waitFor([&] { return a.ended; }));
        // Nothing counts while the save is unanswered, even though the dialog has ended.
        QCOMPARE(a.counter(), before);
        a.app.server().releaseHeld();
        QVERIFY(waitFor([&] { return a.counter() == before + 1; }));
        // Settles and checks again, to show that the late save raises the counter exactly once and
        // not twice.
        settle();
        QCOMPARE(a.counter(), before + 1);
        QVERIFY(a.app.snack().isEmpty());
    }

    // Opened on an alarm already back within limits, the resolution shows at once: its buttons
    // keep room for their padding around the whole text.
    void returnedAlarm_buttonsShowTheirWholeText()
    {
        Allarme a;
        QJsonObject record = a.alarm;
        record.insert(QStringLiteral("rientro_log_id"), 7);
        a.open(record);
        QVERIFY(a.shows(QStringLiteral("allarmeRisoluzione")));
        // The five chips plus Scegli make six buttons.
        QList<QPushButton *> buttons = shownDialog()->findChildren<QPushButton *>(QStringLiteral("allarmeChip"));
        buttons.append(a.in<QPushButton>(QStringLiteral("allarmeScegli")));
        QCOMPARE(buttons.size(), 6);
        for (QPushButton *b : std::as_const(buttons)) {
            const int icon = b->icon().isNull() ? 0 : b->iconSize().width();
            // Each button must be at least as wide as its text, plus its icon, plus 24 px of
            // padding. For example, a 100 px text with no icon needs a width of at least 124.
            QVERIFY2(b->width() >= b->fontMetrics().horizontalAdvance(b->text()) + icon + 24, qPrintable(b->text()));
        }
        // The dialog grows with them: everything fits without scrolling.
        auto *scroll = shownDialog()->findChild<QScrollArea *>();
        // A vertical scroll range of zero means that the content fits without scrolling.
        QVERIFY(waitFor([&] { return scroll->verticalScrollBar()->maximum() == 0; }));
    }

    // The products are chosen on a sheet over the application's window, with its room; back in
    // the dialog everything fits without a scroll bar and "Risolvi" keeps its margin.
    void productPicker_opensOverTheWindow_dialogComesBackWhole()
    {
        Allarme a;
        auto &stock = a.app.server().store().table(QStringLiteral("expiry_items"));
        // Five long product names, so the list and the sheet need real room.
        for (const QString &name : {QStringLiteral("Mozzarella di bufala campana"), QStringLiteral("Ricotta fresca di pecora"),
                                    QStringLiteral("Burro di panna centrifugata"), QStringLiteral("Prosciutto cotto alta qualità"),
                                    QStringLiteral("Salmone affumicato norvegese")})
            stock.insert({{QStringLiteral("environment_id"), 1}, {QStringLiteral("product_name"), name},
                          {QStringLiteral("batch_code"), QStringLiteral("L1")}, {QStringLiteral("expiry_date"), QStringLiteral("2025-03-09")},
                          {QStringLiteral("status"), QStringLiteral("active")}});
        QJsonObject record = a.alarm;
        record.insert(QStringLiteral("rientro_log_id"), 7);
        a.open(record);
        QDialog *dialog = shownDialog();
        a.click(QStringLiteral("allarmeScegli"));
        QListView *list = nullptr;
        QVERIFY(waitFor([&] {
            list = a.app.visible<QListView>(QStringLiteral("selettoreLista"));
            return list && list->isVisible() && list->model()->rowCount() == 5;
        }));
        // Finds the sheet that holds the list, then checks that it belongs to the application's
        // main window.
        BottomSheet *sheet = BottomSheet::of(list);
        QVERIFY(sheet);
        QCOMPARE(sheet->window(), a.app.window.window());
        // The dialog hides while the sheet is open, which is why in() returns null during this
        // phase.
        QVERIFY(!dialog->isVisible());
        const QRect window(a.app.window.mapToGlobal(QPoint(0, 0)), a.app.window.size());
        const QRect content(sheet->content()->mapToGlobal(QPoint(0, 0)), sheet->content()->size());
        // The sheet's content lies inside the window and is wider than the dialog, so it uses the
        // window's room.
        QVERIFY(window.contains(content));
        QVERIFY(content.width() > dialog->width());
        // The list may take at most 45% of the window's height, with 1 px allowed for rounding.
        // For an 800 px window, that is 360 + 1.
        QVERIFY(list->height() <= a.app.window.height() * 45 / 100 + 1);
        for (int row = 0; row < 5; ++row)
            list->model()->setData(list->model()->index(row, 0), Qt::Checked, Qt::CheckStateRole);
        QTest::mouseClick(a.app.visible<QPushButton>(QStringLiteral("selettoreConferma")), Qt::LeftButton);
        // The same dialog object comes back once the sheet closes; it is not rebuilt.
        QVERIFY(waitFor([&] { return shownDialog() == dialog; }));
        QVERIFY(waitFor([&] { return a.in<QPushButton>(QStringLiteral("allarmeScegli"))->text() == QLatin1String("Modifica"); }));
        settle();
        auto *scroll = dialog->findChild<QScrollArea *>();
        QVERIFY(waitFor([&] { return scroll->verticalScrollBar()->maximum() == 0; }));
        QVERIFY(!scroll->verticalScrollBar()->isVisible());
        auto *risolvi = a.in<QPushButton>(QStringLiteral("allarmeRisolvi"));
        const QRect r(risolvi->mapTo(dialog, QPoint(0, 0)), risolvi->size());
        // QRect::bottom() is top + height - 1, hence the + 1. The gap between Risolvi and the
        // dialog's bottom edge must be at least 12 px.
        QVERIFY2(dialog->height() - (r.bottom() + 1) >= 12, qPrintable(QStringLiteral("%1 of %2").arg(r.bottom()).arg(dialog->height())));
    }

    // A manager's instructions include the second step, resolving the alarm here. "Correggi
    // limiti" ends the dialog and moves the router to /config, with no snack.
    void correggiLimiti_goesToTheConfiguration()
    {
        Allarme a;
        a.open();
        QVERIFY(a.in<QLabel>(QStringLiteral("allarmeComeSiChiudeTesto"))->text().contains(QLatin1String("2. Poi lo risolvi qui")));
        a.click(QStringLiteral("allarmeCorreggiLimiti"));
        QVERIFY(waitFor([&] { return a.ended; }));
        QVERIFY(waitFor([&] { return a.app.router().path() == QLatin1String("/config"); }));
        QVERIFY(a.app.snack().isEmpty());
    }

    // An id that is not a number makes gestisciAllarme return without showing any dialog.
    void unreadableId_opensNothing()
    {
        Allarme a;
        QJsonObject record = a.alarm;
        record.insert(QStringLiteral("id"), QStringLiteral("x1"));
        // The coroutine is started by hand because open() would wait for a dialog that never
        // appears.
        spawn([](Allarme *self, QJsonObject r) -> QCoro::Task<> {
            co_await gestisciAllarme(self->app.app, self->app.scope(), r);
            self->ended = true;
        }(&a, record));
        QVERIFY(waitFor([&] { return a.ended; }));
        QVERIFY(!shownDialog());
    }
};

// QTEST_MAIN creates the application that these widget tests need and runs every private slot,
// feeding each one the rows from its _data slot.
QTEST_MAIN(GestisciAllarmeTest)
#include "tst_gestisci_allarme.moc"
