// /BACKUP through the real program over a complete installation: the folder,
// its manifest line by line, the stored files as they were, and the registry
// file that reg.exe imports back to the keys as they were.
#include <gtest/gtest.h>

#include "CompleteInstallation.h"
#include "FilesSupport.h"
#include "RegistrySupport.h"
#include "UninstallerUi.h"
#include "PlanSupport.h"
#include "SharedSupport.h"
#include "Win32Test.h"

#include "registry/DocTypes.h"
#include "resource.h"
#include "util/Checksum.h"

#include <aclapi.h>
#include <sddl.h>
#include <shlobj.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

using namespace lvtest;

namespace {

// The SIDs (as text) a file's DACL grants anything to, and whether it is
// protected from what its parent would pass on.
std::vector<std::string> GrantedTo(const std::string& path, bool& isProtected)
{
    std::vector<std::string> sids;
    isProtected = false;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(Wide(path).c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                              &dacl, nullptr, &descriptor) != ERROR_SUCCESS)
        return {"GetNamedSecurityInfoW failed"};
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    if (GetSecurityDescriptorControl(descriptor, &control, &revision))
        isProtected = (control & SE_DACL_PROTECTED) != 0;
    for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        LPSTR text = nullptr;
        if (GetAce(dacl, i, &ace) && static_cast<ACE_HEADER*>(ace)->AceType == ACCESS_ALLOWED_ACE_TYPE &&
            ConvertSidToStringSidA(&static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart, &text)) {
            sids.push_back(text);
            LocalFree(text);
        }
    }
    LocalFree(descriptor);
    std::sort(sids.begin(), sids.end());
    sids.erase(std::unique(sids.begin(), sids.end()), sids.end());
    return sids;
}

// Whether a directory made with a protected descriptor reads it back so.
bool KeepsSecurityDescriptors(const std::string& probe)
{
    PSECURITY_DESCRIPTOR made = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA("D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)", SDDL_REVISION_1,
                                                              &made, nullptr))
        return false;
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, made, FALSE};
    const bool created = CreateDirectoryA(probe.c_str(), &attributes) != FALSE;
    LocalFree(made);
    bool isProtected = false;
    const std::vector<std::string> granted = created ? GrantedTo(probe, isProtected) : std::vector<std::string>();
    RemoveDirectoryA(probe.c_str());
    return isProtected && granted == std::vector<std::string>{"S-1-5-18", "S-1-5-32-544"};
}

std::string CurrentUserSid()
{
    HANDLE token = nullptr;
    std::string sid;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return sid;
    BYTE user[256];
    DWORD size = sizeof user;
    LPSTR text = nullptr;
    if (GetTokenInformation(token, TokenUser, user, size, &size) &&
        ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(user)->User.Sid, &text)) {
        sid = text;
        LocalFree(text);
    }
    CloseHandle(token);
    return sid;
}

using Fields = std::vector<std::string>;

std::string Unescape(const std::string& field)
{
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '%' && i + 2 < field.size()) {
            out += static_cast<char>(std::stoi(field.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += field[i];
        }
    }
    return out;
}

// The manifest's lines, split into fields and unescaped; raw: its bytes.
std::vector<Fields> ReadManifest(const std::string& folder, std::string* raw = nullptr)
{
    const std::string text = ReadTextFile(folder + "\\MANIFEST.TXT");
    if (raw)
        *raw = text;
    std::vector<Fields> lines;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find("\r\n", start);
        EXPECT_NE(std::string::npos, end) << "a line without CRLF at " << start;
        if (end == std::string::npos)
            break;
        Fields fields;
        const std::string line = text.substr(start, end - start);
        for (size_t at = 0;;) {
            size_t tab = line.find('\t', at);
            fields.push_back(Unescape(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at)));
            if (tab == std::string::npos)
                break;
            at = tab + 1;
        }
        lines.push_back(fields);
        start = end + 2;
    }
    return lines;
}

std::string Hex8(DWORD value)
{
    char text[16];
    sprintf(text, "%08lX", static_cast<unsigned long>(value));
    return text;
}

std::string Hex16(const FILETIME& time)
{
    char text[24];
    sprintf(text, "%08lX%08lX", static_cast<unsigned long>(time.dwHighDateTime),
            static_cast<unsigned long>(time.dwLowDateTime));
    return text;
}

std::string FileBytes(const std::wstring& path)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    std::string bytes;
    if (file == INVALID_HANDLE_VALUE)
        return "(none)";
    char buffer[4096];
    DWORD read = 0;
    while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read)
        bytes.append(buffer, read);
    CloseHandle(file);
    return bytes;
}

// One entry of the tree as it was: what its manifest line and stored copy must say.
struct Entry
{
    std::wstring path;
    WIN32_FILE_ATTRIBUTE_DATA data;
    std::string bytes;
};

std::vector<Entry> ListEntries(const std::wstring& dir)
{
    std::vector<Entry> entries;
    Entry self{dir, {}, ""};
    GetFileAttributesExW(dir.c_str(), GetFileExInfoStandard, &self.data);
    entries.push_back(self);
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW((dir + L"\\*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE)
        return entries;
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..")
            continue;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            for (const Entry& below : ListEntries(dir + L"\\" + name))
                entries.push_back(below);
        } else {
            Entry file{dir + L"\\" + name, {}, ""};
            GetFileAttributesExW(file.path.c_str(), GetFileExInfoStandard, &file.data);
            file.bytes = FileBytes(file.path);
            entries.push_back(file);
        }
    } while (FindNextFileW(find, &found));
    FindClose(find);
    return entries;
}

std::wstring LongPathOf(const std::string& path)
{
    wchar_t full[MAX_PATH];
    DWORD length = GetLongPathNameW(Wide(path).c_str(), full, MAX_PATH);
    return length && length < MAX_PATH ? std::wstring(full, length) : Wide(path);
}

const Fields* FindLine(const std::vector<Fields>& lines, const std::string& kind, const std::string& first,
                       size_t* index = nullptr)
{
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].size() > 1 && lines[i][0] == kind && lines[i][1] == first) {
            if (index)
                *index = i;
            return &lines[i];
        }
    return nullptr;
}

// Every value type, and names the registry file must escape.
struct TypedValue
{
    const wchar_t* name;
    DWORD type;
    std::vector<BYTE> data;
};

std::vector<BYTE> Bytes(const std::wstring& text, bool terminator)
{
    const BYTE* start = reinterpret_cast<const BYTE*>(text.c_str());
    return std::vector<BYTE>(start, start + (text.size() + (terminator ? 1 : 0)) * sizeof(wchar_t));
}

std::vector<TypedValue> EveryType()
{
    std::vector<BYTE> many(300);
    for (size_t i = 0; i < many.size(); ++i)
        many[i] = static_cast<BYTE>(i * 7);
    return {
        {L"", REG_SZ, Bytes(L"default \u0141\u00f3d\u017a", true)},
        {L"Sz", REG_SZ, Bytes(L"plain", true)},
        {L"SzUnterminated", REG_SZ, Bytes(L"no end", false)},
        {L"Expand", REG_EXPAND_SZ, Bytes(L"%SystemRoot%\\x", true)},
        {L"Multi", REG_MULTI_SZ, Bytes(std::wstring(L"one\0two\0", 8), true)},
        {L"Binary", REG_BINARY, many},
        {L"EmptyBinary", REG_BINARY, {}},
        {L"Dword", REG_DWORD, {0x78, 0x56, 0x34, 0x12}},
        {L"BigEndian", REG_DWORD_BIG_ENDIAN, {0x12, 0x34, 0x56, 0x78}},
        {L"Qword", REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 8}},
        {L"None", REG_NONE, {9, 8}},
        {L"Odd type", 0x12345, {1}},
        {L"Quote \" and \\ back", REG_SZ, Bytes(L"escaped", true)},
        {L"\u30c6\u30b9\u30c8", REG_SZ, Bytes(L"\u65e5\u672c", true)},
    };
}

// RegSetValueEx counts a string's terminator that the data leaves out when
// one follows it in memory (Windows does so, and Wine after it): reg import
// stores an unterminated REG_SZ with one. The registry file holds the bytes
// exactly (checked apart); here the value is set back to them, from a buffer
// where no terminator follows.
void DropAddedTerminator(const std::string& key, const std::string& name)
{
    HKEY open;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, Wide(key).c_str(), 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &open))
        return;
    BYTE data[256];
    DWORD type = 0, size = sizeof data - 2;
    if (!RegQueryValueExW(open, Wide(name).c_str(), nullptr, &type, data, &size) && size >= 2 && !data[size - 1] &&
        !data[size - 2]) {
        data[size - 2] = 'x';
        data[size - 1] = 0;
        RegSetValueExW(open, Wide(name).c_str(), 0, type, data, size - 2);
    }
    RegCloseKey(open);
}

class BackupE2E : public ::testing::Test
{
protected:
    // The product's registrations as text: what reg import must bring back.
    std::string Registry()
    {
        std::string text;
        for (const DocTypeEntry* row = g_docTypes; row->progId; ++row) {
            text += DumpRegTree(HKEY_CLASSES_ROOT, ClsidKey(*row));
            text += DumpRegTree(HKEY_CLASSES_ROOT, row->progId);
            text += DumpRegTree(HKEY_CLASSES_ROOT, row->extension);
        }
        text += DumpRegTree(HKEY_LOCAL_MACHINE, "SOFTWARE\\" + installation.company);
        text += DumpRegTree(HKEY_LOCAL_MACHINE, kAppPathsKey);
        text += DumpRegTree(HKEY_LOCAL_MACHINE, UninstallKey(installation.name, installation.version));
        return text;
    }

    void SetUp() override
    {
        const std::wstring install = Wide(installation.install);
        // Attributes, times and names the stored copies must keep.
        SetFileAttributesA((installation.install + "\\LUMI.EXE").c_str(), FILE_ATTRIBUTE_READONLY);
        SetFileAttributesA((installation.install + "\\FONTS\\SERIF.FNT").c_str(),
                           FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY);
        SetFileAttributesA((installation.install + "\\TEMPLATES").c_str(), FILE_ATTRIBUTE_HIDDEN);
        for (const wchar_t* name : {L"\\TEMPLATES\\\u0141\u00f3d\u017a \u2713 \u30c6.LVT", L"\\100% sure.txt"}) {
            HANDLE file = CreateFileW((install + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_ARCHIVE, nullptr);
            ASSERT_NE(INVALID_HANDLE_VALUE, file);
            DWORD written = 0;
            WriteFile(file, "named\r\n", 7, &written, nullptr);
            FILETIME created = {0x11111111, 0x01c00000}, modified = {0x22222222, 0x01d00000};
            SetFileTime(file, &created, nullptr, &modified);
            CloseHandle(file);
        }
        HKEY key;
        ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_LOCAL_MACHINE,
                                               Wide(SettingsKey(installation.company, installation.name,
                                                                installation.version)).c_str(),
                                               0, KEY_SET_VALUE, &key));
        for (const TypedValue& value : EveryType())
            EXPECT_EQ(ERROR_SUCCESS, RegSetValueExW(key, value.name, 0, value.type, value.data.data(),
                                                    static_cast<DWORD>(value.data.size())));
        RegCloseKey(key);
    }

    CompleteInstallation installation{"bk", true};
    ScratchDir scratch{"bkdir"};
};

// /Q /BACKUP: every change has its line, in order, before the closing lines;
// the stored files are the tree's as they were; the registry file imports back
// to every key and value as it was.
TEST_F(BackupE2E, RecordsEveryChangeAndTheRegistryImportsBack)
{
    // Made with the missing folder above it.
    const std::string folder = scratch / "Backup 1\\Lumivell";
    const std::wstring install = LongPathOf(installation.install);
    const std::vector<Entry> before = ListEntries(install);
    const std::string registryBefore = Registry();
    const std::string settings = ReadTextFile(installation.install + "\\RVREG.INI");
    const std::string log = LogPath("bk");
    const std::string dir = ShortPath(installation.install);

    ASSERT_EQ(0u, QuietRun(installation.copy.exe, installation.DirSwitch() + " /BACKUP=" + Quoted(folder) +
                                                       " /LOG=" + Quoted(log)));
    installation.ExpectRemoved(false);
    EXPECT_NE(std::string::npos, ReadTextFile(log).find("Backup kept in " + Utf8(folder)));

    // The folder the run made, and what it keeps, only for the system,
    // administrators and this user. Where the file system keeps no
    // descriptor of its own (Wine without extended attributes derives one
    // from the Unix mode), there is nothing to read back.
    std::vector<std::string> only = {"S-1-5-18", "S-1-5-32-544", CurrentUserSid()};
    std::sort(only.begin(), only.end());
    std::vector<std::string> checked;
    if (KeepsSecurityDescriptors(scratch / "sd probe"))
        checked = {folder, folder + "\\MANIFEST.TXT", folder + "\\LVUNINST.EXE"};
    else
        std::printf("note: this file system keeps no security descriptors; the backup folder's access is not read back\n");
    for (const std::string& path : checked) {
        SCOPED_TRACE(path);
        bool isProtected = false;
        const std::vector<std::string> granted = GrantedTo(path, isProtected);
        EXPECT_EQ(only, granted);
        if (path == folder)
            EXPECT_TRUE(isProtected);
    }

    std::string raw;
    const std::vector<Fields> lines = ReadManifest(folder, &raw);
    ASSERT_GT(lines.size(), 5u);
    EXPECT_EQ(Fields{"LVUNINST BACKUP 1"}, lines[0]);
    EXPECT_EQ((Fields{"product", installation.name, installation.version, installation.company}), lines[1]);
    EXPECT_EQ((Fields{"tree", Utf8(install)}), lines[2]);

    // The copies at the top: the uninstaller as built, the settings it read.
    const struct
    {
        const char* name;
        std::string bytes;
    } copies[] = {{"LVUNINST.EXE", FileBytes(Wide(UninstallerPath()))}, {"RVREG.INI", settings}};
    for (const auto& c : copies) {
        SCOPED_TRACE(c.name);
        const Fields* line = FindLine(lines, "copy", c.name);
        ASSERT_TRUE(line);
        const std::string stored = FileBytes(Wide(folder + "\\" + c.name));
        EXPECT_EQ(c.bytes, stored);
        EXPECT_EQ((Fields{"copy", c.name, std::to_string(stored.size()), Sha256Hex(stored.data(), stored.size())}),
                  *line);
    }
    const Entry& own = *std::find_if(before.begin(), before.end(),
                                     [](const Entry& e) { return e.path.find(L"LVUNINST.EXE") != std::wstring::npos; });
    EXPECT_EQ((Fields{"own", Utf8(own.path), Hex8(own.data.dwFileAttributes), Hex16(own.data.ftCreationTime),
                      Hex16(own.data.ftLastWriteTime)}),
              *FindLine(lines, "own", Utf8(own.path)));

    // Each file and directory of the tree: its line, and its stored copy as it was.
    size_t lastFile = 0;
    for (const Entry& entry : before) {
        const std::string path = Utf8(entry.path);
        SCOPED_TRACE(path);
        const bool directory = (entry.data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        if (entry.path == own.path)
            continue;
        size_t index = 0;
        const Fields* line = FindLine(lines, directory ? "dir" : "file", path, &index);
        ASSERT_TRUE(line);
        if (directory) {
            EXPECT_EQ((Fields{"dir", path, Hex8(entry.data.dwFileAttributes), Hex16(entry.data.ftCreationTime),
                              Hex16(entry.data.ftLastWriteTime)}),
                      *line);
            // After every line of what it held.
            for (size_t later = index + 1; later < lines.size(); ++later)
                if (lines[later][0] == "file" || lines[later][0] == "dir")
                    EXPECT_NE(0u, lines[later][1].find(path + "\\")) << "after it: " << lines[later][1];
            continue;
        }
        lastFile = std::max(lastFile, index);
        const std::string stored = "FILES\\T" + Utf8(entry.path.substr(install.size()));
        EXPECT_EQ((Fields{"file", path, stored, Hex8(entry.data.dwFileAttributes), std::to_string(entry.bytes.size()),
                          Sha256Hex(entry.bytes.data(), entry.bytes.size()), Hex16(entry.data.ftCreationTime),
                          Hex16(entry.data.ftLastWriteTime)}),
                  *line);
        const std::wstring copy = Wide(folder) + L"\\" + WideFromUtf8(stored);
        WIN32_FILE_ATTRIBUTE_DATA data;
        ASSERT_TRUE(GetFileAttributesExW(copy.c_str(), GetFileExInfoStandard, &data));
        EXPECT_EQ(entry.data.dwFileAttributes, data.dwFileAttributes);
        EXPECT_EQ(Hex16(entry.data.ftCreationTime), Hex16(data.ftCreationTime));
        EXPECT_EQ(Hex16(entry.data.ftLastWriteTime), Hex16(data.ftLastWriteTime));
        EXPECT_EQ(entry.bytes, FileBytes(copy));
    }

    // The registry: keys, the counts before and after, the Program Manager's groups and items.
    const std::string settingsKey =
        "HKEY_LOCAL_MACHINE\\" + SettingsKey(installation.company, installation.name, installation.version);
    EXPECT_TRUE(FindLine(lines, "key", settingsKey)) << settingsKey;
    const std::string entryKey = "HKEY_LOCAL_MACHINE\\" + UninstallKey(installation.name, installation.version);
    EXPECT_TRUE(FindLine(lines, "key", entryKey)) << entryKey;
    for (const DocTypeEntry* row = g_docTypes; row->progId; ++row)
        EXPECT_TRUE(FindLine(lines, "key", std::string("HKEY_CLASSES_ROOT\\") + row->progId)) << row->progId;
    const std::string sharedKey = std::string("HKEY_LOCAL_MACHINE\\") + kSharedDllsPath;
    const Fields* count = FindLine(lines, "count", sharedKey);
    ASSERT_TRUE(count);
    EXPECT_EQ((Fields{"count", sharedKey, "32", installation.keptDll, "4", "3", "2"}), *count);
    const Fields* marker = FindLine(lines, "count", entryKey);
    ASSERT_TRUE(marker);
    EXPECT_EQ((Fields{"count", entryKey, "32", "ReleasedSharedDLL MFCANS32.DLL", "4", "0", "1"}), *marker);

    const Fields* group = FindLine(lines, "group", "Lumivell Deluxe");
    ASSERT_TRUE(group);
    ASSERT_EQ(4u, group->size());
    EXPECT_EQ("0", (*group)[2]);
    for (const std::string& item : {PmItem("Lumivell Deluxe", dir + "\\LUMI.EXE"), PmItem("Run", dir + "\\RVRUN.EXE")})
        EXPECT_NE(std::string::npos, (*group)[3].find(item + "\r\n")) << (*group)[3];
    const struct
    {
        const char* group;
        const char* item;
        std::string line;
    } items[] = {{"Lumivell Extras", "Tutorial", PmItem("Tutorial", dir + "\\LUMI.EXE /tutorial")},
                 {"Startup", "Lumivell Quick Start", PmItem("Lumivell Quick Start", dir + "\\RVRUN.EXE")}};
    for (const auto& item : items)
        EXPECT_TRUE(FindLine(lines, "item", item.group) &&
                    *FindLine(lines, "item", item.group) == (Fields{"item", item.group, item.item, item.line}))
            << item.group;

    // The closing lines: the registry file's size and digest, then the end
    // with the exit code and the digest of every byte before it.
    ASSERT_GE(lines.size(), 2u);
    const std::string registry = FileBytes(Wide(folder + "\\REGISTRY.REG"));
    EXPECT_EQ((Fields{"registry", "REGISTRY.REG", std::to_string(registry.size()),
                      Sha256Hex(registry.data(), registry.size())}),
              lines[lines.size() - 2]);
    const size_t endLine = raw.rfind("end\t");
    EXPECT_EQ((Fields{"end", "0", Sha256Hex(raw.data(), endLine)}), lines.back());
    EXPECT_EQ(0, registry.compare(0, 2, "\xFF\xFE"));
    const std::wstring exact = L"\"SzUnterminated\"=hex(1):6e,00,6f,00,20,00,65,00,6e,00,64,00\r\n";
    EXPECT_NE(std::wstring::npos, std::wstring(reinterpret_cast<const wchar_t*>(registry.data()), registry.size() / 2)
                                      .find(exact));

    // reg import puts every key back as it was; the run's own record of the
    // reference it gave back (absent before, its count line says) aside.
    Process import(SystemDir() + "\\reg.exe", "import " + Quoted(folder + "\\REGISTRY.REG"));
    ASSERT_TRUE(import.Wait(60000));
    EXPECT_EQ(0u, import.ExitCode());
    HKEY entry;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, UninstallKey(installation.name,
                                                                           installation.version).c_str(),
                                           0, KEY_SET_VALUE, &entry));
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteValueA(entry, "ReleasedSharedDLL MFCANS32.DLL"));
    RegCloseKey(entry);
    DropAddedTerminator(SettingsKey(installation.company, installation.name, installation.version), "SzUnterminated");
    EXPECT_EQ("", FirstDifference(registryBefore, Registry()));
    DeleteFileA(log.c_str());
}


// A folder the backup may not use is refused with 87 before anything is
// read or removed; a preview writes no backup at all, and says where it would go.
TEST_F(BackupE2E, RefusedFoldersAndThePreviewChangeNothing)
{
    MakeDirs(scratch / "full");
    WriteTextFile(scratch / "full\\OLD.TXT", "an earlier backup");
    WriteTextFile(scratch / "plain.txt", "a file");
    const struct
    {
        const char* name;
        std::string args;
        DWORD code;
    } cases[] = {
        {"inside the tree", "/BACKUP=" + Quoted(installation.install + "\\BACKUP"), 87},
        {"the tree itself", "/BACKUP" + Quoted(installation.install), 87},
        {"below a new folder inside the tree", "/BACKUP=" + Quoted(installation.install + "\\NEW\\DEEPER"), 87},
        {"a folder that holds a file", "/BACKUP=" + Quoted(scratch / "full"), 87},
        {"a file", "/BACKUP=" + Quoted(scratch / "plain.txt"), 87},
        {"a preview", "/PREVIEW /BACKUP=" + Quoted(scratch / "new"), 0},
        {"longer than a value may be", "/BACKUP=" + Quoted(scratch / std::string(270, 'b')), 87},
        {"on a drive that does not exist: nothing is removed", "/BACKUP=" + FreeDrive() + "Backups\\Lumi", 1603},
    };
    const std::string before = installation.Snapshot();
    const std::string around = FilesSnapshot(scratch.Path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string log = LogPath("bkref");
        EXPECT_EQ(c.code, QuietRun(installation.copy.exe, installation.DirSwitch() + " " + c.args + " /LOG=" +
                                                               Quoted(log)));
        EXPECT_EQ("", FirstDifference(around, FilesSnapshot(scratch.Path())));
        const std::string text = ReadTextFile(log);
        if (c.code == 0)
            EXPECT_NE(std::string::npos, text.find("would write the backup to " + Utf8(scratch / "new"))) << text;
        DeleteFileA(log.c_str());
    }
    // The preview talked to the Program Manager, and told it nothing.
    const std::string after = installation.Snapshot();
    EXPECT_EQ("", FirstDifference(before, after));
}

// A change the backup cannot record is not made, and nothing after it: two
// directories whose names differ only in letter case (as a case-sensitive
// folder holds them) store to one name, and the second file cannot be kept.
TEST_F(BackupE2E, AChangeThatCannotBeRecordedStopsTheRunBeforeIt)
{
    const std::string upper = installation.install + "\\DATA", lower = installation.install + "\\data";
    MakeDirs(upper);
    WriteTextFile(upper + "\\SAME.TXT", "same");
    // Made from the Unix side (Wine): a Win32 name finds the other by letter case.
    typedef char*(CDECL * UnixName)(LPCWSTR);
    auto unixName = reinterpret_cast<UnixName>(GetProcAddress(GetModuleHandleA("kernel32.dll"),
                                                              "wine_get_unix_file_name"));
    if (!unixName)
        GTEST_SKIP() << "needs a folder that tells names apart by letter case";
    char* unixInstall = unixName(Wide(installation.install).c_str());
    ASSERT_TRUE(unixInstall);
    const std::string unixPath = unixInstall;
    HeapFree(GetProcessHeap(), 0, unixInstall);
    Process copy("Z:\\bin\\cp", "-r \"" + unixPath + "/DATA\" \"" + unixPath + "/data\"");
    // A Unix program's end is not seen from here: its work is.
    std::vector<std::string> names;
    for (DWORD start = GetTickCount(); GetTickCount() - start < 20000; Sleep(50)) {
        names = ListTree(installation.install);
        if (std::count(names.begin(), names.end(), "data\\SAME.TXT"))
            break;
    }
    ASSERT_EQ(1, std::count(names.begin(), names.end(), "data\\SAME.TXT")) << ::testing::PrintToString(names);
    const std::string folder = scratch / "cut";
    const std::string log = LogPath("bkcut");

    EXPECT_EQ(1603u, QuietRun(installation.copy.exe, installation.DirSwitch() + " /BACKUP=" + Quoted(folder) +
                                                          " /LOG=" + Quoted(log)));
    const std::string text = ReadTextFile(log);
    EXPECT_NE(std::string::npos, text.find("Backup failed: NtSetInformationFile failed for ")) << text;
    // One of the two went into the backup, the other stays, and so does
    // everything the run would have changed after it.
    const std::vector<std::string> left = ListTree(installation.install);
    EXPECT_EQ(1, std::count_if(left.begin(), left.end(), [](const std::string& name) {
                  return name.size() > 9 && name.compare(name.size() - 9, 9, "\\SAME.TXT") == 0;
              })) << ::testing::PrintToString(left);
    EXPECT_TRUE(RegKeyExists(HKEY_LOCAL_MACHINE,
                             SettingsKey(installation.company, installation.name, installation.version)));
    const std::vector<Fields> lines = ReadManifest(folder);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ("end", lines.back()[0]);
    EXPECT_EQ("1603", lines.back()[1]);
    // Every line names a change that was made: each stored file is there.
    for (const Fields& line : lines) {
        if (line[0] != "file")
            continue;
        SCOPED_TRACE(line[1]);
        EXPECT_FALSE(FileExists(Narrow(WideFromUtf8(line[1]))));
        EXPECT_TRUE(GetFileAttributesW((Wide(folder) + L"\\" + WideFromUtf8(line[2])).c_str()) !=
                    INVALID_FILE_ATTRIBUTES);
    }
    RemoveTree(lower);
    RemoveTree(upper);
    DeleteFileA(log.c_str());
}

} // namespace

namespace {

// The common application data folder, as the platform names it.
std::string CommonAppData()
{
    char path[MAX_PATH];
    return SUCCEEDED(SHGetFolderPathA(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path)) ? path : "";
}

// Plain /BACKUP: a new dated folder under the common application data
// folder, named in the final message; on another volume (a RAM disk under
// Wine) the files are copied, after their room was counted.
TEST(BackupFolders, DefaultFolderAndAnotherVolume)
{
    const std::string ramDisk = "Z:\\dev\\shm";
    const struct
    {
        const char* name;
        std::string switchText;
        const char* logged;
    } cases[] = {
        {"default", "/BACKUP", "the tree's files are moved into it (the same volume)"},
        {"another volume", "/BACKUP=" + Quoted(ramDisk + "\\lvbk-" + std::to_string(GetCurrentProcessId())),
         "the tree's files are copied into it (another volume)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.switchText != "/BACKUP" && !DirExists(ramDisk))
            continue;
        CompleteInstallation installation("bkdef");
        const std::string log = LogPath("bkdef");
        ASSERT_EQ(0u, QuietRun(installation.copy.exe, installation.DirSwitch() + " " + c.switchText + " /LOG=" +
                                                           Quoted(log)));
        installation.ExpectRemoved(false);
        const std::string text = ReadTextFile(log);
        EXPECT_NE(std::string::npos, text.find(c.logged)) << text;
        const std::string intro = "Message (not shown, quiet run): Lumivell Deluxe has been successfully removed."
                                  "<0A><0A>What was removed is kept in<0A>";
        const size_t at = text.find(intro);
        ASSERT_NE(std::string::npos, at) << text;
        const size_t start = at + intro.size();
        const std::string folder = text.substr(start, text.find("<0A>", start) - start);
        if (c.switchText == "/BACKUP")
            EXPECT_EQ(0u, folder.find(CommonAppData() + "\\LVUNINST\\Backup-")) << folder;
        const std::vector<Fields> lines = ReadManifest(folder);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ((Fields{"end", "0"}), Fields(lines.back().begin(), lines.back().begin() + 2));
        const Fields* lumi = FindLine(lines, "file", Utf8(Narrow(LongPathOf(installation.install))) + "\\LUMI.EXE");
        ASSERT_TRUE(lumi);
        EXPECT_EQ("LUMI.EXE", ReadTextFile(folder + "\\" + (*lumi)[2]));
        RemoveTree(folder);
        DeleteFileA(log.c_str());
    }
}

} // namespace

namespace {

// Through the real windows: a shared file the user chose to delete is
// copied into the backup first, its count's deletion recorded; a registry
// link among the product's keys is recorded as the link, its target's keys
// left out of the registry file; the final message names the folder.
TEST(BackupFolders, SharedFileAndRegistryLinkThroughTheRealWindows)
{
    CompleteInstallation installation("bkwin");
    ScratchDir scratch("bkwin2");
    const std::string settings = SettingsKey(installation.company, installation.name, installation.version);
    const std::string other = "SOFTWARE\\" + UniqueName("LvOther");
    SetRegString(HKEY_LOCAL_MACHINE, other, "Kept", "not the product's");
    MakeRegLink(HKEY_LOCAL_MACHINE, settings + "\\Linked", HKEY_LOCAL_MACHINE, other);
    const std::string lastDll = ReadTextFile(installation.lastDll);
    const std::string folder = scratch / "bk";

    UninstallerRun run(installation.copy.exe, installation.DirSwitch() + " /BACKUP=" + Quoted(folder));
    run.ContinueAndConfirm();
    DialogInfo question = run.Next("Delete File?");
    EXPECT_EQ(installation.lastDll, question.Text(IDC_FILENAME));
    run.Answer(question, IDOK);
    const std::string message = run.FinalMessage();
    EXPECT_EQ(0u, run.Finish());
    EXPECT_EQ("Lumivell Deluxe has been successfully removed.\n\nWhat was removed is kept in\n" + folder +
                  "\nTo put it back, run LVUNINST.EXE /RESTORE from that folder.",
              message);
    installation.ExpectRemoved(true);
    EXPECT_EQ("not the product's", ReadRegValue(HKEY_LOCAL_MACHINE, other, "Kept").present ? "not the product's" : "");

    const std::vector<Fields> lines = ReadManifest(folder);
    const Fields* shared = FindLine(lines, "shared", installation.lastDll);
    ASSERT_TRUE(shared);
    EXPECT_EQ("FILES\\S1\\MFCUIA32.DLL", (*shared)[2]);
    EXPECT_EQ(lastDll, ReadTextFile(folder + "\\FILES\\S1\\MFCUIA32.DLL"));
    EXPECT_EQ(std::to_string(lastDll.size()), (*shared)[4]);
    const std::string sharedKey = std::string("HKEY_LOCAL_MACHINE\\") + kSharedDllsPath;
    size_t sharedAt = 0, valueAt = 0;
    FindLine(lines, "shared", installation.lastDll, &sharedAt);
    const Fields* value = FindLine(lines, "value", sharedKey, &valueAt);
    ASSERT_TRUE(value);
    EXPECT_EQ((Fields{"value", sharedKey, "32", installation.lastDll}), *value);
    EXPECT_LT(sharedAt, valueAt) << "the file goes before its count";

    const Fields* link = FindLine(lines, "link", "HKEY_LOCAL_MACHINE\\" + settings + "\\Linked");
    ASSERT_TRUE(link);
    ASSERT_EQ(4u, link->size());
    EXPECT_NE(std::string::npos, (*link)[3].find(other.substr(other.find('\\')))) << (*link)[3];
    const std::string registry = ReadTextFile(folder + "\\REGISTRY.REG");
    const std::wstring text(reinterpret_cast<const wchar_t*>(registry.data()), registry.size() / 2);
    EXPECT_EQ(std::wstring::npos, text.find(Wide(settings + "\\Linked]"))) << "a link has no values of its own";
    EXPECT_EQ(std::wstring::npos, text.find(L"\"Kept\"")) << "the link's target is never read";
    DeleteRegTree(HKEY_LOCAL_MACHINE, other);
}

// A file in use, with /REBOOTOK: left to the restart, recorded with a copy
// when it can be read.
TEST(BackupFolders, EntryLeftToTheRestart)
{
    CompleteInstallation installation("bkrst");
    ScratchDir scratch("bkrst2");
    const std::string held = installation.install + "\\FONTS\\SERIF.FNT";
    HANDLE file = CreateFileA(held.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    const std::string folder = scratch / "bk";
    const DWORD code = QuietRun(installation.copy.exe,
                                installation.DirSwitch() + " /REBOOTOK /BACKUP=" + Quoted(folder));
    CloseHandle(file);
    EXPECT_EQ(3010u, code);
    const std::vector<Fields> lines = ReadManifest(folder);
    const std::string path = Utf8(Narrow(LongPathOf(held)));
    const Fields* restart = FindLine(lines, "restart", "file");
    ASSERT_TRUE(restart);
    EXPECT_EQ((Fields{"restart", "file", path, "FILES\\T\\FONTS\\SERIF.FNT"}), *restart);
    EXPECT_EQ("FONTS\\SERIF.FNT", ReadTextFile(folder + "\\FILES\\T\\FONTS\\SERIF.FNT"));
    EXPECT_FALSE(FindLine(lines, "file", path)) << "its removal was not made";
    EXPECT_EQ("3010", lines.back()[1]);
    Restart();
    EXPECT_FALSE(FileExists(held));
}

} // namespace
