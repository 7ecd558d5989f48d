// The application library's face for the Windows host program (host/win32/engine_api.h): one
// QApplication driven by the host's own message loop (Qt's Windows event dispatcher works through
// its internal window and message hook, so GetMessageW/DispatchMessageW run Qt's events and
// timers), and the main widget living inside a plain child window that the host re-parents.
// Compiled on Windows only.
#define HACCP_ENGINE_EXPORTS
#include "engine_api.h"

#include "core/platform/platform.h"
#include "haccp_application.h"
#include "main.h"
#include "widgets/abitudini.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QStyleFactory>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <shellscalingapi.h>

struct HaccpPluginRegistrar {
    std::string name;
};

struct HaccpEngine {
    // QApplication keeps references to these for its whole life.
    int argc = 1;
    char programName[6] = "haccp";
    char *argv[2] = {programName, nullptr};
    QStringList arguments;
    std::unique_ptr<haccp::HaccpApplication> application;
    std::unique_ptr<haccp::SystemPlatform> system;
    HaccpVoidCallback nextFrame = nullptr;
    void *nextFrameData = nullptr;
    std::map<std::string, std::unique_ptr<HaccpPluginRegistrar>> registrars;
};

struct HaccpView {
    HWND hwnd = nullptr;
};

namespace {

constexpr const wchar_t *kViewClassName = L"UlmaviaQtView";

HaccpEngine *g_engine = nullptr;

// Closes the host's window for good: the close that follows was decided (the person chose to
// leave, or the application leaves on its own) and is not asked about again. Posted, never
// destroyed here, since the caller may be a widget the destruction would delete.
void leaveHost(bool *leaving, HWND window)
{
    *leaving = true;
    PostMessageW(window, WM_CLOSE, 0, 0);
}

// The application's "leave now" (self-updater) ends the host's message loop the way a user's
// close does: the host's window gets WM_CLOSE. QCoreApplication::exit has no loop to end here.
class HostProcessControl final : public haccp::ProcessControl {
public:
    HostProcessControl(haccp::ProcessControl *inner, HWND view, bool *leaving)
        : m_inner(inner), m_view(view), m_leaving(leaving)
    {
    }
    bool startDetached(const QString &program, const QStringList &arguments) override
    {
        return m_inner->startDetached(program, arguments);
    }
    [[nodiscard]] QString executablePath() const override { return m_inner->executablePath(); }
    [[nodiscard]] qint64 processId() const override { return m_inner->processId(); }
    void exit(int code) override
    {
        Q_UNUSED(code);
        leaveHost(m_leaving, GetAncestor(m_view, GA_ROOT));
    }

private:
    haccp::ProcessControl *m_inner;
    HWND m_view;
    bool *m_leaving;
};

// Calls the host's next-frame callback once the widget has painted.
class FrameWatcher final : public QObject {
public:
    explicit FrameWatcher(HaccpEngine *engine) : m_engine(engine) {}

    void frameDrawn()
    {
        HaccpVoidCallback callback = m_engine->nextFrame;
        m_engine->nextFrame = nullptr;
        if (callback != nullptr)
            callback(m_engine->nextFrameData);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Never inside the paint itself: the host shows its window from the callback.
        if (event->type() == QEvent::Paint && m_engine->nextFrame != nullptr)
            QTimer::singleShot(0, this, [this] { frameDrawn(); });
        return QObject::eventFilter(watched, event);
    }

private:
    HaccpEngine *m_engine;
};

} // namespace

struct HaccpViewController {
    HaccpEngine *engine = nullptr;
    HaccpView view;
    QPointer<QWidget> window;
    QWindow *container = nullptr;
    std::unique_ptr<FrameWatcher> watcher;
    std::unique_ptr<HostProcessControl> process;
    // The host's window is being closed for good (see leaveHost).
    bool leaving = false;
};

namespace {

void destroyEngine(HaccpEngine *engine)
{
    if (engine == nullptr)
        return;
    engine->system.reset();
    engine->application.reset();
    if (g_engine == engine)
        g_engine = nullptr;
    delete engine;
}

// Keeps Qt's window the size of the view, in physical pixels, as the host moves the view.
LRESULT CALLBACK viewProcedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto *controller = reinterpret_cast<HaccpViewController *>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (message == WM_SIZE && controller != nullptr && controller->window) {
        auto child = reinterpret_cast<HWND>(controller->window->winId());
        SetWindowPos(child, nullptr, 0, 0, LOWORD(lparam), HIWORD(lparam), SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    if (message == WM_SETFOCUS && controller != nullptr && controller->window) {
        controller->window->activateWindow();
        SetFocus(reinterpret_cast<HWND>(controller->window->winId()));
        return 0;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

HINSTANCE thisModule()
{
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&viewProcedure), &module);
    return module;
}

} // namespace

extern "C" {

HaccpEngine *HaccpEngineCreate(const HaccpEngineProperties *properties)
{
    // One application object per process.
    if (g_engine != nullptr || properties == nullptr)
        return nullptr;
    auto *engine = new HaccpEngine;
    for (int i = 0; i < properties->dart_entrypoint_argc; ++i)
        engine->arguments.append(QString::fromUtf8(properties->dart_entrypoint_argv[i]));
    QApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    // Qt gets only the program's name: the arguments are the application's, already UTF-8.
    engine->application = std::make_unique<haccp::HaccpApplication>(engine->argc, engine->argv);
    QApplication::setOrganizationName(QString::fromUtf8(haccp::kCompanyName));
    QApplication::setApplicationName(QString::fromUtf8(haccp::kProductName));
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    // The host closes its window itself; Qt must not end anything when its last window goes.
    QApplication::setQuitOnLastWindowClosed(false);
    engine->system = std::make_unique<haccp::SystemPlatform>(engine->arguments);
    g_engine = engine;
    return engine;
}

HaccpViewController *HaccpViewControllerCreate(int width, int height, HaccpEngine *engine)
{
    if (engine == nullptr)
        return nullptr;
    HINSTANCE module = thisModule();
    WNDCLASSW viewClass{};
    if (!GetClassInfoW(module, kViewClassName, &viewClass)) {
        viewClass.lpfnWndProc = viewProcedure;
        viewClass.hInstance = module;
        viewClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        viewClass.lpszClassName = kViewClassName;
        if (RegisterClassW(&viewClass) == 0) {
            destroyEngine(engine);
            return nullptr;
        }
    }
    HWND hwnd = CreateWindowExW(0, kViewClassName, L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, width,
                                height, HWND_MESSAGE, nullptr, module, nullptr);
    if (hwnd == nullptr) {
        destroyEngine(engine);
        return nullptr;
    }

    auto *controller = new HaccpViewController;
    controller->engine = engine;
    controller->view.hwnd = hwnd;

    // The application's own services, except leaving: see HostProcessControl.
    haccp::Platform &platform = engine->system->platform();
    controller->process = std::make_unique<HostProcessControl>(platform.process, hwnd, &controller->leaving);
    platform.process = controller->process.get();

    controller->window = new QWidget;
    controller->window->setAttribute(Qt::WA_NativeWindow);
    controller->window->winId();
    controller->container = QWindow::fromWinId(reinterpret_cast<WId>(hwnd));
    controller->window->windowHandle()->setParent(controller->container);
    controller->watcher = std::make_unique<FrameWatcher>(engine);
    controller->window->installEventFilter(controller->watcher.get());
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(controller));

    haccp::appMain(controller->window, platform, engine->arguments);
    controller->window->show();
    SetWindowPos(reinterpret_cast<HWND>(controller->window->winId()), nullptr, 0, 0, width, height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    return controller;
}

void HaccpViewControllerDestroy(HaccpViewController *controller)
{
    if (controller == nullptr)
        return;
    SetWindowLongPtrW(controller->view.hwnd, GWLP_USERDATA, 0);
    controller->watcher.reset();
    // No Qt event loop ends here (aboutToQuit never comes): the application's waits end first.
    if (controller->window)
        haccp::terminaApplicazione(controller->window.data());
    delete controller->window.data();
    delete controller->container;
    DestroyWindow(controller->view.hwnd);
    // The services go with the engine; the wrapper outlives nothing that uses it.
    HaccpEngine *engine = controller->engine;
    engine->system.reset();
    controller->process.reset();
    destroyEngine(engine);
    delete controller;
}

HaccpEngine *HaccpViewControllerGetEngine(HaccpViewController *controller)
{
    return controller ? controller->engine : nullptr;
}

HaccpView *HaccpViewControllerGetView(HaccpViewController *controller)
{
    return controller ? &controller->view : nullptr;
}

HWND HaccpViewGetHwnd(HaccpView *view)
{
    return view ? view->hwnd : nullptr;
}

BOOL HaccpViewControllerHandleTopLevelWindowProc(HaccpViewController *controller, HWND hwnd, UINT message,
                                                 WPARAM wparam, LPARAM lparam, LRESULT *result)
{
    Q_UNUSED(wparam);
    Q_UNUSED(lparam);
    // The title bar's close and Alt+F4 ask first while a form holds what was typed, and wait for
    // the writes on their way, as the window's close does on Linux; "Esci" closes the host's
    // window (once the writes have ended), "Resta" keeps it.
    if (message == WM_CLOSE && controller != nullptr && !controller->leaving && controller->window
        && haccp::trattieniChiusura(controller->window, [controller, hwnd] { leaveHost(&controller->leaving, hwnd); })) {
        if (result != nullptr)
            *result = 0;
        return TRUE;
    }
    // Qt follows the system's settings through its own windows; the host handles the rest.
    return FALSE;
}

void HaccpEngineReloadSystemFonts(HaccpEngine *engine)
{
    // WM_FONTCHANGE is broadcast to top-level windows only: hand it to Qt's window, whose
    // handler refreshes the font database.
    if (engine == nullptr || engine != g_engine)
        return;
    const QWidgetList widgets = QApplication::topLevelWidgets();
    for (QWidget *widget : widgets) {
        if (widget->windowHandle() != nullptr)
            SendMessageW(reinterpret_cast<HWND>(widget->winId()), WM_FONTCHANGE, 0, 0);
    }
}

void HaccpEngineSetNextFrameCallback(HaccpEngine *engine, HaccpVoidCallback callback, void *userData)
{
    if (engine == nullptr)
        return;
    engine->nextFrame = callback;
    engine->nextFrameData = userData;
}

void HaccpViewControllerForceRedraw(HaccpViewController *controller)
{
    if (controller == nullptr || !controller->window)
        return;
    // The host's window is still hidden, so nothing would be exposed and painted: draw the
    // widget once off screen, which is the first frame the host waits for.
    QPointer<QWidget> window = controller->window;
    FrameWatcher *watcher = controller->watcher.get();
    QTimer::singleShot(0, watcher, [window, watcher] {
        if (!window)
            return;
        window->update();
        window->grab();
        watcher->frameDrawn();
    });
}

HaccpPluginRegistrar *HaccpEngineGetPluginRegistrar(HaccpEngine *engine, const char *pluginName)
{
    if (engine == nullptr || pluginName == nullptr)
        return nullptr;
    std::unique_ptr<HaccpPluginRegistrar> &registrar = engine->registrars[pluginName];
    if (!registrar)
        registrar = std::make_unique<HaccpPluginRegistrar>(HaccpPluginRegistrar{pluginName});
    return registrar.get();
}

UINT HaccpDesktopGetDpiForMonitor(HMONITOR monitor)
{
    UINT x = USER_DEFAULT_SCREEN_DPI;
    UINT y = USER_DEFAULT_SCREEN_DPI;
    if (FAILED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &x, &y)))
        return USER_DEFAULT_SCREEN_DPI;
    return x;
}

void HaccpDesktopResyncOutputStreams(void)
{
    // This library's C runtime may not be the host's: point its streams at the new console too.
    if (GetConsoleWindow() == nullptr)
        return;
    FILE *unused = nullptr;
    freopen_s(&unused, "CONOUT$", "w", stdout);
    freopen_s(&unused, "CONOUT$", "w", stderr);
    std::ios::sync_with_stdio();
}

} // extern "C"
