#pragma once

#include <QColor>
#include <QDate>
#include <QFrame>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <functional>

class QLabel;
class QToolButton;

namespace haccp {

class Clock;

// The four groups of the legend; the colour functions of the callers return one of these.
namespace expiry_colors {
inline constexpr QRgb kInScadenza = 0xFF0F766E;
inline constexpr QRgb kScadute = 0xFFDC2626;
inline constexpr QRgb kConsumate = 0xFF22C55E;
inline constexpr QRgb kRimosse = 0xFF475569;
} // namespace expiry_colors

// One entry of the calendar: its day and its colour (the item stays with the caller).
struct ExpiryMark {
    QDate date;
    QRgb color = expiry_colors::kInScadenza;
};

// One square of the month grid.
struct ExpiryCalendarCell {
    int day = 0;
    QDate date;
    // Indices of the marks shown on this day (after the legend filter).
    QList<int> items;
    bool today = false;
    // Before the first or after the last day of the month.
    bool empty = true;
    // The badge: how many counted colours, on the most urgent of them (no badge when 0).
    int badgeCount = 0;
    QRgb badgeColor = 0;
    // Closed items only (consumed or removed): the tick, with their number (0: no tick).
    int closedCount = 0;
};

struct ExpiryCalendarMonth {
    QList<ExpiryCalendarCell> cells;
    // Marks of the month per colour, whatever the filter.
    QHash<QRgb, int> counts;
};

// The grid of the month starting on `month` (its first day), weeks from Monday.
[[nodiscard]] ExpiryCalendarMonth buildExpiryMonth(const QDate &month, const QList<ExpiryMark> &marks,
                                                   const QSet<QRgb> &filter, const QDate &today);
// The most urgent colour (expired first, then expiring and others, consumed, removed); the
// first among equals; "In scadenza" for none.
[[nodiscard]] QRgb piuUrgente(const QList<QRgb> &colors);
// Consumed or removed.
[[nodiscard]] bool chiuso(QRgb color);
[[nodiscard]] QString maiuscola(const QString &text);

// A month calendar that shows on each day how many things expire and how urgent the most urgent
// is, with a legend that filters. Generic through ExpiryCalendar<T>; this holds everything but
// the items themselves.
class ExpiryCalendarView : public QFrame {
    Q_OBJECT
public:
    // The swipe speed, in logical pixels per second, that changes the month.
    static constexpr double kSwipeSpeed = 150;

    ExpiryCalendarView(Clock &clock, QColor accent, QString title, QWidget *parent = nullptr);
    ~ExpiryCalendarView() override;

    [[nodiscard]] QDate month() const { return m_month; }
    [[nodiscard]] const QSet<QRgb> &filter() const { return m_filter; }
    void prevMonth();
    void nextMonth();
    void toggleFilter(QRgb color);
    // The month label as shown.
    [[nodiscard]] QString monthLabel() const;

protected:
    // Replaces the entries; the month and the filter stay.
    void setMarks(QList<ExpiryMark> marks);
    virtual void dayTapped(const QDate &date, const QList<int> &items) = 0;

    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    class Cell;
    class Chip;
    class Grid;
    class Legend;
    class MonthLabel;

    void render();

    Clock &m_clock;
    QColor m_accent;
    QString m_title;
    QDate m_month;
    QSet<QRgb> m_filter;
    QList<ExpiryMark> m_marks;
    MonthLabel *m_monthLabel;
    QToolButton *m_prev;
    QToolButton *m_next;
    Grid *m_grid;
    Legend *m_legend;
    QList<Chip *> m_chips;
    QLabel *m_icon;
    // The press and moves of a drag: (time in ms, x).
    QList<QPair<qulonglong, qreal>> m_samples;
    QPointF m_pressAt;
    bool m_pressed = false;
};

template<typename T>
struct ExpiryCalendarEntry {
    QDate date;
    T item;
};

// The calendar over items of type T: `colorOf` gives each item's colour, `onDay` gets a tapped
// day with its shown items. The entries are never changed.
template<typename T>
class ExpiryCalendar final : public ExpiryCalendarView {
public:
    using ColorOf = std::function<QColor(const T &)>;
    using OnDay = std::function<void(const QDate &, const QList<T> &)>;

    ExpiryCalendar(Clock &clock, QList<ExpiryCalendarEntry<T>> entries, QColor accent, QString title, OnDay onDay,
                   ColorOf colorOf, QWidget *parent = nullptr)
        : ExpiryCalendarView(clock, std::move(accent), std::move(title), parent), m_onDay(std::move(onDay)),
          m_colorOf(std::move(colorOf))
    {
        setEntries(std::move(entries));
    }

    void setEntries(QList<ExpiryCalendarEntry<T>> entries)
    {
        m_entries = std::move(entries);
        QList<ExpiryMark> marks;
        marks.reserve(m_entries.size());
        for (const auto &entry : std::as_const(m_entries))
            marks.append({entry.date, m_colorOf ? m_colorOf(entry.item).rgba() : expiry_colors::kInScadenza});
        setMarks(std::move(marks));
    }

protected:
    void dayTapped(const QDate &date, const QList<int> &items) override
    {
        if (!m_onDay)
            return;
        QList<T> shown;
        shown.reserve(items.size());
        for (int index : items)
            shown.append(m_entries.at(index).item);
        m_onDay(date, shown);
    }

private:
    QList<ExpiryCalendarEntry<T>> m_entries;
    OnDay m_onDay;
    ColorOf m_colorOf;
};

} // namespace haccp
