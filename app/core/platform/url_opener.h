#pragma once

#include <QUrl>

namespace haccp {

// Opens an address in the application the system chooses for it (the browser for web pages).
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // False when nothing was opened; may throw when the system reports an error.
    virtual bool openUrl(const QUrl &url) = 0;
};

// The desktop's own handler (QDesktopServices).
class DesktopUrlOpener final : public UrlOpener {
public:
    bool openUrl(const QUrl &url) override;
};

} // namespace haccp
