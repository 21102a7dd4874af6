#include "CodePageNames.h"
#include "PlanSupport.h"
#include "ProgmanSupport.h"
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

// The file's text, whole.
std::string ReadAllW(const std::wstring& path)
{
    std::string text;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return text;
    char buffer[64 * 1024];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got)
        text.append(buffer, got);
    CloseHandle(file);
    return text;
}

// Settings in UTF-16, as a setup writes names the code page lacks.
void WriteWideSettings(const std::wstring& path, const std::wstring& name, const std::wstring& company)
{
    const std::wstring text = L"\xFEFF[Registry]\r\nName=" + name + L"\r\nVersion=1.0\r\nCompany=" + company + L"\r\n";
    WriteFileW(path, std::string(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t)));
}

void CreateKeyW(const std::wstring& path)
{
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                             &key, nullptr))
        << Narrow(path);
    RegCloseKey(key);
}

// Every line of text is UTF-8: no byte of the code page's own left raw.
bool IsUtf8(const std::string& text)
{
    return text.empty() || MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                               static_cast<int>(text.size()), nullptr, 0) > 0;
}

} // namespace

void ExpectLogNamesExactly()
{
    ScratchDir scratch("lognames");
    const std::wstring base = Wide(scratch.Path());
    // A letter the Western code pages lack, a full-width letter (which the
    // best fit folds to A), Japanese, and a character outside the BMP.
    const std::wstring odd = L"\x0141\xFF21\x30EB\xD834\xDD1E";
    const std::wstring tree = base + L"\\T" + odd, dir = tree + L"\\D" + odd, file = dir + L"\\F" + odd + L".TXT";
    ASSERT_TRUE(CreateDirectoryW(tree.c_str(), nullptr)) << GetLastError();
    ASSERT_TRUE(CreateDirectoryW(dir.c_str(), nullptr)) << GetLastError();
    WriteFileW(tree + L"\\RVREG.INI", "[Registry]\r\n");
    WriteFileW(file, "ours");

    const std::wstring setup = base + L"\\S" + odd;
    ASSERT_TRUE(CreateDirectoryW(setup.c_str(), nullptr)) << GetLastError();
    const std::wstring exe = setup + L"\\LVUNINST.EXE";
    ASSERT_TRUE(CopyFileW(Wide(UninstallerPath()).c_str(), exe.c_str(), FALSE));
    const std::wstring name = Wide(UniqueName("LvName")) + odd, company = Wide(UniqueName("LvCo")) + odd;
    WriteWideSettings(setup + L"\\RVREG.INI", name, company);
    const std::wstring settingsKey = L"SOFTWARE\\" + company + L"\\" + name + L"\\1.0";
    const std::wstring entry = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + name + L" 1.0";
    struct Keys
    {
        std::wstring company, entry;
        ~Keys()
        {
            RegDeleteTreeW(HKEY_LOCAL_MACHINE, (L"SOFTWARE\\" + company).c_str());
            RegDeleteKeyW(HKEY_LOCAL_MACHINE, entry.c_str());
        }
    } keys{company, entry};
    CreateKeyW(settingsKey + L"\\K" + odd);
    CreateKeyW(entry);

    const std::wstring log = base + L"\\L" + odd + L".log";
    const std::wstring dirSwitch = L"/W\"" + tree + L"\"";
    EXPECT_EQ(0u, RunW(exe, dirSwitch + L" /LOG=\"" + log + L"\""));
    EXPECT_FALSE(ExistsW(tree));
    const std::string text = ReadAllW(log);
    EXPECT_TRUE(IsUtf8(text)) << text;
    EXPECT_EQ(0u, text.find("\xEF\xBB\xBF")) << "a new log says it is UTF-8";

    const struct
    {
        const char* row;
        std::wstring before, name, after;
    } rows[] = {
        {"the command line", L" /Q ", dirSwitch, L" /LOG="},
        {"the tree", L"Installation tree: ", tree, L"\r\n"},
        {"a file", L"Deleted file ", file, L"\r\n"},
        {"a directory", L"Removed directory ", dir, L"\r\n"},
        {"the settings' file", L"Settings ", setup + L"\\RVREG.INI", L": Name"},
        {"the settings", L"Name \"", name + L"\", Version \"1.0\", Company \"" + company, L"\"\r\n"},
        {"a registry key", L"Removed registry key HKEY_LOCAL_MACHINE\\", settingsKey + L"\\K" + odd, L"\r\n"},
        {"the uninstall entry", L"Removed registry key HKEY_LOCAL_MACHINE\\", entry, L"\r\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.row);
        EXPECT_NE(std::string::npos, text.find(Utf8(row.before + row.name + row.after))) << text;
        // The best fit's twin (L for the letter, A for the full-width one, ? for the rest).
        EXPECT_EQ(std::string::npos, text.find(Utf8(Narrow(row.name)))) << text;
    }

    // A group's name comes from the Program Manager in the code page: the
    // log has it converted, in the code page's own letters (not ASCII).
    const std::wstring letters[] = {L"\x00C9\x00F1", L"\x30EB\x30DF"};
    std::wstring groupName;
    for (const std::wstring& candidate : letters)
        if (Wide(Narrow(candidate)) == candidate)
            groupName = L"Lumivell " + candidate;
    ASSERT_FALSE(groupName.empty()) << "no letters of code page " << GetACP();
    const std::string ascii = scratch / "Lumi";
    MakeDirs(ascii);
    WriteTextFile(ascii + "\\RVREG.INI", "[Registry]\r\n");
    PmServer progman({{Narrow(groupName), {PmItem("Lumivell", ShortPath(ascii) + "\\LUMI.EXE")}}});
    EXPECT_EQ(0u, RunW(exe, L"/W\"" + Wide(ascii) + L"\" /LOG=\"" + log + L"\""));
    // Appended to the same log: still UTF-8, marked as such at its start only.
    const std::string groupText = ReadAllW(log);
    EXPECT_TRUE(IsUtf8(groupText)) << groupText;
    EXPECT_EQ(0u, groupText.rfind("\xEF\xBB\xBF")) << groupText;
    EXPECT_NE(std::string::npos, groupText.find(Utf8(L"Deleted program group " + groupName + L"\r\n"))) << groupText;
    EXPECT_TRUE(FindPmGroup(progman.State(), Narrow(groupName)) == nullptr);
    DeleteFileW(log.c_str());
}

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
