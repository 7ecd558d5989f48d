#pragma once

#include "models/haccp.h"

#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <optional>
#include <qcorotask.h>

class QChart;
class QGraphicsSimpleTextItem;
class QChartView;
class QGridLayout;
class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace haccp {

class Rotella;
class StateScope;
class VistaGrafico;

namespace grafico {

// Minutes after midnight of a time text ("08:30" or "08:30:00"); none when unreadable.
[[nodiscard]] std::optional<int> minutesOf(const std::optional<QString> &time);
// The step of the vertical axis for a range of degrees: about five steps cover it.
[[nodiscard]] double passoAsse(double range);

struct Punto {
    int x = 0;
    double y = 0;
    bool fuori = false;
};

// What the chart draws of a day's readings.
struct Dati {
    QList<Punto> punti;
    double lo = 0;
    double hi = 0;
    double margin = 0;
    double minY = 0;
    double maxY = 0;
    double step = 1;
};
// None when no reading has a readable time.
[[nodiscard]] std::optional<Dati> datiGrafico(const TemperaturePoint &point, const QList<TemperatureLog> &logs);

struct Statistiche {
    int misurazioni = 0;
    double min = 0;
    double max = 0;
    double media = 0;
    int fuoriLimite = 0;
};
// Over every reading, also those whose time is unreadable; none without readings.
[[nodiscard]] std::optional<Statistiche> statistiche(const QList<TemperatureLog> &logs);

} // namespace grafico

// The readings of one point over one calendar day: a line chart against the point's limits, the
// day's statistics and a day selector over the past year.
class TemperatureChartScreen : public QWidget {
    Q_OBJECT
public:
    explicit TemperatureChartScreen(TemperaturePoint point, QWidget *parent = nullptr);
    ~TemperatureChartScreen() override;

    [[nodiscard]] const TemperaturePoint &point() const { return m_point; }
    [[nodiscard]] QDateTime day() const { return m_day; }
    [[nodiscard]] bool loading() const { return m_loading; }
    [[nodiscard]] const QList<TemperatureLog> &logs() const { return m_logs; }
    [[nodiscard]] int statsRows() const { return m_statsRows; }

    // Moves the day by a signed number of days and loads it.
    void sposta(int days);
    void load();

signals:
    void loaded();

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void bind();
    QCoro::Task<> doLoad();
    QCoro::Task<> pickDay();
    QCoro::Task<> registra();
    void applyTheme();
    void render();
    void renderChart(const grafico::Dati &dati);
    void layoutStats();
    void placeFab();
    void placeLimitLabels();
    // The reading nearest to `pos` (in the view's viewport) in time, within touching distance.
    [[nodiscard]] std::optional<grafico::Punto> puntoVicino(QPoint pos) const;
    void mostraSuggerimento(QPoint pos);
    [[nodiscard]] QDate today() const;

    TemperaturePoint m_point;
    QPointer<StateScope> m_scope;
    QDateTime m_day;
    bool m_loading = true;
    std::optional<QString> m_error;
    QList<TemperatureLog> m_logs;
    int m_statsRows = 0;

    QToolButton *m_back;
    QToolButton *m_refresh;
    QLabel *m_vuotoIcona;
    QLabel *m_vuotoTesto;
    QToolButton *m_prima;
    QPushButton *m_giorno;
    QToolButton *m_dopo;
    QStackedWidget *m_area;
    Rotella *m_spinner;
    QLabel *m_errore;
    QWidget *m_vuoto;
    QLabel *m_nonValidi;
    QWidget *m_card;
    VistaGrafico *m_view;
    QChart *m_chart;
    QList<QPair<double, QGraphicsSimpleTextItem *>> m_limitLabels;
    QList<grafico::Punto> m_punti;
    QLabel *m_suggerimento;
    QWidget *m_stats;
    QGridLayout *m_statsGrid;
    QList<QWidget *> m_cells;
    QPushButton *m_fab;
};

} // namespace haccp
