// The windows of a run, watched and poked from another process: the progress
// window keeps answering through a long pass and a long key walk, its bar
// only moves forward and ends full, it ignores close requests, and every
// window the run shows has a taskbar button.
#include <gtest/gtest.h>

#include "CompleteInstallation.h"
#include "PlanSupport.h"
#include "RegistrySupport.h"
#include "UninstallerUi.h"
#include "resource.h"

#include <commctrl.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace lvtest;

namespace {

const char kFirstPassStatus[] = "Removing Lumivell Directories";
const char kCheckStatus[] = "Looking for Running Lumivell Programs";

// dirs directories of files each, written straight through Win32: fast
// enough for trees of tens of thousands of files. With the companion file
// that makes it an installation.
void WriteTree(const std::string& root, int dirs, int files, bool companion = true, const char* extension = "DAT")
{
    MakeDirs(root);
    if (companion)
        WriteTextFile(root + "\\RVREG.INI", "");
    for (int d = 0; d < dirs; ++d) {
        char dir[32];
        wsprintfA(dir, "\\DIR%03d", d);
        const std::string path = root + dir;
        ASSERT_TRUE(CreateDirectoryA(path.c_str(), nullptr)) << path << ": " << GetLastError();
        for (int f = 0; f < files; ++f) {
            char name[32];
            wsprintfA(name, "\\FILE%04d.%s", f, extension);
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

// Windows calls a window "Not Responding", and offers to end it, when it has
// not taken its messages for 5 s: the one rule a check of answering may use.
const DWORD kHungAfterMs = 5000;

// Empty when the window answers by that rule; what went wrong otherwise.
std::string Unanswered(HWND hwnd)
{
    if (IsHungAppWindow(hwnd))
        return "IsHungAppWindow";
    DWORD_PTR result = 0xCCCCCCCC;
    SetLastError(0xDEADBEEF);
    if (SendMessageTimeoutA(hwnd, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, kHungAfterMs, &result))
        return "";
    return "no answer within 5 s, error " + std::to_string(GetLastError());
}

// Probes the window as the shell does, and calls each() after every probe,
// until over() says the part of the run being watched has ended (also asked
// between probes). The number of probes; every failure goes to unanswered.
int ProbeUntil(Process& process, HWND window, const std::function<bool()>& over,
               std::vector<std::string>& unanswered, const std::function<void()>& each = [] {})
{
    int probes = 0;
    const DWORD start = GetTickCount();
    while (!over()) {
        const DWORD sent = GetTickCount();
        const std::string failure = Unanswered(window);
        ++probes;
        if (!failure.empty())
            unanswered.push_back("at " + std::to_string(sent - start) + " ms: " + failure);
        each();
        if (process.Wait(0)) {
            ADD_FAILURE() << "the uninstaller ended while watched";
            break;
        }
        for (int i = 0; i < 10 && !over(); ++i)
            Sleep(10);
    }
    return probes;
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

// Probed by the platform's rule, through the whole first pass.
TEST_F(RunWindows, ProgressWindowAnswersThroughoutAPassOver20000Files)
{
    WriteTree(install, 100, 200);
    UninstallerRun run(copy.exe, "/W\"" + install + "\"");
    HWND progress = StartFirstPass(run);
    ASSERT_NE(nullptr, progress);

    // The pass is over once the status line names a later step; the steps
    // between the passes are quick, so it is watched between the probes too.
    auto firstPassOver = [&] {
        const std::string status = StatusLine(progress);
        return (!status.empty() && status != kCheckStatus && status != kFirstPassStatus) ||
               !IsWindowVisible(progress);
    };
    std::vector<std::string> unanswered;
    const DWORD start = GetTickCount();
    const int probes = ProbeUntil(run.Proc(), progress, firstPassOver, unanswered);
    EXPECT_EQ(std::vector<std::string>(), unanswered) << probes << " probes";
    // Fewer probes would say little about a pass of this size.
    EXPECT_GE(probes, 5) << "the pass took " << GetTickCount() - start << " ms";

    EXPECT_EQ("Lumivell Deluxe has been successfully removed.", run.FinalMessage());
    EXPECT_EQ(0u, run.Finish());
    EXPECT_FALSE(DirExists(install));
}

// The check for running programs, over a tree of 10,000 files that could be
// images while many processes run: the window names the step and answers
// throughout.
TEST_F(RunWindows, ProgressWindowAnswersThroughoutTheRunningProgramCheck)
{
    WriteTree(install, 40, 250, true, "DLL");
    const std::string outside = scratch / "outside.txt";
    WriteTextFile(outside, "not the product's");
    std::vector<std::unique_ptr<Process>> others;
    for (int i = 0; i < 30; ++i) {
        const std::string event = UniqueName("lvother");
        HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, event.c_str());
        others.emplace_back(new Process(ToolPath("holdopen"), Quoted(outside) + " " + event));
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(ready, 20000)) << "process " << i << " did not start";
        CloseHandle(ready);
    }
    UninstallerRun run(copy.exe, "/W\"" + install + "\"");
    run.ContinueAndConfirm();
    HWND progress = WaitForProgress(run.Proc());
    ASSERT_NE(nullptr, progress) << "no progress window";

    bool named = false;
    auto checkOver = [&] {
        const std::string status = StatusLine(progress);
        named = named || status == kCheckStatus;
        return (!status.empty() && status != kCheckStatus) || !IsWindowVisible(progress);
    };
    std::vector<std::string> unanswered;
    const int probes = ProbeUntil(run.Proc(), progress, checkOver, unanswered);
    EXPECT_EQ(std::vector<std::string>(), unanswered) << probes << " probes";
    EXPECT_TRUE(named) << "the status line never named the check";

    EXPECT_EQ("Lumivell Deluxe has been successfully removed.", run.FinalMessage());
    EXPECT_EQ(0u, run.Finish());
    EXPECT_FALSE(DirExists(install));
}

// The product's settings key with 30,000 subkeys: the registry step alone
// then takes many seconds, and the window must answer through all of it.
TEST(RunWindowsKeys, ProgressWindowAnswersThroughoutAKeyWalkOf30000Subkeys)
{
    ScratchDir scratch("runkeys");
    const std::string install = scratch / "Lumi", company = UniqueName("LvCo"), name = UniqueName("LvProd");
    UninstallerCopy copy = InstallUninstaller(scratch / "app", name, "1.0", company);
    WriteTree(install, 2, 5);
    const std::string settings = SettingsKey(company, name, "1.0");
    struct KeysGone
    {
        std::string company;
        ~KeysGone() { DeleteRegTree(HKEY_LOCAL_MACHINE, "SOFTWARE\\" + company); }
    } cleanUp{company};
    HKEY parent = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, settings.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                             nullptr, &parent, nullptr));
    for (int i = 0; i < 30000; ++i) {
        char subkey[32];
        wsprintfA(subkey, "Preset%05d", i);
        HKEY child = nullptr;
        LONG result = RegCreateKeyExA(parent, subkey, 0, nullptr, 0, KEY_WRITE, nullptr, &child, nullptr);
        ASSERT_EQ(ERROR_SUCCESS, result) << subkey;
        RegCloseKey(child);
    }
    RegCloseKey(parent);

    UninstallerRun run(copy.exe, "/W\"" + install + "\"");
    run.ContinueAndConfirm();
    HWND progress = WaitForProgress(run.Proc());
    ASSERT_NE(nullptr, progress) << "no progress window";
    // From the window's showing to the final message: every step.
    auto runOver = [&] {
        for (HWND shown : FindDialogs(run.Proc().Pid(), true))
            if (shown != progress)
                return true;
        return !IsWindowVisible(progress);
    };
    int duringKeyWalk = 0;
    // The system's question whether the session may end, asked once in the
    // middle of the key walk: refused while the step makes its changes.
    int asked = 0;
    DWORD_PTR mayEnd = 7;
    std::vector<std::string> unanswered;
    const int probes = ProbeUntil(run.Proc(), progress, runOver, unanswered, [&] {
        const bool inKeyWalk = StatusLine(progress) == "Updating Registry";
        duringKeyWalk += inKeyWalk;
        if (inKeyWalk && !asked)
            asked = SendMessageTimeoutA(progress, WM_QUERYENDSESSION, 0, 0, SMTO_ABORTIFHUNG, 2 * kHungAfterMs,
                                        &mayEnd) ? 1 : -1;
    });
    EXPECT_EQ(std::vector<std::string>(), unanswered) << probes << " probes";
    EXPECT_GE(duringKeyWalk, 2) << "the key walk was hardly watched: " << probes << " probes in all";
    EXPECT_EQ(1, asked) << "the question went unanswered";
    EXPECT_EQ(0u, mayEnd) << "the session may not end in the middle of a step";
    // Once the changes are over, it may.
    mayEnd = 7;
    EXPECT_TRUE(SendMessageTimeoutA(progress, WM_QUERYENDSESSION, 0, 0, SMTO_ABORTIFHUNG, 2 * kHungAfterMs, &mayEnd));
    EXPECT_EQ(1u, mayEnd);

    EXPECT_EQ("Lumivell Deluxe has been successfully removed.", run.FinalMessage());
    EXPECT_EQ(0u, run.Finish());
    EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, settings));
}

// The bar, read from outside over a whole run: it starts at its low end,
// only ever moves forward, and is full when the run ends. It lies below the two lines, which keep their ids.
TEST_F(RunWindows, ProgressBarMovesOnlyForwardAndEndsFull)
{
    WriteTree(install, 50, 100);
    UninstallerRun run(copy.exe, "/W\"" + install + "\"");
    HWND progress = StartFirstPass(run);
    ASSERT_NE(nullptr, progress);
    HWND bar = GetDlgItem(progress, IDC_PROGRESS_BAR);
    ASSERT_NE(nullptr, bar);
    char className[64] = "";
    GetClassNameA(bar, className, sizeof className);
    EXPECT_STREQ(PROGRESS_CLASSA, className);
    RECT item, barRect;
    GetWindowRect(GetDlgItem(progress, IDC_ITEM), &item);
    GetWindowRect(bar, &barRect);
    EXPECT_GE(barRect.top, item.bottom) << "the bar lies below the item line";

    auto read = [&](UINT message, WPARAM wParam) {
        DWORD_PTR value = 0xCCCCCCCC;
        EXPECT_TRUE(SendMessageTimeoutA(bar, message, wParam, 0, SMTO_ABORTIFHUNG, kHungAfterMs, &value))
            << "message " << message;
        return static_cast<int>(value);
    };
    const int low = read(PBM_GETRANGE, TRUE), high = read(PBM_GETRANGE, FALSE);
    ASSERT_EQ(0, low);
    ASSERT_GT(high, low);

    auto finalMessageShown = [&] {
        for (HWND shown : FindDialogs(run.Proc().Pid(), true))
            if (shown != progress)
                return true;
        return false;
    };
    std::vector<int> positions;
    std::vector<std::string> unanswered;
    ProbeUntil(run.Proc(), progress, finalMessageShown, unanswered, [&] {
        const int position = read(PBM_GETPOS, 0);
        if (positions.empty() || positions.back() != position)
            positions.push_back(position);
    });
    EXPECT_EQ(std::vector<std::string>(), unanswered);
    std::string seen;
    for (int position : positions)
        seen += " " + std::to_string(position);
    // The control keeps every position within its range whatever it is sent:
    // a step's share is checked in the process (ProgressBarTest).
    for (size_t i = 1; i < positions.size(); ++i)
        EXPECT_LT(positions[i - 1], positions[i]) << "went back:" << seen;
    // How many points of a pass a probe sees depends on the machine's speed:
    // the bar's way through a pass is checked in the process (ProgressBarTest).
    EXPECT_EQ(high, read(PBM_GETPOS, 0)) << "when the run ended; before:" << seen;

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
        SendMessageTimeoutA(target, WM_CLOSE, 0, 0, SMTO_ABORTIFHUNG, kHungAfterMs, &ignored);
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
    EXPECT_EQ("", Unanswered(progress));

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
    WriteTree(install, 1000, 3, false);
    const std::string lastDir = install + "\\" + LastEntry(install);
    const std::string held = lastDir + "\\" + LastEntry(lastDir);
    WriteTextFile(install + "\\RVREG.INI", "");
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
    HWND progress = WaitForDialog(run.Proc().Pid(), kProgressCaption);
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
