/*
 * Builds a document record from a server JSON object. Category and MIME type get defaults when
 * absent, and the creation instant is converted to local time.
 */
#include "models/document_meta.h"

#include "models/json_read.h"

namespace haccp {

DocumentMeta DocumentMeta::fromJson(const QJsonObject &json)
{
    DocumentMeta d;
    d.id = json::integerOrZero(json, QStringLiteral("id"));
    d.category = json::text(json, QStringLiteral("category"), QStringLiteral("altro"));
    d.title = json::text(json, QStringLiteral("title"));
    d.originalName = json::text(json, QStringLiteral("original_name"));
    d.mimeType = json::text(json, QStringLiteral("mime_type"), QStringLiteral("application/octet-stream"));
    d.sizeBytes = json::integer(json, QStringLiteral("size_bytes")).value_or(0);
    d.createdAt = json::strictInstant(json, QStringLiteral("created_at")).toLocalTime();
    // Description and uploader name are not stored, only checked, so their kind still decides
    // whether the record can be read.
    json::checkTexts(json, {QLatin1StringView("description"), QLatin1StringView("uploader_name")});
    return d;
}

} // namespace haccp
