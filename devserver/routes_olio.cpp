/*
 * Keeps the used frying oil register for an environment: the fryers, the oil changes recorded on
 * them, the pick-ups that empty the waste drum, and the cancellation of entries. Writes only
 * insert or update rows in the kFryers and kOilMoves tables and nothing is deleted, so the drum
 * total is recomputed from the whole move list each time. oilState sorts the moves newest first
 * once and reuses that list both for each fryer's latest change and for the drum total. readFryer
 * and readLitres validate request bodies; they return a Reply only when they refuse, and leave the
 * parsed values in their out parameters.
 */
#include "daily_records.h"
#include "dev_server.h"
#include "routes.h"

#include <cmath>

namespace devserver {

using namespace daily;

namespace {

// A fryer without an "attivo" field, or with a non-boolean one, counts as in use; only a boolean
// false retires it.
bool inUse(const QJsonObject &fryer)
{
    return fryer.value(QStringLiteral("attivo")).toBool(true);
}

bool cancelled(const QJsonObject &move)
{
    // Any value other than a missing field or null marks the move cancelled, even an empty string.
    const QJsonValue at = move.value(QStringLiteral("annullato_at"));
    return !at.isUndefined() && !at.isNull();
}

bool isPickUp(const QJsonObject &move)
{
    return move.value(QStringLiteral("tipo")).toString() == QLatin1String("ritiro");
}

// Accepts a JSON number or a numeric string, so "12.5" gives 12.5; anything else, including "12,5"
// with a decimal comma, counts as 0.
double litresOf(const QJsonObject &move)
{
    const QJsonValue litres = move.value(QStringLiteral("litri"));
    if (litres.isDouble())
        return litres.toDouble();
    bool ok = false;
    const double value = litres.toString().toDouble(&ok);
    return ok ? value : 0;
}

// Newest first.
QList<QJsonObject> movesOf(Store &store, qint64 envId)
{
    QList<QJsonObject> moves = rowsOf(store, kOilMoves, envId);
    sortBy(moves, [](const QJsonObject &a, const QJsonObject &b) {
        const auto at = instantOf(a.value(QStringLiteral("created_at")));
        const auto bt = instantOf(b.value(QStringLiteral("created_at")));
        // Moves with equal or unreadable timestamps fall back to descending id, so the first
        // matching move in the list is always the latest one recorded.
        if (at && bt && *at != *bt)
            return *at > *bt;
        return idOf(a) > idOf(b);
    });
    return moves;
}

// Used oil in the waste drum: changes put it in, pick-ups take it out; cancelled entries count for nothing.
double drumLitres(const QList<QJsonObject> &moves)
{
    double litres = 0;
    for (const QJsonObject &move : moves) {
        if (!cancelled(move))
            litres += isPickUp(move) ? -litresOf(move) : litresOf(move);
    }
    // Rounded to hundredths and clamped at zero: changes of 20 and 15.5 with a pick-up of 10 give
    // 25.5, and taking out more than was put in shows 0 rather than a negative amount.
    return std::max(0.0, std::round(litres * 100) / 100);
}

QJsonObject fryerJson(Store &store, qint64 envId, const QJsonObject &fryer, const QList<QJsonObject> &moves)
{
    // The public fields are stripped of "attivo" and extended with the linked cleaning's title,
    // which is null when there is no template or it is not found in this environment.
    QJsonObject out = publicJson(fryer);
    out.remove(QStringLiteral("attivo"));
    const auto templateId = intOf(fryer.value(QStringLiteral("template_id")));
    const auto cleaning = templateId ? rowOf(store, kTemplates, envId, *templateId) : std::nullopt;
    out.insert(QStringLiteral("pulizia"), cleaning ? cleaning->value(QStringLiteral("title")) : QJsonValue(QJsonValue::Null));
    // The last change still in force, recorded here or from a cleaning.
    const auto last = std::find_if(moves.begin(), moves.end(), [&](const QJsonObject &m) {
        return !isPickUp(m) && !cancelled(m) && intOf(m.value(QStringLiteral("friggitrice_id"))) == idOf(fryer);
    });
    if (last != moves.end()) {
        out.insert(QStringLiteral("ultimo_cambio_at"), last->value(QStringLiteral("created_at")));
        out.insert(QStringLiteral("ultimo_tipo_olio"), last->value(QStringLiteral("tipo_olio")));
        out.insert(QStringLiteral("ultimo_litri"), last->value(QStringLiteral("litri")));
        out.insert(QStringLiteral("ultimo_operatore"), last->value(QStringLiteral("operator_name")));
    } else {
        // Only the date is set to null; the other "ultimo_" fields are then absent from the
        // object.
        out.insert(QStringLiteral("ultimo_cambio_at"), QJsonValue::Null);
    }
    return out;
}

QJsonObject oilState(Store &store, qint64 envId)
{
    const QList<QJsonObject> moves = movesOf(store, envId);
    QJsonArray fryers;
    // Retired fryers are left out of this list, but their moves still appear in "movimenti" and
    // still count in the drum.
    for (const QJsonObject &fryer : rowsOf(store, kFryers, envId, inUse))
        fryers.append(fryerJson(store, envId, fryer, moves));
    QJsonArray cleanings;
    // Templates without "is_active" count as active, and each cleaning lists only its item
    // descriptions, as strings.
    for (const QJsonObject &t : rowsOf(store, kTemplates, envId, [](const QJsonObject &t) {
             return t.value(QStringLiteral("is_active")).toBool(true);
         })) {
        QJsonArray items;
        for (const QJsonValue &item : t.value(QStringLiteral("items_json")).toArray())
            items.append(item.toObject().value(QStringLiteral("description")).toString());
        cleanings.append(QJsonObject{{QStringLiteral("id"), idOf(t)}, {QStringLiteral("title"), t.value(QStringLiteral("title"))},
                                     {QStringLiteral("voci"), items}});
    }
    return {{QStringLiteral("friggitrici"), fryers},
            {QStringLiteral("movimenti"), publicList(moves)},
            {QStringLiteral("pulizie"), cleanings},
            {QStringLiteral("fusto_litri"), drumLitres(moves)}};
}

// Litres greater than 0; with `nullable`, null too.
std::optional<Reply> readLitres(const QJsonValue &value, bool nullable, QJsonValue &out)
{
    // A missing or null value is allowed only when nullable, and is then stored as null.
    if (nullable && (value.isNull() || value.isUndefined())) {
        out = QJsonValue::Null;
        return std::nullopt;
    }
    // Zero, negatives, strings and non-finite numbers are refused, so 0 and "5" both get a 400,
    // even though litresOf would read "5".
    if (!value.isDouble() || !(value.toDouble() > 0) || !std::isfinite(value.toDouble()))
        return badRequest(QStringLiteral("I litri devono essere un numero maggiore di zero."));
    out = value;
    return std::nullopt;
}

std::optional<Reply> readFryer(Store &store, qint64 envId, const QJsonObject &body, QJsonObject &fields)
{
    const QString name = body.value(QStringLiteral("nome")).toString().trimmed();
    // The name is trimmed first, so a name made only of spaces is refused.
    if (name.isEmpty())
        return badRequest(QStringLiteral("Serve il nome"));
    QJsonValue litres;
    if (auto refused = readLitres(body.value(QStringLiteral("litri")), true, litres))
        return refused;
    QJsonValue templateId(QJsonValue::Null);
    const QJsonValue t = body.value(QStringLiteral("template_id"));
    // A template id, when given, must resolve to a template in the same environment; an
    // unparseable id also gets 404 rather than 400.
    if (!t.isNull() && !t.isUndefined()) {
        const auto id = intOf(t);
        if (!id || !rowOf(store, kTemplates, envId, *id))
            return notFound(QStringLiteral("Pulizia collegata non trovata."));
        templateId = *id;
    }
    const QJsonValue item = body.value(QStringLiteral("voce"));
    // The fields object is replaced whole, so an update rewrites every one of these keys each
    // time; a missing "tipo_olio" is stored as an empty string.
    fields = {{QStringLiteral("nome"), name},
              {QStringLiteral("tipo_olio"), body.value(QStringLiteral("tipo_olio")).toString().trimmed()},
              {QStringLiteral("litri"), litres},
              {QStringLiteral("template_id"), templateId},
              // Without a template there is no item to tick.
              {QStringLiteral("voce"), templateId.isNull() ? QString() : item.toString()}};
    return std::nullopt;
}

} // namespace

void registerOlioRoutes(DevServer &server)
{
    Store &store = server.store();
    const QString base = QStringLiteral("/haccp/olio");

    server.route(QStringLiteral("GET"), base, DevServer::Access::Environment,
                 [&store](Request &request) { return Reply::ok(oilState(store, *request.envId)); });

    server.route(QStringLiteral("POST"), base + QStringLiteral("/friggitrici"), DevServer::Access::Environment, [&store](Request &request) {
        // Only managers may create fryers; managerOnly yields the reply to send back when the
        // request is refused.
        if (auto refused = managerOnly(store, request))
            return *refused;
        QJsonObject fields;
        if (auto refused = readFryer(store, *request.envId, request.jsonObject(), fields))
            return *refused;
        fields.insert(QStringLiteral("environment_id"), *request.envId);
        // A new fryer always starts in use.
        fields.insert(QStringLiteral("attivo"), true);
        const QJsonObject fryer = store.table(kFryers).insert(fields);
        return Reply::ok({{QStringLiteral("ok"), true}, {QStringLiteral("friggitrice"), publicJson(fryer)}});
    });

    // A fryer taken out of use ("attivo" false) leaves the list; its register stays.
    server.route(QStringLiteral("PUT"), base + QStringLiteral("/friggitrici/:id"), DevServer::Access::Environment, [&store](Request &request) {
        if (auto refused = managerOnly(store, request))
            return *refused;
        const auto id = pathId(request);
        const auto fryer = id ? rowOf(store, kFryers, *request.envId, *id) : std::nullopt;
        // A retired fryer answers 404 just like a missing one, so it cannot be edited or brought
        // back through this route.
        if (!fryer || !inUse(*fryer))
            return notFound(QStringLiteral("Friggitrice non trovata."));
        const QJsonObject body = request.jsonObject();
        QJsonObject fields;
        if (auto refused = readFryer(store, *request.envId, body, fields))
            return *refused;
        // Only an explicit JSON false retires the fryer; true or a missing key leaves "attivo"
        // unchanged.
        if (body.value(QStringLiteral("attivo")) == QJsonValue(false))
            fields.insert(QStringLiteral("attivo"), false);
        store.table(kFryers).update(*id, fields);
        return Reply::ok({{QStringLiteral("ok"), true}});
    });

    server.route(QStringLiteral("POST"), base + QStringLiteral("/cambi"), DevServer::Access::Environment, [&store](Request &request) {
        const QJsonObject body = request.jsonObject();
        const auto fryerId = intOf(body.value(QStringLiteral("friggitrice_id")));
        const auto fryer = fryerId ? rowOf(store, kFryers, *request.envId, *fryerId) : std::nullopt;
        // A change can be recorded only on a fryer of this environment that is still in use;
        // unlike fryer edits, any user of the environment may record it.
        if (!fryer || !inUse(*fryer))
            return notFound(QStringLiteral("Friggitrice non trovata."));
        QJsonValue litres;
        if (auto refused = readLitres(body.value(QStringLiteral("litri")), false, litres))
            return *refused;
        const QString oil = body.value(QStringLiteral("tipo_olio")).toString().trimmed();
        // The fryer's name is copied into the move, so the register keeps the name the fryer had
        // when the change was recorded.
        const QJsonObject move = store.table(kOilMoves).insert({
            {QStringLiteral("environment_id"), *request.envId},
            {QStringLiteral("tipo"), QStringLiteral("cambio")},
            {QStringLiteral("friggitrice_id"), *fryerId},
            {QStringLiteral("friggitrice"), fryer->value(QStringLiteral("nome"))},
            {QStringLiteral("tipo_olio"), oil},
            {QStringLiteral("litri"), litres},
            {QStringLiteral("note"), body.value(QStringLiteral("note")).toString().trimmed()},
            {QStringLiteral("da_pulizia"), false},
            {QStringLiteral("operator_name"), userName(store, request)},
            {QStringLiteral("created_at"), nowText(store)},
        });
        // The next change proposes the oil just used.
        if (!oil.isEmpty())
            store.table(kFryers).update(*fryerId, {{QStringLiteral("tipo_olio"), oil}});
        return Reply::ok({{QStringLiteral("ok"), true}, {QStringLiteral("movimento"), publicJson(move)}});
    });

    server.route(QStringLiteral("POST"), base + QStringLiteral("/ritiri"), DevServer::Access::Environment, [&store](Request &request) {
        const QJsonObject body = request.jsonObject();
        QJsonValue litres;
        if (auto refused = readLitres(body.value(QStringLiteral("litri")), false, litres))
            return *refused;
        // The drum cannot give more than it holds: its count would be wrong from then on.
        const double inDrum = drumLitres(movesOf(store, *request.envId));
        // The 0.005 margin matches the drum total's rounding to hundredths: with 7.5 L in the
        // drum, 7.504 is accepted and 7.51 is refused.
        if (litres.toDouble() > inDrum + 0.005) {
            // The amount is shown with a decimal comma, so 7.5 becomes "7,5".
            return badRequest(inDrum > 0 ? QStringLiteral("Nel fusto ci sono solo %1 L.").arg(QString::number(inDrum).replace(u'.', u','))
                                         : QStringLiteral("Il fusto è vuoto."));
        }
        // A pick-up has no fryer fields; it only lowers the drum total through its litres.
        const QJsonObject move = store.table(kOilMoves).insert({
            {QStringLiteral("environment_id"), *request.envId},
            {QStringLiteral("tipo"), QStringLiteral("ritiro")},
            {QStringLiteral("litri"), litres},
            {QStringLiteral("ditta"), body.value(QStringLiteral("ditta")).toString().trimmed()},
            {QStringLiteral("documento"), body.value(QStringLiteral("documento")).toString().trimmed()},
            {QStringLiteral("foto_url"), body.value(QStringLiteral("foto_url")).toString()},
            {QStringLiteral("note"), body.value(QStringLiteral("note")).toString().trimmed()},
            {QStringLiteral("da_pulizia"), false},
            {QStringLiteral("operator_name"), userName(store, request)},
            {QStringLiteral("created_at"), nowText(store)},
        });
        return Reply::ok({{QStringLiteral("ok"), true}, {QStringLiteral("movimento"), publicJson(move)}});
    });

    // The demo venue's document photos ("foto_demo_olio": name and base64 bytes), served like
    // uploaded photos, without the token.
    server.route(QStringLiteral("GET"), base + QStringLiteral("/foto-demo/:name"), DevServer::Access::Public, [&store](Request &request) {
        const QString name = request.params.value(QStringLiteral("name"));
        // Only the first row with that name is served, always as image/png whatever its suffix.
        const QList<QJsonObject> found = store.table(QStringLiteral("foto_demo_olio")).rows([&name](const QJsonObject &row) {
            return row.value(QStringLiteral("nome")).toString() == name;
        });
        if (found.isEmpty())
            return notFound(QStringLiteral("Foto non trovata."));
        Reply reply;
        reply.raw = QByteArray::fromBase64(found.first().value(QStringLiteral("base64")).toString().toLatin1());
        reply.headers = {{"Content-Type", "image/png"}, {"X-Content-Type-Options", "nosniff"}};
        return reply;
    });

    // A cancelled entry stays in the register with who, when and why, and leaves the drum's count.
    server.route(QStringLiteral("POST"), base + QStringLiteral("/movimenti/:id/annulla"), DevServer::Access::Environment,
                 [&store](Request &request) {
                     if (auto refused = managerOnly(store, request))
                         return *refused;
                     const auto id = pathId(request);
                     const auto move = id ? rowOf(store, kOilMoves, *request.envId, *id) : std::nullopt;
                     if (!move)
                         return notFound(QStringLiteral("Registrazione non trovata."));
                     // Cancelling twice gives 409, so the first cancellation's who, when and why
                     // are kept.
                     if (cancelled(*move))
                         return Reply::error(409, QStringLiteral("Registrazione già annullata."));
                     const QString reason = request.jsonObject().value(QStringLiteral("motivo")).toString().trimmed();
                     if (reason.isEmpty())
                         return badRequest(QStringLiteral("Serve il motivo."));
                     // Only cancellation fields are added and the litres stay as recorded;
                     // cancelled() then leaves the move out of the drum total and out of each
                     // fryer's latest change.
                     store.table(kOilMoves).update(*id, {{QStringLiteral("annullato_at"), nowText(store)},
                                                         {QStringLiteral("annullato_da"), userName(store, request)},
                                                         {QStringLiteral("motivo_annullamento"), reason}});
                     return Reply::ok({{QStringLiteral("ok"), true}});
                 });
}

} // namespace devserver
