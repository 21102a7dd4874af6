#include <gtest/gtest.h>

#include "CompleteInstallation.h"
#include "ProgmanSupport.h"
#include "RegistrySupport.h"
#include "SharedSupport.h"
#include "UninstallerUi.h"
#include "registry/DocTypes.h"
#include "resource.h"

using namespace lvtest;

namespace {

// A complete installation (tree, registrations, shared DLL references,
// program groups) beside things that are not the product's; one run of the
// real program from Continue to message 109; the product is gone, the rest
// is as it was.
TEST(ProgmanE2E, CompleteInstallationIsRemovedAndNothingElse)
{
    // scripts/test-win64.sh runs this in a 64-bit prefix: the program is then a 32-bit process there.
    BOOL wow64 = FALSE;
    IsWow64Process(GetCurrentProcess(), &wow64);
    char expected[8] = "";
    GetEnvironmentVariableA("LV_EXPECT_WOW64", expected, sizeof expected);
    ASSERT_EQ(expected[0] == '1', wow64 != FALSE) << "LV_EXPECT_WOW64=" << expected;

    CompleteInstallation installation("pme2e");
    {
        UninstallerRun run(installation.copy.exe, installation.DirSwitch());
        ASSERT_TRUE(run.Proc().Started());
        run.ContinueAndConfirm();
        DialogInfo question = run.Next("Delete File?");
        EXPECT_EQ(installation.lastDll, question.Text(IDC_FILENAME));
        run.Answer(question, IDOK);
        EXPECT_EQ("Lumivell Deluxe has been successfully removed.", run.FinalMessage());
        EXPECT_EQ(0u, run.Finish());
    }
    installation.ExpectRemoved(true);
}

// Wine's own desktop as the Program Manager (X11 driver, under Xvfb; run by
// scripts/test-desktop-dde.sh): it lists its Start-menu folders as groups but
// cannot list a group's items, so nothing is deleted there, the log names
// the group as not checked, and the run still ends with message 109. Its extra acknowledgement after data is dropped.
TEST(ProgmanE2E, AgainstWineDesktopAnswerer)
{
    char flag[8] = "";
    GetEnvironmentVariableA("LV_DESKTOP_DDE", flag, sizeof flag);
    if (flag[0] != '1')
        GTEST_SKIP() << "needs Wine's desktop under X11: scripts/test-desktop-dde.sh";
    ScratchDir scratch("pmdesk");
    const std::string install = scratch / "Lumivell Deluxe";
    MakeDirs(install);
    WriteTextFile(install + "\\LUMI.EXE", "program");
    const std::string name = UniqueName("LvProd"), company = UniqueName("LvCo");
    UninstallerCopy copy = InstallUninstaller(scratch / "app", name, "5.0", company);
    struct CleanUp
    {
        std::string company, group;
        ~CleanUp()
        {
            DeleteRegTree(HKEY_LOCAL_MACHINE, "SOFTWARE\\" + company);
            RemoveTree(group);
        }
    } cleanUp{company, ""};

    char programs[MAX_PATH] = "";
    DWORD size = sizeof programs;
    ASSERT_EQ(ERROR_SUCCESS, RegGetValueA(HKEY_CURRENT_USER,
                                          "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders",
                                          "Programs", RRF_RT_REG_SZ, nullptr, programs, &size));
    cleanUp.group = std::string(programs) + "\\Lumivell Deluxe";
    MakeDirs(cleanUp.group);
    WriteTextFile(cleanUp.group + "\\Lumivell Deluxe.lnk", "stand-in shortcut");

    const std::string log = scratch / "run.log";
    {
        UninstallerRun run(copy.exe, "/W\"" + install + "\" /LOG\"" + log + "\"");
        ASSERT_TRUE(run.Proc().Started());
        run.ContinueAndConfirm();
        EXPECT_EQ("Lumivell Deluxe has been successfully removed.", run.FinalMessage());
        EXPECT_EQ(0u, run.Finish());
    }
    EXPECT_FALSE(DirExists(install));
    EXPECT_TRUE(FileExists(cleanUp.group + "\\Lumivell Deluxe.lnk")) << "no item could be read, none deleted";

    std::string text = ReadTextFile(log);
    auto has = [&](const std::string& what) { return text.find(what) != std::string::npos; };
    EXPECT_FALSE(has("DDE initiate PROGMAN: server 00000000")) << text;
    EXPECT_FALSE(has("DDE started")) << "the desktop answered the first initiate\n" << text;
    EXPECT_TRUE(has("DDE request GROUPS: data of ")) << text;
    EXPECT_TRUE(has("DDE request Lumivell Deluxe: acknowledgement 0000")) << text;
    EXPECT_TRUE(has("Program group Lumivell Deluxe: not checked, the Program Manager did not list its contents"))
        << text;
    EXPECT_TRUE(has("DDE dropped a stale acknowledgement 8000")) << text;
    EXPECT_TRUE(has("DDE execute [ExitProgman(1)]: acknowledgement 8000")) << text;
    EXPECT_FALSE(has(": no reply")) << text;
}

} // namespace
