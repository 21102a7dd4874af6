#include <gtest/gtest.h>

#include "ProgmanSupport.h"
#include "RegistrySupport.h"
#include "SettingsSupport.h"
#include "SharedSupport.h"

using namespace lvtest;

namespace {

// Settings in a UTF-16 RVREG.INI with names outside the code page: the
// product's keys, made by those names, are found and removed, and the
// company's emptied key with them.
TEST(SettingsE2E, Utf16SettingsNameTheKeysExactly)
{
    const std::wstring tag = Wide(UniqueName(""));
    ExpectUtf16SettingsRemoveTheirKeys(L"Lumivell \u0394eluxe" + tag, L"Vellum \u0416orks" + tag);
}

// Settings that no key can be named by exactly are refused before anything
// is looked at: message 107, exit 1610.
TEST(SettingsE2E, SettingsThatNameNoKeyAreRefused)
{
    ScratchDir scratch("setbad");
    const std::string install = scratch / "Lumi";
    MakeDirs(install);
    WriteTextFile(install + "\\LUMI.EXE", "program");
    UninstallerCopy copy = InstallUninstaller(scratch / "app", "unused", "1.0", "unused");
    const struct
    {
        const char* row;
        std::wstring name, version, company;
    } rows[] = {
        {"Name of 252: the uninstall entry's name is too long", std::wstring(252, L'n'), L"5.0", L"Vellum"},
        {"Company of 256", L"Lumivell", L"5.0", std::wstring(256, L'c')},
        {"Name longer than a setting may be", std::wstring(300, L'n'), L"5.0", L"Vellum"},
        {"Wine's spelling of a system key", L"Lumivell", L"5.0", L"Registered Applications"},
        {"a lone surrogate", L"Lumivell \xD800", L"5.0", L"Vellum"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.row);
        WriteUtf16Settings(scratch / "app\\RVREG.INI", row.name, row.version, row.company);
        const std::string log = scratch / "run.log";
        Process run(copy.exe, "/Q /W\"" + install + "\" /LOG=\"" + log + "\"");
        ASSERT_TRUE(run.Wait(120000)) << row.row;
        const std::string text = ReadTextFile(log);
        DeleteFileA(log.c_str());
        EXPECT_EQ(1610u, run.ExitCode()) << row.row << "\n" << text;
        EXPECT_NE(std::string::npos,
                  text.find("Message (not shown, quiet run): RVREG.INI does not contain correct registry information."))
            << row.row << "\n" << text;
        EXPECT_TRUE(FileExists(install + "\\LUMI.EXE")) << row.row << ": nothing removed";
        // Each value as read, a refused one too.
        EXPECT_NE(std::string::npos, text.find("\", Version \"5.0\", Company \"")) << row.row << "\n" << text;
        EXPECT_EQ(std::string::npos, text.find("Name \"\"")) << row.row << "\n" << text;
    }
}

} // namespace
