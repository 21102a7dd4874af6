#include <gtest/gtest.h>

#include "FilesSupport.h"
#include "Win32Test.h"
#include "util/InstallTree.h"
#include "util/WidePath.h"

#include <string>

namespace {

struct TreeCase
{
    const char* path;
    const wchar_t* tree;        // null: names no tree
};

// With the current directory C:\Apps\Old, that of D: its root, E: no drive.
// Letter case is the platform's (the current directory's own), so compared
// without it.
const TreeCase kTreeCases[] = {
    {"C:\\Lumi\\Bin\\..\\.\\Data", L"C:\\Lumi\\Data"},
    {"C:\\Lumi\\", L"C:\\Lumi"},
    {"C:\\\\Lumi\\\\\\Data\\", L"C:\\Lumi\\Data"},
    {"C:\\Lumi\\..\\..\\x", L"C:\\x"},
    {"C:\\", L"C:\\"},
    {"C:\\..", L"C:\\"},
    {"C:", L"C:\\Apps\\Old"},
    {"C:..", L"C:\\Apps"},
    {"C:lumi", L"C:\\Apps\\Old\\lumi"},
    {"c:lumi", L"c:\\apps\\old\\lumi"},
    {"c:..\\..\\..\\x", L"c:\\x"},
    {"lumi\\data", L"C:\\Apps\\Old\\lumi\\data"},
    {"\\lumi", L"C:\\lumi"},
    {"d:Lumi", L"d:\\Lumi"},
    {"E:lumi", L"E:\\lumi"},
    {"\\\\server\\share\\dir\\..\\..\\x", L"\\\\server\\share\\x"},
    {"\\\\server\\share\\", L"\\\\server\\share"},
    // The forward slash is a separator too.
    {"C:/", L"C:\\"},
    {"C:\\Lumi/..", L"C:\\"},
    {"C:\\Lumi\\./..", L"C:\\"},
    {"D:\\/", L"D:\\"},
    {"C:/Lumi", L"C:\\Lumi"},
    {"C:\\a/b\\..\\c", L"C:\\a\\c"},
    {"\\\\Srv\\Sh\\..\\..", L"\\\\Srv\\Sh"},
    // Device forms become the drive or share they name.
    {"\\\\?\\C:\\Lumi", L"C:\\Lumi"},
    {"\\\\?\\C:\\", L"C:\\"},
    {"\\\\?\\UNC\\server\\share\\x", L"\\\\server\\share\\x"},
    {"\\\\.\\C:\\Lumi\\..", L"C:\\"},
    // No directory on a drive or share.
    {"", nullptr},
    {"\\\\server", nullptr},
    {"\\\\\\share\\x", nullptr},
    {"\\\\?\\Volume{00000000-0000-0000-0000-000000000000}\\x", nullptr},
    {"\\\\.\\PIPE\\x", nullptr},
};

// C:\Apps\Old made (if missing) and current for the test; put back after.
class WorkedTableDirectory
{
public:
    WorkedTableDirectory() : m_created(!lvtest::DirExists("C:\\Apps\\Old")), m_current((lvtest::MakeDirs("C:\\Apps\\Old"), "C:\\Apps\\Old")) {}
    ~WorkedTableDirectory()
    {
        if (m_created) {
            RemoveDirectoryA("C:\\Apps\\Old");
            RemoveDirectoryA("C:\\Apps");
        }
    }
    bool Set() const { return m_current.Set(); }

private:
    bool m_created;
    lvtest::CurrentDirectory m_current;
};

TEST(InstallTree, ResolvedByThePlatformsRules)
{
    WorkedTableDirectory current;
    ASSERT_TRUE(current.Set());
    for (const TreeCase& c : kTreeCases) {
        CInstallTree tree;
        const bool resolved = tree.Resolve(c.path);
        EXPECT_STREQ(c.path, tree.AsPassed()) << "row \"" << c.path << "\"";
        if (!c.tree) {
            EXPECT_FALSE(resolved) << "row \"" << c.path << "\": " << lvtest::Narrow(tree.Path());
            EXPECT_FALSE(tree.IsResolved()) << "row \"" << c.path << "\"";
            continue;
        }
        ASSERT_TRUE(resolved) << "row \"" << c.path << "\"";
        EXPECT_TRUE(EqualNoCase(c.tree, tree.Path()))
            << "row \"" << c.path << "\": " << lvtest::Narrow(tree.Path());
    }
}

// A relative path is completed from the current directory whatever its
// length; the same name at the drive root is another directory.
TEST(InstallTree, RelativePathBelowALongCurrentDirectory)
{
    lvtest::ScratchDir scratch("longcwd");
    // As long as a current directory can be: 256 characters and more.
    std::string deep = scratch.Path();
    while (deep.size() < 200)
        deep += "\\" + std::string(40, 'd');
    deep += "\\" + std::string(257 - deep.size() - 1, 'e');
    lvtest::MakeDirs(deep);
    lvtest::CurrentDirectory current(deep);
    ASSERT_TRUE(current.Set()) << deep.size();
    ASSERT_GE(lvtest::GetCurrentDir().size(), 256u);

    CInstallTree tree;
    ASSERT_TRUE(tree.Resolve("Lumi"));
    EXPECT_TRUE(EqualNoCase(lvtest::Wide(deep + "\\Lumi"), tree.Path())) << lvtest::Narrow(tree.Path());
}

// Long names for an existing tree: its 8.3 form names the same tree.
TEST(InstallTree, ExistingTreeGetsItsLongNames)
{
    lvtest::ScratchDir scratch("longname");
    const std::string dir = scratch / "Lumivell Deluxe Folder";
    lvtest::MakeDirs(dir);
    char shortPath[MAX_PATH] = "";
    ASSERT_NE(0u, GetShortPathNameA(dir.c_str(), shortPath, MAX_PATH));
    CInstallTree tree;
    ASSERT_TRUE(tree.Resolve(shortPath));
    EXPECT_TRUE(EqualNoCase(lvtest::Wide(dir), tree.Path())) << shortPath << " -> " << lvtest::Narrow(tree.Path());
    EXPECT_TRUE(tree.Existed());
    EXPECT_EQ(shortPath, std::string(tree.ShortForm()));

    // Typed in other letter case: the drive letter upper case and every
    // component as the file system holds it.
    std::string lower = dir;
    for (char& ch : lower)
        ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
    ASSERT_TRUE(tree.Resolve((lower + "\\").c_str()));
    EXPECT_EQ(dir, lvtest::Narrow(tree.Path()));
}

// Literal forms name the directory their text names or none: a \\?\ path
// ending in a dot beside the folder without it, and a short name that
// another folder holds as its long name.
TEST(InstallTree, LiteralFormsStayLiteral)
{
    lvtest::ScratchDir scratch("literal");
    const std::string dir = scratch / "Lumivell Deluxe Folder";
    lvtest::MakeDirs(dir);
    lvtest::MakeDirs(scratch / "LUMI");
    char shortPath[MAX_PATH] = "";
    ASSERT_NE(0u, GetShortPathNameA(dir.c_str(), shortPath, MAX_PATH));
    const std::string shortName = std::string(shortPath).substr(std::string(shortPath).rfind('\\') + 1);
    const bool collision = lvtest::MakeUnixDirectory(scratch / shortName);

    const std::string rows[] = {"\\\\?\\" + scratch / "LUMI.", "\\\\?\\" + scratch / "LUMI ",
                                "\\\\?\\" + scratch / "LUMI. .", "\\\\?\\" + scratch.Path() + "/LUMI"};
    for (const std::string& row : rows) {
        SCOPED_TRACE(row);
        CInstallTree tree;
        EXPECT_FALSE(tree.Resolve(row.c_str())) << "row \"" << row << "\": " << lvtest::Narrow(tree.Path());
        EXPECT_STRNE("", tree.Unresolved()) << "row \"" << row << "\"";
    }
    CInstallTree plain;
    EXPECT_TRUE(plain.Resolve(("\\\\?\\" + scratch / "LUMI").c_str()));
    if (!collision)
        GTEST_SKIP() << "no folder named " << shortName << " can be made beside " << dir;
    CInstallTree tree;
    EXPECT_FALSE(tree.Resolve(shortPath)) << shortPath << " -> " << lvtest::Narrow(tree.Path());
}

// A path lies in the tree by name, or through a drive letter that is the
// tree under another name.
TEST(InstallTree, ContainsByNameAndThroughAnAlias)
{
    lvtest::ScratchDir scratch("contains");
    const std::string dir = scratch / "Lumi";
    lvtest::MakeDirs(dir + "\\SUB");
    CInstallTree tree;
    ASSERT_TRUE(tree.Resolve(dir.c_str()));
    EXPECT_TRUE(tree.Contains(lvtest::Wide(dir)));
    EXPECT_TRUE(tree.Contains(lvtest::Wide(dir + "\\SUB\\x.log")));
    EXPECT_TRUE(tree.Contains(lvtest::Wide(dir + "\\new\\x.log"))) << "a folder that does not exist yet";
    EXPECT_FALSE(tree.Contains(lvtest::Wide(dir + "2\\x.log"))) << "a sibling sharing its first letters";
    EXPECT_FALSE(tree.Contains(lvtest::Wide(scratch / "x.log")));

    ASSERT_TRUE(lvtest::MakeDriveAlias('W', dir));
    struct Alias
    {
        ~Alias() { lvtest::RemoveDriveAlias('W'); }
    } alias;
    EXPECT_TRUE(tree.Contains(L"W:\\x.log"));
    EXPECT_TRUE(tree.Contains(L"W:\\SUB\\x.log"));
}

} // namespace
