#pragma once

// The line record lives with the records, where the backend facade can reach it too.
#include "models/riga_bolla.h"
