/*
 * Defines the cleaning checklists: templates that say what must be cleaned and how often, and the
 * daily filled-in logs made from them. templateFields validates a template body and is shared by
 * creation and by the source-edit routes; filledItems and statusOf turn a submitted list into
 * stored items and a complete/incomplete status. A log save keeps one log per template and day,
 * refuses saves based on an outdated updated_at stamp, and moves that stamp forward with
 * nextStamp. Items newly ticked, or a log turning complete, then feed registerOilChanges, which
 * records oil changes for linked fryers. Manager corrections to a log go through
 * registerCorrectionRoutes.
 */
#include "daily_records.h"
#include "dev_server.h"
#include "routes.h"

#include <QSet>

namespace devserver {

using namespace daily;

namespace {

const QStringList kFrequencies{QStringLiteral("daily"), QStringLiteral("weekly"), QStringLiteral("monthly")};

// Returns the first refusal as a Reply, or nullopt on success; fields is written only after every
// check passes, so a refused body leaves it untouched.
std::optional<Reply> templateFields(const QJsonObject &body, QJsonObject &fields)
{
    const QString title = body.value(QStringLiteral("title")).toString().trimmed();
    if (title.isEmpty())
        return badRequest(QStringLiteral("Il titolo della pulizia è obbligatorio."));
    const QString frequency = body.value(QStringLiteral("frequency")).toString();
    if (!kFrequencies.contains(frequency))
        return badRequest(QStringLiteral("Frequenza non valida."));
    const QJsonValue itemsValue = body.value(QStringLiteral("items"));
    if (!itemsValue.isArray())
        return badRequest(QStringLiteral("Elenco delle voci non valido."));
    QJsonArray items;
    for (const QJsonValue &v : itemsValue.toArray()) {
        const QJsonObject item = v.toObject();
        const QString description = item.value(QStringLiteral("description")).toString().trimmed();
        // Each item keeps only a trimmed description and required (false when missing); any other
        // key is dropped.
        if (!v.isObject() || description.isEmpty())
            return badRequest(QStringLiteral("Ogni voce deve avere una descrizione."));
        items.append(QJsonObject{{QStringLiteral("description"), description},
                                 {QStringLiteral("required"), item.value(QStringLiteral("required")).toBool(false)}});
    }
    if (items.isEmpty())
        return badRequest(QStringLiteral("Aggiungi almeno una voce."));
    const auto dueTime = dueTimeOf(body.value(QStringLiteral("due_time")));
    if (!dueTime)
        return badRequest(QStringLiteral("Orario non valido: usa HH:MM."));
    const QJsonValue dueDay = body.value(QStringLiteral("due_day"));
    const auto day = intOf(dueDay);
    // A due day runs 1..7 for weekly templates and 1..31 for every other frequency: weekly 8 is
    // refused, monthly 31 is accepted.
    const qint64 lastDay = frequency == QLatin1String("weekly") ? 7 : 31;
    // An absent or null due_day is allowed and stored as null; any other value must be a JSON
    // number in range.
    if (!(dueDay.isUndefined() || dueDay.isNull()) && (!dueDay.isDouble() || !day || *day < 1 || *day > lastDay))
        return badRequest(QStringLiteral("Giorno di scadenza non valido."));

    fields.insert(QStringLiteral("title"), title);
    fields.insert(QStringLiteral("frequency"), frequency);
    fields.insert(QStringLiteral("items_json"), items);
    fields.insert(QStringLiteral("due_time"), *dueTime);
    fields.insert(QStringLiteral("due_day"), day ? QJsonValue(*day) : QJsonValue(QJsonValue::Null));
    return std::nullopt;
}

// The items of a filled checklist as stored: description, required, checked and a photo when there is one.
std::optional<QJsonArray> filledItems(const QJsonValue &value)
{
    // Returns nullopt when the value is not an array or any element is not an object with a string
    // description; an empty description is accepted here.
    if (!value.isArray())
        return std::nullopt;
    QJsonArray items;
    for (const QJsonValue &v : value.toArray()) {
        const QJsonObject in = v.toObject();
        if (!v.isObject() || !in.value(QStringLiteral("description")).isString())
            return std::nullopt;
        QJsonObject item{{QStringLiteral("description"), in.value(QStringLiteral("description"))},
                         {QStringLiteral("required"), in.value(QStringLiteral("required")).toBool(false)},
                         {QStringLiteral("checked"), in.value(QStringLiteral("checked")).toBool(false)}};
        // An empty or missing photo_url leaves the key out rather than storing an empty string.
        const QString photo = in.value(QStringLiteral("photo_url")).toString();
        if (!photo.isEmpty())
            item.insert(QStringLiteral("photo_url"), photo);
        items.append(item);
    }
    return items;
}

// Complete when every required item is ticked; optional items may stay unticked. A list with
// nothing ticked is no cleaning done, also when none of its items is required.
QString statusOf(const QJsonArray &items)
{
    // Examples: a required item unticked gives incomplete; one optional ticked and one optional
    // unticked gives complete; an empty list gives incomplete.
    bool anyTicked = false;
    for (const QJsonValue &v : items) {
        const QJsonObject item = v.toObject();
        const bool checked = item.value(QStringLiteral("checked")).toBool();
        if (!checked && item.value(QStringLiteral("required")).toBool())
            return QStringLiteral("incomplete");
        anyTicked = anyTicked || checked;
    }
    return anyTicked ? QStringLiteral("complete") : QStringLiteral("incomplete");
}

// Items are matched by description, so two ticked items with the same text count once.
QSet<QString> checkedOf(const QJsonArray &items)
{
    QSet<QString> out;
    for (const QJsonValue &v : items) {
        if (v.toObject().value(QStringLiteral("checked")).toBool())
            out.insert(v.toObject().value(QStringLiteral("description")).toString());
    }
    return out;
}

// A version stamp later than the one it replaces, even within the same millisecond.
QString nextStamp(const Store &store, const QJsonValue &previous)
{
    // Example: with the previous stamp at ...:00.500 and the clock also at ...:00.500, the new
    // stamp is ...:00.501; with no readable previous stamp, the clock is used as it is.
    QDateTime stamp = store.now();
    if (const auto before = instantOf(previous); before && stamp <= *before)
        stamp = before->addMSecs(1);
    return Store::instantText(stamp, true);
}

// Ticking the item that stands for a fryer's oil change registers that change; a fryer linked to
// the whole cleaning gets its change when the cleaning becomes complete.
QJsonArray registerOilChanges(Store &store, qint64 envId, qint64 templateId, const QSet<QString> &newlyChecked, bool becameComplete,
                              qint64 logId, const QString &by)
{
    QJsonArray changes;
    // Nothing newly ticked and no completion means no fryer can qualify, so the fryer rows are not
    // read.
    if (newlyChecked.isEmpty() && !becameComplete)
        return changes;
    const QString now = nowText(store);
    for (const QJsonObject &fryer : rowsOf(store, kFryers, envId, [&](const QJsonObject &f) {
             if (!f.value(QStringLiteral("attivo")).toBool(true) || intOf(f.value(QStringLiteral("template_id"))) != templateId)
                 return false;
             const QString item = f.value(QStringLiteral("voce")).toString();
             // A fryer with no item name fires on completion, one with an item name fires when
             // that exact description is newly ticked.
             return item.isEmpty() ? becameComplete : newlyChecked.contains(item);
         })) {
        // Each qualifying fryer gets a "cambio" move copied from its current name, oil type and
        // litres and linked back to the log.
        const QJsonObject move = store.table(kOilMoves).insert({
            {QStringLiteral("environment_id"), envId},
            {QStringLiteral("tipo"), QStringLiteral("cambio")},
            {QStringLiteral("friggitrice_id"), idOf(fryer)},
            {QStringLiteral("friggitrice"), fryer.value(QStringLiteral("nome"))},
            {QStringLiteral("tipo_olio"), fryer.value(QStringLiteral("tipo_olio"))},
            {QStringLiteral("litri"), fryer.value(QStringLiteral("litri"))},
            {QStringLiteral("da_pulizia"), true},
            {QStringLiteral("checklist_log_id"), logId},
            {QStringLiteral("operator_name"), by},
            {QStringLiteral("created_at"), now},
        });
        // The fryer's last-change time is set to the same instant as the move's created_at.
        store.table(kFryers).update(idOf(fryer), {{QStringLiteral("ultimo_cambio_at"), now}});
        changes.append(publicJson(move));
    }
    return changes;
}

void registerTemplateRoutes(DevServer &server)
{
    Store &store = server.store();
    const QString base = QStringLiteral("/haccp/checklist-templates");

    // With ?active=true, templates lacking is_active count as active; any other value of the
    // parameter lists archived ones too.
    server.route(QStringLiteral("GET"), base, DevServer::Access::Environment, [&store](Request &request) {
        const bool onlyActive = request.queryValue(QStringLiteral("active")) == QLatin1String("true");
        const QList<QJsonObject> templates = rowsOf(store, kTemplates, *request.envId, [onlyActive](const QJsonObject &t) {
            return !onlyActive || t.value(QStringLiteral("is_active")).toBool(true);
        });
        return Reply::ok({{QStringLiteral("ok"), true}, {QStringLiteral("templates"), publicList(templates)}});
    });

    server.route(QStringLiteral("POST"), base, DevServer::Access::Environment, [&store](Request &request) {
        // Only managers may create templates; managerOnly's reply is returned as it is.
        if (auto refused = managerOnly(store, request))
            return *refused;
        QJsonObject fields;
        if (auto invalid = templateFields(request.jsonObject(), fields))
            return *invalid;
        fields.insert(QStringLiteral("environment_id"), *request.envId);
        fields.insert(QStringLiteral("is_active"), true);
        fields.insert(QStringLiteral("created_at"), nowText(store));
        const QJsonObject saved = store.table(kTemplates).insert(fields);
        return Reply::ok({{QStringLiteral("ok"), true}, {QStringLiteral("template"), publicJson(saved)}});
    });

    // Edits and removals of templates share the same validation as creation; the message for
    // archiving states that a template with logs is archived instead of removed.
    registerSourceEdits(server, base,
                        {.table = kTemplates,
                         .records = kChecklists,
                         .idKey = QStringLiteral("template_id"),
                         .replyKey = QStringLiteral("template"),
                         .fullSaveKey = QStringLiteral("title"),
                         .readFields = templateFields,
                         .notFoundText = QStringLiteral("Pulizia non trovata."),
                         .archivedText = QStringLiteral("La pulizia ha delle registrazioni: è stata archiviata e resta nello storico.")});
}

void registerLogRoutes(DevServer &server)
{
    Store &store = server.store();
    const QString base = QStringLiteral("/haccp/checklist-logs");

    // One checklist per template and day: a save based on an older version than the stored one
    // is refused with the stored one, and a complete one takes no more saves.
    server.route(QStringLiteral("POST"), base, DevServer::Access::Environment, [&store](Request &request) {
        const QJsonObject body = request.jsonObject();
        const auto templateId = intOf(body.value(QStringLiteral("template_id")));
        // The id must be a JSON number, so "5" as a string is refused even if intOf reads it.
        if (!templateId || !body.value(QStringLiteral("template_id")).isDouble())
            return badRequest(QStringLiteral("Pulizia mancante."));
        const auto day = dateOf(body.value(QStringLiteral("log_date")));
        if (!day || body.value(QStringLiteral("log_date")).toString().size() != 10)
            return badRequest(QStringLiteral("Data non valida."));
        const QJsonValue basatoSu = body.value(QStringLiteral("basato_su"));
        // An absent key is undefined, which is neither null nor a string, so clients must send
        // basato_su explicitly, null for a first save.
        if (!basatoSu.isNull() && !basatoSu.isString())
            return badRequest(QStringLiteral("Versione di partenza non valida."));
        const auto items = filledItems(body.value(QStringLiteral("items")));
        if (!items)
            return badRequest(QStringLiteral("Elenco delle voci non valido."));
        const QJsonValue notes = body.value(QStringLiteral("notes"));
        if (!notes.isUndefined() && !notes.isNull() && !notes.isString())
            return badRequest(QStringLiteral("Note non valide."));
        const QJsonValue photos = body.value(QStringLiteral("photo_urls"));
        if (!photos.isUndefined() && !photos.isNull()) {
            const QJsonArray list = photos.toArray();
            // Photo URLs are optional, but when given every entry must be a string.
            if (!photos.isArray() || std::any_of(list.begin(), list.end(), [](const QJsonValue &p) { return !p.isString(); }))
                return badRequest(QStringLiteral("Elenco delle foto non valido."));
        }
        const auto tmpl = rowOf(store, kTemplates, *request.envId, *templateId);
        if (!tmpl)
            return notFound(QStringLiteral("Pulizia non trovata."));
        // Archived templates take no new logs.
        if (!tmpl->value(QStringLiteral("is_active")).toBool(true))
            return Reply::error(409, QStringLiteral("Questa pulizia è archiviata."));

        const QString dayText = dateText(*day);
        // At most one in-force log is expected per template and day; the first match is the one
        // updated.
        const auto stored = rowsOf(store, kChecklists, *request.envId, [&](const QJsonObject &l) {
            return inForce(l) && intOf(l.value(QStringLiteral("template_id"))) == *templateId
                && l.value(QStringLiteral("log_date")).toString() == dayText;
        });
        if (!stored.isEmpty()) {
            const QJsonObject &current = stored.first();
            // A complete log is final here; changing it needs a correction.
            if (current.value(QStringLiteral("status")).toString() == QLatin1String("complete"))
                return Reply::error(409, QStringLiteral("Questa pulizia risulta già completata per quel giorno: per correggerla serve una rettifica."),
                                    QStringLiteral("REGISTRATION_CLOSED"));
            // The client must send the stored updated_at it started from; null while a log exists,
            // or an older stamp, gets 409 with the stored log so the client can rebase.
            if (basatoSu != current.value(QStringLiteral("updated_at"))) {
                Reply conflict = Reply::error(409, QStringLiteral("Intanto un'altra persona ha salvato questa pulizia."),
                                              QStringLiteral("COMPILAZIONE_CAMBIATA"));
                QJsonObject conflictBody = conflict.body.toObject();
                conflictBody.insert(QStringLiteral("log"), publicJson(current));
                conflict.body = conflictBody;
                return conflict;
            }
        }

        const QString by = userName(store, request);
        const QString status = statusOf(*items);
        QJsonObject fields{
            {QStringLiteral("items_json"), *items},
            {QStringLiteral("notes"), notes.isString() ? notes : QJsonValue(QJsonValue::Null)},
            {QStringLiteral("status"), status},
            {QStringLiteral("operator_name"), by},
            {QStringLiteral("template_title"), tmpl->value(QStringLiteral("title"))},
            {QStringLiteral("updated_at"), nextStamp(store, stored.isEmpty() ? QJsonValue() : stored.first().value(QStringLiteral("updated_at")))},
            {QStringLiteral("completed_at"), status == QLatin1String("complete") ? QJsonValue(nowText(store)) : QJsonValue(QJsonValue::Null)},
        };
        // Photos are replaced only when an array is sent; otherwise an update keeps the stored
        // list.
        if (photos.isArray())
            fields.insert(QStringLiteral("photo_urls_json"), photos);
        QSet<QString> newlyChecked = checkedOf(*items);
        // Stored complete logs take no saves (above): complete now means it has just become so.
        const bool becameComplete = status == QLatin1String("complete");
        qint64 logId = 0;
        if (stored.isEmpty()) {
            fields.insert(QStringLiteral("environment_id"), *request.envId);
            fields.insert(QStringLiteral("template_id"), *templateId);
            fields.insert(QStringLiteral("log_date"), dayText);
            // New logs always get a photo list, empty when none was sent, and start as not
            // superseded.
            if (!fields.contains(QStringLiteral("photo_urls_json")))
                fields.insert(QStringLiteral("photo_urls_json"), QJsonArray());
            fields.insert(QStringLiteral("superseded_by_id"), QJsonValue::Null);
            logId = idOf(store.table(kChecklists).insert(fields));
        } else {
            logId = idOf(stored.first());
            // Only items ticked in this save count as new. Example: stored ticks {A}, sent ticks
            // {A, B} gives {B}, so a fryer tied to A gets no second change.
            newlyChecked.subtract(checkedOf(stored.first().value(QStringLiteral("items_json")).toArray()));
            store.table(kChecklists).update(logId, fields);
        }
        const QJsonArray oil = registerOilChanges(store, *request.envId, *templateId, newlyChecked, becameComplete, logId, by);
        // The reply reads the row back from the table so it shows the stored fields after insert
        // or update.
        return Reply::ok({{QStringLiteral("ok"), true},
                          {QStringLiteral("log"), publicJson(*store.table(kChecklists).find(logId))},
                          {QStringLiteral("cambi_olio"), oil}});
    });

    // Checklists in force between two days, newest first.
    server.route(QStringLiteral("GET"), base, DevServer::Access::Environment, [&store](Request &request) {
        const auto from = dateOf(request.queryValue(QStringLiteral("from")));
        const auto to = dateOf(request.queryValue(QStringLiteral("to")));
        // Both dates are required; the range includes both ends.
        if (!from || !to)
            return badRequest(QStringLiteral("Indica le date di inizio e di fine."));
        QList<QJsonObject> logs = rowsOf(store, kChecklists, *request.envId, [&](const QJsonObject &l) {
            const auto day = dateOf(l.value(QStringLiteral("log_date")));
            return inForce(l) && day && *day >= *from && *day <= *to;
        });
        sortBy(logs, [](const QJsonObject &a, const QJsonObject &b) {
            const QString da = a.value(QStringLiteral("log_date")).toString();
            const QString db = b.value(QStringLiteral("log_date")).toString();
            // Dates are compared as stored text; logs of the same day put the higher id first.
            return da != db ? da > db : idOf(a) > idOf(b);
        });
        return Reply::ok({{QStringLiteral("ok"), true}, {QStringLiteral("logs"), publicList(logs)}});
    });

    registerCorrectionRoutes(
        server, base,
        {.table = kChecklists,
         .notFoundText = QStringLiteral("Compilazione non trovata."),
         .supersededText = QStringLiteral("Questa compilazione è già stata rettificata: correggi la versione vigente."),
         .readChanges = [](Store &store, const QJsonObject &log, const QJsonObject &body, QJsonObject &changes) -> std::optional<Reply> {
             const QJsonValue itemsValue = body.value(QStringLiteral("items"));
             const QJsonArray items = itemsValue.toArray();
             if (!itemsValue.isArray() || std::any_of(items.begin(), items.end(), [](const QJsonValue &v) { return !v.isObject(); }))
                 return badRequest(QStringLiteral("Elenco delle voci non valido."));
             // The items are kept as the manager sent them, every key included.
             const QString status = statusOf(items);
             changes.insert(QStringLiteral("items_json"), items);
             changes.insert(QStringLiteral("status"), status);
             // Advancing the stamp makes clients holding the old updated_at get a conflict on
             // their next save.
             changes.insert(QStringLiteral("updated_at"), nextStamp(store, log.value(QStringLiteral("updated_at"))));
             // An existing completion time is kept; a correction that makes the log incomplete
             // leaves completed_at unchanged.
             if (status == QLatin1String("complete") && !instantOf(log.value(QStringLiteral("completed_at"))))
                 changes.insert(QStringLiteral("completed_at"), nowText(store));
             return std::nullopt;
         }});
}

} // namespace

// Registers template routes before log routes; both share the store owned by the server.
void registerChecklistRoutes(DevServer &server)
{
    registerTemplateRoutes(server);
    registerLogRoutes(server);
}

} // namespace devserver
