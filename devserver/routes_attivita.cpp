/*
 * Serves one environment's daily task list, two ways of marking tasks as not done, and the
 * dashboard summary. Each handler calls syncTasks before it reads or marks tasks, then reads rows
 * from the shared Store through rowsOf, tasksToday and tasksOverdue. Marking deletes nothing: the
 * task's status becomes non_fatta, with a reason, an optional note, the user's name and the
 * store's current time. Only tasks that are neither completed nor already non_fatta are touched,
 * so repeating a call marks nothing new. The dashboard puts today's tiles, a seven-day bar chart,
 * fourteen days of opened problems, closing times, cold-storage readings and stock near expiry
 * into one JSON object.
 */
#include "daily_records.h"
#include "dev_server.h"
#include "routes.h"

#include <QSet>

namespace devserver {

using namespace daily;

namespace {

// Reasons accepted by the non-fatte route; "altro" also needs a note of at least 3 characters
// there.
const QStringList kMotivi{QStringLiteral("chiuso"), QStringLiteral("dimenticata"), QStringLiteral("non_necessaria"),
                          QStringLiteral("altro")};
// Problems counted in the closing-time figures.
constexpr int kClosedWindowDays = 30;
// Length of the per-day problem series, oldest day first.
constexpr int kProblemDays = 14;
// Number of bars in the weekly chart, today included.
constexpr int kWeekDays = 7;
// Stock counts as expiring when its expiry date falls between today and this many days ahead, both
// ends included, so 8 calendar days in all.
constexpr int kExpiryDays = 7;

bool isDone(const QJsonObject &task)
{
    return task.value(QStringLiteral("status")).toString() == QLatin1String("completata");
}

// True for any status except the two final ones, a missing status included; this is what keeps
// marking from overwriting a completed or already marked task.
bool canBeMarked(const QJsonObject &task)
{
    const QString status = task.value(QStringLiteral("status")).toString();
    return status != QLatin1String("completata") && status != QLatin1String("non_fatta");
}

// All five fields are written in one update; segnata_at comes from the store's clock, not the
// system clock.
void markNotDone(Store &store, const QJsonObject &task, const QString &motivo, const QJsonValue &nota, const QString &by)
{
    store.table(kTasks).update(idOf(task), {
                                               {QStringLiteral("status"), QStringLiteral("non_fatta")},
                                               {QStringLiteral("motivo"), motivo},
                                               {QStringLiteral("nota"), nota},
                                               {QStringLiteral("segnata_da"), by},
                                               {QStringLiteral("segnata_at"), nowText(store)},
                                           });
}

// A missing, non-string or whitespace-only note becomes JSON null, so the stored note is either
// null or trimmed text.
QJsonValue notaOf(const QJsonObject &body)
{
    const QString nota = body.value(QStringLiteral("nota")).toString().trimmed();
    return nota.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(nota);
}

// Any status other than "chiuso" counts as open, a missing status included; non-conformities below
// use "chiusa" instead.
bool isOpenAlarm(const QJsonObject &a)
{
    return a.value(QStringLiteral("status")).toString() != QLatin1String("chiuso");
}

bool isOpenNc(const QJsonObject &n)
{
    return n.value(QStringLiteral("status")).toString() != QLatin1String("chiusa");
}

// The calendar day is taken in local time, so a row created just after local midnight counts on
// the new day; a row without a readable created_at counts on no day.
std::optional<QDate> createdDay(const QJsonObject &row)
{
    const auto at = instantOf(row.value(QStringLiteral("created_at")));
    if (!at)
        return std::nullopt;
    return at->toLocalTime().date();
}

// Builds the whole dashboard reply; the tiles and today's bar both come from the same list of
// today's tasks, so they always agree.
QJsonObject dashboard(Store &store, qint64 envId)
{
    syncTasks(store, envId);
    const QDate now = today(store);
    const QList<QJsonObject> oggi = tasksToday(store, envId);
    const QList<QJsonObject> ritardi = tasksOverdue(store, envId);
    const QList<QJsonObject> alarms = rowsOf(store, kAlarms, envId);
    const QList<QJsonObject> ncs = rowsOf(store, kNonConformita, envId);

    QJsonArray settimana;
    const QList<QJsonObject> tasks = rowsOf(store, kTasks, envId);
    // Walks from six days ago down to today, so the array is oldest first and its last entry is
    // today.
    for (int back = kWeekDays - 1; back >= 0; --back) {
        const QString day = dateText(now.addDays(-back));
        int total = 0;
        int done = 0;
        // Today's bar is the day's figure the tiles and the donut show: the tasks listed today,
        // weekly and monthly ones due earlier in their period included.
        if (back == 0) {
            settimana.append(QJsonObject{{QStringLiteral("giorno"), day},
                                         {QStringLiteral("fatte"), qint64(std::count_if(oggi.begin(), oggi.end(), isDone))},
                                         {QStringLiteral("totali"), qint64(oggi.size())}});
            continue;
        }
        // Past days count only tasks whose due_date text equals the day, so a weekly task shows
        // only on its due date.
        for (const QJsonObject &t : tasks) {
            if (t.value(QStringLiteral("due_date")).toString() != day)
                continue;
            ++total;
            done += isDone(t) ? 1 : 0;
        }
        settimana.append(QJsonObject{{QStringLiteral("giorno"), day}, {QStringLiteral("fatte"), done}, {QStringLiteral("totali"), total}});
    }

    QJsonArray perGiorno;
    // Fourteen entries, oldest first; each counts the alarms and non-conformities whose created_at
    // falls on that local day.
    for (int back = kProblemDays - 1; back >= 0; --back) {
        const QDate day = now.addDays(-back);
        auto openedOn = [&](const QList<QJsonObject> &rows) {
            return std::count_if(rows.begin(), rows.end(), [&](const QJsonObject &r) { return createdDay(r) == day; });
        };
        perGiorno.append(QJsonObject{{QStringLiteral("giorno"), dateText(day)},
                                     {QStringLiteral("allarmi"), qint64(openedOn(alarms))},
                                     {QStringLiteral("nc"), qint64(openedOn(ncs))}});
    }
    // Problems closed in the last 30 days and the hours each stayed open.
    int closed = 0;
    double hours = 0;
    // The window is measured from the closing time: a problem opened long ago but closed within
    // the last 30 days still counts.
    const QDateTime since = store.now().addDays(-kClosedWindowDays);
    auto countClosed = [&](const QList<QJsonObject> &rows, const QString &closedKey) {
        for (const QJsonObject &r : rows) {
            const auto opened = instantOf(r.value(QStringLiteral("created_at")));
            const auto shut = instantOf(r.value(closedKey));
            // Rows still open or with an unreadable time are skipped. Example: two problems closed
            // 2 and 4 hours after opening give chiusi 2 and ore_medie (2+4)/2 = 3.
            if (!opened || !shut || *shut < since)
                continue;
            ++closed;
            hours += double(opened->secsTo(*shut)) / 3600.0;
        }
    };
    countClosed(alarms, QStringLiteral("closed_at"));
    countClosed(ncs, QStringLiteral("resolved_at"));

    QJsonArray frigo;
    // Points lacking is_active count as active; only types fridge and freezer are kept.
    QList<QJsonObject> cold = rowsOf(store, kPoints, envId, [](const QJsonObject &p) {
        const QString type = p.value(QStringLiteral("type")).toString();
        return p.value(QStringLiteral("is_active")).toBool(true) && (type == QLatin1String("fridge") || type == QLatin1String("freezer"));
    });
    sortBy(cold, [](const QJsonObject &a, const QJsonObject &b) {
        // A missing sort_order sorts as 0.
        return intOf(a.value(QStringLiteral("sort_order"))).value_or(0) < intOf(b.value(QStringLiteral("sort_order"))).value_or(0);
    });
    for (const QJsonObject &p : cold) {
        std::optional<QJsonObject> last;
        std::optional<QDateTime> lastAt;
        // Picks the in-force reading with the latest log_time; with >= an equal time later in row
        // order wins, and readings without a readable time are ignored.
        for (const QJsonObject &r : rowsOf(store, kReadings, envId, [&](const QJsonObject &r) {
                 return inForce(r) && intOf(r.value(QStringLiteral("point_id"))) == idOf(p);
             })) {
            const auto at = instantOf(r.value(QStringLiteral("log_time")));
            if (at && (!lastAt || *at >= *lastAt)) {
                last = r;
                lastAt = at;
            }
        }
        // A point with no reading still appears, with temperature and quando set to null.
        frigo.append(QJsonObject{
            {QStringLiteral("id"), idOf(p)},
            {QStringLiteral("name"), p.value(QStringLiteral("name"))},
            {QStringLiteral("min_threshold"), p.value(QStringLiteral("min_threshold"))},
            {QStringLiteral("max_threshold"), p.value(QStringLiteral("max_threshold"))},
            {QStringLiteral("temperature"), last ? last->value(QStringLiteral("temperature")) : QJsonValue(QJsonValue::Null)},
            {QStringLiteral("quando"), last ? last->value(QStringLiteral("log_time")) : QJsonValue(QJsonValue::Null)},
        });
    }

    const qint64 expiring = rowsOf(store, kStock, envId, [&](const QJsonObject &item) {
                                const auto expiry = dateOf(item.value(QStringLiteral("expiry_date")));
                                // Items without a status count as active.
                                return item.value(QStringLiteral("status")).toString(QStringLiteral("active")) == QLatin1String("active")
                                    && expiry && *expiry >= now && *expiry <= now.addDays(kExpiryDays);
                            }).size();

    return {
        {QStringLiteral("ok"), true},
        {QStringLiteral("attivita"),
         QJsonObject{{QStringLiteral("totali"), qint64(oggi.size())},
                     {QStringLiteral("fatte"), qint64(std::count_if(oggi.begin(), oggi.end(), isDone))},
                     {QStringLiteral("ritardi"), qint64(ritardi.size())}}},
        {QStringLiteral("allarmi_aperti"), qint64(std::count_if(alarms.begin(), alarms.end(), isOpenAlarm))},
        {QStringLiteral("nc_aperte"), qint64(std::count_if(ncs.begin(), ncs.end(), isOpenNc))},
        {QStringLiteral("scadenze_vicine"), expiring},
        {QStringLiteral("settimana"), settimana},
        {QStringLiteral("problemi"),
         QJsonObject{{QStringLiteral("per_giorno"), perGiorno},
                     {QStringLiteral("chiusi"), closed},
                     {QStringLiteral("ore_medie"), closed > 0 ? hours / closed : 0.0}}},
        {QStringLiteral("frigo"), frigo},
    };
}

} // namespace

// Registers the task routes; every one requires an environment, which the handlers read through
// request.envId.
void registerAttivitaRoutes(DevServer &server)
{
    Store &store = server.store();

    server.route(QStringLiteral("GET"), QStringLiteral("/haccp/attivita"), DevServer::Access::Environment, [&store](Request &request) {
        syncTasks(store, *request.envId);
        QJsonArray oggi;
        for (const QJsonObject &t : tasksToday(store, *request.envId))
            oggi.append(t);
        QJsonArray ritardi;
        for (const QJsonObject &t : tasksOverdue(store, *request.envId))
            ritardi.append(t);
        return Reply::ok({{QStringLiteral("ok"), true}, {QStringLiteral("oggi"), oggi}, {QStringLiteral("ritardi"), ritardi}});
    });

    // The venue was closed that day: every task of the day not done leaves the overdue list.
    server.route(QStringLiteral("POST"), QStringLiteral("/haccp/attivita/giorno-chiuso"), DevServer::Access::Environment,
                 [&store](Request &request) {
                     const QJsonObject body = request.jsonObject();
                     const auto day = dateOf(body.value(QStringLiteral("data")));
                     // Besides parsing, the raw text must be exactly 10 characters long.
                     if (!day || body.value(QStringLiteral("data")).toString().size() != 10)
                         return badRequest(QStringLiteral("Data non valida."));
                     // Today is accepted; only later days are refused.
                     if (*day > today(store))
                         return badRequest(QStringLiteral("Non si può segnare un giorno che deve ancora venire."));
                     // Syncing first means the day's tasks exist as rows before they are filtered
                     // and marked.
                     syncTasks(store, *request.envId);
                     const QString dayText = dateText(*day);
                     const QString by = userName(store, request);
                     qint64 marked = 0;
                     // Every task due that day that can still be marked gets reason "chiuso" and
                     // the same note; segnate is how many were changed, 0 when all were already
                     // final.
                     for (const QJsonObject &task : rowsOf(store, kTasks, *request.envId, [&](const QJsonObject &t) {
                              return t.value(QStringLiteral("due_date")).toString() == dayText && canBeMarked(t);
                          })) {
                         markNotDone(store, task, QStringLiteral("chiuso"), notaOf(body), by);
                         ++marked;
                     }
                     return Reply::ok({{QStringLiteral("ok"), true}, {QStringLiteral("segnate"), marked}});
                 });

    server.route(QStringLiteral("POST"), QStringLiteral("/haccp/attivita/non-fatte"), DevServer::Access::Environment,
                 [&store](Request &request) {
                     const QJsonObject body = request.jsonObject();
                     const QJsonValue idsValue = body.value(QStringLiteral("ids"));
                     QSet<qint64> ids;
                     // Each id must be a JSON number that intOf accepts; the QSet drops
                     // duplicates, so [4, 4] marks task 4 once.
                     for (const QJsonValue &v : idsValue.toArray()) {
                         const auto id = intOf(v);
                         if (!v.isDouble() || !id)
                             return badRequest(QStringLiteral("Elenco delle attività non valido."));
                         ids.insert(*id);
                     }
                     // A missing or non-array "ids" reads as an empty list and gets the same
                     // refusal as an empty array.
                     if (!idsValue.isArray() || ids.isEmpty())
                         return badRequest(QStringLiteral("Scegli almeno un giorno."));
                     const QString motivo = body.value(QStringLiteral("motivo")).toString();
                     if (!kMotivi.contains(motivo))
                         return badRequest(QStringLiteral("Scegli il motivo."));
                     const QJsonValue nota = notaOf(body);
                     // The note is already trimmed, so "  ok " has length 2 and is refused with
                     // "altro".
                     if (motivo == QLatin1String("altro") && nota.toString().size() < 3)
                         return badRequest(QStringLiteral("Con «Altro» scrivi il motivo nella nota."));
                     syncTasks(store, *request.envId);
                     const QString by = userName(store, request);
                     qint64 marked = 0;
                     for (const qint64 id : ids) {
                         // Ids of other environments, missing tasks and tasks already final are
                         // skipped silently, so segnate can be lower than the number of ids sent.
                         const auto task = rowOf(store, kTasks, *request.envId, id);
                         if (!task || !canBeMarked(*task))
                             continue;
                         markNotDone(store, *task, motivo, nota, by);
                         ++marked;
                     }
                     return Reply::ok({{QStringLiteral("ok"), true}, {QStringLiteral("segnate"), marked}});
                 });

    server.route(QStringLiteral("GET"), QStringLiteral("/haccp/dashboard"), DevServer::Access::Environment,
                 [&store](Request &request) { return Reply::ok(dashboard(store, *request.envId)); });
}

} // namespace devserver
