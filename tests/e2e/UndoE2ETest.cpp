// The round trip: a removal with /BACKUP, then /RESTORE from the backup
// folder, over a complete installation.
#include <gtest/gtest.h>

#include <algorithm>

#include "CompleteInstallation.h"
#include "PlanSupport.h"
#include "UninstallerUi.h"
#include "resource.h"

using namespace lvtest;

namespace {

// The snapshot with the Program Manager's groups and items in name order: a
// group or item created again is listed after those that stayed.
std::string InAnyOrder(const std::string& snapshot)
{
    const size_t groups = snapshot.find("\ngroup ");
    if (groups == std::string::npos)
        return snapshot;
    std::vector<std::string> blocks;
    size_t at = groups + 1;
    while (at < snapshot.size()) {
        size_t next = snapshot.find("\ngroup ", at);
        std::string block = snapshot.substr(at, next == std::string::npos ? std::string::npos : next + 1 - at);
        // The group's line, then its items sorted.
        std::vector<std::string> lines;
        for (size_t start = 0; start < block.size();) {
            size_t end = block.find('\n', start);
            lines.push_back(block.substr(start, end - start));
            start = end == std::string::npos ? block.size() : end + 1;
        }
        std::sort(lines.begin() + 1, lines.end());
        std::string sorted;
        for (const std::string& line : lines)
            sorted += line + "\n";
        blocks.push_back(sorted);
        at = next == std::string::npos ? snapshot.size() : next + 1;
    }
    std::sort(blocks.begin(), blocks.end());
    std::string text = snapshot.substr(0, groups + 1);
    for (const std::string& block : blocks)
        text += block;
    return text;
}

} // namespace

// Everything the removal took, the user's own read-only and hidden files in
// the tree, the uninstaller in it, the registrations, both shared counts and
// the last reference's file, the uninstall entry and the groups, is back as it
// stood; the restore's plan is what it does, and a second restore changes nothing.
TEST(UndoE2E, RemovalWithABackupThenItsRestoreLeavesEverythingAsItWas)
{
    CompleteInstallation installation("undo", true);
    MakeDirs(installation.install + "\\PROJECTS");
    const std::string card = installation.install + "\\PROJECTS\\CARD.LVP";
    const std::string hidden = installation.install + "\\FONTS\\CACHE.DAT";
    WriteTextFile(card, "the user's own card");
    WriteTextFile(hidden, "font cache");
    ASSERT_TRUE(SetFileAttributesA(card.c_str(), FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(SetFileAttributesA(hidden.c_str(), FILE_ATTRIBUTE_HIDDEN));
    const std::string before = InAnyOrder(installation.Snapshot());

    ScratchDir kept("undob");
    const std::string backup = kept / "Backup";
    UninstallerRun removal(installation.copy.exe, installation.DirSwitch() + " /BACKUP=" + Quoted(backup) +
                           " /LOG=" + Quoted(LogPath("undor")));
    removal.ContinueAndConfirm();
    // The file at its last reference goes too: the backup keeps it.
    DialogInfo question = removal.Next("Delete File?");
    EXPECT_EQ(installation.lastDll, question.Text(IDC_FILENAME));
    removal.Answer(question, IDOK);
    const std::string message = removal.FinalMessage();
    EXPECT_NE(std::string::npos, message.find(backup)) << message;
    EXPECT_EQ(0u, removal.Finish());
    installation.ExpectRemoved(true);

    const std::string removed = InAnyOrder(installation.Snapshot());
    const std::string plan = LogPath("undop");
    EXPECT_EQ(0u, QuietRun(backup + "\\LVUNINST.EXE", "/RESTORE /PREVIEW /LOG=" + Quoted(plan)));
    EXPECT_EQ("", FirstDifference(removed, InAnyOrder(installation.Snapshot()))) << "a preview changes nothing";
    const std::string log = LogPath("undo");
    EXPECT_EQ(0u, QuietRun(backup + "\\LVUNINST.EXE", "/RESTORE /LOG=" + Quoted(log)));
    EXPECT_EQ(Changes(log, false), Changes(plan, true)) << "the plan is the run";
    EXPECT_EQ("", FirstDifference(before, InAnyOrder(installation.Snapshot())));
    EXPECT_EQ("the user's own card", ReadTextFile(card));

    const std::string again = LogPath("undo2");
    EXPECT_EQ(0u, QuietRun(backup + "\\LVUNINST.EXE", "/RESTORE /LOG=" + Quoted(again)));
    EXPECT_EQ(Lines(), Changes(again, false)) << "a second restore changes nothing";
    EXPECT_EQ("", FirstDifference(before, InAnyOrder(installation.Snapshot())));
}

// A key name may hold half a surrogate pair, which no UTF-8 holds: the
// manifest keeps it as the backup wrote it, and the restore makes the same
// key again, not one named with a replacement character.
TEST(UndoE2E, KeyNamedWithHalfASurrogatePairComesBackExactly)
{
    CompleteInstallation installation("undoh", true);
    const std::wstring parent = Wide(SettingsKey(installation.company, installation.name, installation.version));
    const std::wstring half = parent + L"\\Half \xD800 pair";
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, half.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                                             &key, nullptr));
    const DWORD kept = 0x1234;
    EXPECT_EQ(ERROR_SUCCESS, RegSetValueExW(key, L"Kept", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&kept),
                                            sizeof kept));
    RegCloseKey(key);

    ScratchDir folder("undohb");
    const std::string backup = folder / "Backup";
    ASSERT_EQ(0u, QuietRun(installation.copy.exe, installation.DirSwitch() + " /BACKUP=" + Quoted(backup)));
    key = reinterpret_cast<HKEY>(1);
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyExW(HKEY_LOCAL_MACHINE, half.c_str(), 0, KEY_READ, &key));

    const std::string log = LogPath("undoh");
    EXPECT_EQ(0u, QuietRun(backup + "\\LVUNINST.EXE", "/RESTORE /LOG=" + Quoted(log)));
    key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_LOCAL_MACHINE, half.c_str(), 0, KEY_READ, &key));
    DWORD value = 0, size = sizeof value, type = REG_NONE;
    EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExW(key, L"Kept", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size));
    EXPECT_EQ(static_cast<DWORD>(REG_DWORD), type);
    EXPECT_EQ(kept, value);
    RegCloseKey(key);
}
