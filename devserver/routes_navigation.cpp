/*
 * Registers the navigation routes: the public list of published video guides and their video
 * files, and each environment's set of hidden menu entries. The guide routes only read the
 * "guide_pubblicate" table. The hidden-entry routes read and write a single row per environment in
 * "voci_nascoste", which they find through rowOf. The PUT route updates that row, or creates it
 * the first time an environment saves its list.
 */
#include "dev_server.h"
#include "routes.h"

namespace devserver {

namespace {

// The hidden menu entries of each environment live in one row of the "voci_nascoste" table.
std::optional<QJsonObject> rowOf(Store &store, qint64 envId)
{
    // Scans the whole table on each call; if an environment ever had two rows, only the first
    // would be read or updated.
    const auto rows = store.table(QStringLiteral("voci_nascoste")).rows([envId](const QJsonObject &row) {
        return row.value(QStringLiteral("environment_id")).toInteger() == envId;
    });
    if (rows.isEmpty())
        return std::nullopt;
    return rows.first();
}

} // namespace

void registerNavigationRoutes(DevServer &server)
{
    Store &store = server.store();

    // Published video guides: the slugs of the demo data's "guide_pubblicate" rows.
    server.route(QStringLiteral("GET"), QStringLiteral("/public/guide"), DevServer::Access::Public,
                 [&store](Request &) {
                     QJsonArray slugs;
                     for (const QJsonObject &row : store.table(QStringLiteral("guide_pubblicate")).rows())
                         slugs.append(row.value(QStringLiteral("slug")));
                     return Reply::ok({{QStringLiteral("guide"), slugs}});
                 });

    // A published guide's video: a placeholder of the right type (the real videos live elsewhere).
    server.route(QStringLiteral("GET"), QStringLiteral("/public/guide/:file"), DevServer::Access::Public,
                 [&store](Request &request) {
                     const QString file = request.params.value(QStringLiteral("file"));
                     // Only names ending in lower-case ".mp4" are considered: "intro.mp4" gives
                     // the slug "intro", while "intro" or "intro.MP4" give an empty slug and so a
                     // 404.
                     const QString slug = file.endsWith(QLatin1String(".mp4")) ? file.chopped(4) : QString();
                     const bool published = !slug.isEmpty() && !store.table(QStringLiteral("guide_pubblicate")).rows([&slug](const QJsonObject &row) {
                         return row.value(QStringLiteral("slug")).toString() == slug;
                     }).isEmpty();
                     if (!published)
                         return Reply::error(404, QStringLiteral("Guida non trovata."));
                     // An MP4 file-type box and nothing else.
                     static const QByteArray placeholder = QByteArray::fromHex("00000018667479706d703432000000006d70343169736f6d");
                     Reply reply;
                     reply.raw = placeholder;
                     reply.headers = {{"Content-Type", "video/mp4"}};
                     return reply;
                 });

    server.route(QStringLiteral("GET"), QStringLiteral("/haccp/moduli"), DevServer::Access::Environment,
                 [&store](Request &request) {
                     // When the environment has no row yet, the reply carries an empty array
                     // rather than null.
                     const auto row = rowOf(store, *request.envId);
                     return Reply::ok({{QStringLiteral("nascosti"),
                                        row ? row->value(QStringLiteral("nascosti")) : QJsonArray()}});
                 });

    server.route(QStringLiteral("PUT"), QStringLiteral("/haccp/voci-nascoste"), DevServer::Access::Environment,
                 [&store](Request &request) {
                     const QJsonValue keys = request.jsonObject().value(QStringLiteral("nascosti"));
                     // A missing key or anything other than a JSON array is refused; the array's
                     // elements are stored as sent, without checking each entry.
                     if (!keys.isArray())
                         return Reply::error(400, QStringLiteral("Elenco delle voci non valido."));
                     Table &table = store.table(QStringLiteral("voci_nascoste"));
                     // Updating the existing row keeps one row per environment; a new row is
                     // inserted only when rowOf finds none.
                     if (const auto row = rowOf(store, *request.envId))
                         table.update(row->value(QStringLiteral("id")).toInteger(), {{QStringLiteral("nascosti"), keys}});
                     else
                         table.insert({{QStringLiteral("environment_id"), *request.envId}, {QStringLiteral("nascosti"), keys}});
                     return Reply::ok({{QStringLiteral("ok"), true}});
                 });
}

} // namespace devserver
