#include "models/json_read.h"

#include <QJsonDocument>
#include <QLocale>
#include <QRegularExpression>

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
        if (d == double(qint64(d)) && std::abs(d) < 9.0e15)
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

QString text(const QJsonObject &o, const QString &key, const QString &fallback)
{
    return textOpt(o, key).value_or(fallback);
}

std::optional<QString> textOpt(const QJsonObject &o, const QString &key)
{
    const QJsonValue v = o.value(key);
    if (absent(v))
        return std::nullopt;
    if (!v.isString())
        unreadable(key, QStringLiteral("non è un testo"));
    return v.toString();
}

QString textForm(const QJsonObject &o, const QString &key, const QString &fallback)
{
    return textFormOpt(o, key).value_or(fallback);
}

std::optional<QString> textFormOpt(const QJsonObject &o, const QString &key)
{
    const QJsonValue v = o.value(key);
    if (absent(v))
        return std::nullopt;
    return textFormOf(v);
}

bool boolean(const QJsonObject &o, const QString &key, bool fallback)
{
    return booleanOpt(o, key).value_or(fallback);
}

std::optional<bool> booleanOpt(const QJsonObject &o, const QString &key)
{
    const QJsonValue v = o.value(key);
    if (absent(v))
        return std::nullopt;
    if (!v.isBool())
        unreadable(key, QStringLiteral("non è un valore sì/no"));
    return v.toBool();
}

bool trueOnly(const QJsonObject &o, const QString &key)
{
    const QJsonValue v = o.value(key);
    return v.isBool() && v.toBool();
}

bool notFalse(const QJsonObject &o, const QString &key)
{
    const QJsonValue v = o.value(key);
    return !(v.isBool() && !v.toBool());
}

static std::optional<qint64> parseDecimalInt(const QString &s)
{
    static const QRegularExpression re(QStringLiteral("^[+-]?\\d+$"));
    if (!re.match(s).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 n = s.toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

std::optional<qint64> asInt(const QJsonValue &v)
{
    if (absent(v))
        return std::nullopt;
    if (v.isDouble()) {
        const double d = v.toDouble();
        if (!std::isfinite(d) || std::abs(d) > 9.2e18)
            return std::nullopt;
        return qint64(std::trunc(d));
    }
    return parseDecimalInt(textFormOf(v));
}

std::optional<qint64> integer(const QJsonObject &o, const QString &key)
{
    return asInt(o.value(key));
}

qint64 integerOrZero(const QJsonObject &o, const QString &key)
{
    return asInt(o.value(key)).value_or(0);
}

std::optional<qint64> intOfTextForm(const QJsonObject &o, const QString &key)
{
    const QJsonValue v = o.value(key);
    if (absent(v))
        return std::nullopt;
    return parseDecimalInt(textFormOf(v));
}

qint64 strictInt(const QJsonObject &o, const QString &key)
{
    const QJsonValue v = o.value(key);
    if (absent(v))
        unreadable(key, QStringLiteral("manca"));
    const auto n = parseDecimalInt(textFormOf(v));
    if (!n)
        unreadable(key, QStringLiteral("non è un numero intero"));
    return *n;
}

std::optional<double> asDouble(const QJsonValue &v)
{
    if (absent(v))
        return std::nullopt;
    if (v.isDouble())
        return v.toDouble();
    static const QRegularExpression re(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?$"));
    const QString s = textFormOf(v).trimmed();
    if (!re.match(s).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double d = s.toDouble(&ok);
    return ok ? std::optional<double>(d) : std::nullopt;
}

std::optional<double> decimal(const QJsonObject &o, const QString &key)
{
    return asDouble(o.value(key));
}

std::optional<QDateTime> parseIso(const QString &input)
{
    static const QRegularExpression re(QStringLiteral(
        "^([+-]?\\d{4,6})-(\\d{2})-(\\d{2})(?:[T ](\\d{2}):(\\d{2})(?::(\\d{2})(?:[.,](\\d+))?)?"
        "\\s*(Z|z|[+-]\\d{2}(?::?\\d{2})?)?)?$"));
    const auto m = re.match(input.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    if (!date.isValid())
        return std::nullopt;
    QTime time(0, 0);
    if (m.hasCaptured(4)) {
        const int ms = m.hasCaptured(7) ? QString(m.captured(7) + QStringLiteral("00")).left(3).toInt() : 0;
        time = QTime(m.captured(4).toInt(), m.captured(5).toInt(),
                     m.hasCaptured(6) ? m.captured(6).toInt() : 0, ms);
        if (!time.isValid())
            return std::nullopt;
    }
    if (!m.hasCaptured(8))
        return QDateTime(date, time);
    const QString zone = m.captured(8);
    int offset = 0;
    if (zone.compare(QStringLiteral("Z"), Qt::CaseInsensitive) != 0) {
        const int sign = zone.startsWith(u'-') ? -1 : 1;
        QString digits = zone.mid(1);
        digits.remove(u':');
        offset = sign * (digits.left(2).toInt() * 3600 + (digits.size() >= 4 ? digits.mid(2, 2).toInt() * 60 : 0));
    }
    return QDateTime(date, time, Qt::UTC).addSecs(-offset);
}

std::optional<QDate> calendarDateOf(const QJsonValue &v)
{
    if (absent(v))
        return std::nullopt;
    const QString s = textFormOf(v);
    if (s.size() >= 10) {
        const auto year = parseDecimalInt(s.mid(0, 4));
        const auto month = parseDecimalInt(s.mid(5, 2));
        const auto day = parseDecimalInt(s.mid(8, 2));
        if (year && month && day) {
            // Out-of-range months and days roll over as the calendar does.
            const QDate d = QDate(int(*year), 1, 1).addMonths(int(*month) - 1).addDays(*day - 1);
            if (d.isValid())
                return d;
        }
    }
    const auto dt = parseIso(s);
    if (!dt)
        return std::nullopt;
    return dt->date();
}

std::optional<QDate> calendarDate(const QJsonObject &o, const QString &key)
{
    return calendarDateOf(o.value(key));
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
    const QJsonValue v = o.value(key);
    if (!v.isString())
        unreadable(key, QStringLiteral("non è una data e ora"));
    const auto dt = parseIso(v.toString());
    if (!dt)
        unreadable(key, QStringLiteral("non è una data e ora"));
    return *dt;
}

std::optional<QDateTime> instant(const QJsonObject &o, const QString &key)
{
    const QJsonValue v = o.value(key);
    if (absent(v))
        return std::nullopt;
    if (!v.isString())
        unreadable(key, QStringLiteral("non è una data e ora"));
    return parseIso(v.toString());
}

std::optional<QDateTime> instantOfTextForm(const QJsonObject &o, const QString &key)
{
    const QJsonValue v = o.value(key);
    if (absent(v))
        return std::nullopt;
    return parseIso(textFormOf(v));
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
    return absent(o.value(first)) ? second : first;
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
