/*
 * Tests the expiry feature's sheets, dialogs and helpers with Qt Test. Pure functions such as
 * partiUguali, corpoRimozione, scadutoIl and alberoLotti are checked through table rows. Sheets
 * are either built directly and read off-screen, or opened over a shown window through the async
 * ask-functions, whose tasks run through start() so the test can click inside them and later read
 * the answer from the shared Pending. Every widget is reached by its object name, and each start()
 * is followed by settle() before the sheet is looked up.
 */
#include "core/utils/async.h"
#include "features/expiry/libera_alla_chiusura.h"
#include "features/expiry/lot_cards.h"
#include "features/expiry/pezzature.h"
#include "features/expiry/remove_sheet.h"
#include "features/expiry/split_sheet.h"
#include "support/aperti.h"
#include "support/fake_clock.h"
#include "support/test_platform.h"
#include "widgets/app_snack.h"
#include "widgets/bottom_sheet.h"
#include "widgets/date_field_tile.h"
#include "widgets/interruttore.h"
#include "widgets/qr_code.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QValidator>
#include <ZXing/ReadBarcode.h>

using namespace haccp;
using namespace haccp::test;

namespace {

// A task left running while the test drives the sheet or dialog it opened.
template<typename T>
struct Pending {
    // Stays empty until the task finishes. For ask-functions that return an optional, this holds
    // an optional inside an optional: tests dereference it once and then check has_value() to tell
    // a cancel from an answer.
    std::optional<T> value;
    // Set only after value is assigned, so once QTRY_VERIFY sees done, value is already filled in.
    bool done = false;
};

// Runs the task without blocking the test and hands back a shared handle. The coroutine holds its
// own copy of the shared_ptr, so Pending stays alive while the sheet waits, even if the test moves
// on.
template<typename T>
std::shared_ptr<Pending<T>> start(QCoro::Task<T> task)
{
    auto pending = std::make_shared<Pending<T>>();
    // The task and handle are passed as parameters rather than captured. Parameters are copied
    // into the coroutine frame, while captures would live in the temporary lambda object, which is
    // destroyed at the end of this statement while the coroutine is still suspended.
    spawn([](QCoro::Task<T> t, std::shared_ptr<Pending<T>> p) -> QCoro::Task<> {
        // Suspends until the sheet or dialog answers. Storing the value before setting done keeps
        // the order that the tests rely on.
        p->value = co_await std::move(t);
        p->done = true;
    }(std::move(task), pending));
    return pending;
}

// Renders proposals as "partsxeach" joined by spaces, for example {2, 0.75} becomes "2x0.75".
// Plain %1 is not localised, so decimals print with a dot, unlike the sheet labels, which use
// commas.
QString describe(const QList<PropostaParti> &proposals)
{
    QStringList out;
    for (const PropostaParti &p : proposals)
        out.append(QStringLiteral("%1x%2").arg(p.parti).arg(p.ciascuna));
    return out.join(u' ');
}

// Looks the name up recursively under root. A missing name only prints a warning and returns null;
// callers dereference the result at once, so a renamed widget shows up as this warning followed by
// a crash.
template<typename T = QWidget>
T *child(QWidget *root, const QString &name)
{
    T *found = root->findChild<T *>(name);
    if (!found)
        qWarning("missing %s", qPrintable(name));
    return found;
}

// isVisibleTo(root) judges visibility relative to root, so it also works for sheets built on the
// stack and never shown. Unlike child(), a missing widget quietly counts as not shown.
bool shown(QWidget *root, const QString &name)
{
    QWidget *w = root->findChild<QWidget *>(name);
    return w && w->isVisibleTo(root);
}

// Selecting everything first makes the keystrokes replace the prefilled quantity instead of
// appending to it. An empty text types nothing and leaves the old value in place, which is why the
// split test clears the field itself.
void type(QLineEdit *edit, const QString &text)
{
    edit->selectAll();
    QTest::keyClicks(edit, text);
}

// Builds a minimal Lot for the tree test. expiryItemId is derived as id × 10 (id 3 gives 30) so
// that it never equals a lot id, and the status defaults to "active".
Lot lot(qint64 id, std::optional<qint64> parent, const QString &code, const QString &status = QStringLiteral("active"))
{
    Lot l;
    l.id = id;
    l.expiryItemId = id * 10;
    l.parentLotId = parent;
    l.lotCode = code;
    l.itemStatus = status;
    return l;
}

// Flattens the tree into "code title (badge) [actions] figli" per entry, joined by "; ". Actions
// are written as their enum integers, so the expected strings depend on AzioneLotto's declaration
// order. The badge part appears only when badgeLotto returns a value.
QString describe(const QList<VoceLotto> &voci)
{
    QStringList out;
    for (const VoceLotto &v : voci) {
        QStringList actions;
        for (AzioneLotto a : azioniDi(v))
            actions.append(QString::number(int(a)));
        out.append(QStringLiteral("%1 %2%3 [%4]%5")
                       .arg(v.lot.lotCode, titoloLotto(v), badgeLotto(v) ? QStringLiteral(" (") + *badgeLotto(v) + u')' : QString(),
                            actions.join(u','), v.haFigli ? QStringLiteral(" figli") : QString()));
    }
    return out.join(QStringLiteral("; "));
}

} // namespace

// Each private slot is a test run by QTEST_MAIN; a slot ending in _data feeds rows to the slot of
// the same name without that suffix.
class TstExpirySheets : public QObject {
    Q_OBJECT

private slots:
    // ---- equal parts ----

    void partiUguali_proposals_data()
    {
        QTest::addColumn<QString>("unit");
        QTest::addColumn<double>("quantity");
        QTest::addColumn<QString>("expected");
        // For measured units, parts are kept only when each share has at most three decimals.
        // Dividing 1.5 by 4 gives 0.375, which is listed, while dividing by 8 gives 0.1875, which
        // is absent. The rows also fix the order and the cap of six proposals.
        QTest::newRow("1,5 kg") << "kg" << 1.5 << "2x0.75 3x0.5 4x0.375 5x0.3 6x0.25 10x0.15";
        // Pieces must divide into whole shares; here the list runs from the most parts to the
        // fewest.
        QTest::newRow("12 pz, finest first") << "pz" << 12.0 << "12x1 6x2 4x3 3x4 2x6";
        QTest::newRow("100 pz, six at most") << "pz" << 100.0 << "50x2 25x4 20x5 10x10 5x20 4x25";
        QTest::newRow("1000 g") << "g" << 1000.0 << "2x500 4x250 5x200 8x125 10x100 16x62.5";
        // With no unit the quantity is treated as pieces: 4 gives 4x1 and 2x2, and the single part
        // 1x4 is never proposed.
        QTest::newRow("no unit counts pieces") << "" << 4.0 << "4x1 2x2";
        QTest::newRow("1 pz") << "pz" << 1.0 << "";
        // The amount itself has four decimals, so no share can meet the three-decimal limit and
        // the list is empty.
        QTest::newRow("more than three decimals") << "kg" << 0.3333 << "";
        QTest::newRow("zero") << "kg" << 0.0 << "";
        QTest::newRow("negative") << "kg" << -2.0 << "";
        // 1.001 ÷ 7 is exactly 0.143, and 11 and 13 also divide it exactly; no even count does, so
        // only odd counts appear.
        QTest::newRow("1,001 kg, odd divisors only") << "kg" << 1.001 << "7x0.143 11x0.091 13x0.077";
    }
    void partiUguali_proposals()
    {
        QFETCH(QString, unit);
        QFETCH(double, quantity);
        QFETCH(QString, expected);
        // An empty unit in the row stands for "no unit", since partiUguali takes an optional unit.
        const std::optional<QString> u = unit.isEmpty() ? std::nullopt : std::optional<QString>(unit);
        QCOMPARE(describe(partiUguali(u, quantity)), expected);
    }

    // ---- use sheet ----

    void usaSheet_startsAndRefuses_data()
    {
        QTest::addColumn<double>("residuo");
        QTest::addColumn<QString>("unit");
        // An empty value leaves the field as the sheet prefilled it; any other value is typed over
        // the prefill.
        QTest::addColumn<QString>("typed"); // empty: as it opens
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("minus");
        QTest::addColumn<bool>("plus");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("button");
        // A leftover of 0,3 kg opens at the whole amount, with both step buttons off; 5 pz opens
        // at one piece.
        QTest::newRow("0,3 kg left opens at all of it") << 0.3 << "kg" << "" << "0,3" << false << false
                                                        << "Finito: il prodotto risulterà usato." << "Usa 0,3 kg";
        QTest::newRow("5 pz opens at one") << 5.0 << "pz" << "" << "1" << false << true << "Ne resteranno 4 pz." << "Usa 1 pz";
        // Half a piece is refused for pz: both buttons stay on, but the confirm button is
        // disabled.
        QTest::newRow("half a piece") << 5.0 << "pz" << "2,5" << "2,5" << true << true << "A pezzi interi" << "Usa";
        QTest::newRow("zero") << 5.0 << "pz" << "0" << "0" << false << true << "Scrivi un numero maggiore di zero" << "Usa";
        QTest::newRow("not a number") << 2.0 << "kg" << "tanto" << "tanto" << false << true << "Scrivi un numero maggiore di zero"
                                      << "Usa";
        QTest::newRow("more than left") << 5.0 << "pz" << "7" << "7" << true << false << "Ne restano solo 5 pz" << "Usa";
        // 1,0004 kg against 1 kg left is taken as all of it: the line says finished, and the
        // button rounds the amount to "Usa 1 kg".
        QTest::newRow("within the tolerance") << 1.0 << "kg" << "1,0004" << "1,0004" << true << false
                                              << "Finito: il prodotto risulterà usato." << "Usa 1 kg";
        // Grams step by 100, so 750 g opens at 100 g and leaves 650 g.
        QTest::newRow("grams step by 100") << 750.0 << "g" << "" << "100" << false << true << "Ne resteranno 650 g." << "Usa 100 g";
    }
    void usaSheet_startsAndRefuses()
    {
        QFETCH(double, residuo);
        QFETCH(QString, unit);
        QFETCH(QString, typed);
        // The sheet is built directly and never shown; text and enabled state can be read without
        // a window.
        UsaSheet sheet(QStringLiteral("Latte"), residuo, unit);
        auto *edit = child<QLineEdit>(&sheet, QStringLiteral("usaQuantita"));
        if (!typed.isEmpty())
            type(edit, typed);
        QTEST(edit->text(), "text");
        QTEST(child<QToolButton>(&sheet, QStringLiteral("usaMeno"))->isEnabled(), "minus");
        QTEST(child<QToolButton>(&sheet, QStringLiteral("usaPiu"))->isEnabled(), "plus");
        QTEST(child<QLabel>(&sheet, QStringLiteral("usaEsito"))->text(), "line");
        QFETCH(QString, button);
        auto *usa = child<QPushButton>(&sheet, QStringLiteral("usaConferma"));
        QCOMPARE(usa->text(), button);
        // The button text doubles as the enabled flag: rows whose expected text is the bare "Usa"
        // expect it disabled.
        QCOMPARE(usa->isEnabled(), button != QLatin1String("Usa"));
    }

    void usaSheet_buttonsStepAndClampAndReturnTheValueAsTyped()
    {
        QWidget window;
        window.resize(600, 700);
        window.show();
        // 1,2 l left opens at 0,5. The plus button steps to 1 and then turns off, because another
        // step of 0,5 would reach 1,5, which is over 1,2.
        auto pending = start(chiediQuantiUsi(&window, QStringLiteral("Latte"), QStringLiteral("l"), 1.2));
        settle();
        auto *sheet = window.findChild<UsaSheet *>();
        QVERIFY(sheet);
        QCOMPARE(child<QLabel>(sheet, QStringLiteral("usaTitolo"))->text(), QStringLiteral("Quanto ne usi?"));
        QCOMPARE(child<QLabel>(sheet, QStringLiteral("usaSottotitolo"))->text(), QStringLiteral("Latte · ne restano 1,2 l"));
        auto *edit = child<QLineEdit>(sheet, QStringLiteral("usaQuantita"));
        QCOMPARE(edit->text(), QStringLiteral("0,5"));
        QTest::mouseClick(child<QToolButton>(sheet, QStringLiteral("usaPiu")), Qt::LeftButton);
        QCOMPARE(edit->text(), QStringLiteral("1"));
        QVERIFY(!child<QToolButton>(sheet, QStringLiteral("usaPiu"))->isEnabled());
        QTest::mouseClick(child<QPushButton>(sheet, QStringLiteral("usaTutto")), Qt::LeftButton);
        // "usaTutto" sets the whole leftover, 1,2; minus then gives 1,2 − 0,5 = 0,7.
        QCOMPARE(edit->text(), QStringLiteral("1,2"));
        QTest::mouseClick(child<QToolButton>(sheet, QStringLiteral("usaMeno")), Qt::LeftButton);
        QCOMPARE(edit->text(), QStringLiteral("0,7"));
        // Spaces around the number are accepted and the comma is read as a decimal point: the
        // answer is 0.25.
        type(edit, QStringLiteral(" 0,25 "));
        QTest::mouseClick(child<QPushButton>(sheet, QStringLiteral("usaConferma")), Qt::LeftButton);
        QTRY_VERIFY(pending->done);
        // The dereference yields the task's own result, an optional<double>.
        QCOMPARE(*pending->value, std::optional<double>(0.25));

        // Closed without a choice: nothing.
        auto cancelled = start(chiediQuantiUsi(&window, QStringLiteral("Uova"), QStringLiteral("pz"), 6));
        settle();
        // Pieces get the counting title ("Quanti"), while the litre case above got the quantity
        // title ("Quanto").
        QCOMPARE(child<QLabel>(window.findChild<UsaSheet *>(), QStringLiteral("usaTitolo"))->text(), QStringLiteral("Quanti ne usi?"));
        QTest::mouseClick(child<QPushButton>(window.findChild<UsaSheet *>(), QStringLiteral("usaAnnulla")), Qt::LeftButton);
        QTRY_VERIFY(cancelled->done);
        // Cancel finishes the task with an empty optional, not with a zero amount.
        QVERIFY(!cancelled->value->has_value());
    }

    // ---- split sheet ----

    void splitSheet_opensInTheModeOfWhatIsLeft_data()
    {
        // A QVariant lets a row carry "leftover unknown" as an invalid variant.
        QTest::addColumn<QVariant>("residuo");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<bool>("segmented");
        QTest::addColumn<bool>("cut");
        QTest::addColumn<int>("parts");
        QTest::addColumn<QString>("quantity");
        QTest::addColumn<bool>("freeUnit");
        QTest::addColumn<QString>("chips");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("explanation");
        // A single piece can only be cut: the sheet opens in cut mode with 2 parts, and the unit
        // stays free for the measure of each cut part.
        QTest::newRow("1 pz: cut one piece") << QVariant(1.0) << "pz" << true << true << 2 << "1" << true << ""
                                             << "Dal prodotto scende 1 pz · il prodotto risulterà diviso"
                                             << "Ne resta 1 pz. Tagli un pezzo intero: ogni parte avrà il suo lotto, QR ed etichetta, con la misura che scegli.";
        // In "chips" an asterisk marks the proposal that is checked when the sheet opens.
        QTest::newRow("3 pz: whole pieces") << QVariant(3.0) << "pz" << true << false << 3 << "1" << false << "3 da 1 pz*"
                                            << "In tutto 3 pz · il prodotto risulterà diviso tutto"
                                            << "Ne restano 3 pz. Ogni parte avrà il suo lotto, QR ed etichetta; il prodotto di partenza scende, e diviso tutto risulta usato.";
        QTest::newRow("2 kg: measured") << QVariant(2.0) << "kg" << false << false << 2 << "1" << false
                                        << "2 da 1 kg*|4 da 0,5 kg|5 da 0,4 kg|8 da 0,25 kg|10 da 0,2 kg|16 da 0,125 kg"
                                        << "In tutto 2 kg · il prodotto risulterà diviso tutto" << "";
        // 0,3333 kg has no equal split within three decimals, so the sheet opens on one part
        // holding all of it, shown rounded to 0,333.
        QTest::newRow("0,3333 kg: one part of all") << QVariant(0.3333) << "kg" << false << false << 1 << "0,333" << false << ""
                                                    << "In tutto 0,333 kg · il prodotto risulterà diviso tutto" << "";
        QTest::newRow("nothing left known") << QVariant() << "" << false << false << 2 << "1" << true << "" << ""
                                            << "Ogni parte avrà il suo lotto, QR ed etichetta, collegati al prodotto di partenza.";
    }
    void splitSheet_opensInTheModeOfWhatIsLeft()
    {
        QFETCH(QVariant, residuo);
        QFETCH(QString, unit);
        // An invalid variant becomes nullopt, meaning the leftover is not known.
        const std::optional<double> left = residuo.isValid() ? std::optional<double>(residuo.toDouble()) : std::nullopt;
        const std::optional<QString> u = unit.isEmpty() ? std::nullopt : std::optional<QString>(unit);
        // The first date is the default expiry: setting the expiry back to it later makes
        // conferma() report no expiry.
        SplitSheet sheet(QStringLiteral("L1"), QDate(2025, 3, 8), QDate(2025, 3, 5), left, u);
        QTEST(shown(&sheet, QStringLiteral("divisioneModo")), "segmented");
        QTEST(sheet.taglio(), "cut");
        QTEST(sheet.parti(), "parts");
        QTEST(child<QLineEdit>(&sheet, QStringLiteral("divisioneQuantita"))->text(), "quantity");
        QTEST(shown(&sheet, QStringLiteral("divisioneUnita")), "freeUnit");
        QFETCH(bool, freeUnit);
        QCOMPARE(shown(&sheet, QStringLiteral("divisioneUnitaFissa")), !freeUnit);
        QStringList chips;
        if (shown(&sheet, QStringLiteral("divisioneProposte"))) {
            // Chips are collected by index until a name is missing, so chip names must be numbered
            // from 0 with no gaps.
            for (int i = 0;; ++i) {
                auto *chip = sheet.findChild<QPushButton *>(QStringLiteral("divisioneProposta_%1").arg(i));
                if (!chip)
                    break;
                chips.append(chip->text() + (chip->isChecked() ? QStringLiteral("*") : QString()));
            }
        }
        QTEST(chips.join(u'|'), "chips");
        // The summary is compared only when it is visible; a hidden summary is compared as an
        // empty string.
        QTEST(shown(&sheet, QStringLiteral("divisioneRiepilogo")) ? child<QLabel>(&sheet, QStringLiteral("divisioneRiepilogo"))->text()
                                                                   : QString(),
              "summary");
        QFETCH(QString, explanation);
        if (!explanation.isEmpty())
            QCOMPARE(child<QLabel>(&sheet, QStringLiteral("divisioneSpiegazione"))->text(), explanation);
        // The "a whole part remains" choice appears only when the leftover is unknown.
        QCOMPARE(shown(&sheet, QStringLiteral("divisioneRestaIntera")), !left.has_value());
        QCOMPARE(child<QLabel>(&sheet, QStringLiteral("divisioneTitolo"))->text(), QStringLiteral("Dividi L1"));
        QVERIFY(shown(&sheet, QStringLiteral("divisioneScadenzaUguale")));
    }

    void splitSheet_switchingModeResetsTheChoices()
    {
        // One piece opened in cut mode is switched to whole pieces: 1 part of 1 pz, the unit fixed
        // to pz, no proposals, and minus disabled at the minimum of one part.
        SplitSheet one(QStringLiteral("L1"), QDate(2025, 3, 8), QDate(2025, 3, 5), 1.0, QStringLiteral("pz"));
        QTest::mouseClick(child<QPushButton>(&one, QStringLiteral("divisioneInteri")), Qt::LeftButton);
        QVERIFY(!one.taglio());
        QCOMPARE(one.parti(), 1);
        QCOMPARE(child<QLineEdit>(&one, QStringLiteral("divisioneQuantita"))->text(), QStringLiteral("1"));
        QVERIFY(!shown(&one, QStringLiteral("divisioneUnita")));
        QCOMPARE(child<QLineEdit>(&one, QStringLiteral("divisioneUnitaFissa"))->text(), QStringLiteral("pz"));
        QVERIFY(!shown(&one, QStringLiteral("divisioneProposte")));
        QCOMPARE(child<QPushButton>(&one, QStringLiteral("divisioneCrea"))->text(), QStringLiteral("Crea 1 parte"));
        QVERIFY(!child<QToolButton>(&one, QStringLiteral("divisioneMeno"))->isEnabled());

        // Three pieces opened in whole mode are switched to cut: 2 parts, the unit reset to pz,
        // and a summary saying that one piece comes off and two remain.
        SplitSheet three(QStringLiteral("L1"), QDate(2025, 3, 8), QDate(2025, 3, 5), 3.0, QStringLiteral("pz"));
        QTest::mouseClick(child<QPushButton>(&three, QStringLiteral("divisioneTaglio")), Qt::LeftButton);
        QVERIFY(three.taglio());
        QCOMPARE(three.parti(), 2);
        QCOMPARE(three.unita(), QStringLiteral("pz"));
        QVERIFY(!shown(&three, QStringLiteral("divisioneProposte")));
        QCOMPARE(child<QLabel>(&three, QStringLiteral("divisioneRiepilogo"))->text(),
                 QStringLiteral("Dal prodotto scende 1 pz · ne resteranno 2 pz"));
        // A cut piece is measured in a unit of its own.
        child<QComboBox>(&three, QStringLiteral("divisioneUnita"))->setCurrentText(QStringLiteral("g"));
        type(child<QLineEdit>(&three, QStringLiteral("divisioneQuantita")), QStringLiteral("250"));
        // conferma() returns an empty optional whenever the sheet refuses; otherwise it returns
        // the result it would send.
        const auto r = three.conferma();
        QVERIFY(r);
        QCOMPARE(r->parti, (QList<ParteDivisione>{{250, QStringLiteral("g")}, {250, QStringLiteral("g")}}));
        QVERIFY(r->taglio);
        // A cut never marks the source as wholly divided.
        QVERIFY(!r->tutto);
    }

    void splitSheet_tooMuchAndBadQuantitiesAreRefused()
    {
        SplitSheet sheet(QStringLiteral("L1"), QDate(2025, 3, 8), QDate(2025, 3, 5), 2.0, QStringLiteral("kg"));
        auto *qty = child<QLineEdit>(&sheet, QStringLiteral("divisioneQuantita"));
        auto *summary = child<QLabel>(&sheet, QStringLiteral("divisioneRiepilogo"));
        auto *crea = child<QPushButton>(&sheet, QStringLiteral("divisioneCrea"));
        // 2 kg opens at 2 parts of 1 kg; plus makes it 3 parts. Typing 0,7 gives 3 × 0,7 = 2,1 kg,
        // which is more than is left, so the summary is flagged and nothing can be confirmed.
        QTest::mouseClick(child<QToolButton>(&sheet, QStringLiteral("divisionePiu")), Qt::LeftButton);
        type(qty, QStringLiteral("0,7"));
        QCOMPARE(summary->text(), QStringLiteral("In tutto 2,1 kg: più di quello che resta."));
        QVERIFY(summary->property("pericolo").toBool());
        QVERIFY(!crea->isEnabled());
        QVERIFY(!sheet.conferma());
        // Chip 1 is "4 da 0,5 kg" from the opening proposals; choosing it sets 4 parts totalling
        // exactly 2 kg.
        QTest::mouseClick(child<QPushButton>(&sheet, QStringLiteral("divisioneProposta_1")), Qt::LeftButton);
        QCOMPARE(sheet.parti(), 4);
        QCOMPARE(summary->text(), QStringLiteral("In tutto 2 kg · il prodotto risulterà diviso tutto"));
        QVERIFY(crea->isEnabled());
        QCOMPARE(crea->text(), QStringLiteral("Crea 4 parti"));

        // Empty, zero, negative and non-numeric text are all refused with the same message.
        for (const QString &bad : {QString(), QStringLiteral("0"), QStringLiteral("-1"), QStringLiteral("mezzo")}) {
            type(qty, bad);
            // type() with an empty string types nothing, so the field is cleared explicitly.
            if (bad.isEmpty())
                qty->clear();
            QVERIFY(!sheet.conferma());
            QCOMPARE(child<RigaErrore>(&sheet, QStringLiteral("divisioneErrore"))->message(),
                     QStringLiteral("Scrivi una quantità maggiore di zero, es. 0,5"));
        }
        // Any edit clears it.
        QTest::keyClick(qty, Qt::Key_1);
        QCOMPARE(child<RigaErrore>(&sheet, QStringLiteral("divisioneErrore"))->message(), QString());
    }

    void splitSheet_withoutWhatIsLeftAsksWhetherAWholePartRemains()
    {
        // With no leftover known, the sheet starts at 2 parts and minus is disabled; plus enables
        // it and minus returns to 2.
        SplitSheet sheet(QStringLiteral("Ragù"), QDate(2025, 3, 8), QDate(2025, 3, 5));
        auto *minus = child<QToolButton>(&sheet, QStringLiteral("divisioneMeno"));
        QVERIFY(!minus->isEnabled());
        QTest::mouseClick(child<QToolButton>(&sheet, QStringLiteral("divisionePiu")), Qt::LeftButton);
        QVERIFY(minus->isEnabled());
        QTest::mouseClick(minus, Qt::LeftButton);
        QCOMPARE(sheet.parti(), 2);
        child<QComboBox>(&sheet, QStringLiteral("divisioneUnita"))->setCurrentText(QStringLiteral("kg"));
        type(child<QLineEdit>(&sheet, QStringLiteral("divisioneQuantita")), QStringLiteral("0,5"));
        auto r = sheet.conferma();
        QVERIFY(r);
        // With the leftover unknown, "tutto" is true until the user says a whole part remains.
        QVERIFY(r->tutto);
        QCOMPARE(r->parti.first(), (ParteDivisione{0.5, QStringLiteral("kg")}));
        auto *rest = child<QCheckBox>(&sheet, QStringLiteral("divisioneRestaIntera"));
        QCOMPARE(child<QLabel>(&sheet, QStringLiteral("divisioneRestaInteraSotto"))->text(),
                 QStringLiteral("Il prodotto di partenza risulterà diviso: in magazzino restano solo le parti."));
        // Switching the choice on changes the subtitle at once and turns "tutto" off in the next
        // result.
        rest->setChecked(true);
        QCOMPARE(child<QLabel>(&sheet, QStringLiteral("divisioneRestaInteraSotto"))->text(),
                 QStringLiteral("Il prodotto di partenza resta in magazzino accanto alle parti."));
        r = sheet.conferma();
        QVERIFY(!r->tutto);
        // An expiry left at the default is not sent.
        QVERIFY(!r->scadenza);

        // A picked expiry goes; set back to the default it does not.
        sheet.setScadenza(QDate(2025, 3, 10));
        QVERIFY(!shown(&sheet, QStringLiteral("divisioneScadenzaUguale")));
        QCOMPARE(sheet.findChild<PickerTile *>(QStringLiteral("divisioneScadenza"))->valueText(), QStringLiteral("lunedì 10 marzo 2025"));
        QCOMPARE(sheet.conferma()->scadenza, std::optional<QDate>(QDate(2025, 3, 10)));
        sheet.setScadenza(QDate(2025, 3, 8));
        QVERIFY(!sheet.conferma()->scadenza);
    }

    void splitSheet_dismissedAnswersNothing()
    {
        QWidget window;
        window.resize(600, 800);
        window.show();
        auto pending = start(chiediFrazioni(&window, QStringLiteral("L1"), QDate(2025, 3, 8), 2.0, QStringLiteral("kg")));
        settle();
        QVERIFY(window.findChild<SplitSheet *>());
        // BottomSheet::of finds the bottom sheet that hosts this content; its dismiss() is how a
        // tap outside is driven here.
        QVERIFY(BottomSheet::of(window.findChild<SplitSheet *>()));
        BottomSheet::of(window.findChild<SplitSheet *>())->dismiss();
        QTRY_VERIFY(pending->done);
        // Dismissal finishes the task with no answer.
        QVERIFY(!pending->value->has_value());

        auto confirmed = start(chiediFrazioni(&window, QStringLiteral("L1"), QDate(2025, 3, 8), 2.0, QStringLiteral("kg")));
        settle();
        // Creating straight away uses the opening choice, 2 parts of 1 kg.
        QTest::mouseClick(child<QPushButton>(window.findChild<SplitSheet *>(), QStringLiteral("divisioneCrea")), Qt::LeftButton);
        QTRY_VERIFY(confirmed->done);
        // The first dereference reads Pending's value and the second reads the sheet's answer.
        QCOMPARE((*confirmed->value)->parti.size(), 2);
    }

    // Both sheets open filled in: left as they opened they close at once; a change is not
    // dropped by Escape or a tap outside without a question.
    void splitAndUseSheets_askOnlyAfterAChange_data()
    {
        QTest::addColumn<bool>("split");
        // "type", "expiry" and "expiryBack" are handled specially; any other non-empty value is
        // the name of a button to click.
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("asks");
        QTest::newRow("split untouched") << true << QString() << false;
        QTest::newRow("split quantity typed") << true << QStringLiteral("type") << true;
        QTest::newRow("split one part more") << true << QStringLiteral("divisionePiu") << true;
        QTest::newRow("split expiry picked") << true << QStringLiteral("expiry") << true;
        // Picking an expiry and then restoring the default does not count as a change, so Escape
        // closes without asking.
        QTest::newRow("split expiry set back") << true << QStringLiteral("expiryBack") << false;
        QTest::newRow("use untouched") << false << QString() << false;
        QTest::newRow("use quantity typed") << false << QStringLiteral("type") << true;
        QTest::newRow("use all of it") << false << QStringLiteral("usaTutto") << true;
    }
    void splitAndUseSheets_askOnlyAfterAChange()
    {
        QFETCH(bool, split);
        QFETCH(QString, change);
        QFETCH(bool, asks);
        QWidget window;
        window.resize(600, 800);
        window.show();
        // The window is made active so that setFocus takes effect and the Escape key press reaches
        // the focused field.
        QApplication::setActiveWindow(&window);
        std::shared_ptr<Pending<std::optional<RisultatoDivisione>>> divisione;
        std::shared_ptr<Pending<std::optional<double>>> uso;
        if (split)
            divisione = start(chiediFrazioni(&window, QStringLiteral("L1"), QDate(2025, 3, 8), 2.0, QStringLiteral("kg")));
        else
            uso = start(chiediQuantiUsi(&window, QStringLiteral("Latte"), QStringLiteral("l"), 1.2));
        settle();
        // Only the pending for the chosen sheet is started; these lambdas never touch the other,
        // null pointer.
        const auto done = [&] { return split ? divisione->done : uso->done; };
        const auto nothing = [&] { return split ? !divisione->value->has_value() : !uso->value->has_value(); };
        // The cast gives both branches of the conditional the same pointer type.
        QWidget *sheet = split ? static_cast<QWidget *>(window.findChild<SplitSheet *>()) : window.findChild<UsaSheet *>();
        QVERIFY(sheet);
        auto *qty = child<QLineEdit>(sheet, split ? QStringLiteral("divisioneQuantita") : QStringLiteral("usaQuantita"));
        qty->setFocus();
        if (change == QLatin1String("type")) {
            type(qty, QStringLiteral("0,25"));
        } else if (change == QLatin1String("expiry")) {
            static_cast<SplitSheet *>(sheet)->setScadenza(QDate(2025, 3, 10));
        } else if (change == QLatin1String("expiryBack")) {
            static_cast<SplitSheet *>(sheet)->setScadenza(QDate(2025, 3, 10));
            static_cast<SplitSheet *>(sheet)->setScadenza(QDate(2025, 3, 8));
        } else if (!change.isEmpty()) {
            QTest::mouseClick(child<QAbstractButton>(sheet, change), Qt::LeftButton);
        }
        // Kept so the test can check that "Resta" leaves the text unchanged.
        const QString typed = qty->text();
        // Escape on an unchanged sheet closes it with no answer; after a change it shows the
        // question instead.
        QTest::keyClick(qty, Qt::Key_Escape);
        settle();
        if (!asks) {
            QTRY_VERIFY(done());
            QVERIFY(nothing());
            return;
        }
        // The dialog is looked up again on each use, because a new question is shown for the tap
        // outside.
        const auto dialog = [&window] { return domandaMostrata(window); };
        QTRY_VERIFY(dialog() != nullptr);
        QCOMPARE(child<QLabel>(dialog(), QStringLiteral("confermaTitolo"))->text(), QStringLiteral("Uscire senza salvare?"));
        // "Resta" keeps the sheet as it was.
        QTest::mouseClick(child<QPushButton>(dialog(), QStringLiteral("confermaAnnulla")), Qt::LeftButton);
        // Waits until the question has gone before checking that the sheet and its task are
        // untouched.
        QTRY_VERIFY(window.findChildren<QDialog *>(QStringLiteral("confermaDialog")).isEmpty());
        QVERIFY(sheet->isVisible());
        QVERIFY(!done());
        QCOMPARE(qty->text(), typed);
        // A tap outside asks too; leaving answers nothing.
        BottomSheet::of(sheet)->dismiss();
        QTRY_VERIFY(dialog() != nullptr);
        QTest::mouseClick(child<QPushButton>(dialog(), QStringLiteral("confermaOk")), Qt::LeftButton);
        QTRY_VERIFY(done());
        QVERIFY(nothing());
    }

    // ---- removal ----

    void removeSheet_answers_data()
    {
        QTest::addColumn<bool>("expired");
        QTest::addColumn<bool>("children");
        // Indices follow the combo's order: 0 is expired, 1 damaged, 3 recall and 4 other.
        QTest::addColumn<int>("reason"); // index chosen, -1 none
        QTest::addColumn<QString>("notes");
        QTest::addColumn<bool>("cascadeOff");
        QTest::addColumn<bool>("ncOff");
        // The answer is written as reason|notes|cascade|create_nc.
        QTest::addColumn<QString>("answer"); // empty: cannot confirm
        // An expired product opens with "expired" already chosen, so it can be confirmed
        // untouched. Cascade starts on only when there are children, and the non-conformity switch
        // starts on.
        QTest::newRow("expired, untouched") << true << true << -1 << "" << false << false << "expired||true|true";
        QTest::newRow("expired, no children") << true << false << -1 << "" << false << false << "expired||false|true";
        QTest::newRow("no reason yet") << false << false << -1 << "" << false << false << "";
        // Notes are trimmed of spaces and the newline before they are returned.
        QTest::newRow("damaged, notes trimmed") << false << true << 1 << "  caduto a terra \n" << true << false
                                                << "damaged|caduto a terra|false|true";
        // Notes made only of blanks come back as an empty string.
        QTest::newRow("blank notes, no nc") << false << false << 4 << "   " << false << true << "other||false|false";
        QTest::newRow("expired changed to recall") << true << true << 3 << "" << false << false << "recall||true|true";
    }
    void removeSheet_answers()
    {
        QFETCH(bool, expired);
        QFETCH(bool, children);
        QFETCH(int, reason);
        QFETCH(QString, notes);
        QFETCH(QString, answer);
        // Arguments are (has children, expired, title).
        RemoveSheet sheet(children, expired, QStringLiteral("Rimuovi prodotto"));
        auto *combo = child<QComboBox>(&sheet, QStringLiteral("rimozioneMotivo"));
        QCOMPARE(combo->count(), 5);
        QCOMPARE(combo->itemText(0), QStringLiteral("Scaduto"));
        QCOMPARE(combo->itemText(4), QStringLiteral("Altro"));
        QCOMPARE(combo->placeholderText(), QStringLiteral("Scegli il motivo"));
        QCOMPARE(shown(&sheet, QStringLiteral("rimozioneCascata")), children);
        if (reason >= 0)
            combo->setCurrentIndex(reason);
        child<QPlainTextEdit>(&sheet, QStringLiteral("rimozioneNote"))->setPlainText(notes);
        QFETCH(bool, cascadeOff);
        if (cascadeOff)
            child<QCheckBox>(&sheet, QStringLiteral("rimozioneCascata"))->setChecked(false);
        QFETCH(bool, ncOff);
        if (ncOff)
            child<QCheckBox>(&sheet, QStringLiteral("rimozioneCreaNc"))->setChecked(false);
        auto *confirm = child<QPushButton>(&sheet, QStringLiteral("rimozioneConferma"));
        // The confirm button is enabled only once a reason is chosen.
        QCOMPARE(confirm->isEnabled(), !answer.isEmpty());
        if (answer.isEmpty())
            return;
        const QJsonObject a = sheet.risposta();
        // QJsonObject keeps its keys sorted, so this list is alphabetical rather than in insertion
        // order.
        QCOMPARE(a.keys(), (QStringList{QStringLiteral("cascade"), QStringLiteral("create_nc"), QStringLiteral("notes"), QStringLiteral("reason")}));
        QCOMPARE(QStringLiteral("%1|%2|%3|%4")
                     .arg(a.value(QStringLiteral("reason")).toString(), a.value(QStringLiteral("notes")).toString(),
                          a.value(QStringLiteral("cascade")).toBool() ? QStringLiteral("true") : QStringLiteral("false"),
                          a.value(QStringLiteral("create_nc")).toBool() ? QStringLiteral("true") : QStringLiteral("false")),
                 answer);
    }

    void removeSheet_opensOverTheWindowAndDismissalIsCancel()
    {
        QWidget window;
        window.resize(600, 700);
        window.show();
        // Expired with children: confirming at once sends the defaults.
        auto confirmed = start(chiediRimozione(&window, true, true));
        settle();
        auto *sheet = window.findChild<RemoveSheet *>();
        QVERIFY(sheet);
        QCOMPARE(child<QLabel>(sheet, QStringLiteral("rimozioneTitolo"))->text(), QStringLiteral("Rimuovi prodotto"));
        QTest::mouseClick(child<QPushButton>(sheet, QStringLiteral("rimozioneConferma")), Qt::LeftButton);
        QTRY_VERIFY(confirmed->done);
        // corpoRimozione renames the keys for the request (reason to removal_reason, cascade to
        // cascade_children) and adds status "removed". Empty notes remain an empty string.
        QCOMPARE(corpoRimozione(**confirmed->value),
                 (QJsonObject{{QStringLiteral("status"), QStringLiteral("removed")},
                              {QStringLiteral("removal_reason"), QStringLiteral("expired")},
                              {QStringLiteral("notes"), QString()},
                              {QStringLiteral("cascade_children"), true},
                              {QStringLiteral("create_nc"), true}}));

        // The cancel button and a tap outside both end with no answer; the third argument replaces
        // the title.
        for (const QString &how : {QStringLiteral("annulla"), QStringLiteral("dismiss")}) {
            auto cancelled = start(chiediRimozione(&window, false, false, QStringLiteral("Togli etichetta")));
            settle();
            auto *s = window.findChild<RemoveSheet *>();
            QCOMPARE(child<QLabel>(s, QStringLiteral("rimozioneTitolo"))->text(), QStringLiteral("Togli etichetta"));
            if (how == QLatin1String("annulla"))
                QTest::mouseClick(child<QPushButton>(s, QStringLiteral("rimozioneAnnulla")), Qt::LeftButton);
            else
                BottomSheet::of(s)->dismiss();
            QTRY_VERIFY(cancelled->done);
            QVERIFY2(!cancelled->value->has_value(), qPrintable(how));
        }
    }

    // A note typed is not dropped by Escape or a tap outside without asking; blanks are no note.
    void removeSheet_dismissalWithANoteAsks_data()
    {
        QTest::addColumn<QString>("nota");
        QTest::addColumn<bool>("chiede");
        QTest::newRow("no note") << QString() << false;
        // Blank notes do not count as a change, so Escape closes without asking.
        QTest::newRow("blanks") << QStringLiteral("   ") << false;
        QTest::newRow("a note") << QStringLiteral("Confezione rotta") << true;
    }
    void removeSheet_dismissalWithANoteAsks()
    {
        QFETCH(QString, nota);
        QFETCH(bool, chiede);
        QWidget window;
        window.resize(600, 700);
        window.show();
        QApplication::setActiveWindow(&window);
        auto answer = start(chiediRimozione(&window, true));
        settle();
        auto *sheet = window.findChild<RemoveSheet *>();
        QVERIFY(sheet);
        auto *note = child<QPlainTextEdit>(sheet, QStringLiteral("rimozioneNote"));
        note->setFocus();
        // An empty row types nothing, leaving the note empty.
        QTest::keyClicks(note, nota);
        QTest::keyClick(note, Qt::Key_Escape);
        settle();
        if (!chiede) {
            QTRY_VERIFY(answer->done);
            QVERIFY(!answer->value->has_value());
            return;
        }
        const auto dialog = [&window] { return domandaMostrata(window); };
        QTRY_VERIFY(dialog() != nullptr);
        QCOMPARE(child<QLabel>(dialog(), QStringLiteral("confermaTitolo"))->text(), QStringLiteral("Uscire senza salvare?"));
        // "Resta" keeps the sheet and the note.
        QTest::mouseClick(child<QPushButton>(dialog(), QStringLiteral("confermaAnnulla")), Qt::LeftButton);
        QTRY_VERIFY(window.findChildren<QDialog *>(QStringLiteral("confermaDialog")).isEmpty());
        QVERIFY(sheet->isVisible());
        QVERIFY(!answer->done);
        QCOMPARE(note->toPlainText(), nota);
        // A tap outside asks too; leaving answers nothing.
        BottomSheet::of(sheet)->dismiss();
        QTRY_VERIFY(dialog() != nullptr);
        QTest::mouseClick(child<QPushButton>(dialog(), QStringLiteral("confermaOk")), Qt::LeftButton);
        QTRY_VERIFY(answer->done);
        QVERIFY(!answer->value->has_value());
    }

    void corpoRimozione_readsEveryKeyWithItsDefault_data()
    {
        QTest::addColumn<QJsonObject>("answer");
        QTest::addColumn<QJsonObject>("body");
        // Builds the expected request body from the four values that vary between rows.
        const auto body = [](QJsonValue reason, QJsonValue notes, bool cascade, bool nc) {
            return QJsonObject{{QStringLiteral("status"), QStringLiteral("removed")}, {QStringLiteral("removal_reason"), reason},
                               {QStringLiteral("notes"), notes},                       {QStringLiteral("cascade_children"), cascade},
                               {QStringLiteral("create_nc"), nc}};
        };
        // With an empty answer, reason and notes become JSON null, cascade defaults to false and
        // create_nc defaults to true.
        QTest::newRow("empty map") << QJsonObject() << body(QJsonValue::Null, QJsonValue::Null, false, true);
        // Explicit nulls for the flags fall back to the same defaults as missing keys.
        QTest::newRow("nulls") << QJsonObject{{QStringLiteral("cascade"), QJsonValue::Null}, {QStringLiteral("create_nc"), QJsonValue::Null}}
                               << body(QJsonValue::Null, QJsonValue::Null, false, true);
        QTest::newRow("everything") << QJsonObject{{QStringLiteral("reason"), QStringLiteral("contaminated")},
                                                   {QStringLiteral("notes"), QStringLiteral("muffa")},
                                                   {QStringLiteral("cascade"), true},
                                                   {QStringLiteral("create_nc"), false}}
                                    << body(QStringLiteral("contaminated"), QStringLiteral("muffa"), true, false);
        // An empty notes string is kept as an empty string and is not turned into null.
        QTest::newRow("empty notes stay empty") << QJsonObject{{QStringLiteral("reason"), QStringLiteral("other")}, {QStringLiteral("notes"), QString()}}
                                                << body(QStringLiteral("other"), QString(), false, true);
    }
    void corpoRimozione_readsEveryKeyWithItsDefault()
    {
        QFETCH(QJsonObject, answer);
        QTEST(corpoRimozione(answer), "body");
    }

    void chiediUsatoPrima_answers_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("answer");
        // Each button maps to the string the task returns; cancel and a closed dialog return no
        // answer.
        QTest::newRow("used in time") << "usatoPrimaConsumato" << "consumato";
        QTest::newRow("take it out") << "usatoPrimaTogli" << "togli";
        QTest::newRow("cancel") << "usatoPrimaAnnulla" << "";
        QTest::newRow("closed") << "" << "";
    }
    void chiediUsatoPrima_answers()
    {
        QFETCH(QString, button);
        QWidget window;
        window.show();
        auto pending = start(chiediUsatoPrima(&window, QDate(2025, 3, 4)));
        settle();
        auto *dialog = window.findChild<QDialog *>(QStringLiteral("usatoPrimaDialog"));
        QVERIFY(dialog);
        // The title shows the given expiry in day/month/year form.
        QCOMPARE(child<QLabel>(dialog, QStringLiteral("usatoPrimaTitolo"))->text(), QStringLiteral("Scaduto il 04/03/2025"));
        QCOMPARE(child<QLabel>(dialog, QStringLiteral("usatoPrimaTesto"))->text(),
                 QStringLiteral("Se l'avevi usato prima della scadenza, segnalo come consumato.\n\nSe è ancora qui va tolto: resta nel registro "
                                "come rimosso, col motivo «Scaduto»."));
        if (button.isEmpty())
            dialog->reject();
        else
            QTest::mouseClick(child<QPushButton>(dialog, button), Qt::LeftButton);
        QTRY_VERIFY(pending->done);
        // value_or turns "no answer" into an empty string so the cancel and closed rows can expect
        // "".
        QTEST(pending->value->value_or(QString()), "answer");
    }

    void scadutoIl_comparesLocalCalendarDays_data()
    {
        // The offsets written in "now" fix the local day; the rows hold only where the clock's
        // local time zone uses those offsets.
        QTest::addColumn<QString>("now");  // an instant
        QTest::addColumn<QString>("when"); // a date, or an instant
        QTest::addColumn<bool>("expired");
        // Europe/Rome: summer time from 2025-03-30 02:00 to 2025-10-26 03:00.
        QTest::newRow("yesterday, at midnight") << "2025-03-05T00:00:00+01:00" << "2025-03-04" << true;
        QTest::newRow("today, at midnight") << "2025-03-05T00:00:00+01:00" << "2025-03-05" << false;
        QTest::newRow("today, last second") << "2025-03-05T23:59:59+01:00" << "2025-03-05" << false;
        QTest::newRow("tomorrow") << "2025-03-05T10:00:00+01:00" << "2025-03-06" << false;
        QTest::newRow("spring forward, the day before") << "2025-03-30T03:00:00+02:00" << "2025-03-29" << true;
        QTest::newRow("spring forward, the day") << "2025-03-30T03:00:00+02:00" << "2025-03-30" << false;
        QTest::newRow("spring forward, first minute") << "2025-03-30T00:00:00+01:00" << "2025-03-29" << true;
        // At 00:30 local (+01:00), the instant 22:30Z is 23:30 on the previous local day, so it is
        // expired; 23:10Z on the next row is 00:10 on the same day, so it is not.
        QTest::newRow("instant late the evening before, in UTC") << "2025-03-30T00:30:00+01:00" << "2025-03-29T22:30:00Z" << true;
        QTest::newRow("instant just after midnight, in UTC") << "2025-03-30T00:30:00+01:00" << "2025-03-29T23:10:00Z" << false;
        QTest::newRow("fall back, repeated hour") << "2025-10-26T02:30:00+01:00" << "2025-10-25" << true;
        QTest::newRow("fall back, the day") << "2025-10-26T02:30:00+01:00" << "2025-10-26" << false;
        QTest::newRow("fall back, an instant of the day in summer time") << "2025-10-26T23:00:00+01:00" << "2025-10-25T22:30:00Z" << false;
        // At +02:00 local midnight, 21:59Z is 23:59 on the previous local evening, so it is
        // expired.
        QTest::newRow("fall back, the last summer evening") << "2025-10-26T00:00:00+02:00" << "2025-10-25T21:59:00Z" << true;
    }
    void scadutoIl_comparesLocalCalendarDays()
    {
        QFETCH(QString, now);
        QFETCH(QString, when);
        FakeClock clock(QDateTime::fromString(now, Qt::ISODate));
        QVERIFY(clock.now().isValid());
        // A length of 10 means a plain ISO date; anything longer is parsed as an instant, which
        // selects the other scadutoIl overload.
        if (when.size() == 10) {
            QTEST(scadutoIl(QDate::fromString(when, Qt::ISODate), clock), "expired");
        } else {
            QTEST(scadutoIl(QDateTime::fromString(when, Qt::ISODate), clock), "expired");
        }
    }

    void liberaAllaChiusura_freesEachControllerOnceAfterTheContent()
    {
        QStringList order;
        // The validators have no parent, and setValidator does not take ownership, so only the
        // wrapper frees them.
        auto *first = new QIntValidator;
        auto *second = new QIntValidator;
        auto *content = new QLineEdit;
        content->setValidator(first);
        // Each destroyed signal records its name, so the list shows the order in which objects
        // were freed.
        QObject::connect(content, &QObject::destroyed, [&order] { order.append(QStringLiteral("content")); });
        QObject::connect(first, &QObject::destroyed, [&order] { order.append(QStringLiteral("first")); });
        QObject::connect(second, &QObject::destroyed, [&order] { order.append(QStringLiteral("second")); });
        {
            // "first" is listed twice but must be freed once. Leaving the block ends the wrapper,
            // which frees the content and then the controllers in list order.
            LiberaAllaChiusura wrapper({first, second, first}, content);
            QCOMPARE(wrapper.content(), content);
            QVERIFY(order.isEmpty());
        }
        QCOMPARE(order, (QStringList{QStringLiteral("content"), QStringLiteral("first"), QStringLiteral("second")}));
    }

    void qrCode_readsBackAsItsAddress()
    {
        const QString address = QStringLiteral("http://192.168.1.20:8787/api/haccp/lots/qr/Xk3_pQ9-aZ0bC1dE2fG3hI");
        // 220 is the side length in pixels; the view keeps a square of that size.
        QrCodeView view(address, 220);
        QCOMPARE(view.size(), QSize(220, 220));
        // 21 modules is the size of the smallest QR code, so a smaller count could not be a valid
        // code.
        QVERIFY(view.modules() >= 21);
        const QImage image = view.grab().toImage().convertToFormat(QImage::Format_Grayscale8);
        // QImage rows can be padded, so each scanline is copied into a tightly packed buffer of
        // width × height bytes, with sizes in size_t.
        std::vector<uint8_t> lum(size_t(image.width()) * size_t(image.height()));
        for (int y = 0; y < image.height(); ++y)
            std::memcpy(lum.data() + size_t(y) * size_t(image.width()), image.constScanLine(y), size_t(image.width()));
        ZXing::DecodeHints hints;
        // Only QR is requested, so no other barcode format can be matched.
        hints.setFormats(ZXing::BarcodeFormat::QRCode);
        const auto result = ZXing::ReadBarcode({lum.data(), image.width(), image.height(), ZXing::ImageFormat::Lum}, hints);
        QVERIFY(result.isValid());
        // Decoding the rendered pixels must give back exactly the text the view was built with.
        QCOMPARE(QString::fromStdString(result.text()), address);
    }

    // ---- on/off choices ----

    void onOffChoices_areSwitches_data()
    {
        QTest::addColumn<int>("form");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("startsOn");
        // The removal sheet is built with children so that the cascade switch is shown; both
        // removal switches start on.
        QTest::newRow("removal: child fractions too") << 0 << QStringLiteral("rimozioneCascata") << true;
        QTest::newRow("removal: non-conformity") << 0 << QStringLiteral("rimozioneCreaNc") << true;
        // The split sheet is built with no leftover so that the "whole part remains" switch is
        // shown; it starts off.
        QTest::newRow("split: a whole part remains") << 1 << QStringLiteral("divisioneRestaIntera") << false;
    }
    // Yes/no settings of these forms are switches, read and set as before; a press anywhere on the
    // row turns them.
    void onOffChoices_areSwitches()
    {
        QFETCH(int, form);
        QFETCH(QString, name);
        QFETCH(bool, startsOn);
        std::unique_ptr<QWidget> host;
        if (form == 0)
            host = std::make_unique<RemoveSheet>(true, false, QStringLiteral("Rimuovi prodotto"));
        else
            host = std::make_unique<SplitSheet>(QStringLiteral("Ragù"), QDate(2025, 3, 8), QDate(2025, 3, 5));
        host->resize(400, 900);
        host->show();
        // The host is shown and waited for until exposed, so the switch's geometry and visibility
        // are real when it is clicked.
        QVERIFY(QTest::qWaitForWindowExposed(host.get()));
        auto *box = child<QCheckBox>(host.get(), name);
        QVERIFY(box);
        // The cast proves the widget is the switch subclass, while it can still be read and set as
        // a QCheckBox.
        auto *sw = qobject_cast<Interruttore *>(box);
        QVERIFY2(sw, "a check box, not a switch");
        QVERIFY(sw->isVisible());
        QCOMPARE(sw->isChecked(), startsOn);
        QVERIFY(sw->rect().contains(sw->trackRect()));
        // A click on the track turns it one way; a click near the left edge, away from the track,
        // turns it back, so the whole row responds.
        QTest::mouseClick(sw, Qt::LeftButton, {}, sw->trackRect().center());
        QCOMPARE(sw->isChecked(), !startsOn);
        QTest::mouseClick(sw, Qt::LeftButton, {}, QPoint(4, sw->height() / 2));
        QCOMPARE(sw->isChecked(), startsOn);
    }

    // ---- the lot tree ----

    void alberoLotti_rootsFractionsThenOrphans()
    {
        // 1 root with fractions 3 and 4 (4 divided again into 6, which hangs under it), 2 a root
        // never divided, 5 a fraction of 2 listed before its parent's sibling, 7 an orphan.
        Lot q = lot(3, 1, QStringLiteral("A-1"));
        // Quantity, leftover and unit are set only on this fraction, for the quantitaLotto checks
        // below.
        q.quantity = 2;
        q.residuo = 1.5;
        q.unit = QStringLiteral("kg");
        // The input is deliberately out of tree order; the orphan's parent, id 99, is not in the
        // list.
        const QList<Lot> lots{lot(1, std::nullopt, QStringLiteral("A"), QStringLiteral("consumed")),
                              lot(2, std::nullopt, QStringLiteral("B")),
                              q,
                              lot(4, 1, QStringLiteral("A-2"), QStringLiteral("consumed")),
                              lot(5, 2, QStringLiteral("B-1"), QStringLiteral("removed")),
                              lot(6, 4, QStringLiteral("A-2-1")),
                              lot(7, 99, QStringLiteral("X-1"))};
        const QList<VoceLotto> voci = alberoLotti(lots);
        // Roots come first, each followed depth-first by its fractions, and the orphan comes last
        // as a whole lot. A consumed lot with fractions carries the Diviso badge, and its action
        // list shrinks to [0].
        QCOMPARE(describe(voci),
                 QStringLiteral("A Lotto intero · diviso in 2 frazioni (Diviso) [0] figli; "
                                "A-1 Frazione 1 di 2 [0,1,3,4]; A-2 Frazione 2 di 2 (Diviso) [0]; A-2-1 Frazione 1 di 1 [0,1,3,4]; "
                                "B Lotto intero · diviso in 1 frazione [0,1,2,3,4] figli; B-1 Frazione 1 di 1 (Rimosso) [0]; "
                                "X-1 Lotto intero [0,1,3,4]"));
        // Index 1 is A-1 only because of the order checked above; the leftover is shown out of the
        // quantity, as "1,5 di 2 kg".
        QCOMPARE(quantitaLotto(voci.at(1).lot), std::optional<QString>(QStringLiteral("1,5 di 2 kg")));
        // A leftover within 0.0004 of the quantity counts as full and shows just "2 kg", as does a
        // leftover that is not known.
        q.residuo = 2.0004;
        QCOMPARE(quantitaLotto(q), std::optional<QString>(QStringLiteral("2 kg")));
        q.residuo.reset();
        QCOMPARE(quantitaLotto(q), std::optional<QString>(QStringLiteral("2 kg")));
        q.quantity.reset();
        // With no quantity there is nothing to show.
        QVERIFY(!quantitaLotto(q));
        VoceLotto unknown;
        unknown.frazione = true;
        // A fraction without its position in the parent's list shows the plain title "Frazione".
        QCOMPARE(titoloLotto(unknown), QStringLiteral("Frazione"));
        Lot noStatus = lot(8, std::nullopt, QStringLiteral("C"));
        noStatus.itemStatus.reset();
        // A lot with no status counts as active.
        QVERIFY(lottoAttivo(noStatus));
    }
};

// QTEST_MAIN supplies main() with a QApplication for the widgets; the moc include is needed
// because the Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(TstExpirySheets)
#include "tst_expiry_sheets.moc"
