/*
 * Lists the active environments a platform administrator can enter and enters the chosen one. A
 * Loader fetches the list, and its changed signal rebuilds the rows through renderList; render
 * updates the greeting, the error line and "Esci", then rebuilds the list too. entra asks the auth
 * controller to select an environment. While that call runs, m_entering disables every row and
 * "Esci", puts a spinner on the chosen row and holds back reloads. m_cards, m_focusRow and a
 * per-row event filter keep focus and arrow-key navigation across each rebuild.
 */
#include "features/auth/scegli_ambiente_screen.h"

#include "core/api/haccp_api.h"
#include "core/auth/auth_controller.h"
#include "core/auth/auth_storage.h"
#include "core/router/window_lookup.h"
#include "core/state/state_scope.h"
#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "features/auth/account_parts.h"
#include "features/auth/primo_nome.h"
#include "widgets/app_icons.h"
#include "widgets/brand_wordmark.h"
#include "widgets/etichetta_troncata.h"
#include "widgets/pagina_centrata.h"
#include "widgets/rotella.h"

#include <QEvent>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace haccp {

namespace {

// One environment to tap: shop icon, name, the "last entered" line, then a chevron or a spinner.
QPushButton *cartaAmbiente(const Environment &env, bool ultimo, bool entering, QWidget *parent)
{
    // Each row is a push button, so clicking, focus and the card rules of the style sheet come
    // from QPushButton; its object name carries the environment id.
    auto *card = new QPushButton(parent);
    card->setObjectName(QStringLiteral("ambiente_%1").arg(env.id));
    card->setProperty("ambienteCard", true);
    card->setCursor(Qt::PointingHandCursor);
    // The row with the extra "last entered" line needs the taller minimum, 68 against 58.
    card->setMinimumHeight(ultimo ? 68 : 58);
    card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(16, 8, 14, 8);
    row->setSpacing(14);
    auto *icon = new QLabel(card);
    setIconPixmap(icon, QStringLiteral("storefront"), accentOf(parent), 26);
    // The children let mouse events through, so a click anywhere on the row reaches the button.
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(icon);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    // At most two lines: a long name never widens the card past its window.
    auto *name = new EtichettaTroncata(env.name, 2, card);
    name->setObjectName(QStringLiteral("ambienteNome"));
    name->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addWidget(name);
    if (ultimo) {
        auto *last = new QLabel(QStringLiteral("L'ultimo in cui sei entrato"), card);
        last->setObjectName(QStringLiteral("ambienteUltimo"));
        last->setProperty("role", QStringLiteral("muted"));
        last->setAttribute(Qt::WA_TransparentForMouseEvents);
        texts->addWidget(last);
    }
    row->addLayout(texts, 1);
    // The row being entered shows a running spinner in place of the chevron.
    if (entering) {
        auto *spinner = new Rotella(20, {}, card);
        spinner->setObjectName(QStringLiteral("ambienteSpinner"));
        spinner->setRunning(true);
        row->addWidget(spinner);
    } else {
        auto *chevron = new QLabel(card);
        chevron->setObjectName(QStringLiteral("ambienteChevron"));
        setIconPixmap(chevron, QStringLiteral("chevron_right"), mutedOf(parent), 22);
        chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(chevron);
    }
    return card;
}

} // namespace

ScegliAmbienteScreen::ScegliAmbienteScreen(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ScegliAmbienteScreen"));
    restyle();
    auto *body = new QWidget;
    centraInPagina(this, body, kMaxWidth);

    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_title = account::testataCentrata(column, QStringLiteral("saTitolo"), body);
    column->addSpacing(4);
    column->addWidget(account::rigaMuta(QStringLiteral("saDomanda"), QStringLiteral("In quale ambiente entri?"), body));
    column->addSpacing(20);

    m_listBox = new QWidget(body);
    m_listBox->setObjectName(QStringLiteral("saElenco"));
    m_list = new QVBoxLayout(m_listBox);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(10);
    column->addWidget(m_listBox);
    column->addSpacing(12);

    m_error = account::etichettaErrore(QStringLiteral("saErrore"), body);
    m_error->setAlignment(Qt::AlignCenter);
    column->addWidget(m_error);
    column->addSpacing(8);

    m_esci = account::bottonePiatto(QStringLiteral("saEsci"), QStringLiteral("Esci"), body);
    m_esci->setProperty("role", QStringLiteral("muted"));
    connect(m_esci, &QPushButton::clicked, this, [this] {
        if (m_scope && !m_entering)
            spawn(m_scope->authController().logout());
    });
    column->addWidget(m_esci, 0, Qt::AlignHCenter);

    connect(&m_ambienti, &StateHolder::changed, this, &ScegliAmbienteScreen::renderList);

    if (parent)
        bind();
    render();
}

ScegliAmbienteScreen::~ScegliAmbienteScreen() = default;

void ScegliAmbienteScreen::restyle()
{
    // Setting the style sheet changes the palette again: only a change of theme restyles.
    const bool dark = isDarkContext(this);
    // m_styledDark starts empty, so the first call always styles; later calls return early unless
    // dark mode actually changed.
    if (m_styledDark && *m_styledDark == dark)
        return;
    m_styledDark = dark;
    const ThemeColors &c = themeColors(dark);
    // %1 to %4 are the theme's surface, border, accent and muted colours.
    setStyleSheet(QStringLiteral("QLabel#saTitolo { font-size: 22px; font-weight: 700; }"
                                 "QLabel#ambienteNome { font-weight: 700; font-size: 15px; }"
                                 "QLabel#ambienteUltimo { font-size: 12px; }"
                                 "QPushButton[ambienteCard=\"true\"] { text-align: left; border-radius: 12px; background: %1;"
                                 " border: 1px solid %2; padding: 0; }"
                                 "QPushButton[ambienteCard=\"true\"]:hover { border-color: %3; }"
                                 "QPushButton[ambienteCard=\"true\"]:focus { outline: none; border: 2px solid %3; }"
                                 "QPushButton[ambienteCard=\"true\"]:disabled { background: %1; }"
                                 "QPushButton#saEsci { color: %4; }"
                                 "QPushButton#saEsci:focus { outline: none; border: 2px solid %3; }")
                      .arg(c.surface.name(), c.border.name(), c.accent.name(), c.muted.name()));
}

bool ScegliAmbienteScreen::event(QEvent *event)
{
    // Row icons are pixmaps painted in the accent and muted colours when the rows are made, so the
    // rows are rebuilt only when the theme really changed, not on every palette event.
    if (event->type() == QEvent::PaletteChange) {
        const auto before = m_styledDark;
        restyle();
        if (before != m_styledDark)
            renderList();
    }
    if (!m_scope && (event->type() == QEvent::ParentChange || event->type() == QEvent::Show))
        bind();
    // Shown with its rows already there: the keyboard starts on them.
    if (event->type() == QEvent::Show) {
        // Deferred to the event loop so it runs after showing has finished; the first row takes
        // focus only when nothing inside this screen holds it already.
        QTimer::singleShot(0, this, [this] {
            QWidget *focus = window()->focusWidget();
            if (!m_cards.isEmpty() && !(focus && isAncestorOf(focus)) && m_cards.constFirst())
                m_cards.constFirst()->setFocus(Qt::OtherFocusReason);
        });
    }
    return QWidget::event(event);
}

bool ScegliAmbienteScreen::eventFilter(QObject *watched, QEvent *event)
{
    // Only key presses on rows currently in m_cards are handled; any other event or object gets
    // the default treatment.
    auto *card = qobject_cast<QPushButton *>(watched);
    if (!card || event->type() != QEvent::KeyPress || !m_cards.contains(QPointer<QPushButton>(card)))
        return QWidget::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent *>(event)->key();
    // Return and Enter click the focused row.
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        card->click();
        return true;
    }
    // Down or Right moves one row forward, Up or Left one row back; any other key passes on.
    const int step = key == Qt::Key_Down || key == Qt::Key_Right ? 1 : key == Qt::Key_Up || key == Qt::Key_Left ? -1 : 0;
    if (step == 0)
        return QWidget::eventFilter(watched, event);
    // The move is clamped at both ends: with three rows, Up on the first stays on the first and
    // Down on the third stays on the third. The key is consumed either way.
    const qsizetype next = std::clamp<qsizetype>(m_cards.indexOf(QPointer<QPushButton>(card)) + step, 0, m_cards.size() - 1);
    m_cards[next]->setFocus(Qt::TabFocusReason);
    return true;
}

void ScegliAmbienteScreen::bind()
{
    // Until a scope is found the loader has no fetch, and bind is tried again on the next parent
    // change or show.
    m_scope = findAbove<StateScope>(this);
    if (!m_scope)
        return;
    QPointer<StateScope> scope(m_scope);
    // The fetch holds its own guarded scope pointer, so a fetch that runs after the scope is gone
    // throws AppError instead of dereferencing null.
    m_ambienti.setFetch([scope]() -> QCoro::Task<QList<Environment>> {
        if (!scope)
            throw AppError(QStringLiteral("Applicazione non pronta"));
        const auto api = scope->haccpApi();
        const QList<Environment> all = co_await api->listEnvironments();
        QList<Environment> active;
        // Inactive environments are dropped here, so an empty list in renderList means no active
        // one is left after this filter.
        for (const Environment &env : all) {
            if (env.isActive)
                active.append(env);
        }
        co_return active;
    });
    // The greeting follows the signed-in user held in the controller's state.
    connect(&m_scope->authController(), &StateHolder::changed, this, &ScegliAmbienteScreen::render);
    // A new session brings a new facade: the list is asked again, by a platform administrator only
    // (signed out there is nothing to ask).
    connect(m_scope, &StateScope::haccpApiChanged, this, [this] {
        // The session started by entering an environment from here leaves this screen: its list
        // is not shown again.
        const auto user = m_scope->utenteSessione();
        if (user && user->isSuperAdmin() && !m_entering)
            m_ambienti.reload();
    });
    // First load, then a render for the greeting and the list.
    m_ambienti.reload();
    render();
}

void ScegliAmbienteScreen::render()
{
    // Without a scope, a user or a first name, the title is a plain "Ciao".
    const auto &user = m_scope ? m_scope->authController().state().user : std::nullopt;
    const QString nome = user ? primoNome(user->name) : QString();
    m_title->setText(nome.isEmpty() ? QStringLiteral("Ciao") : QStringLiteral("Ciao ") + nome);
    m_error->setText(m_errorText.value_or(QString()));
    // The error line is hidden when there is no message, so no empty line is left.
    m_error->setVisible(m_errorText.has_value());
    m_esci->setEnabled(!m_entering);
    renderList();
}

void ScegliAmbienteScreen::renderList()
{
    // The rows are built anew: the keyboard focus stays on the same row, or comes to the list
    // when it was nowhere else on the screen ("Esci", "Riprova" keep it).
    // A focused row that goes would hand the focus on to the next one, down to "Esci": the list
    // itself holds it meanwhile (also while it loads or a row is being entered).
    QWidget *focus = window()->focusWidget();
    // A focused row is remembered by index, and focus parks on the list box so deleting that row
    // does not push focus along the chain.
    for (qsizetype i = 0; i < m_cards.size(); ++i) {
        if (m_cards[i] == focus) {
            m_focusRow = i;
            m_listBox->setFocus(Qt::OtherFocusReason);
            focus = m_listBox;
        }
    }
    // Focus on another widget of this screen, such as "Esci" or "Riprova", is left alone. Focus
    // outside the screen or on the list box does not count as elsewhere, so a row will take it.
    const bool focusElsewhere = focus && focus != m_listBox && isAncestorOf(focus);
    m_cards.clear();
    // Old widgets are hidden now and deleted later, so a widget whose own signal led to this
    // rebuild is not destroyed under that signal.
    while (QLayoutItem *item = m_list->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    // While loading, or before any result, only a spinner shows; an error takes precedence over
    // any data.
    if (m_ambienti.isLoading() || (!m_ambienti.hasData() && !m_ambienti.hasError())) {
        auto *spinner = new Rotella(28, {}, m_listBox);
        spinner->setObjectName(QStringLiteral("saCaricamento"));
        spinner->setRunning(true);
        m_list->addWidget(spinner, 0, Qt::AlignHCenter);
        return;
    }
    if (m_ambienti.hasError()) {
        auto *text = new QLabel(QStringLiteral("Non riesco a leggere gli ambienti."), m_listBox);
        text->setObjectName(QStringLiteral("saErroreElenco"));
        text->setProperty("role", QStringLiteral("danger"));
        text->setAlignment(Qt::AlignCenter);
        m_list->addWidget(text);
        auto *riprova = new QPushButton(QStringLiteral("Riprova"), m_listBox);
        riprova->setObjectName(QStringLiteral("saRiprova"));
        riprova->setProperty("variant", QStringLiteral("outlined"));
        // Riprova reloads, and the loader's changed signal brings the list back here.
        connect(riprova, &QPushButton::clicked, this, [this] { m_ambienti.reload(); });
        m_list->addWidget(riprova, 0, Qt::AlignHCenter);
        return;
    }
    const QList<Environment> &list = *m_ambienti.data();
    if (list.isEmpty()) {
        auto *none = new QLabel(QStringLiteral("Non c'è nessun ambiente attivo."), m_listBox);
        none->setObjectName(QStringLiteral("saNessuno"));
        none->setProperty("role", QStringLiteral("muted"));
        none->setAlignment(Qt::AlignCenter);
        m_list->addWidget(none);
        return;
    }
    // The stored id marks the "last entered" row; with none stored, no row is marked.
    const auto last = m_scope ? m_scope->authStorage().selectedEnvironmentId() : std::nullopt;
    for (const Environment &env : list) {
        // While an entry runs, the chosen row shows its spinner and every row is disabled.
        QPushButton *card = cartaAmbiente(env, last == env.id, m_entering == env.id, m_listBox);
        card->setEnabled(!m_entering);
        // env is captured by value, so the handler keeps its own copy after the list is replaced.
        connect(card, &QPushButton::clicked, this, [this, env] {
            if (!m_entering)
                spawn(entra(env));
        });
        // The screen's filter gives each row Return and arrow-key handling.
        card->installEventFilter(this);
        m_list->addWidget(card);
        m_cards.append(card);
    }
    // Rows first, then "Esci": the cards are made after it and would otherwise follow it.
    for (qsizetype i = 1; i < m_cards.size(); ++i)
        setTabOrder(m_cards[i - 1], m_cards[i]);
    // Reached only with at least one row, since an empty list returned above.
    setTabOrder(m_cards.constLast(), m_esci);
    // Focus returns to the remembered row, clamped to the new size: with m_focusRow at 3 and two
    // rows, the second row (index 1) gets it. Nothing moves while the screen is hidden or focus is
    // elsewhere on it.
    if (!focusElsewhere && isVisible())
        m_cards[std::min(m_focusRow, m_cards.size() - 1)]->setFocus(Qt::OtherFocusReason);
    // A single environment is entered without a tap, once per visit.
    if (list.size() == 1 && !m_enteredBySelf) {
        // Set before scheduling, so later rebuilds of the same one-item list schedule nothing
        // more.
        m_enteredBySelf = true;
        const Environment only = list.first();
        // Deferred because entra renders at once and render rebuilds the list; the timer lets this
        // rebuild return first, and the check skips the entry if another one started meanwhile.
        QTimer::singleShot(0, this, [this, only] {
            if (!m_entering)
                spawn(entra(only));
        });
    }
}

QCoro::Task<> ScegliAmbienteScreen::entra(Environment environment)
{
    // Without a scope there is no controller to ask.
    if (!m_scope)
        co_return;
    QPointer<ScegliAmbienteScreen> self(this);
    QPointer<StateScope> scope(m_scope);
    // Set before the render, so the rows and "Esci" are disabled and the haccpApiChanged handler
    // skips its reload while the session changes.
    m_entering = environment.id;
    m_errorText.reset();
    render();
    try {
        co_await scope->authController().selectEnvironment(environment.id);
        // The router now leaves this screen; entering stays set until it goes.
    } catch (...) {
        // If the screen still exists, the entering id is cleared so the rows come back enabled,
        // and the error line names the environment that failed.
        if (self) {
            self->m_entering.reset();
            self->m_errorText = QStringLiteral("Non riesco ad aprire «%1». Riprova.").arg(environment.name);
            self->render();
        }
    }
}

} // namespace haccp
