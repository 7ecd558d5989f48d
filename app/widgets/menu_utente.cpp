/*
 * Builds the user menu and opens it in a bottom sheet: an identity row, an optional environment
 * row, a theme selector, role-dependent management shortcuts, a link to the account-deletion page
 * and sign-out. mostraMenuUtente stacks its rows through addRow, and each row restyles itself at
 * every change of theme. ThemeSelector keeps its three buttons in step with the
 * ThemeModeController of the enclosing StateScope. Every tappable row closes the sheet first and
 * then acts: routing through the AppRouter found from the opening widget, opening a page once
 * paginaWebApribile accepts it, or signing out through the esci coroutine.
 */
#include "widgets/menu_utente.h"

#include "core/platform/platform.h"

#include "core/auth/auth_storage.h"
#include "core/router/app_router.h"
#include "core/router/shell_services.h"
#include "core/router/window_lookup.h"
#include "core/state/state_scope.h"
#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "widgets/app_icons.h"
#include "widgets/bottom_sheet.h"
#include "widgets/riga_menu.h"

#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QHostAddress>
#include <QLabel>
#include <QPointer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace haccp {

namespace {

// Theme choice: automatic, light, dark; follows the mode live while the menu is open.
class ThemeSelector : public QFrame {
public:
    ThemeSelector(ThemeModeController &controller, QWidget *parent) : QFrame(parent), m_controller(controller)
    {
        setObjectName(QStringLiteral("menuTemaSelettore"));
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        // The three arrays are read with the same index `i`, so segments, object names and
        // tooltips must stay in the same order.
        const std::pair<ThemeMode, const char *> segments[] = {
            {ThemeMode::System, "brightness_auto"}, {ThemeMode::Light, "light_mode"}, {ThemeMode::Dark, "dark_mode"}};
        static const char *const names[] = {"menuTemaAuto", "menuTemaChiaro", "menuTemaScuro"};
        static const char *const tips[] = {"Automatico", "Chiaro", "Scuro"};
        int i = 0;
        for (const auto &[mode, icon] : segments) {
            auto *button = new QToolButton(this);
            button->setObjectName(QString::fromLatin1(names[i]));
            button->setToolTip(QString::fromUtf8(tips[i]));
            button->setAccessibleName(button->toolTip());
            button->setCheckable(true);
            button->setFixedSize(48, 36);
            button->setIconSize(QSize(20, 20));
            button->setProperty("iconName", QString::fromLatin1(icon));
            // The mode is copied into a plain variable so that the lambda captures a value rather
            // than the structured binding.
            const ThemeMode chosen = mode;
            // The controller's task is started and not awaited; the buttons change only when
            // `changed` fires and calls sync.
            connect(button, &QToolButton::clicked, this, [this, chosen] { spawn(m_controller.set(chosen)); });
            row->addWidget(button);
            m_buttons.append({mode, button});
            ++i;
        }
        connect(&controller, &StateHolder::changed, this, [this] { sync(); });
        onThemeChange(this, [this] { sync(); });
    }

    // Recomputes every button from the controller's current mode. The first button gets rounded
    // left corners, the last rounded right corners and the middle one none, so the three read as
    // one bar. With three buttons: i=0 is the left end, i=2 the right end, and i=1 stays square.
    void sync()
    {
        const auto &colors = themeColors(isDarkContext(this));
        for (int i = 0; i < m_buttons.size(); ++i) {
            const auto &[mode, button] = m_buttons[i];
            const bool on = mode == m_controller.mode();
            button->setChecked(on);
            QColor fill = colors.accent;
            // setAlphaF(0.16) makes alpha() 41 (0.16 × 255 rounded), which is the value written
            // into rgba().
            fill.setAlphaF(0.16f);
            const QString radius = i == 0 ? QStringLiteral("border-top-left-radius: 10px; border-bottom-left-radius: 10px;")
                                   : i == m_buttons.size() - 1
                                       ? QStringLiteral("border-top-right-radius: 10px; border-bottom-right-radius: 10px;")
                                       : QString();
            button->setStyleSheet(QStringLiteral("QToolButton { border: 1px solid %1; border-radius: 0; %2 background: %3; }"
                                                 " QToolButton[focusTastiera=\"true\"] { border: 2px solid %4; }")
                                      .arg(colors.strongBorder.name(), radius,
                                           on ? QStringLiteral("rgba(%1,%2,%3,%4)")
                                                    .arg(fill.red()).arg(fill.green()).arg(fill.blue()).arg(fill.alpha())
                                              : QStringLiteral("transparent"),
                                           colors.accent.name()));
            // The icon is redrawn from the stored "iconName" property: accent-coloured when
            // checked, text-coloured otherwise.
            button->setIcon(materialIcon(button->property("iconName").toString(), on ? colors.accent : colors.text, 20));
        }
    }

private:
    ThemeModeController &m_controller;
    QList<std::pair<ThemeMode, QToolButton *>> m_buttons;
};

// The context is a QPointer because logout is awaited and the widget may be gone by the time it
// finishes; routing to "/login" is then skipped.
QCoro::Task<> esci(QPointer<QWidget> context, ShellServices *services)
{
    co_await services->logout();
    if (!context)
        co_return;
    if (AppRouter *router = AppRouter::of(context))
        router->go(QStringLiteral("/login"));
}

} // namespace

// Unknown roles come back unchanged, for example "ospite" gives "ospite".
QString etichettaRuolo(const QString &role)
{
    if (role == QLatin1String("super_admin"))
        return QStringLiteral("Super Admin");
    if (role == QLatin1String("manager"))
        return QStringLiteral("Titolare");
    if (role == QLatin1String("dipendente"))
        return QStringLiteral("Dipendente");
    return role;
}

// Only one trailing slash is removed: "base/" gives "base/elimina-dati", while "base//" gives
// "base//elimina-dati".
QString indirizzoEliminaDati(const QString &serverBase)
{
    QString base = serverBase;
    if (base.endsWith(u'/'))
        base.chop(1);
    return base + QStringLiteral("/elimina-dati");
}

bool paginaWebApribile(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    // Plain http only to a stand-in on this machine.
    const QHostAddress address(url.host());
    return url.scheme() == QLatin1String("http") && (url.host() == QLatin1String("localhost") || address.isLoopback());
}

void mostraMenuUtente(QWidget *context)
{
    auto *services = ShellServices::of(context);
    auto *scope = findAbove<StateScope>(context);
    // Without ShellServices or a StateScope above `context`, nothing is shown.
    if (!services || !scope)
        return;
    // The actions run after the sheet closes, so they reach the router through this pointer, which
    // empties if the opener is deleted.
    QPointer<QWidget> opener(context);
    // A copy of the user taken now; the rows are built from it once.
    const std::optional<User> user = services->user();

    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("menuUtente"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(8, 0, 8, 16);
    column->setSpacing(0);

    auto close = [content] { BottomSheet::closeWith(content); };
    // Every colour is applied again at each change of theme, while the menu is open too.
    auto addRow = [&](const QString &name, const QString &icon, const QString &title, const QString &subtitle,
                      std::function<void()> action, bool danger = false) -> QHBoxLayout * {
        const bool tappable = static_cast<bool>(action);
        auto *row = new RigaMenu(std::move(action), content);
        row->setObjectName(name);
        row->setAnello(QColor(), 11);
        // One height for every row, with a subtitle, a selector or a title alone: the sheet's
        // spare room goes below them, not into them.
        row->setFixedHeight(52);
        if (tappable)
            row->setAccessibleName(title);
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(16, 6, 16, 6);
        h->setSpacing(16);
        auto *i = new QLabel(row);
        h->addWidget(i);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(1);
        auto *t = new QLabel(title, row);
        t->setObjectName(name + QStringLiteral("Titolo"));
        t->setTextFormat(Qt::PlainText);
        texts->addWidget(t);
        QLabel *s = nullptr;
        // isNull rather than isEmpty: QString() means no subtitle label at all, while any other
        // string, even a blank one, adds a line.
        if (!subtitle.isNull()) {
            s = new QLabel(subtitle, row);
            s->setObjectName(name + QStringLiteral("Sottotitolo"));
            s->setTextFormat(Qt::PlainText);
            texts->addWidget(s);
        }
        h->addLayout(texts, 1);
        column->addWidget(row);
        onThemeChange(row, [row, name, icon, tappable, danger, i, t, s] {
            const auto &colors = themeColors(isDarkContext(row));
            const QColor tint = danger ? colors.danger : colors.text;
            if (tappable)
                row->setStyleSheet(QStringLiteral("QFrame#%1 { border-radius: 12px; } QFrame#%1:hover { background: %2; }")
                                       .arg(name, colors.hover.name()));
            i->setPixmap(materialIcon(icon, danger ? colors.danger : colors.muted).pixmap(24, 24));
            t->setStyleSheet(QStringLiteral("font-size: 15px; font-weight: 600; color: %1;").arg(tint.name()));
            if (s)
                s->setStyleSheet(QStringLiteral("font-size: 13px; color: %1;").arg(colors.muted.name()));
        });
        return h;
    };
    // A 1-pixel line with 4 pixels of space on each side, recoloured from borderOf at each change
    // of theme.
    auto addDivider = [&] {
        auto *divider = new QFrame(content);
        divider->setFixedHeight(1);
        onThemeChange(divider, [divider] {
            divider->setStyleSheet(QStringLiteral("background: %1;").arg(borderOf(divider).name()));
        });
        column->addSpacing(4);
        column->addWidget(divider);
        column->addSpacing(4);
    };

    // Always non-null, so the identity row always gets a subtitle line; with no user it holds only
    // the separator.
    const QString sotto = (user ? user->email : QString()) + QStringLiteral("  •  ") + (user ? etichettaRuolo(user->role) : QString());
    addRow(QStringLiteral("menuUtenteIdentita"), QStringLiteral("person"), user ? user->name : QStringLiteral("—"), sotto, {});
    // Shown only when the user has a non-empty environment name.
    if (user && user->environmentName && !user->environmentName->isEmpty())
        addRow(QStringLiteral("menuUtenteAmbiente"), QStringLiteral("business"), *user->environmentName, QString(), {});
    addDivider();
    QHBoxLayout *tema = addRow(QStringLiteral("menuTema"), QStringLiteral("brightness_6"), QStringLiteral("Tema"), QString(), {});
    // The selector goes after the title column, which takes the stretch, so it sits at the row's
    // right end.
    tema->addWidget(new ThemeSelector(scope->themeMode(), content));
    addDivider();
    // Permission entries: none on this platform.
    if (user && user->isSuperAdmin()) {
        addRow(QStringLiteral("menuCambiaAmbiente"), QStringLiteral("swap_horiz"), QStringLiteral("Cambia ambiente"), QString(),
               [close, services] {
                   close();
                   services->setAmbienteScelto(false);
               });
        addRow(QStringLiteral("menuAdmin"), QStringLiteral("admin_panel_settings"), QStringLiteral("Ambienti & Utenti"), QString(),
               [close, opener] {
                   close();
                   // When the opener has been deleted there is no router to reach, and the tap
                   // only closes the sheet.
                   if (AppRouter *router = opener ? AppRouter::of(opener) : nullptr)
                       router->go(QStringLiteral("/admin"));
               });
    }
    if (user && user->isManager()) {
        addRow(QStringLiteral("menuGestioneUtenti"), QStringLiteral("group"), QStringLiteral("Gestione utenti"), QString(),
               [close, opener] {
                   close();
                   if (AppRouter *router = opener ? AppRouter::of(opener) : nullptr)
                       router->go(QStringLiteral("/admin/users"));
               });
    }
    QPointer<StateScope> scopeRef(scope);
    addRow(QStringLiteral("menuEliminaAccount"), QStringLiteral("person_remove_outlined"), QStringLiteral("Cancella il mio account"),
           QStringLiteral("Come chiedere la cancellazione dei tuoi dati"), [close, scopeRef] {
               close();
               if (!scopeRef)
                   return;
               // StrictMode parsing makes a malformed server base an invalid URL, which
               // paginaWebApribile then refuses.
               const QUrl url(indirizzoEliminaDati(scopeRef->authStorage().serverBase()), QUrl::StrictMode);
               UrlOpener *opener = scopeRef->platform().urlOpener;
               // With no URL opener on the platform, or a refused URL, the tap only closes the
               // sheet.
               if (opener && paginaWebApribile(url)) {
                   // A failure to open the page is logged as a warning and goes no further.
                   try {
                       opener->openUrl(url);
                   } catch (const std::exception &e) {
                       qWarning().noquote() << QStringLiteral("Pagina di cancellazione non aperta: %1")
                                                   .arg(QString::fromUtf8(e.what()));
                   }
               }
           });
    // The last argument marks the row as dangerous: its title and icon take the theme's danger
    // colour.
    addRow(QStringLiteral("menuEsci"), QStringLiteral("logout"), QStringLiteral("Esci"), QString(), [close, opener, services] {
        close();
        spawn(esci(opener, services));
    }, true);

    QPointer<QWidget> menu(content);
    spawn([](QWidget *where, QWidget *menu) -> QCoro::Task<> { co_await BottomSheet::open(where, menu); }(context, content));
    // If the content is already gone when spawn returns, there is nothing left to focus.
    if (!menu)
        return;
    // Open, the menu holds the focus on its first control, ready for the arrows, Return and Space.
    for (QWidget *w = content->nextInFocusChain(); w && w != content; w = w->nextInFocusChain()) {
        if (content->isAncestorOf(w) && w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
            w->setFocus(Qt::OtherFocusReason);
            break;
        }
    }
}

} // namespace haccp
