#pragma once

#include "core/update/update_service.h"

#include <memory>

namespace haccp {

// The self-updater's dialogs over the window of the calling screen: the offer, the modal
// progress and the failure.
[[nodiscard]] std::unique_ptr<UpdateDialogs> makeUpdateDialogs();

} // namespace haccp
