#pragma once

#include <QString>

namespace haccp {

// The system clipboard, for texts the user passes on (an invitation link).
class Clipboard {
public:
    virtual ~Clipboard() = default;
    virtual void setText(const QString &text) = 0;
};

// The desktop's own clipboard (QGuiApplication::clipboard()).
class SystemClipboard final : public Clipboard {
public:
    void setText(const QString &text) override;
};

} // namespace haccp
