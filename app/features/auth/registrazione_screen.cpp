/*
 * Builds the sign-up card for a new venue: four fields, an inline error row, a create button with
 * a spinner, a privacy link and a way back to the login. The screen finds its StateScope above
 * itself, either in the constructor when it has a parent or later on a parent change or a show. A
 * tap on create, or Return in the password field, runs registra. registra validates, asks the auth
 * controller to register, then either routes to "/home" or puts the controller's error in the row.
 * render redraws everything that depends on m_busy, m_errorText or the palette.
 */
#include "features/auth/registrazione_screen.h"

#include "core/auth/auth_controller.h"
#include "core/auth/auth_storage.h"
#include "core/platform/platform.h"
#include "core/router/app_router.h"
#include "core/router/window_lookup.h"
#include "core/state/state_scope.h"
#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "features/auth/account_parts.h"
#include "widgets/abitudini.h"
#include "widgets/pagina_centrata.h"
#include "widgets/app_icons.h"
#include "widgets/app_snack.h"
#include "widgets/brand_wordmark.h"
#include "widgets/campo.h"
#include "widgets/indietro.h"
#include "widgets/rotella.h"

#include <QAction>
#include <QDebug>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

namespace haccp {

namespace {

const QString kCrea = QStringLiteral("Crea il locale ed entra");

// Accepts only http or https URLs with a non-empty host, so a stored server base that parses to
// anything else, or to a relative path, never reaches the platform's URL opener.
bool isWebAddress(const QUrl &url)
{
    return url.isValid() && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))
           && !url.host().isEmpty();
}

} // namespace

struct RegistrazioneScreen::Fields {
    Campo locale;
    Campo nome;
    Campo email;
    Campo password;
};

RegistrazioneScreen::RegistrazioneScreen(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("RegistrazioneScreen"));
    setStyleSheet(campoStyleSheet() + QStringLiteral("QLabel#regSottotitolo { font-size: 13px; }"
                                                     "QLabel#regPrivacy { font-size: 11px; }"));
    auto *card = new QFrame;
    card->setObjectName(QStringLiteral("regCard"));
    card->setProperty("card", true);
    centraInPagina(this, card, kMaxCardWidth);

    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(28, 26, 28, 16);
    column->setSpacing(0);

    column->addLayout(
        account::testataMarchio(new BrandSymbol(48, card), 26, QStringLiteral("regSottotitolo"), QStringLiteral("Crea il tuo locale"), 12, card));
    column->addSpacing(22);

    // The four fields are built in the order of the Fields members (locale, nome, email,
    // password), and the same order is used below to lay them out.
    m_fields = std::make_unique<Fields>(Fields{
        campo(QStringLiteral("regLocale"), QStringLiteral("Nome del locale"), QStringLiteral("storefront"), card),
        campo(QStringLiteral("regNome"), QStringLiteral("Il tuo nome"), QStringLiteral("person_outline"), card),
        campo(QStringLiteral("regEmail"), QStringLiteral("Email"), QStringLiteral("mail_outline"), card),
        campo(QStringLiteral("regPassword"), QStringLiteral("Password"), QStringLiteral("lock_outline"), card,
              QStringLiteral("Almeno 8 caratteri")),
    });
    m_fields->locale.edit->setPlaceholderText(QStringLiteral("es. Trattoria da Mario"));
    m_fields->email.edit->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    QLineEdit *password = m_fields->password.edit;
    campoPassword(password);
    m_eye = account::occhioPassword(password, QStringLiteral("regMostraPassword"));
    connect(m_eye, &QAction::triggered, this, &RegistrazioneScreen::togglePassword);
    // Same guard as the create button: a second Return while a registration runs does nothing, and
    // registra checks m_busy again itself.
    connect(password, &QLineEdit::returnPressed, this, [this] {
        if (!m_busy)
            spawn(registra());
    });
    for (const Campo *f : {&m_fields->locale, &m_fields->nome, &m_fields->email, &m_fields->password}) {
        column->addWidget(f->box);
        column->addSpacing(12);
    }

    m_error = new RigaErrore({}, card);
    m_error->setObjectName(QStringLiteral("regErrore"));
    column->addWidget(m_error);
    column->addSpacing(4);

    m_crea = account::bottonePieno(QStringLiteral("regCrea"), kCrea, card);
    m_spinner = account::rotellaDelBottone(m_crea, QStringLiteral("regSpinner"));
    connect(m_crea, &QPushButton::clicked, this, [this] {
        if (!m_busy)
            spawn(registra());
    });
    column->addWidget(m_crea);
    column->addSpacing(12);

    m_privacy = new QLabel(card);
    m_privacy->setObjectName(QStringLiteral("regPrivacy"));
    m_privacy->setAlignment(Qt::AlignCenter);
    m_privacy->setWordWrap(true);
    m_privacy->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    connect(m_privacy, &QLabel::linkActivated, this, &RegistrazioneScreen::openPrivacy);
    column->addWidget(m_privacy);
    column->addSpacing(6);

    m_login = account::bottonePiatto(QStringLiteral("regHoAccount"), QStringLiteral("Ho già un account: entra"), card);
    connect(m_login, &QPushButton::clicked, this, [this] {
        if (AppRouter *router = AppRouter::of(this))
            router->go(QStringLiteral("/login"));
    });
    column->addWidget(m_login, 0, Qt::AlignHCenter);

    // Two toggles leave m_passwordHidden at its starting true, while mostraOcchio applies that
    // state once, so the field and the eye action start out hidden.
    togglePassword();
    togglePassword();
    // Without a parent there is no StateScope to find yet; event binds later, on the parent change
    // or the first show.
    if (parent)
        bind();
    render();
}

RegistrazioneScreen::~RegistrazioneScreen() = default;

QString RegistrazioneScreen::privacyAddress(const QString &serverBase)
{
    // Only one trailing slash is removed: "srv/" gives "srv/privacy", but "srv//" gives
    // "srv//privacy".
    QString base = serverBase;
    if (base.endsWith(u'/'))
        base.chop(1);
    return base + QStringLiteral("/privacy");
}

bool RegistrazioneScreen::event(QEvent *event)
{
    // Binding is retried on each parent change or show for as long as no scope has been found.
    if (!m_scope && (event->type() == QEvent::ParentChange || event->type() == QEvent::Show))
        bind();
    // The privacy text carries palette colours as literal CSS, so a palette change rebuilds it,
    // and a show picks up the colours of the window now holding the screen.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::Show)
        render();
    return QWidget::event(event);
}

void RegistrazioneScreen::bind()
{
    m_scope = findAbove<StateScope>(this);
}

void RegistrazioneScreen::render()
{
    const QColor accent = accentOf(this);
    m_privacy->setText(QStringLiteral("<span style=\"color:%1\">I dati sono trattati come da </span>"
                                      "<a href=\"privacy\" style=\"color:%2; text-decoration: underline;\">informativa privacy</a>"
                                      "<span style=\"color:%1\">.</span>")
                           .arg(mutedOf(this).name(), accent.name()));
    testoRicco(m_privacy);
    // No error shows as an empty message.
    m_error->setMessage(m_errorText.value_or(QString()));
    account::mostraAttesa(m_crea, m_spinner, m_busy, kCrea);
    m_login->setEnabled(!m_busy);
    // While a registration runs the back does not lead to the login either.
    if (auto *guard = enclosing<IndietroVa>(this))
        guard->setProperty("backTarget", m_busy ? QString() : guard->target());
}

bool RegistrazioneScreen::validate()
{
    const QString email = m_fields->email.edit->text().trimmed();
    // Each rule yields its message or an empty string, and all four fields are set, so old
    // messages clear in one pass. The venue name needs two characters after trimming: " X " is
    // refused.
    const QString locale = m_fields->locale.edit->text().trimmed().size() < 2 ? QStringLiteral("Serve il nome del locale") : QString();
    const QString nome = m_fields->nome.edit->text().trimmed().isEmpty() ? QStringLiteral("Serve il tuo nome") : QString();
    // The address only needs to be non-empty and contain an "@" and a "." in any order: "a@b"
    // fails, "a.b@c" passes.
    const QString mail = email.isEmpty() || !email.contains(u'@') || !email.contains(u'.')
                             ? QStringLiteral("Serve un indirizzo email valido")
                             : QString();
    // The password is measured untrimmed, so spaces count toward the eight characters.
    const QString password = m_fields->password.edit->text().size() < kMinPassword ? QStringLiteral("Almeno 8 caratteri") : QString();
    setFieldError(m_fields->locale, locale);
    setFieldError(m_fields->nome, nome);
    setFieldError(m_fields->email, mail);
    setFieldError(m_fields->password, password);
    return locale.isEmpty() && nome.isEmpty() && mail.isEmpty() && password.isEmpty();
}

QCoro::Task<> RegistrazioneScreen::registra()
{
    // validate runs before the scope check, so field messages appear even when no scope is bound
    // yet.
    if (m_busy || !validate() || !m_scope)
        co_return;
    // The screen can be destroyed while the request runs; self then turns null and nothing after
    // the await touches members.
    QPointer<RegistrazioneScreen> self(this);
    QPointer<StateScope> scope(m_scope);
    m_busy = true;
    m_errorText.reset();
    render();
    // Email, venue and name are sent trimmed; the password is sent exactly as typed.
    const bool ok = co_await scope->authController().registra(m_fields->email.edit->text().trimmed(),
                                                              m_fields->locale.edit->text().trimmed(),
                                                              m_fields->nome.edit->text().trimmed(), m_fields->password.edit->text());
    if (!self)
        co_return;
    if (ok) {
        // Busy stays set: the screen is on its way out.
        if (AppRouter *router = AppRouter::of(this))
            router->go(QStringLiteral("/home"));
        co_return;
    }
    m_busy = false;
    // The controller's own error is shown when present and non-empty, otherwise a fixed text. The
    // scope is checked again because it may have gone during the request.
    const auto &left = scope ? scope->authController().state().error : std::nullopt;
    m_errorText = left && !left->isEmpty() ? *left : QStringLiteral("Registrazione non riuscita");
    render();
}

void RegistrazioneScreen::togglePassword()
{
    m_passwordHidden = !m_passwordHidden;
    account::mostraOcchio(m_eye, m_fields->password.edit, m_passwordHidden, this);
}

void RegistrazioneScreen::openPrivacy()
{
    // Without a scope or a URL opener the link does nothing.
    if (!m_scope || !m_scope->platform().urlOpener)
        return;
    // In strict mode a malformed base gives an invalid URL, which isWebAddress then refuses.
    const QUrl url(privacyAddress(m_scope->authStorage().serverBase()), QUrl::StrictMode);
    if (!isWebAddress(url))
        return;
    // A failure in the opener is only logged, so a click on the link never breaks the screen.
    try {
        m_scope->platform().urlOpener->openUrl(url);
    } catch (...) {
        qWarning().noquote() << QStringLiteral("Pagina privacy non aperta: %1").arg(describeException(std::current_exception()));
    }
}

} // namespace haccp
