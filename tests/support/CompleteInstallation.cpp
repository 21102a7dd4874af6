/*
 * Lays out a product tree, its registry keys, two counted shared DLLs and four program groups,
 * then checks what an uninstaller run left of them. The constructor plants everything, with unique
 * product and company names but fixed document type and App Paths keys, which is why the lock is a
 * member built before the constructor's body runs. A test takes Snapshot() around a run that must
 * change nothing, or calls ExpectRemoved() after a real one. The expected counts there follow from
 * the groups and DLL counts planted here, so the two must be changed together.
 */
#include "CompleteInstallation.h"
#include "PlanSupport.h"

#include <gtest/gtest.h>

#include "registry/DocTypes.h"

namespace lvtest {

CompleteInstallation::CompleteInstallation(const char* tag, bool inTree)
    : m_scratch(tag)
{
    install = m_scratch / "Lumivell Deluxe";
    for (const char* file : {"RVREG.INI", "RVRUN.EXE", "LUMI.EXE", "FONTS\\SERIF.FNT", "TEMPLATES\\CARD.LVT"}) {
        // Each file holds its own relative name as text. The folder is cut at the last backslash,
        // so "FONTS\SERIF.FNT" first makes FONTS inside the tree.
        std::string path = install + "\\" + file;
        MakeDirs(path.substr(0, path.rfind('\\')));
        WriteTextFile(path, file);
    }
    neighbour = m_scratch / "Neighbour\\KEEP.TXT";
    MakeDirs(m_scratch / "Neighbour");
    WriteTextFile(neighbour, "not the product's");
    name = UniqueName("LvProd");
    company = UniqueName("LvCo");
    version = "5.0";
    copy = InstallUninstaller(inTree ? install : m_scratch / "app", name, version, company);

    // Clears what an earlier run may have left under the fixed names before the rows are seeded.
    RemoveFixedKeys();
    for (const DocTypeEntry* row = g_docTypes; row->progId; ++row)
        SeedDocType(*row, row->progId);
    m_settings = SettingsKey(company, name, version);
    // Shares the company with the product's own key, so a run that removed the whole company key
    // would be caught by ExpectRemoved().
    m_sibling = SettingsKey(company, "Lumivell Web", "2.0");
    SetRegString(HKEY_LOCAL_MACHINE, m_settings, "Path", install);
    SetRegString(HKEY_LOCAL_MACHINE, m_sibling, "Path", "C:\\LVW");
    SetRegString(HKEY_LOCAL_MACHINE, kAppPathsKey, "", install + "\\LUMI.EXE");
    m_entry = UninstallKey(name, version);
    SetRegString(HKEY_LOCAL_MACHINE, m_entry, "DisplayName", "Lumivell Deluxe");

    keptDll = SystemDir() + "\\MFCANS32.DLL";
    lastDll = SystemDir() + "\\MFCUIA32.DLL";
    // Both guards have to exist before the loop below writes the files and their counts. As
    // members they outlive the destructor's body.
    m_keptGuard.reset(new SharedFileGuard(keptDll));
    m_lastGuard.reset(new SharedFileGuard(lastDll));
    const struct
    {
        // A reference to the member string, not a copy, so the table is good for this constructor
        // alone.
        const std::string& path;
        DWORD count;
    } dlls[] = {{keptDll, 3}, {lastDll, 1}};
    for (const auto& dll : dlls) {
        WriteTextFile(dll.path, "shared library stand-in");
        RegValue count;
        count.present = true;
        count.type = REG_DWORD;
        count.data = CountBytes(dll.count);
        WriteRegValue(HKEY_LOCAL_MACHINE, kSharedDllsPath, dll.path, count);
    }

    // The group items carry the tree's short path while the registry values above carry the long
    // one, so a run has to know both spellings as the same folder.
    const std::string dir = ShortPath(install);
    m_notepad = PmItem("Notepad", "C:\\WINDOWS\\NOTEPAD.EXE");
    m_viewer = PmItem("Card Viewer", "C:\\OTHER\\VIEWER.EXE");
    m_clock = PmItem("Clock", "C:\\WINDOWS\\CLOCK.EXE");
    // One group is wholly foreign, one wholly the product's and two are mixed. A full removal
    // therefore leaves three groups with one item each.
    m_progman.reset(new PmServer({
        {"Accessories", {m_notepad}},
        {"Lumivell Deluxe", {PmItem("Lumivell Deluxe", dir + "\\LUMI.EXE"), PmItem("Run", dir + "\\RVRUN.EXE")}},
        {"Lumivell Extras", {PmItem("Tutorial", dir + "\\LUMI.EXE /tutorial"), m_viewer}},
        {"Startup", {PmItem("Lumivell Quick Start", dir + "\\RVRUN.EXE"), m_clock}},
    }));
}

CompleteInstallation::~CompleteInstallation()
{
    // Reset by hand, because as a member the server would otherwise outlive the registry cleanup
    // below.
    m_progman.reset();
    RemoveFixedKeys();
    // The company name is unique to this object, so the whole key can go at once, the sibling
    // product included.
    DeleteRegTree(HKEY_LOCAL_MACHINE, "SOFTWARE\\" + company);
    DeleteRegTree(HKEY_LOCAL_MACHINE, m_entry);
}

std::string CompleteInstallation::Snapshot()
{
    // Starts at the scratch folder, not the tree, so the neighbour and an uninstaller kept outside
    // the tree are covered too.
    std::string text = FilesSnapshot(m_scratch.Path());
    // A missing DLL reads as 4294967295 (INVALID_FILE_ATTRIBUTES), so its deletion changes the
    // text as well.
    for (const std::string& dll : {keptDll, lastDll})
        text += dll + " " + std::to_string(GetFileAttributesA(dll.c_str())) + "\n";
    for (const DocTypeEntry* row = g_docTypes; row->progId; ++row) {
        text += DumpRegTree(HKEY_CLASSES_ROOT, ClsidKey(*row));
        text += DumpRegTree(HKEY_CLASSES_ROOT, row->progId);
        text += DumpRegTree(HKEY_CLASSES_ROOT, row->extension);
    }
    text += DumpRegTree(HKEY_LOCAL_MACHINE, "SOFTWARE\\" + company);
    text += DumpRegTree(HKEY_LOCAL_MACHINE, kAppPathsKey);
    text += DumpRegTree(HKEY_LOCAL_MACHINE, m_entry);
    for (const std::string& dll : {keptDll, lastDll}) {
        RegValue count = ReadRegValue(HKEY_LOCAL_MACHINE, kSharedDllsPath, dll);
        // The type comes before the raw bytes, so a changed type shows even with equal data. The
        // iterator pair keeps zero bytes inside the count.
        text += "count " + dll + (count.present ? " " + std::to_string(count.type) + ":" +
                                                      std::string(count.data.begin(), count.data.end())
                                                : " (absent)") + "\n";
    }
    for (const PmGroup& group : m_progman->State()) {
        text += "group " + group.name + "\n";
        for (const std::string& item : group.items)
            text += "  " + item + "\n";
    }
    return text;
}

size_t CompleteInstallation::Conversations()
{
    return m_progman->Log("INITIATE PROGMAN|PROGMAN").size();
}

void CompleteInstallation::ExpectRemoved(bool lastDllDeleted, size_t earlierConversations)
{
    // Files: the whole tree is gone, its neighbour stays.
    EXPECT_FALSE(DirExists(install));
    EXPECT_EQ("not the product's", ReadTextFile(neighbour));
    // Registry.
    for (const DocTypeEntry* row = g_docTypes; row->progId; ++row) {
        EXPECT_FALSE(RegKeyExists(HKEY_CLASSES_ROOT, ClsidKey(*row))) << "row " << row->progId;
        EXPECT_FALSE(RegKeyExists(HKEY_CLASSES_ROOT, row->progId)) << "row " << row->progId;
        EXPECT_FALSE(RegKeyExists(HKEY_CLASSES_ROOT, row->extension)) << "row " << row->extension;
    }
    EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, m_settings));
    EXPECT_TRUE(RegValueExists(HKEY_LOCAL_MACHINE, m_sibling, "Path")) << "sibling product";
    EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, kAppPathsKey));
    EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, m_entry));
    // Shared DLLs: one reference less; the last reference takes the file when asked to.
    EXPECT_TRUE(FileExists(keptDll));
    // Planted with 3 references, so one run leaves 2.
    EXPECT_EQ(CountBytes(2), ReadRegValue(HKEY_LOCAL_MACHINE, kSharedDllsPath, keptDll).data);
    EXPECT_EQ(!lastDllDeleted, FileExists(lastDll));
    RegValue last = ReadRegValue(HKEY_LOCAL_MACHINE, kSharedDllsPath, lastDll);
    EXPECT_EQ(!lastDllDeleted, last.present);
    if (!lastDllDeleted) {
        EXPECT_EQ(CountBytes(1), last.data) << "a DLL that stays keeps its count";
    }
    // Program groups: the all-ours group gone, ours alone out of the others.
    std::vector<PmGroup> groups = m_progman->State();
    // An assertion that returns on failure, since the lines below index groups 0 to 2. Startup,
    // planted fourth, moves up to index 2 when the product's own group goes.
    ASSERT_EQ(3u, groups.size());
    EXPECT_EQ("Accessories", groups[0].name);
    EXPECT_EQ(std::vector<std::string>{m_notepad}, groups[0].items);
    EXPECT_EQ("Lumivell Extras", groups[1].name);
    EXPECT_EQ(std::vector<std::string>{m_viewer}, groups[1].items);
    EXPECT_EQ("Startup", groups[2].name);
    EXPECT_EQ(std::vector<std::string>{m_clock}, groups[2].items);
    // The test server held every conversation: its log shows them all. The
    // earlier ones (a preview's) told it nothing.
    EXPECT_EQ(earlierConversations + 9, m_progman->Log("INITIATE PROGMAN|PROGMAN").size());
    // Earlier conversations are not added here: they sent no command, so the nine come from the
    // run itself.
    EXPECT_EQ(9u, m_progman->Log("EXECUTE [ExitProgman(1)]").size());
}

} // namespace lvtest
