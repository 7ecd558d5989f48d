#pragma once

#include <QDate>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// The records of the daily self-control: temperature points and readings, cleaning checklists and
// non-conformities. Every fromJson throws ParseError when a value has the wrong kind.
namespace haccp {

// A temperature control point.
struct TemperaturePoint {
    qint64 id = 0;
    QString name;
    QString type = QStringLiteral("fridge");
    std::optional<double> minThreshold; // none: no lower limit
    std::optional<double> maxThreshold; // none: no upper limit
    bool isActive = true;
    qint64 sortOrder = 0;
    QString frequency = QStringLiteral("daily");
    std::optional<QString> dueTime; // "hh:mm"; none: within the day
    std::optional<qint64> dueDay;   // weekly points: 1 (Monday) to 7 (Sunday)
    bool haSonda = false;

    static TemperaturePoint fromJson(const QJsonObject &json);
    bool operator==(const TemperaturePoint &) const = default;
};

// A reading of a point.
struct TemperatureLog {
    qint64 pointId = 0;
    // As the backend sent it: an ISO-8601 instant or a bare time of day ("08:30:00").
    std::optional<QString> logTime;
    double temperature = 0;
    bool inRange = true;

    static TemperatureLog fromJson(const QJsonObject &json);

    // The local time of day of the reading, "HH:MM:SS" when read from an instant; a bare time of
    // day, and any text that is neither, comes back as sent. Screens compare and show this one.
    [[nodiscard]] std::optional<QString> timeOfDay() const { return timeOfDayOf(logTime); }
    [[nodiscard]] static std::optional<QString> timeOfDayOf(const std::optional<QString> &logTime);

    bool operator==(const TemperatureLog &) const = default;
};

// An item of a checklist template or of a filled checklist.
struct ChecklistItem {
    QString description;
    bool required = false;
    bool checked = false;
    std::optional<QString> photoUrl; // relative to the server base address, or a full address

    static ChecklistItem fromJson(const QJsonObject &json);
    [[nodiscard]] QJsonObject toJson() const;
    bool operator==(const ChecklistItem &) const = default;
};

// A cleaning checklist template.
struct ChecklistTemplate {
    qint64 id = 0;
    QString title;
    QString frequency = QStringLiteral("daily");
    QList<ChecklistItem> items;
    std::optional<QString> dueTime; // "HH:MM"; none or empty: within the day
    std::optional<qint64> dueDay;   // weekly: weekday 1-7; monthly: day of the month 1-31
    bool isActive = true;

    static ChecklistTemplate fromJson(const QJsonObject &json);
    bool operator==(const ChecklistTemplate &) const = default;
};

// A checklist filled for one day or period.
struct ChecklistLog {
    qint64 templateId = 0;
    QDate logDate;
    QList<ChecklistItem> items;
    std::optional<QString> notes;
    QStringList photoUrls;
    QString status = QStringLiteral("incomplete");
    std::optional<QString> operatorName;
    std::optional<QDateTime> completedAt;
    // The version of the stored checklist, sent back with the next save as the one it is based on.
    std::optional<QString> updatedAt;
    qint64 cambiOlioRegistrati = 0;

    static ChecklistLog fromJson(const QJsonObject &json);
    bool operator==(const ChecklistLog &) const = default;
};

// A non-conformity, opened by the server.
struct NonConformita {
    qint64 id = 0;
    QString title;
    std::optional<QString> description;
    QString severity = QStringLiteral("media");
    QString status = QStringLiteral("aperta");
    std::optional<QString> azioneCorrettiva;
    std::optional<QString> operatorName;
    QDateTime createdAt;
    std::optional<QDateTime> resolvedAt;

    static NonConformita fromJson(const QJsonObject &json);
    bool operator==(const NonConformita &) const = default;
};

// The items of a checklist being resumed after its template may have changed: the template's items
// with the ticks and photos of the matching previous items, then the previous items that match none
// and are ticked or photographed.
[[nodiscard]] QList<ChecklistItem> vociDaRiprendere(const QList<ChecklistItem> &templateItems,
                                                    const QList<ChecklistItem> &previousItems);

} // namespace haccp
