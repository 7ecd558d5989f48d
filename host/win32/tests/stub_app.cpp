// A stand-in for the application library (data\app.so) in the Wine check; never shipped. It
// draws a plain child window, reports its first frame after its first paint, and logs every call
// of the embedding interface. Knobs (environment):
//   HACCP_STUB_FAIL=engine|view   refuse to create the engine or the view
//   HACCP_STUB_DPI=<n>            the DPI reported for every monitor
//   HACCP_STUB_CLOSE=1            close the top-level window after the first frame
//   HACCP_STUB_HOLD_CLOSE=1       after the first frame, press the title bar's close; handle
//                                 that WM_CLOSE (as the engine does while it asks whether to
//                                 leave), log whether the window is still there, then leave as
//                                 its "Esci" does: post WM_CLOSE again and decline it
//   HACCP_STUB_FLIP_DARK=1        after the first frame, flip AppsUseLightTheme and send
//                                 WM_DWMCOLORIZATIONCOLORCHANGED
//   HACCP_STUB_FONTCHANGE=1       after the first frame, send WM_FONTCHANGE
#define HACCP_ENGINE_EXPORTS
#include "../engine_api.h"
#include "stub_log.h"

#include <string>
#include <vector>

// Keeps its own copies of the entry-point arguments, the pending next-frame callback with its
// data, and a running count of registrar requests.
struct HaccpEngine {
    std::vector<std::string> arguments;
    HaccpVoidCallback next_frame = nullptr;
    void *next_frame_data = nullptr;
    int registrars = 0;
};

struct HaccpView {
    HWND window = nullptr;
};

// Owns its engine, deleted with it, and holds its view by value, so the view pointer handed out
// stays valid as long as the controller.
struct HaccpViewController {
    HaccpEngine *engine = nullptr;
    HaccpView view;
    // Frames drawn so far, logged when the controller is destroyed.
    int frames = 0;
    // The held close was answered "leave": the next WM_CLOSE goes through.
    bool leaving = false;
};

struct HaccpPluginRegistrar {
    // The order in which this registrar was asked for, counting from 0 over the engine's requests.
    int index;
};

namespace {

// Posted to the view window so that frames and the held-close follow-up run later from the message
// loop, not inside the call that asked for them.
constexpr UINT kFrameMessage = WM_APP + 1;
constexpr UINT kAfterHeldCloseMessage = WM_APP + 2;
constexpr const wchar_t *kViewClass = L"HaccpStubView";
// A fixed pool: from the seventeenth request on, slots are reused from the start.
HaccpPluginRegistrar g_registrars[16];

std::string Utf8(const std::wstring &text)
{
    // An empty input returns before either conversion call.
    if (text.empty())
        return {};
    const int needed = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<size_t>(needed > 0 ? needed - 1 : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, result.data(), needed, nullptr, nullptr);
    return result;
}

std::string ModulePath()
{
    HMODULE self = nullptr;
    // Finds the module containing this function, the library's own file, without adding a
    // reference to it.
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&ModulePath), &self);
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(self, path, MAX_PATH);
    return Utf8(path);
}

BOOL CALLBACK CountVisible(HWND window, LPARAM count)
{
    if (IsWindowVisible(window))
        ++*reinterpret_cast<int *>(count);
    return TRUE;
}

int VisibleTopLevelWindows()
{
    int count = 0;
    // Counts the calling thread's visible top-level windows; logged when the engine is destroyed
    // to show whether the host's window was still on screen.
    EnumThreadWindows(GetCurrentThreadId(), CountVisible, reinterpret_cast<LPARAM>(&count));
    return count;
}

void LogTopLevel(const char *what, HWND top)
{
    RECT rect{};
    RECT client{};
    GetWindowRect(top, &rect);
    GetClientRect(top, &client);
    // Logs position, outer size, client size, visibility and maximised state, so the log shows the
    // window before and after the host's first-frame callback.
    StubLog("%s rect=%ld,%ld,%ld,%ld client=%ld,%ld visible=%d maximized=%d", what, rect.left, rect.top,
            rect.right - rect.left, rect.bottom - rect.top, client.right, client.bottom, IsWindowVisible(top) ? 1 : 0,
            IsZoomed(top) ? 1 : 0);
}

void FlipDarkSetting()
{
    const wchar_t *key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
    DWORD light = 1;
    DWORD size = sizeof(light);
    // If the value cannot be read, light stays 1 and the flip writes 0.
    RegGetValueW(HKEY_CURRENT_USER, key, L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size);
    const DWORD flipped = light == 0 ? 1 : 0;
    RegSetKeyValueW(HKEY_CURRENT_USER, key, L"AppsUseLightTheme", REG_DWORD, &flipped, sizeof(flipped));
    StubLog("flip-dark AppsUseLightTheme=%lu", static_cast<unsigned long>(flipped));
}

// Draws one frame and, when a callback is pending, fires it once and then plays the actions the
// environment asks for.
void Frame(HaccpViewController *controller)
{
    HWND view = controller->view.window;
    // The frame is drawn off screen, as a compositor would, so it exists while the window is hidden.
    RECT client{};
    GetClientRect(view, &client);
    HDC screen = GetDC(view);
    HDC memory = CreateCompatibleDC(screen);
    // At least 1 by 1 so a zero-sized client area still gives a valid bitmap.
    HBITMAP bitmap = CreateCompatibleBitmap(screen, client.right > 0 ? client.right : 1, client.bottom > 0 ? client.bottom : 1);
    HGDIOBJ old = SelectObject(memory, bitmap);
    HBRUSH brush = CreateSolidBrush(RGB(46, 125, 50));
    FillRect(memory, &client, brush);
    DeleteObject(brush);
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(view, screen);
    ++controller->frames;
    StubLog("frame %d", controller->frames);

    HaccpEngine *engine = controller->engine;
    // Frames after the callback was used end here; it is cleared before it runs, so a callback
    // that sets a new one is not wiped out.
    if (engine->next_frame == nullptr)
        return;
    HWND top = GetAncestor(view, GA_ROOT);
    LogTopLevel("first-frame", top);
    wchar_t title[256] = {};
    GetWindowTextW(top, title, 256);
    StubLog("title %s", Utf8(title).c_str());
    HaccpVoidCallback callback = engine->next_frame;
    engine->next_frame = nullptr;
    callback(engine->next_frame_data);
    LogTopLevel("after-first-frame", top);

    // SendMessageW runs the host's handler before Frame continues, while WM_CLOSE and SC_CLOSE are
    // posted and so handled after this frame returns.
    if (StubEnv("HACCP_STUB_FONTCHANGE") == "1")
        SendMessageW(top, WM_FONTCHANGE, 0, 0);
    if (StubEnv("HACCP_STUB_FLIP_DARK") == "1") {
        FlipDarkSetting();
        SendMessageW(top, WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0);
    }
    if (StubEnv("HACCP_STUB_CLOSE") == "1")
        PostMessageW(top, WM_CLOSE, 0, 0);
    // The system turns the title bar's close (and Alt+F4) into WM_CLOSE.
    if (StubEnv("HACCP_STUB_HOLD_CLOSE") == "1")
        PostMessageW(top, WM_SYSCOMMAND, SC_CLOSE, 0);
}

// Runs after the held WM_CLOSE was handled: a host that destroyed its window anyway took this
// view with it, and this never runs.
void AfterHeldClose(HaccpViewController *controller)
{
    HWND top = GetAncestor(controller->view.window, GA_ROOT);
    StubLog("held-close window=%d visible=%d", IsWindow(top) ? 1 : 0, IsWindowVisible(top) ? 1 : 0);
    // Set before the second WM_CLOSE is posted, so HandleTopLevelWindowProc declines it and the
    // host's own close goes through.
    controller->leaving = true;
    StubLog("leave");
    PostMessageW(top, WM_CLOSE, 0, 0);
}

LRESULT CALLBACK ViewProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    // Null before the pointer is stored at creation and after it is cleared at destruction, so
    // late frame or close messages do nothing.
    auto *controller = reinterpret_cast<HaccpViewController *>(GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        HBRUSH brush = CreateSolidBrush(RGB(46, 125, 50));
        FillRect(dc, &paint.rcPaint, brush);
        DeleteObject(brush);
        EndPaint(window, &paint);
        return 0;
    }
    case kFrameMessage:
        if (controller != nullptr)
            Frame(controller);
        return 0;
    case kAfterHeldCloseMessage:
        if (controller != nullptr)
            AfterHeldClose(controller);
        return 0;
    default:
        return DefWindowProcW(window, message, wparam, lparam);
    }
}

// Only these messages are logged; any other returns null and goes unlogged.
const char *MessageName(UINT message)
{
    switch (message) {
    case WM_FONTCHANGE: return "WM_FONTCHANGE";
    case WM_DWMCOLORIZATIONCOLORCHANGED: return "WM_DWMCOLORIZATIONCOLORCHANGED";
    case WM_CLOSE: return "WM_CLOSE";
    case WM_DESTROY: return "WM_DESTROY";
    case WM_SIZE: return "WM_SIZE";
    case WM_DPICHANGED: return "WM_DPICHANGED";
    case WM_SHOWWINDOW: return "WM_SHOWWINDOW";
    default: return nullptr;
    }
}

} // namespace

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID)
{
    // Logs the path of the file that was loaded.
    if (reason == DLL_PROCESS_ATTACH)
        StubLog("load module=%s", ModulePath().c_str());
    return TRUE;
}

extern "C" {

HaccpEngine *HaccpEngineCreate(const HaccpEngineProperties *properties)
{
    std::string arguments = "[";
    // Logs the arguments as a bracketed, quoted list: x and y give ["x","y"].
    for (int i = 0; i < properties->dart_entrypoint_argc; ++i) {
        if (i > 0)
            arguments += ",";
        arguments += '"';
        arguments += properties->dart_entrypoint_argv[i];
        arguments += '"';
    }
    arguments += "]";
    StubLog("engine-create args=%s", arguments.c_str());
    StubLog("engine-paths assets=%s icu=%s library=%s entrypoint=\"%s\"", Utf8(properties->assets_path).c_str(),
            Utf8(properties->icu_data_path).c_str(), Utf8(properties->aot_library_path).c_str(),
            properties->dart_entrypoint);
    // Refused before any engine exists, so there is nothing to free.
    if (StubEnv("HACCP_STUB_FAIL") == "engine") {
        StubLog("engine-refused");
        return nullptr;
    }
    auto *engine = new HaccpEngine;
    for (int i = 0; i < properties->dart_entrypoint_argc; ++i)
        engine->arguments.emplace_back(properties->dart_entrypoint_argv[i]);
    return engine;
}

HaccpViewController *HaccpViewControllerCreate(int width, int height, HaccpEngine *engine)
{
    StubLog("view-create width=%d height=%d", width, height);
    // The refused view releases the engine here, as the interface requires when a controller
    // cannot be made, after logging the visible window count.
    if (StubEnv("HACCP_STUB_FAIL") == "view") {
        StubLog("view-refused");
        StubLog("engine-destroy visible-windows=%d", VisibleTopLevelWindows());
        delete engine;
        return nullptr;
    }
    static bool registered = false;
    HINSTANCE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&ViewProcedure), &module);
    // Registers the window class once per process; a failed registration is retried on the next
    // call.
    if (!registered) {
        WNDCLASSW view_class{};
        view_class.lpfnWndProc = ViewProcedure;
        view_class.hInstance = module;
        view_class.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        view_class.lpszClassName = kViewClass;
        registered = RegisterClassW(&view_class) != 0;
    }
    auto *controller = new HaccpViewController;
    controller->engine = engine;
    // Created under the message-only parent HWND_MESSAGE, so it stays off screen unless it is
    // given another parent.
    controller->view.window = CreateWindowExW(0, kViewClass, L"", WS_CHILD | WS_VISIBLE, 0, 0, width, height,
                                              HWND_MESSAGE, nullptr, module, nullptr);
    // A failed window also releases the engine, as the refused-view path does.
    if (controller->view.window == nullptr) {
        StubLog("view-window-failed error=%lu", GetLastError());
        delete controller->engine;
        delete controller;
        return nullptr;
    }
    // Stored so ViewProcedure can find the controller from the window.
    SetWindowLongPtrW(controller->view.window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(controller));
    return controller;
}

void HaccpViewControllerDestroy(HaccpViewController *controller)
{
    StubLog("view-destroy frames=%d", controller->frames);
    // Cleared first so messages sent during DestroyWindow find no controller.
    SetWindowLongPtrW(controller->view.window, GWLP_USERDATA, 0);
    DestroyWindow(controller->view.window);
    StubLog("engine-destroy visible-windows=%d", VisibleTopLevelWindows());
    delete controller->engine;
    delete controller;
}

HaccpEngine *HaccpViewControllerGetEngine(HaccpViewController *controller)
{
    return controller->engine;
}

HaccpView *HaccpViewControllerGetView(HaccpViewController *controller)
{
    return &controller->view;
}

HWND HaccpViewGetHwnd(HaccpView *view)
{
    return view->window;
}

BOOL HaccpViewControllerHandleTopLevelWindowProc(HaccpViewController *controller, HWND, UINT message, WPARAM wparam,
                                                 LPARAM, LRESULT *result)
{
    if (const char *name = MessageName(message))
        StubLog("message %s wparam=%llu", name, static_cast<unsigned long long>(wparam));
    // Only a close not yet answered "leave" is held: it reports handled with result 0 and posts
    // the follow-up; once leaving is set, WM_CLOSE returns FALSE and reaches the host.
    if (message == WM_CLOSE && StubEnv("HACCP_STUB_HOLD_CLOSE") == "1" && !controller->leaving) {
        StubLog("close-held");
        *result = 0;
        PostMessageW(controller->view.window, kAfterHeldCloseMessage, 0, 0);
        return TRUE;
    }
    return FALSE;
}

void HaccpEngineReloadSystemFonts(HaccpEngine *)
{
    StubLog("reload-fonts");
}

void HaccpEngineSetNextFrameCallback(HaccpEngine *engine, HaccpVoidCallback callback, void *user_data)
{
    StubLog("set-next-frame-callback");
    engine->next_frame = callback;
    engine->next_frame_data = user_data;
}

void HaccpViewControllerForceRedraw(HaccpViewController *controller)
{
    StubLog("force-redraw");
    // Invalidates without erasing, then posts the frame message, so Frame runs later from the
    // message loop, after the host's call has returned.
    InvalidateRect(controller->view.window, nullptr, FALSE);
    PostMessageW(controller->view.window, kFrameMessage, 0, 0);
}

HaccpPluginRegistrar *HaccpEngineGetPluginRegistrar(HaccpEngine *engine, const char *plugin_name)
{
    StubLog("registrar %s", plugin_name);
    // The eighth request gets index 7 and slot 7; the seventeenth gets index 16 but reuses slot 0.
    HaccpPluginRegistrar *registrar = &g_registrars[engine->registrars % 16];
    registrar->index = engine->registrars++;
    return registrar;
}

UINT HaccpDesktopGetDpiForMonitor(HMONITOR)
{
    const std::string forced = StubEnv("HACCP_STUB_DPI");
    // Unset gives the default of 96; a set value is parsed as a decimal number.
    const UINT dpi = forced.empty() ? USER_DEFAULT_SCREEN_DPI : static_cast<UINT>(std::stoul(forced));
    StubLog("monitor-dpi %u", dpi);
    return dpi;
}

void HaccpDesktopResyncOutputStreams()
{
    StubLog("resync-output-streams");
}

} // extern "C"
