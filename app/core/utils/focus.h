#pragma once

namespace haccp {

// Takes the keyboard focus away from the focused control, now and once more after the next
// frame (a picker or a page change may hand it back in between).
void releaseFocus();

} // namespace haccp
