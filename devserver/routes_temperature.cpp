/*
 * Registers the dev server's HTTP routes for temperature points and their readings, all working on
 * the one Store taken from the server and captured by reference in each handler. Points are listed
 * in sort order, created by managers after pointFields validates the body, and edited through
 * registerSourceEdits. A recorded reading copies its point's name, type and limits at that moment
 * and is marked in or out of range. It is then passed to judgeReading, which opens or updates the
 * point's alarm and non-conformity. Readings are listed newest first with optional date filters,
 * and corrections go through registerCorrectionRoutes, which recomputes in_range from the limits
 * stored on the reading.
 */
#include "daily_records.h"
#include "dev_server.h"
#include "routes.h"

#include <cmath>

namespace devserver {

using namespace daily;

namespace {

// Allowed values for a point's type and frequency. pointFields refuses any other string, and an
// absent field reads as an empty string, so it is refused too.
const QStringList kPointTypes{QStringLiteral("fridge"), QStringLiteral("freezer"), QStringLiteral("room"),
                              QStringLiteral("food"), QStringLiteral("other")};
const QStringList kFrequencies{QStringLiteral("daily"), QStringLiteral("weekly"), QStringLiteral("monthly")};
// How far beyond its limit a reading makes a serious alarm.
constexpr double kSeriousGap = 3.0;

// True for a missing or null field or a finite JSON number. A numeric string such as "4" is
// refused because it is not a JSON double.
bool isNumberOrAbsent(const QJsonValue &v)
{
    return v.isUndefined() || v.isNull() || (v.isDouble() && std::isfinite(v.toDouble()));
}

// The point's editable fields from a full save; an error reply when one is not valid.
std::optional<Reply> pointFields(const QJsonObject &body, QJsonObject &fields)
{
    // Trimmed, so a name made only of spaces is refused and stored names carry no surrounding
    // blanks.
    const QString name = body.value(QStringLiteral("name")).toString().trimmed();
    if (name.isEmpty())
        return badRequest(QStringLiteral("Il nome del punto è obbligatorio."));
    const QString type = body.value(QStringLiteral("type")).toString();
    if (!kPointTypes.contains(type))
        return badRequest(QStringLiteral("Tipo di punto non valido."));
    const QJsonValue min = body.value(QStringLiteral("min_threshold"));
    const QJsonValue max = body.value(QStringLiteral("max_threshold"));
    if (!isNumberOrAbsent(min) || !isNumberOrAbsent(max))
        return badRequest(QStringLiteral("Limite non valido."));
    // Compared only when both limits are set, so a point with just a minimum or just a maximum is
    // accepted.
    if (min.isDouble() && max.isDouble() && min.toDouble() > max.toDouble())
        return badRequest(QStringLiteral("Il limite minimo supera il massimo."));
    const QString frequency = body.value(QStringLiteral("frequency")).toString();
    if (!kFrequencies.contains(frequency))
        return badRequest(QStringLiteral("Frequenza non valida."));
    // An empty result from dueTimeOf means the due time was refused.
    const auto dueTime = dueTimeOf(body.value(QStringLiteral("due_time")));
    if (!dueTime)
        return badRequest(QStringLiteral("Orario non valido: usa HH:MM."));
    const QJsonValue dueDay = body.value(QStringLiteral("due_day"));
    const auto day = intOf(dueDay);
    // due_day may be absent or null. Otherwise it must be a JSON number that intOf accepts and
    // lies in 1 to 7, so 0, 8 or the string "3" are refused.
    if (!(dueDay.isUndefined() || dueDay.isNull()) && (!dueDay.isDouble() || !day || *day < 1 || *day > 7))
        return badRequest(QStringLiteral("Giorno della settimana non valido."));
    const QJsonValue active = body.value(QStringLiteral("is_active"));
    if (!active.isUndefined() && !active.isBool())
        return badRequest(QStringLiteral("Valore non valido per is_active."));
    const QJsonValue order = body.value(QStringLiteral("sort_order"));
    // A null sort_order is not skipped like a null due_day: it goes to intOf and is refused unless
    // intOf yields a value.
    if (!order.isUndefined() && !intOf(order))
        return badRequest(QStringLiteral("Ordine non valido."));

    // Fields are written only after every check has passed. Missing limits and due_day are stored
    // as explicit nulls, so a full save clears them. is_active and sort_order are added only when
    // sent, leaving defaults to the caller, as the POST route does.
    fields.insert(QStringLiteral("name"), name);
    fields.insert(QStringLiteral("type"), type);
    fields.insert(QStringLiteral("min_threshold"), min.isDouble() ? min : QJsonValue(QJsonValue::Null));
    fields.insert(QStringLiteral("max_threshold"), max.isDouble() ? max : QJsonValue(QJsonValue::Null));
    fields.insert(QStringLiteral("frequency"), frequency);
    fields.insert(QStringLiteral("due_time"), *dueTime);
    fields.insert(QStringLiteral("due_day"), day ? QJsonValue(*day) : QJsonValue(QJsonValue::Null));
    if (active.isBool())
        fields.insert(QStringLiteral("is_active"), active);
    if (!order.isUndefined())
        fields.insert(QStringLiteral("sort_order"), *intOf(order));
    // No reply means the body was valid and fields is filled.
    return std::nullopt;
}

// Returns the first alarm for the point in this environment whose status is anything but "chiuso".
// When several match, rowsOf's order decides which one is returned.
std::optional<QJsonObject> openAlarmOf(Store &store, qint64 envId, qint64 pointId)
{
    const auto open = rowsOf(store, kAlarms, envId, [pointId](const QJsonObject &a) {
        return intOf(a.value(QStringLiteral("point_id"))) == pointId && a.value(QStringLiteral("status")).toString() != QLatin1String("chiuso");
    });
    if (open.isEmpty())
        return std::nullopt;
    return open.first();
}

// A reading outside the limits opens an alarm with its non-conformity, unless one is already
// open for the point; a reading back within the limits marks the open alarm as returned.
void judgeReading(Store &store, qint64 envId, const QJsonObject &point, const QJsonObject &reading, const QString &by)
{
    const qint64 pointId = idOf(point);
    const double value = reading.value(QStringLiteral("temperature")).toDouble();
    const auto open = openAlarmOf(store, envId, pointId);
    // An in-range reading is recorded as the return of an open alarm only if no return is recorded
    // yet, so the first in-range reading after an excursion is the one kept.
    if (reading.value(QStringLiteral("in_range")).toBool()) {
        if (open && open->value(QStringLiteral("rientro_log_id")).isNull())
            store.table(kAlarms).update(idOf(*open), {{QStringLiteral("rientro_log_id"), idOf(reading)}});
        return;
    }
    // Out of range while an alarm is still open: no new alarm or non-conformity is made. Any
    // recorded return is cleared because the temperature has left the limits again.
    if (open) {
        store.table(kAlarms).update(idOf(*open), {{QStringLiteral("rientro_log_id"), QJsonValue::Null}});
        return;
    }
    const QJsonValue min = point.value(QStringLiteral("min_threshold"));
    const QJsonValue max = point.value(QStringLiteral("max_threshold"));
    // Distance beyond the broken limit: min - value when below a set minimum, otherwise value -
    // max. Example: limits 0 and 4 with a reading of 8.5 give a gap of 4.5, so severity is alta; a
    // reading of 5 gives 1, so media.
    const double gap = min.isDouble() && value < min.toDouble() ? min.toDouble() - value : value - max.toDouble();
    // The comparison is strict, so a gap of exactly 3 is still media.
    const QString severity = gap > kSeriousGap ? QStringLiteral("alta") : QStringLiteral("media");
    const QString name = point.value(QStringLiteral("name")).toString();
    // A limit that is not set is shown as a dash in the description.
    const QString limits = QStringLiteral("%1 / %2 °C").arg(min.isDouble() ? gradi(min.toDouble()) : QStringLiteral("—"),
                                                            max.isDouble() ? gradi(max.toDouble()) : QStringLiteral("—"));
    const QString now = nowText(store);
    // The non-conformity is inserted first so that its id can be stored on the alarm.
    const QJsonObject nc = store.table(kNonConformita).insert({
        {QStringLiteral("environment_id"), envId},
        {QStringLiteral("title"), QString(QStringLiteral("Temperatura fuori limite: ") + name)},
        {QStringLiteral("description"), QStringLiteral("Registrati %1 °C su %2 (limiti %3).").arg(gradi(value), name, limits)},
        {QStringLiteral("severity"), severity},
        {QStringLiteral("status"), QStringLiteral("aperta")},
        {QStringLiteral("azione_correttiva"), QJsonValue::Null},
        {QStringLiteral("operator_name"), by},
        {QStringLiteral("created_at"), now},
        {QStringLiteral("resolved_at"), QJsonValue::Null},
        {QStringLiteral("photo_urls_json"), QJsonArray()},
        {QStringLiteral("source"), QStringLiteral("temperature")},
    });
    // The point's name and limits are copied onto the alarm, with log_id linking the reading that
    // opened it and nc_id linking its non-conformity.
    const QJsonObject alarm = store.table(kAlarms).insert({
        {QStringLiteral("environment_id"), envId},
        {QStringLiteral("point_id"), pointId},
        {QStringLiteral("point_name"), name},
        {QStringLiteral("temperature"), value},
        {QStringLiteral("point_min"), min.isDouble() ? min : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("point_max"), max.isDouble() ? max : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("status"), QStringLiteral("aperto")},
        {QStringLiteral("taken_by_name"), QJsonValue::Null},
        {QStringLiteral("rientro_log_id"), QJsonValue::Null},
        {QStringLiteral("severity"), severity},
        {QStringLiteral("created_at"), now},
        {QStringLiteral("log_id"), idOf(reading)},
        {QStringLiteral("nc_id"), idOf(nc)},
    });
    // Back-link from the non-conformity to the alarm, possible only now that the alarm insert has
    // produced an id.
    store.table(kNonConformita).update(idOf(nc), {{QStringLiteral("allarme_id"), idOf(alarm)}});
}

void registerPointRoutes(DevServer &server)
{
    Store &store = server.store();
    const QString base = QStringLiteral("/haccp/temperature-points");

    // Lists the environment's points. With ?active=true, archived ones are left out.
    server.route(QStringLiteral("GET"), base, DevServer::Access::Environment, [&store](Request &request) {
        // Only the exact text "true" filters; any other value lists every point.
        const bool onlyActive = request.queryValue(QStringLiteral("active")) == QLatin1String("true");
        QList<QJsonObject> points = rowsOf(store, kPoints, *request.envId, [onlyActive](const QJsonObject &p) {
            // toBool(true) counts a point without is_active as active.
            return !onlyActive || p.value(QStringLiteral("is_active")).toBool(true);
        });
        // Ordered by sort_order ascending, with a missing order counting as 0 and ties broken by
        // ascending id.
        sortBy(points, [](const QJsonObject &a, const QJsonObject &b) {
            const qint64 oa = intOf(a.value(QStringLiteral("sort_order"))).value_or(0);
            const qint64 ob = intOf(b.value(QStringLiteral("sort_order"))).value_or(0);
            return oa != ob ? oa < ob : idOf(a) < idOf(b);
        });
        return Reply::ok({{QStringLiteral("ok"), true}, {QStringLiteral("points"), publicList(points)}});
    });

    server.route(QStringLiteral("POST"), base, DevServer::Access::Environment, [&store](Request &request) {
        // managerOnly returns a reply only when the caller is refused.
        if (auto refused = managerOnly(store, request))
            return *refused;
        QJsonObject fields;
        if (auto invalid = pointFields(request.jsonObject(), fields))
            return *invalid;
        fields.insert(QStringLiteral("environment_id"), *request.envId);
        if (!fields.contains(QStringLiteral("is_active")))
            fields.insert(QStringLiteral("is_active"), true);
        if (!fields.contains(QStringLiteral("sort_order")))
            fields.insert(QStringLiteral("sort_order"), qint64(rowsOf(store, kPoints, *request.envId).size()));
        fields.insert(QStringLiteral("ha_sonda"), false);
        fields.insert(QStringLiteral("created_at"), nowText(store));
        const QJsonObject point = store.table(kPoints).insert(fields);
        return Reply::ok({{QStringLiteral("ok"), true}, {QStringLiteral("point"), publicJson(point)}});
    });

    // Edits reuse pointFields as the validator. The point's readings are found in kReadings
    // through point_id, and a body carrying name is taken as a full save.
    registerSourceEdits(server, base,
                        {.table = kPoints,
                         .records = kReadings,
                         .idKey = QStringLiteral("point_id"),
                         .replyKey = QStringLiteral("point"),
                         .fullSaveKey = QStringLiteral("name"),
                         .readFields = pointFields,
                         .notFoundText = QStringLiteral("Punto di temperatura non trovato."),
                         .archivedText = QStringLiteral("Il punto ha delle registrazioni: è stato archiviato e resta nello storico.")});
}

void registerReadingRoutes(DevServer &server)
{
    Store &store = server.store();
    const QString base = QStringLiteral("/haccp/temperature-logs");

    server.route(QStringLiteral("POST"), base, DevServer::Access::Environment, [&store](Request &request) {
        const QJsonObject body = request.jsonObject();
        // point_id must be a JSON number and also be accepted by intOf. A string id is refused
        // even if it holds digits.
        const auto pointId = intOf(body.value(QStringLiteral("point_id")));
        const QJsonValue value = body.value(QStringLiteral("temperature"));
        if (!pointId || !body.value(QStringLiteral("point_id")).isDouble())
            return badRequest(QStringLiteral("Punto di temperatura mancante."));
        if (!value.isDouble() || !std::isfinite(value.toDouble()))
            return badRequest(QStringLiteral("Temperatura non valida."));
        // photo_url and notes are optional: absent or null is accepted, any other non-string value
        // is refused.
        for (const char *key : {"photo_url", "notes"}) {
            const QJsonValue v = body.value(QLatin1String(key));
            if (!v.isUndefined() && !v.isNull() && !v.isString())
                return badRequest(QStringLiteral("Valore non valido per %1.").arg(QLatin1String(key)));
        }
        // The lookup is scoped to the caller's environment, so a point from another environment
        // answers not found.
        const auto point = rowOf(store, kPoints, *request.envId, *pointId);
        if (!point)
            return notFound(QStringLiteral("Punto di temperatura non trovato."));
        // Archived points take no readings (409). A point without is_active counts as active.
        if (!point->value(QStringLiteral("is_active")).toBool(true))
            return Reply::error(409, QStringLiteral("Questo punto è archiviato: riattivalo per registrare."));

        // One instant feeds both log_date and log_time, so the two fields always agree.
        const QDateTime now = store.now();
        const QString by = userName(store, request);
        const QJsonValue min = point->value(QStringLiteral("min_threshold"));
        const QJsonValue max = point->value(QStringLiteral("max_threshold"));
        // Limits are copied from the point at recording time. Later threshold edits leave this
        // reading's in_range unchanged, and corrections judge against these stored copies.
        const QJsonObject reading = store.table(kReadings).insert({
            {QStringLiteral("environment_id"), *request.envId},
            {QStringLiteral("point_id"), *pointId},
            {QStringLiteral("point_name"), point->value(QStringLiteral("name"))},
            {QStringLiteral("point_type"), point->value(QStringLiteral("type"))},
            {QStringLiteral("min_threshold"), min},
            {QStringLiteral("max_threshold"), max},
            {QStringLiteral("temperature"), value},
            {QStringLiteral("in_range"), !outOfLimits(value.toDouble(), min, max)},
            {QStringLiteral("log_date"), dateText(now.date())},
            {QStringLiteral("log_time"), Store::instantText(now)},
            {QStringLiteral("operator_name"), by},
            {QStringLiteral("photo_url"), body.value(QStringLiteral("photo_url")).isString() ? body.value(QStringLiteral("photo_url")) : QJsonValue(QJsonValue::Null)},
            {QStringLiteral("notes"), body.value(QStringLiteral("notes")).isString() ? body.value(QStringLiteral("notes")) : QJsonValue(QJsonValue::Null)},
            {QStringLiteral("superseded_by_id"), QJsonValue::Null},
        });
        // Called after the insert because the alarm stores the reading's id as log_id or
        // rientro_log_id.
        judgeReading(store, *request.envId, *point, reading, by);
        return Reply::ok({{QStringLiteral("ok"), true}, {QStringLiteral("log"), publicJson(reading)}});
    });

    // Readings in force, newest first.
    server.route(QStringLiteral("GET"), base, DevServer::Access::Environment, [&store](Request &request) {
        // Index 0 is an exact date, 1 an inclusive lower bound and 2 an inclusive upper bound. An
        // absent key leaves its bound empty; an unparseable one refuses the whole request.
        std::optional<QDate> bounds[3];
        const QString keys[3] = {QStringLiteral("date"), QStringLiteral("from"), QStringLiteral("to")};
        for (int i = 0; i < 3; ++i) {
            if (!request.query.hasQueryItem(keys[i]))
                continue;
            bounds[i] = dateOf(request.queryValue(keys[i]));
            if (!bounds[i])
                return badRequest(QStringLiteral("Data non valida: %1.").arg(keys[i]));
        }
        QList<QJsonObject> readings = rowsOf(store, kReadings, *request.envId, [&](const QJsonObject &r) {
            const auto day = dateOf(r.value(QStringLiteral("log_date")));
            // Readings whose log_date does not parse are dropped, as are those inForce rejects.
            // The filters combine, so date with from and to must all hold.
            return inForce(r) && day && (!bounds[0] || *day == *bounds[0]) && (!bounds[1] || *day >= *bounds[1])
                && (!bounds[2] || *day <= *bounds[2]);
        });
        // Newest log_time first. When either time fails to parse or both are equal, the higher id
        // comes first.
        sortBy(readings, [](const QJsonObject &a, const QJsonObject &b) {
            const auto ta = instantOf(a.value(QStringLiteral("log_time")));
            const auto tb = instantOf(b.value(QStringLiteral("log_time")));
            if (ta && tb && *ta != *tb)
                return *ta > *tb;
            return idOf(a) > idOf(b);
        });
        return Reply::ok({{QStringLiteral("ok"), true}, {QStringLiteral("logs"), publicList(readings)}});
    });

    // A correction keeps the time of the reading and changes its value.
    registerCorrectionRoutes(
        server, base,
        {.table = kReadings,
         .notFoundText = QStringLiteral("Registrazione non trovata."),
         .supersededText = QStringLiteral("Questa registrazione è già stata rettificata: correggi la versione vigente."),
         .readChanges = [](Store &, const QJsonObject &reading, const QJsonObject &body, QJsonObject &changes) -> std::optional<Reply> {
             // Only the temperature can change, and it must be a finite JSON number.
             const QJsonValue value = body.value(QStringLiteral("temperature"));
             if (!value.isDouble() || !std::isfinite(value.toDouble()))
                 return badRequest(QStringLiteral("Temperatura non valida."));
             changes.insert(QStringLiteral("temperature"), value);
             // in_range is recomputed from the limits stored on the reading, not from the point's
             // current limits.
             changes.insert(QStringLiteral("in_range"), !outOfLimits(value.toDouble(), reading.value(QStringLiteral("min_threshold")),
                                                                     reading.value(QStringLiteral("max_threshold"))));
             return std::nullopt;
         }});
}

} // namespace

// Single entry point: registers the point routes and then the reading routes on the same server.
void registerTemperatureRoutes(DevServer &server)
{
    registerPointRoutes(server);
    registerReadingRoutes(server);
}

} // namespace devserver
