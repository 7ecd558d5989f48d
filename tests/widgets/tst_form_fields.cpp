/*
 * Checks the form widgets and file services. PhotoIconButton joins URLs and handles busy state,
 * taps and long presses; StatusBadge chooses between icon and dot. DateFieldTile and TimeFieldTile
 * open picker dialogs that parse typed input, keep calendar and text in step, refuse dates out of
 * range, return focus to the field and draw in the theme's colours. It also covers the file-dialog
 * image picker, PhotoService::captureAndUpload, and deliverFile with openLocalPath, which clean
 * file names, never replace a file and open only documents. Helpers find visible dialogs by object
 * name, measure contrast on grabbed images and type wherever focus sits. Pickers open and answer
 * asynchronously, so tests wait before checking.
 */
#include "core/errors.h"
#include "core/platform/file_saver_io.h"
#include "core/platform/image_picker.h"
#include "core/utils/photo_service.h"
#include "support/api_fixture.h"
#include "core/theme/app_theme.h"
#include "core/theme/tema_applicato.h"
#include "support/test_platform.h"
#include "widgets/campo_orario.h"
#include "widgets/date_field_tile.h"
#include "widgets/photo_field.h"
#include "widgets/status_badge.h"

#include <QAbstractItemModel>
#include <QCalendarWidget>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QTemporaryDir>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>
#include <QTest>
#include <QTimeEdit>
#include <QToolButton>

using namespace haccp;
using test::settle;

namespace {

// Returns only a visible dialog with that object name, or null, so the same call finds a picker
// and confirms it closed.
QDialog *openDialog(const QString &name)
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *d = qobject_cast<QDialog *>(w); d && d->objectName() == name && d->isVisible())
            return d;
    }
    return nullptr;
}

double luminance(QColor c)
{
    // sRGB relative luminance: each channel is linearised, then weighted 0.2126 / 0.7152 / 0.0722.
    // White gives 1, black gives 0.
    const auto lin = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * lin(c.redF()) + 0.7152 * lin(c.greenF()) + 0.0722 * lin(c.blueF());
}

double contrast(QColor a, QColor b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    // The ratio runs from 1 (equal colours) to 21: white on black is 1.05 / 0.05 = 21. The tests
    // ask for at least 4.5.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The pixel of `area` that stands out most from `against`: the full colour of the text drawn there.
QColor ink(const QImage &image, const QRect &area, QColor against)
{
    // Starts from the background itself, so an area with no differing pixel returns the background
    // (contrast 1). Every pixel of the area, edges included, is checked.
    QColor best = against;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (contrast(image.pixelColor(x, y), against) > contrast(best, against))
                best = image.pixelColor(x, y);
    return best;
}

bool near(QColor a, QColor b, int tolerance = 14)
{
    // Compares red, green and blue each within the tolerance; alpha is ignored.
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance && std::abs(a.blue() - b.blue()) <= tolerance;
}

// The cell of the calendar's grid that shows day `day`, first match from the top.
QRect cellOf(QCalendarWidget *calendar, int day)
{
    // The calendar's internal table, found by Qt's own object name for it.
    auto *view = calendar->findChild<QTableView *>(QStringLiteral("qt_calendar_calendarview"));
    QAbstractItemModel *model = view->model();
    // Row 0 holds the weekday headers, so the search starts at row 1.
    for (int row = 1; row < model->rowCount(); ++row)
        for (int col = 0; col < model->columnCount(); ++col)
            if (model->index(row, col).data().toString() == QString::number(day))
                return QRect(view->viewport()->mapTo(calendar, view->visualRect(model->index(row, col)).topLeft()),
                             view->visualRect(model->index(row, col)).size());
    return {};
}

// The dialog made the active window, as a window manager makes it once shown.
bool activate(QWidget *dialog)
{
    // Returns false if the window never becomes active in time.
    QApplication::setActiveWindow(dialog);
    return QTest::qWaitForWindowActive(dialog);
}

// Types `text` key by key where the keyboard is in `window`, as a person types: a key that moves
// the focus sends the next one elsewhere.
void typeWhereFocused(QWidget *window, const QString &text)
{
    for (const QChar c : text) {
        // Focus is asked again for each character; with no focus widget the key goes to the
        // window.
        QWidget *focus = window->focusWidget() ? window->focusWidget() : window;
        QTest::keyClick(focus, c.toLatin1());
    }
}

// Shows `host` holding `tile`, opens the tile's picker by Tab focus and Return, and makes the
// picker the active window: the picker, or none when it did not open.
QDialog *openPickerByKeys(QWidget &host, QWidget *tile, const QString &dialogName)
{
    // The host takes ownership of the layout, and the tile goes inside it.
    auto *column = new QVBoxLayout(&host);
    column->addWidget(tile);
    host.show();
    QApplication::setActiveWindow(&host);
    if (!QTest::qWaitForWindowActive(&host))
        return nullptr;
    // A Tab reason gives the same focus a keyboard user reaches, and Return on it opens the
    // picker.
    tile->setFocus(Qt::TabFocusReason);
    QTest::keyClick(tile, Qt::Key_Return);
    QDialog *dialog = nullptr;
    // Waits for the dialog to appear, then activates it. A failure at either step gives null,
    // which the caller checks.
    if (!QTest::qWaitFor([&] { return (dialog = openDialog(dialogName)) != nullptr; }) || !activate(dialog))
        return nullptr;
    return dialog;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened reads as empty, so it never matches the expected contents.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestFormFields : public QObject {
    Q_OBJECT

private slots:
    void fullUrl_joinsBaseAndPathWithOneSlash_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("expected");
        // The base's trailing slash and the path's leading slash merge into one.
        QTest::newRow("base with slash") << "/uploads/a.jpg" << "http://127.0.0.1:8787/" << "http://127.0.0.1:8787/uploads/a.jpg";
        QTest::newRow("base without slash") << "/uploads/a.jpg" << "http://srv" << "http://srv/uploads/a.jpg";
        // A URL that is already absolute, http or https, is kept whatever the base.
        QTest::newRow("absolute http") << "http://cdn/x.jpg" << "http://srv/" << "http://cdn/x.jpg";
        QTest::newRow("absolute https") << "https://cdn/x.jpg" << "http://srv/" << "https://cdn/x.jpg";
    }
    void fullUrl_joinsBaseAndPathWithOneSlash()
    {
        QFETCH(QString, url);
        QFETCH(QString, base);
        QFETCH(QString, expected);
        QCOMPARE(PhotoIconButton::fullUrl(url, base), expected);
    }

    void photoButton_busyIgnoresTaps_emptyOffersCamera_photoTapAndLongPress()
    {
        int taps = 0;
        int longPresses = 0;
        // No photo, not busy, and a base URL on port 1 where nothing answers, so a later load must
        // fail.
        PhotoIconButton button(std::nullopt, false, QStringLiteral("http://127.0.0.1:1"), [&] { ++taps; }, [&] { ++longPresses; });
        button.show();
        auto *camera = button.findChild<QToolButton *>(QStringLiteral("photoAggiungi"));
        QVERIFY(camera && camera->isVisible());
        QCOMPARE(camera->toolTip(), QStringLiteral("Aggiungi foto"));
        // With no photo, the camera button is what reports a tap.
        QTest::mouseClick(camera, Qt::LeftButton);
        QCOMPARE(taps, 1);

        // Busy hides the camera button and swallows clicks on the button.
        button.setBusy(true);
        QVERIFY(!camera->isVisible());
        QTest::mouseClick(&button, Qt::LeftButton);
        QCOMPARE(taps, 1);

        button.setBusy(false);
        // Once a photo is set, a left click is a tap and a right click is a long press.
        button.setPhotoUrl(QStringLiteral("/uploads/none.jpg"));
        QVERIFY(!camera->isVisible());
        QTest::mouseClick(&button, Qt::LeftButton);
        QCOMPARE(taps, 2);
        QTest::mouseClick(&button, Qt::RightButton);
        QCOMPARE(longPresses, 1);
        // Busy blocks both kinds of press while a photo is shown.
        button.setBusy(true);
        QTest::mouseClick(&button, Qt::LeftButton);
        QTest::mouseClick(&button, Qt::RightButton);
        QCOMPARE(taps, 2);
        QCOMPARE(longPresses, 1);
        // Nothing listens there: the thumbnail turns into the broken-image icon, the URL stays.
        button.setBusy(false);
        QVERIFY(test::waitFor([&] { return button.isBroken(); }));
        QCOMPARE(button.photoUrl(), std::optional<QString>(QStringLiteral("/uploads/none.jpg")));
    }

    void statusBadge_iconWinsOverDot()
    {
        // Icon and dot both asked for: the icon is shown and the dot dropped.
        StatusBadge both(QStringLiteral("Fatto"), Qt::green, true, QStringLiteral("check"));
        QVERIFY(both.showsIcon());
        QVERIFY(!both.showsDot());
        StatusBadge dot(QStringLiteral("Fatto"), Qt::green, true);
        QVERIFY(dot.showsDot());
        StatusBadge plain(QStringLiteral("Fatto"), Qt::green);
        QVERIFY(!plain.showsDot() && !plain.showsIcon());
        // An icon makes the badge wider than plain text.
        QVERIFY(both.sizeHint().width() > plain.sizeHint().width());
    }

    void dateTile_showsValue_callsBackOnlyWhenChosen()
    {
        QList<QDate> chosen;
        DateFieldTile tile(QStringLiteral("Scadenza"), QDate(2025, 3, 4), [&](QDate d) { chosen.append(d); }, QDate(2025, 1, 1),
                           QDate(2025, 12, 31));
        tile.show();
        // The value shows as dd/MM/yyyy.
        QCOMPARE(tile.valueText(), QStringLiteral("04/03/2025"));

        QTest::mouseClick(&tile, Qt::LeftButton);
        settle();
        QDialog *dialog = openDialog(QStringLiteral("datePickerDialog"));
        QVERIFY(dialog);
        // Cancelling never calls back and leaves the value as it was.
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("pickerAnnulla")), Qt::LeftButton);
        settle();
        QVERIFY(chosen.isEmpty());
        QCOMPARE(tile.value(), QDate(2025, 3, 4));

        QTest::mouseClick(&tile, Qt::LeftButton);
        settle();
        dialog = openDialog(QStringLiteral("datePickerDialog"));
        QVERIFY(dialog);
        // OK calls back even when the date did not change.
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("pickerOk")), Qt::LeftButton);
        settle();
        QCOMPARE(chosen, QList<QDate>{QDate(2025, 3, 4)});
        // The tile waits for the form to give it the new value.
        QCOMPARE(tile.valueText(), QStringLiteral("04/03/2025"));
    }

    // Goods receiving's expiry on 16/12/2026: from 30 days before to 1500 days after. The date is
    // typed where the keyboard is once the picker opens, as a person types it, and taken by Return.
    void datePicker_typedDateIsTheDateTaken_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QDate>("taken");
        QTest::addColumn<QString>("reason");
        const QDate jan5(2027, 1, 5);
        // Day comes first in every format. A two-digit year reads as 20yy, and digits without
        // separators split as day, month, year.
        QTest::newRow("d/M/yyyy") << "5/1/2027" << jan5 << "";
        QTest::newRow("dd/MM/yyyy") << "05/01/2027" << jan5 << "";
        QTest::newRow("d/M/yy") << "5/1/27" << jan5 << "";
        QTest::newRow("dd/MM/yy") << "05/01/27" << jan5 << "";
        QTest::newRow("ddMMyyyy") << "05012027" << jan5 << "";
        QTest::newRow("ddMMyy") << "050127" << jan5 << "";
        QTest::newRow("dashes") << "5-1-2027" << jan5 << "";
        QTest::newRow("points") << "5.1.2027" << jan5 << "";
        // 2/1 is 2 January, not 2 February.
        QTest::newRow("2 January") << "2/1/2027" << QDate(2027, 1, 2) << "";
        QTest::newRow("10 January") << "10/01/2027" << QDate(2027, 1, 10) << "";
        // The range is 16/11/2026 to 24/01/2031: 30 days before 16/12/2026, and 1500 days after it
        // (1461 days to 16/12/2030, plus 39).
        QTest::newRow("the month shown") << "1/12/2026" << QDate(2026, 12, 1) << "";
        QTest::newRow("the first day") << "16/11/2026" << QDate(2026, 11, 16) << "";
        QTest::newRow("the last day") << "24/1/2031" << QDate(2031, 1, 24) << "";
        // No such day, no such month, a missing year and words are all refused with the same
        // reason.
        QTest::newRow("31 February") << "31/02/2027" << QDate() << "Data non valida";
        QTest::newRow("month 13") << "5/13/2027" << QDate() << "Data non valida";
        QTest::newRow("no year") << "5/1" << QDate() << "Data non valida";
        QTest::newRow("words") << "domani" << QDate() << "Data non valida";
        // One day either side of the range is refused with the range spelled out.
        QTest::newRow("before the first") << "15/11/2026" << QDate() << "Scegli una data dal 16/11/2026 al 24/01/2031";
        QTest::newRow("after the last") << "25/1/2031" << QDate() << "Scegli una data dal 16/11/2026 al 24/01/2031";
    }
    void datePicker_typedDateIsTheDateTaken()
    {
        QFETCH(QString, typed);
        QFETCH(QDate, taken);
        QFETCH(QString, reason);
        const QDate today(2026, 12, 16);
        // The field starts on 23/12/2026, which must survive every refusal.
        const QDate before = today.addDays(7);
        QList<QDate> chosen;
        QWidget host;
        auto *tile = new DateFieldTile(QStringLiteral("Scadenza"), before, [&](QDate d) { chosen.append(d); }, today.addDays(-30),
                                       today.addDays(1500), &host);
        QDialog *dialog = openPickerByKeys(host, tile, QStringLiteral("datePickerDialog"));
        QVERIFY(dialog);
        // Typed into whatever has focus once the picker is active, as a person would.
        typeWhereFocused(dialog, typed);

        auto *calendar = dialog->findChild<QCalendarWidget *>(QStringLiteral("pickerCalendar"));
        auto *ok = dialog->findChild<QPushButton *>(QStringLiteral("pickerOk"));
        auto *error = dialog->findChild<QLabel *>(QStringLiteral("pickerErrore"));
        QVERIFY(calendar && ok);
        if (taken.isValid()) {
            // The calendar shows the day typed, and OK takes it.
            QCOMPARE(calendar->selectedDate(), taken);
            QCOMPARE(calendar->monthShown(), taken.month());
            QVERIFY(ok->isEnabled());
            QVERIFY(!error || error->text().isEmpty());
            // Return from the focused widget accepts; the callback may come later, hence the
            // retrying compare.
            QTest::keyClick(dialog->focusWidget(), Qt::Key_Return);
            QTRY_COMPARE(chosen, QList<QDate>{taken});
            return;
        }
        // Refused with its reason under the text, in sight; Return takes nothing, Escape leaves the
        // field's date as it was.
        QVERIFY(!ok->isEnabled());
        QVERIFY(error);
        QCOMPARE(error->text(), reason);
        QVERIFY(error->isVisible());
        // The whole reason fits the label's width, not cut short.
        QVERIFY(error->width() >= error->fontMetrics().horizontalAdvance(reason));
        QTest::keyClick(dialog->focusWidget(), Qt::Key_Return);
        settle();
        // Return on a refused date leaves the picker open.
        QVERIFY(openDialog(QStringLiteral("datePickerDialog")));
        QVERIFY(chosen.isEmpty());
        QTest::keyClick(dialog->focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY(!openDialog(QStringLiteral("datePickerDialog")));
        // The field takes the keyboard back once the picker's wait is over.
        QTRY_COMPARE(host.focusWidget(), tile);
        QVERIFY(chosen.isEmpty());
        // Escape changed nothing: the field keeps 23/12/2026.
        QCOMPARE(tile->value(), before);
    }

    // The calendar and the text say the same day: a click or the arrows in the calendar write the
    // text, text typed while the calendar has the keyboard starts a new date there, and a date the
    // field held outside the range is shown refused, not moved to the nearest day.
    void datePicker_calendarAndTextAgree()
    {
        QList<QDate> chosen;
        QWidget host;
        auto *column = new QVBoxLayout(&host);
        auto *tile = new DateFieldTile(QStringLiteral("Scadenza"), QDate(2026, 12, 23), [&](QDate d) { chosen.append(d); }, QDate(2026, 11, 16),
                                       QDate(2031, 1, 24), &host);
        column->addWidget(tile);
        host.show();
        QApplication::setActiveWindow(&host);
        QVERIFY(QTest::qWaitForWindowActive(&host));
        QTest::mouseClick(tile, Qt::LeftButton);
        QDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = openDialog(QStringLiteral("datePickerDialog"))) != nullptr);
        QVERIFY(activate(dialog));
        auto *text = dialog->findChild<QLineEdit *>(QStringLiteral("pickerTesto"));
        auto *calendar = dialog->findChild<QCalendarWidget *>(QStringLiteral("pickerCalendar"));
        QVERIFY(text && calendar);
        QCOMPARE(text->text(), QStringLiteral("23/12/2026"));
        // The text has the focus with everything selected, so typing replaces the old date.
        QCOMPARE(dialog->focusWidget(), text);
        QCOMPARE(text->selectedText(), text->text());

        auto *view = calendar->findChild<QTableView *>(QStringLiteral("qt_calendar_calendarview"));
        // cellOf gives calendar coordinates, so they are mapped back into the view's viewport for
        // the click.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->viewport()->mapFrom(calendar, cellOf(calendar, 28).center()));
        QCOMPARE(text->text(), QStringLiteral("28/12/2026"));
        QTest::keyClick(view, Qt::Key_Right);
        QCOMPARE(calendar->selectedDate(), QDate(2026, 12, 29));
        QCOMPARE(text->text(), QStringLiteral("29/12/2026"));
        // After the click and the arrow, the calendar view holds the focus.
        QCOMPARE(dialog->focusWidget(), view);
        // Typing while the view has focus moves focus to the text and starts afresh, giving
        // "5/1/2027" rather than appending it to "29/12/2026".
        typeWhereFocused(dialog, QStringLiteral("5/1/2027"));
        QCOMPARE(dialog->focusWidget(), text);
        QCOMPARE(text->text(), QStringLiteral("5/1/2027"));
        QCOMPARE(calendar->selectedDate(), QDate(2027, 1, 5));
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("pickerOk")), Qt::LeftButton);
        QTRY_COMPARE(chosen, QList<QDate>{QDate(2027, 1, 5)});

        // 10/11/2026 lies before 16/11/2026. The picker shows it as written and refuses it instead
        // of moving it to the first day.
        tile->setValue(QDate(2026, 11, 10));
        QTest::mouseClick(tile, Qt::LeftButton);
        QTRY_VERIFY((dialog = openDialog(QStringLiteral("datePickerDialog"))) != nullptr);
        text = dialog->findChild<QLineEdit *>(QStringLiteral("pickerTesto"));
        QCOMPARE(text->text(), QStringLiteral("10/11/2026"));
        QVERIFY(!dialog->findChild<QPushButton *>(QStringLiteral("pickerOk"))->isEnabled());
        QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("pickerErrore"))->text(), QStringLiteral("Scegli una data dal 16/11/2026 al 24/01/2031"));
        dialog->reject();
        QTRY_VERIFY(!openDialog(QStringLiteral("datePickerDialog")));
        QTRY_COMPARE(host.focusWidget(), tile);
        // Only the earlier OK ever called back.
        QCOMPARE(chosen.size(), 1);
    }

    void timePicker_typedTimeIsTheTimeTaken_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QTime>("taken");
        QTest::newRow("H:MM") << "7:30" << QTime(7, 30);
        QTest::newRow("HHMM") << "0730" << QTime(7, 30);
        // Three digits read as H then MM: 730 is 7:30.
        QTest::newRow("HMM") << "730" << QTime(7, 30);
        QTest::newRow("HH:MM") << "19:05" << QTime(19, 5);
    }
    void timePicker_typedTimeIsTheTimeTaken()
    {
        QFETCH(QString, typed);
        QFETCH(QTime, taken);
        QList<QTime> chosen;
        QWidget host;
        auto *tile = new TimeFieldTile(QStringLiteral("Ora"), QTime(10, 0), [&](QTime t) { chosen.append(t); }, &host);
        QDialog *dialog = openPickerByKeys(host, tile, QStringLiteral("timePickerDialog"));
        QVERIFY(dialog);
        typeWhereFocused(dialog, typed);
        QTest::keyClick(dialog->focusWidget(), Qt::Key_Return);
        QTRY_COMPARE(chosen, QList<QTime>{taken});
    }

    void timeTile_padsHoursAndMinutes()
    {
        QList<QTime> chosen;
        TimeFieldTile tile(QStringLiteral("Ora"), QTime(7, 5), [&](QTime t) { chosen.append(t); });
        tile.show();
        // Hours and minutes are padded to two digits.
        QCOMPARE(tile.valueText(), QStringLiteral("07:05"));
        QTest::mouseClick(&tile, Qt::LeftButton);
        settle();
        QDialog *dialog = openDialog(QStringLiteral("timePickerDialog"));
        QVERIFY(dialog);
        // The time is set on the edit directly; OK then passes it on.
        dialog->findChild<QTimeEdit *>(QStringLiteral("pickerTime"))->setTime(QTime(18, 30));
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("pickerOk")), Qt::LeftButton);
        settle();
        QCOMPARE(chosen, QList<QTime>{QTime(18, 30)});
    }

    // The real open-file dialog: it deletes itself once closed, and its answer must still end the wait.
    void fileDialogPicker_endsWithTheAnswer_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("chosen");
        QTest::newRow("path typed, Enter") << "typed" << true;
        QTest::newRow("file selected, Open clicked") << "open" << true;
        QTest::newRow("Annulla") << "cancel" << false;
        QTest::newRow("Escape") << "escape" << false;
        QTest::newRow("window gone first") << "window" << false;
    }
    void fileDialogPicker_endsWithTheAnswer()
    {
        QFETCH(QString, how);
        QFETCH(bool, chosen);
        QTemporaryDir dir;
        // A real file to choose, in a directory removed when the test ends.
        const QString file = dir.filePath(QStringLiteral("frigo.png"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("PNGDATA");
        f.close();
        // A QPointer, so the final delete is a no-op once the "window" row has already destroyed
        // the window.
        QPointer<QWidget> window = new QWidget;
        window->resize(800, 600);
        window->show();
        FileDialogImagePicker picker;
        bool done = false;
        std::optional<QString> answer;
        // The state is passed as reference parameters rather than captures. A coroutine lambda's
        // captures live in the lambda object, a temporary gone once this statement ends, while
        // parameters are kept in the coroutine frame.
        [](ImagePicker &picker, QWidget *window, bool &done, std::optional<QString> &answer) -> QCoro::Task<> {
            answer = co_await picker.pickImage(window);
            done = true;
        }(picker, window, done, answer);
        QPointer<QFileDialog> dialog;
        // The dialog opens asynchronously as a child of the window, found by its object name.
        QTRY_VERIFY((dialog = window->findChild<QFileDialog *>(QStringLiteral("imagePickerDialog"))) && dialog->isVisible());
        // buttonBox and fileNameEdit are object names inside Qt's widget-based file dialog.
        auto *buttons = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
        QVERIFY(buttons);
        if (how == QLatin1String("typed")) {
            auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            name->setText(file);
            QTest::keyClick(name, Qt::Key_Return);
        } else if (how == QLatin1String("open")) {
            dialog->setDirectory(dir.path());
            dialog->selectFile(file);
            QTest::mouseClick(buttons->button(QDialogButtonBox::Open), Qt::LeftButton);
        } else if (how == QLatin1String("cancel")) {
            QTest::mouseClick(buttons->button(QDialogButtonBox::Cancel), Qt::LeftButton);
        } else if (how == QLatin1String("escape")) {
            QTest::keyClick(dialog, Qt::Key_Escape);
        } else {
            // Deleting the window takes its child dialog with it; the wait must still end, with no
            // answer.
            delete window;
        }
        // Every row, chosen or not, must end the wait.
        QTRY_VERIFY(done);
        QCOMPARE(answer.has_value(), chosen);
        if (chosen)
            QCOMPARE(QFileInfo(*answer).canonicalFilePath(), QFileInfo(file).canonicalFilePath());
        // The dialog deletes itself once closed, which nulls the QPointer.
        QTRY_VERIFY(!dialog);
        delete window;
    }

    void fileDialogPicker_startsInPicturesElseHome()
    {
        QTemporaryDir home;
        // Both variables are saved for restoring, and XDG_CONFIG_HOME is unset so folder lookup
        // works from HOME alone.
        const QByteArray oldHome = qgetenv("HOME");
        const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("HOME", QFile::encodeName(home.path()));
        qunsetenv("XDG_CONFIG_HOME");
        // No Pictures folder yet: the start folder is home itself.
        const QString none = FileDialogImagePicker::startFolder();
        QVERIFY(QDir(home.path()).mkdir(QStringLiteral("Pictures")));
        const QString pictures = FileDialogImagePicker::startFolder();
        qputenv("HOME", oldHome);
        // XDG_CONFIG_HOME is restored only if it held a value.
        if (!oldConfig.isEmpty())
            qputenv("XDG_CONFIG_HOME", oldConfig);
        QCOMPARE(none, home.path());
        QCOMPARE(pictures, home.filePath(QStringLiteral("Pictures")));
    }

    void captureAndUpload_namesUploadAndPassesNothingWhenCancelled()
    {
        test::TestPlatform platform;
        // A fixed time in milliseconds; it becomes the generated upload name
        // foto_1700000000123.jpg.
        platform.clock().setNow(QDateTime::fromMSecsSinceEpoch(1'700'000'000'123));
        QDir().mkpath(platform.dir());
        const QString plain = platform.dir() + QStringLiteral("/frigo.png");
        // A path ending in a backslash, which yields no usable file name, so the service invents
        // one.
        const QString trailing = platform.dir() + QStringLiteral("/scatto\\");
        for (const QString &path : {plain, trailing}) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("PNGDATA");
        }
        PhotoService service(platform.imagePicker(), platform.clock());
        QList<QPair<QByteArray, QString>> uploads;
        // Records each upload's bytes and name and answers with a URL under /uploads/.
        const auto upload = [&](QByteArray bytes, QString name) -> QCoro::Task<QString> {
            uploads.append({bytes, name});
            co_return QStringLiteral("/uploads/") + name;
        };

        platform.imagePicker().answer = plain;
        // The second argument is false; the result has the uploaded URL and no lot code.
        auto result = test::await(service.captureAndUpload(upload, false));
        QVERIFY(result);
        QCOMPARE(result->url, QStringLiteral("/uploads/frigo.png"));
        QVERIFY(!result->lotCode);
        QCOMPARE(uploads.last().first, QByteArray("PNGDATA"));

        platform.imagePicker().answer = trailing;
        result = test::await(service.captureAndUpload(upload));
        QVERIFY(result);
        QCOMPARE(uploads.last().second, QStringLiteral("foto_1700000000123.jpg"));

        // A cancelled pick gives no result and uploads nothing: the count stays at 2.
        platform.imagePicker().answer = std::nullopt;
        QVERIFY(!test::await(service.captureAndUpload(upload)));
        QCOMPARE(uploads.size(), 2);

        // A picker failure surfaces as AppError.
        platform.imagePicker().fails = true;
        QVERIFY_THROWS_EXCEPTION(AppError, test::await(service.captureAndUpload(upload)));
    }

    void deliverFile_keepsHostileNamesInsideDocuments_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected"); // empty: refused
        QTest::newRow("plain") << "registro.csv" << "registro.csv";
        // Every path part is dropped but the last.
        QTest::newRow("unix traversal") << "../../etc/passwd" << "passwd";
        QTest::newRow("windows traversal") << "..\\..\\Windows\\win.ini" << "win.ini";
        QTest::newRow("absolute") << "C:\\Users\\x\\report.pdf" << "report.pdf";
        // Characters Windows forbids in names, and control characters, become "_".
        QTest::newRow("invalid chars") << "a<b>c:d\"e|f?g*.pdf" << "a_b_c_d_e_f_g_.pdf";
        QTest::newRow("control chars") << QStringLiteral("a\nb\tc.txt") << "a_b_c.txt";
        // Device names, with or without an extension and in any case, get a leading "_".
        QTest::newRow("device") << "CON" << "_CON";
        QTest::newRow("device with extension") << "nul.txt" << "_nul.txt";
        QTest::newRow("com port") << "com1.csv" << "_com1.csv";
        // Trailing dots and spaces are trimmed.
        QTest::newRow("trailing dots") << "nota.txt. . " << "nota.txt";
        // A name left empty or only dots is refused.
        QTest::newRow("dot dot") << ".." << "";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("only folder") << "docs/" << "";
        QTest::newRow("dots only") << "..." << "";
        // Fuzzed names: invalid UTF-16 is replaced first, separators cut next, trailing dots and
        // blanks (no-break spaces too) go last.
        const QChar nbsp(0x00A0);
        const QChar replaced(QChar::ReplacementCharacter);
        // The lone surrogate becomes U+FFFD first, then everything up to the last separator goes,
        // leaving "x".
        QTest::newRow("lone high surrogate before traversal")
            << QChar(0xD82F) + QStringLiteral("..\\..\\evil.exe/x") << "x";
        QTest::newRow("lone low surrogate") << QStringLiteral("a") + QChar(0xDC00) + QStringLiteral("b.txt")
                                            << QStringLiteral("a") + replaced + QStringLiteral("b.txt");
        QTest::newRow("surrogate at the end") << QStringLiteral("report.pdf") + QChar(0xD800)
                                              << QStringLiteral("report.pdf") + replaced;
        // A valid surrogate pair passes unchanged.
        QTest::newRow("pair kept") << QString::fromUtf8("foto \xF0\x9F\x98\x80.jpg") << QString::fromUtf8("foto \xF0\x9F\x98\x80.jpg");
        QTest::newRow("program, dot and nbsp") << QStringLiteral("evil.exe.") + nbsp << "evil.exe";
        QTest::newRow("nbsp and dots mixed") << QStringLiteral("nota.txt") + nbsp + QChar(u'.') + nbsp + QChar(u' ') << "nota.txt";
        QTest::newRow("leading nbsp") << nbsp + QStringLiteral("a.csv") << "a.csv";
        // Trimming leaves "CON", which still gets the device prefix.
        QTest::newRow("device, dot and nbsp") << QStringLiteral("CON.") + nbsp << "_CON";
        QTest::newRow("nbsp only") << QString(nbsp) << "";
        // After the separator cut only a no-break space and a dot remain, both trimmed away, so
        // the name is refused.
        QTest::newRow("folder then nbsp and dot") << QStringLiteral("docs\\") + nbsp + QChar(u'.') << "";
    }
    void deliverFile_keepsHostileNamesInsideDocuments()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        test::TestPlatform platform;
        // A refused name throws AppError, and nothing is written into documents, even when the
        // folder exists.
        if (expected.isEmpty()) {
            QVERIFY_THROWS_EXCEPTION(AppError, test::await(deliverFile(platform.platform(), "x", name)));
            QVERIFY(!QDir(platform.platform().documentsDir).exists()
                    || QDir(platform.platform().documentsDir).entryList(QDir::Files).isEmpty());
            return;
        }
        const QString path = test::await(deliverFile(platform.platform(), "dati", name));
        // Files go into a fixed subfolder of documents, compared by canonical path.
        const QString folder = QFileInfo(platform.platform().documentsDir).canonicalFilePath() + QStringLiteral("/Ulmavia");
        QCOMPARE(path, folder + u'/' + expected);
        QCOMPARE(readAll(path), QByteArray("dati"));
    }

    void deliverFile_neverReplacesAFile()
    {
        test::TestPlatform platform;
        const QString folder = QDir(platform.platform().documentsDir).filePath(QStringLiteral("Ulmavia"));
        QVERIFY(QDir().mkpath(folder));
        // The user's own file of that name, and a link planted where the next copy would go.
        QFile own(QDir(folder).filePath(QStringLiteral("Manuale.pdf")));
        QVERIFY(own.open(QIODevice::WriteOnly));
        own.write("mio");
        own.close();
        const QString outside = QDir(platform.dir()).filePath(QStringLiteral("fuori.pdf"));
        // A dangling link on the second name. It counts as taken, and nothing may be written
        // through it to outside.
        QVERIFY(QFile::link(outside, QDir(folder).filePath(QStringLiteral("Manuale (2).pdf"))));

        const QString first = test::await(deliverFile(platform.platform(), "uno", QStringLiteral("Manuale.pdf")));
        const QString second = test::await(deliverFile(platform.platform(), "due", QStringLiteral("Manuale.pdf")));
        const QString canonical = QFileInfo(folder).canonicalFilePath();
        // "Manuale.pdf" and "(2)" are taken, so the copies become "(3)" and "(4)".
        QCOMPARE(first, canonical + QStringLiteral("/Manuale (3).pdf"));
        QCOMPARE(second, canonical + QStringLiteral("/Manuale (4).pdf"));
        QCOMPARE(readAll(own.fileName()), QByteArray("mio"));
        QVERIFY(!QFile::exists(outside));
        QCOMPARE(readAll(first), QByteArray("uno"));
        QCOMPARE(readAll(second), QByteArray("due"));

        // Without an extension the number goes at the end; names that are only a path stay inside.
        QCOMPARE(QFileInfo(test::await(deliverFile(platform.platform(), "a", QStringLiteral("documento")))).fileName(), "documento");
        QCOMPARE(QFileInfo(test::await(deliverFile(platform.platform(), "b", QStringLiteral("documento")))).fileName(), "documento (2)");
        // Path parts are dropped, so this lands in the same folder.
        QCOMPARE(QFileInfo(test::await(deliverFile(platform.platform(), "c", QStringLiteral("../../Manuale.pdf")))).absolutePath(), canonical);
        // "../.." leaves no name after the cut and is refused.
        QVERIFY_THROWS_EXCEPTION(AppError, test::await(deliverFile(platform.platform(), "d", QStringLiteral("../.."))));

        // A file where the folder should be: a clear error, nothing written.
        test::TestPlatform blocked;
        QVERIFY(QDir().mkpath(blocked.platform().documentsDir));
        // A plain file named like the subfolder, so the folder cannot be made.
        QFile plain(QDir(blocked.platform().documentsDir).filePath(QStringLiteral("Ulmavia")));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        try {
            test::await(deliverFile(blocked.platform(), "x", QStringLiteral("a.pdf")));
            // Reached only if deliverFile did not throw.
            QFAIL("the folder cannot be made");
        } catch (const AppError &error) {
            QVERIFY2(error.message().startsWith(QStringLiteral("Impossibile creare la cartella")), qPrintable(error.message()));
        }
    }

    void deliverFile_opensOnlyDocuments_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("refusal"); // the start of openLocalPath's sentence; empty: opened
        const QString programs = QStringLiteral("Per sicurezza");
        const QString other = QStringLiteral("Questo tipo di file non si apre dall'app.");
        QTest::newRow("pdf") << "scheda.pdf" << "";
        // The extension is matched whatever its case.
        QTest::newRow("upper case") << "FOTO.JPG" << "";
        QTest::newRow("sheet") << "listino.xlsx" << "";
        QTest::newRow("text") << "note.txt" << "";
        // Programs and scripts are refused with the safety sentence.
        QTest::newRow("exe") << "setup.exe" << programs;
        QTest::newRow("bat") << "run.BAT" << programs;
        QTest::newRow("js") << "a.js" << programs;
        QTest::newRow("lnk") << "link.lnk" << programs;
        QTest::newRow("hta") << "pagina.hta" << programs;
        QTest::newRow("ps1") << "x.ps1" << programs;
        // Only the last extension counts, so a disguised ".pdf" does not help.
        QTest::newRow("double extension") << "x.pdf.exe" << programs;
        // After trimming, the name ends in ".exe" and is refused as a program.
        QTest::newRow("disguised by nbsp") << QStringLiteral("evil.exe.") + QChar(0x00A0) << programs;
        // Documents with macros, web pages, SVG and names without an extension get the generic
        // refusal.
        QTest::newRow("macro document") << "ordine.docm" << other;
        QTest::newRow("macro sheet") << "conti.xlsm" << other;
        QTest::newRow("html") << "pagina.html" << other;
        QTest::newRow("svg") << "logo.svg" << other;
        QTest::newRow("no extension") << "documento" << other;
    }
    void deliverFile_opensOnlyDocuments()
    {
        QFETCH(QString, name);
        QFETCH(QString, refusal);
        test::TestPlatform platform;
        if (refusal.isEmpty()) {
            // The fourth argument asks for the file to be opened after it is written.
            const QString path = test::await(deliverFile(platform.platform(), "dati", name, true));
            QCOMPARE(platform.urlOpener().opened, QList<QUrl>{QUrl::fromLocalFile(path)});
            // An empty result from openLocalPath means the file was opened.
            QVERIFY(!test::await(openLocalPath(platform.platform(), path)));
            return;
        }
        try {
            // Written content "MZ", checked after the refusal.
            test::await(deliverFile(platform.platform(), "MZ", name, true));
            QFAIL("the file should not be opened");
        } catch (const FileNotOpenedError &error) {
            QVERIFY2(error.message().startsWith(refusal), qPrintable(error.message()));
            // The file stays written, where the error says.
            QCOMPARE(readAll(error.path()), QByteArray("MZ"));
            QCOMPARE(QFileInfo(error.path()).fileName(), safeFileName(name));
        }
        // Another screen's path is checked the way Windows will read it.
        const auto refused = test::await(openLocalPath(platform.platform(), QDir(platform.dir()).filePath(name)));
        // A refused path gives back the reason, and the URL opener is never called.
        QVERIFY(refused && refused->startsWith(refusal));
        QVERIFY(platform.urlOpener().opened.isEmpty());
    }

    void openLocalPath_saysWhyTheSystemDidNotOpen()
    {
        test::TestPlatform platform;
        const QString path = QDir(platform.dir()).filePath(QStringLiteral("scheda.pdf"));
        // The opener reports that nothing could open the file.
        platform.urlOpener().outcome = test::FakeUrlOpener::Outcome::NotOpened;
        try {
            test::await(deliverFile(platform.platform(), "x", QStringLiteral("scheda.pdf"), true));
            QFAIL("opening should have failed");
        } catch (const FileNotOpenedError &error) {
            // The message points to installing a reader, and the written file is kept.
            QCOMPARE(error.message(), QStringLiteral("Nessuna app per aprire questo tipo di file. Installa un lettore (es. PDF)."));
            QVERIFY(QFile::exists(error.path()));
        }
        // A failing opener gives a reason starting with "Impossibile aprire il file: ".
        platform.urlOpener().outcome = test::FakeUrlOpener::Outcome::Fails;
        const auto failed = test::await(openLocalPath(platform.platform(), path));
        QVERIFY(failed && failed->startsWith(QStringLiteral("Impossibile aprire il file: ")));
    }

    void datePicker_drawnInTheTheme_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    // The month bar is readable, the weekend is in the theme's red and a day the field does not
    // take is drawn disabled.
    void datePicker_drawnInTheTheme()
    {
        QFETCH(bool, dark);
        // The theme is applied to the whole application; it is reset to light at the end so later
        // tests start alike.
        applyApplicationTheme(dark ? buildDarkTheme() : buildLightTheme());
        const ThemeColors &c = themeColors(dark);
        // March 2025: only the 10th to the 20th can be chosen.
        DateFieldTile tile(QStringLiteral("Data inizio"), QDate(2025, 3, 14), [](QDate) {}, QDate(2025, 3, 10), QDate(2025, 3, 20));
        tile.show();
        QTest::mouseClick(&tile, Qt::LeftButton);
        settle();
        QDialog *dialog = openDialog(QStringLiteral("datePickerDialog"));
        QVERIFY(dialog);
        auto *calendar = dialog->findChild<QCalendarWidget *>(QStringLiteral("pickerCalendar"));
        // The grab needs the dialog on screen first.
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        const QImage image = calendar->grab().toImage();

        auto *bar = calendar->findChild<QWidget *>(QStringLiteral("qt_calendar_navigationbar"));
        // The bar's background is taken from a pixel near its top-left corner.
        const QColor barColour = image.pixelColor(bar->mapTo(calendar, QPoint(2, 2)));
        for (const char *name : {"qt_calendar_monthbutton", "qt_calendar_yearbutton", "qt_calendar_prevmonth", "qt_calendar_nextmonth"}) {
            auto *button = calendar->findChild<QWidget *>(QLatin1String(name));
            QVERIFY2(button && button->isVisible(), name);
            // Each button's text is its pixel that stands out most from the bar, and it must reach
            // contrast 4.5.
            const QColor text = ink(image, QRect(button->mapTo(calendar, QPoint(0, 0)), button->size()), barColour);
            QVERIFY2(contrast(text, barColour) >= 4.5, qPrintable(QStringLiteral("%1: %2 on %3").arg(QLatin1String(name), text.name(), barColour.name())));
        }

        const auto dayInk = [&](int day) {
            const QRect cell = cellOf(calendar, day);
            // Inset by 2 pixels to keep off cell borders; the background comes from one pixel
            // inside the corner.
            return ink(image, cell.adjusted(2, 2, -2, -2), image.pixelColor(cell.topLeft() + QPoint(1, 1)));
        };
        // In March 2025 the 12th is a Wednesday and the 16th a Sunday, while the 5th lies outside
        // the 10th to 20th.
        const QColor weekday = dayInk(12);
        const QColor sunday = dayInk(16);
        const QColor outOfRange = dayInk(5);
        QVERIFY2(near(weekday, c.text), qPrintable(weekday.name()));
        QVERIFY2(near(sunday, c.danger), qPrintable(sunday.name()));
        QVERIFY2(contrast(sunday, c.surface) >= 4.5, qPrintable(QString::number(contrast(sunday, c.surface))));
        // Disabled: the text colour at 38 % on the surface, far fainter than a day that can be chosen.
        const QColor disabled = QColor::fromRgbF(c.text.redF() * 0.38f + c.surface.redF() * 0.62f, c.text.greenF() * 0.38f + c.surface.greenF() * 0.62f,
                                                 c.text.blueF() * 0.38f + c.surface.blueF() * 0.62f);
        QVERIFY2(near(outOfRange, disabled), qPrintable(QStringLiteral("%1, not %2").arg(outOfRange.name(), disabled.name())));
        // The disabled day's contrast must be less than a third of a selectable day's.
        QVERIFY(contrast(outOfRange, c.surface) < contrast(weekday, c.surface) / 3);
        dialog->reject();
        settle();
        applyApplicationTheme(buildLightTheme());
    }

    void timePicker_stepArrowsInsideTheField_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    // The time's step buttons are the drop-down's chevron, up above down, drawn on the field.
    void timePicker_stepArrowsInsideTheField()
    {
        QFETCH(bool, dark);
        applyApplicationTheme(dark ? buildDarkTheme() : buildLightTheme());
        TimeFieldTile tile(QStringLiteral("Ora"), QTime(7, 5), [](QTime) {});
        tile.show();
        QTest::mouseClick(&tile, Qt::LeftButton);
        settle();
        QDialog *dialog = openDialog(QStringLiteral("timePickerDialog"));
        QVERIFY(dialog);
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        auto *edit = dialog->findChild<QTimeEdit *>(QStringLiteral("pickerTime"));
        const QImage image = edit->grab().toImage();
        // The chevron's colour as drawn, matched within 10 per channel.
        const QColor chevron(0x7F, 0x8C, 0x88);
        // How wide the chevron's colour spreads on each row of a half of the field's right end, top to bottom.
        const auto widths = [&](int top, int bottom) {
            QList<int> out;
            for (int y = top; y < bottom; ++y) {
                int first = -1;
                int last = -1;
                // Scans the 30 columns ending 2 pixels from the right edge; a row with no chevron
                // pixel is skipped.
                for (int x = image.width() - 32; x < image.width() - 2; ++x) {
                    if (near(image.pixelColor(x, y), chevron, 10)) {
                        last = x;
                        if (first < 0)
                            first = x;
                    }
                }
                if (first >= 0)
                    out.append(last - first + 1);
            }
            return out;
        };
        // The top half holds the up arrow and the bottom half the down arrow.
        const QList<int> up = widths(2, image.height() / 2);
        const QList<int> down = widths(image.height() / 2, image.height() - 2);
        QVERIFY2(up.size() >= 3 && down.size() >= 3, qPrintable(QStringLiteral("%1 rows up, %2 down").arg(up.size()).arg(down.size())));
        // An arrow pointing up widens going down its rows, so its first row is narrower than its
        // last; the down arrow is the reverse.
        QVERIFY2(up.first() < up.last(), "the upper arrow points up");
        QVERIFY2(down.first() > down.last(), "the lower arrow points down");
        dialog->reject();
        settle();
        applyApplicationTheme(buildLightTheme());
    }

    void pickerClosed_focusBackOnTheField_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("accept");
        for (const char *field : {"date", "time", "dueTime"}) {
            QTest::addRow("%s cancelled", field) << QString::fromLatin1(field) << false;
            QTest::addRow("%s chosen", field) << QString::fromLatin1(field) << true;
        }
    }
    // Keyboard work goes on from the field that opened the picker: Escape then reaches the form.
    void pickerClosed_focusBackOnTheField()
    {
        QFETCH(QString, field);
        QFETCH(bool, accept);
        QWidget host;
        auto *column = new QVBoxLayout(&host);
        // A line edit comes first, so the window has somewhere else focus could fall.
        column->addWidget(new QLineEdit(&host));
        QWidget *focus = nullptr;
        QString dialogName = QStringLiteral("timePickerDialog");
        if (field == QLatin1String("date")) {
            focus = new DateFieldTile(QStringLiteral("Data inizio"), QDate(2025, 3, 4), [](QDate) {}, QDate(2025, 1, 1), QDate(2025, 12, 31), &host);
            dialogName = QStringLiteral("datePickerDialog");
            column->addWidget(focus);
        } else if (field == QLatin1String("time")) {
            focus = new TimeFieldTile(QStringLiteral("Ora"), QTime(7, 5), [](QTime) {}, &host);
            column->addWidget(focus);
        } else {
            // CampoOrario opens the time picker from its inner edit, so that edit is where focus
            // must return.
            auto *campo = new CampoOrario(QStringLiteral("entro"), QStringLiteral("Entro le"), QStringLiteral("Fine giornata"), &host);
            focus = campo->edit();
            column->addWidget(campo);
        }
        host.show();
        QApplication::setActiveWindow(&host);
        QVERIFY(QTest::qWaitForWindowActive(&host));
        focus->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), focus);
        QTest::keyClick(focus, Qt::Key_Return);
        QDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = openDialog(dialogName)) != nullptr);
        // OK or Annulla, depending on the row.
        QTest::mouseClick(dialog->findChild<QPushButton *>(accept ? QStringLiteral("pickerOk") : QStringLiteral("pickerAnnulla")), Qt::LeftButton);
        QTRY_VERIFY(!openDialog(dialogName));
        // The field is the window's focus, which it takes back when it is active again.
        QTRY_COMPARE(host.focusWidget(), focus);
        // Making the window active again must put the application's focus back on the field.
        QApplication::setActiveWindow(&host);
        QTRY_COMPARE(QApplication::focusWidget(), focus);
        // Checked again after pending events run, so nothing late takes the focus away.
        settle();
        QCOMPARE(QApplication::focusWidget(), focus);
    }
};

QTEST_MAIN(TestFormFields)
#include "tst_form_fields.moc"
