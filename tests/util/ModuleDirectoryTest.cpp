#include <gtest/gtest.h>

#include "SharedSupport.h"
#include "app/UninstallApp.h"

#include <string>

using namespace lvtest;

namespace {

// The module path the stand-in reports, and whether the call fails.
std::string g_modulePath;
bool g_fails;

// As documented for a buffer too small: the path cut to size - 1
// characters and terminated, and the size returned.
DWORD WINAPI FakeGetModuleFileNameA(HMODULE, LPSTR buffer, DWORD size)
{
    if (g_fails) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    lstrcpynA(buffer, g_modulePath.c_str(), size);
    if (g_modulePath.size() < size)
        return static_cast<DWORD>(g_modulePath.size());
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
}

// A path of exactly length characters (at least 120), ending in a
// 100-character directory and LVUNINST.EXE.
std::string ModulePath(size_t length)
{
    const std::string tail = "\\" + std::string(100, 'd') + "\\LVUNINST.EXE";
    return "C:\\" + std::string(length - 3 - tail.size(), 'p') + tail;
}

// A cut module path is no answer: its last backslash may lie in a parent,
// whose RVREG.INI would then be read.
TEST(ModuleDirectory, FullBufferIsAFailure)
{
    const struct
    {
        const char* row;
        size_t length;
        bool fails;
        bool found;
    } cases[] = {
        {"254 characters: fits", 254, false, true},
        {"short path", 120, false, true},
        {"255 characters: the buffer is full", 255, false, false},
        {"300 characters, cut inside the last directory", 300, false, false},
        {"the call fails", 120, true, false},
    };
    for (const auto& c : cases) {
        g_modulePath = ModulePath(c.length);
        ASSERT_EQ(c.length, g_modulePath.size()) << c.row;
        g_fails = c.fails;
        CUninstallApp app;
        app.m_strAppDir = "poison";
        {
            ImportPatch patch("kernel32.dll", "GetModuleFileNameA", reinterpret_cast<void*>(&FakeGetModuleFileNameA));
            ASSERT_TRUE(patch.Applied()) << c.row;
            app.GetModuleDirectory();
        }
        const std::string expected = c.found ? g_modulePath.substr(0, g_modulePath.rfind('\\') + 1) : "";
        EXPECT_EQ(expected, static_cast<LPCSTR>(app.m_strAppDir)) << c.row;
    }
}

} // namespace
