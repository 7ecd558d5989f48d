/*
 * Talks to the /documents endpoints to upload, list, edit, delete and build download paths for
 * stored documents. An upload is a multipart form. Its file part takes a content type guessed from
 * the file name's extension, and the category and title text parts come from field(). The other
 * methods send small JSON bodies or none and return the reply object.
 */
#include "core/api/haccp_api.h"

#include <QMimeDatabase>

namespace haccp {

namespace {

const QString kDocuments = QStringLiteral("/documents");

// Builds a plain text part from a name and a UTF-8 value, with no file name or content type.
MultipartPart field(const QString &name, const QString &value)
{
    MultipartPart part;
    part.name = name;
    part.data = value.toUtf8();
    return part;
}

} // namespace

QCoro::Task<QJsonObject> HaccpApi::uploadDocument(QByteArray bytes, QString category, std::optional<QString> description,
                                                  QString fileName, QString title)
{
    MultipartPart file;
    file.name = QStringLiteral("file");
    file.data = std::move(bytes);
    file.fileName = fileName;
    file.contentType = QMimeDatabase().mimeTypeForFile(fileName, QMimeDatabase::MatchExtension).name().toLatin1();
    MultipartForm form{file, field(QStringLiteral("category"), category), field(QStringLiteral("title"), title)};
    // The description part is appended only when given, after the file, category and title parts.
    if (description)
        form.append(field(QStringLiteral("description"), *description));
    const QJsonValue answer = co_await postForm(kDocuments, std::move(form));
    co_return map(answer);
}

QCoro::Task<QJsonObject> HaccpApi::listDocuments(std::optional<QString> category)
{
    ApiQuery query;
    query.addIf(QStringLiteral("category"), category);
    const QJsonValue answer = co_await get(kDocuments, std::move(query));
    co_return map(answer);
}

QCoro::Task<QJsonObject> HaccpApi::updateDocument(qint64 id, QString title, QString category)
{
    const QJsonObject body{{QStringLiteral("title"), title}, {QStringLiteral("category"), category}};
    const QJsonValue answer = co_await put(kDocuments + u'/' + segment(id), body);
    co_return map(answer);
}

QCoro::Task<> HaccpApi::deleteDocument(qint64 id)
{
    co_await del(kDocuments + u'/' + segment(id));
}

QString HaccpApi::documentDownloadPath(qint64 id)
{
    // Builds the relative download path only, without the base URL, and sends no request.
    return kDocuments + u'/' + segment(id) + QStringLiteral("/download");
}

} // namespace haccp
