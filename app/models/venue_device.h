#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <optional>

// The venue's devices as the backend keeps them: the network label printer, the MQTT broker
// with its Zigbee probes and bridge.
namespace haccp {

// The venue's network label printer.
struct PrinterConfig {
    QString printerHost; // empty: not configured
    qint64 printerPort = 9100;
    qint64 widthMm = 80;
    QString language = QStringLiteral("escpos"); // "escpos" or "tspl"
    qint64 labelWidthMm = 40;
    qint64 labelHeightMm = 30;
    qint64 labelGapMm = 2;

    static PrinterConfig fromJson(const QJsonObject &json);
    [[nodiscard]] QJsonObject toJson() const;
    bool operator==(const PrinterConfig &) const = default;
};

// The MQTT broker through which a Zigbee bridge delivers the probes' readings.
struct MqttConfig {
    QString brokerUrl;
    QString username;
    // As typed, sent on a save; a stored password never comes back, so answers carry it empty.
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
    std::optional<qint64> lastVoltage; // millivolts
    std::optional<QDateTime> lastReadingAt; // as read
    std::optional<double> minThreshold;
    std::optional<double> maxThreshold;

    static MqttSensor fromJson(const QJsonObject &json);
    // "2,95 V" for 2950 mV; none without a voltage.
    [[nodiscard]] std::optional<QString> voltageLabel() const;
    bool operator==(const MqttSensor &) const = default;
};

// The state of the link to the broker.
struct MqttStatus {
    // "connected", "error", "disconnected" or another state as sent.
    QString state = QStringLiteral("disconnected");
    // What the Zigbee bridge reports.
    std::optional<QString> bridgeState;

    static MqttStatus fromJson(const QJsonObject &json);
    bool operator==(const MqttStatus &) const = default;
};

// A device reported by the Zigbee bridge.
struct ZigbeeDevice {
    QString friendlyName;
    QString model;
    QString vendor;

    static ZigbeeDevice fromJson(const QJsonObject &json);
    bool operator==(const ZigbeeDevice &) const = default;
};

} // namespace haccp
