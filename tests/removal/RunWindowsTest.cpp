// The windows of a run, watched and poked from another process: the progress
// window keeps answering through a long pass, ignores close requests, and
// every window the run shows has a taskbar button.
#include <gtest/gtest.h>

#include "CompleteInstallation.h"
#include "UninstallerUi.h"
#include "resource.h"

#include <string>
#include <vector>

using namespace lvtest;

namespace {

const char kFirstPassStatus[] = "Removing Lumivell Directories";

// dirs directories of files each, written straight through Win32: fast
// enough for trees of tens of thousands of files.
void WriteTree(const std::string& root, int dirs, int files)
{
    MakeDirs(root);
    for (int d = 0; d < dirs; ++d) {
        char dir[32];
        wsprintfA(dir, "\\DIR%03d", d);
        const std::string path = root + dir;
        ASSERT_TRUE(CreateDirectoryA(path.c_str(), nullptr)) << path << ": " << GetLastError();
        for (int f = 0; f < files; ++f) {
            char name[32];
            wsprintfA(name, "\\FILE%04d.DAT", f);
            HANDLE file = CreateFileA((path + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
            ASSERT_NE(INVALID_HANDLE_VALUE, file) << path << name << ": " << GetLastError();
            DWORD written = 0;
            WriteFile(file, "data", 4, &written, nullptr);
            CloseHandle(file);
        }
    }
}

// A window's text as the system keeps it, read without a message: a window
// that does not answer cannot delay it.
std::string StoredText(HWND hwnd)
{
    WCHAR wide[256] = L"";
    InternalGetWindowText(hwnd, wide, 256);
    char text[512] = "";
    WideCharToMultiByte(CP_ACP, 0, wide, -1, text, sizeof text, nullptr, nullptr);
    return text;
}

std::string StatusLine(HWND progress)
{
    return StoredText(GetDlgItem(progress, IDC_STATUS));
}

// The shown progress window, found without sending it a message.
HWND WaitForProgress(Process& process)
{
    for (DWORD start = GetTickCount(); GetTickCount() - start < 30000 && !process.Wait(0); Sleep(5)) {
        for (HWND hwnd : FindDialogs(process.Pid(), true))
            if (StoredText(hwnd) == kProgressCaption)
                return hwnd;
    }
    return nullptr;
}

bool ShowsTaskbarButton(HWND hwnd)
{
    return (GetWindowLongA(hwnd, GWL_EXSTYLE) & WS_EX_APPWINDOW) != 0;
}

// The dialogs of the process other than the one given, visible or not: the
// hidden confirmation dialog while the progress window is up.
HWND OtherDialog(DWORD pid, HWND except, const char* caption)
{
    for (HWND hwnd : FindDialogs(pid, false))
        if (hwnd != except && StoredText(hwnd) == caption)
            return hwnd;
    return nullptr;
}

class RunWindows : public ::testing::Test
{
protected:
    RunWindows() : install(scratch / "Lumi")
    {
        copy = InstallUninstaller(scratch / "app", UniqueName("LvProd"), "1.0", UniqueName("LvCo"));
    }

    // Continue and Yes; the progress window once it shows the first pass.
    HWND StartFirstPass(UninstallerRun& run)
    {
        run.ContinueAndConfirm();
        HWND progress = WaitForProgress(run.Proc());
        EXPECT_NE(nullptr, progress) << "no progress window";
        return progress;
    }

    ScratchDir scratch{"runwin"};
    std::string install;
    UninstallerCopy copy;
};

// Windows calls a window that answers nothing for 5 s "Not Responding" and
// offers to end it. Probed as the shell probes, through the whole first pass.
TEST_F(RunWindows, ProgressWindowAnswersThroughoutAPassOver20000Files)
{
    WriteTree(install, 100, 200);
    UninstallerRun run(copy.exe, "/W\"" + install + "\"");
    HWND progress = StartFirstPass(run);
    ASSERT_NE(nullptr, progress);

    // The pass is over once the status line names another step; the steps
    // between the passes are quick, so it is watched between the probes too.
    auto firstPassOver = [&] {
        const std::string status = StatusLine(progress);
        return (!status.empty() && status != kFirstPassStatus) || !IsWindowVisible(progress);
    };
    int probes = 0;
    std::vector<std::string> unanswered;
    const DWORD start = GetTickCount();
    while (!firstPassOver()) {
        const DWORD sent = GetTickCount();
        DWORD_PTR result = 0xCCCCCCCC;
        SetLastError(0xDEADBEEF);
        LRESULT answered = SendMessageTimeoutA(progress, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 1000, &result);
        const DWORD error = GetLastError();
        ++probes;
        if (!answered)
            unanswered.push_back("at " + std::to_string(sent - start) + " ms, error " + std::to_string(error) +
                                 ", after " + std::to_string(GetTickCount() - sent) + " ms");
        if (run.Proc().Wait(0) || GetTickCount() - start > 120000) {
            ADD_FAILURE() << "the first pass did not end; status \"" << StatusLine(progress) << "\"";
            break;
        }
        for (int i = 0; i < 10 && !firstPassOver(); ++i)
            Sleep(10);
    }
    EXPECT_EQ(std::vector<std::string>(), unanswered) << probes << " probes";
    // Fewer probes would say little about a pass of this size.
    EXPECT_GE(probes, 5) << "the pass took " << GetTickCount() - start << " ms";

    EXPECT_EQ("Lumivell Deluxe has been successfully removed.", run.FinalMessage());
    EXPECT_EQ(0u, run.Finish());
    EXPECT_FALSE(DirExists(install));
}

// While the run works, a close request to either window and a queued click
// on the hidden dialog's Continue change nothing: one run, one report.
TEST_F(RunWindows, CloseRequestsAndQueuedClicksWhileTheRunWorksAreIgnored)
{
    WriteTree(install, 100, 200);
    UninstallerRun run(copy.exe, "/W\"" + install + "\"");
    HWND progress = StartFirstPass(run);
    ASSERT_NE(nullptr, progress);
    HWND confirm = OtherDialog(run.Proc().Pid(), progress, kAppTitle);
    ASSERT_NE(nullptr, confirm) << "the hidden confirmation dialog";
    ASSERT_FALSE(IsWindowVisible(confirm));

    for (HWND target : {progress, confirm}) {
        PostMessageA(target, WM_CLOSE, 0, 0);
        PostMessageA(target, WM_SYSCOMMAND, SC_CLOSE, 0);
        PostMessageA(target, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        PressKey(target, VK_ESCAPE);
        DWORD_PTR ignored = 0;
        SendMessageTimeoutA(target, WM_CLOSE, 0, 0, SMTO_ABORTIFHUNG, 2000, &ignored);
    }
    PressButton(confirm, IDC_CONTINUE);
    HWND button = GetDlgItem(confirm, IDC_CONTINUE);
    PostMessageA(button, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    PostMessageA(button, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));

    // Every request had its turn; the run is still in its first pass.
    Sleep(300);
    ASSERT_EQ(kFirstPassStatus, StatusLine(progress));
    for (HWND shown : FindDialogs(run.Proc().Pid(), true))
        ASSERT_EQ(progress, shown) << "another window is shown: \"" << StoredText(shown) << "\"";
    EXPECT_TRUE(IsWindowVisible(progress)) << "a close request hid the progress window";
    EXPECT_TRUE(IsWindow(confirm) && !IsWindowVisible(confirm));
    DWORD_PTR answer = 0;
    EXPECT_TRUE(SendMessageTimeoutA(progress, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 1000, &answer));

    DialogInfo final = run.Next(kAppTitle, 120000);
    EXPECT_EQ("Lumivell Deluxe has been successfully removed.", final.MessageText())
        << "a second run or a question came first";
    run.Answer(final, IDOK);
    EXPECT_TRUE(run.EndsQuietly()) << "nothing may follow the report";
    EXPECT_EQ(0u, run.Finish());
    EXPECT_FALSE(DirExists(install));
}

// The last entry of a directory in listing order: the order the walk meets them.
std::string LastEntry(const std::string& dir)
{
    std::string last;
    WIN32_FIND_DATAA entry;
    HANDLE find = FindFirstFileA((dir + "\\*.*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE)
        return last;
    do {
        if (lstrcmpA(entry.cFileName, ".") != 0 && lstrcmpA(entry.cFileName, "..") != 0)
            last = entry.cFileName;
    } while (FindNextFileA(find, &entry));
    FindClose(find);
    return last;
}

// Directories come faster than the item line takes them; a message box in
// the walk still finds the line naming the directory the box is about.
TEST_F(RunWindows, ItemLineNamesTheDirectoryOfAFailureInAFastWalk)
{
    WriteTree(install, 1000, 3);
    const std::string lastDir = install + "\\" + LastEntry(install);
    const std::string held = lastDir + "\\" + LastEntry(lastDir);
    HANDLE file = CreateFileA(held.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file) << held;
    UninstallerRun run(copy.exe, "/W\"" + install + "\"");
    HWND progress = StartFirstPass(run);
    ASSERT_NE(nullptr, progress);
    DialogInfo box = run.Next(kAppTitle, 120000);
    EXPECT_EQ(0u, box.MessageText().find("Could not remove the file\n" + held + ".")) << box.MessageText();
    EXPECT_EQ(lastDir, StoredText(GetDlgItem(progress, IDC_ITEM)));
    run.Answer(box, IDOK);
    EXPECT_EQ("Lumivell Deluxe could not be completely removed.", run.FinalMessage());
    EXPECT_EQ(1603u, run.Finish());
    CloseHandle(file);
}

// A window owned by the hidden confirmation dialog has no taskbar button
// unless it asks for one; covered by another window it is hard to find again.
TEST(RunWindowsTaskbar, EveryWindowOfARunHasATaskbarButtonWhileShown)
{
    CompleteInstallation installation("taskbar");
    UninstallerRun run(installation.copy.exe, installation.DirSwitch());
    DialogInfo confirm = run.Next(kAppTitle);
    ASSERT_TRUE(confirm.Has(IDC_CONTINUE));
    EXPECT_EQ(nullptr, GetWindow(confirm.hwnd, GW_OWNER)) << "unowned: a button of its own";
    run.Answer(confirm, IDC_CONTINUE);

    DialogInfo question = run.Next(kAppTitle);
    EXPECT_TRUE(ShowsTaskbarButton(question.hwnd)) << question.MessageText();
    run.Answer(question, IDYES);

    DialogInfo deleteFile = run.Next("Delete File?");
    EXPECT_TRUE(ShowsTaskbarButton(deleteFile.hwnd));
    HWND progress = WaitForDialog(run.Proc().Pid(), kProgressCaption, 1000);
    ASSERT_NE(nullptr, progress) << "the progress window is shown beside the question";
    EXPECT_TRUE(ShowsTaskbarButton(progress));
    run.Answer(deleteFile, IDCANCEL);

    DialogInfo final = run.Next(kAppTitle, 120000);
    EXPECT_EQ("Lumivell Deluxe has been successfully removed.", final.MessageText());
    EXPECT_TRUE(ShowsTaskbarButton(final.hwnd));
    run.Answer(final, IDOK);
    EXPECT_EQ(0u, run.Finish());
    installation.ExpectRemoved(false);
}

} // namespace
