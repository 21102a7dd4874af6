#include <gtest/gtest.h>

#include "CompleteInstallation.h"
#include "FilesSupport.h"
#include "PlanSupport.h"
#include "TestProduct.h"
#include "UninstallerUi.h"
#include "registry/DocTypes.h"

#include <algorithm>
#include <memory>
#include <string.h>
#include <string>
#include <vector>

using namespace lvtest;

namespace {

// A preview changes nothing, and lists, line for line, what the real run
// then removes.
TEST(PreviewE2E, PlanIsWhatTheRunThenDoes)
{
    CompleteInstallation installation("preview");
    const std::string plan = LogPath("plan"), run = LogPath("run");
    const std::string before = installation.Snapshot();

    EXPECT_EQ(0u, QuietRun(installation.copy.exe, "/PREVIEW " + installation.DirSwitch() + " /LOG=" + Quoted(plan)));
    EXPECT_EQ("", FirstDifference(before, installation.Snapshot())) << "the preview changed the machine";
    const size_t previewConversations = installation.Conversations();

    EXPECT_EQ(0u, QuietRun(installation.copy.exe, installation.DirSwitch() + " /LOG=" + Quoted(run)));
    installation.ExpectRemoved(false, previewConversations);

    const Lines planned = Changes(plan, true), done = Changes(run, false);
    EXPECT_FALSE(planned.empty());
    EXPECT_EQ(done, planned);
    const std::string text = ReadTextFile(plan);
    EXPECT_NE(std::string::npos, text.find("would ask Delete File? for " + installation.lastDll)) << text;
    EXPECT_NE(std::string::npos, text.find("Plan: ")) << text;
    DeleteFileA(plan.c_str());
    DeleteFileA(run.c_str());
}

// Where the run would stop, the preview stops too, and names the file.
TEST(PreviewE2E, FileInUseEndsThePlan)
{
    CompleteInstallation installation("prevheld");
    const std::string held = installation.install + "\\LUMI.EXE", plan = LogPath("plan");
    HANDLE file = CreateFileA(held.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    const std::string before = installation.Snapshot();
    EXPECT_EQ(1603u, QuietRun(installation.copy.exe, "/PREVIEW " + installation.DirSwitch() + " /LOG=" + Quoted(plan)));
    CloseHandle(file);
    EXPECT_EQ("", FirstDifference(before, installation.Snapshot()));
    const std::string text = ReadTextFile(plan);
    EXPECT_NE(std::string::npos, text.find("would show message: Could not remove the file<0A>" + held + "."))
        << text;
    EXPECT_EQ(std::string::npos, text.find("would remove registry key")) << "the plan goes no further";
    DeleteFileA(plan.c_str());
}

// Without /Q the preview asks nothing and shows one box: what the run
// would remove, and where the plan is.
TEST(PreviewE2E, OneBoxSaysHowMuch)
{
    CompleteInstallation installation("prevbox");
    const std::string plan = LogPath("plan");
    UninstallerRun run(installation.copy.exe, "/PREVIEW " + installation.DirSwitch() + " /LOG=" + Quoted(plan));
    DialogInfo box = run.Next(kAppTitle);
    EXPECT_EQ(0u, box.MessageText().find("Nothing has been changed. The removal would delete 5 files, ")) << box.MessageText();
    EXPECT_NE(std::string::npos, box.MessageText().find("The plan is in the log:\n" + plan)) << box.MessageText();
    run.Answer(box, IDOK);
    EXPECT_EQ(0u, run.Finish());
    EndProgmanChildrenOf(run.Proc().Pid());
    DeleteFileA(plan.c_str());
}

// A program of the product that runs from the tree: a copy of a test tool
// that waits, started from inside it (it holds a file outside the tree), or
// through another name of the same file (startAs).
class RunningProgram
{
public:
    RunningProgram(const std::string& image, const std::string& outside, const std::string& startAs = "")
    {
        EXPECT_TRUE(CopyFileA(ToolPath("holdopen").c_str(), image.c_str(), FALSE)) << image;
        WriteTextFile(outside, "not the product's");
        Start(startAs.empty() ? image : startAs, Quoted(outside));
    }
    // A tool that stays as it is, with its arguments before the event's name.
    RunningProgram(const char* tool, const std::string& args) { Start(ToolPath(tool), args); }
    // What a restart does first.
    void End() { m_process.reset(); }

private:
    void Start(const std::string& exe, const std::string& args)
    {
        const std::string event = UniqueName("lvrunning");
        HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, event.c_str());
        m_process.reset(new Process(exe, args + " " + event));
        EXPECT_TRUE(m_process->Started()) << exe;
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(ready, 20000)) << exe << " did not start";
        CloseHandle(ready);
    }

    std::unique_ptr<Process> m_process;
};

const char kProgramsRunning[] = "Lumivell Deluxe cannot be removed while these programs are running:<0A>";

// The product's own program runs: neither the run nor its preview removes
// anything, and both name the program, never the uninstaller, also when it
// runs from the tree itself (which then stays where it is).
TEST(RunningProgramE2E, NothingIsRemovedAndTheProgramIsNamed)
{
    for (bool inTree : {false, true}) {
        SCOPED_TRACE(inTree ? "uninstaller in the tree" : "uninstaller beside the tree");
        CompleteInstallation installation("running", inTree);
        const std::string image = installation.install + "\\LVX.EXE";
        RunningProgram program(image, installation.install + "-outside.txt");
        const std::string before = installation.Snapshot();
        for (const char* preview : {"/PREVIEW ", ""}) {
            SCOPED_TRACE(std::string("switches \"") + preview + "\"");
            const std::string log = LogPath("running");
            EXPECT_EQ(1603u,
                      QuietRun(installation.copy.exe, preview + installation.DirSwitch() + " /LOG=" + Quoted(log)))
                << preview;
            EXPECT_EQ("", FirstDifference(before, installation.Snapshot())) << preview << "nothing removed";
            const std::string text = ReadTextFile(log);
            const std::string shown = *preview ? "would show message: " : "Message (not shown, quiet run): ";
            EXPECT_NE(std::string::npos, text.find(shown + kProgramsRunning + image + "<0A><0A>Close them")) << text;
            if (!*preview)
                EXPECT_NE(std::string::npos, text.find(shown + "Lumivell Deluxe could not be completely removed."))
                    << text;
            EXPECT_TRUE(Changes(log, *preview != '\0').empty()) << preview;
            EXPECT_EQ(std::string::npos, text.find("ove file ")) << preview << "the uninstaller was moved";
            DeleteFileA(log.c_str());
        }
    }
}

// With the restart allowed the running program is left to it like a file
// held open: the plan says so, the run ends 3010, and the restart removes
// the rest of the product and nothing else.
TEST(RunningProgramE2E, RebootOkLeavesItToTheRestart)
{
    CompleteInstallation installation("runreboot");
    const std::string image = installation.install + "\\LVX.EXE";
    RunningProgram program(image, installation.install + "-outside.txt");
    const std::string plan = LogPath("plan"), run = LogPath("run");
    EXPECT_EQ(3010u, QuietRun(installation.copy.exe,
                              "/PREVIEW /REBOOTOK " + installation.DirSwitch() + " /LOG=" + Quoted(plan)));
    const size_t previewConversations = installation.Conversations();
    EXPECT_EQ(3010u, QuietRun(installation.copy.exe, "/REBOOTOK " + installation.DirSwitch() + " /LOG=" + Quoted(run)));
    EXPECT_TRUE(FileExists(image)) << "still there until the restart";
    EXPECT_FALSE(FileExists(installation.install + "\\LUMI.EXE"));
    const Lines planned = Changes(plan, true), done = Changes(run, false);
    EXPECT_EQ(done, planned);
    EXPECT_NE(done.end(), std::find(done.begin(), done.end(), "Left to the restart file " + image));
    EXPECT_NE(std::string::npos, ReadTextFile(run).find("will be completely removed when you restart Windows."));

    program.End();
    Restart();
    installation.ExpectRemoved(false, previewConversations);
    EXPECT_TRUE(FileExists(installation.install + "-outside.txt"));
    DeleteFileA(plan.c_str());
    DeleteFileA(run.c_str());
}

// The message of a quiet run that found these files in use, one a line.
std::string ProgramsRunningMessage(const std::string& files)
{
    return "Message (not shown, quiet run): " + std::string(kProgramsRunning) + files + "<0A><0A>Close them";
}

// A run that the running programs stop: 1603, nothing removed, the files named.
void ExpectStoppedNaming(CompleteInstallation& installation, const std::string& exe, const std::string& files,
                         const std::string& row)
{
    const std::string before = installation.Snapshot(), log = LogPath("running");
    EXPECT_EQ(1603u, QuietRun(exe, installation.DirSwitch() + " /LOG=" + Quoted(log))) << row;
    EXPECT_EQ("", FirstDifference(before, installation.Snapshot())) << row << ": nothing removed";
    const std::string text = ReadTextFile(log);
    EXPECT_NE(std::string::npos, text.find(ProgramsRunningMessage(files))) << row << "\n" << text;
    DeleteFileA(log.c_str());
}

// A drive letter that reaches the tree, or any folder of it, is another name
// of the tree's files: the program started through it is the tree's.
TEST(RunningProgramE2E, FoundThroughADriveLetterOfTheTreeOrASubfolder)
{
    const struct
    {
        const char* name;
        const char* driveNames;     // the folder of the tree drive X: names
        const char* file;           // below the tree
    } rows[] = {
        {"X: names the tree", "", "LVX.EXE"},
        {"X: names a subfolder", "\\BIN", "BIN\\TOOL.EXE"},
    };
    for (const auto& row : rows) {
        CompleteInstallation installation("rundrive");
        MakeDirs(installation.install + "\\BIN");
        struct Alias
        {
            ~Alias() { RemoveDriveAlias('X'); }
        } alias;
        ASSERT_TRUE(MakeDriveAlias('X', installation.install + row.driveNames)) << row.name;
        const std::string image = installation.install + "\\" + row.file;
        const std::string startAs = "X:" + image.substr(installation.install.size() + strlen(row.driveNames));
        RunningProgram program(image, installation.install + "-outside.txt", startAs);
        ExpectStoppedNaming(installation, installation.copy.exe, image, row.name);
    }
}

// The usual layout, the uninstaller in the tree beside RVREG.INI: the run's
// own process is never a program in the way, another process running the
// uninstaller's file is one.
TEST(RunningProgramE2E, InTheTreeTheOthersAreNamedNeverItself)
{
    for (bool otherUninstaller : {false, true}) {
        const std::string row = otherUninstaller ? "the uninstaller runs in another process" : "LVX.EXE runs";
        CompleteInstallation installation("runinside");
        const UninstallerCopy inside =
            InstallUninstaller(installation.install, installation.name, installation.version, installation.company);
        std::unique_ptr<RunningProgram> lvx;
        std::unique_ptr<UninstallerRun> usage;
        if (otherUninstaller) {
            // Its usage box waits for OK.
            usage.reset(new UninstallerRun(inside.exe, "/?"));
            usage->Next(kAppTitle);
        } else {
            lvx.reset(new RunningProgram(installation.install + "\\LVX.EXE", installation.install + "-outside.txt"));
        }
        ExpectStoppedNaming(installation, inside.exe, otherUninstaller ? inside.exe : installation.install + "\\LVX.EXE",
                            row);
    }
}

// A DLL of the tree that a program outside it has loaded keeps the tree in use.
TEST(RunningProgramE2E, ModuleOfTheTreeLoadedByAnotherProgram)
{
    CompleteInstallation installation("runmodule");
    const std::string module = installation.install + "\\FILTERS\\LVFILTER.DLL";
    MakeDirs(installation.install + "\\FILTERS");
    ASSERT_TRUE(CopyFileA((TestBinDir() + "\\plant\\treemodule.dll").c_str(), module.c_str(), FALSE));
    RunningProgram loader("loadmodule", Quoted(module));
    ExpectStoppedNaming(installation, installation.copy.exe, module, "module");
}

// A file held open is left to the restart, a read-only one made removable
// first: the rest of the product goes now, the tree with the restart, and
// nothing else.
TEST(RebootOkE2E, HeldFileGoesAtTheRestart)
{
    for (DWORD attributes : {DWORD(FILE_ATTRIBUTE_NORMAL), DWORD(FILE_ATTRIBUTE_READONLY)}) {
        SCOPED_TRACE("attributes " + std::to_string(attributes));
        CompleteInstallation installation("reboot");
        const std::string held = installation.install + "\\FONTS\\SERIF.FNT";
        ASSERT_TRUE(SetFileAttributesA(held.c_str(), attributes));
        HeldOpen file(held);
        EXPECT_EQ(3010u, QuietRun(installation.copy.exe, "/REBOOTOK " + installation.DirSwitch()))
            << "attributes " << attributes;
        file.Close();
        EXPECT_TRUE(FileExists(held)) << "still there until the restart";
        EXPECT_FALSE(FileExists(installation.install + "\\LUMI.EXE"));
        Restart();
        installation.ExpectRemoved(false);
    }
}

// The plan is the run: over each state the preview lists, line for line,
// the changes the real run then makes, and ends with its exit code.
TEST(PreviewE2E, PlanAndRunEndAlike)
{
    enum State { kHeld, kHeldAndSystemFile, kSystemFile, kRemovedAlready };
    const struct
    {
        const char* name;
        State state;
        const char* args;
        DWORD code;
        const char* runSays;    // a message of the run (its log's form), or null
    } cases[] = {
        {"held file, restart allowed", kHeld, "/REBOOTOK ", 3010,
         "Lumivell Deluxe will be completely removed when you restart Windows."},
        // Something stays that nobody scheduled: its directory is never left
        // to the restart, and the run has failed.
        {"held and system file, restart allowed", kHeldAndSystemFile, "/REBOOTOK ", 1603,
         "Could not remove the directory<0A>%s\\FONTS<0A>(Error 145)"},
        {"system file", kSystemFile, "", 1603, "Could not remove the directory<0A>%s\\FONTS<0A>(Error 145)"},
        {"nothing installed", kRemovedAlready, "", 1605, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CompleteInstallation installation("pairs");
        const std::string fonts = installation.install + "\\FONTS";
        std::unique_ptr<HeldOpen> held;
        if (c.state == kHeld || c.state == kHeldAndSystemFile)
            held.reset(new HeldOpen(fonts + "\\SERIF.FNT"));
        if (c.state == kHeldAndSystemFile || c.state == kSystemFile) {
            WriteTextFile(fonts + "\\SYSTEM.DAT", "system");
            ASSERT_TRUE(SetFileAttributesA((fonts + "\\SYSTEM.DAT").c_str(), FILE_ATTRIBUTE_SYSTEM));
        }
        if (c.state == kRemovedAlready)
            ASSERT_EQ(0u, QuietRun(installation.copy.exe, installation.DirSwitch())) << c.name;

        const std::string plan = LogPath("plan"), run = LogPath("run");
        const std::string before = installation.Snapshot();
        EXPECT_EQ(c.code, QuietRun(installation.copy.exe,
                                   std::string("/PREVIEW ") + c.args + installation.DirSwitch() + " /LOG=" + Quoted(plan)))
            << c.name;
        EXPECT_EQ("", FirstDifference(before, installation.Snapshot())) << c.name << ": the preview changed the machine";
        EXPECT_EQ(c.code, QuietRun(installation.copy.exe, c.args + installation.DirSwitch() + " /LOG=" + Quoted(run)))
            << c.name;
        EXPECT_EQ(Changes(run, false), Changes(plan, true)) << c.name;
        const std::string text = ReadTextFile(run);
        if (c.runSays) {
            char says[1024];
            wsprintfA(says, c.runSays, installation.install.c_str());
            EXPECT_NE(std::string::npos, text.find(std::string("Message (not shown, quiet run): ") + says))
                << c.name << "\n" << text;
        }
        if (c.state == kHeldAndSystemFile) {
            EXPECT_EQ(std::string::npos, text.find("Left to the restart directory " + fonts)) << text;
            EXPECT_EQ(std::string::npos, text.find("when you restart Windows")) << text;
        }
        DeleteFileA(plan.c_str());
        DeleteFileA(run.c_str());
    }
}

// A log that cannot be opened is refused alike, with the message, by the
// run and by its preview.
TEST(PreviewE2E, RefusedLogIsShownAsTheRunShowsIt)
{
    CompleteInstallation installation("prevlog");
    std::string folder = TempDir();
    folder.resize(folder.size() - 1);       // a folder is not a file to log to
    const std::string before = installation.Snapshot();
    for (const char* preview : {"/PREVIEW ", ""}) {
        UninstallerRun run(installation.copy.exe, preview + installation.DirSwitch() + " /LOG=" + Quoted(folder));
        DialogInfo box = run.Next();
        EXPECT_EQ(0u, box.MessageText().find("The log file\n" + folder + "\ncannot be opened (Error "))
            << preview << box.MessageText();
        run.Answer(box, IDOK);
        EXPECT_EQ(87u, run.Finish()) << preview;
    }
    EXPECT_EQ("", FirstDifference(before, installation.Snapshot()));
}

} // namespace

namespace {

// "Delete File?" answered Delete for a shared DLL in use, with the restart
// allowed: the DLL is left to the restart, and the log says so, not that it
// was deleted.
TEST(RebootOkE2E, SharedFileInUseIsLoggedAsLeftToTheRestart)
{
    CompleteInstallation installation("rebootdll");
    const std::string log = LogPath("dll");
    HeldOpen dll(installation.lastDll);
    UninstallerRun run(installation.copy.exe, "/REBOOTOK " + installation.DirSwitch() + " /LOG=" + Quoted(log));
    run.ContinueAndConfirm();
    run.Answer(run.Next("Delete File?"), IDOK);
    EXPECT_EQ("Lumivell Deluxe will be completely removed when you restart Windows.", run.FinalMessage());
    EXPECT_EQ(3010u, run.Finish());
    EndProgmanChildrenOf(run.Proc().Pid());
    dll.Close();
    EXPECT_TRUE(FileExists(installation.lastDll)) << "still there until the restart";
    const std::string text = ReadTextFile(log);
    EXPECT_NE(std::string::npos, text.find("Left to the restart file " + installation.lastDll)) << text;
    EXPECT_NE(std::string::npos, text.find("shared file " + installation.lastDll + ": in use, left to the restart"))
        << text;
    EXPECT_EQ(std::string::npos, text.find("Deleted shared file")) << text;
    EXPECT_EQ(std::string::npos, text.find(installation.lastDll + ": deleted")) << text;

    Restart();
    installation.ExpectRemoved(true);
    DeleteFileA(log.c_str());
}

} // namespace

namespace {

// Over the registry fixture (an extension another program has taken over, a
// subkey named outside the code page, and a key that cannot be opened) the
// plan lists the run's changes and ends with its code.
TEST(PreviewE2E, PlanAndRunEndAlikeOverTheRegistry)
{
    for (bool locked : {false, true}) {
        SCOPED_TRACE(locked ? "locked" : "open");
        FixedKeysLock lock;
        TestProduct product("rgplan", "4.0", "Lumivell");
        const std::string &installDir = product.install, &name = product.name, &company = product.company;
        const UninstallerCopy& copy = product.copy;
        ScratchDir& scratch = product.scratch;
        RemoveFixedKeys();
        for (const DocTypeEntry* row = g_docTypes; row->progId; ++row)
            SeedDocType(*row, row->progId);
        SeedDocType(g_docTypes[7], "CertificateFile");
        const std::string settings = SettingsKey(company, name, "4.0"), entry = UninstallKey(name, "4.0");
        SetRegString(HKEY_LOCAL_MACHINE, settings + "\\Options", "Zoom", "100");
        SetRegString(HKEY_LOCAL_MACHINE, kAppPathsKey, "", installDir + "\\LVX.EXE");
        SetRegString(HKEY_LOCAL_MACHINE, entry, "DisplayName", "Lumivell Deluxe");
        HKEY created = nullptr;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, (Wide(settings) + L"\\\u4E2D\u6587\\Inner").c_str(),
                                                 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &created, nullptr));
        RegCloseKey(created);
        const std::string lockedKey = settings + "\\Locked";
        struct CleanUp
        {
            std::string company, entry, locked;
            ~CleanUp()
            {
                AllowAllAccess(HKEY_LOCAL_MACHINE, locked);
                RemoveFixedKeys();
                DeleteRegTree(HKEY_LOCAL_MACHINE, "SOFTWARE\\" + company);
                DeleteRegTree(HKEY_LOCAL_MACHINE, entry);
            }
        } cleanUp{company, entry, lockedKey};
        if (locked) {
            CreateRegKey(HKEY_LOCAL_MACHINE, lockedKey);
            if (!DenyAllAccess(HKEY_LOCAL_MACHINE, lockedKey))
                GTEST_SKIP() << "the registry here does not honour an empty access list on a key";
        }

        const std::string plan = scratch / "plan.log", run = scratch / "run.log";
        const std::string before = DumpRegTree(HKEY_LOCAL_MACHINE, "SOFTWARE\\" + company) +
                                   DumpRegTree(HKEY_CLASSES_ROOT, g_docTypes[0].progId);
        const DWORD code = locked ? 1603 : 0;
        const std::string args = "/N /W\"" + installDir + "\" /LOG=";
        EXPECT_EQ(code, QuietRun(copy.exe, "/PREVIEW " + args + Quoted(plan))) << "locked " << locked;
        EXPECT_EQ(before, DumpRegTree(HKEY_LOCAL_MACHINE, "SOFTWARE\\" + company) +
                              DumpRegTree(HKEY_CLASSES_ROOT, g_docTypes[0].progId))
            << "the preview changed the registry";
        EXPECT_EQ(code, QuietRun(copy.exe, args + Quoted(run))) << "locked " << locked;
        const Lines planned = Changes(plan, true);
        EXPECT_FALSE(planned.empty());
        EXPECT_EQ(Changes(run, false), planned) << "locked " << locked;
        EXPECT_TRUE(RegKeyExists(HKEY_CLASSES_ROOT, g_docTypes[7].extension)) << "another program's extension";
    }
}

} // namespace
