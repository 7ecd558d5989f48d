/*
 * Start-up helpers for the host: a console for output under a debugger, the command-line arguments
 * as UTF-8, and the folder of the running program. The argument list goes through Utf8FromWide,
 * whose all-or-nothing conversion turns an argument holding invalid UTF-16 into an empty text.
 */
#include "host_utils.h"

#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <cwchar>
#include <io.h>
#include <iostream>

bool CreateDebugConsole()
{
    if (AllocConsole() == 0)
        return false;
    FILE *unused = nullptr;
    if (freopen_s(&unused, "CONOUT$", "w", stdout) != 0)
        _dup2(_fileno(stdout), 1);
    if (freopen_s(&unused, "CONOUT$", "w", stderr) != 0)
        _dup2(_fileno(stdout), 2);
    // Resynchronises the C++ streams with the reopened C streams so std::cout and std::cerr also
    // reach the console.
    std::ios::sync_with_stdio();
    return true;
}

std::vector<std::string> CommandLineArgumentsUtf8()
{
    int count = 0;
    wchar_t **arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (arguments == nullptr)
        return {};
    std::vector<std::string> result;
    // Starts at 1 to drop the program name; a failed split gives an empty list.
    for (int i = 1; i < count; ++i)
        result.push_back(Utf8FromWide(arguments[i]));
    LocalFree(arguments);
    return result;
}

std::string Utf8FromWide(const wchar_t *text)
{
    if (text == nullptr)
        return {};
    // WC_ERR_INVALID_CHARS makes a lone surrogate fail the call with 0, which lands in the empty
    // case below; with -1 the count includes the terminator, so 1 means an empty text.
    const int needed = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, nullptr, 0, nullptr, nullptr);
    if (needed <= 1)
        return {};
    std::string result(static_cast<size_t>(needed - 1), '\0');
    const int written = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, static_cast<int>(wcslen(text)),
                                            result.data(), needed - 1, nullptr, nullptr);
    if (written == 0)
        return {};
    return result;
}

std::wstring ProgramFolder()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            return {};
        // A result equal to the buffer size means the path was cut short: a 300-character path in
        // a 260-character buffer returns 260, so the buffer doubles to 520 and the call repeats.
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}
