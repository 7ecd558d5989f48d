#pragma once

#include "core/api/api_error.h"
#include "core/api/body_limits.h"
#include "core/state/state.h"

#include <QDate>
#include <QJsonValue>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <exception>
#include <initializer_list>
#include <memory>
#include <optional>
#include <qcorotask.h>

class QNetworkAccessManager;
class QNetworkRequest;

namespace haccp {

class AuthStorage;
class Clock;

struct ApiTimeouts {
    int connectMs = 15'000;
    int receiveMs = 30'000;
    int sendMs = 60'000;
    // Caps on one answer: JSON answers, and the raw bytes of downloadBytes.
    BodyLimits json = body_limits::kJson;
    BodyLimits download = body_limits::kDownload;
};

// Query parameters in the order given; every key and value is percent-encoded on the way out.
class ApiQuery {
public:
    ApiQuery() = default;
    ApiQuery(std::initializer_list<QPair<QString, QString>> items) : m_items(items) {}

    ApiQuery &add(const QString &key, const QString &value);
    ApiQuery &add(const QString &key, qint64 value);
    // Flags travel as "true" or "1" as each operation says: pass the text.
    ApiQuery &add(const QString &key, bool value) = delete;
    // Calendar dates travel as yyyy-MM-dd (year padded to four digits).
    ApiQuery &add(const QString &key, const QDate &date);
    template<typename T>
    ApiQuery &addIf(const QString &key, const std::optional<T> &value)
    {
        if (value)
            add(key, *value);
        return *this;
    }

    [[nodiscard]] bool isEmpty() const { return m_items.isEmpty(); }
    [[nodiscard]] const QList<QPair<QString, QString>> &items() const { return m_items; }
    [[nodiscard]] QString encoded() const;

private:
    QList<QPair<QString, QString>> m_items;
};

// One field of a multipart form; with a file name it is a file part.
struct MultipartPart {
    QString name;
    QByteArray data;
    QString fileName;
    QByteArray contentType;
};
using MultipartForm = QList<MultipartPart>;

// The one road to the backend: JSON under the server address followed by "/api". Every request
// carries the stored token and the chosen environment; every failure is logged and raised as
// ApiError after the 401 and "ENVIRONMENT_GONE" handling. Never retries.
//
// Made with std::make_shared: a call keeps its client alive until its answer has been handled,
// so a client dropped by a new session still finishes (and judges) the calls it started. Every
// call but a GET is counted in `scrittureInRete` from the moment it is asked for until its answer
// has been judged (or its time limit, or the end of the application, has ended it).
class ApiClient : public std::enable_shared_from_this<ApiClient> {
public:
    ApiClient(AuthStorage &storage, Clock &clock, Counter &sessioneScaduta, Counter &ambienteSparito,
              StateValue<int> &scrittureInRete, ApiTimeouts timeouts = {});
    ~ApiClient();
    ApiClient(const ApiClient &) = delete;
    ApiClient &operator=(const ApiClient &) = delete;

    // Read at every call, so a changed server address applies from the next request.
    [[nodiscard]] QString baseUrl() const;

    // `bearer` sends that token in place of the stored one (a token not yet accepted), and no
    // environment header.
    QCoro::Task<ApiResponse> getJson(QString path, ApiQuery query = {}, std::optional<QString> bearer = std::nullopt);
    QCoro::Task<ApiResponse> postJson(QString path, std::optional<QJsonValue> data = std::nullopt);
    QCoro::Task<ApiResponse> putJson(QString path, QJsonValue data);
    QCoro::Task<ApiResponse> deleteJson(QString path, std::optional<QJsonValue> data = std::nullopt);
    QCoro::Task<ApiResponse> upload(QString path, MultipartForm form);
    // The answer's body as raw bytes, in ApiResponse::bytes.
    QCoro::Task<ApiResponse> downloadBytes(QString path, ApiQuery query = {});

    // The one Italian sentence shown for any failure, of the backend or of a device.
    [[nodiscard]] static QString errMessage(std::exception_ptr error);
    [[nodiscard]] static QString errMessage(const std::exception &error);
    [[nodiscard]] static QString perCodice(int status);

    // The session this client served is over (the server refused its token, or a new session
    // replaced it): calls already sent finish, and nothing more goes out. A call asked for from
    // now on fails with the sentence of a refused session.
    void endSession() { m_sessionEnded = true; }
    [[nodiscard]] bool sessionEnded() const { return m_sessionEnded; }

    [[nodiscard]] const ApiTimeouts &timeouts() const { return m_timeouts; }
    // The session's clock, for answers that date what the server left undated.
    [[nodiscard]] Clock &clock() const { return m_clock; }

private:
    struct Call;
    QCoro::Task<ApiResponse> send(Call call);
    [[nodiscard]] RawHeaders requestHeaders(const std::optional<QString> &bearer) const;
    void onAnswer(const QByteArray &sentAuthorization, const QUrl &answeredBy, const ApiResponse &response);
    void onFailure(const ApiError &error);

    AuthStorage &m_storage;
    Clock &m_clock;
    // The counters live in the state scope; a call that outlives it leaves them alone.
    QPointer<Counter> m_sessioneScaduta;
    QPointer<Counter> m_ambienteSparito;
    QPointer<StateValue<int>> m_scrittureInRete;
    ApiTimeouts m_timeouts;
    QNetworkAccessManager *m_nam;
    bool m_sessionEnded = false;
};

} // namespace haccp
