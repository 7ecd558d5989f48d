/*
 * Loads the list of published guide slugs from the backend and shows a screen of guide cards, each
 * of which opens its video through the platform's URL opener. GuidePubblicate holds the slugs and
 * forwards its loader's changes. ElencoGuideScreen finds that holder above itself in the widget
 * tree, either at construction or once it gains a parent or is shown. It then redraws on every
 * change, and the refresh shortcut and pull-down both reload the holder. apriElencoGuide pushes
 * the screen as a root page and returns only after that page is destroyed.
 */
#include "features/guida/guide_video.h"

#include "core/router/app_router.h"
#include "core/router/shell_services.h"
#include "core/router/window_lookup.h"
#include "widgets/bottom_sheet.h"
#include "core/auth/auth_storage.h"
#include "core/platform/platform.h"
#include "core/state/state_scope.h"
#include "core/theme/app_theme.h"
#include "widgets/app_icons.h"
#include "widgets/app_scaffold.h"
#include "widgets/rotella_attesa.h"
#include "widgets/scheda_cliccabile.h"
#include "widgets/stile.h"
#include "core/utils/async.h"
#include "widgets/tasto_aggiorna.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QShortcut>
#include <QUrl>
#include <QVBoxLayout>
#include <qcorosignal.h>

namespace haccp {

GuidePubblicate::GuidePubblicate(ShellServices &services, QObject *parent) : StateHolder(parent)
{
    setObjectName(QStringLiteral("guidePubblicate"));
    // The QPointer lets a later reload return an empty list instead of calling services that no
    // longer exist.
    QPointer<ShellServices> source(&services);
    m_loader.setFetch([source]() -> QCoro::Task<QStringList> {
        if (!source)
            co_return QStringList();
        // Any failure from the backend becomes an empty list, which render() then shows as the
        // connection-problem note.
        try {
            co_return co_await source->guidePubblicate();
        } catch (...) {
            co_return QStringList();
        }
    });
    // Forwarding the loader's signal lets screens listen to this holder rather than to its loader.
    connect(&m_loader, &StateHolder::changed, this, &StateHolder::changed);
    m_loader.reload();
}

GuidePubblicate *GuidePubblicate::of(const QWidget *context)
{
    return findAbove<GuidePubblicate>(context);
}

QString baseGuide(const QString &serverBase)
{
    QString base = serverBase;
    if (base.endsWith(u'/'))
        base.chop(1);
    return base;
}

QString indirizzoGuida(const QString &serverBase, const QString &slug)
{
    return baseGuide(serverBase) + QStringLiteral("/api/public/guide/") + slug + QStringLiteral(".mp4");
}

void apriGuida(QWidget *context, const QString &slug)
{
    // Without a scope or a URL opener the tap does nothing, and any exception from openUrl is
    // swallowed.
    StateScope *scope = findAbove<StateScope>(context);
    if (!scope || !scope->platform().urlOpener)
        return;
    try {
        scope->platform().urlOpener->openUrl(QUrl(indirizzoGuida(scope->authStorage().serverBase(), slug)));
    } catch (...) {
    }
}

namespace {

// One guide: its icon on a round badge, title, description and a play icon.
class CartaGuida : public SchedaCliccabile {
public:
    CartaGuida(const GuidaVideo &g, std::function<void()> onTap, QWidget *parent) : SchedaCliccabile(std::move(onTap), parent)
    {
        // The slug in the object name lets the `QFrame#name` selectors style only this card, not
        // the labels inside it.
        setObjectName(QStringLiteral("guida_") + g.slug);
        setAccessibleName(g.titolo);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(14, 12, 14, 12);
        row->setSpacing(14);
        auto *badge = new QLabel(this);
        badge->setFixedSize(44, 44);
        badge->setAlignment(Qt::AlignCenter);
        row->addWidget(badge, 0, Qt::AlignVCenter);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(3);
        auto *titolo = new QLabel(g.titolo, this);
        titolo->setObjectName(QStringLiteral("guidaTitolo"));
        titolo->setTextFormat(Qt::PlainText);
        texts->addWidget(titolo);
        auto *descrizione = new QLabel(g.descrizione, this);
        descrizione->setObjectName(QStringLiteral("guidaDescrizione"));
        descrizione->setTextFormat(Qt::PlainText);
        descrizione->setWordWrap(true);
        texts->addWidget(descrizione);
        row->addLayout(texts, 1);
        auto *play = new QLabel(this);
        row->addWidget(play, 0, Qt::AlignVCenter);
        // Copying these values means the theme callback does not read `g` after the constructor
        // returns.
        const QString name = objectName();
        const QString icona = g.icona;
        // Rerun on every theme change, so the colours follow light and dark mode.
        onThemeChange(this, [this, name, icona, badge, titolo, descrizione, play] {
            const ThemeColors &c = themeColors(isDarkContext(this));
            setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border: 1px solid %3; border-radius: 14px; }"
                                         "QFrame#%1:hover { background: %4; }"
                                         "QFrame#%1:focus { border: 2px solid %5; }")
                              .arg(name, c.surface.name(), c.border.name(), c.hover.name(), c.accent.name()));
            // A radius of 22 is half the 44-pixel badge, which makes the badge a circle.
            badge->setStyleSheet(QStringLiteral("background: %1; border-radius: 22px;").arg(rgbaCss(c.accent, 0.12)));
            setIconPixmap(badge, icona, c.accent, 24);
            titolo->setStyleSheet(QStringLiteral("font-weight: 600; font-size: 15px; color: %1;").arg(c.text.name()));
            descrizione->setStyleSheet(QStringLiteral("%1; color: %2;").arg(fontSizeCss(12.5), c.muted.name()));
            setIconPixmap(play, QStringLiteral("play_circle"), c.accent, 28);
        });
    }
};

} // namespace

ElencoGuideScreen::ElencoGuideScreen(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ElencoGuideScreen"));
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("guideScorri"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *page = new QWidget;
    auto *centre = new QHBoxLayout(page);
    centre->setContentsMargins(16, 16, 16, 24);
    auto *body = new QWidget(page);
    body->setMaximumWidth(760);
    centre->addWidget(body, 1);
    m_column = new QVBoxLayout(body);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(10);
    m_attesa = new RotellaAttesa(24, {}, body);
    m_attesa->setObjectName(QStringLiteral("guideAttesa"));
    m_column->addWidget(m_attesa, 0, Qt::AlignHCenter);
    m_nota = new QLabel(body);
    m_nota->setObjectName(QStringLiteral("guideNota"));
    m_nota->setWordWrap(true);
    m_nota->setProperty("role", QStringLiteral("muted"));
    m_column->addWidget(m_nota);
    // The stretch keeps the cards at the top; render() inserts them after the note, which places
    // them before this stretch.
    m_column->addStretch(1);
    scroll->setWidget(page);

    ScaffoldArgs args;
    args.title = QStringLiteral("Guide video");
    args.voceEScansione = false;
    ContentScaffold::riempi(this, scroll, args);

    // Before bind() finds a holder, refreshing does nothing.
    const auto ricarica = [this] {
        if (m_guide)
            m_guide->reload();
    };
    connect(tastoAggiorna(this), &QShortcut::activated, this, ricarica);
    // The empty list's note says to pull down.
    tiraPerAggiornare(scroll, ricarica);
    // A screen built with a parent can find the holder at once; otherwise event() retries on
    // ParentChange or Show.
    if (parent)
        bind();
    render();
}

bool ElencoGuideScreen::event(QEvent *event)
{
    // This runs only while unbound, because findAbove can succeed only once the widget sits in a
    // tree.
    if (!m_guide && (event->type() == QEvent::ParentChange || event->type() == QEvent::Show))
        bind();
    return QWidget::event(event);
}

void ElencoGuideScreen::bind()
{
    m_guide = GuidePubblicate::of(this);
    if (!m_guide)
        return;
    connect(m_guide, &StateHolder::changed, this, &ElencoGuideScreen::render);
    render();
}

void ElencoGuideScreen::render()
{
    // A missing holder counts as loading, so the spinner stays visible until bind() succeeds.
    const bool caricando = !m_guide || m_guide->isLoading();
    m_attesa->setVisible(caricando);
    m_nota->setVisible(!caricando);
    QStringList guide;
    if (!caricando) {
        // The catalogue's order, whatever order the server gave; unknown slugs are ignored.
        const QStringList pubblicate = m_guide->guide();
        for (const GuidaVideo &g : guideVideo()) {
            if (pubblicate.contains(g.slug))
                guide.append(g.slug);
        }
    }
    // An empty list, whether from a failed fetch or from no published guide in the catalogue,
    // shows the retry note.
    m_nota->setText(guide.isEmpty() ? QStringLiteral("Le guide non si sono caricate: controlla la connessione e tira giù per riprovare.")
                                    : QStringLiteral("Un video per ogni sezione, girato sull'app con un locale di prova. Si guardano col sonoro."));
    // Cards are rebuilt only when the slug list changes; m_primaVolta lets the first call through
    // even though its list may equal the initial empty m_mostrate.
    if (guide == m_mostrate && !m_primaVolta)
        return;
    m_primaVolta = false;
    m_mostrate = guide;
    qDeleteAll(m_carte);
    m_carte.clear();
    QWidget *body = m_nota->parentWidget();
    // Counting up from the note's index inserts the cards in catalogue order, directly below the
    // note.
    int dopo = m_column->indexOf(m_nota) + 1;
    for (const QString &slug : guide) {
        // Each card's lambda captures its own slug by value, so every card opens its own guide.
        auto *carta = new CartaGuida(*guidaVideo(slug), [this, slug] { apriGuida(this, slug); }, body);
        m_column->insertWidget(dopo++, carta);
        m_carte.append(carta);
    }
}

QCoro::Task<> apriElencoGuide(QWidget *context)
{
    AppRouter *router = AppRouter::of(context);
    if (!router)
        co_return;
    auto *page = new ElencoGuideScreen;
    // The relay lives in the coroutine frame, and the lambda may capture it by reference because
    // the frame stays alive while it waits below.
    detail::ResultRelay closed;
    QObject::connect(page, &QObject::destroyed, &closed, [&closed] { emit closed.done({}); });
    router->pushRoot(page);
    // The task finishes only when the page is destroyed and the relay emits done.
    co_await nextSignal(&closed, &detail::ResultRelay::done);
}

} // namespace haccp
