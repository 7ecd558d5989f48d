/*
 * Loads the application library, resolves each embedding function by name into EngineLibrary, and
 * wraps one view controller in ViewController. EngineLibrary::Load must succeed before a
 * ViewController is built on it, and the library object must outlive every controller, which keeps
 * only a reference to it. ViewController turns a ProjectDescription into HaccpEngineProperties,
 * starts an engine, hands that engine to a new view controller, and afterwards forwards calls to
 * the library only while that controller exists, returning null or doing nothing otherwise.
 */
#include "engine_client.h"

namespace {

// A null lookup leaves `target` null and returns false, which stops the chain in Load at that
// name.
template <typename Fn> bool resolve(HMODULE module, const char *name, Fn &target)
{
    // GetProcAddress returns a generic FARPROC; the exported function has exactly this type.
    target = reinterpret_cast<Fn>(reinterpret_cast<void *>(GetProcAddress(module, name)));
    return target != nullptr;
}

} // namespace

// Appends fixed names to the folder: for example L"C:\\App\\data" gives L"C:\\App\\data\\app.so"
// as the library path. The entry point and its arguments stay empty for the caller to fill.
ProjectDescription ProjectDescription::ForDataFolder(const std::wstring &data_folder)
{
    ProjectDescription project;
    project.assets_path = data_folder + L"\\assets";
    project.icu_data_path = data_folder + L"\\icudtl.dat";
    project.aot_library_path = data_folder + L"\\app.so";
    return project;
}

EngineLibrary::~EngineLibrary()
{
    if (m_module != nullptr)
        FreeLibrary(m_module);
}

bool EngineLibrary::Load(const std::wstring &path)
{
    // Only the library's own folder and System32: never the working folder or PATH.
    m_module = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (m_module == nullptr)
        return false;
    // The && chain stops at the first missing name, so every function after it stays null; the
    // module stays loaded either way and is freed only by the destructor.
    return resolve(m_module, "HaccpEngineCreate", EngineCreate)
        && resolve(m_module, "HaccpViewControllerCreate", ViewControllerCreate)
        && resolve(m_module, "HaccpViewControllerDestroy", ViewControllerDestroy)
        && resolve(m_module, "HaccpViewControllerGetEngine", ViewControllerGetEngine)
        && resolve(m_module, "HaccpViewControllerGetView", ViewControllerGetView)
        && resolve(m_module, "HaccpViewGetHwnd", ViewGetHwnd)
        && resolve(m_module, "HaccpViewControllerHandleTopLevelWindowProc", ViewControllerHandleTopLevelWindowProc)
        && resolve(m_module, "HaccpEngineReloadSystemFonts", EngineReloadSystemFonts)
        && resolve(m_module, "HaccpEngineSetNextFrameCallback", EngineSetNextFrameCallback)
        && resolve(m_module, "HaccpViewControllerForceRedraw", ViewControllerForceRedraw)
        && resolve(m_module, "HaccpEngineGetPluginRegistrar", EngineGetPluginRegistrar)
        && resolve(m_module, "HaccpDesktopGetDpiForMonitor", DesktopGetDpiForMonitor)
        && resolve(m_module, "HaccpDesktopResyncOutputStreams", DesktopResyncOutputStreams);
}

ViewController::ViewController(const EngineLibrary &library, int width, int height, const ProjectDescription &project)
    : m_library(library)
{
    // These pointers point into project's own strings, so they are valid only during this
    // constructor; the properties go only to EngineCreate, which by the interface copies what it
    // keeps.
    std::vector<const char *> argv;
    argv.reserve(project.entrypoint_arguments.size());
    for (const std::string &argument : project.entrypoint_arguments)
        argv.push_back(argument.c_str());
    HaccpEngineProperties properties{};
    properties.struct_size = sizeof(properties);
    properties.assets_path = project.assets_path.c_str();
    properties.icu_data_path = project.icu_data_path.c_str();
    properties.aot_library_path = project.aot_library_path.c_str();
    properties.dart_entrypoint = project.entrypoint.c_str();
    properties.dart_entrypoint_argc = static_cast<int>(argv.size());
    properties.dart_entrypoint_argv = argv.data();
    HaccpEngine *engine = m_library.EngineCreate(&properties);
    // With no engine, m_controller stays null and every forwarding method below returns null or
    // does nothing.
    if (engine == nullptr)
        return;
    // The engine is handed over here: if the controller cannot be made, the library releases the
    // engine itself and m_controller stays null, so nothing in this class frees it.
    m_controller = m_library.ViewControllerCreate(width, height, engine);
}

ViewController::~ViewController()
{
    // Destroying the controller also releases its view and engine, so the engine is never freed on
    // its own.
    if (m_controller != nullptr)
        m_library.ViewControllerDestroy(m_controller);
}

HaccpEngine *ViewController::engine() const
{
    // Null when construction failed at either step.
    return m_controller ? m_library.ViewControllerGetEngine(m_controller) : nullptr;
}

HaccpView *ViewController::view() const
{
    return m_controller ? m_library.ViewControllerGetView(m_controller) : nullptr;
}

HWND ViewController::viewWindow() const
{
    HaccpView *v = view();
    return v ? m_library.ViewGetHwnd(v) : nullptr;
}

bool ViewController::HandleTopLevelWindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam,
                                              LRESULT *result) const
{
    // The library's BOOL becomes bool; with no controller the message counts as unhandled and
    // *result is left untouched.
    return m_controller
        && m_library.ViewControllerHandleTopLevelWindowProc(m_controller, hwnd, message, wparam, lparam, result) != 0;
}

void ViewController::ReloadSystemFonts() const
{
    if (HaccpEngine *e = engine())
        m_library.EngineReloadSystemFonts(e);
}

void ViewController::SetNextFrameCallback(HaccpVoidCallback callback, void *user_data) const
{
    if (HaccpEngine *e = engine())
        m_library.EngineSetNextFrameCallback(e, callback, user_data);
}

void ViewController::ForceRedraw() const
{
    if (m_controller)
        m_library.ViewControllerForceRedraw(m_controller);
}

HaccpPluginRegistrar *ViewController::GetRegistrarForPlugin(const char *name) const
{
    HaccpEngine *e = engine();
    // Asking for a registrar is what enables that plug-in in the library, so the call matters even
    // when its result is ignored.
    return e ? m_library.EngineGetPluginRegistrar(e, name) : nullptr;
}
