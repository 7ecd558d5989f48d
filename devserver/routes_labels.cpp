/*
 * Handles quick labels and blast-chilling processes for an environment. Label routes list active
 * labels (optionally for one stock item, or only expired ones), merge built-in and venue default
 * validity days per type, and save a venue default. They also create a label whose expiry is its
 * start date plus the given days, and change a label's status. A new label linked to a stock item
 * copies the item's name, batch and token, and can take a quantity off it through checkUse and
 * then applyUse. Process routes start a chilling cycle, list the running ones, and conclude one by
 * judging it against kChillTarget and kChillMinutes, opening a non-conformity when it falls
 * outside.
 */
#include "dev_server.h"
#include "routes.h"
#include "stock_records.h"

#include <QJsonArray>
#include <QMap>
#include <cmath>

namespace devserver {

using namespace daily;
using namespace stock;

namespace {

// The accepted label types, which are also the keys of builtInDefaults.
const QStringList kLabelTypes{QStringLiteral("apertura"), QStringLiteral("scongelamento"), QStringLiteral("abbattitura")};
// The statuses a PUT can set; "active" acts as the undo of the other two.
const QStringList kLabelStatuses{QStringLiteral("active"), QStringLiteral("consumed"), QStringLiteral("removed")};
// Inclusive upper bound for days. 0 is allowed and makes a label expire on its start date.
constexpr qint64 kMaxDays = 365;

// Blast chilling: down to 3 °C at the core within 90 minutes.
constexpr int kChillMinutes = 90;
// In °C. A final core temperature equal to the target still conforms, since the check uses `<=`.
constexpr double kChillTarget = 3.0;

// The validity a venue starts from, per label type, before its own choices.
const QMap<QString, QList<std::pair<QString, qint64>>> &builtInDefaults()
{
    // Days per product name for each type. In the defaults listing, a venue row with the same
    // name, ignoring case, replaces the built-in entry.
    static const QMap<QString, QList<std::pair<QString, qint64>>> defaults{
        {QStringLiteral("apertura"),
         {{QStringLiteral("Latte"), 3}, {QStringLiteral("Panna"), 3}, {QStringLiteral("Mozzarella"), 2},
          {QStringLiteral("Passata di pomodoro"), 5}, {QStringLiteral("Prosciutto cotto"), 5}, {QStringLiteral("Maionese"), 30}}},
        {QStringLiteral("scongelamento"),
         {{QStringLiteral("Carne"), 1}, {QStringLiteral("Pesce"), 1}, {QStringLiteral("Pane"), 2}, {QStringLiteral("Verdure"), 2}}},
        {QStringLiteral("abbattitura"),
         {{QStringLiteral("Ragù"), 3}, {QStringLiteral("Brodo"), 3}, {QStringLiteral("Lasagne"), 3}, {QStringLiteral("Arrosto"), 3}}},
    };
    return defaults;
}

bool soonerFirst(const QJsonObject &a, const QJsonObject &b)
{
    const QString ea = a.value(QStringLiteral("expiry_date")).toString();
    const QString eb = b.value(QStringLiteral("expiry_date")).toString();
    // Soonest expiry first by text; the lower id breaks ties.
    return ea != eb ? ea < eb : idOf(a) < idOf(b);
}

std::optional<qint64> daysOf(const QJsonValue &v)
{
    // Only JSON numbers are read, so the string "3" is refused. Results outside 0..kMaxDays, such
    // as 400 or -1, also give nothing.
    const auto n = v.isDouble() ? intOf(v) : std::nullopt;
    if (!n || *n < 0 || *n > kMaxDays)
        return std::nullopt;
    return n;
}

void registerLabelRoutes(DevServer &server)
{
    Store &store = server.store();
    const QString base = QStringLiteral("/haccp/quick-labels");

    // The labels in use; with "scaduti" only those past their expiry.
    server.route(QStringLiteral("GET"), base, DevServer::Access::Environment, [&store](Request &request) {
        const QString itemText = request.queryValue(QStringLiteral("expiry_item_id"));
        // An empty value means no filter, while a non-empty one that intOf cannot read is a 400.
        const auto itemId = itemText.isEmpty() ? std::nullopt : intOf(QJsonValue(itemText));
        if (!itemText.isEmpty() && !itemId)
            return badRequest(QStringLiteral("Prodotto non valido."));
        // Only the exact value "1" turns on the expired filter.
        const bool expired = request.queryValue(QStringLiteral("scaduti")) == QLatin1String("1");
        const QDate day = today(store);
        QList<QJsonObject> rows = rowsOf(store, kLabels, *request.envId, [&](const QJsonObject &l) {
            if (!isActive(l))
                return false;
            if (itemId && intOf(l.value(QStringLiteral("expiry_item_id"))) != itemId)
                return false;
            const auto expiry = dateOf(l.value(QStringLiteral("expiry_date")));
            // Expired means strictly before today, so a label expiring today is not listed yet.
            // With the filter on, a label without a readable expiry_date is left out.
            return !expired || (expiry && *expiry < day);
        });
        sortBy(rows, soonerFirst);
        QJsonArray labels;
        for (const QJsonObject &l : rows)
            labels.append(labelJson(l));
        return Reply::ok({{QStringLiteral("ok"), true}, {QStringLiteral("labels"), labels}});
    });

    server.route(QStringLiteral("GET"), base + QStringLiteral("/defaults"), DevServer::Access::Environment, [&store](Request &request) {
        const QString type = request.queryValue(QStringLiteral("type"));
        if (!kLabelTypes.contains(type))
            return badRequest(QStringLiteral("Tipo di etichetta non valido."));
        // Keys are lowercased names, so "Latte" and "latte" collide. QMap then yields items in key
        // order, giving an alphabetical list.
        QMap<QString, QJsonObject> byName;
        for (const auto &[name, days] : builtInDefaults().value(type)) {
            byName.insert(name.toLower(), {{QStringLiteral("name"), name}, {QStringLiteral("days"), days},
                                           {QStringLiteral("is_custom"), false}});
        }
        // Venue rows are inserted after the built-ins, so on a shared lowercase name the venue row
        // wins and brings its id and is_custom true.
        for (const QJsonObject &row : rowsOf(store, kLabelDefaults, *request.envId, [&type](const QJsonObject &r) {
                 return r.value(QStringLiteral("type")).toString() == type;
             })) {
            byName.insert(row.value(QStringLiteral("name")).toString().toLower(),
                          {{QStringLiteral("id"), idOf(row)}, {QStringLiteral("name"), row.value(QStringLiteral("name"))},
                           {QStringLiteral("days"), row.value(QStringLiteral("days"))}, {QStringLiteral("is_custom"), true}});
        }
        QJsonArray items;
        for (const QJsonObject &o : byName)
            items.append(o);
        return Reply::ok({{QStringLiteral("ok"), true}, {QStringLiteral("items"), items}});
    });

    server.route(QStringLiteral("PUT"), base + QStringLiteral("/defaults"), DevServer::Access::Environment, [&store](Request &request) {
        const QJsonObject body = request.jsonObject();
        const QString type = body.value(QStringLiteral("type")).toString();
        const QString name = body.value(QStringLiteral("name")).toString().trimmed();
        const auto days = daysOf(body.value(QStringLiteral("days")));
        if (!kLabelTypes.contains(type))
            return badRequest(QStringLiteral("Tipo di etichetta non valido."));
        if (name.isEmpty())
            return badRequest(QStringLiteral("Il nome è obbligatorio."));
        if (!days)
            return badRequest(QStringLiteral("Giorni non validi: da 0 a %1.").arg(kMaxDays));
        // The lookup ignores case. If several rows match, only the first is updated.
        const auto existing = rowsOf(store, kLabelDefaults, *request.envId, [&](const QJsonObject &r) {
            return r.value(QStringLiteral("type")).toString() == type
                && r.value(QStringLiteral("name")).toString().compare(name, Qt::CaseInsensitive) == 0;
        });
        QJsonObject row;
        if (existing.isEmpty()) {
            row = store.table(kLabelDefaults).insert({{QStringLiteral("environment_id"), *request.envId},
                                                      {QStringLiteral("type"), type},
                                                      {QStringLiteral("name"), name},
                                                      {QStringLiteral("days"), *days}});
        } else {
            // The name is rewritten too, so a new capitalisation replaces the stored one.
            store.table(kLabelDefaults).update(idOf(existing.first()), {{QStringLiteral("name"), name}, {QStringLiteral("days"), *days}});
            row = *store.table(kLabelDefaults).find(idOf(existing.first()));
        }
        // Apart from the id, the reply echoes the request's values rather than the stored row.
        return Reply::ok({{QStringLiteral("ok"), true},
                          {QStringLiteral("item"), QJsonObject{{QStringLiteral("id"), idOf(row)},
                                                               {QStringLiteral("name"), name},
                                                               {QStringLiteral("days"), *days},
                                                               {QStringLiteral("is_custom"), true}}}});
    });

    // A new label; linked to a stock item it can take a quantity off it.
    server.route(QStringLiteral("POST"), base, DevServer::Access::Environment, [&store](Request &request) {
        const QJsonObject body = request.jsonObject();
        const QString type = body.value(QStringLiteral("type")).toString();
        const QString name = body.value(QStringLiteral("name")).toString().trimmed();
        const auto days = daysOf(body.value(QStringLiteral("days")));
        if (!kLabelTypes.contains(type))
            return badRequest(QStringLiteral("Tipo di etichetta non valido."));
        if (name.isEmpty())
            return badRequest(QStringLiteral("Il nome del prodotto è obbligatorio."));
        if (!days)
            return badRequest(QStringLiteral("Giorni non validi: da 0 a %1.").arg(kMaxDays));
        // Start defaults to the store's clock; a start_date that is present but unreadable is a
        // 400.
        QDateTime start = store.now();
        const QJsonValue startValue = body.value(QStringLiteral("start_date"));
        if (!startValue.isUndefined()) {
            const auto parsed = instantOf(startValue);
            if (!parsed)
                return badRequest(QStringLiteral("Data di inizio non valida."));
            start = *parsed;
        }
        // notes and photo_url may be absent, null or a string; anything else is refused before
        // anything is written.
        for (const char *key : {"notes", "photo_url"}) {
            const QJsonValue v = body.value(QLatin1String(key));
            if (!(v.isUndefined() || v.isNull() || v.isString()))
                return badRequest(QStringLiteral("Valore non valido per %1.").arg(QLatin1String(key)));
        }
        const QJsonValue useValue = body.value(QStringLiteral("usa_quantita"));
        // usa_quantita is optional, but if present it must be readable by numberOf.
        const auto useQuantity = numberOf(useValue);
        if (!useValue.isUndefined() && !useQuantity)
            return badRequest(QStringLiteral("Quantità non valida."));

        // expiry_date is the local calendar date of start plus days, whatever the hour: a start
        // late in the evening with 3 days still expires three calendar days later. Absent notes or
        // photo_url are undefined values, which QJsonObject::insert treats as removing the key.
        QJsonObject row{{QStringLiteral("environment_id"), *request.envId},
                        {QStringLiteral("type"), type},
                        {QStringLiteral("name"), name},
                        {QStringLiteral("days"), *days},
                        {QStringLiteral("start_date"), Store::instantText(start, true)},
                        {QStringLiteral("expiry_date"), dateText(start.toLocalTime().date().addDays(*days))},
                        {QStringLiteral("notes"), body.value(QStringLiteral("notes"))},
                        {QStringLiteral("photo_url"), body.value(QStringLiteral("photo_url"))},
                        {QStringLiteral("status"), QStringLiteral("active")},
                        {QStringLiteral("user_name"), userName(store, request)},
                        {QStringLiteral("created_at"), nowText(store)}};
        std::optional<QJsonObject> item;
        const QJsonValue itemValue = body.value(QStringLiteral("expiry_item_id"));
        // A linked item must exist in this environment and be active, otherwise the answer is 409,
        // not 404. checkUse then validates the quantity against the item before anything is
        // written.
        if (!itemValue.isUndefined()) {
            const auto itemId = intOf(itemValue);
            item = itemId ? rowOf(store, kItems, *request.envId, *itemId) : std::nullopt;
            if (!item || !isActive(*item))
                return Reply::error(409, QStringLiteral("Il prodotto collegato non è più disponibile."));
            if (auto refused = checkUse(*item, useQuantity))
                return *refused;
            QJsonObject linked = *item;
            row.insert(QStringLiteral("expiry_item_id"), idOf(*item));
            row.insert(QStringLiteral("origine_nome"), item->value(QStringLiteral("product_name")));
            row.insert(QStringLiteral("origine_lotto"), item->value(QStringLiteral("batch_code")));
            row.insert(QStringLiteral("origine_qr"), tokenOf(store, kItems, linked));
        } else if (useQuantity) {
            return badRequest(QStringLiteral("Una quantità usata richiede il prodotto da cui viene."));
        }
        // The label is inserted first. The quantity is applied afterwards, and only when both an
        // item and a quantity were given.
        const QJsonObject label = store.table(kLabels).insert(row);
        QJsonObject answer{{QStringLiteral("ok"), true}, {QStringLiteral("label"), labelJson(label)}};
        if (item && useQuantity) {
            const Use use = applyUse(store, *item, useQuantity, userName(store, request));
            answer.insert(QStringLiteral("uso"), QJsonObject{{QStringLiteral("residuo"), use.residuo},
                                                             {QStringLiteral("unita"), use.unita},
                                                             {QStringLiteral("finito"), use.finito}});
        }
        return Reply::ok(answer);
    });

    // Removal, used up, undo.
    server.route(QStringLiteral("PUT"), base + QStringLiteral("/:id"), DevServer::Access::Environment, [&store](Request &request) {
        // An unparsable id, or a label outside the caller's environment, answers 404.
        const auto id = pathId(request);
        const auto label = id ? rowOf(store, kLabels, *request.envId, *id) : std::nullopt;
        if (!label)
            return notFound(QStringLiteral("Etichetta non trovata."));
        const QJsonObject body = request.jsonObject();
        const QString status = body.value(QStringLiteral("status")).toString();
        if (!kLabelStatuses.contains(status))
            return badRequest(QStringLiteral("Stato non valido."));
        const QString by = userName(store, request);
        QJsonObject changes{{QStringLiteral("status"), status}};
        // Only removal is guarded against repetition. Setting "consumed" twice is accepted and
        // refreshes consumed_at.
        if (status == QLatin1String("removed")) {
            if (label->value(QStringLiteral("status")).toString() == QLatin1String("removed"))
                return Reply::error(409, QStringLiteral("L'etichetta è già stata eliminata."));
            const QString reason = body.value(QStringLiteral("removal_reason")).toString();
            if (!isRemovalReason(reason))
                return badRequest(QStringLiteral("Motivo di eliminazione non valido."));
            const QString notes = body.value(QStringLiteral("notes")).toString();
            changes.insert(QStringLiteral("removal_reason"), reason);
            changes.insert(QStringLiteral("removal_notes"), notes);
            changes.insert(QStringLiteral("removed_at"), nowText(store));
            // With create_nc true, a non-conformity of level "media" is opened. Its description
            // reads "Etichetta eliminata (<reason>)", then ": <trimmed notes>" when there are
            // notes, then a full stop.
            if (body.value(QStringLiteral("create_nc")).toBool(false)) {
                QString description = QStringLiteral("Etichetta eliminata (%1)").arg(reason);
                if (!notes.trimmed().isEmpty())
                    description += QStringLiteral(": %1").arg(notes.trimmed());
                openNonConformita(store, *request.envId,
                                  QStringLiteral("Prodotto eliminato: %1").arg(label->value(QStringLiteral("name")).toString()),
                                  description + u'.', QStringLiteral("media"), by);
            }
        } else if (status == QLatin1String("consumed")) {
            changes.insert(QStringLiteral("consumed_at"), nowText(store));
        } else {
            // Undo clears consumed_at, removed_at and removal_reason; removal_notes keeps whatever
            // was stored.
            changes.insert(QStringLiteral("consumed_at"), QJsonValue::Null);
            changes.insert(QStringLiteral("removed_at"), QJsonValue::Null);
            changes.insert(QStringLiteral("removal_reason"), QJsonValue::Null);
        }
        store.table(kLabels).update(*id, changes);
        // Read back after the update so the reply shows the stored state.
        return Reply::ok({{QStringLiteral("ok"), true}, {QStringLiteral("label"), labelJson(*rowOf(store, kLabels, *request.envId, *id))}});
    });
}

// The four optional fields are always present in the output, as null when the row lacks them. This
// happens when a request left them out, because inserting an undefined value drops the key.
QJsonObject processJson(const QJsonObject &row)
{
    QJsonObject out = publicJson(row);
    for (const char *key : {"lotto", "expiry_item_id", "temp_iniziale", "note"})
        out.insert(QLatin1String(key), row.value(QLatin1String(key)).isUndefined() ? QJsonValue(QJsonValue::Null) : row.value(QLatin1String(key)));
    return out;
}

void registerProcessRoutes(DevServer &server)
{
    Store &store = server.store();
    const QString abbattimento = QStringLiteral("abbattimento");

    // The product is required. lotto and note must be strings when present, and temp_iniziale a
    // number. An expiry_item_id must name a stock row in this environment, but unlike labels it
    // need not be active.
    server.route(QStringLiteral("POST"), QStringLiteral("/haccp/processi/abbattimento"), DevServer::Access::Environment, [&store, abbattimento](Request &request) {
        const QJsonObject body = request.jsonObject();
        const QString product = body.value(QStringLiteral("prodotto")).toString().trimmed();
        if (product.isEmpty())
            return badRequest(QStringLiteral("Indica il prodotto."));
        const QJsonValue lot = body.value(QStringLiteral("lotto"));
        const QJsonValue note = body.value(QStringLiteral("note"));
        if (!(lot.isUndefined() || lot.isString()) || !(note.isUndefined() || note.isString()))
            return badRequest(QStringLiteral("Valore non valido."));
        const QJsonValue tempValue = body.value(QStringLiteral("temp_iniziale"));
        if (!tempValue.isUndefined() && !numberOf(tempValue))
            return badRequest(QStringLiteral("Temperatura non valida."));
        const QJsonValue itemValue = body.value(QStringLiteral("expiry_item_id"));
        if (!itemValue.isUndefined()) {
            const auto itemId = intOf(itemValue);
            if (!itemId || !rowOf(store, kItems, *request.envId, *itemId))
                return notFound(QStringLiteral("Prodotto non trovato."));
        }
        // The clock is read once, so fine_prevista is exactly kChillMinutes × 60 = 5400 seconds
        // after iniziato_at.
        const QDateTime now = store.now();
        const QJsonObject row = store.table(kProcessi).insert({
            {QStringLiteral("environment_id"), *request.envId},
            {QStringLiteral("tipo"), abbattimento},
            {QStringLiteral("prodotto"), product},
            {QStringLiteral("lotto"), lot},
            {QStringLiteral("expiry_item_id"), itemValue},
            {QStringLiteral("temp_iniziale"), tempValue},
            {QStringLiteral("note"), note},
            {QStringLiteral("stato"), QStringLiteral("in_corso")},
            {QStringLiteral("iniziato_at"), Store::instantText(now)},
            {QStringLiteral("fine_prevista"), Store::instantText(now.addSecs(kChillMinutes * 60))},
            {QStringLiteral("operator_name"), userName(store, request)},
        });
        return Reply::ok({{QStringLiteral("ok"), true}, {QStringLiteral("processo"), processJson(row)}});
    });

    // A cycle is within the profile when the core reached the target in the time allowed;
    // otherwise a non-conformity is opened.
    server.route(QStringLiteral("POST"), QStringLiteral("/haccp/processi/:id/concludi"), DevServer::Access::Environment, [&store](Request &request) {
        // Only a process still "in_corso" can be concluded; a second attempt answers 409.
        const auto id = pathId(request);
        const auto process = id ? rowOf(store, kProcessi, *request.envId, *id) : std::nullopt;
        if (!process)
            return notFound(QStringLiteral("Processo non trovato."));
        if (process->value(QStringLiteral("stato")).toString() != QLatin1String("in_corso"))
            return Reply::error(409, QStringLiteral("Il processo è già concluso."));
        const QJsonObject body = request.jsonObject();
        const QString destination = body.value(QStringLiteral("destinazione")).toString().trimmed();
        if (destination.isEmpty())
            return badRequest(QStringLiteral("Indica dove è andato il prodotto."));
        const QJsonValue tempValue = body.value(QStringLiteral("temp_finale"));
        const auto finalTemp = numberOf(tempValue);
        if (!tempValue.isUndefined() && !finalTemp)
            return badRequest(QStringLiteral("Temperatura non valida."));
        const auto started = instantOf(process->value(QStringLiteral("iniziato_at")));
        // Whole minutes from iniziato_at to now, truncated and clamped at 0; an unreadable start
        // gives 0. At 90 min 59 s the value is 90 and can still conform; at 91 min it cannot.
        const qint64 minutes = started ? std::max<qint64>(0, started->secsTo(store.now()) / 60) : 0;
        // A missing final temperature never conforms, whatever the time. Otherwise the cycle
        // conforms at ≤ 3.0 °C within 90 minutes.
        const bool conforme = finalTemp && *finalTemp <= kChillTarget && minutes <= kChillMinutes;
        const QString by = userName(store, request);
        QJsonObject changes{{QStringLiteral("stato"), QStringLiteral("concluso")},
                            {QStringLiteral("concluso_at"), nowText(store)},
                            {QStringLiteral("temp_finale"), tempValue.isUndefined() ? QJsonValue(QJsonValue::Null) : tempValue},
                            {QStringLiteral("destinazione"), destination},
                            {QStringLiteral("conforme"), conforme},
                            {QStringLiteral("durata"), minutes}};
        QJsonObject answer{{QStringLiteral("ok"), true}, {QStringLiteral("conforme"), conforme}, {QStringLiteral("durata"), minutes}};
        if (!conforme) {
            const QString product = process->value(QStringLiteral("prodotto")).toString();
            const QString reached = finalTemp ? QStringLiteral("%1 °C").arg(gradi(*finalTemp)) : QStringLiteral("non misurata");
            // Opened with level "alta". Its id is saved on the process and returned to the client.
            const qint64 nc = openNonConformita(
                store, *request.envId, QStringLiteral("Abbattimento non conforme: %1").arg(product),
                QStringLiteral("Temperatura al cuore %1 dopo %2 minuti (obiettivo %3 °C entro %4 minuti).")
                    .arg(reached)
                    .arg(minutes)
                    .arg(gradi(kChillTarget))
                    .arg(kChillMinutes),
                QStringLiteral("alta"), by);
            changes.insert(QStringLiteral("nc_id"), nc);
            answer.insert(QStringLiteral("nc_id"), nc);
        }
        // The update runs after the non-conformity is opened, so nc_id is saved together with the
        // other changes.
        store.table(kProcessi).update(*id, changes);
        return Reply::ok(answer);
    });

    // Only "abbattimento" is known; any other tipo answers 404. Running cycles come oldest first
    // by iniziato_at text. "profilo" returns the same thresholds the conclude route judges
    // against.
    server.route(QStringLiteral("GET"), QStringLiteral("/haccp/processi/:tipo"), DevServer::Access::Environment, [&store, abbattimento](Request &request) {
        const QString type = request.params.value(QStringLiteral("tipo"));
        if (type != abbattimento)
            return notFound(QStringLiteral("Processo sconosciuto."));
        QList<QJsonObject> running = rowsOf(store, kProcessi, *request.envId, [&type](const QJsonObject &p) {
            return p.value(QStringLiteral("tipo")).toString() == type && p.value(QStringLiteral("stato")).toString() == QLatin1String("in_corso");
        });
        sortBy(running, [](const QJsonObject &a, const QJsonObject &b) {
            return a.value(QStringLiteral("iniziato_at")).toString() < b.value(QStringLiteral("iniziato_at")).toString();
        });
        QJsonArray list;
        for (const QJsonObject &p : running)
            list.append(processJson(p));
        return Reply::ok({{QStringLiteral("ok"), true},
                          {QStringLiteral("in_corso"), list},
                          {QStringLiteral("profilo"), QJsonObject{{QStringLiteral("durata_minuti"), kChillMinutes},
                                                                  {QStringLiteral("temp_obiettivo"), kChillTarget}}}});
    });
}

} // namespace

// The only registration entry point of this file; it adds the label routes and then the process
// routes to the same server.
void registerLabelAndProcessRoutes(DevServer &server)
{
    registerLabelRoutes(server);
    registerProcessRoutes(server);
}

} // namespace devserver
