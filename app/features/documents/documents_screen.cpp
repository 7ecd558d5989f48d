/*
 * Holds the rules for a document row's text and local file name, a per-window provider keeping one
 * cached list per category, the upload, rename and delete dialogs, and the screen that shows the
 * chosen list and runs the row actions. The screen finds its StateScope and DocsProvider once it
 * is in a window, watches the Loader of the chosen category and redraws on each change of it or of
 * the signed-in user. Row actions from ListaDocumenti start coroutines: rename and delete hold the
 * row's id in ScrittureInCorso from sending until the list on screen has reloaded, while an upload
 * reloads only the list on screen.
 */
#include "features/documents/documents_screen.h"

#include "core/api/api_client.h"
#include "core/api/haccp_api.h"
#include "core/auth/auth_controller.h"
#include "core/platform/file_saver_io.h"
#include "core/platform/platform.h"
#include "core/router/window_lookup.h"
#include "core/state/state_scope.h"
#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "features/documents/documents_list.h"
#include "widgets/abitudini.h"
#include "widgets/app_icons.h"
#include "widgets/app_scaffold.h"
#include "widgets/app_snack.h"
#include "widgets/conferma.h"
#include "widgets/dialogo.h"
#include "widgets/fuoco.h"
#include "widgets/occupato.h"
#include "widgets/rotella_attesa.h"
#include "widgets/stile.h"
#include "widgets/tasto_aggiorna.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeDatabase>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <functional>

namespace haccp {

// ---- answer and row rules ----

DocsAnswer DocsAnswer::fromJson(const QJsonObject &answer)
{
    DocsAnswer out;
    out.documents = HaccpApi::records(answer, QStringLiteral("documents"), &DocumentMeta::fromJson);
    // A missing canManage reads as false, so only an answer that says so grants the manage
    // buttons.
    out.canManage = answer.value(QStringLiteral("canManage")).toBool(false);
    return out;
}

const QList<std::pair<QString, QString>> &DocRow::categories()
{
    // The keys sent to the backend, paired with the plural labels used by the filter chips and the
    // category boxes; this order is the order of both.
    static const QList<std::pair<QString, QString>> list{
        {QStringLiteral("manuali"), QStringLiteral("Manuali HACCP")},
        {QStringLiteral("schede"), QStringLiteral("Schede tecniche")},
        {QStringLiteral("certificazioni"), QStringLiteral("Certificazioni")},
        {QStringLiteral("formazione"), QStringLiteral("Formazione")},
        {QStringLiteral("altro"), QStringLiteral("Altro")},
    };
    return list;
}

// Singular label for a row's details line; an unknown key is shown as it came.
QString DocRow::categoryLabel(const QString &category)
{
    if (category == QLatin1String("manuali"))
        return QStringLiteral("Manuale");
    if (category == QLatin1String("schede"))
        return QStringLiteral("Scheda tecnica");
    if (category == QLatin1String("certificazioni"))
        return QStringLiteral("Certificazione");
    if (category == QLatin1String("formazione"))
        return QStringLiteral("Formazione");
    if (category == QLatin1String("altro"))
        return QStringLiteral("Altro");
    return category;
}

// Sizes under 1024 stay in bytes, then KB and MB with one decimal: 1536 gives "1.5 KB" and 5242880
// gives "5.0 MB".
QString DocRow::kb(qint64 size)
{
    // QString::number never uses the locale's comma.
    if (size < 1024)
        return QString::number(size) + QStringLiteral(" B");
    if (size < 1048576)
        return QString::number(double(size) / 1024.0, 'f', 1) + QStringLiteral(" KB");
    return QString::number(double(size) / 1048576.0, 'f', 1) + QStringLiteral(" MB");
}

namespace {

// The characters a file name cannot hold, each written as "_".
QString withoutForbidden(QString text)
{
    // Backslash, slash, colon, star, question mark, double quote, angle brackets, pipe, newline,
    // return and tab; static, so the pattern is built once.
    static const QRegularExpression forbidden(QStringLiteral("[\\\\/:*?\"<>|\\n\\r\\t]"));
    return text.replace(forbidden, QStringLiteral("_"));
}

} // namespace

std::optional<QString> DocRow::extFromOriginal(const QString &originalName)
{
    // The extension is what follows the last dot, lowercased and cleaned: "Report.Final.PDF" gives
    // "pdf", while a name with no dot or ending in one gives none.
    const qsizetype dot = originalName.lastIndexOf(u'.');
    if (dot < 0 || dot == originalName.size() - 1)
        return std::nullopt;
    return withoutForbidden(originalName.mid(dot + 1).toLower());
}

// Builds a download name from the title plus an extension, taken from the original name first,
// else from the MIME type's preferred suffix, else left out.
QString DocRow::safeFileName(const QString &title, const QString &originalName, const QString &mimeType)
{
    // Step one of a local name: blanks around go too.
    QString base = withoutForbidden(title).trimmed();
    try {
        // The shared helper may throw AppError; any such throw falls back to a fixed name.
        base = haccp::safeFileName(base);
    } catch (const AppError &) {
        // Nothing usable is left of the title (empty, dots only).
        base = QStringLiteral("documento");
    }
    QString ext = extFromOriginal(originalName).value_or(QString()).trimmed();
    if (ext.isEmpty())
        ext = QMimeDatabase().mimeTypeForName(mimeType).preferredSuffix();
    // An extension already at the end of the title is not doubled: a cleaned title ending in
    // ".PDF" with extension "pdf" is returned as it is.
    if (ext.isEmpty() || base.endsWith(u'.' + ext, Qt::CaseInsensitive))
        return base;
    return base + u'.' + ext;
}

QString DocRow::iconFor(const QString &mimeType)
{
    // Order matters: image types first, then PDF, then any type naming word, then spreadsheet or
    // excel; everything else gets the generic file icon.
    if (mimeType.startsWith(QLatin1String("image/")))
        return QStringLiteral("image");
    if (mimeType == QLatin1String("application/pdf"))
        return QStringLiteral("picture_as_pdf");
    if (mimeType.contains(QLatin1String("word")))
        return QStringLiteral("description");
    if (mimeType.contains(QLatin1String("spreadsheet")) || mimeType.contains(QLatin1String("excel")))
        return QStringLiteral("table_chart");
    return QStringLiteral("insert_drive_file");
}

QString DocRow::displayTitle(const DocumentMeta &document)
{
    // A document with an empty title shows its original file name instead.
    return document.title.isEmpty() ? document.originalName : document.title;
}

QString DocRow::subtitle(const DocumentMeta &document)
{
    // Category, size and creation day joined by bullets, such as "Scheda tecnica • 2.0 KB • "
    // followed by the day in dd/MM/yyyy form.
    return categoryLabel(document.category) + QStringLiteral(" • ") + kb(document.sizeBytes) + QStringLiteral(" • ")
        + document.createdAt.toString(QStringLiteral("dd/MM/yyyy"));
}

// ---- the lists of the session ----

DocsProvider::DocsProvider(StateScope *scope, QObject *parent) : QObject(parent)
{
    // The scope is guarded: a fetch started after the scope is gone fails with "sessione chiusa"
    // instead of touching a destroyed object.
    QPointer<StateScope> guarded(scope);
    m_fetch = [guarded](std::optional<QString> category) -> QCoro::Task<QJsonObject> {
        if (!guarded)
            throw AppError(QStringLiteral("sessione chiusa"));
        // The API is looked up on each fetch rather than captured once, so a fetch after a session
        // change uses the new one.
        const auto api = guarded->haccpApi();
        const QJsonObject answer = co_await api->listDocuments(category);
        co_return answer;
    };
    // A new session: what was loaded for the old one is dropped; a screen showing a list loads it
    // again, the others load when next shown.
    connect(scope, &StateScope::haccpApiChanged, this, [this] {
        for (Loader<DocsAnswer> *list : std::as_const(m_lists))
            list->reset();
    });
}

// Takes the fetch as given, with no scope, so nothing resets its lists on a session change.
DocsProvider::DocsProvider(Fetch fetch, QObject *parent) : QObject(parent), m_fetch(std::move(fetch)) {}

// One provider per window, kept as a direct child of the window and found again by findChild; the
// first caller creates it when a StateScope lies above the context, and without one gets nullptr.
DocsProvider *DocsProvider::of(QWidget *context)
{
    QWidget *window = context->window();
    if (auto *found = window->findChild<DocsProvider *>(QString(), Qt::FindDirectChildrenOnly))
        return found;
    StateScope *scope = findAbove<StateScope>(context);
    if (!scope)
        return nullptr;
    // Parented to the window, so it lives as long as the window and is shared by every screen in
    // it.
    return new DocsProvider(scope, window);
}

// Lists are made lazily and kept: each category key, the empty one meaning all documents, maps to
// one Loader for the provider's life.
Loader<DocsAnswer> &DocsProvider::list(const QString &category)
{
    if (Loader<DocsAnswer> *found = m_lists.value(category))
        return *found;
    return *make(category);
}

Loader<DocsAnswer> *DocsProvider::make(const QString &category)
{
    // The empty key asks for every category, so it goes to the fetch as no category at all.
    const std::optional<QString> key = category.isEmpty() ? std::nullopt : std::optional<QString>(category);
    auto *list = new Loader<DocsAnswer>(
        [fetch = m_fetch, key]() -> QCoro::Task<DocsAnswer> {
            const QJsonObject answer = co_await fetch(key);
            co_return DocsAnswer::fromJson(answer);
        },
        this);
    m_lists.insert(category, list);
    return list;
}

void DocsProvider::reloadAll()
{
    // Reloads every list made so far, not only the one on screen.
    for (Loader<DocsAnswer> *list : std::as_const(m_lists))
        list->reload();
}

// ---- dialogs ----

namespace {

// What the upload dialog hands to its send function: category key, trimmed title, and a
// description only when one was typed.
struct UploadForm {
    QString category;
    QString title;
    std::optional<QString> description;
};

// The new title and category key the rename dialog sends.
struct RenameResult {
    QString title;
    QString category;
};

// The backend keeps titles of up to this many characters and files of up to 20 MB: a dialog says
// so before sending, not after a refusal.
constexpr qsizetype kMaxTitolo = 200;
// 20 MiB, checked against the file's size on disk before it is read.
constexpr qint64 kMaxFileBytes = 20 * 1024 * 1024;

QLabel *dialogTitle(const QString &text, QDialog *dialog)
{
    auto *title = new QLabel(text, dialog);
    title->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 700;"));
    return title;
}

QLabel *fieldLabel(const QString &text, QWidget *buddy, QDialog *dialog)
{
    auto *label = new QLabel(text, dialog);
    label->setStyleSheet(QStringLiteral("font-size: 13px; font-weight: 600;"));
    label->setBuddy(buddy);
    return label;
}

QLabel *fileNameLabel(const QString &name, const QString &objectName, QDialog *dialog)
{
    auto *label = new QLabel(name, dialog);
    label->setObjectName(objectName);
    label->setProperty("role", QStringLiteral("muted"));
    // Plain text, so a file name that looks like markup shows as typed.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

// The message under a field; takes no room while empty.
QLabel *fieldError(const QString &objectName, QDialog *dialog)
{
    auto *label = new QLabel(dialog);
    label->setObjectName(objectName);
    label->setProperty("role", QStringLiteral("danger"));
    label->setStyleSheet(QStringLiteral("font-size: 12px;"));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->hide();
    return label;
}

void showFieldError(QLabel *label, const QString &message)
{
    label->setText(message);
    // An empty message hides the label again, so it takes no room.
    label->setVisible(!message.isEmpty());
}

// The title's own fault, before anything is sent; empty when it can go.
QString titleFault(const QString &title)
{
    if (title.isEmpty())
        return QStringLiteral("Il titolo è obbligatorio");
    // Length counts QString units: a 201-character title gives "Titolo troppo lungo: al massimo
    // 200 caratteri (ora 201).".
    if (title.size() > kMaxTitolo)
        return QStringLiteral("Titolo troppo lungo: al massimo %1 caratteri (ora %2).").arg(kMaxTitolo).arg(title.size());
    return {};
}

// A title's message, once shown, follows what is typed: a length still too long gives its new
// count, anything else takes the message away until the next press.
void followTitle(QLineEdit *title, QLabel *label)
{
    // The label is the connection's context, so the connection goes with it; a hidden message
    // stays hidden while typing, so messages appear only on a press of the button.
    QObject::connect(title, &QLineEdit::textChanged, label, [title, label] {
        if (label->isHidden())
            return;
        const QString typed = title->text().trimmed();
        // With 205 characters refused, deleting down to 203 updates the count; deleting to 200 or
        // clearing the field hides it, though an empty title is refused again on the next press.
        showFieldError(label, typed.size() > kMaxTitolo ? titleFault(typed) : QString());
    });
}

RigaErrore *dialogError(const QString &objectName, QDialog *dialog)
{
    auto *row = new RigaErrore({}, dialog);
    row->setObjectName(objectName);
    return row;
}

// The five categories, starting from `current` (a key outside them is kept, shown as it is).
QComboBox *categoryBox(const QString &objectName, const QString &current, QDialog *dialog)
{
    auto *box = new QComboBox(dialog);
    rotellaSoloConFuoco(box);
    box->setObjectName(objectName);
    box->setMinimumHeight(40);
    // Items carry the key as data and the label as text.
    for (const auto &[key, label] : DocRow::categories())
        box->addItem(label, key);
    // A key not among the five is put first with itself as label, so the findData below always
    // finds the current key.
    if (box->findData(current) < 0)
        box->insertItem(0, current, current);
    box->setCurrentIndex(box->findData(current));
    return box;
}

QDialog *formDialog(QWidget *context, const QString &name, const QString &title, QVBoxLayout *&layout)
{
    // The layout goes back through the reference so callers keep adding fields under the title.
    QDialog *dialog = nuovoDialogo(context, name, title);
    dialog->setMinimumWidth(420);
    dialog->setMaximumWidth(560);
    layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 22, 24, 18);
    layout->setSpacing(8);
    layout->addWidget(dialogTitle(title, dialog));
    return dialog;
}

// The upload dialog; "Carica" sends the form through `send` and the dialog stays open until the
// answer. True once the document is uploaded.
QCoro::Task<bool> uploadDialog(QWidget *context, QString fileName, std::function<QCoro::Task<>(UploadForm)> send)
{
    QVBoxLayout *layout = nullptr;
    QDialog *dialog = formDialog(context, QStringLiteral("caricaDocumentoDialog"), QStringLiteral("Carica documento"), layout);
    layout->addWidget(fileNameLabel(fileName, QStringLiteral("caricaNomeFile"), dialog));
    layout->addSpacing(6);
    // The title starts as the picked file's name and is selected further down, so typing replaces
    // it.
    auto *title = new QLineEdit(fileName, dialog);
    title->setObjectName(QStringLiteral("caricaTitolo"));
    title->setMinimumHeight(40);
    layout->addWidget(fieldLabel(QStringLiteral("Titolo"), title, dialog));
    layout->addWidget(title);
    QLabel *titleError = fieldError(QStringLiteral("caricaTitoloErrore"), dialog);
    layout->addWidget(titleError);
    followTitle(title, titleError);
    QComboBox *category = categoryBox(QStringLiteral("caricaCategoria"), QStringLiteral("manuali"), dialog);
    layout->addWidget(fieldLabel(QStringLiteral("Categoria"), category, dialog));
    layout->addWidget(category);
    auto *description = new QPlainTextEdit(dialog);
    description->setObjectName(QStringLiteral("caricaDescrizione"));
    // Tab moves on to the next field instead of typing a tab into the description.
    description->setTabChangesFocus(true);
    // Room for two lines.
    description->setFixedHeight(description->fontMetrics().lineSpacing() * 2 + 24);
    layout->addWidget(fieldLabel(QStringLiteral("Descrizione (opzionale)"), description, dialog));
    layout->addWidget(description);
    RigaErrore *error = dialogError(QStringLiteral("caricaErrore"), dialog);
    layout->addWidget(error);
    layout->addSpacing(8);
    const BottoniDialogo buttons = bottoniDialogo(dialog, layout, QStringLiteral("Annulla"), QStringLiteral("caricaAnnulla"),
                                                  QStringLiteral("Carica"), QStringLiteral("caricaOk"));
    buttons.ok->setProperty("variant", QStringLiteral("filled"));
    buttons.ok->setIcon(materialIcon(QStringLiteral("upload"), themeColors(isDarkContext(context)).onAccent, 18));
    buttons.ok->setDefault(true);
    // "Carica" sends; the dialog closes on the answer, not before.
    QObject::disconnect(buttons.ok, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(buttons.ok, &QPushButton::clicked, dialog, [=, ok = buttons.ok, annulla = buttons.annulla] {
        // A press while occupato reports the button busy is ignored.
        if (occupato(ok))
            return;
        UploadForm form;
        form.category = category->currentData().toString();
        form.title = title->text().trimmed();
        // An emptied field falls back to the file name, so the check below can only refuse a title
        // for its length, whether typed or taken from the file name.
        if (form.title.isEmpty())
            form.title = fileName;
        const QString text = description->toPlainText().trimmed();
        if (!text.isEmpty())
            form.description = text;
        const QString fault = titleFault(form.title);
        showFieldError(titleError, fault);
        if (!fault.isEmpty()) {
            title->setFocus();
            return;
        }
        // The form is copied into the lambda, so later edits in the dialog do not change what this
        // press sends.
        spawn(inviaDalDialogo(dialog, ok, annulla, error, QStringLiteral("Documento non caricato: "), [send, form] { return send(form); }));
    });
    // The title starts as the file's name: only what the person changed is worth a question.
    chiediPrimaDiChiudere(dialog, [title, category, description, fileName] {
        // A changed title, a category other than the preset "manuali" or any description counts as
        // input that would be lost.
        return title->text() != fileName || category->currentData().toString() != QLatin1String("manuali")
               || !description->toPlainText().trimmed().isEmpty();
    });
    title->setFocus();
    title->selectAll();
    const int code = co_await attendiDialogo(dialog);
    // Only an accepted result counts as uploaded; a cancel or any other close gives false.
    co_return code == QDialog::Accepted;
}

// The rename dialog; "Salva" sends through `send` and the dialog stays open until the answer.
// True once renamed.
QCoro::Task<bool> renameDialog(QWidget *context, DocumentMeta document, std::function<QCoro::Task<>(RenameResult)> send)
{
    QVBoxLayout *layout = nullptr;
    QDialog *dialog = formDialog(context, QStringLiteral("rinominaDialog"), QStringLiteral("Rinomina documento"), layout);
    layout->addWidget(fileNameLabel(document.originalName, QStringLiteral("rinominaNomeFile"), dialog));
    layout->addSpacing(6);
    // The field starts with the stored title, which may be empty even though the row shows the
    // original file name.
    auto *title = new QLineEdit(document.title, dialog);
    title->setObjectName(QStringLiteral("rinominaTitolo"));
    title->setMinimumHeight(40);
    layout->addWidget(fieldLabel(QStringLiteral("Titolo"), title, dialog));
    layout->addWidget(title);
    QLabel *titleError = fieldError(QStringLiteral("rinominaTitoloErrore"), dialog);
    layout->addWidget(titleError);
    followTitle(title, titleError);
    QComboBox *category = categoryBox(QStringLiteral("rinominaCategoria"), document.category, dialog);
    layout->addWidget(fieldLabel(QStringLiteral("Categoria"), category, dialog));
    layout->addWidget(category);
    RigaErrore *error = dialogError(QStringLiteral("rinominaErrore"), dialog);
    layout->addWidget(error);
    layout->addSpacing(8);
    const BottoniDialogo buttons = bottoniDialogo(dialog, layout, QStringLiteral("Annulla"), QStringLiteral("rinominaAnnulla"),
                                                  QStringLiteral("Salva"), QStringLiteral("rinominaSalva"));
    buttons.ok->setProperty("variant", QStringLiteral("filled"));
    buttons.ok->setDefault(true);
    // "Salva" sends only a title that can be kept, and says why when it cannot.
    QObject::disconnect(buttons.ok, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(buttons.ok, &QPushButton::clicked, dialog, [=, ok = buttons.ok, annulla = buttons.annulla] {
        if (occupato(ok))
            return;
        // Unlike upload, an empty title is not filled in: titleFault refuses it as required.
        const RenameResult result{title->text().trimmed(), category->currentData().toString()};
        const QString fault = titleFault(result.title);
        showFieldError(titleError, fault);
        if (!fault.isEmpty()) {
            title->setFocus();
            return;
        }
        spawn(inviaDalDialogo(dialog, ok, annulla, error, QStringLiteral("Non salvato: "), [send, result] { return send(result); }));
    });
    // The starting title and category are captured now, before any edit, and compared with the
    // fields on close.
    chiediPrimaDiChiudere(dialog, [title, category, primo = title->text(), categoria = category->currentData()] {
        return title->text() != primo || category->currentData() != categoria;
    });
    title->setFocus();
    const int code = co_await attendiDialogo(dialog);
    co_return code == QDialog::Accepted;
}

// The question before a delete, which sends it and stays until the answer; the safe button has
// the focus. True once deleted.
QCoro::Task<bool> deleteDialog(QWidget *context, QString displayTitle, Invio send)
{
    ConfermaOptions options;
    options.titolo = QStringLiteral("Elimina documento?");
    // The title goes in quotes as the row shows it.
    options.testo = QStringLiteral("Vuoi davvero eliminare \"%1\"?").arg(displayTitle);
    options.conferma = QStringLiteral("Elimina");
    options.pericolo = true;
    options.invio = std::move(send);
    options.prefissoErrore = QStringLiteral("Non eliminato: ");
    const bool deleted = co_await chiediConferma(context, std::move(options));
    co_return deleted;
}

// The object name of a category's filter chip.
QString chipName(const QString &category)
{
    // The empty key, for all categories, gets the name "documentiChip_tutti".
    return QStringLiteral("documentiChip_") + (category.isEmpty() ? QStringLiteral("tutti") : category);
}

} // namespace

// ---- the screen ----

DocumentsScreen::DocumentsScreen(QWidget *parent)
    : QWidget(parent)
    , m_upload(new QToolButton)
    , m_chips(new QButtonGroup(this))
    , m_pages(new QStackedWidget)
    , m_errorCard(new QFrame)
    , m_list(new ListaDocumenti)
    , m_model(new DocumentiModel(this))
    , m_delegate(new DocRowDelegate(m_list))
    , m_scritture(new ScrittureInCorso(this))
{
    setObjectName(QStringLiteral("DocumentsScreen"));
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 12, 0, 0);
    column->setSpacing(10);

    // Filter chips, scrolling sideways when the window is narrow.
    auto *chipsArea = new QScrollArea(body);
    chipsArea->setObjectName(QStringLiteral("documentiFiltri"));
    chipsArea->setFrameShape(QFrame::NoFrame);
    chipsArea->setWidgetResizable(true);
    chipsArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipsArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto *chips = new QWidget;
    auto *chipRow = new QHBoxLayout(chips);
    chipRow->setContentsMargins(16, 2, 16, 2);
    chipRow->setSpacing(8);
    // A leading chip with the empty key stands for all categories; only it starts checked,
    // matching the empty m_category.
    QList<std::pair<QString, QString>> all{{QString(), QStringLiteral("Tutti")}};
    all.append(DocRow::categories());
    for (const auto &[key, label] : std::as_const(all)) {
        auto *chip = new QPushButton(label, chips);
        chip->setObjectName(chipName(key));
        chip->setCheckable(true);
        chip->setChecked(key.isEmpty());
        chip->setProperty("chip", true);
        chip->setCursor(Qt::PointingHandCursor);
        m_chips->addButton(chip);
        chipRow->addWidget(chip);
        // The init-capture copies the structured binding's key into the lambda.
        connect(chip, &QPushButton::clicked, this, [this, key = key] { setCategory(key); });
    }
    chipRow->addStretch(1);
    chipsArea->setWidget(chips);
    // A fixed height keeps the chip row from growing with the window.
    chipsArea->setFixedHeight(chips->sizeHint().height() + 12);
    column->addWidget(chipsArea);

    // The list area: spinner, error, empty card or the rows.
    m_pages->setObjectName(QStringLiteral("documentiArea"));
    // The pages are added in a fixed order that render depends on: 0 spinner, 1 error card, 2
    // empty card, then the list.
    auto *spinnerPage = new QWidget;
    auto *spinnerLayout = new QVBoxLayout(spinnerPage);
    auto *spinner = new RotellaAttesa(32, {}, spinnerPage);
    spinner->setObjectName(QStringLiteral("documentiCaricamento"));
    spinnerLayout->addStretch(1);
    spinnerLayout->addWidget(spinner, 0, Qt::AlignHCenter);
    spinnerLayout->addStretch(2);
    m_pages->addWidget(spinnerPage);

    // The error and empty cards scroll, so that a pull reloads there too.
    const auto cardPage = [this](QWidget *card) {
        auto *page = new QWidget;
        auto *l = new QVBoxLayout(page);
        l->setContentsMargins(16, 4, 16, 16);
        l->addWidget(card);
        l->addStretch(1);
        auto *area = new QScrollArea;
        area->setFrameShape(QFrame::NoFrame);
        area->setWidgetResizable(true);
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
        area->setWidget(page);
        tiraPerAggiornare(area, [this] { refresh(); });
        m_pages->addWidget(area);
    };
    m_errorCard->setObjectName(QStringLiteral("documentiErrore"));
    m_errorCard->setAttribute(Qt::WA_StyledBackground, true);
    auto *errorLayout = new QVBoxLayout(m_errorCard);
    errorLayout->setContentsMargins(16, 16, 16, 16);
    auto *errorLabel = new QLabel(m_errorCard);
    errorLabel->setObjectName(QStringLiteral("documentiErroreTesto"));
    errorLabel->setWordWrap(true);
    errorLabel->setTextFormat(Qt::PlainText);
    errorLayout->addWidget(errorLabel);
    // Besides the pull and F5, the card says how to try again.
    auto *retry = new QPushButton(QStringLiteral("Riprova"), m_errorCard);
    retry->setObjectName(QStringLiteral("documentiRiprova"));
    retry->setProperty("variant", QStringLiteral("outlined"));
    retry->setCursor(Qt::PointingHandCursor);
    connect(retry, &QPushButton::clicked, this, &DocumentsScreen::refresh);
    errorLayout->addWidget(retry, 0, Qt::AlignLeft);
    // Becomes page 1 of m_pages.
    cardPage(m_errorCard);

    auto *empty = new QFrame;
    empty->setObjectName(QStringLiteral("documentiVuoto"));
    empty->setProperty("card", true);
    auto *emptyLayout = new QVBoxLayout(empty);
    emptyLayout->setContentsMargins(16, 28, 16, 28);
    emptyLayout->setSpacing(10);
    auto *emptyIcon = new QLabel(empty);
    emptyIcon->setObjectName(QStringLiteral("documentiVuotoIcona"));
    emptyIcon->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(emptyIcon);
    auto *emptyText = new QLabel(QStringLiteral("Nessun documento per questa categoria"), empty);
    emptyText->setObjectName(QStringLiteral("documentiVuotoTesto"));
    emptyText->setProperty("role", QStringLiteral("muted"));
    emptyText->setAlignment(Qt::AlignCenter);
    emptyText->setWordWrap(true);
    emptyLayout->addWidget(emptyText);
    // Becomes page 2 of m_pages.
    cardPage(empty);

    // A row is busy while its id, as a decimal string, is held in ScrittureInCorso; renameDocument
    // and deleteDocument build the same key.
    m_delegate->setInCorso([this](qint64 id) { return m_scritture->inCorso(QString::number(id)); });
    // Each change of the held writes repaints the rows so their buttons turn off or on.
    connect(m_scritture, &ScrittureInCorso::changed, m_list->viewport(), qOverload<>(&QWidget::update));
    m_list->setObjectName(QStringLiteral("documentiLista"));
    m_list->setAccessibleName(QStringLiteral("Documenti"));
    m_list->setModel(m_model);
    m_list->setRowDelegate(m_delegate);
    connect(m_list, &ListaDocumenti::azione, this, [this](const QModelIndex &index, AzioneDoc azione) {
        if (!index.isValid())
            return;
        // The document is copied out of the model at once, since a reload may replace the rows
        // while the started coroutine runs.
        const DocumentMeta document = m_model->at(index.row());
        switch (azione) {
        case AzioneDoc::Apri:
            spawn(openOrDownload(document, true));
            break;
        case AzioneDoc::Scarica:
            spawn(openOrDownload(document, false));
            break;
        case AzioneDoc::Rinomina:
            // Rename and delete run only while the delegate has the manage flag, the same flag
            // that shows their buttons, keys and menu entries.
            if (m_delegate->manage())
                spawn(renameDocument(document));
            break;
        case AzioneDoc::Elimina:
            if (m_delegate->manage())
                spawn(deleteDocument(document));
            break;
        case AzioneDoc::Nessuna:
            break;
        }
    });
    tiraPerAggiornare(m_list, [this] { refresh(); });
    m_pages->addWidget(m_list);
    column->addWidget(m_pages, 1);

    m_upload->setObjectName(QStringLiteral("caricaDocumento"));
    m_upload->setToolTip(QStringLiteral("Carica documento"));
    m_upload->setAccessibleName(QStringLiteral("Carica documento"));
    m_upload->setCursor(Qt::PointingHandCursor);
    m_upload->setIconSize(QSize(22, 22));
    // Hidden until render finds a user who can manage.
    m_upload->setVisible(false);
    connect(m_upload, &QToolButton::clicked, this, [this] { spawn(uploadDocument()); });

    ScaffoldArgs args;
    args.title = QStringLiteral("Documenti");
    args.backgroundIcon = QStringLiteral("folder_open");
    args.actions = {m_upload};
    ContentScaffold::riempi(this, body, args);

    // Colours taken from the theme follow every change of it.
    onThemeChange(this, [this, chips, emptyIcon, errorLabel] {
        const ThemeColors &c = themeColors(isDarkContext(this));
        chips->setStyleSheet(QStringLiteral("QPushButton[chip=\"true\"] { border: 1px solid %1; border-radius: 14px; padding: 5px 14px;"
                                            " %6; font-weight: 600; color: %2; background: transparent; }"
                                            "QPushButton[chip=\"true\"]:hover { background: %3; }"
                                            "QPushButton[chip=\"true\"]:checked { background: %4; color: %5; border-color: %5; }"
                                            "QPushButton[chip=\"true\"]:focus { border: 2px solid %5; }")
                                 .arg(c.border.name(), c.text.name(), c.hover.name(), rgbaCss(c.accent, 0.16), c.accent.name(), fontSizeCss(13.5)));
        m_errorCard->setStyleSheet(QStringLiteral("QFrame#documentiErrore { background: %1; border-radius: 14px; }").arg(rgbaCss(c.danger, 0.08)));
        errorLabel->setStyleSheet(QStringLiteral("color: %1;").arg(c.danger.name()));
        setIconPixmap(emptyIcon, QStringLiteral("folder_open"), c.muted, 56);
        m_upload->setIcon(materialIcon(QStringLiteral("upload"), c.text, 22));
    });

    connect(tastoAggiorna(this), &QShortcut::activated, this, &DocumentsScreen::refresh);

    // Built with a parent, the screen may already find its state here; otherwise event() binds
    // once it is reparented or shown.
    if (parent)
        bind();
    // Draws a first state at once, the spinner page while no provider is known.
    render();
}

bool DocumentsScreen::event(QEvent *event)
{
    // The state is found once the screen sits in the application's window.
    if (!m_provider && (event->type() == QEvent::ParentChange || event->type() == QEvent::Show))
        bind();
    return QWidget::event(event);
}

void DocumentsScreen::bind()
{
    // The scope is looked up only once; a scope found also ties render to sign-in changes, so the
    // upload button and the manage flag follow the user.
    if (!m_scope) {
        m_scope = findAbove<StateScope>(this);
        if (m_scope)
            connect(&m_scope->authController(), &StateHolder::changed, this, &DocumentsScreen::render);
    }
    if (!m_provider)
        m_provider = DocsProvider::of(this);
    if (m_provider)
        watch();
}

void DocumentsScreen::useProvider(DocsProvider *provider)
{
    // Sets the provider directly, bypassing the window lookup, and starts watching its list at
    // once.
    m_provider = provider;
    watch();
}

Loader<DocsAnswer> *DocumentsScreen::chosen() const
{
    // Through list, a category the provider has not seen yet gets its Loader made here.
    return m_provider ? &m_provider->list(m_category) : nullptr;
}

void DocumentsScreen::watch()
{
    // Only one list is watched at a time: the old connection goes before the new one is made, so a
    // list left behind no longer triggers render.
    disconnect(m_watching);
    Loader<DocsAnswer> *list = chosen();
    if (!list)
        return;
    m_watching = connect(list, &StateHolder::changed, this, &DocumentsScreen::render);
    render();
}

void DocumentsScreen::setCategory(const QString &category)
{
    const QString name = chipName(category);
    // The chip is checked even when the category is unchanged, so a call from code keeps the chips
    // in step; the group unchecks the others.
    for (QAbstractButton *chip : m_chips->buttons()) {
        if (chip->objectName() == name)
            chip->setChecked(true);
    }
    if (category == m_category)
        return;
    m_category = category;
    watch();
}

bool DocumentsScreen::idle() const
{
    const Loader<DocsAnswer> *list = chosen();
    // Idle means the chosen list has settled: not loading, and holding either data or an error.
    return list && !list->isLoading() && (list->hasData() || list->hasError());
}

bool DocumentsScreen::userCanManage() const
{
    // Without a scope no one counts as a manager.
    if (!m_scope)
        return false;
    const auto &user = m_scope->authController().state().user;
    return user && user->canManage();
}

void DocumentsScreen::refresh()
{
    if (Loader<DocsAnswer> *list = chosen())
        list->reload();
}

void DocumentsScreen::render()
{
    const bool manager = userCanManage();
    m_upload->setVisible(manager);
    Loader<DocsAnswer> *list = chosen();
    if (!list) {
        // No provider yet: the spinner page stays.
        m_pages->setCurrentIndex(0);
        return;
    }
    // A list not asked for in this session loads now; one already there stays until refreshed.
    if (!list->hasData() && !list->isLoading() && !list->hasError()) {
        // Signed out, or without a venue, there is nothing to ask for.
        if (m_scope && m_scope->leggeLocale())
            list->reload();
        else
            m_pages->setCurrentIndex(0);
        return;
    }
    // During a reload after an error the card gives way to the spinner, or to the earlier rows if
    // there are any.
    if (list->hasError() && !list->isLoading()) {
        // The text label is found by its object name inside the error card.
        m_errorCard->findChild<QLabel *>(QStringLiteral("documentiErroreTesto"))->setText(ApiClient::errMessage(list->error()));
        m_pages->setCurrentIndex(1);
        return;
    }
    if (!list->hasData()) {
        m_pages->setCurrentIndex(0);
        return;
    }
    const DocsAnswer &answer = *list->data();
    // The manage buttons follow either the answer's canManage or the user's own right.
    m_delegate->setManage(answer.canManage || manager);
    if (answer.documents.isEmpty()) {
        // Old rows are cleared, and resetting m_shownAnswer makes the next non-empty answer fill
        // the model and start at the top.
        if (m_model->rowCount() > 0)
            m_model->setDocuments({});
        m_shownAnswer = nullptr;
        m_pages->setCurrentIndex(2);
        return;
    }
    // The rows change when another list is shown or a load has brought a new answer; a reload
    // keeps the rows and the place in them until its answer comes.
    const int generation = list->isLoading() ? -1 : list->generation();
    const bool otherList = list != m_shownAnswer;
    if (otherList || (generation != m_shownGeneration && !list->isLoading())) {
        // Another list starts at the top; the same list keeps its scroll position across the model
        // reset.
        const int scrolled = otherList ? 0 : m_list->verticalScrollBar()->value();
        m_model->setDocuments(answer.documents);
        m_list->verticalScrollBar()->setValue(scrolled);
    }
    m_shownAnswer = list;
    m_shownGeneration = generation;
    m_pages->setCurrentWidget(m_list);
}

// ---- operations ----

QCoro::Task<> DocumentsScreen::uploadDocument()
{
    // Needs a scope and a file picker; without either the button does nothing.
    if (!m_scope || !m_scope->platform().filePicker)
        co_return;
    // Guarded copies, as the screen, provider or scope may be destroyed during the awaits below.
    QPointer<DocumentsScreen> self(this);
    QPointer<DocsProvider> provider(m_provider);
    QPointer<StateScope> scope(m_scope);
    // The category at the start, used for the reload should the screen be gone by the end.
    const QString startCategory = m_category;
    std::optional<QString> path;
    std::exception_ptr failure;
    try {
        path = co_await m_scope->platform().filePicker->pickFile(this);
    } catch (...) {
        // The exception is kept and reported only after checking that the screen still exists.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        showAppSnack(this, QStringLiteral("Documento non caricato: ") + ApiClient::errMessage(failure), SnackOptions::errore());
        co_return;
    }
    // An empty result ends quietly, with no message.
    if (!path)
        co_return;
    const QString fileName = QFileInfo(*path).fileName();
    // Said before reading it whole, and before the dialog: the backend takes no larger file.
    if (QFileInfo(*path).size() > kMaxFileBytes) {
        showAppSnack(this, QStringLiteral("Documento non caricato: il file «%1» è troppo grande (massimo 20 MB).").arg(fileName),
                     SnackOptions::errore());
        co_return;
    }
    QFile file(*path);
    QByteArray bytes;
    if (file.open(QIODevice::ReadOnly))
        bytes = file.readAll();
    // A failed open and a failed read both end here, and errorString tells which.
    if (!file.isOpen() || file.error() != QFileDevice::NoError) {
        showAppSnack(this, QStringLiteral("Documento non caricato: impossibile leggere il file «%1» (%2).").arg(fileName, file.errorString()),
                     SnackOptions::errore());
        co_return;
    }
    file.close();

    // The bytes are read once and copied into send, so a second try from the dialog resends them
    // without reading the file again.
    const auto send = [scope, bytes, fileName](UploadForm form) -> QCoro::Task<> {
        if (!scope)
            throw AppError(QStringLiteral("sessione chiusa"));
        const auto api = scope->haccpApi();
        co_await api->uploadDocument(bytes, form.category, form.description, fileName, form.title);
    };
    const bool uploaded = co_await uploadDialog(this, fileName, send);
    if (!uploaded)
        co_return;
    // Only the list on screen: the others keep their answer until refreshed.
    if (provider)
        provider->list(self ? m_category : startCategory).reload();
    if (self)
        showAppSnack(this, QStringLiteral("Documento caricato"));
}

QCoro::Task<> DocumentsScreen::openOrDownload(DocumentMeta document, bool open)
{
    if (!m_scope)
        co_return;
    QPointer<DocumentsScreen> self(this);
    Platform &platform = m_scope->platform();
    const auto client = m_scope->apiClient();
    // The local name comes from the shown title, so an untitled document uses its original file
    // name.
    const QString name = DocRow::safeFileName(DocRow::displayTitle(document), document.originalName, document.mimeType);
    QString path;
    std::exception_ptr failure;
    std::optional<FileNotOpenedError> notOpened;
    try {
        // Download, save and open share one try, so any failure in them is reported once below.
        const ApiResponse response = co_await client->downloadBytes(HaccpApi::documentDownloadPath(document.id));
        // Opening again opens the copy already saved of the same content, not a new numbered one.
        const std::optional<QString> saved = open ? deliveredCopy(platform, response.bytes, name) : std::nullopt;
        if (saved) {
            path = *saved;
            const std::optional<QString> message = co_await openLocalPath(platform, path);
            // A message from the open becomes a FileNotOpenedError with the path, taking the same
            // route as any FileNotOpenedError thrown in this block.
            if (message)
                throw FileNotOpenedError(*message, path);
        } else {
            path = co_await deliverFile(platform, response.bytes, name, open);
        }
    } catch (const FileNotOpenedError &error) {
        notOpened = error;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (notOpened) {
        // Saved all the same: the snack says where, and why it was not opened.
        showAppSnack(this, QStringLiteral("Scaricato: %1. %2").arg(QDir::toNativeSeparators(notOpened->path()), notOpened->message()),
                     SnackOptions::errore());
    } else if (failure) {
        showAppSnack(this, QStringLiteral("Non scaricato: ") + ApiClient::errMessage(failure), SnackOptions::errore());
    } else if (!open) {
        // Only a download says where the file went; a successful open shows nothing.
        showSnackApriFile(this, platform, QStringLiteral("Scaricato: ") + QDir::toNativeSeparators(path), path);
    }
}

namespace {

// The write of a document's row, held from its sending until the list shows what it did; a
// failed send gives it back, so the dialog can try again.
using TurnoDoc = std::shared_ptr<std::optional<ScrittureInCorso::Turno>>;

QCoro::Task<> tenendoLaRiga(TurnoDoc turno, QPointer<ScrittureInCorso> scritture, QString key, Invio invia)
{
    // Without the ScrittureInCorso object the send runs without holding anything.
    if (scritture) {
        std::optional<ScrittureInCorso::Turno> preso = scritture->inizia(key);
        if (!preso)
            throw AppError(QStringLiteral("già in corso"));
        // The turn goes into the optional shared with the caller, so after a successful send it
        // lives on past this call.
        turno->emplace(std::move(*preso));
    }
    try {
        co_await invia();
    } catch (...) {
        turno->reset();
        throw;
    }
}

} // namespace

QCoro::Task<> DocumentsScreen::renameDocument(DocumentMeta document)
{
    const QString key = QString::number(document.id);
    // A busy row opens no dialog.
    if (!m_scope || m_scritture->inCorso(key))
        co_return;
    QPointer<DocumentsScreen> self(this);
    QPointer<StateScope> scope(m_scope);
    // The shared optional lives in this coroutine's frame and in send's captures, so a turn taken
    // by a successful send is held until reloadEveryList below has finished.
    auto turno = std::make_shared<std::optional<ScrittureInCorso::Turno>>();
    QPointer<ScrittureInCorso> scritture(m_scritture);
    const qint64 id = document.id;
    const auto send = [scope, id, turno, scritture, key](RenameResult result) {
        // Each press of Salva builds a fresh Invio for the result typed, while the turn and key
        // stay the same.
        const Invio update = [scope, id, result]() -> QCoro::Task<> {
            if (!scope)
                throw AppError(QStringLiteral("sessione chiusa"));
            const auto api = scope->haccpApi();
            co_await api->updateDocument(id, result.title, result.category);
        };
        return tenendoLaRiga(turno, scritture, key, update);
    };
    const bool renamed = co_await renameDialog(this, document, send);
    // A dialog closed without a rename, or a screen already gone, ends here.
    if (!renamed || !self)
        co_return;
    // Every list reloads, as a renamed or moved document can change category lists.
    co_await reloadEveryList();
}

QCoro::Task<> DocumentsScreen::deleteDocument(DocumentMeta document)
{
    const QString key = QString::number(document.id);
    if (!m_scope || m_scritture->inCorso(key))
        co_return;
    QPointer<DocumentsScreen> self(this);
    QPointer<StateScope> scope(m_scope);
    auto turno = std::make_shared<std::optional<ScrittureInCorso::Turno>>();
    const qint64 id = document.id;
    const Invio remove = [scope, id]() -> QCoro::Task<> {
        if (!scope)
            throw AppError(QStringLiteral("sessione chiusa"));
        const auto api = scope->haccpApi();
        co_await api->deleteDocument(id);
    };
    // The confirmation gets send as its Invio; each call takes the row's key afresh through
    // tenendoLaRiga.
    const Invio send = [turno, scritture = QPointer<ScrittureInCorso>(m_scritture), key, remove] {
        return tenendoLaRiga(turno, scritture, key, remove);
    };
    const bool deleted = co_await deleteDialog(this, DocRow::displayTitle(document), send);
    // A cancel, or a screen already gone, ends here without reloading.
    if (!deleted || !self)
        co_return;
    co_await reloadEveryList();
}

QCoro::Task<> DocumentsScreen::reloadEveryList()
{
    QPointer<DocsProvider> provider(m_provider);
    if (!provider)
        co_return;
    // Starts a reload of every list made so far; only the one on screen is waited for below.
    provider->reloadAll();
    // The row stays off until the list on screen has its new answer: a second delete of a
    // document already gone would only fail.
    QPointer<Loader<DocsAnswer>> shown(chosen());
    if (!shown)
        co_return;
    // The list goes with its provider (a new window, the end of the program): the wait ends then too.
    Waker waker;
    // Each change of the shown list wakes the loop, which checks again whether it is still
    // loading.
    waker.on(shown.data(), &StateHolder::changed);
    // Ends when loading stops or the list is destroyed, when the QPointer reads null.
    while (shown && shown->isLoading())
        co_await waker.next();
}

} // namespace haccp
