#pragma once

#include "core/api/haccp_api.h"
#include "core/state/state.h"
#include "models/haccp.h"
#include "models/venue_device.h"

#include <QFrame>
#include <QPointer>
#include <QWidget>
#include <optional>
#include <qcorotask.h>

class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace haccp {

class RotellaAttesa;
class StateScope;
class StatusBadge;

// What the "Sonde" tab and its editors show, kept for the life of the state scope: each loads
// when first asked for, reloads on demand and starts again empty at every new session.
class SondeProviders : public QObject {
    Q_OBJECT
public:
    static SondeProviders &of(StateScope &scope);

    Loader<HaccpApi::MqttConfigAnswer> mqttCfg;
    Loader<QList<MqttSensor>> sensors;
    Loader<QList<ZigbeeDevice>> devices;
    // Every point, archived ones too; reloads after each configuration change.
    Loader<QList<TemperaturePoint>> points;

private:
    explicit SondeProviders(StateScope &scope);
};

// The badge's words for the link's state: "Connesso", "Errore" or "Non connesso".
[[nodiscard]] QString statoBroker(const MqttStatus &status);

// The broker card: the link's state, the address, the bridge, and what the signed-in user may do.
class BrokerCard : public QWidget {
    Q_OBJECT
public:
    explicit BrokerCard(QWidget *parent = nullptr);
    void bind(StateScope &scope);
    void render();

private:
    QCoro::Task<> editBroker(std::optional<MqttConfig> config, bool passwordImpostata);
    QCoro::Task<> riconnetti();

    QPointer<StateScope> m_scope;
    QPointer<SondeProviders> m_providers;
    QFrame *m_attesa;
    QFrame *m_errore;
    QLabel *m_erroreTesto;
    QFrame *m_dati;
    StatusBadge *m_badge;
    QLabel *m_indirizzo;
    QLabel *m_bridge;
    QLabel *m_nota;
    QPushButton *m_configura;
    QPushButton *m_riconnetti;
};

// One mapped probe: the status stripe, its lines, the temperature pill, edit and delete.
class SensorRow : public QFrame {
    Q_OBJECT
public:
    enum class Tono { Nessuno, Ok, Fuori };
    // What the row shows, worked out from the probe alone.
    struct Vista {
        Tono tono = Tono::Nessuno;
        QString titolo;
        QString info;
        std::optional<QString> lettura;
        // The reading line in bold danger, and the line asking for a new battery.
        bool pilaScarica = false;
        std::optional<QString> pillola;
    };
    [[nodiscard]] static Vista vista(const MqttSensor &sensor);
    // Within the point's limits; a temperature that is not a number never is.
    [[nodiscard]] static bool dentroLimiti(double temperature, std::optional<double> min, std::optional<double> max);

    explicit SensorRow(const MqttSensor &sensor, QWidget *parent = nullptr);

signals:
    void modifica(const MqttSensor &sensor);
    void elimina(const MqttSensor &sensor);
};

// "Sonde": the broker card, then the probes mapped to the venue's temperature points.
class SensorsPanel : public QWidget {
    Q_OBJECT
public:
    explicit SensorsPanel(QWidget *parent = nullptr);

    // The pull to refresh: the broker, the probes and the detected devices load again.
    void ricarica();

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void bind();
    void render();
    QCoro::Task<> editSensor(std::optional<MqttSensor> sensor);
    QCoro::Task<> elimina(MqttSensor sensor);

    QPointer<StateScope> m_scope;
    QPointer<SondeProviders> m_providers;
    QScrollArea *m_scroll;
    BrokerCard *m_broker;
    QWidget *m_attesa;
    QFrame *m_errore;
    QLabel *m_erroreTesto;
    QFrame *m_vuoto;
    QWidget *m_righe;
    QVBoxLayout *m_righeLayout;
    QPushButton *m_nuovo;
};

} // namespace haccp
