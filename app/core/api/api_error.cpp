/*
 * Builds the failure record of one HTTP call: a case-insensitive header lookup, the log names of
 * the failure kinds, and ApiError, whose message joins the method, the address and either the
 * answer's status or the kind's name. The answer's JSON object is read back through body(), on
 * which code() rests.
 */
#include "core/api/api_error.h"

#include <QJsonObject>

namespace haccp {

QByteArray headerValue(const RawHeaders &headers, const QByteArray &name)
{
    // The first matching pair wins, so a repeated header gives its first value; a missing header
    // gives an empty array, which looks the same as a header sent empty.
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

QString apiErrorKindName(ApiErrorKind kind)
{
    switch (kind) {
    case ApiErrorKind::ConnectionTimeout:
        return QStringLiteral("connectionTimeout");
    case ApiErrorKind::SendTimeout:
        return QStringLiteral("sendTimeout");
    case ApiErrorKind::ReceiveTimeout:
        return QStringLiteral("receiveTimeout");
    case ApiErrorKind::BadCertificate:
        return QStringLiteral("badCertificate");
    case ApiErrorKind::BadResponse:
        return QStringLiteral("badResponse");
    case ApiErrorKind::Cancel:
        return QStringLiteral("cancel");
    case ApiErrorKind::ConnectionError:
        return QStringLiteral("connectionError");
    // Unknown, and any value outside the listed kinds, leaves the switch and is named "unknown".
    case ApiErrorKind::Unknown:
        break;
    }
    return QStringLiteral("unknown");
}

namespace {

QString describe(ApiErrorKind kind, const QByteArray &method, const QString &address,
                 const std::optional<ApiResponse> &response, const QString &cause)
{
    QString text = QString::fromLatin1(method) + u' ' + address + QStringLiteral(" → ");
    // A status counts only when it is positive, so a call with an answer of status 0 is named by
    // its kind. For example, "POST path → 409 (cause)" against "GET path → receiveTimeout".
    text += response && response->status > 0 ? QString::number(response->status) : apiErrorKindName(kind);
    if (!cause.isEmpty())
        text += QStringLiteral(" (") + cause + u')';
    return text;
}

} // namespace

ApiError::ApiError(ApiErrorKind kind, QByteArray method, QString address, RawHeaders requestHeaders,
                   std::optional<ApiResponse> response, QString cause, bool socketCause)
    : AppError(describe(kind, method, address, response, cause))
    , m_kind(kind)
    , m_method(std::move(method))
    , m_address(std::move(address))
    , m_requestHeaders(std::move(requestHeaders))
    , m_response(std::move(response))
    , m_cause(std::move(cause))
    , m_socketCause(socketCause)
{
}

QJsonObject ApiError::body() const
{
    if (!m_response || !m_response->data.isObject())
        return {};
    return m_response->data.toObject();
}

QString ApiError::code() const
{
    const QJsonValue v = body().value(QStringLiteral("code"));
    // A code sent as a number, or as anything else that is not a string, gives an empty text.
    return v.isString() ? v.toString() : QString();
}

} // namespace haccp
