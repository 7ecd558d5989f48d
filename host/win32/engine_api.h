#pragma once

// The application library's embedding interface for the Windows host: one C function per role,
// exported by data\app.so and looked up by name at start-up (engine_client.cpp). No C++ type
// crosses the boundary, so the host and the library may come from different compilers.

#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(HACCP_ENGINE_EXPORTS)
#define HACCP_ENGINE_API __declspec(dllexport)
#else
#define HACCP_ENGINE_API
#endif

typedef struct HaccpEngine HaccpEngine;
typedef struct HaccpViewController HaccpViewController;
typedef struct HaccpView HaccpView;
typedef struct HaccpPluginRegistrar HaccpPluginRegistrar;

// What the engine is started with. Paths are absolute (resolved against the program's folder);
// the arguments are UTF-8, the program name excluded. The library copies what it keeps.
typedef struct {
    size_t struct_size;
    const wchar_t *assets_path;
    const wchar_t *icu_data_path;
    const wchar_t *aot_library_path;
    const char *dart_entrypoint; // empty: the library's default entry point
    int dart_entrypoint_argc;
    const char **dart_entrypoint_argv;
} HaccpEngineProperties;

typedef void (*HaccpVoidCallback)(void *user_data);

// Create an engine from the project description; null on failure.
typedef HaccpEngine *(*HaccpEngineCreateFn)(const HaccpEngineProperties *properties);
// Create a view controller of a width and height for `engine`, which it takes over (it is released
// with the controller, or at once when the controller cannot be made); null on failure.
typedef HaccpViewController *(*HaccpViewControllerCreateFn)(int width, int height, HaccpEngine *engine);
// Release the view controller, its view and its engine.
typedef void (*HaccpViewControllerDestroyFn)(HaccpViewController *controller);
typedef HaccpEngine *(*HaccpViewControllerGetEngineFn)(HaccpViewController *controller);
typedef HaccpView *(*HaccpViewControllerGetViewFn)(HaccpViewController *controller);
// The view's native window, to be made a child of the host's window.
typedef HWND (*HaccpViewGetHwndFn)(HaccpView *view);
// Offer a message of the top-level window to the engine first: true when it handled it, with
// the result in *result.
typedef BOOL (*HaccpViewControllerHandleTopLevelWindowProcFn)(HaccpViewController *controller, HWND hwnd, UINT message,
                                                              WPARAM wparam, LPARAM lparam, LRESULT *result);
typedef void (*HaccpEngineReloadSystemFontsFn)(HaccpEngine *engine);
// Call `callback` once, on the UI thread, after the engine's next drawn frame.
typedef void (*HaccpEngineSetNextFrameCallbackFn)(HaccpEngine *engine, HaccpVoidCallback callback, void *user_data);
typedef void (*HaccpViewControllerForceRedrawFn)(HaccpViewController *controller);
typedef HaccpPluginRegistrar *(*HaccpEngineGetPluginRegistrarFn)(HaccpEngine *engine, const char *plugin_name);
typedef UINT (*HaccpDesktopGetDpiForMonitorFn)(HMONITOR monitor);
// After the host pointed the standard streams at a new console.
typedef void (*HaccpDesktopResyncOutputStreamsFn)(void);

HACCP_ENGINE_API HaccpEngine *HaccpEngineCreate(const HaccpEngineProperties *properties);
HACCP_ENGINE_API HaccpViewController *HaccpViewControllerCreate(int width, int height, HaccpEngine *engine);
HACCP_ENGINE_API void HaccpViewControllerDestroy(HaccpViewController *controller);
HACCP_ENGINE_API HaccpEngine *HaccpViewControllerGetEngine(HaccpViewController *controller);
HACCP_ENGINE_API HaccpView *HaccpViewControllerGetView(HaccpViewController *controller);
HACCP_ENGINE_API HWND HaccpViewGetHwnd(HaccpView *view);
HACCP_ENGINE_API BOOL HaccpViewControllerHandleTopLevelWindowProc(HaccpViewController *controller, HWND hwnd,
                                                                  UINT message, WPARAM wparam, LPARAM lparam,
                                                                  LRESULT *result);
HACCP_ENGINE_API void HaccpEngineReloadSystemFonts(HaccpEngine *engine);
HACCP_ENGINE_API void HaccpEngineSetNextFrameCallback(HaccpEngine *engine, HaccpVoidCallback callback,
                                                      void *user_data);
HACCP_ENGINE_API void HaccpViewControllerForceRedraw(HaccpViewController *controller);
HACCP_ENGINE_API HaccpPluginRegistrar *HaccpEngineGetPluginRegistrar(HaccpEngine *engine, const char *plugin_name);
HACCP_ENGINE_API UINT HaccpDesktopGetDpiForMonitor(HMONITOR monitor);
HACCP_ENGINE_API void HaccpDesktopResyncOutputStreams(void);

#ifdef __cplusplus
}
#endif
