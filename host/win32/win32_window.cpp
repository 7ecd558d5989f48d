/*
 * Creates the host's top-level windows and routes their messages to a C++ object. CreateTopLevel
 * registers one window class on first use, scales the logical origin and size by the DPI of the
 * monitor nearest the origin, and passes `this` as the creation parameter. WindowProcedure stores
 * that pointer in the window's user data at WM_NCCREATE and sends every later message to the
 * virtual HandleMessage. HandleMessage keeps the single content child filling the client area,
 * follows DPI and theme changes, and on WM_DESTROY detaches the object and may post the quit
 * message. A static count of living objects lets DestroyTopLevel unregister the class only once no
 * object remains.
 */
#include "win32_window.h"

#include "resource.h"

#include <dwmapi.h>

namespace {

constexpr const wchar_t *kWindowClassName = L"UlmaviaHostWindow";
// DWMWA_USE_IMMERSIVE_DARK_MODE; older SDK headers lack the name.
constexpr DWORD kDwmUseImmersiveDarkMode = 20;

// Truncates toward zero: at 144 DPI (scale 1.5), 100 logical pixels give 150, and 101 give 151
// because 151.5 is cut down.
int Scale(int value, double scale)
{
    return static_cast<int>(value * scale);
}

// Lets the system scale the title bar and borders with the monitor's DPI where it can (older
// Windows 10 builds); taken from System32 only.
void EnableFullDpiSupportIfAvailable(HWND window)
{
    // Resolved at run time, so the call is simply skipped where the export is missing.
    HMODULE user32 = LoadLibraryExW(L"User32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (user32 == nullptr)
        return;
    using EnableNonClientDpiScalingFn = BOOL(WINAPI *)(HWND);
    auto enable = reinterpret_cast<EnableNonClientDpiScalingFn>(
        reinterpret_cast<void *>(GetProcAddress(user32, "EnableNonClientDpiScaling")));
    if (enable != nullptr)
        enable(window);
    FreeLibrary(user32);
}

} // namespace

// Counts objects constructed and not yet destroyed, not open windows; the class is unregistered
// only when this reaches zero.
int Win32Window::s_living_windows = 0;
bool Win32Window::s_class_registered = false;

Win32Window::Win32Window(HaccpDesktopGetDpiForMonitorFn monitor_dpi) : m_monitor_dpi(monitor_dpi)
{
    ++s_living_windows;
}

Win32Window::~Win32Window()
{
    --s_living_windows;
    DestroyTopLevel();
}

bool Win32Window::CreateTopLevel(const std::wstring &title, const Point &origin, const Size &size)
{
    // Any window this object already had goes first, so one object owns at most one window.
    DestroyTopLevel();
    HINSTANCE module = GetModuleHandleW(nullptr);
    if (!s_class_registered) {
        WNDCLASSW window_class{};
        window_class.style = CS_HREDRAW | CS_VREDRAW;
        window_class.lpfnWndProc = WindowProcedure;
        window_class.hInstance = module;
        window_class.hIcon = LoadIconW(module, MAKEINTRESOURCEW(IDI_APP_ICON));
        window_class.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        window_class.lpszClassName = kWindowClassName;
        if (RegisterClassW(&window_class) == 0)
            return false;
        s_class_registered = true;
    }

    const POINT target{origin.x, origin.y};
    // The DPI is taken before the window exists; for example, 120 DPI gives a scale of 1.25.
    HMONITOR monitor = MonitorFromPoint(target, MONITOR_DEFAULTTONEAREST);
    const UINT dpi = m_monitor_dpi ? m_monitor_dpi(monitor) : USER_DEFAULT_SCREEN_DPI;
    const double scale = dpi / 96.0;

    // `this` travels as lpCreateParams for WindowProcedure to pick up at WM_NCCREATE.
    HWND window = CreateWindowExW(0, kWindowClassName, title.c_str(), WS_OVERLAPPEDWINDOW, Scale(origin.x, scale),
                                  Scale(origin.y, scale), Scale(size.width, scale), Scale(size.height, scale),
                                  nullptr, nullptr, module, this);
    if (window == nullptr)
        return false;
    ApplyTitleBarTheme(window);
    return OnWindowCreated();
}

void Win32Window::DestroyTopLevel()
{
    // The hook runs on every call, including from CreateTopLevel and the destructor, whether or
    // not a window exists.
    OnWindowDestroyed();
    if (m_window != nullptr) {
        HWND window = m_window;
        // Cleared before DestroyWindow, so the WM_DESTROY it sends, which calls back here, finds
        // no window to destroy a second time.
        m_window = nullptr;
        DestroyWindow(window);
    }
    // The object calling this still counts itself, so only the destructor's call can bring the
    // count to zero and unregister the class.
    if (s_living_windows == 0 && s_class_registered) {
        UnregisterClassW(kWindowClassName, GetModuleHandleW(nullptr));
        s_class_registered = false;
    }
}

bool Win32Window::ShowMaximized()
{
    // ShowWindow's result reports the earlier visibility, not whether showing succeeded.
    return ShowWindow(m_window, SW_SHOWMAXIMIZED) != 0;
}

void Win32Window::AttachContent(HWND content)
{
    m_content = content;
    // Reparenting does not size the child: it is fitted to the client area here, and again on
    // every WM_SIZE.
    SetParent(content, m_window);
    const RECT frame = ClientArea();
    MoveWindow(content, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top, TRUE);
    SetFocus(content);
}

void Win32Window::EnableQuitOnClose()
{
    m_quit_on_close = true;
}

RECT Win32Window::ClientArea() const
{
    RECT frame{};
    GetClientRect(m_window, &frame);
    return frame;
}

LRESULT CALLBACK Win32Window::WindowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    // Messages that arrive before WM_NCCREATE find no stored object and fall through to
    // DefWindowProcW.
    if (message == WM_NCCREATE) {
        auto *create = reinterpret_cast<CREATESTRUCTW *>(lparam);
        auto *self = static_cast<Win32Window *>(create->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        EnableFullDpiSupportIfAvailable(window);
        // Set before CreateWindowExW returns, so handlers running during creation already see the
        // handle.
        self->m_window = window;
        return DefWindowProcW(window, message, wparam, lparam);
    }
    if (auto *self = reinterpret_cast<Win32Window *>(GetWindowLongPtrW(window, GWLP_USERDATA)))
        return self->HandleMessage(window, message, wparam, lparam);
    return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT Win32Window::HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_DESTROY:
        // The window is already going: forget it so DestroyTopLevel makes no second DestroyWindow.
        m_window = nullptr;
        // No more messages reach this object through the dying window.
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        // Runs the destroy hook; the object stays usable and may create a window again.
        DestroyTopLevel();
        if (m_quit_on_close)
            PostQuitMessage(0);
        return 0;
    case WM_DPICHANGED: {
        const auto *suggested = reinterpret_cast<const RECT *>(lparam);
        // The suggested rectangle is already scaled for the new DPI, so applying it unchanged
        // keeps the window's logical size.
        SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_SIZE:
        if (m_content != nullptr) {
            const RECT frame = ClientArea();
            MoveWindow(m_content, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top, TRUE);
        }
        return 0;
    case WM_ACTIVATE:
        // Focus returns to the content on every activation, so keystrokes reach it rather than the
        // frame.
        if (m_content != nullptr)
            SetFocus(m_content);
        return 0;
    case WM_DWMCOLORIZATIONCOLORCHANGED:
        ApplyTitleBarTheme(window);
        return 0;
    default:
        return DefWindowProcW(m_window != nullptr ? m_window : window, message, wparam, lparam);
    }
}

bool Win32Window::OnWindowCreated()
{
    return true;
}

void Win32Window::OnWindowDestroyed() {}

void ApplyTitleBarTheme(HWND window)
{
    // A failed read, such as a missing value, leaves the title bar untouched; a value of 0 means
    // dark, and any other value means light.
    DWORD light = 0;
    DWORD size = sizeof(light);
    const LSTATUS read = RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                                      L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size);
    if (read != ERROR_SUCCESS)
        return;
    const BOOL dark = light == 0 ? TRUE : FALSE;
    // The result is ignored, so where the attribute is refused the title bar stays as it was.
    DwmSetWindowAttribute(window, kDwmUseImmersiveDarkMode, &dark, sizeof(dark));
}
