#include <gtest/gtest.h>

#include "FilesSupport.h"
#include "RegistrySupport.h"
#include "SharedSupport.h"
#include "resource.h"

using namespace lvtest;

namespace {

const char kTitle[] = "Remove Lumivell Deluxe";

// Waits for the run's dialog of that caption, reads it, presses button.
DialogInfo Answer(Process& run, const char* caption, int button)
{
    HWND hwnd = WaitForDialog(run.Pid(), caption, 30000, run.Handle());
    EXPECT_TRUE(hwnd) << "no dialog \"" << caption << "\"";
    if (!hwnd)
        return DialogInfo();
    DialogInfo dialog = ReadDialog(hwnd);
    PressButton(hwnd, button);
    EXPECT_TRUE(WaitGone(hwnd)) << caption;
    return dialog;
}

// The real program over a tree with a link to the same path on drive D:,
// and the companion file the final pass removes swapped for another such
// link while the run waits at "Delete File?": drive D: stays as it was.
TEST(OtherDriveE2E, LinksToTheSamePathOnDriveD)
{
    if (GetFileAttributesA("D:\\") == INVALID_FILE_ATTRIBUTES)
        GTEST_SKIP() << "no drive D: here";
    ScratchDir scratch("ode2e");
    const std::string installDir = scratch / "Lumi";
    const std::string other = "D:" + installDir.substr(2);
    struct OtherCleanup
    {
        std::string path;
        ~OtherCleanup() { RemoveTree(path); }
    } otherCleanup{"D:" + scratch.Path().substr(2)};
    MakeDirs(installDir + "\\SUB");
    MakeDirs(other + "\\SUB");
    for (const char* file : {"\\RVRUN.EXE", "\\SUB\\X.DAT"})
        WriteTextFile(other + file, "on D:");
    WriteTextFile(installDir + "\\RVRUN.EXE", "ours");
    WriteTextFile(installDir + "\\SUB\\A.TXT", "ours");
    if (!MakeUnixLink(installDir + "\\SUB\\X.DAT", other + "\\SUB\\X.DAT"))
        GTEST_SKIP() << "no link can be made here";

    const std::string name = UniqueName("LvOther");
    UninstallerCopy copy = InstallUninstaller(scratch / "app", name, "1.0", UniqueName("LvCo"));
    UninstallEntry uninstallEntry(name, "1.0");
    // A last reference, so that the run asks, and waits.
    const std::string dll = SystemDir() + "\\MFCANS32.DLL";
    SharedFileGuard keepDll(dll);
    WriteTextFile(dll, "shared library stand-in");
    RegValue one;
    one.present = true;
    one.type = REG_DWORD;
    one.data = CountBytes(1);
    WriteRegValue(HKEY_LOCAL_MACHINE, kSharedDllsPath, dll, one);

    Process run(copy.exe, "/W\"" + installDir + "\"");
    ASSERT_TRUE(run.Started());
    Answer(run, kTitle, IDC_CONTINUE);
    Answer(run, kTitle, IDYES);
    HWND question = WaitForDialog(run.Pid(), "Delete File?", 30000, run.Handle());
    ASSERT_TRUE(question);
    EXPECT_FALSE(FileExists(installDir + "\\SUB\\A.TXT")) << "the first pass is done";
    ASSERT_TRUE(DeleteFileA((installDir + "\\RVRUN.EXE").c_str()));
    ASSERT_TRUE(MakeUnixLink(installDir + "\\RVRUN.EXE", other + "\\RVRUN.EXE"));
    PressButton(question, IDCANCEL);
    // Windows removes the links as themselves; Wine opens them as their
    // targets, so they stay, and the directory that holds them.
    for (;;) {
        HWND box = WaitForDialog(run.Pid(), kTitle, 30000, run.Handle());
        if (!box)
            break;
        PressButton(box, IDOK);
        WaitGone(box);
    }
    EXPECT_TRUE(run.Wait(20000));
    EndProgmanChildrenOf(run.Pid());
    for (const char* file : {"\\RVRUN.EXE", "\\SUB\\X.DAT"}) {
        EXPECT_EQ("on D:", ReadTextFile(other + file)) << file;
    }
    RemoveDirectoryLink(installDir + "\\RVRUN.EXE");
    RemoveDirectoryLink(installDir + "\\SUB\\X.DAT");
}

} // namespace
