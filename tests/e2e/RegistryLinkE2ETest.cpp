/*
 * Puts registry links where the uninstaller expects the product's own keys, runs a preview and
 * then a real removal, and compares the two logs with each other and the registry with a dump
 * taken beforehand. Links at or below the product's keys must be removed as links, while a link
 * above them, at the company's key, must stay and block the way. In both cases the other program's
 * tree has to come out unchanged. The preview must come first, as it needs the keys that the run
 * removes.
 */
#include <gtest/gtest.h>

#include "PlanSupport.h"
#include "RegistrySupport.h"
#include "SharedSupport.h"
#include "TestProduct.h"
#include "UninstallerUi.h"
#include "Win32Test.h"
#include "registry/DocTypes.h"

#include <algorithm>
#include <string>

using namespace lvtest;

namespace {

// One link and the key it leads to. Both lie under the same root, so a single handle serves to
// create, dump and delete them.
struct Link
{
    HKEY root;
    std::string path;       // the product's key, made a link
    std::string target;     // another program's key, with values and subkeys
    // Spells the link as the log does, for matching whole log lines. A root other than
    // HKEY_CLASSES_ROOT is shown as HKEY_LOCAL_MACHINE, so a row with a third root would need its
    // own case.
    std::string Shown() const
    {
        return std::string(root == HKEY_CLASSES_ROOT ? "HKEY_CLASSES_ROOT\\" : "HKEY_LOCAL_MACHINE\\") + path;
    }
};

// Registry links among the product's keys (one inside the settings key, and
// the uninstall entry, the App Paths entry and a ProgID key themselves) lead
// to another program's keys: the preview plans each link's removal as a
// link, the run removes exactly that, and the keys they lead to stay whole.
TEST(RegistryLinkE2E, LinksGoAndWhatTheyLeadToStays)
{
    FixedKeysLock lock;
    TestProduct product("rglink", "4.0", "Lumivell");
    const std::string &installDir = product.install, &name = product.name, &company = product.company;
    const UninstallerCopy& copy = product.copy;
    const std::string otherCompany = UniqueName("OtherCo"), otherName = UniqueName("OtherProd");
    const std::string settings = SettingsKey(company, name, "4.0");
    RemoveFixedKeys();
    const Link links[] = {
        {HKEY_LOCAL_MACHINE, settings + "\\Shared", SettingsKey(otherCompany, otherName, "1.0")},
        {HKEY_LOCAL_MACHINE, UninstallKey(name, "4.0"), UninstallKey(otherName, "1.0")},
        {HKEY_LOCAL_MACHINE, kAppPathsKey,
         "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\" + otherName + ".exe"},
        {HKEY_CLASSES_ROOT, g_docTypes[0].progId, otherName + ".Document"},
    };
    struct CleanUp
    {
        // Borrowed, not copied: the array is declared before cleanUp and so outlives it.
        const Link* links;
        std::string company, otherCompany;
        ~CleanUp()
        {
            // The pointer carries no length, so the 4 has to match the number of rows in links.
            for (const Link* link = links; link != links + 4; ++link) {
                DeleteRegTree(link->root, link->path);
                DeleteRegTree(link->root, link->target);
            }
            RemoveFixedKeys();
            DeleteRegTree(HKEY_LOCAL_MACHINE, "SOFTWARE\\" + company);
            DeleteRegTree(HKEY_LOCAL_MACHINE, "SOFTWARE\\" + otherCompany);
        }
    } cleanUp{links, company, otherCompany};
    // An ordinary subkey next to the Shared link, so the settings key holds both kinds and must
    // lose both before it can go itself.
    SetRegString(HKEY_LOCAL_MACHINE, settings + "\\Options", "Zoom", "100");
    std::string before;
    for (const Link& link : links) {
        // A default value, a nested key with a value and an empty key give each target something
        // to lose at several depths, so even a partial deletion shows in the dump.
        SetRegString(link.root, link.target, "", "another program's");
        SetRegString(link.root, link.target + "\\Options\\Deep", "Kept", "yes");
        CreateRegKey(link.root, link.target + "\\Other");
        MakeRegLink(link.root, link.path, link.root, link.target);
        before += DumpRegTree(link.root, link.target);
    }
    // Joins the dumps in the same order as the loop that built before, so the two texts can be
    // compared directly.
    auto targets = [&] {
        std::string text;
        for (const Link& link : links)
            text += DumpRegTree(link.root, link.target);
        return text;
    };
    const std::string plan = LogPath("lnkplan"), run = LogPath("lnkrun");
    // Ends at /LOG= so that each call appends its own quoted path; the preview and the run need
    // separate logs to be compared.
    const std::string args = "/N /W\"" + installDir + "\" /LOG=";

    EXPECT_EQ(0u, QuietRun(copy.exe, "/PREVIEW " + args + Quoted(plan)));
    // Opening a link normally leads on to its target, which exists throughout, so the question has
    // to be put to the link key itself.
    for (const Link& link : links)
        EXPECT_TRUE(RegKeyItselfExists(link.root, link.path)) << link.Shown() << ": the preview changes nothing";
    EXPECT_TRUE(RegKeyExists(HKEY_LOCAL_MACHINE, settings + "\\Options"));
    EXPECT_EQ(0u, QuietRun(copy.exe, args + Quoted(run)));

    // Both logs are reduced to lists of changes in one form, so a change planned but not made, or
    // made but not planned, fails the comparison.
    const Lines planned = Changes(plan, true), done = Changes(run, false);
    EXPECT_EQ(done, planned) << "the plan is the run";
    for (const Link& link : links) {
        EXPECT_FALSE(RegKeyItselfExists(link.root, link.path)) << link.Shown();
        EXPECT_NE(done.end(), std::find(done.begin(), done.end(), "Removed registry link " + link.Shown()))
            << link.Shown() << "\n" << ReadTextFile(run);
        // The dump would miss a key removed and put back, so the log may not name a target either.
        // Link paths do not contain otherName, so a match means the target itself.
        for (const std::string& line : done)
            EXPECT_EQ(std::string::npos, line.find(link.target)) << line;
    }
    EXPECT_FALSE(RegKeyItselfExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\" + company)) << "the rest goes as ever";
    EXPECT_EQ("", FirstDifference(before, targets())) << "what a link leads to stays whole";
    // The checks in this test are EXPECTs, which do not return, so the logs are deleted after a
    // failed check too.
    DeleteFileA(plan.c_str());
    DeleteFileA(run.c_str());
}

// The company's key is a link to another company's key, which holds a key
// of the product's name and version: the run never follows it. The link and
// everything it leads to stay, the log names the link, and the rest of the
// product (its uninstall entry) goes as ever.
TEST(RegistryLinkE2E, LinkAtTheCompanysKeyIsNotFollowed)
{
    TestProduct product("rgcolnk", "4.0", "Lumivell");
    const std::string &installDir = product.install, &name = product.name, &company = product.company;
    const std::string otherCompany = UniqueName("OtherCo");
    const UninstallerCopy& copy = product.copy;
    struct CleanUp
    {
        std::string company, otherCompany, entry;
        ~CleanUp()
        {
            DeleteRegTree(HKEY_LOCAL_MACHINE, "SOFTWARE\\" + company);
            DeleteRegTree(HKEY_LOCAL_MACHINE, "SOFTWARE\\" + otherCompany);
            DeleteRegTree(HKEY_LOCAL_MACHINE, entry);
        }
    } cleanUp{company, otherCompany, UninstallKey(name, "4.0")};
    // Same product name and version as the one being removed: if the run followed the company
    // link, it would find a matching settings key here and delete it.
    SetRegString(HKEY_LOCAL_MACHINE, SettingsKey(otherCompany, name, "4.0") + "\\Options", "Zoom", "100");
    SetRegString(HKEY_LOCAL_MACHINE, SettingsKey(otherCompany, "Other", "1.0"), "Path", "C:\\OTHER");
    MakeRegLink(HKEY_LOCAL_MACHINE, "SOFTWARE\\" + company, HKEY_LOCAL_MACHINE, "SOFTWARE\\" + otherCompany);
    // A plain key outside the link, which gives the run something it must still remove.
    SetRegString(HKEY_LOCAL_MACHINE, UninstallKey(name, "4.0"), "DisplayName", "Lumivell Deluxe");
    // Dumped through the other company's own path rather than through the link, so the comparison
    // does not depend on the link still being there.
    const std::string before = DumpRegTree(HKEY_LOCAL_MACHINE, "SOFTWARE\\" + otherCompany);
    const std::string plan = LogPath("colnkplan"), run = LogPath("colnkrun");
    const std::string args = "/N /W\"" + installDir + "\" /LOG=";

    EXPECT_EQ(0u, QuietRun(copy.exe, "/PREVIEW " + args + Quoted(plan)));
    // Exit code 0: leaving the link alone does not count as a failed removal.
    EXPECT_EQ(0u, QuietRun(copy.exe, args + Quoted(run)));

    EXPECT_EQ(Changes(run, false), Changes(plan, true)) << "the plan is the run";
    EXPECT_TRUE(RegKeyItselfExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\" + company)) << "the link stays";
    EXPECT_EQ("", FirstDifference(before, DumpRegTree(HKEY_LOCAL_MACHINE, "SOFTWARE\\" + otherCompany)));
    EXPECT_FALSE(RegKeyItselfExists(HKEY_LOCAL_MACHINE, UninstallKey(name, "4.0")));
    const std::string text = ReadTextFile(run);
    EXPECT_NE(std::string::npos, text.find("Registry link HKEY_LOCAL_MACHINE\\SOFTWARE\\" + company +
                                           " on the way to HKEY_LOCAL_MACHINE\\" + SettingsKey(company, name, "4.0") +
                                           ": not followed, nothing below it is removed"))
        << text;
    // The settings path runs through the company's name, so a change line containing it would mean
    // that the run touched the link or something below it. The uninstall entry is built from the
    // product's name and version alone.
    for (const std::string& line : Changes(run, false))
        EXPECT_EQ(std::string::npos, line.find(company)) << line;
    DeleteFileA(plan.c_str());
    DeleteFileA(run.c_str());
}

} // namespace
