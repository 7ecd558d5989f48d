#pragma once

#include "engine_api.h"

#include <string>

// A top-level window of the host: creation scaled to the monitor's DPI, the title bar's theme,
// one child content window filling the client area, and quitting the message loop on close.
class Win32Window {
public:
    struct Point {
        int x;
        int y;
    };
    struct Size {
        int width;
        int height;
    };

    // `monitor_dpi` gives a monitor's DPI (the engine's); null counts every monitor as 96 DPI.
    explicit Win32Window(HaccpDesktopGetDpiForMonitorFn monitor_dpi);
    virtual ~Win32Window();
    Win32Window(const Win32Window &) = delete;
    Win32Window &operator=(const Win32Window &) = delete;

    // Creates the window hidden; origin and size are logical (96 DPI) pixels.
    bool CreateTopLevel(const std::wstring &title, const Point &origin, const Size &size);
    void DestroyTopLevel();
    // Shows the window maximised; returns whether it was visible before.
    bool ShowMaximized();
    void AttachContent(HWND content);
    void EnableQuitOnClose();
    [[nodiscard]] RECT ClientArea() const;
    [[nodiscard]] HWND handle() const { return m_window; }

    static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

protected:
    virtual LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    virtual bool OnWindowCreated();
    virtual void OnWindowDestroyed();

private:
    bool m_quit_on_close = false;
    HWND m_window = nullptr;
    HWND m_content = nullptr;
    HaccpDesktopGetDpiForMonitorFn m_monitor_dpi;

    static int s_living_windows;
    static bool s_class_registered;
};

// Dark or light title bar after the user's "apps use light theme" setting; nothing when it is
// not set.
void ApplyTitleBarTheme(HWND window);
