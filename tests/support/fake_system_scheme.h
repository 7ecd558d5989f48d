#pragma once

#include "core/platform/system_scheme.h"

namespace haccp::test {

// The system's appearance as a test sets it: light until told otherwise.
class FakeSystemScheme final : public SystemScheme {
    Q_OBJECT
public:
    [[nodiscard]] bool dark() const override { return m_dark; }
    void setDark(bool dark)
    {
        if (dark == m_dark)
            return;
        m_dark = dark;
        emit changed();
    }

private:
    bool m_dark = false;
};

} // namespace haccp::test
