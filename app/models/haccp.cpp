/*
 * Reads the HACCP records from server JSON: temperature points and readings, checklist templates
 * and their daily logs, and non-conformities. Checklists take their items and photos under either
 * of two keys, through itemsOf and photosOf. Temperature readings use a per-thread key table, so
 * each reading's fields are found in one pass. timeOfDayOf turns a stored log time into a clock
 * time. vociDaRiprendere merges a template's items with a previous log's items, matching them by
 * trimmed, lower-case description.
 */
#include "models/haccp.h"

#include "models/json_read.h"

#include <QJsonArray>
#include <cmath>

namespace haccp {

namespace {

// "H:MM", "HH:MM", "HH:MM:SS", optionally with a fraction of a second.
bool isTimeOfDay(QStringView s)
{
    auto digit = [&](qsizetype i) { return i < s.size() && s[i].unicode() >= '0' && s[i].unicode() <= '9'; };
    qsizetype i = 0;
    if (!digit(i))
        return false;
    // One or two hour digits: "9:05" moves i to 1, "09:05" moves it to 2.
    i += digit(i + 1) ? 2 : 1;
    // Up to two ":MM" groups, each needing two digits. The loop stops early at the end of the
    // text, so "09" alone leaves i at 2.
    for (int group = 0; group < 2 && i < s.size(); ++group) {
        if (s[i] != u':' || !digit(i + 1) || !digit(i + 2))
            return false;
        i += 3;
    }
    // A fraction needs at least one digit after the point or comma. For "12:30:15.250", i goes 2,
    // 5, 8, then 10, and the digit loop ends at 12.
    if (i < s.size() && (s[i] == u'.' || s[i] == u',') && digit(i + 1)) {
        i += 2;
        while (digit(i))
            ++i;
    }
    // The length test rejects a bare hour such as "9" or "12", which passes every step above.
    return i == s.size() && s.size() >= 4;
}

QList<ChecklistItem> itemsOf(const QJsonObject &json)
{
    // A copy: presentKey answers one of its arguments, temporaries gone after this statement.
    const QString key = json::presentKey(json, QStringLiteral("items_json"), QStringLiteral("items"));
    const QJsonArray a = json::list(json, key, true);
    QList<ChecklistItem> items;
    items.reserve(a.size());
    for (qsizetype i = 0; i < a.size(); ++i)
        items.append(ChecklistItem::fromJson(json::objectAt(a, i, key)));
    return items;
}

QStringList photosOf(const QJsonObject &json)
{
    return json::textFormList(
        json, json::presentKey(json, QStringLiteral("photo_urls_json"), QStringLiteral("photo_urls")), true);
}

// Folds an empty text into absence, so an empty due time or photo URL reads the same as a missing
// one.
std::optional<QString> nonEmpty(std::optional<QString> s)
{
    if (s && s->isEmpty())
        return std::nullopt;
    return s;
}

// Items match ignoring case and surrounding spaces: " Latte " and "latte" share the key "latte".
QString matchKey(const QString &description)
{
    return description.trimmed().toLower();
}

} // namespace

TemperaturePoint TemperaturePoint::fromJson(const QJsonObject &json)
{
    TemperaturePoint p;
    p.id = json::integerOrZero(json, QStringLiteral("id"));
    p.name = json::text(json, QStringLiteral("name"));
    p.type = json::text(json, QStringLiteral("type"), QStringLiteral("fridge"));
    p.minThreshold = json::decimal(json, QStringLiteral("min_threshold"));
    p.maxThreshold = json::decimal(json, QStringLiteral("max_threshold"));
    p.isActive = json::boolean(json, QStringLiteral("is_active"), true);
    p.sortOrder = json::integer(json, QStringLiteral("sort_order")).value_or(0);
    p.frequency = json::text(json, QStringLiteral("frequency"), QStringLiteral("daily"));
    // An empty due time is dropped as absent; a missing due day stays an empty optional.
    p.dueTime = nonEmpty(json::textOpt(json, QStringLiteral("due_time")));
    p.dueDay = json::integer(json, QStringLiteral("due_day"));
    p.haSonda = json::trueOnly(json, QStringLiteral("ha_sonda"));
    return p;
}

TemperatureLog TemperatureLog::fromJson(const QJsonObject &json)
{
    // Answers hold thousands of readings: their fields are found in one pass.
    enum { PointId, LogTime, Temperature, InRange, LogDate };
    // The first enum indexes the first key list and the second enum the second. Their values
    // overlap, so each enum is only used with its own list: f[] for fields, checkText for texts.
    enum { Notes, OperatorName, PhotoUrl, PointName, PointType };
    // Being static thread_local, the table is built once per thread and reused for every reading.
    static thread_local json::Keys keys(
        {QLatin1StringView("point_id"), QLatin1StringView("log_time"), QLatin1StringView("temperature"),
         QLatin1StringView("in_range"), QLatin1StringView("log_date")},
        {QLatin1StringView("notes"), QLatin1StringView("operator_name"), QLatin1StringView("photo_url"),
         QLatin1StringView("point_name"), QLatin1StringView("point_type")});
    const auto f = keys.find(json);
    TemperatureLog l;
    l.pointId = f[PointId].integerOrZero();
    l.logTime = f[LogTime].textOpt();
    // A temperature the reader cannot give becomes 0.
    l.temperature = f[Temperature].decimal().value_or(0);
    l.inRange = f[InRange].boolean(true);
    // Not kept, but a reading whose day or texts have the wrong kind is unreadable.
    (void)f[LogDate].requiredCalendarDate();
    for (const int text : {Notes, OperatorName, PhotoUrl, PointName, PointType})
        f.checkText(text);
    return l;
}

// A plain time of day comes back as given, a longer timestamp becomes local "HH:mm:ss", and
// anything else is returned unchanged.
std::optional<QString> TemperatureLog::timeOfDayOf(const std::optional<QString> &logTime)
{
    if (!logTime)
        return std::nullopt;
    const QStringView trimmed = QStringView(*logTime).trimmed();
    // The untrimmed original is returned, so " 08:30 " keeps its spaces.
    if (isTimeOfDay(trimmed))
        return logTime;
    // A bare date has no time of day to offer.
    if (trimmed.size() > 10) {
        if (const auto dt = json::parseIso(*logTime))
            return dt->toLocalTime().time().toString(QStringLiteral("HH:mm:ss"));
    }
    return logTime;
}

ChecklistItem ChecklistItem::fromJson(const QJsonObject &json)
{
    ChecklistItem item;
    item.description = json::text(json, QStringLiteral("description"));
    item.required = json::boolean(json, QStringLiteral("required"), false);
    item.checked = json::boolean(json, QStringLiteral("checked"), false);
    item.photoUrl = nonEmpty(json::textOpt(json, QStringLiteral("photo_url")));
    return item;
}

QJsonObject ChecklistItem::toJson() const
{
    QJsonObject o{
        {QStringLiteral("description"), description},
        {QStringLiteral("required"), required},
        {QStringLiteral("checked"), checked},
    };
    // photo_url is written only when set, so an item without a photo is sent with no such key at
    // all.
    if (photoUrl)
        o.insert(QStringLiteral("photo_url"), *photoUrl);
    return o;
}

ChecklistTemplate ChecklistTemplate::fromJson(const QJsonObject &json)
{
    ChecklistTemplate t;
    t.id = json::integerOrZero(json, QStringLiteral("id"));
    t.title = json::text(json, QStringLiteral("title"));
    t.frequency = json::text(json, QStringLiteral("frequency"), QStringLiteral("daily"));
    t.items = itemsOf(json);
    // Not passed through nonEmpty, unlike a temperature point's due time, so whatever textOpt
    // gives is kept, an empty text included.
    t.dueTime = json::textOpt(json, QStringLiteral("due_time"));
    t.dueDay = json::integer(json, QStringLiteral("due_day"));
    t.isActive = json::boolean(json, QStringLiteral("is_active"), true);
    return t;
}

ChecklistLog ChecklistLog::fromJson(const QJsonObject &json)
{
    ChecklistLog l;
    l.templateId = json::integerOrZero(json, QStringLiteral("template_id"));
    l.logDate = json::requiredCalendarDate(json, QStringLiteral("log_date"));
    l.items = itemsOf(json);
    l.notes = json::textOpt(json, QStringLiteral("notes"));
    l.photoUrls = photosOf(json);
    l.status = json::text(json, QStringLiteral("status"), QStringLiteral("incomplete"));
    l.operatorName = json::textOpt(json, QStringLiteral("operator_name"));
    l.completedAt = json::instant(json, QStringLiteral("completed_at"));
    l.updatedAt = json::textFormOpt(json, QStringLiteral("updated_at"));
    // Only a whole number counts; a count sent as text is not one.
    const QJsonValue changes = json.value(QStringLiteral("cambi_olio_registrati"));
    // 3.0 gives 3. A value of 2.5, a NaN, an infinity or a magnitude of 9e15 or more leaves
    // cambiOlioRegistrati as it was.
    if (changes.isDouble()) {
        const double d = changes.toDouble();
        // 9.0e15 is below 2^53, so every accepted value is an exact integer in a double and fits
        // qint64.
        if (std::isfinite(d) && d == std::trunc(d) && std::abs(d) < 9.0e15)
            l.cambiOlioRegistrati = qint64(d);
    }
    return l;
}

NonConformita NonConformita::fromJson(const QJsonObject &json)
{
    NonConformita n;
    n.id = json::integerOrZero(json, QStringLiteral("id"));
    n.title = json::text(json, QStringLiteral("title"));
    n.description = json::textOpt(json, QStringLiteral("description"));
    n.severity = json::text(json, QStringLiteral("severity"), QStringLiteral("media"));
    n.status = json::text(json, QStringLiteral("status"), QStringLiteral("aperta"));
    n.azioneCorrettiva = json::textOpt(json, QStringLiteral("azione_correttiva"));
    n.operatorName = json::textOpt(json, QStringLiteral("operator_name"));
    n.createdAt = json::strictInstant(json, QStringLiteral("created_at"));
    n.resolvedAt = json::instant(json, QStringLiteral("resolved_at"));
    photosOf(json); // not kept, but a photo list of the wrong kind makes the record unreadable
    return n;
}

// Builds the items for a new log from a template, carrying over the checked state and photo of
// each matching item from a previous log.
QList<ChecklistItem> vociDaRiprendere(const QList<ChecklistItem> &templateItems,
                                      const QList<ChecklistItem> &previousItems)
{
    QList<ChecklistItem> result;
    result.reserve(templateItems.size() + previousItems.size());
    // A previous item is claimed once, so two template items with the same description take two
    // different previous items, in order.
    QList<bool> used(previousItems.size(), false);
    for (const ChecklistItem &t : templateItems) {
        const QString key = matchKey(t.description);
        // Template items start unchecked and with no photo; only a match changes that.
        ChecklistItem item{t.description, t.required, false, std::nullopt};
        for (qsizetype i = 0; i < previousItems.size(); ++i) {
            if (!used[i] && matchKey(previousItems[i].description) == key) {
                used[i] = true;
                item.checked = previousItems[i].checked;
                item.photoUrl = previousItems[i].photoUrl;
                break;
            }
        }
        result.append(item);
    }
    // Leftover previous items are kept only if checked or holding a non-empty photo URL. Template
    // [A, B] with previous [a checked, C checked, D unchecked] gives [A checked, B, C checked].
    for (qsizetype i = 0; i < previousItems.size(); ++i) {
        const ChecklistItem &p = previousItems[i];
        if (!used[i] && (p.checked || (p.photoUrl && !p.photoUrl->isEmpty())))
            result.append(p);
    }
    return result;
}

} // namespace haccp
