#pragma once

#include "core/errors.h"

#include <QDate>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <functional>
#include <initializer_list>
#include <optional>

// The tolerant readers that every record of the backend is read with. A value that a rule cannot
// read throws ParseError, which makes the whole answer unreadable.
namespace haccp::json {

// Text form of any JSON value: "12" for 12, "true" for true, the text itself for a text;
// objects and lists in compact JSON; a missing or null value gives "null".
QString textFormOf(const QJsonValue &v);

// text: a text, or the default when missing or null; anything else is unreadable.
QString text(const QJsonObject &o, const QString &key, const QString &fallback = {});
std::optional<QString> textOpt(const QJsonObject &o, const QString &key);
// The text rule for a value that is checked but not kept.
void checkText(const QJsonObject &o, const QString &key);
void checkTexts(const QJsonObject &o, std::initializer_list<QLatin1StringView> keys);
// text form: never fails.
QString textForm(const QJsonObject &o, const QString &key, const QString &fallback = QStringLiteral("null"));
std::optional<QString> textFormOpt(const QJsonObject &o, const QString &key);
// boolean: a boolean, or the default; anything else is unreadable.
bool boolean(const QJsonObject &o, const QString &key, bool fallback);
std::optional<bool> booleanOpt(const QJsonObject &o, const QString &key);
bool trueOnly(const QJsonObject &o, const QString &key);
bool notFalse(const QJsonObject &o, const QString &key);

// integer: a number's integer part, or a decimal integer read from the text form; else none.
std::optional<qint64> asInt(const QJsonValue &v);
std::optional<qint64> integer(const QJsonObject &o, const QString &key);
qint64 integerOrZero(const QJsonObject &o, const QString &key);
std::optional<qint64> intOfTextForm(const QJsonObject &o, const QString &key);
// strict integer: unreadable when missing or not a decimal integer.
qint64 strictInt(const QJsonObject &o, const QString &key);

// decimal: a number, or a text with "." as decimal mark (blanks ignored); else none.
std::optional<double> asDouble(const QJsonValue &v);
std::optional<double> decimal(const QJsonObject &o, const QString &key);

// The rules on a text already taken out of its object (readers that make one pass over it).
std::optional<double> decimalOfText(QStringView text);
std::optional<QDate> calendarDateOfText(const QString &text);

// ISO-8601 date or date-time: "Z" or an offset give UTC, none gives local time.
std::optional<QDateTime> parseIso(const QString &text);

// calendar date: the local date of the first ten characters when they read as yyyy-MM-dd,
// otherwise the date of an ISO-8601 text; none when neither.
std::optional<QDate> calendarDateOf(const QJsonValue &v);
std::optional<QDate> calendarDate(const QJsonObject &o, const QString &key);
QDate requiredCalendarDate(const QJsonObject &o, const QString &key);

QDateTime strictInstant(const QJsonObject &o, const QString &key);
std::optional<QDateTime> instant(const QJsonObject &o, const QString &key);
std::optional<QDateTime> instantOfTextForm(const QJsonObject &o, const QString &key);
std::optional<QDateTime> localInstant(const QJsonObject &o, const QString &key);

// list: a JSON list, or (when `allowJsonText`) a text holding one; missing gives empty.
QJsonArray list(const QJsonObject &o, const QString &key, bool allowJsonText = false);
// An object element of a list; anything else is unreadable.
QJsonObject objectAt(const QJsonArray &a, qsizetype i, const QString &what);
QStringList textList(const QJsonObject &o, const QString &key, bool allowJsonText = false);
// Like textList, but every element is kept as its text form, whatever its kind.
QStringList textFormList(const QJsonObject &o, const QString &key, bool allowJsonText = false);
// The first of two keys whose value is present (not missing, not null); the second otherwise.
const QString &presentKey(const QJsonObject &o, const QString &first, const QString &second);

// Reads every object of a list with `read`.
template<typename T>
QList<T> listOf(const QJsonArray &a, const std::function<T(const QJsonObject &)> &read, const QString &what)
{
    QList<T> out;
    out.reserve(a.size());
    for (qsizetype i = 0; i < a.size(); ++i)
        out.append(read(objectAt(a, i, what)));
    return out;
}

// The calendar date as it travels: year padded to at least four digits, "-", MM, "-", dd.
QString dateOnly(const QDate &d);
// Day count between two calendar dates, taken at UTC midnight.
qint64 daysBetween(const QDate &from, const QDate &to);

[[noreturn]] void unreadable(const QString &key, const QString &why);

} // namespace haccp::json
