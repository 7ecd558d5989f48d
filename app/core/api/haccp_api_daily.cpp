/*
 * Wraps the daily HACCP server endpoints as coroutines on HaccpApi: temperature points and
 * readings, cleaning checklist templates and filled checklists, non-conformities, the task agenda,
 * temperature alarms, the dashboard, photo upload and speech audio. Most methods follow the same
 * path. They build a query or JSON body, await one of the class's get, post, put, del, postForm or
 * bytes calls, and convert the reply with record, records, map or maps into a model or plain JSON
 * objects. The point and template saves share one rule: an id in the options selects a PUT on the
 * item's address, and no id selects a POST to the collection. Item addresses are a collection
 * constant plus '/' and segment() of the id.
 */
#include "core/api/haccp_api.h"

#include "models/json_read.h"

#include <QMimeDatabase>

namespace haccp {

namespace {

const QString kPoints = QStringLiteral("/haccp/temperature-points");
const QString kReadings = QStringLiteral("/haccp/temperature-logs");
const QString kTemplates = QStringLiteral("/haccp/checklist-templates");
const QString kChecklists = QStringLiteral("/haccp/checklist-logs");
const QString kNonConformita = QStringLiteral("/haccp/non-conformita");
const QString kAttivita = QStringLiteral("/haccp/attivita");
// Unlike the other constants, this one already ends in a slash, so its callers append segment()
// directly; the alarm listing uses its own literal path without the slash.
const QString kAllarmi = QStringLiteral("/haccp/allarmi/");

// Keeps the ids in their given order; an empty list gives an empty array, and segnaNonFatte still
// sends it.
QJsonArray idsJson(const QList<qint64> &ids)
{
    QJsonArray out;
    for (const qint64 id : ids)
        out.append(id);
    return out;
}

} // namespace

// ---- temperature points ----

QCoro::Task<QList<TemperaturePoint>> HaccpApi::listTemperaturePoints(bool onlyActive)
{
    ApiQuery query;
    // Without onlyActive no 'active' parameter is sent at all; it is never sent as false.
    if (onlyActive)
        query.add(QStringLiteral("active"), QStringLiteral("true"));
    const QJsonValue answer = co_await get(kPoints, std::move(query));
    co_return records(answer, QStringLiteral("points"), &TemperaturePoint::fromJson);
}

QCoro::Task<TemperaturePoint> HaccpApi::saveTemperaturePoint(QString name, QString type, std::optional<double> minThreshold,
                                                             std::optional<double> maxThreshold,
                                                             std::optional<qint64> sortOrder, QString frequency,
                                                             TemperaturePointOptions options)
{
    // name and type are always in the body; the optional thresholds, is_active and sort_order are
    // handed to putIf.
    QJsonObject body{{QStringLiteral("name"), name}, {QStringLiteral("type"), type}};
    putIf(body, QStringLiteral("min_threshold"), minThreshold);
    putIf(body, QStringLiteral("max_threshold"), maxThreshold);
    putIf(body, QStringLiteral("is_active"), options.isActive);
    putIf(body, QStringLiteral("sort_order"), sortOrder);
    body.insert(QStringLiteral("frequency"), frequency);
    putIf(body, QStringLiteral("due_time"), options.dueTime);
    // due_day is always present in the body, as an explicit null when unset, whereas due_time goes
    // through putIf.
    body.insert(QStringLiteral("due_day"), options.dueDay ? QJsonValue(*options.dueDay) : QJsonValue(QJsonValue::Null));

    QJsonValue answer;
    // With an id the point is updated in place, and without one a new point is created; both
    // replies are read from their 'point' entry.
    if (options.id)
        answer = co_await put(kPoints + u'/' + segment(*options.id), body);
    else
        answer = co_await post(kPoints, body);
    co_return record(answer, QStringLiteral("point"), &TemperaturePoint::fromJson);
}

QCoro::Task<QJsonObject> HaccpApi::deleteTemperaturePoint(qint64 id)
{
    // The server's reply object is returned as is, so callers can read whatever the delete
    // reports.
    const QJsonValue answer = co_await del(kPoints + u'/' + segment(id));
    co_return map(answer);
}

QCoro::Task<> HaccpApi::riattivaTemperaturePoint(qint64 id)
{
    // Reactivation is a PUT carrying only is_active=true, sent to the same address that
    // saveTemperaturePoint updates; the reply is ignored.
    const QJsonObject body{{QStringLiteral("is_active"), true}};
    co_await put(kPoints + u'/' + segment(id), body);
}

// ---- temperature readings ----

QCoro::Task<TemperatureLog> HaccpApi::saveTemperatureLog(qint64 pointId, double temperature, TemperatureLogOptions options)
{
    // point_id and temperature are always sent; photo and notes are optional extras passed to
    // putIf.
    QJsonObject body{{QStringLiteral("point_id"), pointId}, {QStringLiteral("temperature"), temperature}};
    putIf(body, QStringLiteral("photo_url"), options.photoUrl);
    putIf(body, QStringLiteral("notes"), options.notes);
    const QJsonValue answer = co_await post(kReadings, body);
    co_return record(answer, QStringLiteral("log"), &TemperatureLog::fromJson);
}

QCoro::Task<QList<TemperatureLog>> HaccpApi::listTemperatureLogs(TemperatureLogRange range)
{
    ApiQuery query;
    // Each of date, from and to is handed to addIf, so a caller can pick a single day, a range or
    // neither.
    query.addIf(QStringLiteral("date"), range.date);
    query.addIf(QStringLiteral("from"), range.from);
    query.addIf(QStringLiteral("to"), range.to);
    const QJsonValue answer = co_await get(kReadings, std::move(query));
    co_return records(answer, QStringLiteral("logs"), &TemperatureLog::fromJson);
}

QCoro::Task<TemperatureLog> HaccpApi::rettificaTemperatura(qint64 id, double temperature, QString reason)
{
    const QJsonObject body{{QStringLiteral("temperature"), temperature}, {QStringLiteral("reason"), reason}};
    // A correction is a POST to the reading's /rectify address carrying the new value and a
    // reason, and the reply's 'log' entry is parsed into the corrected reading.
    const QJsonValue answer = co_await post(kReadings + u'/' + segment(id) + QStringLiteral("/rectify"), body);
    co_return record(answer, QStringLiteral("log"), &TemperatureLog::fromJson);
}

QCoro::Task<QList<QJsonObject>> HaccpApi::storiaTemperatura(qint64 id)
{
    const QJsonValue answer = co_await get(kReadings + u'/' + segment(id) + QStringLiteral("/storia"));
    // Versions come back as raw objects from the 'versioni' entry, without being parsed into
    // TemperatureLog.
    co_return maps(answer, QStringLiteral("versioni"));
}

// ---- cleaning templates ----

QCoro::Task<QList<ChecklistTemplate>> HaccpApi::listChecklistTemplates(bool onlyActive)
{
    ApiQuery query;
    if (onlyActive)
        query.add(QStringLiteral("active"), QStringLiteral("true"));
    const QJsonValue answer = co_await get(kTemplates, std::move(query));
    co_return records(answer, QStringLiteral("templates"), &ChecklistTemplate::fromJson);
}

QCoro::Task<ChecklistTemplate> HaccpApi::saveChecklistTemplate(QString title, QString frequency, QList<ChecklistItem> items,
                                                               std::optional<QString> dueTime, ChecklistTemplateOptions options)
{
    QJsonArray itemList;
    // Template items are written inline with only description and required, not through
    // ChecklistItem::toJson as a filled checklist does.
    for (const ChecklistItem &item : items)
        itemList.append(QJsonObject{{QStringLiteral("description"), item.description}, {QStringLiteral("required"), item.required}});
    QJsonObject body{{QStringLiteral("title"), title}, {QStringLiteral("frequency"), frequency}, {QStringLiteral("items"), itemList}};
    putIf(body, QStringLiteral("due_time"), dueTime);
    putIf(body, QStringLiteral("due_day"), options.dueDay);

    QJsonValue answer;
    // Same create-or-update choice as the point save: options.id selects PUT on the template,
    // otherwise POST.
    if (options.id)
        answer = co_await put(kTemplates + u'/' + segment(*options.id), body);
    else
        answer = co_await post(kTemplates, body);
    co_return record(answer, QStringLiteral("template"), &ChecklistTemplate::fromJson);
}

QCoro::Task<QJsonObject> HaccpApi::deleteChecklistTemplate(qint64 id)
{
    const QJsonValue answer = co_await del(kTemplates + u'/' + segment(id));
    co_return map(answer);
}

QCoro::Task<> HaccpApi::riattivaChecklistTemplate(qint64 id)
{
    // Same reactivation pattern as for points: a PUT with only is_active=true, with the reply
    // ignored.
    const QJsonObject body{{QStringLiteral("is_active"), true}};
    co_await put(kTemplates + u'/' + segment(id), body);
}

// ---- filled checklists ----

QCoro::Task<ChecklistLog> HaccpApi::saveChecklistLog(qint64 templateId, QDate day, QList<ChecklistItem> items,
                                                     std::optional<QString> notes, std::optional<QStringList> photoUrls,
                                                     std::optional<QString> basatoSu)
{
    QJsonArray itemList;
    // Filled items use ChecklistItem::toJson, so they carry whatever that serializer writes rather
    // than the template's two fields.
    for (const ChecklistItem &item : items)
        itemList.append(item.toJson());
    // basato_su is always present, null when unset, and log_date is the day in dateOnly form.
    QJsonObject body{
        {QStringLiteral("template_id"), templateId},
        {QStringLiteral("basato_su"), basatoSu ? QJsonValue(*basatoSu) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("log_date"), dateOnly(day)},
        {QStringLiteral("items"), itemList},
    };
    putIf(body, QStringLiteral("notes"), notes);
    // photo_urls is added only when the optional holds a list; an empty list is still sent as an
    // empty array.
    if (photoUrls)
        body.insert(QStringLiteral("photo_urls"), QJsonArray::fromStringList(*photoUrls));

    const QJsonValue answer = co_await post(kChecklists, body);
    // The count of oil changes the save registered travels beside the checklist.
    QJsonObject log = objectAt(answer, QStringLiteral("log"));
    // The oil changes are counted, not copied. Worked: a reply whose 'cambi_olio' list has two
    // entries gives cambi_olio_registrati = 2 in the object passed to ChecklistLog::fromJson.
    log.insert(QStringLiteral("cambi_olio_registrati"), listAt(answer, QStringLiteral("cambi_olio")).size());
    co_return ChecklistLog::fromJson(log);
}

QCoro::Task<QList<ChecklistLog>> HaccpApi::listChecklistLogs(QDate from, QDate to)
{
    ApiQuery query;
    // Both bounds are always sent; this listing has no optional range.
    query.add(QStringLiteral("from"), from);
    query.add(QStringLiteral("to"), to);
    const QJsonValue answer = co_await get(kChecklists, std::move(query));
    co_return records(answer, QStringLiteral("logs"), &ChecklistLog::fromJson);
}

QCoro::Task<QJsonObject> HaccpApi::rettificaChecklist(qint64 id, QList<QJsonObject> items, QString reason)
{
    QJsonArray itemList;
    // Correction items are forwarded exactly as the caller built them, and the raw 'log' object is
    // returned without parsing.
    for (const QJsonObject &item : items)
        itemList.append(item);
    const QJsonObject body{{QStringLiteral("items"), itemList}, {QStringLiteral("reason"), reason}};
    const QJsonValue answer = co_await post(kChecklists + u'/' + segment(id) + QStringLiteral("/rectify"), body);
    co_return objectAt(answer, QStringLiteral("log"));
}

QCoro::Task<QList<QJsonObject>> HaccpApi::storiaChecklist(qint64 id)
{
    const QJsonValue answer = co_await get(kChecklists + u'/' + segment(id) + QStringLiteral("/storia"));
    // Same version listing as readings, taken from the checklist's /storia address.
    co_return maps(answer, QStringLiteral("versioni"));
}

// ---- non-conformities ----

QCoro::Task<QList<NonConformita>> HaccpApi::listNonConformita()
{
    const QJsonValue answer = co_await get(kNonConformita);
    // All non-conformities come from one unfiltered GET; the records sit under 'items'.
    co_return records(answer, QStringLiteral("items"), &NonConformita::fromJson);
}

QCoro::Task<NonConformita> HaccpApi::chiudiNonConformita(qint64 id, QString azioneCorrettiva)
{
    // Closing is a PUT that sets status to 'chiusa' together with the corrective action, and the
    // updated record comes back under 'item'.
    const QJsonObject body{{QStringLiteral("status"), QStringLiteral("chiusa")}, {QStringLiteral("azione_correttiva"), azioneCorrettiva}};
    const QJsonValue answer = co_await put(kNonConformita + u'/' + segment(id), body);
    co_return record(answer, QStringLiteral("item"), &NonConformita::fromJson);
}

// ---- agenda and overdue tasks ----

QCoro::Task<HaccpApi::AgendaAttivita> HaccpApi::agendaAttivita()
{
    const QJsonValue answer = co_await get(kAttivita);
    // The two lists are filled from 'oggi' and 'ritardi', in the order that AgendaAttivita's
    // aggregate initialisation takes them.
    co_return AgendaAttivita{maps(answer, QStringLiteral("oggi")), maps(answer, QStringLiteral("ritardi"))};
}

QCoro::Task<qint64> HaccpApi::segnaGiornoChiuso(QDate day, QString nota)
{
    QJsonObject body{{QStringLiteral("data"), dateOnly(day)}};
    // An empty nota is left out of the body instead of being sent as an empty string.
    if (!nota.isEmpty())
        body.insert(QStringLiteral("nota"), nota);
    const QJsonValue answer = co_await post(kAttivita + QStringLiteral("/giorno-chiuso"), body);
    // Returns the server's 'segnate' count of tasks marked for the closed day.
    co_return count(answer, QStringLiteral("segnate"));
}

QCoro::Task<qint64> HaccpApi::segnaNonFatte(QList<qint64> ids, QString motivo, QString nota)
{
    QJsonObject body{{QStringLiteral("ids"), idsJson(ids)}, {QStringLiteral("motivo"), motivo}};
    // The same empty-nota rule applies; motivo and the id array are always sent.
    if (!nota.isEmpty())
        body.insert(QStringLiteral("nota"), nota);
    const QJsonValue answer = co_await post(kAttivita + QStringLiteral("/non-fatte"), body);
    co_return count(answer, QStringLiteral("segnate"));
}

// ---- temperature alarms ----

QCoro::Task<QList<QJsonObject>> HaccpApi::allarmi()
{
    const QJsonValue answer = co_await get(QStringLiteral("/haccp/allarmi"));
    co_return maps(answer, QStringLiteral("allarmi"));
}

QCoro::Task<> HaccpApi::prendiInCaricoAllarme(qint64 id)
{
    // A POST with no body. Worked: id 7 becomes the path /haccp/allarmi/7/prendi-in-carico.
    co_await post(kAllarmi + segment(id) + QStringLiteral("/prendi-in-carico"));
}

QCoro::Task<> HaccpApi::chiudiAllarme(qint64 id, QString azioneImmediata, QString prodottiCoinvolti)
{
    // Both text fields are always sent, even when empty.
    const QJsonObject body{{QStringLiteral("azione_immediata"), azioneImmediata},
                           {QStringLiteral("prodotti_coinvolti"), prodottiCoinvolti}};
    co_await post(kAllarmi + segment(id) + QStringLiteral("/chiudi"), body);
}

// ---- dashboard, products, photos, speech ----

QCoro::Task<QJsonObject> HaccpApi::cruscotto()
{
    const QJsonValue answer = co_await get(QStringLiteral("/haccp/dashboard"));
    co_return map(answer);
}

QCoro::Task<QList<QJsonObject>> HaccpApi::prodottiDisponibili()
{
    const QJsonValue answer = co_await get(QStringLiteral("/haccp/prodotti-disponibili"));
    // Products come back as raw objects from the 'prodotti' entry.
    co_return maps(answer, QStringLiteral("prodotti"));
}

QCoro::Task<QString> HaccpApi::uploadPhoto(QByteArray bytes, QString fileName)
{
    MultipartPart part;
    part.name = QStringLiteral("photo");
    part.data = std::move(bytes);
    part.fileName = fileName;
    // The content type is chosen from the file name's extension alone, not from the bytes; a name
    // with no known extension gets QMimeDatabase's default type.
    part.contentType = QMimeDatabase().mimeTypeForFile(fileName, QMimeDatabase::MatchExtension).name().toLatin1();
    MultipartForm form{part};
    const QJsonValue answer = co_await postForm(QStringLiteral("/haccp/upload-photo"), std::move(form));
    const QJsonValue url = map(answer).value(QStringLiteral("url"));
    // A missing or null url and a non-string url are each reported to json::unreadable with their
    // own reason text.
    if (url.isUndefined() || url.isNull())
        json::unreadable(QStringLiteral("url"), QStringLiteral("manca"));
    if (!url.isString())
        json::unreadable(QStringLiteral("url"), QStringLiteral("non è un testo"));
    co_return url.toString();
}

QCoro::Task<std::optional<QByteArray>> HaccpApi::voce(QString testo)
{
    ApiQuery query;
    query.add(QStringLiteral("testo"), testo);
    // The audio request for testo goes through absentOnFailure, and its optional result is
    // returned unchanged.
    co_return co_await absentOnFailure(bytes(QStringLiteral("/haccp/voce"), std::move(query)));
}

} // namespace haccp
