#include <gtest/gtest.h>

#include "SharedSupport.h"
#include "app/UninstallApp.h"

#include <string>

using namespace lvtest;

namespace {

// The module path the stand-in reports, and whether the call fails.
std::wstring g_modulePath;
bool g_fails;

// As documented for a buffer too small: the path cut to size - 1
// characters and terminated, and the size returned.
DWORD WINAPI FakeGetModuleFileNameW(HMODULE, LPWSTR buffer, DWORD size)
{
    if (g_fails) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    lstrcpynW(buffer, g_modulePath.c_str(), size);
    if (g_modulePath.size() < size)
        return static_cast<DWORD>(g_modulePath.size());
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
}

// A path of exactly length characters (at least 120), ending in a
// 100-character directory and LVUNINST.EXE.
std::wstring ModulePath(size_t length, const std::wstring& head = L"C:\\")
{
    const std::wstring tail = L"\\" + std::wstring(100, L'd') + L"\\LVUNINST.EXE";
    return head + std::wstring(length - head.size() - tail.size(), L'p') + tail;
}

// The folder is read whole at any length (a cut path's last backslash may
// lie in a parent, whose RVREG.INI would then be read), in UTF-16; its ANSI
// form only where it fits the code page exactly.
TEST(ModuleDirectory, WholePathInUtf16)
{
    const struct
    {
        const char* row;
        std::wstring path;
        bool fails;
        bool found;
        bool ansi;
    } cases[] = {
        {"short path", ModulePath(120), false, true, true},
        {"259 characters", ModulePath(259), false, true, true},
        {"260 characters: longer than the first buffer", ModulePath(260), false, true, true},
        {"1000 characters", ModulePath(1000), false, true, true},
        {"a name outside the code page", ModulePath(160, L"C:\\\x0141UNINST\\"), false, true, false},
        {"a full-width backslash", ModulePath(160, L"C:\\A\xFF3C..\xFF3C" L"B\\"), false, true, false},
        {"the call fails", ModulePath(120), true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        g_modulePath = c.path;
        g_fails = c.fails;
        CUninstallApp app;
        app.m_strAppDir = "poison";
        app.m_wstrAppDir = L"poison";
        {
            ImportPatch patch("kernel32.dll", "GetModuleFileNameW", reinterpret_cast<void*>(&FakeGetModuleFileNameW));
            ASSERT_TRUE(patch.Applied()) << c.row;
            app.GetModuleDirectory();
        }
        const std::wstring expected = c.found ? g_modulePath.substr(0, g_modulePath.rfind(L'\\') + 1) : L"";
        EXPECT_TRUE(expected == app.m_wstrAppDir) << c.row << ": " << Narrow(app.m_wstrAppDir);
        EXPECT_EQ(c.ansi ? Narrow(expected) : "", static_cast<LPCSTR>(app.m_strAppDir)) << c.row;
    }
}

} // namespace
