/*
 * Implements the password-reset bottom sheet in two steps. mostraRecuperoPassword builds a
 * Recupero with the StateScope found above the caller and opens it in a BottomSheet. The first
 * step asks for the e-mail, and chiediCodice has the API send a code; then m_codeStep turns on,
 * the code and new-password fields appear, and rifai submits them. render derives every widget's
 * text, visibility and enabled state from m_codeStep, m_busy and m_message, so each change is
 * followed by a call to it. Two helpers make the code field select everything on click and keep
 * its centred hint visible while it has focus.
 */
#include "features/auth/recupero_password.h"

#include "core/api/api_client.h"
#include "core/api/haccp_api.h"
#include "core/router/window_lookup.h"
#include "core/state/state_scope.h"
#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "features/auth/account_parts.h"
#include "widgets/app_snack.h"
#include "widgets/bottom_sheet.h"
#include "widgets/campo.h"
#include "widgets/rotella.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

namespace haccp {

namespace {

// These are the send button's labels for the two steps, passed to mostraAttesa by render.
const QString kInvia = QStringLiteral("Mandami il codice");
const QString kCambia = QStringLiteral("Cambia la password");

} // namespace

QCoro::Task<> mostraRecuperoPassword(QWidget *context, QString email)
{
    // The caller may be destroyed before this runs, so it is checked through a QPointer first. The
    // same widget becomes the opener, which later receives the success snack.
    QPointer<QWidget> where(context);
    if (!where)
        co_return;
    auto *content = new Recupero(findAbove<StateScope>(where), email, where);
    co_await BottomSheet::open(where, content);
}

bool Recupero::indirizzoValido(const QString &email)
{
    static const QRegularExpression pattern(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[a-zA-Z]{2,}$"));
    return pattern.match(email.trimmed()).hasMatch();
}

namespace {

// Selects all of a line edit's text once a click on it has been handled.
class SelezionaTuttoAlClic : public QObject {
public:
    // Being parented to the edit, the filter is destroyed along with it.
    explicit SelezionaTuttoAlClic(QLineEdit *edit) : QObject(edit), m_edit(edit) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
            QTimer::singleShot(0, m_edit, [edit = m_edit] { edit->selectAll(); });
        return QObject::eventFilter(watched, event);
    }

private:
    QLineEdit *m_edit;
};

// A centred line edit hides its hint while it has the focus (the cursor stands where the hint
// would be): the hint is drawn over it then, until something is typed.
class SuggerimentoCentrato : public QWidget {
public:
    explicit SuggerimentoCentrato(QLineEdit *edit) : QWidget(edit), m_edit(edit)
    {
        setObjectName(edit->objectName() + QStringLiteral("Suggerimento"));
        // Clicks pass through the overlay to the edit below.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        edit->installEventFilter(this);
        connect(edit, &QLineEdit::textChanged, this, &SuggerimentoCentrato::aggiorna);
        aggiorna();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::FocusIn:
        case QEvent::FocusOut:
        case QEvent::Resize:
        case QEvent::Show:
            aggiorna();
            break;
        default:
            break;
        }
        return QWidget::eventFilter(watched, event);
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setFont(m_edit->font());
        p.setPen(m_edit->palette().color(QPalette::PlaceholderText));
        p.drawText(rect(), Qt::AlignCenter, m_edit->placeholderText());
    }

private:
    void aggiorna()
    {
        // The overlay covers the whole edit. It shows only while the edit is focused and empty,
        // because an unfocused empty edit draws its own placeholder.
        setGeometry(m_edit->rect());
        setVisible(m_edit->hasFocus() && m_edit->text().isEmpty());
        update();
    }

    QLineEdit *m_edit;
};

} // namespace

Recupero::Recupero(StateScope *scope, const QString &email, QWidget *opener, QWidget *parent)
    : QWidget(parent), m_scope(scope), m_opener(opener)
{
    setObjectName(QStringLiteral("RecuperoPassword"));
    // The e-mail is kept both as a property and in the editable field.
    setProperty("email", email);
    setStyleSheet(campoStyleSheet()
                  + QStringLiteral("QLabel#recuperoTitolo { font-size: 22px; font-weight: 700; }"
                                   "QLineEdit#recuperoCodice { font-size: 24px; letter-spacing: 8px; }"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 8, 24, 28);
    column->setSpacing(10);

    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("recuperoTitolo"));
    m_title->setAlignment(Qt::AlignCenter);
    column->addWidget(m_title);
    m_subtitle = new QLabel(this);
    m_subtitle->setObjectName(QStringLiteral("recuperoSottotitolo"));
    m_subtitle->setProperty("role", QStringLiteral("muted"));
    m_subtitle->setAlignment(Qt::AlignCenter);
    m_subtitle->setWordWrap(true);
    column->addWidget(m_subtitle);
    column->addSpacing(6);

    const Campo emailField = campo(QStringLiteral("recuperoEmail"), QStringLiteral("Email"), QStringLiteral("mail_outline"), this);
    m_email = emailField.edit;
    m_email->setText(email);
    m_email->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    column->addWidget(emailField.box);

    const Campo codeField = campo(QStringLiteral("recuperoCodice"), QStringLiteral("Codice"), {}, this);
    m_codeBox = codeField.box;
    m_code = codeField.edit;
    m_code->setPlaceholderText(QStringLiteral("••••••"));
    m_code->setAlignment(Qt::AlignCenter);
    // The length limit and a validator allowing zero to six digits together accept partial input
    // and reject anything else.
    m_code->setMaxLength(kCodeLength);
    m_code->setMinimumHeight(52);
    m_code->setInputMethodHints(Qt::ImhDigitsOnly);
    m_code->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,6}")), m_code));
    // A click selects the whole code, so a code typed again replaces it.
    m_code->installEventFilter(new SelezionaTuttoAlClic(m_code));
    new SuggerimentoCentrato(m_code);
    column->addWidget(m_codeBox);

    const Campo passwordField =
        campo(QStringLiteral("recuperoPassword"), QStringLiteral("Password nuova"), QStringLiteral("lock_outline"), this,
              QStringLiteral("Almeno otto caratteri"));
    m_passwordBox = passwordField.box;
    m_password = passwordField.edit;
    campoPassword(m_password);
    column->addWidget(m_passwordBox);

    auto *messageFrame = new QFrame(this);
    m_messageBox = messageFrame;
    messageFrame->setObjectName(QStringLiteral("recuperoMessaggioBox"));
    auto *messageLayout = new QVBoxLayout(messageFrame);
    messageLayout->setContentsMargins(14, 10, 14, 10);
    m_messageText = new QLabel(messageFrame);
    m_messageText->setObjectName(QStringLiteral("recuperoMessaggio"));
    m_messageText->setTextFormat(Qt::PlainText);
    m_messageText->setWordWrap(true);
    messageLayout->addWidget(m_messageText);
    const QColor accent = accentOf(this);
    // The message box is tinted with the accent colour at an alpha of 30 out of 255.
    messageFrame->setStyleSheet(QStringLiteral("QFrame#recuperoMessaggioBox { background: rgba(%1, %2, %3, 30); border-radius: 10px; }")
                                    .arg(accent.red())
                                    .arg(accent.green())
                                    .arg(accent.blue()));
    column->addWidget(messageFrame);

    m_send = account::bottonePieno(QStringLiteral("recuperoInvia"), {}, this);
    m_send->setFixedHeight(46);
    m_spinner = account::rotellaDelBottone(m_send, QStringLiteral("recuperoSpinner"));
    connect(m_send, &QPushButton::clicked, this, [this] {
        // m_busy drops clicks while a request is running; the current step decides which request
        // starts.
        if (m_busy)
            return;
        if (m_codeStep)
            spawn(rifai());
        else
            spawn(chiediCodice());
    });
    column->addWidget(m_send);

    m_back = account::bottonePiatto(QStringLiteral("recuperoIndietro"), QStringLiteral("Ho sbagliato indirizzo"), this);
    connect(m_back, &QPushButton::clicked, this, &Recupero::tornaAllEmail);
    column->addWidget(m_back, 0, Qt::AlignHCenter);

    render();
}

void Recupero::setMessage(const QString &message)
{
    m_message = message;
    render();
}

void Recupero::render()
{
    m_title->setText(m_codeStep ? QStringLiteral("Scrivi il codice") : QStringLiteral("Password dimenticata"));
    m_subtitle->setText(m_codeStep ? QStringLiteral("È un codice di sei cifre, e vale un quarto d'ora.")
                                   : QStringLiteral("Ti mandiamo un codice per mail: con quello scegli una password nuova."));
    // During the code step the e-mail is locked, so the address the code was sent to cannot
    // change. "Ho sbagliato indirizzo" is the only way back to it.
    m_email->setReadOnly(m_codeStep);
    m_email->setEnabled(!m_codeStep);
    m_codeBox->setVisible(m_codeStep);
    m_passwordBox->setVisible(m_codeStep);
    m_messageText->setText(m_message);
    m_messageBox->setVisible(!m_message.isEmpty());
    account::mostraAttesa(m_send, m_spinner, m_busy, m_codeStep ? kCambia : kInvia);
    m_back->setVisible(m_codeStep);
    m_back->setEnabled(!m_busy);
}

QCoro::Task<> Recupero::chiediCodice()
{
    const QString email = m_email->text().trimmed();
    // Validation fails before m_busy is set, so nothing is locked for an invalid address.
    if (!indirizzoValido(email)) {
        setMessage(QStringLiteral("Scrivi un indirizzo valido."));
        co_return;
    }
    QPointer<Recupero> self(this);
    m_busy = true;
    setMessage({});
    try {
        // A missing scope becomes an ordinary error, shown as the message.
        if (!m_scope)
            throw AppError(QStringLiteral("Applicazione non pronta"));
        const auto api = m_scope->haccpApi();
        co_await api->chiediCodicePassword(email);
        if (self) {
            // The message is assigned directly rather than through setMessage, because the render
            // at the end applies both it and the new step.
            m_codeStep = true;
            m_message = QStringLiteral("Se l'indirizzo è registrato, il codice è partito. Controlla la posta, anche nello spam.");
            // The code is what comes next.
            QTimer::singleShot(0, m_code, [code = m_code] { code->setFocus(); });
        }
    } catch (...) {
        if (self)
            m_message = ApiClient::errMessage(std::current_exception());
    }
    if (self) {
        m_busy = false;
        render();
    }
}

QCoro::Task<> Recupero::rifai()
{
    QString code = m_code->text();
    // White space is stripped before the length check, so "123 456" becomes "123456" and passes.
    code.remove(QRegularExpression(QStringLiteral("\\s")));
    if (code.size() != kCodeLength) {
        setMessage(QStringLiteral("Il codice è di sei cifre."));
        co_return;
    }
    const QString password = m_password->text();
    if (password.size() < kMinPassword) {
        setMessage(QStringLiteral("La password deve avere almeno otto caratteri."));
        co_return;
    }
    QPointer<Recupero> self(this);
    m_busy = true;
    setMessage({});
    try {
        if (!m_scope)
            throw AppError(QStringLiteral("Applicazione non pronta"));
        const auto api = m_scope->haccpApi();
        co_await api->rifaiPassword(code, m_email->text().trimmed(), password);
        if (!self)
            co_return;
        // The opener is copied to a local before closeWith, so it is not read from this after the
        // sheet closes. The co_return then skips the busy reset.
        const QPointer<QWidget> opener = m_opener;
        BottomSheet::closeWith(this);
        if (opener)
            showAppSnack(opener, QStringLiteral("Password cambiata. Ora puoi entrare."));
        co_return;
    } catch (...) {
        if (self)
            m_message = ApiClient::errMessage(std::current_exception());
    }
    if (self) {
        m_busy = false;
        render();
    }
}

void Recupero::tornaAllEmail()
{
    // Nothing happens while a request is running. The e-mail is kept so it can be corrected, while
    // the code, the password and the message are cleared.
    if (m_busy)
        return;
    m_codeStep = false;
    m_code->clear();
    m_password->clear();
    m_message.clear();
    render();
    m_email->setFocus();
}

} // namespace haccp
