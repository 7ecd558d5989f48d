/*
 * Reads the backend's venue device settings: printer, MQTT broker, Zigbee probes, link state and
 * bridge devices. PrinterConfig and MqttConfig are also written back. Each fromJson starts from a
 * default-constructed struct and fills it one key at a time through the json_read helpers. Where a
 * number is absent, value_or supplies the same default the header declares, so a missing key
 * leaves that field as it was constructed. MqttStatus reduces the backend's several spellings of
 * the link state to one state string.
 */
#include "models/venue_device.h"

#include "models/json_read.h"

namespace haccp {

PrinterConfig PrinterConfig::fromJson(const QJsonObject &json)
{
    PrinterConfig c;
    c.printerHost = json::text(json, QStringLiteral("printer_host"));
    // A missing port gives 9100, and a missing width gives 80 mm below, matching the struct
    // defaults.
    c.printerPort = json::integer(json, QStringLiteral("printer_port")).value_or(9100);
    c.widthMm = json::integer(json, QStringLiteral("width_mm")).value_or(80);
    c.language = json::text(json, QStringLiteral("language"), QStringLiteral("escpos"));
    // The label size defaults to 40×30 mm with a 2 mm gap between labels.
    c.labelWidthMm = json::integer(json, QStringLiteral("label_width_mm")).value_or(40);
    c.labelHeightMm = json::integer(json, QStringLiteral("label_height_mm")).value_or(30);
    c.labelGapMm = json::integer(json, QStringLiteral("label_gap_mm")).value_or(2);
    return c;
}

QJsonObject PrinterConfig::toJson() const
{
    // Writes back all seven keys that fromJson reads, including an empty host.
    return {
        {QStringLiteral("printer_host"), printerHost},     {QStringLiteral("printer_port"), printerPort},
        {QStringLiteral("width_mm"), widthMm},             {QStringLiteral("language"), language},
        {QStringLiteral("label_width_mm"), labelWidthMm},  {QStringLiteral("label_height_mm"), labelHeightMm},
        {QStringLiteral("label_gap_mm"), labelGapMm},
    };
}

MqttConfig MqttConfig::fromJson(const QJsonObject &json)
{
    MqttConfig c;
    c.brokerUrl = json::text(json, QStringLiteral("broker_url"));
    c.username = json::text(json, QStringLiteral("username"));
    c.password = json::text(json, QStringLiteral("password"));
    // The base topic defaults to "zigbee2mqtt" when absent.
    c.baseTopic = json::text(json, QStringLiteral("base_topic"), QStringLiteral("zigbee2mqtt"));
    c.isActive = json::boolean(json, QStringLiteral("is_active"), true);
    return c;
}

QJsonObject MqttConfig::toJson() const
{
    return {
        {QStringLiteral("broker_url"), brokerUrl}, {QStringLiteral("username"), username},
        {QStringLiteral("password"), password},    {QStringLiteral("base_topic"), baseTopic},
        {QStringLiteral("is_active"), isActive},
    };
}

MqttSensor MqttSensor::fromJson(const QJsonObject &json)
{
    MqttSensor s;
    // The id uses integerOrZero, while the point id below takes 0 through value_or; both give 0
    // when absent.
    s.id = json::integerOrZero(json, QStringLiteral("id"));
    s.zigbeeDeviceName = json::text(json, QStringLiteral("zigbee_device_name"));
    s.zigbeeFriendlyName = json::text(json, QStringLiteral("zigbee_friendly_name"));
    s.temperaturePointId = json::integer(json, QStringLiteral("temperature_point_id")).value_or(0);
    s.pointName = json::text(json, QStringLiteral("point_name"));
    // The three payload field names default to "temperature", "humidity" and "battery".
    s.temperatureField = json::text(json, QStringLiteral("temperature_field"), QStringLiteral("temperature"));
    s.humidityField = json::text(json, QStringLiteral("humidity_field"), QStringLiteral("humidity"));
    s.batteryField = json::text(json, QStringLiteral("battery_field"), QStringLiteral("battery"));
    // The voltage alert threshold defaults to 2700 mV, and the log interval to 30 minutes.
    s.voltageAlertMv = json::integer(json, QStringLiteral("voltage_alert_mv")).value_or(2700);
    s.logIntervalMinutes = json::integer(json, QStringLiteral("log_interval_minutes")).value_or(30);
    // Readings and thresholds stay empty when absent rather than taking a default.
    s.lastTemperature = json::decimal(json, QStringLiteral("last_temperature"));
    s.lastBattery = json::integer(json, QStringLiteral("last_battery"));
    s.lastVoltage = json::integer(json, QStringLiteral("last_voltage"));
    s.lastReadingAt = json::instantOfTextForm(json, QStringLiteral("last_reading_at"));
    s.minThreshold = json::decimal(json, QStringLiteral("min_threshold"));
    s.maxThreshold = json::decimal(json, QStringLiteral("max_threshold"));
    // Checked, not kept.
    json::checkText(json, QStringLiteral("voltage_field"));
    (void)json::booleanOpt(json, QStringLiteral("is_active"));
    return s;
}

std::optional<QString> MqttSensor::voltageLabel() const
{
    if (!lastVoltage)
        return std::nullopt;
    // Millivolts are divided into volts, formatted with two decimals and given a decimal comma.
    // For example, 2700 gives "2.70", which becomes "2,70 V".
    return QString::number(double(*lastVoltage) / 1000.0, 'f', 2).replace(u'.', u',') + QStringLiteral(" V");
}

MqttStatus MqttStatus::fromJson(const QJsonObject &json)
{
    MqttStatus s;
    // The text comes from whichever of "state" or "status" presentKey returns.
    const auto text = json::textFormOpt(json, json::presentKey(json, QStringLiteral("state"), QStringLiteral("status")));
    const QJsonValue connected = json.value(QStringLiteral("connected"));
    // A boolean true in "connected" wins over any text. For example, {"connected": true, "state":
    // "error"} gives "connected". The Italian "connesso" and "errore" map to the English states,
    // absent text means "disconnected", and anything else is kept as sent.
    if ((connected.isBool() && connected.toBool()) || text == QLatin1String("connected") || text == QLatin1String("connesso"))
        s.state = QStringLiteral("connected");
    else if (text == QLatin1String("error") || text == QLatin1String("errore"))
        s.state = QStringLiteral("error");
    else if (!text)
        s.state = QStringLiteral("disconnected");
    else
        s.state = *text;
    // The bridge state is read the same way, under either "bridgeState" or "bridge_state".
    s.bridgeState = json::textFormOpt(json, json::presentKey(json, QStringLiteral("bridgeState"), QStringLiteral("bridge_state")));
    return s;
}

ZigbeeDevice ZigbeeDevice::fromJson(const QJsonObject &json)
{
    ZigbeeDevice d;
    d.friendlyName = json::text(json, QStringLiteral("friendly_name"));
    d.model = json::text(json, QStringLiteral("model"));
    d.vendor = json::text(json, QStringLiteral("vendor"));
    // Checked, not kept.
    json::checkText(json, QStringLiteral("ieee_address"));
    (void)json::booleanOpt(json, QStringLiteral("battery"));
    (void)json::booleanOpt(json, QStringLiteral("humidity"));
    return d;
}

} // namespace haccp
