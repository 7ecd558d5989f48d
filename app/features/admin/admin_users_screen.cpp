/*
 * Lists the environment's users as cards and opens bottom sheets to invite a person or add an
 * employee by hand. The constructor builds the list and the two floating buttons, and it binds at
 * once only when it has a parent; otherwise event() binds later, on a parent change or on show.
 * bind() finds the StateScope above the widget, ties the users loader and the auth controller to
 * render(), and starts loading. apri() opens a sheet and reloads the users list only when the
 * sheet closes with true, which both editors do after a successful save or invitation.
 */
#include "features/admin/admin_users_screen.h"

#include "core/api/api_client.h"
#include "core/api/haccp_api.h"
#include "core/auth/auth_controller.h"
#include "core/platform/platform.h"
#include "core/router/window_lookup.h"
#include "core/state/state_scope.h"
#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "features/admin/admin_parts.h"
#include "features/auth/recupero_password.h"
#include "widgets/abitudini.h"
#include "widgets/app_icons.h"
#include "widgets/app_scaffold.h"
#include "widgets/app_snack.h"
#include "widgets/bottom_sheet.h"
#include "widgets/campo.h"
#include "widgets/interruttore.h"
#include "widgets/menu_utente.h"
#include "widgets/rotella_attesa.h"
#include "widgets/status_badge.h"
#include "widgets/stile.h"
#include "widgets/tasto_aggiorna.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace haccp {

namespace {

// A muted, centred, word-wrapped label whose font size goes into its style sheet; callers use the
// default 13.5 or pass 13 or 12.
QLabel *centrato(const QString &name, const QString &text, QWidget *parent, qreal size = 13.5)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setProperty("role", QStringLiteral("muted"));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setStyleSheet(fontSizeCss(size) + u';');
    return label;
}

// An employee added or edited by hand: a new one without a user.
class EnvUserEditor : public QWidget {
public:
    // With a user the sheet edits: fields are prefilled and the "Attivo" switch is added. Without
    // one it creates a new employee and the password is required.
    EnvUserEditor(StateScope &scope, std::optional<User> user) : m_scope(&scope), m_user(std::move(user))
    {
        QVBoxLayout *column = admin::colonnaFoglio(this, QStringLiteral("envUserEditor"), QStringLiteral("dipTitolo"),
                                                   m_user ? QStringLiteral("Modifica dipendente") : QStringLiteral("Nuovo dipendente"));
        m_campi = admin::campiPersona(column, QStringLiteral("dip"),
                                      m_user ? QStringLiteral("Nuova password (opzionale)") : QStringLiteral("Password *"), this);
        if (m_user) {
            m_campi.nome->setText(m_user->name);
            m_campi.email.edit->setText(m_user->email);
            m_attivo = new Interruttore(QStringLiteral("Attivo"), this);
            m_attivo->setObjectName(QStringLiteral("dipAttivo"));
            m_attivo->setChecked(m_user->isActive);
            column->addWidget(m_attivo);
        }
        m_piede = admin::piedeFoglio(column, QStringLiteral("dip"), this);
        // The click only starts the coroutine; save() itself rejects a second press while the
        // footer button is busy.
        connect(m_piede.salva, &QPushButton::clicked, this, [this] { spawn(save()); });
        admin::chiediSeModificato(this, m_piede.salva);
    }

private:
    QCoro::Task<> save()
    {
        // A busy save button means a request is already running, so this stops a double submit; a
        // destroyed scope leaves nothing to save to.
        if (m_piede.salva->isBusy() || !m_scope)
            co_return;
        // `!m_user` makes the password mandatory only for a new employee; when editing, an empty
        // password is allowed.
        const bool valid = admin::validaPersona(m_campi, !m_user, QStringLiteral("Serve una password"));
        // The footer error is cleared before the early return, so a server error from an earlier
        // attempt does not linger next to fresh field errors.
        m_piede.errore->setMessage({});
        if (!valid)
            co_return;
        HaccpApi::EnvUserFields f;
        f.name = m_campi.nome->text();
        f.email = m_campi.email.edit->text();
        f.password = m_campi.password.edit->text();
        // m_attivo exists only in edit mode, so it is read only there; a new employee's request
        // leaves isActive at its default.
        if (m_user)
            f.isActive = m_attivo->isChecked();
        const auto api = m_scope->haccpApi();
        // The id chooses the call below: a set id means update, no id means create.
        const std::optional<qint64> id = m_user ? std::optional<qint64>(m_user->id) : std::nullopt;
        // The request captures api, id and fields by value, so it does not read the editor's
        // members once it runs; it yields an empty string after the call completes.
        std::function<QCoro::Task<QString>()> richiesta = [api, id, f]() -> QCoro::Task<QString> {
            if (id)
                co_await api->updateEnvUser(*id, f);
            else
                co_await api->createEnvUser(f);
            co_return QString();
        };
        co_await admin::salvaFoglio(this, m_piede, std::move(richiesta));
    }

    QPointer<StateScope> m_scope;
    std::optional<User> m_user;
    admin::CampiPersona m_campi;
    // Stays null for a new employee; only the edit path creates it.
    QCheckBox *m_attivo = nullptr;
    admin::PiedeFoglio m_piede;
};

// The invitation: a form, then, when the server hands back a link instead of mailing it, the link.
class InvitaPersona : public QWidget {
public:
    // m_faces holds one face at a time: first the form, then, when the server returns a link, the
    // link face that replaces it.
    explicit InvitaPersona(StateScope &scope) : m_scope(&scope)
    {
        setObjectName(QStringLiteral("invitaPersona"));
        setStyleSheet(campoStyleSheet());
        auto *outer = new QVBoxLayout(this);
        outer->setContentsMargins(20, 4, 20, 20);
        m_faces = new QWidget(this);
        m_facesLayout = new QVBoxLayout(m_faces);
        m_facesLayout->setContentsMargins(0, 0, 0, 0);
        outer->addWidget(m_faces);

        auto *form = new QWidget(m_faces);
        form->setObjectName(QStringLiteral("invitaModulo"));
        auto *column = new QVBoxLayout(form);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(10);
        auto *title = admin::titoloFoglio(QStringLiteral("invitaTitolo"), QStringLiteral("Invita una persona"), form);
        title->setAlignment(Qt::AlignCenter);
        column->addWidget(title);
        column->addWidget(centrato(QStringLiteral("invitaSpiega"),
                                   QStringLiteral("Le arriva una mail con un link: sceglie la password e basta. Non deve compilare nient'altro."),
                                   form, 13));
        m_nome = campo(QStringLiteral("invitaNome"), QStringLiteral("Nome"), {}, form);
        column->addWidget(m_nome.box);
        m_email = campo(QStringLiteral("invitaEmail"), QStringLiteral("Email"), {}, form);
        m_email.edit->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
        column->addWidget(m_email.box);

        auto *segments = new QWidget(form);
        segments->setObjectName(QStringLiteral("invitaRuolo"));
        auto *row = new QHBoxLayout(segments);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        // QButtonGroup is exclusive by default, so checking one role segment unchecks the other.
        auto *group = new QButtonGroup(this);
        // Each segment carries the role value it sets; a click stores it in m_ruolo and refreshes
        // the explanation under the control.
        const auto segment = [&](const QString &name, const QString &text, const QString &value) {
            auto *b = new QPushButton(text, segments);
            b->setObjectName(name);
            b->setCheckable(true);
            b->setProperty("segment", true);
            b->setCursor(Qt::PointingHandCursor);
            group->addButton(b);
            row->addWidget(b, 1);
            connect(b, &QPushButton::clicked, this, [this, value] {
                m_ruolo = value;
                renderRuolo();
            });
            return b;
        };
        // The employee segment starts checked to match m_ruolo's initial value "dipendente".
        segment(QStringLiteral("invitaDipendente"), QStringLiteral("Dipendente"), QStringLiteral("dipendente"))->setChecked(true);
        segment(QStringLiteral("invitaTitolare"), QStringLiteral("Titolare"), QStringLiteral("manager"));
        // Together the buttons form one rounded pill: the outer corners are rounded, and the right
        // button drops its left border so the shared edge is drawn once, 1px wide.
        setThemeStyleSheet(segments, [](const ThemeColors &c) {
            return QStringLiteral("QPushButton[segment=\"true\"] { border: 1px solid %1; border-radius: 0; padding: 8px 12px; }"
                                  "QPushButton#invitaDipendente { border-top-left-radius: 16px; border-bottom-left-radius: 16px; }"
                                  "QPushButton#invitaTitolare { border-top-right-radius: 16px; border-bottom-right-radius: 16px;"
                                  " border-left: none; }"
                                  "QPushButton[segment=\"true\"]:checked { background: %2; color: %3; }")
                .arg(c.border.name(), rgbaCss(c.accent, 0.16), c.accent.name());
        });
        column->addWidget(segments);
        m_spiegaRuolo = centrato(QStringLiteral("invitaSpiegaRuolo"), {}, form, 12);
        column->addWidget(m_spiegaRuolo);
        m_errore = new RigaErrore({}, form);
        m_errore->setObjectName(QStringLiteral("invitaErrore"));
        column->addWidget(m_errore);
        m_manda = new QPushButton(QStringLiteral("Manda l'invito"), form);
        m_manda->setObjectName(QStringLiteral("invitaManda"));
        m_manda->setProperty("variant", QStringLiteral("filled"));
        m_manda->setMinimumHeight(46);
        m_manda->setCursor(Qt::PointingHandCursor);
        m_manda->setIconSize(QSize(20, 20));
        // The spinner is a child of the send button; resizeEvent places it where the icon sits.
        m_spinner = new RotellaAttesa(18, Qt::white, m_manda);
        m_spinner->hide();
        connect(m_manda, &QPushButton::clicked, this, [this] { spawn(invia()); });
        column->addWidget(m_manda);
        m_facesLayout->addWidget(form);
        m_form = form;
        renderRuolo();
        renderBusy();
        // The field values right after building are the baseline: closing asks for confirmation
        // only while the form still exists, nothing is being sent, and the values differ from this
        // snapshot.
        const QStringList prima = statoCampi(form);
        // Once the link is shown the person exists: nothing typed is left to lose.
        chiediPrimaDiChiudere(this, [this, prima] { return m_form && !m_busy && statoCampi(m_form) != prima; });
    }

protected:
    // Once the link face has replaced the form, m_manda is deleted with it, so the early return
    // keeps this from touching a dead button.
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        if (!m_form)
            return;
        const int textWidth = m_manda->fontMetrics().horizontalAdvance(m_manda->text());
        // Worked example: a 300px button with 120px of text gives x = (300 − 120 − 26) / 2 = 77;
        // qMax keeps x at 0 on a very narrow button, and y centres the spinner vertically.
        m_spinner->move(qMax(0, (m_manda->width() - textWidth - 26) / 2), (m_manda->height() - m_spinner->height()) / 2);
    }

private:
    void renderRuolo()
    {
        // Any role other than "manager" gets the employee explanation.
        m_spiegaRuolo->setText(m_ruolo == QLatin1String("manager") ? QStringLiteral("Potrà invitare altre persone e cambiare le impostazioni del locale.")
                                                                   : QStringLiteral("Registra e consulta, senza toccare le impostazioni."));
    }

    void renderBusy()
    {
        m_manda->setEnabled(!m_busy);
        if (m_busy) {
            // While busy, a transparent 20×20 icon keeps the icon slot at the same size, so the
            // text stays put and the spinner is drawn in that slot.
            QPixmap blank(20, 20);
            blank.fill(Qt::transparent);
            m_manda->setIcon(QIcon(blank));
        } else {
            m_manda->setIcon(materialIcon(QStringLiteral("send"), themeColors(isDarkContext(this)).onAccent, 20));
        }
        m_spinner->setVisible(m_busy);
    }

    // Validates the whole form; each invalid field shows its message.
    bool valida()
    {
        // Trimming makes a name or email made only of spaces count as empty.
        const QString nome = m_nome.edit->text().trimmed();
        const QString email = m_email.edit->text().trimmed();
        // Both fields are checked before the result is combined, so both errors can show at the
        // same time.
        setFieldError(m_nome, nome.isEmpty() ? QStringLiteral("Serve il nome") : QString());
        QString emailError;
        if (email.isEmpty())
            emailError = QStringLiteral("Serve l'email");
        else if (!Recupero::indirizzoValido(email))
            emailError = QStringLiteral("Indirizzo non valido");
        setFieldError(m_email, emailError);
        return !nome.isEmpty() && emailError.isEmpty();
    }

    // On success the sheet either closes with true, which makes the list reload, or stays open on
    // the link face; on failure it shows the error and enables the button again.
    QCoro::Task<> invia()
    {
        // valida() runs only when not busy, so field errors are not redrawn during a send.
        if (m_busy || !m_scope || !valida())
            co_return;
        const QString email = m_email.edit->text().trimmed();
        const QString nome = m_nome.edit->text().trimmed();
        // The sheet can be closed and this widget destroyed while the request is awaited; self is
        // checked afterwards before any member is touched.
        QPointer<InvitaPersona> self(this);
        const auto api = m_scope->haccpApi();
        m_busy = true;
        m_errore->setMessage({});
        renderBusy();
        HaccpApi::Invito invito;
        QString failure;
        try {
            // Every exception becomes a message through ApiClient::errMessage, so a failed
            // invitation never escapes the coroutine.
            invito = co_await api->invitaPersona(email, nome, m_ruolo);
        } catch (...) {
            failure = ApiClient::errMessage(std::current_exception());
        }
        if (!self)
            co_return;
        // Busy is cleared before branching; the link branch does not call renderBusy because the
        // send button goes away with the form.
        m_busy = false;
        if (!failure.isEmpty()) {
            m_errore->setMessage(failure);
            renderBusy();
            co_return;
        }
        // A link in the reply means the server did not send the mail; the person was still
        // created, so the sheet shows the link instead of closing.
        if (invito.link) {
            mostraLink(*invito.link);
            co_return;
        }
        showAppSnack(self, QStringLiteral("Invito mandato a ") + email);
        // Closing with true makes the screen's apri() reload the users list.
        BottomSheet::closeWith(self, true);
    }

    // Builds the second face: explanation, selectable link text, Copia and Chiudi. Chiudi closes
    // with true, because the person already exists and the list needs reloading.
    void mostraLink(const QString &link)
    {
        auto *face = new QWidget(m_faces);
        face->setObjectName(QStringLiteral("invitaLink"));
        auto *column = new QVBoxLayout(face);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(10);
        auto *icon = new QLabel(face);
        setIconPixmap(icon, QStringLiteral("link"), accentOf(this), 36);
        column->addWidget(icon, 0, Qt::AlignHCenter);
        auto *title = admin::titoloFoglio(QStringLiteral("invitaLinkTitolo"), QStringLiteral("La mail non è configurata"), face);
        title->setAlignment(Qt::AlignCenter);
        column->addWidget(title);
        column->addWidget(centrato(QStringLiteral("invitaLinkSpiega"),
                                   QStringLiteral("La persona è stata creata lo stesso. Passale tu questo link: vale sette giorni e funziona "
                                                  "una volta sola."),
                                   face));
        auto *text = new QLabel(face);
        text->setObjectName(QStringLiteral("invitaLinkTesto"));
        testoInterlineato(text, link);
        text->setWordWrap(true);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        text->setAlignment(Qt::AlignCenter);
        text->setStyleSheet(fontSizeCss(12.5));
        column->addWidget(text);
        auto *row = new QHBoxLayout;
        row->setSpacing(10);
        m_copia = new QPushButton(QStringLiteral("Copia"), face);
        m_copia->setObjectName(QStringLiteral("invitaCopia"));
        m_copia->setProperty("variant", QStringLiteral("outlined"));
        m_copia->setIcon(materialIcon(QStringLiteral("content_copy"), accentOf(this), 20));
        m_copia->setMinimumHeight(44);
        m_copia->setCursor(Qt::PointingHandCursor);
        connect(m_copia, &QPushButton::clicked, this, [this, link] {
            // The text goes to the clipboard only if the platform provides one; the button still
            // switches to "Copiato" with a check icon.
            if (m_scope && m_scope->platform().clipboard)
                m_scope->platform().clipboard->setText(link);
            m_copia->setText(QStringLiteral("Copiato"));
            m_copia->setIcon(materialIcon(QStringLiteral("check"), accentOf(this), 20));
        });
        row->addWidget(m_copia, 1);
        auto *chiudi = new QPushButton(QStringLiteral("Chiudi"), face);
        chiudi->setObjectName(QStringLiteral("invitaChiudi"));
        chiudi->setProperty("variant", QStringLiteral("filled"));
        chiudi->setMinimumHeight(44);
        chiudi->setCursor(Qt::PointingHandCursor);
        connect(chiudi, &QPushButton::clicked, this, [this] { BottomSheet::closeWith(this, true); });
        row->addWidget(chiudi, 1);
        column->addLayout(row);
        // The form face leaves for good.
        m_form->hide();
        // Deletion is deferred, and m_form is cleared so resizeEvent and the close check stop
        // using the form and its children, m_manda included.
        m_form->deleteLater();
        m_form = nullptr;
        m_facesLayout->addWidget(face);
    }

    QPointer<StateScope> m_scope;
    QWidget *m_faces;
    QVBoxLayout *m_facesLayout;
    QWidget *m_form = nullptr;
    Campo m_nome;
    Campo m_email;
    QString m_ruolo = QStringLiteral("dipendente");
    QLabel *m_spiegaRuolo;
    RigaErrore *m_errore;
    QPushButton *m_manda;
    RotellaAttesa *m_spinner;
    QPushButton *m_copia = nullptr;
    bool m_busy = false;
};

// `ring`: the keyboard's focus ring, in a colour that stands out on `bg`. The button's own style
// sheet outranks the application's ring, so it draws its own.
QPushButton *fab(const QString &name, const QString &text, const QString &icon, const QColor &fg, const QColor &bg, const QColor &border,
                 const QColor &ring, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setIcon(materialIcon(icon, fg, 20));
    b->setIconSize(QSize(20, 20));
    b->setMinimumHeight(48);
    // Icon, gap, text and the style's padding: the frame sizes the overlay before polishing.
    b->setMinimumWidth(20 + 10 + b->fontMetrics().horizontalAdvance(text) + 2 * 18 + 12);
    b->setCursor(Qt::PointingHandCursor);
    // Each captured colour is resolved with in(c) against the ThemeColors the style sheet builder
    // is given.
    setThemeStyleSheet(b, [fg = ThemeTint(fg), bg = ThemeTint(bg), border = ThemeTint(border), ring = ThemeTint(ring)](const ThemeColors &c) {
        // The focusTastiera property switches the border to a 2px ring in the ring colour.
        return QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: 16px; padding: 0 18px;"
                              " font-weight: 600; } QPushButton[focusTastiera=\"true\"] { border: 2px solid %4; }")
            .arg(bg.in(c).name(), fg.in(c).name(), border.in(c).name(), ring.in(c).name());
    });
    return b;
}

} // namespace

// m_scroll is created without a parent; ContentScaffold::riempi places it in the screen.
AdminUsersScreen::AdminUsersScreen(QWidget *parent) : QWidget(parent), m_scroll(admin::scrollLista(QStringLiteral("usersLista"), nullptr))
{
    setObjectName(QStringLiteral("AdminUsersScreen"));

    // The FAB colours are read from the theme active when the screen is built.
    const ThemeColors &c = themeColors(isDarkContext(this));
    auto *fabs = new QWidget;
    fabs->setObjectName(QStringLiteral("usersPulsanti"));
    auto *stack = new QVBoxLayout(fabs);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(12);
    // "Invita" is filled with the accent colour and uses the text colour for its focus ring; "A
    // mano" below it sits on the surface colour with an accent ring.
    QPushButton *invita = fab(QStringLiteral("usersInvita"), QStringLiteral("Invita"), QStringLiteral("mail"), c.onAccent, c.accent, c.accent, c.text,
                              fabs);
    QPushButton *aMano = fab(QStringLiteral("usersAMano"), QStringLiteral("A mano"), QStringLiteral("person_add"), c.accent, c.surface, c.border,
                             c.accent, fabs);
    aMano->setToolTip(QStringLiteral("Aggiungi a mano, con una password da dirgli a voce"));
    // The guided tour's step on this page points at the invitation.
    invita->setProperty("tourKey", QStringLiteral("tour-invita"));
    stack->addWidget(invita, 0, Qt::AlignRight);
    stack->addWidget(aMano, 0, Qt::AlignRight);
    connect(invita, &QPushButton::clicked, this, [this] {
        // Until the screen is bound to a StateScope, both buttons do nothing.
        if (m_scope)
            spawn(apri(new InvitaPersona(*m_scope)));
    });
    connect(aMano, &QPushButton::clicked, this, [this] {
        if (m_scope)
            spawn(apri(new EnvUserEditor(*m_scope, std::nullopt)));
    });

    ScaffoldArgs args;
    args.title = QStringLiteral("Gestione utenti");
    args.backgroundIcon = QStringLiteral("group");
    args.floatingButton = fabs;
    ContentScaffold::riempi(this, m_scroll, args);

    // The desktop's pull to refresh; the error card offers none.
    connect(tastoAggiorna(this), &QShortcut::activated, this, [this] {
        // The reload is skipped while the users loader is in its error state.
        if (m_scope && !AdminLists::of(*m_scope).envUsers.hasError())
            AdminLists::of(*m_scope).envUsers.reload();
    });
    // Without a parent there is no StateScope above yet, so binding waits for event().
    if (parent)
        bind();
    // Rendering before binding passes a null loader to mostraLista.
    render();
}

AdminUsersScreen::~AdminUsersScreen() = default;

bool AdminUsersScreen::event(QEvent *event)
{
    // Binding is retried on each parent change or show until a StateScope is found; after that
    // m_scope is set and no more attempts are made.
    if (!m_scope && (event->type() == QEvent::ParentChange || event->type() == QEvent::Show))
        bind();
    return QWidget::event(event);
}

void AdminUsersScreen::bind()
{
    m_scope = findAbove<StateScope>(this);
    if (!m_scope)
        return;
    AdminLists &lists = AdminLists::of(*m_scope);
    // Both the users list and the signed-in user feed render(), because the signed-in user decides
    // which cards get an edit button.
    connect(&lists.envUsers, &StateHolder::changed, this, &AdminUsersScreen::render);
    connect(&m_scope->authController(), &StateHolder::changed, this, &AdminUsersScreen::render);
    // Binding loads the list with loadOnce; apri() forces a reload after a save.
    lists.envUsers.loadOnce();
    render();
}

void AdminUsersScreen::render()
{
    // Null while unbound, so mostraLista gets no loader to show.
    const Loader<QList<User>> *users = m_scope ? &AdminLists::of(*m_scope).envUsers : nullptr;
    const auto cards = [this](QVBoxLayout *column, QWidget *content, const QList<User> &list) {
        const auto &me = m_scope->authController().state().user;
        // With nobody signed in, myId is −1, so the self check below excludes no one as long as no
        // user has id −1.
        const qint64 myId = me ? me->id : -1;
        const QColor accent = accentOf(this);
        for (const User &user : list) {
            auto *titleRow = new QWidget;
            auto *row = new QHBoxLayout(titleRow);
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(8);
            // A user with no name is shown by their email.
            const QString shown = user.name.isEmpty() ? user.email : user.name;
            QLabel *title = admin::titoloScheda(shown, titleRow);
            // Its own width, as far as the row allows: ignored, the stretch after it took it all.
            title->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
            row->addWidget(title, 0);
            if (!user.isActive) {
                auto *badge = new StatusBadge(QStringLiteral("Disattivato"), mutedOf(this), true, {}, titleRow);
                badge->setObjectName(QStringLiteral("usersDisattivato"));
                row->addWidget(badge, 0);
            }
            row->addStretch(1);
            QList<QWidget *> trailing;
            // Only employees can be edited here, and never the signed-in user's own card.
            if (user.role == QLatin1String("dipendente") && user.id != myId) {
                QToolButton *modifica = admin::bottoneIcona(QStringLiteral("usersModifica"), QStringLiteral("edit"),
                                                            QStringLiteral("Modifica"), content);
                // The user is captured by value, so the editor holds its own copy, independent of
                // later re-renders of the list.
                connect(modifica, &QToolButton::clicked, this, [this, user] {
                    if (m_scope)
                        spawn(apri(new EnvUserEditor(*m_scope, user)));
                });
                trailing.append(modifica);
            }
            // The card's object name carries the user id (id 42 gives "persona_42"), and the
            // subtitle reads "email • role label".
            column->addWidget(admin::scheda(QStringLiteral("persona_%1").arg(user.id),
                                            admin::avatar(inizialeUtente(user), {}, accent, content), titleRow,
                                            user.email + QStringLiteral(" • ") + etichettaRuolo(user.role), trailing,
                                            content));
        }
    };
    admin::mostraLista(m_scroll, QStringLiteral("usersContenuto"), 140, users, QStringLiteral("usersErrore"), cards);
}

// The scope is copied before the await because the sheet can outlive this screen; only a true
// result from a scope that is still alive reloads the list, and a cancelled sheet changes nothing.
QCoro::Task<> AdminUsersScreen::apri(QWidget *sheet)
{
    QPointer<StateScope> scope(m_scope);
    const QVariant result = co_await BottomSheet::open(this, sheet);
    if (!result.toBool() || !scope)
        co_return;
    AdminLists::of(*scope).envUsers.reload();
}

} // namespace haccp
