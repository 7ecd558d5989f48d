// Checks of the Windows host that need no window: the UTF-16 to UTF-8 conversion of arguments,
// and the version block, manifest and icon of haccp.exe (read as the system reads them).
//   host_tests.exe                 run the checks; exit 0 when all pass
//   host_tests.exe run-surrogate   start haccp.exe beside it with the arguments x, a lone
//                                  surrogate and y (impossible from a shell); exit with its code
#include "../host_utils.h"
#include "../resource.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Read by wmain for the summary line and the exit code.
int g_failed = 0;
int g_passed = 0;

// One PASS or FAIL line per check; the detail is printed only on failure.
void Check(bool ok, const char *name, const std::string &detail = {})
{
    if (ok) {
        ++g_passed;
        std::printf("PASS %s\n", name);
    } else {
        ++g_failed;
        std::printf("FAIL %s %s\n", name, detail.c_str());
    }
}

// The program under test is looked for beside the test program, not in the working folder.
std::wstring HostPath()
{
    return ProgramFolder() + L"haccp.exe";
}

void Utf8Cases()
{
    struct Case {
        const char *name;
        const wchar_t *input;
        const char *expected;
    };
    // Raw code-unit arrays, since a lone surrogate cannot be written as a string literal; each
    // ends with an explicit 0.
    static const wchar_t kLoneHigh[] = {L'x', 0xD800, L'y', 0};
    static const wchar_t kLoneLow[] = {0xDC00, 0};
    static const wchar_t kPair[] = {0xD83D, 0xDE00, 0}; // U+1F600
    // Both lone-surrogate cases expect an empty result, not a partial one such as "xy"; the null
    // input also expects an empty text.
    const Case cases[] = {
        {"utf8 none", nullptr, ""},
        {"utf8 empty", L"", ""},
        {"utf8 ascii", L"a", "a"},
        {"utf8 accented", L"\u00e9", "\xc3\xa9"},
        {"utf8 em dash and spaces", L"a \u2014 b", "a \xe2\x80\x94 b"},
        {"utf8 surrogate pair", kPair, "\xf0\x9f\x98\x80"},
        {"utf8 lone high surrogate", kLoneHigh, ""},
        {"utf8 lone low surrogate", kLoneLow, ""},
    };
    for (const Case &c : cases) {
        const std::string got = Utf8FromWide(c.input);
        Check(got == c.expected, c.name, "got \"" + got + "\"");
    }
}

std::wstring Query(const std::vector<char> &block, const std::wstring &path)
{
    void *value = nullptr;
    UINT length = 0;
    // For a string value the length counts characters including the terminator, so length - 1
    // drops it; an absent key gives the marker "<missing>".
    if (!VerQueryValueW(block.data(), path.c_str(), &value, &length) || value == nullptr || length == 0)
        return L"<missing>";
    return std::wstring(static_cast<const wchar_t *>(value), length - 1);
}

void VersionCases()
{
    const std::wstring path = HostPath();
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
    Check(size > 0, "version block present");
    // A size of 0 means no version resource; the remaining version checks are skipped.
    if (size == 0)
        return;
    std::vector<char> block(size);
    if (!GetFileVersionInfoW(path.c_str(), 0, size, block.data())) {
        Check(false, "version block readable");
        return;
    }

    VS_FIXEDFILEINFO *fixed = nullptr;
    UINT fixed_length = 0;
    // The root path yields the fixed part; its length is checked before any field is read.
    const bool has_fixed = VerQueryValueW(block.data(), L"\\", reinterpret_cast<void **>(&fixed), &fixed_length)
        && fixed_length >= sizeof(VS_FIXEDFILEINFO);
    Check(has_fixed && fixed->dwSignature == 0xFEEF04BD, "version fixed part");
    if (has_fixed) {
        // MAKELONG puts its first argument in the low word: MAKELONG(1, 1) is 1.1, and
        // MAKELONG(156, 143) has 143 high and 156 low, so together they read 1.1.143.156.
        Check(fixed->dwFileVersionMS == MAKELONG(1, 1) && fixed->dwFileVersionLS == MAKELONG(156, 143),
              "version file version 1.1.143.156");
        Check(fixed->dwProductVersionMS == MAKELONG(1, 1) && fixed->dwProductVersionLS == MAKELONG(156, 143),
              "version product version 1.1.143.156");
        // All six defined flag bits are in the mask and none is set.
        Check(fixed->dwFileFlagsMask == 0x3F && fixed->dwFileFlags == 0, "version flags");
        Check(fixed->dwFileOS == VOS__WINDOWS32 && fixed->dwFileType == VFT_APP && fixed->dwFileSubtype == 0,
              "version os and type");
        Check(fixed->dwFileDateMS == 0 && fixed->dwFileDateLS == 0, "version date");
    }

    WORD *translation = nullptr;
    UINT translation_length = 0;
    const bool has_translation = VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation",
                                                reinterpret_cast<void **>(&translation), &translation_length);
    // Exactly one language and code page pair, two WORDs or 4 bytes; the same pair, written in
    // hex, names the string table queried below.
    Check(has_translation && translation_length == 4 && translation[0] == 0x0409 && translation[1] == 0x04E4,
          "version translation 0x0409 0x04E4");

    struct Entry {
        const wchar_t *key;
        const wchar_t *value;
    };
    const Entry entries[] = {
        {L"CompanyName", L"NORVELLO S.R.L."},
        {L"FileDescription", L"Ulmavia - Autocontrollo HACCP sicurezza alimentare"},
        {L"FileVersion", L"1.1.143+156"},
        {L"InternalName", L"Ulmavia"},
        {L"LegalCopyright", nullptr},
        {L"OriginalFilename", L"haccp.exe"},
        {L"ProductName", L"Ulmavia - Autocontrollo HACCP"},
        {L"ProductVersion", L"1.1.143+156"},
    };
    // In the table's order: each key after the previous one in the block.
    const auto *begin = reinterpret_cast<const wchar_t *>(block.data());
    // The whole block viewed as UTF-16 text, so each key name can be located by its position.
    const std::wstring raw(begin, block.size() / sizeof(wchar_t));
    size_t previous = 0;
    bool in_order = true;
    for (const Entry &e : entries) {
        const std::wstring got = Query(block, std::wstring(L"\\StringFileInfo\\040904e4\\") + e.key);
        // A null expected value only requires the key to be present with a non-empty text.
        const bool ok = e.value ? got == e.value : (got != L"<missing>" && !got.empty());
        const std::string name = "version string " + Utf8FromWide(e.key);
        Check(ok, name.c_str(), "got \"" + Utf8FromWide(got.c_str()) + "\"");
        const size_t at = raw.find(e.key);
        // A key not found, or found before the previous one, makes the order check fail for good.
        in_order = in_order && at != std::wstring::npos && at >= previous;
        previous = at;
    }
    Check(in_order, "version strings in order");
}

void ResourceCases()
{
    const std::wstring path = HostPath();
    HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    Check(module != nullptr, "haccp.exe opens as resources");
    if (module == nullptr)
        return;

    // Resource type 24 is RT_MANIFEST, and id 1 is the program's manifest.
    HRSRC manifest = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    std::string text;
    if (manifest != nullptr) {
        const char *data = static_cast<const char *>(LockResource(LoadResource(module, manifest)));
        text.assign(data, SizeofResource(module, manifest));
    }
    Check(!text.empty(), "manifest present");
    Check(text.find("level=\"asInvoker\"") != std::string::npos && text.find("uiAccess=\"false\"") != std::string::npos,
          "manifest asInvoker without UI access");
    Check(text.find(">PerMonitorV2<") != std::string::npos, "manifest PerMonitorV2");
    Check(text.find("{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}") != std::string::npos, "manifest Windows 10");

    // Type 14 is the icon group; its images are separate resources of type 3.
    HRSRC group = FindResourceW(module, MAKEINTRESOURCEW(IDI_APP_ICON), MAKEINTRESOURCEW(14));
    std::vector<int> sizes;
    bool all_32_bits = true;
    bool images_present = true;
    if (group != nullptr) {
        const auto *data = static_cast<const BYTE *>(LockResource(LoadResource(module, group)));
        const DWORD length = SizeofResource(module, group);
        WORD count = 0;
        // The group begins with a 6-byte header whose WORD at offset 4 is the image count; a
        // shorter resource leaves the count at 0.
        if (length >= 6)
            std::memcpy(&count, data + 4, 2);
        // Each entry is 14 bytes; the bound stops reading when the count claims more entries than
        // the data holds.
        for (WORD i = 0; i < count && 6 + (i + 1) * 14u <= length; ++i) {
            const BYTE *entry = data + 6 + i * 14;
            WORD bits = 0;
            WORD id = 0;
            std::memcpy(&bits, entry + 6, 2);
            std::memcpy(&id, entry + 12, 2);
            // A width byte of 0 stands for 256 pixels; the entry's bit depth sits at offset 6 and
            // its image's resource id at offset 12.
            sizes.push_back(entry[0] == 0 ? 256 : entry[0]);
            all_32_bits = all_32_bits && bits == 32;
            images_present = images_present && FindResourceW(module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(3));
        }
    }
    std::string got;
    for (int s : sizes)
        got += std::to_string(s) + " ";
    // The sizes must appear in exactly this order.
    Check(sizes == std::vector<int>{16, 24, 32, 48, 64, 128, 256}, "icon group 101 sizes", "got " + got);
    // An empty or absent group fails here even though both flags start true.
    Check(!sizes.empty() && all_32_bits && images_present, "icon images 32 bits");
    FreeLibrary(module);
}

int RunWithSurrogate()
{
    const std::wstring path = HostPath();
    // Quoting the path keeps a folder with spaces as one argument; the lone surrogate becomes its
    // own argument between x and y.
    std::wstring command = L"\"" + path + L"\" x ";
    command.push_back(static_cast<wchar_t>(0xD800));
    command += L" y";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(path.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return 100;
    // Waits at most 60 seconds; a process still running then reports STILL_ACTIVE as its exit
    // code.
    WaitForSingleObject(process.hProcess, 60000);
    // 100 and 101 are this runner's own codes for a failed start and an unread exit code.
    DWORD code = 101;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(code);
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    // This mode only starts the host and passes its exit code through; no checks run.
    if (argc > 1 && std::wstring(argv[1]) == L"run-surrogate")
        return RunWithSurrogate();
    Utf8Cases();
    VersionCases();
    ResourceCases();
    std::printf("%d passed, %d failed\n", g_passed, g_failed);
    // Any failed check makes the exit code 1.
    return g_failed == 0 ? 0 : 1;
}
