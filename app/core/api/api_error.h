#pragma once

#include "core/errors.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>
#include <optional>

namespace haccp {

using RawHeaders = QList<QPair<QByteArray, QByteArray>>;

// Case-insensitive lookup; empty when missing.
QByteArray headerValue(const RawHeaders &headers, const QByteArray &name);

// The answer of one HTTP call: status, headers and body (decoded JSON, and the raw bytes).
struct ApiResponse {
    int status = 0;
    RawHeaders headers;
    // An answer marked as JSON decoded; any other non-empty body as text; nothing when empty.
    QJsonValue data = QJsonValue(QJsonValue::Undefined);
    QByteArray bytes;

    [[nodiscard]] QByteArray header(const QByteArray &name) const { return headerValue(headers, name); }
};

// How an HTTP call failed. The log names them as `apiErrorKindName` gives.
enum class ApiErrorKind {
    ConnectionTimeout,
    SendTimeout,
    ReceiveTimeout,
    BadCertificate,
    BadResponse,
    Cancel,
    ConnectionError,
    Unknown,
};

QString apiErrorKindName(ApiErrorKind kind);

// A failed HTTP call: its kind, the request, the answer when there was one, and the cause.
class ApiError : public AppError {
public:
    ApiError(ApiErrorKind kind, QByteArray method, QString address, RawHeaders requestHeaders,
             std::optional<ApiResponse> response, QString cause = {}, bool socketCause = false);

    [[nodiscard]] ApiErrorKind kind() const { return m_kind; }
    [[nodiscard]] const QByteArray &method() const { return m_method; }
    // The address the call was given, without its query.
    [[nodiscard]] const QString &address() const { return m_address; }
    [[nodiscard]] const RawHeaders &requestHeaders() const { return m_requestHeaders; }
    [[nodiscard]] const std::optional<ApiResponse> &response() const { return m_response; }
    [[nodiscard]] int status() const { return m_response ? m_response->status : 0; }
    [[nodiscard]] bool hasStatus() const { return m_response && m_response->status > 0; }
    // The answer's JSON object, empty when the body is anything else.
    [[nodiscard]] QJsonObject body() const;
    // "error" and "code" of the answer's body, as sent (undefined when missing).
    [[nodiscard]] QJsonValue errorField() const { return body().value(QStringLiteral("error")); }
    [[nodiscard]] QString code() const;
    [[nodiscard]] const QString &cause() const { return m_cause; }
    // The underlying cause is a socket failure.
    [[nodiscard]] bool socketCause() const { return m_socketCause; }
    // A call the client itself cut off (an answer too large, a redirect elsewhere) says why in
    // its own sentence.
    [[nodiscard]] const std::optional<QString> &sentence() const { return m_sentence; }
    ApiError &withSentence(QString sentence)
    {
        m_sentence = std::move(sentence);
        return *this;
    }

private:
    ApiErrorKind m_kind;
    QByteArray m_method;
    QString m_address;
    RawHeaders m_requestHeaders;
    std::optional<ApiResponse> m_response;
    QString m_cause;
    bool m_socketCause;
    std::optional<QString> m_sentence;
};

// A TCP connection to a device (a network printer) that failed to open or broke.
class SocketError : public AppError {
public:
    using AppError::AppError;
};

// A failure reported by a platform service (camera, file picker, Bluetooth), with its code.
class PlatformError : public AppError {
public:
    PlatformError(QString code, std::optional<QString> message)
        : AppError(message.value_or(code)), m_code(std::move(code)), m_platformMessage(std::move(message))
    {
    }
    [[nodiscard]] const QString &code() const { return m_code; }
    [[nodiscard]] const std::optional<QString> &platformMessage() const { return m_platformMessage; }

private:
    QString m_code;
    std::optional<QString> m_platformMessage;
};

} // namespace haccp
