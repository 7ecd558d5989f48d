#pragma once

#include "engine_api.h"

// Registers the platform plug-ins with the engine, in the order the application expects them.
void RegisterPlugins(HaccpEngine *engine, HaccpEngineGetPluginRegistrarFn get_registrar);

// The registration names, in registration order.
extern const char *const kPluginNames[8];
