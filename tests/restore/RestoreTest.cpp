// /RESTORE over backups written by hand in the backup's format: what is put
// back and how, what is kept, what is refused, and that a preview's plan is
// the run.
#include <gtest/gtest.h>

#include "BackupSupport.h"
#include "PlanSupport.h"
#include "ProgmanSupport.h"
#include "RegistrySupport.h"
#include "SharedSupport.h"
#include "UninstallerUi.h"
#include "FilesSupport.h"
#include "resource.h"
#include "util/Checksum.h"

using namespace lvtest;

namespace {

FILETIME Time(DWORD high, DWORD low)
{
    FILETIME time;
    time.dwHighDateTime = high;
    time.dwLowDateTime = low;
    return time;
}

const FILETIME kCreated = Time(0x01D5A000, 0x11112222), kWritten = Time(0x01D6B000, 0x33334444);

std::string Bytes(const std::vector<BYTE>& data)
{
    return std::string(data.begin(), data.end());
}

struct ValueSpec
{
    std::string name;
    DWORD type;
    std::vector<BYTE> data;
};

std::vector<BYTE> WideBytes(const std::wstring& text)
{
    return std::vector<BYTE>(reinterpret_cast<const BYTE*>(text.c_str()),
                             reinterpret_cast<const BYTE*>(text.c_str() + text.size() + 1));
}

// The values of a key as the product had them: every kind the registry file carries.
std::vector<ValueSpec> ProductValues(const std::string& tree)
{
    return {
        {"", REG_SZ, WideBytes(Wide(tree))},
        {"Path", REG_EXPAND_SZ, WideBytes(L"%ProgramFiles%\\Lumivell Deluxe")},
        {"Fonts", REG_MULTI_SZ, WideBytes(std::wstring(L"SERIF.FNT\0SANS.FNT\0", 19))},
        {"Level", REG_DWORD, CountBytes(7)},
        {"Layout", REG_BINARY, std::vector<BYTE>{0, 1, 2, 0xFE, 0xFF, 0x80, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19,
                                                 20, 21, 22, 23}},
        {"Quote \"and\\ backslash", REG_SZ, WideBytes(L"x")},
    };
}

std::vector<std::string> RegLines(const std::vector<ValueSpec>& values)
{
    std::vector<std::string> lines;
    for (const ValueSpec& value : values)
        lines.push_back(value.type == REG_DWORD
                            ? "\"" + value.name + "\"=dword:00000007"
                            : RegBytesLine(value.name, value.type, value.data));
    return lines;
}

void WriteValues(const std::string& key, const std::vector<ValueSpec>& values)
{
    HKEY open = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, Wide(key).c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                                             nullptr, &open, nullptr));
    // In UTF-16, as the registry holds strings: exactly the bytes given.
    for (const ValueSpec& value : values)
        EXPECT_EQ(ERROR_SUCCESS, RegSetValueExW(open, Wide(value.name).c_str(), 0, value.type, value.data.data(),
                                                static_cast<DWORD>(value.data.size())))
            << value.name;
    RegCloseKey(open);
}

void MakeFile(const std::string& path, const std::string& bytes, DWORD attributes)
{
    WriteTextFile(path, bytes);
    HANDLE file = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    SetFileTime(file, &kCreated, nullptr, &kWritten);
    CloseHandle(file);
    SetFileAttributesA(path.c_str(), attributes);
}

// A whole installation as it stood, and the backup a removal of it left:
// the tree with a hidden and a read-only file, the uninstaller in it, keys
// of every value kind, a value of a key that stays, a shared count given
// back (with its record in the uninstall entry), the entry, a group of its
// own and an item in a group that stays.
class Installation
{
public:
    Installation()
        : m_scratch("rst"), tree(m_scratch / "Lumivell Deluxe"), name(UniqueName("LvR")),
          company(UniqueName("LvRCo")), version("5.0"), settings("SOFTWARE\\" + company + "\\" + name + "\\5.0"),
          stay("SOFTWARE\\" + company + "Stay"), entry(UninstallKey(name, version)),
          dll(SystemDir() + "\\" + UniqueName("LVR") + ".DLL"), record("ReleasedSharedDLL " + dll.substr(dll.rfind('\\') + 1)),
          group("Lumivell " + name), startup("Startup " + name), m_guard(dll),
          backup(m_scratch / "Backup", name, version, company, tree)
    {
        ourItem = PmItem("Lumivell Deluxe", tree + "\\LUMI.EXE");
        secondItem = PmItem("Read Me", tree + "\\README.TXT");
        startItem = PmItem("Lumivell Quick Start", tree + "\\LUMI.EXE");
        otherItem = PmItem("Clock", "C:\\WINDOWS\\CLOCK.EXE");
    }

    ~Installation()
    {
        DeleteRegTree(HKEY_LOCAL_MACHINE, "SOFTWARE\\" + company);
        DeleteRegTree(HKEY_LOCAL_MACHINE, stay);
        DeleteRegTree(HKEY_LOCAL_MACHINE, entry);
        RemoveTree(tree);
    }

    // The machine as the product left it installed.
    void Install()
    {
        MakeDirs(tree + "\\BIN");
        MakeFile(tree + "\\BIN\\LUMI.DLL", "library", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
        MakeFile(tree + "\\README.TXT", "read me", FILE_ATTRIBUTE_READONLY);
        MakeFile(tree + "\\RVREG.INI", "[Registry]", FILE_ATTRIBUTE_ARCHIVE);
        CopyFileA(UninstallerPath().c_str(), (tree + "\\LVUNINST.EXE").c_str(), FALSE);
        for (const char* dir : {"\\BIN", ""}) {
            HANDLE handle = CreateFileA((tree + dir).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
            SetFileTime(handle, &kCreated, nullptr, &kWritten);
            CloseHandle(handle);
        }
        WriteValues(settings, ProductValues(tree));
        SetRegString(HKEY_LOCAL_MACHINE, stay, "Kept", "stays");
        SetRegString(HKEY_LOCAL_MACHINE, stay, "Gone", "was the product's");
        PlantSharedFile(dll, 3);
        SetRegString(HKEY_LOCAL_MACHINE, entry, "DisplayName", "Lumivell Deluxe");
    }

    // The backup of its removal, and the machine as the removal left it.
    void Remove()
    {
        const EntryInfo own = InfoOf(tree + "\\LVUNINST.EXE");
        backup.Raw("own\t" + EscapeField(Utf8(tree + "\\LVUNINST.EXE")) + "\t" + Hex(own.attributes) + "\t" +
                   FileTimeField(own.creation) + "\t" + FileTimeField(own.lastWrite));
        backup.File(tree + "\\BIN\\LUMI.DLL", "library", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE, kCreated,
                    kWritten);
        backup.File(tree + "\\README.TXT", "read me", FILE_ATTRIBUTE_READONLY, kCreated, kWritten);
        backup.Dir(tree + "\\BIN", FILE_ATTRIBUTE_DIRECTORY, kCreated, kWritten);
        backup.Key("HKEY_LOCAL_MACHINE\\" + settings, RegLines(ProductValues(tree)));
        backup.Key("HKEY_LOCAL_MACHINE\\SOFTWARE\\" + company + "\\" + name, {});
        backup.Key("HKEY_LOCAL_MACHINE\\SOFTWARE\\" + company, {});
        backup.Value("HKEY_LOCAL_MACHINE\\" + stay, "Gone", RegStringLine("Gone", "was the product's"));
        backup.Count("HKEY_LOCAL_MACHINE\\" + entry, record, 0, 1);
        backup.Count("HKEY_LOCAL_MACHINE\\" + std::string(kSharedDllsPath), dll, 3, 2);
        backup.Key("HKEY_LOCAL_MACHINE\\" + entry,
                   {RegStringLine("DisplayName", "Lumivell Deluxe"), "\"" + record + "\"=dword:00000001"});
        backup.Group(group, {"\"" + group + "\",C:\\WINDOWS\\LUMI.GRP,2", ourItem, secondItem});
        backup.Item(startup, "Lumivell Quick Start", startItem);
        backup.File(tree + "\\RVREG.INI", "[Registry]", FILE_ATTRIBUTE_ARCHIVE, kCreated, kWritten);
        backup.Dir(tree, FILE_ATTRIBUTE_DIRECTORY, kCreated, kWritten);
        manifest = backup.Write();

        RemoveTree(tree);
        DeleteRegTree(HKEY_LOCAL_MACHINE, "SOFTWARE\\" + company);
        RegValue none;
        WriteRegValue(HKEY_LOCAL_MACHINE, stay, "Gone", none);
        RegValue two;
        two.present = true;
        two.type = REG_DWORD;
        two.data = CountBytes(2);
        WriteRegValue(HKEY_LOCAL_MACHINE, kSharedDllsPath, dll, two);
        DeleteRegTree(HKEY_LOCAL_MACHINE, entry);
    }

    // The Program Manager as the removal left it.
    std::vector<PmGroup> RemovedGroups() const
    {
        return {{"Accessories", {otherItem}}, {startup, {otherItem}}};
    }
    std::vector<PmGroup> InstalledGroups() const
    {
        return {{"Accessories", {otherItem}}, {startup, {otherItem, startItem}}, {group, {ourItem, secondItem}}};
    }

    // Everything the restore may change, as text.
    std::string Snapshot(PmServer& progman) const
    {
        std::string text;
        for (const std::string& entry : ListTree(tree)) {
            const EntryInfo info = InfoOf(tree + "\\" + entry);
            text += entry + " " + Hex(info.attributes) + " " + FileTimeField(info.creation) + " " +
                    FileTimeField(info.lastWrite) + " " +
                    (entry.back() == '\\' ? "" : ReadTextFile(tree + "\\" + entry).substr(0, 16)) + "\n";
        }
        text += DumpRegTree(HKEY_LOCAL_MACHINE, "SOFTWARE\\" + company);
        text += DumpRegTree(HKEY_LOCAL_MACHINE, stay);
        text += DumpRegTree(HKEY_LOCAL_MACHINE, entry);
        text += "count " + Bytes(ReadRegValue(HKEY_LOCAL_MACHINE, kSharedDllsPath, dll).data) + "\n";
        for (const PmGroup& pm : progman.State()) {
            text += "group " + pm.name + "\n";
            for (const std::string& item : pm.items)
                text += "  " + item + "\n";
        }
        return text;
    }

    static std::string Hex(DWORD value)
    {
        char text[16];
        wsprintfA(text, "%08lX", value);
        return text;
    }

private:
    ScratchDir m_scratch;

public:
    std::string tree, name, company, version, settings, stay, entry, dll, record, group, startup;

private:
    SharedFileGuard m_guard;

public:
    BackupFolder backup;
    std::string manifest;
    std::string ourItem, secondItem, startItem, otherItem;
};

std::string Restore(const Installation& installation, const std::string& extra, DWORD& code)
{
    const std::string log = LogPath("rst");
    code = QuietRun(installation.backup.Exe(), "/RESTORE /LOG=" + Quoted(log) + extra);
    return log;
}

// The log's lines that hold text.
std::vector<std::string> LinesWith(const std::string& log, const std::string& text)
{
    std::vector<std::string> found;
    for (const std::string& line : ReadLogLines(log))
        if (line.find(text) != std::string::npos)
            found.push_back(line);
    return found;
}

} // namespace

// Everything comes back as it stood: files with their bytes, attributes and
// times, the uninstaller in its tree, every value kind, the value of a key
// that stayed, the count with the reference added back and its record gone,
// the group with its items and the item in a group that stayed. A second
// restore finds all in place and changes nothing.
TEST(Restore, PutsEverythingBackAndASecondRestoreChangesNothing)
{
    Installation installation;
    installation.Install();
    std::string installed;
    {
        PmServer progman(installation.InstalledGroups());
        installed = installation.Snapshot(progman);
    }
    installation.Remove();
    PmServer progman(installation.RemovedGroups());
    ASSERT_NE(installed, installation.Snapshot(progman));

    DWORD code = 0;
    const std::string first = Restore(installation, "", code);
    EXPECT_EQ(0u, code);
    EXPECT_EQ("", FirstDifference(installed, installation.Snapshot(progman)));
    EXPECT_FALSE(RegValueExists(HKEY_LOCAL_MACHINE, installation.entry, installation.record))
        << "the record of the reference goes with it: a later removal gives it back again";
    EXPECT_EQ(1u, LinesWith(first, "Restored uninstaller " + installation.tree + "\\LVUNINST.EXE").size());
    EXPECT_EQ(1u, LinesWith(first, "Restored count HKEY_LOCAL_MACHINE\\" + std::string(kSharedDllsPath) + "\\" +
                                       installation.dll + " from 2 to 3").size());

    const std::string second = Restore(installation, "", code);
    EXPECT_EQ(0u, code);
    EXPECT_EQ(Lines(), Changes(second, false)) << "a second restore changes nothing";
    EXPECT_EQ("", FirstDifference(installed, installation.Snapshot(progman)));
    EXPECT_EQ(3u, progman.Log("EXECUTE [AddItem(").size()) << "no item added twice";
}

// The plan lists exactly what the restore then does, and changes nothing.
TEST(Restore, PreviewListsExactlyWhatTheRestoreDoes)
{
    Installation installation;
    installation.Install();
    installation.Remove();
    PmServer progman(installation.RemovedGroups());
    const std::string before = installation.Snapshot(progman);

    DWORD code = 0;
    const std::string plan = Restore(installation, " /PREVIEW", code);
    EXPECT_EQ(0u, code);
    EXPECT_EQ("", FirstDifference(before, installation.Snapshot(progman))) << "a preview changes nothing";
    EXPECT_EQ(0u, progman.Log("EXECUTE [AddItem(").size() + progman.Log("EXECUTE [CreateGroup(").size());

    const std::string run = Restore(installation, "", code);
    EXPECT_EQ(0u, code);
    const Lines planned = Changes(plan, true), done = Changes(run, false);
    EXPECT_EQ(done, planned);
    EXPECT_LE(15u, done.size()) << "every kind of line is in the plan";
}

// A file that stands at its place since the removal, and differs, is kept
// and named; one that is identical is in place. Neither is a failure.
TEST(Restore, FilePutAtItsPlaceSinceIsKeptAndNamed)
{
    Installation installation;
    installation.Install();
    installation.Remove();
    MakeDirs(installation.tree + "\\BIN");
    WriteTextFile(installation.tree + "\\README.TXT", "the user's own, written since");
    WriteTextFile(installation.tree + "\\BIN\\LUMI.DLL", "library");
    SetRegString(HKEY_LOCAL_MACHINE, installation.stay, "Gone", "written since by another program");
    PmServer progman(installation.RemovedGroups());

    DWORD code = 0;
    const std::string log = Restore(installation, "", code);
    EXPECT_EQ(0u, code);
    EXPECT_EQ("the user's own, written since", ReadTextFile(installation.tree + "\\README.TXT"));
    EXPECT_EQ(1u, LinesWith(log, "Kept " + installation.tree + "\\README.TXT: a different file stands").size());
    EXPECT_EQ(1u, LinesWith(log, "In place: " + installation.tree + "\\BIN\\LUMI.DLL").size());
    EXPECT_EQ(0u, LinesWith(log, "Restored file " + installation.tree + "\\README.TXT").size());
    EXPECT_EQ(1u, LinesWith(log, "Kept value HKEY_LOCAL_MACHINE\\" + installation.stay + "\\Gone").size());
    EXPECT_EQ("[Registry]", ReadTextFile(installation.tree + "\\RVREG.INI")) << "the rest goes on";
}

// An entry the removal left to the restart is not put back: the manifest
// records nothing to check its copy by. The run says which, and ends 1603.
TEST(Restore, EntryLeftToTheRestartIsNamedAndNotPutBack)
{
    Installation installation;
    const std::string held = installation.tree + "\\HELD.DLL";
    installation.backup.Raw("restart\tfile\t" + EscapeField(Utf8(held)) + "\t");
    installation.backup.Write();

    DWORD code = 0;
    const std::string log = Restore(installation, "", code);
    EXPECT_EQ(1603u, code);
    EXPECT_EQ(1u, LinesWith(log, "Not restored file " + held + ": it was left to the restart").size());
    EXPECT_FALSE(FileExists(held));
}

// A directory of the tree that is a link now is not written through: what
// belongs below it is not put back, the run says so and ends 1603.
TEST(Restore, DirectoryThatIsALinkNowIsNotWrittenThrough)
{
    Installation installation;
    installation.Install();
    installation.Remove();
    ScratchDir elsewhere("rstl");
    MakeDirs(installation.tree);
    ASSERT_TRUE(MakeUnixLinkIn(installation.tree, "BIN", elsewhere.Path()));
    PmServer progman(installation.RemovedGroups());

    DWORD code = 0;
    const std::string log = Restore(installation, "", code);
    EXPECT_EQ(1603u, code);
    EXPECT_EQ(std::vector<std::string>(), ListTree(elsewhere.Path())) << "nothing written through the link";
    EXPECT_EQ(1u, LinesWith(log, "Not restored " + installation.tree + "\\BIN\\LUMI.DLL").size());
    EXPECT_EQ("read me", ReadTextFile(installation.tree + "\\README.TXT")) << "the rest goes on";
    RemoveUnixEntry(installation.tree, "BIN");
}

// A backup edited or cut anywhere, or another product's, is refused with the
// reason, and nothing changes.
TEST(Restore, BackupEditedCutOrForeignIsRefusedAndNothingChanges)
{
    const struct
    {
        const char* row;
        // Spoils the backup in folder (its manifest given).
        void (*spoil)(const std::string& folder, const std::string& manifest);
        const char* reason;
    } cases[] = {
        {"manifest without its end line",
         [](const std::string& folder, const std::string& manifest) {
             WriteTextFile(folder + "\\MANIFEST.TXT", manifest.substr(0, manifest.rfind("end\t")));
         },
         "its manifest is cut short"},
        {"manifest cut inside a line",
         [](const std::string& folder, const std::string& manifest) {
             WriteTextFile(folder + "\\MANIFEST.TXT", manifest.substr(0, manifest.size() / 2));
         },
         "its manifest is cut short"},
        {"manifest line edited",
         [](const std::string& folder, const std::string& manifest) {
             std::string edited = manifest;
             edited.replace(edited.find("\t3\t2\r\n"), 6, "\t9\t2\r\n");
             WriteTextFile(folder + "\\MANIFEST.TXT", edited);
         },
         "its manifest has been changed"},
        {"manifest with a line after its end",
         [](const std::string& folder, const std::string& manifest) {
             WriteTextFile(folder + "\\MANIFEST.TXT", manifest + "dir\tC:\\X\t00000010\t0\t0\r\n");
         },
         "its manifest has been changed"},
        {"manifest whose tree leaves a file outside it, checksum and all",
         [](const std::string& folder, const std::string& manifest) {
             std::string edited = manifest.substr(0, manifest.rfind("end\t"));
             const size_t tree = edited.find("\r\ntree\t") + 2, end = edited.find("\r\n", tree);
             edited.insert(end, "\\BIN");
             WriteTextFile(folder + "\\MANIFEST.TXT", edited + "end\t0\t" + Sha256Hex(edited.data(), edited.size()) +
                                                         "\r\n");
         },
         "names a place the removal never changes"},
        {"manifest missing",
         [](const std::string& folder, const std::string&) { DeleteFileA((folder + "\\MANIFEST.TXT").c_str()); },
         "its manifest MANIFEST.TXT is missing"},
        {"stored file edited",
         [](const std::string& folder, const std::string&) {
             WriteTextFile(folder + "\\FILES\\T\\README.TXT", "read mE");
         },
         "the stored file FILES\\T\\README.TXT is missing, cut short or changed"},
        {"stored file cut",
         [](const std::string& folder, const std::string&) {
             WriteTextFile(folder + "\\FILES\\T\\BIN\\LUMI.DLL", "lib");
         },
         "the stored file FILES\\T\\BIN\\LUMI.DLL is missing"},
        {"registry file edited",
         [](const std::string& folder, const std::string&) {
             std::string registry = ReadTextFile(folder + "\\REGISTRY.REG");
             registry[registry.size() - 8] ^= 1;
             WriteTextFile(folder + "\\REGISTRY.REG", registry);
         },
         "the stored file REGISTRY.REG is missing, cut short or changed"},
        {"registry file cut",
         [](const std::string& folder, const std::string&) {
             std::string registry = ReadTextFile(folder + "\\REGISTRY.REG");
             WriteTextFile(folder + "\\REGISTRY.REG", registry.substr(0, registry.size() / 2));
         },
         "the stored file REGISTRY.REG is missing"},
        {"uninstaller copy's settings edited",
         [](const std::string& folder, const std::string&) {
             WriteTextFile(folder + "\\RVREG.INI", ReadTextFile(folder + "\\RVREG.INI") + "; edited\r\n");
         },
         "the stored file RVREG.INI is missing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        Installation installation;
        installation.Install();
        installation.Remove();
        c.spoil(installation.backup.Path(), installation.manifest);
        PmServer progman(installation.RemovedGroups());
        const std::string before = installation.Snapshot(progman);

        DWORD code = 0;
        const std::string log = Restore(installation, "", code);
        EXPECT_EQ(1603u, code);
        EXPECT_EQ(1u, LinesWith(log, c.reason).size()) << "the message names why";
        EXPECT_EQ(1u, LinesWith(log, "Nothing has been changed.").size());
        EXPECT_EQ(Lines(), Changes(log, false));
        EXPECT_EQ("", FirstDifference(before, installation.Snapshot(progman)));
        EXPECT_EQ(0u, progman.Log("INITIATE").size()) << "not even asked";
    }
}

// Another product's backup, whole and consistent, is refused: the settings
// beside the uninstaller name another product than the manifest.
TEST(Restore, ForeignManifestIsRefused)
{
    Installation installation;
    installation.Install();
    installation.Remove();
    BackupFolder foreign(installation.backup.Path() + "-other", "Lumivell Web", "2.0", installation.company,
                         installation.tree);
    foreign.Raw("dir\t" + EscapeField(installation.tree) + "\t00000010\t" + FileTimeField(kCreated) + "\t" +
                FileTimeField(kWritten));
    foreign.Write();
    // This product's settings, the other product's manifest.
    CopyFileA((installation.backup.Path() + "\\RVREG.INI").c_str(), (foreign.Path() + "\\RVREG.INI").c_str(), FALSE);

    const std::string log = LogPath("rstf");
    EXPECT_EQ(1603u, QuietRun(foreign.Exe(), "/RESTORE /LOG=" + Quoted(log)));
    EXPECT_EQ(1u, LinesWith(log, "it is the backup of another product (Lumivell Web 2.0, " + installation.company +
                                     ")").size());
    EXPECT_FALSE(DirExists(installation.tree));
}

// Without /Q one question names the tree and the backup; No changes nothing (1602).
TEST(Restore, QuestionNamesTheTreeAndTheBackupAndNoChangesNothing)
{
    Installation installation;
    installation.Install();
    installation.Remove();
    PmServer progman(installation.RemovedGroups());
    const std::string before = installation.Snapshot(progman);

    UninstallerRun run(installation.backup.Exe(), "/RESTORE=" + Quoted(installation.backup.Path()));
    DialogInfo question = run.Next();
    EXPECT_EQ("Restore Lumivell Deluxe to\n" + installation.tree + "\nfrom the backup in\n" +
                  installation.backup.Path() + "?",
              question.MessageText());
    EXPECT_TRUE(question.Has(IDYES) && question.Has(IDNO));
    run.Answer(question, IDNO);
    EXPECT_EQ(1602u, run.Finish());
    EXPECT_EQ("", FirstDifference(before, installation.Snapshot(progman)));
}

namespace {

// The target a link names, as its SymbolicLinkValue holds it; empty when it is no link.
std::wstring LinkTarget(const std::string& path)
{
    HKEY key = nullptr;
    wchar_t target[1024] = {};
    DWORD type = 0, size = sizeof target - sizeof(wchar_t);
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, Wide(path).c_str(), REG_OPTION_OPEN_LINK, KEY_QUERY_VALUE, &key) !=
        ERROR_SUCCESS)
        return L"";
    LONG result = RegQueryValueExW(key, L"SymbolicLinkValue", nullptr, &type, reinterpret_cast<BYTE*>(target), &size);
    RegCloseKey(key);
    return result == ERROR_SUCCESS && type == REG_LINK ? std::wstring(target, size / sizeof(wchar_t)) : L"";
}

} // namespace

// A registry link the removal took as the link comes back as a link to the
// same target (REG_OPTION_CREATE_LINK), and a second restore finds it in place.
TEST(Restore, RegistryLinkComesBackAsALink)
{
    Installation installation;
    const std::string target = "SOFTWARE\\" + installation.company + "Target";
    const std::string link = "SOFTWARE\\" + installation.company + "Link";
    SetRegString(HKEY_LOCAL_MACHINE, target, "Seen", "through the link");
    MakeRegLink(HKEY_LOCAL_MACHINE, link, HKEY_LOCAL_MACHINE, target);
    const std::wstring targetText = LinkTarget(link);
    ASSERT_NE(L"", targetText);
    DeleteRegTree(HKEY_LOCAL_MACHINE, link);
    ASSERT_FALSE(RegKeyItselfExists(HKEY_LOCAL_MACHINE, link));
    installation.backup.Link("HKEY_LOCAL_MACHINE\\" + link, Narrow(targetText));
    installation.backup.Write();

    DWORD code = 0;
    Restore(installation, "", code);
    EXPECT_EQ(0u, code);
    EXPECT_EQ(targetText, LinkTarget(link)) << "a link again, to the same target";
    HKEY through = nullptr;
    char seen[64] = {};
    DWORD size = sizeof seen;
    EXPECT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, link.c_str(), 0, KEY_READ, &through));
    EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExA(through, "Seen", nullptr, nullptr, reinterpret_cast<BYTE*>(seen), &size));
    RegCloseKey(through);
    EXPECT_STREQ("through the link", seen);

    const std::string second = Restore(installation, "", code);
    EXPECT_EQ(0u, code);
    EXPECT_EQ(1u, LinesWith(second, "In place: registry link HKEY_LOCAL_MACHINE\\" + link).size());
    DeleteRegTree(HKEY_LOCAL_MACHINE, link);
    DeleteRegTree(HKEY_LOCAL_MACHINE, target);
}

// A key the manifest names in the 64-bit view goes back into that view, and
// one of the 32-bit view into the 32-bit one: on a 64-bit Windows the two are
// apart below SOFTWARE.
TEST(Restore, KeysGoBackIntoTheViewTheManifestNames)
{
    Installation installation;
    const std::string native = "SOFTWARE\\" + installation.company + "Native";
    const std::string redirected = "SOFTWARE\\" + installation.company + "Redirected";
    installation.backup.Key("HKEY_LOCAL_MACHINE\\" + native, {"\"View\"=dword:00000040"}, "64");
    installation.backup.Key("HKEY_LOCAL_MACHINE\\" + redirected, {"\"View\"=dword:00000020"}, "32");
    installation.backup.Write();

    DWORD code = 0;
    Restore(installation, "", code);
    EXPECT_EQ(0u, code);
    BOOL wow64 = FALSE;
    IsWow64Process(GetCurrentProcess(), &wow64);
    if (getenv("LV_EXPECT_WOW64"))
        ASSERT_TRUE(wow64) << "the 64-bit prefix runs this program under WOW64";
    const struct
    {
        const std::string& path;
        REGSAM view;
        bool there;
    } cases[] = {
        {native, KEY_WOW64_64KEY, true},
        {native, KEY_WOW64_32KEY, !wow64},
        {redirected, KEY_WOW64_32KEY, true},
        {redirected, KEY_WOW64_64KEY, !wow64},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + (c.view == KEY_WOW64_64KEY ? " in the 64-bit view" : " in the 32-bit view"));
        HKEY key = nullptr;
        EXPECT_EQ(c.there, RegOpenKeyExA(HKEY_LOCAL_MACHINE, c.path.c_str(), 0, KEY_READ | c.view, &key) ==
                               ERROR_SUCCESS);
        if (key)
            RegCloseKey(key);
    }
    for (REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY})
        for (const std::string& path : {native, redirected})
            RegDeleteKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), view, 0);
}

// A manifest that names a system folder as its tree, consistent as it may
// be, is refused: a removal never took one.
TEST(Restore, TreeThatIsASystemFolderIsRefused)
{
    Installation installation;
    char windows[MAX_PATH];
    GetWindowsDirectoryA(windows, MAX_PATH);
    const std::string place = std::string(windows) + "\\" + installation.name;
    BackupFolder backup(installation.backup.Path() + "-system", installation.name, installation.version,
                        installation.company, windows);
    backup.Dir(place, FILE_ATTRIBUTE_DIRECTORY, kCreated, kWritten);
    backup.Write();

    const std::string log = LogPath("rsts");
    EXPECT_EQ(1603u, QuietRun(backup.Exe(), "/RESTORE /LOG=" + Quoted(log)));
    EXPECT_EQ(1u, LinesWith(log, "as the installation directory, a folder of the system").size());
    EXPECT_FALSE(DirExists(place));
}

// Items taken one by one out of a group that is gone since: the group is made
// once, both items go into it, and the plan says the same.
TEST(Restore, ItemsOfAGroupGoneSinceGoIntoOneGroupMadeAgain)
{
    Installation installation;
    installation.backup.Item(installation.startup, "Lumivell Quick Start", installation.startItem);
    installation.backup.Item(installation.startup, "Lumivell Deluxe", installation.ourItem);
    installation.backup.Write();
    PmServer progman({{"Accessories", {installation.otherItem}}});

    DWORD code = 0;
    const std::string plan = Restore(installation, " /PREVIEW", code);
    EXPECT_EQ(0u, code);
    const std::string run = Restore(installation, "", code);
    EXPECT_EQ(0u, code);
    EXPECT_EQ(Changes(run, false), Changes(plan, true));
    EXPECT_EQ(1u, LinesWith(run, "Restored program group " + installation.startup).size());
    const std::vector<PmGroup> groups = progman.State();
    const PmGroup* startup = FindPmGroup(groups, installation.startup);
    ASSERT_TRUE(startup);
    EXPECT_EQ((std::vector<std::string>{installation.ourItem, installation.startItem}), startup->items)
        << "in the reverse of the order they were taken";
}

// The tree the manifest names is known before the log opens: a log there,
// where the restore puts files, is refused (87) and nothing is put back.
TEST(Restore, LogInsideTheTreeItRestoresIsRefused)
{
    Installation installation;
    installation.backup.Dir(installation.tree, FILE_ATTRIBUTE_DIRECTORY, kCreated, kWritten);
    installation.backup.Write();
    EXPECT_EQ(87u, QuietRun(installation.backup.Exe(),
                            "/RESTORE /LOG=" + Quoted(installation.tree + "\\RESTORE.LOG")));
    EXPECT_FALSE(DirExists(installation.tree));
}
