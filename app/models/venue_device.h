#pragma once

#include <QJsonObject>
#include <QString>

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
    // All seven keys.
    [[nodiscard]] QJsonObject toJson() const;
    bool operator==(const PrinterConfig &) const = default;
};

} // namespace haccp
