/*
 * Draws and drives the temperature screen's widgets: a progress ring, a hand-painted grid of point
 * cards, the day's summary frame and a confirmation dialog for out-of-limits readings.
 * GrigliaPunti keeps a list of DatiCard, splits its width into columns, fixes its own height to
 * the rows it needs and paints only the cards inside the dirty rect. Mouse, arrow keys and Tab
 * move one current index, and opening a card emits aperta with a copy of its point. Screen readers
 * reach each card as a child built on demand by a factory installed once. SintesiTemperature
 * refills its labels, ring, alarms button and overdue list on each set call.
 */
#include "features/temperature/temperature_widgets.h"

#include "core/theme/app_theme.h"
#include "core/utils/formato.h"
#include "widgets/app_icons.h"
#include "widgets/arretrati.h"
#include "widgets/abitudini.h"
#include "widgets/fuoco.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyle>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

namespace haccp::temperatura {

namespace {


// Maps a point's type to a Material icon name; any type not listed gets the generic thermometer
// icon.
QString iconaTipo(const QString &type)
{
    if (type == QLatin1String("freezer"))
        return QStringLiteral("severe_cold");
    if (type == QLatin1String("fridge"))
        return QStringLiteral("kitchen");
    if (type == QLatin1String("room"))
        return QStringLiteral("house");
    if (type == QLatin1String("food"))
        return QStringLiteral("fastfood");
    return QStringLiteral("thermostat");
}

} // namespace

// ---- AnelloProgresso ----

AnelloProgresso::AnelloProgresso(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("sintesiAnello"));
    // The 48 px square and the 4 px inset of the painted box leave room for the 5 px stroke, so
    // the ring is not clipped at the edges.
    setFixedSize(48, 48);
}

// Stores the figures without checking them and schedules a repaint; the fill fraction is clamped
// only at paint time.
void AnelloProgresso::set(int done, int total, bool complete)
{
    m_done = done;
    m_total = total;
    m_complete = complete;
    update();
}

void AnelloProgresso::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(4, 4, -4, -4);
    const ThemeColors &c = themeColors(isDarkContext(this));
    p.setPen(QPen(c.hover, 5));
    p.drawEllipse(box);
    p.setPen(QPen(m_complete ? c.success : c.accent, 5, Qt::SolidLine, Qt::RoundCap));
    // Qt arc angles are in sixteenths of a degree: the arc starts at 12 o'clock (90°) and a
    // negative span runs clockwise. A fraction of 0.25 gives -1440, a quarter turn. The clamp
    // keeps a fraction above 1 from drawing past a full circle.
    p.drawArc(box, 90 * 16, -int(360 * 16 * std::clamp(value(), 0.0, 1.0)));
    QFont f = font();
    f.setPixelSize(12);
    f.setWeight(QFont::Bold);
    p.setFont(f);
    p.setPen(palette().color(QPalette::WindowText));
    // The centre shows the counts as done over total, e.g. "3/8".
    p.drawText(rect(), Qt::AlignCenter, QStringLiteral("%1/%2").arg(m_done).arg(m_total));
}

// ---- GrigliaPunti ----

QString DatiCard::testoValore() const
{
    // With no reading today the card shows a dash in place of a value.
    return latest ? Formato::temperatura(latest->temperature) : QStringLiteral("—");
}

QString DatiCard::testoAlle() const
{
    // Empty when there is no reading, so callers append it only when latest is set.
    return latest ? QStringLiteral("alle ") + Formato::ora(latest->timeOfDay()) : QString();
}

QString DatiCard::testoLimiti() const
{
    return QStringLiteral("Limiti ") + Formato::gradi(point.minThreshold) + QStringLiteral("° / ") + Formato::gradi(point.maxThreshold)
        + QStringLiteral("°");
}

// Builds the screen reader name in the order the card shows it: the name, the value with its time,
// the open alarm, the agenda chip, the probe and the limits, joined with commas. A missing reading
// reads as the dash.
QString DatiCard::testoAccessibile() const
{
    QStringList parts{point.name, testoValore()};
    if (latest)
        parts.last() += u' ' + testoAlle();
    if (allarme)
        parts << QStringLiteral("allarme aperto");
    if (chip != StatoChip::Nessuno)
        parts << testoChip(chip);
    if (point.haSonda)
        parts << QStringLiteral("sonda");
    parts << testoLimiti();
    return parts.join(QStringLiteral(", "));
}

namespace {

// The fonts and heights of a card, from the grid's font.
struct Misure {
    QFont nome;
    QFont valore;
    QFont piccolo; // "alle …" and the limits
    QFont chip;
    QFont sonda;
    int rigaNome = 0;
    int rigaValore = 0;
    int chipAlto = 0;
    int rigaAlta = 0;
    int rigaBassa = 0;
    int altezza = 0;
};

// Derives every font and row height of a card from the grid's font, with floors so small fonts
// keep the layout. The top row is at least 44 px so it fits the 44 px badge. Example: rigaAlta 44
// and rigaBassa 18 give a card height of 2+12+44+10+18+12 = 98.
Misure misure(const QFont &base)
{
    Misure m;
    m.nome = base;
    m.nome.setWeight(QFont::Bold);
    m.valore = base;
    m.valore.setPixelSize(24);
    m.valore.setWeight(QFont::ExtraBold);
    m.piccolo = base;
    m.piccolo.setPixelSize(12);
    m.chip = base;
    m.chip.setPixelSize(12);
    m.chip.setWeight(QFont::DemiBold);
    m.sonda = base;
    m.sonda.setPixelSize(12);
    m.rigaNome = std::max(QFontMetrics(m.nome).height(), 16);
    m.rigaValore = std::max(QFontMetrics(m.valore).height(), QFontMetrics(m.piccolo).height());
    m.chipAlto = QFontMetrics(m.chip).height() + 4;
    m.rigaAlta = std::max(44, m.rigaNome + 2 + m.rigaValore);
    m.rigaBassa = std::max({m.chipAlto, 14, QFontMetrics(m.sonda).height(), QFontMetrics(m.piccolo).height()});
    // 1 of border and 12 of margin above and below, 10 between the rows.
    m.altezza = 2 + 12 + m.rigaAlta + 10 + m.rigaBassa + 12;
    return m;
}

// The cache is static and shared by all grids, keyed by QFont::key(). A call with a different font
// overwrites it, so a reference taken earlier then sees the new figures.
const Misure &misureDi(const QWidget *w)
{
    // One grid is shown at a time: keep the last font's figures.
    static QString chiave;
    static Misure cache;
    const QString key = w->font().key();
    if (key != chiave) {
        cache = misure(w->font());
        chiave = key;
    }
    return cache;
}

// Takes the colour by value and returns a copy with the given alpha; the caller's colour is left
// unchanged.
QColor conAlfa(QColor c, double alpha)
{
    c.setAlphaF(float(alpha));
    return c;
}

// The week's trend in `box` (64 × 30): the values joined at equal steps, the band between the
// limits, a dot on the last value.
void disegnaFilo(QPainter &p, const QRectF &box, const QList<double> &values, std::optional<double> lower, std::optional<double> upper,
                 const ThemeColors &c)
{
    // Needs at least two values: it dereferences the min and max and divides by n - 1. The caller
    // checks this. yOf puts the lowest value at the bottom of the box and the highest at the top,
    // scaled by spanFilo.
    const double w = box.width();
    const double h = box.height();
    const auto [loIt, hiIt] = std::minmax_element(values.begin(), values.end());
    const double lo = *loIt;
    const double hi = *hiIt;
    const double span = spanFilo(values);
    const auto yOf = [&](double value) { return box.top() + h - (value - lo) / span * h; };
    // The band is drawn only when both limits exist. The limits are clamped into the week's range,
    // so the band stays inside the box. When both limits lie on the same side of the range, the
    // band has zero height.
    if (lower && upper) {
        const double yTop = yOf(std::clamp(*upper, lo, hi));
        const double yBottom = yOf(std::clamp(*lower, lo, hi));
        p.fillRect(QRectF(box.left(), std::min(yTop, yBottom), w, std::abs(yBottom - yTop)), conAlfa(c.success, 0.10));
    }
    QPainterPath line;
    const qsizetype n = values.size();
    for (qsizetype i = 0; i < n; ++i) {
        // Points are spread evenly across the width: five values in a 64 px box land at x offsets
        // 0, 16, 32, 48 and 64.
        const QPointF pt(box.left() + w * double(i) / double(n - 1), yOf(values[i]));
        if (i == 0)
            line.moveTo(pt);
        else
            line.lineTo(pt);
    }
    p.setPen(QPen(c.accent, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(line);
    const double last = values.last();
    // Each limit is optional. The end dot turns danger-coloured only when the last value crosses a
    // limit that is present.
    const bool fuori = (lower && last < *lower) || (upper && last > *upper);
    p.setPen(Qt::NoPen);
    p.setBrush(fuori ? c.danger : c.success);
    p.drawEllipse(QPointF(box.right(), yOf(last)), 2.6, 2.6);
}

// One card for screen readers: a button named by everything the card says.
class CardAccessibile : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    // No QObject stands behind a card. The interface is only a grid pointer and an index, so it
    // names whatever card sits at that position when it is asked.
    CardAccessibile(GrigliaPunti *grid, int index) : m_grid(grid), m_index(index) {}
    [[nodiscard]] int index() const { return m_index; }

    // The QPointer clears when the grid is destroyed. After setCards shrinks the list, interfaces
    // for indices past the end report invalid.
    bool isValid() const override { return m_grid && m_index < m_grid->cards().size(); }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_grid ? m_grid->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override { return m_grid ? QAccessible::queryAccessibleInterface(m_grid.data()) : nullptr; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override
    {
        if (!isValid())
            return {};
        const DatiCard &card = m_grid->cards()[m_index];
        if (t == QAccessible::Name)
            return card.testoAccessibile();
        if (t == QAccessible::Help)
            return QStringLiteral("Apre il grafico del giorno");
        return {};
    }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect r = m_grid->cardRect(m_index);
        return QRect(m_grid->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        s.focusable = true;
        s.invalid = !isValid();
        // Reported focused only when the grid itself has keyboard focus and this card is the
        // current one.
        s.focused = isValid() && m_grid->hasFocus() && m_grid->current() == m_index;
        s.hotTracked = isValid() && m_grid->hovered() == m_index;
        return s;
    }
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString &name) override
    {
        // The press action opens the card through the same path as a click or Enter.
        if (name == pressAction() && isValid())
            m_grid->apri(m_index);
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    QPointer<GrigliaPunti> m_grid;
    int m_index;
};

class GrigliaAccessibile : public QAccessibleWidget {
public:
    // Exposes the grid as a list whose children are the cards, one per DatiCard.
    explicit GrigliaAccessibile(QWidget *w) : QAccessibleWidget(w, QAccessible::List) {}
    ~GrigliaAccessibile() override
    {
        // Every card interface this object registered is released with it.
        for (const QAccessible::Id id : std::as_const(m_figli))
            QAccessible::deleteAccessibleInterface(id);
    }
    int childCount() const override { return int(griglia()->cards().size()); }
    // Children are created on first request, registered with Qt's accessibility registry, and
    // cached by index. A later request for the same index returns the registered interface.
    QAccessibleInterface *child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        if (const auto it = m_figli.constFind(index); it != m_figli.cend())
            return QAccessible::accessibleInterface(*it);
        auto *card = new CardAccessibile(griglia(), index);
        m_figli.insert(index, QAccessible::registerAccessibleInterface(card));
        return card;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        // Any interface that is not a card, including null, gets -1.
        const auto *card = dynamic_cast<const CardAccessibile *>(child);
        return card ? card->index() : -1;
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        // Screen readers give global coordinates, so they are mapped into the grid before the hit
        // test. A gap between cards yields no child.
        const qsizetype i = griglia()->cardAt(griglia()->mapFromGlobal(QPoint(x, y)));
        return i >= 0 ? child(int(i)) : nullptr;
    }
    QAccessibleInterface *focusChild() const override
    {
        return griglia()->hasFocus() && griglia()->current() >= 0 ? child(int(griglia()->current())) : nullptr;
    }

private:
    [[nodiscard]] GrigliaPunti *griglia() const { return static_cast<GrigliaPunti *>(widget()); }
    mutable QHash<int, QAccessible::Id> m_figli;
};

// Returns an interface only for GrigliaPunti. Null lets Qt fall back to its other factories for
// every other object.
QAccessibleInterface *fabbricaAccessibile(const QString &, QObject *object)
{
    if (auto *grid = qobject_cast<GrigliaPunti *>(object))
        return new GrigliaAccessibile(grid);
    return nullptr;
}

} // namespace

GrigliaPunti::GrigliaPunti(QWidget *parent) : QWidget(parent)
{
    // The function-local static makes installation happen once per process, when the first grid is
    // built.
    static const bool factory = [] {
        QAccessible::installFactory(&fabbricaAccessibile);
        return true;
    }();
    Q_UNUSED(factory);
    setObjectName(QStringLiteral("temperatureGriglia"));
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    // Hover is tracked per card through mouse tracking and setHovered, not through widget-level
    // hover events.
    setAttribute(Qt::WA_Hover, false);
    // Width comes from the parent layout; the height is pinned by relayout to fit the rows.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setAccessibleName(QStringLiteral("Punti temperatura"));
}

// Indices are clamped to the new list. The current card falls back to the last one, or to -1 when
// the list is empty. Hovered and pressed cards past the end are dropped.
void GrigliaPunti::setCards(QList<DatiCard> cards)
{
    m_cards = std::move(cards);
    const qsizetype n = m_cards.size();
    if (m_current >= n)
        m_current = n - 1;
    if (m_hovered >= n)
        m_hovered = -1;
    if (m_pressed >= n)
        m_pressed = -1;
    relayout();
    update();
}

int GrigliaPunti::cardHeight() const
{
    return misureDi(this).altezza;
}

// Reports the fixed height set by relayout together with the present width.
QSize GrigliaPunti::sizeHint() const
{
    return {width(), minimumHeight()};
}

QSize GrigliaPunti::minimumSizeHint() const
{
    return {0, minimumHeight()};
}

// Rows are the card count divided by the columns, rounded up: 7 cards in 3 columns give 3 rows and
// a height of 3 card heights plus 2 gaps. No cards gives a height of 0.
void GrigliaPunti::relayout()
{
    m_columns = colonne(width());
    const qsizetype n = m_cards.size();
    const int rows = int((n + m_columns - 1) / m_columns);
    const int height = rows > 0 ? rows * cardHeight() + (rows - 1) * kSpazio : 0;
    // Resetting the height happens only when it actually changes.
    if (minimumHeight() != height || maximumHeight() != height)
        setFixedHeight(height);
}

QVariant GrigliaPunti::inputMethodQuery(Qt::InputMethodQuery query) const
{
    // Input methods are pointed at the current card, or at the first one when none is current.
    if (query == Qt::ImCursorRectangle && !m_cards.isEmpty())
        return cardRect(std::max<qsizetype>(m_current, 0));
    return QWidget::inputMethodQuery(query);
}

// Columns share the width left after the gaps, rounded down, so leftover pixels fall at the right
// edge. With 3 columns, index 4 sits in column 1, row 1.
QRect GrigliaPunti::cardRect(qsizetype index) const
{
    if (index < 0 || index >= m_cards.size())
        return {};
    const int c = std::max(1, m_columns);
    const int w = std::max(0, (width() - kSpazio * (c - 1)) / c);
    const int h = cardHeight();
    return {int(index % c) * (w + kSpazio), int(index / c) * (h + kSpazio), w, h};
}

// The width is floored at 1 so the division below never divides by zero. A point in a gap between
// cards, or right of the last column, fails the contains check and yields -1.
qsizetype GrigliaPunti::cardAt(QPoint pos) const
{
    const int c = std::max(1, m_columns);
    const int w = std::max(1, (width() - kSpazio * (c - 1)) / c);
    const int h = cardHeight();
    if (pos.x() < 0 || pos.y() < 0)
        return -1;
    const int col = pos.x() / (w + kSpazio);
    const int row = pos.y() / (h + kSpazio);
    const qsizetype index = qsizetype(row) * c + col;
    if (col >= c || index >= m_cards.size() || !cardRect(index).contains(pos))
        return -1;
    return index;
}

// The point is copied before the signal, so it stays valid even if a connected slot replaces the
// cards.
void GrigliaPunti::apri(qsizetype index)
{
    if (index < 0 || index >= m_cards.size())
        return;
    const TemperaturePoint point = m_cards[index].point;
    emit aperta(point);
}

bool GrigliaPunti::event(QEvent *event)
{
    switch (event->type()) {
    // Leaving the widget clears the hovered card and restores the arrow cursor.
    case QEvent::Leave:
        setHovered(-1);
        break;
    case QEvent::FontChange:
    case QEvent::StyleChange:
    case QEvent::Polish:
        // Card heights depend on the font, so font, style and polish changes recompute the rows
        // and the fixed height.
        relayout();
        break;
    case QEvent::ToolTip: {
        const auto *help = static_cast<QHelpEvent *>(event);
        const qsizetype i = cardAt(help->pos());
        if (i >= 0)
        {
            // The name as written, never read as markup.
            const QString &name = m_cards[i].point.name;
            // A name that looks like markup is converted to plain text, so its tags show as
            // written. Passing the card rect makes the tip close once the mouse leaves that card.
            QToolTip::showText(help->globalPos(), Qt::mightBeRichText(name) ? Qt::convertFromPlainText(name, Qt::WhiteSpaceNormal) : name,
                               this, cardRect(i));
        }
        else
            QToolTip::hideText();
        // The event counts as handled whether or not a card is under the pointer.
        return true;
    }
    default:
        break;
    }
    return QWidget::event(event);
}

void GrigliaPunti::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    relayout();
}

void GrigliaPunti::paintEvent(QPaintEvent *event)
{
    // An empty grid has a height of 0 and paints nothing.
    if (m_cards.isEmpty())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = isDarkContext(this);
    const int h = cardHeight() + kSpazio;
    const int c = std::max(1, m_columns);
    const QRect area = event->rect();
    // Only the rows that touch the dirty rect are visited. Example: with a row pitch of 110 and a
    // dirty top at 250, painting starts at row 2, index 2 × columns. The last index is clamped to
    // the final card.
    const qsizetype first = qsizetype(std::max(0, area.top() / h)) * c;
    const qsizetype last = std::min<qsizetype>(m_cards.size() - 1, qsizetype(area.bottom() / h + 1) * c - 1);
    const bool focus = mostraFuoco(this);
    for (qsizetype i = first; i <= last; ++i) {
        const QRect r = cardRect(i);
        if (r.intersects(area))
            paintCard(p, m_cards[i], r, i == m_hovered, focus && i == m_current, dark);
    }
}

void GrigliaPunti::paintCard(QPainter &p, const DatiCard &card, const QRect &rect, bool hover, bool focus, bool dark) const
{
    const ThemeColors &c = themeColors(dark);
    const Misure &m = misureDi(this);
    const TemperaturePoint &point = card.point;

    // The card: the theme's surface, its border, a tint under the mouse and a ring with focus.
    QColor fill = c.surface;
    // Under the mouse, the fill is the per-channel average of the surface and hover colours.
    if (hover)
        fill = QColor::fromRgbF((c.surface.redF() + c.hover.redF()) / 2, (c.surface.greenF() + c.hover.greenF()) / 2,
                                (c.surface.blueF() + c.hover.blueF()) / 2);
    p.setBrush(fill);
    p.setPen(QPen(hover ? c.strongBorder : c.border, 1));
    p.drawRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    if (focus) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(c.accent, 2));
        p.drawRoundedRect(QRectF(rect).adjusted(1, 1, -1, -1), 13, 13);
    }
    // Insets of 13 px vertically match the 1 px border and 12 px margin assumed in misure. A card
    // too narrow for any content shows only its frame.
    const QRect in = rect.adjusted(15, 13, -15, -13);
    if (in.width() <= 0)
        return;
    p.save();
    // The clip keeps long text and icons inside the rounded border.
    p.setClipRect(rect.adjusted(1, 1, -1, -1));

    // The badge: the kind of point in the colour of its latest reading.
    const QColor stato = !card.latest ? c.muted : (card.latest->inRange ? c.success : c.danger);
    const QRect badge(in.left(), in.top(), 44, 44);
    p.setPen(Qt::NoPen);
    p.setBrush(conAlfa(stato, 0.12));
    p.drawRoundedRect(badge, 12, 12);
    paintMaterialIcon(p, QRectF(badge.left() + 10, badge.top() + 10, 24, 24), iconaTipo(point.type), stato);

    // The trend needs two values to form a line; with fewer, its 64 px and the 12 px gap go to the
    // text instead.
    const bool filo = card.trend.size() >= 2;
    if (filo)
        disegnaFilo(p, QRectF(in.right() + 1 - 64, in.top(), 64, 30), card.trend, point.minThreshold, point.maxThreshold, c);
    const int tx = badge.right() + 1 + 12;
    const int tw = std::max(0, in.right() + 1 - (filo ? 64 + 12 : 0) - tx);

    // The name, cut to fit, and the bell of an open alarm.
    const int bell = card.allarme ? 16 + 4 : 0;
    const int nameWidth = std::max(0, tw - bell);
    p.setFont(m.nome);
    p.setPen(c.text);
    const QFontMetrics nameMetrics(m.nome);
    p.drawText(QRect(tx, in.top(), nameWidth, m.rigaNome), Qt::AlignLeft | Qt::AlignVCenter,
               nameMetrics.elidedText(point.name, Qt::ElideRight, nameWidth));
    if (card.allarme)
        paintMaterialIcon(p, QRectF(tx + nameWidth + 4, in.top() + (m.rigaNome - 16) / 2, 16, 16), QStringLiteral("notifications_active"),
                          c.danger);

    // The latest value and its time, on one baseline.
    const int baseline = in.top() + m.rigaNome + 2 + QFontMetrics(m.valore).ascent();
    p.setFont(m.valore);
    p.setPen(stato);
    const QString value = card.testoValore();
    p.drawText(QPoint(tx, baseline), value);
    if (card.latest) {
        p.setFont(m.piccolo);
        p.setPen(c.muted);
        // The time follows 6 px after the painted width of the value, on the same baseline.
        p.drawText(QPoint(tx + QFontMetrics(m.valore).horizontalAdvance(value) + 6, baseline), card.testoAlle());
    }

    // The bottom row: the agenda chip, the probe, the limits at the right.
    const int by = in.bottom() + 1 - m.rigaBassa;
    int x = in.left();
    if (card.chip != StatoChip::Nessuno) {
        // The chip colour is success for done today, warning for still to do, and danger for the
        // remaining state.
        const QColor tono = card.chip == StatoChip::FattoOggi ? c.success : (card.chip == StatoChip::DaFare ? c.warning : c.danger);
        const QString text = testoChip(card.chip);
        const QRect chip(x, by + (m.rigaBassa - m.chipAlto) / 2, QFontMetrics(m.chip).horizontalAdvance(text) + 24, m.chipAlto);
        p.setPen(Qt::NoPen);
        p.setBrush(conAlfa(tono, 0.12));
        p.drawRoundedRect(chip, 8, 8);
        p.setFont(m.chip);
        p.setPen(tono);
        p.drawText(chip, Qt::AlignCenter, text);
        x = chip.right() + 1 + 6;
    }
    if (point.haSonda) {
        paintMaterialIcon(p, QRectF(x, by + (m.rigaBassa - 14) / 2, 14, 14), QStringLiteral("sensors"), c.accent);
        x += 14 + 6;
        p.setFont(m.sonda);
        p.setPen(c.accent);
        const QString sonda = QStringLiteral("sonda");
        const int w = QFontMetrics(m.sonda).horizontalAdvance(sonda);
        p.drawText(QRect(x, by, w, m.rigaBassa), Qt::AlignLeft | Qt::AlignVCenter, sonda);
        x += w + 6;
    }
    p.setFont(m.piccolo);
    p.setPen(c.muted);
    // The limits take whatever width the chip and probe left and are right-aligned; they are
    // elided when short of room.
    const int limitsWidth = std::max(0, in.right() + 1 - x);
    p.drawText(QRect(x, by, limitsWidth, m.rigaBassa), Qt::AlignRight | Qt::AlignVCenter,
               QFontMetrics(m.piccolo).elidedText(card.testoLimiti(), Qt::ElideRight, limitsWidth));
    p.restore();
}

// Both the old and new cards are repainted. cardRect(-1) is empty, so clearing the hover repaints
// only the card that was left.
void GrigliaPunti::setHovered(qsizetype index)
{
    if (index == m_hovered)
        return;
    const QRect before = cardRect(m_hovered);
    m_hovered = index;
    update(before);
    update(cardRect(index));
    setCursor(index >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void GrigliaPunti::moveCurrent(qsizetype index)
{
    // Targets outside the list are ignored, so arrow keys stop at the edges instead of wrapping.
    // With 3 columns, Up from index 1 asks for -2 and does nothing.
    if (index < 0 || index >= m_cards.size())
        return;
    update(cardRect(m_current));
    m_current = index;
    update(cardRect(index));
    // daMostrare carries the new current card's rect in grid coordinates.
    emit daMostrare(cardRect(index));
    // Screen readers are told about the new focused child only while the grid holds keyboard
    // focus.
    if (hasFocus()) {
        QAccessibleEvent focus(this, QAccessible::Focus);
        focus.setChild(int(index));
        QAccessible::updateAccessibility(&focus);
    }
}

void GrigliaPunti::mouseMoveEvent(QMouseEvent *event)
{
    setHovered(cardAt(event->position().toPoint()));
    QWidget::mouseMoveEvent(event);
}

void GrigliaPunti::mousePressEvent(QMouseEvent *event)
{
    // A left press makes the card under the pointer current, repainting both cards. It neither
    // emits daMostrare nor sends an accessibility event.
    if (event->button() == Qt::LeftButton) {
        m_pressed = cardAt(event->position().toPoint());
        if (m_pressed >= 0) {
            update(cardRect(m_current));
            m_current = m_pressed;
            update(cardRect(m_current));
        }
    }
    QWidget::mousePressEvent(event);
}

void GrigliaPunti::mouseReleaseEvent(QMouseEvent *event)
{
    // std::exchange clears the pressed card on any release. A card opens only when the left button
    // is released over the same card it was pressed on, so dragging off cancels it.
    const qsizetype pressed = std::exchange(m_pressed, -1);
    if (event->button() == Qt::LeftButton && pressed >= 0 && cardAt(event->position().toPoint()) == pressed) {
        apri(pressed);
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void GrigliaPunti::keyPressEvent(QKeyEvent *event)
{
    const qsizetype n = m_cards.size();
    const int c = std::max(1, m_columns);
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // With no current card (-1), apri's bounds check makes these keys do nothing.
        apri(m_current);
        return;
    case Qt::Key_Left:
        moveCurrent(m_current - 1);
        return;
    case Qt::Key_Right:
        moveCurrent(m_current + 1);
        return;
    case Qt::Key_Up:
        moveCurrent(m_current - c);
        return;
    case Qt::Key_Down:
        moveCurrent(m_current + c);
        return;
    case Qt::Key_Home:
        moveCurrent(0);
        return;
    case Qt::Key_End:
        moveCurrent(n - 1);
        return;
    default:
        break;
    }
    QWidget::keyPressEvent(event);
}

void GrigliaPunti::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    if (m_cards.isEmpty())
        return;
    // Tab enters at the first card and Backtab at the last. Other reasons, such as a click, keep
    // the current card or start at the first. moveCurrent then repaints it and announces it to
    // screen readers.
    if (event->reason() == Qt::TabFocusReason)
        m_current = 0;
    else if (event->reason() == Qt::BacktabFocusReason)
        m_current = m_cards.size() - 1;
    else if (m_current < 0)
        m_current = 0;
    moveCurrent(m_current);
}

void GrigliaPunti::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    update(cardRect(m_current));
}

bool GrigliaPunti::focusNextPrevChild(bool next)
{
    // Tab walks the cards one by one; past the last (or before the first) it leaves the grid.
    if (hasFocus()) {
        // Example: with 4 cards and the last one current, Tab asks for index 4, which is out of
        // range, so focus moves on to the next widget.
        const qsizetype to = m_current + (next ? 1 : -1);
        if (to >= 0 && to < m_cards.size()) {
            moveCurrent(to);
            return true;
        }
    }
    return QWidget::focusNextPrevChild(next);
}

// ---- SintesiTemperature ----

SintesiTemperature::SintesiTemperature(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("sintesiTemperature"));
    setProperty("card", true);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 14, 16, 12);
    column->setSpacing(8);
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    m_icon = new QLabel(this);
    m_icon->setObjectName(QStringLiteral("sintesiIcona"));
    m_icon->setFixedSize(28, 28);
    row->addWidget(m_icon);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_prima = new QLabel(this);
    m_prima->setObjectName(QStringLiteral("sintesiPrima"));
    m_prima->setStyleSheet(QStringLiteral("font-weight: 700; %1;").arg(fontSizeCss(14.5)));
    m_prima->setWordWrap(true);
    texts->addWidget(m_prima);
    m_seconda = new QLabel(this);
    m_seconda->setObjectName(QStringLiteral("sintesiSeconda"));
    m_seconda->setWordWrap(true);
    texts->addWidget(m_seconda);
    row->addLayout(texts, 1);
    m_anello = new AnelloProgresso(this);
    row->addWidget(m_anello);
    column->addLayout(row);
    m_allarmi = new QPushButton(this);
    m_allarmi->setObjectName(QStringLiteral("sintesiAllarmi"));
    m_allarmi->setStyleSheet(QStringLiteral("QPushButton { padding: 4px 10px; }"));
    connect(m_allarmi, &QPushButton::clicked, this, &SintesiTemperature::gestisciAllarmi);
    column->addWidget(m_allarmi, 0, Qt::AlignLeft);
    m_divider = new QFrame(this);
    m_divider->setProperty("divider", true);
    column->addWidget(m_divider);
    m_arretratiBox = new QVBoxLayout;
    m_arretratiBox->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_arretratiBox);
    // Stays hidden after construction; the frame is made visible by its caller, not by set.
    hide();
}

void SintesiTemperature::set(const HaccpApi::AgendaAttivita &agenda, const QList<QJsonObject> &alarms, const QDateTime &now,
                             StateScope *scope)
{
    // The scope argument is accepted but not used here.
    Q_UNUSED(scope);
    m_sintesi = contaSintesi(agenda.oggi, agenda.ritardi, int(alarms.size()), now);
    const Sintesi &s = m_sintesi;
    const ThemeColors &c = themeColors(isDarkContext(this));
    QString icon;
    QColor iconColor;
    // The icon goes by priority: open alarms come first, then everything done, then work still
    // pending.
    if (s.allarmi > 0) {
        icon = QStringLiteral("notifications_active");
        iconColor = c.danger;
    } else if (s.tuttoFatto()) {
        icon = QStringLiteral("verified");
        iconColor = c.success;
    } else {
        icon = QStringLiteral("pending_actions");
        iconColor = c.warning;
    }
    setIconPixmap(m_icon, icon, iconColor, 28);
    m_icon->setProperty("icona", icon);
    m_prima->setText(s.primaRiga());
    const QString seconda = s.secondaRiga();
    m_seconda->setVisible(!seconda.isEmpty());
    m_seconda->setText(seconda);
    // The second line switches to the emphasised style as soon as there is one overdue item or one
    // open alarm.
    const bool problemi = s.inRitardo >= 1 || s.allarmi >= 1;
    m_seconda->setStyleSheet(problemi ? QStringLiteral("color: palette(link-visited); font-weight: 600;")
                                      : QStringLiteral("color: palette(midlight);"));
    // The ring is hidden when the day has no checks, so it never shows 0/0.
    m_anello->setVisible(s.controlli > 0);
    m_anello->set(s.fatti, s.controlli, s.tuttoFatto());
    m_allarmi->setVisible(s.allarmi >= 1);
    m_allarmi->setText(s.allarmi == 1 ? QStringLiteral("Gestisci l'allarme") : QStringLiteral("Gestisci gli allarmi"));
    m_allarmi->setIcon(materialIcon(QStringLiteral("notifications_none"), c.accent, 18));
    // Only the temperature items among the overdue ones are listed, and the divider shows only
    // when there are some.
    const QList<QJsonObject> arretrati = soloTemperature(agenda.ritardi);
    m_divider->setVisible(!arretrati.isEmpty());
    // The overdue list is created on the first call and reused afterwards; later calls only
    // replace its items.
    if (!m_arretrati) {
        m_arretrati = new RiquadroArretrati(this);
        m_arretrati->setObjectName(QStringLiteral("sintesiArretrati"));
        m_arretratiBox->addWidget(m_arretrati);
    }
    m_arretrati->setItems(arretrati);
    m_arretrati->setVisible(!arretrati.isEmpty());
    // Its rows come with the agenda, after the cards and the floating button were made.
    tabInOrdine({m_allarmi, m_arretrati});
}

} // namespace haccp::temperatura

#include "widgets/dialogo.h"

#include <QDialog>
#include <qcorosignal.h>

namespace haccp::temperatura {

// Builds the warning dialog for an out-of-limits reading and completes with true only when the
// confirm button accepted it. Closing it any other way counts as a correction.
QCoro::Task<bool> chiediFuoriLimite(QWidget *context, QString titolo, QString testo, QString conferma)
{
    QDialog *dialog = nuovoDialogo(context, QStringLiteral("fuoriLimiteDialog"), titolo);
    dialog->setMinimumWidth(380);
    dialog->setMaximumWidth(560);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 22, 24, 18);
    layout->setSpacing(12);
    const QColor danger = dangerOf(dialog->parentWidget());
    auto *icon = new QLabel(dialog);
    setIconPixmap(icon, QStringLiteral("warning_amber"), danger, 32);
    layout->addWidget(icon, 0, Qt::AlignHCenter);
    auto *title = new QLabel(titolo, dialog);
    title->setObjectName(QStringLiteral("fuoriLimiteTitolo"));
    title->setProperty("role", QStringLiteral("titleMedium"));
    title->setAlignment(Qt::AlignCenter);
    title->setWordWrap(true);
    layout->addWidget(title);
    auto *text = new QLabel(testo, dialog);
    text->setObjectName(QStringLiteral("fuoriLimiteTesto"));
    // The body is forced to plain text, so markup in the message is shown as written.
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    layout->addWidget(text);
    const BottoniDialogo buttons = bottoniDialogo(dialog, layout, QStringLiteral("Correggi"), QStringLiteral("fuoriLimiteCorreggi"), conferma,
                                                  QStringLiteral("fuoriLimiteConferma"));
    buttons.ok->setProperty("variant", QStringLiteral("filled"));
    buttons.ok->setStyleSheet(QStringLiteral("QPushButton { background: #DC2626; color: white; }"));
    // Focus starts on the correction button, not on the confirm one.
    buttons.annulla->setFocus();

    const int code = co_await attendiDialogo(dialog);
    co_return code == QDialog::Accepted;
}

} // namespace haccp::temperatura
