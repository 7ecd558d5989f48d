/*
 * Edits the outgoing SMTP settings that, by the panel's own text, serve every venue's mail.
 * Through event, the panel finds its StateScope the first time it is reparented or shown, then
 * loads the stored values with carica. render derives every visible part from a few state fields:
 * whether the mail is ready, the last load error, whether a password is stored, and whether a save
 * or test is running. salva sends the fields and then reloads, and prova asks the server for a
 * test mail. Each coroutine guards its widget access with a QPointer, since the panel can be
 * destroyed while a request is pending.
 */
#include "features/config/panels/posta_panel.h"

#include "core/api/api_client.h"
#include "core/api/haccp_api.h"
#include "core/router/window_lookup.h"
#include "core/state/state_scope.h"
#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "features/admin/admin_parts.h"
#include "features/config/config_parts.h"
#include "widgets/app_icons.h"
#include "widgets/interruttore.h"
#include "widgets/app_snack.h"
#include "widgets/rotella_attesa.h"

#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace haccp {

PostaPanel::PostaPanel(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("PostaPanel"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    QScrollArea *scroll = admin::scrollLista(QStringLiteral("postaScorri"), this);
    outer->addWidget(scroll);
    // The content widget gets its parent from setWidget below, and inside it the spinner and the
    // card take turns being shown.
    auto *content = new QWidget;
    auto *page = new QVBoxLayout(content);
    page->setContentsMargins(16, 12, 16, 24);
    m_spinner = new RotellaAttesa(28, {}, content);
    m_spinner->setObjectName(QStringLiteral("postaAttesa"));
    page->addWidget(m_spinner, 0, Qt::AlignHCenter);
    m_card = new QFrame(content);
    m_card->setObjectName(QStringLiteral("postaScheda"));
    m_card->setProperty("card", true);
    page->addWidget(m_card);
    page->addStretch(1);
    scroll->setWidget(content);

    // This layout must be installed on the card before any campo call, because campo appends to
    // parent->layout().
    auto *column = new QVBoxLayout(m_card);
    column->setContentsMargins(18, 16, 18, 16);
    column->setSpacing(10);
    auto *heading = new QHBoxLayout;
    auto *icon = new QLabel(m_card);
    setIconPixmap(icon, QStringLiteral("outgoing_mail"), accentOf(this), 22);
    heading->addWidget(icon);
    auto *title = new QLabel(QStringLiteral("Posta in uscita"), m_card);
    title->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: 700;"));
    heading->addWidget(title, 1);
    column->addLayout(heading);
    column->addWidget(config::nota(QStringLiteral("postaNota"),
                                   QStringLiteral("Da qui partono le mail di tutti i locali: gli inviti e il ripristino della password."),
                                   m_card));
    m_errore = new QLabel(m_card);
    m_errore->setObjectName(QStringLiteral("postaErrore"));
    m_errore->setWordWrap(true);
    m_errore->setTextFormat(Qt::PlainText);
    m_errore->setProperty("role", QStringLiteral("danger"));
    column->addWidget(m_errore);
    m_stato = new QWidget(m_card);
    auto *stato = new QHBoxLayout(m_stato);
    stato->setContentsMargins(0, 0, 0, 0);
    m_statoIcona = new QLabel(m_stato);
    stato->addWidget(m_statoIcona);
    m_statoTesto = new QLabel(m_stato);
    m_statoTesto->setObjectName(QStringLiteral("postaStato"));
    stato->addWidget(m_statoTesto, 1);
    column->addWidget(m_stato);

    // The campo calls append in turn, so their order is the on-screen order of the fields.
    m_user = campo(QStringLiteral("postaUtente"), QStringLiteral("Casella (utente)"), QStringLiteral("es. avvisi@miolocale.it"), m_card);
    m_user->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoPredictiveText);
    m_pass = campo(QStringLiteral("postaPassword"), QStringLiteral("Password della casella"), {}, m_card);
    m_pass->setEchoMode(QLineEdit::Password);
    m_pass->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    // The eight bullets are fixed text, not the stored password; only whether a password is stored
    // is ever known here.
    m_passNota = config::nota(QStringLiteral("postaPasswordNota"),
                              QStringLiteral("Salvata: ") + QString(8, QChar(0x2022)) + QStringLiteral(". Lascia vuoto per non cambiarla."),
                              m_card);
    // m_card->layout() is column, so the note sits right under the password field.
    m_card->layout()->addWidget(m_passNota);
    m_from = campo(QStringLiteral("postaMittente"), QStringLiteral("Mittente"), QStringLiteral("es. Il mio locale <avvisi@miolocale.it>"), m_card);
    m_replyTo = campo(QStringLiteral("postaRisposte"), QStringLiteral("Le risposte vanno a"), QStringLiteral("es. titolare@miolocale.it"), m_card);
    m_replyTo->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoPredictiveText);
    column->addWidget(config::nota(QStringLiteral("postaRisposteNota"), QStringLiteral("Chi risponde a una mail di Ulmavia scrive qui."), m_card));

    auto *server = new QHBoxLayout;
    auto *hostBox = new QVBoxLayout;
    hostBox->addWidget(config::etichetta(QStringLiteral("Server SMTP"), m_card));
    m_host = new QLineEdit(m_card);
    m_host->setObjectName(QStringLiteral("postaServer"));
    m_host->setAccessibleName(QStringLiteral("Server SMTP"));
    hostBox->addWidget(m_host);
    auto *portBox = new QVBoxLayout;
    portBox->addWidget(config::etichetta(QStringLiteral("Porta"), m_card));
    m_port = new QLineEdit(m_card);
    m_port->setObjectName(QStringLiteral("postaPorta"));
    m_port->setAccessibleName(QStringLiteral("Porta"));
    m_port->setInputMethodHints(Qt::ImhDigitsOnly);
    portBox->addWidget(m_port);
    server->addLayout(hostBox, 3);
    server->addLayout(portBox, 1);
    column->addLayout(server);
    m_secure = new Interruttore(QStringLiteral("Connessione cifrata (SSL)"), m_card);
    m_secure->setObjectName(QStringLiteral("postaSsl"));
    // On is the default until carica reads the stored value.
    m_secure->setChecked(true);
    column->addWidget(m_secure);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_prova = new QPushButton(materialIcon(QStringLiteral("send"), accentOf(this), 18), QStringLiteral("Manda una prova"), m_card);
    m_prova->setObjectName(QStringLiteral("postaProva"));
    m_prova->setProperty("variant", QStringLiteral("outlined"));
    m_prova->setCursor(Qt::PointingHandCursor);
    connect(m_prova, &QPushButton::clicked, this, [this] { spawn(prova()); });
    buttons->addWidget(m_prova);
    m_salva = new BottoneSalva(QStringLiteral("postaSalva"), m_card);
    connect(m_salva, &QPushButton::clicked, this, [this] { spawn(salva()); });
    buttons->addWidget(m_salva);
    column->addLayout(buttons);
    // At this point nothing is loaded and there is no error, so the spinner shows and the card
    // stays hidden.
    render();
}

QLineEdit *PostaPanel::campo(const QString &name, const QString &label, const QString &hint, QWidget *parent)
{
    // Precondition: parent already has a layout; a label and then the edit are appended to it.
    parent->layout()->addWidget(config::etichetta(label, parent));
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setPlaceholderText(hint);
    edit->setAccessibleName(label);
    parent->layout()->addWidget(edit);
    return edit;
}

bool PostaPanel::event(QEvent *event)
{
    // The lookup repeats on each reparent or show until a scope is found, then stops, so carica
    // runs once here.
    if (!m_scope && (event->type() == QEvent::ParentChange || event->type() == QEvent::Show)) {
        m_scope = findAbove<StateScope>(this);
        if (m_scope)
            spawn(carica());
    }
    return QWidget::event(event);
}

void PostaPanel::render()
{
    // Loading means no success and no error yet; after a failure the card comes back with the
    // error and the fields it already had.
    const bool loading = !m_pronta && m_error.isEmpty();
    m_spinner->setVisible(loading);
    m_card->setVisible(!loading);
    // The text is set every time but shown only when there is an error.
    m_errore->setText(QStringLiteral("Non riesco a leggere le impostazioni: ") + m_error);
    m_errore->setVisible(!m_error.isEmpty());
    // The status row waits for the first successful load; before that, being ready is unknown and
    // not false.
    m_stato->setVisible(m_pronta.has_value());
    const ThemeColors &c = themeColors(isDarkContext(this));
    const bool pronta = m_pronta.value_or(false);
    setIconPixmap(m_statoIcona, pronta ? QStringLiteral("check_circle") : QStringLiteral("radio_button_unchecked"), pronta ? c.success : c.muted, 20);
    m_statoTesto->setText(pronta ? QStringLiteral("La posta è configurata") : QStringLiteral("Posta non configurata: manca qualcosa"));
    m_passNota->setVisible(m_passwordSalvata);
    // The test button follows the server's readiness, not the unsaved fields, and stays off while
    // a test runs.
    m_prova->setEnabled(pronta && !m_testing);
    m_salva->setBusy(m_saving);
    m_salva->setEnabled(!m_saving);
}

QCoro::Task<> PostaPanel::carica()
{
    if (!m_scope)
        co_return;
    QPointer<PostaPanel> self(this);
    // The api is fetched before the first await, while m_scope is known to be set.
    const auto api = m_scope->haccpApi();
    try {
        const HaccpApi::ImpostazioniPosta got = co_await api->impostazioniPosta();
        // After the await the panel may be gone, so no member is touched without this check.
        if (!self)
            co_return;
        const auto &v = got.valori;
        // A key missing from the reply fills its field with an empty string.
        m_host->setText(v.value(QStringLiteral("smtp_host")));
        m_port->setText(v.value(QStringLiteral("smtp_port")));
        m_user->setText(v.value(QStringLiteral("smtp_user")));
        m_from->setText(v.value(QStringLiteral("smtp_from")));
        m_replyTo->setText(v.value(QStringLiteral("smtp_reply_to")));
        // Missing counts as on: an unset server is not to be reached in the clear.
        m_secure->setChecked(!v.contains(QStringLiteral("smtp_secure")) || v.value(QStringLiteral("smtp_secure")).toLower() == QLatin1String("true"));
        // The password value itself is never put into the form; it only decides whether the
        // "Salvata" note shows.
        m_passwordSalvata = !v.value(QStringLiteral("smtp_pass")).isEmpty();
        m_pronta = got.pronta;
        m_error.clear();
    } catch (...) {
        if (!self)
            co_return;
        // On failure the fields and m_pronta keep their last values; the error stays until a later
        // load succeeds.
        m_error = ApiClient::errMessage(std::current_exception());
    }
    render();
}

QCoro::Task<> PostaPanel::salva()
{
    if (!m_scope || m_saving)
        co_return;
    QPointer<PostaPanel> self(this);
    // Set and drawn before the first await, so a second click finds m_saving set and returns.
    m_saving = true;
    render();
    HaccpApi::PostaFields fields;
    fields.smtpHost = m_host->text().trimmed();
    fields.smtpPort = m_port->text().trimmed();
    fields.smtpSecure = m_secure->isChecked();
    fields.smtpUser = m_user->text().trimmed();
    // An empty password field is left out, so the stored password stays as it is, as the note
    // says.
    if (!m_pass->text().isEmpty())
        fields.smtpPass = m_pass->text();
    fields.smtpFrom = m_from->text().trimmed();
    fields.smtpReplyTo = m_replyTo->text().trimmed();
    const auto api = m_scope->haccpApi();
    try {
        co_await api->salvaPosta(fields);
        if (!self)
            co_return;
        // Clearing the typed password and reloading refresh the "Salvata" note and readiness from
        // what the server now holds.
        m_pass->clear();
        // carica catches its own errors, so a failed reload still shows the success snack here,
        // with the load error in the card.
        co_await carica();
        if (self)
            showAppSnack(self, QStringLiteral("Posta salvata. Ora prova con «Manda una prova»."));
    } catch (...) {
        if (self)
            showAppSnack(self, QStringLiteral("Non salvata: ") + ApiClient::errMessage(std::current_exception()), SnackOptions::errore());
    }
    // Both the success and the error path end here to clear the busy state, unless the panel was
    // destroyed.
    if (!self)
        co_return;
    m_saving = false;
    render();
}

QCoro::Task<> PostaPanel::prova()
{
    if (!m_scope || m_testing)
        co_return;
    QPointer<PostaPanel> self(this);
    // The flag guards against a second test while one is pending and disables the button through
    // render.
    m_testing = true;
    render();
    const auto api = m_scope->haccpApi();
    try {
        // The recipient is chosen by the server, and the address it returns is shown in the snack.
        const QString to = co_await api->provaPosta();
        if (self)
            showAppSnack(self, QStringLiteral("Mail di prova mandata a ") + to + QStringLiteral(": controlla la posta."));
    } catch (...) {
        if (self)
            showAppSnack(self, ApiClient::errMessage(std::current_exception()), SnackOptions::errore());
    }
    // The flag is reset only while the panel still exists, after either outcome.
    if (!self)
        co_return;
    m_testing = false;
    render();
}

} // namespace haccp
