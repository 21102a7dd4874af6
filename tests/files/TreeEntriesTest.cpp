#include <gtest/gtest.h>

#include "FilesSupport.h"
#include "Win32Test.h"
#include "app/UninstallApp.h"
#include "door/EntryRemoval.h"
#include "util/Log.h"
#include "util/WidePath.h"

#include <string>
#include <vector>

namespace {

using lvtest::Narrow;
using lvtest::Wide;

const char kTitle[] = "Remove Lumivell Deluxe";

void MakeFileW(const std::wstring& path, DWORD attributes = 0)
{
    HANDLE file = CreateFileW(ExtendedPath(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file) << Narrow(path) << " error " << GetLastError();
    DWORD written = 0;
    WriteFile(file, "x", 1, &written, nullptr);
    CloseHandle(file);
    if (attributes) {
        ASSERT_TRUE(SetFileAttributesW(ExtendedPath(path).c_str(), attributes)) << Narrow(path);
    }
}

void MakeDirW(const std::wstring& path)
{
    ASSERT_TRUE(CreateDirectoryW(ExtendedPath(path).c_str(), nullptr)) << Narrow(path) << " error " << GetLastError();
}

bool ExistsW(const std::wstring& path)
{
    return GetFileAttributesW(ExtendedPath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

DWORD AttributesW(const std::wstring& path)
{
    return GetFileAttributesW(ExtendedPath(path).c_str());
}

// Both passes over a tree, every message box answered OK; what they showed.
class TreeEntries : public ::testing::Test
{
protected:
    TreeEntries()
    {
        app.m_pszAppName = kTitle;
        MakeDirW(tree);
        EXPECT_TRUE(LogOpen(Narrow(log).c_str()));
    }
    ~TreeEntries() override { LogClose(); }

    int Pass(int firstPass, std::vector<std::string>& boxes)
    {
        app.SetInstallDir(Narrow(tree).c_str());
        lvtest::DialogAnswerer answerer({{kTitle, IDOK}, {kTitle, IDOK}}, 5000);
        int result = app.RemoveDirectories(firstPass);
        for (const lvtest::DialogInfo& box : answerer.Seen())
            boxes.push_back(box.MessageText());
        return result;
    }

    std::string LogText()
    {
        LogClose();
        return lvtest::ReadTextFile(Narrow(log));
    }

    lvtest::ScratchDir scratch{"ent"};
    const std::wstring base = Wide(scratch.Path());
    const std::wstring tree = base + L"\\Lumi";
    const std::wstring log = base + L"\\run.log";
    CUninstallApp app;
};

// Names the ANSI functions would turn into a separator, a climb or a "?":
// as the file system holds them, each is removed and nothing outside is.
TEST_F(TreeEntries, NamesAreRemovedAsTheFileSystemHoldsThem)
{
    MakeDirW(base + L"\\outside");
    MakeFileW(base + L"\\outside\\KEEP.TXT");
    const std::wstring names[] = {
        L"..\xFF3Coutside", L"..\xFF0Foutside", L"\x0416\x4E2D\x05D0", L"a\xFF3C" L"b.txt",
    };
    for (const std::wstring& name : names) {
        MakeDirW(tree + L"\\" + name);
        MakeFileW(tree + L"\\" + name + L"\\KEEP.TXT");
        MakeFileW(tree + L"\\" + name + L".dat");
    }
    std::vector<std::string> boxes;
    EXPECT_EQ(1, Pass(1, boxes));
    for (const std::wstring& name : names) {
        EXPECT_FALSE(ExistsW(tree + L"\\" + name + L"\\KEEP.TXT")) << Narrow(name);
        EXPECT_FALSE(ExistsW(tree + L"\\" + name + L".dat")) << Narrow(name);
    }
    EXPECT_EQ(1, Pass(0, boxes));
    EXPECT_EQ(std::vector<std::string>{}, boxes);
    EXPECT_FALSE(ExistsW(tree));
    EXPECT_TRUE(ExistsW(base + L"\\outside\\KEEP.TXT"));
}

// Names Win32 would trim, and a path longer than MAX_PATH, are reached and removed.
TEST_F(TreeEntries, TrailingDotsSpacesAndLongPaths)
{
    MakeDirW(tree + L"\\TRAIL.");
    MakeFileW(tree + L"\\TRAIL.\\A.TXT");
    MakeDirW(tree + L"\\SPACE ");
    MakeFileW(tree + L"\\SPACE \\B.TXT ", FILE_ATTRIBUTE_READONLY);
    std::wstring deep = tree;
    while (deep.size() < 300) {
        deep += L"\\" + std::wstring(50, L'd');
        MakeDirW(deep);
    }
    MakeFileW(deep + L"\\DEEP.TXT");
    std::vector<std::string> boxes;
    EXPECT_EQ(1, Pass(1, boxes));
    EXPECT_FALSE(ExistsW(deep + L"\\DEEP.TXT"));
    EXPECT_FALSE(ExistsW(tree + L"\\TRAIL.\\A.TXT"));
    EXPECT_EQ(1, Pass(0, boxes));
    EXPECT_EQ(std::vector<std::string>{}, boxes);
    EXPECT_FALSE(ExistsW(tree));
}

// A link in the tree is left with what it points at; its directory stays,
// and the log names the link and where it leads.
TEST_F(TreeEntries, LinksToOutsideAreLeftAndNamed)
{
    MakeFileW(base + L"\\target.txt", FILE_ATTRIBUTE_READONLY);
    MakeDirW(base + L"\\full");
    MakeFileW(base + L"\\full\\KEEP.TXT");
    MakeDirW(base + L"\\empty");
    MakeFileW(tree + L"\\A.TXT");
    struct
    {
        const wchar_t* link;
        const wchar_t* target;
    } links[] = {{L"\\flink.txt", L"\\target.txt"}, {L"\\dfull", L"\\full"}, {L"\\dempty", L"\\empty"}};
    for (const auto& l : links) {
        if (!lvtest::MakeUnixLink(Narrow(tree + l.link), Narrow(base + l.target)))
            GTEST_SKIP() << "no link can be made here";
    }
    std::vector<std::string> boxes;
    EXPECT_EQ(1, Pass(1, boxes));
    EXPECT_FALSE(ExistsW(tree + L"\\A.TXT"));
    int final = Pass(0, boxes);
    EXPECT_TRUE(ExistsW(base + L"\\target.txt"));
    EXPECT_TRUE(AttributesW(base + L"\\target.txt") & FILE_ATTRIBUTE_READONLY) << "the target's attribute kept";
    EXPECT_TRUE(ExistsW(base + L"\\full\\KEEP.TXT"));
    EXPECT_TRUE(ExistsW(base + L"\\empty"));
    if (final) {
        // Windows opens a link as itself: the links alone go, then the tree.
        EXPECT_FALSE(ExistsW(tree));
        return;
    }
    // Wine opens a link as its target.
    EXPECT_EQ(std::vector<std::string>{"Could not remove the directory\n" + Narrow(tree) + "\n(Error 145)"}, boxes);
    const std::string text = LogText();
    for (const auto& l : links) {
        EXPECT_NE(std::string::npos, text.find("Left " + Narrow(tree + l.link) + ": it opens as " +
                                               Narrow(base + l.target) + " (a link"))
            << Narrow(l.link) << "\n" << text;
    }
}

// A hard link's other name outside keeps the attribute they share.
TEST_F(TreeEntries, HardLinkToAReadOnlyFileOutside)
{
    MakeFileW(base + L"\\shared.txt", FILE_ATTRIBUTE_READONLY);
    ASSERT_TRUE(CreateHardLinkW(ExtendedPath(tree + L"\\hl.txt").c_str(),
                                ExtendedPath(base + L"\\shared.txt").c_str(), nullptr));
    std::vector<std::string> boxes;
    EXPECT_EQ(1, Pass(1, boxes));
    EXPECT_FALSE(ExistsW(tree + L"\\hl.txt"));
    EXPECT_TRUE(ExistsW(base + L"\\shared.txt"));
    EXPECT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_READONLY), AttributesW(base + L"\\shared.txt") & FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(1, Pass(0, boxes));
    EXPECT_FALSE(ExistsW(tree));
}

// One entry at a time, every outcome.
TEST(EntryRemoval, Outcomes)
{
    lvtest::ScratchDir scratch("one");
    const std::wstring base = Wide(scratch.Path());
    MakeFileW(base + L"\\plain.txt");
    MakeFileW(base + L"\\ro.txt", FILE_ATTRIBUTE_READONLY);
    MakeFileW(base + L"\\held.txt");
    MakeDirW(base + L"\\dir");
    MakeFileW(base + L"\\dir\\x");
    HANDLE held = CreateFileW(ExtendedPath(base + L"\\held.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, held);
    CHandlePlace place;
    {
        HANDLE dir = CreateFileW(ExtendedPath(base).c_str(), FILE_READ_ATTRIBUTES, 7, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        ASSERT_TRUE(GetHandlePlace(dir, place));
        CloseHandle(dir);
    }
    const std::wstring onVolume = base.substr(2);
    ASSERT_GT(place.path.size(), onVolume.size());
    EXPECT_EQ(onVolume, place.path.substr(place.path.size() - onVolume.size())) << "the volume, then the path on it";
    const struct
    {
        const wchar_t* name;
        bool readOnly;
        RemovalOutcome outcome;
        DWORD error;
    } rows[] = {
        {L"\\plain.txt", false, RemovalOutcome::Removed, ERROR_SUCCESS},
        {L"\\plain.txt", false, RemovalOutcome::Gone, ERROR_FILE_NOT_FOUND},
        {L"\\nodir\\x.txt", false, RemovalOutcome::Gone, ERROR_PATH_NOT_FOUND},
        {L"\\ro.txt", true, RemovalOutcome::Removed, ERROR_SUCCESS},
        {L"\\held.txt", false, RemovalOutcome::Failed, ERROR_SHARING_VIOLATION},
        {L"\\dir", false, RemovalOutcome::Failed, ERROR_DIR_NOT_EMPTY},
    };
    for (const auto& row : rows) {
        CEntryRemoval removal = RemoveEntry(ExtendedPath(base + row.name), place, row.name + 1, row.readOnly);
        EXPECT_EQ(static_cast<int>(row.outcome), static_cast<int>(removal.outcome)) << "row " << Narrow(row.name);
        if (row.outcome != RemovalOutcome::Removed) {
            EXPECT_EQ(row.error, removal.error) << "row " << Narrow(row.name);
        }
    }
    EXPECT_TRUE(ExistsW(base + L"\\held.txt"));
    CloseHandle(held);
    // Opened as another path than expected: left alone.
    CHandlePlace otherDir = place;
    otherDir.path += L"\\SUB";
    CEntryRemoval other = RemoveEntry(ExtendedPath(base + L"\\held.txt"), otherDir, L"held.txt", false);
    EXPECT_EQ(static_cast<int>(RemovalOutcome::Refused), static_cast<int>(other.outcome)) << "in another directory";
    EXPECT_EQ(place.path + L"\\held.txt", other.actual.path);
    EXPECT_TRUE(ExistsW(base + L"\\held.txt"));
}

} // namespace
