// Stands in for dwmapi.dll under Wine (loaded first through WINEDLLOVERRIDES=dwmapi=n,b): logs
// every DwmSetWindowAttribute call so the check can read which title-bar theme was asked for.
#include "stub_log.h"

extern "C" __declspec(dllexport) HRESULT WINAPI DwmSetWindowAttribute(HWND window, DWORD attribute,
                                                                     const void *value, DWORD size)
{
    long long shown = -1;
    if (value != nullptr && size == 4)
        shown = *static_cast<const DWORD *>(value);
    StubLog("dwm attribute=%lu value=%lld size=%lu window=%d", static_cast<unsigned long>(attribute), shown,
            static_cast<unsigned long>(size), IsWindow(window) ? 1 : 0);
    return S_OK;
}
