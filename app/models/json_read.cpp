#include "models/json_read.h"

#include <QJsonDocument>
#include <QLocale>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace haccp::json {

void unreadable(const QString &key, const QString &why)
{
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
        return QString::number(d, 'g', QLocale::FloatingPointShortest);
    }
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
    default:
        return QStringLiteral("null");
    }
}

static bool absent(const QJsonValue &v)
{
    return v.isUndefined() || v.isNull();
}

namespace {

// The value of a key, looked at in place: building a QJsonValue for every lookup costs more
// than the lookup itself, and answers hold thousands of records.
class Entry {
public:
    Entry(const QJsonObject &o, const QString &key)
        : m_it(find(o, key)), m_found(m_it != o.constEnd()), m_type(m_found ? m_it->type() : QJsonValue::Undefined)
    {
    }
    [[nodiscard]] QJsonValue::Type type() const { return m_type; }
    [[nodiscard]] bool absent() const
    {
        const auto t = type();
        return t == QJsonValue::Undefined || t == QJsonValue::Null;
    }
    [[nodiscard]] bool isString() const { return type() == QJsonValue::String; }
    [[nodiscard]] bool isDouble() const { return type() == QJsonValue::Double; }
    [[nodiscard]] bool isBool() const { return type() == QJsonValue::Bool; }
    [[nodiscard]] QString toString() const { return m_it->toString(); }
    [[nodiscard]] double toDouble() const { return m_it->toDouble(); }
    [[nodiscard]] bool toBool() const { return m_it->toBool(); }
    [[nodiscard]] QJsonValue value() const { return m_found ? QJsonValue(*m_it) : QJsonValue(QJsonValue::Undefined); }
    // Text form without a QJsonValue for the common case of a text.
    [[nodiscard]] QString textForm() const { return isString() ? toString() : textFormOf(value()); }

private:
    // Keys are short ASCII names, and the parsed object keeps its keys as ASCII too: searching
    // with a Latin-1 key compares bytes instead of decoding each stored key.
    static QJsonObject::const_iterator find(const QJsonObject &o, const QString &key)
    {
        char latin1[32];
        if (key.size() > qsizetype(sizeof latin1))
            return o.constFind(key);
        for (qsizetype i = 0; i < key.size(); ++i) {
            const char16_t c = key[i].unicode();
            if (c >= 0x80)
                return o.constFind(key);
            latin1[i] = char(c);
        }
        return o.constFind(QLatin1StringView(latin1, key.size()));
    }

    QJsonObject::const_iterator m_it;
    bool m_found;
    QJsonValue::Type m_type;
};

} // namespace

QString text(const QJsonObject &o, const QString &key, const QString &fallback)
{
    return textOpt(o, key).value_or(fallback);
}

std::optional<QString> textOpt(const QJsonObject &o, const QString &key)
{
    const Entry v(o, key);
    if (v.absent())
        return std::nullopt;
    if (!v.isString())
        unreadable(key, QStringLiteral("non è un testo"));
    return v.toString();
}

void checkText(const QJsonObject &o, const QString &key)
{
    const Entry v(o, key);
    if (!v.absent() && !v.isString())
        unreadable(key, QStringLiteral("non è un testo"));
}

void checkTexts(const QJsonObject &o, std::initializer_list<QLatin1StringView> keys)
{
    // One pass: only the few entries that are neither text nor null need their key read.
    for (auto it = o.constBegin(), end = o.constEnd(); it != end; ++it) {
        const QJsonValue::Type type = it->type();
        if (type == QJsonValue::String || type == QJsonValue::Null)
            continue;
        const QString key = it.key();
        for (const QLatin1StringView k : keys) {
            if (key.size() == k.size() && key == k)
                unreadable(key, QStringLiteral("non è un testo"));
        }
    }
}

QString textForm(const QJsonObject &o, const QString &key, const QString &fallback)
{
    return textFormOpt(o, key).value_or(fallback);
}

std::optional<QString> textFormOpt(const QJsonObject &o, const QString &key)
{
    const Entry v(o, key);
    if (v.absent())
        return std::nullopt;
    return v.textForm();
}

bool boolean(const QJsonObject &o, const QString &key, bool fallback)
{
    return booleanOpt(o, key).value_or(fallback);
}

std::optional<bool> booleanOpt(const QJsonObject &o, const QString &key)
{
    const Entry v(o, key);
    if (v.absent())
        return std::nullopt;
    if (!v.isBool())
        unreadable(key, QStringLiteral("non è un valore sì/no"));
    return v.toBool();
}

bool trueOnly(const QJsonObject &o, const QString &key)
{
    const Entry v(o, key);
    return v.isBool() && v.toBool();
}

bool notFalse(const QJsonObject &o, const QString &key)
{
    const Entry v(o, key);
    return !(v.isBool() && !v.toBool());
}

// Records come by the thousand: the scanners below are hand-written rather than regular
// expressions, which cost more than the JSON parsing itself.
static bool isDigit(QChar c)
{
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
    const qsizetype start = !s.isEmpty() && (s[0] == u'+' || negative) ? 1 : 0;
    if (s.size() == start)
        return std::nullopt;
    // Accumulated as a negative number, whose range reaches the minimum.
    qint64 n = 0;
    for (qsizetype i = start; i < s.size(); ++i) {
        if (!isDigit(s[i]))
            return std::nullopt;
        const int digit = s[i].unicode() - u'0';
        if (n < (std::numeric_limits<qint64>::min() + digit) / 10)
            return std::nullopt;
        n = n * 10 - digit;
    }
    if (!negative) {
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
        if (whole == 0 && fraction == 0)
            return false;
        i += fraction;
    } else if (whole == 0) {
        return false;
    }
    if (i < s.size() && (s[i] == u'e' || s[i] == u'E')) {
        ++i;
        if (i < s.size() && (s[i] == u'+' || s[i] == u'-'))
            ++i;
        const qsizetype exponent = digitRun(s, i);
        if (exponent == 0)
            return false;
        i += exponent;
    }
    return i == s.size();
}

static std::optional<qint64> integerPart(double d)
{
    if (!std::isfinite(d) || std::abs(d) > 9.2e18)
        return std::nullopt;
    return qint64(std::trunc(d));
}

std::optional<qint64> asInt(const QJsonValue &v)
{
    if (absent(v))
        return std::nullopt;
    if (v.isDouble())
        return integerPart(v.toDouble());
    return parseDecimalInt(textFormOf(v));
}

std::optional<qint64> integer(const QJsonObject &o, const QString &key)
{
    const Entry v(o, key);
    if (v.absent())
        return std::nullopt;
    if (v.isDouble())
        return integerPart(v.toDouble());
    return parseDecimalInt(v.textForm());
}

qint64 integerOrZero(const QJsonObject &o, const QString &key)
{
    return integer(o, key).value_or(0);
}

std::optional<qint64> intOfTextForm(const QJsonObject &o, const QString &key)
{
    const Entry v(o, key);
    if (v.absent())
        return std::nullopt;
    return parseDecimalInt(v.textForm());
}

qint64 strictInt(const QJsonObject &o, const QString &key)
{
    const Entry v(o, key);
    if (v.absent())
        unreadable(key, QStringLiteral("manca"));
    const auto n = parseDecimalInt(v.textForm());
    if (!n)
        unreadable(key, QStringLiteral("non è un numero intero"));
    return *n;
}

std::optional<double> decimalOfText(QStringView text)
{
    QStringView s = text.trimmed();
    if (!isDecimalText(s))
        return std::nullopt;
    // Only ASCII is left: convert it without going through the locale machinery.
    if (s.startsWith(u'+'))
        s = s.sliced(1);
    char buffer[64];
    std::string heap;
    char *chars = buffer;
    if (s.size() > qsizetype(sizeof buffer)) {
        heap.resize(size_t(s.size()));
        chars = heap.data();
    }
    for (qsizetype i = 0; i < s.size(); ++i)
        chars[i] = char(s[i].unicode());
    double d = 0;
    const auto [end, error] = std::from_chars(chars, chars + s.size(), d);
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
    return decimalOfText(textFormOf(v));
}

std::optional<double> decimal(const QJsonObject &o, const QString &key)
{
    const Entry v(o, key);
    if (v.absent())
        return std::nullopt;
    if (v.isDouble())
        return v.toDouble();
    return decimalOfText(v.textForm());
}

std::optional<QDateTime> parseIso(const QString &input)
{
    // yyyy-MM-dd, optionally followed by "T" or a blank and HH:mm[:ss[.fff]], blanks, and a zone
    // (Z or ±HH[[:]mm]); the year may carry a sign and four to six digits.
    const QStringView s = QStringView(input).trimmed();
    const qsizetype n = s.size();
    qsizetype i = 0;
    auto twoDigits = [&](int &out) {
        if (i + 2 > n || !isDigit(s[i]) || !isDigit(s[i + 1]))
            return false;
        out = (s[i].unicode() - u'0') * 10 + (s[i + 1].unicode() - u'0');
        i += 2;
        return true;
    };
    auto take = [&](char16_t c) {
        if (i < n && s[i] == c) {
            ++i;
            return true;
        }
        return false;
    };

    if (i < n && (s[i] == u'+' || s[i] == u'-'))
        ++i;
    const qsizetype yearDigits = digitRun(s, i);
    if (yearDigits < 4 || yearDigits > 6)
        return std::nullopt;
    const int year = s.first(i + yearDigits).toInt();
    i += yearDigits;
    int month = 0, day = 0;
    if (!take(u'-') || !twoDigits(month) || !take(u'-') || !twoDigits(day))
        return std::nullopt;
    const QDate date(year, month, day);
    if (!date.isValid())
        return std::nullopt;
    if (i == n)
        return QDateTime(date, QTime(0, 0));

    if (!take(u'T') && !take(u' '))
        return std::nullopt;
    int hour = 0, minute = 0, second = 0, ms = 0;
    if (!twoDigits(hour) || !take(u':') || !twoDigits(minute))
        return std::nullopt;
    if (take(u':')) {
        if (!twoDigits(second))
            return std::nullopt;
        if (i + 1 < n && (s[i] == u'.' || s[i] == u',') && isDigit(s[i + 1])) {
            ++i;
            const qsizetype run = digitRun(s, i);
            for (qsizetype k = 0; k < 3; ++k)
                ms = ms * 10 + (k < run ? s[i + k].unicode() - u'0' : 0);
            i += run;
        }
    }
    const QTime time(hour, minute, second, ms);
    if (!time.isValid())
        return std::nullopt;
    while (i < n && (s[i] == u' ' || (s[i].unicode() >= u'\t' && s[i].unicode() <= u'\r')))
        ++i;
    if (i == n)
        return QDateTime(date, time);

    int offset = 0;
    if (!take(u'Z') && !take(u'z')) {
        if (s[i] != u'+' && s[i] != u'-')
            return std::nullopt;
        const int sign = s[i] == u'-' ? -1 : 1;
        ++i;
        int hours = 0, minutes = 0;
        if (!twoDigits(hours))
            return std::nullopt;
        if (i < n) {
            take(u':');
            if (!twoDigits(minutes))
                return std::nullopt;
        }
        offset = sign * (hours * 3600 + minutes * 60);
    }
    if (i != n)
        return std::nullopt;
    return QDateTime(date, time, Qt::UTC).addSecs(-offset);
}

std::optional<QDate> calendarDateOfText(const QString &s)
{
    if (s.size() >= 10) {
        const QStringView view(s);
        const auto year = parseDecimalInt(view.sliced(0, 4));
        const auto month = parseDecimalInt(view.sliced(5, 2));
        const auto day = parseDecimalInt(view.sliced(8, 2));
        if (year && month && day) {
            QDate d;
            if (*month >= 1 && *month <= 12 && *day >= 1 && *day <= 28)
                d = QDate(int(*year), int(*month), int(*day));
            else // out-of-range months and days roll over as the calendar does
                d = QDate(int(*year), 1, 1).addMonths(int(*month) - 1).addDays(*day - 1);
            if (d.isValid())
                return d;
        }
    }
    const auto dt = parseIso(s);
    if (!dt)
        return std::nullopt;
    return dt->date();
}

std::optional<QDate> calendarDateOf(const QJsonValue &v)
{
    if (absent(v))
        return std::nullopt;
    return calendarDateOfText(textFormOf(v));
}

std::optional<QDate> calendarDate(const QJsonObject &o, const QString &key)
{
    const Entry v(o, key);
    if (v.absent())
        return std::nullopt;
    return calendarDateOfText(v.textForm());
}

QDate requiredCalendarDate(const QJsonObject &o, const QString &key)
{
    const auto d = calendarDate(o, key);
    if (!d)
        unreadable(key, QStringLiteral("non è una data"));
    return *d;
}

QDateTime strictInstant(const QJsonObject &o, const QString &key)
{
    const Entry v(o, key);
    if (!v.isString())
        unreadable(key, QStringLiteral("non è una data e ora"));
    const auto dt = parseIso(v.toString());
    if (!dt)
        unreadable(key, QStringLiteral("non è una data e ora"));
    return *dt;
}

std::optional<QDateTime> instant(const QJsonObject &o, const QString &key)
{
    const Entry v(o, key);
    if (v.absent())
        return std::nullopt;
    if (!v.isString())
        unreadable(key, QStringLiteral("non è una data e ora"));
    return parseIso(v.toString());
}

std::optional<QDateTime> instantOfTextForm(const QJsonObject &o, const QString &key)
{
    const Entry v(o, key);
    if (v.absent())
        return std::nullopt;
    return parseIso(v.textForm());
}

std::optional<QDateTime> localInstant(const QJsonObject &o, const QString &key)
{
    const auto dt = instantOfTextForm(o, key);
    if (!dt)
        return std::nullopt;
    return dt->toLocalTime();
}

QJsonArray list(const QJsonObject &o, const QString &key, bool allowJsonText)
{
    const QJsonValue v = o.value(key);
    if (absent(v))
        return {};
    if (v.isArray())
        return v.toArray();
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
    return Entry(o, first).absent() ? second : first;
}

QString dateOnly(const QDate &d)
{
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
