#pragma once

#include "features/admin/admin_parts.h"
#include "models/venue_device.h"
#include "widgets/campo.h"

#include <QPointer>
#include <QWidget>
#include <optional>
#include <qcorotask.h>

class QComboBox;
class QLabel;
class QProgressBar;
class QToolButton;

namespace haccp {

class SondeProviders;
class StateScope;

// The broker's settings, in a bottom sheet; closes with true after a save. The password field
// always starts empty: an empty one keeps the password the backend holds.
class BrokerEditor : public QWidget {
    Q_OBJECT
public:
    BrokerEditor(StateScope &scope, std::optional<MqttConfig> config, bool passwordImpostata, QWidget *parent = nullptr);

    // What a save sends, from the four fields as typed.
    [[nodiscard]] static MqttConfig daInviare(const QString &url, const QString &user, const QString &pass, const QString &topic);

private:
    QCoro::Task<> save();

    QPointer<StateScope> m_scope;
    Campo m_url;
    Campo m_user;
    Campo m_pass;
    Campo m_topic;
    admin::PiedeFoglio m_piede;
};

// The mapping of one Zigbee probe to a temperature point, in a bottom sheet; closes with true
// after a save.
class SensorEditor : public QWidget {
    Q_OBJECT
public:
    SensorEditor(StateScope &scope, std::optional<MqttSensor> sensor, QWidget *parent = nullptr);

private:
    void renderDevices();
    void renderPoints();
    void sceltoDispositivo(int index);
    QCoro::Task<> save();

    QPointer<StateScope> m_scope;
    QPointer<SondeProviders> m_providers;
    std::optional<MqttSensor> m_sensor;
    std::optional<qint64> m_pointId;
    QProgressBar *m_devicesAttesa;
    QLabel *m_nessunDispositivo;
    QWidget *m_dispositiviBox;
    QComboBox *m_dispositivi;
    Campo m_device;
    Campo m_friendly;
    QProgressBar *m_puntiAttesa;
    QLabel *m_puntiErrore;
    QWidget *m_puntiBox;
    QComboBox *m_punti;
    QLabel *m_puntoErrore;
    Campo m_interval;
    QToolButton *m_avanzati;
    QWidget *m_avanzatiBox;
    Campo m_tempField;
    Campo m_humField;
    Campo m_batField;
    Campo m_sogliaMv;
    admin::PiedeFoglio m_piede;
};

} // namespace haccp
