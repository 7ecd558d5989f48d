/*
 * Returns the launch link the test set, counting every request and throwing a PlatformError
 * instead when initialFails is set.
 */
#include "support/fake_app_links.h"

#include "core/api/api_error.h"

namespace haccp::test {

std::optional<QUrl> FakeAppLinks::initialLink()
{
    ++initialAsked;
    if (initialFails)
        throw PlatformError(QStringLiteral("unavailable"), QStringLiteral("Link iniziale non disponibile"));
    return initial;
}

} // namespace haccp::test
