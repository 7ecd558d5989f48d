/*
 * Holds the shared helpers of the backend facade: the text forms of dates, instants and path
 * segments, readers that unwrap answer objects, lists and counts, the 409 conflict reader, and the
 * thin request wrappers. Each wrapper awaits the client and keeps only the decoded body, or the
 * raw bytes for downloads. A missing key is a failure in objectAt and an empty result in listAt,
 * and the operations choose between them on that basis.
 */
#include "core/api/haccp_api.h"

#include "models/json_read.h"

#include <QUrl>
#include <limits>

namespace haccp {

HaccpApi::HaccpApi(std::shared_ptr<ApiClient> client) : m_client(std::move(client)) {}

QString HaccpApi::dateOnly(const QDate &date)
{
    return json::dateOnly(date);
}

QString HaccpApi::dateOnly(const QDateTime &dateTime)
{
    return json::dateOnly(dateTime.date());
}

QString HaccpApi::utcInstant(const QDateTime &instant)
{
    // The value is converted to UTC first, so the text always ends in "Z" whatever time zone the
    // caller's value carried.
    return instant.toUTC().toString(Qt::ISODateWithMs);
}

QString HaccpApi::segment(const QString &value)
{
    // URL handling turns "%2E" back into ".", so these would still walk the path.
    if (value.isEmpty() || value == QLatin1String(".") || value == QLatin1String(".."))
        throw AppError(QStringLiteral("Valore non valido: \"%1\".").arg(value));
    // No characters are exempted from encoding, so only letters, digits and "-._~" stay as they
    // are: "a/b" goes out as "a%2Fb".
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

QString HaccpApi::segment(qint64 id)
{
    return QString::number(id);
}

QJsonObject HaccpApi::map(const QJsonValue &answer)
{
    // An absent body (undefined) and a JSON null both read as an empty object. Any other
    // non-object, such as an array or a text, fails as unreadable.
    if (answer.isUndefined() || answer.isNull())
        return {};
    if (!answer.isObject())
        throw ParseError(QStringLiteral("Risposta del server non leggibile: non è un oggetto"));
    return answer.toObject();
}

QJsonObject HaccpApi::objectAt(const QJsonValue &answer, const QString &key)
{
    const QJsonValue value = map(answer).value(key);
    if (value.isUndefined() || value.isNull())
        json::unreadable(key, QStringLiteral("manca"));
    if (!value.isObject())
        json::unreadable(key, QStringLiteral("non è un oggetto"));
    return value.toObject();
}

QJsonArray HaccpApi::listAt(const QJsonValue &answer, const QString &key)
{
    const QJsonValue value = map(answer).value(key);
    // Unlike objectAt, a missing or null key here gives an empty list; only a value of the wrong
    // type is a failure.
    if (value.isUndefined() || value.isNull())
        return {};
    if (!value.isArray())
        json::unreadable(key, QStringLiteral("non è una lista"));
    return value.toArray();
}

QJsonObject HaccpApi::elementObject(const QJsonArray &list, qsizetype index, const QString &key)
{
    return json::objectAt(list, index, key);
}

QList<QJsonObject> HaccpApi::maps(const QJsonValue &answer, const QString &key)
{
    return records(answer, key, [](const QJsonObject &o) { return o; });
}

qint64 HaccpApi::count(const QJsonValue &answer, const QString &key)
{
    const QJsonValue value = map(answer).value(key);
    if (!value.isDouble())
        return 0;
    // Clamped: converting a double outside qint64's range is undefined.
    const double d = value.toDouble();
    constexpr double kLimit = 9223372036854775808.0; // 2^63
    // 2^63 is itself outside qint64's range, hence ">=". -2^63 is exactly qint64's minimum, so
    // "<=" gives the same value as the conversion would. For example, 1e19 gives the maximum, 3.9
    // gives 3 and -3.9 gives -3.
    if (d >= kLimit)
        return std::numeric_limits<qint64>::max();
    if (d <= -kLimit)
        return std::numeric_limits<qint64>::min();
    return qint64(d);
}

std::optional<QJsonObject> HaccpApi::conflictObject(std::exception_ptr error, const QString &key)
{
    // The exception is rethrown only to inspect its type. A null pointer, any non-ApiError, a
    // status other than 409, or a key that does not hold an object all give none.
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const ApiError &e) {
        const QJsonValue value = e.body().value(key);
        if (e.hasStatus() && e.status() == 409 && value.isObject())
            return value.toObject();
    } catch (...) {
    }
    return std::nullopt;
}

QCoro::Task<QJsonValue> HaccpApi::get(QString path, ApiQuery query)
{
    // The shared pointer is copied into the coroutine frame, so the client stays alive across the
    // suspension whatever happens to m_client meanwhile.
    const auto client = m_client;
    co_return (co_await client->getJson(std::move(path), std::move(query))).data;
}

QCoro::Task<QJsonValue> HaccpApi::post(QString path, std::optional<QJsonValue> body)
{
    const auto client = m_client;
    co_return (co_await client->postJson(std::move(path), std::move(body))).data;
}

QCoro::Task<QJsonValue> HaccpApi::put(QString path, QJsonValue body)
{
    const auto client = m_client;
    co_return (co_await client->putJson(std::move(path), std::move(body))).data;
}

QCoro::Task<QJsonValue> HaccpApi::del(QString path)
{
    const auto client = m_client;
    co_return (co_await client->deleteJson(std::move(path))).data;
}

QCoro::Task<QJsonValue> HaccpApi::postForm(QString path, MultipartForm form)
{
    const auto client = m_client;
    co_return (co_await client->upload(std::move(path), std::move(form))).data;
}

QCoro::Task<QByteArray> HaccpApi::bytes(QString path, ApiQuery query)
{
    const auto client = m_client;
    co_return (co_await client->downloadBytes(std::move(path), std::move(query))).bytes;
}

} // namespace haccp
