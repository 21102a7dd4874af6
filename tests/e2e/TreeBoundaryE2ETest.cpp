#include <gtest/gtest.h>

#include "CompleteInstallation.h"
#include "FilesSupport.h"
#include "TestProduct.h"
#include "UninstallerUi.h"

#include <string>
#include <vector>

using namespace lvtest;

namespace {

std::string Slashes(std::string path)
{
    for (char& ch : path)
        if (ch == '\\')
            ch = '/';
    return path;
}

// A quiet run to its end: the whole exit code.
DWORD QuietRun(const std::string& exe, const std::string& args, const std::string& cwd = "")
{
    Process process(exe, "/Q " + args, cwd);
    EXPECT_TRUE(process.Started()) << args;
    EXPECT_TRUE(process.Wait(120000)) << args;
    EndProgmanChildrenOf(process.Pid());
    return process.ExitCode();
}

// The tree named in a way the platform completes: with forward slashes, and
// relative to a current directory of 256 characters or more. Exactly the
// tree goes, its groups with it; the same name at the drive root stays.
TEST(TreeBoundaryE2E, SoundFormsRemoveExactlyTheTree)
{
    {
        CompleteInstallation installation("slash");
        EXPECT_EQ(0u, QuietRun(installation.copy.exe, "/W\"" + Slashes(installation.install) + "\""));
        installation.ExpectRemoved(false);
    }
    {
        CompleteInstallation installation("rel");
        const std::string name = installation.install.substr(installation.install.rfind('\\') + 1);
        const std::string atRoot = "C:\\" + name;
        const bool rootMade = !DirExists(atRoot);
        MakeDirs(atRoot);
        WriteTextFile(atRoot + "\\KEEP.TXT", "same name, other folder");
        std::string cwd = installation.install.substr(0, installation.install.rfind('\\')), climb;
        while (cwd.size() < 200) {
            cwd += "\\" + std::string(40, 'c');
            climb += "..\\";
        }
        cwd += "\\" + std::string(257 - cwd.size() - 1, 'e');
        climb += "..\\";
        MakeDirs(cwd);
        ASSERT_GE(cwd.size(), 256u);
        EXPECT_EQ(0u, QuietRun(installation.copy.exe, "/W\"" + climb + name + "\"", cwd));
        EXPECT_TRUE(FileExists(atRoot + "\\KEEP.TXT"));
        installation.ExpectRemoved(false);
        DeleteFileA((atRoot + "\\KEEP.TXT").c_str());
        if (rootMade)
            RemoveDirectoryA(atRoot.c_str());
    }
}

class TreeBoundary : public ::testing::Test, protected TestProduct
{
protected:
    TreeBoundary() : TestProduct("tbe")
    {
        MakeDirs(install + "\\SUB");
        WriteTextFile(install + "\\A.TXT", "a");
        WriteTextFile(install + "\\SUB\\B.TXT", "b");
    }
    bool TreeIntact() const { return FileExists(install + "\\A.TXT") && FileExists(install + "\\SUB\\B.TXT"); }
};

// Volume roots written with "/" and in device form: refused, nothing removed.
TEST_F(TreeBoundary, RootsInEveryFormAreRefused)
{
    const std::string sentinel = "D:\\" + UniqueName("lvkeep");
    MakeDirs(sentinel);
    WriteTextFile(sentinel + "\\KEEP.TXT", "not the product's");
    const std::string log = scratch / "roots.log";
    for (const char* dir : {"D:/", "D:\\/", "D:\\Lumi/..", "D:\\Lumi\\./..", "\\\\?\\D:\\", "\\\\.\\D:\\"}) {
        SCOPED_TRACE(dir);
        EXPECT_EQ(1603u, QuietRun(copy.exe, "/W\"" + std::string(dir) + "\" /LOG=\"" + log + "\"")) << "row " << dir;
        EXPECT_TRUE(FileExists(sentinel + "\\KEEP.TXT")) << "row " << dir;
        const std::string text = ReadTextFile(log);
        EXPECT_NE(std::string::npos,
                  text.find("Message (not shown, quiet run): ERROR: Bad directory passed to DeleteDirectory:<0A>" +
                            std::string(dir) + "\r\n"))
            << "row " << dir << "\n" << text;
        DeleteFileA(log.c_str());
    }
    RemoveTree(sentinel);
}

// /N takes no value: whatever follows it, the tree stays.
TEST_F(TreeBoundary, LeaveTreeWhateverFollows)
{
    EXPECT_EQ(0u, QuietRun(copy.exe, Dir() + " /N" + std::string(300, 'x')));
    EXPECT_TRUE(TreeIntact());
}

// A log through a drive letter that is the tree under another name would be
// removed with it: refused before anything is.
TEST_F(TreeBoundary, LogThroughAnAliasOfTheTreeIsRefused)
{
    ASSERT_TRUE(MakeDriveAlias('U', install));
    struct Alias
    {
        ~Alias() { RemoveDriveAlias('U'); }
    } alias;
    EXPECT_EQ(87u, QuietRun(copy.exe, Dir() + " /LOG=U:\\SUB\\run.log"));
    EXPECT_TRUE(TreeIntact());
    EXPECT_FALSE(FileExists(install + "\\SUB\\run.log"));
}

// A literal form the platform would read as the tree beside it, and a short
// name that another folder holds as its long name: refused with 121, both
// folders untouched.
TEST_F(TreeBoundary, LiteralFormsNameOnlyTheirOwnDirectory)
{
    const std::string product = scratch / "Lumivell Deluxe Folder";
    MakeDirs(product);
    WriteTextFile(product + "\\P.TXT", "the product's");
    char shortPath[MAX_PATH] = "";
    ASSERT_NE(0u, GetShortPathNameA(product.c_str(), shortPath, MAX_PATH));
    const std::string shortName = std::string(shortPath).substr(std::string(shortPath).rfind('\\') + 1);
    std::vector<std::string> rows = {"\\\\?\\" + install + "."};
    if (MakeUnixDirectory(scratch / shortName))
        rows.push_back(shortPath);
    const std::string log = scratch / "literal.log";
    for (const std::string& dir : rows) {
        SCOPED_TRACE(dir);
        EXPECT_NE(0u, QuietRun(copy.exe, "/W\"" + dir + "\" /LOG=\"" + log + "\"")) << "row " << dir;
        EXPECT_NE(std::string::npos, ReadTextFile(log).find("ERROR: Bad directory passed to DeleteDirectory:<0A>" +
                                                            dir + "\r\n"))
            << "row " << dir;
        EXPECT_TRUE(TreeIntact()) << "row " << dir;
        EXPECT_TRUE(FileExists(product + "\\P.TXT")) << "row " << dir;
        DeleteFileA(log.c_str());
    }
    if (rows.size() > 1) {
        EXPECT_TRUE(DirExists(scratch / shortName));
    }
}

// The native side of a 64-bit Windows, which a 32-bit process sees under
// other names or not at all: refused with 121, nothing in them touched.
TEST_F(TreeBoundary, NativeSideOfA64BitWindowsIsRefused)
{
    BOOL wow64 = FALSE;
    IsWow64Process(GetCurrentProcess(), &wow64);
    char expected[8] = "";
    GetEnvironmentVariableA("LV_EXPECT_WOW64", expected, sizeof expected);
    if (expected[0] == '1') {
        ASSERT_TRUE(wow64) << "the 64-bit prefix runs this as a 32-bit process";
    }
    if (!wow64)
        GTEST_SKIP() << "not a 64-bit Windows";
    char native[MAX_PATH] = "", nativeCommon[MAX_PATH] = "", windows[MAX_PATH] = "";
    ASSERT_NE(0u, GetEnvironmentVariableA("ProgramW6432", native, MAX_PATH));
    ASSERT_NE(0u, GetEnvironmentVariableA("CommonProgramW6432", nativeCommon, MAX_PATH));
    ASSERT_NE(0u, GetWindowsDirectoryA(windows, MAX_PATH));
    ASSERT_TRUE(MakeDriveAlias('N', windows));
    struct Alias
    {
        ~Alias() { RemoveDriveAlias('N'); }
    } alias;
    // A file of each folder's own, as the native side holds it (Sysnative
    // is the native system directory to a 32-bit process).
    const std::string keep = UniqueName("lvkeep") + ".txt";
    const struct
    {
        std::string dir, sentinel;
    } rows[] = {
        {native, std::string(native) + "\\" + keep},
        {nativeCommon, std::string(nativeCommon) + "\\" + keep},
        {"N:\\system32", std::string(windows) + "\\Sysnative\\" + keep},
    };
    const std::string log = scratch / "native.log";
    for (const auto& row : rows) {
        SCOPED_TRACE(row.dir);
        WriteTextFile(row.sentinel, "not the product's");
        EXPECT_EQ(1603u, QuietRun(copy.exe, "/W\"" + row.dir + "\" /LOG=\"" + log + "\"")) << "row " << row.dir;
        EXPECT_TRUE(FileExists(row.sentinel)) << "row " << row.dir;
        EXPECT_NE(std::string::npos, ReadTextFile(log).find("ERROR: Bad directory passed to DeleteDirectory:<0A>" +
                                                            row.dir + "\r\n"))
            << "row " << row.dir;
        DeleteFileA(row.sentinel.c_str());
        DeleteFileA(log.c_str());
    }
}

} // namespace
