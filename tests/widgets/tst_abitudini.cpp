/*
 * Checks the shared widget conventions of the screens: outside text shown as typed, a focus ring
 * only for keyboard use, Enter pressing the focused button, busy buttons and dialogs refusing
 * repeats and closing, safe focus in dangerous confirmations, sheets asking before dropping typed
 * text, and the session end closing everything. Host gives each test a shown window with one child
 * to parent widgets, sheets and dialogs to. Risposta and scrivi model a held backend write, so a
 * test decides exactly when the write ends. Sheets and dialogs run in spawned coroutines, and
 * settle lets their queued resumptions run before each check.
 */
#include "core/theme/tema_applicato.h"
#include "core/utils/async.h"
#include "support/test_platform.h"
#include "widgets/abitudini.h"
#include "widgets/bottom_sheet.h"
#include "widgets/conferma.h"
#include "widgets/dialogo.h"
#include "widgets/occupato.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <QTextDocument>
#include <QToolTip>
#include <QVBoxLayout>

using namespace haccp;
using test::settle;

namespace {

// Stands for a backend answer that a test releases when it wants.
class Risposta : public QObject {
    Q_OBJECT
signals:
    void arrivata();
};

// The window is shown and settled in the constructor, so each test starts from a window that is
// already on screen.
struct Host {
    Host()
    {
        window.resize(800, 600);
        // Owned by the window through its parent, so it is deleted along with the Host.
        child = new QWidget(&window);
        window.show();
        settle();
    }
    QWidget window;
    QWidget *child;
};

// A write behind `button`, as the screens write it: one at a time, held until `risposta` comes.
QCoro::Task<> scrivi(QPushButton *button, Risposta *risposta, int &inviate)
{
    // A press that arrives while the button is still busy from an earlier write returns here
    // without counting a send. The test below relies on this and expects one send from several
    // presses.
    if (occupato(button))
        co_return;
    // Alive until the coroutine ends, so the button stays busy across the co_await below. The test
    // expects it disabled and showing this text until risposta arrives, then back to normal.
    Occupato busy(button, QStringLiteral("Salvataggio…"));
    ++inviate;
    co_await nextSignal(risposta, &Risposta::arrivata);
}

} // namespace

class AbitudiniTest : public QObject {
    Q_OBJECT
private slots:
    // Each row holds markup that must appear literally: tags with a line break, a strike, escaped
    // entities, and a heading with an image pointing at a local file.
    void labelsShowOutsideTextAsText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("tags") << QStringLiteral("Frigo <b>bar</b><br>X");
        QTest::newRow("strike") << QStringLiteral("<s>Pasta</s> al forno");
        QTest::newRow("entity") << QStringLiteral("Panna &lt;fresca&gt;");
        QTest::newRow("image") << QStringLiteral("<h1>Cucina</h1><img src=\"/etc/passwd\">");
    }
    void labelsShowOutsideTextAsText()
    {
        QFETCH(QString, text);
        Host host;
        auto *layout = new QVBoxLayout(host.child);
        auto *outside = new QLabel(text, host.child);
        auto *ours = new QLabel(QStringLiteral("<b>Nostro</b>"), host.child);
        testoRicco(ours);
        layout->addWidget(outside);
        layout->addWidget(ours);
        host.child->show();
        settle();
        // A plain QLabel that was not passed through testoRicco is expected to be in plain text,
        // while testoRicco opts our own label into rich text.
        QCOMPARE(outside->textFormat(), Qt::PlainText);
        QCOMPARE(outside->text(), text);
        // One line: a "<br>" read as markup would make two.
        QCOMPARE(outside->sizeHint().height(), QLabel(QStringLiteral("X")).sizeHint().height());
        QCOMPARE(ours->textFormat(), Qt::RichText);

        // A tooltip that repeats the name shows it as typed.
        outside->setToolTip(text);
        // A ToolTip help event at (2, 2) inside the label, carrying the matching global position,
        // makes Qt show the tooltip as a hover would.
        QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), outside->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(outside, &help);
        QLabel *tip = nullptr;
        // The tooltip is a top-level widget of the private class QTipLabel, so it is found by
        // class name; qWaitFor polls until it is visible or its default timeout ends.
        QVERIFY(QTest::qWaitFor([&] {
            const auto tops = QApplication::topLevelWidgets();
            for (QWidget *w : tops)
                if (w->inherits("QTipLabel") && w->isVisible())
                    tip = static_cast<QLabel *>(w);
            return tip != nullptr;
        }));
        QTextDocument shown;
        shown.setHtml(tip->text());
        // If the tip text looks like rich text, Qt renders it, so what the user sees is its
        // plain-text rendering; otherwise the raw text is shown. Either way the result must equal
        // the input.
        QCOMPARE(Qt::mightBeRichText(tip->text()) ? shown.toPlainText() : tip->text(), text);
        // Hidden so the tip does not carry over into the next data row.
        QToolTip::hideText();
    }

    // The ring shows where the keyboard is: a click leaves none behind, Tab shows it.
    void focusRing_forTheKeyboardOnly()
    {
        // The theme is applied app-wide, so the last two lines of the test put the style sheet and
        // palette back for later tests.
        applyApplicationTheme(buildDarkTheme());
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *indietro = new QPushButton(QStringLiteral("Indietro"), &window);
        auto *menu = new QPushButton(QStringLiteral("Menu"), &window);
        layout->addWidget(indietro);
        layout->addWidget(menu);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        const QColor accent = themeColors(true).accent;
        // Samples the left-edge pixel at mid-height of a fresh grab; when the ring is painted,
        // that pixel is expected to be exactly the accent colour.
        const auto edge = [](QPushButton *b) { return b->grab().toImage().pixelColor(0, b->height() / 2); };

        // A mouse click gives focus without showing the ring.
        QTest::mouseClick(indietro, Qt::LeftButton);
        QTRY_VERIFY(indietro->hasFocus());
        QVERIFY(edge(indietro) != accent);

        // Tab moves focus to the next button in layout order, and the ring must appear there and
        // only there.
        QTest::keyClick(indietro, Qt::Key_Tab);
        QTRY_VERIFY(menu->hasFocus());
        QCOMPARE(edge(menu), accent);
        QVERIFY(edge(indietro) != accent);

        // Clicking again after keyboard use must clear the ring from both buttons, not only move
        // it.
        QTest::mouseClick(indietro, Qt::LeftButton);
        QTRY_VERIFY(indietro->hasFocus());
        QVERIFY(edge(indietro) != accent);
        QVERIFY(edge(menu) != accent);
        qApp->setStyleSheet(QString());
        QApplication::setPalette(QApplication::style()->standardPalette());
    }

    void enterPressesTheFocusedButton_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("return") << int(Qt::Key_Return);
        QTest::newRow("enter") << int(Qt::Key_Enter);
    }
    // Runs once for Return and once for the keypad Enter.
    void enterPressesTheFocusedButton()
    {
        QFETCH(int, key);
        Host host;
        auto *content = new QWidget;
        auto *layout = new QVBoxLayout(content);
        auto *a = new QPushButton(QStringLiteral("A"), content);
        auto *b = new QPushButton(QStringLiteral("B"), content);
        layout->addWidget(a);
        layout->addWidget(b);
        int clicksA = 0;
        int clicksB = 0;
        connect(a, &QPushButton::clicked, this, [&clicksA] { ++clicksA; });
        connect(b, &QPushButton::clicked, this, [&clicksB] { ++clicksB; });
        // BottomSheet::open only finishes when the sheet closes, so it runs in a spawned coroutine
        // while the test drives the keys.
        spawn([](QWidget *w, QWidget *c) -> QCoro::Task<> { co_await BottomSheet::open(w, c); }(host.child, content));
        settle();
        // Focus is put on B, the second button, so a key that went to the first or the default
        // button would show up in clicksA.
        b->setFocus();
        QTest::keyClick(b, Qt::Key(key));
        QCOMPARE(clicksB, 1);
        QCOMPARE(clicksA, 0);
        // Closing the sheet lets the spawned coroutine end before the Host and its widgets are
        // destroyed.
        BottomSheet::closeWith(content);
        settle();
    }

    void aSecondPressDuringAWriteSendsNothing()
    {
        Host host;
        auto *button = new QPushButton(QStringLiteral("Salva"), host.child);
        host.child->show();
        Risposta risposta;
        int inviate = 0;
        // Each click starts its own write, the way a screen's click handler does.
        connect(button, &QPushButton::clicked, this, [&] { spawn(scrivi(button, &risposta, inviate)); });
        // A single click, a double click, a programmatic click and a direct spawn all arrive while
        // the first write is held, and only the first may count.
        QTest::mouseClick(button, Qt::LeftButton);
        QTest::mouseDClick(button, Qt::LeftButton);
        button->click();
        spawn(scrivi(button, &risposta, inviate));
        settle();
        QCOMPARE(inviate, 1);
        QVERIFY(!button->isEnabled());
        QCOMPARE(button->text(), QStringLiteral("Salvataggio…"));
        // Releasing the answer ends the write, and ending the Occupato restores the button's state
        // and text.
        emit risposta.arrivata();
        settle();
        QVERIFY(button->isEnabled());
        QCOMPARE(button->text(), QStringLiteral("Salva"));
        // A press after the answer is accepted, so the block lasts only as long as one write.
        QTest::mouseClick(button, Qt::LeftButton);
        settle();
        QCOMPARE(inviate, 2);
        // Releases the second write, so no coroutine stays suspended on the local risposta after
        // the test ends.
        emit risposta.arrivata();
        settle();
    }

    // inizia returns a guard that tests true only when that key has no write in progress; a guard
    // ends its write when it is destroyed.
    void rowsOfAListHoldOneWriteEach()
    {
        ScrittureInCorso scritture;
        int cambi = 0;
        connect(&scritture, &ScrittureInCorso::changed, this, [&cambi] { ++cambi; });
        {
            auto primo = scritture.inizia(QStringLiteral("7"));
            QVERIFY(primo);
            QVERIFY(!scritture.inizia(QStringLiteral("7")));
            // This guard is a temporary inside QVERIFY, so the write for "8" has already ended
            // when inCorso is checked. primo keeps "7" open until the closing brace.
            QVERIFY(scritture.inizia(QStringLiteral("8")));
            QVERIFY(scritture.inCorso(QStringLiteral("7")));
        }
        QVERIFY(scritture.vuoto());
        // Counts every changed signal emitted across the block, including the guards' ends at the
        // closing brace.
        QCOMPARE(cambi, 4);
    }

    void aDialogThatSavesCannotBeClosed()
    {
        Host host;
        QDialog *dialog = nuovoDialogo(host.child, QStringLiteral("dialogoProva"), QStringLiteral("Prova"));
        auto *layout = new QVBoxLayout(dialog);
        auto *salva = new QPushButton(QStringLiteral("Salva"), dialog);
        layout->addWidget(salva);
        // The QPointer turns null once the dialog is deleted, which tells a dialog that is merely
        // hidden apart from one that was destroyed.
        QPointer<QDialog> guard(dialog);
        dialog->show();
        settle();
        {
            // While the Save button is busy, the whole dialog counts as busy: close() returns
            // false and Escape is ignored.
            Occupato busy(salva);
            QVERIFY(dialogoOccupato(dialog));
            QVERIFY(!dialog->close());
            QTest::keyClick(dialog, Qt::Key_Escape);
            settle();
            QVERIFY(guard && dialog->isVisible());
        }
        // Once the Occupato is gone, closing succeeds, and the later null guard shows the dialog
        // was deleted on close.
        QVERIFY(dialog->close());
        settle();
        QVERIFY(!guard);
    }

    void aDangerousConfirmationOpensOnTheSafeButton()
    {
        Host host;
        std::optional<bool> answer;
        ConfermaOptions options;
        // The title carries markup that must be shown as literal text.
        options.titolo = QStringLiteral("Eliminare <b>Menu</b>?");
        options.testo = QStringLiteral("Non si torna indietro.");
        options.pericolo = true;
        spawn([](QWidget *w, ConfermaOptions o, std::optional<bool> &a) -> QCoro::Task<> {
            a = co_await chiediConferma(w, o);
        }(host.child, options, answer));
        settle();
        auto *dialog = host.window.findChild<QDialog *>(QStringLiteral("confermaDialog"));
        QVERIFY(dialog);
        QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("confermaTitolo"))->textFormat(), Qt::PlainText);
        auto *annulla = dialog->findChild<QPushButton *>(QStringLiteral("confermaAnnulla"));
        // A dangerous confirmation opens with focus on cancel, so a Return typed by reflex answers
        // no, as the next step checks.
        QCOMPARE(QApplication::focusWidget(), annulla);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        settle();
        QCOMPARE(answer, std::optional<bool>(false));
    }

    void aSheetWithTypedTextAsksBeforeClosing()
    {
        Host host;
        auto *content = new QWidget;
        auto *layout = new QVBoxLayout(content);
        layout->addWidget(new QPushButton(QStringLiteral("Aiuto"), content));
        auto *campo = new QLineEdit(content);
        layout->addWidget(campo);
        // The sheet asks before closing only while the field holds text.
        chiediPrimaDiChiudere(content, [campo] { return !campo->text().isEmpty(); });
        bool done = false;
        QVariant result;
        spawn([](QWidget *w, QWidget *c, QVariant &r, bool &d) -> QCoro::Task<> {
            r = co_await BottomSheet::open(w, c);
            d = true;
        }(host.child, content, result, done));
        settle();
        // The form opens on its first field: the first keys typed are kept.
        QCOMPARE(QApplication::focusWidget(), campo);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Mozzarella"));
        QCOMPARE(campo->text(), QStringLiteral("Mozzarella"));

        // A dismissal, like a tap outside, must open the confirmation instead of closing while
        // text is typed.
        BottomSheet::of(content)->dismiss();
        settle();
        auto *dialog = host.window.findChild<QDialog *>(QStringLiteral("confermaDialog"));
        QVERIFY(dialog && dialog->isVisible());
        // Cancelling keeps the sheet open, with both the coroutine still waiting and the text
        // untouched.
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("confermaAnnulla")), Qt::LeftButton);
        settle();
        QVERIFY(!done);
        QCOMPARE(campo->text(), QStringLiteral("Mozzarella"));

        BottomSheet::of(content)->dismiss();
        settle();
        dialog = host.window.findChild<QDialog *>(QStringLiteral("confermaDialog"));
        QVERIFY(dialog);
        // Confirming closes the sheet; the open call ends with an invalid QVariant because the
        // sheet was dismissed without a value.
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("confermaOk")), Qt::LeftButton);
        settle();
        QVERIFY(done);
        QVERIFY(!result.isValid());
    }

    void theEndOfTheSessionClosesEverythingWithoutAsking()
    {
        Host host;
        auto *content = new QWidget;
        auto *campo = new QLineEdit(QStringLiteral("scritto"), content);
        chiediPrimaDiChiudere(content, [campo] { return !campo->text().isEmpty(); });
        bool sheetDone = false;
        spawn([](QWidget *w, QWidget *c, bool &d) -> QCoro::Task<> {
            co_await BottomSheet::open(w, c);
            d = true;
        }(host.child, content, sheetDone));
        settle();
        QDialog *dialog = nuovoDialogo(host.child, QStringLiteral("dialogoProva"), QStringLiteral("Prova"));
        auto *salva = new QPushButton(QStringLiteral("Salva"), dialog);
        std::optional<int> code;
        // attendiDialogo ends with the dialog's result code, which the test reads after the
        // session end.
        spawn([](QDialog *d, std::optional<int> &c) -> QCoro::Task<> { c = co_await attendiDialogo(d); }(dialog, code));
        settle();
        // The Save button is busy and the sheet holds typed text, so both would normally refuse or
        // question a close.
        Occupato busy(salva);
        // The session end must close the sheet and the busy dialog anyway, rejecting the dialog
        // and asking nothing.
        chiudiTuttoSopra(&host.window);
        settle();
        QVERIFY(sheetDone);
        QCOMPARE(code, std::optional<int>(QDialog::Rejected));
        QVERIFY(!host.window.findChild<QDialog *>(QStringLiteral("confermaDialog")));
        const auto sheets = host.window.findChildren<BottomSheet *>();
        QVERIFY(std::none_of(sheets.begin(), sheets.end(), [](BottomSheet *s) { return s->isVisible(); }));
    }
};

QTEST_MAIN(AbitudiniTest)
#include "tst_abitudini.moc"
