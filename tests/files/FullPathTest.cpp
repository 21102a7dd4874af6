/*
 * Runs GetFullPath and GetVolumeRoot over a table of paths and compares the exact text, case
 * included. Relative and drive-only rows depend on the state of the process and the machine, so
 * the test first creates C:\Apps\Old, makes it current and checks which drives exist.
 */
#include <gtest/gtest.h>

#include "FilesSupport.h"
#include "Win32Test.h"
#include "files/FullPath.h"

namespace {

struct FullPathCase
{
    const char* path;
    // With flag 0 a trailing backslash goes, except at a drive root. The current directory's
    // letters follow the case of the drive letter given: C:lumi gives C:\APPS\OLD\lumi, c:lumi
    // gives c:\apps\old\lumi.
    const char* flag0;
    const char* flag1;
    // Has no trailing backslash: a drive and its colon, or server and share for a network path.
    const char* root;
};

// Current drive C:, whose current directory is C:\Apps\Old; D: at its root
// (a drive link of the test prefix that nothing makes current); E: no drive.
const FullPathCase kWorkedTable[] = {
    {"C:\\Lumi\\Bin\\..\\.\\Data", "C:\\Lumi\\Data", "C:\\Lumi\\Data\\", "C:"},
    {"C:\\Lumi\\", "C:\\Lumi", "C:\\Lumi\\", "C:"},
    {"C:\\\\Lumi\\\\\\Data\\", "C:\\Lumi\\Data", "C:\\Lumi\\Data\\", "C:"},
    {"C:\\Lumi\\...\\x", "C:\\Lumi\\...\\x", "C:\\Lumi\\...\\x\\", "C:"},
    {"C:\\Lumi\\..\\..\\x", "C:\\x", "C:\\x\\", "C:"},
    {"C:\\", "C:\\", "C:\\", "C:"},
    {"C:\\..", "C:\\", "C:\\", "C:"},
    {"C:", "C:\\APPS\\OLD", "C:\\APPS\\OLD\\", "C:"},
    {"C:..", "C:\\APPS", "C:\\APPS\\", "C:"},
    {"C:lumi", "C:\\APPS\\OLD\\lumi", "C:\\APPS\\OLD\\lumi\\", "C:"},
    {"c:lumi", "c:\\apps\\old\\lumi", "c:\\apps\\old\\lumi\\", "c:"},
    {"c:..\\..\\..\\x", "c:\\x", "c:\\x\\", "c:"},
    {"lumi\\data", "C:\\APPS\\OLD\\lumi\\data", "C:\\APPS\\OLD\\lumi\\data\\", "C:"},
    {"", "C:\\APPS\\OLD", "C:\\APPS\\OLD\\", "C:"},
    {"\\lumi", "C:\\lumi", "C:\\lumi\\", "C:"},
    {"d:Lumi", "d:\\Lumi", "d:\\Lumi\\", "d:"},
    {"E:lumi", "E:\\lumi", "E:\\lumi\\", "E:"},
    {"\\\\server\\share\\dir\\..\\..\\x", "\\\\server\\share\\x", "\\\\server\\share\\x\\", "\\\\server\\share"},
    {"\\\\server\\share\\", "\\\\server\\share", "\\\\server\\share\\", "\\\\server\\share"},
    {"\\\\server", "\\\\server", "\\\\server\\", "\\\\server"},
    // Beyond the worked table: ".." at a share root, a forward slash, an empty share name.
    {"\\\\Srv\\Sh\\..\\..", "\\\\Srv\\Sh", "\\\\Srv\\Sh\\", "\\\\Srv\\Sh"},
    {"C:\\a/b\\..\\c", "C:\\c", "C:\\c\\", "C:"},
    {"\\\\\\share\\x", "\\\\\\share\\x", "\\\\\\share\\x\\", "\\\\\\share\\x"},
};

// C:\Apps\Old made (if missing) and current for the test; put back after.
class WorkedTableDirectory
{
public:
    // The check runs in the initializer, before the body creates the directory; afterwards it
    // would exist in either case.
    WorkedTableDirectory() : m_created(!lvtest::DirExists("C:\\Apps\\Old"))
    {
        lvtest::MakeDirs("C:\\Apps\\Old");
    }
    ~WorkedTableDirectory()
    {
        if (m_created) {
            // RemoveDirectoryA takes only an empty directory, so Old goes first, and C:\Apps stays
            // if it holds anything else.
            RemoveDirectoryA("C:\\Apps\\Old");
            RemoveDirectoryA("C:\\Apps");
        }
    }

private:
    bool m_created;
};

TEST(FullPath, WorkedTable)
{
    // Declared before current so that it is destroyed after it: Windows does not remove a
    // directory that is still a process's current one.
    WorkedTableDirectory made;
    lvtest::CurrentDirectory current("C:\\Apps\\Old");
    ASSERT_TRUE(current.Set());
    ASSERT_EQ(GetFileAttributesA("E:\\"), INVALID_FILE_ATTRIBUTES) << "E: must not be a drive";
    ASSERT_NE(GetFileAttributesA("D:\\"), INVALID_FILE_ATTRIBUTES) << "D: must be a drive";

    for (const FullPathCase& c : kWorkedTable) {
        CString path("poison");
        path = c.path;
        EXPECT_EQ(1, GetFullPath(path, 0)) << "row \"" << c.path << "\"";
        EXPECT_STREQ(c.flag0, path) << "row \"" << c.path << "\", flag 0";

        // GetFullPath rewrites its argument in place, so the input is set again for the second
        // flag.
        path = c.path;
        EXPECT_EQ(1, GetFullPath(path, 1)) << "row \"" << c.path << "\"";
        EXPECT_STREQ(c.flag1, path) << "row \"" << c.path << "\", flag 1";

        // The starting text of root shows up in the comparison if the call leaves it unwritten.
        CString given(c.path), root("poison");
        EXPECT_NE(0, GetVolumeRoot(given, root)) << "row \"" << c.path << "\"";
        EXPECT_STREQ(c.root, root) << "row \"" << c.path << "\", volume root";
        EXPECT_STREQ(c.path, given) << "row \"" << c.path << "\": the caller's text is not changed";
    }
}

} // namespace
