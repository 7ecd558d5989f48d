#pragma once

#include "engine_client.h"
#include "win32_window.h"

#include <memory>

// The host's window: the engine's view as its content, shown maximised once the application has
// drawn its first frame.
class HostWindow : public Win32Window {
public:
    HostWindow(const EngineLibrary &library, ProjectDescription project);
    ~HostWindow() override;

protected:
    LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override;
    bool OnWindowCreated() override;
    void OnWindowDestroyed() override;

private:
    const EngineLibrary &m_library;
    ProjectDescription m_project;
    std::unique_ptr<ViewController> m_view_controller;
};
