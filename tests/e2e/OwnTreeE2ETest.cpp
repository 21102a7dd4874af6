// The uninstaller in the installation directory beside RVREG.INI, as an
// installed product keeps it and its uninstall entry names it: the run
// takes its own file out of the tree's way and removes the whole tree.
#include <gtest/gtest.h>

#include "CompleteInstallation.h"
#include "FilesSupport.h"
#include "PlanSupport.h"
#include "ProgmanSupport.h"
#include "RegistrySupport.h"
#include "SharedSupport.h"
#include "UninstallerUi.h"
#include "resource.h"

#include <memory>

using namespace lvtest;

namespace {

std::string Event(const std::string& line)
{
    return line.size() > 24 ? line.substr(24) : "";
}

// Whether the log has a line that, after its timestamp, is event.
bool Logged(const std::string& log, const std::string& event)
{
    for (const std::string& line : ReadLogLines(log))
        if (Event(line) == event)
            return true;
    return false;
}

// Where the log says the file from was moved to; "" when it was not.
std::string MovedTo(const std::string& log, const std::string& from)
{
    const std::string prefix = "Moved file " + from + " to ";
    for (const std::string& line : ReadLogLines(log))
        if (Event(line).compare(0, prefix.size(), prefix) == 0)
            return Event(line).substr(prefix.size());
    return "";
}

std::string Folder(const std::string& path)
{
    return path.substr(0, path.rfind('\\'));
}

// What stays of the uninstaller exe after a run that removed its tree: the
// file in a folder of its own in base, where the log says, both left to the
// restart; with restart, a restart takes them.
void ExpectLeftToTheRestart(const std::string& log, const std::string& exe, const std::string& base, bool restart)
{
    const std::string text = ReadTextFile(log);
    const std::string moved = MovedTo(log, exe);
    ASSERT_NE("", moved) << text;
    const std::string folder = Folder(moved);
    EXPECT_EQ(base, Folder(folder)) << text;
    EXPECT_EQ("LVUNINST.EXE", moved.substr(folder.size() + 1));
    EXPECT_TRUE(FileExists(moved)) << moved;
    EXPECT_TRUE(Logged(log, "Left to the restart file " + moved)) << text;
    EXPECT_TRUE(Logged(log, "Left to the restart directory " + folder)) << text;
    EXPECT_EQ(std::string::npos, text.find("restart Windows")) << "no restart is asked for";
    if (!restart)
        return;
    Restart();
    EXPECT_FALSE(FileExists(moved)) << moved;
    EXPECT_FALSE(DirExists(folder)) << folder;
}

std::string TempFolder()
{
    const std::string temp = TempDir();
    return temp.substr(0, temp.size() - 1);
}

// The whole product, removed by a quiet run of the uninstaller in its tree
// (started from there): exit code 0, the tree gone; its own file waits in the temporary folder
// for the next restart, which takes it.
TEST(OwnTreeE2E, QuietRunRemovesTheWholeTree)
{
    CompleteInstallation installation("ownq", true);
    const std::string log = LogPath("ownq");
    {
        // Its current directory the tree, as a shell starts a program.
        Process run(installation.copy.exe, "/Q " + installation.DirSwitch() + " /LOG=" + Quoted(log),
                    installation.install);
        ASSERT_TRUE(run.Wait(120000));
        EndProgmanChildrenOf(run.Pid());
        EXPECT_EQ(0u, run.ExitCode()) << ReadTextFile(log);
    }
    installation.ExpectRemoved(false);
    ExpectLeftToTheRestart(log, installation.copy.exe, TempFolder(), true);
    DeleteFileA(log.c_str());
}

// With the restart allowed and a file of the tree held open, the tree goes
// at the restart (3010): the uninstaller's file stays out of it, left to the
// same restart, which takes both.
TEST(OwnTreeE2E, RebootOkLeavesTheTreeAndTheFileToTheRestart)
{
    CompleteInstallation installation("ownreboot", true);
    HeldOpen held(installation.install + "\\FONTS\\SERIF.FNT");
    const std::string log = LogPath("ownreboot");
    EXPECT_EQ(3010u, QuietRun(installation.copy.exe, "/REBOOTOK " + installation.DirSwitch() + " /LOG=" + Quoted(log)))
        << ReadTextFile(log);
    held.Close();
    EXPECT_FALSE(FileExists(installation.copy.exe)) << "not put back in a tree that goes at the restart";
    const std::string moved = MovedTo(log, installation.copy.exe);
    EXPECT_TRUE(FileExists(moved)) << ReadTextFile(log);
    Restart();
    installation.ExpectRemoved(false);
    EXPECT_FALSE(DirExists(Folder(moved)));
    DeleteFileA(log.c_str());
}

// The same run driven as a person would: the windows shown after the move
// ("Delete File?", the final message) still load from the moved image, and
// so does the usage box of the uninstaller in its tree.
TEST(OwnTreeE2E, InteractiveRunRemovesTheWholeTree)
{
    CompleteInstallation installation("owni", true);
    {
        UninstallerRun usage(installation.copy.exe, "/?");
        DialogInfo box = usage.Next(kAppTitle);
        EXPECT_EQ(0u, box.MessageText().find("Usage: LVUNINST.EXE /Wdir")) << box.MessageText();
        usage.Answer(box, IDOK);
        EXPECT_EQ(0u, usage.Finish());
    }
    const std::string log = LogPath("owni");
    {
        UninstallerRun run(installation.copy.exe, installation.DirSwitch() + " /LOG=" + Quoted(log));
        ASSERT_TRUE(run.Proc().Started());
        run.ContinueAndConfirm();
        DialogInfo question = run.Next("Delete File?");
        EXPECT_FALSE(FileExists(installation.copy.exe)) << "moved before the first pass";
        EXPECT_EQ(installation.lastDll, question.Text(IDC_FILENAME));
        run.Answer(question, IDOK);
        EXPECT_EQ("Lumivell Deluxe has been successfully removed.", run.FinalMessage());
        EXPECT_EQ(0u, run.Finish());
    }
    installation.ExpectRemoved(true);
    ExpectLeftToTheRestart(log, installation.copy.exe, TempFolder(), false);
    RemoveTree(Folder(MovedTo(log, installation.copy.exe)));
    DeleteFileA(log.c_str());
}

// The tree on drive D: while the temporary folder is on C:: the file cannot
// be renamed onto another volume, so it waits in a folder beside the tree.
TEST(OwnTreeE2E, TreeOnAnotherDrive)
{
    if (GetFileAttributesA("D:\\") == INVALID_FILE_ATTRIBUTES)
        GTEST_SKIP() << "no drive D: here";
    ASSERT_EQ('C', toupper(TempDir()[0]));
    const std::string base = "D:\\" + UniqueName("lvown");
    struct Cleanup
    {
        std::string path;
        ~Cleanup() { RemoveTree(path); }
    } cleanup{base};
    const std::string install = base + "\\Lumi";
    MakeDirs(install + "\\SUB");
    WriteTextFile(install + "\\LUMI.EXE", "program");
    WriteTextFile(install + "\\SUB\\A.TXT", "ours");
    const std::string name = UniqueName("LvProd");
    UninstallerCopy copy = InstallUninstaller(install, name, "1.0", UniqueName("LvCo"));
    UninstallEntry entry(name, "1.0");
    PmServer progman({});
    const std::string log = LogPath("ownd");
    EXPECT_EQ(0u, QuietRun(copy.exe, "/W\"" + install + "\" /LOG=" + Quoted(log))) << ReadTextFile(log);
    EXPECT_FALSE(DirExists(install));
    ExpectLeftToTheRestart(log, copy.exe, base, true);
    DeleteFileA(log.c_str());
}

// A tree of one program with the uninstaller in it beside its settings.
struct OwnTree
{
    explicit OwnTree(const char* tag) : scratch(tag), install(scratch / "Lumi"), name(UniqueName("LvProd"))
    {
        MakeDirs(install);
        WriteTextFile(install + "\\LUMI.EXE", "program");
        copy = InstallUninstaller(install, name, "1.0", UniqueName("LvCo"));
    }
    std::string DirSwitch() const { return "/W\"" + install + "\""; }
    std::string Item() const { return PmItem("Lumivell", ShortPath(install) + "\\LUMI.EXE"); }

    ScratchDir scratch;
    std::string install, name;
    UninstallerCopy copy;
};

// A preview and a run that leaves the tree (/N) move nothing: the preview
// says where the run would move the file, and plans no deletion of it.
TEST(OwnTreeE2E, PreviewAndLeaveDirectoriesMoveNothing)
{
    OwnTree tree("ownprev");
    PmServer progman({{"Lumivell Deluxe", {tree.Item()}}});
    const std::string files = FilesSnapshot(tree.scratch.Path());
    for (const char* row : {"/PREVIEW", "/N"}) {
        SCOPED_TRACE(row);
        const std::string log = LogPath("ownprev");
        EXPECT_EQ(0u, QuietRun(tree.copy.exe, std::string(row) + " " + tree.DirSwitch() + " /LOG=" + Quoted(log)));
        EXPECT_EQ("", FirstDifference(files, FilesSnapshot(tree.scratch.Path())));
        const std::string text = ReadTextFile(log);
        EXPECT_EQ(std::string::npos, text.find("Moved file")) << text;
        EXPECT_EQ(std::string::npos, text.find("Created directory")) << text;
        if (row[1] == 'P') {
            EXPECT_NE(std::string::npos, text.find("would move file " + tree.copy.exe + " to " + TempDir() + "LVUNINST-"))
                << text;
            EXPECT_EQ(std::string::npos, text.find("would delete file " + tree.copy.exe)) << text;
            EXPECT_TRUE(Logged(log, "would remove directory " + tree.install)) << text;
        }
        DeleteFileA(log.c_str());
    }
}

// A run that stops before the first pass moves nothing: the user's No or
// Cancel, a tree the run refuses (the installation directory is a link),
// another run holding the lock.
TEST(OwnTreeE2E, RefusedRunsMoveNothing)
{
    enum Row { kNo, kCancel, kLinkedTree, kLocked };
    const struct
    {
        const char* name;
        Row row;
        DWORD exitCode;
    } rows[] = {
        {"No", kNo, 1602},
        {"Cancel", kCancel, 1602},
        {"the tree is a link", kLinkedTree, 1603},
        {"the run lock is held", kLocked, 1618},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        OwnTree tree("ownrefuse");
        PmServer progman({{"Lumivell Deluxe", {tree.Item()}}});
        std::string exe = tree.copy.exe, dirSwitch = tree.DirSwitch();
        if (r.row == kLinkedTree) {
            const std::string link = tree.scratch / "Linked";
            if (!MakeDirectoryLink(link, tree.install)) {
                ADD_FAILURE() << "no link can be made here";
                continue;
            }
            exe = link + "\\LVUNINST.EXE", dirSwitch = "/W\"" + link + "\"";
        }
        HANDLE lock = nullptr;
        if (r.row == kLocked) {
            lock = CreateMutexW(nullptr, FALSE, L"Global\\LumivellDeluxeRemoval");
            ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(lock, 0));
        }
        const std::string files = FilesSnapshot(tree.install);
        const std::string log = tree.scratch / "run.log";
        UninstallerRun run(exe, dirSwitch + (r.row == kLinkedTree ? " /Q" : "") + " /LOG=" + Quoted(log));
        if (r.row == kNo || r.row == kCancel) {
            DialogInfo confirm = run.Next(kAppTitle);
            ASSERT_TRUE(confirm.Has(IDC_CONTINUE));
            if (r.row == kCancel) {
                run.Answer(confirm, IDCANCEL);
            } else {
                run.Answer(confirm, IDC_CONTINUE);
                run.Answer(run.Next(kAppTitle), IDNO);
            }
        } else if (r.row == kLocked) {
            run.Answer(run.Next(kAppTitle), IDOK);
        }
        EXPECT_EQ(r.exitCode, run.Finish()) << ReadTextFile(log);
        EndProgmanChildrenOf(run.Proc().Pid());
        if (lock) {
            ReleaseMutex(lock);
            CloseHandle(lock);
        }
        EXPECT_EQ("", FirstDifference(files, FilesSnapshot(tree.install)));
        EXPECT_EQ(std::string::npos, ReadTextFile(log).find("ove file")) << ReadTextFile(log);
        if (r.row == kLinkedTree)
            RemoveDirectoryLink(tree.scratch / "Linked");
    }
}

// The uninstaller's file held open without share-delete (a scanner, say):
// it cannot move, so nothing is removed, the message says why, 1603, and
// no folder made for it stays.
TEST(OwnTreeE2E, FileThatCannotMoveRemovesNothing)
{
    OwnTree tree("ownheld");
    PmServer progman({{"Lumivell Deluxe", {tree.Item()}}});
    HeldOpen held(tree.copy.exe);
    const std::string files = FilesSnapshot(tree.scratch.Path());
    const std::string log = LogPath("ownheld");
    Process run(tree.copy.exe, "/Q " + tree.DirSwitch() + " /LOG=" + Quoted(log));
    ASSERT_TRUE(run.Wait(120000));
    EndProgmanChildrenOf(run.Pid());
    held.Close();
    const std::string text = ReadTextFile(log);
    EXPECT_EQ(1603u, run.ExitCode()) << text;
    EXPECT_EQ("", FirstDifference(files, FilesSnapshot(tree.scratch.Path())));
    EXPECT_EQ(1u, progman.State().size()) << "the groups stay";
    EXPECT_NE(std::string::npos,
              text.find("Message (not shown, quiet run): The Lumivell uninstall program runs from the installation "
                        "directory and could not move itself out of it:<0A>" +
                        tree.copy.exe + "<0A>(Error 32)<0A><0A>Nothing has been removed."))
        << text;
    EXPECT_FALSE(DirExists(TempDir() + "LVUNINST-" + std::to_string(run.Pid())));
    EXPECT_EQ(std::string::npos, text.find("Deleted ")) << text;
    DeleteFileA(log.c_str());
}

// A run that falls short puts the uninstaller back in the tree, where a
// second run starts and finishes: the first pass stopped by a file held
// open, or a Program Manager that stops answering.
TEST(OwnTreeE2E, RunThatFallsShortPutsTheUninstallerBack)
{
    for (bool progmanStops : {false, true}) {
        SCOPED_TRACE(progmanStops ? "the Program Manager stops answering" : "a file of the tree is held open");
        OwnTree tree("ownshort");
        const std::vector<PmGroup> groups = {{"Lumivell Deluxe", {tree.Item()}}};
        const std::string first = LogPath("ownshort");
        {
            PmServer progman(groups, progmanStops ? "ignore-execute" : "normal");
            std::unique_ptr<HeldOpen> held(progmanStops ? nullptr : new HeldOpen(tree.install + "\\LUMI.EXE"));
            EXPECT_EQ(1603u, QuietRun(tree.copy.exe, tree.DirSwitch() + " /LOG=" + Quoted(first)))
                << ReadTextFile(first);
        }
        const std::string text = ReadTextFile(first);
        const std::string moved = MovedTo(first, tree.copy.exe);
        ASSERT_NE("", moved) << text;
        EXPECT_TRUE(FileExists(tree.install + "\\RVREG.INI")) << text;
        EXPECT_TRUE(FileExists(tree.copy.exe)) << text;
        EXPECT_TRUE(Logged(first, "Moved file " + moved + " to " + tree.copy.exe)) << text;
        EXPECT_TRUE(Logged(first, "Removed directory " + Folder(moved))) << text;
        EXPECT_FALSE(DirExists(Folder(moved)));

        PmServer progman(groups);
        const std::string second = LogPath("ownshort");
        EXPECT_EQ(0u, QuietRun(tree.copy.exe, tree.DirSwitch() + " /LOG=" + Quoted(second))) << ReadTextFile(second);
        EXPECT_FALSE(DirExists(tree.install)) << ReadTextFile(second);
        RemoveTree(Folder(MovedTo(second, tree.copy.exe)));
        DeleteFileA(first.c_str());
        DeleteFileA(second.c_str());
    }
}

// When the file cannot go back (its name in the tree taken meanwhile, by a
// file held open that keeps the tree), the final message and the log say
// where it is.
TEST(OwnTreeE2E, FileThatCannotGoBackIsNamed)
{
    OwnTree tree("ownnoback");
    UninstallEntry entry(tree.name, "1.0");
    const std::string dll = SystemDir() + "\\MFCANS32.DLL";
    SharedFileGuard keepDll(dll);
    PlantSharedFile(dll, 1);    // the last reference: the run asks, and waits
    PmServer progman({{"Lumivell Deluxe", {tree.Item()}}});
    const std::string log = LogPath("ownnoback");
    UninstallerRun run(tree.copy.exe, tree.DirSwitch() + " /LOG=" + Quoted(log));
    run.ContinueAndConfirm();
    DialogInfo question = run.Next("Delete File?");
    ASSERT_FALSE(FileExists(tree.copy.exe));
    WriteTextFile(tree.copy.exe, "another file of that name");
    HeldOpen held(tree.copy.exe);
    run.Answer(question, IDCANCEL);
    DialogInfo inUse = run.Next(kAppTitle);
    EXPECT_EQ(0u, inUse.MessageText().find("Could not remove the file\n" + tree.copy.exe)) << inUse.MessageText();
    run.Answer(inUse, IDOK);
    const std::string message = run.FinalMessage();
    EXPECT_EQ(1603u, run.Finish());
    EndProgmanChildrenOf(run.Proc().Pid());
    const std::string moved = MovedTo(log, tree.copy.exe);
    ASSERT_NE("", moved) << ReadTextFile(log);
    EXPECT_EQ("Lumivell Deluxe could not be completely removed.\n\nThe Lumivell uninstall program could not be put "
              "back in the installation directory. It is now\n" +
                  moved + "\nMove it back to\n" + tree.copy.exe + "\nto run it again.",
              message);
    EXPECT_TRUE(FileExists(moved));
    EXPECT_TRUE(Logged(log, "The uninstaller could not be put back in the installation tree: it is at " + moved))
        << ReadTextFile(log);
    held.Close();
    EXPECT_EQ("another file of that name", ReadTextFile(tree.copy.exe));
    RemoveTree(Folder(moved));
    DeleteFileA(log.c_str());
}

} // namespace
