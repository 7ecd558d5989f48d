/*
 * Shows the home screen's content: an environment-choice banner or the dashboard (Cruscotto),
 * depending on the session. HomeScreen binds to a StateScope found via findAbove, at construction
 * with a parent, on a parent change or on a show. It then listens to the auth controller and the
 * current environment and re-renders on the next event-loop turn. AmbientiDisponibili, one per
 * scope, loads the environment list only for a platform administrator. EnvSelectorBanner shows
 * that list and selects an environment through the auth controller. Each show that follows a
 * non-spontaneous hide also asks the update service to check.
 */
#include "features/home/home_screen.h"

#include "core/api/api_client.h"
#include "core/api/haccp_api.h"
#include "core/auth/auth_controller.h"
#include "core/router/window_lookup.h"
#include "core/state/state_scope.h"
#include "core/theme/app_theme.h"
#include "core/update/update_service.h"
#include "core/utils/async.h"
#include "features/home/dashboard.h"
#include "features/home/home_parts.h"
#include "widgets/app_icons.h"
#include "widgets/app_scaffold.h"
#include "widgets/app_snack.h"
#include "widgets/fuoco.h"
#include "widgets/rotella_attesa.h"
#include "widgets/stile.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace haccp {

// ---- AmbientiDisponibili ----

AmbientiDisponibili::AmbientiDisponibili(StateScope &scope) : StateHolder(&scope)
{
    setObjectName(QStringLiteral("ambientiDisponibili"));
    QPointer<StateScope> source(&scope);
    // The fetch holds a QPointer, so a scope that is gone makes it throw instead of using a dead
    // object.
    m_loader.setFetch([source]() -> QCoro::Task<QList<Environment>> {
        if (!source)
            throw AppError(QStringLiteral("sessione chiusa"));
        const auto api = source->haccpApi();
        QList<Environment> all = co_await api->listEnvironments();
        co_return all;
    });
    // Forwarding the loader's changes lets watchers of this holder, such as the banner, follow the
    // load.
    connect(&m_loader, &StateHolder::changed, this, &StateHolder::changed);
    // A new session asks again, and only a platform administrator's without an environment, whom
    // the banner shows it to: anyone else is refused the list, and with an environment no banner
    // reads it (a banner built later asks for itself).
    connect(&scope, &StateScope::haccpApiChanged, this, [this, source] {
        // The previous session's list is dropped before deciding whether to ask again.
        m_loader.reset();
        if (source && !source->currentEnvId().value())
            chiedi(*source);
    });
    chiedi(scope);
}

// Asks only for a super admin with nothing loaded and no load running. Repeated calls from banners
// and session changes therefore start no duplicate load.
void AmbientiDisponibili::chiedi(StateScope &scope)
{
    const auto user = scope.utenteSessione();
    if (user && user->isSuperAdmin() && !m_loader.hasData() && !m_loader.isLoading())
        m_loader.reload();
}

// Looks only among the scope's direct children. A new instance is created with the scope as its
// StateHolder parent, and this lookup relies on that so later calls find the same one.
AmbientiDisponibili &AmbientiDisponibili::of(StateScope &scope)
{
    if (auto *found = scope.findChild<AmbientiDisponibili *>(QString(), Qt::FindDirectChildrenOnly))
        return *found;
    return *new AmbientiDisponibili(scope);
}

namespace {

// The choice of environment for a platform administrator who has none.
class EnvSelectorBanner : public QFrame {
public:
    EnvSelectorBanner(StateScope &scope, QWidget *parent) : QFrame(parent), m_scope(&scope), m_ambienti(AmbientiDisponibili::of(scope))
    {
        // The session may have changed to this administrator after the list was dropped.
        m_ambienti.chiedi(scope);
        setObjectName(QStringLiteral("envSelectorBanner"));
        setAttribute(Qt::WA_StyledBackground, true);
        const ThemeColors &c = themeColors(isDarkContext(parent));
        setThemeStyleSheet(this, [](const ThemeColors &c) {
            return QStringLiteral("QFrame#envSelectorBanner { background: %1; border: 1px solid %2; border-radius: 14px; }")
                .arg(rgbaCss(c.warning, 0.08), rgbaCss(c.warning, 0.3));
        });
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(16, 14, 16, 16);
        column->setSpacing(8);
        auto *top = new QHBoxLayout;
        top->setSpacing(8);
        auto *icon = new QLabel(this);
        setIconPixmap(icon, QStringLiteral("warning_amber"), c.warning, 22);
        top->addWidget(icon);
        top->addWidget(home::testo(QStringLiteral("Seleziona un ambiente"), this, 15, 700), 1);
        column->addLayout(top);
        QLabel *text = home::testo(QStringLiteral("Sei super admin: per usare Pulizie, Temperature, Tracciabilità e la stampante devi "
                                                  "prima scegliere un ambiente."),
                                   this, 13, 400, c.muted);
        text->setWordWrap(true);
        column->addWidget(text);
        m_corpo = new QVBoxLayout;
        m_corpo->setSpacing(4);
        column->addLayout(m_corpo);
        connect(&m_ambienti, &StateHolder::changed, this, [this] { render(); });
        render();
    }

private:
    // Rebuilds m_corpo into one of three states. An error shows as an icon whose tooltip and
    // accessible name carry the message, but only while no retry is loading. Without data it shows
    // a spinner. Otherwise it shows the choice of environment.
    void render()
    {
        while (QLayoutItem *item = m_corpo->takeAt(0)) {
            if (QWidget *w = item->widget()) {
                w->hide();
                w->deleteLater();
            }
            delete item;
        }
        const auto &loader = m_ambienti.loader();
        if (loader.hasError() && !loader.isLoading()) {
            auto *icon = new QLabel(this);
            icon->setObjectName(QStringLiteral("envSelectorErrore"));
            setIconPixmap(icon, QStringLiteral("error_outline"), dangerOf(this), 22);
            icon->setAccessibleName(ApiClient::errMessage(loader.error()));
            icon->setToolTip(ApiClient::errMessage(loader.error()));
            m_corpo->addWidget(icon, 0, Qt::AlignLeft);
            return;
        }
        if (!loader.hasData()) {
            m_corpo->addWidget(new RotellaAttesa(18, {}, this), 0, Qt::AlignHCenter);
            return;
        }
        QLabel *label = home::testo(QStringLiteral("Scegli ambiente"), this, 12, 600, mutedOf(this));
        m_corpo->addWidget(label);
        auto *combo = new QComboBox(this);
        rotellaSoloConFuoco(combo);
        combo->setObjectName(QStringLiteral("envSelectorScelta"));
        combo->setAccessibleName(QStringLiteral("Scegli ambiente"));
        combo->setPlaceholderText(QStringLiteral("Scegli ambiente"));
        // Only active environments are listed. Index -1 leaves the placeholder showing.
        // `activated` fires on a user's choice only, not on that programmatic reset.
        for (const Environment &env : *loader.data()) {
            if (env.isActive)
                combo->addItem(env.name, env.id);
        }
        combo->setCurrentIndex(-1);
        combo->setMaximumWidth(420);
        label->setBuddy(combo);
        QObject::connect(combo, &QComboBox::activated, this, [this, combo](int index) {
            if (index >= 0)
                spawn(scegli(combo->itemData(index).toLongLong()));
        });
        m_corpo->addWidget(combo);
    }

    // The choice changes the current environment, and HomeScreen then removes this banner. That is
    // why `self` is checked after the await, before showing either snack.
    QCoro::Task<> scegli(qint64 id)
    {
        if (!m_scope)
            co_return;
        QPointer<EnvSelectorBanner> self(this);
        try {
            co_await m_scope->authController().selectEnvironment(id);
        } catch (...) {
            if (self)
                showAppSnack(self, QStringLiteral("Non riuscito: ") + ApiClient::errMessage(std::current_exception()), SnackOptions::errore());
            co_return;
        }
        if (self)
            showAppSnack(self, QStringLiteral("Ambiente selezionato"));
    }

    QPointer<StateScope> m_scope;
    AmbientiDisponibili &m_ambienti;
    QVBoxLayout *m_corpo;
};

} // namespace

// ---- HomeScreen ----

HomeScreen::HomeScreen(QWidget *parent) : QWidget(parent), m_scroll(new QScrollArea)
{
    setObjectName(QStringLiteral("HomeScreen"));
    m_scroll->setObjectName(QStringLiteral("homeScroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("homePagina"));
    m_page = new QVBoxLayout(page);
    m_page->setContentsMargins(16, 16, 16, 0);
    m_page->setSpacing(0);
    m_page->addStretch(1);
    m_scroll->setWidget(page);

    ScaffoldArgs args;
    args.title = QStringLiteral("Home");
    ContentScaffold::riempi(this, m_scroll, args);
    if (parent)
        bind();
}

// Unbound, both a parent change and a show retry the binding. Only non-spontaneous hides count: a
// hide done by the app, not one from the window being minimised. So the update check runs again
// only when the app brings this screen back.
bool HomeScreen::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::ParentChange:
        if (!m_scope)
            bind();
        break;
    case QEvent::Show:
        if (!m_scope)
            bind();
        else if (m_hidden && !event->spontaneous())
            checkForUpdate();
        m_hidden = false;
        break;
    case QEvent::Hide:
        // Shown anew later (another branch was in front): the check runs again then.
        if (!event->spontaneous())
            m_hidden = true;
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

// Without a scope above, the screen stays unbound, and a later parent change or show tries again.
// Once bound, `event` no longer calls this, so the connections are made once.
void HomeScreen::bind()
{
    m_scope = findAbove<StateScope>(this);
    if (!m_scope)
        return;
    connect(&m_scope->authController(), &StateHolder::changed, this, &HomeScreen::queueRender);
    connect(&m_scope->currentEnvId(), &StateHolder::changed, this, &HomeScreen::queueRender);
    checkForUpdate();
    render();
}

// The timer uses `this` as its context, so the check is dropped if the screen is destroyed first.
void HomeScreen::checkForUpdate()
{
    // Queued behind the build, and only while the screen is still there.
    QTimer::singleShot(0, this, [this] {
        if (auto *updater = UpdateService::of(this))
            spawn(updater->checkForUpdate(this));
    });
}

// A super admin with no current environment is the only banner case. Without a scope it is never
// the banner case.
bool HomeScreen::bannerCase() const
{
    if (!m_scope)
        return false;
    const auto &user = m_scope->authController().state().user;
    return user && user->isSuperAdmin() && !m_scope->currentEnvId().value();
}

// Several changes within one event-loop turn produce a single render.
void HomeScreen::queueRender()
{
    // Later, so that a banner whose choice is done can still say so.
    if (m_renderQueued)
        return;
    m_renderQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_renderQueued = false;
        render();
    });
}

// Rebuilds only when the case changes. With the same case nothing is touched, so auth changes do
// not recreate the dashboard. Both the banner and the dashboard are inserted at index 0, above the
// stretch, so content stays at the top.
void HomeScreen::render()
{
    if (!m_scope)
        return;
    const bool banner = bannerCase();
    QWidget *page = m_scroll->widget();
    if (banner && !m_banner) {
        // The dashboard and its answers go with it.
        delete m_cruscotto;
        auto *box = new QWidget(page);
        auto *column = new QVBoxLayout(box);
        column->setContentsMargins(0, 0, 0, 16);
        column->addWidget(new EnvSelectorBanner(*m_scope, box));
        m_banner = box;
        m_page->insertWidget(0, box);
    } else if (!banner && !m_cruscotto) {
        // The old banner is deleted later rather than at once, so a snack it just showed and its
        // pending coroutine are not cut off mid-call.
        if (m_banner) {
            m_banner->hide();
            m_banner->deleteLater();
            m_banner = nullptr;
        }
        m_cruscotto = new Cruscotto(page);
        m_page->insertWidget(0, m_cruscotto);
    }
}

} // namespace haccp
