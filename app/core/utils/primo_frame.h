#pragma once

#include <qcorotask.h>

namespace haccp {

// Requests to the server wait while the application puts out its first screen: no answer can come
// before that frame, and starting the network and drawing what comes back would delay it. A start
// holds the gate from its beginning to its first frame; with no hold it is open.
class AttesaPrimoFrame {
public:
    AttesaPrimoFrame();
    ~AttesaPrimoFrame();
    AttesaPrimoFrame(const AttesaPrimoFrame &) = delete;
    AttesaPrimoFrame &operator=(const AttesaPrimoFrame &) = delete;
};

// True while some start holds the gate.
[[nodiscard]] bool primoFrameAtteso();

// Returns at once when the gate is open, otherwise when the last hold ends.
QCoro::Task<> dopoIlPrimoFrame();

} // namespace haccp
