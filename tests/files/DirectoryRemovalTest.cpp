/*
 * Calls the directory removal in the test's own process on real trees in a scratch folder. A test
 * typically builds a tree with MakeTree, resolves its path into step.run.tree and runs the passes
 * through Pass: pass 1 deletes files but keeps the directories and the companion files at the top,
 * pass 0 removes what is left and the tree itself. A result of 1 lets the removal go on, 0 means
 * it was refused or failed. Run answers the message boxes and collects their texts, so a test can
 * check the exact words, or that no box came.
 */
#include <gtest/gtest.h>

#include "FilesSupport.h"
#include "Win32Test.h"
#include "StepRun.h"
#include "files/DirectoryRemoval.h"
#include "util/Log.h"
#include "util/WidePath.h"

#include <functional>
#include <string>
#include <vector>

namespace {

using lvtest::DirExists;
using lvtest::FileExists;
using Texts = std::vector<std::string>;

const char kTitle[] = "Remove Lumivell Deluxe";

// The directory is shown as the caller gave it, not in its full form: C:\Lumi\.. is reported just
// so, not as the root it names.
std::string BadDirectoryText(const std::string& dir)
{
    return "ERROR: Bad directory passed to DeleteDirectory:\n" + dir;
}

std::string FileInUseText(const std::string& file)
{
    return "Could not remove the file\n" + file +
           ".\n\nSome Lumivell files may still be in use. Try restarting Windows and running the "
           "Lumivell uninstall program again.";
}

// The number is the Win32 error code in decimal: ERROR_DIR_NOT_EMPTY is 145, so the text ends with
// (Error 145).
std::string DirectoryFailedText(const std::string& dir, DWORD error)
{
    return "Could not remove the directory\n" + dir + "\n(Error " + std::to_string(error) + ")";
}

// Files (and their directories) below root; attributes set afterwards.
void MakeTree(const std::string& root, const std::vector<std::pair<std::string, DWORD>>& files)
{
    lvtest::MakeDirs(root);
    for (const auto& file : files) {
        std::string path = root + "\\" + file.first;
        lvtest::MakeDirs(path.substr(0, path.rfind('\\')));
        lvtest::WriteTextFile(path, file.first);
        if (file.second) {
            ASSERT_TRUE(SetFileAttributesA(path.c_str(), file.second)) << path;
        }
    }
}

class RemovalTest : public ::testing::Test
{
protected:

    // Runs a step with every message box it shows answered OK; the boxes' texts.
    int Run(const std::function<int()>& step, Texts& boxes)
    {
        // The answerer has to be there before the step starts, because a message box blocks the
        // step until it is answered.
        lvtest::DialogAnswerer answerer({{kTitle, IDOK}, {kTitle, IDOK}, {kTitle, IDOK}}, 5000);
        int result = step();
        for (const lvtest::DialogInfo& box : answerer.Seen())
            boxes.push_back(box.MessageText());
        return result;
    }

    int Pass(int firstPass, Texts& boxes)
    {
        return Run([&] { return RemoveDirectories(step.run, firstPass); }, boxes);
    }

    // tree is built from scratch, so scratch must stay declared before it: members are initialised
    // in the order of their declaration.
    lvtest::ScratchDir scratch{"rm"};
    const std::string tree = scratch / "Lumi";
    lvtest::StepRun step{kTitle};
};

class TwoPasses : public RemovalTest, public ::testing::WithParamInterface<bool>
{
};

TEST_P(TwoPasses, ExampleTree)
{
    const bool trailingBackslash = GetParam();
    // Only RVREG.INI and rvrun.exe at the top count as companions, so SUB\RVREG.INI and
    // SUB\DEEP\Rvrun.Exe go in the first pass in spite of their names. The lower-case rvrun.exe
    // shows that names are compared without regard to case.
    MakeTree(tree, {{"RVREG.INI", 0},
                    {"rvrun.exe", 0},
                    {"A.TXT", 0},
                    {"NODOT", 0},
                    {"H.TXT", FILE_ATTRIBUTE_HIDDEN},
                    {"R.TXT", FILE_ATTRIBUTE_READONLY},
                    {"SUB\\RVREG.INI", 0},
                    {"SUB\\HR.TXT", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY},
                    {"SUB\\DEEP\\Rvrun.Exe", FILE_ATTRIBUTE_READONLY},
                    {"HIDDEN\\X.TXT", 0}});
    ASSERT_TRUE(SetFileAttributesA((tree + "\\HIDDEN").c_str(), FILE_ATTRIBUTE_HIDDEN));
    step.run.tree.Resolve((tree + (trailingBackslash ? "\\" : "")).c_str());
    const std::string log = scratch / "run.log";
    ASSERT_TRUE(LogOpen(log.c_str()));

    Texts boxes;
    EXPECT_EQ(1, Pass(1, boxes));
    EXPECT_EQ(Texts{}, boxes);
    EXPECT_EQ((Texts{"HIDDEN\\", "RVREG.INI", "SUB\\", "SUB\\DEEP\\", "rvrun.exe"}), lvtest::ListTree(tree))
        << "only the companion files of the installation directory itself stay";
    EXPECT_EQ("C:\\", lvtest::GetCurrentDir()) << "moved out of the tree";

    EXPECT_EQ(1, Pass(0, boxes));
    EXPECT_EQ(Texts{}, boxes);
    EXPECT_FALSE(DirExists(tree));
    EXPECT_FALSE(FileExists(tree));

    LogClose();
    const std::string text = lvtest::ReadTextFile(log);
    EXPECT_NE(std::string::npos, text.find("Deleted file " + tree + "\\A.TXT\r\n")) << text;
    EXPECT_NE(std::string::npos, text.find("Removed directory " + tree + "\\SUB\\DEEP\r\n")) << text;
    EXPECT_NE(std::string::npos, text.find("Removed directory " + tree + "\r\n")) << text;
    // The companion files go last: after every directory of the tree but the tree itself.
    for (const char* companion : {"\\RVREG.INI", "\\rvrun.exe"}) {
        const size_t deleted = text.find("Deleted file " + tree + companion + "\r\n");
        EXPECT_NE(std::string::npos, deleted) << companion << "\n" << text;
        // find gives npos, the largest size_t, for a missing line, so the comparison also fails
        // when the directory's removal was not logged at all.
        for (const char* dir : {"\\SUB\r\n", "\\HIDDEN\r\n"})
            EXPECT_LT(text.find("Removed directory " + tree + dir), deleted) << companion << " before " << dir;
    }
}

INSTANTIATE_TEST_SUITE_P(Files, TwoPasses, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "TrailingBackslash" : "Plain";
                         });

TEST_F(RemovalTest, SystemFileStaysAndItsDirectoryCannotBeRemoved)
{
    const struct
    {
        const char* row;
        const char* systemFile;
        bool trailingBackslash;
        const char* blockedDir;     // below tree, "" for tree itself
    } cases[] = {
        {"in a subdirectory", "SUB\\SYS.DAT", false, "\\SUB"},
        {"in the installation directory, given with a backslash", "SYS.DAT", true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        MakeTree(tree, {{"RVREG.INI", 0}, {"RVRUN.EXE", 0}, {"A.TXT", 0}, {"SUB\\B.TXT", 0},
                        {c.systemFile, FILE_ATTRIBUTE_SYSTEM}});
        step.run.tree.Resolve((tree + (c.trailingBackslash ? "\\" : "")).c_str());
        const std::string systemFile = tree + "\\" + c.systemFile;

        Texts boxes;
        EXPECT_EQ(1, Pass(1, boxes)) << c.row;
        EXPECT_EQ(Texts{}, boxes) << c.row;
        EXPECT_TRUE(FileExists(systemFile)) << c.row;
        EXPECT_FALSE(FileExists(tree + "\\SUB\\B.TXT")) << c.row;

        EXPECT_EQ(0, Pass(0, boxes)) << c.row;
        // The first pass left the system file without a word; the trouble shows only when its
        // directory has to go. There is just one box: in the first case it names SUB and not the
        // tree above it, in the second the tree, without the backslash it was given with.
        EXPECT_EQ(Texts{DirectoryFailedText(tree + c.blockedDir, ERROR_DIR_NOT_EMPTY)}, boxes) << c.row;
        EXPECT_TRUE(FileExists(systemFile)) << c.row;
        // The tree left behind still holds what a later run needs.
        EXPECT_TRUE(FileExists(tree + "\\RVREG.INI")) << c.row;
        // In the second case only the tree itself is blocked, and the companions still have to
        // survive: they may not be lost on the way to a removal that then fails.
        EXPECT_TRUE(FileExists(tree + "\\RVRUN.EXE")) << c.row;

        SetFileAttributesA(systemFile.c_str(), FILE_ATTRIBUTE_NORMAL);
        lvtest::RemoveTree(tree);
    }
}

TEST_F(RemovalTest, FileHeldOpenByAnotherProcessEndsThePass)
{
    MakeTree(tree, {{"F1.TXT", 0}, {"F2.TXT", 0}, {"F3.TXT", 0}, {"HELD.TXT", 0}, {"F4.TXT", 0},
                    {"F5.TXT", 0}, {"F6.TXT", 0}});
    const std::string held = tree + "\\HELD.TXT";
    // The order the walk will meet the entries in: the file system's own.
    Texts order;
    WIN32_FIND_DATAA entry;
    HANDLE find = FindFirstFileA((tree + "\\*.*").c_str(), &entry);
    ASSERT_NE(INVALID_HANDLE_VALUE, find);
    do {
        if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            order.push_back(entry.cFileName);
    } while (FindNextFileA(find, &entry));
    FindClose(find);
    // Added after the listing, so it is not in order and its fate is not checked below. It marks
    // the tree as an installation, without which the pass would refuse it.
    lvtest::WriteTextFile(tree + "\\RVREG.INI", "");

    const std::string eventName = lvtest::UniqueName("lvheld");
    // Manual reset and not signalled at first: the wait below returns once the holder has
    // signalled that it has the file open, so the pass cannot start too early.
    HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, eventName.c_str());
    lvtest::Process holder(lvtest::ToolPath("holdopen"), "\"" + held + "\" " + eventName);
    ASSERT_TRUE(holder.Started());
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(ready, 20000)) << "holder did not open the file";
    CloseHandle(ready);

    step.run.tree.Resolve(tree.c_str());
    Texts boxes;
    EXPECT_EQ(0, Pass(1, boxes));
    EXPECT_EQ(Texts{FileInUseText(held)}, boxes);
    bool afterHeld = false;
    for (const std::string& name : order) {
        if (name == "HELD.TXT") {
            afterHeld = true;
            EXPECT_TRUE(FileExists(held));
        } else {
            // Files listed before HELD.TXT must be gone and files after it must remain. If the
            // listing gives HELD.TXT as the third of seven, two files are deleted and four stay;
            // in name order, as on NTFS, all six others come before it and are gone.
            EXPECT_EQ(afterHeld, FileExists(tree + "\\" + name))
                << name << (afterHeld ? " comes after the held file: never visited" : " was deleted before it");
        }
    }
}

// Volume roots are refused as the text is given and once made full: relative
// and ".." forms that name a root included. Nothing is touched.
TEST_F(RemovalTest, VolumeRootsRefused)
{
    MakeTree(tree, {{"A.TXT", 0}});
    const std::string sentinel = scratch / "KEEP.TXT";
    lvtest::WriteTextFile(sentinel, "x");
    lvtest::CurrentDirectory current(scratch.Path());
    ASSERT_TRUE(current.Set());
    // From the scratch folder, enough ".." to climb to the root of C:.
    std::string climb;
    // One .. for each backslash reaches the root already, and the one added after the loop is a
    // spare: from C:\T\rm the climb is ..\..\.. and a .. at the root stays at the root.
    for (char ch : scratch.Path())
        if (ch == '\\')
            climb += "..\\";
    climb += "..";

    // C: alone shows why the text is tested as given: made full, it would be the current directory
    // of that drive, here the scratch folder, and no longer look like a root. C: followed by the
    // climb is relative to that same directory.
    const std::string rows[] = {
        "C:", "C:\\", "c:\\", "\\\\server\\share", "\\\\server\\share\\", "\\\\server", "",
        "C:\\Lumi\\..", "C:\\Lumi\\..\\", "\\", "\\.", climb, "C:" + climb,
        "\\\\server\\share\\dir\\..", tree + "\\..\\" + climb,
    };
    for (const std::string& dir : rows) {
        SCOPED_TRACE(dir);
        step.run.tree.Resolve(dir.c_str());
        for (int firstPass : {1, 0}) {
            Texts boxes;
            EXPECT_EQ(0, Pass(firstPass, boxes)) << "row \"" << dir << "\" pass " << firstPass;
            EXPECT_EQ(Texts{BadDirectoryText(dir)}, boxes) << "row \"" << dir << "\" pass " << firstPass;
            EXPECT_TRUE(FileExists(sentinel)) << "row \"" << dir << "\"";
            EXPECT_TRUE(FileExists(tree + "\\A.TXT")) << "row \"" << dir << "\"";
            EXPECT_EQ(scratch.Path(), lvtest::GetCurrentDir()) << "row \"" << dir << "\": not moved";
        }
    }
}

TEST_F(RemovalTest, NullDirectoryRefusedLikeAnEmptyOne)
{
    Texts boxes;
    CInstallTree none;
    EXPECT_FALSE(none.Resolve(nullptr));
    // DeleteDirectory refuses an unresolved tree by itself, so a caller that ignores Resolve's
    // result, as the other tests do, still gets the message and a 0. The null path is reported as
    // empty text.
    EXPECT_EQ(0, Run([&] { return DeleteDirectory(step.run, none, 0); }, boxes));
    EXPECT_EQ(Texts{BadDirectoryText("")}, boxes);
}

TEST_F(RemovalTest, RelativeDirectoryIsWalkedInItsFullForm)
{
    MakeTree(tree, {{"RVREG.INI", 0}, {"A.TXT", 0}, {"SUB\\B.TXT", 0}});
    lvtest::CurrentDirectory current(scratch.Path());
    ASSERT_TRUE(current.Set());
    // Resolved while the scratch folder is current: Lumi\..\.\Lumi then comes to Lumi below it,
    // which is tree.
    step.run.tree.Resolve("Lumi\\..\\.\\Lumi");

    Texts boxes;
    EXPECT_EQ(1, Pass(1, boxes));
    EXPECT_EQ(Texts{}, boxes);
    EXPECT_EQ((Texts{"RVREG.INI", "SUB\\"}), lvtest::ListTree(tree));
    // The current directory is now the volume root; the tree is still found.
    EXPECT_EQ(1, Pass(0, boxes));
    EXPECT_EQ(Texts{}, boxes);
    EXPECT_FALSE(DirExists(tree));
}

TEST_F(RemovalTest, MissingInstallationDirectory)
{
    step.run.tree.Resolve(tree.c_str());
    Texts boxes;
    // With no folder there, the check for companion files does not complain either. The failure
    // comes only from the second pass, with ERROR_FILE_NOT_FOUND, which is 2.
    EXPECT_EQ(1, Pass(1, boxes)) << "nothing to walk";
    EXPECT_EQ(Texts{}, boxes);
    EXPECT_EQ(0, Pass(0, boxes));
    EXPECT_EQ(Texts{DirectoryFailedText(tree, ERROR_FILE_NOT_FOUND)}, boxes);
}

// The uninstaller's own folder is its evidence, by identity: without it a
// tree with no companion file stays whole, and the message says so.
TEST_F(RemovalTest, OwnFolderIsEvidenceByIdentity)
{
    for (bool own : {false, true}) {
        SCOPED_TRACE(own ? "the uninstaller's own folder" : "another folder");
        MakeTree(tree, {{"A.TXT", 0}, {"SUB\\B.TXT", 0}});
        step.run.tree.Resolve(tree.c_str());
        // The identity is read from the folder on disk, so it has to be taken after MakeTree has
        // made that folder. A default CFileIdentity does not match the tree, which leaves it
        // without evidence.
        step.run.settings.appDirIdentity = own ? IdentityAt(ExtendedPath(lvtest::Wide(tree))) : CFileIdentity();
        Texts boxes;
        EXPECT_EQ(own ? 1 : 0, Pass(1, boxes)) << "own folder " << own;
        if (own) {
            EXPECT_EQ(Texts{}, boxes);
            EXPECT_EQ((Texts{"SUB\\"}), lvtest::ListTree(tree));
        } else {
            EXPECT_EQ(Texts{"The folder\n" + tree + "\nis not an installation of Lumivell Deluxe: neither RVREG.INI "
                            "nor RVRUN.EXE lies in it. Nothing has been removed."},
                      boxes);
            EXPECT_EQ((Texts{"A.TXT", "SUB\\", "SUB\\B.TXT"}), lvtest::ListTree(tree));
        }
        lvtest::RemoveTree(tree);
    }
}

TEST_F(RemovalTest, NoDirectoriesLeavesTheTree)
{
    MakeTree(tree, {{"A.TXT", 0}, {"SUB\\B.TXT", 0}});
    lvtest::CurrentDirectory current(scratch.Path());
    step.run.tree.Resolve(tree.c_str());
    // With this set both passes return 1 without asking for evidence: the tree has no companion
    // file, and still no box comes.
    step.run.settings.noDirectories = 1;
    Texts boxes;
    EXPECT_EQ(1, Pass(1, boxes));
    EXPECT_EQ(1, Pass(0, boxes));
    EXPECT_EQ(Texts{}, boxes);
    EXPECT_EQ((Texts{"A.TXT", "SUB\\", "SUB\\B.TXT"}), lvtest::ListTree(tree));
    EXPECT_EQ(scratch.Path(), lvtest::GetCurrentDir());
}

// A link inside the tree is never walked: the folder it points at, with its
// files, survives both passes.
TEST_F(RemovalTest, DirectoryLinkIsNotFollowed)
{
    const std::string target = scratch / "elsewhere";
    MakeTree(target, {{"T1.TXT", 0}, {"INNER\\T2.TXT", 0}});
    MakeTree(tree, {{"RVREG.INI", 0}, {"A.TXT", 0}});
    const std::string link = tree + "\\LINK";
    struct LinkCleanup
    {
        std::string link;
        // Runs on the skip and on a failed ASSERT too, and before the fixture's scratch folder
        // goes, since locals of the test body are destroyed before the fixture.
        ~LinkCleanup() { lvtest::RemoveDirectoryLink(link); }
    } cleanup{link};
    if (!lvtest::MakeDirectoryLink(link, target))
        GTEST_SKIP() << "no directory link can be made here";
    step.run.tree.Resolve(tree.c_str());
    const std::string log = scratch / "run.log";
    ASSERT_TRUE(LogOpen(log.c_str()));

    Texts boxes;
    EXPECT_EQ(1, Pass(1, boxes));
    EXPECT_EQ(Texts{}, boxes);
    EXPECT_FALSE(FileExists(tree + "\\A.TXT"));
    EXPECT_TRUE(DirExists(link)) << "directories stay in the first pass";
    EXPECT_EQ((Texts{"INNER\\", "INNER\\T2.TXT", "T1.TXT"}), lvtest::ListTree(target));

    boxes.clear();
    // The platforms end differently, so the result picks which outcome is checked; that the target
    // is untouched must hold for both.
    int result = Pass(0, boxes);
    EXPECT_EQ((Texts{"INNER\\", "INNER\\T2.TXT", "T1.TXT"}), lvtest::ListTree(target))
        << "the link's target is not the product's";
    if (result) {
        // Windows: the link alone is removed, then the tree.
        EXPECT_EQ(Texts{}, boxes);
        EXPECT_FALSE(DirExists(tree));
    } else {
        // Wine opens a link as its target: the link is left, logged, and the
        // directory that holds it stays.
        EXPECT_EQ(Texts{DirectoryFailedText(tree, ERROR_DIR_NOT_EMPTY)}, boxes);
        EXPECT_TRUE(DirExists(link));
        LogClose();
        EXPECT_NE(std::string::npos, lvtest::ReadTextFile(log).find("Left " + link + ": it opens as "))
            << lvtest::ReadTextFile(log);
    }
}

} // namespace
