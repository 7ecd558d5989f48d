/*
 * Finds the ShellFeatures placed on the window that holds a widget.
 */
#include "widgets/shell_features.h"

#include "core/router/window_lookup.h"

namespace haccp {

ShellFeatures *ShellFeatures::of(const QWidget *context)
{
    return findAbove<ShellFeatures>(context);
}

} // namespace haccp
