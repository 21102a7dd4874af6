#include <gtest/gtest.h>

#include "UninstallerUi.h"

using namespace lvtest;

namespace {

const char* const kNoDirectory = "No directory specified.";
const char* const kBadSettings = "RVREG.INI does not contain correct registry information.";

// Whether a message box shows an icon. Icon handles cannot be compared
// across processes, but a box without one holds none in its icon control
// (see IconCheckMeansSomething).
bool ShowsIcon(const DialogInfo& box)
{
    for (const DialogInfo::Control& c : box.controls) {
        // The static type is a number in the low style bits, not a flag, so it is masked and
        // compared; testing the SS_ICON bits alone would also match other types.
        if (c.className != "Static" || (c.style & SS_TYPEMASK) != SS_ICON || !c.visible)
            continue;
        DWORD_PTR icon = 0;
        // Sent with a time limit, so that a hung program cannot block the tests. After a timeout
        // icon stays 0 and the box counts as one without an icon.
        SendMessageTimeoutA(GetDlgItem(box.hwnd, c.id), STM_GETICON, 0, 0, SMTO_ABORTIFHUNG, 5000, &icon);
        if (icon)
            return true;
    }
    return false;
}

// A message box as the program shows a refused start: OK only, the
// exclamation icon, the application title.
void ExpectStartMessage(const DialogInfo& box, const std::string& text, const std::string& row)
{
    EXPECT_EQ(kAppTitle, box.caption) << row;
    EXPECT_EQ(text, box.MessageText()) << row;
    EXPECT_TRUE(box.Has(IDOK)) << row;
    EXPECT_FALSE(box.Has(IDCANCEL)) << row;
    // 1000 is the Continue button, which only the confirmation dialog has among the windows tested
    // here.
    EXPECT_FALSE(box.Has(1000)) << row << ": the confirmation dialog must not be shown";
    EXPECT_TRUE(ShowsIcon(box)) << row << ": an OK box gets the exclamation icon";
}

// The focus of the dialog's thread once it has one: a dialog found as soon
// as it shows may not have taken the focus yet on a loaded machine.
HWND GetFocusOf(HWND dialog)
{
    // GetFocus() sees only the calling thread's own input state, so the focus in another process
    // has to be read through the thread that owns the dialog.
    const DWORD thread = GetWindowThreadProcessId(dialog, nullptr);
    GUITHREADINFO gui = {};
    // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 it
    // gives 32 ms.
    for (DWORD start = GetTickCount(); GetTickCount() - start < 20000; Sleep(20)) {
        // Cleared on each round, so that after 20 seconds without a focus the result is null.
        // GetDlgCtrlID then gives 0, and the caller's comparison fails instead of hanging.
        gui = {};
        gui.cbSize = sizeof gui;
        if (GetGUIThreadInfo(thread, &gui) && gui.hwndFocus)
            break;
    }
    return gui.hwndFocus;
}

// Runs on a thread of its own because MessageBoxA returns only after the box is answered, and the
// test has to inspect and answer it meanwhile. The box type travels in the thread's pointer
// argument.
DWORD WINAPI ShowProbe(LPVOID type)
{
    MessageBoxA(nullptr, "text", "probe", static_cast<UINT>(reinterpret_cast<UINT_PTR>(type)));
    return 0;
}

// Shows one box without an icon and one with it, and expects ShowsIcon to tell them apart. Without
// the first, a check that always said yes would go unnoticed in the tests below.
TEST(MessageBoxes, IconCheckMeansSomething)
{
    for (UINT type : {MB_OK, MB_OK | MB_ICONEXCLAMATION}) {
        HANDLE thread = CreateThread(nullptr, 0, ShowProbe, reinterpret_cast<LPVOID>(UINT_PTR(type)), 0, nullptr);
        HWND box = WaitForDialog(GetCurrentProcessId(), "probe");
        ASSERT_NE(nullptr, box) << "type " << type;
        EXPECT_EQ(type != MB_OK, ShowsIcon(ReadDialog(box))) << "type " << type;
        PressButton(box, IDOK);
        // Bounded, so a box that does not close cannot hang the test program.
        WaitForSingleObject(thread, 10000);
        CloseHandle(thread);
    }
}

// The install directory and the program's copy lie side by side in one scratch area. The order of
// the members matters: scratch must be declared before install, whose initial value is built from
// it.
class Startup : public ::testing::Test
{
protected:
    Startup() : install(scratch / "Lumi") { MakeDirs(install); }
    UninstallerCopy Copy(const std::string& company = "Lumivell Test")
    {
        return InstallUninstaller(scratch / "setup", "Lumivell Deluxe", "1.0", company);
    }
    ScratchDir scratch{"start"};
    std::string install;
};

TEST_F(Startup, MissingOrEmptyDirectorySwitchGives125)
{
    UninstallerCopy copy = Copy();
    // Each row has to count as naming no directory: the switch is absent, has no value, is in
    // lower case, is followed only by other switches, or does not start its argument with the
    // slash. The one added below has a path of 300 characters, more than MAX_PATH.
    const char* rows[] = {"", "/W", "/W=", "/w c:\\x", "/W /N", "/N /D", "x/WC:\\A",
                          "\"/WC:\\A\""};
    std::string tooLong = "/W" + std::string(300, 'a');
    std::vector<std::string> all(std::begin(rows), std::end(rows));
    all.push_back(tooLong);
    for (const std::string& args : all) {
        // Cut to 40 characters to keep the messages for the overlong argument readable.
        std::string row = "args \"" + args.substr(0, 40) + "\"";
        UninstallerRun run(copy.exe, args);
        DialogInfo box = run.Next();
        ExpectStartMessage(box, kNoDirectory, row);
        run.Answer(box, IDOK);
        EXPECT_TRUE(run.EndsQuietly()) << row;
    }
}

TEST_F(Startup, IncorrectSettingsGive107)
{
    struct Row
    {
        const char* name;
        const char* ini;        // null: no RVREG.INI at all
    } rows[] = {
        {"no settings file", nullptr},
        {"no section", "[Other]\r\nName=N\r\nVersion=1\r\nCompany=C\r\n"},
        {"empty Company", "[Registry]\r\nName=N\r\nVersion=1\r\nCompany=\r\n"},
        {"no Name", "[Registry]\r\nVersion=1\r\nCompany=C\r\n"},
        {"no Version", "[Registry]\r\nName=N\r\nCompany=C\r\n"},
        {"Company with a backslash", "[Registry]\r\nName=N\r\nVersion=1\r\nCompany=A\\B\r\n"},
        {"Name with a backslash", "[Registry]\r\nName=..\\..\\X\r\nVersion=1\r\nCompany=C\r\n"},
        {"Version with a backslash", "[Registry]\r\nName=N\r\nVersion=1\\\r\nCompany=C\r\n"},
        // Keys Windows keeps directly below HKEY_LOCAL_MACHINE\SOFTWARE, in any letter case.
        {"Company=Classes", "[Registry]\r\nName=CLSID\r\nVersion=1\r\nCompany=Classes\r\n"},
        {"Company=clients", "[Registry]\r\nName=N\r\nVersion=1\r\nCompany=clients\r\n"},
        {"Company=Microsoft", "[Registry]\r\nName=Windows\r\nVersion=CurrentVersion\r\nCompany=Microsoft\r\n"},
        {"Company=ODBC", "[Registry]\r\nName=N\r\nVersion=1\r\nCompany=ODBC\r\n"},
        {"Company=POLICIES", "[Registry]\r\nName=N\r\nVersion=1\r\nCompany=POLICIES\r\n"},
        {"Company=RegisteredApplications", "[Registry]\r\nName=N\r\nVersion=1\r\nCompany=RegisteredApplications\r\n"},
        {"Company=Wow6432Node", "[Registry]\r\nName=N\r\nVersion=1\r\nCompany=Wow6432Node\r\n"},
    };
    UninstallerCopy copy = Copy();
    std::string ini = scratch / "setup\\RVREG.INI";
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        DeleteFileA(ini.c_str());
        if (r.ini)
            WriteTextFile(ini, r.ini);
        UninstallerRun run(copy.exe, "/W\"" + install + "\"");
        DialogInfo box = run.Next();
        ExpectStartMessage(box, kBadSettings, r.name);
        run.Answer(box, IDOK);
        EXPECT_TRUE(run.EndsQuietly()) << r.name;
        EXPECT_EQ(1610u, run.Proc().ExitCode()) << r.name;
    }
}

TEST_F(Startup, ConfirmationDialogShowsItsTexts)
{
    UninstallerCopy copy = Copy();
    // Other switches stand before and after /W, to show that it is found between them.
    UninstallerRun run(copy.exe, "/N /W\"" + install + "\" /D");
    DialogInfo dialog = run.Next();
    EXPECT_EQ("&Continue", dialog.Text(1000));
    EXPECT_EQ("Cancel", dialog.Text(IDCANCEL));
    // Takes each static control in dialog order, so the comparison also fails for an additional,
    // missing or reordered text.
    std::vector<std::string> statics;
    for (const DialogInfo::Control& c : dialog.controls)
        if (c.className == "Static")
            statics.push_back(c.text);
    std::vector<std::string> expected = {
        "This program uninstalls Lumivell Deluxe from your computer.",
        "Click Continue to remove Lumivell Deluxe.",
        "The entire Lumivell Deluxe program including any saved projects will be removed from your hard disk.",
    };
    EXPECT_EQ(expected, statics);
    const DialogInfo::Control* continueButton = dialog.Find(1000);
    ASSERT_NE(nullptr, continueButton);
    // The button type is a number in the low four style bits, so the rest is masked off before
    // comparing.
    EXPECT_EQ(BS_DEFPUSHBUTTON, continueButton->style & 0x0F);
    DWORD style = GetWindowLongA(dialog.hwnd, GWL_STYLE);
    const DWORD wanted = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    EXPECT_EQ(wanted, style & wanted);
    EXPECT_EQ(0u, style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX)) << "no minimise or maximise box";
    EXPECT_EQ(1000, GetDlgCtrlID(GetFocusOf(dialog.hwnd))) << "Continue starts with the focus";

    // F1 opens nothing: no help file is named.
    PressKey(dialog.hwnd, VK_F1);
    // Something that must not appear cannot be waited for, so a help window gets one second to
    // show before the dialogs are counted.
    Sleep(1000);
    std::vector<HWND> shown = FindDialogs(run.Proc().Pid(), true);
    EXPECT_EQ(1u, shown.size());
    EXPECT_TRUE(IsWindowVisible(dialog.hwnd));
    run.Answer(dialog, IDCANCEL);
    EXPECT_TRUE(run.EndsQuietly());
}

TEST_F(Startup, CancelEscapeAndCloseBoxEndWithoutMessage)
{
    UninstallerCopy copy = Copy();
    WriteTextFile(install + "\\A.TXT", "keep");
    enum How { kCancel, kEscape, kCloseBox };
    // Each way of leaving gets a new process, because any of them ends the run.
    for (How how : {kCancel, kEscape, kCloseBox}) {
        const char* row = how == kCancel ? "Cancel" : how == kEscape ? "Escape" : "close box";
        UninstallerRun run(copy.exe, "/W\"" + install + "\"");
        DialogInfo dialog = run.Next();
        ASSERT_TRUE(dialog.Has(1000)) << row;
        if (how == kCancel)
            PressButton(dialog.hwnd, IDCANCEL);
        else if (how == kEscape)
            PressKey(dialog.hwnd, VK_ESCAPE);
        else
            PressCloseBox(dialog.hwnd);
        EXPECT_TRUE(run.EndsQuietly()) << row;
        EXPECT_TRUE(FileExists(install + "\\A.TXT")) << row << ": nothing may be removed";
    }
}

TEST_F(Startup, ContinueThenNoEndsWithoutMessage)
{
    UninstallerCopy copy = Copy();
    WriteTextFile(install + "\\A.TXT", "keep");
    UninstallerRun run(copy.exe, "/W\"" + install + "\"");
    DialogInfo dialog = run.Next();
    PressKey(dialog.hwnd, VK_RETURN);       // Enter acts as Continue
    EXPECT_TRUE(WaitGone(dialog.hwnd));
    DialogInfo question = run.Next();
    EXPECT_EQ("Are you sure you want to remove Lumivell Deluxe?", question.MessageText());
    // A box with only Yes and No cannot be dismissed with Escape, so the user has to choose; the
    // focus check below shows that Enter alone removes nothing.
    EXPECT_TRUE(question.Has(IDYES) && question.Has(IDNO));
    EXPECT_FALSE(question.Has(IDCANCEL));
    EXPECT_TRUE(ShowsIcon(question));
    EXPECT_EQ(IDNO, GetDlgCtrlID(GetFocusOf(question.hwnd))) << "No is the default";
    EXPECT_FALSE(IsWindowVisible(dialog.hwnd)) << "the confirmation dialog is hidden while asking";
    run.Answer(question, IDNO);
    EXPECT_TRUE(run.EndsQuietly());
    EXPECT_TRUE(FileExists(install + "\\A.TXT"));
}

TEST_F(Startup, ContinueThenYesRunsWithProgressAndReports)
{
    UninstallerCopy copy = Copy();
    UninstallerRun run(copy.exe, "/N /W\"" + install + "\"");
    run.ContinueAndConfirm();
    // The whole removal happens before this window appears, so it gets up to two minutes.
    DialogInfo final = run.Next(kAppTitle, 120000);
    EXPECT_EQ("Lumivell Deluxe has been successfully removed.", final.MessageText());
    // The progress window is hidden, not destroyed, while the report is up.
    bool progressExists = false;
    // Hidden windows are included in this search, and it has to run before the report is answered,
    // because the process then ends and takes its windows along.
    for (HWND hwnd : FindDialogs(run.Proc().Pid(), false)) {
        if (WindowText(hwnd) == kProgressCaption) {
            progressExists = true;
            EXPECT_FALSE(IsWindowVisible(hwnd));
            DialogInfo progress = ReadDialog(hwnd);
            EXPECT_TRUE(progress.Has(1003) && progress.Has(1004));
        }
    }
    // The checks in the loop run only for a window with the progress caption, so without this one
    // a missing window would pass.
    EXPECT_TRUE(progressExists);
    run.Answer(final, IDOK);
    EXPECT_TRUE(run.EndsQuietly());
}

} // namespace
