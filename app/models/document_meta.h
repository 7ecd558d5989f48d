#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

namespace haccp {

// A document of the venue's archive.
struct DocumentMeta {
    qint64 id = 0;
    // "manuali", "schede", "certificazioni", "formazione" or "altro".
    QString category = QStringLiteral("altro");
    QString title;
    // The uploaded file's name, as the uploader's system had it: never a local path as it is.
    QString originalName;
    QString mimeType = QStringLiteral("application/octet-stream");
    qint64 sizeBytes = 0;
    QDateTime createdAt; // local time

    // Throws ParseError without a readable creation time.
    static DocumentMeta fromJson(const QJsonObject &json);
    bool operator==(const DocumentMeta &) const = default;
};

} // namespace haccp
