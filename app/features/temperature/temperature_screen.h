#pragma once

#include "core/api/haccp_api.h"
#include "core/state/state.h"
#include "features/temperature/temperature_logic.h"
#include "models/haccp.h"

#include <QFrame>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <functional>
#include <qcorotask.h>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace haccp {

class ContentScaffold;
class Rotella;
class StateScope;

namespace temperatura {
class GrigliaPunti;
class SintesiTemperature;
} // namespace temperatura

// The temperatures branch: one card per control point with its latest reading of today, its
// state in the day's agenda, an open-alarm mark and the week's trend, under a summary of the day's
// checks; the fridge tour; the point's day chart on a tap.
class TemperatureScreen : public QWidget {
    Q_OBJECT
public:
    explicit TemperatureScreen(QWidget *parent = nullptr);
    ~TemperatureScreen() override;

    // Pull-to-refresh: reloads the points, today's and the week's readings and the agenda, and
    // completes when the points and today's readings have both settled (or the screen is gone).
    QCoro::Task<> refresh();

    [[nodiscard]] Loader<QList<TemperaturePoint>> &points() { return m_points; }
    [[nodiscard]] Loader<QList<TemperatureLog>> &todayLogs() { return m_today; }
    [[nodiscard]] Loader<QList<TemperatureLog>> &weekLogs() { return m_week; }
    [[nodiscard]] Loader<HaccpApi::AgendaAttivita> &agenda() { return m_agenda; }
    [[nodiscard]] Loader<QList<QJsonObject>> &alarms() { return m_alarms; }
    [[nodiscard]] int columns() const;
    // Whether everything shown has settled (no load running).
    [[nodiscard]] bool idle() const;

signals:
    // A render placed what the loaders hold.
    void rendered();

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void bind();
    void scheduleRender();
    void render();
    void buildIndexes();
    void placeFab();
    void apriGrafico(const TemperaturePoint &point);
    QCoro::Task<> apriGiro(QList<TemperaturePoint> points);
    void gestisciAllarmi();

    QPointer<StateScope> m_scope;
    Loader<QList<TemperaturePoint>> m_points;
    Loader<QList<TemperatureLog>> m_today;
    Loader<QList<TemperatureLog>> m_week;
    Loader<HaccpApi::AgendaAttivita> m_agenda;
    Loader<QList<QJsonObject>> m_alarms;

    ContentScaffold *m_scaffold = nullptr;
    QScrollArea *m_scroll;
    Rotella *m_loading;
    QFrame *m_errorCard;
    QLabel *m_errorText;
    QFrame *m_emptyCard;
    temperatura::SintesiTemperature *m_sintesi;
    temperatura::GrigliaPunti *m_griglia;
    QPushButton *m_fab;
    bool m_renderQueued = false;
    bool m_shownBefore = false;

    // Per-point lookups, rebuilt only when their load changed.
    struct Indici {
        bool todayDirty = true;
        bool weekDirty = true;
        bool agendaDirty = true;
        bool alarmsDirty = true;
        QHash<qint64, TemperatureLog> latest;
        // The week per point, oldest first.
        QHash<qint64, QList<double>> week;
        temperatura::IndiceAgenda agenda;
        QSet<QString> alarmed;
    } m_indici;
};

// Opens the registration sheet for one of `points` and completes when it has closed. After a
// save: today's and the week's readings of the temperature screen reload, the activity counter
// is bumped, then `onSaved` runs and the sheet closes.
QCoro::Task<> apriRegistrazioneTemperatura(QWidget *context, StateScope &scope, QList<TemperaturePoint> points,
                                           std::function<void()> onSaved);

} // namespace haccp
