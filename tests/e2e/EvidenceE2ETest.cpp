// A tree goes only when it shows that it is an installation of the product,
// and never when it lies in a folder that keeps everything below it.
#include <gtest/gtest.h>

#include "CodePageNames.h"
#include "CompleteInstallation.h"
#include "FilesSupport.h"
#include "RegistrySupport.h"
#include "TestProduct.h"
#include "UninstallerUi.h"

#include <string>
#include <vector>

using namespace lvtest;

namespace {

const char kNotAnInstallation[] = "is not an installation of Lumivell Deluxe: neither RVREG.INI nor RVRUN.EXE "
                                  "lies in it. Nothing has been removed.";

DWORD QuietRun(const std::string& exe, const std::string& args)
{
    Process process(exe, "/Q " + args);
    EXPECT_TRUE(process.Started()) << args;
    EXPECT_TRUE(process.Wait(120000)) << args;
    EndProgmanChildrenOf(process.Pid());
    return process.ExitCode();
}

// A profile the ProfileList names, under a SID no account has; taken away again.
class ProfileListEntry
{
public:
    explicit ProfileListEntry(const std::string& path)
        : m_key("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\S-1-5-21-" +
                std::to_string(GetCurrentProcessId()) + "-1001")
    {
        HKEY key = nullptr;
        m_made = RegCreateKeyExA(HKEY_LOCAL_MACHINE, m_key.c_str(), 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_64KEY,
                                 nullptr, &key, nullptr) == ERROR_SUCCESS;
        if (m_made) {
            RegSetValueExA(key, "ProfileImagePath", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                           static_cast<DWORD>(path.size() + 1));
            RegCloseKey(key);
        }
    }
    ~ProfileListEntry()
    {
        if (m_made)
            RegDeleteKeyExA(HKEY_LOCAL_MACHINE, m_key.c_str(), KEY_WOW64_64KEY, 0);
    }
    ProfileListEntry(const ProfileListEntry&) = delete;
    ProfileListEntry& operator=(const ProfileListEntry&) = delete;
    bool Made() const { return m_made; }

private:
    std::string m_key;
    bool m_made;
};

std::string WindowsDir()
{
    char windows[MAX_PATH] = "";
    GetWindowsDirectoryA(windows, MAX_PATH);
    return windows;
}

std::string Environment(const char* name)
{
    char value[MAX_PATH] = "";
    DWORD length = GetEnvironmentVariableA(name, value, MAX_PATH);
    return length && length < MAX_PATH ? value : "";
}

// Folders that are no installation, each holding a sentinel and, where the
// guard is what refuses it, the companions too; the complete registrations
// of an installation elsewhere are present. Each run ends 1603 and changes
// nothing anywhere.
TEST(EvidenceE2E, FoldersThatAreNoInstallationKeepEverything)
{
    CompleteInstallation installation("evid");
    const std::string windows = WindowsDir();
    const std::string common = Environment("CommonProgramFiles");
    ASSERT_FALSE(common.empty());
    const std::string profile = Environment("USERPROFILE");
    ASSERT_NE(std::string::npos, profile.rfind('\\'));
    const std::string profilesDir = profile.substr(0, profile.rfind('\\'));
    // Another user: one in the profiles folder with no ProfileList entry, one
    // the ProfileList alone names.
    const std::string unlisted = profilesDir + "\\" + UniqueName("lvother");
    const std::string listedRoot = "C:\\" + UniqueName("lvprofiles");
    const std::string listed = listedRoot + "\\other";
    ProfileListEntry entry(listed);
    ASSERT_TRUE(entry.Made());
    const std::string unique = UniqueName("lv");
    struct Row
    {
        std::string dir;
        bool companions;        // RVREG.INI and RVRUN.EXE in it as well
        const char* message;    // what the log says for it
    };
    std::vector<Row> rows = {
        {installation.install + "\\..\\PHOTOS", false, kNotAnInstallation},
        {windows + "\\system32\\wbem", true, "ERROR: Bad directory passed to DeleteDirectory"},
        {windows + "\\inf", true, "ERROR: Bad directory passed to DeleteDirectory"},
        {windows + "\\temp\\" + unique, true, "ERROR: Bad directory passed to DeleteDirectory"},
        {common + "\\System\\" + unique, true, "ERROR: Bad directory passed to DeleteDirectory"},
        {unlisted + "\\Downloads", true, "ERROR: Bad directory passed to DeleteDirectory"},
        {unlisted + "\\Saved Games", true, "ERROR: Bad directory passed to DeleteDirectory"},
        {unlisted + "\\AppData\\LocalLow", true, "ERROR: Bad directory passed to DeleteDirectory"},
        {unlisted + "\\Downloads\\Lumi", true, "ERROR: Bad directory passed to DeleteDirectory"},
        {listed + "\\Downloads", true, "ERROR: Bad directory passed to DeleteDirectory"},
        {listed + "\\Saved Games\\Lumi", true, "ERROR: Bad directory passed to DeleteDirectory"},
        {listed + "\\AppData\\LocalLow", true, "ERROR: Bad directory passed to DeleteDirectory"},
    };
    // The native System32 of a 64-bit Windows, through Sysnative and through
    // a drive letter that names the Windows directory.
    BOOL wow64 = FALSE;
    IsWow64Process(GetCurrentProcess(), &wow64);
    struct Alias
    {
        bool made;
        ~Alias()
        {
            if (made)
                RemoveDriveAlias('N');
        }
    } alias{wow64 && MakeDriveAlias('N', windows)};
    if (wow64) {
        rows.push_back({windows + "\\Sysnative\\drivers", true, "ERROR: Bad directory passed to DeleteDirectory"});
        rows.push_back({windows + "\\Sysnative\\wbem", true, "ERROR: Bad directory passed to DeleteDirectory"});
        ASSERT_TRUE(alias.made);
        rows.push_back({"N:\\system32\\drivers", true, "ERROR: Bad directory passed to DeleteDirectory"});
    }
    ScratchDir logs("evlog");
    const std::string log = logs / "run.log";
    for (const auto& row : rows) {
        SCOPED_TRACE("row " + row.dir);
        const bool made = !DirExists(row.dir);
        MakeDirs(row.dir);
        const std::string sentinel = row.dir + "\\" + unique + ".txt";
        WriteTextFile(sentinel, "not the product's");
        std::vector<std::string> companions;
        if (row.companions) {
            for (const char* name : {"RVREG.INI", "RVRUN.EXE"}) {
                const std::string path = row.dir + "\\" + name;
                if (!FileExists(path)) {
                    WriteTextFile(path, name);
                    companions.push_back(path);
                }
            }
        }
        const std::string before = installation.Snapshot();
        EXPECT_EQ(1603u, QuietRun(installation.copy.exe, "/W\"" + row.dir + "\" /LOG=\"" + log + "\""));
        EXPECT_EQ("not the product's", ReadTextFile(sentinel));
        for (const std::string& path : companions)
            EXPECT_TRUE(FileExists(path)) << path;
        EXPECT_EQ(before, installation.Snapshot());
        EXPECT_EQ(0u, installation.Conversations());
        const std::string text = ReadTextFile(log);
        EXPECT_NE(std::string::npos, text.find(row.message)) << text;
        EXPECT_NE(std::string::npos, text.find("Lumivell Deluxe could not be completely removed.")) << text;
        DeleteFileA(log.c_str());
        DeleteFileA(sentinel.c_str());
        for (const std::string& path : companions)
            DeleteFileA(path.c_str());
        if (made)
            RemoveTree(row.dir);
    }
    RemoveTree(unlisted);
    RemoveTree(listedRoot);
}

class Evidence : public ::testing::Test, protected TestProduct
{
protected:
    Evidence() : TestProduct("evt") {}
    void MakeTree(const std::vector<std::string>& files)
    {
        for (const std::string& file : files) {
            const std::string path = install + "\\" + file;
            MakeDirs(path.substr(0, path.rfind('\\')));
            WriteTextFile(path, file);
        }
    }
};

// A companion directly in the tree, in any letter case, is the evidence; one
// only in a subdirectory is not. An empty tree asks nothing.
TEST_F(Evidence, CompanionsDirectlyInTheTree)
{
    const struct
    {
        const char* row;
        std::vector<std::string> files;
        bool removed;
    } rows[] = {
        {"RVREG.INI alone", {"RVREG.INI", "A.TXT", "SUB\\B.TXT"}, true},
        {"RVRUN.EXE alone", {"RVRUN.EXE", "A.TXT", "SUB\\B.TXT"}, true},
        {"both", {"RVREG.INI", "RVRUN.EXE", "A.TXT"}, true},
        {"lower case", {"rvreg.ini", "A.TXT"}, true},
        {"mixed case", {"RvRun.Exe", "SUB\\B.TXT"}, true},
        {"only in a subdirectory", {"A.TXT", "SUB\\RVREG.INI", "SUB\\RVRUN.EXE"}, false},
        {"a directory of that name", {"A.TXT", "RVREG.INI\\B.TXT"}, false},
        {"empty", {}, true},
    };
    const std::string log = scratch / "run.log";
    for (const auto& row : rows) {
        SCOPED_TRACE(row.row);
        MakeDirs(install);
        MakeTree(row.files);
        const std::vector<std::string> before = ListTree(install);
        EXPECT_EQ(row.removed ? 0u : 1603u, QuietRun(copy.exe, "/W\"" + install + "\" /LOG=\"" + log + "\""));
        EXPECT_EQ(row.removed, !DirExists(install));
        const std::string text = ReadTextFile(log);
        if (!row.removed) {
            EXPECT_EQ(before, ListTree(install));
            EXPECT_NE(std::string::npos, text.find("The folder<0A>" + install + "<0A>" + kNotAnInstallation)) << text;
        }
        // A preview ends the same way and changes nothing.
        if (!row.removed) {
            EXPECT_EQ(1603u, QuietRun(copy.exe, "/PREVIEW /W\"" + install + "\" /LOG=\"" + log + "\""));
            EXPECT_EQ(before, ListTree(install));
        }
        DeleteFileA(log.c_str());
        RemoveTree(install);
    }
}

// The tree's own entries named by a drive letter that maps to the tree: the
// same tree, removed; the drive letter stays, as it is not the product's.
TEST_F(Evidence, DriveLetterMappedToTheTreeRoot)
{
    MakeTree({"RVREG.INI", "A.TXT", "SUB\\B.TXT"});
    if (!MakeDriveAlias('X', install))
        GTEST_SKIP() << "no drive letter can be made here";
    struct Alias
    {
        ~Alias() { RemoveDriveAlias('X'); }
    } alias;
    const std::string log = scratch / "run.log";
    EXPECT_EQ(0u, QuietRun(copy.exe, "/W\"" + install + "\" /LOG=\"" + log + "\""));
    EXPECT_FALSE(DirExists(install));
    EXPECT_NE(std::string::npos, ReadTextFile(log).find("The drive X: names the installation directory"))
        << ReadTextFile(log);
}

// The root replaced by another folder while the confirmation waits (a
// rename): the walk opens the folder put in its place and stops before
// anything is removed, in either folder.
TEST_F(Evidence, RootReplacedWhileTheConfirmationWaits)
{
    MakeTree({"RVREG.INI", "A.TXT", "SUB\\B.TXT"});
    const std::string keep = scratch / "KEEP", moved = scratch / "Lumi.old";
    MakeDirs(keep);
    for (const char* file : {"RVREG.INI", "RVRUN.EXE", "MINE.TXT"})
        WriteTextFile(keep + "\\" + file, "not the product's");
    const std::vector<std::string> ours = ListTree(install), theirs = ListTree(keep);
    UninstallerRun run(copy.exe, "/W\"" + install + "\"");
    DialogInfo confirm = run.Next();
    ASSERT_TRUE(confirm.Has(1000));
    ASSERT_TRUE(MoveFileA(install.c_str(), moved.c_str()));
    ASSERT_TRUE(MoveFileA(keep.c_str(), install.c_str()));
    run.Answer(confirm, 1000);
    DialogInfo question = run.Next();
    run.Answer(question, IDYES);
    DialogInfo stop = run.Next();
    EXPECT_NE(std::string::npos, stop.MessageText().find("Could not remove the directory")) << stop.MessageText();
    run.Answer(stop, IDOK);
    EXPECT_EQ("Lumivell Deluxe could not be completely removed.", run.FinalMessage());
    EXPECT_EQ(1603u, run.Finish());
    EXPECT_EQ(theirs, ListTree(install));
    EXPECT_EQ(ours, ListTree(moved));
}

} // namespace

namespace {

// Names outside the code page (or inside it only by best fit) name exactly
// their own entries: /W, /LOG and the program's own folder.
TEST(NamesE2E, NamesOutsideTheCodePageNameTheirOwnEntries)
{
    lvtest::ExpectNamesNameTheirOwnEntries();
}

} // namespace
