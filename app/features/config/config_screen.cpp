/*
 * Builds the configuration screen: a scrolling tab bar over a stack of pages, one page per
 * configuration panel, inside the app scaffold, with a toolbar button that opens the application
 * log. Tabs and pages are kept at matching indexes, and the tab bar's current index drives the
 * stack. The set of panels depends on the signed-in user, since a super admin gets an extra mail
 * tab. Once the StateScope above is found, build runs again on every change of the auth
 * controller, but it rebuilds only when the tab count changes. The reload shortcut reloads
 * whichever panel is showing.
 */
#include "features/config/config_screen.h"

#include "core/auth/auth_controller.h"
#include "core/router/window_lookup.h"
#include "core/state/state_scope.h"
#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "features/config/config_parts.h"
#include "features/config/panels/chiusura_panel.h"
#include "features/config/panels/points_panel.h"
#include "features/config/panels/posta_panel.h"
#include "features/config/panels/recipes_panel.h"
#include "features/config/panels/sensors_panel.h"
#include "features/config/panels/telegram_panel.h"
#include "features/config/panels/templates_panel.h"
#include "features/config/printer_tab.h"
#include "features/printer/niimbot/niimbot_log_dialog.h"
#include "widgets/app_icons.h"
#include "widgets/app_scaffold.h"
#include "widgets/barra_schede.h"
#include "widgets/leggibile.h"
#include "widgets/tasto_aggiorna.h"

#include <QEvent>
#include <QShortcut>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace haccp {

ConfigScreen::ConfigScreen(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ConfigScreen"));
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_tabs = new BarraSchede(body);
    m_tabs->setObjectName(QStringLiteral("configTabs"));
    m_tabs->setExpanding(false);
    m_tabs->setUsesScrollButtons(true);
    m_tabs->setDrawBase(false);
    m_tabs->setElideMode(Qt::ElideNone);
    m_tabs->setIconSize(QSize(20, 20));
    column->addWidget(m_tabs);
    m_pages = new QStackedWidget(body);
    m_pages->setObjectName(QStringLiteral("configPagine"));
    column->addWidget(m_pages, 1);
    connect(m_tabs, &QTabBar::currentChanged, this, [this](int index) {
        // Removing every tab makes the bar report index -1, and this check keeps that value away
        // from the stack.
        if (index >= 0)
            m_pages->setCurrentIndex(index);
    });
    onThemeChange(this, [this] {
        const ThemeColors &c = themeColors(isDarkContext(this));
        // The scroll arrows of a narrow window as wide buttons: the style's own were a few pixels
        // wide and hard to hit.
        m_tabs->setStyleSheet(QStringLiteral("QTabBar { background: %4; }"
                                             "QTabBar::tab { padding: 12px 16px; color: %1; background: transparent; border: none;"
                                             " border-bottom: 1px solid %3; font-weight: 600; }"
                                             "QTabBar::tab:selected { color: %2; border-bottom: 3px solid %2; }"
                                             "QTabBar::tab:focus { color: %2; }"
                                             "QTabBar::scroller { width: 72px; }"
                                             "QTabBar QToolButton { background: %4; border: none; }"
                                             "QTabBar QToolButton:disabled { background: %4; }")
                                  .arg(c.muted.name(), c.accent.name(), c.border.name(), c.background.name()));
    });

    m_log = new QToolButton;
    m_log->setObjectName(QStringLiteral("configLog"));
    m_log->setToolTip(QStringLiteral("Log applicazione"));
    m_log->setAccessibleName(QStringLiteral("Log applicazione"));
    m_log->setIcon(materialIcon(QStringLiteral("article"), mutedOf(this), 22));
    m_log->setIconSize(QSize(22, 22));
    m_log->setAutoRaise(true);
    m_log->setCursor(Qt::PointingHandCursor);
    connect(m_log, &QToolButton::clicked, this, [this] { spawn(showAppLogDialog(this)); });

    ScaffoldArgs args;
    args.title = QStringLiteral("Configurazione");
    args.backgroundIcon = QStringLiteral("settings");
    args.voceEScansione = false;
    args.actions = {m_log};
    ContentScaffold::riempi(this, body, args);

    connect(tastoAggiorna(this), &QShortcut::activated, this, &ConfigScreen::reloadCurrent);
    // With a parent at construction the scope may already be reachable. Otherwise event() binds
    // later, and build below creates the tabs for a scope-less, non-admin view.
    if (parent)
        bind();
    build();
}

bool ConfigScreen::event(QEvent *event)
{
    if (!m_scope && (event->type() == QEvent::ParentChange || event->type() == QEvent::Show))
        bind();
    return QWidget::event(event);
}

void ConfigScreen::bind()
{
    m_scope = findAbove<StateScope>(this);
    if (!m_scope)
        return;
    // Every auth change calls build, which returns early unless the tab count differs.
    connect(&m_scope->authController(), &StateHolder::changed, this, &ConfigScreen::build);
    build();
}

void ConfigScreen::build()
{
    const bool admin = m_scope && m_scope->authController().state().user && m_scope->authController().state().user->isSuperAdmin();
    // The count stands for the tab set: 7 for everyone and 8 for a super admin. A change that
    // keeps the role leaves the existing panels and their state alone.
    const int count = 7 + (admin ? 1 : 0);
    if (count == m_count)
        return;
    m_count = count;
    while (m_tabs->count() > 0)
        m_tabs->removeTab(m_tabs->count() - 1);
    // Pages are removed last to first and deleted later, so a page is not destroyed while code
    // already on the stack may still be using it.
    while (m_pages->count() > 0) {
        QWidget *page = m_pages->widget(m_pages->count() - 1);
        m_pages->removeWidget(page);
        page->deleteLater();
    }
    struct Tab {
        const char *text;
        const char *icon;
        QWidget *panel;
    };
    // The order here fixes each tab's index; the stack gets the panels in the same order so that
    // currentChanged and reloadCurrent find the matching page.
    QList<Tab> tabs = {
        {"Punti temperatura", "thermostat", new PointsPanel},
        {"Pulizie", "checklist", new TemplatesPanel},
        {"Giorni di chiusura", "event_busy", new ChiusuraPanel},
        {"Sonde", "sensors", new SensorsPanel},
        {"Stampante", "print", new PrinterTab(false)},
        {"Ricette", "restaurant_menu", new RecipesPanel},
        {"Telegram", "send", new TelegramPanel},
    };
    if (admin)
        tabs.append({"Posta", "outgoing_mail", new PostaPanel});
    // Signals stay blocked while the tabs are refilled, including the final setCurrentIndex, so
    // the stack is set to the first page explicitly.
    const QSignalBlocker blocker(m_tabs);
    const QColor muted = mutedOf(this);
    for (const Tab &t : tabs) {
        m_tabs->addTab(materialIcon(QString::fromUtf8(t.icon), muted, 20), QString::fromUtf8(t.text));
        // Each panel is wrapped in a Leggibile, and reloadCurrent unwraps it through child().
        m_pages->addWidget(new Leggibile(t.panel));
    }
    m_tabs->setCurrentIndex(0);
    m_pages->setCurrentIndex(0);
}

void ConfigScreen::reloadCurrent()
{
    auto *leggibile = qobject_cast<Leggibile *>(m_pages->currentWidget());
    QWidget *child = leggibile ? leggibile->child() : nullptr;
    if (auto *panel = qobject_cast<PannelloConfig *>(child))
        panel->ricarica();
    else if (auto *sonde = qobject_cast<SensorsPanel *>(child))
        sonde->ricarica();
}

} // namespace haccp
