#pragma once

#include "core/platform/app_links.h"

namespace haccp::test {

// App links under the test's control: the launch link, and links sent while the program runs.
class FakeAppLinks final : public AppLinks {
    Q_OBJECT
public:
    using AppLinks::AppLinks;
    std::optional<QUrl> initial;
    // Asking for the launch link fails.
    bool initialFails = false;
    int initialAsked = 0;

    [[nodiscard]] std::optional<QUrl> initialLink() override;
    void send(const QUrl &link) { emit linkReceived(link); }
};

} // namespace haccp::test
