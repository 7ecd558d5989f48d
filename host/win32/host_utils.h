#pragma once

#include <string>
#include <vector>

// Allocates a console and points the standard output and error streams at it. True when a
// console was made (the engine's own streams then need resynchronising).
bool CreateDebugConsole();

// The process's command-line arguments after the program name, as UTF-8.
std::vector<std::string> CommandLineArgumentsUtf8();

// UTF-16 to UTF-8; invalid UTF-16 gives an empty text, never a partial one.
std::string Utf8FromWide(const wchar_t *text);

// The folder holding the running program, with a trailing backslash.
std::wstring ProgramFolder();
