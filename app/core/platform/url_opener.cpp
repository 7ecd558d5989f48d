/*
 * Opens a valid URL through QDesktopServices and refuses an invalid one with false.
 */
#include "core/platform/url_opener.h"

#include <QDesktopServices>

namespace haccp {

bool DesktopUrlOpener::openUrl(const QUrl &url)
{
    if (!url.isValid())
        return false;
    return QDesktopServices::openUrl(url);
}

} // namespace haccp
