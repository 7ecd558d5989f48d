/*
 * Finds the launching link among the command-line arguments once, at construction, and keeps it
 * for initialLink().
 */
#include "core/platform/app_links.h"

namespace haccp {

CommandLineAppLinks::CommandLineAppLinks(const QStringList &arguments, QObject *parent)
    : AppLinks(parent), m_initial(linkIn(arguments))
{
}

std::optional<QUrl> CommandLineAppLinks::linkIn(const QStringList &arguments)
{
    for (const QString &argument : arguments) {
        // A cheap case-insensitive prefix test skips arguments that cannot be links before any
        // parsing.
        if (!argument.startsWith(kScheme + u':', Qt::CaseInsensitive))
            continue;
        const QUrl link(argument, QUrl::StrictMode);
        // An argument that fails strict parsing is skipped, and the search goes on with the next
        // one.
        if (link.isValid() && link.scheme() == kScheme)
            return link;
    }
    return std::nullopt;
}

} // namespace haccp
