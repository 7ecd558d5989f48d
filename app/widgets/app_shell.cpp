/*
 * Frames the branch navigators. On wide windows a side rail with a Menu button sits on the left;
 * on narrow ones a bottom bar scrolls sideways. Both are filled with NavTiles for the navigation
 * entries whose module is not hidden, one of each shape per entry. A tile click calls the router's
 * goBranch. The router's branchChanged then syncs every tile's selection, moves the focus into the
 * new page's body and scrolls the bar to the selected tile on a later loop turn. The constructor
 * also hooks the modules provider (rebuild the tiles), ShellServices (retry notifications when the
 * auth environment changes) and ShellFeatures (tour end, wake word). The first show defers
 * afterFirstFrame, which restores focus and then starts the tour or asks for permissions and
 * notifications.
 */
#include "widgets/app_shell.h"

#include "core/auth/auth_storage.h"
#include "core/permessi/permessi_avvio.h"
#include "core/router/app_router.h"
#include "core/router/shell_services.h"
#include "core/router/window_lookup.h"
#include "core/state/moduli_provider.h"
#include "core/state/state_scope.h"
#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "core/utils/focus.h"
#include "widgets/app_drawer.h"
#include "widgets/app_icons.h"
#include "widgets/app_scaffold.h"
#include "widgets/drawer_overlay.h"
#include "widgets/menu_utente.h"
#include "widgets/modal_overlay.h"
#include "widgets/shell_features.h"
#include "widgets/abitudini.h"

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWheelEvent>

namespace haccp {

const QList<VoceNavigazione> &vociNavigazione()
{
    // List order is display order, so the branch numbers are not ascending. Home has an empty key
    // and is never hidden.
    static const QList<VoceNavigazione> voci = {
        {0, QStringLiteral("Home"), QStringLiteral("Home"), QStringLiteral("home_outlined"), QStringLiteral("home"), QString()},
        {1, QStringLiteral("Pulizie"), QStringLiteral("Pulizie"), QStringLiteral("checklist_outlined"), QStringLiteral("checklist"),
         QStringLiteral("pulizie")},
        {2, QStringLiteral("Temperature"), QStringLiteral("Temper."), QStringLiteral("thermostat_outlined"),
         QStringLiteral("thermostat"), QStringLiteral("temperature")},
        {3, QStringLiteral("Tracciabilità"), QStringLiteral("Tracc."), QStringLiteral("inventory_2_outlined"),
         QStringLiteral("inventory_2"), QStringLiteral("tracciabilita")},
        {6, QStringLiteral("Merce"), QStringLiteral("Merce"), QStringLiteral("local_shipping_outlined"),
         QStringLiteral("local_shipping"), QStringLiteral("merce")},
        {7, QStringLiteral("Cosa cucino"), QStringLiteral("Cucino"), QStringLiteral("restaurant_menu_outlined"),
         QStringLiteral("restaurant_menu"), QStringLiteral("cucina")},
        {4, QStringLiteral("Storico"), QStringLiteral("Storico"), QStringLiteral("history_outlined"), QStringLiteral("history"),
         QStringLiteral("storico")},
        {5, QStringLiteral("Documenti"), QStringLiteral("Documenti"), QStringLiteral("folder_outlined"), QStringLiteral("folder"),
         QStringLiteral("documenti")},
    };
    return voci;
}

QList<VoceNavigazione> vociVisibili(const QStringList &nascosti)
{
    QList<VoceNavigazione> visible;
    for (const auto &voce : vociNavigazione()) {
        // An empty key is always kept: with nascosti {"merce"} only branch 6 is dropped.
        if (voce.chiave.isEmpty() || !nascosti.contains(voce.chiave))
            visible.append(voce);
    }
    return visible;
}

namespace {

// The bottom bar only scrolls sideways: a mouse wheel turns it too.
class RuotaOrizzontale : public QObject {
public:
    // `step` is the number of pixels scrolled per wheel notch.
    RuotaOrizzontale(QScrollBar *bar, int step, QObject *parent) : QObject(parent), m_bar(bar), m_step(step) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Wheel) {
            const QPoint delta = static_cast<QWheelEvent *>(event)->angleDelta();
            // Takes the dominant axis, so an ordinary vertical wheel scrolls the bar sideways.
            const int turn = std::abs(delta.y()) >= std::abs(delta.x()) ? delta.y() : delta.x();
            if (turn != 0) {
                // A standard notch reports 120, so one notch moves exactly `m_step` pixels.
                // Wheeling down (a negative delta) raises the value and scrolls right.
                m_bar->setValue(m_bar->value() - turn * m_step / 120);
                // Consumed, so the viewport never handles the wheel itself.
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QScrollBar *m_bar;
    int m_step;
};

} // namespace

QString chiaveTourBranch(int branch)
{
    static const QStringList keys = {QStringLiteral("tour-home"), QStringLiteral("tour-pulizie"),
                                     QStringLiteral("tour-temperature"), QStringLiteral("tour-tracciabilita"),
                                     QStringLiteral("tour-storico")};
    // QList::value returns an empty string out of range, so branches 5, 6 and 7 get no tour key.
    return keys.value(branch);
}

NavTile::NavTile(const VoceNavigazione &voce, Forma forma, QWidget *parent)
    : QAbstractButton(parent), m_voce(voce), m_forma(forma)
{
    // For example "railItem3" or "barItem3": the shape prefix plus the branch number.
    setObjectName((forma == Forma::Rail ? QStringLiteral("railItem") : QStringLiteral("barItem")) + QString::number(voce.branch));
    const QString label = forma == Forma::Rail ? voce.railLabel : voce.barLabel;
    setText(label);
    setAccessibleName(label);
    // The tooltip uses the full rail label even on the bar, whose label is the short one.
    setToolTip(voce.railLabel);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    // Tab focus only, so a mouse click does not take the focus from the page.
    setFocusPolicy(Qt::TabFocus);
    if (const QString anchor = chiaveTourBranch(voce.branch); !anchor.isEmpty())
        setProperty("tourKey", anchor);
    if (forma == Forma::Rail)
        setFixedSize(80, 64);
    else
        setFixedSize(AppShell::kBarItemWidth, AppShell::kBarHeight);
}

QSize NavTile::sizeHint() const
{
    return m_forma == Forma::Rail ? QSize(80, 64) : QSize(AppShell::kBarItemWidth, AppShell::kBarHeight);
}

void NavTile::setSelected(bool selected)
{
    // m_selected drives the painting. It is kept apart from the checked state, which
    // QAbstractButton toggles by itself on each click.
    m_selected = selected;
    setChecked(selected);
    update();
}

void NavTile::enterEvent(QEnterEvent *event)
{
    m_hover = true;
    update();
    QAbstractButton::enterEvent(event);
}

void NavTile::leaveEvent(QEvent *event)
{
    m_hover = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void NavTile::keyPressEvent(QKeyEvent *event)
{
    // Enter opens the focused destination, as Space does.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // click() emits clicked just as a mouse click would, so the shell's handler navigates.
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void NavTile::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const auto &colors = themeColors(isDarkContext(this));
    const QColor tint = m_selected ? colors.accent : colors.muted;
    QFont f = font();
    f.setPixelSize(11);
    f.setWeight(m_selected ? QFont::Bold : QFont::Medium);
    p.setFont(f);
    if (m_forma == Forma::Rail) {
        QColor fill = colors.accent;
        fill.setAlphaF(0.12f);
        // The rail fills the whole tile, inset by 2 px: the accent at 12% when selected, the hover
        // colour when hovered.
        if (m_selected || m_hover) {
            p.setPen(Qt::NoPen);
            p.setBrush(m_selected ? fill : colors.hover);
            p.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 14, 14);
        }
        // The focus ring sits 1 px inside the fill and is drawn only when mostraFuoco allows it.
        if (mostraFuoco(this)) {
            p.setPen(QPen(colors.accent, 2));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(rect()).adjusted(3, 3, -3, -3), 13, 13);
        }
        paintMaterialIcon(p, QRectF((width() - 24) / 2.0, 10, 24, 24), m_voce.icon, tint);
        p.setPen(tint);
        // The label is elided to the tile width less 8 px, because the font is fixed at 11 px.
        const QString label = QFontMetrics(f).elidedText(text(), Qt::ElideRight, width() - 8);
        p.drawText(QRectF(4, 38, width() - 8, 18), Qt::AlignCenter, label);
    } else {
        QColor fill = colors.accent;
        fill.setAlphaF(0.14f);
        // A 56×30 pill centred horizontally, 10 px from the top; the icon is centred inside it.
        const QRectF pill((width() - 56) / 2.0, 10, 56, 30);
        if (m_selected || m_hover) {
            p.setPen(Qt::NoPen);
            p.setBrush(m_selected ? fill : colors.hover);
            p.drawRoundedRect(pill, 15, 15);
        }
        if (mostraFuoco(this)) {
            p.setPen(QPen(colors.accent, 2));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(pill.adjusted(-1, -1, 1, 1), 16, 16);
        }
        paintMaterialIcon(p, QRectF(pill.center().x() - 11, pill.center().y() - 11, 22, 22),
                          m_selected ? m_voce.iconSelected : m_voce.icon, tint);
        p.setPen(tint);
        const QString label = QFontMetrics(f).elidedText(text(), Qt::ElideRight, width() - 6);
        p.drawText(QRectF(3, 44, width() - 6, 16), Qt::AlignCenter, label);
    }
}

AppShell::AppShell(AppRouter &router, QWidget *branches, QWidget *parent)
    : QWidget(parent), m_router(router), m_rail(new QFrame(this)), m_railItems(new QWidget), m_divider(new QFrame(this)),
      m_bar(new QFrame(this)), m_barScroll(new QScrollArea(m_bar)), m_barItems(new QWidget)
{
    setObjectName(QStringLiteral("appShell"));
    // A row holding the rail, the divider and the body sits above the bottom bar; only one of rail
    // or bar is shown at a time.
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    outer->addLayout(row, 1);

    // Side rail.
    m_rail->setObjectName(QStringLiteral("desktopRail"));
    m_rail->setFixedWidth(kRailWidth);
    m_rail->setAttribute(Qt::WA_StyledBackground, true);
    auto *railColumn = new QVBoxLayout(m_rail);
    railColumn->setContentsMargins(8, 10, 8, 10);
    railColumn->setSpacing(6);
    auto *menu = new QToolButton(m_rail);
    menu->setObjectName(QStringLiteral("railMenu"));
    menu->setProperty("tourKey", QStringLiteral("tour-menu"));
    menu->setText(QStringLiteral("Menu"));
    menu->setAccessibleName(QStringLiteral("Menu"));
    menu->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    menu->setIconSize(QSize(24, 24));
    menu->setFixedSize(80, 56);
    menu->setCursor(Qt::PointingHandCursor);
    // openDrawer acts only on wide windows, the only ones where the rail is visible.
    connect(menu, &QToolButton::clicked, this, &AppShell::openDrawer);
    railColumn->addWidget(menu, 0, Qt::AlignHCenter);
    auto *shortDivider = new QFrame(m_rail);
    shortDivider->setObjectName(QStringLiteral("railDivider"));
    shortDivider->setFixedSize(40, 1);
    railColumn->addWidget(shortDivider, 0, Qt::AlignHCenter);
    auto *railScroll = new QScrollArea(m_rail);
    railScroll->setFrameShape(QFrame::NoFrame);
    // A click on a tile leaves the focus where it was: the scroll area would otherwise take it
    // from the page and with it the page's own keys (F5).
    railScroll->setFocusPolicy(Qt::NoFocus);
    railScroll->setWidgetResizable(true);
    railScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    railScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Clears the scroll area and its viewport's child so the rail's own background shows through.
    railScroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto *railList = new QVBoxLayout(m_railItems);
    railList->setContentsMargins(0, 0, 0, 0);
    railList->setSpacing(4);
    railScroll->setWidget(m_railItems);
    railColumn->addWidget(railScroll, 1);
    row->addWidget(m_rail);

    m_divider->setObjectName(QStringLiteral("railVerticalDivider"));
    m_divider->setFixedWidth(1);
    row->addWidget(m_divider);
    row->addWidget(new CorpoGuscio(branches, this), 1);

    // Bottom bar.
    m_bar->setObjectName(QStringLiteral("mobileBottomBar"));
    m_bar->setFixedHeight(kBarHeight);
    m_bar->setAttribute(Qt::WA_StyledBackground, true);
    auto *barLayout = new QHBoxLayout(m_bar);
    barLayout->setContentsMargins(0, 1, 0, 0);
    m_barScroll->setObjectName(QStringLiteral("mobileBottomBarScroll"));
    m_barScroll->setFrameShape(QFrame::NoFrame);
    // Like the rail, the bar leaves the focus on the page when a tile is clicked.
    m_barScroll->setFocusPolicy(Qt::NoFocus);
    m_barScroll->setWidgetResizable(true);
    m_barScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_barScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_barScroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto *barList = new QHBoxLayout(m_barItems);
    barList->setContentsMargins(4, 0, 4, 0);
    barList->setSpacing(0);
    m_barScroll->setWidget(m_barItems);
    // Wheel events reach the viewport, not the scroll area, so the filter goes there; the scroll
    // area owns the filter.
    m_barScroll->viewport()->installEventFilter(new RuotaOrizzontale(m_barScroll->horizontalScrollBar(), kBarItemWidth, m_barScroll));
    barLayout->addWidget(m_barScroll);
    outer->addWidget(m_bar);

    // Animates the bar's horizontal scroll value toward the selected tile over 250 ms.
    m_barAnimation = new QVariantAnimation(this);
    m_barAnimation->setDuration(250);
    m_barAnimation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_barAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { m_barScroll->horizontalScrollBar()->setValue(value.toInt()); });

    // The shell's drawer opens only on wide windows; on narrow ones each page's scaffold has its
    // own.
    m_drawer = new DrawerOverlay(this, new AppDrawer([this] { mostraMenuUtente(window()); }));
    m_drawer->setObjectName(QStringLiteral("shellDrawer"));

    // Selection first, then focus; the bar scrolls on a later turn, once layout is done.
    connect(&m_router, &AppRouter::branchChanged, this, [this] {
        syncSelection();
        focusBranch();
        scrollToSelectedLater();
    });
    QWidget *anchor = m_router.rootNavigator();
    // rebuildItems returns early when the hidden list has not changed, so frequent provider
    // changes cost little.
    if (auto *moduliProvider = ModuliProvider::of(anchor))
        connect(moduliProvider, &StateHolder::changed, this, &AppShell::rebuildItems);
    if (auto *services = ShellServices::of(anchor)) {
        // authChanged fires with no effect unless the environment tick has moved; on a real change
        // the notification retry runs on the next loop turn, and only if the shell still exists.
        m_envTick = services->envTick();
        connect(services, &ShellServices::authChanged, this, [this, services] {
            if (services->envTick() == m_envTick)
                return;
            m_envTick = services->envTick();
            QPointer<AppShell> self(this);
            QTimer::singleShot(0, this, [self, services] {
                if (self)
                    spawn(services->riprovaNotifiche());
            });
        });
    }
    m_features = ShellFeatures::of(anchor);
    // Only the transition from some step to no step counts as the tour ending, and that is what
    // triggers the permission and notification requests.
    if (ShellFeatures *features = m_features; features && features->tappaTour) {
        m_tourStep = features->tappaTour();
        connect(features, &ShellFeatures::tourChanged, this, [this, features] {
            const std::optional<int> step = features->tappaTour();
            const bool ended = m_tourStep && !step;
            m_tourStep = step;
            if (ended)
                permessiENotifiche();
        });
    }

    // The wake word opens the voice sheet while the shell is shown.
    if (ShellFeatures *features = m_features; features && features->avviaAscolto) {
        QPointer<AppShell> self(this);
        QPointer<ShellFeatures> hooks(features);
        // The callback may outlive the shell or the features, so it holds QPointers to both; the
        // destructor stops listening.
        features->avviaAscolto([self, hooks] {
            if (self && hooks && hooks->apriComandoVocale)
                spawn(hooks->apriComandoVocale(self));
        });
    }

    // Tiles are built before applyLayout chooses between the rail and the bar.
    rebuildItems();
    applyLayout();
}

AppShell::~AppShell()
{
    if (m_features && m_features->fermaAscolto)
        m_features->fermaAscolto();
}

void AppShell::openDrawer()
{
    if (m_wide && m_drawer)
        m_drawer->open();
}

void AppShell::applyLayout()
{
    m_wide = isWideWindow(this);
    m_rail->setVisible(m_wide);
    m_divider->setVisible(m_wide);
    m_bar->setVisible(!m_wide);
    // Going narrow hides the rail, so an open shell drawer is dismissed along with it.
    if (!m_wide && m_drawer && m_drawer->isOpen())
        m_drawer->dismiss();
    const auto &colors = themeColors(isDarkContext(this));
    // Setting a style sheet styles the widget's whole subtree again, even with the same text: only
    // a change of colours does it (a resize or a second showing does not).
    const auto stile = [](QWidget *widget, const QString &sheet) {
        if (widget->styleSheet() != sheet)
            widget->setStyleSheet(sheet);
    };
    // %4 adds the Menu button's font size to its rule.
    stile(m_rail, QStringLiteral("QFrame#desktopRail { background: %1; } QToolButton#railMenu { color: %2; %4; }"
                                 "QFrame#railDivider { background: %3; }")
                      .arg(colors.background.name(), colors.muted.name(), colors.border.name(), fontSizeCss(10.5)));
    stile(m_divider, QStringLiteral("background: %1;").arg(colors.border.name()));
    stile(m_bar, QStringLiteral("QFrame#mobileBottomBar { background: %1; border-top: 1px solid %2; }")
                     .arg(colors.surface.name(), colors.border.name()));
    // The icon is recreated so that it takes the current muted colour.
    if (auto *menu = m_rail->findChild<QToolButton *>(QStringLiteral("railMenu")))
        menu->setIcon(materialIcon(QStringLiteral("menu"), colors.muted));
}

void AppShell::rebuildItems()
{
    const auto *moduliProvider = ModuliProvider::of(m_router.rootNavigator());
    const QStringList nascosti = moduliProvider ? moduliProvider->nascosti() : QStringList();
    // The first call always builds, because m_tiles is empty; later calls rebuild only when the
    // hidden list differs.
    if (!m_tiles.isEmpty() && nascosti == m_nascostiInUso)
        return;
    m_nascostiInUso = nascosti;
    // Both shapes of each tile are deleted; the takeAt loops then clear whatever the layouts still
    // hold, including the trailing stretch.
    for (NavTile *tile : std::as_const(m_tiles))
        delete tile;
    m_tiles.clear();
    auto *railList = static_cast<QVBoxLayout *>(m_railItems->layout());
    auto *barList = static_cast<QHBoxLayout *>(m_barItems->layout());
    while (QLayoutItem *item = railList->takeAt(0))
        delete item;
    while (QLayoutItem *item = barList->takeAt(0))
        delete item;
    for (const auto &voce : vociVisibili(nascosti)) {
        // Two tiles per entry, one per shape, both kept in m_tiles.
        for (auto forma : {NavTile::Forma::Rail, NavTile::Forma::Barra}) {
            auto *tile = new NavTile(voce, forma, forma == NavTile::Forma::Rail ? m_railItems : m_barItems);
            const int branch = voce.branch;
            // A click toggles a checkable tile, so its state is reset to match the router; a click
            // on the current branch therefore stays selected and does not navigate.
            connect(tile, &NavTile::clicked, this, [this, branch, tile] {
                tile->setSelected(branch == m_router.currentBranch());
                if (branch != m_router.currentBranch())
                    m_router.goBranch(branch);
            });
            if (forma == NavTile::Forma::Rail)
                railList->addWidget(tile, 0, Qt::AlignHCenter);
            else
                barList->addWidget(tile);
            m_tiles.append(tile);
        }
    }
    // The stretch keeps the tiles packed at the top of the rail and the left of the bar.
    railList->addStretch(1);
    barList->addStretch(1);
    syncSelection();
}

void AppShell::syncSelection()
{
    // Updates both the rail copy and the bar copy of each branch.
    for (NavTile *tile : std::as_const(m_tiles))
        tile->setSelected(tile->branch() == m_router.currentBranch());
}

void AppShell::focusBranch()
{
    // The screen's keys act only with the focus inside it: a branch chosen from the rail or the
    // bar (or with no focus at all) hands the focus to the body of the page it shows. Qt hands it
    // to the first button of the page's bar when the page beneath had it: the body takes it from
    // there too. A field being typed in, an open sheet or dialog keeps it.
    QWidget *focus = QApplication::focusWidget();
    // A modal dialog keeps the focus.
    if (QApplication::activeModalWidget())
        return;
    // A visible sheet keeps the focus.
    const auto overlays = window()->findChildren<ModalOverlay *>();
    for (const ModalOverlay *overlay : overlays) {
        if (overlay->isVisible())
            return;
    }
    const Navigator *navigator = m_router.branchNavigator(m_router.currentBranch());
    QWidget *page = navigator ? navigator->top() : nullptr;
    if (!page || !page->isVisible())
        return;
    QWidget *body = corpoDellaPagina();
    const bool suNavigazione = focus && (m_rail->isAncestorOf(focus) || m_bar->isAncestorOf(focus));
    // Focus sits on the page but outside its body, for example on a button of the scaffold's bar.
    const bool fuoriDalCorpo = focus && (focus == page || page->isAncestorOf(focus)) && focus != body && !body->isAncestorOf(focus);
    // Focus anywhere else, such as a field in the body, stays where it is.
    if (focus && !suNavigazione && !fuoriDalCorpo)
        return;
    // Prefers the control the body last focused, if it is still visible and enabled; otherwise the
    // body itself.
    if (QWidget *inside = body->focusWidget(); inside && inside != body && inside->isVisible() && inside->isEnabled())
        inside->setFocus(Qt::OtherFocusReason);
    else
        body->setFocus(Qt::OtherFocusReason);
}

QWidget *AppShell::corpoDellaPagina() const
{
    const Navigator *navigator = m_router.branchNavigator(m_router.currentBranch());
    QWidget *page = navigator ? navigator->top() : nullptr;
    if (!page)
        return nullptr;
    // findChild searches recursively; a page without a scaffold counts as its own body.
    if (auto *scaffold = page->findChild<ContentScaffold *>(); scaffold && scaffold->body())
        return scaffold->body();
    return page;
}

void AppShell::scrollToSelected()
{
    if (!m_bar->isVisible())
        return;
    // Built from the same hidden list as the tiles, so an entry's index is its position in the
    // bar.
    const QList<VoceNavigazione> items = vociVisibili(m_nascostiInUso);
    int index = -1;
    for (int i = 0; i < items.size(); ++i) {
        if (items[i].branch == m_router.currentBranch())
            index = i;
    }
    if (index < 0)
        return;
    QScrollBar *bar = m_barScroll->horizontalScrollBar();
    // Centres the tile: with items 80 px wide, index 3 and a 300-px viewport, 3×80+40−150 = 130.
    // The result is clamped to the scroll range.
    const int target = std::clamp(index * kBarItemWidth + kBarItemWidth / 2 - m_barScroll->viewport()->width() / 2, 0,
                                  bar->maximum());
    m_barScrollTarget = target;
    // Restarts from the current value, so a new selection mid-animation turns smoothly.
    m_barAnimation->stop();
    m_barAnimation->setStartValue(bar->value());
    m_barAnimation->setEndValue(target);
    m_barAnimation->start();
}

void AppShell::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Only crossing the wide threshold changes the layout.
    if (isWideWindow(this) == m_wide)
        return;
    applyLayout();
    // The bar has just appeared: once it is laid out, bring the selected item into view.
    if (!m_wide)
        scrollToSelectedLater();
}

void AppShell::scrollToSelectedLater()
{
    QPointer<AppShell> self(this);
    // Waits one loop turn so the bar has its final geometry; it is skipped if the shell is
    // destroyed.
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->scrollToSelected();
    });
}

void AppShell::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // A palette change means a theme change, so the style sheets are rebuilt.
    if (event->type() == QEvent::PaletteChange)
        applyLayout();
}

void AppShell::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    applyLayout();
    // Layout on every show; the start-up work only on the first.
    if (m_started)
        return;
    m_started = true;
    QPointer<AppShell> self(this);
    // Deferred so it runs after the first frame is shown.
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->afterFirstFrame();
    });
}

void AppShell::afterFirstFrame()
{
    scrollToSelected();
    // Back from a full page opened from the shell before this one: the control that had the focus
    // then, its namesake here, else the first control of the page's body. Else not the window's
    // first control (the rail's "Menu"): the first page's body.
    if (!restituisciFuocoAiNuovi(m_router.prendiFuocoDaRendere(), this, corpoDellaPagina()))
        focusBranch();
    auto *scope = findAbove<StateScope>(this);
    // A pending tour clears its flag and starts. The permission requests then wait for the tour to
    // end, which the tourChanged handler detects.
    if (scope && scope->authStorage().tourDaFare()) {
        spawn(scope->authStorage().setTourDaFare(false));
        if (m_features && m_features->avviaTour)
            m_features->avviaTour(this);
        return;
    }
    permessiENotifiche();
}

void AppShell::permessiENotifiche()
{
    QPointer<AppShell> self(this);
    // The shell passes in as a QPointer parameter, stored in the coroutine frame, and is checked
    // after the await because the shell may be destroyed meanwhile.
    spawn([](QPointer<AppShell> shell) -> QCoro::Task<> {
        co_await PermessiAvvio::chiedi(shell);
        if (!shell)
            co_return;
        if (auto *services = ShellServices::of(shell))
            co_await services->avviaNotifiche();
    }(self));
}

} // namespace haccp
