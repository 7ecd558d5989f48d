/*
 * Checks the rules behind the configuration forms, and three widgets they use, with Qt Test
 * data-driven slots. The rules cover reading an H:MM time, showing and re-reading a temperature
 * limit, and validating a temperature point's fields. The widgets are the wrapper that caps a
 * page's width, the time field with its picker dialog, and the painted list's row buttons. Each
 * _data slot fills a table of named rows, and the slot of the same name runs once per row, reading
 * its columns with QFETCH. The validation rows and the display rows share the same ±998,9 bounds,
 * so one slot also checks that any limit the form accepts is accepted again once it has been
 * rendered.
 */
#include "features/config/limiti_temperatura.h"
#include "features/config/panels/points_panel.h"
#include "support/test_platform.h"
#include "widgets/campo_orario.h"
#include "widgets/leggibile.h"
#include "widgets/lista_dipinta.h"

#include <QAction>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimeEdit>

using namespace haccp;
using namespace haccp::test;

// Qt Test runs each private slot as a test function, in declaration order; a slot whose name ends
// in _data only fills the row table for the slot it prefixes.
class TstConfigRules : public QObject {
    Q_OBJECT

private slots:
    // An invalid QTime() in the time column marks text that must be refused. Seconds are dropped
    // (9:30:15 gives 9:30) and surrounding blanks are trimmed. Anything past 23:59, a dot
    // separator, a missing colon or a one-digit minute all fail.
    void leggiOrario_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QTime>("time");
        QTest::newRow("h:mm") << QStringLiteral("9:30") << QTime(9, 30);
        QTest::newRow("seconds ignored") << QStringLiteral("9:30:15") << QTime(9, 30);
        QTest::newRow("padded, blanks") << QStringLiteral(" 07:05 ") << QTime(7, 5);
        QTest::newRow("last minute") << QStringLiteral("23:59") << QTime(23, 59);
        QTest::newRow("24:00") << QStringLiteral("24:00") << QTime();
        QTest::newRow("minute 60") << QStringLiteral("10:60") << QTime();
        QTest::newRow("dot") << QStringLiteral("9.30") << QTime();
        QTest::newRow("no colon") << QStringLiteral("930") << QTime();
        QTest::newRow("one-digit minute") << QStringLiteral("9:3") << QTime();
        QTest::newRow("empty") << QString() << QTime();
    }
    void leggiOrario()
    {
        QFETCH(QString, text);
        QFETCH(QTime, time);
        // value_or(QTime()) folds "no time" into an invalid QTime, so a single comparison covers
        // both accepted and refused rows.
        QCOMPARE(campo_orario::leggi(text).value_or(QTime()), time);
        // The optional field: blank is fine, an unreadable time is not.
        const QString error = erroreOrario(text).value_or(QString());
        const bool blank = text.trimmed().isEmpty();
        // No error is expected when the text parsed or holds only blanks; otherwise the fixed
        // message is expected. For example "24:00" parses to nothing and is not blank, so the
        // message is required, while the empty row also parses to nothing but is blank and gets no
        // error.
        QCOMPARE(error, time.isValid() || blank ? QString() : QStringLiteral("Ora non valida: scegline una (es. 10:00) o lasciala vuota"));
    }

    // The columns are the stored limit, the label from haccp::limiteTemperatura, and the text
    // PointEditor::limite puts in the edit field. No limit, 999 and -999 all show "—" with an
    // empty field, while 998.9 is still a real value. The label keeps one decimal with a comma
    // (4.0 becomes "4,0 °C"); the field drops a zero decimal (4.0 becomes "4") but keeps a real
    // one (2.5 becomes "2,5").
    void limiteTemperatura_data()
    {
        QTest::addColumn<std::optional<double>>("limit");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("field");
        QTest::newRow("none") << std::optional<double>() << QStringLiteral("—") << QString();
        QTest::newRow("999") << std::optional<double>(999) << QStringLiteral("—") << QString();
        QTest::newRow("-999") << std::optional<double>(-999) << QStringLiteral("—") << QString();
        QTest::newRow("998.9") << std::optional<double>(998.9) << QStringLiteral("998,9 °C") << QStringLiteral("998,9");
        QTest::newRow("2.5") << std::optional<double>(2.5) << QStringLiteral("2,5 °C") << QStringLiteral("2,5");
        QTest::newRow("4.0") << std::optional<double>(4.0) << QStringLiteral("4,0 °C") << QStringLiteral("4");
        QTest::newRow("-18") << std::optional<double>(-18) << QStringLiteral("-18,0 °C") << QStringLiteral("-18");
        QTest::newRow("0.1") << std::optional<double>(0.1) << QStringLiteral("0,1 °C") << QStringLiteral("0,1");
    }
    void limiteTemperatura()
    {
        QFETCH(std::optional<double>, limit);
        QFETCH(QString, text);
        QFETCH(QString, field);
        // The same stored value is fed to both renderings, the read-only label first and then the
        // editable field.
        QCOMPARE(haccp::limiteTemperatura(limit), text);
        QCOMPARE(PointEditor::limite(limit), field);
    }

    // Each row gives the four raw field texts and the four expected messages, in the order name,
    // minimum, maximum, time; an empty string means that field passes. Limits take a comma decimal
    // with blanks around it. The maximum must be strictly above the minimum, so both 4/4 and 5/4
    // fail on the maximum.
    void validaPunto_data()
    {
        QTest::addColumn<QString>("nome");
        QTest::addColumn<QString>("min");
        QTest::addColumn<QString>("max");
        QTest::addColumn<QString>("orario");
        QTest::addColumn<QStringList>("errors");
        // This message serves for a limit that is empty and for one that does not read as a finite
        // number.
        const QString req = QStringLiteral("Obbligatoria");
        QTest::newRow("fridge") << "Frigo" << "0" << "4" << "" << QStringList{"", "", "", ""};
        QTest::newRow("equal limits") << "Frigo" << "4" << "4" << "" << QStringList{"", "", "Deve superare la minima", ""};
        QTest::newRow("upper below") << "Frigo" << "5" << "4" << "" << QStringList{"", "", "Deve superare la minima", ""};
        QTest::newRow("freezer") << "Cella" << "-25" << "-18" << "10:00" << QStringList{"", "", "", ""};
        QTest::newRow("comma") << "Cella" << " 2,5 " << "4,5" << "" << QStringList{"", "", "", ""};
        QTest::newRow("all empty") << "  " << "" << "" << "" << QStringList{"Scrivi un nome", req, req, ""};
        QTest::newRow("lower missing") << "Frigo" << "" << "4" << "" << QStringList{"", req, "", ""};
        QTest::newRow("inf") << "Frigo" << "inf" << "nan" << "" << QStringList{"", req, req, ""};
        // 1e999 is beyond the range of double, and the row expects it to be refused as missing,
        // the same as "inf".
        QTest::newRow("overflow") << "Frigo" << "0" << "1e999" << "" << QStringList{"", "", req, ""};
        // What would be read back as "no limit" is refused, so what is saved shows as typed.
        // The message names the bounds the check uses: everything between them passes.
        const QString scala = QStringLiteral("Fuori scala: scrivi un valore da -998,9 a 998,9");
        QTest::newRow("±99999") << "Frigo" << "-99999" << "99999" << "" << QStringList{"", scala, scala, ""};
        // ±999 are exactly the values the label shows as "—", so the form must refuse them.
        QTest::newRow("±999") << "Frigo" << "-999" << "999" << "" << QStringList{"", scala, scala, ""};
        QTest::newRow("just inside") << "Frigo" << "-998,9" << "998,9" << "" << QStringList{"", "", "", ""};
        // Rounded to one decimal for display these still read ±998,9, which lies inside the
        // bounds, so they pass.
        QTest::newRow("shown as 998,9") << "Frigo" << "-998,94" << "998,94" << "" << QStringList{"", "", "", ""};
        // Shown with one decimal these read ±999,0 °C, a value the form itself refuses.
        QTest::newRow("shown as 999,0") << "Frigo" << "-998,96" << "998,96" << "" << QStringList{"", scala, scala, ""};
        // ±998,99 also rounds to ±999,0 for display, so it is refused the same way as ±998,96.
        QTest::newRow("closer still") << "Frigo" << "-998,99" << "998,99" << "" << QStringList{"", scala, scala, ""};
        // A word in a limit counts as missing, and "9.30" gives the time error. Each field is
        // judged on its own, so one call reports every message at once.
        QTest::newRow("words") << "Frigo" << "zero" << "4" << "9.30"
                               << QStringList{"", req, "", "Ora non valida: scegline una (es. 10:00) o lasciala vuota"};
    }
    void validaPunto()
    {
        QFETCH(QString, nome);
        QFETCH(QString, min);
        QFETCH(QString, max);
        QFETCH(QString, orario);
        QFETCH(QStringList, errors);
        // valida returns all four messages together. ok() must be true exactly when every message
        // is empty, and the join below checks that.
        const PointEditor::Errori e = PointEditor::valida(nome, min, max, orario);
        QCOMPARE((QStringList{e.nome, e.minima, e.massima, e.orario}), errors);
        QCOMPARE(e.ok(), errors.join(QString()).isEmpty());
        // A limit the form takes is listed as a value that the form takes again.
        for (const auto &[testo, errore] : {std::pair(min, e.minima), std::pair(max, e.massima)}) {
            const std::optional<double> letto = PointEditor::leggiLimite(testo);
            // Only limits that parsed and drew no message go through the round trip; refused ones
            // such as -998,96 are skipped.
            if (!letto || !errore.isEmpty())
                continue;
            // The accepted value is rendered as the label shows it, e.g. 998,94 becomes "998,9
            // °C". chopped(3) strips " °C", and the rest is fed back as a minimum with an empty
            // maximum, so only the minimum's own message is compared.
            const QString mostrato = haccp::limiteTemperatura(letto);
            QVERIFY2(mostrato.endsWith(QStringLiteral(" °C")), qPrintable(mostrato));
            QCOMPARE(PointEditor::valida(nome, mostrato.chopped(3), QString(), QString()).minima, QString());
        }
    }

    // leggiLimite reads a sign and a comma decimal, and it yields nothing for infinity and for an
    // out-of-range number. That is why validaPunto reports those two cases as missing.
    void leggiLimite()
    {
        QCOMPARE(PointEditor::leggiLimite(QStringLiteral("2,5")), std::optional<double>(2.5));
        QCOMPARE(PointEditor::leggiLimite(QStringLiteral("-18")), std::optional<double>(-18));
        QVERIFY(!PointEditor::leggiLimite(QStringLiteral("inf")));
        QVERIFY(!PointEditor::leggiLimite(QStringLiteral("1e999")));
    }

    // The wrapper keeps its child at most 760 wide and centred; narrower, the whole width.
    void leggibile_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<QRect>("child");
        // At 1000 wide the child is capped at 760 and offset by (1000 − 760) / 2 = 120. At 760 and
        // below it fills the width starting from x = 0.
        QTest::newRow("1000") << 1000 << QRect(120, 0, 760, 500);
        QTest::newRow("760") << 760 << QRect(0, 0, 760, 500);
        QTest::newRow("500") << 500 << QRect(0, 0, 500, 500);
    }
    void leggibile()
    {
        QFETCH(int, width);
        QFETCH(QRect, child);
        auto *inner = new QWidget;
        Leggibile wrapper(inner);
        wrapper.resize(width, 500);
        // The wrapper is shown so that its layout runs before the child's geometry is read.
        wrapper.show();
        QCOMPARE(inner->geometry(), child);
    }

    // A stored time opens the picker at that time, else at 10:00; the chosen one is written as
    // HH:MM. The clear button shows only while there is a time.
    void campoOrario()
    {
        QWidget window;
        // The picker dialog is later looked up among window's descendants, so the field is given
        // window as its parent.
        auto *field = new CampoOrario(QStringLiteral("ora"), QStringLiteral("Entro le"), QStringLiteral("vuoto = entro la giornata"), &window);
        window.resize(400, 200);
        window.show();
        QSignalSpy changed(field, &CampoOrario::changed);
        auto *clear = field->findChild<QAction *>(QStringLiteral("oraTogli"));
        auto *clock = field->findChild<QAction *>(QStringLiteral("oraOrologio"));
        // The edit is read-only: a time reaches it only from the picker, from setText or from the
        // clear action. While it is empty only the clock action shows.
        QVERIFY(field->edit()->isReadOnly());
        QVERIFY(!clear->isVisible() && clock->isVisible());

        // pick clicks the field, waits for the picker, and checks the time the picker opened with.
        // It then cancels when choice is invalid, or sets the time and presses OK. settle() lets
        // the result reach the field before the caller reads it.
        const auto pick = [&](const QTime &expectedStart, const QTime &choice) {
            QTest::mouseClick(field->edit(), Qt::LeftButton);
            QDialog *dialog = nullptr;
            // The dialog is polled for until it is visible, as it may appear only after the event
            // loop runs.
            QVERIFY(QTest::qWaitFor([&] {
                dialog = window.findChild<QDialog *>(QStringLiteral("timePickerDialog"));
                return dialog && dialog->isVisible();
            }));
            auto *edit = dialog->findChild<QTimeEdit *>(QStringLiteral("pickerTime"));
            QCOMPARE(edit->time(), expectedStart);
            if (!choice.isValid()) {
                dialog->reject();
            } else {
                edit->setTime(choice);
                QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("pickerOk")), Qt::LeftButton);
            }
            settle();
        };
        // With an empty field the picker starts at 10:00. Cancelling leaves the text empty and
        // emits no changed.
        pick(QTime(10, 0), QTime());
        QCOMPARE(field->text(), QString());
        QCOMPARE(changed.count(), 0);

        // setText emits no changed: the count below rises only for the picker's OK and for the
        // clear action. The seconds are dropped, so the picker opens at 9:30; choosing 7:05 writes
        // the padded "07:05".
        field->setText(QStringLiteral("9:30:15"));
        QVERIFY(clear->isVisible() && !clock->isVisible());
        pick(QTime(9, 30), QTime(7, 5));
        QCOMPARE(field->text(), QStringLiteral("07:05"));
        QCOMPARE(changed.count(), 1);

        // "24:00" does not parse, so the picker falls back to 10:00, and cancelling keeps the
        // unreadable text as it was.
        field->setText(QStringLiteral("24:00"));
        pick(QTime(10, 0), QTime());
        QCOMPARE(field->text(), QStringLiteral("24:00"));

        // Clearing counts as the second change, and it brings back the clock action.
        clear->trigger();
        QCOMPARE(field->text(), QString());
        QCOMPARE(changed.count(), 2);
        QVERIFY(!clear->isVisible() && clock->isVisible());
    }

    // The row's buttons: a click, and Left/Right then Enter from the keyboard.
    void listaAzioni()
    {
        // Row A offers riattiva then modifica; row B offers modifica then elimina. The same action
        // name therefore sits at different button indexes in the two rows.
        ListaDipinta lista(ListaDipinta::Forma::Schede);
        QSignalSpy scelte(&lista, &ListaDipinta::azioneScelta);
        RigaLista a;
        a.titolo = QStringLiteral("A");
        a.azioni = {{QStringLiteral("riattiva"), QStringLiteral("restore"), QStringLiteral("Riattiva")},
                    {QStringLiteral("modifica"), QStringLiteral("edit"), QStringLiteral("Modifica")}};
        RigaLista b;
        b.titolo = QStringLiteral("B");
        b.azioni = {{QStringLiteral("modifica"), QStringLiteral("edit"), QStringLiteral("Modifica")},
                    {QStringLiteral("elimina"), QStringLiteral("delete"), QStringLiteral("Elimina")}};
        lista.setRighe({a, b});
        // The height comes from sizeHint so that both rows are on screen and their button
        // rectangles can be clicked.
        lista.resize(400, lista.sizeHint().height());
        lista.show();
        QVERIFY(QTest::qWaitForWindowExposed(&lista));

        // rettangoloAzione(1, 1) is row B's second button, elimina. The signal carries the row and
        // the action name.
        QTest::mouseClick(&lista, Qt::LeftButton, {}, lista.rettangoloAzione(1, 1).center());
        QCOMPARE(scelte.count(), 1);
        QCOMPARE(scelte.last(), (QVariantList{1, QStringLiteral("elimina")}));
        // A click on the row's text is no button.
        QTest::mouseClick(&lista, Qt::LeftButton, {}, lista.rettangoloRiga(0).topLeft() + QPoint(30, 20));
        QCOMPARE(scelte.count(), 1);

        lista.setFocus();
        QTest::keyClick(&lista, Qt::Key_Home);
        QCOMPARE(lista.corrente(), 0);
        // Home selects row 0. Right moves from its first button to the second, so Return triggers
        // modifica rather than riattiva.
        QTest::keyClick(&lista, Qt::Key_Right);
        QTest::keyClick(&lista, Qt::Key_Return);
        QCOMPARE(scelte.last(), (QVariantList{0, QStringLiteral("modifica")}));
        // The same button in the next row.
        QTest::keyClick(&lista, Qt::Key_Down);
        // Space triggers the focused button the same way Return does.
        QTest::keyClick(&lista, Qt::Key_Space);
        QCOMPARE(scelte.last(), (QVariantList{1, QStringLiteral("modifica")}));
        // Down kept modifica, which is index 0 in row B. Left from there stays at index 0 instead
        // of wrapping to the last button.
        QTest::keyClick(&lista, Qt::Key_Left);
        QCOMPARE(lista.azioneCorrente(), 0);
    }
};

// Creates the application object that QTest needs and runs every private slot. The .moc include
// supplies the Q_OBJECT code for a class defined in a .cpp file.
QTEST_MAIN(TstConfigRules)
#include "tst_config_rules.moc"
