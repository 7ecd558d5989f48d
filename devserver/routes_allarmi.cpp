/*
 * Registers the development server's HACCP routes for alarms, non-conformities and available
 * stock, each scoped to the request's environment. Every handler captures the server's Store by
 * reference, so the store must outlive the registered routes. An alarm goes from open to
 * "preso_in_carico" to "chiuso". Closing an alarm also closes its linked non-conformity unless
 * that one is already "chiusa". Alarm and non-conformity lists come out newest first.
 */
#include "daily_records.h"
#include "dev_server.h"
#include "routes.h"

namespace devserver {

using namespace daily;

namespace {

// Orders rows newest first. The later created_at wins only when both values parse and differ.
// Otherwise the higher id comes first, so rows 7 and 5 with equal timestamps list as 7, then 5.
bool newerFirst(const QJsonObject &a, const QJsonObject &b)
{
    const auto ta = instantOf(a.value(QStringLiteral("created_at")));
    const auto tb = instantOf(b.value(QStringLiteral("created_at")));
    if (ta && tb && *ta != *tb)
        return *ta > *tb;
    return idOf(a) > idOf(b);
}

// 404 when there is no such alarm, 409 when it is already closed.
std::optional<Reply> refuseUnlessOpen(const std::optional<QJsonObject> &alarm)
{
    // Callers pass nullopt both for an unreadable path id and for a row absent from this
    // environment, so both give 404.
    if (!alarm)
        return notFound(QStringLiteral("Allarme non trovato."));
    // Only "chiuso" counts as closed, so a "preso_in_carico" alarm can still be taken again or
    // closed.
    if (alarm->value(QStringLiteral("status")).toString() == QLatin1String("chiuso"))
        return Reply::error(409, QStringLiteral("L'allarme è già chiuso."));
    return std::nullopt;
}

// Overwrites the four closing fields unconditionally, so each caller first checks that the row is
// not already "chiusa".
void closeNonConformita(Store &store, qint64 id, const QString &action, const QString &at, const QString &by)
{
    store.table(kNonConformita).update(id, {{QStringLiteral("status"), QStringLiteral("chiusa")},
                                            {QStringLiteral("azione_correttiva"), action},
                                            {QStringLiteral("resolved_at"), at},
                                            {QStringLiteral("resolved_by_name"), by}});
}

void registerAlarmRoutes(DevServer &server)
{
    Store &store = server.store();

    // The open alarms, newest first, with whether their point has a probe.
    server.route(QStringLiteral("GET"), QStringLiteral("/haccp/allarmi"), DevServer::Access::Environment, [&store](Request &request) {
        QList<QJsonObject> open = rowsOf(store, kAlarms, *request.envId, [](const QJsonObject &a) {
            // Any status other than "chiuso" is listed, including alarms already taken in charge.
            return a.value(QStringLiteral("status")).toString() != QLatin1String("chiuso");
        });
        sortBy(open, newerFirst);
        QJsonArray list;
        for (QJsonObject alarm : open) {
            // point_id falls back to 0 when intOf yields nothing; when no point row comes back,
            // ha_sonda is false.
            const auto point = rowOf(store, kPoints, *request.envId, intOf(alarm.value(QStringLiteral("point_id"))).value_or(0));
            // The loop copies each alarm, so this flag goes only into the response and never into
            // the stored row.
            alarm.insert(QStringLiteral("ha_sonda"), point && point->value(QStringLiteral("ha_sonda")).toBool(false));
            list.append(publicJson(alarm));
        }
        return Reply::ok({{QStringLiteral("ok"), true}, {QStringLiteral("allarmi"), list}});
    });

    server.route(QStringLiteral("POST"), QStringLiteral("/haccp/allarmi/:id/prendi-in-carico"), DevServer::Access::Environment,
                 [&store](Request &request) {
                     const auto id = pathId(request);
                     const auto alarm = id ? rowOf(store, kAlarms, *request.envId, *id) : std::nullopt;
                     if (auto refused = refuseUnlessOpen(alarm))
                         return *refused;
                     // Reaching here means the alarm was found, which needs a path id, so *id is
                     // set. Taking an already taken alarm overwrites the taker and the time.
                     store.table(kAlarms).update(*id, {{QStringLiteral("status"), QStringLiteral("preso_in_carico")},
                                                       {QStringLiteral("taken_by_name"), userName(store, request)},
                                                       {QStringLiteral("taken_at"), nowText(store)}});
                     return Reply::ok({{QStringLiteral("ok"), true}});
                 });

    // A manager closes an alarm once the temperature is back within the limits; its
    // non-conformity closes with it.
    server.route(QStringLiteral("POST"), QStringLiteral("/haccp/allarmi/:id/chiudi"), DevServer::Access::Environment,
                 [&store](Request &request) {
                     // The manager check runs before the lookup, so a non-manager is refused even
                     // for an id that does not exist.
                     if (auto refused = managerOnly(store, request))
                         return *refused;
                     const auto id = pathId(request);
                     const auto alarm = id ? rowOf(store, kAlarms, *request.envId, *id) : std::nullopt;
                     if (auto refused = refuseUnlessOpen(alarm))
                         return *refused;
                     // The alarm cannot close until rientro_log_id yields an integer, so a missing
                     // or non-integer value returns 409.
                     if (!intOf(alarm->value(QStringLiteral("rientro_log_id"))))
                         return Reply::error(409, QStringLiteral("La temperatura non è ancora rientrata nei limiti: registra una misura nei limiti prima di chiudere."));
                     const QJsonObject body = request.jsonObject();
                     const QString azione = body.value(QStringLiteral("azione_immediata")).toString().trimmed();
                     const QString prodotti = body.value(QStringLiteral("prodotti_coinvolti")).toString().trimmed();
                     // The check is made after trimming, so whitespace alone is refused; the
                     // products text may be empty.
                     if (azione.isEmpty())
                         return badRequest(QStringLiteral("Serve dire cosa è stato fatto."));
                     const QString now = nowText(store);
                     const QString by = userName(store, request);
                     store.table(kAlarms).update(*id, {{QStringLiteral("status"), QStringLiteral("chiuso")},
                                                       {QStringLiteral("azione_immediata"), azione},
                                                       {QStringLiteral("prodotti_coinvolti"), prodotti},
                                                       {QStringLiteral("closed_at"), now},
                                                       {QStringLiteral("closed_by_name"), by}});
                     // A missing nc_id becomes 0. When no such non-conformity exists in this
                     // environment, only the alarm closes.
                     const auto nc = rowOf(store, kNonConformita, *request.envId, intOf(alarm->value(QStringLiteral("nc_id"))).value_or(0));
                     if (nc && nc->value(QStringLiteral("status")).toString() != QLatin1String("chiusa")) {
                         // For example, azione "scartato" and prodotti "latte" give "scartato
                         // (prodotti coinvolti: latte)" as the corrective action.
                         const QString action = prodotti.isEmpty() ? azione : azione + QStringLiteral(" (prodotti coinvolti: ") + prodotti + u')';
                         closeNonConformita(store, idOf(*nc), action, now, by);
                     }
                     return Reply::ok({{QStringLiteral("ok"), true}});
                 });
}

void registerNonConformitaRoutes(DevServer &server)
{
    Store &store = server.store();

    server.route(QStringLiteral("GET"), QStringLiteral("/haccp/non-conformita"), DevServer::Access::Environment, [&store](Request &request) {
        // Lists every non-conformity, open and closed alike.
        QList<QJsonObject> all = rowsOf(store, kNonConformita, *request.envId);
        sortBy(all, newerFirst);
        return Reply::ok({{QStringLiteral("ok"), true}, {QStringLiteral("items"), publicList(all)}});
    });

    server.route(QStringLiteral("PUT"), QStringLiteral("/haccp/non-conformita/:id"), DevServer::Access::Environment,
                 [&store](Request &request) {
                     const auto id = pathId(request);
                     const auto nc = id ? rowOf(store, kNonConformita, *request.envId, *id) : std::nullopt;
                     if (!nc)
                         return notFound(QStringLiteral("Non conformità non trovata."));
                     const QJsonObject body = request.jsonObject();
                     // The only accepted change is to "chiusa". The body is validated before the
                     // row's own state, so a bad body gets 400 even on an already closed row.
                     if (body.value(QStringLiteral("status")).toString() != QLatin1String("chiusa"))
                         return badRequest(QStringLiteral("Stato non valido."));
                     const QString azione = body.value(QStringLiteral("azione_correttiva")).toString().trimmed();
                     if (azione.isEmpty())
                         return badRequest(QStringLiteral("Scrivi l'azione correttiva."));
                     if (nc->value(QStringLiteral("status")).toString() == QLatin1String("chiusa"))
                         return Reply::error(409, QStringLiteral("La non conformità è già chiusa."));
                     closeNonConformita(store, *id, azione, nowText(store), userName(store, request));
                     // The row is read again after the update, so the reply carries the new
                     // closing fields; the row existed a moment earlier.
                     return Reply::ok({{QStringLiteral("ok"), true}, {QStringLiteral("item"), publicJson(*store.table(kNonConformita).find(*id))}});
                 });
}

} // namespace

void registerAllarmiRoutes(DevServer &server)
{
    // The alarm and non-conformity routes are registered first, then the products route below on
    // the same server.
    registerAlarmRoutes(server);
    registerNonConformitaRoutes(server);

    // Products in stock and not expired that an alarm or a preparation may involve, soonest
    // expiry first. The expiry is the calendar day of its first ten characters, whatever time and
    // zone follow it.
    Store &store = server.store();
    server.route(QStringLiteral("GET"), QStringLiteral("/haccp/prodotti-disponibili"), DevServer::Access::Environment,
                 [&store](Request &request) {
                     // "Today" comes from the store rather than the system clock, so expiry
                     // filtering follows the store's notion of the current date.
                     const QDate oggi = today(store);
                     QList<QJsonObject> items = rowsOf(store, kStock, *request.envId, [&oggi](const QJsonObject &item) {
                         // A row without a status counts as "active".
                         if (item.value(QStringLiteral("status")).toString(QStringLiteral("active")) != QLatin1String("active"))
                             return false;
                         const auto expiry = dateOf(item.value(QStringLiteral("expiry_date")));
                         // Rows whose expiry does not parse are kept, and so are lots expiring
                         // today.
                         return !expiry || *expiry >= oggi;
                     });
                     // Sorts on the raw string, which orders ISO dates chronologically. A missing
                     // expiry reads as an empty string and sorts first.
                     sortBy(items, [](const QJsonObject &a, const QJsonObject &b) {
                         return a.value(QStringLiteral("expiry_date")).toString() < b.value(QStringLiteral("expiry_date")).toString();
                     });
                     QJsonArray list;
                     for (const QJsonObject &item : items) {
                         // What is left of the lot, for a preparation that says how much it used.
                         list.append(QJsonObject{{QStringLiteral("id"), idOf(item)},
                                                 {QStringLiteral("product_name"), item.value(QStringLiteral("product_name"))},
                                                 {QStringLiteral("batch_code"), item.value(QStringLiteral("batch_code"))},
                                                 {QStringLiteral("expiry_date"), item.value(QStringLiteral("expiry_date"))},
                                                 {QStringLiteral("lot_residuo"), item.value(QStringLiteral("lot_residuo"))},
                                                 {QStringLiteral("lot_unita"), item.value(QStringLiteral("lot_unita"))}});
                     }
                     return Reply::ok({{QStringLiteral("ok"), true}, {QStringLiteral("prodotti"), list}});
                 });
}

} // namespace devserver
