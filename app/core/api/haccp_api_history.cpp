/*
 * Fetches a HACCP report either as JSON or as raw CSV bytes, and both requests go through
 * reportQuery.
 */
#include "core/api/haccp_api.h"

namespace haccp {

namespace {

// Both exports send identical type, from and to parameters, so the JSON report and the CSV always
// ask for the same selection.
ApiQuery reportQuery(const QDate &from, const QDate &to, const QString &type)
{
    ApiQuery query;
    query.add(QStringLiteral("type"), type);
    query.add(QStringLiteral("from"), from);
    query.add(QStringLiteral("to"), to);
    return query;
}

} // namespace

QCoro::Task<QJsonObject> HaccpApi::report(QDate from, QDate to, QString type)
{
    const QJsonValue answer = co_await get(QStringLiteral("/haccp/report"), reportQuery(from, to, type));
    co_return map(answer);
}

QCoro::Task<QByteArray> HaccpApi::exportCsvBytes(QDate from, QDate to, QString type)
{
    co_return co_await bytes(QStringLiteral("/haccp/export/csv"), reportQuery(from, to, type));
}

} // namespace haccp
