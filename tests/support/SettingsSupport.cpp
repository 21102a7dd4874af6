/*
 * Checks that an uninstaller run removes registry keys whose names come from a UTF-16 settings
 * file. The keys are created and looked up through the wide registry functions, so names outside
 * the ANSI code page survive intact. The test writes the settings, creates the matching keys, runs
 * the uninstaller quietly and then expects the keys to be gone.
 */
#include "SettingsSupport.h"
#include "SharedSupport.h"

#include <gtest/gtest.h>

namespace lvtest {

namespace {

const wchar_t kUninstall[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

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
    // A failed assertion here returns from this helper alone; the caller carries on with its next
    // statement.
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                             nullptr, &key, nullptr));
    const wchar_t value[] = L"Lumivell";
    RegSetValueExW(key, L"DisplayName", 0, REG_SZ, reinterpret_cast<const BYTE*>(value), sizeof value);
    RegCloseKey(key);
}

} // namespace

void WriteUtf16Settings(const std::string& path, const std::wstring& name, const std::wstring& version,
                        const std::wstring& company)
{
    const std::wstring text =
        L"[Registry]\r\nName=" + name + L"\r\nVersion=" + version + L"\r\nCompany=" + company + L"\r\n";
    // The byte order mark for little-endian UTF-16. The text's bytes follow unchanged, since
    // wchar_t is a two-byte unit on Windows.
    std::string bytes("\xFF\xFE", 2);
    bytes.append(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
    WriteTextFile(path, bytes);
}

void ExpectUtf16SettingsRemoveTheirKeys(const std::wstring& name, const std::wstring& company)
{
    ScratchDir scratch("setw");
    const std::string install = scratch / "Lumi";
    MakeDirs(install);
    UninstallerCopy copy = InstallUninstaller(scratch / "app", "unused", "1.0", "unused");
    const std::wstring version = L"5.0";
    WriteUtf16Settings(scratch / "app\\RVREG.INI", name, version, company);
    // For name N and company C the paths end in SOFTWARE\C\N\5.0 and Uninstall\N 5.0; they must
    // match what the settings file names.
    const std::wstring companyKey = L"SOFTWARE\\" + company;
    const std::wstring settings = companyKey + L"\\" + name + L"\\" + version;
    const std::wstring entry = kUninstall + name + L" " + version;
    // A destructor does the cleaning because a failed ASSERT returns early, and keys left under
    // HKEY_LOCAL_MACHINE would affect later runs.
    struct CleanUp
    {
        std::wstring companyKey, entry;
        ~CleanUp()
        {
            RegDeleteTreeW(HKEY_LOCAL_MACHINE, companyKey.c_str());
            RegDeleteKeyW(HKEY_LOCAL_MACHINE, companyKey.c_str());
            RegDeleteTreeW(HKEY_LOCAL_MACHINE, entry.c_str());
            RegDeleteKeyW(HKEY_LOCAL_MACHINE, entry.c_str());
        }
    } cleanUp{companyKey, entry};
    CreateWideKey(settings);
    CreateWideKey(entry);

    const std::string log = scratch / "run.log";
    Process run(copy.exe, "/Q /N /W\"" + install + "\" /LOG=\"" + log + "\"");
    ASSERT_TRUE(run.Wait(120000));
    EndProgmanChildrenOf(run.Pid());
    // The run's log is added to the failure message, as the scratch folder that holds it belongs
    // to this test.
    EXPECT_EQ(0u, run.ExitCode()) << ReadTextFile(log);
    EXPECT_FALSE(WideKeyExists(settings));
    EXPECT_FALSE(WideKeyExists(companyKey)) << "the emptied company key is pruned";
    EXPECT_FALSE(WideKeyExists(entry));
}

} // namespace lvtest
