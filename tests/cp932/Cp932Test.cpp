// Runs with the ANSI code page 932 (two bytes per character; the second may
// be 0x5C, the backslash): the test set-up gives this program and the
// uninstaller it starts a Japanese locale.
#include <gtest/gtest.h>

#include "CodePageNames.h"
#include "SettingsSupport.h"
#include "UninstallerUi.h"
#include "Win32Test.h"

#include <string>

using namespace lvtest;

namespace {

void MakeFileW(const std::wstring& path)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file) << Narrow(path);
    CloseHandle(file);
}

bool ExistsW(const std::wstring& path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A tree whose name ends in a character whose second byte is a backslash is
// removed, with a log beside it; its siblings, whose names begin with the
// same bytes, stay.
TEST(Cp932, TreeEndingInATrailByteBackslash)
{
    ASSERT_EQ(932u, GetACP()) << "the Japanese locale is missing: localedef -i ja_JP -f UTF-8 ja_JP.UTF-8";
    for (const wchar_t* treeName : {L"\x30BD", L"\x8868"}) {      // ソ, 表
        SCOPED_TRACE(Narrow(treeName));
        const std::string row = Narrow(treeName);
        ScratchDir scratch("cp932");
        const std::wstring apps = Wide(scratch / "Apps"), tree = apps + L"\\" + treeName;
        ASSERT_TRUE(CreateDirectoryW(apps.c_str(), nullptr));
        ASSERT_TRUE(CreateDirectoryW(tree.c_str(), nullptr));
        ASSERT_TRUE(CreateDirectoryW((tree + L"\\" + treeName + L"SUB").c_str(), nullptr));
        MakeFileW(tree + L"\\A.TXT");
        MakeFileW(tree + L"\\RVREG.INI");
        MakeFileW(tree + L"\\" + treeName + L"SUB\\" + treeName + L".TXT");
        // Siblings that share the tree's first bytes.
        const std::wstring siblingFile = apps + L"\\" + treeName + treeName + L".txt";
        const std::wstring siblingDir = apps + L"\\" + treeName + L"\x793A";     // ソ示, 表示
        MakeFileW(siblingFile);
        ASSERT_TRUE(CreateDirectoryW(siblingDir.c_str(), nullptr));
        MakeFileW(siblingDir + L"\\KEEP.TXT");

        UninstallerCopy copy = InstallUninstaller(scratch / "setup", UniqueName("LvName"), "1.0", UniqueName("LvCo"));
        const std::wstring log = apps + L"\\" + treeName + treeName + L".log";
        Process process(copy.exe, "/Q /W\"" + Narrow(tree) + "\" /LOG=\"" + Narrow(log) + "\"");
        ASSERT_TRUE(process.Wait(60000)) << row;
        EXPECT_EQ(0u, process.ExitCode()) << row;
        EXPECT_FALSE(ExistsW(tree)) << row;
        EXPECT_TRUE(ExistsW(siblingFile)) << row;
        EXPECT_TRUE(ExistsW(siblingDir + L"\\KEEP.TXT")) << row;
        EXPECT_TRUE(ExistsW(log)) << row << ": the log was not refused";
    }
}

// The uninstaller in such a tree beside its settings: it moves its own file
// out of the tree's way, and the whole tree goes.
TEST(Cp932, UninstallerInItsTreeEndingInATrailByteBackslash)
{
    ASSERT_EQ(932u, GetACP());
    for (const wchar_t* treeName : {L"\x30BD", L"\x8868"}) {      // ソ, 表
        SCOPED_TRACE(Narrow(treeName));
        const std::string row = Narrow(treeName);
        ScratchDir scratch("cp932own");
        const std::wstring tree = Wide(scratch.Path()) + L"\\" + treeName;
        ASSERT_TRUE(CreateDirectoryW(tree.c_str(), nullptr));
        MakeFileW(tree + L"\\" + treeName + L".TXT");
        UninstallerCopy copy = InstallUninstaller(Narrow(tree), UniqueName("LvName"), "1.0", UniqueName("LvCo"));
        const std::string log = scratch / "run.log";
        Process process(copy.exe, "/Q /W\"" + Narrow(tree) + "\" /LOG=\"" + log + "\"");
        ASSERT_TRUE(process.Wait(60000)) << row;
        const std::string text = ReadTextFile(log);
        EXPECT_EQ(0u, process.ExitCode()) << row << "\n" << text;
        EXPECT_FALSE(ExistsW(tree)) << row;
        const std::string moved = Utf8(" Moved file " + copy.exe + " to ");
        const size_t at = text.find(moved);
        ASSERT_NE(std::string::npos, at) << row << "\n" << text;
        const std::string to = text.substr(at + moved.size(), text.find_first_of("\r\n", at) - at - moved.size());
        const std::string movedTo = Narrow(WideFromUtf8(to));
        EXPECT_TRUE(FileExists(movedTo)) << row << ": " << to;
        RemoveTree(movedTo.substr(0, movedTo.rfind('\\')));
    }
}

// A settings value that holds such a character is one key name, not two.
TEST(Cp932, SettingsValueWithATrailByteBackslash)
{
    ASSERT_EQ(932u, GetACP());
    ScratchDir scratch("cp932ini");
    const std::string name = UniqueName("Lv") + Narrow(L"\x8868");
    UninstallerCopy copy = InstallUninstaller(scratch / "setup", name, "1.0", UniqueName("LvCo"));
    const std::string tree = scratch / "Lumi";
    MakeDirs(tree);
    Process process(copy.exe, "/Q /W\"" + tree + "\"");
    ASSERT_TRUE(process.Wait(60000));
    EXPECT_EQ(0u, process.ExitCode()) << "not refused as incorrect settings (1610)";
    EXPECT_FALSE(DirExists(tree));
}

// Settings in UTF-16 whose names the code page cannot hold (Vietnamese and
// Thai letters): the keys they name are removed all the same.
TEST(Cp932, Utf16SettingsOutsideTheCodePage)
{
    ASSERT_EQ(932u, GetACP());
    const std::wstring tag = Wide(UniqueName(""));
    ExpectUtf16SettingsRemoveTheirKeys(L"Lumivell \x1EC6" + tag, L"Vellum \x0E01" + tag);
}

} // namespace

namespace {

// A program running from the tree (whose name ends in a trail-byte
// backslash) stops the run and is named; one running from a sibling whose
// name begins with the same bytes is not the product's.
TEST(Cp932, RunningProgramIsFoundInTheTreeOnly)
{
    ASSERT_EQ(932u, GetACP());
    for (bool inTree : {false, true}) {
        SCOPED_TRACE(inTree ? "started from the tree" : "started from outside");
        ScratchDir scratch("cp932run");
        const std::wstring apps = Wide(scratch / "Apps"), tree = apps + L"\\\x30BD";
        const std::wstring sibling = tree + L"\x793A";      // ソ示
        ASSERT_TRUE(CreateDirectoryW(apps.c_str(), nullptr));
        ASSERT_TRUE(CreateDirectoryW(tree.c_str(), nullptr));
        ASSERT_TRUE(CreateDirectoryW(sibling.c_str(), nullptr));
        MakeFileW(tree + L"\\A.TXT");
        MakeFileW(tree + L"\\RVREG.INI");
        const std::wstring image = (inTree ? tree : sibling) + L"\\LVX.EXE", held = apps + L"\\HELD.TXT";
        ASSERT_TRUE(CopyFileW(Wide(ToolPath("holdopen")).c_str(), image.c_str(), FALSE));
        MakeFileW(held);
        const std::string event = UniqueName("lvcp932");
        HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, event.c_str());
        Process program(Narrow(image), "\"" + Narrow(held) + "\" " + event);
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(ready, 20000)) << "the program did not start";
        CloseHandle(ready);

        UninstallerCopy copy = InstallUninstaller(scratch / "setup", UniqueName("LvName"), "1.0", UniqueName("LvCo"));
        const std::string log = scratch / "run.log";
        Process run(copy.exe, "/Q /W\"" + Narrow(tree) + "\" /LOG=\"" + log + "\"");
        ASSERT_TRUE(run.Wait(60000)) << "in tree " << inTree;
        EXPECT_EQ(inTree ? 1603u : 0u, run.ExitCode()) << "in tree " << inTree;
        EXPECT_EQ(inTree, ExistsW(tree + L"\\A.TXT")) << "in tree " << inTree;
        EXPECT_TRUE(ExistsW(image));
        const std::string text = ReadTextFile(log);
        EXPECT_EQ(inTree, text.find("are running:<0A>" + Utf8(image) + "<0A>") != std::string::npos) << text;
    }
}

} // namespace

namespace {

// Under a double-byte code page too: /W, /LOG and the program's own folder
// name exactly their own entries.
TEST(Cp932, NamesNameTheirOwnEntries)
{
    ASSERT_EQ(932u, GetACP());
    lvtest::ExpectNamesNameTheirOwnEntries();
}

// Under a double-byte code page too: the log names them exactly, in UTF-8,
// and a group's name in the code page's own letters is converted.
TEST(Cp932, NamesAreLoggedExactly)
{
    ASSERT_EQ(932u, GetACP());
    lvtest::ExpectLogNamesExactly();
}

} // namespace
