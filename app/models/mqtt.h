#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

// The venue's MQTT broker and its Zigbee probes, as the venue configuration reads and writes them.
// Every fromJson throws ParseError when a value has the wrong kind.
namespace haccp {

// The broker through which the Zigbee bridge delivers the probes' readings. A stored password
// never comes back from the server: `password` holds only what the user typed for a save.
struct MqttConfig {
    QString brokerUrl;
    QString username;
    QString password;
    QString baseTopic = QStringLiteral("zigbee2mqtt");
    bool isActive = true;

    static MqttConfig fromJson(const QJsonObject &json);
    [[nodiscard]] QJsonObject toJson() const;
    bool operator==(const MqttConfig &) const = default;
};

// A Zigbee probe mapped to a temperature point.
struct MqttSensor {
    qint64 id = 0;
    QString zigbeeDeviceName;
    QString zigbeeFriendlyName;
    qint64 temperaturePointId = 0;
    QString pointName;
    QString temperatureField = QStringLiteral("temperature");
    QString humidityField = QStringLiteral("humidity");
    QString batteryField = QStringLiteral("battery");
    qint64 voltageAlertMv = 2700;
    qint64 logIntervalMinutes = 30;
    std::optional<double> lastTemperature;
    std::optional<qint64> lastBattery;
    std::optional<qint64> lastVoltage;
    std::optional<QString> lastReadingAt; // as sent
    std::optional<double> minThreshold;
    std::optional<double> maxThreshold;

    static MqttSensor fromJson(const QJsonObject &json);
    // "2,95 V" for 2950 mV; none without a voltage.
    [[nodiscard]] std::optional<QString> voltageLabel() const;
    bool operator==(const MqttSensor &) const = default;
};

// The state of the link to the broker: "connected", "error", "disconnected" or as sent.
struct MqttStatus {
    QString state = QStringLiteral("disconnected");
    std::optional<QString> bridgeState;

    static MqttStatus fromJson(const QJsonObject &json);
    bool operator==(const MqttStatus &) const = default;
};

// A device that the Zigbee bridge reports.
struct ZigbeeDevice {
    QString friendlyName;
    QString model;
    QString vendor;

    static ZigbeeDevice fromJson(const QJsonObject &json);
    bool operator==(const ZigbeeDevice &) const = default;
};

} // namespace haccp
