#pragma once

#include "core/theme/app_theme.h"

namespace haccp {

// Puts `theme` in force over the whole application: its palette, the one application style sheet
// (whose colours are palette roles) and the font. A later change of theme changes the palette and
// polishes the widgets once again.
void applyApplicationTheme(const AppTheme &theme);
// The theme's font registered and made the application's font (part of the above; the start-up
// page, shown before the theme, calls it alone).
void applyThemeFont();

} // namespace haccp
