#include "core/platform/file_saver_io.h"
#include "core/router/app_router.h"
#include "features/documents/documents_list.h"
#include "features/documents/documents_screen.h"
#include "support/standin_app.h"
#include "widgets/app_snack.h"

#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QWheelEvent>
#include <QToolButton>

using namespace haccp;
using namespace haccp::test;

namespace {

// Both the route that shows the screen and the path of the list request; lists() matches GET
// requests against it, and per-document paths are built as /documents/<id>.
const QString kDocs = QStringLiteral("/documents");
// MIME type of the text fixtures and of several expected file names.
const QString kTxt = QStringLiteral("text/plain");

// The application signed in as `email` on the documents branch of venue Alfa, whose archive holds
// the documents the test puts there.
struct Archivio {
    // The signed-in app; its server, store, platform fakes and snack are all reached through this
    // member.
    StandInApp app;

    // Defaults to the manager account, so tests that pass no email run with the rights that show
    // the upload button.
    explicit Archivio(const QString &email = ApiFixture::kManager) : app(email) {}

    // A small text file in `dir`, the one the file picker answers next; empty if it cannot be written.
    QString fileDaScegliere(const QTemporaryDir &dir)
    {
        const QString path = dir.filePath(QStringLiteral("haccp.txt"));
        QFile file(path);
        // A short write also counts as a failure: all five bytes of "piano" must land, or callers
        // get an empty path and stop at QVERIFY(!path.isEmpty()).
        if (!file.open(QIODevice::WriteOnly) || file.write("piano") != 5)
            return {};
        file.close();
        // Setting the picker's answer here makes the next upload click pick this file without a
        // real dialog.
        app.api.platform().filePicker().answer = path;
        return path;
    }

    // A document of Alfa, newest first in the list when added last.
    qint64 add(const QString &category, const QString &title, const QString &originalName, const QString &mime,
               const QByteArray &bytes, int day = 1)
    {
        devserver::Store &store = app.server().store();
        // The store keeps the bytes as a file with a .bin suffix and returns its name, which goes
        // into the row's "file" column and links the row to its bytes.
        const QString file = store.keepFile({bytes, mime.toLatin1()}, QStringLiteral(".bin"));
        // environment_id 1 ties the row to venue Alfa, size_bytes comes from the real bytes so the
        // subtitle size matches them, and created_at carries the day zero-padded to two digits:
        // day 3 gives "03".
        const QJsonObject row = store.table(QStringLiteral("documents"))
                                    .insert({{QStringLiteral("environment_id"), 1},
                                             {QStringLiteral("category"), category},
                                             {QStringLiteral("title"), title},
                                             {QStringLiteral("description"), QJsonValue::Null},
                                             {QStringLiteral("original_name"), originalName},
                                             {QStringLiteral("mime_type"), mime},
                                             {QStringLiteral("size_bytes"), bytes.size()},
                                             {QStringLiteral("uploader_name"), QStringLiteral("Titolare")},
                                             {QStringLiteral("created_at"), QStringLiteral("2025-03-%1T09:00:00.000Z").arg(day, 2, 10, QLatin1Char('0'))},
                                             {QStringLiteral("file"), file}});
        // The id the table assigned on insert; tests build /documents/<id> paths from it.
        return row.value(QStringLiteral("id")).toInteger();
    }

    // Navigates to the documents route and waits until the screen is visible and idle, so every
    // caller starts with the first list already answered.
    DocumentsScreen *show()
    {
        app.router().go(kDocs);
        // screen() is tested first because it is null until the route has shown the screen.
        waitFor([this] { return screen() && screen()->idle(); });
        settle();
        return screen();
    }
    // Null while no visible DocumentsScreen exists; list(), delegate(), area() and chip()
    // dereference it, so they are only usable after show().
    DocumentsScreen *screen() const { return app.visible<DocumentsScreen>(QStringLiteral("DocumentsScreen")); }
    ListaDocumenti *list() const { return screen()->findChild<ListaDocumenti *>(QStringLiteral("documentiLista")); }
    // qobject_cast yields null if the list's delegate is not a DocRowDelegate.
    DocRowDelegate *delegate() const { return qobject_cast<DocRowDelegate *>(list()->itemDelegate()); }
    // What the list area shows: "rows", "empty", "error" or "spinner".
    QString area() const
    {
        auto *pages = screen()->findChild<QStackedWidget *>(QStringLiteral("documentiArea"));
        // The order mirrors the stacked widget's page indexes: 0 spinner, 1 error, 2 empty, 3
        // rows. An index outside 0 to 3 gives an empty string from value().
        static const QStringList names{QStringLiteral("spinner"), QStringLiteral("error"), QStringLiteral("empty"), QStringLiteral("rows")};
        return names.value(pages->currentIndex());
    }
    [[nodiscard]] QStringList titles() const
    {
        QStringList out;
        // Reads the display role of column 0 for each row, so the result is what the list shows,
        // in model order.
        for (int i = 0; i < list()->model()->rowCount(); ++i)
            out.append(list()->model()->index(i, 0).data().toString());
        return out;
    }
    // Index of the first row whose shown title is exactly this text, -1 when none.
    int row(const QString &title) const { return int(titles().indexOf(title)); }
    void click(int row, AzioneDoc azione)
    {
        const QRect rect = list()->visualRect(list()->model()->index(row, 0));
        // Apri has no button of its own: it clicks 120 pixels right and 20 down from the row's
        // top-left corner, a point on the row body. Every other action clicks the centre of the
        // rectangle the delegate gives for that button.
        const QPoint at = azione == AzioneDoc::Apri ? rect.topLeft() + QPoint(120, 20) : delegate()->buttonRect(rect, azione).center();
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, at);
    }
    void chip(const QString &key)
    {
        // Chips are found by the prefix documentiChip_ plus the category key, for example
        // documentiChip_manuali. After the click the helper waits for an idle screen, so any list
        // load has finished.
        QTest::mouseClick(screen()->findChild<QPushButton *>(QStringLiteral("documentiChip_") + key), Qt::LeftButton);
        waitFor([this] { return screen()->idle(); });
        settle();
    }
    QDialog *dialog(const QString &name) const { return app.visible<QDialog>(name); }
    // The dialog once it shows; none when it has not within five seconds.
    QDialog *waitDialog(const QString &name)
    {
        // Polls for up to 5000 ms and then looks once more, so a dialog that never appears yields
        // null instead of blocking the test.
        waitFor([&] { return dialog(name) != nullptr; }, 5000);
        return dialog(name);
    }
    qsizetype lists(const QString &category = {})
    {
        qsizetype n = 0;
        // Counts the GET /documents requests whose category query value equals the argument; the
        // bool comparison adds 1 or 0. The default empty string stands for the list of all
        // documents.
        for (const auto &r : app.server().received(QStringLiteral("GET"), kDocs))
            n += r.queryValue(QStringLiteral("category")) == category;
        return n;
    }
    // The error row inside a dialog.
    static QString errorIn(QDialog *dialog, const QString &name) { return dialog->findChild<RigaErrore *>(name)->message(); }
    // The message under a dialog's field; empty while hidden.
    static QString fieldError(QDialog *dialog, const QString &name)
    {
        const auto *label = dialog->findChild<QLabel *>(name);
        // isVisibleTo(dialog) judges visibility relative to the dialog, so a label the dialog
        // hides reads as empty whatever text it holds.
        return label && label->isVisibleTo(dialog) ? label->text() : QString();
    }
    // Two notches of the wheel upwards over the list area's page on screen: the pull to reload.
    void pull()
    {
        auto *pages = screen()->findChild<QStackedWidget *>(QStringLiteral("documentiArea"));
        // The current page must be a scroll area; pullReloadsTheListOnScreen needs this of both
        // the rows and the empty card. Otherwise QVERIFY returns early from pull.
        auto *area = qobject_cast<QAbstractScrollArea *>(pages->currentWidget());
        QVERIFY(area);
        for (int i = 0; i < 2; ++i) {
            const QPointF at(20, 20);
            // angleDelta (0, 120) is one notch upwards. The event goes straight to the viewport at
            // (20, 20), near its top, with the matching global position.
            QWheelEvent wheel(at, area->viewport()->mapToGlobal(at), {}, QPoint(0, 120), Qt::NoButton, {}, Qt::NoScrollPhase, false);
            QApplication::sendEvent(area->viewport(), &wheel);
        }
    }
    // The app's download folder inside the fake platform's documents directory; the tests expect
    // opened and downloaded copies here.
    QString ulmavia() { return QDir(app.api.platform().platform().documentsDir).filePath(QStringLiteral("Ulmavia")); }
    // Both snack checks poll for up to five seconds. snackIs needs the whole text; snackStarts
    // needs only its beginning, for messages that end with a path.
    bool snackIs(const QString &text) { return waitFor([&] { return app.snack() == text; }, 5000); }
    bool snackStarts(const QString &text) { return waitFor([&] { return app.snack().startsWith(text); }, 5000); }
};

// A scripted answer whose body is exactly these bytes, with times set to 1; it makes the download
// return content other than the stored one.
devserver::DevServer::Scripted raw(const QByteArray &bytes)
{
    devserver::DevServer::Scripted s;
    s.rawBody = bytes;
    s.times = 1;
    return s;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    // A missing or unreadable file yields an empty array, which differs from any expected content.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// Qt Test runs the private slots in declaration order, and each *_data slot feeds the slot of the
// same name with its rows.
class TestDocuments : public QObject {
    Q_OBJECT

private slots:
    // Boundary sizes for DocRow::kb: bytes below 1024, kilobytes with one decimal below 1048576,
    // then megabytes. 1048575 / 1024 = 1023.999, which rounds to 1024.0 while still in KB;
    // 26738688 / 1048576 = 25.5.
    void kb_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << qint64(0) << "0 B";
        QTest::newRow("1023") << qint64(1023) << "1023 B";
        QTest::newRow("1024") << qint64(1024) << "1.0 KB";
        QTest::newRow("1536") << qint64(1536) << "1.5 KB";
        QTest::newRow("1048575") << qint64(1048575) << "1024.0 KB";
        QTest::newRow("1048576") << qint64(1048576) << "1.0 MB";
        QTest::newRow("25 MB and a half") << qint64(26738688) << "25.5 MB";
    }
    void kb()
    {
        QFETCH(qint64, size);
        QFETCH(QString, text);
        // Never the comma of the Italian locale.
        QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy));
        QCOMPARE(DocRow::kb(size), text);
        // Resets the default locale to C for the tests that follow.
        QLocale::setDefault(QLocale::c());
    }

    // The extension is the part after the last dot, lower-cased, with forbidden characters
    // replaced by underscores, so "a.p:d*f" gives "p_d_f". A name with no dot, or one that ends in
    // the dot, has none.
    void extFromOriginal_data()
    {
        QTest::addColumn<QString>("original");
        QTest::addColumn<QString>("ext"); // "-": none
        QTest::newRow("upper case") << "piano.PDF" << "pdf";
        QTest::newRow("last dot") << "archivio.tar.gz" << "gz";
        QTest::newRow("program after a document") << "x.pdf.exe" << "exe";
        QTest::newRow("forbidden characters") << "a.p:d*f" << "p_d_f";
        QTest::newRow("no dot") << "LEGGIMI" << "-";
        QTest::newRow("ends with the dot") << "strano." << "-";
        QTest::newRow("empty") << "" << "-";
    }
    void extFromOriginal()
    {
        QFETCH(QString, original);
        QFETCH(QString, ext);
        // Maps the "-" marker to std::nullopt, so one string column can express both a value and
        // its absence.
        QCOMPARE(DocRow::extFromOriginal(original), ext == QLatin1String("-") ? std::nullopt : std::optional<QString>(ext));
    }

    // Expected names from DocRow::safeFileName(title, original, mime): the title is cleaned, and
    // the extension comes from the original name or, failing that, from the MIME type.
    void localName_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("original");
        QTest::addColumn<QString>("mime");
        QTest::addColumn<QString>("name");
        const QString octet = QStringLiteral("application/octet-stream");
        // Colon and slash become underscores: "Piano: pulizie/2024" turns into "Piano_
        // pulizie_2024", and ".pdf" from "piano.PDF" is appended in lower case.
        QTest::newRow("separators in the title") << "Piano: pulizie/2024" << "piano.PDF" << "application/pdf" << "Piano_ pulizie_2024.pdf";
        // The extension is not added again when the title already ends with it, in any letter
        // case.
        QTest::newRow("title with the same extension") << "Manuale.docx" << "manuale.docx" << octet << "Manuale.docx";
        QTest::newRow("same extension, other case") << "Manuale.DOCX" << "manuale.docx" << octet << "Manuale.DOCX";
        QTest::newRow("digits are no extension") << "Versione 1.2" << "v.pdf" << "application/pdf" << "Versione 1.2.pdf";
        // With an empty title and no extension anywhere, the name falls back to "documento"; the
        // same fallback covers titles of only dots or only blanks below.
        QTest::newRow("nothing at all") << "" << "" << octet << "documento";
        QTest::newRow("the title's extension never counts") << "Listino.exe" << "listino.pdf" << "application/pdf" << "Listino.exe.pdf";
        QTest::newRow("extension lower-cased") << "Foto" << "IMG.JPG" << "image/jpeg" << "Foto.jpg";
        QTest::newRow("from the MIME type") << "Scheda" << "" << "application/pdf" << "Scheda.pdf";
        // An unknown MIME type and an original with no dot give no extension at all.
        QTest::newRow("unknown MIME type") << "Scheda" << "scheda" << "bogus/x" << "Scheda";
        // A title that is a reserved device name gets a leading underscore.
        QTest::newRow("device name") << "NUL" << "x.pdf" << "application/pdf" << "_NUL.pdf";
        QTest::newRow("dots only") << "..." << "a.txt" << kTxt << "documento.txt";
        QTest::newRow("blanks only") << "   " << "a.txt" << kTxt << "documento.txt";
        QTest::newRow("backslash, slash, colon, tab") << "a\\b/c:d\te" << "n.csv" << "text/csv" << "a_b_c_d_e.csv";
        // Trailing dots are stripped: "Verbale.." becomes "Verbale" before ".odt".
        QTest::newRow("trailing dots") << "Verbale.." << "v.odt" << octet << "Verbale.odt";
        QTest::newRow("program original") << "Listino" << "listino.exe" << octet << "Listino.exe";
    }
    void localName()
    {
        QFETCH(QString, title);
        QFETCH(QString, original);
        QFETCH(QString, mime);
        QFETCH(QString, name);
        QCOMPARE(DocRow::safeFileName(title, original, mime), name);
    }

    // Order matters, as the cases show: the image prefix wins over a "word" substring, and "word"
    // wins over "spreadsheet". application/pdf matches only exactly, so application/pdf+zip falls
    // through to the generic icon.
    void iconFor_data()
    {
        QTest::addColumn<QString>("mime");
        QTest::addColumn<QString>("icon");
        QTest::newRow("image") << "image/png" << "image";
        QTest::newRow("image before word") << "image/x-wordperfect" << "image";
        QTest::newRow("pdf") << "application/pdf" << "picture_as_pdf";
        QTest::newRow("word") << "application/vnd.openxmlformats-officedocument.wordprocessingml.document" << "description";
        QTest::newRow("word before spreadsheet") << "application/x-word-spreadsheet" << "description";
        QTest::newRow("spreadsheet") << "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet" << "table_chart";
        QTest::newRow("excel") << "application/vnd.ms-excel" << "table_chart";
        QTest::newRow("pdf only when equal") << "application/pdf+zip" << "insert_drive_file";
        QTest::newRow("text") << "text/plain" << "insert_drive_file";
    }
    void iconFor()
    {
        QFETCH(QString, mime);
        QFETCH(QString, icon);
        QCOMPARE(DocRow::iconFor(mime), icon);
    }

    // Declared here and defined below; each of these builds a full app of its own.
    void listShowsEachCategoryAndItsStates();
    void rightsDecideTheButtons_data();
    void rightsDecideTheButtons();
    void uploadUnderTheFileNameReloadsOnlyTheListOnScreen();
    void uploadDialogKeepsItsInputUntilTheAnswer();
    void renameNeedsATitleAndReloadsEveryList();
    void uploadAndRenameAskBeforeDroppingAChange_data();
    void uploadAndRenameAskBeforeDroppingAChange();
    void deleteAfterConfirmation();
    void refreshReloadsOnlyTheChosenListKeepingItShown();
    void downloadKeepsEveryCopyAndOpensOnlyDocuments();
    void pullReloadsTheListOnScreen();
    void titleWithMarkupShownAsTyped();
};

// Loads two documents of different categories, then walks the chips: filtering, the empty card,
// reuse of a loaded list without a new request, and a failed load with its retry.
void TestDocuments::listShowsEachCategoryAndItsStates()
{
    Archivio a;
    // 1536 bytes on day 3 here and 4 bytes on day 5 next: the subtitles below show "1.5 KB" and "4
    // B", with the later document listed first.
    a.add(QStringLiteral("manuali"), QStringLiteral("Manuale HACCP"), QStringLiteral("manuale.pdf"), QStringLiteral("application/pdf"),
          QByteArray(1536, 'x'), 3);
    // An empty title, so the row must fall back to the original name scheda_olio.txt.
    a.add(QStringLiteral("schede"), QString(), QStringLiteral("scheda_olio.txt"), kTxt, "olio", 5);
    a.show();
    QCOMPARE(a.area(), QStringLiteral("rows"));
    // Newest first, as received; an untitled document shows its file's name.
    QCOMPARE(a.titles(), (QStringList{QStringLiteral("scheda_olio.txt"), QStringLiteral("Manuale HACCP")}));
    // The subtitle joins the category label, the DocRow::kb size and the day/month/year date with
    // bullets; "manuali" shows as "Manuale" and "schede" as "Scheda tecnica".
    QCOMPARE(a.list()->model()->index(1, 0).data(DocumentiModel::SubtitleRole).toString(), QStringLiteral("Manuale • 1.5 KB • 03/03/2025"));
    QCOMPARE(a.list()->model()->index(0, 0).data(DocumentiModel::SubtitleRole).toString(), QStringLiteral("Scheda tecnica • 4 B • 05/03/2025"));
    QVERIFY(a.screen()->findChild<QToolButton *>(QStringLiteral("caricaDocumento"))->isVisible());

    a.chip(QStringLiteral("manuali"));
    QCOMPARE(a.titles(), QStringList{QStringLiteral("Manuale HACCP")});
    // Exactly one GET with category=manuali so far: the chip loaded that list once.
    QCOMPARE(a.lists(QStringLiteral("manuali")), 1);
    // No document has this category, so the area switches to the empty card and its sentence.
    a.chip(QStringLiteral("certificazioni"));
    QCOMPARE(a.area(), QStringLiteral("empty"));
    QVERIFY(a.app.visible<QLabel>(QStringLiteral("documentiVuotoTesto")));
    QCOMPARE(a.app.visible<QLabel>(QStringLiteral("documentiVuotoTesto"))->text(), QStringLiteral("Nessun documento per questa categoria"));

    // A list already loaded is shown again without asking.
    a.chip(QStringLiteral("manuali"));
    // Still one request: going back to manuali reuses the list it already has.
    QCOMPARE(a.lists(QStringLiteral("manuali")), 1);

    // A failed load: the sentence in the danger card, and Riprova loads again.
    a.app.server().script(QStringLiteral("GET"), kDocs, answer(500, {}, 1));
    a.chip(QStringLiteral("formazione"));
    QCOMPARE(a.area(), QStringLiteral("error"));
    QVERIFY(!a.app.visible<QLabel>(QStringLiteral("documentiErroreTesto"))->text().isEmpty());
    QTest::mouseClick(a.app.visible<QPushButton>(QStringLiteral("documentiRiprova")), Qt::LeftButton);
    QVERIFY(waitFor([&] { return a.area() == QLatin1String("empty"); }));
}

// An employee sees only Scarica. An employee whose list answer says canManage gets the manage
// buttons but no upload button. A manager gets both.
void TestDocuments::rightsDecideTheButtons_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<bool>("answerManages");
    QTest::addColumn<bool>("upload");
    QTest::addColumn<bool>("manageButtons");
    QTest::newRow("employee") << ApiFixture::kEmployee << false << false << false;
    QTest::newRow("employee the backend lets manage") << ApiFixture::kEmployee << true << false << true;
    QTest::newRow("manager") << ApiFixture::kManager << false << true << true;
}

void TestDocuments::rightsDecideTheButtons()
{
    QFETCH(QString, email);
    QFETCH(bool, answerManages);
    QFETCH(bool, upload);
    QFETCH(bool, manageButtons);
    Archivio a(email);
    const qint64 id = a.add(QStringLiteral("altro"), QStringLiteral("Listino"), QStringLiteral("listino.pdf"), QStringLiteral("application/pdf"), "%PDF");
    // The stored row, without its "file" key, is answered with canManage true in place of the
    // server's own list answer.
    if (answerManages) {
        const QJsonObject document = a.app.server().store().table(QStringLiteral("documents")).find(id).value();
        QJsonObject shown = document;
        shown.remove(QStringLiteral("file"));
        a.app.server().script(QStringLiteral("GET"), kDocs,
                              answer(200, QJsonObject{{QStringLiteral("documents"), QJsonArray{shown}}, {QStringLiteral("canManage"), true}}));
    }
    a.show();
    QCOMPARE(a.screen()->findChild<QToolButton *>(QStringLiteral("caricaDocumento"))->isVisible(), upload);
    const QList<AzioneDoc> expected = manageButtons ? QList<AzioneDoc>{AzioneDoc::Rinomina, AzioneDoc::Scarica, AzioneDoc::Elimina}
                                                    : QList<AzioneDoc>{AzioneDoc::Scarica};
    // The delegate's button list decides which actions the row offers.
    QCOMPARE(a.delegate()->buttons(), expected);

    // Without the flag, where "Elimina" would be is only the row: a click there opens.
    a.list()->setFocus();
    a.list()->setCurrentIndex(a.list()->model()->index(0, 0));
    // Delete on the current row opens the confirmation only when managing is allowed; any dialog
    // opened is rejected, so nothing is sent.
    QTest::keyClick(a.list(), Qt::Key_Delete);
    settle();
    QCOMPARE(a.dialog(QStringLiteral("confermaDialog")) != nullptr, manageButtons);
    if (manageButtons)
        a.dialog(QStringLiteral("confermaDialog"))->reject();
    // F2 opens the rename dialog from the keyboard, gated by the same rights.
    QTest::keyClick(a.list(), Qt::Key_F2);
    settle();
    QCOMPARE(a.dialog(QStringLiteral("rinominaDialog")) != nullptr, manageButtons);
    if (manageButtons)
        a.dialog(QStringLiteral("rinominaDialog"))->reject();
    settle();
    // Both dialogs were rejected or never opened, so no DELETE reached the server in any row.
    QVERIFY(a.app.server().received(QStringLiteral("DELETE"), QStringLiteral("/documents/%1").arg(id)).isEmpty());
}

// Covers the upload path from the toolbar button. First the picker returns nothing, then a file
// that cannot be read. Last comes a real upload whose blank title falls back to the file name and
// whose reload touches only the list on screen.
void TestDocuments::uploadUnderTheFileNameReloadsOnlyTheListOnScreen()
{
    Archivio a;
    a.add(QStringLiteral("manuali"), QStringLiteral("Manuale"), QStringLiteral("manuale.pdf"), QStringLiteral("application/pdf"), "%PDF");
    a.show();
    a.chip(QStringLiteral("schede"));
    // Visiting schede and then tutti loads both lists, so the counts taken next are the baseline
    // for every later reload.
    a.chip(QStringLiteral("tutti"));
    const qsizetype all = a.lists();
    const qsizetype schede = a.lists(QStringLiteral("schede"));
    auto *upload = a.screen()->findChild<QToolButton *>(QStringLiteral("caricaDocumento"));
    FakeFilePicker &picker = a.app.api.platform().filePicker();

    // Nothing chosen: nothing happens. A file that cannot be read: a clear error, no dialog.
    QTest::mouseClick(upload, Qt::LeftButton);
    settle();
    // asked counts the picker's calls; with no answer set, that one call led to no dialog.
    QCOMPARE(picker.asked, 1);
    QVERIFY(!a.dialog(QStringLiteral("caricaDocumentoDialog")));
    QTemporaryDir dir;
    // A path inside the temporary directory that was never created, so reading it fails.
    picker.answer = dir.filePath(QStringLiteral("sparito.pdf"));
    QTest::mouseClick(upload, Qt::LeftButton);
    QVERIFY(a.snackStarts(QStringLiteral("Documento non caricato: impossibile leggere il file «sparito.pdf»")));
    QVERIFY(a.app.snackIsError());
    QVERIFY(!a.dialog(QStringLiteral("caricaDocumentoDialog")));

    // A real file under a name with a space; the dialog must show this name as given.
    const QString path = dir.filePath(QStringLiteral("Scheda olio.txt"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("olio di semi");
    file.close();
    picker.answer = path;
    QTest::mouseClick(upload, Qt::LeftButton);
    QDialog *dialog = a.waitDialog(QStringLiteral("caricaDocumentoDialog"));
    QVERIFY(dialog);
    QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("caricaNomeFile"))->text(), QStringLiteral("Scheda olio.txt"));
    auto *title = dialog->findChild<QLineEdit *>(QStringLiteral("caricaTitolo"));
    // The title starts as the picked file's name and the category as manuali.
    QCOMPARE(title->text(), QStringLiteral("Scheda olio.txt"));
    auto *category = dialog->findChild<QComboBox *>(QStringLiteral("caricaCategoria"));
    QCOMPARE(category->currentData().toString(), QStringLiteral("manuali"));
    // A title of only blanks is accepted; the stored row below shows it replaced by the file name.
    title->setText(QStringLiteral("   "));
    category->setCurrentIndex(category->findData(QStringLiteral("schede")));
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("caricaOk")), Qt::LeftButton);
    QVERIFY(a.snackIs(QStringLiteral("Documento caricato")));

    const auto rows = a.app.server().store().table(QStringLiteral("documents")).rows();
    // Two rows: the one added before showing and the upload.
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.last().value(QStringLiteral("title")).toString(), QStringLiteral("Scheda olio.txt"));
    QCOMPARE(rows.last().value(QStringLiteral("original_name")).toString(), QStringLiteral("Scheda olio.txt"));
    QCOMPARE(rows.last().value(QStringLiteral("category")).toString(), QStringLiteral("schede"));
    QVERIFY(rows.last().value(QStringLiteral("description")).isNull());
    // Only the list on screen reloads; the list of the new document's category keeps its answer.
    QVERIFY(waitFor([&] { return a.titles().size() == 2; }));
    // One more GET of all documents and none for schede, even though the upload went into schede.
    QCOMPARE(a.lists(), all + 1);
    QCOMPARE(a.lists(QStringLiteral("schede")), schede);

}

// The upload dialog stays until the answer: a title the backend would refuse is said before
// sending, a refusal shows inside with the title and file kept, a second press sends nothing.
void TestDocuments::uploadDialogKeepsItsInputUntilTheAnswer()
{
    Archivio a;
    a.show();
    QTemporaryDir dir;
    // Writes the file and sets the picker's answer before the click that asks for it.
    const QString path = a.fileDaScegliere(dir);
    QVERIFY(!path.isEmpty());
    QTest::mouseClick(a.screen()->findChild<QToolButton *>(QStringLiteral("caricaDocumento")), Qt::LeftButton);
    QPointer<QDialog> dialog = a.waitDialog(QStringLiteral("caricaDocumentoDialog"));
    QVERIFY(dialog);
    auto *title = dialog->findChild<QLineEdit *>(QStringLiteral("caricaTitolo"));
    auto *ok = dialog->findChild<QPushButton *>(QStringLiteral("caricaOk"));
    // Counts the POST /documents requests received; it must stay 0 until a title passes the local
    // check.
    const auto uploads = [&] { return a.app.server().received(QStringLiteral("POST"), kDocs).size(); };

    // 300 characters: said under the field, nothing sent.
    title->setText(QString(300, u'x'));
    QTest::mouseClick(ok, Qt::LeftButton);
    settle();
    QCOMPARE(Archivio::fieldError(dialog, QStringLiteral("caricaTitoloErrore")),
             QStringLiteral("Titolo troppo lungo: al massimo 200 caratteri (ora 300)."));
    QVERIFY(dialog->isVisible());
    // The 200-character limit is checked before sending, so a 300-character title never reaches
    // the server.
    QCOMPARE(uploads(), 0);
    // The message follows the title: shortened, its count; cleared, it goes.
    title->setText(QString(250, u'x'));
    QCOMPARE(Archivio::fieldError(dialog, QStringLiteral("caricaTitoloErrore")),
             QStringLiteral("Titolo troppo lungo: al massimo 200 caratteri (ora 250)."));
    title->clear();
    QCOMPARE(Archivio::fieldError(dialog, QStringLiteral("caricaTitoloErrore")), QString());

    // A refusal of the backend shows inside; what was typed stays.
    title->setText(QStringLiteral("Piano HACCP"));
    // One 413 answer with an error text. The dialog shows it in its own error row with the prefix
    // "Documento non caricato: ", not under the title field.
    a.app.server().script(QStringLiteral("POST"), kDocs,
                          answer(413, QJsonObject{{QStringLiteral("error"), QStringLiteral("Il file è troppo grande (massimo 20 MB).")}}, 1));
    QTest::mouseClick(ok, Qt::LeftButton);
    QVERIFY(waitFor([&] { return !Archivio::errorIn(dialog, QStringLiteral("caricaErrore")).isEmpty(); }));
    QCOMPARE(Archivio::errorIn(dialog, QStringLiteral("caricaErrore")), QStringLiteral("Documento non caricato: Il file è troppo grande (massimo 20 MB)."));
    QCOMPARE(Archivio::fieldError(dialog, QStringLiteral("caricaTitoloErrore")), QString());
    QVERIFY(dialog->isVisible());
    QCOMPARE(title->text(), QStringLiteral("Piano HACCP"));
    // The button is enabled again after the refusal, so the same input can be sent once more.
    QVERIFY(ok->isEnabled());

    // Held: a double click sends one upload, and the dialog cannot be closed meanwhile.
    a.app.server().script(QStringLiteral("POST"), kDocs, answer(200, QJsonObject{{QStringLiteral("ok"), true}}, 1, -1));
    // A click and then a double click arrive while the first answer is held. The count reaches 2
    // only because the refused upload above was the first; the extra clicks add none.
    QTest::mouseClick(ok, Qt::LeftButton);
    QTest::mouseDClick(ok, Qt::LeftButton);
    QVERIFY(waitFor([&] { return uploads() == 2; }));
    QVERIFY(!ok->isEnabled());
    QVERIFY(!dialog->findChild<QPushButton *>(QStringLiteral("caricaAnnulla"))->isEnabled());
    // Both close() and Escape are refused while the upload is pending, and the error row stays
    // empty meanwhile.
    QVERIFY(!dialog->close());
    QTest::keyClick(dialog, Qt::Key_Escape);
    settle();
    QVERIFY(dialog && dialog->isVisible());
    QCOMPARE(Archivio::errorIn(dialog, QStringLiteral("caricaErrore")), QString());
    // Releasing the held answer lets the upload succeed: the snack confirms it and the dialog
    // goes.
    a.app.server().releaseHeld();
    QVERIFY(a.snackIs(QStringLiteral("Documento caricato")));
    QVERIFY(!a.dialog(QStringLiteral("caricaDocumentoDialog")));
    QCOMPARE(uploads(), 2);
}

// Opens the rename dialog from a row of the manuali list. It covers local validation, trimming,
// moving the document to another category, the reload of every list, a refusal and a held save.
void TestDocuments::renameNeedsATitleAndReloadsEveryList()
{
    Archivio a;
    const qint64 id = a.add(QStringLiteral("manuali"), QStringLiteral("Manuale"), QStringLiteral("manuale.pdf"), QStringLiteral("application/pdf"), "%PDF");
    a.show();
    a.chip(QStringLiteral("manuali"));
    const qsizetype all = a.lists();
    const qsizetype manuali = a.lists(QStringLiteral("manuali"));
    a.click(0, AzioneDoc::Rinomina);
    QDialog *dialog = a.waitDialog(QStringLiteral("rinominaDialog"));
    QVERIFY(dialog);
    QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("rinominaNomeFile"))->text(), QStringLiteral("manuale.pdf"));
    auto *title = dialog->findChild<QLineEdit *>(QStringLiteral("rinominaTitolo"));
    QCOMPARE(title->text(), QStringLiteral("Manuale"));
    QCOMPARE(dialog->focusWidget(), title);

    // A title of blanks or one longer than the backend keeps: "Salva" sends nothing and says why.
    for (const auto &[typed, message] :
         {std::pair{QStringLiteral("   "), QStringLiteral("Il titolo è obbligatorio")},
          std::pair{QString(300, u'y'), QStringLiteral("Titolo troppo lungo: al massimo 200 caratteri (ora 300).")}}) {
        // Each invalid title keeps the dialog open with its message and leaves the text as typed:
        // blanks give the required-title message, 300 characters the length message.
        title->setText(typed);
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("rinominaSalva")), Qt::LeftButton);
        settle();
        QVERIFY(dialog->isVisible());
        QCOMPARE(Archivio::fieldError(dialog, QStringLiteral("rinominaTitoloErrore")), message);
        QCOMPARE(title->text(), typed);
    }
    title->clear();
    QCOMPARE(Archivio::fieldError(dialog, QStringLiteral("rinominaTitoloErrore")), QString());
    // No PUT was sent for any of the invalid titles.
    QVERIFY(a.app.server().received(QStringLiteral("PUT"), QStringLiteral("/documents/%1").arg(id)).isEmpty());

    // Leading and trailing blanks are trimmed before sending, as the JSON body checked below
    // shows.
    title->setText(QStringLiteral("  Piano di autocontrollo "));
    auto *category = dialog->findChild<QComboBox *>(QStringLiteral("rinominaCategoria"));
    QCOMPARE(category->currentData().toString(), QStringLiteral("manuali"));
    category->setCurrentIndex(category->findData(QStringLiteral("altro")));
    // Return in the title field saves. Moving the document from manuali to altro empties the
    // manuali list shown on screen.
    QTest::keyClick(title, Qt::Key_Return);
    QVERIFY(waitFor([&] { return a.titles().isEmpty() && a.area() == QLatin1String("empty"); }));
    const auto sent = a.app.server().received(QStringLiteral("PUT"), QStringLiteral("/documents/%1").arg(id));
    QCOMPARE(sent.size(), 1);
    // The body holds only title and category, with the title trimmed.
    verifyJsonBody(sent.first(), "{\"title\":\"Piano di autocontrollo\",\"category\":\"altro\"}");
    // Every list reloads, the one of all documents too.
    QVERIFY(waitFor([&] { return a.lists() == all + 1; }));
    // Both the all-documents list and the manuali list were asked once more; upload, by contrast,
    // reloads only the list on screen.
    QCOMPARE(a.lists(QStringLiteral("manuali")), manuali + 1);
    a.chip(QStringLiteral("tutti"));
    // The all-documents list already holds the new title after the reload.
    QCOMPARE(a.titles(), QStringList{QStringLiteral("Piano di autocontrollo")});

    // A refusal shows inside the dialog, which keeps what was typed.
    a.app.server().script(QStringLiteral("PUT"), QStringLiteral("/documents/%1").arg(id),
                          answer(409, QJsonObject{{QStringLiteral("error"), QStringLiteral("Documento cambiato da un altro.")}}, 1));
    // The next PUT on this document answers 409 once.
    a.click(0, AzioneDoc::Rinomina);
    QPointer<QDialog> again = a.waitDialog(QStringLiteral("rinominaDialog"));
    QVERIFY(again);
    again->findChild<QLineEdit *>(QStringLiteral("rinominaTitolo"))->setText(QStringLiteral("Piano 2025"));
    auto *save = again->findChild<QPushButton *>(QStringLiteral("rinominaSalva"));
    QTest::mouseClick(save, Qt::LeftButton);
    QVERIFY(waitFor([&] { return !Archivio::errorIn(again, QStringLiteral("rinominaErrore")).isEmpty(); }));
    // A failed rename carries the prefix "Non salvato: ".
    QCOMPARE(Archivio::errorIn(again, QStringLiteral("rinominaErrore")), QStringLiteral("Non salvato: Documento cambiato da un altro."));
    QVERIFY(again->isVisible());
    QCOMPARE(again->findChild<QLineEdit *>(QStringLiteral("rinominaTitolo"))->text(), QStringLiteral("Piano 2025"));

    // Held: a double click sends one rename.
    const auto puts = [&] { return a.app.server().received(QStringLiteral("PUT"), QStringLiteral("/documents/%1").arg(id)).size(); };
    // PUT count taken before the held save, so the check below counts only the requests from the
    // double click.
    const qsizetype before = puts();
    a.app.server().script(QStringLiteral("PUT"), QStringLiteral("/documents/%1").arg(id), answer(200, QJsonObject{{QStringLiteral("ok"), true}}, 1, -1));
    QTest::mouseClick(save, Qt::LeftButton);
    QTest::mouseDClick(save, Qt::LeftButton);
    // Exactly one more PUT, with the Save button disabled and close() refused while the answer is
    // held.
    QVERIFY(waitFor([&] { return puts() == before + 1; }));
    QVERIFY(!save->isEnabled());
    QVERIFY(!again->close());
    a.app.server().releaseHeld();
    QVERIFY(waitFor([&] { return !a.dialog(QStringLiteral("rinominaDialog")); }));
    settle();
    // Still one more PUT after settling, so no queued click was sent once the answer arrived.
    QCOMPARE(puts(), before + 1);
}

// Both dialogs open filled in: left as they opened, Escape closes them at once; a title, category
// or description changed is not dropped by Escape or the title-bar button without a question.
void TestDocuments::uploadAndRenameAskBeforeDroppingAChange_data()
{
    QTest::addColumn<bool>("upload");
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("asks");
    // Untouched rows check that Escape closes at once; every other row changes one field and
    // expects Escape to ask.
    QTest::newRow("upload untouched") << true << QString() << false;
    QTest::newRow("upload title") << true << QStringLiteral("caricaTitolo") << true;
    QTest::newRow("upload category") << true << QStringLiteral("caricaCategoria") << true;
    QTest::newRow("upload description") << true << QStringLiteral("caricaDescrizione") << true;
    QTest::newRow("rename untouched") << false << QString() << false;
    QTest::newRow("rename title") << false << QStringLiteral("rinominaTitolo") << true;
    QTest::newRow("rename category") << false << QStringLiteral("rinominaCategoria") << true;
}

void TestDocuments::uploadAndRenameAskBeforeDroppingAChange()
{
    QFETCH(bool, upload);
    QFETCH(QString, field);
    QFETCH(bool, asks);
    Archivio a;
    const qint64 id = a.add(QStringLiteral("manuali"), QStringLiteral("Manuale"), QStringLiteral("manuale.pdf"), QStringLiteral("application/pdf"), "%PDF");
    a.show();
    QTemporaryDir dir;
    const QString path = a.fileDaScegliere(dir);
    QVERIFY(!path.isEmpty());
    const QString name = upload ? QStringLiteral("caricaDocumentoDialog") : QStringLiteral("rinominaDialog");
    if (upload)
        QTest::mouseClick(a.screen()->findChild<QToolButton *>(QStringLiteral("caricaDocumento")), Qt::LeftButton);
    else
        a.click(0, AzioneDoc::Rinomina);
    QPointer<QDialog> dialog = a.waitDialog(name);
    QVERIFY(dialog);
    // Escape is sent to the widget focused when the dialog opens, unless a text field is changed
    // below, which then takes focus.
    QWidget *focus = dialog->focusWidget();
    QVERIFY(focus);
    QWidget *changed = field.isEmpty() ? nullptr : dialog->findChild<QWidget *>(field);
    QVERIFY(field.isEmpty() || changed);
    // Combos change by choosing altro, which differs from the manuali both dialogs start with;
    // text fields get " 2025" typed into them.
    if (auto *combo = qobject_cast<QComboBox *>(changed)) {
        combo->setCurrentIndex(combo->findData(QStringLiteral("altro")));
    } else if (changed) {
        changed->setFocus();
        QTest::keyClicks(changed, QStringLiteral(" 2025"));
        focus = changed;
    }
    // A snapshot of every line edit, combo and plain text edit in the dialog, compared after
    // "Resta" to prove the input is untouched.
    const auto texts = [&] {
        QStringList out;
        for (const auto *line : dialog->findChildren<QLineEdit *>())
            out << line->text();
        for (const auto *combo : dialog->findChildren<QComboBox *>())
            out << combo->currentText();
        for (const auto *text : dialog->findChildren<QPlainTextEdit *>())
            out << text->toPlainText();
        return out;
    };
    const QStringList before = texts();
    const auto question = [&a]() -> QDialog * { return a.dialog(QStringLiteral("confermaDialog")); };
    QTest::keyClick(focus, Qt::Key_Escape);
    settle();
    // Without a change, Escape closes the dialog directly and no question appears.
    if (!asks) {
        QVERIFY(waitFor([&] { return !a.dialog(name); }));
        QVERIFY(!question());
        return;
    }
    QVERIFY(waitFor([&] { return question() != nullptr; }));
    QCOMPARE(question()->findChild<QLabel *>(QStringLiteral("confermaTitolo"))->text(), QStringLiteral("Uscire senza salvare?"));
    // "Resta" keeps the dialog with what was typed.
    QTest::mouseClick(question()->findChild<QPushButton *>(QStringLiteral("confermaAnnulla")), Qt::LeftButton);
    // Waits until no confermaDialog child is left in the window at all, not merely hidden.
    QVERIFY(waitFor([&] { return a.app.window.findChildren<QDialog *>(QStringLiteral("confermaDialog")).isEmpty(); }));
    QVERIFY(dialog && dialog->isVisible());
    QCOMPARE(texts(), before);
    // The title-bar button asks too; leaving sends nothing.
    QVERIFY(!dialog->close());
    QVERIFY(waitFor([&] { return question() != nullptr; }));
    QTest::mouseClick(question()->findChild<QPushButton *>(QStringLiteral("confermaOk")), Qt::LeftButton);
    QVERIFY(waitFor([&] { return !a.dialog(name); }));
    // requests() counts what was sent: neither a POST nor a PUT, whatever field was changed.
    QCOMPARE(a.app.requests(QStringLiteral("POST"), kDocs), 0);
    QCOMPARE(a.app.requests(QStringLiteral("PUT"), QStringLiteral("/documents/%1").arg(id)), 0);
}

// Deletes through the row button and through the keyboard, each time after the confirmation. Then
// it shows a refusal kept inside the confirmation, and a held delete that blocks a second delete
// on the same row.
void TestDocuments::deleteAfterConfirmation()
{
    Archivio a;
    const qint64 id = a.add(QStringLiteral("altro"), QStringLiteral("Vecchio listino"), QStringLiteral("l.pdf"), QStringLiteral("application/pdf"), "%PDF");
    // Day 2 makes Listino newer, so it is listed first and Vecchio listino has to be found through
    // row().
    a.add(QStringLiteral("altro"), QStringLiteral("Listino"), QStringLiteral("n.pdf"), QStringLiteral("application/pdf"), "%PDF", 2);
    a.show();
    const QString path = QStringLiteral("/documents/%1").arg(id);
    a.click(a.row(QStringLiteral("Vecchio listino")), AzioneDoc::Elimina);
    QDialog *dialog = a.waitDialog(QStringLiteral("confermaDialog"));
    QVERIFY(dialog);
    QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("confermaTitolo"))->text(), QStringLiteral("Elimina documento?"));
    // The confirmation quotes the document's title and labels its OK button Elimina.
    QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("confermaTesto"))->text(), QStringLiteral("Vuoi davvero eliminare \"Vecchio listino\"?"));
    QCOMPARE(dialog->findChild<QPushButton *>(QStringLiteral("confermaOk"))->text(), QStringLiteral("Elimina"));
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("confermaAnnulla")), Qt::LeftButton);
    settle();
    // Cancelling sends no DELETE.
    QVERIFY(a.app.server().received(QStringLiteral("DELETE"), path).isEmpty());

    // From the keyboard: Delete on the current row, then the confirmation.
    a.list()->setFocus();
    a.list()->setCurrentIndex(a.list()->model()->index(a.row(QStringLiteral("Vecchio listino")), 0));
    QTest::keyClick(a.list(), Qt::Key_Delete);
    QVERIFY(a.waitDialog(QStringLiteral("confermaDialog")));
    QTest::mouseClick(a.dialog(QStringLiteral("confermaDialog"))->findChild<QPushButton *>(QStringLiteral("confermaOk")), Qt::LeftButton);
    // After the delete, the list shows only the other document.
    QVERIFY(waitFor([&] { return a.titles() == QStringList{QStringLiteral("Listino")}; }));
    QCOMPARE(a.app.server().received(QStringLiteral("DELETE"), path).size(), 1);

    // A refusal shows inside the question, which stays.
    const QString other = QStringLiteral("/documents/%1").arg(id + 1);
    // The other document's path uses id + 1, the id the store gave the second add here; its next
    // DELETE answers 423 once.
    a.app.server().script(QStringLiteral("DELETE"), other,
                          answer(423, QJsonObject{{QStringLiteral("error"), QStringLiteral("Documento in uso.")}}, 1));
    a.click(0, AzioneDoc::Elimina);
    QPointer<QDialog> question = a.waitDialog(QStringLiteral("confermaDialog"));
    QVERIFY(question);
    auto *ok = question->findChild<QPushButton *>(QStringLiteral("confermaOk"));
    QTest::mouseClick(ok, Qt::LeftButton);
    QVERIFY(waitFor([&] { return !Archivio::errorIn(question, QStringLiteral("confermaErrore")).isEmpty(); }));
    // The refusal carries the prefix "Non eliminato: ", and the row stays.
    QCOMPARE(Archivio::errorIn(question, QStringLiteral("confermaErrore")), QStringLiteral("Non eliminato: Documento in uso."));
    QVERIFY(question->isVisible());
    QCOMPARE(a.titles(), QStringList{QStringLiteral("Listino")});

    // Held: a double click sends one delete; once it went, the row cannot send another while the
    // list is on its way back.
    a.app.server().script(QStringLiteral("DELETE"), other, answer(200, QJsonObject{{QStringLiteral("ok"), true}}, 1, -1));
    // Two DELETEs in all for this path: the refused one and one from the double click.
    QTest::mouseClick(ok, Qt::LeftButton);
    QTest::mouseDClick(ok, Qt::LeftButton);
    QVERIFY(waitFor([&] { return a.app.server().received(QStringLiteral("DELETE"), other).size() == 2; }));
    QVERIFY(!question->close());
    // The reload that follows the delete is held too, with an empty documents array. The dialog
    // goes, but the row stays on screen until the reload arrives.
    a.app.server().script(QStringLiteral("GET"), kDocs, answer(200, QJsonObject{{QStringLiteral("documents"), QJsonArray()}}, 1, -1));
    a.app.server().releaseHeld();
    QVERIFY(waitFor([&] { return !a.dialog(QStringLiteral("confermaDialog")); }));
    QCOMPARE(a.titles(), QStringList{QStringLiteral("Listino")});
    // inCorso reports a request in flight for the row; a click on its Elimina button then opens no
    // confirmation.
    QVERIFY(a.delegate()->inCorso(a.list()->model()->index(0, 0)));
    a.click(0, AzioneDoc::Elimina);
    settle();
    QVERIFY(!a.dialog(QStringLiteral("confermaDialog")));
    // The second release delivers the empty list, and the DELETE count stays at 2.
    a.app.server().releaseHeld();
    QVERIFY(waitFor([&] { return a.area() == QLatin1String("empty"); }));
    QCOMPARE(a.app.server().received(QStringLiteral("DELETE"), other).size(), 2);
}

// F5 reloads only the list on screen and keeps its rows during the request; a new session drops
// every list already loaded.
void TestDocuments::refreshReloadsOnlyTheChosenListKeepingItShown()
{
    Archivio a;
    a.add(QStringLiteral("manuali"), QStringLiteral("Manuale"), QStringLiteral("manuale.pdf"), QStringLiteral("application/pdf"), "%PDF");
    a.show();
    a.chip(QStringLiteral("manuali"));
    a.chip(QStringLiteral("tutti"));
    const qsizetype all = a.lists();
    const qsizetype manuali = a.lists(QStringLiteral("manuali"));
    // Added after the lists were loaded, on day 9, so it appears only once a reload reaches the
    // store.
    a.add(QStringLiteral("altro"), QStringLiteral("Nuovo"), QStringLiteral("n.txt"), kTxt, "n", 9);

    // The next GET is held, with an empty answer body scripted once, so the test can look at the
    // screen mid-request.
    a.app.server().script(QStringLiteral("GET"), kDocs, answer(200, {}, 1, -1));
    a.list()->setFocus();
    QTest::keyClick(a.list(), Qt::Key_F5);
    QVERIFY(waitFor([&] { return a.lists() == all + 1; }));
    // While the answer is on its way the rows stay.
    QCOMPARE(a.area(), QStringLiteral("rows"));
    QCOMPARE(a.titles(), QStringList{QStringLiteral("Manuale")});
    // Scripts are cleared before the held answer is released, and again once the screen is idle,
    // so the next F5 is answered from the store with both documents.
    a.app.server().clearScripts();
    a.app.server().releaseHeld();
    QVERIFY(waitFor([&] { return a.screen()->idle(); }));
    a.app.server().clearScripts();
    QTest::keyClick(a.list(), Qt::Key_F5);
    QVERIFY(waitFor([&] { return a.titles().size() == 2; }));
    // Reloading the all-documents list never asked for manuali.
    QCOMPARE(a.lists(QStringLiteral("manuali")), manuali);

    // A new session drops every list: the one shown loads again under a spinner, the others
    // when shown.
    const qsizetype before = a.lists();
    // Setting the client's current timeouts again is how the test starts a new session; the screen
    // drops to the spinner at once.
    a.app.scope().setApiTimeouts(a.app.scope().apiClient()->timeouts());
    QCOMPARE(a.area(), QStringLiteral("spinner"));
    QVERIFY(waitFor([&] { return a.area() == QLatin1String("rows"); }));
    // The shown list was fetched once more; manuali waits until its chip is pressed.
    QCOMPARE(a.lists(), before + 1);
    QCOMPARE(a.lists(QStringLiteral("manuali")), manuali);
    a.chip(QStringLiteral("manuali"));
    QCOMPARE(a.lists(QStringLiteral("manuali")), manuali + 1);
}

// Copies go to the app's folder under the platform's documents directory. The checks count the
// files there and the URLs the fake opener received.
void TestDocuments::downloadKeepsEveryCopyAndOpensOnlyDocuments()
{
    Archivio a;
    a.add(QStringLiteral("manuali"), QStringLiteral("Manuale HACCP"), QStringLiteral("manuale.txt"), kTxt, "testo del manuale", 1);
    a.add(QStringLiteral("altro"), QStringLiteral("Strumento"), QStringLiteral("strumento.js"), QStringLiteral("text/javascript"), "alert(1)", 2);
    a.show();
    FakeUrlOpener &opener = a.app.api.platform().urlOpener();
    // Absolute form of the folder, used to build expected file paths.
    const QString folder = QFileInfo(a.ulmavia()).absoluteFilePath();

    // A tap opens: written into Documents/Ulmavia, handed to the system.
    a.click(a.row(QStringLiteral("Manuale HACCP")), AzioneDoc::Apri);
    QVERIFY(waitFor([&] { return !opener.opened.isEmpty(); }, 5000));
    // opened collects every URL handed to the system, and last() is the newest.
    const QString first = opener.last().toLocalFile();
    QCOMPARE(QFileInfo(first).fileName(), QStringLiteral("Manuale HACCP.txt"));
    QCOMPARE(readAll(first), QByteArray("testo del manuale"));

    // "Scarica" keeps the copy already there and says where the new one is; "Apri" opens it.
    a.click(a.row(QStringLiteral("Manuale HACCP")), AzioneDoc::Scarica);
    // A second download of the same document never overwrites: the name gains " (2)" before the
    // extension.
    const QString second = QDir(folder).filePath(QStringLiteral("Manuale HACCP (2).txt"));
    // The snack shows the canonical path when the file resolves and the plain path otherwise, with
    // native separators.
    QVERIFY(a.snackIs(QStringLiteral("Scaricato: ") + QDir::toNativeSeparators(QFileInfo(second).canonicalFilePath().isEmpty() ? second : QFileInfo(second).canonicalFilePath())));
    QVERIFY(!a.app.snackIsError());
    QCOMPARE(readAll(first), QByteArray("testo del manuale"));
    QCOMPARE(readAll(second), QByteArray("testo del manuale"));
    // The snack's action button opens the copy just downloaded.
    QTest::mouseClick(a.app.visible<QPushButton>(QStringLiteral("appSnackAction")), Qt::LeftButton);
    QVERIFY(waitFor([&] { return opener.opened.size() == 2; }, 5000));
    QCOMPARE(QFileInfo(opener.last().toLocalFile()).fileName(), QStringLiteral("Manuale HACCP (2).txt"));

    // A script is saved, never run: the snack says where it is and why it was not opened.
    a.click(a.row(QStringLiteral("Strumento")), AzioneDoc::Apri);
    QVERIFY(a.snackStarts(QStringLiteral("Scaricato: ")));
    QVERIFY(a.app.snackIsError());
    QVERIFY(a.app.snack().endsWith(QStringLiteral("Strumento.js. Per sicurezza i programmi e gli script non si aprono dall'app.")));
    QVERIFY(QFile::exists(QDir(folder).filePath(QStringLiteral("Strumento.js"))));
    // Still two opens: the script was written but not handed to the opener.
    QCOMPARE(opener.opened.size(), 2);

    // From the keyboard: Enter opens the current row, Ctrl+S downloads it.
    a.list()->setFocus();
    a.list()->setCurrentIndex(a.list()->model()->index(a.row(QStringLiteral("Manuale HACCP")), 0));
    // Opening again reuses the copy already saved of the same content: no new numbered copy.
    QTest::keyClick(a.list(), Qt::Key_Return);
    QVERIFY(waitFor([&] { return opener.opened.size() == 3; }, 5000));
    QCOMPARE(opener.last().toLocalFile(), first);
    // Three files: Manuale HACCP.txt, Manuale HACCP (2).txt and Strumento.js.
    QCOMPARE(QDir(folder).entryList(QDir::Files).size(), 3);
    QTest::keyClick(a.list(), Qt::Key_S, Qt::ControlModifier);
    QVERIFY(a.snackStarts(QStringLiteral("Scaricato: ")));
    // Ctrl+S writes a new copy without opening it; with (2) taken, the next free number is 3.
    QVERIFY(waitFor([&] { return a.app.snack().endsWith(QStringLiteral("Manuale HACCP (3).txt")); }, 5000));
    QCOMPARE(opener.opened.size(), 3);

    // Changed content on the backend: opened as a new copy, the saved ones left as they are.
    a.app.server().script(QStringLiteral("GET"), QStringLiteral("/documents/1/download"), raw("testo nuovo"));
    // The manual is the first row added and is taken to have id 1. The raw body scripted for it
    // differs from the saved copies, so opening writes Manuale HACCP (4).txt.
    a.click(a.row(QStringLiteral("Manuale HACCP")), AzioneDoc::Apri);
    QVERIFY(waitFor([&] { return opener.opened.size() == 4; }, 5000));
    QCOMPARE(QFileInfo(opener.last().toLocalFile()).fileName(), QStringLiteral("Manuale HACCP (4).txt"));
    QCOMPARE(readAll(opener.last().toLocalFile()), QByteArray("testo nuovo"));
    QCOMPARE(readAll(first), QByteArray("testo del manuale"));
    // Clears the raw script so later downloads use the store again.
    a.app.server().clearScripts();

    // A failed download writes nothing.
    a.app.server().script(QStringLiteral("GET"), QStringLiteral("/documents/1/download"), answer(404, QJsonObject{{QStringLiteral("error"), QStringLiteral("Documento non trovato.")}}));
    a.click(a.row(QStringLiteral("Manuale HACCP")), AzioneDoc::Scarica);
    QVERIFY(a.snackStarts(QStringLiteral("Non scaricato: ")));
    QVERIFY(a.app.snackIsError());
    // Five files, as before the failed download: the .txt, (2), (3), (4) and Strumento.js.
    QCOMPARE(QDir(folder).entryList(QDir::Files).size(), 5);
}

// Two notches of the wheel at the top of the list (or of the empty card) reload it, as F5 does.
void TestDocuments::pullReloadsTheListOnScreen()
{
    Archivio a;
    a.show();
    // With no document the empty card is shown, and the pull must still reload from it.
    QCOMPARE(a.area(), QStringLiteral("empty"));
    qsizetype before = a.lists();
    a.pull();
    // One more list request and the screen idle again, while the area stays empty.
    QVERIFY(waitFor([&] { return a.lists() == before + 1 && a.screen()->idle(); }));
    a.add(QStringLiteral("altro"), QStringLiteral("Listino"), QStringLiteral("l.pdf"), QStringLiteral("application/pdf"), "%PDF");
    // The document added after the first load appears only through this pull.
    a.pull();
    QVERIFY(waitFor([&] { return a.area() == QLatin1String("rows"); }));
    before = a.lists();
    a.pull();
    QVERIFY(waitFor([&] { return a.lists() == before + 1 && a.screen()->idle(); }));
    QCOMPARE(a.titles(), QStringList{QStringLiteral("Listino")});
}

// Titles and names are the user's text: a row, its tooltip and the dialogs show tags as typed.
void TestDocuments::titleWithMarkupShownAsTyped()
{
    Archivio a;
    // A title with headings, an image tag pointing at a local file and an entity, to prove that
    // none of them is interpreted.
    const QString title = QStringLiteral("<h1>Piano</h1><img src=\"file:///etc/x.png\"> &amp; <b>bar</b>");
    a.add(QStringLiteral("altro"), title, QStringLiteral("<i>p</i>.pdf"), QStringLiteral("application/pdf"), "%PDF");
    a.show();
    QCOMPARE(a.titles(), QStringList{title});
    QTextDocument tip;
    // Parsing the tooltip as HTML gives back the title as plain text, so the tooltip escapes the
    // markup, and no image element survives.
    tip.setHtml(a.list()->model()->index(0, 0).data(Qt::ToolTipRole).toString());
    QCOMPARE(tip.toPlainText(), title);
    QVERIFY(!tip.toHtml().contains(QLatin1String("<img")));
    a.click(0, AzioneDoc::Rinomina);
    QDialog *dialog = a.waitDialog(QStringLiteral("rinominaDialog"));
    QVERIFY(dialog);
    auto *name = dialog->findChild<QLabel *>(QStringLiteral("rinominaNomeFile"));
    QCOMPARE(name->text(), QStringLiteral("<i>p</i>.pdf"));
    // The file name label and the confirmation text both use plain-text format, so tags show as
    // characters.
    QCOMPARE(name->textFormat(), Qt::PlainText);
    dialog->reject();
    QVERIFY(waitFor([&] { return !a.dialog(QStringLiteral("rinominaDialog")); }));
    a.click(0, AzioneDoc::Elimina);
    QDialog *question = a.waitDialog(QStringLiteral("confermaDialog"));
    QVERIFY(question);
    auto *text = question->findChild<QLabel *>(QStringLiteral("confermaTesto"));
    QCOMPARE(text->text(), QStringLiteral("Vuoi davvero eliminare \"%1\"?").arg(title));
    QCOMPARE(text->textFormat(), Qt::PlainText);
    question->reject();
}

// Expands to a main that creates the application object and runs every private slot of
// TestDocuments.
QTEST_MAIN(TestDocuments)
#include "tst_documents.moc"
