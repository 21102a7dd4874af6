#include <gtest/gtest.h>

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
    FixedKeysLock lock;
    // scripts/test-win64.sh runs this in a 64-bit prefix: the program is then a 32-bit process there.
    BOOL wow64 = FALSE;
    IsWow64Process(GetCurrentProcess(), &wow64);
    char expected[8] = "";
    GetEnvironmentVariableA("LV_EXPECT_WOW64", expected, sizeof expected);
    ASSERT_EQ(expected[0] == '1', wow64 != FALSE) << "LV_EXPECT_WOW64=" << expected;
    ScratchDir scratch("pme2e");
    const std::string install = scratch / "Lumivell Deluxe";
    for (const char* file : {"RVREG.INI", "RVRUN.EXE", "LUMI.EXE", "FONTS\\SERIF.FNT", "TEMPLATES\\CARD.LVT"}) {
        std::string path = install + "\\" + file;
        MakeDirs(path.substr(0, path.rfind('\\')));
        WriteTextFile(path, file);
    }
    const std::string neighbour = scratch / "Neighbour\\KEEP.TXT";
    MakeDirs(scratch / "Neighbour");
    WriteTextFile(neighbour, "not the product's");
    const std::string name = UniqueName("LvProd"), company = UniqueName("LvCo");
    UninstallerCopy copy = InstallUninstaller(scratch / "app", name, "5.0", company);

    RemoveFixedKeys();
    for (const DocTypeEntry* row = g_docTypes; row->progId; ++row)
        SeedDocType(*row, row->progId);
    const std::string settings = SettingsKey(company, name, "5.0");
    const std::string sibling = SettingsKey(company, "Lumivell Web", "2.0");
    SetRegString(HKEY_LOCAL_MACHINE, settings, "Path", install);
    SetRegString(HKEY_LOCAL_MACHINE, sibling, "Path", "C:\\LVW");
    SetRegString(HKEY_LOCAL_MACHINE, kAppPathsKey, "", install + "\\LUMI.EXE");
    const std::string entry = UninstallKey(name, "5.0");
    SetRegString(HKEY_LOCAL_MACHINE, entry, "DisplayName", "Lumivell Deluxe");
    struct CleanUp
    {
        std::string company, entry;
        ~CleanUp()
        {
            RemoveFixedKeys();
            DeleteRegTree(HKEY_LOCAL_MACHINE, "SOFTWARE\\" + company);
            DeleteRegTree(HKEY_LOCAL_MACHINE, entry);
        }
    } cleanUp{company, entry};

    // One DLL keeps other users, the other loses its last reference.
    const std::string keptDll = SystemDir() + "\\MFCANS32.DLL";
    const std::string lastDll = SystemDir() + "\\MFCUIA32.DLL";
    SharedFileGuard keepFirst(keptDll), keepSecond(lastDll);
    const struct
    {
        const std::string& path;
        DWORD count;
    } dlls[] = {{keptDll, 3}, {lastDll, 1}};
    for (const auto& dll : dlls) {
        WriteTextFile(dll.path, "shared library stand-in");
        RegValue count;
        count.present = true;
        count.type = REG_DWORD;
        count.data = CountBytes(dll.count);
        WriteRegValue(HKEY_LOCAL_MACHINE, kSharedDllsPath, dll.path, count);
    }

    const std::string dir = ShortPath(install);
    const std::string notepad = PmItem("Notepad", "C:\\WINDOWS\\NOTEPAD.EXE");
    const std::string viewer = PmItem("Card Viewer", "C:\\OTHER\\VIEWER.EXE");
    const std::string clock = PmItem("Clock", "C:\\WINDOWS\\CLOCK.EXE");
    PmServer progman({
        {"Accessories", {notepad}},
        {"Lumivell Deluxe", {PmItem("Lumivell Deluxe", dir + "\\LUMI.EXE"), PmItem("Run", dir + "\\RVRUN.EXE")}},
        {"Lumivell Extras", {PmItem("Tutorial", dir + "\\LUMI.EXE /tutorial"), viewer}},
        {"Startup", {PmItem("Lumivell Quick Start", dir + "\\RVRUN.EXE"), clock}},
    });

    {
        UninstallerRun run(copy.exe, "/W\"" + install + "\"");
        ASSERT_TRUE(run.Proc().Started());
        run.ContinueAndConfirm();
        DialogInfo question = run.Next("Delete File?");
        EXPECT_EQ(lastDll, question.Text(IDC_FILENAME));
        run.Answer(question, IDOK);
        EXPECT_EQ("Lumivell Deluxe has been successfully removed.", run.FinalMessage());
        EXPECT_EQ(0u, run.Finish());
    }

    // Files: the whole tree is gone, its neighbour stays.
    EXPECT_FALSE(DirExists(install));
    EXPECT_EQ("not the product's", ReadTextFile(neighbour));
    // Registry.
    for (const DocTypeEntry* row = g_docTypes; row->progId; ++row) {
        EXPECT_FALSE(RegKeyExists(HKEY_CLASSES_ROOT, ClsidKey(*row))) << "row " << row->progId;
        EXPECT_FALSE(RegKeyExists(HKEY_CLASSES_ROOT, row->progId)) << "row " << row->progId;
        EXPECT_FALSE(RegKeyExists(HKEY_CLASSES_ROOT, row->extension)) << "row " << row->extension;
    }
    EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, settings));
    EXPECT_TRUE(RegValueExists(HKEY_LOCAL_MACHINE, sibling, "Path")) << "sibling product";
    EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, kAppPathsKey));
    EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, entry));
    // Shared DLLs: one reference less; the last reference takes the file.
    EXPECT_TRUE(FileExists(keptDll));
    EXPECT_EQ(CountBytes(2), ReadRegValue(HKEY_LOCAL_MACHINE, kSharedDllsPath, keptDll).data);
    EXPECT_FALSE(FileExists(lastDll));
    EXPECT_FALSE(ReadRegValue(HKEY_LOCAL_MACHINE, kSharedDllsPath, lastDll).present);
    // Program groups: the all-ours group gone, ours alone out of the others.
    std::vector<PmGroup> groups = progman.State();
    ASSERT_EQ(3u, groups.size());
    EXPECT_EQ("Accessories", groups[0].name);
    EXPECT_EQ(std::vector<std::string>{notepad}, groups[0].items);
    EXPECT_EQ("Lumivell Extras", groups[1].name);
    EXPECT_EQ(std::vector<std::string>{viewer}, groups[1].items);
    EXPECT_EQ("Startup", groups[2].name);
    EXPECT_EQ(std::vector<std::string>{clock}, groups[2].items);
    // The test server held every conversation: its log shows them all.
    EXPECT_EQ(9u, progman.Log("INITIATE PROGMAN|PROGMAN").size());
    EXPECT_EQ(9u, progman.Log("EXECUTE [ExitProgman(1)]").size());
}

// Wine's own desktop as the Program Manager (X11 driver, under Xvfb; run by
// scripts/test-desktop-dde.sh): it lists its Start-menu folders as groups but
// cannot list a group's items, so nothing is deleted there, and the run
// still ends with message 109. Its extra acknowledgement after data is dropped.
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
    EXPECT_FALSE(has("DDE WinExec")) << "the desktop answered the first initiate\n" << text;
    EXPECT_TRUE(has("DDE request GROUPS: data of ")) << text;
    EXPECT_TRUE(has("DDE request Lumivell Deluxe: acknowledgement 0000")) << text;
    EXPECT_TRUE(has("DDE dropped a stale acknowledgement 8000")) << text;
    EXPECT_TRUE(has("DDE execute [ExitProgman(1)]: acknowledgement 8000")) << text;
    EXPECT_FALSE(has(": no reply")) << text;
}

} // namespace
