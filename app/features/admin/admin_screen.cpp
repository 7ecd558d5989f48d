/*
 * Shows the administration screen: two tabs listing environments and users from the scope's
 * AdminLists, each entry on a card with its actions. A floating add button and the cards' edit
 * buttons open EnvEditor or UserEditor in a bottom sheet. When a sheet closes with true, the
 * matching list is reloaded. Binding to the StateScope is deferred until the widget sits under
 * one; until then both pages show a spinner. The login button on an environment card switches the
 * session's environment through the auth controller and reports the outcome in a snack.
 */
#include "features/admin/admin_screen.h"

#include "core/api/api_client.h"
#include "core/api/haccp_api.h"
#include "core/auth/auth_controller.h"
#include "core/router/window_lookup.h"
#include "core/state/state_scope.h"
#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "features/admin/admin_parts.h"
#include "widgets/app_icons.h"
#include "widgets/app_scaffold.h"
#include "widgets/barra_schede.h"
#include "widgets/app_snack.h"
#include "widgets/bottom_sheet.h"
#include "widgets/campo.h"
#include "widgets/fuoco.h"
#include "widgets/interruttore.h"
#include "widgets/menu_utente.h"
#include "widgets/rotella_attesa.h"
#include "widgets/tasto_aggiorna.h"

#include <QAbstractItemView>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace haccp {

namespace {

// The environment editor: a new environment without one.
class EnvEditor : public QWidget {
public:
    // With no environment the title reads "Nuovo ambiente" and every field starts empty, because
    // the defaults come from an empty Environment.
    EnvEditor(StateScope &scope, std::optional<Environment> env) : m_scope(&scope), m_env(std::move(env))
    {
        QVBoxLayout *column = admin::colonnaFoglio(this, QStringLiteral("envEditor"), QStringLiteral("envTitolo"),
                                                   m_env ? QStringLiteral("Modifica ambiente") : QStringLiteral("Nuovo ambiente"));
        // Builds a labelled field filled with the value, or empty when there is none.
        const auto field = [this](const QString &name, const QString &label, const std::optional<QString> &value) {
            const Campo c = campo(name, label, {}, this);
            c.edit->setText(value.value_or(QString()));
            return c;
        };
        const Environment e = m_env.value_or(Environment{});
        // The name is passed only when editing, so a new environment starts with an empty name.
        m_nome = field(QStringLiteral("envNome"), QStringLiteral("Nome *"), m_env ? std::optional(e.name) : std::nullopt);
        column->addWidget(m_nome.box);
        m_ragione = field(QStringLiteral("envRagione"), QStringLiteral("Ragione sociale"), e.ragioneSociale).edit;
        // The edit's parent widget is what the column holds, so the label travels with the field.
        column->addWidget(m_ragione->parentWidget());
        m_indirizzo = field(QStringLiteral("envIndirizzo"), QStringLiteral("Indirizzo"), e.indirizzo).edit;
        column->addWidget(m_indirizzo->parentWidget());
        // A width above zero fixes the cell and gives it no stretch; zero lets the cell take a
        // share of the rest. For example, Città stretches, while CAP keeps 90 px and Prov 70 px.
        const auto row = [column](std::initializer_list<std::pair<QWidget *, int>> cells) {
            auto *r = new QHBoxLayout;
            r->setSpacing(10);
            for (const auto &[w, width] : cells) {
                if (width > 0)
                    w->setFixedWidth(width);
                r->addWidget(w, width > 0 ? 0 : 1);
            }
            column->addLayout(r);
        };
        m_citta = field(QStringLiteral("envCitta"), QStringLiteral("Città"), e.citta).edit;
        m_cap = field(QStringLiteral("envCap"), QStringLiteral("CAP"), e.cap).edit;
        m_prov = field(QStringLiteral("envProv"), QStringLiteral("Prov"), e.provincia).edit;
        row({{m_citta->parentWidget(), 0}, {m_cap->parentWidget(), 90}, {m_prov->parentWidget(), 70}});
        m_piva = field(QStringLiteral("envPiva"), QStringLiteral("P.IVA"), e.partitaIva).edit;
        m_cf = field(QStringLiteral("envCf"), QStringLiteral("Cod. Fiscale"), e.codiceFiscale).edit;
        row({{m_piva->parentWidget(), 0}, {m_cf->parentWidget(), 0}});
        m_tel = field(QStringLiteral("envTel"), QStringLiteral("Telefono"), e.telefono).edit;
        m_email = field(QStringLiteral("envEmail"), QStringLiteral("Email"), e.email).edit;
        m_email->setInputMethodHints(Qt::ImhEmailCharactersOnly);
        row({{m_tel->parentWidget(), 0}, {m_email->parentWidget(), 0}});
        m_pec = field(QStringLiteral("envPec"), QStringLiteral("PEC"), e.pec).edit;
        m_sdi = field(QStringLiteral("envSdi"), QStringLiteral("SDI"), e.sdi).edit;
        row({{m_pec->parentWidget(), 0}, {m_sdi->parentWidget(), 120}});

        // The footer widgets are named envErrore and envSalva.
        m_piede = admin::piedeFoglio(column, QStringLiteral("env"), this);
        connect(m_piede.salva, &QPushButton::clicked, this, [this] { spawn(save()); });
        admin::chiediSeModificato(this, m_piede.salva);
    }

private:
    // Reads every field, requires only a name, then lets salvaFoglio send it and close the sheet
    // on success.
    QCoro::Task<> save()
    {
        // A second click while a save is running, or a scope already destroyed, does nothing.
        if (m_piede.salva->isBusy() || !m_scope)
            co_return;
        HaccpApi::EnvironmentFields f;
        f.name = m_nome.edit->text();
        f.ragioneSociale = m_ragione->text();
        f.indirizzo = m_indirizzo->text();
        f.citta = m_citta->text();
        f.cap = m_cap->text();
        f.provincia = m_prov->text();
        f.partitaIva = m_piva->text();
        f.codiceFiscale = m_cf->text();
        f.telefono = m_tel->text();
        f.email = m_email->text();
        f.pec = m_pec->text();
        f.sdi = m_sdi->text();
        // A name made of spaces counts as missing; the other fields are sent as typed, trimmed or
        // not.
        const bool noName = f.name.trimmed().isEmpty();
        setFieldError(m_nome, noName ? QStringLiteral("Serve il nome") : QString());
        // The footer's failure line from an earlier attempt is cleared before validating again.
        m_piede.errore->setMessage({});
        if (noName)
            co_return;
        const auto api = m_scope->haccpApi();
        const std::optional<qint64> id = m_env ? std::optional<qint64>(m_env->id) : std::nullopt;
        // The fields and the id are captured by value, because the request outlives this frame's
        // locals. An id picks update, and no id picks create; an empty answer tells
        // esitoSalvataggio to close the sheet.
        std::function<QCoro::Task<QString>()> richiesta = [api, id, f]() -> QCoro::Task<QString> {
            if (id)
                co_await api->updateEnvironment(*id, f);
            else
                co_await api->createEnvironment(f);
            co_return QString();
        };
        co_await admin::salvaFoglio(this, m_piede, std::move(richiesta));
    }

    QPointer<StateScope> m_scope;
    std::optional<Environment> m_env;
    Campo m_nome;
    QLineEdit *m_ragione;
    QLineEdit *m_indirizzo;
    QLineEdit *m_citta;
    QLineEdit *m_cap;
    QLineEdit *m_prov;
    QLineEdit *m_piva;
    QLineEdit *m_cf;
    QLineEdit *m_tel;
    QLineEdit *m_email;
    QLineEdit *m_pec;
    QLineEdit *m_sdi;
    admin::PiedeFoglio m_piede;
};

// The user editor of any environment: a new user without one.
class UserEditor : public QWidget {
public:
    // m_envId is set only when the user's environment is among the given list, so the combo never
    // gets an id it cannot show; otherwise "Nessun ambiente" is selected.
    UserEditor(StateScope &scope, std::optional<User> user, QList<Environment> envs)
        : m_scope(&scope), m_user(std::move(user)), m_envs(std::move(envs))
    {
        if (m_user) {
            m_role = m_user->role;
            for (const Environment &e : std::as_const(m_envs)) {
                if (m_user->environmentId == e.id)
                    m_envId = e.id;
            }
        }
        QVBoxLayout *column = admin::colonnaFoglio(this, QStringLiteral("userEditor"), QStringLiteral("utenteTitolo"),
                                                   m_user ? QStringLiteral("Modifica utente") : QStringLiteral("Nuovo utente"));
        m_campi = admin::campiPersona(column, QStringLiteral("utente"), QString(), this);
        // The password field's label is looked up by name inside its box, so renderPasswordLabel
        // can change its wording later.
        m_passwordLabel = m_campi.password.box->findChild<QLabel *>(QStringLiteral("utentePasswordEtichetta"));
        if (m_user) {
            m_campi.nome->setText(m_user->name);
            m_campi.email.edit->setText(m_user->email);
        } else {
            // Generating a password and mailing the access data are offered only for a new user,
            // so m_mail stays null while editing.
            QAction *genera = m_campi.password.edit->addAction(materialIcon(QStringLiteral("auto_fix_high"), accentOf(this)),
                                                         QLineEdit::TrailingPosition);
            genera->setObjectName(QStringLiteral("utenteGenera"));
            genera->setToolTip(QStringLiteral("Genera una password"));
            genera->setText(QStringLiteral("Genera una password"));
            connect(genera, &QAction::triggered, this, [this] {
                // Shown in the clear: nobody has typed it, and someone must read it to pass it on.
                m_campi.password.edit->setEchoMode(QLineEdit::Normal);
                m_campi.password.edit->setText(AdminScreen::generaPassword());
            });
            // Switched on by default; toggling it changes the label between a temporary password
            // and a plain one.
            m_mail = new Interruttore(QStringLiteral("Manda i dati di accesso per email"), this);
            m_mail->setObjectName(QStringLiteral("utenteMandaMail"));
            m_mail->setChecked(true);
            connect(m_mail, &QCheckBox::toggled, this, [this] { renderPasswordLabel(); });
            column->addWidget(m_mail);
            auto *sub = new QLabel(QStringLiteral("La password arriva come provvisoria: al primo accesso va cambiata."), this);
            sub->setObjectName(QStringLiteral("utenteMandaMailNota"));
            sub->setProperty("role", QStringLiteral("muted"));
            sub->setWordWrap(true);
            sub->setStyleSheet(QStringLiteral("font-size: 12px;"));
            column->addWidget(sub);
        }
        renderPasswordLabel();

        auto *ruoloLabel = new QLabel(QStringLiteral("Ruolo"), this);
        ruoloLabel->setProperty("role", QStringLiteral("muted"));
        ruoloLabel->setProperty("fieldLabel", true);
        column->addWidget(ruoloLabel);
        m_ruolo = new QComboBox(this);
        rotellaSoloConFuoco(m_ruolo);
        m_ruolo->setObjectName(QStringLiteral("utenteRuolo"));
        m_ruolo->addItem(QStringLiteral("Dipendente"), QStringLiteral("dipendente"));
        m_ruolo->addItem(QStringLiteral("Titolare"), QStringLiteral("manager"));
        // A role other than the two listed leaves no item selected, and m_role keeps the stored
        // role until the user picks one.
        m_ruolo->setCurrentIndex(m_ruolo->findData(m_role));
        // Activated fires only on a user's choice, so m_role follows what is picked, not changes
        // made from code.
        connect(m_ruolo, &QComboBox::activated, this, [this](int index) { m_role = m_ruolo->itemData(index).toString(); });
        column->addWidget(m_ruolo);

        auto *ambienteLabel = new QLabel(QStringLiteral("Ambiente"), this);
        ambienteLabel->setProperty("role", QStringLiteral("muted"));
        ambienteLabel->setProperty("fieldLabel", true);
        column->addWidget(ambienteLabel);
        m_ambiente = new QComboBox(this);
        rotellaSoloConFuoco(m_ambiente);
        m_ambiente->setObjectName(QStringLiteral("utenteAmbiente"));
        // Sized by the sheet, not by the longest name, which the combo cuts with an ellipsis.
        m_ambiente->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        m_ambiente->setMinimumContentsLength(12);
        m_ambiente->view()->setTextElideMode(Qt::ElideRight);
        // The first item carries no data, which is how "no environment" is told apart from a real
        // id.
        m_ambiente->addItem(QStringLiteral("Nessun ambiente"));
        for (const Environment &e : std::as_const(m_envs))
            m_ambiente->addItem(e.name, e.id);
        m_ambiente->setCurrentIndex(m_envId ? m_ambiente->findData(*m_envId) : 0);
        connect(m_ambiente, &QComboBox::activated, this, [this](int index) {
            const QVariant id = m_ambiente->itemData(index);
            // For example, picking "Nessun ambiente" gives an invalid QVariant and so an empty id,
            // while any other item gives its environment id.
            m_envId = id.isValid() ? std::optional<qint64>(id.toLongLong()) : std::nullopt;
        });
        column->addWidget(m_ambiente);

        m_piede = admin::piedeFoglio(column, QStringLiteral("utente"), this);
        connect(m_piede.salva, &QPushButton::clicked, this, [this] { spawn(save()); });
        admin::chiediSeModificato(this, m_piede.salva);
    }

private:
    // Editing an existing user always shows the optional wording; m_mail is read only for a new
    // user, the one case where it exists.
    void renderPasswordLabel()
    {
        QString label = QStringLiteral("Nuova password (opzionale)");
        if (!m_user)
            label = m_mail->isChecked() ? QStringLiteral("Password provvisoria *") : QStringLiteral("Password *");
        m_passwordLabel->setText(label);
    }

    // A password is required only for a new user; when editing, an empty password is sent as
    // typed.
    QCoro::Task<> save()
    {
        if (m_piede.salva->isBusy() || !m_scope)
            co_return;
        const bool valid = admin::validaPersona(m_campi, !m_user, QStringLiteral("Serve una password per il nuovo utente"));
        m_piede.errore->setMessage({});
        if (!valid)
            co_return;
        HaccpApi::UserFields f;
        f.name = m_campi.nome->text();
        f.email = m_campi.email.edit->text();
        f.password = m_campi.password.edit->text();
        f.role = m_role;
        f.environmentId = m_envId;
        // The short-circuit keeps m_mail, which is null while editing, from being read.
        f.mandaCredenziali = !m_user && m_mail->isChecked();
        const auto api = m_scope->haccpApi();
        const std::optional<qint64> id = m_user ? std::optional<qint64>(m_user->id) : std::nullopt;
        std::function<QCoro::Task<QString>()> richiesta = [api, id, f]() -> QCoro::Task<QString> {
            if (id) {
                co_await api->updateUser(*id, f);
                co_return QString();
            }
            const HaccpApi::UtenteCreato created = co_await api->creaUtente(f);
            // A non-empty answer keeps the sheet open with this sentence as its error line even
            // though the user was created, as esitoSalvataggio does for any notice.
            if (created.mailPartita == false)
                co_return QStringLiteral("Utente creato, ma la mail con i dati di accesso non è partita: passagli tu la password. "
                                         "Al primo accesso gli verrà chiesto di cambiarla.");
            co_return QString();
        };
        co_await admin::salvaFoglio(this, m_piede, std::move(richiesta));
    }

    QPointer<StateScope> m_scope;
    std::optional<User> m_user;
    QList<Environment> m_envs;
    QString m_role = QStringLiteral("dipendente");
    std::optional<qint64> m_envId;
    admin::CampiPersona m_campi;
    QLabel *m_passwordLabel;
    QCheckBox *m_mail = nullptr;
    QComboBox *m_ruolo;
    QComboBox *m_ambiente;
    admin::PiedeFoglio m_piede;
};

} // namespace

// Three groups of four characters drawn from kAlfabeto and joined by hyphens, so every password is
// 14 characters long, such as "abcd-efgh-ijkm".
QString AdminScreen::generaPassword()
{
    QRandomGenerator *random = QRandomGenerator::system();
    QStringList groups;
    for (int g = 0; g < 3; ++g) {
        QString group;
        for (int i = 0; i < 4; ++i)
            group.append(kAlfabeto.at(int(random->bounded(quint32(kAlfabeto.size())))));
        groups.append(group);
    }
    return groups.join(u'-');
}

// Tab order and page order must match: index 0 is the environments page and index 1 the users
// page, which the tab signal, the FAB and reloadCurrent all rely on.
AdminScreen::AdminScreen(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("AdminScreen"));
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_tabs = new BarraSchede(body);
    m_tabs->setObjectName(QStringLiteral("adminTabs"));
    m_tabs->setExpanding(true);
    m_tabs->setDrawBase(false);
    m_tabs->addTab(materialIcon(QStringLiteral("apartment"), accentOf(this), 20), QStringLiteral("Ambienti"));
    m_tabs->addTab(materialIcon(QStringLiteral("group"), accentOf(this), 20), QStringLiteral("Utenti"));
    m_tabs->setStyleSheet(QStringLiteral("QTabBar::tab { padding: 12px 16px; color: palette(midlight); background: transparent; border: none;"
                                         " border-bottom: 1px solid palette(mid); font-weight: 600; }"
                                         "QTabBar::tab:selected { color: palette(highlight); border-bottom: 3px solid palette(highlight); }"));
    column->addWidget(m_tabs);
    m_pages = new QStackedWidget(body);
    m_envsScroll = admin::scrollLista(QStringLiteral("adminAmbienti"), m_pages);
    m_usersScroll = admin::scrollLista(QStringLiteral("adminUtenti"), m_pages);
    m_pages->addWidget(m_envsScroll);
    m_pages->addWidget(m_usersScroll);
    column->addWidget(m_pages, 1);
    // Switching tabs also updates the FAB tooltip, which names what it creates.
    connect(m_tabs, &QTabBar::currentChanged, this, [this](int index) {
        m_pages->setCurrentIndex(index);
        renderFab();
    });

    m_fab = new QPushButton;
    m_fab->setObjectName(QStringLiteral("adminAggiungi"));
    m_fab->setFixedSize(56, 56);
    m_fab->setIcon(materialIcon(QStringLiteral("add"), themeColors(isDarkContext(this)).onAccent, 26));
    m_fab->setIconSize(QSize(26, 26));
    m_fab->setCursor(Qt::PointingHandCursor);
    m_fab->setStyleSheet(QStringLiteral("QPushButton { background: palette(highlight); border-radius: 16px; border: none; }"));
    // The FAB opens an empty editor for the current tab; nullptr means a new item.
    connect(m_fab, &QPushButton::clicked, this, [this] {
        if (m_tabs->currentIndex() == 0)
            spawn(apriEnvEditor(nullptr));
        else
            spawn(apriUserEditor(nullptr));
    });

    ScaffoldArgs args;
    args.title = QStringLiteral("Ambienti & Utenti");
    args.backgroundIcon = QStringLiteral("admin_panel_settings");
    args.floatingButton = m_fab;
    ContentScaffold::riempi(this, body, args);

    connect(tastoAggiorna(this), &QShortcut::activated, this, &AdminScreen::reloadCurrent);
    renderFab();
    // Binding here needs a parent; without one, event() binds it later.
    if (parent)
        bind();
    // Rendered even when unbound: without a scope, both lists get a null loader and show the
    // spinner.
    renderEnvs();
    renderUsers();
}

AdminScreen::~AdminScreen() = default;

int AdminScreen::currentTab() const
{
    return m_tabs->currentIndex();
}

bool AdminScreen::event(QEvent *event)
{
    // A parent change or the first show is retried only while still unbound, so once bound the
    // screen keeps that scope.
    if (!m_scope && (event->type() == QEvent::ParentChange || event->type() == QEvent::Show))
        bind();
    return QWidget::event(event);
}

// Finds the nearest StateScope among the ancestors. If there is none, m_scope stays null and a
// later event tries again.
void AdminScreen::bind()
{
    m_scope = findAbove<StateScope>(this);
    if (!m_scope)
        return;
    // The lists are shared with other users of the same scope, so a change made elsewhere also
    // repaints this screen.
    AdminLists &lists = AdminLists::of(*m_scope);
    connect(&lists.envs, &StateHolder::changed, this, [this] {
        renderEnvs();
        // The users' subtitles do not use it, but the editor gets the list.
    });
    connect(&lists.users, &StateHolder::changed, this, &AdminScreen::renderUsers);
    // Loading is started only here, on the first bind, so an unbound screen fetches nothing.
    lists.envs.loadOnce();
    lists.users.loadOnce();
    renderEnvs();
    renderUsers();
}

// Reloads only the list of the visible tab.
void AdminScreen::reloadCurrent()
{
    if (!m_scope)
        return;
    AdminLists &lists = AdminLists::of(*m_scope);
    // The error card offers no pull.
    if (m_tabs->currentIndex() == 0) {
        // A list in error is not reloaded from here.
        if (!lists.envs.hasError())
            lists.envs.reload();
    } else if (!lists.users.hasError()) {
        lists.users.reload();
    }
}

void AdminScreen::renderFab()
{
    m_fab->setToolTip(m_tabs->currentIndex() == 0 ? QStringLiteral("Nuovo ambiente") : QStringLiteral("Nuovo utente"));
    m_fab->setAccessibleName(m_fab->toolTip());
}

// Rebuilds the whole environments page from the loader's current state every time it changes.
void AdminScreen::renderEnvs()
{
    const Loader<QList<Environment>> *envs = m_scope ? &AdminLists::of(*m_scope).envs : nullptr;
    const auto cards = [this](QVBoxLayout *column, QWidget *content, const QList<Environment> &list) {
        for (const Environment &env : list) {
            // Active environments get the success colour, and inactive ones the muted colour plus
            // " • Disattivato" after the slug.
            const QColor color = env.isActive ? successOf(this) : mutedOf(this);
            QLabel *title = admin::titoloScheda(env.name);
            QToolButton *entraBtn = admin::bottoneIcona(QStringLiteral("ambienteEntra"), QStringLiteral("login"),
                                                        QStringLiteral("Entra in questo ambiente"), content);
            QToolButton *modifica = admin::bottoneIcona(QStringLiteral("ambienteModifica"), QStringLiteral("edit"),
                                                        QStringLiteral("Modifica"), content);
            connect(entraBtn, &QToolButton::clicked, this,
                    [this, id = env.id, name = env.name] { spawn(this->entra(id, name)); });
            // The lambda keeps its own copy of the environment; the editor copies it from the
            // pointer before its first suspension.
            connect(modifica, &QToolButton::clicked, this, [this, env] { spawn(apriEnvEditor(&env)); });
            // Each card gets its own object name from the id, so its style selector matches that
            // card alone.
            column->addWidget(admin::scheda(QStringLiteral("ambiente_%1").arg(env.id),
                                            admin::avatar({}, QStringLiteral("apartment"), color, content), title,
                                            env.slug + (env.isActive ? QString() : QStringLiteral(" • Disattivato")),
                                            {entraBtn, modifica}, content));
        }
    };
    // The 88 px bottom margin leaves room for the 56 px floating button, so the last card is not
    // hidden under it.
    admin::mostraLista(m_envsScroll, QStringLiteral("adminAmbientiContenuto"), 88, envs, QStringLiteral("adminAmbientiErrore"), cards);
}

// Titles fall back to the e-mail when the name is empty; the subtitle is the e-mail, the
// environment when named, and the role label.
void AdminScreen::renderUsers()
{
    const Loader<QList<User>> *users = m_scope ? &AdminLists::of(*m_scope).users : nullptr;
    const auto cards = [this](QVBoxLayout *column, QWidget *content, const QList<User> &list) {
        const QColor accent = accentOf(this);
        for (const User &user : list) {
            QLabel *title = admin::titoloScheda(user.name.isEmpty() ? user.email : user.name);
            QString subtitle = user.email;
            if (user.environmentName && !user.environmentName->isEmpty())
                subtitle += QStringLiteral(" • ") + *user.environmentName;
            subtitle += QStringLiteral(" • ") + etichettaRuolo(user.role);
            QList<QWidget *> trailing;
            // Super-admins are listed without an edit button, so this screen cannot open their
            // editor.
            if (!user.isSuperAdmin()) {
                QToolButton *modifica = admin::bottoneIcona(QStringLiteral("utenteModifica"), QStringLiteral("edit"),
                                                            QStringLiteral("Modifica"), content);
                connect(modifica, &QToolButton::clicked, this, [this, user] { spawn(apriUserEditor(&user)); });
                trailing.append(modifica);
            }
            column->addWidget(admin::scheda(QStringLiteral("utente_%1").arg(user.id),
                                            admin::avatar(inizialeUtente(user), {}, accent, content), title, subtitle,
                                            trailing, content));
        }
    };
    admin::mostraLista(m_usersScroll, QStringLiteral("adminUtentiContenuto"), 88, users, QStringLiteral("adminUtentiErrore"), cards);
}

// Opens the editor sheet and, if it closed with true as esitoSalvataggio does after a save,
// reloads the environments.
QCoro::Task<> AdminScreen::apriEnvEditor(const Environment *env)
{
    if (!m_scope)
        co_return;
    QPointer<AdminScreen> self(this);
    QPointer<StateScope> scope(m_scope);
    std::optional<Environment> which;
    // The environment is copied before the await, because the pointer's target may not outlive it.
    if (env)
        which = *env;
    // The scope is checked after the sheet closes, since it may have been destroyed in the
    // meantime; the reload goes through the scope, not through this screen.
    const QVariant result = co_await BottomSheet::open(this, new EnvEditor(*m_scope, which));
    if (!result.toBool() || !scope)
        co_return;
    AdminLists::of(*scope).envs.reload();
}

QCoro::Task<> AdminScreen::apriUserEditor(const User *user)
{
    if (!m_scope)
        co_return;
    QPointer<AdminScreen> self(this);
    QPointer<StateScope> scope(m_scope);
    std::optional<User> which;
    if (user)
        which = *user;
    AdminLists &lists = AdminLists::of(*m_scope);
    // The editor receives the environments as loaded right now; if they are not loaded yet, it
    // offers only "Nessun ambiente".
    const QList<Environment> envs = lists.envs.data().value_or(QList<Environment>{});
    const QVariant result = co_await BottomSheet::open(this, new UserEditor(*m_scope, which, envs));
    if (!result.toBool() || !scope)
        co_return;
    AdminLists::of(*scope).users.reload();
}

// The name is taken by value so it is still valid for the snack after the await.
QCoro::Task<> AdminScreen::entra(qint64 id, QString name)
{
    if (!m_scope)
        co_return;
    QPointer<AdminScreen> self(this);
    QPointer<StateScope> scope(m_scope);
    try {
        co_await scope->authController().selectEnvironment(id);
    } catch (...) {
        // An error snack is shown only while the screen still exists.
        if (self)
            showAppSnack(self, ApiClient::errMessage(std::current_exception()), SnackOptions::errore());
        co_return;
    }
    // The success snack is skipped when the screen is gone or no longer visible, for example after
    // the environment switch moved away from it.
    if (self && self->isVisible())
        showAppSnack(self, QStringLiteral("Ambiente corrente: ") + name);
}

} // namespace haccp
