/*
 * Tests two focus helpers used by forms. The first, `rotellaSoloConFuoco`, makes a drop-down
 * ignore the mouse wheel until it has the focus, so the wheel scrolls the page instead. The
 * second, `abilitaTenendoIlFuoco`, disables a focused button and parks the focus on a holder
 * widget, then gives the focus back when the button is enabled again. It does not give it back if
 * the user moved the focus in the meantime. `ruota` stands in for the physical wheel, and every
 * check runs on a real shown window so focus and scrolling behave as at runtime.
 */
#include "widgets/fuoco.h"

#include <QComboBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

using namespace haccp;

namespace {

// Sends one synthetic vertical wheel event to the centre of `over`. A delta of -120 is one notch
// towards the user, which on a combo box moves to the next item. The pixel delta is empty, so only
// the angle delta drives the scroll.
void ruota(QWidget *over, int delta)
{
    // The position is in widget coordinates, and the global one is mapped from it, so both
    // describe the same point.
    const QPointF at(over->width() / 2.0, over->height() / 2.0);
    QWheelEvent wheel(at, over->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(over, &wheel);
}

} // namespace

class TstFuoco : public QObject {
    Q_OBJECT
private slots:
    // A wheel over a drop-down without the focus scrolls the page and changes nothing; once it
    // has the focus, the wheel turns it.
    void rotella_giraSoloConIlFuoco()
    {
        // A 300×200 viewport over a page with 1000 px of spacing under the combo leaves the
        // vertical scroll bar room to move, so a scroll shows up as a value above 0.
        QScrollArea scroll;
        scroll.resize(300, 200);
        auto *page = new QWidget;
        auto *column = new QVBoxLayout(page);
        auto *combo = new QComboBox(page);
        combo->addItems({QStringLiteral("pz"), QStringLiteral("kg"), QStringLiteral("buste")});
        // The wheel rule is installed before the combo enters the layout and the scroll area.
        rotellaSoloConFuoco(combo);
        column->addWidget(combo);
        column->addSpacing(1000);
        scroll.setWidget(page);
        scroll.show();
        QVERIFY(QTest::qWaitForWindowExposed(&scroll));
        // The window gives its first control the focus when shown: it goes elsewhere first.
        scroll.activateWindow();
        // QTRY is needed because focus changes after window activation arrive asynchronously.
        scroll.setFocus();
        QTRY_VERIFY(scroll.hasFocus());

        // Without the focus, the notch must leave the index at 0 and must not hand the combo the
        // focus. It must reach the scroll area, which scrolls down.
        ruota(combo, -120);
        QCOMPARE(combo->currentIndex(), 0);
        QVERIFY(!combo->hasFocus());
        QVERIFY(scroll.verticalScrollBar()->value() > 0);

        // Scrolls back to the top so the second notch starts from the same view as the first.
        scroll.verticalScrollBar()->setValue(0);
        combo->setFocus();
        QTRY_VERIFY(combo->hasFocus());
        ruota(combo, -120);
        // With the focus, the same notch turns the combo from "pz" (0) to "kg" (1).
        QCOMPARE(combo->currentIndex(), 1);
    }

    // Each row gives where the focus starts, whether it moves while the button is off, and the
    // object name expected to hold the focus while off and after re-enabling.
    void abilita_tieneIlFuocoVicino_data()
    {
        QTest::addColumn<bool>("focused");
        QTest::addColumn<bool>("movedMeanwhile");
        QTest::addColumn<QString>("whileOff");
        QTest::addColumn<QString>("afterwards");
        QTest::newRow("focused: waits on the holder, comes back") << true << false << "holder" << "button";
        QTest::newRow("focus moved meanwhile stays where it went") << true << true << "other" << "other";
        QTest::newRow("not focused: nothing moves") << false << false << "other" << "other";
    }
    void abilita_tieneIlFuocoVicino()
    {
        QFETCH(bool, focused);
        QFETCH(bool, movedMeanwhile);
        QFETCH(QString, whileOff);
        QFETCH(QString, afterwards);
        QWidget window;
        auto *column = new QVBoxLayout(&window);
        auto *holder = new QWidget(&window);
        holder->setObjectName(QStringLiteral("holder"));
        // The button is a child of `holder`, the widget that keeps the focus nearby while the
        // button is disabled.
        auto *button = new QPushButton(QStringLiteral("Salva"), holder);
        button->setObjectName(QStringLiteral("button"));
        // Where a disabled button's focus would go by itself, and where a user may move it.
        auto *other = new QPushButton(QStringLiteral("Menu"), &window);
        other->setObjectName(QStringLiteral("other"));
        column->addWidget(holder);
        column->addWidget(other);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        (focused ? static_cast<QWidget *>(button) : other)->setFocus();

        // Disabling a focused button would otherwise let Qt move the focus to the next control,
        // `other`. The helper is expected to park it on `holder` instead.
        abilitaTenendoIlFuoco(button, false, holder);
        if (movedMeanwhile)
            other->setFocus();
        // In the second row, the user's move to `other` must survive re-enabling. In the third,
        // the focus was never on the button, so it stays on `other` throughout.
        QCOMPARE(window.focusWidget()->objectName(), whileOff);
        QVERIFY(!button->isEnabled());

        abilitaTenendoIlFuoco(button, true, holder);
        QVERIFY(button->isEnabled());
        QCOMPARE(window.focusWidget()->objectName(), afterwards);

        // Switched on twice, or off again without the focus: nothing left over moves it.
        other->setFocus();
        // An off/on cycle with the focus elsewhere must not pull the focus back to the button from
        // any earlier parking.
        abilitaTenendoIlFuoco(button, false, holder);
        abilitaTenendoIlFuoco(button, true, holder);
        QCOMPARE(window.focusWidget(), other);
    }
};

QTEST_MAIN(TstFuoco)
#include "tst_fuoco.moc"
