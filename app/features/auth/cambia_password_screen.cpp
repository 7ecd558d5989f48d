/*
 * Shows a centred form where a user who signed in with a provisional mailed password picks a new
 * one, or signs out. Saving first runs the local checks in controlla, then calls the API's
 * cambiaPassword, then the auth controller's passwordScelta, and finally routes to "/home";
 * signing out awaits logout and routes to "/login". Two pieces of state, m_busy and m_errorText,
 * drive render, which is the only place the title, error label and buttons are updated. The
 * StateScope is looked up among the widget's ancestors, either at construction when a parent is
 * given or later from event().
 */
#include "features/auth/cambia_password_screen.h"

#include "core/api/api_client.h"
#include "core/api/haccp_api.h"
#include "core/auth/auth_controller.h"
#include "core/router/app_router.h"
#include "core/router/window_lookup.h"
#include "core/state/state_scope.h"
#include "core/utils/async.h"
#include "features/auth/account_parts.h"
#include "features/auth/primo_nome.h"
#include "widgets/pagina_centrata.h"
#include "widgets/brand_wordmark.h"
#include "widgets/campo.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace haccp {

struct CambiaPasswordScreen::Fields {
    Campo mail;
    Campo nuova;
    Campo ripeti;
};

CambiaPasswordScreen::CambiaPasswordScreen(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("CambiaPasswordScreen"));
    setStyleSheet(campoStyleSheet() + QStringLiteral("QLabel#cpTitolo { font-size: 20px; font-weight: 700; }"
                                                     "QLabel#cpErrore { font-size: 13px; }"));
    auto *body = new QWidget;
    centraInPagina(this, body, kMaxWidth);

    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_title = account::testataCentrata(column, QStringLiteral("cpTitolo"), body);
    m_title->setWordWrap(true);
    column->addSpacing(8);
    QLabel *spiega = account::rigaMuta(QStringLiteral("cpSpiegazione"),
                                       QStringLiteral("Sei entrato con la password provvisoria della mail. Scegline una tua: da adesso "
                                                      "quella della mail non vale più."),
                                       body);
    spiega->setWordWrap(true);
    column->addWidget(spiega);
    column->addSpacing(20);

    // The aggregate initialisation fills mail, nuova and ripeti in declaration order, so the three
    // campo calls must stay in that order.
    m_fields = std::make_unique<Fields>(Fields{
        campo(QStringLiteral("cpMail"), QStringLiteral("Password della mail"), QStringLiteral("lock_outline"), body),
        campo(QStringLiteral("cpNuova"), QStringLiteral("Password nuova"), QStringLiteral("lock_outline"), body,
              QStringLiteral("Almeno 8 caratteri")),
        campo(QStringLiteral("cpRipeti"), QStringLiteral("Ripeti la password nuova"), QStringLiteral("lock_outline"), body),
    });
    for (const Campo *f : {&m_fields->mail, &m_fields->nuova, &m_fields->ripeti}) {
        campoPassword(f->edit);
        column->addWidget(f->box);
        column->addSpacing(12);
    }
    // Enter in the last field submits like the button; the m_busy guard on both stops a second
    // request while one is running.
    connect(m_fields->ripeti.edit, &QLineEdit::returnPressed, this, [this] {
        if (!m_busy)
            spawn(salva());
    });

    m_error = account::etichettaErrore(QStringLiteral("cpErrore"), body);
    column->addWidget(m_error);
    column->addSpacing(8);

    m_salva = account::bottonePieno(QStringLiteral("cpSalva"), {}, body);
    connect(m_salva, &QPushButton::clicked, this, [this] {
        if (!m_busy)
            spawn(salva());
    });
    column->addWidget(m_salva);
    column->addSpacing(8);
    m_esci = account::bottonePiatto(QStringLiteral("cpEsci"), QStringLiteral("Esci"), body);
    connect(m_esci, &QPushButton::clicked, this, [this] {
        if (!m_busy)
            spawn(esci());
    });
    column->addWidget(m_esci, 0, Qt::AlignHCenter);

    // Without a parent there is nothing above to search yet; event() retries the lookup on
    // reparenting or when shown.
    if (parent)
        bind();
    render();
}

CambiaPasswordScreen::~CambiaPasswordScreen() = default;

bool CambiaPasswordScreen::event(QEvent *event)
{
    // The lookup runs only while no scope is held, so once bound the later events cost nothing; if
    // the scope is destroyed the QPointer empties and the next event binds again.
    if (!m_scope && (event->type() == QEvent::ParentChange || event->type() == QEvent::Show))
        bind();
    return QWidget::event(event);
}

void CambiaPasswordScreen::bind()
{
    m_scope = findAbove<StateScope>(this);
    if (!m_scope)
        return;
    connect(&m_scope->authController(), &StateHolder::changed, this, &CambiaPasswordScreen::render);
    render();
}

void CambiaPasswordScreen::render()
{
    // With no scope or no signed-in user, the name is empty and the title falls back to the
    // generic wording without a greeting.
    const auto &user = m_scope ? m_scope->authController().state().user : std::nullopt;
    const QString nome = user ? primoNome(user->name) : QString();
    m_title->setText(nome.isEmpty() ? QStringLiteral("Scegli la tua password")
                                    : QStringLiteral("Ciao %1, scegli la tua password").arg(nome));
    m_error->setText(m_errorText.value_or(QString()));
    m_error->setVisible(m_errorText.has_value());
    m_salva->setEnabled(!m_busy);
    m_salva->setText(m_busy ? QStringLiteral("Salvo…") : QStringLiteral("Salva ed entra"));
    m_esci->setEnabled(!m_busy);
}

// Checks run in a fixed order and stop at the first failure: an empty mail password, then length,
// then mismatch, then reuse. For example, nuova "abc" with ripeti "xyz" reports the length, not
// the mismatch. Length is counted in QString units.
std::optional<QString> CambiaPasswordScreen::controlla(const QString &mail, const QString &nuova, const QString &ripeti)
{
    if (mail.isEmpty())
        return QStringLiteral("Scrivi la password che ti è arrivata per mail.");
    if (nuova.size() < kMinPassword)
        return QStringLiteral("La password nuova deve avere almeno 8 caratteri.");
    if (nuova != ripeti)
        return QStringLiteral("Le due password nuove non sono uguali.");
    if (nuova == mail)
        return QStringLiteral("Scegline una diversa da quella della mail.");
    return std::nullopt;
}

QCoro::Task<> CambiaPasswordScreen::salva()
{
    // Taken exactly as typed.
    const QString mail = m_fields->mail.edit->text();
    const QString nuova = m_fields->nuova.edit->text();
    m_errorText = controlla(mail, nuova, m_fields->ripeti.edit->text());
    render();
    // The render above has already shown or cleared the error; with no scope the save stops
    // silently.
    if (m_errorText || !m_scope)
        co_return;
    // The screen and the scope may both be destroyed while the awaits below are pending, so every
    // later access goes through these guards instead of `this` or m_scope.
    QPointer<CambiaPasswordScreen> self(this);
    QPointer<StateScope> scope(m_scope);
    m_busy = true;
    render();
    try {
        const auto api = scope->haccpApi();
        co_await api->cambiaPassword(mail, nuova);
        if (!scope)
            co_return;
        co_await scope->authController().passwordScelta();
        if (self) {
            if (AppRouter *router = AppRouter::of(self))
                router->go(QStringLiteral("/home"));
        }
    } catch (...) {
        // Any failure, from either call, becomes the message shown under the fields.
        if (self)
            self->m_errorText = ApiClient::errMessage(std::current_exception());
    }
    if (self) {
        self->m_busy = false;
        self->render();
    }
}

QCoro::Task<> CambiaPasswordScreen::esci()
{
    if (!m_scope)
        co_return;
    QPointer<CambiaPasswordScreen> self(this);
    m_busy = true;
    render();
    co_await m_scope->authController().logout();
    // Past the await the screen may be gone; only after this check is `this` used again.
    if (!self)
        co_return;
    m_busy = false;
    render();
    if (AppRouter *router = AppRouter::of(this))
        router->go(QStringLiteral("/login"));
}

} // namespace haccp
