#pragma once

#include "models/errors.h"

#include <QAnyStringView>
#include <QCborMap>
#include <QCborValue>
#include <QDate>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QVarLengthArray>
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
// Whether parseIso reads the text, without building the date and time.
bool isIso(QStringView text);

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

// One value of an object, looked at in place, read under the rules above (which read through it).
// `key` names it in the messages; a field of a key the object lacks is missing.
class Field {
public:
    Field(const QJsonObject &o, const QString &key);
    Field(QJsonObject::const_iterator it, QAnyStringView key);
    static Field missing(QAnyStringView key) { return Field(key); }

    [[nodiscard]] QJsonValue::Type type() const { return m_type; }
    [[nodiscard]] bool absent() const { return m_type == QJsonValue::Undefined || m_type == QJsonValue::Null; }
    [[nodiscard]] bool isString() const { return m_type == QJsonValue::String; }
    [[nodiscard]] QJsonValue value() const;

    [[nodiscard]] std::optional<QString> textOpt() const;
    [[nodiscard]] QString text(const QString &fallback = {}) const { return textOpt().value_or(fallback); }
    void checkText() const;
    [[nodiscard]] std::optional<QString> textFormOpt() const;
    [[nodiscard]] std::optional<bool> booleanOpt() const;
    [[nodiscard]] bool boolean(bool fallback) const { return booleanOpt().value_or(fallback); }
    [[nodiscard]] bool trueOnly() const;
    [[nodiscard]] bool notFalse() const;
    [[nodiscard]] std::optional<qint64> integer() const;
    [[nodiscard]] qint64 integerOrZero() const { return integer().value_or(0); }
    [[nodiscard]] std::optional<qint64> intOfTextForm() const;
    [[nodiscard]] qint64 strictInt() const;
    [[nodiscard]] std::optional<double> decimal() const;
    [[nodiscard]] std::optional<QDate> calendarDate() const;
    [[nodiscard]] QDate requiredCalendarDate() const;
    [[nodiscard]] QDateTime strictInstant() const;
    // The strict instant rule for a value that is checked but not kept.
    void checkInstant() const;
    [[nodiscard]] std::optional<QDateTime> instant() const;
    [[nodiscard]] std::optional<QDateTime> instantOfTextForm() const;

private:
    explicit Field(QAnyStringView key) : m_key(key) {}
    [[nodiscard]] QString toString() const { return m_it->toString(); }
    // Text form without a QJsonValue for the common case of a text.
    [[nodiscard]] QString textForm() const;
    [[noreturn]] void unreadable(const QString &why) const;

    QJsonObject::const_iterator m_it;
    QJsonValue::Type m_type = QJsonValue::Undefined;
    QAnyStringView m_key;
};

// The fields of an object under a reader's keys, found in one pass over its entries instead of one
// search for each key. The objects of an answer come by the thousand with the same keys, kept in
// the same (sorted) order: each key is compared in place with the one at its place in the last
// object, and copied out only where the two differ. It remembers that object, so keep one for each
// reader and thread (`static thread_local`).
class Keys {
public:
    // `names`: the keys whose values the reader reads. `texts`: keys whose values are not kept but
    // must be a text (or null) when present.
    Keys(std::initializer_list<QLatin1StringView> names, std::initializer_list<QLatin1StringView> texts = {});

    class Found {
    public:
        // The field of the name at `index` in `names`.
        [[nodiscard]] Field operator[](qsizetype index) const { return field(index); }
        // The text rule for the key at `index` in `texts`.
        void checkText(qsizetype index) const { field(m_names.size() - m_texts + index).checkText(); }

    private:
        friend class Keys;
        Found(const QJsonObject &o, const QList<QLatin1StringView> &names, qsizetype texts)
            : m_object(o), m_names(names), m_texts(texts), m_at(names.size(), -1)
        {
        }
        [[nodiscard]] Field field(qsizetype name) const
        {
            const qint32 at = m_at[name];
            return at < 0 ? Field::missing(m_names[name]) : Field(m_object.constBegin() + at, m_names[name]);
        }
        const QJsonObject &m_object;
        const QList<QLatin1StringView> &m_names;
        qsizetype m_texts;
        // The entry of each name, -1 when missing (or, for a key in `texts`, when its value is a
        // text or null, which the rule lets pass whether it is there or not).
        QVarLengthArray<qint32, 32> m_at;
    };

    // The found fields refer to `o`, which must outlive them.
    [[nodiscard]] Found find(const QJsonObject &o);

private:
    struct Seen {
        QCborValue key;
        qint32 name; // index in m_names, -1 for a key the reader does not want
    };
    [[nodiscard]] qint32 nameOf(const QString &key) const;
    [[nodiscard]] bool findLikeLast(const QJsonObject &o, const QCborMap &map, Found &found) const;
    void findAnew(const QCborMap &map, Found &found);

    QList<QLatin1StringView> m_names; // `names`, then `texts`
    qsizetype m_texts;
    QList<Seen> m_last;      // the keys of the last object, in its order
    bool m_lastHasAll = false; // it had every key of `names`
};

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
