#include <gtest/gtest.h>

#include "FilesSupport.h"
#include "Win32Test.h"
#include "StepRun.h"
#include "files/DirectoryRemoval.h"
#include "door/EntryRemoval.h"
#include "files/RunningPrograms.h"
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
        MakeDirW(tree);
        MakeFileW(tree + L"\\RVREG.INI");
        EXPECT_TRUE(LogOpen(Narrow(log).c_str()));
    }
    ~TreeEntries() override { LogClose(); }

    int Pass(int firstPass, std::vector<std::string>& boxes)
    {
        step.run.tree.Resolve(Narrow(tree).c_str());
        lvtest::DialogAnswerer answerer({{kTitle, IDOK}, {kTitle, IDOK}}, 5000);
        int result = RemoveDirectories(step.run, firstPass);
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
    lvtest::StepRun step{kTitle};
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

// The first pass takes its entries from the running-program check's listing:
// entries swapped for links after that listing (a file and a folder of the
// tree's top, a file of a folder that stays) are never acted on through, and
// what the listing did not show is still removed.
TEST_F(TreeEntries, EntriesSwappedForLinksAfterTheCheckListedThem)
{
    MakeFileW(base + L"\\target.txt");
    MakeDirW(base + L"\\full");
    MakeFileW(base + L"\\full\\KEEP.TXT");
    MakeFileW(tree + L"\\flink.txt");
    MakeDirW(tree + L"\\dfull");
    MakeDirW(tree + L"\\SUB");
    MakeFileW(tree + L"\\SUB\\inner.txt");
    MakeFileW(tree + L"\\SUB\\A.TXT");
    step.run.tree.Resolve(Narrow(tree).c_str());
    ASSERT_EQ(1, CheckRunningPrograms(step.run));
    ASSERT_TRUE(DeleteFileW(ExtendedPath(tree + L"\\flink.txt").c_str()));
    ASSERT_TRUE(RemoveDirectoryW(ExtendedPath(tree + L"\\dfull").c_str()));
    ASSERT_TRUE(DeleteFileW(ExtendedPath(tree + L"\\SUB\\inner.txt").c_str()));
    const struct
    {
        const wchar_t* link;
        const wchar_t* target;
    } links[] = {{L"\\flink.txt", L"\\target.txt"}, {L"\\dfull", L"\\full"}, {L"\\SUB\\inner.txt", L"\\target.txt"}};
    for (const auto& l : links) {
        if (!lvtest::MakeUnixLink(Narrow(tree + l.link), Narrow(base + l.target)))
            GTEST_SKIP() << "no link can be made here";
    }
    MakeFileW(tree + L"\\SUB\\NEW.TXT");
    std::vector<std::string> boxes;
    Pass(1, boxes);
    EXPECT_TRUE(ExistsW(base + L"\\target.txt"));
    EXPECT_TRUE(ExistsW(base + L"\\full\\KEEP.TXT"));
    EXPECT_FALSE(ExistsW(tree + L"\\SUB\\A.TXT"));
    EXPECT_TRUE(ExistsW(tree + L"\\SUB\\NEW.TXT")) << "the pass walked the check's listing";
    Pass(0, boxes);
    EXPECT_TRUE(ExistsW(base + L"\\target.txt"));
    EXPECT_TRUE(ExistsW(base + L"\\full\\KEEP.TXT"));
    EXPECT_FALSE(ExistsW(tree + L"\\SUB\\NEW.TXT")) << LogText();
}

// A folder of the tree moved out after the check listed it, one level down
// and at the top: the passes never follow it there, and finish the rest.
TEST_F(TreeEntries, FoldersMovedOutAfterTheCheckListedThem)
{
    MakeDirW(base + L"\\away");
    const wchar_t* const moved[] = {L"\\TOP", L"\\SUB\\LOW"};
    MakeDirW(tree + L"\\TOP");
    MakeFileW(tree + L"\\TOP\\a.txt");
    MakeDirW(tree + L"\\SUB");
    MakeFileW(tree + L"\\SUB\\c.txt");
    MakeDirW(tree + L"\\SUB\\LOW");
    MakeFileW(tree + L"\\SUB\\LOW\\b.txt");
    step.run.tree.Resolve(Narrow(tree).c_str());
    ASSERT_EQ(1, CheckRunningPrograms(step.run));
    for (const wchar_t* folder : moved) {
        const std::wstring to = base + L"\\away" + wcsrchr(folder, L'\\');
        ASSERT_TRUE(MoveFileExW(ExtendedPath(tree + folder).c_str(), ExtendedPath(to).c_str(), 0)) << GetLastError();
    }
    std::vector<std::string> boxes;
    EXPECT_EQ(1, Pass(1, boxes));
    EXPECT_FALSE(ExistsW(tree + L"\\SUB\\c.txt"));
    EXPECT_EQ(1, Pass(0, boxes)) << LogText();
    EXPECT_FALSE(ExistsW(tree));
    EXPECT_TRUE(ExistsW(base + L"\\away\\TOP\\a.txt"));
    EXPECT_TRUE(ExistsW(base + L"\\away\\LOW\\b.txt"));
    EXPECT_TRUE(boxes.empty()) << boxes[0];
}

std::string DirectoryFailedText(const std::wstring& dir, DWORD error)
{
    return "Could not remove the directory\n" + Narrow(dir) + "\n(Error " + std::to_string(error) + ")";
}

// Removes a folder of another drive at the end of a test.
struct OtherDriveCleanup
{
    std::wstring path;
    ~OtherDriveCleanup() { lvtest::RemoveTree(Narrow(path)); }
};

// The same drive-relative path on another drive is not the entry: links to
// it, one of them swapped in for the companion file the final pass
// removes while the run waits between the passes, leave the other drive
// as it was.
TEST_F(TreeEntries, LinksToTheSamePathOnAnotherDrive)
{
    if (!ExistsW(L"D:\\"))
        GTEST_SKIP() << "no drive D: here";
    const std::wstring other = L"D:" + tree.substr(2);
    OtherDriveCleanup cleanup{L"D:" + base.substr(2)};
    lvtest::MakeDirs(Narrow(other + L"\\SUB\\DL"));
    const std::wstring kept[] = {L"\\SUB\\X.DAT", L"\\SUB\\DL\\Y.DAT", L"\\RVRUN.EXE"};
    for (const std::wstring& file : kept)
        MakeFileW(other + file);
    MakeDirW(tree + L"\\SUB");
    MakeFileW(tree + L"\\SUB\\A.TXT");
    MakeFileW(tree + L"\\RVRUN.EXE");
    for (const wchar_t* link : {L"\\SUB\\X.DAT", L"\\SUB\\DL"}) {
        if (!lvtest::MakeUnixLink(Narrow(tree + link), Narrow(other + link)))
            GTEST_SKIP() << "no link can be made here";
    }
    std::vector<std::string> boxes;
    EXPECT_EQ(1, Pass(1, boxes));
    EXPECT_FALSE(ExistsW(tree + L"\\SUB\\A.TXT"));
    EXPECT_TRUE(ExistsW(tree + L"\\RVRUN.EXE")) << "kept for the steps between the passes";
    ASSERT_TRUE(DeleteFileW(ExtendedPath(tree + L"\\RVRUN.EXE").c_str()));
    ASSERT_TRUE(lvtest::MakeUnixLink(Narrow(tree + L"\\RVRUN.EXE"), Narrow(other + L"\\RVRUN.EXE")));
    const int final = Pass(0, boxes);
    for (const std::wstring& file : kept)
        EXPECT_TRUE(ExistsW(other + file)) << Narrow(other + file);
    if (final) {
        // Windows opens a link as itself: the links alone go, then the tree.
        EXPECT_FALSE(ExistsW(tree));
        return;
    }
    // Wine opens a link as its target, on D:: the links stay, and SUB with them.
    EXPECT_EQ(std::vector<std::string>{DirectoryFailedText(tree + L"\\SUB", ERROR_DIR_NOT_EMPTY)}, boxes);
    // Without them, the swapped companion file is what keeps the tree.
    lvtest::RemoveDirectoryLink(Narrow(tree + L"\\SUB\\X.DAT"));
    lvtest::RemoveDirectoryLink(Narrow(tree + L"\\SUB\\DL"));
    boxes.clear();
    EXPECT_EQ(0, Pass(0, boxes));
    EXPECT_EQ(std::vector<std::string>{DirectoryFailedText(tree, ERROR_DIR_NOT_EMPTY)}, boxes);
    for (const std::wstring& file : kept)
        EXPECT_TRUE(ExistsW(other + file)) << Narrow(other + file);
    const std::string text = LogText();
    for (const wchar_t* link : {L"\\SUB\\X.DAT", L"\\SUB\\DL", L"\\RVRUN.EXE"})
        EXPECT_NE(std::string::npos,
                  text.find("Left " + Narrow(tree + link) + ": it opens as " + Narrow(other + link) + " (a link"))
            << Narrow(link) << "\n" << text;
}

// Directory names ending in dots or spaces, at any depth: some systems
// write a handle's path without them in every component.
TEST_F(TreeEntries, NamesEndingInDotsOrSpacesAtAnyDepth)
{
    const std::wstring files[] = {
        L"\\A.\\B\\file.txt", L"\\...\\x.txt", L"\\S \\T..\\U . \\w.txt ", L"\\E.\\F \\", L"\\..x\\y.",
    };
    for (const std::wstring& file : files) {
        std::wstring path = tree;
        for (size_t at = 1, slash; (slash = file.find(L'\\', at)) != std::wstring::npos; at = slash + 1) {
            path += file.substr(at - 1, slash - at + 1);
            if (!ExistsW(path))
                MakeDirW(path);
        }
        if (file.back() != L'\\')
            MakeFileW(tree + file);
    }
    std::vector<std::string> boxes;
    EXPECT_EQ(1, Pass(1, boxes));
    for (const std::wstring& file : files) {
        if (file.back() != L'\\') {
            EXPECT_FALSE(ExistsW(tree + file)) << Narrow(file);
        }
    }
    EXPECT_EQ(1, Pass(0, boxes));
    EXPECT_EQ(std::vector<std::string>{}, boxes) << LogText();
    EXPECT_FALSE(ExistsW(tree));
}

// A Unix name the platform cannot open by name stops the first pass, named
// with its error, and is never called a file in use.
TEST_F(TreeEntries, NamesThePlatformCannotOpen)
{
    MakeFileW(base + L"\\target.txt");
    const struct
    {
        const char* name;
        DWORD error;
    } rows[] = {{"st*ar", ERROR_INVALID_NAME}, {"back\\slash", ERROR_PATH_NOT_FOUND}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::wstring sub = tree + L"\\SUB";
        MakeDirW(sub);
        MakeFileW(sub + L"\\A.TXT");
        if (!lvtest::MakeUnixLinkIn(Narrow(sub), row.name, Narrow(base + L"\\target.txt")))
            GTEST_SKIP() << "no such name can be made here";
        std::vector<std::string> boxes;
        EXPECT_EQ(0, Pass(1, boxes)) << "row " << row.name;
        EXPECT_EQ(std::vector<std::string>{DirectoryFailedText(sub, row.error)}, boxes) << "row " << row.name;
        EXPECT_TRUE(ExistsW(base + L"\\target.txt")) << "row " << row.name;
        const std::string text = LogText();
        EXPECT_NE(std::string::npos, text.find("Cannot open " + Narrow(sub) + "\\" + row.name +
                                               ": the file system holds that name"))
            << "row " << row.name << "\n" << text;
        EXPECT_EQ(std::string::npos, text.find("in use")) << "row " << row.name;
        lvtest::RemoveUnixEntry(Narrow(sub), row.name);
        lvtest::RemoveTree(Narrow(tree));
        MakeDirW(tree);
        MakeFileW(tree + L"\\RVREG.INI");
        ASSERT_TRUE(LogOpen(Narrow(log).c_str()));
    }
}

// What the platform does not list (a dangling link) keeps a directory in
// the final pass: the first pass, before anything else of the product goes,
// stops there and says so.
TEST_F(TreeEntries, DanglingLinkInASubdirectoryStopsTheFirstPass)
{
    const std::wstring sub = tree + L"\\SUB";
    MakeDirW(sub);
    MakeFileW(sub + L"\\A.TXT");
    MakeFileW(base + L"\\soon-gone.txt");
    if (!lvtest::MakeUnixLink(Narrow(sub + L"\\dangling"), Narrow(base + L"\\soon-gone.txt")))
        GTEST_SKIP() << "no link can be made here";
    ASSERT_TRUE(DeleteFileW(ExtendedPath(base + L"\\soon-gone.txt").c_str()));
    std::vector<std::string> boxes;
    EXPECT_EQ(0, Pass(1, boxes));
    EXPECT_EQ(std::vector<std::string>{DirectoryFailedText(sub, ERROR_DIR_NOT_EMPTY)}, boxes);
    const std::string text = LogText();
    EXPECT_NE(std::string::npos,
              text.find("The directory " + Narrow(sub) + " holds entries the platform does not list"))
        << text;
    lvtest::RemoveDirectoryLink(Narrow(sub + L"\\dangling"));
}

// A drive letter that names a folder of the tree changes how the system
// names that folder's entries, not what they are: it goes with the tree.
TEST_F(TreeEntries, DriveLetterNamingAFolderOfTheTree)
{
    MakeDirW(tree + L"\\SUB");
    MakeDirW(tree + L"\\SUB\\DEEP");
    const std::wstring files[] = {L"\\C.TXT", L"\\SUB\\A.TXT", L"\\SUB\\DEEP\\B.TXT"};
    for (const std::wstring& file : files)
        MakeFileW(tree + file);
    struct AliasCleanup
    {
        ~AliasCleanup() { lvtest::RemoveDriveAlias('T'); }
    } cleanup;
    ASSERT_TRUE(lvtest::MakeDriveAlias('T', Narrow(tree + L"\\SUB")));
    std::vector<std::string> boxes;
    EXPECT_EQ(1, Pass(1, boxes));
    for (const std::wstring& file : files)
        EXPECT_FALSE(ExistsW(tree + file)) << Narrow(file);
    EXPECT_EQ(1, Pass(0, boxes));
    EXPECT_EQ(std::vector<std::string>{}, boxes) << LogText();
    EXPECT_FALSE(ExistsW(tree));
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

// An entry swapped for a link between the listing and its removal, after a
// neighbour in the same directory went: a link to a file or to a directory
// outside is never acted on through; its target stays.
TEST(EntryRemoval, EntrySwappedForALinkAfterTheListing)
{
    lvtest::ScratchDir scratch("swap");
    const std::wstring base = Wide(scratch.Path()), dir = base + L"\\tree";
    MakeDirW(dir);
    MakeDirW(base + L"\\outdir");
    MakeFileW(base + L"\\outdir\\keep.txt");
    MakeFileW(base + L"\\out.txt");
    CHandlePlace place;
    {
        CFileHandle handle(CreateFileW(ExtendedPath(dir).c_str(), FILE_READ_ATTRIBUTES, 7, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        ASSERT_TRUE(GetHandlePlace(handle.Get(), place));
    }
    const struct
    {
        const wchar_t* name;
        bool directory;
        const wchar_t* target;
    } rows[] = {
        {L"file.txt", false, L"\\out.txt"},
        {L"sub", true, L"\\outdir"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(Narrow(row.name));
        const std::wstring entry = dir + L"\\" + row.name, neighbour = dir + L"\\before.txt";
        MakeFileW(neighbour);
        if (row.directory)
            MakeDirW(entry);
        else
            MakeFileW(entry);
        // Listed as what it is now; then a neighbour goes through the directory.
        WIN32_FIND_DATAW found;
        HANDLE find = FindFirstFileW(ExtendedPath(entry).c_str(), &found);
        ASSERT_NE(INVALID_HANDLE_VALUE, find);
        FindClose(find);
        EXPECT_EQ(static_cast<int>(RemovalOutcome::Removed),
                  static_cast<int>(RemoveEntry(ExtendedPath(neighbour), place, L"before.txt", false).outcome));
        // The swap.
        if (row.directory)
            ASSERT_TRUE(RemoveDirectoryW(ExtendedPath(entry).c_str()));
        else
            ASSERT_TRUE(DeleteFileW(ExtendedPath(entry).c_str()));
        if (!lvtest::MakeUnixLink(Narrow(entry), Narrow(base + row.target)))
            GTEST_SKIP() << "no link can be made here";
        CEntryRemoval removal = RemoveEntry(ExtendedPath(entry), place, row.name, false);
        EXPECT_TRUE(ExistsW(base + row.target)) << "the link's target stays";
        EXPECT_TRUE(ExistsW(row.directory ? base + L"\\outdir\\keep.txt" : base + L"\\out.txt"));
        if (removal.outcome == RemovalOutcome::Removed) {
            // Windows opens a link as itself: the link alone went.
            EXPECT_FALSE(ExistsW(entry));
            continue;
        }
        // Wine opens it as its target, which is not the entry.
        EXPECT_EQ(static_cast<int>(RemovalOutcome::Refused), static_cast<int>(removal.outcome));
        EXPECT_EQ(ReadablePath(removal.actual), base + row.target);
        lvtest::RemoveDirectoryLink(Narrow(entry));
    }
}

// One entry at a time, every outcome: opened by its path, and opened by its
// last name below its directory's handle (the place carrying it), alike.
TEST(EntryRemoval, Outcomes)
{
    for (const bool below : {false, true}) {
        SCOPED_TRACE(below ? "below the directory's handle" : "by path");
        lvtest::ScratchDir scratch(below ? "oneb" : "one");
        const std::wstring base = Wide(scratch.Path());
        MakeFileW(base + L"\\plain.txt");
        MakeFileW(base + L"\\ro.txt", FILE_ATTRIBUTE_READONLY);
        MakeFileW(base + L"\\held.txt");
        MakeFileW(base + L"\\trail. ");
        MakeFileW(base + L"\\case.txt");
        MakeDirW(base + L"\\dir");
        MakeFileW(base + L"\\dir\\x");
        CFileHandle held(CreateFileW(ExtendedPath(base + L"\\held.txt").c_str(), GENERIC_READ, FILE_SHARE_READ,
                                     nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(held.IsOpen());
        CFileHandle dir(CreateFileW(ExtendedPath(base).c_str(),
                                    FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE, 7, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        CHandlePlace place;
        ASSERT_TRUE(GetHandlePlace(dir.Get(), place));
        const std::wstring onVolume = base.substr(2);
        ASSERT_GT(place.path.size(), onVolume.size());
        EXPECT_EQ(onVolume, place.path.substr(place.path.size() - onVolume.size()))
            << "the volume, then the path on it";
        if (below)
            place.open = dir.Get();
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
            {L"\\trail. ", false, RemovalOutcome::Removed, ERROR_SUCCESS},
            {L"\\CASE.TXT", false, RemovalOutcome::Removed, ERROR_SUCCESS},
            {L"\\dir", false, RemovalOutcome::Failed, ERROR_DIR_NOT_EMPTY},
            {L"\\dir\\x", false, RemovalOutcome::Removed, ERROR_SUCCESS},
            {L"\\dir", false, RemovalOutcome::Removed, ERROR_SUCCESS},
        };
        for (const auto& row : rows) {
            SCOPED_TRACE(row.name);
            // Below the handle a last name is opened there, never by the path
            // given with it; a name with a separator in it goes by its path.
            const std::wstring entry = below && !wcschr(row.name + 1, L'\\') ? L"\\\\?\\Q:\\nowhere\\x"
                                                                               : ExtendedPath(base + row.name);
            CEntryRemoval removal = RemoveEntry(entry, place, row.name + 1, row.readOnly);
            EXPECT_EQ(static_cast<int>(row.outcome), static_cast<int>(removal.outcome)) << "row " << Narrow(row.name);
            if (row.outcome == RemovalOutcome::Removed) {
                EXPECT_FALSE(ExistsW(base + row.name)) << "row " << Narrow(row.name);
            } else {
                EXPECT_EQ(row.error, removal.error) << "row " << Narrow(row.name);
            }
            if (row.error == ERROR_SHARING_VIOLATION) {
                EXPECT_STREQ(entry == ExtendedPath(base + row.name) ? "CreateFileW" : "NtOpenFile", removal.call)
                    << "the call that failed, for the log";
            }
        }
        EXPECT_TRUE(ExistsW(base + L"\\held.txt"));
        held.Close();
        // Opened as another path than expected: left alone.
        CHandlePlace otherDir = place;
        otherDir.path += L"\\SUB";
        CEntryRemoval other = RemoveEntry(ExtendedPath(base + L"\\held.txt"), otherDir, L"held.txt", false);
        EXPECT_EQ(static_cast<int>(RemovalOutcome::Refused), static_cast<int>(other.outcome)) << "in another directory";
        EXPECT_EQ(place.path + L"\\held.txt", other.actual.path);
        EXPECT_TRUE(ExistsW(base + L"\\held.txt"));
    }
}

// The directory moved out after its handle was opened (nothing in its
// place, another folder holding the same name, a link to where it went):
// an entry opened below that handle is never removed outside, and is refused
// unless its old place names a file again. Windows names such a handle where
// it lies now; Wine names it where it was opened (no name at all once that
// names nothing), and deletes at close only what that name still is.
TEST(EntryRemoval, BelowADirectoryMovedAfterItsHandleOpened)
{
    lvtest::ScratchDir scratch("moved");
    const std::wstring base = Wide(scratch.Path()), tree = base + L"\\tree", out = base + L"\\out";
    MakeDirW(tree);
    MakeDirW(out);
    const struct
    {
        const char* row;
        bool folderInItsPlace;
        bool linkInItsPlace;
    } rows[] = {
        {"nothing in its place", false, false},
        {"another folder in its place", true, false},
        {"a link to it in its place", false, true},
    };
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.row);
        const std::wstring name = L"D" + std::to_wstring(n++), dir = tree + L"\\" + name, moved = out + L"\\" + name;
        MakeDirW(dir);
        MakeFileW(dir + L"\\f.txt");
        CFileHandle handle(CreateFileW(ExtendedPath(dir).c_str(),
                                       FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE, 7, nullptr,
                                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                       nullptr));
        CHandlePlace place;
        ASSERT_TRUE(GetHandlePlace(handle.Get(), place));
        place.open = handle.Get();
        ASSERT_TRUE(MoveFileExW(ExtendedPath(dir).c_str(), ExtendedPath(moved).c_str(), 0)) << GetLastError();
        if (row.folderInItsPlace) {
            MakeDirW(dir);
            MakeFileW(dir + L"\\f.txt");
        }
        if (row.linkInItsPlace && !lvtest::MakeUnixLink(Narrow(dir), Narrow(moved)))
            GTEST_SKIP() << "no link can be made here";
        const CEntryRemoval removal = RemoveEntry(ExtendedPath(dir + L"\\f.txt"), place, L"f.txt", false);
        EXPECT_TRUE(ExistsW(moved + L"\\f.txt")) << "row " << row.row << ": removed outside the tree";
        if (!row.folderInItsPlace) {
            EXPECT_EQ(static_cast<int>(RemovalOutcome::Refused), static_cast<int>(removal.outcome)) << "row "
                                                                                                  << row.row;
        }
        if (row.linkInItsPlace)
            lvtest::RemoveDirectoryLink(Narrow(dir));
    }
}

// A check opens the entry and removes nothing: the entry itself, one that is
// not there, one that opens in another directory than named.
TEST(EntryRemoval, CheckSaysWhetherTheEntryIsItself)
{
    lvtest::ScratchDir scratch("check");
    const std::wstring base = Wide(scratch.Path());
    MakeFileW(base + L"\\plain.txt");
    MakeDirW(base + L"\\dir");
    CHandlePlace place;
    {
        HANDLE dir = CreateFileW(ExtendedPath(base).c_str(), FILE_READ_ATTRIBUTES, 7, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        ASSERT_TRUE(GetHandlePlace(dir, place));
        CloseHandle(dir);
    }
    CHandlePlace otherDir = place;
    otherDir.path += L"\\SUB";
    const struct
    {
        const char* row;
        const wchar_t* name;
        const CHandlePlace& dir;
        DWORD access;
        RemovalOutcome outcome;
    } rows[] = {
        {"a file", L"plain.txt", place, 0, RemovalOutcome::Itself},
        {"a file opened for deletion", L"plain.txt", place, DELETE, RemovalOutcome::Itself},
        {"a directory", L"dir", place, DELETE, RemovalOutcome::Itself},
        {"not there", L"missing.txt", place, 0, RemovalOutcome::Gone},
        {"in another directory", L"plain.txt", otherDir, 0, RemovalOutcome::Refused},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.row);
        const CEntryRemoval check = CheckEntry(ExtendedPath(base + L"\\" + row.name), row.dir, row.name, row.access);
        EXPECT_EQ(static_cast<int>(row.outcome), static_cast<int>(check.outcome)) << "row " << row.row;
    }
    EXPECT_TRUE(ExistsW(base + L"\\plain.txt"));
    EXPECT_TRUE(ExistsW(base + L"\\dir"));
}

} // namespace
