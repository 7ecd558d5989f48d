#include "models/venue_device.h"

#include "models/json_read.h"

namespace haccp {

PrinterConfig PrinterConfig::fromJson(const QJsonObject &json)
{
    PrinterConfig c;
    c.printerHost = json::text(json, QStringLiteral("printer_host"));
    c.printerPort = json::integer(json, QStringLiteral("printer_port")).value_or(9100);
    c.widthMm = json::integer(json, QStringLiteral("width_mm")).value_or(80);
    c.language = json::text(json, QStringLiteral("language"), QStringLiteral("escpos"));
    c.labelWidthMm = json::integer(json, QStringLiteral("label_width_mm")).value_or(40);
    c.labelHeightMm = json::integer(json, QStringLiteral("label_height_mm")).value_or(30);
    c.labelGapMm = json::integer(json, QStringLiteral("label_gap_mm")).value_or(2);
    return c;
}

QJsonObject PrinterConfig::toJson() const
{
    return {
        {QStringLiteral("printer_host"), printerHost},
        {QStringLiteral("printer_port"), printerPort},
        {QStringLiteral("width_mm"), widthMm},
        {QStringLiteral("language"), language},
        {QStringLiteral("label_width_mm"), labelWidthMm},
        {QStringLiteral("label_height_mm"), labelHeightMm},
        {QStringLiteral("label_gap_mm"), labelGapMm},
    };
}

} // namespace haccp
