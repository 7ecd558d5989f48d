#pragma once

#include <QColor>
#include <QDate>
#include <QList>
#include <QRectF>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <utility>

namespace haccp {

// One piece of a day's bar: a non-negative value and its colour.
struct SegmentoBarra {
    double valore = 0;
    QColor colore;
};

// What a per-day bar chart shows.
struct DatiBarre {
    // One per bar, oldest first, today last; a missing date has no default label.
    QList<std::optional<QDate>> giorni;
    // For each day, its segments in order (the first at the bottom of a pile).
    QList<QList<SegmentoBarra>> segmenti;
    // The text shown when a bar is tapped.
    std::function<QString(int)> tooltip;
    // The whole chart; 38 of it are the value and day labels.
    int altezza = 78;
    // A day's label; none falls back to "oggi" (last bar) or the day of the month.
    std::function<std::optional<QString>(int)> etichetta;
    // The value that fills the bar area; the largest day total when none.
    std::optional<double> massimo;
    // Each segment its own thin bar instead of one pile per day.
    bool affiancate = false;
};

// A drawn rectangle of one bar, in the chart's coordinates.
struct PezzoBarra {
    QRectF rect;
    QColor colore;
    // 0 square, otherwise the top corners' radius (all corners for the empty strip).
    qreal raggio = 0;
    bool tuttiGliAngoli = false;
};

// Everything drawn for one day.
struct ColonnaBarre {
    QRectF area;              // the day's share of the width
    QList<PezzoBarra> pezzi;  // bottom to top, or left to right side by side
    QString valore;           // above the bar, empty for none
    QString etichetta;        // under it
    bool ultima = false;      // today's label: accent and bold
};

// A bar chart of days, drawn as one widget: a stacked or side-by-side bar per day with its total
// above and its day below. Tapping a bar shows its tooltip.
class BarreGiorni : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSpazioEtichette = 38;
    static constexpr int kAltezzaMinima = 3;

    explicit BarreGiorni(DatiBarre dati, QWidget *parent = nullptr);

    [[nodiscard]] const DatiBarre &dati() const { return m_dati; }
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

    // The sum of a day's values, or side by side the largest of them.
    [[nodiscard]] static double totaleGiorno(const QList<SegmentoBarra> &segmenti, bool affiancate);
    // The given maximum, else the largest day total, 0 without days.
    [[nodiscard]] static double massimoDi(const DatiBarre &dati);
    // The room for the bars: the height less the labels' room, at least 3.
    [[nodiscard]] static double areaBarre(int altezza);
    // The height of a value against the maximum, clamped to 3..area.
    [[nodiscard]] static double altezzaDi(double valore, double massimo, double area);
    // What is drawn for each day at the given width; `vuoto` is the empty strip's colour.
    [[nodiscard]] static QList<ColonnaBarre> colonne(const DatiBarre &dati, qreal larghezza, const QColor &vuoto);
    // The index of the bar under a point, or -1.
    [[nodiscard]] int barraIn(const QPoint &pos) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    bool event(QEvent *event) override;

private:
    DatiBarre m_dati;
};

// A legend of coloured swatches and labels flowing onto as many lines as needed, drawn as one widget.
class Legenda : public QWidget {
    Q_OBJECT
public:
    explicit Legenda(QList<std::pair<QColor, QString>> voci, QWidget *parent = nullptr);

    [[nodiscard]] const QList<std::pair<QColor, QString>> &voci() const { return m_voci; }
    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

    // Top-left corners of entries of the given widths flowing in `larghezza` (lines of `riga`).
    [[nodiscard]] static QList<QPointF> disponi(const QList<qreal> &larghezze, qreal larghezza, qreal riga);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    [[nodiscard]] QFont carattere() const;
    [[nodiscard]] QList<qreal> larghezze() const;
    QList<std::pair<QColor, QString>> m_voci;
};

} // namespace haccp
