/*
 * Hosts the engine's view in a top-level window: once the window exists, a controller is made at
 * the client area's size, the plug-ins are registered and the view is attached as content. The
 * window stays hidden until the engine reports its first drawn frame and is then shown maximised;
 * the controller is dropped before the base window is torn down.
 */
#include "host_window.h"

#include "plugins.h"

#include <utility>

HostWindow::HostWindow(const EngineLibrary &library, ProjectDescription project)
    : Win32Window(library.DesktopGetDpiForMonitor), m_library(library), m_project(std::move(project))
{
}

HostWindow::~HostWindow()
{
    // Releases the engine and its view before the base class's destructor runs.
    m_view_controller.reset();
}

bool HostWindow::OnWindowCreated()
{
    if (!Win32Window::OnWindowCreated())
        return false;
    const RECT frame = ClientArea();
    m_view_controller = std::make_unique<ViewController>(m_library, frame.right - frame.left, frame.bottom - frame.top,
                                                         m_project);
    // A missing engine or view makes window creation fail; the empty controller stays held until
    // reset.
    if (m_view_controller->engine() == nullptr || m_view_controller->view() == nullptr)
        return false;
    RegisterPlugins(m_view_controller->engine(), m_library.EngineGetPluginRegistrar);
    AttachContent(m_view_controller->viewWindow());
    // The capture-less lambda converts to a plain C callback; `this` travels as user_data and is
    // cast back.
    m_view_controller->SetNextFrameCallback([](void *self) { static_cast<HostWindow *>(self)->ShowMaximized(); },
                                            this);
    // The first frame is made while the window is still hidden, so it never shows empty.
    m_view_controller->ForceRedraw();
    return true;
}

void HostWindow::OnWindowDestroyed()
{
    m_view_controller.reset();
    Win32Window::OnWindowDestroyed();
}

LRESULT HostWindow::HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    // The engine sees each message first; only messages it leaves unhandled reach the font reload
    // and the base class.
    if (m_view_controller) {
        LRESULT result = 0;
        if (m_view_controller->HandleTopLevelWindowProc(window, message, wparam, lparam, &result))
            return result;
    }
    if (message == WM_FONTCHANGE && m_view_controller)
        m_view_controller->ReloadSystemFonts();
    return Win32Window::HandleMessage(window, message, wparam, lparam);
}
