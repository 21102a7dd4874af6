#include <gtest/gtest.h>

#include "SharedSupport.h"
#include "resource.h"


using namespace lvtest;

namespace {

const char kTitle[] = "Remove Lumivell Deluxe";

// The next visible dialog of the run with that caption, read; fails the test on time-out.
DialogInfo Next(Process& run, const char* caption)
{
    HWND hwnd = WaitForDialog(run.Pid(), caption, 30000, run.Handle());
    EXPECT_TRUE(hwnd) << "no dialog \"" << caption << "\"";
    return hwnd ? ReadDialog(hwnd) : DialogInfo();
}

void Press(const DialogInfo& dialog, int button)
{
    if (!dialog.hwnd)
        return;
    PressButton(dialog.hwnd, button);
    EXPECT_TRUE(WaitGone(dialog.hwnd)) << dialog.caption;
}

// The whole program, /N keeping the tree: the first shared file is in use
// when Delete is chosen (message 122), the second goes, the run succeeds.
TEST(SharedE2E, DeleteFileAnsweredThroughTheRealProgram)
{
    ScratchDir scratch("she2e");
    const std::string installDir = scratch / "Lumi";
    MakeDirs(installDir);
    UninstallerCopy copy = InstallUninstaller(scratch / "app", UniqueName("LvProd"), "1.0", UniqueName("LvCo"));

    const std::string first = SystemDir() + "\\MFCANS32.DLL";
    const std::string second = SystemDir() + "\\MFCUIA32.DLL";
    SharedFileGuard keepFirst(first), keepSecond(second);
    for (const std::string& path : { first, second }) {
        WriteTextFile(path, "shared library stand-in");
        RegValue one;
        one.present = true;
        one.type = REG_DWORD;
        one.data = CountBytes(1);
        WriteRegValue(HKEY_LOCAL_MACHINE, kSharedDllsPath, path, one);
    }
    HANDLE held = CreateFileA(first.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, held);

    Process run(copy.exe, "/W\"" + installDir + "\" /N");
    ASSERT_TRUE(run.Started());
    DialogInfo confirm = Next(run, kTitle);
    ASSERT_TRUE(confirm.Has(IDC_CONTINUE));
    Press(confirm, IDC_CONTINUE);
    DialogInfo sure = Next(run, kTitle);
    EXPECT_EQ("Are you sure you want to remove Lumivell Deluxe?", sure.MessageText());
    Press(sure, IDYES);

    DialogInfo question = Next(run, "Delete File?");
    EXPECT_EQ(first, question.Text(IDC_FILENAME));
    EXPECT_EQ(IDCANCEL, question.focusId) << "Do Not Delete has the focus";
    // The progress window names the step and the file while the question is open.
    HWND progress = WaitForDialog(run.Pid(), "Removing Lumivell Deluxe", 5000, run.Handle());
    ASSERT_TRUE(progress);
    DialogInfo lines = ReadDialog(progress);
    EXPECT_EQ("Updating Shared Files", lines.Text(IDC_STATUS));
    EXPECT_EQ("MFCANS32.DLL", lines.Text(IDC_ITEM));
    Press(question, IDOK);

    DialogInfo inUse = Next(run, kTitle);
    EXPECT_EQ("Could not remove the file\n" + first +
                  ".\n\nSome Lumivell files may still be in use. Try restarting Windows and running the "
                  "Lumivell uninstall program again.",
              inUse.MessageText());
    Press(inUse, IDOK);

    question = Next(run, "Delete File?");
    EXPECT_EQ(second, question.Text(IDC_FILENAME));
    Press(question, IDOK);

    DialogInfo final = Next(run, kTitle);
    EXPECT_EQ("Lumivell Deluxe has been successfully removed.", final.MessageText());
    Press(final, IDOK);
    EXPECT_TRUE(run.Wait(20000));
    CloseHandle(held);

    EndProgmanChildrenOf(run.Pid());

    EXPECT_TRUE(FileExists(first)) << "the file in use stays";
    EXPECT_TRUE(ReadRegValue(HKEY_LOCAL_MACHINE, kSharedDllsPath, first).present)
        << "and keeps the count that says it is in use";
    EXPECT_FALSE(FileExists(second));
    EXPECT_FALSE(ReadRegValue(HKEY_LOCAL_MACHINE, kSharedDllsPath, second).present);
    EXPECT_TRUE(DirExists(installDir)) << "/N leaves the tree";
}

} // namespace
