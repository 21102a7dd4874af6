/*
 * Seeds the registry with a product's keys and some that must survive, runs a copy of the
 * uninstaller as a separate process, and checks which keys are left. One test drives the dialogs,
 * the other runs quietly and reads the exit code and the log. Both take the lock first, because
 * file type and App Paths keys carry no name unique to a test, and both remove their keys in a
 * destructor, so a failed ASSERT still cleans up.
 */
#include <gtest/gtest.h>

#include "RegistrySupport.h"
#include "SharedSupport.h"
#include "TestProduct.h"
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
    TestProduct product("rge2e", "4.0", "Lumivell");
    const std::string &installDir = product.install, &name = product.name, &company = product.company;
    const UninstallerCopy& copy = product.copy;

    RemoveFixedKeys();
    for (const DocTypeEntry* row = g_docTypes; row->progId; ++row)
        SeedDocType(*row, row->progId);
    SeedDocType(g_docTypes[7], "CertificateFile");  // .cer taken over by another program
    // Row 1's extension is seeded again with this spelling of its owner. Unlike row 7 it still
    // counts as the product's: the loop after the run expects its extension key to be gone.
    SeedDocType(g_docTypes[1], "lvxcardtype");
    const std::string settings = SettingsKey(company, name, "4.0");
    // Shares the company's key with the product, so the run may not remove that key along with the
    // product's own.
    const std::string sibling = SettingsKey(company, "Lumivell Web", "2.0");
    SetRegString(HKEY_LOCAL_MACHINE, settings + "\\Options", "Zoom", "100");
    SetRegString(HKEY_LOCAL_MACHINE, sibling, "Path", "C:\\LVW");
    SetRegString(HKEY_LOCAL_MACHINE, kAppPathsKey, "", "C:\\LVX\\lvx.exe");
    const std::string entry = UninstallKey(name, "4.0");
    SetRegString(HKEY_LOCAL_MACHINE, entry, "DisplayName", "Lumivell Deluxe");
    // Declared after the lock and the product, so it is destroyed before them and the keys go
    // while the lock is still held.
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
        // True for row 7 alone, so one comparison serves both outcomes: there the extension key
        // must still exist, and for the other rows, say row 0, it must be gone. The CLSID and
        // ProgID keys go in either case.
        bool foreign = row == &g_docTypes[7];
        EXPECT_EQ(foreign, RegKeyExists(HKEY_CLASSES_ROOT, row->extension))
            << "row " << row->progId << ": " << row->extension;
    }
    EXPECT_TRUE(RegKeyExists(HKEY_CLASSES_ROOT, ".cer\\ShellNew"));
    // Asks for the key of the product's name, without a version, so a parent left behind empty
    // fails too.
    EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\" + company + "\\" + name));
    EXPECT_TRUE(RegValueExists(HKEY_LOCAL_MACHINE, sibling, "Path")) << "sibling product";
    EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, kAppPathsKey));
    EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, entry));
    EXPECT_TRUE(DirExists(installDir)) << "/N leaves the tree";
}

} // namespace

namespace {

// A key of the product's settings that cannot be removed makes the run end
// with 110 and 1603, and the log names the call, the key and the error; a
// subkey named outside the code page goes like any other.
TEST(RegistryE2E, KeyThatStaysEnds110AndANameOutsideTheCodePageGoes)
{
    FixedKeysLock lock;
    const struct
    {
        const char* row;
        // Sets each expectation below: false means exit code 0, neither log line and no settings
        // key; true means 1603, both lines and the settings key still there.
        bool locked;
    } cases[] = {
        {"subkey named outside the code page", false},
        {"subkey that cannot be opened", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        TestProduct product("rgstay", "4.0", "Lumivell");
        const std::string &installDir = product.install, &name = product.name, &company = product.company;
        const UninstallerCopy& copy = product.copy;
        ScratchDir& scratch = product.scratch;
        const std::string settings = SettingsKey(company, name, "4.0");
        SetRegString(HKEY_LOCAL_MACHINE, settings, "Path", installDir);
        // Widens char by char, which is right only while the settings path is plain ASCII.
        std::wstring wideSettings(settings.begin(), settings.end());
        HKEY created = nullptr;
        // One call creates the missing parent as well, so the key with the wide name has a child
        // and the removal must descend through that name to delete it.
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, (wideSettings + L"\\\u4E2D\u6587\\Inner").c_str(),
                                                 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &created, nullptr))
            << c.row;
        // A deleted key lingers until its last handle is closed, so the test may not keep one open
        // during the run.
        RegCloseKey(created);
        const std::string locked = settings + "\\Locked";
        struct CleanUp
        {
            std::string company, locked;
            ~CleanUp()
            {
                // Access has to come back first, or the delete below would be refused at this key
                // as well.
                AllowAllAccess(HKEY_LOCAL_MACHINE, locked);
                DeleteRegTree(HKEY_LOCAL_MACHINE, "SOFTWARE\\" + company);
            }
        } cleanUp{company, locked};
        if (c.locked) {
            CreateRegKey(HKEY_LOCAL_MACHINE, locked);
            // Skipping returns from the whole test. The locked case is the last row, so the other
            // one has been checked by then, and cleanUp already exists to undo the key.
            if (!DenyAllAccess(HKEY_LOCAL_MACHINE, locked))
                GTEST_SKIP() << "the registry here does not honour an empty access list on a key";
        }

        const std::string log = scratch / "run.log";
        Process run(copy.exe, "/Q /N /W\"" + installDir + "\" /LOG=\"" + log + "\"");
        ASSERT_TRUE(run.Wait(60000)) << c.row;
        EndProgmanChildrenOf(run.Pid());
        const std::string text = ReadTextFile(log);
        auto has = [&](const std::string& what) { return text.find(what) != std::string::npos; };
        EXPECT_EQ(c.locked ? 1603u : 0u, run.ExitCode()) << c.row;
        EXPECT_EQ(c.locked, has("Message (not shown, quiet run): Lumivell Deluxe could not be completely removed."))
            << c.row << "\n" << text;
        // Error 5 is ERROR_ACCESS_DENIED, the answer to opening a key whose access list grants
        // nobody anything.
        EXPECT_EQ(c.locked, has("RegOpenKeyExW failed for HKEY_LOCAL_MACHINE\\" + locked + ": error 5"))
            << c.row << "\n" << text;
        // Gone with every subkey, the one named outside the code page too; or
        // kept with the key that cannot go.
        EXPECT_EQ(c.locked, RegKeyExists(HKEY_LOCAL_MACHINE, settings)) << c.row;
    }
}

} // namespace
