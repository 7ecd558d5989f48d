/*
 * Answers every microphone permission query with false, never asking the system.
 */
#include "core/platform/microphone_permission.h"

namespace haccp {

QCoro::Task<bool> DesktopMicrophonePermission::concesso()
{
    co_return false;
}

} // namespace haccp
