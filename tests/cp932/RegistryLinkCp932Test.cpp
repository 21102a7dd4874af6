// Registry links under the ANSI code page 932, with names whose second byte
// is a backslash.
#include <gtest/gtest.h>

#include "PlanSupport.h"
#include "RegistrySupport.h"
#include "UninstallerUi.h"
#include "Win32Test.h"

#include <algorithm>
#include <string>

using namespace lvtest;

namespace {

// A link named 表 inside the settings key of a product named 表 leads to
// another program's key: the link goes and is logged by its name, the
// product's keys go, and what the link leads to stays whole.
TEST(Cp932, RegistryLinkWithATrailByteBackslash)
{
    ASSERT_EQ(932u, GetACP());
    const std::string hyou = Narrow(L"\x8868");     // 表: 0x95 0x5C
    ScratchDir scratch("cp932lnk");
    const std::string name = UniqueName("Lv") + hyou, company = UniqueName("LvCo") + hyou;
    UninstallerCopy copy = InstallUninstaller(scratch / "setup", name, "1.0", company);
    const std::string other = "SOFTWARE\\" + UniqueName("Other") + hyou;
    const std::string settings = SettingsKey(company, name, "1.0"), link = settings + "\\" + hyou;
    struct CleanUp
    {
        std::string company, other;
        ~CleanUp()
        {
            DeleteRegTree(HKEY_LOCAL_MACHINE, "SOFTWARE\\" + company);
            DeleteRegTree(HKEY_LOCAL_MACHINE, other);
        }
    } cleanUp{company, other};
    SetRegString(HKEY_LOCAL_MACHINE, other + "\\" + hyou + "\\" + hyou, "Kept", hyou);
    SetRegString(HKEY_LOCAL_MACHINE, settings + "\\Options", "Zoom", "100");
    MakeRegLink(HKEY_LOCAL_MACHINE, link, HKEY_LOCAL_MACHINE, other);
    const std::string before = DumpRegTree(HKEY_LOCAL_MACHINE, other);

    const std::string tree = scratch / "Lumi", log = LogPath("cp932lnk");
    MakeDirs(tree);
    Process process(copy.exe, "/Q /W\"" + tree + "\" /LOG=\"" + log + "\"");
    ASSERT_TRUE(process.Wait(60000));
    EXPECT_EQ(0u, process.ExitCode());
    EXPECT_FALSE(RegKeyItselfExists(HKEY_LOCAL_MACHINE, link));
    EXPECT_FALSE(RegKeyItselfExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\" + company));
    EXPECT_EQ("", FirstDifference(before, DumpRegTree(HKEY_LOCAL_MACHINE, other)));
    const Lines done = Changes(log, false);
    EXPECT_NE(done.end(),
              std::find(done.begin(), done.end(), Utf8("Removed registry link HKEY_LOCAL_MACHINE\\" + link)))
        << ReadTextFile(log);
    DeleteFileA(log.c_str());
}

// The company's key 表, a link to another company's key that holds a key
// of the product's name: never followed, under the double-byte code page
// too. The link and what it leads to stay; the log names the link.
TEST(Cp932, RegistryLinkAtTheCompanysKeyIsNotFollowed)
{
    ASSERT_EQ(932u, GetACP());
    const std::string hyou = Narrow(L"\x8868");     // 表: 0x95 0x5C
    ScratchDir scratch("cp932col");
    const std::string name = UniqueName("Lv") + hyou, company = UniqueName("LvCo") + hyou;
    const std::string other = "SOFTWARE\\" + UniqueName("Other") + hyou;
    UninstallerCopy copy = InstallUninstaller(scratch / "setup", name, "1.0", company);
    struct CleanUp
    {
        std::string company, other, entry;
        ~CleanUp()
        {
            DeleteRegTree(HKEY_LOCAL_MACHINE, "SOFTWARE\\" + company);
            DeleteRegTree(HKEY_LOCAL_MACHINE, other);
            DeleteRegTree(HKEY_LOCAL_MACHINE, entry);
        }
    } cleanUp{company, other, UninstallKey(name, "1.0")};
    SetRegString(HKEY_LOCAL_MACHINE, other + "\\" + name + "\\1.0\\" + hyou, "Kept", hyou);
    MakeRegLink(HKEY_LOCAL_MACHINE, "SOFTWARE\\" + company, HKEY_LOCAL_MACHINE, other);
    SetRegString(HKEY_LOCAL_MACHINE, UninstallKey(name, "1.0"), "DisplayName", "Lumivell Deluxe");
    const std::string before = DumpRegTree(HKEY_LOCAL_MACHINE, other);

    const std::string log = LogPath("cp932col");
    EXPECT_EQ(0u, QuietRun(copy.exe, "/N /W" + Quoted(scratch / "Lumi") + " /LOG=" + Quoted(log)));
    EXPECT_TRUE(RegKeyItselfExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\" + company)) << "the link stays";
    EXPECT_EQ("", FirstDifference(before, DumpRegTree(HKEY_LOCAL_MACHINE, other)));
    EXPECT_FALSE(RegKeyItselfExists(HKEY_LOCAL_MACHINE, UninstallKey(name, "1.0")));
    const std::string text = ReadTextFile(log);
    EXPECT_NE(std::string::npos,
              text.find(Utf8("Registry link HKEY_LOCAL_MACHINE\\SOFTWARE\\" + company + " on the way to ")))
        << text;
    DeleteFileA(log.c_str());
}

} // namespace
