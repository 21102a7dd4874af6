// /RESTORE: a backup that a removal with /BACKUP wrote, checked whole and
// then put back through the door in the reverse of the order the removal
// took things away. What stands at a place since is kept.
#include "../app/UninstallApp.h"
#include "Backup.h"
#include "../app/ExitCodes.h"
#include "../files/TreeGuard.h"
#include "../framework/RegKey.h"
#include "../progman/DdeClient.h"
#include "../util/FormatText.h"
#include "../util/LineReader.h"
#include "../util/Log.h"
#include "../util/WidePath.h"
#include "../../res/resource.h"

#include <exception>

namespace {

// How the put-back went, entry by entry.
struct RestoreTally
{
    int kept = 0, failed = 0;
    // Directories made by this run, parents first: their times are set last.
    std::vector<CDoor::CStoredEntry> madeDirectories;

    void Add(CDoor::PutBackOutcome outcome)
    {
        if (outcome == CDoor::PutBackOutcome::Kept)
            ++kept;
        else if (outcome == CDoor::PutBackOutcome::Failed)
            ++failed;
    }
};

ULONGLONG Decimal(const std::wstring& text)
{
    ULONGLONG value = 0;
    ParseDecimal(text, value);
    return value;
}

DWORD Attributes(const std::wstring& text)
{
    ULONGLONG value = 0;
    ParseHex(text, 8, value);
    return static_cast<DWORD>(value);
}

FILETIME Time(const std::wstring& text)
{
    FILETIME time = {};
    ParseFileTime(text, time);
    return time;
}

// A file or shared line: place, stored, attrs, size, sha256, creation, last write.
CDoor::CStoredEntry StoredFile(const CBackup& backup, const CBackupLine& line)
{
    const std::vector<std::wstring>& f = line.fields;
    CDoor::CStoredEntry entry;
    entry.place = f[0];
    entry.stored = backup.StoredPath(f[1]);
    entry.attributes = Attributes(f[2]);
    entry.size = Decimal(f[3]);
    entry.sha256.assign(f[4].begin(), f[4].end());
    entry.creation = Time(f[5]);
    entry.lastWrite = Time(f[6]);
    return entry;
}

// A dir or own line: place, attrs, creation, last write.
CDoor::CStoredEntry StoredPlace(const CBackupLine& line)
{
    const std::vector<std::wstring>& f = line.fields;
    CDoor::CStoredEntry entry;
    entry.place = f[0];
    entry.attributes = Attributes(f[1]);
    entry.creation = Time(f[2]);
    entry.lastWrite = Time(f[3]);
    return entry;
}

// The uninstaller's own file: its bytes are the copy at the backup's top.
CDoor::CStoredEntry OwnFile(const CBackup& backup, const CBackupLine& line)
{
    CDoor::CStoredEntry entry = StoredPlace(line);
    for (const CBackupLine& copy : backup.Lines())
        if (copy.kind == "copy" && copy.fields[0] == L"LVUNINST.EXE") {
            entry.stored = backup.StoredPath(copy.fields[0]);
            entry.size = Decimal(copy.fields[1]);
            entry.sha256.assign(copy.fields[2].begin(), copy.fields[2].end());
        }
    return entry;
}

// A key line's root, path and view (checked when the backup was loaded).
struct KeyPlace
{
    HKEY root;
    std::wstring path;
    REGSAM view = 0;
    CString logged;
};

KeyPlace KeyOf(const CBackupLine& line)
{
    KeyPlace key;
    key.root = SplitKeyPath(line.fields[0], key.path);
    ParseView(line.fields[1], key.view);
    key.logged = LogName(line.fields[0]);
    return key;
}

// A value the registry file recorded for the key; null when it holds none of that name.
const CDoor::CStoredValue* RecordedValue(const CBackup& backup, const std::wstring& key, const std::wstring& name)
{
    const std::vector<CDoor::CStoredValue>* values = backup.Registry().ValuesOf(key);
    if (values)
        for (const CDoor::CStoredValue& value : *values)
            if (EqualNoCase(value.name, name))
                return &value;
    return nullptr;
}

// A count given back is added back once: while the record the removal wrote
// just before it (a count line from 0 to 1) stands, or, with no such record,
// while the count is not what it was before.
bool CountIsDue(CUninstallApp& app, const std::vector<CBackupLine>& lines, size_t index)
{
    const CBackupLine& line = lines[index];
    const KeyPlace key = KeyOf(line);
    const DWORD before = static_cast<DWORD>(Decimal(line.fields[4]));
    if (before == 0)
        return true;
    if (index > 0 && lines[index - 1].kind == "count" && Decimal(lines[index - 1].fields[4]) == 0 &&
        Decimal(lines[index - 1].fields[5]) == 1) {
        const CBackupLine& record = lines[index - 1];
        const KeyPlace recordKey = KeyOf(record);
        if (app.Door().ValueStands(recordKey.root, recordKey.path, recordKey.view, record.fields[2]))
            return true;
        LogEvent("In place: count %s\\%s (its record %s is gone: the reference stands)", (LPCSTR)key.logged,
                 (LPCSTR)LogName(line.fields[2]), (LPCSTR)LogName(record.fields[2]));
        return false;
    }
    CRegKey open;
    DWORD current = 0, size = sizeof current;
    if (open.OpenForReading(key.root, key.path.c_str(), key.view) == ERROR_SUCCESS &&
        RegQueryValueExW(open, line.fields[2].c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&current),
                         &size) == ERROR_SUCCESS &&
        size == sizeof current && current == before) {
        LogEvent("In place: count %s\\%s (%lu, as before the removal)", (LPCSTR)key.logged,
                 (LPCSTR)LogName(line.fields[2]), current);
        return false;
    }
    return true;
}

// One line of the manifest put back (the Program Manager's aside).
void PutBackLine(CUninstallApp& app, const CBackup& backup, size_t index, RestoreTally& tally)
{
    const CBackupLine& line = backup.Lines()[index];
    const std::vector<std::wstring>& f = line.fields;
    CDoor& door = app.Door();
    if (line.kind == "file" || line.kind == "shared") {
        const CDoor::CStoredEntry file = StoredFile(backup, line);
        const bool shared = line.kind == "shared";
        tally.Add(door.PutBackFile(file, shared ? ParentPath(file.place) : backup.Tree(),
                                   shared ? CDoor::kPutShared : CDoor::kPutFile));
    } else if (line.kind == "own") {
        tally.Add(door.PutBackFile(OwnFile(backup, line), backup.Tree(), CDoor::kPutOwn));
    } else if (line.kind == "dir") {
        const CDoor::CStoredEntry dir = StoredPlace(line);
        const CDoor::PutBackOutcome outcome = door.PutBackDirectory(dir, backup.Tree());
        if (outcome == CDoor::PutBackOutcome::Restored)
            tally.madeDirectories.push_back(dir);
        tally.Add(outcome);
    } else if (line.kind == "key") {
        const KeyPlace key = KeyOf(line);
        const std::vector<CDoor::CStoredValue>* values = backup.Registry().ValuesOf(f[0]);
        tally.Add(door.PutBackKey(key.root, key.path, key.view,
                                  values ? *values : std::vector<CDoor::CStoredValue>(), key.logged));
    } else if (line.kind == "link") {
        const KeyPlace key = KeyOf(line);
        tally.Add(door.PutBackLink(key.root, key.path, key.view, f[2], key.logged));
    } else if (line.kind == "value") {
        const KeyPlace key = KeyOf(line);
        const CDoor::CStoredValue* value = RecordedValue(backup, f[0], f[2]);
        if (!value) {
            LogEvent("Not restored value %s\\%s: the registry file records no data for it", (LPCSTR)key.logged,
                     (LPCSTR)LogName(f[2]));
            ++tally.failed;
            return;
        }
        tally.Add(door.PutBackValue(key.root, key.path, key.view, *value, key.logged));
    } else if (line.kind == "count") {
        if (!CountIsDue(app, backup.Lines(), index))
            return;
        const KeyPlace key = KeyOf(line);
        tally.Add(door.PutBackCount(key.root, key.path, key.view, f[2], static_cast<DWORD>(Decimal(f[3])),
                                    static_cast<DWORD>(Decimal(f[4])), static_cast<DWORD>(Decimal(f[5])),
                                    key.logged));
    } else if (line.kind == "restart") {
        // Its removal is pending or done at a restart, and the manifest
        // records nothing to check a stored copy by.
        LogEvent("Not restored %s %s: it was left to the restart", f[0] == L"dir" ? "directory" : "file",
                 (LPCSTR)LogName(f[1]));
        ++tally.failed;
    }
}

// ---- The Program Manager ---------------------------------------------------------

// A listing line's fields, commas inside quotes kept, the quotes dropped.
std::vector<CString> ItemLineFields(const CString& line)
{
    std::vector<CString> fields(1);
    bool quoted = false;
    for (int i = 0; i < line.GetLength(); ++i) {
        const char c = line[i];
        if (c == '"')
            quoted = !quoted;
        else if (c == ',' && !quoted)
            fields.emplace_back();
        else
            fields.back() += c;
    }
    return fields;
}

bool ItemFieldsOf(const CString& line, CProgmanConversation::ItemFields& item)
{
    const std::vector<CString> f = ItemLineFields(line);
    if (f.size() < 9)
        return false;
    item.name = f[0];
    item.commandLine = f[1];
    item.defaultDir = f[2];
    item.iconPath = f[3];
    item.x = atoi(f[4]);
    item.y = atoi(f[5]);
    item.iconIndex = atoi(f[6]);
    item.hotKey = atoi(f[7]);
    item.minimize = atoi(f[8]);
    return true;
}

// The line of the group's item of that name, or empty.
CString ListedItem(const CString& contents, const CString& name)
{
    CString line;
    int position = 0;
    TakeLine(contents, position, line);         // the group's own line
    while (TakeLine(contents, position, line))
        if (ItemLineFields(line)[0].CompareNoCase(name) == 0)
            return line;
    return CString();
}

bool IsListedGroup(const CString& groups, const CString& name)
{
    CString group;
    int position = 0;
    while (TakeLine(groups, position, group))
        if (group.CompareNoCase(name) == 0)
            return true;
    return false;
}

class ProgramGroupsPutBack
{
public:
    ProgramGroupsPutBack(CUninstallApp& app, RestoreTally& tally)
        : m_app(app), m_tally(tally), m_progman(AfxGetInstanceHandle(), app.Door(), app.Context().settings.progmanBounds)
    {
    }

    // A group deleted: created again with the items its listing names.
    void Group(const CString& name, bool common, const CString& listing)
    {
        std::vector<CString> lines;
        CString line;
        int position = 0;
        TakeLine(listing, position, line);      // the group's own line
        while (TakeLine(listing, position, line))
            lines.push_back(line);
        PutBackItems(name, common, lines);
    }

    // An item deleted from a group that stayed.
    void ItemOf(const CString& group, const CString& line)
    {
        PutBackItems(group, false, std::vector<CString>(1, line));
    }

    bool Listed()
    {
        if (!m_progman.IsOpen() || !m_progman.RequestText(m_groups, nullptr)) {
            LogEvent("Program groups not restored: the list of groups was %s",
                     m_progman.IsOpen() ? DdeOutcomeText(m_progman.LastOutcome()) : "not asked, DDE cannot start");
            return false;
        }
        return true;
    }

private:
    typedef std::vector<std::pair<CProgmanConversation::ItemFields, CString>> Items;

    // The items that are not in the group, added to it: the group created
    // when it is not listed, made current only when something goes into it.
    void PutBackItems(const CString& group, bool common, const std::vector<CString>& lines)
    {
        CString* made = MadeGroup(group);
        const bool listed = made || IsListedGroup(m_groups, group);
        CString contents;
        if (made) {
            contents = *made;
        } else if (listed && !m_progman.RequestText(contents, group)) {
            LogEvent("Program group %s: its items not restored, its contents were %s", (LPCSTR)group,
                     DdeOutcomeText(m_progman.LastOutcome()));
            m_tally.failed += static_cast<int>(lines.size());
            return;
        }
        const Items missing = MissingItems(group, contents, lines);
        if (listed && missing.empty())
            return;
        if (!MakeCurrent(group, common, listed)) {
            LogEvent("Program group %s not restored: %s", (LPCSTR)group, DdeOutcomeText(m_progman.LastOutcome()));
            m_tally.failed += static_cast<int>(missing.size()) + (listed ? 0 : 1);
        } else {
            for (const auto& item : missing)
                AddItem(group, item.first, item.second);
        }
        m_progman.EndConversation();
    }

    Items MissingItems(const CString& group, const CString& contents, const std::vector<CString>& lines)
    {
        Items missing;
        for (const CString& line : lines) {
            CProgmanConversation::ItemFields item;
            if (!ItemFieldsOf(line, item)) {
                LogEvent("Program item of group %s not restored: its line cannot be read: %s", (LPCSTR)group,
                         (LPCSTR)line);
                ++m_tally.failed;
            } else if (IsMissing(group, contents, line, item)) {
                missing.emplace_back(item, line);
            }
        }
        return missing;
    }

    // Selects the listed group, or makes it again; true when it is current.
    bool MakeCurrent(const CString& group, bool common, bool listed)
    {
        CDoor& door = m_app.Door();
        if (listed)
            return door.ChangeProgramManager(CDoor::kSelectGroup, group,
                                             [&] { return m_progman.SelectGroup(group); },
                                             CDoor::CProgmanListing{group, CString(), CString()}) != 0;
        if (!door.PutBackProgramManager(CDoor::kPutGroup, group, [&] {
                return m_progman.CreateGroup(group, common) != nullptr && m_progman.LastOutcome() == kDdeAcknowledged;
            }))
            return false;
        m_made.emplace_back(group, "\"" + group + "\"\r\n");
        return true;
    }

    void AddItem(const CString& group, const CProgmanConversation::ItemFields& item, const CString& line)
    {
        const CString logged = item.name + " of group " + group;
        if (!m_app.Door().PutBackProgramManager(CDoor::kPutItem, logged, [&] { return m_progman.AddItem(item); })) {
            LogEvent("Program item %s not restored: %s", (LPCSTR)logged, DdeOutcomeText(m_progman.LastOutcome()));
            ++m_tally.failed;
        } else if (CString* made = MadeGroup(group)) {
            *made += line + "\r\n";
        }
    }

    // The listing of a group this run made (a preview's is not there to ask), or null.
    CString* MadeGroup(const CString& group)
    {
        for (auto& made : m_made)
            if (made.first.CompareNoCase(group) == 0)
                return &made.second;
        return nullptr;
    }

    // Whether the item is to be added: none of its name stands in the group
    // (one that does is in place, or kept when it differs).
    bool IsMissing(const CString& group, const CString& contents, const CString& line,
                   const CProgmanConversation::ItemFields& item)
    {
        const CString logged = item.name + " of group " + group;
        const CString standing = ListedItem(contents, item.name);
        if (standing.IsEmpty())
            return true;
        if (standing == line) {
            LogEvent("In place: program item %s", (LPCSTR)logged);
        } else {
            LogEvent("Kept program item %s: the group holds another item of that name: %s", (LPCSTR)logged,
                     (LPCSTR)standing);
            ++m_tally.kept;
        }
        return false;
    }

    CUninstallApp& m_app;
    RestoreTally& m_tally;
    CProgmanConversation m_progman;
    CString m_groups;
    // The groups this run made, with the listing of what it put in them.
    std::vector<std::pair<CString, CString>> m_made;
};

// Every group and item line, in reverse order, in one step.
void PutBackProgramGroups(CUninstallApp& app, const CBackup& backup, RestoreTally& tally)
{
    ProgramGroupsPutBack progman(app, tally);
    const std::vector<CBackupLine>& lines = backup.Lines();
    bool listed = false, asked = false;
    for (size_t i = lines.size(); i-- > 0;) {
        const CBackupLine& line = lines[i];
        if (line.kind != "group" && line.kind != "item")
            continue;
        if (!asked) {
            listed = progman.Listed();
            asked = true;
        }
        CString group, text;
        if (!listed || !AnsiExactly(line.fields[0], group) || !AnsiExactly(line.fields[2], text)) {
            LogEvent("Program %s %s not restored", line.kind.c_str(), (LPCSTR)LogName(line.fields[0]));
            ++tally.failed;
            continue;
        }
        if (line.kind == "group")
            progman.Group(group, line.fields[1] == L"1", text);
        else
            progman.ItemOf(group, text);
    }
}

// Everything, in reverse manifest order; the tally says how it went.
void PutBackAll(CUninstallApp& app, const CBackup& backup, RestoreTally& tally)
{
    const std::vector<CBackupLine>& lines = backup.Lines();
    bool programGroupsDone = false;
    for (size_t i = lines.size(); i-- > 0;) {
        app.KeepResponsive();
        if (lines[i].kind == "group" || lines[i].kind == "item") {
            if (!programGroupsDone)
                PutBackProgramGroups(app, backup, tally);
            programGroupsDone = true;
            continue;
        }
        PutBackLine(app, backup, i, tally);
    }
    // A directory's times change while entries go into it: set last, deepest first.
    for (auto dir = tally.madeDirectories.rbegin(); dir != tally.madeDirectories.rend(); ++dir)
        app.Door().FinishDirectory(*dir);
}

void ShowRefusal(const CBackup& backup, const std::wstring& folder)
{
    CString reason;
    FormatText(reason, MAKEINTRESOURCEA(backup.RefusalId()), (LPCSTR)DisplayText(backup.RefusalDetail()));
    FormattedMessageBox(MB_OK | MB_ICONHAND, (UINT)-1, MAKEINTRESOURCEA(IDS_RESTORE_REFUSED),
                        (LPCSTR)DisplayText(folder), (LPCSTR)reason);
}

} // namespace

void CUninstallApp::StartRestore(const std::wstring& value, bool tooLong)
{
    GetModuleDirectory();
    std::wstring folder = value.empty() ? m_wstrAppDir : value, full;
    if (GetFullPathW(folder, full))
        folder = full;
    folder = WithoutTrailingBackslash(folder);
    // A log inside the tree the backup names would stand where the restore puts files.
    const std::wstring tree = CBackup::PeekTree(folder);
    if (!tree.empty())
        SetInstallDir(tree);
    if (!OpenLog()) {
        m_nExitCode = kExitBadArgument;
        return;
    }
    LogEvent("Command line: %s", (LPCSTR)LogName(CommandLineW()));
    LogEvent("Restore from the backup %s", (LPCSTR)LogName(folder));
    if (tooLong) {
        LogEvent("Restore refused: the folder's name is longer than 263 characters");
        FormattedMessageBox(MB_OK | MB_ICONHAND, (UINT)-1, MAKEINTRESOURCEA(IDS_RESTORE_REFUSED),
                            "(longer than 263 characters)", MAKEINTRESOURCEA(IDS_RESTORE_NO_MANIFEST));
        EndRun(kExitBadArgument);
        return;
    }
    if (!ReadSettingsFrom(folder + L"\\RVREG.INI")) {
        AfxMessageBox(IDS_BAD_SETTINGS, MB_OK);
        EndRun(kExitBadSettings);
        return;
    }
    CBackup backup;
    if (!backup.Load(folder, m_run.settings.name, m_run.settings.version, m_run.settings.company)) {
        ShowRefusal(backup, folder);
        EndRun(kExitFailed);
        return;
    }
    SetInstallDir(backup.Tree());
    // A removal never took such a folder: whatever the manifest says, nothing goes there.
    CString reason;
    if (IsNeverATree(m_run.tree, reason)) {
        LogEvent("Backup refused: its tree %s is never an installation: %s", (LPCSTR)m_run.tree.Logged(),
                 (LPCSTR)reason);
        CString why;
        FormatText(why, MAKEINTRESOURCEA(IDS_RESTORE_NOT_A_TREE), (LPCSTR)DisplayText(backup.Tree()));
        FormattedMessageBox(MB_OK | MB_ICONHAND, (UINT)-1, MAKEINTRESOURCEA(IDS_RESTORE_REFUSED),
                            (LPCSTR)DisplayText(folder), (LPCSTR)why);
        EndRun(kExitFailed);
        return;
    }
    if (!m_run.settings.quiet && !m_run.settings.preview &&
        FormattedMessageBox(MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, (UINT)-1,
                            MAKEINTRESOURCEA(IDS_RESTORE_CONFIRM), (LPCSTR)DisplayText(backup.Tree()),
                            (LPCSTR)DisplayText(folder)) != IDYES) {
        EndRun(kExitUserCancelled);
        return;
    }
    EndRun(RunRestore(backup));
}

int CUninstallApp::RunRestore(const CBackup& backup)
{
    LogEvent("Restore started: %s", m_run.settings.preview ? "the plan alone" : "putting back");
    RestoreTally tally;
    m_run.planning = m_run.settings.preview;
    bool stopped = false;
    try {
        PutBackAll(*this, backup, tally);
    } catch (const CException& e) {
        LogEvent("Restore stopped: %s", (LPCSTR)e.What());
        stopped = true;
    } catch (const std::exception& e) {
        LogEvent("Restore stopped: exception %s", e.what());
        stopped = true;
    } catch (...) {
        LogEvent("Restore stopped: an exception of unknown type");
        stopped = true;
    }
    m_run.planning = 0;
    const CDoor::CCounts& counts = Door().PutBackCounts();
    const bool complete = !stopped && tally.failed == 0;
    const int code = complete ? kExitSuccess : kExitFailed;
    LogEvent("Outcome: %s; %d files, %d directories, %d registry keys, %d registry values, %d Program Manager "
             "items %s; %d kept, %d not put back",
             complete ? "restored" : "not completely restored", counts.files, counts.directories, counts.keys,
             counts.values, counts.items, m_run.settings.preview ? "would be put back" : "put back", tally.kept, tally.failed);
    const CString folder = DisplayText(backup.Folder());
    if (m_run.settings.preview) {
        FormattedMessageBox(MB_OK | MB_ICONINFORMATION, (UINT)-1, MAKEINTRESOURCEA(IDS_RESTORE_PREVIEW),
                            counts.files, counts.directories, counts.keys, counts.values, counts.items,
                            (LPCSTR)LogPathText());
        return code;
    }
    CString text;
    FormatText(text, MAKEINTRESOURCEA(complete ? IDS_RESTORE_DONE : IDS_RESTORE_INCOMPLETE), (LPCSTR)folder);
    if (tally.kept) {
        text += "\n\n";
        FormatText(text, MAKEINTRESOURCEA(IDS_RESTORE_KEPT), tally.kept);
    }
    AfxMessageBox(text, MB_OK);
    return code;
}
