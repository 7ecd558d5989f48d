/*
 * Builds the MQTT model structs from the backend's JSON objects through the json_read helpers, and
 * turns broker settings back into JSON with toJson. Each fromJson starts from a default-built
 * struct and fills it on its own, with no shared state and no call that must come first. Some
 * reads keep no result: only the readers' own checks of those keys take effect.
 */
#include "models/mqtt.h"

#include "models/json_read.h"

namespace haccp {

MqttConfig MqttConfig::fromJson(const QJsonObject &json)
{
    MqttConfig c;
    c.brokerUrl = json::text(json, QStringLiteral("broker_url"));
    c.username = json::text(json, QStringLiteral("username"));
    c.password = json::text(json, QStringLiteral("password"));
    // The defaults passed here and for is_active match the struct's own initial values.
    c.baseTopic = json::text(json, QStringLiteral("base_topic"), QStringLiteral("zigbee2mqtt"));
    c.isActive = json::boolean(json, QStringLiteral("is_active"), true);
    return c;
}

QJsonObject MqttConfig::toJson() const
{
    // Writes the same five keys fromJson reads, with the password as held, so what the user typed
    // for a save goes out with it.
    return {
        {QStringLiteral("broker_url"), brokerUrl}, {QStringLiteral("username"), username},
        {QStringLiteral("password"), password},    {QStringLiteral("base_topic"), baseTopic},
        {QStringLiteral("is_active"), isActive},
    };
}

MqttSensor MqttSensor::fromJson(const QJsonObject &json)
{
    MqttSensor s;
    s.id = json::integerOrZero(json, QStringLiteral("id"));
    s.zigbeeDeviceName = json::text(json, QStringLiteral("zigbee_device_name"));
    s.zigbeeFriendlyName = json::text(json, QStringLiteral("zigbee_friendly_name"));
    s.temperaturePointId = json::integerOrZero(json, QStringLiteral("temperature_point_id"));
    s.pointName = json::text(json, QStringLiteral("point_name"));
    s.temperatureField = json::text(json, QStringLiteral("temperature_field"), QStringLiteral("temperature"));
    s.humidityField = json::text(json, QStringLiteral("humidity_field"), QStringLiteral("humidity"));
    s.batteryField = json::text(json, QStringLiteral("battery_field"), QStringLiteral("battery"));
    // json::integer yields an optional, and value_or supplies 2700 mV and 30 minutes, the struct's
    // own defaults, when it is empty.
    s.voltageAlertMv = json::integer(json, QStringLiteral("voltage_alert_mv")).value_or(2700);
    s.logIntervalMinutes = json::integer(json, QStringLiteral("log_interval_minutes")).value_or(30);
    s.lastTemperature = json::decimal(json, QStringLiteral("last_temperature"));
    s.lastBattery = json::integer(json, QStringLiteral("last_battery"));
    s.lastVoltage = json::integer(json, QStringLiteral("last_voltage"));
    s.lastReadingAt = json::textFormOpt(json, QStringLiteral("last_reading_at"));
    s.minThreshold = json::decimal(json, QStringLiteral("min_threshold"));
    s.maxThreshold = json::decimal(json, QStringLiteral("max_threshold"));
    // These three reads are discarded, so voltage_field, is_active and last_humidity are not kept
    // on the sensor.
    json::checkTexts(json, {QLatin1StringView("voltage_field")});
    json::booleanOpt(json, QStringLiteral("is_active"));
    json::decimal(json, QStringLiteral("last_humidity"));
    return s;
}

std::optional<QString> MqttSensor::voltageLabel() const
{
    // Tests presence, not zero: a reading of 0 mV still gives "0,00 V".
    if (!lastVoltage)
        return std::nullopt;
    // Millivolts become volts with two fixed decimals, then a decimal comma: 2950 gives "2.95" and
    // then "2,95 V", and 3000 gives "3,00 V".
    return QString::number(double(*lastVoltage) / 1000.0, 'f', 2).replace(u'.', u',') + QStringLiteral(" V");
}

MqttStatus MqttStatus::fromJson(const QJsonObject &json)
{
    MqttStatus s;
    const QString key = json::presentKey(json, QStringLiteral("state"), QStringLiteral("status"));
    const std::optional<QString> text = json::textFormOpt(json, key);
    // Checks run in order. A JSON true under "connected" beats any text, so {"connected": true,
    // "state": "errore"} gives "connected", but the string "true" does not count. The Italian and
    // English words map to the same two states. No text gives "disconnected", and any other text,
    // such as "avvio", is kept as sent.
    if (json.value(QStringLiteral("connected")) == QJsonValue(true) || text == QLatin1String("connected")
        || text == QLatin1String("connesso"))
        s.state = QStringLiteral("connected");
    else if (text == QLatin1String("error") || text == QLatin1String("errore"))
        s.state = QStringLiteral("error");
    else if (!text)
        s.state = QStringLiteral("disconnected");
    else
        s.state = *text;
    s.bridgeState = json::textFormOpt(json, json::presentKey(json, QStringLiteral("bridgeState"), QStringLiteral("bridge_state")));
    // The sensor count is read and dropped.
    json::integer(json, json::presentKey(json, QStringLiteral("sensorsCount"), QStringLiteral("sensors_count")));
    return s;
}

ZigbeeDevice ZigbeeDevice::fromJson(const QJsonObject &json)
{
    ZigbeeDevice d;
    d.friendlyName = json::text(json, QStringLiteral("friendly_name"));
    d.model = json::text(json, QStringLiteral("model"));
    d.vendor = json::text(json, QStringLiteral("vendor"));
    // The IEEE address and the battery and humidity flags are read and dropped, so only the three
    // names are kept.
    json::checkText(json, QStringLiteral("ieee_address"));
    json::booleanOpt(json, QStringLiteral("battery"));
    json::booleanOpt(json, QStringLiteral("humidity"));
    return d;
}

} // namespace haccp
