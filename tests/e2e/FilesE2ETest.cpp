#include <gtest/gtest.h>

#include "PlanSupport.h"
#include "SharedSupport.h"
#include "UninstallerUi.h"
#include "Win32Test.h"

#include <string>
#include <vector>

using namespace lvtest;

namespace {

using Texts = std::vector<std::string>;

// An installation tree with the companion files, hidden and read-only files
// and subdirectories; the uninstaller's own folder lies outside it.
class FilesE2E : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const struct
        {
            const char* name;
            DWORD attributes;
        } files[] = {
            {"RVREG.INI", 0},
            {"RVRUN.EXE", 0},
            {"LUMI.EXE", FILE_ATTRIBUTE_READONLY},
            {"HIDDEN.DAT", FILE_ATTRIBUTE_HIDDEN},
            {"SUB\\rvreg.ini", 0},
            {"SUB\\DEEP\\FONT.FNT", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY},
            {"EMPTY\\", 0},
        };
        for (const auto& f : files) {
            std::string path = install + "\\" + f.name;
            if (path.back() == '\\') {
                MakeDirs(path.substr(0, path.size() - 1));
                continue;
            }
            MakeDirs(path.substr(0, path.rfind('\\')));
            WriteTextFile(path, f.name);
            if (f.attributes)
                SetFileAttributesA(path.c_str(), f.attributes);
        }
        copy = InstallUninstaller(scratch / "app", name, "1.0", company);
        settingsKey = "SOFTWARE\\" + company + "\\" + name + "\\1.0";
        CreateRegKey(HKEY_LOCAL_MACHINE, settingsKey);
    }

    void TearDown() override
    {
        DeleteRegTree(HKEY_LOCAL_MACHINE, "SOFTWARE\\" + company);
    }

    // Continue and Yes through the real program; the message boxes it shows
    // before it ends, each answered OK.
    Texts RunToTheEnd()
    {
        UninstallerRun run(copy.exe, "/W\"" + install + "\"");
        run.ContinueAndConfirm();
        Texts boxes;
        for (;;) {
            DialogInfo box = run.Next(kAppTitle, 120000);
            if (!box.hwnd)
                break;
            boxes.push_back(box.MessageText());
            run.Answer(box, IDOK);
            if (run.Proc().Wait(3000))
                break;
        }
        EXPECT_TRUE(run.Proc().Wait(20000)) << "the uninstaller did not end";
        EndProgmanChildrenOf(run.Proc().Pid());
        return boxes;
    }

    ScratchDir scratch{"fe2e"};
    const std::string install = scratch / "Lumi";
    const std::string name = UniqueName("LvFilesProd");
    const std::string company = UniqueName("LvFilesCo");
    std::string settingsKey;
    UninstallerCopy copy;
};

TEST_F(FilesE2E, WholeRunRemovesTheTree)
{
    Texts boxes = RunToTheEnd();
    EXPECT_EQ(Texts{"Lumivell Deluxe has been successfully removed."}, boxes);
    EXPECT_FALSE(DirExists(install)) << "left: " << ::testing::PrintToString(ListTree(install));
    EXPECT_TRUE(FileExists(copy.exe)) << "the uninstaller's own folder lies outside the tree";
}

// A file in use ends the first pass: the registry and every later step are
// left alone, and the run reports failure.
TEST_F(FilesE2E, FileInUseStopsTheRunBeforeTheRegistry)
{
    const std::string held = install + "\\SUB\\DEEP\\FONT.FNT";
    HANDLE file = CreateFileA(held.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    Texts boxes = RunToTheEnd();
    CloseHandle(file);

    EXPECT_EQ((Texts{"Could not remove the file\n" + held +
                         ".\n\nSome Lumivell files may still be in use. Try restarting Windows and "
                         "running the Lumivell uninstall program again.",
                     "Lumivell Deluxe could not be completely removed."}),
              boxes);
    EXPECT_TRUE(RegKeyExists(HKEY_LOCAL_MACHINE, settingsKey)) << "the registry step never ran";
    EXPECT_TRUE(FileExists(held));
    EXPECT_TRUE(FileExists(install + "\\RVREG.INI"));
    EXPECT_TRUE(DirExists(install + "\\EMPTY"));
}

// A preview over the tree changes no file or attribute and lists what the
// real run then removes, in its order.
TEST_F(FilesE2E, PreviewThenTheRun)
{
    const std::string plan = LogPath("fplan"), log = LogPath("frun");
    const std::string before = FilesSnapshot(scratch.Path());
    Process preview(copy.exe, "/Q /PREVIEW /W\"" + install + "\" /LOG=" + Quoted(plan));
    ASSERT_TRUE(preview.Wait(60000));
    EXPECT_EQ(0u, preview.ExitCode());
    EXPECT_EQ("", FirstDifference(before, FilesSnapshot(scratch.Path())));
    Process run(copy.exe, "/Q /W\"" + install + "\" /LOG=" + Quoted(log));
    ASSERT_TRUE(run.Wait(60000));
    EXPECT_EQ(0u, run.ExitCode());
    EXPECT_FALSE(DirExists(install));
    const Lines planned = Changes(plan, true);
    // Six files, four directories (the tree last) and the three settings keys.
    EXPECT_EQ(13u, planned.size()) << ::testing::PrintToString(planned);
    EXPECT_EQ("Removed directory " + install, planned.empty() ? "" : planned.back());
    EXPECT_EQ(Changes(log, false), planned);
    DeleteFileA(plan.c_str());
    DeleteFileA(log.c_str());
}

} // namespace
