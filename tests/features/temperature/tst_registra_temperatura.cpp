/*
 * Drives the quick temperature-recording sheet through its widgets. Each test builds a Sheet,
 * which fixes the clock, seeds a venue and opens the temperature page. The test then opens the
 * sheet for one or more points and clicks, types and presses keys on it. Assertions read the
 * visible labels, the value field, the POST bodies received at kLogs, the snack and the saved
 * counter fed by the sheet's callback. Server scripts make saves and photo uploads fail or lag,
 * which covers retries, dismissal mid-save and uploads. The field helpers reach their widgets
 * through form(), so they work only after open has shown the sheet.
 */
#include "core/platform/image_picker.h"
#include "core/state/state_scope.h"
#include "core/utils/async.h"
#include "features/temperature/temperature_screen.h"
#include "temperature_test_helpers.h"
#include "widgets/bottom_sheet.h"
#include "widgets/photo_field.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QJsonDocument>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QToolButton>

using namespace haccp;
using namespace haccp::test;

namespace {

// Test fixture holding the app and the seeded venue; saved counts calls of the sheet's save
// callback, so a test can tell a completed save from one that failed or was dismissed.
struct Sheet {
    StandInApp app;
    DailyVenue venue;
    int saved = 0;

    // The clock is fixed before seeding and routing, so the seeded data and the page share the
    // same "now"; settle then lets the navigation's queued work run before any test opens the
    // sheet.
    Sheet()
    {
        setNow(app.api, QDate(2025, 3, 5), QTime(10, 0));
        venue = seedDailyVenue(app.haccp());
        app.router().go(QStringLiteral("/temperature"));
        settle();
    }

    // Null whenever no visible quickAddForm exists, which the tests read as "the sheet has
    // closed".
    QWidget *form() const { return app.visible(QStringLiteral("quickAddForm")); }

    // Resolves each id to its TemperaturePoint and launches the sheet over the temperature page,
    // then waits until the form is visible. One id opens on that point, titled after it; several
    // leave the choice to the combo with a generic title.
    void open(const QList<qint64> &ids)
    {
        QList<TemperaturePoint> points;
        for (qint64 id : ids)
            points.append(pointById(app, id));
        QWidget *where = app.visible(QStringLiteral("TemperatureScreen"));
        // The callback only increments saved, so saved equals the number of saves the sheet
        // reported as done.
        spawn(apriRegistrazioneTemperatura(where, app.scope(), points, [this] { ++saved; }));
        waitFor([this] { return form() != nullptr; });
        settle();
    }

    // Named lookup inside the current form; returns null once the sheet has closed.
    template<typename T>
    T *get(const QString &name) const
    {
        return form() ? form()->findChild<T *>(name) : nullptr;
    }
    // A label that exists but is hidden reads as empty, so a hidden error label counts as "no
    // error"; visibility is judged relative to the form, not the screen.
    QString label(const QString &name) const
    {
        auto *l = get<QLabel>(name);
        return l && l->isVisibleTo(form()) ? l->text() : QString();
    }
    // Emitting activated besides setting the index mimics a user's pick, since setCurrentIndex
    // alone does not emit activated in Qt; the sheet's reactions, such as filling "-" for a
    // freezer or clearing the point error, are reached this way.
    void choose(qint64 id)
    {
        auto *combo = get<QComboBox>(QStringLiteral("quickPunto"));
        const int index = combo->findData(id);
        combo->setCurrentIndex(index);
        emit combo->activated(index);
    }
    // setText replaces the whole text, the prefilled "-" included, unlike keyClicks used
    // elsewhere, which types after it.
    void type(const QString &text) { get<QLineEdit>(QStringLiteral("quickValore"))->setText(text); }
    void registra() { QTest::mouseClick(get<QPushButton>(QStringLiteral("quickRegistra")), Qt::LeftButton); }
    // Zero means nothing was saved, even if the form has closed.
    [[nodiscard]] qsizetype posts() { return app.requests(QStringLiteral("POST"), kLogs); }
    // Takes the last received body, so call it only once posts() is at least 1.
    [[nodiscard]] QJsonObject lastBody()
    {
        return app.api.server().received(QStringLiteral("POST"), kLogs).last().jsonObject();
    }
};

} // namespace

// Each private slot is a test; a slot ending in _data gives rows to the test of the same name,
// which runs once per row.
class TestRegistraTemperatura : public QObject {
    Q_OBJECT

private slots:
    // Each row gives whether a point is picked, the value typed, and the expected point and value
    // error texts, empty meaning no error shown; "letters" and "sign only" get the same message as
    // an empty field.
    void validation_data()
    {
        QTest::addColumn<bool>("choosePoint");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("pointError");
        QTest::addColumn<QString>("valueError");
        const QString scegli = QStringLiteral("Scegli dove hai misurato");
        const QString scrivi = QStringLiteral("Scrivi la temperatura, per esempio 4 o -18");
        QTest::newRow("nothing") << false << "" << scegli << scrivi;
        QTest::newRow("no point") << false << "3" << scegli << "";
        QTest::newRow("no value") << true << "" << "" << scrivi;
        QTest::newRow("letters") << true << "quattro" << "" << scrivi;
        QTest::newRow("sign only") << true << "-" << "" << scrivi;
    }
    // Whatever the row, nothing is posted and the form stays; afterwards a key in the value and a
    // new pick must clear both errors.
    void validation()
    {
        QFETCH(bool, choosePoint);
        QFETCH(QString, value);
        QFETCH(QString, pointError);
        QFETCH(QString, valueError);
        Sheet s;
        s.open({s.venue.fridge, s.venue.freezer});
        // With several points the title stays generic, unlike the single-point title checked in a
        // later test.
        QCOMPARE(s.label(QStringLiteral("quickTitolo")), QStringLiteral("Registra temperatura"));
        if (choosePoint)
            s.choose(s.venue.fridge);
        s.type(value);
        s.registra();
        settle();
        QCOMPARE(s.label(QStringLiteral("quickPuntoErrore")), pointError);
        QCOMPARE(s.label(QStringLiteral("quickValoreErrore")), valueError);
        QCOMPARE(s.posts(), 0);
        QVERIFY(s.form());
        // Typing clears the value error; choosing a point clears the point error.
        QTest::keyClick(s.get<QLineEdit>(QStringLiteral("quickValore")), Qt::Key_1);
        s.choose(s.venue.freezer);
        QVERIFY(s.label(QStringLiteral("quickPuntoErrore")).isEmpty());
        QVERIFY(s.label(QStringLiteral("quickValoreErrore")).isEmpty());
    }

    // Picking the freezer fills "-" and shows its limits, -22 to -18 °C. Going back to the fridge
    // empties a field holding only that "-". A "-20" typed by hand survives switching both ways.
    // quickSegno toggles the leading minus: "-20" to "20" and back.
    void choosingPoints_fillsAndEmptiesTheMinus_limitsShown()
    {
        Sheet s;
        s.open({s.venue.fridge, s.venue.freezer});
        auto *field = s.get<QLineEdit>(QStringLiteral("quickValore"));
        s.choose(s.venue.freezer);
        QCOMPARE(field->text(), QStringLiteral("-"));
        QCOMPARE(s.label(QStringLiteral("quickLimiti")), QStringLiteral("Limiti: da -22 a -18 °C"));
        s.choose(s.venue.fridge);
        QCOMPARE(field->text(), QString());
        s.type(QStringLiteral("-20"));
        s.choose(s.venue.freezer);
        s.choose(s.venue.fridge);
        QCOMPARE(field->text(), QStringLiteral("-20"));
        QTest::mouseClick(s.get<QToolButton>(QStringLiteral("quickSegno")), Qt::LeftButton);
        QCOMPARE(field->text(), QStringLiteral("20"));
        QTest::mouseClick(s.get<QToolButton>(QStringLiteral("quickSegno")), Qt::LeftButton);
        QCOMPARE(field->text(), QStringLiteral("-20"));
    }

    // A freezer's field starts with "-": whatever brings the focus there, the digits typed after
    // it are recorded below zero, and a "-" typed again by habit stays one minus.
    void freezerReading_keepsItsMinus_data()
    {
        // path names how the focus reaches the value field; typed is what is typed after the
        // prefilled "-", and every row must end up posting -20.
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("typed");
        QTest::newRow("sheet opened") << "opened" << "20";
        QTest::newRow("sheet opened, minus typed again") << "opened" << "-20";
        QTest::newRow("Tab on, Shift+Tab back") << "backtab" << "20";
        QTest::newRow("point chosen by keys, Tab") << "chosen" << "20";
        QTest::newRow("click at the field's start") << "click" << "20";
        QTest::newRow("click, minus typed again") << "click" << "-20";
        QTest::newRow("sign button twice") << "sign" << "20";
        QTest::newRow("window activated after the opening") << "activated" << "20";
    }
    // -20 lies inside the freezer's -22 to -18 limits, so the out-of-range question only comes if
    // the sign was lost. In that case +20 gets confirmed and posted, and the final compare fails.
    void freezerReading_keepsItsMinus()
    {
        QFETCH(QString, path);
        QFETCH(QString, typed);
        Sheet s;
        // Another window holds the activation until the window manager hands it back.
        QWidget altra;
        if (path == QLatin1String("activated")) {
            altra.show();
            QApplication::setActiveWindow(&altra);
            QVERIFY(QTest::qWaitForWindowActive(&altra));
        } else {
            QApplication::setActiveWindow(&s.app.window);
            QVERIFY(QTest::qWaitForWindowActive(&s.app.window));
        }
        // "chosen" opens with two points, so no point is preset and the field starts empty; every
        // other path opens on the freezer alone with "-" already there.
        s.open(path == QLatin1String("chosen") ? QList<qint64>{s.venue.fridge, s.venue.freezer} : QList<qint64>{s.venue.freezer});
        auto *field = s.get<QLineEdit>(QStringLiteral("quickValore"));
        // Each key goes to whatever holds the focus at that moment, as a real keystroke would.
        const auto key = [](Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) { QTest::keyClick(QApplication::focusWidget(), k, m); };
        if (path == QLatin1String("activated")) {
            QApplication::setActiveWindow(&s.app.window);
            QVERIFY(QTest::qWaitForWindowActive(&s.app.window));
        } else if (path == QLatin1String("backtab")) {
            // Tab must take the focus off the field first, or the Backtab below would test
            // nothing.
            key(Qt::Key_Tab);
            QVERIFY(QApplication::focusWidget() != field);
            key(Qt::Key_Backtab, Qt::ShiftModifier);
        } else if (path == QLatin1String("chosen")) {
            // From the empty value field back to the drop-down, the freezer chosen with the arrows.
            key(Qt::Key_Backtab, Qt::ShiftModifier);
            key(Qt::Key_Backtab, Qt::ShiftModifier);
            QCOMPARE(QApplication::focusWidget(), s.get<QComboBox>(QStringLiteral("quickPunto")));
            // Two Down presses reach the freezer, and the pick must fill the field with "-" at
            // once.
            key(Qt::Key_Down);
            key(Qt::Key_Down);
            QCOMPARE(field->text(), QStringLiteral("-"));
            // Two Tabs retrace the two Backtabs that led from the field to the combo.
            key(Qt::Key_Tab);
            key(Qt::Key_Tab);
        } else if (path == QLatin1String("click")) {
            // x = 2 puts the click at the field's very start, before the "-", where the cursor
            // would otherwise sit in front of the sign.
            QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(2, field->height() / 2));
        } else if (path == QLatin1String("sign")) {
            // The first click removes the minus, leaving the field empty; the second puts it back.
            QTest::mouseClick(s.get<QToolButton>(QStringLiteral("quickSegno")), Qt::LeftButton);
            QCOMPARE(field->text(), QString());
            QTest::mouseClick(s.get<QToolButton>(QStringLiteral("quickSegno")), Qt::LeftButton);
        }
        // QTRY_COMPARE retries, since the focus may arrive through queued events.
        QTRY_COMPARE(QApplication::focusWidget(), field);
        QCOMPARE(field->text(), QStringLiteral("-"));
        QTest::keyClicks(field, typed);
        QTest::keyClick(field, Qt::Key_Return);
        // A hurried cook confirms the question, should it come.
        QVERIFY(waitFor([&] { return !s.form() || shownDialog(QStringLiteral("fuoriLimiteDialog")); }));
        if (shownDialog(QStringLiteral("fuoriLimiteDialog")))
            QVERIFY(clickInDialog(QStringLiteral("fuoriLimiteDialog"), QStringLiteral("fuoriLimiteConferma")));
        QVERIFY(waitFor([&] { return s.posts() == 1; }));
        // The body carries the parsed number, so "-20" typed in any way must arrive as -20.0.
        QCOMPARE(s.lastBody().value(QStringLiteral("temperature")).toDouble(), -20.0);
    }

    void inRange_commaValue_blankNotes_savesReloadsAndCloses()
    {
        Sheet s;
        s.open({s.venue.fridge});
        QCOMPARE(s.label(QStringLiteral("quickTitolo")), QStringLiteral("Registra: Frigo"));
        QCOMPARE(s.get<QComboBox>(QStringLiteral("quickPunto"))->currentData().toLongLong(), s.venue.fridge);
        // " 4,0 " checks that spaces are trimmed and a decimal comma is accepted; 4,0 equals the
        // fridge's upper limit of 4, so no dialog comes.
        s.type(QStringLiteral(" 4,0 "));
        s.get<QPlainTextEdit>(QStringLiteral("quickNote"))->setPlainText(QStringLiteral("   "));
        // Read before saving, so the check at the end proves exactly one refresh per save.
        const int activity = s.app.scope().attivitaRefresh().value();
        s.registra();
        // Equal to the upper limit: no question.
        QVERIFY(waitFor([&] { return !s.form(); }));
        QCOMPARE(s.posts(), 1);
        const QJsonObject body = s.lastBody();
        QCOMPARE(body.value(QStringLiteral("temperature")).toDouble(), 4.0);
        // Notes of spaces only are left out of the body, as is photo_url when no photo was added.
        QVERIFY(!body.contains(QStringLiteral("notes")));
        QVERIFY(!body.contains(QStringLiteral("photo_url")));
        QCOMPARE(s.app.snack(), QStringLiteral("Temperatura registrata"));
        QVERIFY(!s.app.snackIsError());
        QCOMPARE(s.saved, 1);
        QCOMPARE(s.app.scope().attivitaRefresh().value(), activity + 1);
    }

    // 4,1 is just above the fridge's 4 °C limit. "Correggi" keeps the form and the typed text and
    // posts nothing. The confirmation then posts, closes the sheet and shows an error-style alarm
    // snack.
    void outOfRange_correggiKeepsTheSheet_confirmSavesWithAlarmSnack()
    {
        Sheet s;
        s.open({s.venue.fridge});
        s.type(QStringLiteral("4,1"));
        s.registra();
        QVERIFY(waitFor([] { return shownDialog(QStringLiteral("fuoriLimiteDialog")) != nullptr; }));
        // The title repeats the value as typed, decimal comma included.
        QCOMPARE(dialogText(QStringLiteral("fuoriLimiteDialog"), QStringLiteral("fuoriLimiteTitolo")), QStringLiteral("4,1 °C è fuori limite"));
        QCOMPARE(dialogText(QStringLiteral("fuoriLimiteDialog"), QStringLiteral("fuoriLimiteTesto")),
                 QStringLiteral("Frigo deve stare fra 0 e 4 °C.\n\nSe la registri si apre un allarme con la sua non conformità. "
                                "Controlla di averla scritta giusta."));
        QVERIFY(clickInDialog(QStringLiteral("fuoriLimiteDialog"), QStringLiteral("fuoriLimiteCorreggi")));
        QVERIFY(s.form());
        QCOMPARE(s.get<QLineEdit>(QStringLiteral("quickValore"))->text(), QStringLiteral("4,1"));
        QCOMPARE(s.posts(), 0);

        s.registra();
        QVERIFY(clickInDialog(QStringLiteral("fuoriLimiteDialog"), QStringLiteral("fuoriLimiteConferma")));
        QVERIFY(waitFor([&] { return !s.form(); }));
        QCOMPARE(s.posts(), 1);
        QCOMPARE(s.app.snack(), QStringLiteral("Fuori limite: allarme aperto su Frigo"));
        QVERIFY(s.app.snackIsError());
        QCOMPARE(s.saved, 1);
    }

    // "Correggi" gives the focus to the value, selected to be typed again: a freezer's digits after
    // its "-" (its readings keep the sign), another point's whole value.
    void correggi_selectsTheValue_data()
    {
        // scritto is typed first, selezionato is what "Correggi" leaves selected, riscritto is
        // typed over the selection, and risultato is the resulting text. Every first value is out
        // of range: -3 and 4,1 for the 0 to 4 fridge, -10 above the freezer's -18. For the
        // freezer, "10" is selected, so "20" and "-20" both give "-20".
        QTest::addColumn<bool>("congelatore");
        QTest::addColumn<QString>("scritto");
        QTest::addColumn<QString>("selezionato");
        QTest::addColumn<QString>("riscritto");
        QTest::addColumn<QString>("risultato");
        QTest::newRow("fridge") << false << "4,1" << "4,1" << "3" << "3";
        QTest::newRow("fridge, the minus by mistake") << false << "-3" << "-3" << "3" << "3";
        QTest::newRow("freezer") << true << "-10" << "10" << "20" << "-20";
        QTest::newRow("freezer, minus typed again") << true << "-10" << "10" << "-20" << "-20";
    }
    void correggi_selectsTheValue()
    {
        QFETCH(bool, congelatore);
        QFETCH(QString, scritto);
        QFETCH(QString, selezionato);
        QFETCH(QString, riscritto);
        QFETCH(QString, risultato);
        Sheet s;
        QApplication::setActiveWindow(&s.app.window);
        QVERIFY(QTest::qWaitForWindowActive(&s.app.window));
        s.open({congelatore ? s.venue.freezer : s.venue.fridge});
        auto *field = s.get<QLineEdit>(QStringLiteral("quickValore"));
        QTRY_COMPARE(QApplication::focusWidget(), field);
        // selectAll lets the typed value replace everything, the freezer's "-" included, so the
        // field reads exactly scritto.
        field->selectAll();
        QTest::keyClicks(field, scritto);
        QCOMPARE(field->text(), scritto);
        s.registra();
        QVERIFY(clickInDialog(QStringLiteral("fuoriLimiteDialog"), QStringLiteral("fuoriLimiteCorreggi")));
        // The window manager gives the activation back to the window.
        QApplication::setActiveWindow(&s.app.window);
        QTRY_COMPARE(QApplication::focusWidget(), field);
        QCOMPARE(field->selectedText(), selezionato);
        QTest::keyClicks(field, riscritto);
        QCOMPARE(field->text(), risultato);
        QTest::keyClick(field, Qt::Key_Return);
        QVERIFY(waitFor([&] { return s.posts() == 1; }));
        // The retyped values, 3 for the fridge and -20 for the freezer, are within limits, so
        // Return posts without a question.
        QCOMPARE(s.lastBody().value(QStringLiteral("temperature")).toDouble(), risultato.toDouble());
    }

    void backendFailure_keepsTheFormForAnotherTry()
    {
        Sheet s;
        s.open({s.venue.fridge});
        // failing(1, …) makes only the first POST fail; it is scripted before Registra so the
        // first save attempt meets it.
        s.app.server().script(QStringLiteral("POST"), kLogs, failing(1, QStringLiteral("Archivio pieno")));
        s.type(QStringLiteral("3"));
        s.get<QPlainTextEdit>(QStringLiteral("quickNote"))->setPlainText(QStringLiteral("porta aperta"));
        s.registra();
        // The error text arrives asynchronously, so the test waits until the label shows
        // something.
        QVERIFY(waitFor([&] { return !s.label(QStringLiteral("quickErrore")).isEmpty(); }));
        QCOMPARE(s.label(QStringLiteral("quickErrore")), QStringLiteral("Non registrata: Archivio pieno"));
        QCOMPARE(s.get<QLineEdit>(QStringLiteral("quickValore"))->text(), QStringLiteral("3"));
        // The button must be enabled again after the failure, or the retry below could not happen.
        QVERIFY(s.get<QPushButton>(QStringLiteral("quickRegistra"))->isEnabled());
        QCOMPARE(s.saved, 0);
        s.registra();
        QVERIFY(waitFor([&] { return !s.form(); }));
        // The retry carries the note typed before the failure.
        QCOMPARE(s.lastBody().value(QStringLiteral("notes")).toString(), QStringLiteral("porta aperta"));
    }

    // The button that opens the sheet double-clicked: the second press lands on the shade that
    // has just come up over the page, and must not close the sheet at once.
    void doubleClickThatOpenedTheSheet_leavesItOpen_data()
    {
        // pressToo sends a press before the double-click event; the other row sends the
        // double-click event alone.
        QTest::addColumn<bool>("pressToo");
        QTest::newRow("press and double click") << true;
        QTest::newRow("double click alone (X11)") << false;
    }
    void doubleClickThatOpenedTheSheet_leavesItOpen()
    {
        QFETCH(bool, pressToo);
        Sheet s;
        QWidget *page = s.app.visible(QStringLiteral("TemperatureScreen"));
        // A spot 30 px down the page's middle, in window coordinates; the opening button and later
        // the shade are both found there with childAt.
        const QPoint at = page->mapTo(&s.app.window, QPoint(page->width() / 2, 30));
        // Each event carries an explicit timestamp, which lets the sheet tell the double-click's
        // second press, 160 ms after the first release, from a later press of its own.
        const auto send = [&](QWidget *target, QEvent::Type type, quint64 time) {
            const QPointF local = target->mapFrom(&s.app.window, at);
            QMouseEvent event(type, local, target->mapToGlobal(local), Qt::LeftButton,
                              type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
            event.setTimestamp(time);
            QApplication::sendEvent(target, &event);
        };
        QWidget *first = s.app.window.childAt(at);
        send(first, QEvent::MouseButtonPress, 90'000);
        send(first, QEvent::MouseButtonRelease, 90'040);
        s.open({s.venue.fridge});
        QWidget *shade = s.app.window.childAt(at);
        // The widget now under the spot must be the form's shade, so the events below land on it.
        QVERIFY(BottomSheet::of(s.form()) == shade);
        if (pressToo)
            send(shade, QEvent::MouseButtonPress, 90'200);
        send(shade, QEvent::MouseButtonDblClick, 90'200);
        send(shade, QEvent::MouseButtonRelease, 90'240);
        settle();
        QVERIFY(s.form());
        // A press of its own still closes it.
        send(shade, QEvent::MouseButtonPress, 95'000);
        send(shade, QEvent::MouseButtonRelease, 95'040);
        QVERIFY(waitFor([&] { return !s.form(); }));
    }

    // Dismissed while "Salvataggio…" shows: a save that then fails is not passed over in silence.
    // A note may run over more than one line: Return starts a new one, and two lines show.
    void notes_returnAddsALine_sentWhole()
    {
        Sheet s;
        s.open({s.venue.fridge});
        auto *note = s.get<QPlainTextEdit>(QStringLiteral("quickNote"));
        QVERIFY(note);
        // The note's viewport must hold at least two line spacings, so two lines show.
        QVERIFY(note->viewport()->height() >= 2 * note->fontMetrics().lineSpacing());
        s.type(QStringLiteral("3"));
        note->setFocus();
        QTest::keyClicks(note, QStringLiteral("porta aperta"));
        QTest::keyClick(note, Qt::Key_Return);
        QTest::keyClicks(note, QStringLiteral("richiusa"));
        // No POST after Return in the note proves Return there adds a line rather than submitting.
        QCOMPARE(s.posts(), 0);
        s.registra();
        QVERIFY(waitFor([&] { return !s.form(); }));
        QCOMPARE(s.lastBody().value(QStringLiteral("notes")).toString(), QStringLiteral("porta aperta\nrichiusa"));
    }

    // Escape or a tap outside with something typed asks before dropping it; a freezer's "-" alone
    // is not something typed.
    void dismissWithTypedInput_asksFirst_data()
    {
        // Each row gives the value typed, the note typed and whether leaving must ask; a lone "-"
        // counts as nothing typed.
        QTest::addColumn<QString>("valore");
        QTest::addColumn<QString>("nota");
        QTest::addColumn<bool>("chiede");
        QTest::newRow("a value") << "3" << "" << true;
        QTest::newRow("a note") << "" << "porta aperta" << true;
        QTest::newRow("the minus alone") << "-" << "" << false;
        QTest::newRow("nothing") << "" << "" << false;
    }
    void dismissWithTypedInput_asksFirst()
    {
        QFETCH(QString, valore);
        QFETCH(QString, nota);
        QFETCH(bool, chiede);
        Sheet s;
        QApplication::setActiveWindow(&s.app.window);
        s.open({s.venue.fridge});
        s.type(valore);
        s.get<QPlainTextEdit>(QStringLiteral("quickNote"))->setPlainText(nota);
        s.get<QLineEdit>(QStringLiteral("quickValore"))->setFocus();
        // Escape goes to the focused value field, as a real key press would.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        settle();
        // Only a visible confermaDialog counts, since a hidden one may still linger as a child of
        // the window.
        const auto dialog = [&s] {
            auto *d = s.app.window.findChild<QDialog *>(QStringLiteral("confermaDialog"));
            return d && d->isVisible() ? d : nullptr;
        };
        // With nothing typed, Escape closes the sheet straight away with no question.
        if (!chiede) {
            QVERIFY(waitFor([&] { return !s.form(); }));
            QVERIFY(!dialog());
            return;
        }
        QVERIFY(waitFor([&] { return dialog() != nullptr; }));
        QCOMPARE(dialog()->findChild<QLabel *>(QStringLiteral("confermaTitolo"))->text(), QStringLiteral("Uscire senza salvare?"));
        // Cancelling the question must leave the form and both typed inputs as they were.
        QTest::mouseClick(dialog()->findChild<QPushButton *>(QStringLiteral("confermaAnnulla")), Qt::LeftButton);
        QVERIFY(waitFor([&] { return dialog() == nullptr; }));
        settle();
        QVERIFY(s.form());
        QCOMPARE(s.get<QLineEdit>(QStringLiteral("quickValore"))->text(), valore);
        QCOMPARE(s.get<QPlainTextEdit>(QStringLiteral("quickNote"))->toPlainText(), nota);
        // A tap outside asks too; leaving drops the form and sends nothing.
        BottomSheet::of(s.form())->dismiss();
        QVERIFY(waitFor([&] { return dialog() != nullptr; }));
        QTest::mouseClick(dialog()->findChild<QPushButton *>(QStringLiteral("confermaOk")), Qt::LeftButton);
        QVERIFY(waitFor([&] { return !s.form(); }));
        QCOMPARE(s.posts(), 0);
    }

    void dismissedWhileSaving_failureStillSaid()
    {
        Sheet s;
        s.open({s.venue.fridge});
        // The failure is delayed 300 ms, so the save is still pending when the sheet is dismissed.
        devserver::DevServer::Scripted slow = failing(1, QStringLiteral("Archivio pieno"));
        slow.delayMs = 300;
        s.app.server().script(QStringLiteral("POST"), kLogs, slow);
        s.type(QStringLiteral("3"));
        s.registra();
        // Dismissing only after the server has the POST puts the dismissal in the middle of the
        // save.
        QVERIFY(waitFor([&] { return s.posts() == 1; }));
        BottomSheet::of(s.form())->dismiss();
        QVERIFY(waitFor([&] { return !s.form(); }));
        QVERIFY(waitFor([&] { return !s.app.snack().isEmpty(); }));
        QCOMPARE(s.app.snack(), QStringLiteral("Non registrata: Archivio pieno"));
        QVERIFY(s.app.snackIsError());
        // saved stays 0, so the dismissal did not count as a save.
        QCOMPARE(s.saved, 0);
    }

    void photo_registraWaitsForTheUpload_failureKeepsTheForm()
    {
        Sheet s;
        // The file holds arbitrary bytes; the URL the form keeps comes from the server's scripted
        // reply, not from the file.
        const QString file = s.app.api.platform().dir() + QStringLiteral("/frigo.jpg");
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("JPEGDATA");
        f.close();
        s.app.api.platform().imagePicker().answer = file;
        s.open({s.venue.fridge});
        auto *photo = s.get<PhotoIconButton>(QStringLiteral("quickFoto"));
        auto *registra = s.get<QPushButton>(QStringLiteral("quickRegistra"));

        // One slow, successful upload reply: 400 ms keeps the photo busy long enough to try
        // Registra meanwhile.
        devserver::DevServer::Scripted slow;
        slow.delayMs = 400;
        slow.body = QJsonObject{{QStringLiteral("ok"), true}, {QStringLiteral("url"), QStringLiteral("/uploads/frigo.jpg")}};
        slow.times = 1;
        s.app.server().script(QStringLiteral("POST"), QStringLiteral("/haccp/upload-photo"), slow);
        QTest::mouseClick(photo->findChild<QToolButton *>(QStringLiteral("photoAggiungi")), Qt::LeftButton);
        QVERIFY(waitFor([&] { return photo->isBusy(); }));
        QVERIFY(!registra->isEnabled());
        s.type(QStringLiteral("3"));
        // Clicking the disabled button does nothing, so no POST is sent while the upload runs.
        s.registra();
        settle();
        QCOMPARE(s.posts(), 0);
        QVERIFY(waitFor([&] { return !photo->isBusy(); }));
        QVERIFY(photo->hasPhoto());
        QVERIFY(registra->isEnabled());

        // A failed replacement: the message, the rest of the form untouched.
        s.app.server().script(QStringLiteral("POST"), QStringLiteral("/haccp/upload-photo"), failing(1, QStringLiteral("File troppo grande")));
        // A click on the photo itself, now that one is there, picks a replacement, and the
        // scripted failure meets it.
        QTest::mouseClick(photo, Qt::LeftButton);
        QVERIFY(waitFor([&] { return !s.label(QStringLiteral("quickErrore")).isEmpty(); }));
        QCOMPARE(s.label(QStringLiteral("quickErrore")), QStringLiteral("Foto non caricata: File troppo grande"));
        QCOMPARE(s.get<QLineEdit>(QStringLiteral("quickValore"))->text(), QStringLiteral("3"));
        QVERIFY(waitFor([&] { return !photo->isBusy(); }));
        // The failed replacement keeps the earlier photo, and its URL is what the final save
        // sends.
        QVERIFY(photo->hasPhoto());

        s.registra();
        QVERIFY(waitFor([&] { return !s.form(); }));
        QCOMPARE(s.lastBody().value(QStringLiteral("photo_url")).toString(), QStringLiteral("/uploads/frigo.jpg"));
    }

    // The system's open-file dialog, not the fake: the chosen PNG is uploaded and "Registra" comes back.
    void photo_realFileDialog_uploadsTheChosenPng_data()
    {
        // choose types the PNG's path and opens it; otherwise the dialog is cancelled.
        QTest::addColumn<bool>("choose");
        QTest::newRow("PNG typed and opened") << true;
        QTest::newRow("Annulla") << false;
    }
    void photo_realFileDialog_uploadsTheChosenPng()
    {
        QFETCH(bool, choose);
        Sheet s;
        const QString file = s.app.api.platform().dir() + QStringLiteral("/frigo.png");
        QImage image(16, 16, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        QVERIFY(image.save(file, "PNG"));
        FileDialogImagePicker picker;
        // The platform picker is pointed at the local FileDialogImagePicker and restored at the
        // end of the test, before the picker goes out of scope.
        s.app.api.platform().platform().imagePicker = &picker;
        s.open({s.venue.fridge});
        auto *photo = s.get<PhotoIconButton>(QStringLiteral("quickFoto"));
        auto *registra = s.get<QPushButton>(QStringLiteral("quickRegistra"));
        QTest::mouseClick(photo->findChild<QToolButton *>(QStringLiteral("photoAggiungi")), Qt::LeftButton);
        QFileDialog *dialog = nullptr;
        QVERIFY(waitFor([&] {
            // The dialog is looked up by object name under the form's top-level window.
            dialog = s.form()->window()->findChild<QFileDialog *>(QStringLiteral("imagePickerDialog"));
            return dialog && dialog->isVisible();
        }));
        if (choose) {
            auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            name->setText(file);
            QTest::keyClick(name, Qt::Key_Return);
        } else {
            // The Cancel button is taken from the dialog's own button box.
            QTest::mouseClick(dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Cancel), Qt::LeftButton);
        }
        // Chosen or cancelled, the photo must end idle and Registra enabled.
        QVERIFY(waitFor([&] { return !photo->isBusy() && registra->isEnabled(); }));
        QCOMPARE(photo->hasPhoto(), choose);
        // A cancel sends no upload; a chosen file sends exactly one.
        QCOMPARE(s.app.requests(QStringLiteral("POST"), QStringLiteral("/haccp/upload-photo")), choose ? 1 : 0);
        s.type(QStringLiteral("3"));
        s.registra();
        QVERIFY(waitFor([&] { return !s.form(); }));
        const QString url = s.lastBody().value(QStringLiteral("photo_url")).toString();
        // The photo URL is printed on failure to show what was actually posted.
        QVERIFY2(choose ? url.endsWith(QStringLiteral(".png")) : url.isEmpty(), qPrintable(url));
        s.app.api.platform().platform().imagePicker = &s.app.api.platform().imagePicker();
    }
};

// QTEST_MAIN provides main with a QApplication; the moc include is needed because the Q_OBJECT
// class is declared in this .cpp file.
QTEST_MAIN(TestRegistraTemperatura)
#include "tst_registra_temperatura.moc"
