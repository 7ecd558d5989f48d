/*
 * Turns backend JSON values, texts and dates into the Italian strings declared in Formato. Each
 * QJsonValue overload reduces its value to a number, text or date (through numero, textOf or the
 * json helpers) and hands it to the typed overload that does the formatting. Missing or unreadable
 * input gives a dash or an empty string instead of failing. Checklist outcomes go through
 * countTicked, then esitoOf. The only shared state is the function-local static regular
 * expressions, each compiled once on first use.
 */
#include "core/utils/formato.h"

#include "models/json_read.h"

#include <QRegularExpression>
#include <cmath>

namespace haccp {

namespace {

// Placeholder for gradi; temperatura and stato use the em dash below.
const QString kEnDash = QStringLiteral("–");
const QString kEmDash = QStringLiteral("—");

// Only applied to QString::number output, which has at most one decimal point and no group
// separators.
QString withComma(QString s)
{
    s.replace(u'.', u',');
    return s;
}

// A missing key (undefined) and a JSON null both count as nothing.
bool absent(const QJsonValue &v)
{
    return v.isUndefined() || v.isNull();
}

// The text form of a value, empty for a missing one.
QString textOf(const QJsonValue &v)
{
    return absent(v) ? QString() : json::textFormOf(v);
}

// A yyyy-MM-dd at the start of the text; out-of-range months and days roll over.
std::optional<QDate> leadingDate(const QString &text)
{
    static const QRegularExpression re(QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})"));
    const auto m = re.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    // Months and days are added as offsets from the first of January, so month 13 of one year
    // reads as January of the next; no match gives none.
    const QDate d = QDate(m.captured(1).toInt(), 1, 1)
                        .addMonths(m.captured(2).toInt() - 1)
                        .addDays(m.captured(3).toInt() - 1);
    return d.isValid() ? std::optional<QDate>(d) : std::nullopt;
}

template<typename List, typename Ticked>
Formato::Spuntate countTicked(const List &voci, Ticked ticked)
{
    // Both an empty list and zero ticked give none, so esitoOf shows "Non completata" rather than
    // "Parziale · 0 di 5".
    if (voci.isEmpty())
        return std::nullopt;
    int n = 0;
    for (const auto &v : voci)
        n += ticked(v) ? 1 : 0;
    if (n == 0)
        return std::nullopt;
    return std::pair<int, int>(n, int(voci.size()));
}

QString esitoOf(const QString &status, const Formato::Spuntate &spuntate)
{
    // "complete" wins whatever the ticks say; any other status falls back to the count.
    if (status == QLatin1String("complete"))
        return QStringLiteral("Completata");
    if (spuntate)
        return QStringLiteral("Parziale · %1 di %2").arg(spuntate->first).arg(spuntate->second);
    return QStringLiteral("Non completata");
}

} // namespace

std::optional<double> Formato::numero(const QJsonValue &value)
{
    if (absent(value))
        return std::nullopt;
    if (value.isDouble())
        return value.toDouble();
    // Non-number values such as the text " 4,5 " become "4.5" before parsing, so the decimal comma
    // is accepted.
    QString s = json::textFormOf(value).trimmed();
    s.replace(u',', u'.');
    return json::asDouble(QJsonValue(s));
}

QString Formato::gradi(const QJsonValue &value)
{
    return gradi(numero(value));
}

QString Formato::gradi(std::optional<double> value)
{
    if (!value || !std::isfinite(*value))
        return kEnDash;
    // Beyond about 1e307 the scaled value overflows; such a number has no fraction to round.
    double r = std::isfinite(*value * 10) ? std::trunc(std::round(*value * 10)) / 10 : *value;
    // -0.04 rounds to -0, which compares equal to 0 and is replaced by +0 so it prints "0".
    if (r == 0)
        r = 0; // no "-0"
    // Integral results drop the decimal: 4.0 -> "4", 4.3 -> "4,3".
    return withComma(QString::number(r, 'f', r == std::round(r) ? 0 : 1));
}

QString Formato::temperatura(const QJsonValue &value)
{
    return temperatura(numero(value));
}

QString Formato::temperatura(std::optional<double> value)
{
    if (!value || !std::isfinite(*value))
        return kEmDash;
    return withComma(QString::number(*value, 'f', 1)) + QStringLiteral(" °C");
}

QString Formato::quantita(const QJsonValue &value, const QString &unit)
{
    return quantita(numero(value), unit);
}

QString Formato::quantita(std::optional<double> value, const QString &unit)
{
    if (!value || !std::isfinite(*value))
        return {};
    static const QRegularExpression trailingZeros(QStringLiteral("\\.?0+$"));
    // Three decimals round first: 1.23456 -> "1.235". The pattern then strips trailing zeros with
    // the point: "1.500" -> "1.5", "2.000" -> "2", "100.000" -> "100".
    QString s = QString::number(*value, 'f', 3);
    const auto m = trailingZeros.match(s);
    if (m.hasMatch())
        s.remove(m.capturedStart(), m.capturedLength());
    s = withComma(s);
    if (!unit.isEmpty())
        s += u' ' + unit;
    return s;
}

QString Formato::stato(const std::optional<QString> &status, bool diviso)
{
    // Unknown status codes fall through to the end and are shown as they come.
    if (!status || status->isEmpty())
        return kEmDash;
    const QString &s = *status;
    if (s == QLatin1String("active"))
        return QStringLiteral("Attivo");
    if (s == QLatin1String("consumed"))
        return diviso ? QStringLiteral("Diviso") : QStringLiteral("Consumato");
    if (s == QLatin1String("expired"))
        return QStringLiteral("Scaduto");
    if (s == QLatin1String("removed"))
        return QStringLiteral("Rimosso");
    return s;
}

QString Formato::motivo(const std::optional<QString> &reason)
{
    // The Italian text "non indicato" is treated like a missing reason.
    if (!reason || reason->isEmpty() || *reason == QLatin1String("non indicato"))
        return QStringLiteral("Non indicato");
    const QString &r = *reason;
    if (r == QLatin1String("expired"))
        return QStringLiteral("Scaduto");
    if (r == QLatin1String("damaged"))
        return QStringLiteral("Danneggiato");
    if (r == QLatin1String("contaminated"))
        return QStringLiteral("Contaminato");
    if (r == QLatin1String("recall"))
        return QStringLiteral("Richiamo");
    if (r == QLatin1String("other"))
        return QStringLiteral("Altro");
    return r;
}

QString Formato::istante(const QJsonValue &value)
{
    if (absent(value))
        return {};
    return istante(json::parseIso(json::textFormOf(value)));
}

QString Formato::istante(const std::optional<QDateTime> &value)
{
    if (!value || !value->isValid())
        return {};
    // Converted to local time first, so an instant with a UTC offset shows the local clock time.
    return value->toLocalTime().toString(QStringLiteral("dd/MM/yyyy HH:mm"));
}

QString Formato::dateNelTesto(const QString &text)
{
    // \b keeps longer digit runs out, and (?!T) leaves the date part of a date-time untouched; the
    // captures are reordered day/month/year.
    static const QRegularExpression re(QStringLiteral("\\b(\\d{4})-(\\d{2})-(\\d{2})\\b(?!T)"));
    QString out = text;
    out.replace(re, QStringLiteral("\\3/\\2/\\1"));
    return out;
}

QString Formato::giorno(const QJsonValue &value)
{
    if (absent(value))
        return {};
    return giorno(json::textFormOf(value));
}

QString Formato::giorno(const std::optional<QString> &text)
{
    return text ? giorno(*text) : QString();
}

QString Formato::giorno(const QString &text)
{
    static const QRegularExpression re(QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})"));
    const auto m = re.match(text);
    if (!m.hasMatch())
        return text;
    // Only the leading date part is kept; the text after it is dropped and the digits are not
    // checked as a real date.
    return m.captured(3) + u'/' + m.captured(2) + u'/' + m.captured(1);
}

QString Formato::giorno(const QDate &date)
{
    return date.isValid() ? date.toString(QStringLiteral("dd/MM/yyyy")) : QString();
}

QString Formato::ora(const QJsonValue &value)
{
    if (absent(value))
        return {};
    return ora(json::textFormOf(value));
}

QString Formato::ora(const std::optional<QString> &text)
{
    return text ? ora(*text) : QString();
}

QString Formato::ora(const QString &text)
{
    static const QRegularExpression re(QStringLiteral("^(\\d{1,2}):(\\d{2})"));
    const auto m = re.match(text);
    if (!m.hasMatch())
        return text;
    // "9:05" -> "09:05"; anything after the minutes, such as seconds, is dropped.
    return m.captured(1).rightJustified(2, u'0') + u':' + m.captured(2);
}

Formato::Spuntate Formato::vociSpuntate(const QList<ChecklistItem> &voci)
{
    return countTicked(voci, [](const ChecklistItem &v) { return v.checked; });
}

Formato::Spuntate Formato::vociSpuntate(const QJsonArray &voci)
{
    return countTicked(voci, [](const QJsonValue &v) {
        const QJsonValue checked = v.toObject().value(QStringLiteral("checked"));
        // Only a JSON true counts; the text "true" or the number 1 does not.
        return checked.isBool() && checked.toBool();
    });
}

QString Formato::esito(const QString &status, const QList<ChecklistItem> &voci)
{
    return esitoOf(status, vociSpuntate(voci));
}

QString Formato::esito(const QString &status, const QJsonArray &voci)
{
    return esitoOf(status, vociSpuntate(voci));
}

std::optional<qint64> Formato::giorniA(const QJsonValue &value, const QDate &today)
{
    // Only the leading date is read, so a date-time's time and zone are ignored, as in the
    // QDateTime overload.
    const auto date = leadingDate(textOf(value));
    if (!date)
        return std::nullopt;
    return giorniA(*date, today);
}

std::optional<qint64> Formato::giorniA(const QDateTime &value, const QDate &today)
{
    // The date as stored, whatever its zone.
    return giorniA(value.date(), today);
}

std::optional<qint64> Formato::giorniA(const QDate &value, const QDate &today)
{
    if (!value.isValid() || !today.isValid())
        return std::nullopt;
    return json::daysBetween(today, value);
}

QString Formato::daQuanto(const QJsonValue &value, const QDateTime &now)
{
    const auto when = json::parseIso(textOf(value));
    if (!when)
        return {};
    return daQuanto(*when, now);
}

QString Formato::daQuanto(const QDateTime &value, const QDateTime &now)
{
    if (!value.isValid() || !now.isValid())
        return {};
    // Integer division truncates: 90 minutes gives hours 1, so "da 1 h", and 47 hours gives days
    // 1, so "da 1 giorno".
    const qint64 ms = value.msecsTo(now);
    const qint64 minutes = ms / 60'000;
    const qint64 hours = ms / 3'600'000;
    const qint64 days = ms / 86'400'000;
    // A future instant gives a negative span, which also lands here as "da pochi minuti".
    if (minutes < 5)
        return QStringLiteral("da pochi minuti");
    if (minutes < 60)
        return QStringLiteral("da %1 min").arg(minutes);
    if (hours < 24)
        return QStringLiteral("da %1 h").arg(hours);
    if (days == 1)
        return QStringLiteral("da 1 giorno");
    return QStringLiteral("da %1 giorni").arg(days);
}

} // namespace haccp
