#pragma once

#include "core/router/app_router.h"

namespace haccp {

// The application's route table: the pages outside the shell, then the eight shell branches.
[[nodiscard]] QList<RouteDef> appRoutes();

} // namespace haccp
