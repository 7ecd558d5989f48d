#pragma once

#include <QtGlobal>

// A module's entry points: plain C names, so that they can be looked up.
#define HACCP_MODULE_EXPORT extern "C" Q_DECL_EXPORT

namespace haccp {

// Parts of the program that need libraries the first screen does not (charts, media playback,
// Bluetooth, ZIP packages) are built as modules beside the application library and loaded on
// first use. The entry point `symbol` of module `module` ("haccp_grafici"), loading the module the
// first time; null (and logged) when the module or the entry point is missing.
[[nodiscard]] QFunctionPointer moduleFunction(const char *module, const char *symbol);

template<typename F>
[[nodiscard]] F *moduleFunction(const char *module, const char *symbol)
{
    return reinterpret_cast<F *>(moduleFunction(module, symbol));
}

} // namespace haccp
