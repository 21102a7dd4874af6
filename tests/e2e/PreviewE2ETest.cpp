#include <gtest/gtest.h>

#include "CompleteInstallation.h"
#include "PlanSupport.h"
#include "UninstallerUi.h"

#include <string>
#include <vector>

using namespace lvtest;

namespace {

DWORD QuietRun(const std::string& exe, const std::string& args)
{
    Process process(exe, "/Q " + args);
    EXPECT_TRUE(process.Started()) << args;
    EXPECT_TRUE(process.Wait(120000)) << args;
    EndProgmanChildrenOf(process.Pid());
    return process.ExitCode();
}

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

// A file held open is left to the restart: the rest of the product goes now,
// the tree with the restart, and nothing else.
TEST(RebootOkE2E, HeldFileGoesAtTheRestart)
{
    CompleteInstallation installation("reboot");
    const std::string held = installation.install + "\\FONTS\\SERIF.FNT";
    HANDLE file = CreateFileA(held.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    EXPECT_EQ(3010u, QuietRun(installation.copy.exe, "/REBOOTOK " + installation.DirSwitch()));
    CloseHandle(file);
    EXPECT_TRUE(FileExists(held)) << "still there until the restart";
    EXPECT_FALSE(FileExists(installation.install + "\\LUMI.EXE"));

    Process restart("C:\\windows\\system32\\wineboot.exe", "-r");
    ASSERT_TRUE(restart.Started());
    ASSERT_TRUE(restart.Wait(120000));
    installation.ExpectRemoved(false);
}

} // namespace
