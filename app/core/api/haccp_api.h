#pragma once

#include "core/api/api_client.h"
#include "models/haccp.h"

#include <QDate>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <exception>
#include <memory>
#include <optional>
#include <qcorotask.h>

namespace haccp {

// The single facade of the backend: one method per operation, each stating its verb, path, query
// and body in one place and unwrapping its answer with the readers below. Holds nothing but the
// client of its session; failures reach the caller unchanged unless an operation says otherwise.
//
// An operation reads like:
//   QCoro::Task<Lot> HaccpApi::lotByQr(QString token)
//   {
//       const auto answer = co_await get(QStringLiteral("/haccp/lots/qr/") + segment(token));
//       co_return record(answer, QStringLiteral("lot"), &Lot::fromJson);
//   }
// Build a body in a local before awaiting: g++ 12 rejects braced temporaries inside co_await.
class HaccpApi {
public:
    explicit HaccpApi(std::shared_ptr<ApiClient> client);
    virtual ~HaccpApi() = default;

    [[nodiscard]] ApiClient &client() const { return *m_client; }
    [[nodiscard]] const std::shared_ptr<ApiClient> &clientPtr() const { return m_client; }

    // ---- values in paths, queries and bodies ----

    // A calendar date as the backend takes it: year padded to four digits, "-", MM, "-", dd.
    [[nodiscard]] static QString dateOnly(const QDate &date);
    // The date fields of the value as they are, with no conversion between local time and UTC.
    [[nodiscard]] static QString dateOnly(const QDateTime &dateTime);
    // An instant in UTC, ISO-8601 with milliseconds and a trailing "Z".
    [[nodiscard]] static QString utcInstant(const QDateTime &instant);
    // One path parameter as exactly one segment: every character but letters, digits and "-._~"
    // percent-encoded, so a typed or scanned "/", "?", "#" or "%" cannot change the request.
    // Throws AppError for an empty value, "." or "..", which no encoding keeps a single segment.
    [[nodiscard]] static QString segment(const QString &value);
    [[nodiscard]] static QString segment(qint64 id);

    // Puts the key into a body only when the value is given (never as null).
    template<typename T>
    static void putIf(QJsonObject &body, const QString &key, const std::optional<T> &value)
    {
        if (value)
            body.insert(key, QJsonValue(*value));
    }

    // ---- answers ----

    // The whole answer object; an answer without a body is an empty map.
    [[nodiscard]] static QJsonObject map(const QJsonValue &answer);
    // The object under `key`; a missing one fails the operation (the write may have happened).
    [[nodiscard]] static QJsonObject objectAt(const QJsonValue &answer, const QString &key);
    template<typename Read>
    static auto record(const QJsonValue &answer, const QString &key, Read read)
    {
        return read(objectAt(answer, key));
    }
    // The list under `key`; missing (or no body) gives an empty list.
    [[nodiscard]] static QJsonArray listAt(const QJsonValue &answer, const QString &key);
    // Each element must be an object.
    template<typename Read>
    static auto records(const QJsonValue &answer, const QString &key, Read read)
    {
        const QJsonArray list = listAt(answer, key);
        QList<std::invoke_result_t<Read, const QJsonObject &>> out;
        out.reserve(list.size());
        for (qsizetype i = 0; i < list.size(); ++i)
            out.append(read(elementObject(list, i, key)));
        return out;
    }
    [[nodiscard]] static QList<QJsonObject> maps(const QJsonValue &answer, const QString &key);
    // A count: a number truncated to an integer (clamped to qint64's range), anything else (or
    // missing) 0.
    [[nodiscard]] static qint64 count(const QJsonValue &answer, const QString &key);

    // ---- the departures from passing failures on ----

    // Any failure gives an absent result.
    template<typename T>
    static QCoro::Task<std::optional<T>> absentOnFailure(QCoro::Task<T> task)
    {
        try {
            co_return co_await std::move(task);
        } catch (...) {
            co_return std::nullopt;
        }
    }
    // The object under `key` of a 409 answer (a record that already exists); none otherwise.
    [[nodiscard]] static std::optional<QJsonObject> conflictObject(std::exception_ptr error, const QString &key);

    // ---- operations: navigation ----

    // Keys of the venue's hidden menu entries, each as text.
    QCoro::Task<QStringList> moduliEVoci();
    QCoro::Task<> salvaVociNascoste(QStringList keys);

    // ---- operations: daily records ----

    // Temperature points. Limits and sort order go only when given; without a due day the body
    // carries "due_day": null.
    struct TemperaturePointOptions {
        std::optional<qint64> id; // absent: a new point
        std::optional<bool> isActive;
        std::optional<QString> dueTime;
        std::optional<qint64> dueDay;
    };
    QCoro::Task<QList<TemperaturePoint>> listTemperaturePoints(bool onlyActive = true);
    QCoro::Task<TemperaturePoint> saveTemperaturePoint(QString name, QString type, std::optional<double> minThreshold,
                                                       std::optional<double> maxThreshold, std::optional<qint64> sortOrder,
                                                       QString frequency, TemperaturePointOptions options = {});
    // The whole answer: "archiviato" (kept as inactive because it has readings) and "message".
    QCoro::Task<QJsonObject> deleteTemperaturePoint(qint64 id);
    QCoro::Task<> riattivaTemperaturePoint(qint64 id);

    // Temperature readings. A value outside the limits is no failure: the reading comes back
    // with inRange false and the server opens an alarm.
    struct TemperatureLogOptions {
        std::optional<QString> notes;
        std::optional<QString> photoUrl;
    };
    struct TemperatureLogRange {
        std::optional<QDate> date;
        std::optional<QDate> from;
        std::optional<QDate> to;
    };
    QCoro::Task<TemperatureLog> saveTemperatureLog(qint64 pointId, double temperature, TemperatureLogOptions options = {});
    QCoro::Task<QList<TemperatureLog>> listTemperatureLogs(TemperatureLogRange range = {});
    // The new version of a corrected reading.
    QCoro::Task<TemperatureLog> rettificaTemperatura(qint64 id, double temperature, QString reason);
    // Every version of a reading ("temperature", "superseded_by_id", "rectified_at").
    QCoro::Task<QList<QJsonObject>> storiaTemperatura(qint64 id);

    // Cleaning templates. Items go as description and required flag only; without a due day the
    // body has no "due_day" key.
    struct ChecklistTemplateOptions {
        std::optional<qint64> id; // absent: a new template
        std::optional<qint64> dueDay;
    };
    QCoro::Task<QList<ChecklistTemplate>> listChecklistTemplates(bool onlyActive = true);
    QCoro::Task<ChecklistTemplate> saveChecklistTemplate(QString title, QString frequency, QList<ChecklistItem> items,
                                                         std::optional<QString> dueTime, ChecklistTemplateOptions options = {});
    QCoro::Task<QJsonObject> deleteChecklistTemplate(qint64 id);
    QCoro::Task<> riattivaChecklistTemplate(qint64 id);

    // Filled checklists. `basatoSu` is the "updated_at" of the day's checklist as last read (none
    // for one not saved yet). A 409 reaches the caller with "code" "COMPILAZIONE_CAMBIATA" (and the
    // stored checklist under "log") or "REGISTRATION_CLOSED". The answer counts the oil changes
    // the save registered.
    QCoro::Task<ChecklistLog> saveChecklistLog(qint64 templateId, QDate day, QList<ChecklistItem> items,
                                               std::optional<QString> notes, std::optional<QStringList> photoUrls,
                                               std::optional<QString> basatoSu);
    QCoro::Task<QList<ChecklistLog>> listChecklistLogs(QDate from, QDate to);
    // `items` are the item objects of the version being corrected, every key kept.
    QCoro::Task<QJsonObject> rettificaChecklist(qint64 id, QList<QJsonObject> items, QString reason);
    QCoro::Task<QList<QJsonObject>> storiaChecklist(qint64 id);

    // Non-conformities.
    QCoro::Task<QList<NonConformita>> listNonConformita();
    QCoro::Task<NonConformita> chiudiNonConformita(qint64 id, QString azioneCorrettiva);

    // The day's agenda: today's tasks and the overdue ones, each a task object.
    struct AgendaAttivita {
        QList<QJsonObject> oggi;
        QList<QJsonObject> ritardi;
    };
    QCoro::Task<AgendaAttivita> agendaAttivita();
    // Both give how many tasks were marked ("segnate"). An empty note is not sent.
    QCoro::Task<qint64> segnaGiornoChiuso(QDate day, QString nota = {});
    QCoro::Task<qint64> segnaNonFatte(QList<qint64> ids, QString motivo, QString nota = {});

    // Temperature alarms: the open ones, taking one in charge, closing it.
    QCoro::Task<QList<QJsonObject>> allarmi();
    QCoro::Task<> prendiInCaricoAllarme(qint64 id);
    QCoro::Task<> chiudiAllarme(qint64 id, QString azioneImmediata, QString prodottiCoinvolti);

    // The dashboard figures, as sent.
    QCoro::Task<QJsonObject> cruscotto();
    // Products in stock that an alarm may involve.
    QCoro::Task<QList<QJsonObject>> prodottiDisponibili();

    // The address of the stored photo, possibly relative to the server base address.
    QCoro::Task<QString> uploadPhoto(QByteArray bytes, QString fileName);

    // MP3 bytes of the sentence spoken; absent on any failure.
    QCoro::Task<std::optional<QByteArray>> voce(QString testo);

protected:
    // The requests; each gives the answer's decoded body (undefined when it has none).
    QCoro::Task<QJsonValue> get(QString path, ApiQuery query = {});
    QCoro::Task<QJsonValue> post(QString path, std::optional<QJsonValue> body = std::nullopt);
    QCoro::Task<QJsonValue> put(QString path, QJsonValue body);
    // Sends no body.
    QCoro::Task<QJsonValue> del(QString path);
    QCoro::Task<QJsonValue> postForm(QString path, MultipartForm form);
    QCoro::Task<QByteArray> bytes(QString path, ApiQuery query = {});

private:
    static QJsonObject elementObject(const QJsonArray &list, qsizetype index, const QString &key);

    std::shared_ptr<ApiClient> m_client;
};

} // namespace haccp
