/*
 * Turns dated, coloured marks into a Monday-first month grid and shows it as a card: a header with
 * title, month name and arrows, a row of weekday names, the grid of day squares, and a legend of
 * chips that filter by colour. buildExpiryMonth does the widget-free work: it counts the month's
 * marks per colour, keeps the marks that pass the filter under their day, and picks each square's
 * badge or tick. Every change of marks, month or filter goes through ExpiryCalendarView::render,
 * which rebuilds the month from the clock's current date, hands the cells to Grid and the counts
 * to the chips, then lays out the Legend again. Left-button presses on the frame are followed
 * until release, so a tap reports a day's mark indices through dayTapped and a quick horizontal
 * swipe changes the month.
 */
#include "widgets/expiry_calendar.h"

#include "core/platform/clock.h"
#include "core/theme/app_theme.h"
#include "widgets/app_icons.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace haccp {

namespace {

// Space between squares in both directions, also used between the weekday headings so they line up
// with the columns.
constexpr int kGap = 4;
// Squares stay square until they are wider than this; after that only their width grows.
constexpr int kMaxCellHeight = 64;
// Movement below this is a tap, not a swipe.
constexpr qreal kTapSlop = 10;
// The velocity of a swipe is read over its last moments.
constexpr qulonglong kVelocityWindowMs = 100;

// One legend chip: its colour, its label, and the key that goes into the chip's object name.
struct LegendGroup {
    QRgb color;
    const char16_t *label;
    const char *key;
};
// The order here is the chip order, and render relies on m_chips[i] belonging to kLegend[i].
constexpr LegendGroup kLegend[] = {
    {expiry_colors::kInScadenza, u"In scadenza", "inScadenza"},
    {expiry_colors::kScadute, u"Scadute", "scadute"},
    {expiry_colors::kConsumate, u"Consumate", "consumate"},
    {expiry_colors::kRimosse, u"Rimosse", "rimosse"},
};

// Lower is more urgent. Any colour not named here, kInScadenza or a caller's own colour, gets 1,
// so it ranks between kScadute and kConsumate.
int urgency(QRgb color)
{
    switch (color) {
    case expiry_colors::kScadute:
        return 0;
    case expiry_colors::kConsumate:
        return 2;
    case expiry_colors::kRimosse:
        return 3;
    default:
        return 1;
    }
}

// Logical pixels as points, for sizes between whole pixels.
qreal pixels(qreal px)
{
    // At 96 logical pixels and 72 points per inch, 12.5 px becomes 9.375 pt, a size a whole-pixel
    // setting could not give.
    return px * 72.0 / 96.0;
}

// The colour comes in by value, so the caller's colour keeps its own alpha.
QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(alpha);
    return color;
}

} // namespace

// ---- the month, without widgets ----

QRgb piuUrgente(const QList<QRgb> &colors)
{
    // With no colours the result is kInScadenza, although buildExpiryMonth only calls this with a
    // non-empty list.
    if (colors.isEmpty())
        return expiry_colors::kInScadenza;
    QList<QRgb> sorted = colors;
    // The stable sort keeps input order among equal ranks, so the first of equals wins:
    // [kInScadenza, kScadute] gives kScadute, and [custom, kInScadenza] gives custom because both
    // rank 1.
    std::stable_sort(sorted.begin(), sorted.end(), [](QRgb a, QRgb b) { return urgency(a) < urgency(b); });
    return sorted.first();
}

bool chiuso(QRgb color)
{
    // Closed colours do not count toward a day's badge when no filter is active.
    return color == expiry_colors::kConsumate || color == expiry_colors::kRimosse;
}

QString maiuscola(const QString &text)
{
    if (text.isEmpty())
        return text;
    // Only the first character is upper-cased and the rest is left as it is, so "marzo 2025"
    // becomes "Marzo 2025".
    return text.left(1).toUpper() + text.mid(1);
}

// Only the year and month of `month` are used, because the first day is rebuilt from them. The
// cells are blank padding before day 1, then one cell per day, then blank padding up to a whole
// number of weeks.
ExpiryCalendarMonth buildExpiryMonth(const QDate &month, const QList<ExpiryMark> &marks, const QSet<QRgb> &filter,
                                     const QDate &today)
{
    ExpiryCalendarMonth result;
    const QDate first(month.year(), month.month(), 1);
    const int days = first.daysInMonth();
    // Holds indices into `marks`, not copies, so a cell's items point back to the caller's list
    // positions, which ExpiryCalendar::dayTapped maps to its items.
    QList<QList<int>> perDay(days);
    for (int i = 0; i < marks.size(); ++i) {
        const ExpiryMark &mark = marks.at(i);
        // Marks with an invalid date or a date in another month are left out of both the counts
        // and the cells.
        if (!mark.date.isValid() || mark.date.year() != first.year() || mark.date.month() != first.month())
            continue;
        // Counted before the filter check, so each chip shows its month total whatever is
        // selected.
        result.counts[mark.color] += 1;
        // An empty filter shows every colour. Otherwise only the selected colours reach the
        // squares.
        if (filter.isEmpty() || filter.contains(mark.color))
            perDay[mark.date.day() - 1].append(i);
    }

    // dayOfWeek runs from 1 (Monday) to 7 (Sunday), so a month starting on a Wednesday (3) gets 2
    // blank cells in front.
    const int leading = first.dayOfWeek() - 1;
    for (int i = 0; i < leading; ++i)
        result.cells.append(ExpiryCalendarCell{});
    for (int day = 1; day <= days; ++day) {
        ExpiryCalendarCell cell;
        cell.empty = false;
        cell.day = day;
        cell.date = first.addDays(day - 1);
        cell.today = cell.date == today;
        cell.items = perDay.at(day - 1);
        QList<QRgb> all;
        QList<QRgb> open;
        for (int index : std::as_const(cell.items)) {
            const QRgb color = marks.at(index).color;
            all.append(color);
            if (!chiuso(color))
                open.append(color);
        }
        // Without a filter only open marks make the badge. With a filter every shown mark counts,
        // closed ones included. Example: a day with one kScadute and two kConsumate marks shows a
        // badge of 1 in kScadute colour when nothing is filtered, and a badge of 2 in kConsumate
        // colour with filter {kConsumate}.
        const QList<QRgb> &counted = filter.isEmpty() ? open : all;
        if (!counted.isEmpty()) {
            cell.badgeCount = int(counted.size());
            cell.badgeColor = piuUrgente(counted);
        } else if (!all.isEmpty()) {
            // Reached only when there is no filter and every mark of the day is closed, because
            // with a filter `counted` is `all`. Two kConsumate marks give a tick with closedCount
            // 2.
            cell.closedCount = int(all.size());
        }
        result.cells.append(cell);
    }
    // A 31-day month starting on a Wednesday has 2 + 31 = 33 cells, padded to 35, which makes five
    // rows.
    while (result.cells.size() % 7 != 0)
        result.cells.append(ExpiryCalendarCell{});
    return result;
}

// ---- one square ----

class ExpiryCalendarView::Cell : public QWidget {
public:
    Cell(QWidget *parent) : QWidget(parent) {}

    // Stores the cell and publishes its badge and tick state as dynamic properties. The tooltip
    // appears only on ticked days, and the pointing cursor only on days that have marks.
    void set(const ExpiryCalendarCell &cell, const QDate &today, const QColor &accent)
    {
        m_cell = cell;
        // Blank cells never count as past. Past days draw their number in the muted colour.
        m_past = !cell.empty && cell.date < today;
        m_accent = accent;
        // Each day gets its own object name, for example "expiryGiorno_14", so it can be found by
        // name.
        setObjectName(cell.empty ? QStringLiteral("expiryVuoto") : QStringLiteral("expiryGiorno_%1").arg(cell.day));
        setProperty("badgeCount", cell.badgeCount);
        setProperty("badgeColor", QColor::fromRgba(cell.badgeColor));
        setProperty("tick", cell.closedCount > 0);
        setToolTip(cell.closedCount > 0 ? QStringLiteral("Già consumati o tolti: %1").arg(cell.closedCount) : QString());
        setCursor(cell.items.isEmpty() ? Qt::ArrowCursor : Qt::PointingHandCursor);
        update();
    }
    [[nodiscard]] const ExpiryCalendarCell &cell() const { return m_cell; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // Blank padding cells draw nothing at all.
        if (m_cell.empty)
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The 0.75 inset is half of today's 1.5 px pen, so that outline stays inside the widget.
        const QRectF box = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
        // Today gets an accent outline and a light accent fill, other days with marks get the
        // hover background, and days without marks get no box.
        if (m_cell.today) {
            p.setPen(QPen(m_accent, 1.5));
            p.setBrush(withAlpha(m_accent, 0.12));
            p.drawRoundedRect(box, 10, 10);
        } else if (!m_cell.items.isEmpty()) {
            p.setPen(Qt::NoPen);
            p.setBrush(bgHoverOf(this));
            p.drawRoundedRect(box, 10, 10);
        }

        QFont dayFont = font();
        dayFont.setPixelSize(12);
        dayFont.setWeight(m_cell.today ? QFont::ExtraBold : QFont::DemiBold);
        p.setFont(dayFont);
        p.setPen(m_past ? mutedOf(this) : palette().color(QPalette::WindowText));
        // The day number sits in a strip 16 px high at the top left, which the badge placement
        // below tries to avoid.
        p.drawText(QRectF(6, 4, width() - 8, 16), Qt::AlignLeft | Qt::AlignTop, QString::number(m_cell.day));

        if (m_cell.badgeCount > 0) {
            // The badge: a pill at least 28 × 20, the number in white.
            QFont badgeFont = font();
            badgeFont.setPointSizeF(pixels(12.5));
            badgeFont.setBold(true);
            const QString text = QString::number(m_cell.badgeCount);
            // The pill is 12 px wider than its number, and never narrower than 28 px.
            const qreal w = std::max<qreal>(28, QFontMetricsF(badgeFont).horizontalAdvance(text) + 12);
            const qreal h = 20;
            // Low squares (narrow windows) keep the badge clear of the day number as far as they can.
            const qreal top = std::max<qreal>(height() - h - 5, std::min<qreal>(16, height() - h));
            const QRectF pill((width() - w) / 2, top, w, h);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor::fromRgba(m_cell.badgeColor));
            p.drawRoundedRect(pill, 10, 10);
            p.setPen(Qt::white);
            p.setFont(badgeFont);
            p.drawText(pill, Qt::AlignCenter, text);
        } else if (m_cell.closedCount > 0) {
            // An 18 px tick, centred and 6 px above the bottom. It is drawn only when there is no
            // badge.
            const QRectF icon((width() - 18) / 2.0, height() - 18 - 6, 18, 18);
            paintMaterialIcon(p, icon, QStringLiteral("check"), mutedOf(this));
        }
    }

private:
    ExpiryCalendarCell m_cell;
    bool m_past = false;
    QColor m_accent;
};

// ---- the grid: 7 columns, squares as wide as the space allows and at most 64 high ----

class ExpiryCalendarView::Grid : public QWidget {
public:
    explicit Grid(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("expiryGriglia"));
        // The height is fixed, and place() sets it from the number of rows.
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    // Existing Cell widgets are reused, and only the difference is created or deleted. A month
    // needs 28, 35 or 42 cells depending on its weeks.
    void setCells(const QList<ExpiryCalendarCell> &cells, const QDate &today, const QColor &accent)
    {
        while (m_cells.size() < cells.size())
            m_cells.append(new Cell(this));
        while (m_cells.size() > cells.size())
            delete m_cells.takeLast();
        for (int i = 0; i < cells.size(); ++i) {
            m_cells[i]->set(cells.at(i), today, accent);
            m_cells[i]->show();
        }
        place();
    }
    // Takes a point in grid coordinates. It returns null for the gaps between squares and for
    // points outside every square.
    [[nodiscard]] Cell *cellAt(const QPoint &pos) const
    {
        for (Cell *cell : m_cells) {
            if (cell->geometry().contains(pos))
                return cell;
        }
        return nullptr;
    }

protected:
    void resizeEvent(QResizeEvent *) override { place(); }

private:
    // The width is shared by 7 columns and 6 gaps. Each edge is rounded from the exact column
    // position, so rounding errors do not add up. Example: at width 300, cellWidth is 39.43,
    // column 1 runs from int(43.43) = 43 to int(82.86) = 82, and the cell height is 39.
    void place()
    {
        const qreal cellWidth = std::max<qreal>(0, (width() - 6.0 * kGap) / 7.0);
        const int cellHeight = int(std::min<qreal>(cellWidth, kMaxCellHeight));
        // Rows are rounded up, so 35 cells make 5 rows.
        const int rows = int((m_cells.size() + 6) / 7);
        for (int i = 0; i < m_cells.size(); ++i) {
            const int row = i / 7;
            const int column = i % 7;
            const int x = int(column * (cellWidth + kGap));
            const int nextX = int((column + 1) * (cellWidth + kGap) - kGap);
            m_cells[i]->setGeometry(x, row * (cellHeight + kGap), std::max(0, nextX - x), cellHeight);
        }
        // All rows plus the gaps between them, or 0 with no cells. The fixed height is reset only
        // when it differs from the current one.
        const int height = rows > 0 ? rows * cellHeight + (rows - 1) * kGap : 0;
        if (minimumHeight() != height)
            setFixedHeight(height);
    }

    QList<Cell *> m_cells;
};

// ---- a legend chip: dot, label and the month's count ----

class ExpiryCalendarView::Chip : public QAbstractButton {
public:
    // A fixed size policy makes the legend use sizeHint as the chip's exact size.
    Chip(QRgb color, QString label, QWidget *parent) : QAbstractButton(parent), m_color(QColor::fromRgba(color)), m_label(std::move(label))
    {
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    void set(int count, bool selected, bool dimmed)
    {
        m_count = count;
        m_selected = selected;
        m_dimmed = dimmed;
        setProperty("count", count);
        setProperty("selected", selected);
        setToolTip({});
        // The width depends on the count and on the label weight, which changes with selection, so
        // the size hint has to be read again.
        updateGeometry();
        update();
    }
    [[nodiscard]] QSize sizeHint() const override
    {
        const QFontMetrics label(labelFont());
        // 12 px left padding, a 10 px dot, a 6 px gap, the label and 12 px right padding. These
        // are the same offsets paintEvent uses, where the label starts at 12 + 16 = 28.
        int width = 12 + 10 + 6 + label.horizontalAdvance(m_label) + 12;
        // A count of 0 is not shown and takes no space.
        if (m_count > 0)
            width += 6 + QFontMetrics(countFont()).horizontalAdvance(QString::number(m_count));
        return {width, 30};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Set when some filter is active and this chip is not part of it, so the chips that are
        // not selected fade.
        if (m_dimmed)
            p.setOpacity(0.45);
        const QRectF pill = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const QColor muted = mutedOf(this);
        if (m_selected) {
            p.setPen(QPen(m_color, 1));
            p.setBrush(withAlpha(m_color, 0.14));
        } else {
            p.setPen(QPen(borderOf(this), 1));
            p.setBrush(Qt::NoBrush);
        }
        // A corner radius of half the height makes the ends fully round.
        p.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
        qreal x = 12;
        p.setPen(Qt::NoPen);
        p.setBrush(m_color);
        p.drawEllipse(QRectF(x, (height() - 10) / 2.0, 10, 10));
        x += 16;
        p.setFont(labelFont());
        p.setPen(m_selected ? m_color : muted);
        const int labelWidth = QFontMetrics(labelFont()).horizontalAdvance(m_label);
        p.drawText(QRectF(x, 0, labelWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, m_label);
        x += labelWidth + 6;
        if (m_count > 0) {
            p.setFont(countFont());
            // The count uses the label's pen, so it also switches to the chip colour when the chip
            // is selected.
            p.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, QString::number(m_count));
        }
    }

private:
    [[nodiscard]] QFont labelFont() const
    {
        QFont f = font();
        f.setPointSizeF(pixels(11.5));
        // A selected chip's label is bold, which is why a change of selection changes the chip's
        // width.
        f.setWeight(m_selected ? QFont::Bold : QFont::Medium);
        return f;
    }
    [[nodiscard]] QFont countFont() const
    {
        QFont f = font();
        f.setPointSizeF(pixels(11.5));
        f.setBold(true);
        return f;
    }

    QColor m_color;
    QString m_label;
    int m_count = 0;
    bool m_selected = false;
    bool m_dimmed = false;
};

// ---- chips that wrap onto new lines ----

class ExpiryCalendarView::Legend : public QWidget {
public:
    explicit Legend(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("expiryLegenda"));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    // Chips are already children of the legend, so this only records their order for place().
    void add(QWidget *chip) { m_items.append(chip); }
    // Places each chip at its size hint with 8 px gaps and starts a new line when the next chip
    // would overflow. A chip that is first on its line is never moved down, so a chip wider than
    // the legend overflows on a line of its own.
    void place()
    {
        int x = 0;
        int y = 0;
        int line = 0;
        for (QWidget *item : std::as_const(m_items)) {
            const QSize size = item->sizeHint();
            if (x > 0 && x + size.width() > width()) {
                x = 0;
                y += line + 8;
                line = 0;
            }
            item->setGeometry(x, y, size.width(), size.height());
            x += size.width() + 8;
            line = std::max(line, size.height());
        }
        // The bottom of the last line, or 0 with no items, becomes the legend's fixed height.
        // render calls this after chip counts change, and resizes call it too.
        const int height = y + line;
        if (minimumHeight() != height)
            setFixedHeight(height);
    }

protected:
    void resizeEvent(QResizeEvent *) override { place(); }

private:
    QList<QWidget *> m_items;
};

// ---- the month label: the long form when it fits, else the short one, else smaller ----

class ExpiryCalendarView::MonthLabel : public QLabel {
public:
    explicit MonthLabel(QWidget *parent) : QLabel(parent)
    {
        setObjectName(QStringLiteral("expiryMese"));
        setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // Ignored lets the header give the label whatever width is left, down to 40 px, instead of
        // growing to fit the long month name.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setMinimumWidth(40);
    }
    void setMonth(const QDate &month)
    {
        // The month name is always Italian, whatever the system locale. The short form has its
        // dots removed.
        const QLocale italian(QLocale::Italian, QLocale::Italy);
        m_long = maiuscola(italian.toString(month, QStringLiteral("MMMM yyyy")));
        m_short = maiuscola(italian.toString(month, QStringLiteral("MMM yyyy")).remove(u'.'));
        fit();
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        fit();
    }

private:
    // Tries the long form at 13 px, falls back to the short form, then shrinks 1 px at a time. It
    // stops at 8 px even if the text is still too wide.
    void fit()
    {
        QFont f = font();
        f.setPixelSize(13);
        f.setWeight(QFont::DemiBold);
        // Before the label has a width, the room counts as 1, so the fit ends on the short form at
        // 8 px until the first resize.
        const int room = std::max(1, width());
        QString text = m_long;
        if (QFontMetrics(f).horizontalAdvance(text) > room)
            text = m_short;
        // Still too long: smaller still.
        int size = 13;
        while (size > 8 && QFontMetrics(f).horizontalAdvance(text) > room) {
            --size;
            f.setPixelSize(size);
        }
        setText(text);
        // The chosen size goes into the style sheet together with the colour and the weight.
        setStyleSheet(QStringLiteral("color: palette(midlight); %1; font-weight: 600;").arg(fontSizeCss(size)));
    }

    QString m_long;
    QString m_short;
};

// ---- the calendar ----

ExpiryCalendarView::ExpiryCalendarView(Clock &clock, QColor accent, QString title, QWidget *parent)
    : QFrame(parent), m_clock(clock), m_accent(std::move(accent)), m_title(std::move(title))
{
    setObjectName(QStringLiteral("expiryCalendar"));
    setProperty("card", true);
    const QDate today = m_clock.now().date();
    // The month shown always starts on day 1 of the clock's current month.
    m_month = QDate(today.year(), today.month(), 1);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(14, 12, 14, 14);
    column->setSpacing(10);

    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    m_icon = new QLabel(this);
    setIconPixmap(m_icon, QStringLiteral("calendar_month"), m_accent, 22);
    header->addWidget(m_icon);
    auto *titleLabel = new QLabel(m_title, this);
    titleLabel->setObjectName(QStringLiteral("expiryTitolo"));
    titleLabel->setStyleSheet(QStringLiteral("font-size: 15px; font-weight: 700;"));
    header->addWidget(titleLabel);
    m_monthLabel = new MonthLabel(this);
    header->addWidget(m_monthLabel, 1);
    // Navigation buttons are at least 44 × 44. Their icons are pixmaps tinted with the muted
    // colour, which changeEvent redraws.
    const auto navButton = [this](const QString &name, const QString &icon, const QString &tip) {
        auto *button = new QToolButton(this);
        button->setObjectName(name);
        button->setToolTip(tip);
        button->setAccessibleName(tip);
        button->setMinimumSize(44, 44);
        button->setIconSize(QSize(24, 24));
        button->setIcon(materialIcon(icon, mutedOf(this), 24));
        button->setCursor(Qt::PointingHandCursor);
        return button;
    };
    m_prev = navButton(QStringLiteral("expiryMesePrecedente"), QStringLiteral("chevron_left"), QStringLiteral("Mese precedente"));
    m_next = navButton(QStringLiteral("expiryMeseSuccessivo"), QStringLiteral("chevron_right"), QStringLiteral("Mese successivo"));
    header->addWidget(m_prev);
    header->addWidget(m_next);
    column->addLayout(header);
    connect(m_prev, &QToolButton::clicked, this, &ExpiryCalendarView::prevMonth);
    connect(m_next, &QToolButton::clicked, this, &ExpiryCalendarView::nextMonth);

    auto *weekdays = new QHBoxLayout;
    weekdays->setSpacing(kGap);
    // Each heading gets stretch 1 and the same kGap spacing as the grid, so the seven names share
    // the width the way the columns do.
    for (const QString &name : {QStringLiteral("Lun"), QStringLiteral("Mar"), QStringLiteral("Mer"), QStringLiteral("Gio"),
                                QStringLiteral("Ven"), QStringLiteral("Sab"), QStringLiteral("Dom")}) {
        auto *label = new QLabel(name, this);
        label->setAlignment(Qt::AlignCenter);
        label->setStyleSheet(QStringLiteral("color: palette(midlight); font-size: 11px;"));
        weekdays->addWidget(label, 1);
    }
    column->addLayout(weekdays);

    m_grid = new Grid(this);
    column->addWidget(m_grid);

    m_legend = new Legend(this);
    // One chip per legend group, in kLegend order. A click toggles that colour, which the lambda
    // captures by value.
    for (const LegendGroup &group : kLegend) {
        auto *chip = new Chip(group.color, QString::fromUtf16(group.label), m_legend);
        chip->setObjectName(QStringLiteral("expiryChip_") + QLatin1String(group.key));
        const QRgb color = group.color;
        connect(chip, &QAbstractButton::clicked, this, [this, color] { toggleFilter(color); });
        m_chips.append(chip);
        m_legend->add(chip);
    }
    column->addWidget(m_legend);
    // The first render has no marks yet, so it shows an empty month with zero counts.
    render();
}

ExpiryCalendarView::~ExpiryCalendarView() = default;

void ExpiryCalendarView::setMarks(QList<ExpiryMark> marks)
{
    // Only the marks change. The month and the filter stay as they were, and render rebuilds the
    // squares.
    m_marks = std::move(marks);
    render();
}

void ExpiryCalendarView::prevMonth()
{
    // m_month always holds a first day, so adding months keeps it on day 1.
    m_month = m_month.addMonths(-1);
    render();
}

void ExpiryCalendarView::nextMonth()
{
    m_month = m_month.addMonths(1);
    render();
}

void ExpiryCalendarView::toggleFilter(QRgb color)
{
    // remove returns false when the colour is absent, which adds it instead, so a second click on
    // a chip undoes the first. Several colours can be selected at once.
    if (!m_filter.remove(color))
        m_filter.insert(color);
    render();
}

QString ExpiryCalendarView::monthLabel() const
{
    // Returns the fitted text, so the long or the short form depending on the current width.
    return m_monthLabel->text();
}

void ExpiryCalendarView::render()
{
    // Today is read again on each render, so the today marker follows the clock after the next
    // change.
    const QDate today = m_clock.now().date();
    const ExpiryCalendarMonth month = buildExpiryMonth(m_month, m_marks, m_filter, today);
    m_monthLabel->setMonth(m_month);
    m_grid->setCells(month.cells, today, m_accent);
    for (int i = 0; i < m_chips.size(); ++i) {
        const QRgb color = kLegend[i].color;
        const bool selected = m_filter.contains(color);
        // counts.value gives 0 for colours with no marks this month, and a count of 0 hides the
        // number on the chip.
        m_chips[i]->set(month.counts.value(color), selected, !selected && !m_filter.isEmpty());
    }
    m_legend->place();
}

void ExpiryCalendarView::changeEvent(QEvent *event)
{
    QFrame::changeEvent(event);
    // Other parts read colours while painting, but the arrow icons are pixmaps, so they are
    // rebuilt on palette or style changes.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
        m_prev->setIcon(materialIcon(QStringLiteral("chevron_left"), mutedOf(this), 24));
        m_next->setIcon(materialIcon(QStringLiteral("chevron_right"), mutedOf(this), 24));
    }
}

void ExpiryCalendarView::mousePressEvent(QMouseEvent *event)
{
    // Only the left button starts a tap or a swipe. Other buttons are passed on to QFrame.
    if (event->button() != Qt::LeftButton) {
        QFrame::mousePressEvent(event);
        return;
    }
    m_pressed = true;
    m_pressAt = event->position();
    // The sample list restarts with the press itself, so a swipe always has at least one sample.
    m_samples = {{event->timestamp(), event->position().x()}};
    event->accept();
}

void ExpiryCalendarView::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressed)
        return;
    m_samples.append({event->timestamp(), event->position().x()});
    // Only the latest 32 samples are kept, which is more than the velocity window needs.
    if (m_samples.size() > 32)
        m_samples.removeFirst();
}

void ExpiryCalendarView::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_pressed || event->button() != Qt::LeftButton)
        return;
    m_pressed = false;
    const QPointF at = event->position();
    // Movement under 10 px in Manhattan distance is a tap: moving by (4, 5) gives 9, which still
    // counts as a tap. Only days with marks report, passing their mark indices.
    if ((at - m_pressAt).manhattanLength() < kTapSlop) {
        const QPoint inGrid = m_grid->mapFrom(this, at.toPoint());
        if (Cell *cell = m_grid->cellAt(inGrid); cell && !cell->cell().items.isEmpty())
            dayTapped(cell->cell().date, cell->cell().items);
        return;
    }
    // A swipe: its speed over the last moments decides.
    const qulonglong end = event->timestamp();
    qulonglong startTime = end;
    qreal startX = at.x();
    for (const auto &[time, x] : std::as_const(m_samples)) {
        if (time + kVelocityWindowMs >= end && time < startTime) {
            startTime = time;
            startX = x;
        }
    }
    // If every sample is older than the window, startTime stays at end. The release then changes
    // nothing, and no division by zero happens.
    if (end <= startTime)
        return;
    const double speed = (at.x() - startX) * 1000.0 / double(end - startTime);
    if (speed < -kSwipeSpeed)
        nextMonth();
    else if (speed > kSwipeSpeed)
        prevMonth();
}

} // namespace haccp
