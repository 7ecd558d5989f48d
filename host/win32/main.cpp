#include "engine_client.h"
#include "host_utils.h"
#include "host_window.h"

#include <objbase.h>

#include <utility>

int APIENTRY wWinMain(HINSTANCE instance, HINSTANCE previous, wchar_t *command_line, int show_command)
{
    // Libraries load from the program's folder and System32 only, never the working folder.
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);

    // Output goes to the console that started the program, or to a new one under a debugger.
    bool new_console = false;
    if (!AttachConsole(ATTACH_PARENT_PROCESS) && IsDebuggerPresent())
        new_console = CreateDebugConsole();

    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

    // "data" beside the program, whatever the working folder.
    ProjectDescription project = ProjectDescription::ForDataFolder(ProgramFolder() + L"data");
    project.entrypoint_arguments = CommandLineArgumentsUtf8();

    EngineLibrary library;
    if (!library.Load(project.aot_library_path))
        return 1;
    if (new_console)
        library.DesktopResyncOutputStreams();

    auto window = std::make_unique<HostWindow>(library, std::move(project));
    if (!window->CreateTopLevel(L"Ulmavia \u2014 Autocontrollo HACCP", {10, 10}, {1280, 720})) {
        window.reset();
        return 1;
    }
    window->EnableQuitOnClose();

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }

    CoUninitialize();
    window.reset();
    return 0;
}
