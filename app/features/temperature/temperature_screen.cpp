/*
 * Shows the list of temperature points: a scrolling column with loading, error and empty cards,
 * the day's summary and a grid of point cards, plus a floating button for the fridge round. Five
 * StateHolders fetch points, today's logs, the week's logs, the agenda and the alarms through the
 * StateScope found above the widget. Each change of any of them queues a single deferred render.
 * render decides between the loading, error and empty states from points and today alone. It then
 * builds the cards from indexes that buildIndexes recomputes only for the holders marked dirty
 * since the last pass. The chart, the round and alarm handling are reached by pushing other
 * screens through the AppRouter.
 */
#include "features/temperature/temperature_screen.h"

#include "core/api/api_client.h"
#include "core/router/app_router.h"
#include "core/router/window_lookup.h"
#include "core/state/current_day.h"
#include "core/state/state_scope.h"
#include "core/theme/app_theme.h"
#include "core/platform/clock.h"
#include "core/platform/moduli.h"
#include "core/utils/async.h"
#include "core/utils/formato.h"
#include "features/home/gestisci_allarme.h"
#include "features/temperature/giro_frigo_screen.h"
#include "features/temperature/temperature_logic.h"
#include "features/temperature/temperature_widgets.h"
#include "widgets/app_icons.h"
#include "widgets/app_scaffold.h"
#include "widgets/app_snack.h"
#include "widgets/rotella.h"
#include "widgets/stile.h"
#include "widgets/tasto_aggiorna.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace haccp {

using namespace temperatura;

namespace {

// How far a wheel pull past the top of the list reloads it, in wheel units (two notches).

QFrame *messageCard(const QString &name, QLabel *&text, QWidget *parent, QVBoxLayout **layoutOut = nullptr)
{
    // Builds a card frame that holds one wrapping label, handed back through text; when layoutOut
    // is given it receives the card's layout, so that callers can add widgets below the label.
    auto *card = new QFrame(parent);
    card->setObjectName(name);
    card->setProperty("card", true);
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(18, 16, 18, 16);
    text = new QLabel(card);
    text->setObjectName(name + QStringLiteral("Testo"));
    text->setWordWrap(true);
    // Plain text, so that an error message is shown as written and never read as markup.
    text->setTextFormat(Qt::PlainText);
    layout->addWidget(text);
    if (layoutOut)
        *layoutOut = layout;
    return card;
}

QCoro::Task<QList<TemperaturePoint>> fetchPoints(std::shared_ptr<HaccpApi> api)
{
    // Each fetch takes the api by value, so the coroutine frame keeps it alive across the await.
    co_return co_await api->listTemperaturePoints();
}

QCoro::Task<QList<TemperatureLog>> fetchLogs(std::shared_ptr<HaccpApi> api, HaccpApi::TemperatureLogRange range)
{
    co_return co_await api->listTemperatureLogs(range);
}

QCoro::Task<HaccpApi::AgendaAttivita> fetchAgenda(std::shared_ptr<HaccpApi> api)
{
    co_return co_await api->agendaAttivita();
}

QCoro::Task<QList<QJsonObject>> fetchAlarms(std::shared_ptr<HaccpApi> api)
{
    co_return co_await api->allarmi();
}

} // namespace

TemperatureScreen::TemperatureScreen(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("TemperatureScreen"));
    // Every holder is owned by the screen, and any change only queues a render, so several changes
    // within one event-loop turn coalesce into a single render.
    for (StateHolder *loader : std::initializer_list<StateHolder *>{&m_points, &m_today, &m_week, &m_agenda, &m_alarms}) {
        loader->setParent(this);
        connect(loader, &StateHolder::changed, this, &TemperatureScreen::scheduleRender);
    }
    // The dirty flags tell buildIndexes which index to rebuild; points have none, because cards
    // read them directly.
    connect(&m_today, &StateHolder::changed, this, [this] { m_indici.todayDirty = true; });
    connect(&m_week, &StateHolder::changed, this, [this] { m_indici.weekDirty = true; });
    connect(&m_agenda, &StateHolder::changed, this, [this] { m_indici.agendaDirty = true; });
    connect(&m_alarms, &StateHolder::changed, this, [this] { m_indici.alarmsDirty = true; });

    auto *body = new QWidget;
    auto *bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(body);
    m_scroll->setObjectName(QStringLiteral("temperatureLista"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // Pulling past the top reloads, as the Riprova button and F5 do.
    tiraPerAggiornare(m_scroll, [this] { spawn(refresh()); });
    m_scroll->viewport()->setAutoFillBackground(false);
    bodyLayout->addWidget(m_scroll);

    auto *content = new QWidget;
    content->setAutoFillBackground(false);
    auto *column = new QVBoxLayout(content);
    // The bottom margin of 88 exceeds the floating button's 48-pixel height plus its 16-pixel
    // offset, so the last card can scroll clear of it.
    column->setContentsMargins(16, 12, 16, 88);
    column->setSpacing(12);

    m_loading = new Rotella(36, {}, content, 3);
    m_loading->setObjectName(QStringLiteral("temperatureCaricamento"));
    column->addWidget(m_loading, 0, Qt::AlignHCenter);
    QVBoxLayout *errorLayout = nullptr;
    m_errorCard = messageCard(QStringLiteral("temperatureErrore"), m_errorText, content, &errorLayout);
    // The desktop has no pull gesture to discover: the panel offers the reload itself.
    auto *riprova = new QPushButton(QStringLiteral("Riprova"), m_errorCard);
    riprova->setObjectName(QStringLiteral("temperatureRiprova"));
    riprova->setCursor(Qt::PointingHandCursor);
    connect(riprova, &QPushButton::clicked, this, [this] { spawn(refresh()); });
    errorLayout->addWidget(riprova, 0, Qt::AlignLeft);
    column->addWidget(m_errorCard);
    QLabel *emptyText = nullptr;
    m_emptyCard = messageCard(QStringLiteral("temperatureVuoto"), emptyText, content);
    emptyText->setText(QStringLiteral("Nessun punto temperatura configurato. Vai in Configurazione per aggiungerne uno."));
    column->addWidget(m_emptyCard);

    m_sintesi = new SintesiTemperature(content);
    connect(m_sintesi, &SintesiTemperature::gestisciAllarmi, this, &TemperatureScreen::gestisciAllarmi);
    column->addWidget(m_sintesi);

    m_griglia = new GrigliaPunti(content);
    connect(m_griglia, &GrigliaPunti::aperta, this, &TemperatureScreen::apriGrafico);
    connect(m_griglia, &GrigliaPunti::daMostrare, this, [this](const QRect &rect) {
        const QPoint centre = m_griglia->mapTo(m_scroll->widget(), rect.center());
        // Margins of half the card plus 8 pixels around its centre bring the whole card into view
        // with a small gap.
        m_scroll->ensureVisible(centre.x(), centre.y(), rect.width() / 2 + 8, rect.height() / 2 + 8);
    });
    column->addWidget(m_griglia);
    column->addStretch(1);
    m_scroll->setWidget(content);

    m_fab = new QPushButton(QStringLiteral("Giro dei frigo"));
    onThemeChange(m_fab, [this] { m_fab->setIcon(materialIcon(QStringLiteral("add"), themeColors(isDarkContext(this)).onAccent, 20)); });
    m_fab->setObjectName(QStringLiteral("temperatureGiro"));
    m_fab->setToolTip(QStringLiteral("Giro dei frigo"));
    m_fab->setProperty("variant", QStringLiteral("filled"));
    m_fab->setCursor(Qt::PointingHandCursor);
    m_fab->setStyleSheet(QStringLiteral("QPushButton { border-radius: 16px; padding: 0 20px; }"));
    m_fab->setMinimumHeight(48);
    // Hidden until render finds points that need a manual round.
    m_fab->hide();
    connect(m_fab, &QPushButton::clicked, this, [this] {
        // Only active points without a probe go to the round; if the points have not loaded, an
        // empty list is passed.
        QList<TemperaturePoint> senzaSonda;
        if (m_points.data()) {
            for (const TemperaturePoint &p : *m_points.data()) {
                if (p.isActive && !p.haSonda)
                    senzaSonda.append(p);
            }
        }
        spawn(apriGiro(senzaSonda));
    });

    ScaffoldArgs args;
    args.title = QStringLiteral("Temperature");
    args.backgroundIcon = QStringLiteral("thermostat");
    args.floatingButton = m_fab;
    m_scaffold = new ContentScaffold(body, args, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_scaffold);
    // The filter lets eventFilter reposition the button whenever the body is resized.
    m_scaffold->body()->installEventFilter(this);
    // Before any scope is bound this render finds everything unloaded, yet the spinner stays
    // stopped, because it also needs m_scope.
    render();
}

TemperatureScreen::~TemperatureScreen() = default;

bool TemperatureScreen::event(QEvent *event)
{
    // Binding is tried on reparenting or show for as long as no scope is held, since a scope can
    // only be found once the widget sits under one.
    if (!m_scope && (event->type() == QEvent::ParentChange || event->type() == QEvent::Show))
        bind();
    // F5 is consumed here, so it reaches no other handler.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_F5) {
        spawn(refresh());
        return true;
    }
    if (event->type() == QEvent::Show && m_scope) {
        // The week, the agenda and the alarms are only kept while the screen is shown.
        if (m_shownBefore) {
            m_week.reload();
            m_agenda.reload();
            m_alarms.reload();
        }
        m_shownBefore = true;
    }
    return QWidget::event(event);
}

bool TemperatureScreen::eventFilter(QObject *watched, QEvent *event)
{
    if (m_scaffold && watched == m_scaffold->body() && event->type() == QEvent::Resize)
        placeFab();
    return QWidget::eventFilter(watched, event);
}

void TemperatureScreen::bind()
{
    m_scope = findAbove<StateScope>(this);
    if (!m_scope)
        return;
    StateScope *scope = m_scope;
    // The lambdas read the current day at each fetch, so a reload after a change of day asks for
    // the new day.
    m_points.setFetch([scope] { return fetchPoints(scope->haccpApi()); });
    m_today.setFetch([scope] {
        HaccpApi::TemperatureLogRange range;
        range.date = QDate::fromString(scope->currentDay().value(), Qt::ISODate);
        return fetchLogs(scope->haccpApi(), range);
    });
    m_week.setFetch([scope] {
        const QDate today = QDate::fromString(scope->currentDay().value(), Qt::ISODate);
        HaccpApi::TemperatureLogRange range;
        // Seven days that end on today, both ends included.
        range.from = today.addDays(-6);
        range.to = today;
        return fetchLogs(scope->haccpApi(), range);
    });
    m_agenda.setFetch([scope] { return fetchAgenda(scope->haccpApi()); });
    m_alarms.setFetch([scope] { return fetchAlarms(scope->haccpApi()); });

    // Each scope signal reloads only the holders that its data feeds; a new session reloads all
    // five.
    connect(&scope->configRefresh(), &StateHolder::changed, this, [this] { m_points.reload(); });
    connect(&scope->currentDay(), &StateHolder::changed, this, [this] {
        m_today.reload();
        m_week.reload();
        m_agenda.reload();
    });
    connect(&scope->dataRefresh(), &StateHolder::changed, this, [this] {
        m_today.reload();
        m_week.reload();
    });
    connect(&scope->attivitaRefresh(), &StateHolder::changed, this, [this] {
        m_agenda.reload();
        m_alarms.reload();
    });
    connect(scope, &StateScope::nuovaSessioneDelLocale, this, [this] {
        m_points.reload();
        m_today.reload();
        m_week.reload();
        m_agenda.reload();
        m_alarms.reload();
    });
    // The first fetch of every holder; from here on only the signals above and refresh reload
    // them.
    m_points.reload();
    m_today.reload();
    m_week.reload();
    m_agenda.reload();
    m_alarms.reload();
}

QCoro::Task<> TemperatureScreen::refresh()
{
    if (!m_scope)
        co_return;
    QPointer<TemperatureScreen> self(this);
    m_agenda.reload();
    m_week.reload();
    m_points.reload();
    m_today.reload();
    // Either load may settle first, and the screen may go meanwhile.
    Waker waker;
    waker.on(&m_points, &StateHolder::changed);
    waker.on(&m_today, &StateHolder::changed);
    // Returns once points and today have both settled, or once the screen is gone; the week and
    // the agenda are not awaited.
    while (self && (m_points.isLoading() || m_today.isLoading()))
        co_await waker.next();
}

int TemperatureScreen::columns() const
{
    return m_griglia->columns();
}

bool TemperatureScreen::idle() const
{
    // A queued render also counts as busy, so idle means the widgets already reflect the last
    // data.
    return !m_renderQueued && !m_points.isLoading() && !m_today.isLoading() && !m_week.isLoading() && !m_agenda.isLoading()
        && !m_alarms.isLoading();
}

void TemperatureScreen::scheduleRender()
{
    if (m_renderQueued)
        return;
    // At most one timer is pending; the flag is cleared before render runs, so a change made
    // during render queues another.
    m_renderQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_renderQueued = false;
        render();
    });
}

void TemperatureScreen::render()
{
    // Stays on the first load while either points or today has neither data nor error; once both
    // have settled, an error in either shows the error card.
    const bool firstLoad = (!m_points.hasData() && !m_points.hasError()) || (!m_today.hasData() && !m_today.hasError());
    const bool failed = !firstLoad && (m_points.hasError() || m_today.hasError());
    const bool ready = !firstLoad && !failed;
    const bool empty = ready && m_points.data()->isEmpty();

    m_loading->setRunning(firstLoad && m_scope);
    m_errorCard->setVisible(failed);
    if (failed) {
        // When both failed, the error of the points is shown.
        const auto error = m_points.hasError() ? m_points.error() : m_today.error();
        m_errorText->setText(ApiClient::errMessage(error));
        setThemeStyleSheet(m_errorCard, [](const ThemeColors &c) {
            return QStringLiteral("QFrame#temperatureErrore { background: %1; border: 1px solid %2; border-radius: 14px; } QLabel { color: %3; }")
                .arg(rgbaCss(c.danger, 0.08), c.border.name(), c.danger.name());
        });
    }
    m_emptyCard->setVisible(empty);

    // The floating button follows the points as loaded.
    bool showFab = false;
    if (m_points.hasData() && !m_points.hasError() && !m_points.data()->isEmpty()) {
        bool anyActive = false;
        bool allProbed = true;
        for (const TemperaturePoint &p : *m_points.data()) {
            if (p.isActive) {
                anyActive = true;
                allProbed = allProbed && p.haSonda;
            }
        }
        // The button shows unless every active point has a probe, and also when no point is
        // active; an empty list of points hides it.
        showFab = !(anyActive && allProbed);
    }
    m_fab->setVisible(showFab);
    placeFab();

    const bool content = ready && !empty;
    // Without a scope the system clock stands in.
    const QDateTime now = m_scope ? m_scope->clock().now() : QDateTime::currentDateTime();
    const bool agendaOk = m_agenda.hasData() && !m_agenda.hasError();
    const bool alarmsOk = m_alarms.hasData() && !m_alarms.hasError();
    // Failed alarms count as none for the summary, but the summary still needs the agenda.
    const QList<QJsonObject> alarmList = alarmsOk ? *m_alarms.data() : QList<QJsonObject>();
    if (content && agendaOk) {
        m_sintesi->set(*m_agenda.data(), alarmList, now, m_scope);
        m_sintesi->setVisible(m_sintesi->hasContent());
    } else {
        m_sintesi->hide();
    }

    m_griglia->setVisible(content);
    // rendered is emitted on every path, whether the grid is shown or not.
    if (!content) {
        emit rendered();
        return;
    }
    buildIndexes();
    const QList<TemperaturePoint> &points = *m_points.data();
    const bool weekOk = m_week.hasData() && !m_week.hasError();
    QList<DatiCard> cards;
    cards.reserve(points.size());
    for (const TemperaturePoint &p : points) {
        DatiCard dati;
        dati.point = p;
        // A point with no reading today keeps latest empty; its trend stays empty when the week
        // failed or the point has no log in it.
        if (const auto it = m_indici.latest.constFind(p.id); it != m_indici.latest.cend())
            dati.latest = *it;
        if (weekOk)
            dati.trend = m_indici.week.value(p.id);
        dati.allarme = m_indici.alarmed.contains(QString::number(p.id));
        // Without a usable agenda every card shows no chip.
        dati.chip = agendaOk ? chipAgenda(m_indici.agenda, p, dati.latest, now) : StatoChip::Nessuno;
        cards.append(std::move(dati));
    }
    m_griglia->setCards(std::move(cards));
    emit rendered();
}

void TemperatureScreen::buildIndexes()
{
    // A failed or empty holder leaves its index empty rather than keeping stale entries.
    Indici &x = m_indici;
    if (x.todayDirty) {
        x.todayDirty = false;
        x.latest = m_today.hasData() && !m_today.hasError() ? ultimePerPunto(*m_today.data()) : QHash<qint64, TemperatureLog>();
    }
    if (x.weekDirty) {
        x.weekDirty = false;
        x.week.clear();
        if (m_week.hasData() && !m_week.hasError()) {
            // The answer lists the newest first; the trend is drawn oldest first.
            const QList<TemperatureLog> &week = *m_week.data();
            for (auto it = week.crbegin(); it != week.crend(); ++it)
                x.week[it->pointId].append(it->temperature);
        }
    }
    if (x.agendaDirty) {
        x.agendaDirty = false;
        x.agenda = m_agenda.hasData() && !m_agenda.hasError() ? indiceAgenda(m_agenda.data()->oggi) : IndiceAgenda();
    }
    if (x.alarmsDirty) {
        x.alarmsDirty = false;
        x.alarmed.clear();
        if (m_alarms.hasData() && !m_alarms.hasError()) {
            for (const QJsonObject &a : *m_alarms.data())
                x.alarmed.insert(testoId(a.value(QStringLiteral("point_id"))));
        }
    }
}

void TemperatureScreen::placeFab()
{
    QWidget *area = m_fab->parentWidget();
    // Skipped while hidden, so render calls this after setting the button's visibility.
    if (!area || !m_fab->isVisible())
        return;
    QFont font = m_fab->font();
    font.setPixelSize(15);
    font.setWeight(QFont::DemiBold);
    // For a text advance of 100 pixels the button becomes 176 by 48.
    const int text = QFontMetrics(font).horizontalAdvance(m_fab->text());
    // Fixed, not just resized: the frame's own placing (adjustSize) would shrink it to a size
    // hint that a change of theme leaves too narrow for the label.
    m_fab->setFixedSize(text + 20 + 8 + 48, 48);
    // Sits 16 pixels in from the bottom-right corner of its parent, raised above its siblings.
    m_fab->move(area->width() - m_fab->width() - 16, area->height() - m_fab->height() - 16);
    m_fab->raise();
}

void TemperatureScreen::apriGrafico(const TemperaturePoint &point)
{
    AppRouter *router = AppRouter::of(this);
    if (!router)
        return;
    // Built apart with Qt Charts, which the first screen does not need.
    using NuovoGrafico = QWidget *(const TemperaturePoint *);
    // The chart factory is resolved at run time; if it cannot be found, only a snack is shown.
    if (auto *crea = moduleFunction<NuovoGrafico>("haccp_grafici", "haccp_grafico_temperatura"))
        router->push(crea(&point), this);
    else
        showAppSnack(this, QStringLiteral("Grafico non disponibile: installazione incompleta"));
}

QCoro::Task<> TemperatureScreen::apriGiro(QList<TemperaturePoint> points)
{
    AppRouter *router = AppRouter::of(this);
    if (!router)
        co_return;
    QPointer<TemperatureScreen> self(this);
    // The round is pushed and awaited; a true result reloads today and the week so that the new
    // readings show, unless the screen was destroyed meanwhile.
    auto *giro = new GiroFrigoScreen(points);
    router->push(giro, this);
    const std::optional<bool> result = co_await giro->risultato();
    if (self && result && *result) {
        m_today.reload();
        m_week.reload();
    }
}

void TemperatureScreen::gestisciAllarmi()
{
    if (!m_alarms.hasData() || m_alarms.hasError())
        return;
    const QList<QJsonObject> &list = *m_alarms.data();
    // Exactly one alarm is handled in place; none, several, or no scope send the user to the home
    // screen instead.
    if (list.size() == 1 && m_scope) {
        spawn(gestisciAllarme(this, *m_scope, list.first()));
        return;
    }
    if (AppRouter *router = AppRouter::of(this))
        router->go(QStringLiteral("/home"));
}

} // namespace haccp
