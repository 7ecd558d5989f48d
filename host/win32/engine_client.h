#pragma once

#include "engine_api.h"

#include <string>
#include <vector>

// The project description the engine is started with: paths under the program's "data"
// folder and the UTF-8 arguments of the application's entry point.
struct ProjectDescription {
    std::wstring assets_path;
    std::wstring icu_data_path;
    std::wstring aot_library_path;
    std::string entrypoint;
    std::vector<std::string> entrypoint_arguments;

    // For the folder `data_folder` (absolute, without a trailing backslash).
    static ProjectDescription ForDataFolder(const std::wstring &data_folder);
};

// The application library and its embedding functions, resolved once. Freed with the object.
class EngineLibrary {
public:
    EngineLibrary() = default;
    ~EngineLibrary();
    EngineLibrary(const EngineLibrary &) = delete;
    EngineLibrary &operator=(const EngineLibrary &) = delete;

    // Loads `path` searching only its own folder and System32 for what it needs; false when it
    // is missing or lacks a function.
    bool Load(const std::wstring &path);

    HaccpEngineCreateFn EngineCreate = nullptr;
    HaccpViewControllerCreateFn ViewControllerCreate = nullptr;
    HaccpViewControllerDestroyFn ViewControllerDestroy = nullptr;
    HaccpViewControllerGetEngineFn ViewControllerGetEngine = nullptr;
    HaccpViewControllerGetViewFn ViewControllerGetView = nullptr;
    HaccpViewGetHwndFn ViewGetHwnd = nullptr;
    HaccpViewControllerHandleTopLevelWindowProcFn ViewControllerHandleTopLevelWindowProc = nullptr;
    HaccpEngineReloadSystemFontsFn EngineReloadSystemFonts = nullptr;
    HaccpEngineSetNextFrameCallbackFn EngineSetNextFrameCallback = nullptr;
    HaccpViewControllerForceRedrawFn ViewControllerForceRedraw = nullptr;
    HaccpEngineGetPluginRegistrarFn EngineGetPluginRegistrar = nullptr;
    HaccpDesktopGetDpiForMonitorFn DesktopGetDpiForMonitor = nullptr;
    HaccpDesktopResyncOutputStreamsFn DesktopResyncOutputStreams = nullptr;

private:
    HMODULE m_module = nullptr;
};

// Owns a view controller (and through it the view and the running engine).
class ViewController {
public:
    // Starts an engine for `project` and its view of `width` by `height`; check `engine()` and
    // `view()` afterwards.
    ViewController(const EngineLibrary &library, int width, int height, const ProjectDescription &project);
    ~ViewController();
    ViewController(const ViewController &) = delete;
    ViewController &operator=(const ViewController &) = delete;

    [[nodiscard]] HaccpEngine *engine() const;
    [[nodiscard]] HaccpView *view() const;
    [[nodiscard]] HWND viewWindow() const;
    [[nodiscard]] bool HandleTopLevelWindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam,
                                                LRESULT *result) const;
    void ReloadSystemFonts() const;
    void SetNextFrameCallback(HaccpVoidCallback callback, void *user_data) const;
    void ForceRedraw() const;
    [[nodiscard]] HaccpPluginRegistrar *GetRegistrarForPlugin(const char *name) const;

private:
    const EngineLibrary &m_library;
    HaccpViewController *m_controller = nullptr;
};
