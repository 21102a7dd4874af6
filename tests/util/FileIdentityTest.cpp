#include <gtest/gtest.h>

#include "Win32Test.h"
#include "util/WidePath.h"

#include <string>

namespace {

struct Removed
{
    std::string path;
    ~Removed() { lvtest::RemoveTree(path); }
};

// Both names of one file, or one name reached twice, are the same file; an
// entry of another volume with the same index is another file. Windows has
// no hard link across volumes; Wine gives each drive its own volume serial,
// so a link between two drives on one Unix file system shows that case.
TEST(FileIdentity, SameIndexOnAnotherVolumeIsAnotherFile)
{
    if (GetFileAttributesA("D:\\") == INVALID_FILE_ATTRIBUTES)
        GTEST_SKIP() << "no drive D: here";
    lvtest::ScratchDir scratch("ident");
    const std::string file = scratch / "A.TXT", sameVolume = scratch / "B.TXT";
    const Removed other{"D:\\" + lvtest::UniqueName("ident")};
    lvtest::MakeDirs(other.path);
    const std::string otherVolume = other.path + "\\A.TXT";
    lvtest::WriteTextFile(file, "x");
    ASSERT_TRUE(CreateHardLinkA(sameVolume.c_str(), file.c_str(), nullptr)) << GetLastError();
    if (!CreateHardLinkA(otherVolume.c_str(), file.c_str(), nullptr))
        GTEST_SKIP() << "no hard link across volumes here: error " << GetLastError();

    const COpenIdentity identity(ExtendedPath(lvtest::Wide(file)));
    ASSERT_TRUE(identity.IsOpen());
    const struct
    {
        const char* row;
        std::string path;
        bool same;
    } rows[] = {
        {"the file itself", file, true},
        {"its other name on the volume", sameVolume, true},
        {"its other name on another volume", otherVolume, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.row);
        BY_HANDLE_FILE_INFORMATION first, second;
        HANDLE a = CreateFileA(file.c_str(), FILE_READ_ATTRIBUTES, 7, nullptr, OPEN_EXISTING, 0, nullptr);
        HANDLE b = CreateFileA(row.path.c_str(), FILE_READ_ATTRIBUTES, 7, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_TRUE(GetFileInformationByHandle(a, &first) && GetFileInformationByHandle(b, &second));
        CloseHandle(a);
        CloseHandle(b);
        // The fixture: one index under every name, the volume as the system says.
        EXPECT_EQ(first.nFileIndexLow, second.nFileIndexLow);
        EXPECT_EQ(row.same, first.dwVolumeSerialNumber == second.dwVolumeSerialNumber);
        const COpenIdentity other(ExtendedPath(lvtest::Wide(row.path)));
        ASSERT_TRUE(other.IsOpen());
        EXPECT_EQ(row.same, identity.IsSame(other));
        EXPECT_EQ(row.same, other.IsSame(identity));
        // The identity kept without a handle.
        const CFileIdentity kept = IdentityAt(ExtendedPath(lvtest::Wide(file)));
        ASSERT_TRUE(kept.known);
        EXPECT_EQ(row.same, kept.IsSame(IdentityAt(ExtendedPath(lvtest::Wide(row.path)))));
    }
}

} // namespace
