/*
 * Shows one temperature point's readings for a single day: a Qt Charts line over 24 hours with
 * dashed limit lines, five statistics cells, a day selector and a floating register button. On its
 * first ParentChange or Show with a StateScope above it, the screen takes the scope's clock for
 * the day and loads. doLoad fetches the day's logs for all points, keeps this point's and sorts
 * them by time. render then picks a page of the stacked area and rebuilds the statistics, and
 * renderChart rebuilds the series and axes from grafico::datiGrafico. Pointing at the viewport
 * shows the nearest reading's time and value.
 */
#include "features/temperature/temperature_chart_screen.h"

#include "core/api/api_client.h"
#include "core/api/haccp_api.h"
#include "core/platform/clock.h"
#include "core/router/app_router.h"
#include "core/router/window_lookup.h"
#include "core/state/state_scope.h"
#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "core/utils/formato.h"
#include "features/temperature/temperature_logic.h"
#include "features/temperature/temperature_screen.h"
#include "widgets/app_icons.h"
#include "widgets/date_field_tile.h"
#include "widgets/ricostruzione.h"
#include "widgets/rotella.h"

#include <QAreaSeries>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QEasingCurve>
#include <QEvent>
#include <QGraphicsLayout>
#include <QGraphicsSimpleTextItem>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineSeries>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScatterSeries>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <limits>

namespace haccp {

// The chart's view, which draws the grid under the chart: the inner lines only. The axes' own grid
// also draws the two ends of each range, which frame the plot.
class VistaGrafico : public QChartView {
public:
    using QChartView::QChartView;

    // Values are in axis units (minutes across, degrees up) and are turned into pixels only when
    // drawn, so the grid follows later resizes.
    void setGriglia(QList<double> orizzontali, const QColor &coloreOrizzontali, QList<double> verticali, const QColor &coloreVerticali)
    {
        m_orizzontali = std::move(orizzontali);
        m_coloreOrizzontali = coloreOrizzontali;
        m_verticali = std::move(verticali);
        m_coloreVerticali = coloreVerticali;
        viewport()->update();
    }

protected:
    // The first series is the anchor for mapping axis values to scene pixels, so nothing is drawn
    // until a series exists. Horizontal lines span the plot's width; vertical lines span its
    // height.
    void drawBackground(QPainter *painter, const QRectF &rect) override
    {
        QChartView::drawBackground(painter, rect);
        QChart *c = chart();
        if (!c || c->series().isEmpty())
            return;
        QAbstractSeries *anchor = c->series().first();
        const QRectF area = c->plotArea();
        // On a pixel's middle, so that a line of width 1 covers one row or column.
        const auto centro = [](qreal v) { return std::floor(v) + 0.5; };
        painter->save();
        for (const double value : std::as_const(m_orizzontali)) {
            const qreal y = centro(c->mapToScene(c->mapToPosition(QPointF(0, value), anchor)).y());
            painter->setPen(QPen(m_coloreOrizzontali, 1));
            painter->drawLine(QPointF(c->mapToScene(area.topLeft()).x(), y), QPointF(c->mapToScene(area.topRight()).x(), y));
        }
        for (const double value : std::as_const(m_verticali)) {
            const qreal x = centro(c->mapToScene(c->mapToPosition(QPointF(value, 0), anchor)).x());
            painter->setPen(QPen(m_coloreVerticali, 1));
            painter->drawLine(QPointF(x, c->mapToScene(area.topLeft()).y()), QPointF(x, c->mapToScene(area.bottomLeft()).y()));
        }
        painter->restore();
    }

private:
    QList<double> m_orizzontali;
    QColor m_coloreOrizzontali;
    QList<double> m_verticali;
    QColor m_coloreVerticali;
};

namespace grafico {

// Minutes since midnight from an "H:M" string; extra parts such as seconds are ignored. For
// example, "07:30" gives 450. Fewer than two parts, or a part that is not a number, gives nullopt.
// The hour and minute are not range-checked, so "25:00" gives 1500.
std::optional<int> minutesOf(const std::optional<QString> &time)
{
    if (!time)
        return std::nullopt;
    const QStringList parts = time->split(u':');
    if (parts.size() < 2)
        return std::nullopt;
    bool okH = false;
    bool okM = false;
    const int h = parts[0].trimmed().toInt(&okH);
    const int m = parts[1].trimmed().toInt(&okM);
    if (!okH || !okM)
        return std::nullopt;
    return h * 60 + m;
}

// The smallest listed step that is at least a fifth of the range. For example, a range of 12 needs
// 2.4 and gets 5; a range of 3 needs 0.6 and gets 1. A fifth between 20 and 50, or a NaN or
// infinite range, gets 50.
double passoAsse(double range)
{
    const double r = std::abs(range);
    for (double step : {0.5, 1.0, 2.0, 5.0, 10.0, 20.0}) {
        if (step >= r / 5)
            return step;
    }
    if (!(r / 5 > 50) || !std::isfinite(r))
        return 50;
    // A reading far off the usual scale (99999) still leaves about five labelled steps: the
    // steps go on as 100, 200, 500, 1000, …
    for (double decade = 100;; decade *= 10) {
        for (double m : {1.0, 2.0, 5.0}) {
            if (m * decade >= r / 5)
                return m * decade;
        }
    }
}

// Readings whose time cannot be parsed are left off the chart; with none left, the result is
// nullopt. The Y range covers the readings and any limits, plus a margin of 15% of the span plus
// 1. For example, readings 2 to 6 with limits 0 and 4: lo 0, hi 6, margin 1.9, Y range -1.9 to
// 7.9, width 9.8, step 2.
std::optional<Dati> datiGrafico(const TemperaturePoint &point, const QList<TemperatureLog> &logs)
{
    Dati d;
    bool any = false;
    for (const TemperatureLog &log : logs) {
        const auto x = minutesOf(log.timeOfDay());
        if (!x)
            continue;
        d.punti.append({*x, log.temperature, temperatura::fuoriLimite(point, log.temperature)});
        d.lo = any ? std::min(d.lo, log.temperature) : log.temperature;
        d.hi = any ? std::max(d.hi, log.temperature) : log.temperature;
        any = true;
    }
    if (!any)
        return std::nullopt;
    if (point.minThreshold && *point.minThreshold < d.lo)
        d.lo = *point.minThreshold;
    if (point.maxThreshold && *point.maxThreshold > d.hi)
        d.hi = *point.maxThreshold;
    const double span = std::abs(d.hi - d.lo);
    d.margin = span * 0.15 + 1;
    // A reading near the largest double (typed as 1.7e308) takes the margins past it: the range
    // stops at a quarter of it, so that its width and steps stay numbers.
    constexpr double kEstremo = std::numeric_limits<double>::max() / 4;
    d.minY = std::max(d.lo - d.margin, -kEstremo);
    d.maxY = std::min(d.hi + d.margin, kEstremo);
    d.step = passoAsse(d.maxY - d.minY);
    return d;
}

// Counts every log, including those without a valid time. The count of readings outside the limits
// uses the log's own inRange flag, while the chart's red dots use temperatura::fuoriLimite.
std::optional<Statistiche> statistiche(const QList<TemperatureLog> &logs)
{
    if (logs.isEmpty())
        return std::nullopt;
    Statistiche s;
    s.misurazioni = int(logs.size());
    s.min = logs.first().temperature;
    s.max = logs.first().temperature;
    double sum = 0;
    for (const TemperatureLog &log : logs) {
        s.min = std::min(s.min, log.temperature);
        s.max = std::max(s.max, log.temperature);
        sum += log.temperature;
        if (!log.inRange)
            ++s.fuoriLimite;
    }
    s.media = sum / s.misurazioni;
    return s;
}

} // namespace grafico

namespace {

// One day's logs for all points; doLoad keeps only this point's.
QCoro::Task<QList<TemperatureLog>> fetchDay(std::shared_ptr<HaccpApi> api, QDate day)
{
    HaccpApi::TemperatureLogRange range;
    range.date = day;
    co_return co_await api->listTemperatureLogs(range);
}

// The colour is taken by value, so the caller's colour is left as it was.
QColor withAlpha(QColor c, double alpha)
{
    c.setAlphaF(float(alpha));
    return c;
}

// The register button's distance from the chart area's edges.
constexpr int kFabMargine = 8;

// Zero-padded to two digits: 7 becomes "07".
QString due(int n)
{
    return QStringLiteral("%1").arg(n, 2, 10, QChar(u'0'));
}

} // namespace

// m_day starts from the system clock; bind replaces it with the scope's clock once a scope is
// found.
TemperatureChartScreen::TemperatureChartScreen(TemperaturePoint point, QWidget *parent)
    : QWidget(parent), m_point(std::move(point)), m_day(QDateTime::currentDateTime())
{
    setObjectName(QStringLiteral("TemperatureChartScreen"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The bar: back, the point's name, refresh.
    auto *bar = new QWidget(this);
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(8, 8, 8, 8);
    auto *back = new QToolButton(bar);
    m_back = back;
    back->setObjectName(QStringLiteral("graficoIndietro"));
    back->setToolTip(QStringLiteral("Indietro"));
    barLayout->addWidget(back);
    auto *title = new QLabel(bar);
    title->setObjectName(QStringLiteral("graficoTitolo"));
    title->setProperty("role", QStringLiteral("title"));
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    title->setText(m_point.name);
    title->setToolTip(m_point.name);
    barLayout->addWidget(title, 1);
    auto *refresh = new QToolButton(bar);
    m_refresh = refresh;
    refresh->setObjectName(QStringLiteral("graficoAggiorna"));
    refresh->setToolTip(QStringLiteral("Aggiorna"));
    barLayout->addWidget(refresh);
    layout->addWidget(bar);
    // Pops only when the router allows it; otherwise the button does nothing.
    connect(back, &QToolButton::clicked, this, [this] {
        if (AppRouter *router = AppRouter::of(this); router && router->canPop(this))
            router->pop(this);
    });
    connect(refresh, &QToolButton::clicked, this, [this] { load(); });

    auto *body = new QWidget(this);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(16, 4, 16, 16);
    column->setSpacing(12);

    // The day selector.
    auto *dayBar = new QHBoxLayout;
    m_prima = new QToolButton(body);
    m_prima->setObjectName(QStringLiteral("graficoPrima"));
    m_prima->setToolTip(QStringLiteral("Giorno prima"));
    m_giorno = new QPushButton(body);
    m_giorno->setObjectName(QStringLiteral("graficoGiorno"));
    m_giorno->setProperty("variant", QStringLiteral("outlined"));
    m_dopo = new QToolButton(body);
    m_dopo->setObjectName(QStringLiteral("graficoDopo"));
    m_dopo->setToolTip(QStringLiteral("Giorno dopo"));
    dayBar->addStretch(1);
    dayBar->addWidget(m_prima);
    dayBar->addWidget(m_giorno);
    dayBar->addWidget(m_dopo);
    dayBar->addStretch(1);
    column->addLayout(dayBar);
    connect(m_prima, &QToolButton::clicked, this, [this] { sposta(-1); });
    connect(m_dopo, &QToolButton::clicked, this, [this] { sposta(1); });
    connect(m_giorno, &QPushButton::clicked, this, [this] { spawn(pickDay()); });

    // The chart area.
    m_area = new QStackedWidget(body);
    m_area->setObjectName(QStringLiteral("graficoArea"));
    auto *spinnerPage = new QWidget(m_area);
    auto *spinnerLayout = new QVBoxLayout(spinnerPage);
    m_spinner = new Rotella(36, {}, spinnerPage, 3);
    m_spinner->setObjectName(QStringLiteral("graficoCaricamento"));
    spinnerLayout->addWidget(m_spinner, 0, Qt::AlignCenter);
    m_area->addWidget(spinnerPage);
    m_errore = new QLabel(m_area);
    m_errore->setObjectName(QStringLiteral("graficoErrore"));
    m_errore->setAlignment(Qt::AlignCenter);
    m_errore->setWordWrap(true);
    m_errore->setTextFormat(Qt::PlainText);
    m_area->addWidget(m_errore);
    m_vuoto = new QWidget(m_area);
    m_vuoto->setObjectName(QStringLiteral("graficoVuoto"));
    auto *vuotoLayout = new QVBoxLayout(m_vuoto);
    vuotoLayout->addStretch(1);
    m_vuotoIcona = new QLabel(m_vuoto);
    vuotoLayout->addWidget(m_vuotoIcona, 0, Qt::AlignHCenter);
    m_vuotoTesto = new QLabel(QStringLiteral("Nessuna misurazione in questo giorno"), m_vuoto);
    m_vuotoTesto->setObjectName(QStringLiteral("graficoVuotoTesto"));
    vuotoLayout->addWidget(m_vuotoTesto, 0, Qt::AlignHCenter);
    vuotoLayout->addStretch(1);
    m_area->addWidget(m_vuoto);
    m_nonValidi = new QLabel(QStringLiteral("Dati orario non validi"), m_area);
    m_nonValidi->setObjectName(QStringLiteral("graficoNonValidi"));
    m_nonValidi->setAlignment(Qt::AlignCenter);
    m_area->addWidget(m_nonValidi);
    m_card = new QFrame(m_area);
    m_card->setObjectName(QStringLiteral("graficoCard"));
    m_card->setProperty("card", true);
    auto *cardLayout = new QVBoxLayout(m_card);
    cardLayout->setContentsMargins(6, 8, 10, 6);
    m_chart = new QChart;
    m_chart->legend()->hide();
    m_chart->setBackgroundVisible(false);
    m_chart->setPlotAreaBackgroundVisible(false);
    m_chart->layout()->setContentsMargins(0, 0, 0, 0);
    m_chart->setAnimationOptions(QChart::SeriesAnimations);
    m_chart->setAnimationDuration(150);
    m_chart->setAnimationEasingCurve(QEasingCurve::Linear);
    m_chart->setLocalizeNumbers(true);
    m_chart->setLocale(QLocale(QLocale::Italian, QLocale::Italy));
    m_view = new VistaGrafico(m_chart, m_card);
    m_view->setObjectName(QStringLiteral("graficoVista"));
    m_view->setRenderHint(QPainter::Antialiasing);
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->setStyleSheet(QStringLiteral("background: transparent;"));
    // A reading is shown by pointing at it or clicking near it, not only on its dot's few pixels.
    m_view->setMouseTracking(true);
    m_view->viewport()->setMouseTracking(true);
    // The filter on the viewport drives the tooltip on move, press, leave and hide.
    m_view->viewport()->installEventFilter(this);
    cardLayout->addWidget(m_view);
    // Time and value of the touched reading: white semi-bold on a dark box, in either theme.
    m_suggerimento = new QLabel(m_view->viewport());
    m_suggerimento->setObjectName(QStringLiteral("graficoSuggerimento"));
    m_suggerimento->setTextFormat(Qt::PlainText);
    m_suggerimento->setAlignment(Qt::AlignCenter);
    m_suggerimento->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_suggerimento->setStyleSheet(QStringLiteral("QLabel { background: #37474F; color: white; font-weight: 600; font-size: 12px;"
                                                 " border-radius: 6px; padding: 5px 10px; }"));
    m_suggerimento->hide();
    m_area->addWidget(m_card);
    column->addWidget(m_area, 1);
    // The limit labels are scene items placed in chart coordinates, so they are placed again
    // whenever the plot area moves.
    connect(m_chart, &QChart::plotAreaChanged, this, [this] { placeLimitLabels(); });

    // The statistics.
    m_stats = new QWidget(body);
    m_stats->setObjectName(QStringLiteral("graficoStatistiche"));
    m_statsGrid = new QGridLayout(m_stats);
    m_statsGrid->setContentsMargins(0, 0, 0, 0);
    m_statsGrid->setSpacing(8);
    column->addWidget(m_stats);
    layout->addWidget(body, 1);
    // A resize or move of the statistics or of the chart area shifts the floating button, so both
    // are watched.
    m_stats->installEventFilter(this);
    m_area->installEventFilter(this);

    // The button is outside the layouts; placeFab sets its position.
    m_fab = new QPushButton(this);
    m_fab->setObjectName(QStringLiteral("graficoRegistra"));
    m_fab->setToolTip(QStringLiteral("Registra una temperatura per ") + m_point.name);
    m_fab->setProperty("variant", QStringLiteral("filled"));
    m_fab->setFixedSize(56, 56);
    m_fab->setIconSize(QSize(26, 26));
    m_fab->setStyleSheet(QStringLiteral("QPushButton { border-radius: 16px; padding: 0; }"));
    m_fab->setCursor(Qt::PointingHandCursor);
    connect(m_fab, &QPushButton::clicked, this, [this] { spawn(registra()); });
    // The button keeps a lane of its own at the chart's lower right: the plot and the last hour's
    // label end left of it. (The card's inner margin on the right is 10.)
    QFont small = font();
    small.setPixelSize(10);
    const int mezzaEtichetta = QFontMetrics(small).horizontalAdvance(QStringLiteral("24:00")) / 2 + 2;
    // The right margin is 8 + 56 + 8 + half the label width + 2 − 10. For example, a label 26
    // pixels wide gives 8 + 56 + 8 + 15 − 10 = 77, never less than 14.
    m_chart->setMargins(QMargins(0, 0, std::max(14, kFabMargine + m_fab->width() + 8 + mezzaEtichetta - 10), 0));
    applyTheme();
    // The statistics are rebuilt, which must not happen while the change is delivered to them.
    ricostruisciDopoTema(this, [this] { applyTheme(); });
}

// Icons are recoloured here; render then redraws the parts that take their colours when drawn.
void TemperatureChartScreen::applyTheme()
{
    const QColor text = themeColors(isDarkContext(this)).text;
    m_back->setIcon(materialIcon(QStringLiteral("arrow_back"), text, 24));
    m_refresh->setIcon(materialIcon(QStringLiteral("refresh"), text, 24));
    m_prima->setIcon(materialIcon(QStringLiteral("chevron_left"), text, 26));
    m_dopo->setIcon(materialIcon(QStringLiteral("chevron_right"), text, 26));
    setIconPixmap(m_vuotoIcona, QStringLiteral("show_chart"), mutedOf(this), 48);
    m_vuotoTesto->setStyleSheet(QStringLiteral("color: %1;").arg(mutedOf(this).name()));
    m_fab->setIcon(materialIcon(QStringLiteral("add"), themeColors(isDarkContext(this)).onAccent, 26));
    // The chart, the statistics and the error take their colours when drawn.
    render();
}

TemperatureChartScreen::~TemperatureChartScreen() = default;

// Binding waits until a StateScope is above the widget. It is retried on each ParentChange or Show
// until one is found, and never after.
bool TemperatureChartScreen::event(QEvent *event)
{
    if (!m_scope && (event->type() == QEvent::ParentChange || event->type() == QEvent::Show))
        bind();
    return QWidget::event(event);
}

void TemperatureChartScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutStats();
    placeFab();
}

// Without a scope, nothing loads and the day stays where it was.
void TemperatureChartScreen::bind()
{
    m_scope = findAbove<StateScope>(this);
    if (!m_scope)
        return;
    m_day = m_scope->clock().now();
    load();
}

// Without a scope the system date is used.
QDate TemperatureChartScreen::today() const
{
    return m_scope ? m_scope->clock().now().date() : QDate::currentDate();
}

void TemperatureChartScreen::load()
{
    spawn(doLoad());
}

// Each call shows the spinner and fetches anew. When the day changed during the fetch, this result
// is dropped, so the last chosen day wins. On a failure, m_logs is kept and only the error is set.
QCoro::Task<> TemperatureChartScreen::doLoad()
{
    if (!m_scope)
        co_return;
    QPointer<TemperatureChartScreen> self(this);
    const QDate day = m_day.date();
    m_loading = true;
    m_error.reset();
    render();
    const auto api = m_scope->haccpApi();
    try {
        QList<TemperatureLog> all = co_await fetchDay(api, day);
        // A quicker change of day wins.
        if (!self || m_day.date() != day)
            co_return;
        QList<TemperatureLog> mine;
        for (const TemperatureLog &log : all) {
            if (log.pointId == m_point.id)
                mine.append(log);
        }
        // Times are compared as strings. A log without a time sorts first, and the stable sort
        // keeps the server's order among equal times.
        std::stable_sort(mine.begin(), mine.end(), [](const TemperatureLog &a, const TemperatureLog &b) {
            return a.timeOfDay().value_or(QString()) < b.timeOfDay().value_or(QString());
        });
        m_logs = mine;
        m_loading = false;
    } catch (...) {
        if (!self || m_day.date() != day)
            co_return;
        m_error = ApiClient::errMessage(std::current_exception());
        m_loading = false;
    }
    render();
    // Sent after a success or a failure, but not when the result was dropped.
    emit loaded();
}

void TemperatureChartScreen::sposta(int days)
{
    m_day = QDateTime(m_day.date().addDays(days), QTime(0, 0));
    load();
}

// The picker allows from one year before today up to today.
QCoro::Task<> TemperatureChartScreen::pickDay()
{
    QPointer<TemperatureChartScreen> self(this);
    const QDate last = today();
    const std::optional<QDate> chosen = co_await scegliData(this, m_day.date(), last.addYears(-1), last, m_point.name);
    if (!self || !chosen)
        co_return;
    m_day = QDateTime(*chosen, QTime(0, 0));
    load();
}

// The sheet gets only this point. Its reload runs only if the screen still exists.
QCoro::Task<> TemperatureChartScreen::registra()
{
    if (!m_scope)
        co_return;
    QPointer<TemperatureChartScreen> self(this);
    QList<TemperaturePoint> points{m_point};
    std::function<void()> reload = [self] {
        if (self)
            self->load();
    };
    co_await apriRegistrazioneTemperatura(this, *m_scope, std::move(points), std::move(reload));
}

void TemperatureChartScreen::render()
{
    const QLocale italiano(QLocale::Italian, QLocale::Italy);
    m_giorno->setText(italiano.toString(m_day.date(), QStringLiteral("dddd d MMMM yyyy")));
    m_giorno->setIcon(materialIcon(QStringLiteral("calendar_today"), accentOf(this), 18));
    // No moving past today: the next-day arrow is off on today or later.
    m_dopo->setEnabled(m_day.date() < today());

    m_spinner->setRunning(m_loading);
    // The order of the checks sets the priority: loading, then error, then no readings, then no
    // valid time, then the chart.
    if (m_loading) {
        m_area->setCurrentIndex(0);
    } else if (m_error) {
        m_errore->setText(*m_error);
        m_errore->setStyleSheet(QStringLiteral("color: %1;").arg(dangerOf(this).name()));
        m_area->setCurrentWidget(m_errore);
    } else if (m_logs.isEmpty()) {
        m_area->setCurrentWidget(m_vuoto);
    } else if (const auto dati = grafico::datiGrafico(m_point, m_logs)) {
        renderChart(*dati);
        m_area->setCurrentWidget(m_card);
    } else {
        m_area->setCurrentWidget(m_nonValidi);
    }

    // The statistics read what the last successful load kept.
    qDeleteAll(m_cells);
    m_cells.clear();
    if (const auto s = grafico::statistiche(m_logs)) {
        const QColor accent = accentOf(this);
        const auto cell = [&](const QString &value, const QString &label, QColor color, const QString &name) {
            auto *box = new QFrame(m_stats);
            box->setObjectName(name);
            box->setProperty("card", true);
            auto *l = new QVBoxLayout(box);
            l->setContentsMargins(8, 8, 8, 8);
            l->setSpacing(2);
            auto *v = new QLabel(value, box);
            v->setObjectName(QStringLiteral("valore"));
            v->setAlignment(Qt::AlignCenter);
            v->setStyleSheet(QStringLiteral("font-size: 17px; font-weight: 800; color: %1;").arg(color.name()));
            auto *t = new QLabel(label, box);
            t->setObjectName(QStringLiteral("etichetta"));
            t->setAlignment(Qt::AlignCenter);
            t->setProperty("role", QStringLiteral("muted"));
            l->addWidget(v);
            l->addWidget(t);
            m_cells.append(box);
        };
        cell(QString::number(s->misurazioni), QStringLiteral("Misurazioni"), accent, QStringLiteral("statMisurazioni"));
        cell(Formato::temperatura(s->min), QStringLiteral("Min"), accent, QStringLiteral("statMin"));
        cell(Formato::temperatura(s->max), QStringLiteral("Max"), accent, QStringLiteral("statMax"));
        cell(Formato::temperatura(s->media), QStringLiteral("Media"), accent, QStringLiteral("statMedia"));
        cell(QString::number(s->fuoriLimite), QStringLiteral("Fuori limite"), s->fuoriLimite == 0 ? successOf(this) : dangerOf(this),
             QStringLiteral("statFuori"));
    }
    m_statsRows = -1;
    layoutStats();
    placeFab();
}

// One row of five at a width of at least 560, else two rows. The grid is rebuilt only when the row
// count changes. When cells exist, render made exactly five.
void TemperatureChartScreen::layoutStats()
{
    if (m_cells.isEmpty()) {
        m_statsRows = 0;
        return;
    }
    const int rows = m_stats->width() >= 560 ? 1 : 2;
    if (rows == m_statsRows)
        return;
    m_statsRows = rows;
    // takeAt hands over the layout item, not the widget, so deleting it leaves the cell alive.
    while (m_statsGrid->count() > 0)
        delete m_statsGrid->takeAt(0);
    for (int c = 0; c < 6; ++c)
        m_statsGrid->setColumnStretch(c, 0);
    if (rows == 1) {
        for (int i = 0; i < 5; ++i) {
            m_statsGrid->addWidget(m_cells[i], 0, i);
            m_statsGrid->setColumnStretch(i, 1);
        }
    } else {
        // Three cells share the first row and two the second: six columns, spans of 2 and 3.
        for (int i = 0; i < 3; ++i)
            m_statsGrid->addWidget(m_cells[i], 0, i * 2, 1, 2);
        m_statsGrid->addWidget(m_cells[3], 1, 0, 1, 3);
        m_statsGrid->addWidget(m_cells[4], 1, 3, 1, 3);
        for (int c = 0; c < 6; ++c)
            m_statsGrid->setColumnStretch(c, 1);
    }
}

// QRect::right() is left + width − 1, hence the +1. For example, an area at x 16 and 400 wide
// gives 416 − 8 − 56 = 352.
void TemperatureChartScreen::placeFab()
{
    // In the lane the chart leaves free at its lower right.
    const QRect area(m_area->mapTo(this, QPoint(0, 0)), m_area->size());
    m_fab->move(area.right() + 1 - kFabMargine - m_fab->width(), area.bottom() + 1 - kFabMargine - m_fab->height());
    m_fab->raise();
}

// Events are only observed here, never consumed: the base filter decides.
bool TemperatureChartScreen::eventFilter(QObject *watched, QEvent *event)
{
    if ((watched == m_stats || watched == m_area) && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        placeFab();
    if (watched == m_view->viewport()) {
        switch (event->type()) {
        case QEvent::MouseMove:
        case QEvent::MouseButtonPress:
            mostraSuggerimento(static_cast<QMouseEvent *>(event)->position().toPoint());
            break;
        case QEvent::Leave:
        case QEvent::Hide:
            m_suggerimento->hide();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Only while the chart page is showing. The pointer must be within 16 pixels of the plot. The
// reading closest horizontally wins, and it must be less than 16.5 pixels away. Among readings
// within half a pixel of the best horizontal distance, the vertically closer one wins: for
// example, two readings in the same minute.
std::optional<grafico::Punto> TemperatureChartScreen::puntoVicino(QPoint pos) const
{
    if (m_punti.isEmpty() || m_chart->series().isEmpty() || m_area->currentWidget() != m_card)
        return std::nullopt;
    // Within reach of the plot, and the reading closest in time to the pointer, as a finger
    // touching the chart picks it.
    constexpr int kRaggio = 16;
    const QRectF plot = m_chart->plotArea().adjusted(-kRaggio, -kRaggio, kRaggio, kRaggio);
    const QPointF scene = m_view->mapToScene(pos);
    if (!plot.contains(m_chart->mapFromScene(scene)))
        return std::nullopt;
    QAbstractSeries *anchor = m_chart->series().first();
    std::optional<grafico::Punto> best;
    double bestDx = kRaggio + 1;
    double bestDy = 0;
    for (const grafico::Punto &p : m_punti) {
        const QPointF at = m_view->mapFromScene(m_chart->mapToScene(m_chart->mapToPosition(QPointF(p.x, p.y), anchor)));
        const double dx = std::abs(at.x() - pos.x());
        const double dy = std::abs(at.y() - pos.y());
        if (dx < bestDx - 0.5 || (dx <= bestDx + 0.5 && best && dy < bestDy)) {
            best = p;
            bestDx = dx;
            bestDy = dy;
        }
    }
    return best;
}

// The text is the time from minutes, followed by the value: 450 becomes "07:30".
void TemperatureChartScreen::mostraSuggerimento(QPoint pos)
{
    const std::optional<grafico::Punto> p = puntoVicino(pos);
    if (!p) {
        m_suggerimento->hide();
        return;
    }
    m_suggerimento->setText(due(p->x / 60) + u':' + due(p->x % 60) + u'\n' + Formato::temperatura(p->y));
    m_suggerimento->adjustSize();
    // Above the dot, or below it when there is no room above; always inside the chart.
    const QPoint dot = m_view->mapFromScene(m_chart->mapToScene(m_chart->mapToPosition(QPointF(p->x, p->y), m_chart->series().first())));
    const QSize size = m_suggerimento->size();
    const QWidget *viewport = m_view->viewport();
    // 10 pixels above the dot, or 10 below it when the box would cross the top edge.
    int y = dot.y() - 10 - size.height();
    if (y < 0)
        y = dot.y() + 10;
    const int x = std::clamp(dot.x() - size.width() / 2, 0, std::max(0, viewport->width() - size.width()));
    m_suggerimento->move(x, std::clamp(y, 0, std::max(0, viewport->height() - size.height())));
    m_suggerimento->show();
    m_suggerimento->raise();
}

// Old labels are deleted and series are removed, with their deletion deferred. Axes are deleted at
// once.
void TemperatureChartScreen::renderChart(const grafico::Dati &dati)
{
    const QColor accent = accentOf(this);
    const QColor danger = dangerOf(this);
    const QColor border = borderOf(this);
    const QColor muted = mutedOf(this);
    for (auto &[value, item] : m_limitLabels)
        delete item;
    m_limitLabels.clear();
    // Not removeAllSeries(): it deletes the series at once, while the drawing items of the chart
    // (removed later) can still be animating them, and the next animation step crashes.
    const auto series = m_chart->series();
    for (QAbstractSeries *s : series) {
        m_chart->removeSeries(s);
        s->deleteLater();
    }
    const auto axes = m_chart->axes();
    for (QAbstractAxis *axis : axes) {
        m_chart->removeAxis(axis);
        delete axis;
    }

    // Minutes 0 to 1440, labelled every 180: nine labels from 00:00 to 24:00.
    auto *asseX = new QCategoryAxis;
    asseX->setRange(0, 1440);
    asseX->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    asseX->setStartValue(0);
    for (int x = 0; x <= 1440; x += 180)
        asseX->append(due(int(std::lround(x / 60.0))) + QStringLiteral(":00"), x);
    asseX->setLineVisible(false);
    asseX->setGridLineVisible(false);
    asseX->setLabelsColor(muted);
    QFont small = font();
    small.setPixelSize(10);
    asseX->setLabelsFont(small);

    auto *asseY = new QCategoryAxis;
    asseY->setRange(dati.minY, dati.maxY);
    asseY->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    asseY->setStartValue(dati.minY);
    // A label and a grid line at every step, none at the two ends of the range. Counted, not
    // summed: far from zero a step can fall below the numbers' precision.
    QList<double> righe;
    // Starts at the first multiple of the step at or above minY and stops before maxY, with at
    // most 100 labels. For example, with -1.9 to 7.9 and a step of 2 the labels are 0, 2, 4 and 6.
    // A value within 1e-9 of zero prints as 0 rather than -0.
    const double primo = std::ceil(dati.minY / dati.step);
    for (int i = 0; i < 100; ++i) {
        const double v = (primo + i) * dati.step;
        if (!(v < dati.maxY - 1e-9))
            break;
        if (v <= dati.minY + 1e-9)
            continue;
        asseY->append(Formato::gradi(std::abs(v) < 1e-9 ? 0.0 : v) + QStringLiteral("°"), v);
        righe.append(v);
    }
    asseY->setLineVisible(false);
    asseY->setGridLineVisible(false);
    asseY->setLabelsColor(muted);
    asseY->setLabelsFont(small);
    m_chart->addAxis(asseX, Qt::AlignBottom);
    m_chart->addAxis(asseY, Qt::AlignLeft);
    // The grid between the ends: no frame around the plot.
    QList<double> colonne;
    // Seven inner columns, 180 to 1260; the ends are left out.
    for (int x = 180; x < 1440; x += 180)
        colonne.append(x);
    m_view->setGriglia(righe, withAlpha(border, 0.6), colonne, withAlpha(border, 0.4));

    auto *bordo = new QLineSeries;
    auto *base = new QLineSeries;
    auto *linea = new QLineSeries;
    auto *dentro = new QScatterSeries;
    auto *fuori = new QScatterSeries;
    for (const grafico::Punto &p : dati.punti) {
        bordo->append(p.x, p.y);
        // The lower edge of the fill sits at minY, so the fill reaches the bottom of the plot.
        base->append(p.x, dati.minY);
        linea->append(p.x, p.y);
        (p.fuori ? fuori : dentro)->append(p.x, p.y);
    }
    auto *area = new QAreaSeries(bordo, base);
    // The area does not own its two bounding lines; removing the series from the chart must free them.
    bordo->setParent(area);
    base->setParent(area);
    // Only the readings are drawn as a line: an outline of the fill would drop to the axis at both
    // ends and run along it, and read as data.
    area->setPen(Qt::NoPen);
    area->setBrush(withAlpha(accent, 0.08));
    m_chart->addSeries(area);
    area->attachAxis(asseX);
    area->attachAxis(asseY);
    linea->setPen(QPen(accent, 2.5));
    m_chart->addSeries(linea);
    linea->attachAxis(asseX);
    linea->attachAxis(asseY);

    // Dashed limit lines.
    const auto limite = [&](double value, const QString &text, bool above) {
        auto *line = new QLineSeries;
        line->append(0, value);
        line->append(1440, value);
        QPen pen(withAlpha(danger, 0.6), 1.2);
        // Dash lengths are counted in pen widths: dividing by 1.2 gives 6-pixel dashes and 4-pixel
        // gaps.
        pen.setDashPattern({6 / 1.2, 4 / 1.2});
        line->setPen(pen);
        m_chart->addSeries(line);
        line->attachAxis(asseX);
        line->attachAxis(asseY);
        auto *label = new QGraphicsSimpleTextItem(text, m_chart);
        QFont f = font();
        f.setPixelSize(10);
        f.setWeight(QFont::DemiBold);
        label->setFont(f);
        label->setBrush(danger);
        label->setData(0, above);
        m_limitLabels.append({value, label});
    };
    if (m_point.minThreshold)
        limite(*m_point.minThreshold, QStringLiteral(" min ") + Formato::gradi(m_point.minThreshold) + QStringLiteral(" °C"), true);
    if (m_point.maxThreshold)
        limite(*m_point.maxThreshold, QStringLiteral(" max ") + Formato::gradi(m_point.maxThreshold) + QStringLiteral(" °C"), false);

    // Readings inside the limits use the accent colour and those outside use red. Both have white
    // borders.
    for (auto [series, color] : {std::pair{dentro, accent}, std::pair{fuori, danger}}) {
        series->setMarkerShape(QScatterSeries::MarkerShapeCircle);
        series->setMarkerSize(12);
        series->setColor(color);
        series->setBorderColor(Qt::white);
        series->setPen(QPen(Qt::white, 2));
        m_chart->addSeries(series);
        series->attachAxis(asseX);
        series->attachAxis(asseY);
    }
    // Kept for puntoVicino's hit test; any old tooltip is hidden because its reading may be gone.
    m_punti = dati.punti;
    m_suggerimento->hide();
    placeLimitLabels();
}

// Each label sits at the plot's left edge (minute 0) plus 2 pixels, 1 pixel above or below its
// line. Nothing is placed before the first series exists, since that series maps values to
// positions.
void TemperatureChartScreen::placeLimitLabels()
{
    if (m_chart->series().isEmpty())
        return;
    QAbstractSeries *anchor = m_chart->series().first();
    for (auto &[value, item] : m_limitLabels) {
        const QPointF at = m_chart->mapToPosition(QPointF(0, value), anchor);
        const bool above = item->data(0).toBool();
        const qreal h = item->boundingRect().height();
        item->setPos(at.x() + 2, above ? at.y() - h - 1 : at.y() + 1);
    }
}

} // namespace haccp
