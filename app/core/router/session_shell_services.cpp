/*
 * Implements ShellServices on top of a StateScope. Changes of the scope's state holders are
 * re-emitted as ShellServices signals, and reads come from the auth controller's state and the
 * scope's holders. Actions go to the auth controller or the scope's HaccpApi. The list of
 * published guides is fetched through a separate network manager with its own time-out, and every
 * failure becomes an empty list.
 */
#include "core/router/session_shell_services.h"

#include "core/api/api_client.h"
#include "core/api/body_limits.h"
#include "core/api/haccp_api.h"
#include "core/auth/auth_controller.h"
#include "core/auth/auth_storage.h"
#include "core/constants/guide.h"
#include "core/platform/clock.h"
#include "core/platform/platform.h"
#include "core/state/state_scope.h"
#include "core/utils/async.h"
#include "models/json_read.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSet>
#include <qcoronetworkreply.h>

namespace haccp {

SessionShellServices::SessionShellServices(StateScope &scope, QObject *parent) : ShellServices(parent), m_scope(scope)
{
    // Three different holders all feed authChanged, so listeners re-read the user and the
    // environment choice after any of them changes.
    connect(&scope.authController(), &StateHolder::changed, this, &ShellServices::authChanged);
    connect(&scope.currentEnvId(), &StateHolder::changed, this, &ShellServices::authChanged);
    connect(&scope.ambienteScelto(), &StateHolder::changed, this, &ShellServices::authChanged);
    connect(&scope.sessione(), &StateHolder::changed, this, &ShellServices::sessionChanged);
    connect(&scope.sessioneScaduta(), &StateHolder::changed, this, &ShellServices::sessioneScaduta);
}

std::optional<User> SessionShellServices::user() const
{
    return m_scope.authController().state().user;
}

int SessionShellServices::envTick() const
{
    return m_scope.authController().state().envTick;
}

std::optional<qint64> SessionShellServices::currentEnvId() const
{
    return m_scope.currentEnvId().value();
}

bool SessionShellServices::ambienteScelto() const
{
    return m_scope.ambienteScelto().value();
}

void SessionShellServices::setAmbienteScelto(bool value)
{
    m_scope.ambienteScelto().set(value);
}

int SessionShellServices::sessionGeneration() const
{
    return m_scope.sessione().value().generation;
}

QCoro::Task<> SessionShellServices::refreshMe()
{
    co_await m_scope.authController().refreshMe();
}

QCoro::Task<> SessionShellServices::logout()
{
    co_await m_scope.authController().logout();
}

QCoro::Task<QStringList> SessionShellServices::moduliEVoci()
{
    // The local shared_ptr keeps this API instance alive until the awaited call finishes.
    const std::shared_ptr<HaccpApi> api = m_scope.haccpApi();
    co_return co_await api->moduliEVoci();
}

QCoro::Task<> SessionShellServices::salvaVociNascoste(QStringList keys)
{
    const std::shared_ptr<HaccpApi> api = m_scope.haccpApi();
    co_await api->salvaVociNascoste(std::move(keys));
}

// Any exception, whether from the fetch or from the withTimeout wrapper, is turned into an empty
// list, so callers never need to handle one.
QCoro::Task<QStringList> SessionShellServices::guidePubblicate()
{
    try {
        co_return co_await withTimeout(m_scope.clock(), kGuideTimeoutMs, fetchGuide(), QStringLiteral("time-out"));
    } catch (...) {
        co_return QStringList();
    }
}

QCoro::Task<QStringList> SessionShellServices::fetchGuide()
{
    // The public list goes through a plain client: no token, no environment.
    QString base = m_scope.authStorage().serverBase();
    // The trailing '/' is dropped so joining it with "/api/public/guide" does not produce a double
    // slash.
    if (base.endsWith(u'/'))
        base.chop(1);
    // Manager, reply and timer live in the coroutine frame and are released when it ends, whatever
    // the exit.
    auto network = std::make_shared<QNetworkAccessManager>();
    QNetworkRequest request(QUrl(base + QStringLiteral("/api/public/guide")));
    std::unique_ptr<QNetworkReply> reply(network->get(request));
    // The guard watches the body against body_limits::kJson; its trip state is checked after the
    // reply finishes.
    BodyGuard guard(m_scope.clock(), reply.get(), body_limits::kJson);
    // The request ends with its wait: left open, each retry would add one more.
    std::unique_ptr<AppTimer> attesa(m_scope.clock().createTimer(nullptr));
    attesa->setSingleShot(true);
    // When the timer fires, the reply is aborted, so the await below ends with an error rather
    // than hanging.
    QObject::connect(attesa.get(), &AppTimer::timeout, reply.get(), &QNetworkReply::abort);
    attesa->start(kGuideTimeoutMs);
    co_await reply.get();
    // A tripped guard, a network error or any status other than 200 all give an empty list.
    if (guard.tripped() != BodyGuard::Trip::None || reply->error() != QNetworkReply::NoError
        || reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
        co_return QStringList();
    const QJsonDocument doc = QJsonDocument::fromJson(guard.takeBody());
    if (!doc.isObject())
        co_return QStringList();
    const QJsonValue guide = doc.object().value(QStringLiteral("guide"));
    // A missing or null "guide" falls through to an empty array, and any other non-array returns
    // early, so every non-array ends as an empty list.
    if (!guide.isArray() && !guide.isUndefined() && !guide.isNull())
        co_return QStringList();
    QSet<QString> published;
    for (const QJsonValue &v : guide.toArray())
        published.insert(json::textFormOf(v));
    QStringList ordered;
    // The result follows guideSlugs() order, dropping unknown slugs and duplicates: published
    // "b","a","zz" with slugs "a","b","c" gives "a","b".
    for (const QString &slug : guideSlugs()) {
        if (published.contains(slug))
            ordered.append(slug);
    }
    co_return ordered;
}

QString SessionShellServices::errMessage(std::exception_ptr error) const
{
    return ApiClient::errMessage(error);
}

} // namespace haccp
