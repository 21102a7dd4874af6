#include <gtest/gtest.h>

#include "Win32Test.h"
#include "files/RunningPrograms.h"
#include "removal/EntryCount.h"
#include "util/WidePath.h"

#include <string>
#include <vector>

namespace {

using lvtest::ScratchDir;

// The running-program check lists the tree before the first pass: the bar
// takes its count from that listing, so it must count what the pass's own
// count would (hidden entries in, system entries and what lies below them out).
TEST(TreeCount, TheCheckCountsAsTheProgressCount)
{
    ScratchDir scratch("count");
    const std::string tree = scratch / "Lumi";
    lvtest::MakeDirs(tree + "\\FONTS\\SERIF");
    lvtest::MakeDirs(tree + "\\SYS\\INNER");
    lvtest::MakeDirs(tree + "\\EMPTY");
    for (const char* file : {"RVREG.INI", "LUMI.EXE", "FONTS\\A.FNT", "FONTS\\SERIF\\B.FNT", "SYS\\C.DAT",
                             "SYS\\INNER\\D.DAT", "HIDDEN.DAT", "SYSTEM.DAT"})
        lvtest::WriteTextFile(tree + "\\" + file, "x");
    ASSERT_TRUE(SetFileAttributesA((tree + "\\HIDDEN.DAT").c_str(), FILE_ATTRIBUTE_HIDDEN));
    ASSERT_TRUE(SetFileAttributesA((tree + "\\SYSTEM.DAT").c_str(), FILE_ATTRIBUTE_SYSTEM));
    ASSERT_TRUE(SetFileAttributesA((tree + "\\SYS").c_str(), FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DIRECTORY));

    CInstallTree installation;
    ASSERT_TRUE(installation.Resolve(tree.c_str()));
    std::vector<CRunningFile> found;
    int unread = 0;
    CTreeCount checked;
    FindRunningFiles(installation, found, unread, &checked);
    EXPECT_TRUE(found.empty());
    ASSERT_TRUE(checked.complete);

    CEntryCount counted(installation.Path());
    while (!counted.Finished())
        Sleep(10);
    ASSERT_TRUE(counted.Done());
    EXPECT_EQ(counted.Entries(), checked.entries);
    EXPECT_EQ(counted.Directories(), checked.directories);
    // FONTS, SERIF and EMPTY; five files, three directories and the dots of four.
    EXPECT_EQ(3, checked.directories);
    EXPECT_EQ(5 + 3 + 8, checked.entries);

    CEntryCount given(checked.entries, checked.directories);
    EXPECT_TRUE(given.Finished());
    EXPECT_EQ(checked.entries, given.Entries());
}

} // namespace
