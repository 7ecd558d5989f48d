#include "dev_server.h"
#include "routes.h"

namespace devserver {

namespace {

// The hidden menu entries of each environment live in one row of the "voci_nascoste" table.
std::optional<QJsonObject> rowOf(Store &store, qint64 envId)
{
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

    server.route(QStringLiteral("GET"), QStringLiteral("/haccp/moduli"), DevServer::Access::Environment,
                 [&store](Request &request) {
                     const auto row = rowOf(store, *request.envId);
                     return Reply::ok({{QStringLiteral("nascosti"),
                                        row ? row->value(QStringLiteral("nascosti")) : QJsonArray()}});
                 });

    server.route(QStringLiteral("PUT"), QStringLiteral("/haccp/voci-nascoste"), DevServer::Access::Environment,
                 [&store](Request &request) {
                     const QJsonValue keys = request.jsonObject().value(QStringLiteral("nascosti"));
                     if (!keys.isArray())
                         return Reply::error(400, QStringLiteral("Elenco delle voci non valido."));
                     Table &table = store.table(QStringLiteral("voci_nascoste"));
                     if (const auto row = rowOf(store, *request.envId))
                         table.update(row->value(QStringLiteral("id")).toInteger(), {{QStringLiteral("nascosti"), keys}});
                     else
                         table.insert({{QStringLiteral("environment_id"), *request.envId}, {QStringLiteral("nascosti"), keys}});
                     return Reply::ok({{QStringLiteral("ok"), true}});
                 });
}

} // namespace devserver
