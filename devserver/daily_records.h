#pragma once

#include "dev_server.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

// What the routes of the daily records share: the venue's rows, rights, limits, versions of
// corrected records and the agenda of recurring tasks.
namespace devserver::daily {

inline const QString kPoints = QStringLiteral("temperature_points");
inline const QString kReadings = QStringLiteral("temperature_logs");
inline const QString kTemplates = QStringLiteral("checklist_templates");
inline const QString kChecklists = QStringLiteral("checklist_logs");
inline const QString kNonConformita = QStringLiteral("non_conformita");
inline const QString kAlarms = QStringLiteral("allarmi");
inline const QString kTasks = QStringLiteral("attivita");
inline const QString kFryers = QStringLiteral("friggitrici");
inline const QString kOilMoves = QStringLiteral("movimenti_olio");
inline const QString kStock = QStringLiteral("expiry_items");
inline const QString kClosingDays = QStringLiteral("giorni_chiusura");

using Keep = std::function<bool(const QJsonObject &)>;

// ---- rows of the venue ----

[[nodiscard]] qint64 idOf(const QJsonObject &row);
// A whole number, or a text holding one; none otherwise.
[[nodiscard]] std::optional<qint64> intOf(const QJsonValue &value);
[[nodiscard]] QList<QJsonObject> rowsOf(Store &store, const QString &table, qint64 envId, const Keep &keep = {});
[[nodiscard]] std::optional<QJsonObject> rowOf(Store &store, const QString &table, qint64 envId, qint64 id);
// The ":id" of the path as a positive integer.
[[nodiscard]] std::optional<qint64> pathId(const Request &request);
// A row as the client reads it: without the venue it belongs to.
[[nodiscard]] QJsonObject publicJson(QJsonObject row);
[[nodiscard]] QJsonArray publicList(const QList<QJsonObject> &rows);
// A version in force has not been superseded by a correction.
[[nodiscard]] bool inForce(const QJsonObject &row);
void sortBy(QList<QJsonObject> &rows, const std::function<bool(const QJsonObject &, const QJsonObject &)> &before);

// ---- who asks ----

[[nodiscard]] QString userName(Store &store, const Request &request);
// 403 unless the user manages the venue (manager or platform administrator).
[[nodiscard]] std::optional<Reply> managerOnly(Store &store, const Request &request);
[[nodiscard]] Reply notFound(const QString &text);
[[nodiscard]] Reply badRequest(const QString &text);

// ---- time ----

[[nodiscard]] QDate today(const Store &store);
[[nodiscard]] QString dateText(const QDate &date);
// A yyyy-MM-dd text (also the start of a longer one); none when it is not a date.
[[nodiscard]] std::optional<QDate> dateOf(const QJsonValue &value);
[[nodiscard]] std::optional<QDateTime> instantOf(const QJsonValue &value);
[[nodiscard]] QString nowText(const Store &store);

// ---- values ----

// Strictly below the lower or above the upper limit; a missing limit is never crossed.
[[nodiscard]] bool outOfLimits(double value, const QJsonValue &min, const QJsonValue &max);
// "4,5" for 4.5.
[[nodiscard]] QString gradi(double value);
// Null for an empty text, the text for "HH:MM"; none for anything else.
[[nodiscard]] std::optional<QJsonValue> dueTimeOf(const QJsonValue &value);

// ---- corrected records ----

// Every version of the record, oldest first.
[[nodiscard]] QList<QJsonObject> versionsOf(Store &store, const QString &table, qint64 envId, const QJsonObject &row);
// Files `changes` as a new version of `row`, which is marked superseded; returns the new one.
QJsonObject fileCorrection(Store &store, const QString &table, const QJsonObject &row, const QJsonObject &changes,
                           const QString &reason, const QString &by);

// ---- routes shared by points and cleaning templates, readings and checklists ----

// Reads the fields a body sets; an error reply when one is not valid.
using FieldReader = std::function<std::optional<Reply>(const QJsonObject &body, QJsonObject &fields)>;

// What tells temperature points and cleaning templates apart where they are edited.
struct SourceKind {
    QString table;
    QString records;      // the table of what is recorded against them
    QString idKey;        // how records and agenda tasks name one of them
    QString replyKey;     // the reply's key for the one saved
    QString fullSaveKey;  // carried by a full save only
    FieldReader readFields;
    QString notFoundText;
    QString archivedText;
};
// PUT base/:id (a full save, or only "is_active" to archive or reactivate) and DELETE base/:id.
void registerSourceEdits(DevServer &server, const QString &base, const SourceKind &kind);

// What tells readings and checklists apart where they are corrected.
struct RecordKind {
    QString table;
    QString notFoundText;
    QString supersededText;
    // The changes a correction makes to `row`; an error reply when the body is not valid.
    std::function<std::optional<Reply>(Store &store, const QJsonObject &row, const QJsonObject &body, QJsonObject &changes)>
        readChanges;
};
// POST base/:id/rectify and GET base/:id/storia.
void registerCorrectionRoutes(DevServer &server, const QString &base, const RecordKind &kind);

// ---- agenda of recurring tasks ----

// The weekdays the venue is closed every week, 1 (Monday) to 7 (Sunday).
[[nodiscard]] QList<int> closedWeekdays(Store &store, qint64 envId);
// Brings the occurrences of every active point and cleaning template up to today and refreshes
// their state from the stored readings and checklists. A daily one falls on no closed weekday,
// unless what it asks was recorded all the same.
void syncTasks(Store &store, qint64 envId);
// Today's tasks and the past ones never done, as the client reads them. Call syncTasks first.
[[nodiscard]] QList<QJsonObject> tasksToday(Store &store, qint64 envId);
[[nodiscard]] QList<QJsonObject> tasksOverdue(Store &store, qint64 envId);
[[nodiscard]] QJsonObject taskJson(const QJsonObject &row);
// A cleaning's period containing the day: (first day, last day).
[[nodiscard]] std::pair<QDate, QDate> periodOf(const QString &frequency, const QDate &day);

} // namespace devserver::daily
