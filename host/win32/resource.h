#pragma once

// The program's icon and the window class's icon.
#define IDI_APP_ICON 101
