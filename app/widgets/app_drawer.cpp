/*
 * Builds the side drawer's content: a header band with the user's initial, name, email and
 * environment, a scrolling list of entries, and a version footer. Nothing is built until the
 * drawer is first shown. After that, each change to the session, the hidden modules, the guides,
 * the route or the palette rebuilds everything while the drawer is visible. Each rebuild swaps in
 * a fresh content widget and moves the focus back to the control with the same object name.
 * Entries close the drawer through its DrawerOverlay before they navigate or act. Each module
 * row's eye button saves that module's hidden flag, one save at a time, and then rebuilds.
 */
#include "widgets/app_drawer.h"

#include "core/constants/moduli.h"
#include "core/router/app_router.h"
#include "core/router/shell_services.h"
#include "core/state/moduli_provider.h"
#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "widgets/app_icons.h"
#include "widgets/app_snack.h"
#include "widgets/drawer_overlay.h"
#include "widgets/etichetta_troncata.h"
#include "widgets/riga_menu.h"
#include "widgets/shell_features.h"

#include <QEvent>
#include <QFocusEvent>
#include <QScopedValueRollback>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace haccp {

namespace {

// White disc with the user's initial.
class Avatar : public QWidget {
public:
    // The fixed 40×40 size makes the disc drawn in paintEvent a circle, and the accessible name is
    // the letter the disc shows.
    Avatar(QString letter, QColor color, QWidget *parent) : QWidget(parent), m_letter(std::move(letter)), m_color(color)
    {
        setObjectName(QStringLiteral("drawerAvatar"));
        setFixedSize(40, 40);
        setAccessibleName(m_letter);
    }
    [[nodiscard]] QString letter() const { return m_letter; }

protected:
    // Fills the whole rect with a white ellipse, then centres the letter over it in `m_color` at
    // 17 px extra-bold, so the letter takes the band's colour.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawEllipse(rect());
        QFont f = font();
        f.setPixelSize(17);
        f.setWeight(QFont::ExtraBold);
        p.setFont(f);
        p.setPen(m_color);
        p.drawText(rect(), Qt::AlignCenter, m_letter);
    }

private:
    QString m_letter;
    QColor m_color;
};

// Takes the first character of the trimmed name, upper-cased: "  anna" gives "A". With no user, or
// a name that is blank once trimmed, it gives "U".
QString iniziale(const std::optional<User> &user)
{
    const QString name = user ? user->name.trimmed() : QString();
    return name.isEmpty() ? QStringLiteral("U") : name.left(1).toUpper();
}

// One line of the header, cut with an ellipsis; the whole text in its tooltip.
QLabel *line(const QString &text, const QString &style, QWidget *parent, const QString &name = {})
{
    // The 1 passed to EtichettaTroncata is its line count, following the comment above. The object
    // name defaults to empty; the header passes names only for its own lines.
    auto *label = new EtichettaTroncata(text, 1, parent);
    label->setObjectName(name);
    label->setStyleSheet(style);
    return label;
}

} // namespace

// Only the outer layout is made here, and its content is built on show. WA_StyledBackground lets
// the `#appDrawer` style sheet set in render paint the background.
AppDrawer::AppDrawer(std::function<void()> azioneIntestazione, QWidget *parent)
    : QWidget(parent), m_azioneIntestazione(std::move(azioneIntestazione)), m_layout(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("appDrawer"));
    setAttribute(Qt::WA_StyledBackground, true);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
}

// Joins the two values set at build time, HACCP_APP_VERSION and HACCP_BUILD_NUMBER, into the
// footer text.
QString AppDrawer::versione()
{
    return QStringLiteral("Versione %1 (build %2)").arg(QStringLiteral(HACCP_APP_VERSION), QStringLiteral(HACCP_BUILD_NUMBER));
}

// Rebuilds on every show. The rerender connections skip a hidden drawer, so changes made while it
// was closed only appear here.
void AppDrawer::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    attach();
    render();
}

bool AppDrawer::event(QEvent *event)
{
    // Watches each new parent, so that eventFilter sees the focus arriving on the container that
    // opens the drawer.
    if (event->type() == QEvent::ParentChange && parentWidget())
        parentWidget()->installEventFilter(this);
    return QWidget::event(event);
}

// Only keyboard or programmatic focus moves on to Home, and with the same reason, so a click
// leaves the focus where it lands. The event is still passed on, not consumed.
bool AppDrawer::eventFilter(QObject *watched, QEvent *event)
{
    // The drawer opening takes the focus: it goes on to the first entry, so that the arrows, Return
    // and Space act at once.
    if (watched == parentWidget() && event->type() == QEvent::FocusIn && parentWidget()->isVisible() && m_content
        && static_cast<QFocusEvent *>(event)->reason() != Qt::MouseFocusReason) {
        auto *home = m_content->findChild<QWidget *>(QStringLiteral("drawerHome"));
        if (home && home->isVisible())
            home->setFocus(static_cast<QFocusEvent *>(event)->reason());
    }
    return QWidget::eventFilter(watched, event);
}

void AppDrawer::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Theme switches reach the drawer as palette changes. `m_rendering` stops the palette change
    // caused by render's own setStyleSheet from starting another render.
    if (event->type() == QEvent::PaletteChange && isVisible() && !m_rendering)
        render();
}

// Connects at most once. Without ShellServices it returns before setting `m_attached`, so the next
// show tries again. Each missing provider simply leaves its signal unconnected.
void AppDrawer::attach()
{
    if (m_attached)
        return;
    auto *services = ShellServices::of(this);
    if (!services)
        return;
    m_attached = true;
    auto rerender = [this] {
        if (isVisible())
            render();
    };
    connect(services, &ShellServices::authChanged, this, rerender);
    if (auto *moduliProvider = ModuliProvider::of(this))
        connect(moduliProvider, &StateHolder::changed, this, rerender);
    if (auto *features = ShellFeatures::of(this))
        connect(features, &ShellFeatures::guideChanged, this, rerender);
    if (auto *router = AppRouter::of(this))
        connect(router, &AppRouter::locationChanged, this, rerender);
}

void AppDrawer::closeDrawer()
{
    if (DrawerOverlay *drawer = DrawerOverlay::of(this))
        drawer->dismiss();
}

// The drawer always closes, but the router is called only when the path differs, so picking the
// current page just closes the drawer.
void AppDrawer::goTo(const QString &path)
{
    closeDrawer();
    AppRouter *router = AppRouter::of(this);
    if (router && router->path() != path)
        router->go(path);
}

void AppDrawer::render()
{
    // Styling this widget changes its palette, which must not render it again.
    const QScopedValueRollback guard(m_rendering, true);
    const auto *services = ShellServices::of(this);
    const auto *moduliProvider = ModuliProvider::of(this);
    auto *features = ShellFeatures::of(this);
    const AppRouter *router = AppRouter::of(this);
    const std::optional<User> user = services ? services->user() : std::nullopt;
    const QString path = router ? router->path() : QString();
    const QStringList nascosti = moduliProvider ? moduliProvider->nascosti() : QStringList();
    const auto &colors = themeColors(isDarkContext(this));
    // The band always uses the light theme's accent, while `colors` follows the dark or light
    // context of the drawer.
    const QColor bandAccent = themeColors(false).accent;

    // The rows are built anew: the focus goes on to the same control among the new ones.
    QPointer<QWidget> vecchio = m_content;
    QString fuoco;
    // Remembers the focused control by object name, but only when the focus sits inside the
    // content being replaced.
    if (QWidget *focus = window()->focusWidget(); vecchio && focus && vecchio->isAncestorOf(focus))
        fuoco = focus->objectName();
    // A name left by toggle wins over the current focus. It is used only once the save is over;
    // while saving it is kept for the render that follows.
    if (!m_saving && !m_fuocoDopo.isEmpty()) {
        fuoco = m_fuocoDopo;
        m_fuocoDopo.clear();
    }
    // The old content leaves the layout but stays alive until the new content holds the focus; it
    // is hidden and deleted at the end.
    if (vecchio)
        m_layout->removeWidget(vecchio);
    // The eye list is refilled below with the new buttons, so toggle only ever disables the eyes
    // currently shown.
    m_eyes.clear();
    m_content = new QWidget(this);
    m_content->setObjectName(QStringLiteral("drawerContent"));
    setStyleSheet(QStringLiteral("QWidget#appDrawer { background: %1; }").arg(colors.surface.name()));
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_layout->addWidget(m_content);

    // Header band.
    auto *header = new RigaMenu([this] {
        closeDrawer();
        if (m_azioneIntestazione)
            m_azioneIntestazione();
    }, m_content);
    header->setObjectName(QStringLiteral("drawerHeader"));
    header->setAccessibleName(user ? user->name : QStringLiteral("—"));
    header->setAnello(Qt::white, 6);
    header->setStyleSheet(QStringLiteral("QFrame#drawerHeader { background: %1; }").arg(bandAccent.name()));
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 20, 12, 18);
    headerRow->setSpacing(12);
    headerRow->addWidget(new Avatar(iniziale(user), bandAccent, header), 0, Qt::AlignVCenter);
    auto *who = new QVBoxLayout;
    who->setSpacing(0);
    who->addWidget(line(user ? user->name : QStringLiteral("—"),
                        QStringLiteral("color: white; font-weight: 700; font-size: 15px;"), header, QStringLiteral("drawerNome")));
    // The email and environment lines appear only when they are non-empty.
    if (user && !user->email.isEmpty())
        who->addWidget(line(user->email, QStringLiteral("color: rgba(255,255,255,217); font-size: 12px;"), header,
                            QStringLiteral("drawerEmail")));
    if (user && user->environmentName && !user->environmentName->isEmpty()) {
        who->addSpacing(2);
        who->addWidget(line(*user->environmentName,
                            QStringLiteral("color: rgba(255,255,255,217); font-size: 11px; font-weight: 500;"), header,
                            QStringLiteral("drawerAmbiente")));
    }
    headerRow->addLayout(who, 1);
    auto *more = new QLabel(header);
    more->setPixmap(materialIcon(QStringLiteral("expand_more"), Qt::white).pixmap(24, 24));
    headerRow->addWidget(more, 0, Qt::AlignVCenter);
    column->addWidget(header);

    auto *scroll = new QScrollArea(m_content);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto *list = new QWidget(scroll);
    auto *entries = new QVBoxLayout(list);
    entries->setContentsMargins(8, 8, 8, 8);
    entries->setSpacing(2);
    scroll->setWidget(list);
    column->addWidget(scroll, 1);

    const QColor accent = accentOf(this);
    QColor selectedBg = accent;
    // An 8% tint of the accent is the selected row's background, and also its hover background.
    selectedBg.setAlphaF(0.08f);
    // QColor::name drops the alpha, so rows use rgba() with alpha from 0 to 255 instead: an alpha
    // of 0.08 comes out as about 20.
    const auto css = [](const QColor &c) {
        return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
    };

    // Returns the row's own layout so the caller can add widgets to it, as the module loop does
    // with the eye. The object name is both the style-sheet selector and the key used to restore
    // the focus. `tint` overrides the colour of both icon and text; otherwise selected rows use
    // the accent, bold.
    auto addEntry = [&](const QString &name, const QString &icon, const QString &label, std::function<void()> action,
                        bool selected, std::optional<QColor> tint = std::nullopt) -> QHBoxLayout * {
        auto *row = new RigaMenu(std::move(action), list);
        row->setObjectName(name);
        row->setAnello(accent, 23);
        row->setProperty("selected", selected);
        row->setAccessibleName(label);
        row->setMinimumHeight(48);
        row->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border-radius: 24px; } QFrame#%1:hover { background: %3; }")
                               .arg(name, selected ? css(selectedBg) : QStringLiteral("transparent"),
                                    selected ? css(selectedBg) : colors.hover.name()));
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(16, 4, 8, 4);
        h->setSpacing(14);
        const QColor iconColor = tint ? *tint : selected ? accent : colors.muted;
        auto *i = new QLabel(row);
        i->setPixmap(materialIcon(icon, iconColor).pixmap(24, 24));
        h->addWidget(i);
        auto *text = new QLabel(label, row);
        text->setObjectName(name + QStringLiteral("Label"));
        const QColor textColor = tint ? *tint : selected ? accent : colors.text;
        text->setStyleSheet(QStringLiteral("color: %1; font-size: 14px; font-weight: %2;")
                                .arg(textColor.name(), selected ? QStringLiteral("700") : QStringLiteral("500")));
        h->addWidget(text, 1);
        entries->addWidget(row);
        return h;
    };
    auto addDivider = [&] {
        auto *divider = new QFrame(list);
        divider->setProperty("divider", true);
        divider->setFixedHeight(1);
        divider->setStyleSheet(QStringLiteral("background: %1; margin: 0 8px;").arg(colors.border.name()));
        entries->addSpacing(6);
        entries->addWidget(divider);
        entries->addSpacing(6);
    };

    // Home is selected only on the exact path "/home", not on paths below it.
    addEntry(QStringLiteral("drawerHome"), QStringLiteral("home_outlined"), QStringLiteral("Home"),
             [this] { goTo(QStringLiteral("/home")); }, path == QLatin1String("/home"));

    // One row per module, selected when the current path equals its route exactly. The eye sits
    // inside the row, so it follows the row's layout.
    for (const Modulo &modulo : moduli()) {
        const QString chiave = modulo.chiave;
        const QString route = modulo.route;
        QHBoxLayout *row = addEntry(QStringLiteral("drawerModulo_") + chiave, modulo.icona, modulo.titolo,
                                    [this, route] { goTo(route); }, path == route);
        const bool nascosto = nascosti.contains(chiave);
        auto *eye = new QToolButton(row->parentWidget());
        eye->setObjectName(QStringLiteral("drawerEye_") + chiave);
        eye->setProperty("nascosto", nascosto);
        // A hidden module shows the crossed eye in the warning colour, and its tooltip, reused as
        // the accessible name, offers to put it back.
        eye->setIcon(materialIcon(nascosto ? QStringLiteral("visibility_off_outlined") : QStringLiteral("visibility_outlined"),
                                  nascosto ? warningOf(this) : colors.muted, 20));
        eye->setIconSize(QSize(20, 20));
        eye->setToolTip(nascosto ? QStringLiteral("Rimetti ") + modulo.titolo + QStringLiteral(" nella barra")
                                 : QStringLiteral("Togli ") + modulo.titolo + QStringLiteral(" dalla barra"));
        eye->setAccessibleName(eye->toolTip());
        // During a save every eye is built disabled, so a second toggle cannot start before the
        // first reload.
        eye->setEnabled(!m_saving);
        // Clicked, it keeps the focus (not the drawer behind it), and the keys go on from it.
        eye->setFocusPolicy(Qt::StrongFocus);
        // The save runs as a detached coroutine, and toggle itself checks whether the drawer still
        // exists after each await.
        connect(eye, &QToolButton::clicked, this, [this, chiave] { spawn(toggle(chiave)); });
        row->addWidget(eye);
        m_eyes.append(eye);
    }

    // Managers get Admin (super admins) or user management, plus Configuration. Everyone else gets
    // the printer entry instead.
    if (user && user->canManage()) {
        addDivider();
        if (user->isSuperAdmin())
            addEntry(QStringLiteral("drawerAdmin"), QStringLiteral("admin_panel_settings_outlined"), QStringLiteral("Ambienti & Utenti"),
                     [this] { goTo(QStringLiteral("/admin")); }, path == QLatin1String("/admin"));
        else
            addEntry(QStringLiteral("drawerGestioneUtenti"), QStringLiteral("group_outlined"), QStringLiteral("Gestione utenti"),
                     [this] { goTo(QStringLiteral("/admin/users")); }, path == QLatin1String("/admin/users"));
        addEntry(QStringLiteral("drawerConfig"), QStringLiteral("settings_outlined"), QStringLiteral("Configurazione"),
                 [this] { goTo(QStringLiteral("/config")); }, path == QLatin1String("/config"));
    } else {
        addDivider();
        // Pushes a new root page only when both the router and the page-building hook exist;
        // otherwise the entry just closes the drawer.
        addEntry(QStringLiteral("drawerStampante"), QStringLiteral("bluetooth"), QStringLiteral("Stampante Bluetooth"), [this] {
            closeDrawer();
            auto *hooks = ShellFeatures::of(this);
            AppRouter *r = AppRouter::of(this);
            if (r && hooks && hooks->nuovaPaginaStampante)
                r->pushRoot(hooks->nuovaPaginaStampante());
        }, false);
    }
    addDivider();
    // Always calls the router with /home, even when already there, and then starts the tour.
    addEntry(QStringLiteral("drawerGuidaRapida"), QStringLiteral("help_outline"), QStringLiteral("Guida rapida"), [this] {
        closeDrawer();
        if (AppRouter *r = AppRouter::of(this))
            r->go(QStringLiteral("/home"));
        if (auto *hooks = ShellFeatures::of(this); hooks && hooks->avviaTour)
            hooks->avviaTour(this);
    }, false);
    // Video guides are listed only when the hook exists and reports that guides are available.
    if (features && features->ciSonoGuide && features->ciSonoGuide()) {
        addEntry(QStringLiteral("drawerGuideVideo"), QStringLiteral("play_circle_outline"), QStringLiteral("Guide video"), [this] {
            closeDrawer();
            if (auto *hooks = ShellFeatures::of(this); hooks && hooks->apriElencoGuide)
                spawn(hooks->apriElencoGuide(window()));
        }, false);
    }
    // Logout is tinted with the danger colour for both its icon and its text.
    addEntry(QStringLiteral("drawerEsci"), QStringLiteral("logout"), QStringLiteral("Esci"), [this] { spawn(esci()); }, false,
             dangerOf(this));
    // The stretch keeps the entries packed at the top when the list is shorter than the scroll
    // area.
    entries->addStretch(1);

    auto *footer = new QLabel(versione(), m_content);
    footer->setObjectName(QStringLiteral("drawerVersione"));
    footer->setAlignment(Qt::AlignCenter);
    footer->setStyleSheet(QStringLiteral("color: %1; font-size: 11px; font-weight: 500; padding: 10px;").arg(colors.muted.name()));
    column->addWidget(footer);
    m_content->show();
    // Focus lands on the new control with the same name: a focused "drawerEye_x" becomes the
    // rebuilt eye for x. Nothing gets the focus if that control is hidden or disabled.
    if (QWidget *same = fuoco.isEmpty() ? nullptr : m_content->findChild<QWidget *>(fuoco);
        same && same->isVisible() && same->isEnabled())
        same->setFocus(Qt::OtherFocusReason);
    // The old content is removed only after the focus has moved, so it never falls onto a widget
    // being deleted.
    if (vecchio) {
        vecchio->hide();
        vecchio->deleteLater();
    }
}

// Works on a copy of the hidden list: removes the key if present, else appends it.
QCoro::Task<> AppDrawer::toggle(QString chiave)
{
    auto *services = ShellServices::of(this);
    QPointer<ModuliProvider> moduliProvider = ModuliProvider::of(this);
    // A toggle arriving while a save runs is dropped; a missing service or provider also drops it.
    if (!services || !moduliProvider || m_saving)
        co_return;
    QStringList lista = moduliProvider->nascosti();
    if (lista.contains(chiave))
        lista.removeOne(chiave);
    else
        lista.append(chiave);

    // One save at a time: a second change computed from the list before the first save's reload
    // would undo the first.
    m_saving = true;
    // An eye being disabled would lose the focus. Its parent row takes the focus instead, and the
    // eye's name is kept for the render after the save.
    for (const auto &eye : std::as_const(m_eyes)) {
        if (!eye)
            continue;
        // The focus waits on the eye's row and comes back to the eye once the list is saved.
        if (eye->hasFocus()) {
            m_fuocoDopo = eye->objectName();
            eye->parentWidget()->setFocus(Qt::OtherFocusReason);
        }
        eye->setEnabled(false);
    }
    // Either await may outlive the drawer, so `self` is checked after each one before any member
    // is touched.
    QPointer<AppDrawer> self(this);
    std::exception_ptr failure;
    // The failure is stored rather than handled in the catch, so that the reload and the message
    // come after the liveness checks.
    try {
        co_await services->salvaVociNascoste(lista);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // The provider is reloaded only after a successful save. `moduliProvider` is a QPointer and
    // may have been destroyed during the save.
    if (!failure && moduliProvider)
        co_await moduliProvider->reloadAndWait();
    if (!self)
        co_return;
    // Cleared before render, so the eyes come back enabled and the stored focus name is used.
    m_saving = false;
    // A failed save closes the drawer and shows the error message as a snack. The list is still
    // rebuilt, with its old state.
    if (failure) {
        const QString message = services->errMessage(failure);
        closeDrawer();
        showAppSnack(this, QStringLiteral("Non salvato: ") + message, SnackOptions::errore());
    }
    render();
}

// The drawer closes before logging out. The route moves to /login only if the drawer still exists
// afterwards; without ShellServices nothing more happens.
QCoro::Task<> AppDrawer::esci()
{
    closeDrawer();
    auto *services = ShellServices::of(this);
    if (!services)
        co_return;
    QPointer<AppDrawer> self(this);
    co_await services->logout();
    if (!self)
        co_return;
    if (AppRouter *router = AppRouter::of(this))
        router->go(QStringLiteral("/login"));
}

} // namespace haccp
