/*
 * Runs RemoveRegistration and RemoveUninstallEntry against the real registry and checks which keys
 * and values go, which stay and what the outcome flags say. The fixture supplies a run with unique
 * company and product names, while the document types come from the fixed table g_docTypes. A
 * typical test seeds keys, calls a step with m_step.run and then looks at the registry; the one on
 * extension keys also compares the logged plan of a preview door with the logged changes of a real
 * one. The last test goes through CUninstallApp instead and reads the text of its progress window.
 */
#include <gtest/gtest.h>

#include "PlanSupport.h"
#include "RegistrySupport.h"
#include "Win32Test.h"
#include "StepRun.h"
#include "app/UninstallApp.h"
#include "door/Door.h"
#include "util/Log.h"
#include "registry/DocTypes.h"
#include "registry/RegistrationSteps.h"
#include "removal/ProgressDlg.h"
#include "resource.h"

#include <algorithm>
#include <memory>
#include <string>

namespace {

using lvtest::ClsidKey;
using lvtest::CreateRegKey;
using lvtest::DeleteRegTree;
using lvtest::RegKeyExists;
using lvtest::RegValueExists;
using lvtest::SetRegString;

const HKEY CR = HKEY_CLASSES_ROOT;
const HKEY LM = HKEY_LOCAL_MACHINE;

// A run with settings of its own, so that its company, product and
// uninstall keys are unique to this test.
class RegistrationSteps : public ::testing::Test
{
protected:
    // Unique names keep the settings and uninstall keys of one test apart from another's. They
    // cannot do that for the document types, whose names come from g_docTypes, so RemoveFixedKeys
    // is called both here and in TearDown.
    void SetUp() override
    {
        lvtest::RemoveFixedKeys();
        m_company = lvtest::UniqueName("LvCo");
        m_name = lvtest::UniqueName("Lumivell Deluxe ");
        m_step.run.settings.company = lvtest::Wide(m_company);
        m_step.run.settings.name = lvtest::Wide(m_name);
        m_step.run.settings.version = L"4.0";
    }
    // Runs after a failed ASSERT or a skip in the test body too, so keys that a test leaves half
    // way are still deleted. The entry without a version and the one with two spaces are the
    // decoys of AppPathsAndUninstallEntriesGoAlone, which the steps must not remove.
    void TearDown() override
    {
        lvtest::RemoveFixedKeys();
        DeleteRegTree(LM, "SOFTWARE\\" + Company());
        DeleteRegTree(LM, lvtest::UninstallKey(Name(), "4.0"));
        DeleteRegTree(LM, std::string(lvtest::kUninstallRoot) + "\\" + Name());
        DeleteRegTree(LM, std::string(lvtest::kUninstallRoot) + "\\" + Name() + "  4.0");
    }

    std::string Company() const { return m_company; }
    std::string Name() const { return m_name; }
    std::string Settings(const std::string& name, const std::string& version) const
    {
        return lvtest::SettingsKey(Company(), name, version);
    }

    // As a member it is constructed before SetUp runs and destroyed after TearDown, so its
    // lifetime encloses both calls of RemoveFixedKeys. Declared first, it also outlives m_step.
    lvtest::FixedKeysLock m_lock;
    lvtest::StepRun m_step;
    std::string m_company, m_name;
};

TEST_F(RegistrationSteps, TableHoldsFifteenDocumentTypes)
{
    // A null progId ends the table, and the loops in the tests below rely on that alone.
    int rows = 0;
    while (g_docTypes[rows].progId)
        ++rows;
    // Fatal on purpose: rows 6 and 14 are read below, and an index into a shorter table would run
    // past its end.
    ASSERT_EQ(kDocTypeCount, rows);
    const DocTypeEntry& end = g_docTypes[rows];
    EXPECT_TRUE(!end.description && !end.extension && !end.clsid);
    EXPECT_STREQ("LVXBizCardType", g_docTypes[6].progId);
    EXPECT_STREQ("LVX Business Card Type", g_docTypes[6].description);
    EXPECT_STREQ(".biz", g_docTypes[6].extension);
    // Rows 6 and 14 pin the class ids at two places: the first group ends in 66 and in 6E, which
    // is 8 higher, the same distance as between the two rows.
    EXPECT_STREQ("{2B7C3966-8E14-11d0-A6F2-0040D3E58B17}", g_docTypes[6].clsid);
    EXPECT_STREQ("{2B7C396E-8E14-11d0-A6F2-0040D3E58B17}", g_docTypes[14].clsid);
}

// Each row's class and ProgID keys go; its extension key goes only while
// its default value still names the row's ProgID.
TEST_F(RegistrationSteps, DocumentTypesAndTheExtensionsStillTheirs)
{
    struct ExtensionCase
    {
        const char* extension;
        std::string value;      // "" leaves the key without a default value
        bool removed;
    };
    // The match ignores case but is otherwise exact. "LVXBizCard" is shorter than its ProgID,
    // "LVXCalendarTypeX" is longer, and "LVXLabelType " differs by a trailing space; all three
    // keep their keys. The two long values, of 315 and 265 characters, begin or end with a ProgID
    // and must not match on that part either.
    const ExtensionCase cases[] = {
        {".sig", "LVXPosterType", true},
        {".car", "lvxcardtype", true},
        {".ban", "LVXBANNERTYPE", true},
        {".cer", "CertificateFile", false},
        {".cal", "LVXCalendarTypeX", false},
        {".lbl", "LVXLabelType ", false},
        {".env", "", false},
        {".biz", "LVXBizCard", false},
        {".not", "LVXNoteCardType" + std::string(300, 'x'), false},
        {".fax", std::string(250, ' ') + "LVXFaxCoverType", false},
    };
    // Rows the table does not mention keep the product's own value.
    auto caseOf = [&](const DocTypeEntry& row) -> const ExtensionCase* {
        // The pointer returned leads into the local array, so it is good for the length of this
        // test. Null means that the row has no case of its own.
        for (const ExtensionCase& c : cases)
            if (lstrcmpA(row.extension, c.extension) == 0)
                return &c;
        return nullptr;
    };
    for (const DocTypeEntry* row = g_docTypes; row->progId; ++row)
        lvtest::SeedDocType(*row, caseOf(*row) ? caseOf(*row)->value : row->progId);

    int result = -7;
    result = RemoveRegistration(m_step.run);
    EXPECT_EQ(1, result);

    for (const DocTypeEntry* row = g_docTypes; row->progId; ++row) {
        EXPECT_FALSE(RegKeyExists(CR, ClsidKey(*row))) << "row " << row->progId << ": class key";
        EXPECT_FALSE(RegKeyExists(CR, row->progId)) << "row " << row->progId << ": ProgID key";
        // A row without a case was seeded with its own ProgID, so its key must be gone. For .biz
        // the case says false, so the key must still be there.
        bool removed = !caseOf(*row) || caseOf(*row)->removed;
        EXPECT_EQ(!removed, RegKeyExists(CR, row->extension))
            << "row " << row->progId << ": extension key " << row->extension;
        if (!removed) {
            // The subkey shows that a kept extension key was left whole, not emptied and then
            // kept.
            EXPECT_TRUE(RegKeyExists(CR, std::string(row->extension) + "\\ShellNew"))
                << "row " << row->progId << ": subkey of the kept extension key";
        }
    }
    // Removing the class keys must not prune their shared parent, which holds the classes of other
    // programs.
    EXPECT_TRUE(RegKeyExists(CR, "CLSID")) << "the CLSID key itself";
}

// An extension key that names the product's type but also holds another
// program's subkeys loses only the product's part, its default value and its
// ShellNew, and stays with the rest; one that holds nothing of another's goes
// whole, values and all; one that names another type stays untouched. The
// preview plans exactly what the run does.
TEST_F(RegistrationSteps, ExtensionKeyKeepsAnotherProgramsSubkeys)
{
    struct Row
    {
        // A reference into the global table, so the row's extension and ProgID are always those
        // the step itself works with.
        const DocTypeEntry& type;
        std::string value;                  // the default value
        std::vector<std::string> seed;      // below the extension key, "key|value"; "|value" on the key itself
        bool keyStays;
        std::vector<std::string> after;     // below the kept key: "key|value", "|value"; empty "" for the key
    };
    const Row rows[] = {
        {g_docTypes[1], "LVXCardType", {"OpenWithProgids|Other.Document", "|Content Type"}, true,
         {"OpenWithProgids|Other.Document", "|Content Type"}},
        {g_docTypes[2], "lvxbannertype", {"OpenWithList\\other.exe", "PersistentHandler"}, true,
         {"OpenWithList\\other.exe", "PersistentHandler"}},
        {g_docTypes[0], "LVXPosterType", {"|Content Type"}, false, {}},
        {g_docTypes[7], "CertificateFile", {"OpenWithProgids|Other.Document"}, true,
         {"OpenWithProgids|Other.Document", "|", "ShellNew"}},
    };
    auto seed = [&] {
        for (const Row& r : rows) {
            lvtest::SeedDocType(r.type, r.value);   // with a ShellNew subkey
            for (const std::string& entry : r.seed) {
                size_t bar = entry.find('|');
                // Only a bar at position 0 means the extension key itself.
                // "OpenWithProgids|Other.Document" has its bar at 15 and gives the subkey
                // OpenWithProgids; an entry without a bar gives npos, which is also nonzero, and
                // substr(0, npos) is then the whole entry.
                std::string key = std::string(r.type.extension) + (bar ? "\\" + entry.substr(0, bar) : "");
                if (bar == std::string::npos)
                    CreateRegKey(CR, key);
                else
                    SetRegString(CR, key, entry.substr(bar + 1), "x");
            }
        }
    };
    lvtest::Lines plan, done;
    std::string runLog;
    // The preview comes first, because the real run removes the keys that the plan is about.
    for (bool preview : {true, false}) {
        SCOPED_TRACE(preview ? "preview" : "run");
        // Seeding again before the real run gives both passes the same starting state, without
        // which the comparison of plan and run would mean nothing.
        seed();
        const std::string logPath = lvtest::LogPath("rsext");
        ASSERT_TRUE(LogOpen(logPath.c_str()));
        m_step.UseDoor(preview ? std::unique_ptr<CDoor>(new CPreviewDoor()) : std::unique_ptr<CDoor>(new CRealDoor()));
        // Both passes share m_step.run, so the flag is cleared to make the check below speak for
        // this pass alone.
        m_step.run.outcome.incomplete = 0;
        EXPECT_EQ(1, RemoveRegistration(m_step.run)) << "preview " << preview;
        LogClose();
        // An extension key that stays for another program's sake is a complete result, not a key
        // that could not be removed.
        EXPECT_EQ(0, m_step.run.outcome.incomplete) << "preview " << preview;
        (preview ? plan : done) = lvtest::Changes(logPath, preview);
        // Kept in memory because the file is deleted next, while the checks after the loop still
        // search the log and print it on failure.
        if (!preview)
            runLog = lvtest::ReadTextFile(logPath);
        DeleteFileA(logPath.c_str());
    }
    EXPECT_EQ(plan, done) << "the plan is the run";
    for (const Row& r : rows) {
        const std::string ext = r.type.extension;
        SCOPED_TRACE("row " + ext + " = " + r.value);
        ASSERT_EQ(r.keyStays, RegKeyExists(CR, ext));
        if (!r.keyStays)
            continue;
        // Compared without regard to case, as the step does: the row seeded with "lvxbannertype"
        // counts as the product's own.
        const bool ours = lstrcmpiA(r.value.c_str(), r.type.progId) == 0;
        // For a key of the product's, the default value and ShellNew must both be gone; for the
        // CertificateFile row both must remain.
        EXPECT_EQ(!ours, RegValueExists(CR, ext, "")) << "the default value";
        EXPECT_EQ(!ours, RegKeyExists(CR, ext + "\\ShellNew"));
        for (const std::string& entry : r.after) {
            size_t bar = entry.find('|');
            std::string key = ext + (bar ? "\\" + entry.substr(0, bar) : "");
            if (bar == std::string::npos)
                EXPECT_TRUE(RegKeyExists(CR, key)) << key;
            else
                EXPECT_TRUE(RegValueExists(CR, key, entry.substr(bar + 1))) << entry;
        }
        // std::find compares whole lines, so these must match the logged change exactly, with
        // "(default)" standing for the unnamed value.
        if (ours) {
            const std::string shown = "HKEY_CLASSES_ROOT\\" + ext;
            for (const std::string& line : {"Deleted value " + shown + "\\(default)",
                                           "Removed registry key " + shown + "\\ShellNew"})
                EXPECT_NE(done.end(), std::find(done.begin(), done.end(), line)) << line << "\n" << runLog;
            EXPECT_NE(std::string::npos,
                      runLog.find(shown + " holds another program's subkeys: only its default value and ShellNew go"))
                << runLog;
        }
    }
}

TEST_F(RegistrationSteps, SettingsKeyPrunesTheEmptiedProductAndCompany)
{
    // Paths are relative to the company key, and a leading bar in a seed puts the value on that
    // key itself.
    struct SettingsCase
    {
        const char* name;
        std::vector<std::string> seed;      // keys below the company, "key|value"
        std::vector<std::string> present;   // below the company; "" is the company key
        std::vector<std::string> absent;
    };
    const std::string n = Name();
    // The step removes the 4.0 key and then the parents left without subkeys, product first and
    // company second. Values do not save a parent, as the Site and Serial row shows, but a sibling
    // such as "Lumivell Web" or version 3.0 does. Where the 4.0 key is missing, pruning does not
    // start, so even an empty product key stays.
    const SettingsCase cases[] = {
        {"only product", {n + "\\4.0\\Options|Zoom", n + "\\4.0|Path"}, {}, {""}},
        {"company and product hold values", {"|Site", n + "|Serial", n + "\\4.0"}, {}, {""}},
        {"sibling product of the company",
         {n + "\\4.0\\Options", "Lumivell Web\\2.0|Path"}, {"", "Lumivell Web\\2.0"}, {n}},
        {"other version of the product", {n + "\\4.0", n + "\\3.0|Path"}, {n + "\\3.0"},
         {n + "\\4.0"}},
        {"version key missing", {n}, {n}, {}},
    };
    for (const SettingsCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string company = "SOFTWARE\\" + Company();
        // Created for each row, since a previous row may have ended with the company key gone.
        CreateRegKey(LM, company);
        for (const std::string& entry : c.seed) {
            size_t bar = entry.find('|');
            // "|Site" has its bar at 0 and so addresses the company key; an entry without a bar
            // becomes a key of that full name.
            std::string key = bar ? company + "\\" + entry.substr(0, bar) : company;
            if (bar == std::string::npos)
                CreateRegKey(LM, key);
            else
                SetRegString(LM, key, entry.substr(bar + 1), "x");
        }
        int result = -7;
        result = RemoveRegistration(m_step.run);
        EXPECT_EQ(1, result) << "row \"" << c.name << "\"";
        for (const std::string& key : c.present)
            EXPECT_TRUE(RegKeyExists(LM, key.empty() ? company : company + "\\" + key))
                << "row \"" << c.name << "\": " << key << " removed";
        for (const std::string& key : c.absent)
            EXPECT_FALSE(RegKeyExists(LM, key.empty() ? company : company + "\\" + key))
                << "row \"" << c.name << "\": " << key << " kept";
        EXPECT_TRUE(RegKeyExists(LM, "SOFTWARE")) << "row \"" << c.name << "\"";
        // What a row leaves, such as the sibling product, would otherwise stop the pruning that a
        // later row expects.
        DeleteRegTree(LM, company);
    }
}

// Both entries go without their parents being looked at, with one space
// between name and version in the uninstall entry's name.
TEST_F(RegistrationSteps, AppPathsAndUninstallEntriesGoAlone)
{
    SetRegString(LM, lvtest::kAppPathsKey, "", "C:\\LVX\\lvx.exe");
    SetRegString(LM, lvtest::kAppPathsKey, "Path", "C:\\LVX");
    const std::string entry = lvtest::UninstallKey(Name(), "4.0");
    SetRegString(LM, entry, "DisplayName", "Lumivell Deluxe");
    // The subkey makes the entry a tree, so the step has to delete below it before the entry
    // itself can go.
    SetRegString(LM, entry + "\\Extra", "", "x");
    // Two near misses of the entry's name: one lacks the version, the other has two spaces before
    // it. Both must survive, which shows that the step goes by the exact name.
    const std::string bareName = std::string(lvtest::kUninstallRoot) + "\\" + Name();
    const std::string twoSpaces = bareName + "  4.0";
    CreateRegKey(LM, bareName);
    CreateRegKey(LM, twoSpaces);

    EXPECT_EQ(1, RemoveRegistration(m_step.run));
    EXPECT_FALSE(RegKeyExists(LM, lvtest::kAppPathsKey));
    EXPECT_TRUE(RegKeyExists(LM, "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths"));
    // The entry belongs to RemoveUninstallEntry, so it must outlast the first step and go only
    // with the second.
    EXPECT_TRUE(RegKeyExists(LM, entry)) << "the registration step left the uninstall entry";

    EXPECT_EQ(1, RemoveUninstallEntry(m_step.run));
    EXPECT_FALSE(RegKeyExists(LM, entry));
    EXPECT_TRUE(RegKeyExists(LM, bareName));
    EXPECT_TRUE(RegKeyExists(LM, twoSpaces));
    EXPECT_TRUE(RegKeyExists(LM, lvtest::kUninstallRoot));
}

// Where none of the product's keys exist, both steps succeed and nothing
// else changes: an empty product key without the version stays.
TEST_F(RegistrationSteps, NothingToRemove)
{
    const std::string product = "SOFTWARE\\" + Company() + "\\" + Name();
    CreateRegKey(LM, product);
    // The value names a product type, but the extension is not in g_docTypes. The step looks up
    // the table's extensions and does not search for values, so this key stays.
    SetRegString(CR, ".lvxneighbour", "", "LVXPosterType");

    EXPECT_EQ(1, RemoveRegistration(m_step.run));
    EXPECT_EQ(1, RemoveUninstallEntry(m_step.run));
    EXPECT_TRUE(RegKeyExists(LM, product));
    EXPECT_TRUE(RegKeyExists(CR, ".lvxneighbour"));
    for (const DocTypeEntry* row = g_docTypes; row->progId; ++row)
        EXPECT_FALSE(RegKeyExists(CR, row->progId)) << "row " << row->progId;
    DeleteRegTree(CR, ".lvxneighbour");
}

// The steps never stop the chain, but a key that stays makes the run
// incomplete; the settings key and the uninstall entry, openable or not,
// are the traces that say the product was installed.
TEST_F(RegistrationSteps, OutcomeFlagsTellWhatWasFoundAndWhatStayed)
{
    const std::string entry = lvtest::UninstallKey(Name(), "4.0");
    const std::string settings = Settings(Name(), "4.0");
    const std::string progId = g_docTypes[3].progId, clsid = ClsidKey(g_docTypes[4]);
    const std::string extension = g_docTypes[5].extension;
    struct Row
    {
        const char* name;
        HKEY root;
        std::string seed;       // "" seeds nothing
        std::string locked;     // a key below the seed made unopenable; "" for none
        int found, incomplete;
        // Rows that leave this out get false from aggregate initialization.
        bool extensionOurs;     // the extension key names the product's type
    } rows[] = {
        {"nothing there", LM, "", "", 0, 0},
        {"settings key", LM, settings + "\\Options", "", 1, 0},
        {"uninstall entry", LM, entry, "", 1, 0},
        {"settings key with a locked subkey", LM, settings + "\\Options", settings + "\\Options", 1, 1},
        {"locked uninstall entry", LM, entry, entry, 1, 1},
        {"locked ProgID key", CR, progId + "\\CLSID", progId, 0, 1},
        {"locked App Paths entry", LM, lvtest::kAppPathsKey, lvtest::kAppPathsKey, 0, 1},
        {"class key with a locked subkey", CR, clsid + "\\LocalServer32", clsid + "\\LocalServer32", 0, 1},
        {"extension key of ours with a locked subkey", CR, extension + "\\ShellNew", extension + "\\ShellNew", 0, 1,
         true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Seeding has to come before the locking below, because a key that denies all access could
        // not take new subkeys or values.
        if (!r.seed.empty())
            CreateRegKey(r.root, r.seed);
        if (r.extensionOurs)
            SetRegString(CR, extension, "", g_docTypes[5].progId);
        // It is there in the "nothing there" row as well, so settings of another product of the
        // same company must not count as the product found.
        SetRegString(LM, Settings("Other", "1.0"), "Path", "C:\\OTHER");   // keeps the company key
        // The skip ends the whole test, not just this row.
        if (!r.locked.empty() && !lvtest::DenyAllAccess(r.root, r.locked))
            GTEST_SKIP() << "the registry here does not honour an empty access list on a key";
        // The rows share one run, so a flag set by an earlier row would otherwise carry over into
        // this one.
        m_step.run.outcome.productFound = 0;
        m_step.run.outcome.incomplete = 0;
        EXPECT_EQ(1, RemoveRegistration(m_step.run)) << "row \"" << r.name << "\"";
        // The flags are read after both steps, since a locked uninstall entry shows up only once
        // its own step has tried to remove it.
        EXPECT_EQ(1, RemoveUninstallEntry(m_step.run)) << "row \"" << r.name << "\"";
        EXPECT_EQ(r.found, m_step.run.outcome.productFound) << "row \"" << r.name << "\"";
        EXPECT_EQ(r.incomplete, m_step.run.outcome.incomplete) << "row \"" << r.name << "\"";
        if (!r.locked.empty()) {
            size_t slash = r.locked.rfind('\\');
            // A ProgID has no backslash, so its parent is the root, given as "". For a locked
            // Options key the parent is the settings key and the name is "Options".
            std::string parent = slash == std::string::npos ? "" : r.locked.substr(0, slash);
            // Looks for the name among the parent's subkeys, since the locked key itself cannot be
            // opened to prove that it is there.
            EXPECT_TRUE(lvtest::HasSubkey(r.root, parent, r.locked.substr(parent.empty() ? 0 : slash + 1)))
                << "row \"" << r.name << "\": the locked key stays";
            // Access must come back before the deletes, which could not open the key otherwise.
            lvtest::AllowAllAccess(r.root, r.locked);
            // Seed and locked key can differ: in the ProgID row the seed is its CLSID subkey, so
            // the second call is needed to remove the ProgID key. Neither call names the settings
            // key above a locked Options subkey; the next row's RemoveRegistration removes it.
            // That row expects found to be 1 anyway, so mind this when reordering rows.
            DeleteRegTree(r.root, r.seed);
            DeleteRegTree(r.root, r.locked);
        } else if (!r.seed.empty()) {
            EXPECT_FALSE(RegKeyExists(r.root, r.seed)) << "row \"" << r.name << "\"";
        }
    }
}

TEST_F(RegistrationSteps, StatusLinesNameEachStep)
{
    // The application's progress window, which its steps' context writes to.
    CUninstallApp app;
    // Gives the application the unique names of this test, so that its steps do not touch the
    // settings of a real product.
    app.Context().settings = m_step.run.settings;
    app.m_pProgressDlg.reset(new CProgressDlg(nullptr));
    // Fatal because the checks below read the controls of this window.
    ASSERT_TRUE(app.m_pProgressDlg->Create(IDD_PROGRESS, nullptr));
    HWND window = app.m_pProgressDlg->m_hWnd;
    struct StepCase
    {
        const char* name;
        int (CUninstallApp::*step)();
        const char* status;
    };
    const StepCase cases[] = {
        {"RemoveRegistration", &CUninstallApp::RemoveRegistration, "Updating Registry"},
        {"RemoveUninstallEntry", &CUninstallApp::RemoveUninstallEntry,
         "Removing Uninstall from Registry"},
    };
    for (const StepCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Known wrong text in both controls proves that this step wrote its status and emptied the
        // item line, instead of finding them so from the step before.
        SetDlgItemTextA(window, IDC_STATUS, "poison");
        SetDlgItemTextA(window, IDC_ITEM, "poison");
        EXPECT_EQ(1, (app.*c.step)()) << "row " << c.name;
        char text[128];
        GetDlgItemTextA(window, IDC_STATUS, text, sizeof text);
        EXPECT_STREQ(c.status, text) << "row " << c.name;
        GetDlgItemTextA(window, IDC_ITEM, text, sizeof text);
        EXPECT_STREQ("", text) << "row " << c.name;
    }
}

} // namespace
