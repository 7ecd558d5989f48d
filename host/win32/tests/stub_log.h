#pragma once

// One line per call, appended to the file named by HACCP_STUB_LOG (nothing when unset). Used by
// the stub application library and the fake dwmapi.dll that the Wine check reads back.

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <string>

inline std::string StubEnv(const char *name)
{
    char value[1024];
    const DWORD length = GetEnvironmentVariableA(name, value, sizeof(value));
    return length > 0 && length < sizeof(value) ? std::string(value, length) : std::string();
}

inline void StubLog(const char *format, ...)
{
    const std::string path = StubEnv("HACCP_STUB_LOG");
    if (path.empty())
        return;
    char line[2048];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(line, sizeof(line), format, arguments);
    va_end(arguments);
    FILE *file = fopen(path.c_str(), "ab");
    if (file == nullptr)
        return;
    fprintf(file, "%s\n", line);
    fclose(file);
}
