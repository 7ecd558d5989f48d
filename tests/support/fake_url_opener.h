#pragma once

#include "core/platform/url_opener.h"

#include <QList>

namespace haccp::test {

// Records the addresses it is asked to open; the test decides what the system answers.
class FakeUrlOpener final : public UrlOpener {
public:
    enum class Outcome { Opened, NotOpened, Fails };
    Outcome outcome = Outcome::Opened;
    QList<QUrl> opened;

    bool openUrl(const QUrl &url) override;
    [[nodiscard]] QUrl last() const { return opened.isEmpty() ? QUrl() : opened.last(); }
};

} // namespace haccp::test
