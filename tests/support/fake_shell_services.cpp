/*
 * Implements the session services with plain fields the test sets and counters of the calls made.
 * Signing in and logging out both bump the session generation and emit sessionChanged then
 * authChanged; makeUser builds a user with fixed sample details.
 */
#include "support/fake_shell_services.h"

#include "core/errors.h"

#include <qcorosignal.h>

namespace haccp::test {

void FakeShellServices::setAmbienteScelto(bool value)
{
    scelto = value;
    emit authChanged();
}

QCoro::Task<> FakeShellServices::refreshMe()
{
    ++refreshCalls;
    co_return;
}

QCoro::Task<> FakeShellServices::logout()
{
    ++logoutCalls;
    signedIn.reset();
    scelto = false;
    ++generation;
    emit sessionChanged();
    emit authChanged();
    co_return;
}

QCoro::Task<QStringList> FakeShellServices::moduliEVoci()
{
    ++moduliCalls;
    co_return nascosti;
}

QCoro::Task<> FakeShellServices::salvaVociNascoste(QStringList keys)
{
    // Every attempt is recorded before it waits or fails, but nascosti changes only when the save
    // succeeds.
    saved.append(keys);
    // A held save resumes on the next savesReleased, even if holdSaves is still set.
    if (holdSaves)
        co_await qCoro(this, &FakeShellServices::savesReleased);
    if (!saveError.isEmpty())
        throw AppError(saveError);
    nascosti = keys;
}

QCoro::Task<QStringList> FakeShellServices::guidePubblicate()
{
    co_return guide;
}

QString FakeShellServices::errMessage(std::exception_ptr error) const
{
    return describeException(error);
}

void FakeShellServices::signIn(const User &user)
{
    signedIn = user;
    ++generation;
    emit sessionChanged();
    emit authChanged();
}

User makeUser(const QString &role, qint64 id)
{
    User user;
    user.id = id;
    user.name = QStringLiteral("Giulia Conti");
    user.email = QStringLiteral("giulia@esempio.it");
    user.role = role;
    user.environmentId = 1;
    user.environmentName = QStringLiteral("Trattoria da Mario");
    user.onboardingDone = true;
    return user;
}

} // namespace haccp::test
