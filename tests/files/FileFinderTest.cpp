/*
 * Exercises CFileFinder against real scratch directories, both by name pattern and through an open
 * directory handle. List and ListIn start a search, call FindNext until it returns 0, and gather
 * the results in a map that can be compared whole. The fixture lays out entries with differing
 * attributes, and the expected values come mostly from the system itself. The last test walks a
 * finder through its open, exhausted and closed states: an open search has to be closed before
 * FindFirst can start another.
 */
#include <gtest/gtest.h>

#include "Win32Test.h"
#include "files/FileFinder.h"

#include <map>
#include <string>

namespace {

// A pattern for the finder; the text lives as long as the full expression.
struct W
{
    explicit W(const std::string& text) : wide(lvtest::Wide(text)) {}
    operator LPCWSTR() const { return wide.c_str(); }
    std::wstring wide;
};

// name -> attributes as the finder reports them
typedef std::map<std::string, int> Listing;

Listing List(CFileFinder& finder, const std::string& pattern, int options)
{
    Listing seen;
    // The converted pattern is a temporary that is gone before the first FindNext, so the loop
    // relies on the finder not needing that text again.
    for (int found = finder.FindFirst(lvtest::Wide(pattern).c_str(), options); found; found = finder.FindNext())
        seen[lvtest::Narrow(finder.GetFileName())] = finder.GetAttributes();
    EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), finder.GetError()) << "the listing simply ended";
    return seen;
}

// A directory holding one entry of each kind.
class FinderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const struct
        {
            const char* name;
            bool directory;
            DWORD attributes;
        } entries[] = {
            {"plain.txt", false, FILE_ATTRIBUTE_NORMAL},
            {"readonly.txt", false, FILE_ATTRIBUTE_READONLY},
            {"archive.txt", false, FILE_ATTRIBUTE_ARCHIVE},
            {"temporary.txt", false, FILE_ATTRIBUTE_TEMPORARY},
            {"hidden.txt", false, FILE_ATTRIBUTE_HIDDEN},
            {"system.txt", false, FILE_ATTRIBUTE_SYSTEM},
            {"hidsys.txt", false, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM},
            {"noext", false, FILE_ATTRIBUTE_NORMAL},
            {"SUB", true, FILE_ATTRIBUTE_DIRECTORY},
            {"HIDDIR", true, FILE_ATTRIBUTE_HIDDEN},
            {"SYSDIR", true, FILE_ATTRIBUTE_SYSTEM},
        };
        for (const auto& e : entries) {
            std::string path = dir / e.name;
            if (e.directory)
                CreateDirectoryA(path.c_str(), nullptr);
            else
                lvtest::WriteTextFile(path, "x");
            // SUB already has its only attribute from being created. HIDDIR and SYSDIR get theirs
            // here and remain directories, because SetFileAttributes does not clear the directory
            // bit.
            if (e.attributes != FILE_ATTRIBUTE_DIRECTORY) {
                ASSERT_TRUE(SetFileAttributesA(path.c_str(), e.attributes)) << e.name;
            }
        }
    }
    // Runs while dir still exists, since the member is destroyed only with the fixture. Windows
    // refuses to delete a file that is still read-only.
    void TearDown() override
    {
        for (const char* name : {"readonly.txt", "system.txt", "hidsys.txt", "SYSDIR"})
            SetFileAttributesA((dir / name).c_str(), FILE_ATTRIBUTE_NORMAL);
    }

    // What the system itself reports, restricted as the finder restricts it.
    int SystemAttributes(const char* name)
    {
        // 0x37 is read-only 0x01, hidden 0x02, system 0x04, directory 0x10 and archive 0x20. A
        // normal file's 0x80 thus becomes 0, and temporary's 0x100 is dropped. A failed query
        // yields all five bits, which no entry here carries.
        return static_cast<int>(GetFileAttributesA((dir / name).c_str()) & 0x37);
    }

    lvtest::ScratchDir dir{"find"};
};

TEST_F(FinderTest, OptionsZeroYieldOnlyOrdinaryFiles)
{
    CFileFinder finder;
    // "*.*" matches names without a dot too, so noext belongs in the result.
    Listing seen = List(finder, dir / "*.*", 0);
    Listing expected;
    for (const char* name : {"plain.txt", "readonly.txt", "archive.txt", "temporary.txt", "noext"})
        expected[name] = SystemAttributes(name);
    // The whole map is compared before the lookups below, because operator[] would add a missing
    // name with the value 0.
    EXPECT_EQ(expected, seen);
    EXPECT_EQ(FILE_ATTRIBUTE_READONLY, seen["readonly.txt"] & FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(0, seen["temporary.txt"] & ~0x37) << "bits beyond the five are cleared";
}

TEST_F(FinderTest, DirectoriesAndHiddenLetThroughAllButSystemEntries)
{
    CFileFinder finder;
    // 0x12 is directory 0x10 plus hidden 0x02. hidsys.txt stays out: its hidden bit is allowed,
    // but its system bit is not.
    Listing seen = List(finder, dir / "*.*", 0x12);
    Listing expected;
    for (const char* name : {".", "..", "plain.txt", "readonly.txt", "archive.txt", "temporary.txt",
                             "hidden.txt", "noext", "SUB", "HIDDIR"})
        expected[name] = SystemAttributes(name);
    // The dots stand for the scratch directory and its parent, whose real attributes may hold
    // further bits; the finder is expected to report both as plain directories.
    expected["."] = expected[".."] = FILE_ATTRIBUTE_DIRECTORY;
    EXPECT_EQ(expected, seen);
    EXPECT_EQ(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN, seen["HIDDIR"]);
    EXPECT_EQ(FILE_ATTRIBUTE_HIDDEN, seen["hidden.txt"] & FILE_ATTRIBUTE_HIDDEN);
}

TEST_F(FinderTest, SystemOptionLetsSystemEntriesThrough)
{
    CFileFinder finder;
    // 0x16 adds system 0x04 to 0x12, so hidsys.txt now has both of its bits allowed.
    Listing seen = List(finder, dir / "*.*", 0x16);
    EXPECT_EQ(1u, seen.count("system.txt"));
    EXPECT_EQ(1u, seen.count("hidsys.txt"));
    EXPECT_EQ(1u, seen.count("SYSDIR"));
}

// The entries as listed through an open handle of the directory, and how
// many the options passed over.
Listing ListIn(CFileFinder& finder, HANDLE directory, int options, int& skipped)
{
    Listing seen;
    for (int found = finder.FindFirstIn(directory, options); found; found = finder.FindNext())
        seen[lvtest::Narrow(finder.GetFileName())] = finder.GetAttributes();
    EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), finder.GetError()) << "the listing simply ended";
    // Read after the loop, when the count covers the entire listing.
    skipped = finder.GetSkipped();
    return seen;
}

// CreateFile opens a directory only with FILE_FLAG_BACKUP_SEMANTICS. The caller checks for
// INVALID_HANDLE_VALUE and closes the handle.
HANDLE OpenToList(const std::string& dir)
{
    return CreateFileA(dir.c_str(), FILE_LIST_DIRECTORY | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

TEST_F(FinderTest, ThroughAnOpenHandleAsByPattern)
{
    HANDLE directory = OpenToList(dir.Path());
    ASSERT_NE(INVALID_HANDLE_VALUE, directory);
    const struct
    {
        int options;
        // Of 13 entries, dots included, options 0 pass five files and skip 8; 0x12 skips
        // system.txt, hidsys.txt and SYSDIR; 0x16 skips none.
        int skipped;
    } rows[] = {{0, 8}, {0x12, 3}, {0x16, 0}};
    // One handle serves all three rows, so each FindFirstIn has to start from the beginning again,
    // and Close on the finder must leave the caller's handle open.
    for (const auto& row : rows) {
        SCOPED_TRACE("options " + std::to_string(row.options));
        CFileFinder byPattern, byHandle;
        int skipped = -1;
        EXPECT_EQ(List(byPattern, dir / "*", row.options), ListIn(byHandle, directory, row.options, skipped))
            << "options " << row.options;
        EXPECT_EQ(row.skipped, skipped) << "options " << row.options;
        EXPECT_NE(0, byHandle.Close()) << "options " << row.options;
    }
    CloseHandle(directory);
}

TEST(FileFinder, ThroughAnOpenHandleInMoreThanOneBatch)
{
    lvtest::ScratchDir dir("findmany");
    // The names run from 29 to 32 characters, about 94,000 bytes in UTF-16 for all 1500.
    const int count = 1500;
    for (int i = 0; i < count; ++i)
        lvtest::WriteTextFile(dir / ("a-rather-long-file-name-" + std::to_string(i) + ".txt"), "x");
    HANDLE directory = OpenToList(dir.Path());
    ASSERT_NE(INVALID_HANDLE_VALUE, directory);
    CFileFinder finder;
    int skipped = -1;
    Listing seen = ListIn(finder, directory, 0, skipped);
    // The map folds repeated names, so its size shows that no entry was lost, not that none came
    // twice.
    EXPECT_EQ(static_cast<size_t>(count), seen.size());
    EXPECT_EQ(2, skipped) << "\".\" and \"..\"";
    finder.Close();
    CloseHandle(directory);
}

TEST(FileFinder, States)
{
    lvtest::ScratchDir dir("finds");
    lvtest::WriteTextFile(dir / "a.txt", "x");
    lvtest::WriteTextFile(dir / "h.txt", "x");
    SetFileAttributesA((dir / "h.txt").c_str(), FILE_ATTRIBUTE_HIDDEN);

    CFileFinder missing;
    EXPECT_EQ(0, missing.FindFirst(W(dir / "none\\*.*"), 0x12)) << "missing directory";
    EXPECT_EQ(static_cast<DWORD>(ERROR_PATH_NOT_FOUND), missing.GetError()) << "missing directory";
    EXPECT_EQ(0, missing.FindNext());
    EXPECT_EQ(0, missing.Close()) << "no search was open";

    CFileFinder onlySkipped;
    EXPECT_EQ(0, onlySkipped.FindFirst(W(dir / "h.*"), 0)) << "only a hidden entry";
    EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), onlySkipped.GetError()) << "nothing passed: no error";
    // a.txt would pass these options, so the 0 can only come from the search still being open.
    EXPECT_EQ(0, onlySkipped.FindFirst(W(dir / "a.*"), 0)) << "the search stays open";
    EXPECT_NE(0, onlySkipped.Close());
    EXPECT_EQ(0, onlySkipped.Close());

    CFileFinder open;
    ASSERT_EQ(1, open.FindFirst(W(dir / "a.*"), 0));
    // h.txt would match with 0x12; the refusal must also leave the running search and its current
    // entry untouched.
    EXPECT_EQ(0, open.FindFirst(W(dir / "h.*"), 0x12)) << "second FindFirst";
    EXPECT_STREQ(L"a.txt", open.GetFileName()) << "current entry kept";
    EXPECT_EQ(0, open.FindNext()) << "exhausted";
    EXPECT_EQ(0, open.FindFirst(W(dir / "*.*"), 0x12)) << "exhausted but still open";
    EXPECT_NE(0, open.Close());
    EXPECT_EQ(1, open.FindFirst(W(dir / "h.*"), 0x02)) << "after Close";
    EXPECT_STREQ(L"h.txt", open.GetFileName());
}

} // namespace
