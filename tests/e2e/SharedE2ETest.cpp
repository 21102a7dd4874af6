/*
 * Runs the uninstaller as a separate process over system DLLs that have a reference count under
 * kSharedDllsPath, then checks the files, the counts and, for the quiet run, the log. The
 * interactive test answers the dialogs in the order they open: Next waits for one and reads it,
 * the test checks it, and Press answers it and waits until it is gone. The quiet test waits for
 * the process to end instead. Both build their guards before they write the counts, and look at
 * files and counts only after the program has ended.
 */
#include <gtest/gtest.h>

#include "CompleteInstallation.h"
#include "RegistrySupport.h"
#include "SharedSupport.h"
#include "TestProduct.h"
#include "resource.h"


using namespace lvtest;

namespace {

// Four dialogs of the interactive run share this caption, so they are told apart only by their
// order and their text.
const char kTitle[] = "Remove Lumivell Deluxe";

// The next visible dialog of the run with that caption, read; fails the test on time-out.
DialogInfo Next(Process& run, const char* caption)
{
    HWND hwnd = WaitForDialog(run.Pid(), caption, 30000, run.Handle());
    // A time-out is a non-fatal failure, since gtest's ASSERT macros cannot be used in a function
    // that returns a value. The caller then gets an empty DialogInfo and goes on.
    EXPECT_TRUE(hwnd) << "no dialog \"" << caption << "\"";
    return hwnd ? ReadDialog(hwnd) : DialogInfo();
}

void Press(const DialogInfo& dialog, int button)
{
    if (!dialog.hwnd)
        return;
    PressButton(dialog.hwnd, button);
    // Without this wait the next search for the same caption could find the box that is just
    // closing.
    EXPECT_TRUE(WaitGone(dialog.hwnd)) << dialog.caption;
}

// The whole program, /N keeping the tree: the first shared file is in use
// when Delete is chosen (message 122), the second goes, the run succeeds.
TEST(SharedE2E, DeleteFileAnsweredThroughTheRealProgram)
{
    TestProduct product("she2e");
    const std::string &installDir = product.install, &name = product.name;
    const UninstallerCopy& copy = product.copy;
    // The product's references are given back while its uninstall entry is there.
    UninstallEntry uninstallEntry(name, "1.0");

    const std::string first = SystemDir() + "\\MFCANS32.DLL";
    const std::string second = SystemDir() + "\\MFCUIA32.DLL";
    SharedFileGuard keepFirst(first), keepSecond(second);
    for (const std::string& path : { first, second }) {
        WriteTextFile(path, "shared library stand-in");
        RegValue one;
        one.present = true;
        one.type = REG_DWORD;
        // A count of 1 makes the product's reference the last one, which is what brings up the
        // Delete File question.
        one.data = CountBytes(1);
        WriteRegValue(HKEY_LOCAL_MACHINE, kSharedDllsPath, path, one);
    }
    // The handle shares reading and writing but not deleting, so the program's attempt to delete
    // the first file fails for as long as it is open. It is closed only after the run has ended.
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
    // Closing the failure message does not end the run: the question about the second file
    // follows.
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

namespace {

// A 32-bit installer on 64-bit Windows may have counted a shared file under
// its real location, C:\Windows\SysWOW64 (scripts/test-win64.sh runs this
// in a 64-bit prefix): that count is found, lowered once, and logged by
// that name; the system directory's name gets no value.
TEST(SharedE2E, CountUnderTheSysWow64Name)
{
    char expected[8] = "";
    GetEnvironmentVariableA("LV_EXPECT_WOW64", expected, sizeof expected);
    char wow64[MAX_PATH] = "";
    // The call returns 0 on 32-bit Windows, and a length of MAX_PATH or more if the buffer is too
    // small.
    UINT length = GetSystemWow64DirectoryA(wow64, MAX_PATH);
    const bool is64 = length > 0 && length < MAX_PATH;
    // The environment and the system must agree, so a 64-bit run that is not recognised fails here
    // and is not skipped below.
    ASSERT_EQ(expected[0] == '1', is64) << "LV_EXPECT_WOW64=" << expected;
    if (!is64)
        GTEST_SKIP() << "needs 64-bit Windows: scripts/test-win64.sh";

    CompleteInstallation installation("shwow");
    const std::string kept = std::string(wow64) + "\\MFCANS32.DLL";
    const std::string last = std::string(wow64) + "\\MFCUIA32.DLL";
    SharedFileGuard keptGuard(kept), lastGuard(last);
    const struct
    {
        const std::string& systemName;
        const std::string& realName;
        DWORD count;
    } dlls[] = {{installation.keptDll, kept, 3}, {installation.lastDll, last, 1}};
    for (const auto& dll : dlls) {
        WriteRegValue(HKEY_LOCAL_MACHINE, kSharedDllsPath, dll.systemName, RegValue());
        RegValue count;
        count.present = true;
        count.type = REG_DWORD;
        count.data = CountBytes(dll.count);
        WriteRegValue(HKEY_LOCAL_MACHINE, kSharedDllsPath, dll.realName, count);
    }

    // The log lies beside the installation directory, not in it, so the removal does not take it
    // along.
    const std::string log = installation.install + ".log";
    Process run(installation.copy.exe, "/Q " + installation.DirSwitch() + " /LOG=\"" + log + "\"");
    ASSERT_TRUE(run.Wait(120000));
    EXPECT_EQ(0u, run.ExitCode());

    // Two names reach one file here, so a program that handled both would lower 3 to 1; one step
    // gives 2.
    EXPECT_EQ(CountBytes(2), ReadRegValue(HKEY_LOCAL_MACHINE, kSharedDllsPath, kept).data);
    EXPECT_EQ(CountBytes(1), ReadRegValue(HKEY_LOCAL_MACHINE, kSharedDllsPath, last).data)
        << "a quiet run keeps the last reference";
    EXPECT_TRUE(FileExists(last));
    for (const auto& dll : dlls)
        EXPECT_FALSE(ReadRegValue(HKEY_LOCAL_MACHINE, kSharedDllsPath, dll.systemName).present) << dll.systemName;
    const std::string text = ReadTextFile(log);
    EXPECT_NE(std::string::npos, text.find("shared file " + kept + ": count 3 -> 2")) << text;
    EXPECT_NE(std::string::npos, text.find("shared file " + last + ": count 1, last reference")) << text;
    DeleteFileA(log.c_str());
}

} // namespace
