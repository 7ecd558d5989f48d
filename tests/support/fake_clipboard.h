#pragma once

#include "core/platform/clipboard.h"

#include <QStringList>

namespace haccp::test {

// Keeps every text put on the clipboard, the newest last.
class FakeClipboard final : public Clipboard {
public:
    QStringList texts;
    void setText(const QString &text) override { texts.append(text); }
    [[nodiscard]] QString text() const { return texts.isEmpty() ? QString() : texts.last(); }
};

} // namespace haccp::test
