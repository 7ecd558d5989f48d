/*
 * Serves the dev server's daily records. Rows are read through environment-scoped helpers, and
 * requests get role checks and fixed-format dates. Temperature points and checklist templates
 * share edit and delete routes, and readings and checklists share correction and history routes.
 * Corrections never overwrite. Each one inserts a new row and links it both ways through
 * supersedes_id and superseded_by_id, and inForce picks the current link. syncTasks keeps the
 * agenda's task rows in step with the active sources, their records and the closing days.
 * tasksToday and tasksOverdue then read those rows, through liveTasks and taskJson, without
 * writing.
 */
#include "daily_records.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <cmath>

namespace devserver::daily {

namespace {

const QString kId = QStringLiteral("id");
const QString kEnvironmentId = QStringLiteral("environment_id");
const QString kStatus = QStringLiteral("status");
// Task states as stored and sent. syncTasks writes done, started or to-do from the records, but
// never writes non_fatta itself: it only keeps it when a task already carries it.
const QString kDone = QStringLiteral("completata");
const QString kStarted = QStringLiteral("in_corso");
const QString kToDo = QStringLiteral("da_fare");
const QString kNotDone = QStringLiteral("non_fatta");
const QString kTemperature = QStringLiteral("temperature");
const QString kChecklist = QStringLiteral("checklist");

// How far back the agenda looks for occurrences never done.
constexpr int kAgendaDays = 30;

// A missing or non-boolean is_active counts as active, because toBool returns its default for any
// value that is not a boolean.
bool isActive(const QJsonObject &row)
{
    return row.value(QStringLiteral("is_active")).toBool(true);
}

// Picks the due day inside a period that periodOf began on a Monday or on the 1st. Weekly: due_day
// is clamped to 1..7 and defaults to 7, so due_day 3 gives Monday plus 2, a Wednesday. Monthly: it
// is clamped to the month's length and defaults to its last day, so due_day 31 in February 2026
// gives the 28th. Any other frequency is due on the period's single day.
QDate dueDateOf(const QString &frequency, const QJsonValue &dueDay, const QDate &first, const QDate &last)
{
    const auto day = intOf(dueDay);
    if (frequency == QLatin1String("weekly"))
        return first.addDays(std::clamp<qint64>(day.value_or(7), 1, 7) - 1);
    if (frequency == QLatin1String("monthly"))
        return QDate(first.year(), first.month(), int(std::clamp<qint64>(day.value_or(last.day()), 1, last.day())));
    return first;
}

// A temperature point or checklist template row, tagged with its type so the agenda can treat both
// alike. idKey names the column that tasks and records use to point back at it.
struct Source {
    QString type; // kTemperature or kChecklist
    QJsonObject row;

    [[nodiscard]] QString idKey() const { return type == kTemperature ? QStringLiteral("point_id") : QStringLiteral("template_id"); }
    [[nodiscard]] QString title() const
    {
        return row.value(type == kTemperature ? QStringLiteral("name") : QStringLiteral("title")).toString();
    }
};

// Gives one key per source and due date, for example temperature:5:2025-03-05. syncTasks matches
// stored tasks to freshly computed occurrences with it, so an occurrence is never inserted twice.
QString taskKey(const QString &type, qint64 sourceId, const QString &dueDate)
{
    return type + u':' + QString::number(sourceId) + u':' + dueDate;
}

// Only the first ten characters of log_date are read. A row whose log_date is missing or not a
// date never counts for any period.
bool inPeriod(const QJsonObject &row, const QDate &first, const QDate &last)
{
    const auto day = dateOf(row.value(QStringLiteral("log_date")));
    return day && *day >= first && *day <= last;
}

// A temperature point is done once any in-force reading of it falls in the period, and to do
// otherwise. A checklist with no in-force log in the period is to do; it is done if any of its
// logs has status complete, and started otherwise. Superseded versions are skipped, so a
// correction replaces what it corrects.
QString stateOf(Store &store, qint64 envId, const Source &source, const QDate &first, const QDate &last)
{
    const qint64 sourceId = idOf(source.row);
    if (source.type == kTemperature) {
        const bool read = !rowsOf(store, kReadings, envId, [&](const QJsonObject &r) {
                               return inForce(r) && intOf(r.value(QStringLiteral("point_id"))) == sourceId
                                   && inPeriod(r, first, last);
                           }).isEmpty();
        return read ? kDone : kToDo;
    }
    const auto logs = rowsOf(store, kChecklists, envId, [&](const QJsonObject &r) {
        return inForce(r) && intOf(r.value(QStringLiteral("template_id"))) == sourceId && inPeriod(r, first, last);
    });
    if (logs.isEmpty())
        return kToDo;
    const bool complete = std::any_of(logs.begin(), logs.end(), [](const QJsonObject &r) {
        return r.value(kStatus).toString() == QLatin1String("complete");
    });
    return complete ? kDone : kStarted;
}

// Points come before templates; archived ones (is_active false) are left out.
QList<Source> activeSources(Store &store, qint64 envId)
{
    QList<Source> sources;
    for (const QJsonObject &p : rowsOf(store, kPoints, envId, isActive))
        sources.append({kTemperature, p});
    for (const QJsonObject &t : rowsOf(store, kTemplates, envId, isActive))
        sources.append({kChecklist, t});
    return sources;
}

// Tasks whose point or template is still in use.
QList<QJsonObject> liveTasks(Store &store, qint64 envId)
{
    // Built from the same type:id pairs as activeSources. A task whose source was archived or
    // deleted drops out, and a task with no readable source id is looked up under 0.
    QSet<QString> live;
    for (const Source &s : activeSources(store, envId))
        live.insert(s.type + u':' + QString::number(idOf(s.row)));
    return rowsOf(store, kTasks, envId, [&](const QJsonObject &task) {
        const QString type = task.value(QStringLiteral("source_type")).toString();
        const QString key = type == kTemperature ? QStringLiteral("point_id") : QStringLiteral("template_id");
        return live.contains(type + u':' + QString::number(intOf(task.value(key)).value_or(0)));
    });
}

QString titleOf(const QJsonObject &task)
{
    return task.value(QStringLiteral("title_snapshot")).toString();
}

} // namespace

// ---- rows ----

qint64 idOf(const QJsonObject &row)
{
    // Returns 0 when the id is missing or unreadable.
    return intOf(row.value(kId)).value_or(0);
}

// Numbers count only when they are whole and below 9e15 in magnitude, where a double still holds
// every integer exactly: 3.0 gives 3, while 3.5 and infinity give nothing. Strings are trimmed
// first, so " 12 " gives 12. Booleans, null, arrays and objects give nothing.
std::optional<qint64> intOf(const QJsonValue &value)
{
    if (value.isDouble()) {
        const double d = value.toDouble();
        if (std::isfinite(d) && d == std::trunc(d) && std::abs(d) < 9.0e15)
            return qint64(d);
        return std::nullopt;
    }
    if (value.isString()) {
        bool ok = false;
        const qint64 n = value.toString().trimmed().toLongLong(&ok);
        if (ok)
            return n;
    }
    return std::nullopt;
}

// A row with no readable environment_id never matches, since an empty optional is unequal to any
// id. A null keep keeps every row of the environment.
QList<QJsonObject> rowsOf(Store &store, const QString &table, qint64 envId, const Keep &keep)
{
    return store.table(table).rows([&](const QJsonObject &row) {
        return intOf(row.value(kEnvironmentId)) == envId && (!keep || keep(row));
    });
}

// A row of another environment is reported just like a missing one, so one environment cannot
// reach another's ids.
std::optional<QJsonObject> rowOf(Store &store, const QString &table, qint64 envId, qint64 id)
{
    const auto row = store.table(table).find(id);
    if (!row || intOf(row->value(kEnvironmentId)) != envId)
        return std::nullopt;
    return row;
}

// Zero, negative and non-numeric ids all come back empty, which callers answer as not found.
std::optional<qint64> pathId(const Request &request)
{
    bool ok = false;
    const qint64 id = request.params.value(QStringLiteral("id")).toLongLong(&ok);
    if (!ok || id <= 0)
        return std::nullopt;
    return id;
}

// environment_id is removed from every row before it is sent out.
QJsonObject publicJson(QJsonObject row)
{
    row.remove(kEnvironmentId);
    return row;
}

QJsonArray publicList(const QList<QJsonObject> &rows)
{
    QJsonArray list;
    for (const QJsonObject &row : rows)
        list.append(publicJson(row));
    return list;
}

// A row is the current version until superseded_by_id holds a value. Missing and null both mean
// current, and fileCorrection writes an explicit null on each new version.
bool inForce(const QJsonObject &row)
{
    const QJsonValue by = row.value(QStringLiteral("superseded_by_id"));
    return by.isUndefined() || by.isNull();
}

// The sort is stable, so rows that compare equal keep the store's order.
void sortBy(QList<QJsonObject> &rows, const std::function<bool(const QJsonObject &, const QJsonObject &)> &before)
{
    std::stable_sort(rows.begin(), rows.end(), before);
}

// ---- who asks ----

QString userName(Store &store, const Request &request)
{
    // An anonymous request, or one for an unknown user, gets an empty name.
    const UserRecord *user = request.userId ? store.user(*request.userId) : nullptr;
    return user ? user->name : QString();
}

// An empty result lets the caller go on. A request with no user, or with a role other than
// manager, gets a 403 reply unless the user is a super admin.
std::optional<Reply> managerOnly(Store &store, const Request &request)
{
    const UserRecord *user = request.userId ? store.user(*request.userId) : nullptr;
    if (user && (user->role == QLatin1String("manager") || user->isSuperAdmin()))
        return std::nullopt;
    return Reply::error(403, QStringLiteral("Operazione riservata al titolare."));
}

Reply notFound(const QString &text)
{
    return Reply::error(404, text);
}

Reply badRequest(const QString &text)
{
    return Reply::error(400, text);
}

// ---- time ----

QDate today(const Store &store)
{
    // The store's clock is used, not the system's, so a test that sets the time also moves the
    // agenda.
    return store.now().date();
}

QString dateText(const QDate &date)
{
    return date.toString(QStringLiteral("yyyy-MM-dd"));
}

std::optional<QDate> dateOf(const QJsonValue &value)
{
    if (!value.isString())
        return std::nullopt;
    // Both a plain date and a full timestamp read as their calendar date, because only the leading
    // yyyy-MM-dd is parsed.
    const QDate date = QDate::fromString(value.toString().left(10), QStringLiteral("yyyy-MM-dd"));
    if (!date.isValid())
        return std::nullopt;
    return date;
}

std::optional<QDateTime> instantOf(const QJsonValue &value)
{
    if (!value.isString())
        return std::nullopt;
    const QDateTime instant = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
    if (!instant.isValid())
        return std::nullopt;
    return instant;
}

QString nowText(const Store &store)
{
    return Store::instantText(store.now());
}

// ---- values ----

bool outOfLimits(double value, const QJsonValue &min, const QJsonValue &max)
{
    // A bound that is not a number, such as null or a missing value, is not checked. A value equal
    // to a bound is within limits.
    return (min.isDouble() && value < min.toDouble()) || (max.isDouble() && value > max.toDouble());
}

QString gradi(double value)
{
    QString text = QString::number(value, 'f', 1);
    if (text.endsWith(QLatin1String(".0")))
        text.chop(2);
    return text.replace(u'.', u',');
}

// Three outcomes. A JSON null means no due time (missing, null or blank input). The trimmed text
// is returned for a valid HH:MM from 00:00 to 23:59. An empty optional means invalid input: a
// non-string, or text such as 7:30 that lacks a two-digit hour.
std::optional<QJsonValue> dueTimeOf(const QJsonValue &value)
{
    if (value.isUndefined() || value.isNull())
        return QJsonValue(QJsonValue::Null);
    if (!value.isString())
        return std::nullopt;
    const QString text = value.toString().trimmed();
    if (text.isEmpty())
        return QJsonValue(QJsonValue::Null);
    static const QRegularExpression hhmm(QStringLiteral("^([01]\\d|2[0-3]):[0-5]\\d$"));
    if (!hhmm.match(text).hasMatch())
        return std::nullopt;
    return QJsonValue(text);
}

// ---- corrected records ----

QList<QJsonObject> versionsOf(Store &store, const QString &table, qint64 envId, const QJsonObject &row)
{
    // Back to the first version, then forward along the corrections.
    QJsonObject first = row;
    // Both walks stop after 1000 steps, so a chain whose links loop cannot run forever. A link to
    // a row that is missing, or in another environment, ends the walk.
    for (int guard = 0; guard < 1000; ++guard) {
        const auto previous = intOf(first.value(QStringLiteral("supersedes_id")));
        const auto found = previous ? rowOf(store, table, envId, *previous) : std::nullopt;
        if (!found)
            break;
        first = *found;
    }
    // The list runs from the first version to the latest, whichever version the caller started
    // from.
    QList<QJsonObject> versions{first};
    for (int guard = 0; guard < 1000; ++guard) {
        const auto next = intOf(versions.last().value(QStringLiteral("superseded_by_id")));
        const auto found = next ? rowOf(store, table, envId, *next) : std::nullopt;
        if (!found)
            break;
        versions.append(*found);
    }
    return versions;
}

// The new version is the old row without its id, with the changes on top, linked back to the old
// row and stamped with the reason, time and name. It is inserted before the old row is updated
// because the back link needs the id the store assigns on insert. The old row stays, with only
// superseded_by_id set.
QJsonObject fileCorrection(Store &store, const QString &table, const QJsonObject &row, const QJsonObject &changes,
                           const QString &reason, const QString &by)
{
    QJsonObject next = row;
    next.remove(kId);
    for (auto it = changes.begin(); it != changes.end(); ++it)
        next.insert(it.key(), it.value());
    next.insert(QStringLiteral("supersedes_id"), idOf(row));
    next.insert(QStringLiteral("superseded_by_id"), QJsonValue::Null);
    next.insert(QStringLiteral("rectification_reason"), reason);
    next.insert(QStringLiteral("rectified_at"), nowText(store));
    next.insert(QStringLiteral("rectified_by_name"), by);
    next = store.table(table).insert(next);
    store.table(table).update(idOf(row), {{QStringLiteral("superseded_by_id"), idOf(next)}});
    return next;
}

// ---- routes shared by points and templates, readings and checklists ----

void registerSourceEdits(DevServer &server, const QString &base, const SourceKind &kind)
{
    Store &store = server.store();

    // A body carrying kind.fullSaveKey is a full save, validated by kind.readFields. Otherwise a
    // boolean is_active alone archives or restores the source, and anything else is rejected with
    // 400. The reply carries the row as stored after the update.
    server.route(QStringLiteral("PUT"), base + QStringLiteral("/:id"), DevServer::Access::Environment, [&store, kind](Request &request) {
        if (auto refused = managerOnly(store, request))
            return *refused;
        const auto id = pathId(request);
        if (!id || !rowOf(store, kind.table, *request.envId, *id))
            return notFound(kind.notFoundText);
        const QJsonObject body = request.jsonObject();
        QJsonObject fields;
        if (body.contains(kind.fullSaveKey)) {
            if (auto invalid = kind.readFields(body, fields))
                return *invalid;
        } else if (body.value(QStringLiteral("is_active")).isBool()) {
            fields.insert(QStringLiteral("is_active"), body.value(QStringLiteral("is_active")));
        } else {
            return badRequest(QStringLiteral("Niente da salvare."));
        }
        store.table(kind.table).update(*id, fields);
        return Reply::ok({{QStringLiteral("ok"), true}, {kind.replyKey, publicJson(*store.table(kind.table).find(*id))}});
    });

    // Nothing recorded is deleted: one with records is archived instead.
    server.route(QStringLiteral("DELETE"), base + QStringLiteral("/:id"), DevServer::Access::Environment, [&store, kind](Request &request) {
        if (auto refused = managerOnly(store, request))
            return *refused;
        const auto id = pathId(request);
        if (!id || !rowOf(store, kind.table, *request.envId, *id))
            return notFound(kind.notFoundText);
        // Matches on kind.idKey. The same test picks both the source's records and its agenda
        // tasks, so idKey must name the column both use.
        const auto refersToIt = [&](const QJsonObject &row) { return intOf(row.value(kind.idKey)) == *id; };
        if (!rowsOf(store, kind.records, *request.envId, refersToIt).isEmpty()) {
            store.table(kind.table).update(*id, {{QStringLiteral("is_active"), false}});
            return Reply::ok({{QStringLiteral("ok"), true},
                              {QStringLiteral("archiviato"), true},
                              {QStringLiteral("message"), kind.archivedText}});
        }
        // Deleted only when no record refers to it; its agenda tasks go with it.
        store.table(kind.table).remove(*id);
        for (const QJsonObject &task : rowsOf(store, kTasks, *request.envId, refersToIt))
            store.table(kTasks).remove(idOf(task));
        return Reply::ok({{QStringLiteral("ok"), true}, {QStringLiteral("archiviato"), false}});
    });
}

void registerCorrectionRoutes(DevServer &server, const QString &base, const RecordKind &kind)
{
    Store &store = server.store();

    // A correction files a new version; the old one stays.
    server.route(QStringLiteral("POST"), base + QStringLiteral("/:id/rectify"), DevServer::Access::Environment,
                 [&store, kind](Request &request) {
                     // Only the current version can be corrected; an older one gets 409.
                     // Corrections therefore always extend the chain from its end.
                     if (auto refused = managerOnly(store, request))
                         return *refused;
                     const auto id = pathId(request);
                     const auto row = id ? rowOf(store, kind.table, *request.envId, *id) : std::nullopt;
                     if (!row)
                         return notFound(kind.notFoundText);
                     if (!inForce(*row))
                         return Reply::error(409, kind.supersededText);
                     const QJsonObject body = request.jsonObject();
                     QJsonObject changes;
                     // kind.readChanges decides which fields may change and may refuse the body,
                     // before the reason is checked.
                     if (auto invalid = kind.readChanges(store, *row, body, changes))
                         return *invalid;
                     const QString reason = body.value(QStringLiteral("reason")).toString().trimmed();
                     // The reason must keep at least 3 characters after trimming.
                     if (reason.size() < 3)
                         return badRequest(QStringLiteral("Il motivo è obbligatorio."));
                     const QJsonObject next = fileCorrection(store, kind.table, *row, changes, reason, userName(store, request));
                     return Reply::ok({{QStringLiteral("ok"), true}, {QStringLiteral("log"), publicJson(next)}});
                 });

    // Any version's id returns the whole chain, oldest first.
    server.route(QStringLiteral("GET"), base + QStringLiteral("/:id/storia"), DevServer::Access::Environment,
                 [&store, kind](Request &request) {
                     const auto id = pathId(request);
                     const auto row = id ? rowOf(store, kind.table, *request.envId, *id) : std::nullopt;
                     if (!row)
                         return notFound(kind.notFoundText);
                     return Reply::ok({{QStringLiteral("ok"), true},
                                       {QStringLiteral("versioni"), publicList(versionsOf(store, kind.table, *request.envId, *row))}});
                 });
}

// ---- agenda ----

std::pair<QDate, QDate> periodOf(const QString &frequency, const QDate &day)
{
    // Weeks run Monday to Sunday, as Qt's dayOfWeek counts Monday as 1. Wednesday 5 March 2025
    // gives 3–9 March 2025. Months run from the 1st to the last day, for example 1–28 February
    // 2026. Any other frequency gives a period of one day.
    if (frequency == QLatin1String("weekly")) {
        const QDate monday = day.addDays(1 - day.dayOfWeek());
        return {monday, monday.addDays(6)};
    }
    if (frequency == QLatin1String("monthly")) {
        const QDate first(day.year(), day.month(), 1);
        return {first, first.addMonths(1).addDays(-1)};
    }
    return {day, day};
}

QList<int> closedWeekdays(Store &store, qint64 envId)
{
    QList<int> days;
    for (const QJsonObject &row : rowsOf(store, kClosingDays, envId)) {
        for (const QJsonValue &day : row.value(QStringLiteral("giorni")).toArray()) {
            if (const auto d = intOf(day); d && *d >= 1 && *d <= 7)
                days.append(int(*d));
        }
    }
    return days;
}

// First removes stored tasks that fall on a closed weekday and indexes the rest by taskKey. Then
// it walks each active source's periods up to today, updating matching tasks and inserting missing
// ones. Tasks whose occurrence is no longer generated are left as they are.
void syncTasks(Store &store, qint64 envId)
{
    const QDate now = today(store);
    const QList<int> closed = closedWeekdays(store, envId);
    // A daily task of a closed weekday is no task: gone unless it was done or marked not done.
    const auto dropped = [&closed](const QJsonObject &task, const QString &state) {
        const auto due = dateOf(task.value(QStringLiteral("due_date")));
        // A task is daily when its period starts and ends on the same day.
        const bool daily = task.value(QStringLiteral("period_start")) == task.value(QStringLiteral("period_end"));
        return daily && due && closed.contains(due->dayOfWeek()) && state != kDone && task.value(kStatus).toString() != kNotDone;
    };
    Table &tasks = store.table(kTasks);
    QHash<QString, QJsonObject> existing;
    for (const QJsonObject &task : rowsOf(store, kTasks, envId)) {
        // Also the days before the agenda's window, when the closing days were set later.
        if (dropped(task, task.value(kStatus).toString())) {
            tasks.remove(idOf(task));
            continue;
        }
        const QString type = task.value(QStringLiteral("source_type")).toString();
        const QString key = type == kTemperature ? QStringLiteral("point_id") : QStringLiteral("template_id");
        existing.insert(taskKey(type, intOf(task.value(key)).value_or(0), task.value(QStringLiteral("due_date")).toString()), task);
    }

    for (const Source &source : activeSources(store, envId)) {
        const QString frequency = source.row.value(QStringLiteral("frequency")).toString();
        const auto createdAt = instantOf(source.row.value(QStringLiteral("created_at")));
        // A source with no readable created_at is treated as created today, so it gets only the
        // current period.
        const QDate created = createdAt ? createdAt->toLocalTime().date() : now;
        // The walk starts at the later of the creation date and 30 days back, so a source made
        // yesterday gets no older tasks.
        auto period = periodOf(frequency, std::max(created, now.addDays(-kAgendaDays)));
        while (period.first <= now) {
            const QDate due = dueDateOf(frequency, source.row.value(QStringLiteral("due_day")), period.first, period.second);
            // Skips a due day before creation: a weekly source made on Thursday with due_day 2
            // gets no task for that week's Tuesday.
            if (due >= created) {
                const QString dueText = dateText(due);
                const QString key = taskKey(source.type, idOf(source.row), dueText);
                const QString state = stateOf(store, envId, source, period.first, period.second);
                // A period is current while it has not ended; those tasks also refresh their time
                // and title below.
                const bool current = period.second >= now;
                const QJsonObject occurrence{{QStringLiteral("due_date"), dueText},
                                             {QStringLiteral("period_start"), dateText(period.first)},
                                             {QStringLiteral("period_end"), dateText(period.second)}};
                // The drop test is repeated with the fresh state, because a task kept earlier only
                // for its stored status may no longer qualify.
                if (const auto it = existing.constFind(key); it != existing.constEnd() && dropped(*it, state)) {
                    tasks.remove(idOf(*it));
                } else if (it != existing.constEnd()) {
                    QJsonObject changes;
                    // A task marked non_fatta keeps that status whatever the records now say.
                    if (it->value(kStatus).toString() != kNotDone)
                        changes.insert(kStatus, state);
                    if (current) {
                        // A task still open follows the point's or template's current setup.
                        changes.insert(QStringLiteral("due_time"), source.row.value(QStringLiteral("due_time")));
                        changes.insert(QStringLiteral("title_snapshot"), source.title());
                        if (source.type == kChecklist)
                            changes.insert(QStringLiteral("template_title"), source.title());
                    }
                    // A past task gets only its status refreshed, keeping the time and title it
                    // had.
                    tasks.update(idOf(*it), changes);
                } else if (!dropped(occurrence, state)) {
                    QJsonObject task{
                        {kEnvironmentId, envId},
                        {QStringLiteral("source_type"), source.type},
                        {source.idKey(), idOf(source.row)},
                        {QStringLiteral("due_date"), dueText},
                        {QStringLiteral("period_start"), dateText(period.first)},
                        {QStringLiteral("period_end"), dateText(period.second)},
                        {QStringLiteral("due_time"), source.row.value(QStringLiteral("due_time"))},
                        {QStringLiteral("title_snapshot"), source.title()},
                        {kStatus, state},
                    };
                    if (source.type == kChecklist)
                        task.insert(QStringLiteral("template_title"), source.title());
                    tasks.insert(task);
                }
            }
            // The next period starts the day after this one ends, so periods never overlap or skip
            // a day.
            period = periodOf(frequency, period.second.addDays(1));
        }
    }
}

// Lists tasks whose period contains today, sorted by due time, then by title. A task with no due
// time sorts last, because toString gives its 99:99 default for null.
QList<QJsonObject> tasksToday(Store &store, qint64 envId)
{
    const QDate now = today(store);
    QList<QJsonObject> out;
    for (const QJsonObject &task : liveTasks(store, envId)) {
        const auto due = dateOf(task.value(QStringLiteral("due_date")));
        const auto first = dateOf(task.value(QStringLiteral("period_start")));
        const auto last = dateOf(task.value(QStringLiteral("period_end")));
        // Tasks with a missing or unreadable date are skipped, and so are tasks whose period does
        // not contain today.
        if (!due || !first || !last || now < *first || now > *last)
            continue;
        const QString state = task.value(kStatus).toString();
        // A weekly or monthly task shows from its due day on, or earlier once someone has started it.
        if (now >= *due || state == kDone || state == kStarted)
            out.append(taskJson(task));
    }
    sortBy(out, [](const QJsonObject &a, const QJsonObject &b) {
        const QString ta = a.value(QStringLiteral("due_time")).toString(QStringLiteral("99:99"));
        const QString tb = b.value(QStringLiteral("due_time")).toString(QStringLiteral("99:99"));
        return ta != tb ? ta < tb : titleOf(a) < titleOf(b);
    });
    return out;
}

// Lists tasks whose period ended before today and that are neither done nor marked non_fatta,
// oldest due date first, then by title.
QList<QJsonObject> tasksOverdue(Store &store, qint64 envId)
{
    const QDate now = today(store);
    QList<QJsonObject> out;
    for (const QJsonObject &task : liveTasks(store, envId)) {
        const auto last = dateOf(task.value(QStringLiteral("period_end")));
        const QString state = task.value(kStatus).toString();
        if (last && *last < now && state != kDone && state != kNotDone)
            out.append(taskJson(task));
    }
    sortBy(out, [](const QJsonObject &a, const QJsonObject &b) {
        const QString da = a.value(QStringLiteral("due_date")).toString();
        const QString db = b.value(QStringLiteral("due_date")).toString();
        return da != db ? da < db : titleOf(a) < titleOf(b);
    });
    return out;
}

// Every task sent out carries due_time, as null when the row has none.
QJsonObject taskJson(const QJsonObject &row)
{
    QJsonObject task = publicJson(row);
    if (!task.contains(QStringLiteral("due_time")))
        task.insert(QStringLiteral("due_time"), QJsonValue::Null);
    return task;
}

} // namespace devserver::daily
