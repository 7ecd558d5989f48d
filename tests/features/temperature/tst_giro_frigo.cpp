#include "core/router/app_router.h"
#include "core/state/state_scope.h"
#include "core/utils/async.h"
#include "features/temperature/giro_frigo_screen.h"
#include "temperature_test_helpers.h"
#include "widgets/bottom_sheet.h"
#include "widgets/dialogo.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

using namespace haccp;
using namespace haccp::test;

namespace {

// The tour pushed on the temperatures branch over a fridge (0..4), a freezer (-22..-18) and a
// counter (0..8), in that order.
struct Tour {
    StandInApp app;
    DailyVenue venue;
    TemperaturePoint banco;
    QList<TemperaturePoint> points;
    QPointer<GiroFrigoScreen> page;
    std::optional<std::optional<bool>> result; // set when the page has closed
    qsizetype before = 0;                      // readings sent while setting up

    Tour()
    {
        setNow(app.api, QDate(2025, 3, 5), QTime(7, 0));
        venue = seedDailyVenue(app.haccp());
        banco = addPoint(app, QStringLiteral("Banco"), 0.0, 8.0);
        setNow(app.api, QDate(2025, 3, 5), QTime(8, 30));
        await(app.haccp().saveTemperatureLog(venue.fridge, 2.5));
        setNow(app.api, QDate(2025, 3, 5), QTime(10, 0));
        points = {pointById(app, venue.fridge), pointById(app, venue.freezer), banco};
        before = app.requests(QStringLiteral("POST"), kLogs);
        app.router().go(QStringLiteral("/temperature"));
        settle();
        page = new GiroFrigoScreen(points);
        app.router().push(page, app.visible(QStringLiteral("TemperatureScreen")));
        spawn([](Tour *t) -> QCoro::Task<> {
            const auto r = co_await t->page->risultato();
            t->result = r;
        }(this));
        waitFor([this] { return page && page->isVisible(); });
        settle();
    }

    QLineEdit *field(qint64 id) const
    {
        return page->findChild<QWidget *>(QStringLiteral("giroCard_%1").arg(id))->findChild<QLineEdit *>(QStringLiteral("giroCampo"));
    }
    QString cardText(qint64 id, const QString &name) const
    {
        auto *card = page->findChild<QWidget *>(QStringLiteral("giroCard_%1").arg(id));
        auto *l = card->findChild<QLabel *>(name);
        return l && l->isVisibleTo(card) ? l->text() : QString();
    }
    bool savedMark(qint64 id) const
    {
        auto *card = page->findChild<QWidget *>(QStringLiteral("giroCard_%1").arg(id));
        return card->findChild<QWidget *>(QStringLiteral("giroSalvata"))->isVisibleTo(card);
    }
    void write(qint64 id, const QString &text)
    {
        field(id)->setText(text);
        emit field(id)->textEdited(text);
    }
    QPushButton *salva() const { return page->findChild<QPushButton *>(QStringLiteral("giroSalva")); }
    QString generale() const
    {
        auto *l = page->findChild<QLabel *>(QStringLiteral("giroErrore"));
        return l->isVisibleTo(page) ? l->text() : QString();
    }
    [[nodiscard]] qsizetype posts() { return app.requests(QStringLiteral("POST"), kLogs) - before; }
    void save()
    {
        QTest::mouseClick(salva(), Qt::LeftButton);
        settle();
    }
    bool settled()
    {
        return waitFor([this] { return !page || !page->saving(); });
    }
};

// A point's field in the tour shown.
QLineEdit *tourField(StandInApp &app, qint64 point)
{
    auto *page = app.visible(QStringLiteral("GiroFrigoScreen"));
    auto *card = page ? page->findChild<QWidget *>(QStringLiteral("giroCard_%1").arg(point)) : nullptr;
    return card ? card->findChild<QLineEdit *>(QStringLiteral("giroCampo")) : nullptr;
}

// The home page's task of a point, once the day's tasks made after the page loaded are listed.
QWidget *homeTask(StandInApp &app, const QString &title)
{
    app.router().go(QStringLiteral("/home"));
    app.scope().attivitaRefresh().bump();
    QWidget *row = nullptr;
    waitFor([&] {
        for (QWidget *r : app.window.findChildren<QWidget *>(QStringLiteral("rigaAttivita")))
            row = r->isVisible() && r->property("titolo").toString() == title ? r : row;
        return row != nullptr;
    });
    return row;
}

// The home page's task of `punto` opened with Return while the backend holds its points (`held`):
// its row, once the request has gone out.
QWidget *openedWhileHeld(StandInApp &app, const QString &punto, const devserver::DevServer::Scripted &held = heldAnswer())
{
    QApplication::setActiveWindow(&app.window);
    if (!QTest::qWaitForWindowActive(&app.window))
        return nullptr;
    QWidget *row = homeTask(app, punto);
    if (!row)
        return nullptr;
    settle();
    app.server().script(QStringLiteral("GET"), kPoints, held);
    const qsizetype before = app.requests(QStringLiteral("GET"), kPoints);
    row->setFocus(Qt::TabFocusReason);
    QTest::keyClick(row, Qt::Key_Return);
    return waitFor([&] { return app.requests(QStringLiteral("GET"), kPoints) > before; }) ? row : nullptr;
}

// Where the keys go: the focused control, or the window when none has the focus.
QWidget *here(StandInApp &app)
{
    return QApplication::focusWidget() ? QApplication::focusWidget() : &app.window;
}

// "Salva" of the tour shown, confirming the out-of-limits question as a hurried cook does,
// should it come; the readings then sent.
QList<devserver::Request> savedConfirming(StandInApp &app)
{
    QTest::mouseClick(app.visible(QStringLiteral("GiroFrigoScreen"))->findChild<QPushButton *>(QStringLiteral("giroSalva")), Qt::LeftButton);
    const auto sent = [&] { return app.server().received(QStringLiteral("POST"), kLogs); };
    waitFor([&] { return !sent().isEmpty() || shownDialog(QStringLiteral("fuoriLimiteDialog")); });
    if (shownDialog(QStringLiteral("fuoriLimiteDialog")))
        clickInDialog(QStringLiteral("fuoriLimiteDialog"), QStringLiteral("fuoriLimiteConferma"));
    waitFor([&] { return !sent().isEmpty(); });
    return sent();
}

void key(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier)
{
    QTest::keyClick(QApplication::focusWidget(), k, m);
}

// `text` put into the focused field as a person does: typed ("keys"), or pasted with Ctrl+V,
// Shift+Insert or the field's context menu ("menu").
bool scrivi(const QString &text, const QString &modo)
{
    auto *field = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    if (!field)
        return false;
    if (modo == QLatin1String("keys")) {
        QTest::keyClicks(field, text);
        return true;
    }
    QGuiApplication::clipboard()->setText(text);
    if (modo == QLatin1String("Ctrl+V")) {
        QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    } else if (modo == QLatin1String("Shift+Insert")) {
        QTest::keyClick(field, Qt::Key_Insert, Qt::ShiftModifier);
    } else {
        const QPoint at = field->rect().center();
        QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, at, field->mapToGlobal(at));
        QApplication::sendEvent(field, &menuEvent);
        QMenu *menu = nullptr;
        if (!waitFor([&] { return (menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) != nullptr; }))
            return false;
        // The entry that names the paste shortcut, in whatever language the menu speaks.
        const QString scorciatoia = u'\t' + QKeySequence(QKeySequence::Paste).toString(QKeySequence::NativeText);
        QAction *incolla = nullptr;
        for (QAction *a : menu->actions())
            incolla = a->text().endsWith(scorciatoia) ? a : incolla;
        if (!incolla || !incolla->isEnabled())
            return false;
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(incolla).center());
        if (!waitFor([] { return QApplication::activePopupWidget() == nullptr; }))
            return false;
    }
    return true;
}

// Tab, as a keyboard user does, until `target` has the focus.
bool tabTo(QWidget *target)
{
    for (int i = 0; i < 30 && QApplication::focusWidget() != target; ++i)
        key(Qt::Key_Tab);
    return QApplication::focusWidget() == target;
}

} // namespace

class TestGiroFrigo : public QObject {
    Q_OBJECT

private slots:
    void start_freezerStartsWithMinus_todayShown_buttonCounts()
    {
        Tour t;
        QCOMPARE(t.field(t.venue.freezer)->text(), QStringLiteral("-"));
        QCOMPARE(t.field(t.venue.fridge)->text(), QString());
        QVERIFY(waitFor([&] { return !t.cardText(t.venue.fridge, QStringLiteral("giroOggi")).isEmpty(); }));
        QCOMPARE(t.cardText(t.venue.fridge, QStringLiteral("giroOggi")), QStringLiteral("oggi: 2,5 °C alle 08:30"));
        QCOMPARE(t.cardText(t.venue.freezer, QStringLiteral("giroOggi")), QString());
        QCOMPARE(t.cardText(t.venue.freezer, QStringLiteral("giroLimiti")), QStringLiteral("da -22 a -18 °C"));
        QCOMPARE(t.salva()->text(), QStringLiteral("Salva"));
        t.write(t.venue.fridge, QStringLiteral("3"));
        QCOMPARE(t.salva()->text(), QStringLiteral("Salva"));
        t.write(t.venue.freezer, QStringLiteral("-19"));
        t.write(t.banco.id, QStringLiteral("5"));
        QCOMPARE(t.salva()->text(), QStringLiteral("Salva 3 temperature"));
        t.write(t.banco.id, QStringLiteral("+"));
        QCOMPARE(t.salva()->text(), QStringLiteral("Salva 2 temperature"));
        QTest::mouseClick(t.page->findChild<QWidget *>(QStringLiteral("giroCard_%1").arg(t.venue.fridge))
                              ->findChild<QToolButton *>(QStringLiteral("giroSegno")),
                          Qt::LeftButton);
        QCOMPARE(t.field(t.venue.fridge)->text(), QStringLiteral("-3"));
        QCOMPARE(t.cardText(t.venue.fridge, QStringLiteral("giroFuori")), QStringLiteral("Fuori limite"));
    }

    // The freezer's field starts with "-": reached from either opener and by any way a person
    // moves, "20" typed there is recorded as -20, and a "-" typed again stays one minus.
    void freezerReading_keepsItsMinus_data()
    {
        QTest::addColumn<QString>("opener");
        QTest::addColumn<QString>("reach");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("written"); // in the field before the person comes back to it
        QTest::addColumn<QString>("modo");    // typed, or pasted and how
        QTest::newRow("screen, Tab") << "screen" << "tab" << "20" << "" << "keys";
        QTest::newRow("screen, Tab, minus typed again") << "screen" << "tab" << "-20" << "" << "keys";
        QTest::newRow("screen, Tab past it and Shift+Tab back") << "screen" << "backtab" << "20" << "" << "keys";
        QTest::newRow("screen, Return from the row before") << "screen" << "return" << "20" << "" << "keys";
        QTest::newRow("screen, Return, minus typed again") << "screen" << "return" << "-20" << "" << "keys";
        QTest::newRow("screen, click at the field's start") << "screen" << "click" << "20" << "" << "keys";
        QTest::newRow("screen, sign button twice") << "screen" << "sign" << "20" << "" << "keys";
        QTest::newRow("screen, window activated again") << "screen" << "reactivated" << "20" << "" << "keys";
        QTest::newRow("home task, Tab") << "home" << "tab" << "20" << "" << "keys";
        QTest::newRow("home task, click") << "home" << "click" << "20" << "" << "keys";
        QTest::newRow("home task, typed at once") << "home" << "none" << "20" << "" << "keys";
        QTest::newRow("screen, Tab back to a value written") << "screen" << "tab" << "20" << "-19" << "keys";
        // A signed number pasted takes the sign's place; one without a sign goes after it.
        QTest::newRow("screen, Tab, -20 pasted with Ctrl+V") << "screen" << "tab" << "-20" << "" << "Ctrl+V";
        QTest::newRow("screen, Tab, -20 pasted with Shift+Insert") << "screen" << "tab" << "-20" << "" << "Shift+Insert";
        QTest::newRow("screen, click, -20 pasted from the menu") << "screen" << "click" << "-20" << "" << "menu";
        QTest::newRow("screen, Tab, 20 pasted with Ctrl+V") << "screen" << "tab" << "20" << "" << "Ctrl+V";
        QTest::newRow("home task, -20 pasted at once") << "home" << "none" << "-20" << "" << "Ctrl+V";
    }
    void freezerReading_keepsItsMinus()
    {
        QFETCH(QString, opener);
        QFETCH(QString, reach);
        QFETCH(QString, typed);
        QFETCH(QString, written);
        QFETCH(QString, modo);
        StandInApp app;
        setNow(app.api, QDate(2025, 3, 5), QTime(10, 0));
        const DailyVenue venue = seedDailyVenue(app.haccp());
        QApplication::setActiveWindow(&app.window);
        QVERIFY(QTest::qWaitForWindowActive(&app.window));
        if (opener == QLatin1String("screen")) {
            app.router().go(QStringLiteral("/temperature"));
            QPushButton *giro = nullptr;
            QVERIFY(waitFor([&] { return (giro = app.visible<QPushButton>(QStringLiteral("temperatureGiro"))) != nullptr; }));
            QTest::mouseClick(giro, Qt::LeftButton);
        } else {
            // The home page's task of the freezer alone.
            QWidget *row = homeTask(app, QStringLiteral("Congelatore"));
            QVERIFY(row);
            row->setFocus(Qt::TabFocusReason);
            key(Qt::Key_Return);
        }
        QVERIFY(waitFor([&] { return tourField(app, venue.freezer) && tourField(app, venue.freezer)->isVisible(); }));
        if (reach != QLatin1String("none"))
            settle();
        QLineEdit *field = tourField(app, venue.freezer);
        auto *page = app.visible<GiroFrigoScreen>(QStringLiteral("GiroFrigoScreen"));
        QCOMPARE(page->findChildren<QLineEdit *>(QStringLiteral("giroCampo")).size(), opener == QLatin1String("home") ? 1 : 2);
        QLineEdit *fridge = opener == QLatin1String("home") ? nullptr
                                                            : page->findChild<QWidget *>(QStringLiteral("giroCard_%1").arg(venue.fridge))
                                                                  ->findChild<QLineEdit *>(QStringLiteral("giroCampo"));
        if (!written.isEmpty()) {
            QTest::mouseClick(field, Qt::LeftButton);
            QTest::keyClicks(field, written.mid(1));
            QCOMPARE(field->text(), written);
            field->clearFocus();
        }
        if (reach == QLatin1String("tab")) {
            QVERIFY(tabTo(field));
        } else if (reach == QLatin1String("backtab")) {
            QVERIFY(tabTo(field));
            key(Qt::Key_Tab);
            QVERIFY(QApplication::focusWidget() != field);
            key(Qt::Key_Backtab, Qt::ShiftModifier);
        } else if (reach == QLatin1String("return")) {
            QVERIFY(tabTo(fridge));
            key(Qt::Key_Return);
        } else if (reach == QLatin1String("click")) {
            QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(2, field->height() / 2));
        } else if (reach == QLatin1String("sign")) {
            auto *segno = field->parentWidget()->findChild<QToolButton *>(QStringLiteral("giroSegno"));
            QTest::mouseClick(segno, Qt::LeftButton);
            QCOMPARE(field->text(), QString());
            QTest::mouseClick(segno, Qt::LeftButton);
        } else if (reach == QLatin1String("reactivated")) {
            // Tab reached it; another window took the activation and the window manager gave it back.
            QVERIFY(tabTo(field));
            QWidget altra;
            altra.show();
            QApplication::setActiveWindow(&altra);
            QVERIFY(QTest::qWaitForWindowActive(&altra));
            QApplication::setActiveWindow(&app.window);
            QVERIFY(QTest::qWaitForWindowActive(&app.window));
        }
        // "none": typed at once, without a Tab or a click first.
        QTRY_COMPARE(QApplication::focusWidget(), field);
        QCOMPARE(field->text(), written.isEmpty() ? QStringLiteral("-") : written);
        QVERIFY(scrivi(typed, modo));
        QCOMPARE(field->text(), QStringLiteral("-20"));
        const QList<devserver::Request> sent = savedConfirming(app);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().jsonObject().value(QStringLiteral("point_id")).toInteger(), venue.freezer);
        QCOMPARE(sent.first().jsonObject().value(QStringLiteral("temperature")).toDouble(), -20.0);
    }

    // The home task's tour waits for its points first: what is typed meanwhile, right after the
    // Return that opened it, goes to its field once it shows; a Return typed in the wait saves
    // nothing, a Backspace takes back the last digit.
    void homeTask_keysTypedWhileItOpens_goToItsField_data()
    {
        QTest::addColumn<QString>("punto");
        QTest::addColumn<QStringList>("typed"); // "\r" a Return, "\b" a Backspace
        QTest::addColumn<QString>("shown");
        QTest::addColumn<double>("recorded");
        QTest::newRow("fridge") << "Frigo" << QStringList{QStringLiteral("12")} << "12" << 12.0;
        QTest::newRow("freezer") << "Congelatore" << QStringList{QStringLiteral("20")} << "-20" << -20.0;
        QTest::newRow("a Return in the wait") << "Frigo" << QStringList{QStringLiteral("1"), QStringLiteral("\r"), QStringLiteral("2")} << "12"
                                              << 12.0;
        QTest::newRow("a Backspace in the wait") << "Frigo" << QStringList{QStringLiteral("13"), QStringLiteral("\b"), QStringLiteral("2")}
                                                 << "12" << 12.0;
    }
    void homeTask_keysTypedWhileItOpens_goToItsField()
    {
        QFETCH(QString, punto);
        QFETCH(QStringList, typed);
        QFETCH(QString, shown);
        QFETCH(double, recorded);
        StandInApp app;
        setNow(app.api, QDate(2025, 3, 5), QTime(10, 0));
        const DailyVenue venue = seedDailyVenue(app.haccp());
        // The backend answers the points only once the keys are typed.
        QVERIFY(openedWhileHeld(app, punto));
        for (const QString &k : typed) {
            if (k == QLatin1String("\r"))
                QTest::keyClick(here(app), Qt::Key_Return);
            else if (k == QLatin1String("\b"))
                QTest::keyClick(here(app), Qt::Key_Backspace);
            else
                QTest::keyClicks(here(app), k);
        }
        QVERIFY(!app.visible(QStringLiteral("GiroFrigoScreen")));
        app.server().releaseHeld();
        const qint64 id = punto == QLatin1String("Frigo") ? venue.fridge : venue.freezer;
        QVERIFY(waitFor([&] { return tourField(app, id) && tourField(app, id)->isVisible(); }));
        QLineEdit *field = tourField(app, id);
        QTRY_COMPARE(field->text(), shown);
        QCOMPARE(QApplication::focusWidget(), field);
        settle();
        QCOMPARE(app.requests(QStringLiteral("POST"), kLogs), 0);
        QVERIFY(app.visible(QStringLiteral("GiroFrigoScreen")));
        // Typing goes on where it left off.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
        QTest::keyClicks(QApplication::focusWidget(), shown.right(1));
        QCOMPARE(field->text(), shown);
        const QList<devserver::Request> sent = savedConfirming(app);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().jsonObject().value(QStringLiteral("point_id")).toInteger(), id);
        QCOMPARE(sent.first().jsonObject().value(QStringLiteral("temperature")).toDouble(), recorded);
    }

    // Another form shown while the tour waits for its points (a sheet with a field, a dialog with
    // buttons only, opened by someone else) gets none of the text typed for the tour, and the tour
    // gets none of it either: not the part typed before, nor the part typed after. A tour that
    // opens beneath the sheet leaves the keys to the sheet, and takes them once it closes, its
    // field as it opens (a freezer's with its sign).
    void homeTask_anotherFormDuringTheWait_neitherGetsTheText_data()
    {
        QTest::addColumn<QString>("altro");
        QTest::addColumn<QString>("punto");
        QTest::addColumn<QString>("segno");
        QTest::newRow("a sheet") << "sheet" << "Frigo" << "";
        QTest::newRow("a sheet, over a freezer's tour") << "sheet" << "Congelatore" << "-";
        QTest::newRow("a dialog") << "dialog" << "Frigo" << "";
    }
    void homeTask_anotherFormDuringTheWait_neitherGetsTheText()
    {
        QFETCH(QString, altro);
        QFETCH(QString, punto);
        QFETCH(QString, segno);
        StandInApp app;
        setNow(app.api, QDate(2025, 3, 5), QTime(10, 0));
        const DailyVenue venue = seedDailyVenue(app.haccp());
        const qint64 id = punto == QLatin1String("Frigo") ? venue.fridge : venue.freezer;
        QWidget *row = openedWhileHeld(app, punto);
        QVERIFY(row);
        QTest::keyClicks(here(app), QStringLiteral("1"));
        const auto tourShown = [&] { return tourField(app, id) && tourField(app, id)->isVisible(); };
        if (altro == QLatin1String("sheet")) {
            auto *content = new QWidget;
            auto *column = new QVBoxLayout(content);
            QPointer<QLineEdit> campo = new QLineEdit(content);
            campo->setObjectName(QStringLiteral("altroCampo"));
            column->addWidget(campo);
            spawn([](QWidget *over, QWidget *inside) -> QCoro::Task<> { co_await BottomSheet::open(over, inside); }(row, content));
            QVERIFY(waitFor([&] { return campo->isVisible(); }));
            settle();
            QCOMPARE(QApplication::focusWidget(), campo.data());
            QCOMPARE(campo->text(), QString());
            QTest::keyClicks(campo, QStringLiteral("a"));
            app.server().releaseHeld();
            QVERIFY(waitFor(tourShown));
            settle();
            QTest::keyClicks(here(app), QStringLiteral("b"));
            QCOMPARE(campo->text(), QStringLiteral("ab"));
            QTest::keyClick(campo, Qt::Key_Escape);
            QVERIFY(waitFor([&] { return !campo || !campo->isVisible(); }));
        } else {
            QDialog *dialog = nuovoDialogo(row, QStringLiteral("altroDialogo"), QStringLiteral("Avviso"));
            auto *column = new QVBoxLayout(dialog);
            auto *ok = new QPushButton(QStringLiteral("OK"), dialog);
            QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
            column->addWidget(ok);
            spawn([](QDialog *d) -> QCoro::Task<> { co_await attendiDialogo(d); }(dialog));
            QVERIFY(waitFor([&] { return shownDialog(QStringLiteral("altroDialogo")) != nullptr; }));
            QTest::mouseClick(ok, Qt::LeftButton);
            QVERIFY(waitFor([&] { return !shownDialog(QStringLiteral("altroDialogo")); }));
            QTest::keyClicks(here(app), QStringLiteral("2"));
            QVERIFY(!app.visible(QStringLiteral("GiroFrigoScreen")));
            app.server().releaseHeld();
            QVERIFY(waitFor(tourShown));
            settle();
        }
        QLineEdit *field = tourField(app, id);
        QCOMPARE(field->text(), segno);
        // The keys go to the tour shown (its window's focus: offscreen, a closed dialog may leave
        // no window active).
        QCOMPARE(app.window.focusWidget(), field);
        QTest::keyClicks(field, QStringLiteral("3"));
        QCOMPARE(field->text(), segno + QStringLiteral("3"));
    }

    // The points cannot be read: the temperature page stands in for the tour, and is what shows,
    // with its error, even when the lot scanner was left open over it; the text typed for the tour
    // goes nowhere.
    void homeTask_pointsUnreadable_theTemperaturePageShowsItsError()
    {
        StandInApp app;
        setNow(app.api, QDate(2025, 3, 5), QTime(10, 0));
        seedDailyVenue(app.haccp());
        app.server().script(QStringLiteral("GET"), kPoints, failing(0));
        app.router().go(QStringLiteral("/temperature"));
        QVERIFY(waitFor([&] { return app.visible(QStringLiteral("temperatureErrore")) != nullptr; }));
        QTest::mouseClick(app.visible<QToolButton>(QStringLiteral("scaffoldScanLotto")), Qt::LeftButton);
        QVERIFY(waitFor([&] { return app.visible<QLineEdit>(QStringLiteral("scanCodice")) != nullptr; }));
        QPointer<QLineEdit> codice = app.visible<QLineEdit>(QStringLiteral("scanCodice"));
        devserver::DevServer::Scripted held = failing(0);
        held.delayMs = -1;
        QVERIFY(openedWhileHeld(app, QStringLiteral("Frigo"), held));
        QTest::keyClicks(here(app), QStringLiteral("12"));
        app.server().releaseHeld();
        QVERIFY(waitFor([&] { return app.router().currentBranch() == 2; }));
        settle();
        QVERIFY(!codice || codice->text().isEmpty());
        QVERIFY(!app.visible(QStringLiteral("GiroFrigoScreen")));
        QWidget *errore = app.visible(QStringLiteral("temperatureErrore"));
        QVERIFY(errore);
        QVERIFY(errore->width() > 200);
        QWidget *there = app.window.childAt(errore->mapTo(&app.window, errore->rect().center()));
        QVERIFY(there == errore || errore->isAncestorOf(there));
    }

    // A backend that never answers: Escape gives the tour up. Its row shows that it is opening until
    // then, the keys go their way again, and the answer, come at last, opens nothing; the tour
    // opened again later gets none of the text typed before the Escape.
    void homeTask_escapeInAWaitNeverAnswered_givesTheOpeningUp()
    {
        StandInApp app;
        setNow(app.api, QDate(2025, 3, 5), QTime(10, 0));
        const DailyVenue venue = seedDailyVenue(app.haccp());
        QPointer<QWidget> row = openedWhileHeld(app, QStringLiteral("Frigo"));
        QVERIFY(row);
        const auto busy = [&row] {
            auto *rotella = row ? row->findChild<QWidget *>(QStringLiteral("rigaAttivitaInApertura")) : nullptr;
            return rotella && rotella->isVisibleTo(row);
        };
        QVERIFY(busy());
        QTest::keyClicks(here(app), QStringLiteral("12"));
        QVERIFY(busy());
        QCOMPARE(QApplication::focusWidget(), row.data());
        QTest::keyClick(row, Qt::Key_Escape);
        QVERIFY(!busy());
        QCOMPARE(QApplication::focusWidget(), row.data());
        QTest::keyClick(row, Qt::Key_Tab);
        QVERIFY(QApplication::focusWidget() != row);
        // The answer comes after all; the task opened again answers at once.
        app.server().releaseHeld();
        row = homeTask(app, QStringLiteral("Frigo"));
        QVERIFY(row);
        row->setFocus(Qt::TabFocusReason);
        QTest::keyClick(row, Qt::Key_Return);
        QVERIFY(waitFor([&] { return tourField(app, venue.fridge) && tourField(app, venue.fridge)->isVisible(); }));
        settle();
        QCOMPARE(app.window.findChildren<GiroFrigoScreen *>().size(), 1);
        QCOMPARE(tourField(app, venue.fridge)->text(), QString());
        QVERIFY(!busy());
    }

    // A point's messages ("Fuori limite", its error) stand under its field, not under the sign
    // button beside it.
    void fieldMessages_standUnderTheField_data()
    {
        QTest::addColumn<QString>("valore");
        QTest::addColumn<QString>("messaggio");
        QTest::newRow("out of limits") << "9" << "giroFuori";
        QTest::newRow("unreadable") << "abc" << "giroErrorePunto";
    }
    void fieldMessages_standUnderTheField()
    {
        QFETCH(QString, valore);
        QFETCH(QString, messaggio);
        Tour t;
        t.write(t.venue.fridge, valore);
        if (messaggio == QLatin1String("giroErrorePunto"))
            t.save();
        settle();
        auto *card = t.page->findChild<QWidget *>(QStringLiteral("giroCard_%1").arg(t.venue.fridge));
        auto *label = card->findChild<QLabel *>(messaggio);
        QVERIFY(label->isVisibleTo(card));
        QLineEdit *field = t.field(t.venue.fridge);
        auto *segno = card->findChild<QToolButton *>(QStringLiteral("giroSegno"));
        const QRect f(field->mapTo(card, QPoint(0, 0)), field->size());
        const QRect m(label->mapTo(card, QPoint(0, 0)), label->size());
        const QRect b(segno->mapTo(card, QPoint(0, 0)), segno->size());
        QVERIFY(m.top() >= f.bottom());
        QVERIFY2(m.left() >= f.left(), qPrintable(QStringLiteral("%1 < %2").arg(m.left()).arg(f.left())));
        QVERIFY(m.left() > b.right());
        QVERIFY(card->rect().contains(m));
    }

    void nothingWritten_orUnreadable_sendsNothing()
    {
        Tour t;
        t.save();
        QCOMPARE(t.generale(), QStringLiteral("Scrivi almeno una temperatura"));
        // Nothing to lose: a back leaves without asking and without a result.
        t.app.router().back();
        // The page is deleted later; the test's own loop does not run deferred deletions.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(waitFor([&] { return t.result.has_value(); }));
        QCOMPARE(*t.result, std::optional<bool>());
        QVERIFY(!shownDialog(QStringLiteral("confermaDialog")));

        Tour u;
        u.write(u.venue.fridge, QStringLiteral("quattro"));
        u.write(u.banco.id, QStringLiteral("4,5"));
        u.save();
        QCOMPARE(u.cardText(u.venue.fridge, QStringLiteral("giroErrorePunto")), QStringLiteral("Scrivi un numero, per esempio 4 o -18"));
        QCOMPARE(u.posts(), 0);
        // Typing removes the point's error.
        u.write(u.venue.fridge, QStringLiteral("4"));
        QCOMPARE(u.cardText(u.venue.fridge, QStringLiteral("giroErrorePunto")), QString());
    }

    void outOfLimits_asksFirst_correggiSendsNothing()
    {
        Tour t;
        t.write(t.venue.fridge, QStringLiteral("4"));
        t.write(t.banco.id, QStringLiteral("8,5"));
        t.save();
        QVERIFY(waitFor([] { return shownDialog(QStringLiteral("fuoriLimiteDialog")) != nullptr; }));
        QCOMPARE(dialogText(QStringLiteral("fuoriLimiteDialog"), QStringLiteral("fuoriLimiteTitolo")), QStringLiteral("Un valore è fuori limite"));
        QCOMPARE(dialogText(QStringLiteral("fuoriLimiteDialog"), QStringLiteral("fuoriLimiteTesto")),
                 QStringLiteral("• Banco: 8,5 °C (deve stare fra 0 e 8)\n\nPer ciascuno si apre un allarme con la sua non conformità. "
                                "Controlla di averli scritti giusti."));
        QVERIFY(clickInDialog(QStringLiteral("fuoriLimiteDialog"), QStringLiteral("fuoriLimiteCorreggi")));
        QCOMPARE(t.posts(), 0);
        QVERIFY(t.page);

        t.write(t.venue.freezer, QStringLiteral("-10"));
        t.save();
        QVERIFY(waitFor([] { return shownDialog(QStringLiteral("fuoriLimiteDialog")) != nullptr; }));
        QCOMPARE(dialogText(QStringLiteral("fuoriLimiteDialog"), QStringLiteral("fuoriLimiteTitolo")), QStringLiteral("2 valori fuori limite"));
        QVERIFY(clickInDialog(QStringLiteral("fuoriLimiteDialog"), QStringLiteral("fuoriLimiteConferma")));
        QVERIFY(waitFor([&] { return t.result.has_value(); }));
        QCOMPARE(*t.result, std::optional<bool>(true));
        QCOMPARE(t.posts(), 3);
        QCOMPARE(t.app.snack(), QStringLiteral("3 registrate • 2 allarmi aperti"));
        QVERIFY(t.app.snackIsError());
    }

    // "Correggi" gives the focus to the first value out of limits, selected to be typed again: a
    // freezer's digits after its "-" (its readings keep the sign), another point's whole value.
    void correggi_selectsTheValueOutOfLimits()
    {
        Tour t;
        QApplication::setActiveWindow(&t.app.window);
        QVERIFY(QTest::qWaitForWindowActive(&t.app.window));
        t.write(t.venue.fridge, QStringLiteral("4"));
        t.write(t.venue.freezer, QStringLiteral("-10"));
        t.write(t.banco.id, QStringLiteral("8,5"));
        // Salva, "Correggi", and the value out of limits typed again where the focus went.
        const auto corregge = [&t](qint64 punto, const QString &selezionato, const QString &riscritto, const QString &risultato) {
            t.save();
            QVERIFY(clickInDialog(QStringLiteral("fuoriLimiteDialog"), QStringLiteral("fuoriLimiteCorreggi")));
            // The window manager gives the activation back to the window.
            QApplication::setActiveWindow(&t.app.window);
            QLineEdit *field = t.field(punto);
            QTRY_COMPARE(QApplication::focusWidget(), field);
            QCOMPARE(field->selectedText(), selezionato);
            QTest::keyClicks(field, riscritto);
            QCOMPARE(field->text(), risultato);
        };
        corregge(t.venue.freezer, QStringLiteral("10"), QStringLiteral("20"), QStringLiteral("-20"));
        if (QTest::currentTestFailed())
            return;
        corregge(t.banco.id, QStringLiteral("8,5"), QStringLiteral("5"), QStringLiteral("5"));
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(t.posts(), 0);

        t.save();
        QVERIFY(waitFor([&] { return t.result.has_value(); }));
        QCOMPARE(t.posts(), 3);
    }

    void oneCallFails_othersSaved_retrySendsOnlyTheFailed()
    {
        Tour t;
        t.write(t.venue.fridge, QStringLiteral("3"));
        t.write(t.venue.freezer, QStringLiteral("-19"));
        t.write(t.banco.id, QStringLiteral("5"));
        // The first reading sent (the fridge's) fails.
        t.app.server().script(QStringLiteral("POST"), kLogs, failing(1, QStringLiteral("Archivio non raggiungibile")));
        const int data = t.app.scope().dataRefresh().value();
        const int activity = t.app.scope().attivitaRefresh().value();
        t.save();
        QVERIFY(t.settled());
        QCOMPARE(t.posts(), 3);
        QCOMPARE(t.cardText(t.venue.fridge, QStringLiteral("giroErrorePunto")), QStringLiteral("Non salvata: Archivio non raggiungibile"));
        QVERIFY(!t.savedMark(t.venue.fridge));
        QVERIFY(t.savedMark(t.venue.freezer));
        QVERIFY(t.savedMark(t.banco.id));
        QCOMPARE(t.generale(), QStringLiteral("Alcune misure non sono state salvate: riprova, quelle già salvate non si ripetono."));
        QCOMPARE(t.app.scope().dataRefresh().value(), data + 1);
        QCOMPARE(t.app.scope().attivitaRefresh().value(), activity + 1);
        QVERIFY(!t.result);
        QCOMPARE(t.salva()->text(), QStringLiteral("Salva"));

        t.save();
        QVERIFY(waitFor([&] { return t.result.has_value(); }));
        QCOMPARE(t.posts(), 4);
        const auto sent = t.app.server().received(QStringLiteral("POST"), kLogs);
        QCOMPARE(sent.last().jsonObject().value(QStringLiteral("point_id")).toInteger(), t.venue.fridge);
        QCOMPARE(*t.result, std::optional<bool>(true));
        QCOMPARE(t.app.snack(), QStringLiteral("Temperatura registrata"));
        QCOMPARE(t.app.scope().dataRefresh().value(), data + 2);
    }

    // Left while it saves: a reading that then fails is told on the page below.
    void leftWhileSaving_failureStillTold()
    {
        Tour t;
        t.write(t.venue.fridge, QStringLiteral("3"));
        t.write(t.banco.id, QStringLiteral("5"));
        devserver::DevServer::Scripted held = failing(1);
        held.delayMs = -1;
        t.app.server().script(QStringLiteral("POST"), kLogs, held);
        t.save();
        QVERIFY(waitFor([&] { return t.posts() == 1; }));
        QVERIFY(t.page->saving());
        t.app.router().back();
        QVERIFY(waitFor([&] { return !t.page || !t.page->isVisible(); }));
        t.app.server().releaseHeld();
        QVERIFY(waitFor([&] { return t.posts() == 2; }));
        QVERIFY(waitFor([&] { return !t.app.snack().isEmpty(); }));
        QCOMPARE(t.app.snack(), QStringLiteral("Temperatura non registrata (%1): Archivio non raggiungibile").arg(t.points.first().name));
    }

    void leaving_withValuesAsks_resultFollowsWhatWasSaved()
    {
        // Nothing saved: "Esci senza salvare" closes with false; "Resta" keeps the page.
        Tour t;
        t.write(t.venue.fridge, QStringLiteral("3"));
        t.app.router().back();
        QVERIFY(waitFor([] { return shownDialog(QStringLiteral("confermaDialog")) != nullptr; }));
        QCOMPARE(dialogText(QStringLiteral("confermaDialog"), QStringLiteral("confermaTitolo")), QStringLiteral("Uscire senza salvare?"));
        QVERIFY(clickInDialog(QStringLiteral("confermaDialog"), QStringLiteral("confermaAnnulla")));
        QVERIFY(t.page && t.page->isVisible());
        QTest::mouseClick(t.page->findChild<QToolButton *>(QStringLiteral("giroIndietro")), Qt::LeftButton);
        QVERIFY(clickInDialog(QStringLiteral("confermaDialog"), QStringLiteral("confermaOk")));
        QVERIFY(waitFor([&] { return t.result.has_value(); }));
        QCOMPARE(*t.result, std::optional<bool>(false));

        // A partial save, then leaving with the failed value still written: true.
        Tour u;
        u.write(u.venue.fridge, QStringLiteral("3"));
        u.write(u.banco.id, QStringLiteral("5"));
        u.app.server().script(QStringLiteral("POST"), kLogs, failing(1));
        u.save();
        QVERIFY(u.settled());
        QCOMPARE(u.page->salvati().size(), 1);
        u.app.router().back();
        QVERIFY(clickInDialog(QStringLiteral("confermaDialog"), QStringLiteral("confermaOk")));
        QVERIFY(waitFor([&] { return u.result.has_value(); }));
        QCOMPARE(*u.result, std::optional<bool>(true));
    }
};

QTEST_MAIN(TestGiroFrigo)
#include "tst_giro_frigo.moc"
