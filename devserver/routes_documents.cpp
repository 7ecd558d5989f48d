/*
 * Serves each environment's document library: list, upload, edit of title and category, delete and
 * download. An upload arrives as multipart form data and is checked for presence, size, category
 * and title length. Its bytes then go to the store's file keeping, and a row in the "documents"
 * table records the metadata plus the kept file's name. Every reply that returns a row passes it
 * through documentJson, so the kept file's name and any inline demo content stay on the server.
 * Upload, edit and delete run managerOnly before any other check; list and download do not refuse
 * on it.
 */
#include "daily_records.h"
#include "dev_server.h"
#include "multipart.h"
#include "routes.h"

#include <QMimeDatabase>
#include <QUrl>

namespace devserver {

using namespace daily;

namespace {

// Table name used for every read and write in this file.
const QString kDocuments = QStringLiteral("documents");
// 20 × 1024 × 1024 = 20,971,520 bytes, compared with the decoded part's size with `>`. A file of
// exactly that size is accepted; the error text rounds the limit to "20 MB".
constexpr qsizetype kMaxDocumentBytes = 20 * 1024 * 1024;
// Counted in QString units (UTF-16 code units); shared by upload and edit so both enforce the same
// limit.
constexpr qsizetype kMaxTitle = 200;

// Function-local static, built once on first use. Matching against it is exact and case-sensitive,
// so "Manuali" is refused.
const QStringList &categories()
{
    static const QStringList list{QStringLiteral("manuali"), QStringLiteral("schede"), QStringLiteral("certificazioni"),
                                  QStringLiteral("formazione"), QStringLiteral("altro")};
    return list;
}

// The last segment of the name the uploader's system gave, without control characters: kept only
// to be shown and offered back, never used to store anything.
QString baseNameOf(const QByteArray &fileName)
{
    QString name = QString::fromUtf8(fileName);
    // The later of the two separators wins. For "C:\tmp\report.pdf" the last '\' is at index 6 and
    // mid(7) gives "report.pdf". With no separator both searches return -1 and mid(0) keeps the
    // whole name.
    name = name.mid(std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\')) + 1);
    // Drops Unicode Cc characters, which include CR, LF and tab. After trimming, the result may be
    // empty.
    name.removeIf([](QChar c) { return c.category() == QChar::Other_Control; });
    return name.trimmed();
}

// attachment; filename="plain ASCII"; filename*=UTF-8''percent-encoded: no quote, CR or LF of the
// name can reach the header as it is.
QByteArray contentDisposition(const QString &name)
{
    // ASCII fallback for plain `filename`: each UTF-16 unit outside the allowed set becomes '_'.
    // So "città.pdf" gives "citt_.pdf", and a character outside the BMP gives two underscores.
    QByteArray plain;
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        const bool safe = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == ' '
            || u == '.' || u == '-' || u == '_' || u == '(' || u == ')';
        plain.append(safe ? char(u) : '_');
    }
    // A name made only of spaces would leave an empty quoted filename, so this falls back to
    // "documento".
    if (plain.trimmed().isEmpty())
        plain = "documento";
    // filename* carries the full name percent-encoded, so quotes, semicolons and non-ASCII
    // characters reach the client only as %XX sequences. Only a truly empty name switches to
    // "documento" here; a name of spaces keeps its encoded spaces.
    return "attachment; filename=\"" + plain + "\"; filename*=UTF-8''" + QUrl::toPercentEncoding(name.isEmpty() ? QStringLiteral("documento") : name);
}

// The row as the client reads it: the stored file's name stays here.
QJsonObject documentJson(const QJsonObject &row)
{
    // After publicJson shapes the row, three keys are dropped. "file" is the key the store uses to
    // find the kept bytes; the other two hold whole demo contents inline and would otherwise
    // travel in every listing.
    QJsonObject out = publicJson(row);
    out.remove(QStringLiteral("file"));
    out.remove(QStringLiteral("contenuto"));
    out.remove(QStringLiteral("contenuto_base64"));
    return out;
}

// Returns a ready 400 for an unknown category and nothing for a valid one. Callers stop at the
// first refusal.
std::optional<Reply> checkCategory(const QString &category)
{
    if (!categories().contains(category))
        return badRequest(QStringLiteral("Categoria non valida: «%1».").arg(category));
    return std::nullopt;
}

// Checks run in order: manager, form, file, size, category, title. keepFile and the insert come
// only after all of them, so a refused upload stores neither bytes nor row.
Reply upload(Store &store, Request &request)
{
    if (auto refused = managerOnly(store, request))
        return *refused;
    const auto parts = formParts(request.header("Content-Type"), request.body);
    // A body that formParts cannot read yields an empty optional and a 400.
    if (!parts)
        return badRequest(QStringLiteral("Modulo di caricamento non valido."));
    const FormPart *file = formPart(*parts, "file", true);
    // A zero-byte file part is refused the same way as a missing one.
    if (!file || file->data.isEmpty())
        return badRequest(QStringLiteral("Nessun file ricevuto."));
    if (file->data.size() > kMaxDocumentBytes)
        return Reply::error(413, QStringLiteral("Il file è troppo grande (massimo 20 MB)."));
    const FormPart *categoryPart = formPart(*parts, "category");
    // A missing category part means "altro". A part that is present but blank trims to "" and is
    // refused by checkCategory.
    const QString category = categoryPart ? QString::fromUtf8(categoryPart->data).trimmed() : QStringLiteral("altro");
    if (auto refused = checkCategory(category))
        return *refused;
    const QString originalName = baseNameOf(file->disposition.value("filename"));
    const FormPart *titlePart = formPart(*parts, "title");
    QString title = titlePart ? QString::fromUtf8(titlePart->data).trimmed() : QString();
    // Without a title, the cleaned file name is used; that name may itself be empty. The length
    // check applies to whichever was chosen.
    if (title.isEmpty())
        title = originalName;
    if (title.size() > kMaxTitle)
        return badRequest(QStringLiteral("Titolo troppo lungo."));
    const FormPart *descriptionPart = formPart(*parts, "description");
    const QString description = descriptionPart ? QString::fromUtf8(descriptionPart->data).trimmed() : QString();

    // The type is the server's own reading of the name and the bytes, never the one sent.
    const QString mime = QMimeDatabase().mimeTypeForFileNameAndData(originalName, file->data).name();
    // The detected type is kept alongside the bytes. The returned name is what the download route
    // later passes to store.file.
    const QString stored = store.keepFile({file->data, mime.toLatin1()}, QStringLiteral(".bin"));
    // A blank description is stored as JSON null rather than "". created_at is the key the list
    // route sorts on.
    const QJsonObject row = store.table(kDocuments).insert({
        {QStringLiteral("environment_id"), *request.envId},
        {QStringLiteral("category"), category},
        {QStringLiteral("title"), title},
        {QStringLiteral("description"), description.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(description)},
        {QStringLiteral("original_name"), originalName},
        {QStringLiteral("mime_type"), mime},
        {QStringLiteral("size_bytes"), file->data.size()},
        {QStringLiteral("uploader_name"), userName(store, request)},
        {QStringLiteral("created_at"), nowText(store)},
        {QStringLiteral("file"), stored},
    });
    return Reply::ok({{QStringLiteral("ok"), true}, {QStringLiteral("document"), documentJson(row)}});
}

} // namespace

// Each handler captures the Store by reference, so the object returned by server.store() must
// outlive every registered route.
void registerDocumentRoutes(DevServer &server)
{
    Store &store = server.store();
    const QString base = QStringLiteral("/documents");

    server.route(QStringLiteral("GET"), base, DevServer::Access::Environment, [&store](Request &request) {
        // An absent or empty category means no filter. A non-empty unknown one is refused rather
        // than answered with an empty list.
        const QString category = request.queryValue(QStringLiteral("category"));
        if (!category.isEmpty()) {
            if (auto refused = checkCategory(category))
                return *refused;
        }
        QList<QJsonObject> rows = rowsOf(store, kDocuments, *request.envId, [&](const QJsonObject &d) {
            return category.isEmpty() || d.value(QStringLiteral("category")).toString() == category;
        });
        // Newest first, comparing created_at as strings, not as parsed dates.
        sortBy(rows, [](const QJsonObject &a, const QJsonObject &b) {
            return a.value(QStringLiteral("created_at")).toString() > b.value(QStringLiteral("created_at")).toString();
        });
        QJsonArray list;
        for (const QJsonObject &row : rows)
            list.append(documentJson(row));
        // canManage uses the same managerOnly rule the write routes enforce, so the client learns
        // whether those routes would accept this caller.
        return Reply::ok({{QStringLiteral("documents"), list}, {QStringLiteral("canManage"), !managerOnly(store, request)}});
    });

    server.route(QStringLiteral("POST"), base, DevServer::Access::Environment, [&store](Request &request) { return upload(store, request); });

    server.route(QStringLiteral("PUT"), base + QStringLiteral("/:id"), DevServer::Access::Environment, [&store](Request &request) {
        if (auto refused = managerOnly(store, request))
            return *refused;
        const auto id = pathId(request);
        // The lookup is scoped to the caller's environment, so an id from another environment
        // answers 404 like a missing one.
        if (!id || !rowOf(store, kDocuments, *request.envId, *id))
            return notFound(QStringLiteral("Documento non trovato."));
        // Both fields are required on every edit. A body without "category" reads as "" and is
        // refused by checkCategory below.
        const QJsonObject body = request.jsonObject();
        const QString title = body.value(QStringLiteral("title")).toString().trimmed();
        const QString category = body.value(QStringLiteral("category")).toString();
        if (title.isEmpty())
            return badRequest(QStringLiteral("Serve il titolo."));
        if (title.size() > kMaxTitle)
            return badRequest(QStringLiteral("Titolo troppo lungo."));
        if (auto refused = checkCategory(category))
            return *refused;
        store.table(kDocuments).update(*id, {{QStringLiteral("title"), title}, {QStringLiteral("category"), category}});
        // Read back after the update so the reply shows the stored state.
        return Reply::ok({{QStringLiteral("ok"), true}, {QStringLiteral("document"), documentJson(*store.table(kDocuments).find(*id))}});
    });

    server.route(QStringLiteral("DELETE"), base + QStringLiteral("/:id"), DevServer::Access::Environment, [&store](Request &request) {
        if (auto refused = managerOnly(store, request))
            return *refused;
        const auto id = pathId(request);
        if (!id || !rowOf(store, kDocuments, *request.envId, *id))
            return notFound(QStringLiteral("Documento non trovato."));
        store.table(kDocuments).remove(*id);
        return Reply::ok({{QStringLiteral("ok"), true}});
    });

    // The bytes as uploaded; the original name travels only in Content-Disposition.
    server.route(QStringLiteral("GET"), base + QStringLiteral("/:id/download"), DevServer::Access::Environment, [&store](Request &request) {
        const auto id = pathId(request);
        // An id that fails to parse short-circuits to nullopt without a lookup, ending in the same
        // 404.
        const auto row = id ? rowOf(store, kDocuments, *request.envId, *id) : std::nullopt;
        if (!row)
            return notFound(QStringLiteral("Documento non trovato."));
        Reply reply;
        // The row's mime_type is only the starting value. A kept file replaces it with its own
        // contentType, while demo content keeps the row's value.
        QByteArray type = row->value(QStringLiteral("mime_type")).toString().toLatin1();
        // Sources are tried in order: kept file, then "contenuto" as UTF-8 text, then
        // "contenuto_base64"; the first one present wins.
        if (const StoredFile *file = store.file(row->value(QStringLiteral("file")).toString())) {
            reply.raw = file->bytes;
            type = file->contentType;
        } else if (row->value(QStringLiteral("contenuto")).isString()) {
            // Demo documents carry their bytes in the data file: text as it is, anything else in base64.
            reply.raw = row->value(QStringLiteral("contenuto")).toString().toUtf8();
        } else if (row->value(QStringLiteral("contenuto_base64")).isString()) {
            reply.raw = QByteArray::fromBase64(row->value(QStringLiteral("contenuto_base64")).toString().toLatin1());
        } else {
            // The row exists but none of the three sources does; the wording differs from the
            // missing-row 404.
            return notFound(QStringLiteral("File del documento non trovato."));
        }
        // An empty type falls back to application/octet-stream. nosniff tells browsers to keep the
        // declared type instead of guessing one from the bytes.
        reply.headers = {{"Content-Type", type.isEmpty() ? QByteArray("application/octet-stream") : type},
                         {"Content-Disposition", contentDisposition(row->value(QStringLiteral("original_name")).toString())},
                         {"X-Content-Type-Options", "nosniff"}};
        return reply;
    });
}

} // namespace devserver
