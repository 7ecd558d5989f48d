#pragma once

#include <qcorotask.h>

namespace haccp {

// Whether the application may use the microphone. Only queried: nothing ever asks the user.
class MicrophonePermission {
public:
    virtual ~MicrophonePermission() = default;
    virtual QCoro::Task<bool> concesso() = 0;
};

// Qt 6.4 offers no microphone permission query on desktop systems; without an answer from the
// system, access is not assumed.
class DesktopMicrophonePermission final : public MicrophonePermission {
public:
    QCoro::Task<bool> concesso() override;
};

} // namespace haccp
