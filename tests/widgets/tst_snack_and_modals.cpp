/*
 * Qt Test cases for the app's snack bars, error row, bottom sheets, drawer overlay, and question
 * and picker dialogs. Two fixtures build the windows. Host adds a snack host driven by a fake
 * clock, so lifetimes are checked by advancing time exactly. FocusHost lays out a fixed Tab order
 * plus a drawer, for tests of where the focus goes. Overlays and dialogs are started inside
 * coroutines handed to spawn and not awaited by the test, which calls settle(), drives them by
 * mouse or key, then checks the result or the focus.
 */
#include "core/utils/async.h"
#include "support/fake_clock.h"
#include "support/test_platform.h"
#include "widgets/app_snack.h"
#include "widgets/bottom_sheet.h"
#include "widgets/conferma.h"
#include "widgets/date_field_tile.h"
#include "widgets/update_dialogs.h"
#include "widgets/drawer_overlay.h"
#include "widgets/abitudini.h"
#include "widgets/lista_dipinta.h"
#include "core/theme/app_theme.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <stdexcept>

using namespace haccp;
using test::settle;

namespace {

// A window with a snack-bar host and a fake clock.
struct Host {
    // Sizes the window at the given width by 600 px and installs a snack host on it with the fake
    // clock. The host is not kept, since snacks are found by object name under window. child is
    // the widget that snacks are requested from.
    explicit Host(int width = 800)
    {
        window.resize(width, 600);
        new SnackHost(&window, clock);
        child = new QWidget(&window);
        window.show();
        settle();
    }
    // Searches the whole tree under window for the frame named appSnack, so it returns null until
    // a snack has been created.
    [[nodiscard]] QFrame *snack() const { return window.findChild<QFrame *>(QStringLiteral("appSnack")); }
    [[nodiscard]] QString text() const
    {
        // The text is empty both when no snack exists and when it is hidden, so the tests read an
        // empty text as the snack having gone.
        auto *s = snack();
        return s && s->isVisible() ? s->findChild<QLabel *>(QStringLiteral("appSnackText"))->text() : QString();
    }
    // Declared before window, so members are destroyed in reverse order: window and the snack host
    // built on this clock go first, and the clock after them.
    test::FakeClock clock;
    QWidget window;
    QWidget *child;
};

// A window with a "Menu" button first in the Tab order, then a page with a button that opens the
// overlays and a field of its own.
struct FocusHost {
    // The vertical layout puts menu above the page, so menu comes before apri and campoPagina in
    // the Tab order. The drawer gets its own panel holding one button named voce.
    FocusHost()
    {
        window.resize(800, 600);
        auto *layout = new QVBoxLayout(&window);
        menu = named<QPushButton>(new QPushButton(QStringLiteral("Menu"), &window), "menu");
        layout->addWidget(menu);
        page = named<QWidget>(new QWidget(&window), "pagina");
        layout->addWidget(page);
        auto *pageLayout = new QVBoxLayout(page);
        apri = named<QPushButton>(new QPushButton(QStringLiteral("Apri"), page), "apri");
        campo = named<QLineEdit>(new QLineEdit(page), "campoPagina");
        pageLayout->addWidget(apri);
        pageLayout->addWidget(campo);
        auto *drawerPanel = named<QWidget>(new QWidget, "drawerPanel");
        (new QVBoxLayout(drawerPanel))->addWidget(named<QPushButton>(new QPushButton(QStringLiteral("Voce")), "voce"));
        drawer = new DrawerOverlay(&window, drawerPanel);
        window.show();
        window.activateWindow();
    }
    // Sets the object name and returns the same pointer, so a widget is named where it is created;
    // focusName and findChild rely on these names.
    template<typename W>
    static W *named(W *w, const char *name)
    {
        w->setObjectName(QString::fromLatin1(name));
        return w;
    }
    // A sheet opened from `from` (which takes the focus first) with `fields` text fields, plus a
    // hidden field and a disabled button that Tab must skip.
    BottomSheet *openSheet(QWidget *from, int fields, const QString &prefix = QStringLiteral("campo"))
    {
        auto *content = new QWidget;
        auto *layout = new QVBoxLayout(content);
        layout->addWidget(new QLabel(QStringLiteral("Foglio")));
        for (int i = 0; i < fields; ++i) {
            auto *field = new QLineEdit;
            field->setObjectName(prefix + QString::number(i));
            layout->addWidget(field);
        }
        auto *hidden = new QLineEdit;
        layout->addWidget(hidden);
        hidden->hide();
        auto *disabled = new QPushButton(QStringLiteral("Salva"));
        disabled->setEnabled(false);
        layout->addWidget(disabled);
        // The focus goes to from before opening, so the sheet sees it as its opener; the focus
        // tests expect it back there on close.
        from->setFocus();
        // The coroutine is started and not awaited here; once it has run, the sheet is recovered
        // through its content with BottomSheet::of.
        spawn([](QWidget *w, QWidget *c) -> QCoro::Task<> { co_await BottomSheet::open(w, c); }(from, content));
        settle();
        return BottomSheet::of(content);
    }
    QWidget window;
    QPushButton *menu;
    QWidget *page;
    QPushButton *apri;
    QLineEdit *campo;
    DrawerOverlay *drawer;
};

// The focused widget's name, or its class when it has none.
QString focusName()
{
    QWidget *focus = QApplication::focusWidget();
    if (!focus)
        return QStringLiteral("<none>");
    return focus->objectName().isEmpty() ? QString::fromLatin1(focus->metaObject()->className()) : focus->objectName();
}

// What happens while the overlay is open, before it closes.
enum class Caso {
    Closed,
    Escape,
    OpenerHidden,
    OpenerDeleted,
    OpenerDisabled,
    MovedByCode,
    // The focus is set in a handler of the sheet's finished signal, that is after it has closed.
    FocusedAfterClosing,
    FromAnotherSheet,
    // The drawer is opened from menu, closed, then opened again from apri.
    DrawerReopened,
};

} // namespace

// Registers Caso with Qt's meta-type system, so it can be a QTest data column and read back by
// QFETCH.
Q_DECLARE_METATYPE(Caso)

class SnackAndModalsTest : public QObject {
    Q_OBJECT
private slots:
    void snackDuration_data()
    {
        QTest::addColumn<bool>("error");
        QTest::addColumn<bool>("azione");
        QTest::addColumn<bool>("callback");
        QTest::addColumn<int>("ms");
        QTest::addColumn<bool>("button");
        // Expected lifetimes are 1500 ms for a plain snack, 3600 ms for an error and 5000 ms
        // whenever azione has a label. The button appears only when the label and onAzione are
        // both set, as the last row shows.
        QTest::newRow("confirmation") << false << false << false << 1500 << false;
        QTest::newRow("error") << true << false << false << 3600 << false;
        QTest::newRow("with action") << false << true << true << 5000 << true;
        QTest::newRow("error with action") << true << true << true << 5000 << true;
        QTest::newRow("label without callback") << false << true << false << 5000 << false;
    }
    void snackDuration()
    {
        QFETCH(bool, error);
        QFETCH(bool, azione);
        QFETCH(bool, callback);
        QFETCH(int, ms);
        QFETCH(bool, button);
        Host host;
        SnackOptions options;
        options.error = error;
        if (azione)
            options.azione = QStringLiteral("Annulla");
        if (callback)
            options.onAzione = [] {};
        showAppSnack(host.child, QStringLiteral("Salvato"), options);
        QCOMPARE(host.text(), QStringLiteral("Salvato"));
        QCOMPARE(host.snack()->property("error").toBool(), error);
        QCOMPARE(bool(host.snack()->findChild<QPushButton *>(QStringLiteral("appSnackAction"))), button);
        // Stopping one millisecond short keeps the snack shown and the next millisecond hides it,
        // which pins the duration exactly; for the error row, 3599 ms still shows it and 3600 ms
        // hides it.
        host.clock.advance(ms - 1);
        QCOMPARE(host.text(), QStringLiteral("Salvato"));
        host.clock.advance(1);
        QVERIFY(host.text().isEmpty());
    }

    void newSnackReplacesTheShownOne_withItsFullDuration()
    {
        Host host;
        showAppSnack(host.child, QStringLiteral("Primo"));
        // The second snack arrives 1000 ms into the first. It must reuse the single frame and get
        // its own full 1500 ms: at 1499 ms after it, it is still shown, while the first snack's
        // timer would have run out 500 ms in.
        host.clock.advance(1000);
        showAppSnack(host.child, QStringLiteral("Secondo"));
        QCOMPARE(host.text(), QStringLiteral("Secondo"));
        QCOMPARE(host.window.findChildren<QFrame *>(QStringLiteral("appSnack")).size(), 1);
        host.clock.advance(1499);
        QCOMPARE(host.text(), QStringLiteral("Secondo"));
        host.clock.advance(1);
        QVERIFY(host.text().isEmpty());
    }

    void snackWidth_data()
    {
        QTest::addColumn<int>("hostWidth");
        QTest::addColumn<int>("width");
        // A 300 px host gives a 268 px snack, while a 1000 px host stops at 420 px, so the width
        // has an upper bound.
        QTest::newRow("narrow") << 300 << 268;
        QTest::newRow("wide") << 1000 << 420;
    }
    void snackWidth()
    {
        QFETCH(int, hostWidth);
        QFETCH(int, width);
        Host host(hostWidth);
        showAppSnack(host.child, QStringLiteral("Ciao"));
        QCOMPARE(host.snack()->width(), width);
        // QRect::bottom() is top plus height minus one, so this check places the snack's lower
        // edge 16 px above the window's bottom edge.
        QCOMPARE(host.snack()->geometry().bottom(), host.window.height() - 16 - 1);
    }

    void snackAction_runsItsCallback()
    {
        Host host;
        int runs = 0;
        SnackOptions options;
        options.azione = QStringLiteral("Riprova");
        options.onAzione = [&runs] { ++runs; };
        showAppSnack(host.child, QStringLiteral("Non salvato"), options);
        // A click on the action button must run onAzione exactly once.
        QTest::mouseClick(host.snack()->findChild<QPushButton *>(QStringLiteral("appSnackAction")), Qt::LeftButton);
        QCOMPARE(runs, 1);
    }

    void noHost_showsNothing()
    {
        QWidget lonely;
        // A parentless widget has no snack host above it and a null pointer has none at all; both
        // calls must return without creating a frame.
        showAppSnack(&lonely, QStringLiteral("Nessuno"));
        showAppSnack(nullptr, QStringLiteral("Nessuno"));
        QVERIFY(!lonely.findChild<QFrame *>(QStringLiteral("appSnack")));
    }

    void rigaErrore_takesNoSpaceWhenEmpty()
    {
        QWidget form;
        auto *layout = new QVBoxLayout(&form);
        // Built with an empty message, the row stays hidden even inside a shown form, so it takes
        // no layout space. setMessage with text shows it, and an empty message hides it again.
        auto *riga = new RigaErrore(QString(), &form);
        layout->addWidget(riga);
        form.show();
        settle();
        QVERIFY(!riga->isVisible());
        riga->setMessage(QStringLiteral("Valore non valido"));
        QVERIFY(riga->isVisible());
        QCOMPARE(riga->findChild<QLabel *>(QStringLiteral("rigaErroreText"))->text(), QStringLiteral("Valore non valido"));
        riga->setMessage(QString());
        QVERIFY(!riga->isVisible());
    }

    void rigaErrore_withoutParent_neverShowsAsAWindow()
    {
        auto *riga = new RigaErrore(QStringLiteral("Valore non valido"));
        QVERIFY(!riga->isVisible());
        riga->setMessage(QStringLiteral("Ancora non valido"));
        // Without a parent, even an explicit show() leaves it hidden, so it never appears as a
        // top-level window.
        riga->show();
        QVERIFY(!riga->isVisible());

        // Placed into a form, it shows with its message.
        QWidget form;
        auto *layout = new QVBoxLayout(&form);
        // Once the layout reparents it into a shown form, the message it already holds makes it
        // visible, and the form becomes its window.
        layout->addWidget(riga);
        form.show();
        settle();
        QVERIFY(riga->isVisible());
        QCOMPARE(riga->window(), &form);
    }

    void bottomSheet_completesWithTheResult()
    {
        Host host;
        auto *content = new QPushButton(QStringLiteral("Scegli"));
        content->setObjectName(QStringLiteral("scelta"));
        // closeWith ends the sheet that holds content and hands 42 to the awaited open.
        connect(content, &QPushButton::clicked, content, [content] { BottomSheet::closeWith(content, 42); });
        QVariant result;
        bool done = false;
        // result and done are written only after the awaited open resumes, so done stays false
        // while the sheet is up.
        spawn([](QWidget *w, QWidget *c, QVariant &r, bool &d) -> QCoro::Task<> {
            r = co_await BottomSheet::open(w, c);
            d = true;
        }(host.child, content, result, done));
        settle();
        auto *sheet = host.window.findChild<BottomSheet *>();
        QVERIFY(sheet && sheet->isVisible());
        QVERIFY(!done);
        QTest::mouseClick(content, Qt::LeftButton);
        settle();
        QVERIFY(done);
        QCOMPARE(result.toInt(), 42);
    }

    void bottomSheet_dismissedWithoutResult()
    {
        Host host;
        // Starts as 1, so the final check proves that the dismissal wrote an invalid QVariant
        // rather than leaving the value untouched.
        QVariant result = 1;
        bool done = false;
        spawn([](QWidget *w, QVariant &r, bool &d) -> QCoro::Task<> {
            r = co_await BottomSheet::open(w, new QLabel(QStringLiteral("contenuto")));
            d = true;
        }(host.child, result, done));
        settle();
        auto *sheet = host.window.findChild<BottomSheet *>();
        // A tap on the dimmed area above the panel.
        QTest::mouseClick(sheet, Qt::LeftButton, {}, QPoint(5, 5));
        settle();
        QVERIFY(done);
        QVERIFY(!result.isValid());
    }

    void avvisiNelFoglio_keepsSnacksInsideTheSheet()
    {
        Host host;
        auto *inner = new QLabel(QStringLiteral("dentro"));
        // The wrapper shares the window host's fake clock and becomes the sheet's content.
        auto *wrapped = new AvvisiNelFoglio(inner, host.clock);
        wrapped->setMinimumHeight(200);
        spawn([](QWidget *w, QWidget *c) -> QCoro::Task<> { co_await BottomSheet::open(w, c); }(host.child, wrapped));
        settle();
        showAppSnack(inner, QStringLiteral("Nel foglio"));
        auto *snack = wrapped->findChild<QFrame *>(QStringLiteral("appSnack"));
        // The snack requested from inner must be built inside the wrapper, and no snack may be a
        // direct child of the window.
        QVERIFY(snack);
        QVERIFY(!host.window.findChild<QFrame *>(QStringLiteral("appSnack"), Qt::FindDirectChildrenOnly));
        // closeWith without a value closes the sheet. Posted deferred deletions are then flushed,
        // so anything scheduled with deleteLater is destroyed before the check that no snack is
        // left under the window.
        BottomSheet::closeWith(inner);
        settle();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!host.window.findChild<QFrame *>(QStringLiteral("appSnack")));
    }

    void tabCyclesInsideTheOverlay_data()
    {
        QTest::addColumn<bool>("drawer");
        QTest::addColumn<int>("fields");
        QTest::addColumn<bool>("backwards");
        // The rows vary the overlay kind, the number of controls and the direction; the rows with
        // zero controls check that the focus stays on the overlay itself.
        QTest::newRow("sheet, Tab") << false << 3 << false;
        QTest::newRow("sheet, Shift+Tab") << false << 3 << true;
        QTest::newRow("sheet without fields") << false << 0 << false;
        QTest::newRow("drawer, Tab") << true << 2 << false;
        QTest::newRow("drawer, Shift+Tab") << true << 2 << true;
        QTest::newRow("drawer without controls, Tab") << true << 0 << false;
        QTest::newRow("drawer without controls, Shift+Tab") << true << 0 << true;
    }
    void tabCyclesInsideTheOverlay()
    {
        QFETCH(bool, drawer);
        QFETCH(int, fields);
        QFETCH(bool, backwards);
        FocusHost host;
        QVERIFY(QTest::qWaitForWindowActive(&host.window));
        // The stops in Tab order: the sheet's controls only (its scroll area would hold the focus
        // with nothing shown).
        QStringList stops;
        QPointer<ModalOverlay> overlay;
        if (drawer) {
            auto *panel = new QWidget;
            auto *layout = new QVBoxLayout(panel);
            layout->addWidget(new QLabel(QStringLiteral("Menu")));
            for (int i = 0; i < fields; ++i) {
                auto *button = new QPushButton(QStringLiteral("Voce"));
                button->setObjectName(QStringLiteral("campo%1").arg(i));
                layout->addWidget(button);
            }
            auto *other = new DrawerOverlay(&host.window, panel);
            // The focus goes to apri first, so this second drawer, which is separate from
            // host.drawer, opens with a known focus before it.
            host.apri->setFocus();
            other->open();
            overlay = other;
        } else {
            overlay = host.openSheet(host.apri, fields);
        }
        QVERIFY(overlay && overlay->isVisible());
        if (!drawer && fields > 0) {
            // A sheet with fields opens on its first one; the cycle is counted from the sheet.
            QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("campo0"));
            overlay->setFocus();
        }
        // In every row the cycle starts with the overlay widget itself focused.
        QCOMPARE(QApplication::focusWidget(), overlay.data());
        for (int i = 0; i < fields; ++i)
            stops << QStringLiteral("campo%1").arg(i);
        if (stops.isEmpty())
            stops << overlay->objectName();
        QStringList expected;
        QStringList seen;
        // 2n+1 presses wrap around twice and then once more. For three fields forward: campo0,
        // campo1, campo2, campo0, campo1, campo2, campo0. Backward the index is n-1-i%n, giving
        // campo2, campo1, campo0, campo2, and so on.
        for (int i = 0; i < 2 * stops.size() + 1; ++i) {
            expected << stops.at(backwards ? stops.size() - 1 - i % stops.size() : i % stops.size());
            // Each key goes to whatever widget has the focus at that moment, as a real key press
            // would.
            QTest::keyClick(QApplication::focusWidget(), backwards ? Qt::Key_Backtab : Qt::Key_Tab,
                            backwards ? Qt::ShiftModifier : Qt::NoModifier);
            seen << focusName();
        }
        // The overlay is dismissed before the comparison, so it is closed whether or not the lists
        // match.
        overlay->dismiss();
        settle();
        QCOMPARE(seen, expected);
    }

    void focusGoesBackWhenTheOverlayCloses_data()
    {
        QTest::addColumn<Caso>("caso");
        QTest::addColumn<QString>("expected");
        // A plain close and an Escape close both return the focus to apri, the opener.
        QTest::newRow("closed") << Caso::Closed << "apri";
        QTest::newRow("closed by Escape") << Caso::Escape << "apri";
        // The control is no longer there: the first field of its page, not the window's first button.
        QTest::newRow("opener hidden") << Caso::OpenerHidden << "campoPagina";
        QTest::newRow("opener deleted") << Caso::OpenerDeleted << "campoPagina";
        QTest::newRow("opener disabled") << Caso::OpenerDisabled << "campoPagina";
        QTest::newRow("focus moved elsewhere by the code") << Caso::MovedByCode << "campoPagina";
        // As a screen does once the awaited sheet is closed.
        QTest::newRow("focus set by the code after closing") << Caso::FocusedAfterClosing << "campoPagina";
        // The inner sheet was opened from primo1 in the outer one, so the focus returns there
        // rather than to the page.
        QTest::newRow("sheet opened from a sheet") << Caso::FromAnotherSheet << "primo1";
        // The drawer returns the focus to apri, its latest opener, and not to menu from the
        // earlier opening.
        QTest::newRow("drawer opened again from another control") << Caso::DrawerReopened << "apri";
    }
    void focusGoesBackWhenTheOverlayCloses()
    {
        QFETCH(Caso, caso);
        QFETCH(QString, expected);
        FocusHost host;
        QVERIFY(QTest::qWaitForWindowActive(&host.window));
        QPointer<BottomSheet> first;
        QPointer<ModalOverlay> overlay;
        if (caso == Caso::DrawerReopened) {
            // The first open and close start from menu. The reopen starts from apri, so the
            // expected apri shows that the first opener is not kept.
            host.menu->setFocus();
            host.drawer->open();
            host.drawer->dismiss();
            host.apri->setFocus();
            host.drawer->open();
            overlay = host.drawer;
        } else if (caso == Caso::FromAnotherSheet) {
            // The outer sheet has the fields primo0 and primo1. The focus moves to primo1 before
            // the second sheet is opened from it.
            first = host.openSheet(host.apri, 2, QStringLiteral("primo"));
            first->findChild<QLineEdit *>(QStringLiteral("primo1"))->setFocus();
            overlay = host.openSheet(QApplication::focusWidget(), 1);
        } else {
            overlay = host.openSheet(host.apri, 1);
        }
        QVERIFY(overlay && overlay->isVisible());
        // The focus on a control inside the overlay.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY2(overlay->isAncestorOf(QApplication::focusWidget()), qPrintable(focusName()));

        // Each case changes the opener or the focus while the overlay is still open;
        // FocusedAfterClosing instead arranges a change that happens after the close.
        switch (caso) {
        case Caso::OpenerHidden: host.apri->hide(); break;
        case Caso::OpenerDeleted: delete host.apri; break;
        case Caso::OpenerDisabled: host.apri->setEnabled(false); break;
        case Caso::MovedByCode: host.campo->setFocus(); break;
        case Caso::FocusedAfterClosing:
            // host.campo is the context object of the connection. The expected campoPagina means
            // that a focus set by a finished handler is not overridden by the sheet's own restore.
            connect(qobject_cast<BottomSheet *>(overlay), &BottomSheet::finished, host.campo, [&host] { host.campo->setFocus(); });
            break;
        default: break;
        }
        if (caso == Caso::Escape) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        } else {
            overlay->dismiss();
        }
        settle();
        // The QPointer becomes null if the overlay was deleted on close, which also counts as
        // closed.
        QVERIFY(!overlay || !overlay->isVisible());
        QCOMPARE(focusName(), expected);

        if (first) {
            // Closing the first sheet gives it back to the page.
            first->dismiss();
            settle();
            // The outer sheet restores apri, the opener that had the focus when it opened.
            QCOMPARE(focusName(), QStringLiteral("apri"));
        }
    }

    // The ring shows where the keyboard is. A list's pencil that opened a sheet or a question gets
    // the focus back when it closes: drawn without a ring after a click, with one after a key.
    void ringOnTheOpener_onlyAfterAKeyboardClose_data()
    {
        QTest::addColumn<bool>("dialog");
        QTest::addColumn<bool>("keyboard");
        QTest::newRow("sheet, mouse") << false << false;
        QTest::newRow("sheet, Escape") << false << true;
        QTest::newRow("question, mouse") << true << false;
        QTest::newRow("question, Escape") << true << true;
    }
    void ringOnTheOpener_onlyAfterAKeyboardClose()
    {
        QFETCH(bool, dialog);
        QFETCH(bool, keyboard);
        QWidget window;
        window.resize(600, 400);
        auto *layout = new QVBoxLayout(&window);
        // The list has one row with one action, so that action's rectangle is at row 0, action 0.
        auto *lista = new ListaDipinta(ListaDipinta::Forma::Schede, &window);
        RigaLista riga;
        riga.titolo = QStringLiteral("Frigo");
        riga.azioni = {AzioneRiga{QStringLiteral("modifica"), QStringLiteral("edit"), QStringLiteral("Modifica")}};
        lista->setRighe({riga});
        layout->addWidget(lista);
        layout->addStretch(1);
        window.show();
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // Choosing the action opens a question or a sheet in a coroutine that is not awaited here.
        connect(lista, &ListaDipinta::azioneScelta, &window, [&window, dialog] {
            if (dialog) {
                ConfermaOptions options;
                options.titolo = QStringLiteral("Modifica");
                spawn([](QWidget *w, ConfermaOptions o) -> QCoro::Task<> { co_await chiediConferma(w, o); }(&window, options));
            } else {
                auto *content = new QWidget;
                (new QVBoxLayout(content))->addWidget(new QPushButton(QStringLiteral("Salva")));
                spawn([](QWidget *w, QWidget *c) -> QCoro::Task<> { co_await BottomSheet::open(w, c); }(&window, content));
            }
        });
        if (keyboard) {
            // TabFocusReason gives the list a keyboard focus; Right and then Return is the key
            // path this test uses to choose the action.
            lista->setFocus(Qt::TabFocusReason);
            QTRY_VERIFY(lista->hasFocus());
            QTest::keyClick(lista, Qt::Key_Right);
            QTest::keyClick(lista, Qt::Key_Return);
        } else {
            // The mouse path clicks the centre of the action's rectangle.
            QTest::mouseClick(lista, Qt::LeftButton, {}, lista->rettangoloAzione(0, 0).center());
        }
        settle();
        QDialog *question = window.findChild<QDialog *>(QStringLiteral("confermaDialog"));
        BottomSheet *sheet = window.findChild<BottomSheet *>();
        QVERIFY(dialog ? question && question->isVisible() : sheet && sheet->isVisible());
        if (dialog)
            QTRY_VERIFY(QApplication::activeWindow() == question);
        // The close follows the same input as the open: Escape for the keyboard rows, and for the
        // mouse rows the cancel button or a tap on the sheet's dimmed area.
        if (keyboard)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        else if (dialog)
            QTest::mouseClick(question->findChild<QPushButton *>(QStringLiteral("confermaAnnulla")), Qt::LeftButton);
        else
            QTest::mouseClick(sheet, Qt::LeftButton, {}, QPoint(10, 10));
        settle();
        QTRY_VERIFY(lista->hasFocus());
        // The accent's pixels in the list's render: the ring is the only thing drawn in it.
        const QColor accent = themeColors(isDarkContext(lista)).accent;
        const QImage image = lista->grab().toImage();
        int ring = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // Counts pixels whose summed channel distance from the accent is below 30. For
                // example, channel differences of 5, 5 and 5 sum to 15 and are counted, while 10,
                // 10 and 10 sum to 30 and are not.
                if (std::abs(c.red() - accent.red()) + std::abs(c.green() - accent.green()) + std::abs(c.blue() - accent.blue()) < 30)
                    ++ring;
            }
        }
        // Any accent pixel counts as a ring. It must be there after the keyboard close and absent
        // after the mouse close.
        QCOMPARE(ring > 0, keyboard);
    }

    // "Resta" in "Uscire senza salvare?", by mouse or by key: the field typed in has the focus
    // again, in an active window, so it shows it and takes the next keys.
    void resta_leavesTheFocusInTheField_data()
    {
        QTest::addColumn<bool>("keyboard");
        QTest::newRow("mouse") << false;
        QTest::newRow("Return") << true;
    }
    void resta_leavesTheFocusInTheField()
    {
        QFETCH(bool, keyboard);
        FocusHost host;
        QVERIFY(QTest::qWaitForWindowActive(&host.window));
        BottomSheet *sheet = host.openSheet(host.apri, 1);
        QVERIFY(sheet);
        auto *field = sheet->findChild<QLineEdit *>(QStringLiteral("campo0"));
        // The predicate reports unsaved input while the field is non-empty, so a close is preceded
        // by a question.
        chiediPrimaDiChiudere(sheet->content(), [field] { return !field->text().isEmpty(); });
        QTRY_VERIFY(field->hasFocus());
        QTest::keyClicks(field, QStringLiteral("Mozzarella"));
        // With text typed in the field, Escape raises the question instead of closing the sheet.
        QTest::keyClick(field, Qt::Key_Escape);
        settle();
        QDialog *question = host.window.findChild<QDialog *>(QStringLiteral("confermaDialog"));
        QVERIFY(question && question->isVisible());
        QTRY_VERIFY(QApplication::activeWindow() == question);
        // Return on the question's focused control and a click on the cancel button must both
        // leave the sheet open, as the next check shows.
        if (keyboard)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        else
            QTest::mouseClick(question->findChild<QPushButton *>(QStringLiteral("confermaAnnulla")), Qt::LeftButton);
        settle();
        QVERIFY(sheet->isVisible());
        // Activation must return to the main window and the field must regain the focus. Typing
        // through focusWidget proves both, as the new text lands after the existing text.
        QTRY_COMPARE(QApplication::activeWindow(), &host.window);
        QTRY_VERIFY(field->hasFocus());
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral(" fresca"));
        QCOMPARE(field->text(), QStringLiteral("Mozzarella fresca"));
        // Closes the sheet so that it does not outlive the test.
        sheet->close();
        settle();
    }

    void conferma_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("expected");
        QTest::newRow("confirmed") << "confermaOk" << true;
        QTest::newRow("cancelled") << "confermaAnnulla" << false;
    }
    void conferma()
    {
        QFETCH(QString, button);
        QFETCH(bool, expected);
        Host host;
        // Stays empty until the dialog answers, so the check before the click shows that the
        // coroutine is still suspended.
        std::optional<bool> answer;
        ConfermaOptions options;
        options.titolo = QStringLiteral("Fuori limite");
        options.testo = QStringLiteral("Registrare comunque?");
        // annulla replaces the cancel button's text, which is checked below.
        options.annulla = QStringLiteral("Correggi");
        spawn([](QWidget *w, ConfermaOptions o, std::optional<bool> &a) -> QCoro::Task<> {
            a = co_await chiediConferma(w, o);
        }(host.child, options, answer));
        settle();
        auto *dialog = host.window.findChild<QDialog *>(QStringLiteral("confermaDialog"));
        QVERIFY(dialog && dialog->isVisible());
        QCOMPARE(dialog->findChild<QPushButton *>(QStringLiteral("confermaAnnulla"))->text(), QStringLiteral("Correggi"));
        QVERIFY(!answer);
        QTest::mouseClick(dialog->findChild<QPushButton *>(button), Qt::LeftButton);
        settle();
        // confermaOk yields true and confermaAnnulla yields false.
        QCOMPARE(answer, std::optional<bool>(expected));
    }

    void dialogs_frameNamesTheProductAndTheTitleIsDrawnOnce_data()
    {
        // kind selects a branch of the coroutine below, 0 to 5 in row order.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("title");
        QTest::newRow("question") << 0 << QStringLiteral("Fuori limite");
        QTest::newRow("leave without saving") << 1 << QStringLiteral("Uscire senza salvare?");
        QTest::newRow("date picker") << 2 << QStringLiteral("Data inizio");
        QTest::newRow("time picker") << 3 << QStringLiteral("Ora");
        QTest::newRow("update offer") << 4 << QStringLiteral("Aggiornamento");
        QTest::newRow("update failure") << 5 << QStringLiteral("Errore aggiornamento");
    }
    // With a window manager the frame shows the window title: it names the product, and the
    // dialog's own title is read once, inside it.
    void dialogs_frameNamesTheProductAndTheTitleIsDrawnOnce()
    {
        QFETCH(int, kind);
        QFETCH(QString, title);
        Host host;
        const std::unique_ptr<UpdateDialogs> updates = makeUpdateDialogs();
        spawn([](QWidget *w, int k, QString t, UpdateDialogs *u) -> QCoro::Task<> {
            // t reaches only the question and the two pickers. The other dialogs set their own
            // titles, and the row gives the text they are expected to show.
            if (k == 0) {
                ConfermaOptions o;
                o.titolo = t;
                o.testo = QStringLiteral("Registrare comunque?");
                co_await chiediConferma(w, o);
            } else if (k == 1) {
                co_await chiediUscitaSenzaSalvare(w, QStringLiteral("Il testo scritto va perso."));
            } else if (k == 2) {
                co_await scegliData(w, QDate(2025, 3, 8), {}, {}, t);
            } else if (k == 3) {
                co_await scegliOra(w, QTime(9, 30), t);
            } else if (k == 4) {
                UpdateOffer offer;
                offer.versionName = QStringLiteral("2.0.0");
                co_await u->offer(w, offer);
            } else {
                co_await u->showError(w, QStringLiteral("Rete assente"));
            }
        }(host.child, kind, title, updates.get()));
        QDialog *dialog = nullptr;
        // QTRY_VERIFY evaluates the lambda call again on each retry until a visible dialog exists;
        // when several are visible, the last one found is kept.
        QTRY_VERIFY([&] {
            for (QDialog *d : host.window.findChildren<QDialog *>()) {
                if (d->isVisible())
                    dialog = d;
            }
            return dialog != nullptr;
        }());
        // For every kind, the frame's title must be the same fixed product name.
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Ulmavia"));
        QStringList seen;
        // Exactly one visible label may carry the title, so the title is not drawn twice inside
        // the dialog.
        for (QLabel *label : dialog->findChildren<QLabel *>()) {
            if (label->isVisible() && label->text() == title)
                seen.append(label->objectName());
        }
        QCOMPARE(seen.size(), 1);
        // reject closes the dialog before the test's local objects go out of scope.
        dialog->reject();
        settle();
    }

    // A write that fails shows its error inside the question: the question grows to hold it, its
    // text keeps the lines it needs and its buttons their size.
    void dialogWithAnErrorRow_growsAndSqueezesNothing()
    {
        Host host;
        ConfermaOptions options;
        options.titolo = QStringLiteral("Archiviare il fornitore?");
        options.testo = QStringLiteral("Non comparirà più fra i fornitori da scegliere; le consegne registrate restano nello storico.");
        options.prefissoErrore = QStringLiteral("Non archiviato: ");
        // co_return makes the lambda a coroutine, so the thrown error is stored in its task and
        // raised where the task is awaited, not when the lambda is called.
        options.invio = []() -> QCoro::Task<> {
            throw std::runtime_error("il server non risponde a questa richiesta in questo momento, riprova fra poco");
            co_return;
        };
        spawn([](QWidget *w, ConfermaOptions o) -> QCoro::Task<> { co_await chiediConferma(w, o); }(host.child, options));
        settle();
        auto *dialog = host.window.findChild<QDialog *>(QStringLiteral("confermaDialog"));
        QVERIFY(dialog && dialog->isVisible());
        auto *text = dialog->findChild<QLabel *>(QStringLiteral("confermaTesto"));
        auto *ok = dialog->findChild<QPushButton *>(QStringLiteral("confermaOk"));
        // The sizes are recorded before the click, for comparison once the error is shown.
        const int height = dialog->height();
        const int okHeight = ok->height();
        // OK runs invio, which fails; the error row named confermaErrore then becomes visible.
        QTest::mouseClick(ok, Qt::LeftButton);
        auto *errore = dialog->findChild<RigaErrore *>(QStringLiteral("confermaErrore"));
        QTRY_VERIFY(errore->isVisible());
        settle();
        QVERIFY2(dialog->height() > height, qPrintable(QStringLiteral("%1 px, as before").arg(dialog->height())));
        // Each part must be at least as tall as its width requires. The dialog and the wrapped
        // text are not clipped, and OK keeps its earlier height. The error row is measured by
        // heightForWidth when it has one, otherwise by its size hint.
        QVERIFY(dialog->height() >= dialog->heightForWidth(dialog->width()));
        QVERIFY(text->height() >= text->heightForWidth(text->width()));
        QCOMPARE(ok->height(), okHeight);
        QVERIFY(errore->height() >= (errore->hasHeightForWidth() ? errore->heightForWidth(errore->width()) : errore->sizeHint().height()));
        // Nothing overlaps: the error sits between the text and the buttons.
        QVERIFY(errore->geometry().top() >= text->geometry().bottom());
        QVERIFY(ok->geometry().top() >= errore->geometry().bottom());
        dialog->reject();
        settle();
    }
};

// Creates the application object that the widgets need and runs each private slot as a test,
// feeding every test the rows of its _data slot.
QTEST_MAIN(SnackAndModalsTest)
#include "tst_snack_and_modals.moc"
