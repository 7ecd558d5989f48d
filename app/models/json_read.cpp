/*
 * Reads values out of backend JSON objects under tolerant rules for texts, text forms, booleans,
 * integers, decimals, ISO-8601 dates and lists, and throws ParseError with an Italian message
 * naming the key when a present value breaks its rule. Each free reader builds a Field from an
 * object and a key; the Field keeps the entry's iterator and type, and every rule reads through it
 * without building a QJsonValue. Integers, decimals and dates are read by hand-written scanners
 * that share the digit helpers. Keys locates many fields of an object in one pass and remembers
 * the key order of the last object it saw, so a find can rewrite that state for the next call.
 */
#include "models/json_read.h"

#include <QCborMap>
#include <QJsonDocument>
#include <QLocale>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace haccp::json {

void unreadable(const QString &key, const QString &why)
{
    // Every failing rule in this file ends here and never returns, so callers may dereference an
    // optional right after a check that would have thrown.
    throw ParseError(QStringLiteral("Risposta del server non leggibile: il campo \"%1\" %2").arg(key, why));
}

QString textFormOf(const QJsonValue &v)
{
    switch (v.type()) {
    case QJsonValue::String:
        return v.toString();
    case QJsonValue::Bool:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        const double d = v.toDouble();
        // The range first: converting a double outside qint64's range is undefined.
        if (std::abs(d) < 9.0e15 && d == double(qint64(d)))
            return QString::number(qint64(d));
        // Whole numbers below 9e15 took the integer branch above, so 12.0 gives "12"; a fraction
        // such as 2.5 gets the shortest text that reads back to the same double, "2.5".
        return QString::number(d, 'g', QLocale::FloatingPointShortest);
    }
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
    default:
        // Both null and a missing (undefined) value read as "null".
        return QStringLiteral("null");
    }
}

static bool absent(const QJsonValue &v)
{
    // Every rule treats null exactly like a missing key.
    return v.isUndefined() || v.isNull();
}

namespace {

// Keys are short ASCII names, and the parsed object keeps its keys as ASCII too: searching with a
// Latin-1 key compares bytes instead of decoding each stored key.
QJsonObject::const_iterator findKey(const QJsonObject &o, const QString &key)
{
    char latin1[32];
    // A key longer than the 32-byte buffer is searched as given.
    if (key.size() > qsizetype(sizeof latin1))
        return o.constFind(key);
    for (qsizetype i = 0; i < key.size(); ++i) {
        const char16_t c = key[i].unicode();
        // A character outside ASCII cannot be copied as one byte, so the key is searched as given.
        if (c >= 0x80)
            return o.constFind(key);
        latin1[i] = char(c);
    }
    return o.constFind(QLatin1StringView(latin1, key.size()));
}

} // namespace

// ---- Field ----

// Looking a value up builds no QJsonValue: that costs more than the lookup itself, and answers
// hold thousands of records.
Field::Field(const QJsonObject &o, const QString &key) : m_it(findKey(o, key)), m_key(key)
{
    // A missing key leaves the type Undefined, so the field reads as missing and m_it, which is
    // then the end iterator, is never dereferenced.
    if (m_it != o.constEnd())
        m_type = m_it->type();
}

// Reads it->type() at once, so `it` must point at an entry, not at the end.
Field::Field(QJsonObject::const_iterator it, QAnyStringView key) : m_it(it), m_type(it->type()), m_key(key) {}

void Field::unreadable(const QString &why) const
{
    json::unreadable(m_key.toString(), why);
}

QJsonValue Field::value() const
{
    // A missing field must not touch m_it, which may be the end iterator.
    return m_type == QJsonValue::Undefined ? QJsonValue(QJsonValue::Undefined) : QJsonValue(*m_it);
}

QString Field::textForm() const
{
    // A text is returned as it is; only other kinds go through a QJsonValue.
    return isString() ? toString() : textFormOf(value());
}

std::optional<QString> Field::textOpt() const
{
    if (absent())
        return std::nullopt;
    // A present value of another kind is refused, not converted: the number 12 is unreadable here,
    // while textForm would give "12".
    if (!isString())
        unreadable(QStringLiteral("non è un testo"));
    return toString();
}

void Field::checkText() const
{
    if (!absent() && !isString())
        unreadable(QStringLiteral("non è un testo"));
}

std::optional<QString> Field::textFormOpt() const
{
    if (absent())
        return std::nullopt;
    return textForm();
}

std::optional<bool> Field::booleanOpt() const
{
    if (absent())
        return std::nullopt;
    if (m_type != QJsonValue::Bool)
        unreadable(QStringLiteral("non è un valore sì/no"));
    return m_it->toBool();
}

bool Field::trueOnly() const
{
    // Only a JSON true gives true; a missing key, null, the text "true" or the number 1 all give
    // false.
    return m_type == QJsonValue::Bool && m_it->toBool();
}

bool Field::notFalse() const
{
    // Only a JSON false gives false; a missing key, null, the text "false" or the number 0 all
    // give true.
    return !(m_type == QJsonValue::Bool && !m_it->toBool());
}

QString text(const QJsonObject &o, const QString &key, const QString &fallback)
{
    return Field(o, key).text(fallback);
}

std::optional<QString> textOpt(const QJsonObject &o, const QString &key)
{
    return Field(o, key).textOpt();
}

void checkText(const QJsonObject &o, const QString &key)
{
    Field(o, key).checkText();
}

void checkTexts(const QJsonObject &o, std::initializer_list<QLatin1StringView> keys)
{
    // One pass: only the few entries that are neither text nor null need their key read.
    for (auto it = o.constBegin(), end = o.constEnd(); it != end; ++it) {
        const QJsonValue::Type type = it->type();
        if (type == QJsonValue::String || type == QJsonValue::Null)
            continue;
        // The key is built only for the few entries that break the rule.
        const QString key = it.key();
        for (const QLatin1StringView k : keys) {
            // Comparing sizes first rejects most keys without comparing characters.
            if (key.size() == k.size() && key == k)
                unreadable(key, QStringLiteral("non è un testo"));
        }
    }
}

QString textForm(const QJsonObject &o, const QString &key, const QString &fallback)
{
    // A missing or null value gives the fallback, "null" unless the caller passes another.
    return textFormOpt(o, key).value_or(fallback);
}

std::optional<QString> textFormOpt(const QJsonObject &o, const QString &key)
{
    return Field(o, key).textFormOpt();
}

bool boolean(const QJsonObject &o, const QString &key, bool fallback)
{
    return Field(o, key).boolean(fallback);
}

std::optional<bool> booleanOpt(const QJsonObject &o, const QString &key)
{
    return Field(o, key).booleanOpt();
}

bool trueOnly(const QJsonObject &o, const QString &key)
{
    return Field(o, key).trueOnly();
}

bool notFalse(const QJsonObject &o, const QString &key)
{
    return Field(o, key).notFalse();
}

// Records come by the thousand: the scanners below are hand-written rather than regular
// expressions, which cost more than the JSON parsing itself.
static bool isDigit(QChar c)
{
    // Only ASCII digits count; other Unicode digits make a text unreadable as a number.
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

static qsizetype digitRun(QStringView s, qsizetype from)
{
    qsizetype i = from;
    while (i < s.size() && isDigit(s[i]))
        ++i;
    return i - from;
}

// An optional sign and one or more ASCII digits, nothing else; none when it overflows.
static std::optional<qint64> parseDecimalInt(QStringView s)
{
    const bool negative = !s.isEmpty() && s[0] == u'-';
    // The sign is skipped; a lone "+" or "-", like an empty text, has no digits and gives none
    // just below.
    const qsizetype start = !s.isEmpty() && (s[0] == u'+' || negative) ? 1 : 0;
    if (s.size() == start)
        return std::nullopt;
    // Accumulated as a negative number, whose range reaches the minimum.
    qint64 n = 0;
    for (qsizetype i = start; i < s.size(); ++i) {
        if (!isDigit(s[i]))
            return std::nullopt;
        const int digit = s[i].unicode() - u'0';
        // n is never positive. The next value n * 10 - digit stays in range when n >= (min +
        // digit) / 10, and integer division truncates toward zero, which rounds this negative
        // bound up to the smallest allowed n.
        if (n < (std::numeric_limits<qint64>::min() + digit) / 10)
            return std::nullopt;
        n = n * 10 - digit;
    }
    if (!negative) {
        // The negative range is one larger: "-9223372036854775808" is read, while
        // "9223372036854775808" accumulates to the minimum, has no positive counterpart and gives
        // none.
        if (n == std::numeric_limits<qint64>::min())
            return std::nullopt;
        n = -n;
    }
    return n;
}

// A decimal number with "." as the mark: [+-]? (digits [. digits?] | . digits) ([eE] [+-]? digits)?
static bool isDecimalText(QStringView s)
{
    qsizetype i = 0;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-'))
        ++i;
    const qsizetype whole = digitRun(s, i);
    i += whole;
    if (i < s.size() && s[i] == u'.') {
        ++i;
        const qsizetype fraction = digitRun(s, i);
        // A dot needs a digit on at least one side: "12." and ".5" pass, "." alone does not.
        if (whole == 0 && fraction == 0)
            return false;
        i += fraction;
    } else if (whole == 0) {
        // With no dot, at least one whole digit is needed, so "e5" and "" are refused.
        return false;
    }
    if (i < s.size() && (s[i] == u'e' || s[i] == u'E')) {
        ++i;
        if (i < s.size() && (s[i] == u'+' || s[i] == u'-'))
            ++i;
        const qsizetype exponent = digitRun(s, i);
        // An exponent mark needs digits: "1e" and "1e+" are refused, "1E-3" passes.
        if (exponent == 0)
            return false;
        i += exponent;
    }
    // Anything left over refuses the whole text, so "1,5" and "12abc" are not decimals.
    return i == s.size();
}

static std::optional<qint64> integerPart(double d)
{
    // 9.2e18 lies just below 2^63, so the conversion below is always defined; infinities, NaN and
    // larger magnitudes give none.
    if (!std::isfinite(d) || std::abs(d) > 9.2e18)
        return std::nullopt;
    // Truncated toward zero: 12.9 gives 12 and -2.7 gives -2.
    return qint64(std::trunc(d));
}

std::optional<qint64> asInt(const QJsonValue &v)
{
    if (absent(v))
        return std::nullopt;
    if (v.isDouble())
        return integerPart(v.toDouble());
    // A text must be a plain decimal integer: "12" gives 12, while "12.9", " 12" and the boolean
    // true (read as "true") give none.
    return parseDecimalInt(textFormOf(v));
}

std::optional<qint64> Field::integer() const
{
    if (absent())
        return std::nullopt;
    if (m_type == QJsonValue::Double)
        return integerPart(m_it->toDouble());
    // Same as asInt: a JSON number gives its integer part, anything else goes through its text
    // form.
    return parseDecimalInt(textForm());
}

std::optional<qint64> Field::intOfTextForm() const
{
    if (absent())
        return std::nullopt;
    // Unlike integer, a JSON number also goes through its text form: 12.0 becomes "12" and gives
    // 12, but 12.5 becomes "12.5" and gives none.
    return parseDecimalInt(textForm());
}

qint64 Field::strictInt() const
{
    // Null is refused here as well, with the same message as a missing key.
    if (absent())
        unreadable(QStringLiteral("manca"));
    const auto n = parseDecimalInt(textForm());
    // A fraction such as 12.5, or a text with blanks around its digits, is refused.
    if (!n)
        unreadable(QStringLiteral("non è un numero intero"));
    return *n;
}

std::optional<qint64> integer(const QJsonObject &o, const QString &key)
{
    return Field(o, key).integer();
}

qint64 integerOrZero(const QJsonObject &o, const QString &key)
{
    return Field(o, key).integerOrZero();
}

std::optional<qint64> intOfTextForm(const QJsonObject &o, const QString &key)
{
    return Field(o, key).intOfTextForm();
}

qint64 strictInt(const QJsonObject &o, const QString &key)
{
    return Field(o, key).strictInt();
}

std::optional<double> decimalOfText(QStringView text)
{
    // Blanks around the number are ignored: " 3.5 " gives 3.5, while "3,5" gives none.
    QStringView s = text.trimmed();
    if (!isDecimalText(s))
        return std::nullopt;
    // Only ASCII is left: convert it without going through the locale machinery.
    if (s.startsWith(u'+'))
        s = s.sliced(1);
    char buffer[64];
    std::string heap;
    char *chars = buffer;
    // Texts longer than the 64-byte buffer are copied into a heap string instead.
    if (s.size() > qsizetype(sizeof buffer)) {
        heap.resize(size_t(s.size()));
        chars = heap.data();
    }
    for (qsizetype i = 0; i < s.size(); ++i)
        chars[i] = char(s[i].unicode());
    double d = 0;
    const auto [end, error] = std::from_chars(chars, chars + s.size(), d);
    // A value too large for a double, such as "1e400", fails here and gives none instead of an
    // infinity.
    if (error != std::errc() || end != chars + s.size() || !std::isfinite(d))
        return std::nullopt;
    return d;
}

std::optional<double> asDouble(const QJsonValue &v)
{
    if (absent(v))
        return std::nullopt;
    if (v.isDouble())
        return v.toDouble();
    // Other kinds go through their text form, so the text "2.5" gives 2.5 and the boolean true
    // gives none.
    return decimalOfText(textFormOf(v));
}

std::optional<double> Field::decimal() const
{
    if (absent())
        return std::nullopt;
    if (m_type == QJsonValue::Double)
        return m_it->toDouble();
    return decimalOfText(textForm());
}

std::optional<double> decimal(const QJsonObject &o, const QString &key)
{
    return Field(o, key).decimal();
}

namespace {

// An ISO-8601 text taken apart; `date` invalid when it does not read as one.
struct IsoParts {
    QDate date;
    QTime time; // midnight for a bare date
    bool zoned = false; // "Z" or an offset: UTC
    int offset = 0;     // seconds east of UTC
};

IsoParts scanIso(QStringView input)
{
    // yyyy-MM-dd, optionally followed by "T" or a blank and HH:mm[:ss[.fff]], blanks, and a zone
    // (Z or ±HH[[:]mm]); the year may carry a sign and four to six digits.
    const QStringView s = input.trimmed();
    const qsizetype n = s.size();
    qsizetype i = 0;
    // Reads exactly two ASCII digits at i and moves past them; on failure i is left where it was.
    auto twoDigits = [&](int &out) {
        if (i + 2 > n || !isDigit(s[i]) || !isDigit(s[i + 1]))
            return false;
        out = (s[i].unicode() - u'0') * 10 + (s[i + 1].unicode() - u'0');
        i += 2;
        return true;
    };
    // Moves past c only when it is the next character.
    auto take = [&](char16_t c) {
        if (i < n && s[i] == c) {
            ++i;
            return true;
        }
        return false;
    };

    const bool negativeYear = i < n && s[i] == u'-';
    if (i < n && (s[i] == u'+' || s[i] == u'-'))
        ++i;
    const qsizetype yearDigits = digitRun(s, i);
    // "99-01-01" and a seven-digit year are refused.
    if (yearDigits < 4 || yearDigits > 6)
        return {};
    int year = 0;
    for (qsizetype k = 0; k < yearDigits; ++k)
        year = year * 10 + (s[i + k].unicode() - u'0');
    if (negativeYear)
        year = -year;
    i += yearDigits;
    int month = 0, day = 0;
    // Month and day need two digits each, so "2024-1-5" is refused.
    if (!take(u'-') || !twoDigits(month) || !take(u'-') || !twoDigits(day))
        return {};
    IsoParts parts;
    parts.time = QTime(0, 0);
    // The date is checked before building it: "2024-02-30" is refused.
    if (!QDate::isValid(year, month, day))
        return {};
    // A bare date keeps midnight and no zone, so parseIso gives local midnight.
    if (i == n) {
        parts.date = QDate(year, month, day);
        return parts;
    }

    // The date and time are separated by "T" or a single blank.
    if (!take(u'T') && !take(u' '))
        return {};
    int hour = 0, minute = 0, second = 0, ms = 0;
    if (!twoDigits(hour) || !take(u':') || !twoDigits(minute))
        return {};
    // Seconds are optional, and a fraction is read only after them.
    if (take(u':')) {
        if (!twoDigits(second))
            return {};
        if (i + 1 < n && (s[i] == u'.' || s[i] == u',') && isDigit(s[i + 1])) {
            ++i;
            const qsizetype run = digitRun(s, i);
            for (qsizetype k = 0; k < 3; ++k)
                ms = ms * 10 + (k < run ? s[i + k].unicode() - u'0' : 0);
            i += run;
        }
    }
    // Out-of-range fields such as "24:00" or "12:60" are refused.
    if (!QTime::isValid(hour, minute, second, ms))
        return {};
    // Blanks, tabs and line breaks may separate the time from its zone.
    while (i < n && (s[i] == u' ' || (s[i].unicode() >= u'\t' && s[i].unicode() <= u'\r')))
        ++i;
    if (i < n) {
        // Whatever is left must be a zone.
        parts.zoned = true;
        if (!take(u'Z') && !take(u'z')) {
            if (s[i] != u'+' && s[i] != u'-')
                return {};
            const int sign = s[i] == u'-' ? -1 : 1;
            ++i;
            int hours = 0, minutes = 0;
            if (!twoDigits(hours))
                return {};
            // Offset minutes are read only when text follows the hours, with or without a colon:
            // "+01", "+0130" and "+01:30" pass, while "+01:" fails.
            if (i < n) {
                take(u':');
                if (!twoDigits(minutes))
                    return {};
            }
            // "+02:00" gives 7200 seconds east of UTC.
            parts.offset = sign * (hours * 3600 + minutes * 60);
        }
        // Text after the zone refuses the whole input.
        if (i != n)
            return {};
    }
    parts.date = QDate(year, month, day);
    parts.time = QTime(hour, minute, second, ms);
    return parts;
}

} // namespace

std::optional<QDateTime> parseIso(const QString &input)
{
    const IsoParts parts = scanIso(input);
    if (!parts.date.isValid())
        return std::nullopt;
    // Without a zone the date and time are taken as local time.
    if (!parts.zoned)
        return QDateTime(parts.date, parts.time);
    // The offset is subtracted to reach UTC: "2024-05-01T10:00:00+02:00" gives 08:00 UTC.
    return QDateTime(parts.date, parts.time, Qt::UTC).addSecs(-parts.offset);
}

bool isIso(QStringView text)
{
    return scanIso(text).date.isValid();
}

std::optional<QDate> calendarDateOfText(const QString &s)
{
    if (s.size() >= 10) {
        const QStringView view(s);
        // Only characters 0-3, 5-6 and 8-9 are read, so a time or zone after the tenth character
        // does not move the date.
        const auto year = parseDecimalInt(view.sliced(0, 4));
        const auto month = parseDecimalInt(view.sliced(5, 2));
        const auto day = parseDecimalInt(view.sliced(8, 2));
        if (year && month && day) {
            QDate d;
            // Days 1 to 28 exist in every month, so these are built directly.
            if (*month >= 1 && *month <= 12 && *day >= 1 && *day <= 28)
                d = QDate(int(*year), int(*month), int(*day));
            else // out-of-range months and days roll over as the calendar does
                d = QDate(int(*year), 1, 1).addMonths(int(*month) - 1).addDays(*day - 1);
            if (d.isValid())
                return d;
        }
    }
    // A text the positional read rejects, such as one shorter than ten characters, is tried as a
    // full ISO text; a zoned one then gives its UTC date.
    const auto dt = parseIso(s);
    if (!dt)
        return std::nullopt;
    return dt->date();
}

std::optional<QDate> calendarDateOf(const QJsonValue &v)
{
    if (absent(v))
        return std::nullopt;
    // A number goes through its text form, so 20240501 becomes "20240501", which neither read
    // accepts.
    return calendarDateOfText(textFormOf(v));
}

std::optional<QDate> Field::calendarDate() const
{
    if (absent())
        return std::nullopt;
    return calendarDateOfText(textForm());
}

QDate Field::requiredCalendarDate() const
{
    const auto d = calendarDate();
    if (!d)
        unreadable(QStringLiteral("non è una data"));
    return *d;
}

QDateTime Field::strictInstant() const
{
    // A missing or null value is refused too, since neither is a text.
    if (!isString())
        unreadable(QStringLiteral("non è una data e ora"));
    const auto dt = parseIso(toString());
    if (!dt)
        unreadable(QStringLiteral("non è una data e ora"));
    return *dt;
}

void Field::checkInstant() const
{
    // The same rule as strictInstant, without building the QDateTime.
    if (!isString() || !isIso(toString()))
        unreadable(QStringLiteral("non è una data e ora"));
}

std::optional<QDateTime> Field::instant() const
{
    if (absent())
        return std::nullopt;
    if (!isString())
        unreadable(QStringLiteral("non è una data e ora"));
    // Unlike strictInstant, a text that does not read as ISO-8601 gives none instead of throwing.
    return parseIso(toString());
}

std::optional<QDateTime> Field::instantOfTextForm() const
{
    if (absent())
        return std::nullopt;
    // Any kind goes through its text form; a number's text never reads as ISO-8601, so it gives
    // none.
    return parseIso(textForm());
}

std::optional<QDate> calendarDate(const QJsonObject &o, const QString &key)
{
    return Field(o, key).calendarDate();
}

QDate requiredCalendarDate(const QJsonObject &o, const QString &key)
{
    return Field(o, key).requiredCalendarDate();
}

QDateTime strictInstant(const QJsonObject &o, const QString &key)
{
    return Field(o, key).strictInstant();
}

std::optional<QDateTime> instant(const QJsonObject &o, const QString &key)
{
    return Field(o, key).instant();
}

std::optional<QDateTime> instantOfTextForm(const QJsonObject &o, const QString &key)
{
    return Field(o, key).instantOfTextForm();
}

std::optional<QDateTime> localInstant(const QJsonObject &o, const QString &key)
{
    const auto dt = instantOfTextForm(o, key);
    if (!dt)
        return std::nullopt;
    // A zoned text, held as UTC, is moved to local time; an unzoned one already is local.
    return dt->toLocalTime();
}

QJsonArray list(const QJsonObject &o, const QString &key, bool allowJsonText)
{
    const QJsonValue v = o.value(key);
    if (absent(v))
        return {};
    if (v.isArray())
        return v.toArray();
    // A text holding a JSON list, such as "[1,2]", is read as that list; any other text falls
    // through to the error.
    if (allowJsonText && v.isString()) {
        const QJsonDocument doc = QJsonDocument::fromJson(v.toString().toUtf8());
        if (doc.isArray())
            return doc.array();
    }
    unreadable(key, QStringLiteral("non è un elenco"));
}

QJsonObject objectAt(const QJsonArray &a, qsizetype i, const QString &what)
{
    const QJsonValue v = a.at(i);
    if (!v.isObject())
        unreadable(what, QStringLiteral("contiene un elemento che non è un oggetto"));
    return v.toObject();
}

QStringList textList(const QJsonObject &o, const QString &key, bool allowJsonText)
{
    QStringList out;
    for (const QJsonValue &v : list(o, key, allowJsonText)) {
        // Elements must be texts: a number or null in the list makes the whole list unreadable.
        if (!v.isString())
            unreadable(key, QStringLiteral("contiene un elemento che non è un testo"));
        out.append(v.toString());
    }
    return out;
}

QStringList textFormList(const QJsonObject &o, const QString &key, bool allowJsonText)
{
    const QJsonArray a = list(o, key, allowJsonText);
    QStringList out;
    out.reserve(a.size());
    for (const QJsonValue &v : a)
        out.append(textFormOf(v));
    return out;
}

const QString &presentKey(const QJsonObject &o, const QString &first, const QString &second)
{
    // Returns a reference to one of the caller's strings, which must outlive it.
    return Field(o, first).absent() ? second : first;
}

// ---- Keys ----

Keys::Keys(std::initializer_list<QLatin1StringView> names, std::initializer_list<QLatin1StringView> texts)
    : m_names(names), m_texts(qsizetype(texts.size()))
{
    // The text keys follow the names, so text key k sits at index names.size() - texts + k, which
    // Found::checkText relies on.
    m_names.append(QList<QLatin1StringView>(texts));
}

qint32 Keys::nameOf(const QString &key) const
{
    for (qsizetype i = 0; i < m_names.size(); ++i) {
        if (key == m_names[i])
            return qint32(i);
    }
    // Linear search: the reader's key lists are short.
    return -1;
}

Keys::Found Keys::find(const QJsonObject &o)
{
    Found found(o, m_names, m_texts);
    const QCborMap map = QCborMap::fromJsonObject(o); // shares the object's entries
    if (!findLikeLast(o, map, found)) {
        // A failed fast path may already have filled some places, which the fresh search must not
        // inherit.
        std::fill(found.m_at.begin(), found.m_at.end(), -1);
        findAnew(map, found);
    }
    return found;
}

// An object with as many keys as the last one, and each key of `names` where the last one had
// it: keys are unique, so every other place holds a key outside `names`. Only those whose value
// the text rule refuses need to be told apart.
bool Keys::findLikeLast(const QJsonObject &o, const QCborMap &map, Found &found) const
{
    // The fast path needs the last object to have had every kept name and the same number of keys
    // as this one.
    if (!m_lastHasAll || map.size() != m_last.size())
        return false;
    // Indexes below kept are names whose values are read; the rest are text keys.
    const qint32 kept = qint32(m_names.size() - m_texts);
    auto entry = o.constBegin();
    qint32 at = 0;
    // Walks the map and the object in step, so the entry at place `at` in both is the same key and
    // value.
    for (auto it = map.constBegin(), end = map.constEnd(); it != end; ++it, ++entry, ++at) {
        const Seen &seen = m_last[at];
        if (seen.name >= 0 && seen.name < kept) {
            // A kept name moved: the fast path gives up and the full search runs.
            if (it.key() != seen.key)
                return false;
            found.m_at[seen.name] = at;
            continue;
        }
        const QJsonValue::Type type = entry->type();
        // A text or null value passes the text rule, so its key need not be read.
        if (type == QJsonValue::String || type == QJsonValue::Null)
            continue;
        const QCborValue key = it.key();
        // The last object's name is reused when the key matches; otherwise the key is looked up.
        const qint32 name = key == seen.key ? seen.name : nameOf(key.toString());
        // Only text keys are recorded here, which also skips -1 for unwanted keys; kept names were
        // all matched above.
        if (name >= kept)
            found.m_at[name] = at;
    }
    return true;
}

void Keys::findAnew(const QCborMap &map, Found &found)
{
    // Keys shifted by a few places (a key more or fewer than the last object) are still compared
    // in place; only a key the last object did not have is copied out.
    constexpr qsizetype lookAhead = 3;
    QList<Seen> seen;
    seen.reserve(map.size());
    qsizetype next = 0; // the place in the last object expected here
    qint32 at = 0;
    for (auto it = map.constBegin(), end = map.constEnd(); it != end; ++it, ++at) {
        const QCborValue key = it.key();
        qsizetype match = -1;
        // Example: last keys [a, b, c, d] and this object's [a, c, d]: a matches place 0, c is
        // found at place 2 within the window of three, and d at place 3.
        for (qsizetype k = next, last = std::min(next + lookAhead, m_last.size()); k < last; ++k) {
            if (key == m_last[k].key) {
                match = k;
                break;
            }
        }
        if (match >= 0) {
            seen.append(m_last[match]);
            // The search for the next key starts after the match, so keys are matched in order.
            next = match + 1;
        } else {
            // A copy that does not hold on to the answer.
            const QString text = key.toString();
            seen.append(Seen{QCborValue(text), nameOf(text)});
        }
        if (seen.last().name >= 0)
            found.m_at[seen.last().name] = at;
    }
    m_last = std::move(seen);
    const qsizetype kept = m_names.size() - m_texts;
    // Computed after the search for this object, deciding whether the next find can try the fast
    // path.
    m_lastHasAll = std::all_of(found.m_at.cbegin(), found.m_at.cbegin() + kept, [](qint32 at) { return at >= 0; });
}

QString dateOnly(const QDate &d)
{
    // 1 May 2024 gives "2024-05-01"; year 987 gives "0987".
    return QStringLiteral("%1-%2-%3")
        .arg(d.year(), 4, 10, QLatin1Char('0'))
        .arg(d.month(), 2, 10, QLatin1Char('0'))
        .arg(d.day(), 2, 10, QLatin1Char('0'));
}

qint64 daysBetween(const QDate &from, const QDate &to)
{
    // Julian day numbers are calendar days, so no summer-time shift can add or remove one.
    return to.toJulianDay() - from.toJulianDay();
}

} // namespace haccp::json
