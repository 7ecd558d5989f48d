#include "core/state/state_scope.h"
#include "core/utils/async.h"
#include "support/standin_app.h"
#include "widgets/arretrati.h"
#include "widgets/app_snack.h"
#include "widgets/bottom_sheet.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

using namespace haccp;
using namespace haccp::test;

namespace {

// Receives the ids marked as not done together with the reason and an optional note.
const QString kNonFatte = QStringLiteral("/haccp/attivita/non-fatte");
// Receives one closing per day, with that day in its data field.
const QString kGiornoChiuso = QStringLiteral("/haccp/attivita/giorno-chiuso");

// The id may be a number or a string, so tests can give ids that the sheet must refuse.
QJsonObject item(const QJsonValue &id, const QString &due, const QString &title = QStringLiteral("Pulizia"))
{
    return {{QStringLiteral("id"), id}, {QStringLiteral("due_date"), due}, {QStringLiteral("template_title"), title}};
}

// A venue whose cleaning and fridge were not done on Monday 3, Tuesday 4 and Wednesday 5 March
// 2025; it is Thursday 6 March.
struct Venue {
    StandInApp app;
    RiquadroArretrati *box = nullptr;
    QList<QJsonObject> overdue;

    Venue()
    {
        // Seeding happens with the clock at 08:00 on Monday 3 March and the list is read at 10:00
        // on Thursday 6 March, which gives the three missed days in the comment above.
        setNow(app.api, QDate(2025, 3, 3), QTime(8, 0));
        seedDailyVenue(app.haccp());
        setNow(app.api, QDate(2025, 3, 6), QTime(10, 0));
        // Spins the event loop until the agenda arrives.
        overdue = await(app.haccp().agendaAttivita()).ritardi;
        box = new RiquadroArretrati(&app.window);
        box->setItems(overdue);
        box->resize(420, 400);
        box->show();
    }

    // The overdue items of one task, by title.
    QList<QJsonObject> of(const QString &title) const
    {
        QList<QJsonObject> out;
        for (const QJsonObject &o : overdue) {
            if (RiquadroArretrati::titoloDi(o) == title)
                out.append(o);
        }
        return out;
    }

    QWidget *open(const QString &title, QList<QJsonObject> items = {})
    {
        // An empty list means every overdue item with that title.
        if (items.isEmpty())
            items = of(title);
        // Spawned so the test can drive the sheet while it is open; the sheet is returned only if
        // it is visible.
        spawn(apriGestioneArretrati(box, app.scope(), title, items));
        settle();
        return app.visible(QStringLiteral("gestioneArretrati"));
    }
    QPushButton *button(const QString &name) const { return app.visible<QPushButton>(name); }
    void click(const QString &name) const { QTest::mouseClick(button(name), Qt::LeftButton); }
    [[nodiscard]] QString error() const
    {
        auto *row = app.visible<RigaErrore>(QStringLiteral("arretratiErrore"));
        return row ? row->message() : QString();
    }
    // Presses the button and waits until the sheet is no longer busy.
    void press() const
    {
        click(QStringLiteral("arretratiSegna"));
        // On success the sheet closes and the button is gone, so a missing button also ends the
        // wait.
        waitFor([this] {
            auto *b = button(QStringLiteral("arretratiSegna"));
            return !b || b->isEnabled();
        });
        settle();
    }
    [[nodiscard]] bool sheetOpen() const { return app.visible(QStringLiteral("gestioneArretrati")) != nullptr; }
};

} // namespace

class TestArretrati : public QObject {
    Q_OBJECT

private slots:
    void daysOfAGroup_data();
    void daysOfAGroup();
    void titleFallsBack();
    void boxGroupsByTitleInOrder();
    void sheetOffersOnlyReadableIdsAndValidates();
    void closedVenueSendsOneClosingPerDay_data();
    void closedVenueSendsOneClosingPerDay();
    void failedClosingNamesTheDayAndRetriesOnlyIt();
    void dismissAfterPartialSaveStillReloads();
    void sheetAsksBeforeDroppingWhatWasChosen_data();
    void sheetAsksBeforeDroppingWhatWasChosen();
};

// giorniDi writes dates as dd/MM and keeps text that is not a date as it is. For more than six
// days it shows +N and then the last six: eight days give "+2, 03/03 … 08/03".
void TestArretrati::daysOfAGroup_data()
{
    QTest::addColumn<QStringList>("due");
    QTest::addColumn<QString>("shown");
    QTest::newRow("one") << QStringList{QStringLiteral("2025-03-05")} << QStringLiteral("05/03");
    QTest::newRow("date-time and short text") << QStringList{QStringLiteral("2025-03-05T10:00:00Z"), QStringLiteral("ieri")}
                                              << QStringLiteral("05/03, ieri");
    QStringList eight;
    // arg with width 2 and fill '0' gives 2025-03-01 through 2025-03-08.
    for (int d = 1; d <= 8; ++d)
        eight.append(QStringLiteral("2025-03-%1").arg(d, 2, 10, QLatin1Char('0')));
    QTest::newRow("eight: last six") << eight << QStringLiteral("+2, 03/03, 04/03, 05/03, 06/03, 07/03, 08/03");
    QTest::newRow("six: all") << eight.mid(0, 6) << QStringLiteral("01/03, 02/03, 03/03, 04/03, 05/03, 06/03");
}

void TestArretrati::daysOfAGroup()
{
    QFETCH(QStringList, due);
    QFETCH(QString, shown);
    QList<QJsonObject> items;
    for (const QString &d : due)
        items.append(item(1, d));
    QCOMPARE(RiquadroArretrati::giorniDi(items), shown);
}

void TestArretrati::titleFallsBack()
{
    // template_title wins over title_snapshot, and with neither present the title falls back to
    // "Attività".
    QCOMPARE(RiquadroArretrati::titoloDi({{QStringLiteral("title_snapshot"), QStringLiteral("Frigo")}}), QStringLiteral("Frigo"));
    QCOMPARE(RiquadroArretrati::titoloDi({{QStringLiteral("template_title"), QStringLiteral("Cucina")},
                                          {QStringLiteral("title_snapshot"), QStringLiteral("Frigo")}}),
             QStringLiteral("Cucina"));
    QCOMPARE(RiquadroArretrati::titoloDi({}), QStringLiteral("Attività"));
}

void TestArretrati::boxGroupsByTitleInOrder()
{
    StandInApp app;
    auto *box = new RiquadroArretrati(&app.window);
    box->setItems({});
    // With no items the box stays hidden.
    QVERIFY(!box->isVisibleTo(&app.window));
    box->setItems({item(1, QStringLiteral("2025-03-03"), QStringLiteral("B")), item(2, QStringLiteral("2025-03-03"), QStringLiteral("A")),
                   item(3, QStringLiteral("2025-03-04"), QStringLiteral("B"))});
    box->show();
    settle();
    QCOMPARE(box->findChild<QLabel *>(QStringLiteral("arretratiIntestazione"))->text(),
             QStringLiteral("3 attività non fatte nei giorni scorsi"));
    QStringList rows;
    for (auto *days : box->findChildren<QLabel *>(QStringLiteral("arretratiGruppoGiorni")))
        rows.append(days->text());
    // Groups follow the first appearance of each title: B, which merges items 1 and 3, comes
    // before A.
    QCOMPARE(rows, (QStringList{QStringLiteral("non fatta il 03/03, 04/03"), QStringLiteral("non fatta il 03/03")}));
    box->setItems({item(1, QStringLiteral("2025-03-03"))});
    // Flushes pending DeferredDelete events before the lookup, so widgets queued for deletion are
    // no longer children.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // One item gives the singular wording.
    QCOMPARE(box->findChild<QLabel *>(QStringLiteral("arretratiIntestazione"))->text(),
             QStringLiteral("1 attività non fatta nei giorni scorsi"));
}

void TestArretrati::sheetOffersOnlyReadableIdsAndValidates()
{
    Venue v;
    // Only 7 (a number) and "9" (a numeric string) get day buttons; "x" gets none, hence the count
    // of 2 on the main button.
    QVERIFY(v.open(QStringLiteral("Pulizia"), {item(7, QStringLiteral("2025-03-03")), item(QStringLiteral("x"), QStringLiteral("2025-03-04")),
                                                item(QStringLiteral("9"), QStringLiteral("2025-03-05"))}));
    QVERIFY(v.button(QStringLiteral("arretratiGiorno_7")));
    QVERIFY(v.button(QStringLiteral("arretratiGiorno_9")));
    QCOMPARE(v.button(QStringLiteral("arretratiGiorno_7"))->text(), QStringLiteral("lun 3/03"));
    QCOMPARE(v.button(QStringLiteral("arretratiSegna"))->text(), QStringLiteral("Segna come non fatte (2)"));

    // Clicking a day deselects it: one day left gives the singular label, and none left gives the
    // first error.
    v.click(QStringLiteral("arretratiGiorno_7"));
    QCOMPARE(v.button(QStringLiteral("arretratiSegna"))->text(), QStringLiteral("Segna come non fatta"));
    v.click(QStringLiteral("arretratiGiorno_9"));
    v.press();
    QCOMPARE(v.error(), QStringLiteral("Scegli almeno un giorno"));
    v.click(QStringLiteral("arretratiGiorno_9"));
    // Validation runs in order: days first, then the reason, then the note for «Altro».
    v.press();
    QCOMPARE(v.error(), QStringLiteral("Scegli il motivo"));
    QVERIFY(!v.app.visible(QStringLiteral("arretratiGiornoIntero")));
    v.click(QStringLiteral("arretratiMotivo_altro"));
    v.app.visible<QPlainTextEdit>(QStringLiteral("arretratiNota"))->setPlainText(QStringLiteral(" ok "));
    // The test expects even the note " ok " to be refused with «Altro».
    v.press();
    QCOMPARE(v.error(), QStringLiteral("Con «Altro» scrivi il motivo nella nota"));
    // None of the refused attempts sent a request.
    QCOMPARE(v.app.requests(QStringLiteral("POST"), kNonFatte), 0);
    v.click(QStringLiteral("arretratiMotivo_chiuso"));
    // The whole-day checkbox appears only once the reason is «chiuso».
    QVERIFY(v.app.visible(QStringLiteral("arretratiGiornoIntero")));
}

void TestArretrati::closedVenueSendsOneClosingPerDay_data()
{
    // Monday's two items share one day, so a whole-day closing sends one closing request and "this
    // task only" sends none.
    QTest::addColumn<bool>("wholeDay");
    QTest::addColumn<int>("closings");
    QTest::newRow("whole day") << true << 1;
    QTest::newRow("this task only") << false << 0;
}

void TestArretrati::closedVenueSendsOneClosingPerDay()
{
    QFETCH(bool, wholeDay);
    QFETCH(int, closings);
    Venue v;
    // The cleaning and the fridge of Monday: two items of the same day.
    QList<QJsonObject> monday;
    for (const QJsonObject &o : v.overdue) {
        if (o.value(QStringLiteral("due_date")).toString() == QLatin1String("2025-03-03") && monday.size() < 2)
            monday.append(o);
    }
    QCOMPARE(monday.size(), 2);
    QVERIFY(v.open(QStringLiteral("Lunedì"), monday));
    // Read first so the check further down can see the refresh counter go up exactly once.
    const int before = v.app.scope().attivitaRefresh().value();
    v.click(QStringLiteral("arretratiMotivo_chiuso"));
    if (!wholeDay)
        v.app.visible<QCheckBox>(QStringLiteral("arretratiGiornoIntero"))->setChecked(false);
    v.press();
    QVERIFY(waitFor([&] { return !v.sheetOpen(); }));
    QCOMPARE(v.app.requests(QStringLiteral("POST"), kNonFatte), 1);
    QCOMPARE(v.app.requests(QStringLiteral("POST"), kGiornoChiuso), closings);
    const QJsonObject sent = v.app.server().received(QStringLiteral("POST"), kNonFatte).first().jsonObject();
    QCOMPARE(sent.value(QStringLiteral("motivo")).toString(), QStringLiteral("chiuso"));
    // Both ids travel in one request, and no nota key is sent when no note was typed.
    QCOMPARE(sent.value(QStringLiteral("ids")).toArray().size(), 2);
    QVERIFY(!sent.contains(QStringLiteral("nota")));
    QVERIFY(waitFor([&] { return !v.app.snack().isEmpty(); }));
    QCOMPARE(v.app.snack(), QStringLiteral("Segnate come non fatte: escono dai ritardi, restano nel registro"));
    QCOMPARE(v.app.scope().attivitaRefresh().value(), before + 1);
    // The marked ones leave the overdue list.
    const auto left = await(v.app.haccp().agendaAttivita()).ritardi;
    // With the whole day closed, one more item leaves the list besides the two marked: the list
    // shrinks by 3 instead of 2.
    QCOMPARE(left.size(), v.overdue.size() - (wholeDay ? 3 : 2));
}

void TestArretrati::failedClosingNamesTheDayAndRetriesOnlyIt()
{
    Venue v;
    const QList<QJsonObject> cleaning = v.of(QStringLiteral("Pulizia cucina"));
    QCOMPARE(cleaning.size(), 3);
    // Only Monday and Tuesday are offered, so the sheet sends two day closings.
    QVERIFY(v.open(QStringLiteral("Pulizia cucina"), cleaning.mid(0, 2)));
    // The first day-closing request fails with status 500 and this error; later ones go through.
    devserver::DevServer::Scripted failing;
    failing.status = 500;
    failing.body = QJsonObject{{QStringLiteral("error"), QStringLiteral("Archivio non raggiungibile")}};
    failing.times = 1;
    v.app.server().script(QStringLiteral("POST"), kGiornoChiuso, failing);

    v.click(QStringLiteral("arretratiMotivo_chiuso"));
    v.press();
    QVERIFY(v.sheetOpen());
    // Monday's closing failed and Tuesday's was saved, which is the one already marked day that
    // the message counts.
    QCOMPARE(v.error(), QStringLiteral("I giorni di questa attività sono segnati come non fatti, ma la chiusura del locale del 3/03 "
                                       "non è stata salvata (un giorno chiuso già segnato): Archivio non raggiungibile. "
                                       "Riprova: quello già salvato non si ripete."));
    // Once the marks are saved every day stays chosen and fixed, the failed one included, so the
    // sheet cannot close with success while that day's closing was never sent.
    for (const QJsonObject &o : cleaning.mid(0, 2)) {
        QPushButton *day = v.button(QStringLiteral("arretratiGiorno_%1").arg(o.value(QStringLiteral("id")).toInteger()));
        QVERIFY(!day->isEnabled());
        QTest::mouseClick(day, Qt::LeftButton);
        QVERIFY(day->isChecked());
    }
    QVERIFY(!v.button(QStringLiteral("arretratiMotivo_altro"))->isEnabled());

    // Cleared so the counts below show only the retry: no new marks and exactly one closing, for
    // Monday.
    v.app.server().clearReceived();
    v.press();
    QVERIFY(waitFor([&] { return !v.sheetOpen(); }));
    QCOMPARE(v.app.requests(QStringLiteral("POST"), kNonFatte), 0);
    const auto closings = v.app.server().received(QStringLiteral("POST"), kGiornoChiuso);
    QCOMPARE(closings.size(), 1);
    QCOMPARE(closings.first().jsonObject().value(QStringLiteral("data")).toString(), QStringLiteral("2025-03-03"));
}

void TestArretrati::dismissAfterPartialSaveStillReloads()
{
    Venue v;
    QVERIFY(v.open(QStringLiteral("Pulizia cucina")));
    devserver::DevServer::Scripted failing;
    failing.status = 500;
    // With times left as it is, each of the three closings fails, as the error's list of days
    // shows.
    v.app.server().script(QStringLiteral("POST"), kGiornoChiuso, failing);
    const int before = v.app.scope().attivitaRefresh().value();
    v.click(QStringLiteral("arretratiMotivo_chiuso"));
    v.press();
    QVERIFY(v.error().contains(QStringLiteral("dei giorni 3/03, 4/03, 5/03 non è stata salvata: ")));
    // The list is not refreshed while the sheet stays open after a partial save.
    QCOMPARE(v.app.scope().attivitaRefresh().value(), before);
    QTest::keyClick(v.app.visible(QStringLiteral("bottomSheet")), Qt::Key_Escape);
    // The closing of the venue is still unsaved: leaving is asked first.
    QVERIFY(waitFor([&] { return v.button(QStringLiteral("confermaOk")) != nullptr; }));
    v.click(QStringLiteral("confermaOk"));
    QVERIFY(waitFor([&] { return !v.sheetOpen(); }));
    settle();
    // Leaving after the partial save refreshes the list once and shows no success snack.
    QCOMPARE(v.app.scope().attivitaRefresh().value(), before + 1);
    QVERIFY(v.app.snack().isEmpty());
}

// A reason, a note or a change of days is not dropped by Escape or a tap outside without a
// question; the sheet as it opened closes at once.
void TestArretrati::sheetAsksBeforeDroppingWhatWasChosen_data()
{
    QTest::addColumn<QString>("chip");
    QTest::addColumn<QString>("nota");
    QTest::addColumn<bool>("asks");
    QTest::newRow("untouched") << QString() << QString() << false;
    // A note of blanks counts as untouched.
    QTest::newRow("blanks in the note") << QString() << QStringLiteral("   ") << false;
    QTest::newRow("a reason") << QStringLiteral("arretratiMotivo_dimenticata") << QString() << true;
    QTest::newRow("a note") << QString() << QStringLiteral("Chiuso per ferie") << true;
    // Deselecting one day counts as a change, just as picking a reason does.
    QTest::newRow("a day left out") << QStringLiteral("arretratiGiorno") << QString() << true;
}

void TestArretrati::sheetAsksBeforeDroppingWhatWasChosen()
{
    QFETCH(QString, chip);
    QFETCH(QString, nota);
    QFETCH(bool, asks);
    Venue v;
    QApplication::setActiveWindow(&v.app.window);
    const QList<QJsonObject> cleaning = v.of(QStringLiteral("Pulizia cucina"));
    QVERIFY(v.open(QStringLiteral("Pulizia cucina"), cleaning));
    if (chip == QLatin1String("arretratiGiorno"))
        chip += QStringLiteral("_%1").arg(cleaning.first().value(QStringLiteral("id")).toInteger());
    if (!chip.isEmpty())
        v.click(chip);
    auto *note = v.app.visible<QPlainTextEdit>(QStringLiteral("arretratiNota"));
    // Escape is sent from the note, so it goes through the sheet's own key handling.
    note->setFocus();
    QTest::keyClicks(note, nota);
    QTest::keyClick(note, Qt::Key_Escape);
    settle();
    if (!asks) {
        QVERIFY(waitFor([&] { return !v.sheetOpen(); }));
        QVERIFY(!v.button(QStringLiteral("confermaOk")));
        return;
    }
    QVERIFY(waitFor([&] { return v.button(QStringLiteral("confermaAnnulla")) != nullptr; }));
    QCOMPARE(v.app.visible<QLabel>(QStringLiteral("confermaTitolo"))->text(), QStringLiteral("Uscire senza salvare?"));
    // "Resta" keeps the sheet with what was chosen and typed.
    v.click(QStringLiteral("confermaAnnulla"));
    QVERIFY(waitFor([&] { return v.app.window.findChildren<QDialog *>(QStringLiteral("confermaDialog")).isEmpty(); }));
    QVERIFY(v.sheetOpen());
    QCOMPARE(note->toPlainText(), nota);
    if (!chip.isEmpty())
        QCOMPARE(v.button(chip)->isChecked(), chip.startsWith(QLatin1String("arretratiMotivo")));
    // A tap outside asks too; leaving sends nothing.
    BottomSheet::of(note)->dismiss();
    QVERIFY(waitFor([&] { return v.button(QStringLiteral("confermaOk")) != nullptr; }));
    v.click(QStringLiteral("confermaOk"));
    QVERIFY(waitFor([&] { return !v.sheetOpen(); }));
    QCOMPARE(v.app.requests(QStringLiteral("POST"), kNonFatte), 0);
}

QTEST_MAIN(TestArretrati)
#include "tst_arretrati.moc"
