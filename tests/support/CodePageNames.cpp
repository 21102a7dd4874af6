#include "CodePageNames.h"
#include "RegistrySupport.h"
#include "SharedSupport.h"
#include "Win32Test.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lvtest {

namespace {

void WriteFileW(const std::wstring& path, const std::string& text)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file) << Narrow(path) << " error " << GetLastError();
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
}

bool ExistsW(const std::wstring& path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A tree of the product (or a twin that is not ours): the companion and a file.
void MakeTreeW(const std::wstring& dir, const char* marker)
{
    ASSERT_TRUE(CreateDirectoryW(dir.c_str(), nullptr)) << Narrow(dir) << " error " << GetLastError();
    WriteFileW(dir + L"\\RVREG.INI", "[Registry]\r\n");
    WriteFileW(dir + L"\\MARK.TXT", marker);
}

// An uninstaller copy in dir beside settings naming name and company.
std::wstring InstallUninstallerW(const std::wstring& dir, const std::string& name, const std::string& company)
{
    CreateDirectoryW(dir.c_str(), nullptr);
    const std::wstring exe = dir + L"\\LVUNINST.EXE";
    EXPECT_TRUE(CopyFileW(Wide(UninstallerPath()).c_str(), exe.c_str(), FALSE)) << Narrow(exe);
    WriteFileW(dir + L"\\RVREG.INI", "[Registry]\r\nName=" + name + "\r\nVersion=1.0\r\nCompany=" + company + "\r\n");
    return exe;
}

// The whole exit code of a quiet run started with a UTF-16 command line.
DWORD RunW(const std::wstring& exe, const std::wstring& args)
{
    std::wstring line = L"\"" + exe + L"\" /Q " + args;
    std::vector<wchar_t> buffer(line.begin(), line.end());
    buffer.push_back(L'\0');
    STARTUPINFOW startup = {sizeof startup};
    PROCESS_INFORMATION info = {};
    if (!CreateProcessW(exe.c_str(), buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
        ADD_FAILURE() << "CreateProcessW failed for " << Narrow(exe) << ": " << GetLastError();
        return 0;
    }
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(info.hProcess, 120000));
    EndProgmanChildrenOf(info.dwProcessId);
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(info.hProcess, &code);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return code;
}

} // namespace

void ExpectNamesNameTheirOwnEntries()
{
    ScratchDir scratch("cpnames");
    const std::wstring base = Wide(scratch.Path());
    // The twins: what a best fit of each name reaches (the Latin letter, the
    // backslash), each an installation too.
    MakeTreeW(base + L"\\LUMI", "twin");
    MakeTreeW(base + L"\\KEEP", "twin");
    const std::string name = UniqueName("LvName"), company = UniqueName("LvCo");
    const std::string twinName = UniqueName("LvTwin"), twinCompany = UniqueName("LvTwinCo");
    const std::wstring exe = InstallUninstallerW(base + L"\\\x0141UNINST", name, company);
    InstallUninstallerW(base + L"\\LUNINST", twinName, twinCompany);
    struct Keys
    {
        std::string ours, theirs;
        ~Keys()
        {
            DeleteRegTree(HKEY_LOCAL_MACHINE, "SOFTWARE\\" + ours);
            DeleteRegTree(HKEY_LOCAL_MACHINE, "SOFTWARE\\" + theirs);
        }
    } keys{company, twinCompany};
    const std::string ourKey = SettingsKey(company, name, "1.0"), theirKey = SettingsKey(twinCompany, twinName, "1.0");

    const struct
    {
        const char* row;
        std::wstring tree;
        const char* twin;       // the tree's name by best fit, which the log never shows
    } rows[] = {
        {"a letter outside the code page", base + L"\\\x0141UMI", "LUMI"},
        {"a full-width backslash", base + L"\\LUMI\xFF3C..\xFF3C" L"KEEP", "LUMI\\..\\KEEP"},
        {"Japanese", base + L"\\\x30EB\x30DF", nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.row);
        MakeTreeW(row.tree, "ours");
        SetRegString(HKEY_LOCAL_MACHINE, ourKey, "Path", "ours");
        SetRegString(HKEY_LOCAL_MACHINE, theirKey, "Path", "theirs");
        const std::wstring log = base + L"\\\x0141OG.txt";
        EXPECT_EQ(0u, RunW(exe, L"/W\"" + row.tree + L"\" /LOG=\"" + log + L"\""));
        EXPECT_FALSE(ExistsW(row.tree));
        for (const wchar_t* twin : {L"\\LUMI\\MARK.TXT", L"\\KEEP\\MARK.TXT", L"\\KEEP\\RVREG.INI"})
            EXPECT_TRUE(ExistsW(base + twin)) << Narrow(twin);
        // The settings beside the program itself: its keys go, the twin's stay.
        EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, ourKey));
        EXPECT_TRUE(RegKeyExists(HKEY_LOCAL_MACHINE, theirKey));
        // The log where /LOG names it, not at its best-fit twin.
        EXPECT_TRUE(ExistsW(log));
        EXPECT_FALSE(ExistsW(base + L"\\LOG.txt"));
        if (row.twin) {
            HANDLE file = CreateFileW(log.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
            std::string text(64 * 1024, '\0');
            DWORD got = 0;
            ReadFile(file, &text[0], static_cast<DWORD>(text.size()), &got, nullptr);
            CloseHandle(file);
            text.resize(got);
            EXPECT_EQ(std::string::npos, text.find("Installation tree: " + scratch.Path() + "\\" + row.twin + "\r\n"))
                << text;
        }
        DeleteFileW(log.c_str());
    }
}

} // namespace lvtest
