/*
 * Drives the file picker through a real QFileDialog: a coroutine starts each pick, the test finds
 * the visible dialog among the top-level widgets and acts on it, then waits until the coroutine
 * records its result. One picker serves three picks in a row: accept, reject, and deleting the
 * context window while the dialog is open. The first two picks also wait for their dialog to be
 * destroyed before the next pick starts. Finding the dialog requires it to be visible, so a dialog
 * that is only hidden is not picked up.
 */
#include "core/platform/file_picker.h"
#include "support/api_fixture.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

using namespace haccp;

namespace {

// Returns the first top-level QFileDialog that has the picker's object name and is visible, or
// null if there is none.
QFileDialog *openPicker()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *d = qobject_cast<QFileDialog *>(w); d && d->objectName() == QLatin1String("filePickerDialog") && d->isVisible())
            return d;
    }
    return nullptr;
}

// Written by the coroutine; done tells "still waiting" apart from "finished with nothing chosen",
// because chosen is empty in both cases.
struct Picking {
    bool done = false;
    std::optional<QString> chosen;
};

// Records the picker's answer and then marks the pick finished, so a test that sees done also sees
// the final value of chosen.
QCoro::Task<> pick(FilePicker &picker, QWidget *context, Picking &out)
{
    out.chosen = co_await picker.pickFile(context);
    out.done = true;
}

} // namespace

// The real face of the file picker: the system's open-file dialog (Qt's own one offscreen).
class TestFilePicker : public QObject {
    Q_OBJECT

private slots:
    void dialog_returnsTheFileOnAcceptAndNothingOnCancel()
    {
        // The file must exist on disk, because the dialog is checked to be in ExistingFile mode.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("verbale.odt"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("x");
        file.close();
        QWidget window;
        window.show();
        FileDialogFilePicker picker;

        Picking accepted;
        auto running = pick(picker, &window, accepted);
        // QTRY_VERIFY runs the event loop until the picker's dialog is visible.
        QTRY_VERIFY(openPicker());
        // QPointer becomes null once the dialog is deleted, and the later !dialog checks rely on
        // that.
        QPointer<QFileDialog> dialog = openPicker();
        QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFile);
        // Accepts either no name filters or Qt's single all-files default, so the picker must not
        // narrow the file types.
        QVERIFY(dialog->nameFilters().isEmpty() || dialog->nameFilters() == QStringList{QStringLiteral("All Files (*)")});
        dialog->setDirectory(dir.path());
        dialog->selectFile(path);
        // As the "Open" button does.
        static_cast<QDialog *>(dialog.data())->accept();
        QTRY_VERIFY(accepted.done);
        QCOMPARE(accepted.chosen, std::optional<QString>(path));
        // After the result arrives, the dialog must be destroyed, not just hidden.
        QTRY_VERIFY(!dialog);

        Picking cancelled;
        auto second = pick(picker, &window, cancelled);
        QTRY_VERIFY(openPicker());
        dialog = openPicker();
        dialog->reject();
        QTRY_VERIFY(cancelled.done);
        QVERIFY(!cancelled.chosen);
        QTRY_VERIFY(!dialog);

        // The window goes while the dialog is open: the wait ends with nothing chosen.
        auto *doomed = new QWidget;
        doomed->show();
        Picking orphaned;
        auto third = pick(picker, doomed, orphaned);
        QTRY_VERIFY(openPicker());
        // The context widget is deleted while its dialog is still open, and the pick must still
        // finish.
        delete doomed;
        QTRY_VERIFY(orphaned.done);
        QVERIFY(!orphaned.chosen);
    }
};

QTEST_MAIN(TestFilePicker)
#include "tst_file_picker.moc"
