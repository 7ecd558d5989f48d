/*
 * Reads the hidden keys from the 'nascosti' list as text, and saves a replacement list with a PUT.
 */
#include "core/api/haccp_api.h"

#include "models/json_read.h"

namespace haccp {

QCoro::Task<QStringList> HaccpApi::moduliEVoci()
{
    const QJsonValue answer = co_await get(QStringLiteral("/haccp/moduli"));
    QStringList keys;
    for (const QJsonValue &v : listAt(answer, QStringLiteral("nascosti")))
        keys.append(json::textFormOf(v));
    co_return keys;
}

QCoro::Task<> HaccpApi::salvaVociNascoste(QStringList keys)
{
    // The whole list is sent each time, so it replaces the saved keys rather than adding to them.
    const QJsonObject body{{QStringLiteral("nascosti"), QJsonArray::fromStringList(keys)}};
    co_await put(QStringLiteral("/haccp/voci-nascoste"), body);
}

} // namespace haccp
