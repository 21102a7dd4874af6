#include <gtest/gtest.h>

#include "ProgmanSupport.h"
#include "RegistrySupport.h"
#include "SharedSupport.h"

using namespace lvtest;

namespace {

// RVREG.INI as UTF-16 (little-endian, with its byte-order mark).
void WriteUtf16Settings(const std::string& path, const std::wstring& text)
{
    std::string bytes("\xFF\xFE", 2);
    bytes.append(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
    WriteTextFile(path, bytes);
}

bool WideKeyExists(const std::wstring& path)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

void CreateWideKey(const std::wstring& path)
{
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                             nullptr, &key, nullptr));
    const wchar_t value[] = L"Lumivell";
    RegSetValueExW(key, L"DisplayName", 0, REG_SZ, reinterpret_cast<const BYTE*>(value), sizeof value);
    RegCloseKey(key);
}

const wchar_t kUninstall[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// Settings in a UTF-16 RVREG.INI with names outside the code page: the
// product's keys, made by those names, are found and removed, and the
// company's emptied key with them.
TEST(SettingsE2E, Utf16SettingsNameTheKeysExactly)
{
    ScratchDir scratch("setw");
    const std::string install = scratch / "Lumi";
    MakeDirs(install);
    UninstallerCopy copy = InstallUninstaller(scratch / "app", "unused", "1.0", "unused");
    const std::wstring tag = Wide(UniqueName("")), name = L"Lumivell \u0394eluxe" + tag,
                       company = L"Vellum \u0416orks" + tag, version = L"5.0";
    WriteUtf16Settings(scratch / "app\\RVREG.INI",
                       L"[Registry]\r\nName=" + name + L"\r\nVersion=" + version + L"\r\nCompany=" + company + L"\r\n");
    const std::wstring settings = L"SOFTWARE\\" + company + L"\\" + name + L"\\" + version;
    const std::wstring entry = kUninstall + name + L" " + version;
    struct CleanUp
    {
        std::wstring company, entry;
        ~CleanUp()
        {
            RegDeleteTreeW(HKEY_LOCAL_MACHINE, (L"SOFTWARE\\" + company).c_str());
            RegDeleteTreeW(HKEY_LOCAL_MACHINE, entry.c_str());
            RegDeleteKeyW(HKEY_LOCAL_MACHINE, (L"SOFTWARE\\" + company).c_str());
        }
    } cleanUp{company, entry};
    CreateWideKey(settings);
    CreateWideKey(entry);

    const std::string log = scratch / "run.log";
    Process run(copy.exe, "/Q /N /W\"" + install + "\" /LOG=\"" + log + "\"");
    ASSERT_TRUE(run.Wait(120000));
    EndProgmanChildrenOf(run.Pid());
    EXPECT_EQ(0u, run.ExitCode()) << ReadTextFile(log);
    EXPECT_FALSE(WideKeyExists(settings));
    EXPECT_FALSE(WideKeyExists(L"SOFTWARE\\" + company)) << "the emptied company key is pruned";
    EXPECT_FALSE(WideKeyExists(entry));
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
        WriteUtf16Settings(scratch / "app\\RVREG.INI", L"[Registry]\r\nName=" + row.name + L"\r\nVersion=" +
                                                           row.version + L"\r\nCompany=" + row.company + L"\r\n");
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
    }
}

} // namespace
