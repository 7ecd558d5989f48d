/*
 * Finds the nearest ShellServices that is a direct child of the context widget or of one of its
 * ancestors.
 */
#include "core/router/shell_services.h"

#include "core/router/window_lookup.h"

namespace haccp {

ShellServices *ShellServices::of(const QWidget *context)
{
    return findAbove<ShellServices>(context);
}

} // namespace haccp
