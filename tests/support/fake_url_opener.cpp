/*
 * Records each address before answering, so a failing open is recorded too; NotOpened returns
 * false.
 */
#include "support/fake_url_opener.h"

#include "core/api/api_error.h"

namespace haccp::test {

bool FakeUrlOpener::openUrl(const QUrl &url)
{
    opened.append(url);
    if (outcome == Outcome::Fails)
        throw PlatformError(QStringLiteral("launch_error"), QStringLiteral("Nessun browser configurato"));
    return outcome == Outcome::Opened;
}

} // namespace haccp::test
