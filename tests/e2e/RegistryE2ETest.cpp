#include <gtest/gtest.h>

#include "RegistrySupport.h"
#include "SharedSupport.h"
#include "UninstallerUi.h"
#include "Win32Test.h"
#include "registry/DocTypes.h"
#include "resource.h"

using namespace lvtest;

namespace {

// The whole program over a seeded registry: Continue, Yes, the success
// message; the product's keys are gone, its neighbours' keys are not.
TEST(RegistryE2E, RealRunRemovesTheProductsKeysOnly)
{
    FixedKeysLock lock;
    ScratchDir scratch("rge2e");
    const std::string installDir = scratch / "Lumivell";
    MakeDirs(installDir);
    const std::string name = UniqueName("LvProd"), company = UniqueName("LvCo");
    UninstallerCopy copy = InstallUninstaller(scratch / "app", name, "4.0", company);

    RemoveFixedKeys();
    for (const DocTypeEntry* row = g_docTypes; row->progId; ++row)
        SeedDocType(*row, row->progId);
    SeedDocType(g_docTypes[7], "CertificateFile");  // .cer taken over by another program
    SeedDocType(g_docTypes[1], "lvxcardtype");
    const std::string settings = SettingsKey(company, name, "4.0");
    const std::string sibling = SettingsKey(company, "Lumivell Web", "2.0");
    SetRegString(HKEY_LOCAL_MACHINE, settings + "\\Options", "Zoom", "100");
    SetRegString(HKEY_LOCAL_MACHINE, sibling, "Path", "C:\\LVW");
    SetRegString(HKEY_LOCAL_MACHINE, kAppPathsKey, "", "C:\\LVX\\lvx.exe");
    const std::string entry = UninstallKey(name, "4.0");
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

    {
        UninstallerRun run(copy.exe, "/W\"" + installDir + "\" /N");
        ASSERT_TRUE(run.Proc().Started());
        run.ContinueAndConfirm();
        EXPECT_EQ("Lumivell Deluxe has been successfully removed.", run.FinalMessage());
        EXPECT_EQ(0u, run.Finish());
        EndProgmanChildrenOf(run.Proc().Pid());
    }

    for (const DocTypeEntry* row = g_docTypes; row->progId; ++row) {
        EXPECT_FALSE(RegKeyExists(HKEY_CLASSES_ROOT, ClsidKey(*row))) << "row " << row->progId;
        EXPECT_FALSE(RegKeyExists(HKEY_CLASSES_ROOT, row->progId)) << "row " << row->progId;
        bool foreign = row == &g_docTypes[7];
        EXPECT_EQ(foreign, RegKeyExists(HKEY_CLASSES_ROOT, row->extension))
            << "row " << row->progId << ": " << row->extension;
    }
    EXPECT_TRUE(RegKeyExists(HKEY_CLASSES_ROOT, ".cer\\ShellNew"));
    EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\" + company + "\\" + name));
    EXPECT_TRUE(RegValueExists(HKEY_LOCAL_MACHINE, sibling, "Path")) << "sibling product";
    EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, kAppPathsKey));
    EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, entry));
    EXPECT_TRUE(DirExists(installDir)) << "/N leaves the tree";
}

} // namespace
