/*
 * Removes files, directories, registry keys and values and Program Manager entries for a run, or
 * plans the same without doing it. For the tree, the shared part of CDoor asks TakeFile or
 * TakeDirectory for the act, logs and counts a success through Note, and hands an entry in use to
 * Schedule when the restart is allowed. The real door calls Windows; the preview logs the "would"
 * form and keeps its plan in m_gone and m_goneKeys, which later answers consult. Contents must
 * therefore be handled before the directory or key that holds them.
 */
#include "Door.h"
#include "../framework/FileHandle.h"
#include "../util/Log.h"

#include <dde.h>
#include <stdio.h>
#include <winternl.h>

// Deletes the key the handle is open on (ntdll; the user-mode name of ZwDeleteKey).
extern "C" NTSTATUS NTAPI NtDeleteKey(HANDLE key);

namespace {

// Each change as the log names it: done, and in a preview.
struct ChangeName
{
    const char* done;
    const char* would;
};

// Indexed by CDoor::Change, so the rows must keep the order of that enum: kSharedFile is 7 and
// picks "Deleted shared file". A kind added to the enum needs its row at the same place here.
const ChangeName kChangeNames[] = {
    {"Deleted file", "would delete file"},
    {"Removed directory", "would remove directory"},
    {"Removed registry key", "would remove registry key"},
    {"Set value", "would set value"},
    {"Deleted value", "would delete value"},
    {"Deleted program group", "would delete program group"},
    {"Deleted program item", "would delete program item"},
    {"Deleted shared file", "would delete shared file"},
    {"Removed registry link", "would remove registry link"},
    {"Selected program group", "would select program group"},
};

// The same for an entry left to the next restart.
const ChangeName kScheduledNames[] = {
    {"Left to the restart file", "would leave to the restart file"},
    {"Left to the restart directory", "would leave to the restart directory"},
};

// The uninstaller's own file and the folder made for it, as the log names each change.
const ChangeName kOwnNames[] = {
    {"Created directory", "would create directory"},
    {"Moved file", "would move file"},
    {"Left to the restart file", "would leave to the restart file"},
    {"Left to the restart directory", "would leave to the restart directory"},
    {"Removed directory", "would remove directory"},
};

// A value's name as the log shows it: the unnamed one as "(default)".
LPCSTR ValueLogged(LPCSTR name)
{
    // Looks at the first character, so name must not be null; the unnamed value comes as an empty
    // string.
    return *name ? name : "(default)";
}

// A record as the log names it.
CString RecordLogged(const CString& key, LPCSTR name)
{
    return key + "\\" + name + " to 1: the record that the product's reference was given back";
}

// The Program Manager by its full path: the system directory first, then the
// Windows directory. False when neither holds it.
bool FindProgramManager(wchar_t (&path)[MAX_PATH])
{
    // The backslash is part of the name, and ARRAYSIZE counts the terminator too: 12 characters
    // and the null make 13.
    static const wchar_t kName[] = L"\\PROGMAN.EXE";
    wchar_t dir[MAX_PATH];
    UINT (WINAPI *const where[])(LPWSTR, UINT) = {GetSystemDirectoryW, GetWindowsDirectoryW};
    for (auto directoryOf : where) {
        UINT length = directoryOf(dir, MAX_PATH);
        // Zero is a failed call. A directory too long for dir returns the size it needs, which the
        // second test catches as well; a length of up to 247 leaves room for the name within
        // MAX_PATH.
        if (length == 0 || length + ARRAYSIZE(kName) > MAX_PATH)
            continue;
        wsprintfW(path, L"%s%s", dir, kName);
        DWORD attributes = GetFileAttributesW(path);
        if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY))
            return true;
    }
    return false;
}

// How long a started Program Manager is given to quit when asked to.
const DWORD kQuitWait = 2000;

} // namespace

// ---- What both doors keep --------------------------------------------------

bool CDoor::NoCaseLess::operator()(const std::wstring& a, const std::wstring& b) const
{
    // The order of the sets of entries and keys: two names that differ in letter case alone are
    // neither less than the other, so a set holds them as one. The comparison is ordinal, so the
    // user's locale does not change what matches.
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
           CSTR_LESS_THAN;
}

std::wstring CDoor::KeyId(HKEY root, const std::wstring& path)
{
    // Room for a 64-bit handle's 16 hex digits, the backslash and the terminator. The root goes in
    // front so that the same path below two roots gives two ids.
    wchar_t prefix[24];
    swprintf(prefix, 24, L"%p\\", static_cast<void*>(root));
    return prefix + path;
}

// Logs one change and adds it to the count of its kind. The real door calls this after the act
// succeeded, the preview in place of the act, so the counts of both mean the same.
void CDoor::Note(Change change, const CString& object)
{
    const auto& names = kChangeNames[change];
    LogEvent("%s %s", IsPreview() ? names.would : names.done, static_cast<LPCSTR>(object));
    switch (change) {
    case kFile:
    case kSharedFile:
        ++m_counts.files;
        break;
    case kDirectory:
        ++m_counts.directories;
        break;
    case kKey:
    case kLink:
        ++m_counts.keys;
        break;
    case kSetValue:
    case kValue:
        ++m_counts.values;
        break;
    case kGroup:
    case kItem:
        ++m_counts.items;
        break;
    // Selecting a group removes nothing, so it is logged but not counted.
    case kSelection:
        break;
    }
}

// Whatever is not a directory is logged and counted as a file, so a shared file left to the
// restart reads "Left to the restart file" as well.
void CDoor::NoteScheduled(Change change, const CString& object)
{
    const auto& names = kScheduledNames[change == kDirectory ? 1 : 0];
    LogEvent("%s %s", IsPreview() ? names.would : names.done, static_cast<LPCSTR>(object));
    if (change == kDirectory)
        ++m_counts.directories;
    else
        ++m_counts.files;
    // LeavesDirectoryToRestart needs this above zero before it leaves a directory to the restart.
    ++m_scheduled;
}

void CDoor::NoteOwn(OwnChange change, const std::wstring& path, const std::wstring& to)
{
    // Indexed by OwnChange, so kOwnNames must keep the order of that enum. No count is touched
    // here.
    const auto& names = kOwnNames[change];
    // Only a move has a second path; an empty one selects the shorter line.
    if (to.empty())
        LogEvent("%s %s", IsPreview() ? names.would : names.done, static_cast<LPCSTR>(LogName(path)));
    else
        LogEvent("%s %s to %s", IsPreview() ? names.would : names.done, static_cast<LPCSTR>(LogName(path)),
                 static_cast<LPCSTR>(LogName(to)));
}

// The cause of the failure may already tell of the use. If it does not, the entry still counts as
// in use when SetInUse named it beforehand. An entry that did not fail is not in use, whatever the
// set says.
bool CDoor::IsInUse(const std::wstring& entry, const CEntryRemoval& removal) const
{
    if (removal.outcome != RemovalOutcome::Failed)
        return false;
    return removal.cause == RemovalCause::Held || removal.cause == RemovalCause::RunningImage ||
           m_inUse.count(entry) != 0;
}

bool CDoor::LeavesFileToRestart(const std::wstring& entry, const CEntryRemoval& removal) const
{
    return m_bRebootOk && IsInUse(entry, removal);
}

bool CDoor::LeavesDirectoryToRestart(const std::wstring& entry, const CEntryRemoval& removal) const
{
    // What holds it up goes at the restart: it goes then too, after its contents.
    return removal.outcome == RemovalOutcome::Failed && m_bRebootOk && m_scheduled &&
           (removal.cause == RemovalCause::NotEmpty || removal.cause == RemovalCause::Held) && HoldsOnlyGone(entry);
}

// Takes the file and logs it when it went. A failure because of use goes on to Schedule, whose
// answer replaces the first one and which does its own logging. Other outcomes go back to the
// caller without a line here.
CEntryRemoval CDoor::RemoveTreeFile(const std::wstring& entry, const CHandlePlace& dir, LPCWSTR name, bool readOnly,
                                    const CString& logged)
{
    CEntryRemoval removal = TakeFile(entry, dir, name, readOnly);
    if (removal.outcome == RemovalOutcome::Removed)
        Note(kFile, logged);
    else if (LeavesFileToRestart(entry, removal))
        return Schedule(kFile, entry, dir, name, logged, removal);
    return removal;
}

// Works as RemoveTreeFile does, but the restart is considered just when the directory's contents
// are gone or scheduled. The files and folders inside must have been through their own removal
// first.
CEntryRemoval CDoor::RemoveTreeDirectory(const std::wstring& entry, const CHandlePlace& dir, LPCWSTR name,
                                         const CString& logged)
{
    CEntryRemoval removal = TakeDirectory(entry, dir, name);
    if (removal.outcome == RemovalOutcome::Removed)
        Note(kDirectory, logged);
    else if (LeavesDirectoryToRestart(entry, removal))
        return Schedule(kDirectory, entry, dir, name, logged, removal);
    return removal;
}

// Opens and checks the entry once more before it is left to the restart. Itself is the go-ahead,
// with handle open and attributes filled; any other outcome is the final answer for Schedule to
// return.
CEntryRemoval CDoor::OpenForRestart(CFileHandle& handle, DWORD access, const std::wstring& entry,
                                    const CHandlePlace& dir, LPCWSTR name, const CString& logged,
                                    const CEntryRemoval& why, DWORD& attributes)
{
    // Only what is itself: checked through a handle that asks for no deletion.
    CEntryRemoval check = OpenChecked(handle, entry, FILE_READ_ATTRIBUTES | access, dir, name);
    // The entry may have changed since the removal failed, for example gone in between: that newer
    // answer is returned instead of why.
    if (check.outcome != RemovalOutcome::Itself)
        return check;
    LogEvent("In use: %s (error %lu)", static_cast<LPCSTR>(logged), why.error);
    FILE_BASIC_INFO basic;
    FILE_STANDARD_INFO standard;
    if (!GetFileInformationByHandleEx(handle.Get(), FileBasicInfo, &basic, sizeof basic) ||
        !GetFileInformationByHandleEx(handle.Get(), FileStandardInfo, &standard, sizeof standard))
        return FailedCall("GetFileInformationByHandleEx");
    attributes = basic.FileAttributes;
    // A restart deletion needs the read-only attribute cleared, and hard links share their
    // attributes. With NumberOfLinks 2, clearing it for this name would change the other name's
    // file too, so the first failure stands. Directories are exempt from this test.
    if ((attributes & FILE_ATTRIBUTE_READONLY) && !(attributes & FILE_ATTRIBUTE_DIRECTORY) &&
        standard.NumberOfLinks > 1) {
        LogEvent("Not left to the restart %s: it is read-only, and its other names share that attribute",
                 static_cast<LPCSTR>(logged));
        return why;
    }
    return check;
}

// Adds the entry to both sets: m_gone lets HoldsOnlyGone pass over it when its parent's turn
// comes, and m_scheduledEntries tells HoldsScheduled and StaysAfterRun that it is still on the
// disk until the restart.
CEntryRemoval CDoor::LeftToRestart(Change change, const std::wstring& entry, const CString& logged,
                                   CEntryRemoval check)
{
    NoteScheduled(change, logged);
    m_gone.insert(entry);
    m_scheduledEntries.insert(entry);
    check.outcome = RemovalOutcome::Scheduled;
    return check;
}

CDoor::Change CDoor::ChangeOf(ProgmanChange change)
{
    return change == kDeleteGroup ? kGroup : change == kDeleteItem ? kItem : kSelection;
}

// A key counts as gone when it or a key above it was recorded. With Software\A recorded, a
// question about Software\A\B misses at first, is cut to Software\A and then hits. Without a
// further backslash the search ends at the top key.
bool CDoor::IsKeyGone(HKEY root, const std::wstring& path) const
{
    for (std::wstring key = path;;) {
        if (m_goneKeys.count(KeyId(root, key)))
            return true;
        size_t slash = key.rfind(L'\\');
        if (slash == std::wstring::npos)
            return false;
        // Drops the last name together with its backslash, leaving the parent's path.
        key.resize(slash);
    }
}

LONG CDoor::FirstSubkey(HKEY key, HKEY root, const std::wstring& path, std::wstring& name) const
{
    wchar_t buffer[MAX_PATH + 1];
    // The real run removes each subkey it lists, so the next moves up to
    // index 0; in a preview they stay, and are passed over.
    for (DWORD index = 0;; ++index) {
        // Set anew on each turn, because the call overwrites it with the length of the name it
        // found.
        DWORD length = MAX_PATH + 1;
        // ERROR_NO_MORE_ITEMS comes back through the same return as a real error, so callers must
        // tell the two apart.
        LONG result = RegEnumKeyExW(key, index, buffer, &length, nullptr, nullptr, nullptr, nullptr);
        if (result != ERROR_SUCCESS)
            return result;
        name.assign(buffer, length);
        if (!IsKeyGone(root, path + L"\\" + name))
            return ERROR_SUCCESS;
    }
}

// The set is sorted, so the entries below a directory stand together, and lower_bound on the path
// with its backslash lands on the first of them if there is one. For C:\App the search text is
// C:\App\, which finds C:\App\x.dll but does not take C:\App2\x.dll for its content.
bool CDoor::HoldsScheduled(const std::wstring& entry) const
{
    const std::wstring below = entry + L"\\";
    auto next = m_scheduledEntries.lower_bound(below);
    // The size test comes first: it keeps the prefix comparison inside the entry's own characters.
    return next != m_scheduledEntries.end() && next->size() > below.size() &&
           CompareStringOrdinal(next->c_str(), static_cast<int>(below.size()), below.c_str(),
                                static_cast<int>(below.size()), TRUE) == CSTR_EQUAL;
}

// Lists the directory as it is on the disk and looks up every name in m_gone until one is missing
// there. An empty directory lists at most the two dot entries and so gives true.
bool CDoor::HoldsOnlyGone(const std::wstring& entry) const
{
    WIN32_FIND_DATAW found;
    CFindHandle find(FindFirstFileExW((entry + L"\\*").c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                      nullptr, 0));
    // What cannot be listed may hold anything.
    if (!find.IsOpen())
        return false;
    bool onlyGone = true;
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..")
            onlyGone = IsGone(entry + L"\\" + name);
    } while (onlyGone && FindNextFileW(find.Get(), &found));
    // A listing cut short by an error says nothing of the rest.
    return onlyGone && GetLastError() == ERROR_NO_MORE_FILES;
}

// ---- The real door ----------------------------------------------------------

CEntryRemoval CRealDoor::TakeFile(const std::wstring& entry, const CHandlePlace& dir, LPCWSTR name, bool readOnly)
{
    // A file that goes here is not put into m_gone: the disk itself shows the real door that it is
    // gone. Its m_gone holds what was left to the restart.
    return RemoveEntry(entry, dir, name, readOnly);
}

CEntryRemoval CRealDoor::TakeDirectory(const std::wstring& entry, const CHandlePlace& dir, LPCWSTR name)
{
    return RemoveEntry(entry, dir, name, false);
}

DWORD CRealDoor::ProbeTreeDirectory(HANDLE directory, bool& markKept)
{
    return ProbeDirectory(directory, markKept);
}

// Registers the entry for deletion at the next start of Windows. FILE_WRITE_ATTRIBUTES is asked
// for so that the read-only attribute can be cleared through the same handle that was checked.
CEntryRemoval CRealDoor::Schedule(Change change, const std::wstring& entry, const CHandlePlace& dir, LPCWSTR name,
                                  const CString& logged, const CEntryRemoval& why)
{
    CFileHandle handle;
    DWORD attributes = 0;
    CEntryRemoval check = OpenForRestart(handle, FILE_WRITE_ATTRIBUTES, entry, dir, name, logged, why, attributes);
    if (check.outcome != RemovalOutcome::Itself)
        return check;
    // The restart deletes without clearing anything: a read-only entry would stay.
    const bool readOnly = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    if (readOnly && !SetAttributesByHandle(handle.Get(), attributes & ~FILE_ATTRIBUTE_READONLY))
        return FailedCall("SetFileInformationByHandle");
    // No target together with the delay flag means deletion at the restart. Windows works through
    // these requests in the order they were made, and a directory goes then only if it is empty,
    // so its contents must be registered before it.
    if (!MoveFileExW(entry.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) {
        // Taken before the attributes are put back, since that call can replace the last error.
        CEntryRemoval failed = FailedCall("MoveFileExW");
        // The file stays after all, so it gets back the attribute that was cleared for the
        // restart.
        if (readOnly)
            SetAttributesByHandle(handle.Get(), attributes);
        return failed;
    }
    return LeftToRestart(change, entry, logged, check);
}

// Deletes one file outside the tree by opening its folder, taking that folder's place and removing
// the name inside it. The result folds the outcomes into an error code: removed and already gone
// are both 0, and a file left to the restart has its own code.
DWORD CRealDoor::DeleteSharedFile(LPCSTR path)
{
    // Through a handle checked to be the file named, as a tree's entries go:
    // a link goes as the link, and the file it leads to stays. The folder
    // that holds it is opened as an ordinary open reaches it.
    const std::wstring wide = WideFromAnsi(path);
    const size_t slash = wide.rfind(L'\\');
    CFileHandle folder(slash == std::wstring::npos ? CFileHandle() : OpenHoldingFolder(wide));
    CHandlePlace dir;
    if (!folder.IsOpen() || !GetHandlePlace(folder.Get(), dir)) {
        // A path without a backslash never reached an open call, so it gets a fixed error;
        // otherwise the last error belongs to the call that just failed.
        DWORD error = slash == std::wstring::npos ? ERROR_INVALID_NAME : GetLastError();
        // Already gone is what the user chose.
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            return 0;
        LogEvent("shared file %s: its folder does not open (CreateFileW error %lu)", path, error);
        return error;
    }
    const std::wstring entry = ExtendedPath(wide);
    // For C:\Shared\x.dll the last backslash is at index 9, so the name starts at 10 and is x.dll.
    LPCWSTR name = wide.c_str() + slash + 1;
    CEntryRemoval removal = RemoveEntry(entry, dir, name, false);
    switch (removal.outcome) {
    case RemovalOutcome::Removed:
        Note(kSharedFile, path);
        return 0;
    case RemovalOutcome::Gone:
        return 0;
    case RemovalOutcome::Refused:
        LogEvent("Refused to delete shared file %s: it opens as %s, another file (a link), which stays", path,
                 (LPCSTR)LogName(ReadablePath(removal.actual)));
        // An error rather than 0, because the file the user chose was not deleted.
        return ERROR_CANT_RESOLVE_FILENAME;
    default:
        break;
    }
    // Schedule checks the file again, so it can also find it gone by now. A new failure replaces
    // the first one in the log line below; any other outcome leaves the first one standing.
    if (LeavesFileToRestart(entry, removal)) {
        CEntryRemoval scheduled = Schedule(kSharedFile, entry, dir, name, path, removal);
        if (scheduled.outcome == RemovalOutcome::Scheduled)
            return ERROR_SUCCESS_REBOOT_REQUIRED;
        if (scheduled.outcome == RemovalOutcome::Gone)
            return 0;
        if (scheduled.outcome == RemovalOutcome::Failed)
            removal = scheduled;
    }
    LogEvent("%s failed for shared file %s: error %lu", removal.call, path, removal.error);
    // A failure that carries no error code still must not return 0, which callers read as done.
    return removal.error ? removal.error : ERROR_CANT_RESOLVE_FILENAME;
}

// Deletes the key through the caller's open handle and turns the NT status into a Win32 error, so
// both doors answer in the same codes. The key must have no subkeys left, or the call fails.
LONG CRealDoor::DeleteKey(HKEY key, HKEY, const std::wstring&, const CString& logged, bool link)
{
    // Never by name: RegDeleteKeyW opens the name again and follows a link.
    LONG result = static_cast<LONG>(RtlNtStatusToDosError(NtDeleteKey(key)));
    if (result == ERROR_SUCCESS)
        Note(link ? kLink : kKey, logged);
    return result;
}

// The system's own count is enough here, since a key the real door deleted is no longer listed. On
// an error has is false, so the result must be looked at first.
LONG CRealDoor::HasSubkeys(HKEY key, HKEY, const std::wstring&, bool& has) const
{
    DWORD count = 0;
    WCHAR className[MAX_PATH] = {};
    DWORD classLength = MAX_PATH;
    DWORD maxSubKey = 0, maxClass = 0, values = 0, maxValueName = 0, maxValue = 0, securitySize = 0;
    FILETIME lastWrite;
    LONG result = RegQueryInfoKeyW(key, className, &classLength, nullptr, &count, &maxSubKey, &maxClass, &values,
                                   &maxValueName, &maxValue, &securitySize, &lastWrite);
    has = count != 0;
    return result;
}

// Writes after as four bytes under the type the caller passes. The log line is made after the
// write succeeded and shows both numbers, such as "from 3 to 2".
LONG CRealDoor::SetCount(HKEY key, const CString& logged, LPCSTR name, DWORD type, DWORD before, DWORD after)
{
    LONG result = RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE*>(&after), sizeof after);
    if (result == ERROR_SUCCESS) {
        // The longest text, with two ten-digit numbers, takes 30 characters and the terminator.
        char change[64];
        wsprintfA(change, " from %lu to %lu", before, after);
        Note(kSetValue, logged + "\\" + name + change);
    }
    return result;
}

LONG CRealDoor::SetRecord(HKEY key, const CString& logged, LPCSTR name)
{
    const DWORD one = 1;
    LONG result = RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one);
    if (result == ERROR_SUCCESS)
        Note(kSetValue, RecordLogged(logged, name));
    return result;
}

LONG CRealDoor::DeleteValue(HKEY key, const CString& logged, LPCSTR name)
{
    LONG result = RegDeleteValueA(key, name);
    if (result == ERROR_SUCCESS)
        Note(kValue, logged + "\\" + ValueLogged(name));
    return result;
}

// Runs the command and takes a result other than zero as success; only then is the change logged
// and counted. The caller gets the command's own result.
int CRealDoor::ChangeProgramManager(ProgmanChange change, const CString& object,
                                    const std::function<int()>& command)
{
    int result = command();
    if (result)
        Note(ChangeOf(change), object);
    return result;
}

// The result of exit is dropped: true says that the server was told, not that it obeyed.
bool CRealDoor::ExitProgramManager(const std::function<int()>& exit)
{
    exit();
    return true;
}

// The block is not freed here. When the post fails no receiver has it, so it is still the caller's
// to release.
CDoor::CommandPost CRealDoor::PostCommand(HWND server, HWND client, HGLOBAL command)
{
    return PostMessageA(server, WM_DDE_EXECUTE, reinterpret_cast<WPARAM>(client), reinterpret_cast<LPARAM>(command))
               ? CommandPost::Posted
               : CommandPost::Failed;
}

void CRealDoor::EnableProgramManager(HWND server, BOOL enabled)
{
    EnableWindow(server, enabled);
}

// On Started the process and thread handles in started are left open for the caller. error is set
// for Failed alone, with commandLine then telling what was tried.
CDoor::ProgmanStart CRealDoor::StartProgramManager(std::wstring& commandLine, PROCESS_INFORMATION& started,
                                                   DWORD& error)
{
    wchar_t path[MAX_PATH];
    if (!FindProgramManager(path))
        return ProgmanStart::NotFound;
    // Two more than MAX_PATH for the quotes: a path of 259 characters, the quotes and the
    // terminator make 262.
    wchar_t line[MAX_PATH + 2];
    wsprintfW(line, L"\"%s\"", path);
    // Copied before the start, because CreateProcessW may write into the buffer it is given; for
    // the same reason line is an array and not a constant.
    commandLine = line;
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    // The full path is passed apart from the command line, so Windows searches no directories for
    // the program.
    if (!CreateProcessW(path, line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started)) {
        error = GetLastError();
        return ProgmanStart::Failed;
    }
    return ProgmanStart::Started;
}

// Waits up to two seconds for the process to quit and, after terminating it, up to two more. The
// results of the post and of the second wait are not looked at: a request that did not arrive
// simply ends in the timeout. The process handle stays the caller's.
const char* CRealDoor::EndProgramManager(HANDLE process, DWORD threadId)
{
    PostThreadMessageA(threadId, WM_QUIT, 0, 0);
    if (WaitForSingleObject(process, kQuitWait) == WAIT_OBJECT_0)
        return "quit when asked";
    const char* how = TerminateProcess(process, 1) ? "terminated" : "TerminateProcess failed";
    // TerminateProcess returns before the process has ended, so this gives it time to go.
    WaitForSingleObject(process, kQuitWait);
    return how;
}

// Each case makes one Windows call and, where it is not MoveFileExW, sets its name for the failure
// line. A success is logged through NoteOwn.
DWORD CRealDoor::ChangeOwnFile(OwnChange change, const std::wstring& path, const std::wstring& to)
{
    const std::wstring extended = ExtendedPath(path);
    BOOL done = FALSE;
    const char* call = "MoveFileExW";
    switch (change) {
    case kMakeOwnFolder:
        call = "CreateDirectoryW";
        done = CreateDirectoryW(extended.c_str(), nullptr);
        break;
    // With no flags the move fails when the target exists, and it does not fall back to copying to
    // another volume.
    case kMoveOwnFile:
        // A rename on one volume: a running image may be renamed, though not deleted.
        done = MoveFileExW(extended.c_str(), ExtendedPath(to).c_str(), 0);
        break;
    case kLeaveOwnFile:
    case kLeaveOwnFolder:
        done = MoveFileExW(extended.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
        break;
    // RemoveDirectoryW takes an empty directory only, so the file in it must have been moved out
    // before.
    case kRemoveOwnFolder:
        call = "RemoveDirectoryW";
        done = RemoveDirectoryW(extended.c_str());
        break;
    }
    if (done) {
        NoteOwn(change, path, to);
        return 0;
    }
    // Read before logging, which could change it.
    const DWORD error = GetLastError();
    if (to.empty())
        LogEvent("%s failed for %s: error %lu", call, static_cast<LPCSTR>(LogName(path)), error);
    else
        LogEvent("%s failed for %s to %s: error %lu", call, static_cast<LPCSTR>(LogName(path)),
                 static_cast<LPCSTR>(LogName(to)), error);
    return error;
}

// ---- The preview door: nothing changes ---------------------------------------

CEntryRemoval CPreviewDoor::TakeFile(const std::wstring& entry, const CHandlePlace& dir, LPCWSTR name, bool)
{
    // Opened for deletion, never marked: a file held open says so as it would.
    CEntryRemoval removal = CheckEntry(entry, dir, name, DELETE);
    // A running program's file opens for deletion; the mark would be refused
    // (the log names the call the run would make).
    if (removal.outcome == RemovalOutcome::Itself && m_inUse.count(entry)) {
        // Filled in as the refused mark would report it, so that IsInUse sees a running image and
        // RemoveTreeFile goes on to the restart decision just as in a real run.
        removal.outcome = RemovalOutcome::Failed;
        removal.cause = RemovalCause::RunningImage;
        removal.error = ERROR_ACCESS_DENIED;
        removal.call = "SetFileInformationByHandle";
    }
    if (removal.outcome == RemovalOutcome::Itself) {
        removal.outcome = RemovalOutcome::Removed;
        // The file is still on the disk, so this record is what makes its directory look empty to
        // HoldsOnlyGone later.
        m_gone.insert(entry);
    }
    return removal;
}

// Works out from the plan whether the directory would be empty. If its one file was left to the
// restart, HoldsOnlyGone is true but HoldsScheduled is true as well, so the answer is NotEmpty;
// RemoveTreeDirectory then schedules the directory too, when the restart is allowed.
CEntryRemoval CPreviewDoor::TakeDirectory(const std::wstring& entry, const CHandlePlace& dir, LPCWSTR name)
{
    CEntryRemoval removal = CheckEntry(entry, dir, name, DELETE);
    // What the run would not have removed keeps it where it is, and so does
    // what is left to the restart, until then.
    if (removal.outcome == RemovalOutcome::Itself && (!HoldsOnlyGone(entry) || HoldsScheduled(entry))) {
        removal.outcome = RemovalOutcome::Failed;
        removal.cause = RemovalCause::NotEmpty;
        removal.error = ERROR_DIR_NOT_EMPTY;
        removal.call = "SetFileInformationByHandle";
    }
    if (removal.outcome == RemovalOutcome::Itself) {
        removal.outcome = RemovalOutcome::Removed;
        m_gone.insert(entry);
    }
    return removal;
}

DWORD CPreviewDoor::ProbeTreeDirectory(HANDLE, bool& markKept)
{
    markKept = false;
    return ERROR_SUCCESS;
}

// Makes the same checks as the real door, so the plan shows the same refusals, but asks for no
// write access and leaves out the attribute change and the registration.
CEntryRemoval CPreviewDoor::Schedule(Change change, const std::wstring& entry, const CHandlePlace& dir, LPCWSTR name,
                                     const CString& logged, const CEntryRemoval& why)
{
    CFileHandle handle;
    DWORD attributes = 0;
    CEntryRemoval check = OpenForRestart(handle, 0, entry, dir, name, logged, why, attributes);
    if (check.outcome != RemovalOutcome::Itself)
        return check;
    return LeftToRestart(change, entry, logged, check);
}

DWORD CPreviewDoor::DeleteSharedFile(LPCSTR path)
{
    Note(kSharedFile, path);
    return 0;
}

// The recorded id makes FirstSubkey pass over this key. Without it, a caller that deletes the
// first subkey until none is left would get the same one again and not end.
LONG CPreviewDoor::DeleteKey(HKEY, HKEY root, const std::wstring& path, const CString& logged, bool link)
{
    m_goneKeys.insert(KeyId(root, path));
    Note(link ? kLink : kKey, logged);
    return ERROR_SUCCESS;
}

// The key's own count would include subkeys the plan has removed, so this looks for the first that
// remains. Reaching the end of the list is a normal answer here: ERROR_SUCCESS with has false.
LONG CPreviewDoor::HasSubkeys(HKEY key, HKEY root, const std::wstring& path, bool& has) const
{
    std::wstring name;
    LONG result = FirstSubkey(key, root, path, name);
    has = result == ERROR_SUCCESS;
    return result == ERROR_NO_MORE_ITEMS ? ERROR_SUCCESS : result;
}

LONG CPreviewDoor::SetCount(HKEY, const CString& logged, LPCSTR name, DWORD, DWORD before, DWORD after)
{
    char change[64];
    wsprintfA(change, " from %lu to %lu", before, after);
    Note(kSetValue, logged + "\\" + name + change);
    return ERROR_SUCCESS;
}

LONG CPreviewDoor::SetRecord(HKEY, const CString& logged, LPCSTR name)
{
    Note(kSetValue, RecordLogged(logged, name));
    return ERROR_SUCCESS;
}

LONG CPreviewDoor::DeleteValue(HKEY, const CString& logged, LPCSTR name)
{
    Note(kValue, logged + "\\" + ValueLogged(name));
    return ERROR_SUCCESS;
}

// The command is not run; 1 stands for its success, as the real door passes on a result other than
// zero.
int CPreviewDoor::ChangeProgramManager(ProgmanChange change, const CString& object, const std::function<int()>&)
{
    Note(ChangeOf(change), object);
    return 1;
}

bool CPreviewDoor::ExitProgramManager(const std::function<int()>&)
{
    return false;
}

// A separate answer from Failed, so the caller can tell a preview from a post that went wrong. The
// block is not touched.
CDoor::CommandPost CPreviewDoor::PostCommand(HWND, HWND, HGLOBAL)
{
    return CommandPost::NotInPreview;
}

void CPreviewDoor::EnableProgramManager(HWND, BOOL)
{
}

// None of the three output arguments is set.
CDoor::ProgmanStart CPreviewDoor::StartProgramManager(std::wstring&, PROCESS_INFORMATION&, DWORD&)
{
    return ProgmanStart::NotInPreview;
}

const char* CPreviewDoor::EndProgramManager(HANDLE, DWORD)
{
    // A preview starts none.
    return "left, a preview ends nothing";
}

// m_gone holds extended paths, so the plain path is converted before it is recorded; otherwise
// IsGone would not find it. The other changes leave m_gone as it is.
DWORD CPreviewDoor::ChangeOwnFile(OwnChange change, const std::wstring& path, const std::wstring& to)
{
    // The walk then passes over the file as the run would no longer find it there.
    if (change == kMoveOwnFile)
        m_gone.insert(ExtendedPath(path));
    NoteOwn(change, path, to);
    return 0;
}
