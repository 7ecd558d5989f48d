/*
 * Shows the tail of the diagnostic log in a modal dialog with refresh, copy and mail-sharing
 * actions. leggiRigheLog() reads the file and keeps the last lines, optionally only those
 * containing a filter. LogDialog calls it from load() and re-renders through a loading, error,
 * empty or text state, switching a stacked layout between a message label and a read-only text
 * view. apri() creates the self-deleting dialog, gives it a snack host, and suspends until the
 * dialog is destroyed. mailtoQuery() and corpoMailLog() build the mail link, moving long logs to
 * the clipboard.
 */
#include "features/printer/niimbot/niimbot_log_dialog.h"

#include "core/api/api_client.h"
#include "core/platform/platform.h"
#include "core/router/window_lookup.h"
#include "core/state/state_scope.h"
#include "core/theme/app_theme.h"
#include "core/utils/app_log.h"
#include "widgets/app_icons.h"
#include "widgets/app_snack.h"
#include "widgets/bottom_sheet.h"
#include "widgets/dialogo.h"
#include "core/utils/async.h"

#include <QClipboard>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedLayout>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <qcorosignal.h>

namespace haccp {

namespace {

// Logs longer than this many characters stay out of the mail body: share() copies them, and
// corpoMailLog() sends a hint instead.
constexpr int kMailLimit = 1500;
constexpr int kSnackMs = 4000;
const QString kSubject = QStringLiteral("Log stampante Niimbot — Ulmavia HACCP");

// Prefers agent.log in the app support directory of the nearest StateScope above the widget. With
// no scope or an empty directory, it uses the app log's own path.
QString logPath(const QWidget *context)
{
    if (StateScope *scope = findAbove<StateScope>(context); scope && !scope->platform().appSupportDir.isEmpty())
        return scope->platform().appSupportDir + QStringLiteral("/agent.log");
    return AppLog::filePath();
}

void snack(QWidget *context, const QString &text)
{
    SnackOptions options;
    options.durataMs = kSnackMs;
    showAppSnack(context, text, options);
}

class LogDialog : public QDialog {
public:
    // The path is resolved once from the parent, so every refresh reads the same file.
    LogDialog(const QString &titolo, std::optional<QString> filtro, QWidget *parent)
        : QDialog(parent), m_filtro(std::move(filtro)), m_path(logPath(parent))
    {
        setObjectName(QStringLiteral("logDialog"));
        // Deletion on close emits destroyed, which is the signal apri() waits for.
        setAttribute(Qt::WA_DeleteOnClose);
        // Window-modal to its parent window, or application-modal when there is none.
        setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
        setWindowTitle(titoloFinestra());
        setAccessibleName(titolo);
        resize(720, 520);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(20, 18, 20, 16);
        auto *head = new QHBoxLayout;
        auto *icon = new QLabel(this);
        setIconPixmap(icon, QStringLiteral("article"), accentOf(this), 24);
        head->addWidget(icon);
        auto *title = new QLabel(titolo, this);
        title->setObjectName(QStringLiteral("logTitolo"));
        title->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 700;"));
        head->addWidget(title, 1);
        m_aggiorna = new QToolButton(this);
        m_aggiorna->setObjectName(QStringLiteral("logAggiorna"));
        m_aggiorna->setToolTip(QStringLiteral("Aggiorna"));
        m_aggiorna->setIcon(materialIcon(QStringLiteral("refresh"), mutedOf(this)));
        head->addWidget(m_aggiorna);
        layout->addLayout(head);

        m_stack = new QStackedLayout;
        m_messaggio = new QLabel(this);
        m_messaggio->setObjectName(QStringLiteral("logMessaggio"));
        m_messaggio->setAlignment(Qt::AlignCenter);
        m_messaggio->setWordWrap(true);
        m_testo = new QPlainTextEdit(this);
        m_testo->setObjectName(QStringLiteral("logTesto"));
        m_testo->setReadOnly(true);
        // No wrapping keeps one log line per row, with horizontal scrolling for long lines.
        m_testo->setLineWrapMode(QPlainTextEdit::NoWrap);
        m_testo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        m_testo->setStyleSheet(QStringLiteral("QPlainTextEdit { background: #111827; color: #E5E7EB; "
                                              "font-family: 'DejaVu Sans Mono', monospace; font-size: 12px; "
                                              "border-radius: 8px; padding: 6px; }"));
        // The message label is added first and the text view second; render() selects by widget,
        // not index.
        m_stack->addWidget(m_messaggio);
        m_stack->addWidget(m_testo);
        layout->addLayout(m_stack, 1);

        auto *buttons = new QHBoxLayout;
        m_condividi = new QPushButton(materialIcon(QStringLiteral("mail"), accentOf(this)), QStringLiteral("Condividi"), this);
        m_condividi->setObjectName(QStringLiteral("logCondividi"));
        m_copia = new QPushButton(materialIcon(QStringLiteral("content_copy"), accentOf(this)), QStringLiteral("Copia"), this);
        m_copia->setObjectName(QStringLiteral("logCopia"));
        auto *chiudi = new QPushButton(QStringLiteral("Chiudi"), this);
        chiudi->setObjectName(QStringLiteral("logChiudi"));
        chiudi->setProperty("variant", QStringLiteral("filled"));
        buttons->addWidget(m_condividi);
        buttons->addWidget(m_copia);
        buttons->addStretch();
        buttons->addWidget(chiudi);
        layout->addLayout(buttons);

        connect(m_aggiorna, &QToolButton::clicked, this, &LogDialog::load);
        connect(m_copia, &QPushButton::clicked, this, &LogDialog::copy);
        connect(m_condividi, &QPushButton::clicked, this, &LogDialog::share);
        connect(chiudi, &QPushButton::clicked, this, &QDialog::accept);
        // The first read runs inside the constructor, so the dialog opens already filled.
        load();
    }

private:
    [[nodiscard]] QString fullText() const { return m_righe.join(u'\n'); }

    // A read error leaves m_righe as it was before the call, so Copia and Condividi stay enabled
    // if earlier lines exist, while the error message shows.
    void load()
    {
        m_loading = true;
        m_errore.reset();
        render();
        try {
            m_righe = leggiRigheLog(m_path, m_filtro);
        } catch (...) {
            m_errore = QStringLiteral("Il log non si legge: ") + ApiClient::errMessage(std::current_exception());
        }
        m_loading = false;
        render();
    }

    // Checks run in order: loading, then error, then empty, then text. The copy and share buttons
    // follow whether lines exist, not which page shows.
    void render()
    {
        m_aggiorna->setEnabled(!m_loading);
        m_copia->setEnabled(!m_righe.isEmpty());
        m_condividi->setEnabled(!m_righe.isEmpty());
        if (m_loading) {
            m_messaggio->setText(QStringLiteral("Caricamento…"));
            m_stack->setCurrentWidget(m_messaggio);
        } else if (m_errore) {
            m_messaggio->setText(*m_errore);
            m_stack->setCurrentWidget(m_messaggio);
        } else if (m_righe.isEmpty()) {
            m_messaggio->setText(QStringLiteral("Nessun log registrato."));
            m_stack->setCurrentWidget(m_messaggio);
        } else {
            m_testo->setPlainText(fullText());
            // At the newest line, from its start: each line begins with its time.
            m_testo->moveCursor(QTextCursor::End);
            m_testo->moveCursor(QTextCursor::StartOfBlock);
            m_testo->horizontalScrollBar()->setValue(0);
            m_stack->setCurrentWidget(m_testo);
        }
    }

    void copy()
    {
        const QString text = fullText();
        if (text.isEmpty())
            return;
        QGuiApplication::clipboard()->setText(text);
        snack(this, QStringLiteral("Log Niimbot copiato negli appunti"));
    }

    void share()
    {
        const QString text = fullText();
        if (text.isEmpty())
            return;
        // A long log goes to the clipboard before the mail opens, matching the hint corpoMailLog()
        // puts in the body. With 1500 characters or fewer, the whole log is the body.
        if (text.size() > kMailLimit)
            QGuiApplication::clipboard()->setText(text);
        // mailtoQuery has percent-encoded every character outside the URI unreserved set, so the
        // string is ASCII and toLatin1 loses nothing.
        const QUrl url =
            QUrl::fromEncoded((QStringLiteral("mailto:?") + mailtoQuery(kSubject, corpoMailLog(text))).toLatin1());
        // The opener comes from the StateScope above the dialog's parent.
        StateScope *scope = findAbove<StateScope>(parentWidget());
        UrlOpener *opener = scope ? scope->platform().urlOpener : nullptr;
        try {
            // A missing opener, a false return or any exception each leave the full log on the
            // clipboard, with a snack saying why.
            if (!opener || !opener->openUrl(url)) {
                QGuiApplication::clipboard()->setText(text);
                snack(this, QStringLiteral("Nessun client email: log copiato negli appunti"));
            }
        } catch (...) {
            QGuiApplication::clipboard()->setText(text);
            snack(this, QStringLiteral("Condivisione non disponibile: log copiato"));
        }
    }

    std::optional<QString> m_filtro;
    QString m_path;
    bool m_loading = true;
    std::optional<QString> m_errore;
    QStringList m_righe;
    QToolButton *m_aggiorna;
    QStackedLayout *m_stack;
    QLabel *m_messaggio;
    QPlainTextEdit *m_testo;
    QPushButton *m_condividi;
    QPushButton *m_copia;
};

// Without a context, the dialog has no parent and is application-modal.
QCoro::Task<> apri(QWidget *context, const QString &titolo, std::optional<QString> filtro)
{
    auto *dialog = new LogDialog(titolo, std::move(filtro), context ? context->window() : nullptr);
    // Snack bars of the dialog show inside it.
    if (StateScope *scope = findAbove<StateScope>(context))
        new SnackHost(dialog, scope->clock(), dialog);
    // relay lives in the coroutine frame. The lambda's reference to it holds because the frame
    // stays suspended until done is emitted from destroyed.
    detail::ResultRelay relay;
    QObject::connect(dialog, &QObject::destroyed, &relay, [&relay] { emit relay.done(0); });
    // open() returns at once; the co_await below is what keeps the task pending until the dialog
    // is gone.
    dialog->open();
    co_await nextSignal(&relay, &detail::ResultRelay::done);
}

} // namespace

QStringList leggiRigheLog(const QString &path, const std::optional<QString> &filtro, int quante)
{
    QFile file(path);
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        throw AppError(file.errorString());
    // Text mode turns CRLF into LF before the split.
    QStringList tutte = QString::fromUtf8(file.readAll()).split(u'\n');
    // The new line that ends the last line opens no line of its own; blank lines inside are kept.
    if (!tutte.isEmpty() && tutte.constLast().isEmpty())
        tutte.removeLast();
    QStringList righe;
    for (const QString &riga : std::as_const(tutte)) {
        // The filter is a plain, case-sensitive substring.
        if (!filtro || riga.contains(*filtro))
            righe.append(riga);
    }
    if (righe.size() > quante)
        righe = righe.mid(righe.size() - quante);
    return righe;
}

QString mailtoQuery(const QString &subject, const QString &body)
{
    // Subject and body are encoded separately, so an & or = inside either cannot end its field.
    return QStringLiteral("subject=") + QString::fromLatin1(QUrl::toPercentEncoding(subject)) + QStringLiteral("&body=")
        + QString::fromLatin1(QUrl::toPercentEncoding(body));
}

QString corpoMailLog(const QString &testo)
{
    // Uses the same 1500-character limit as share(), so a long log's body is only the paste hint.
    if (testo.size() > kMailLimit)
        return QStringLiteral("Log copiato negli appunti: incollalo qui sotto (Ctrl/Cmd+V).\n\n");
    return testo + u'\n';
}

QCoro::Task<> showNiimbotLogDialog(QWidget *context)
{
    // The [NIIMBOT] filter keeps only the lines containing that tag.
    co_await apri(context, QStringLiteral("Log stampante Niimbot"), QStringLiteral("[NIIMBOT]"));
}

QCoro::Task<> showAppLogDialog(QWidget *context)
{
    co_await apri(context, QStringLiteral("Log applicazione"), std::nullopt);
}

} // namespace haccp
