/*
 * Posts caller-built JSON bodies unchanged to the three backend label-print endpoints and returns
 * each reply object. The typed overloads with the same names build their own bodies for these same
 * addresses.
 */
#include "core/api/haccp_api.h"

namespace haccp {

QCoro::Task<QJsonObject> HaccpApi::printLabelLotQr(QJsonObject body)
{
    const QJsonValue answer = co_await post(QStringLiteral("/print/label/lot-qr"), body);
    co_return map(answer);
}

QCoro::Task<QJsonObject> HaccpApi::printLabelCustom(QJsonObject body)
{
    const QJsonValue answer = co_await post(QStringLiteral("/print/label/custom"), body);
    co_return map(answer);
}

QCoro::Task<QJsonObject> HaccpApi::printLabelExpiry(QJsonObject body)
{
    const QJsonValue answer = co_await post(QStringLiteral("/print/label/expiry"), body);
    co_return map(answer);
}

} // namespace haccp
