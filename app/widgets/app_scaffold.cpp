/*
 * Frames a page: a 56-px bar (leading button, brand mark, elided title, optional voice and
 * lot-scan buttons, then the caller's actions) sits above a body area. The body area holds the
 * page, an optional faded background icon and an optional floating button, both placed by hand
 * outside the layout. render() derives everything that depends on context from the window width,
 * the router and ShellFeatures. It sets the leading button to back, menu or hidden, shows or hides
 * the title, sets the microphone icon, and creates or destroys a page-level drawer. It runs at
 * construction, on show, on reparenting, when the window crosses the wide threshold, on router
 * location changes and on listening changes. Resizes that stay on the same side of the threshold
 * only call placeOverlays.
 */
#include "widgets/app_scaffold.h"

#include "core/router/app_router.h"
#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "widgets/app_drawer.h"
#include "widgets/app_icons.h"
#include "widgets/brand_wordmark.h"
#include "widgets/drawer_overlay.h"
#include "widgets/etichetta_troncata.h"
#include "widgets/menu_utente.h"
#include "widgets/shell_features.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace haccp {

namespace {

// The faded icon of a page's body. Pages paint their own background, so it lies over the body, too
// faint to hide anything, and lets every click through.
class BackgroundIcon : public QWidget {
public:
    BackgroundIcon(QString icon, QWidget *parent) : QWidget(parent), m_icon(std::move(icon))
    {
        setObjectName(QStringLiteral("scaffoldBackgroundIcon"));
        // The icon is a child of the body area raised over the page, so clicks must pass through
        // it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        QColor color = accentOf(this);
        color.setAlphaF(isDarkContext(this) ? 0.07f : 0.05f);
        // A 280-px square pushed 56 px past the bottom-right corner: in an 800×600 body it spans
        // (576,376) to (856,656), so the right and bottom edges clip it.
        paintMaterialIcon(p, QRectF(width() - 280 + 56, height() - 280 + 56, 280, 280), m_icon, color);
    }

private:
    QString m_icon;
};

// The tooltip doubles as the accessible name. The leading button gets an empty one here, and
// render() fills it in.
QToolButton *barButton(const QString &name, const QString &tooltip, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    button->setIconSize(QSize(24, 24));
    button->setFixedSize(40, 40);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

bool isWideWindow(const QWidget *context)
{
    // Measures the top-level window, not `context`: 899 px wide is narrow, 900 is wide. A null
    // context counts as narrow.
    return context && context->window()->width() >= kWideFrom;
}

bool fuoriDallaBarra(const QWidget *context)
{
    const AppRouter *router = AppRouter::of(context);
    // With no reachable router the page counts as being on the bar.
    return router && !AppRouter::branchRoots().contains(router->path());
}

ContentScaffold *ContentScaffold::riempi(QWidget *screen, QWidget *body, ScaffoldArgs args)
{
    // The scaffold fills `screen` with zero margins, and the layout reparents it to `screen`.
    auto *layout = new QVBoxLayout(screen);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *scaffold = new ContentScaffold(body, std::move(args));
    layout->addWidget(scaffold);
    return scaffold;
}

ContentScaffold::ContentScaffold(QWidget *body, ScaffoldArgs args, QWidget *parent)
    : QWidget(parent), m_args(std::move(args)), m_bar(new QFrame(this)), m_leading(barButton(QStringLiteral("scaffoldLeading"), {}, m_bar)),
      m_title(new EtichettaTroncata(m_args.title, 1, m_bar)), m_bodyArea(new QWidget(this)), m_body(body)
{
    setObjectName(QStringLiteral("contentScaffold"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_bar->setObjectName(QStringLiteral("appBar"));
    m_bar->setFixedHeight(56);
    m_bar->setAttribute(Qt::WA_StyledBackground, true);
    auto *row = new QHBoxLayout(m_bar);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(4);
    row->addWidget(m_leading);
    row->addSpacing(4);
    row->addWidget(new BrandSymbol(28, m_bar));
    row->addSpacing(6);
    row->addWidget(new BrandWordmark(20, m_bar));
    m_title->setObjectName(QStringLiteral("scaffoldTitle"));
    row->addSpacing(16);
    // A long title (a product's name) is cut with an ellipsis: it never widens the window. It takes
    // the free width of the bar; the stretch after it only does so while the title is hidden.
    row->addWidget(m_title, 1);
    row->addStretch(0);
    // Without these buttons m_voce and m_scan stay null, and render() skips the microphone update.
    if (m_args.voceEScansione) {
        m_voce = barButton(QStringLiteral("scaffoldVoce"), QStringLiteral("Comando vocale"), m_bar);
        m_scan = barButton(QStringLiteral("scaffoldScanLotto"), QStringLiteral("Scansiona QR lotto"), m_bar);
        row->addWidget(m_voce);
        row->addWidget(m_scan);
        connect(m_voce, &QToolButton::clicked, this, [this] {
            // ShellFeatures is looked up at click time, because the page may not be on the window
            // when it is built.
            if (auto *features = ShellFeatures::of(this); features && features->apriComandoVocale)
                spawn(features->apriComandoVocale(m_bar));
        });
        connect(m_scan, &QToolButton::clicked, this, [this] {
            auto *features = ShellFeatures::of(this);
            AppRouter *router = AppRouter::of(this);
            // Pushes the page the factory builds, with this scaffold as the router's context.
            if (router && features && features->nuovaScansioneLotto)
                router->push(features->nuovaScansioneLotto(), this);
        });

    }
    // Actions are reparented into the bar and follow the voice and scan buttons.
    for (QWidget *action : std::as_const(m_args.actions)) {
        action->setParent(m_bar);
        row->addWidget(action);
    }
    // Reads m_leadingBack as render() last set it, so the same button acts as either back or menu.
    connect(m_leading, &QToolButton::clicked, this, [this] {
        if (m_leadingBack)
            onBack();
        else
            openDrawer();
    });
    column->addWidget(m_bar);

    m_bodyArea->setObjectName(QStringLiteral("scaffoldBody"));
    auto *bodyLayout = new QVBoxLayout(m_bodyArea);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    // The body is reparented into the body area, which owns it from here on.
    body->setParent(m_bodyArea);
    bodyLayout->addWidget(body);
    // Created only for a non-empty icon name. It stays out of the layout, and placeOverlays sizes
    // it.
    if (!m_args.backgroundIcon.isEmpty())
        m_background = new BackgroundIcon(m_args.backgroundIcon, m_bodyArea);
    // The floating button is also kept out of the layout; placeOverlays pins it to the corner.
    if (m_args.floatingButton)
        m_args.floatingButton->setParent(m_bodyArea);
    column->addWidget(m_bodyArea, 1);

    // Runs before the page is in its navigator, so the router may be missing here. showEvent and
    // ParentChange run render() again.
    render();
}

void ContentScaffold::openDrawer()
{
    // m_drawer is null on wide windows, so this does nothing there.
    if (m_drawer)
        m_drawer->open();
}

void ContentScaffold::onBack()
{
    AppRouter *router = AppRouter::of(this);
    if (!router)
        return;
    // Pops if the navigator can; otherwise it falls back to the home path.
    if (router->canPop(this))
        router->pop(this);
    else
        router->go(QStringLiteral("/home"));
}

void ContentScaffold::render()
{
    // m_rendered is set only once a router is found, so the connection is retried until then;
    // UniqueConnection guards against duplicates.
    if (!m_rendered) {
        // The router is reachable once the page sits in its navigator.
        if (AppRouter *router = AppRouter::of(this)) {
            connect(router, &AppRouter::locationChanged, this, &ContentScaffold::render, Qt::UniqueConnection);
            m_rendered = true;
        }
    }
    m_wide = isWideWindow(this);
    const AppRouter *router = AppRouter::of(this);
    // The back arrow shows away from the branch roots, or whenever this page's navigator can pop.
    m_leadingBack = fuoriDallaBarra(this) || (router && router->canPop(this));
    // Icons in a theme role follow the theme by themselves.
    const QColor text = themeColors(isDarkContext(this)).text;

    m_title->setVisible(m_wide && !m_args.title.isEmpty());
    if (m_leadingBack) {
        m_leading->setIcon(materialIcon(QStringLiteral("arrow_back"), text));
        m_leading->setToolTip(QStringLiteral("Indietro"));
        m_leading->setAccessibleName(QStringLiteral("Indietro"));
        m_leading->show();
    } else if (!m_wide) {
        m_leading->setIcon(materialIcon(QStringLiteral("menu"), text));
        m_leading->setToolTip(QStringLiteral("Apri il menu di navigazione"));
        m_leading->setAccessibleName(QStringLiteral("Menu"));
        m_leading->show();
    } else {
        // A wide window at a branch root has the shell's rail, which carries its own menu button.
        m_leading->hide();
    }
    if (m_voce) {
        // The page is made before it is placed: follow the wake word once it is on the window.
        if (!m_features && (m_features = ShellFeatures::of(this)))
            connect(m_features, &ShellFeatures::ascoltoChanged, this, &ContentScaffold::render);
        const bool ascolto = m_features && m_features->inAscolto && m_features->inAscolto();
        // Accent colour while listening, the text colour otherwise.
        m_voce->setIcon(materialIcon(ascolto ? QStringLiteral("mic") : QStringLiteral("mic_none"), ascolto ? accentOf(this) : text));
        m_voce->setToolTip(ascolto ? QStringLiteral("Ulma ti ascolta: di' «Ehi Ulma»") : QStringLiteral("Comando vocale"));
        m_scan->setIcon(materialIcon(QStringLiteral("qr_code_scanner"), text));
    }
    // The drawer of a page exists on narrow windows only; on wide ones the shell's serves.
    if (!m_wide && !m_drawer) {
        // The drawer's header action opens the user menu on this window.
        m_drawer = new DrawerOverlay(this, new AppDrawer([this] { mostraMenuUtente(window()); }));
        m_drawer->setObjectName(QStringLiteral("scaffoldDrawer"));
    } else if (m_wide && m_drawer) {
        // Hidden first, then deleted later; nulling the pointer lets the next narrow render create
        // a fresh drawer.
        m_drawer->hide();
        m_drawer->deleteLater();
        m_drawer = nullptr;
    }
    placeOverlays();
}

void ContentScaffold::placeOverlays()
{
    if (m_background) {
        // Covers the whole body area and is raised above the body; it stays mouse-transparent.
        m_background->setGeometry(m_bodyArea->rect());
        m_background->raise();
    }
    if (QWidget *fab = m_args.floatingButton) {
        fab->adjustSize();
        // 16 px from the bottom-right corner: a 56×56 button in a 400×600 body lands at (328,528).
        fab->move(m_bodyArea->width() - fab->width() - 16, m_bodyArea->height() - fab->height() - 16);
        fab->raise();
    }
}

void ContentScaffold::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Only crossing the wide threshold needs a full render; any other resize just moves the
    // overlays.
    if (isWideWindow(this) != m_wide)
        render();
    else
        placeOverlays();
}

void ContentScaffold::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    render();
}

void ContentScaffold::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Reparenting can make the router or ShellFeatures reachable for the first time.
    if (event->type() == QEvent::ParentChange)
        render();
}

// A zero-margin column that takes `body` in; the layout reparents it to this widget.
CorpoGuscio::CorpoGuscio(QWidget *body, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("corpoGuscio"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(body);
}

} // namespace haccp
