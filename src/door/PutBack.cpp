// Putting a backup back: the door's side of /RESTORE. What stands at a place
// is looked at first and never overwritten; only what is missing is written,
// and never through a link or junction that stands on the way now.
#include "Door.h"
#include "../framework/FileHandle.h"
#include "../framework/RegKey.h"
#include "../util/Checksum.h"
#include "../util/Log.h"
#include "../util/WidePath.h"

#include <stdio.h>

namespace {

// The log wording of one kind of restored object. NoteRestored picks would in a preview and done
// otherwise, so a new kind needs both texts, in the row its enumerator indexes.
struct PutBackName
{
    const char* done;
    const char* would;
};

// By CDoor::PutBackKind.
const PutBackName kPutBackNames[] = {
    {"Restored file", "would restore file"},
    {"Restored directory", "would restore directory"},
    {"Restored registry key", "would restore registry key"},
    {"Restored value", "would restore value"},
    {"Restored count", "would restore count"},
    {"Restored registry link", "would restore registry link"},
    {"Restored program group", "would restore program group"},
    {"Restored program item", "would restore program item"},
    {"Restored shared file", "would restore shared file"},
    {"Restored uninstaller", "would restore uninstaller"},
};

// The attributes a file or directory can be given back.
const DWORD kSettableAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_OFFLINE |
                                  FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// The two halves are copied one by one because a FILETIME need not have the eight-byte alignment
// of a LARGE_INTEGER, so a pointer cast between them could misalign.
LARGE_INTEGER AsLarge(const FILETIME& time)
{
    LARGE_INTEGER value;
    value.LowPart = time.dwLowDateTime;
    value.HighPart = static_cast<LONG>(time.dwHighDateTime);
    return value;
}

// Times and attributes as recorded, through the open handle.
bool SetRecorded(HANDLE handle, const CDoor::CStoredEntry& entry, DWORD directoryBit)
{
    // A time left at zero tells SetFileInformationByHandle to leave that time alone, so
    // ChangeTime, which is not filled in here, is not forced to a value.
    FILE_BASIC_INFO basic = {};
    basic.CreationTime = AsLarge(entry.creation);
    basic.LastWriteTime = AsLarge(entry.lastWrite);
    basic.LastAccessTime = basic.LastWriteTime;
    const DWORD attributes = entry.attributes & kSettableAttributes;
    // Zero here means "leave the attributes as they are", so a file with nothing to set needs
    // FILE_ATTRIBUTE_NORMAL to have its attributes cleared. A file recorded as 0x821 (compressed,
    // archive, read-only) is masked to 0x21 and gets that; a directory recorded as 0x12 is masked
    // to 0x02 and gets 0x12 back through directoryBit.
    basic.FileAttributes = attributes ? attributes | directoryBit : (directoryBit ? 0 : FILE_ATTRIBUTE_NORMAL);
    return SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic) != FALSE;
}

// The file's size and digest as it stands.
DWORD DigestAt(const std::wstring& place, ULONGLONG& size, std::string& sha256, const char*& call)
{
    // call names the step under way, so that on an error the caller can log which one failed;
    // Sha256OfFile takes it over for the reading.
    call = "CreateFileW";
    // Sharing everything lets a file that others have open still be compared, and a link that took
    // the file's place since the caller looked is opened as itself, not followed.
    CFileHandle file(CreateFileW(ExtendedPath(place).c_str(), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file.IsOpen())
        return GetLastError();
    return Sha256OfFile(file.Get(), sha256, size, call);
}

// Names are left out of the comparison: PutBackValue has already looked the standing value up by
// the name of the stored one.
bool SameValue(const CDoor::CStoredValue& a, const CDoor::CStoredValue& b)
{
    return a.type == b.type && a.data == b.data;
}

// An open key of the view, or the error.
LONG OpenKey(HKEY root, const std::wstring& path, REGSAM view, REGSAM access, CRegKey& key)
{
    // The handle goes through a local, so key is touched only when the open succeeded.
    HKEY opened = nullptr;
    LONG result = RegOpenKeyExW(root, path.c_str(), 0, access | view, &opened);
    if (result == ERROR_SUCCESS)
        key.Attach(opened);
    return result;
}

// Whether the key stands (itself, a link as the link); link says it is one.
bool KeyStands(HKEY root, const std::wstring& path, REGSAM view, bool& link)
{
    link = false;
    CRegKey key;
    // Any error of the open counts as "does not stand". WriteKey has its own guard for that case:
    // it refuses a key that RegCreateKeyExW did not newly create.
    if (key.OpenItself(root, path.c_str(), KEY_QUERY_VALUE | view) != ERROR_SUCCESS)
        return false;
    DWORD type = REG_NONE;
    // The query asks for the type alone, without data. Both the name and REG_LINK must match, so
    // an ordinary value that happens to carry this name does not make the key a link.
    link = RegQueryValueExW(key, L"SymbolicLinkValue", nullptr, &type, nullptr, nullptr) == ERROR_SUCCESS &&
           type == REG_LINK;
    return true;
}

// Keeps the same path in the 64-bit and the 32-bit view apart in the sets of planned keys and
// values. A view other than KEY_WOW64_64KEY, zero included, is tagged as 32.
std::wstring ViewTag(REGSAM view)
{
    return view == KEY_WOW64_64KEY ? L"64\\" : L"32\\";
}

// A key opened (and created if need be) to write values, through the view.
LONG CreateKey(HKEY root, const std::wstring& path, REGSAM view, DWORD options, REGSAM access, CRegKey& key,
               DWORD& disposition)
{
    // RegCreateKeyExW opens a key that already exists just as well as it makes one, and
    // disposition alone tells the two apart. It means something only when ERROR_SUCCESS is
    // returned.
    HKEY created = nullptr;
    LONG result =
        RegCreateKeyExW(root, path.c_str(), 0, nullptr, options, access | view, nullptr, &created, &disposition);
    if (result == ERROR_SUCCESS)
        key.Attach(created);
    return result;
}

// An empty name sets the key's default value, and empty data is written as a null pointer with
// size zero.
LONG SetStoredValue(HKEY key, const CDoor::CStoredValue& value)
{
    return RegSetValueExW(key, value.name.c_str(), 0, value.type, value.data.empty() ? nullptr : value.data.data(),
                          static_cast<DWORD>(value.data.size()));
}

} // namespace

// ---- What both doors decide ------------------------------------------------

bool CDoor::PutBackLess::operator()(const std::wstring& a, const std::wstring& b) const
{
    return NoCaseLess()(a, b);
}

// Logs and counts one restored object. It runs in a preview too, so the totals there are those of
// the plan. Callers come here after the write has succeeded; what was kept or in place is not
// counted.
void CDoor::NoteRestored(PutBackKind kind, const CString& object)
{
    const auto& names = kPutBackNames[kind];
    LogEvent("%s %s", IsPreview() ? names.would : names.done, static_cast<LPCSTR>(object));
    switch (kind) {
    case kPutFile:
    case kPutShared:
    case kPutOwn:
        ++m_restored.files;
        break;
    case kPutDirectory:
        ++m_restored.directories;
        break;
    case kPutKey:
    case kPutLink:
        ++m_restored.keys;
        break;
    case kPutValue:
    case kPutCount:
        ++m_restored.values;
        break;
    case kPutGroup:
    case kPutItem:
        ++m_restored.items;
        break;
    }
}

// The doubled backslash marks where the value name begins. A key name cannot hold a backslash but
// a value name can: value B\C of key A ends in A\\B\C, while value C of key A\B ends in A\B\\C, so
// the two never share an id.
std::wstring CDoor::ValueId(HKEY root, const std::wstring& path, REGSAM view, const std::wstring& name)
{
    return ViewTag(view) + KeyId(root, path) + L"\\\\" + name;
}

// Looks at the disk first and then at the planned entries, so that in a preview a directory or
// file "restored" earlier counts as standing for what follows.
bool CDoor::EntryAt(const std::wstring& place, DWORD& attributes) const
{
    attributes = GetFileAttributesW(ExtendedPath(place).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES)
        return true;
    // INVALID_FILE_ATTRIBUTES has every bit set, and a caller testing for the directory or link
    // bit would find both. A planned entry therefore reports zero, and callers that must tell it
    // from an ordinary file ask IsPutBack as well.
    attributes = 0;
    return m_putBack.count(place) != 0;
}

// Returns the first directory between guard and place that is a link, or an empty string when the
// way is clear. A place outside the guard is an offence too: its parent comes back, or the place
// itself when it has no parent.
std::wstring CDoor::LinkOnTheWay(const std::wstring& place, const std::wstring& guard) const
{
    const std::wstring parent = WithoutTrailingBackslash(ParentPath(place));
    if (parent.empty() || !IsSameOrBelow(parent, guard))
        return parent.empty() ? place : parent;
    // Each directory from the guard down to the parent, the guard included.
    for (std::wstring dir = WithoutTrailingBackslash(guard);;) {
        // A directory that does not exist is no link and lets the walk go on. Going from the top
        // down matters: by the time a directory is asked about, those above it up to the guard
        // have been found not to be links.
        const DWORD attributes = GetFileAttributesW(ExtendedPath(dir).c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
            return dir;
        // Comparing lengths is enough, since dir is the guard or a leading part of parent; letter
        // case may differ between the two and does not matter here.
        if (dir.size() >= parent.size())
            return std::wstring();
        // Searching from one past the end of dir skips the separator that follows it. With guard
        // C:\Data (7 characters) and parent C:\Data\a\b, the search from 8 finds 9 and gives
        // C:\Data\a; the next, from 10, finds nothing, and substr then yields the whole parent,
        // which ends the loop.
        const size_t next = parent.find(L'\\', dir.size() + 1);
        dir = parent.substr(0, next);
    }
}

// Writes the file only when nothing stands at its place. What stands there is InPlace if its size
// and digest match the record, and Kept in the other cases, an unreadable file among them.
CDoor::PutBackOutcome CDoor::PutBackFile(const CStoredEntry& file, const std::wstring& guard, PutBackKind kind)
{
    const CString logged = LogName(file.place);
    DWORD attributes = 0;
    // Asked before the disk is: a file that a preview has merely planned would pass EntryAt with
    // attributes of zero, and DigestAt would then fail to open it.
    if (IsPutBack(file.place)) {
        LogEvent("In place: %s", (LPCSTR)logged);
        return PutBackOutcome::InPlace;
    }
    if (EntryAt(file.place, attributes)) {
        if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) {
            LogEvent("Kept %s: a directory or link stands at its place", (LPCSTR)logged);
            return PutBackOutcome::Kept;
        }
        ULONGLONG size = 0;
        std::string sha256;
        const char* call = "";
        DWORD error = DigestAt(file.place, size, sha256, call);
        if (error == 0 && size == file.size && sha256 == file.sha256) {
            LogEvent("In place: %s", (LPCSTR)logged);
            return PutBackOutcome::InPlace;
        }
        if (error)
            LogEvent("Kept %s: it stands at its place and cannot be read to compare (%s error %lu)", (LPCSTR)logged,
                     call, error);
        else
            LogEvent("Kept %s: a different file stands at its place (%I64u bytes, sha256 %s)", (LPCSTR)logged, size,
                     sha256.c_str());
        return PutBackOutcome::Kept;
    }
    return WriteEntry(kind, file, guard, logged);
}

// A directory that already stands is left as it is, without a log line; its times and attributes
// are not touched here.
CDoor::PutBackOutcome CDoor::PutBackDirectory(const CStoredEntry& dir, const std::wstring& guard)
{
    const CString logged = LogName(dir.place);
    DWORD attributes = 0;
    if (EntryAt(dir.place, attributes)) {
        // The link test has to come first, because a junction carries the directory attribute as
        // well and would pass for a plain directory below.
        if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            LogEvent("Kept %s: a link or junction stands at its place; nothing is written through it",
                     (LPCSTR)logged);
            return PutBackOutcome::Kept;
        }
        // A planned directory comes back from EntryAt with attributes of zero, so without
        // IsPutBack a preview would take it for a file.
        if (!(attributes & FILE_ATTRIBUTE_DIRECTORY) && !IsPutBack(dir.place)) {
            LogEvent("Kept %s: a file stands at the directory's place", (LPCSTR)logged);
            return PutBackOutcome::Kept;
        }
        return PutBackOutcome::InPlace;
    }
    return WriteEntry(kPutDirectory, dir, guard, logged);
}

// The common last step for files and directories: checks the way, lets the door at hand do or plan
// the write, and turns the result into an outcome. The caller has already found the place empty.
CDoor::PutBackOutcome CDoor::WriteEntry(PutBackKind kind, const CStoredEntry& entry, const std::wstring& guard,
                                        const CString& logged)
{
    // The tree itself is made where it was; below it, nothing through a link.
    const bool isGuard = EqualNoCase(WithoutTrailingBackslash(entry.place), WithoutTrailingBackslash(guard));
    // The guard's own parent lies outside the guard, so LinkOnTheWay would refuse the guard
    // directory itself. The exemption holds for making a directory, not for writing a file at that
    // place.
    const std::wstring link = isGuard && kind == kPutDirectory ? std::wstring() : LinkOnTheWay(entry.place, guard);
    if (!link.empty()) {
        LogEvent("Not restored %s: %s on its way is a link or junction now, or lies outside %s; nothing is written "
                 "through it", (LPCSTR)logged, (LPCSTR)LogName(link), (LPCSTR)LogName(guard));
        return PutBackOutcome::Failed;
    }
    const char* call = "";
    // Both calls differ by door: CRealDoor writes, while CPreviewDoor records the place and
    // returns 0, so a preview goes through the same checks and ends in the same outcomes.
    const DWORD error = kind == kPutDirectory ? MakeDirectory(entry, call) : CopyBack(entry, call);
    if (error) {
        LogEvent("%s failed for %s: error %lu", call, (LPCSTR)logged, error);
        return PutBackOutcome::Failed;
    }
    NoteRestored(kind, logged);
    return PutBackOutcome::Restored;
}

CDoor::PutBackOutcome CDoor::PutBackKey(HKEY root, const std::wstring& path, REGSAM view,
                                        const std::vector<CStoredValue>& values, const CString& logged)
{
    // link stays false when m_putKeys already holds the key, because KeyStands is then not called;
    // a key planned in a preview is thus reported as in place.
    bool link = false;
    if (m_putKeys.count(ViewTag(view) + KeyId(root, path)) || KeyStands(root, path, view, link)) {
        if (link) {
            LogEvent("Kept registry key %s: a link stands there now; nothing is written through it",
                     (LPCSTR)logged);
            return PutBackOutcome::Kept;
        }
        LogEvent("In place: registry key %s (it stands, and is kept as it is)", (LPCSTR)logged);
        return PutBackOutcome::InPlace;
    }
    const char* call = "";
    // The null link target asks for an ordinary key filled with values.
    DWORD error = WriteKey(root, path, view, values, nullptr, call);
    if (error) {
        LogEvent("%s failed for registry key %s: error %lu", call, (LPCSTR)logged, error);
        return PutBackOutcome::Failed;
    }
    NoteRestored(kPutKey, logged);
    return PutBackOutcome::Restored;
}

CDoor::PutBackOutcome CDoor::PutBackLink(HKEY root, const std::wstring& path, REGSAM view,
                                         const std::wstring& target, const CString& logged)
{
    bool link = false;
    if (m_putKeys.count(ViewTag(view) + KeyId(root, path)) || KeyStands(root, path, view, link)) {
        if (link)
            LogEvent("In place: registry link %s", (LPCSTR)logged);
        else
            LogEvent("Kept registry key %s: a key stands where the link was", (LPCSTR)logged);
        return link ? PutBackOutcome::InPlace : PutBackOutcome::Kept;
    }
    const char* call = "";
    // A link key gets no values besides its target, hence the empty list.
    DWORD error = WriteKey(root, path, view, {}, &target, call);
    if (error) {
        LogEvent("%s failed for registry link %s to %s: error %lu; the link is not put back", call,
                 (LPCSTR)logged, (LPCSTR)LogName(target), error);
        return PutBackOutcome::Failed;
    }
    NoteRestored(kPutLink, logged + " to " + LogName(target));
    return PutBackOutcome::Restored;
}

// Reads a value as it would be at this point of the run: erased and planned values come before the
// registry, so a preview sees its own earlier steps. In a planned case the key is not opened at
// all.
LONG CDoor::ReadStoredValue(HKEY root, const std::wstring& path, REGSAM view, const std::wstring& name,
                            CStoredValue& value) const
{
    const std::wstring id = ValueId(root, path, view, name);
    if (m_erasedValues.count(id))
        return ERROR_FILE_NOT_FOUND;
    auto planned = m_putValues.find(id);
    if (planned != m_putValues.end()) {
        value = planned->second;
        return ERROR_SUCCESS;
    }
    CRegKey key;
    LONG result = key.OpenForReading(root, path.c_str(), view);
    if (result != ERROR_SUCCESS)
        return result;
    // The first query gets the size alone, the second the data. A value that grew in between makes
    // the second fail with ERROR_MORE_DATA, which is returned.
    DWORD type = REG_NONE, size = 0;
    result = RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size);
    if (result != ERROR_SUCCESS)
        return result;
    value.name = name;
    value.type = type;
    value.data.assign(size, 0);
    result = RegQueryValueExW(key, name.c_str(), nullptr, &type, value.data.empty() ? nullptr : value.data.data(),
                              &size);
    // Trims the buffer to what the second query delivered, in case the value shrank.
    value.data.resize(size);
    return result;
}

bool CDoor::ValueStands(HKEY root, const std::wstring& path, REGSAM view, const std::wstring& name) const
{
    CStoredValue value;
    return ReadStoredValue(root, path, view, name, value) == ERROR_SUCCESS;
}

// Compares type and data with what stands and overwrites nothing that differs. When the value is
// missing, WriteValue also makes the key if that is gone.
CDoor::PutBackOutcome CDoor::PutBackValue(HKEY root, const std::wstring& path, REGSAM view,
                                          const CStoredValue& value, const CString& logged)
{
    const CString named = logged + "\\" + (value.name.empty() ? CString("(default)") : LogName(value.name));
    CStoredValue now;
    LONG result = ReadStoredValue(root, path, view, value.name, now);
    if (result == ERROR_SUCCESS) {
        if (SameValue(now, value)) {
            LogEvent("In place: value %s", (LPCSTR)named);
            return PutBackOutcome::InPlace;
        }
        LogEvent("Kept value %s: it holds other data now (type %lu, %u bytes)", (LPCSTR)named, now.type,
                 static_cast<unsigned>(now.data.size()));
        return PutBackOutcome::Kept;
    }
    const char* call = "";
    DWORD error = WriteValue(root, path, view, value, call);
    if (error) {
        LogEvent("%s failed for value %s: error %lu", call, (LPCSTR)named, error);
        return PutBackOutcome::Failed;
    }
    NoteRestored(kPutValue, named);
    return PutBackOutcome::Restored;
}

// Undoes the removal's change to a count instead of setting the old number, so that changes made
// by others since then survive. before and after are the count on either side of the removal.
CDoor::PutBackOutcome CDoor::PutBackCount(HKEY root, const std::wstring& path, REGSAM view,
                                          const std::wstring& name, DWORD type, DWORD before, DWORD after,
                                          const CString& logged)
{
    const CString named = logged + "\\" + LogName(name);
    CStoredValue now;
    const bool stands = ReadStoredValue(root, path, view, name, now) == ERROR_SUCCESS;
    const char* call = "";
    DWORD error = 0;
    char change[80];
    if (before == 0) {
        // A record the removal made where there was none: it goes.
        if (!stands)
            return PutBackOutcome::InPlace;
        error = EraseValue(root, path, view, name, call);
        lstrcpyA(change, ", a record the removal made, deleted");
    } else {
        DWORD count = before;
        if (stands && now.data.size() == sizeof(DWORD)) {
            DWORD current;
            CopyMemory(&current, now.data.data(), sizeof current);
            // With before 3, after 2 and a current count of 5, the result is 5 + 1 = 6. Unsigned
            // wraparound makes the other direction work too: before 1 and after 2 give 0xFFFFFFFF,
            // and 5 plus that is 4.
            count = current + (before - after);
            wsprintfA(change, " from %lu to %lu", current, count);
        } else {
            wsprintfA(change, " set to %lu (it was gone)", count);
        }
        CStoredValue value;
        value.name = name;
        // A value that stands keeps its own type, since four bytes may also be stored as
        // REG_BINARY; the recorded type serves when there is none.
        value.type = stands ? now.type : type;
        value.data.assign(reinterpret_cast<const BYTE*>(&count), reinterpret_cast<const BYTE*>(&count) + sizeof count);
        error = WriteValue(root, path, view, value, call);
    }
    if (error) {
        LogEvent("%s failed for count %s: error %lu", call, (LPCSTR)named, error);
        return PutBackOutcome::Failed;
    }
    NoteRestored(kPutCount, named + change);
    return PutBackOutcome::Restored;
}

// ---- The real door ------------------------------------------------------------

DWORD CRealDoor::CopyBack(const CStoredEntry& file, const char*& call)
{
    call = "CreateFileW";
    // Sharing for reading alone keeps others from writing to the stored copy while it is read.
    CFileHandle source(CreateFileW(ExtendedPath(file.stored).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!source.IsOpen())
        return GetLastError();
    // Made new: a file that appeared meanwhile is never overwritten.
    CFileHandle target(CreateFileW(ExtendedPath(file.place).c_str(), GENERIC_WRITE | DELETE | FILE_WRITE_ATTRIBUTES,
                                   0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                                   nullptr));
    if (!target.IsOpen())
        return GetLastError();
    // The digest is built from the same buffers that are written, so the file is read once and the
    // check covers the bytes that went into the target.
    CSha256 digest;
    ULONGLONG size = 0;
    DWORD error = 0;
    std::vector<BYTE> buffer(64 * 1024);
    for (;;) {
        DWORD read = 0;
        if (!ReadFile(source.Get(), buffer.data(), static_cast<DWORD>(buffer.size()), &read, nullptr)) {
            call = "ReadFile", error = GetLastError();
            break;
        }
        if (read == 0)
            break;
        digest.Add(buffer.data(), read);
        size += read;
        DWORD written = 0;
        if (!::WriteFile(target.Get(), buffer.data(), read, &written, nullptr) || written != read) {
            call = "WriteFile", error = GetLastError();
            break;
        }
    }
    // The copy is what was checked, or it does not stay.
    if (!error && (!digest.Ok() || size != file.size || digest.Finish() != file.sha256))
        call = "the check of the copy against the manifest", error = ERROR_FILE_CORRUPT;
    // Comes after the last write, because writing would move the last write time again. The handle
    // was opened for writing before this, so a recorded read-only attribute does not get in the
    // way.
    if (!error && !SetRecorded(target.Get(), file, 0))
        call = "SetFileInformationByHandle", error = GetLastError();
    if (error) {
        // The DELETE access asked for at creation is needed here. The incomplete file goes when
        // target closes; error was stored beforehand, so this call cannot change what is returned.
        // A file that was there already is not at risk, as CREATE_NEW would have failed and
        // returned above.
        FILE_DISPOSITION_INFO dispose = {TRUE};
        SetFileInformationByHandle(target.Get(), FileDispositionInfo, &dispose, sizeof dispose);
    }
    return error;
}

// CreateDirectoryW makes one level, so a parent must be put back before its children. A directory
// that appeared meanwhile is an error here, not a success.
DWORD CRealDoor::MakeDirectory(const CStoredEntry& dir, const char*& call)
{
    call = "CreateDirectoryW";
    return CreateDirectoryW(ExtendedPath(dir.place).c_str(), nullptr) ? 0 : GetLastError();
}

// Kept apart from MakeDirectory because creating entries in a directory moves its last write time:
// call it once the contents are back. A failure is logged and does not undo the restore.
void CRealDoor::FinishDirectory(const CStoredEntry& dir)
{
    CFileHandle handle(CreateFileW(ExtendedPath(dir.place).c_str(), FILE_WRITE_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!handle.IsOpen() || !SetRecorded(handle.Get(), dir, FILE_ATTRIBUTE_DIRECTORY))
        LogEvent("Times and attributes of %s not restored (%s error %lu)", (LPCSTR)LogName(dir.place),
                 handle.IsOpen() ? "SetFileInformationByHandle" : "CreateFileW", GetLastError());
}

// With linkTarget the key is made as a registry link and values is not used; without it, an
// ordinary key is made and filled.
DWORD CRealDoor::WriteKey(HKEY root, const std::wstring& path, REGSAM view, const std::vector<CStoredValue>& values,
                          const std::wstring* linkTarget, const char*& call)
{
    call = "RegCreateKeyExW";
    CRegKey key;
    DWORD disposition = 0;
    LONG result = CreateKey(root, path, view, linkTarget ? REG_OPTION_CREATE_LINK : 0,
                            linkTarget ? KEY_ALL_ACCESS | KEY_CREATE_LINK : KEY_ALL_ACCESS, key, disposition);
    if (result != ERROR_SUCCESS)
        return static_cast<DWORD>(result);
    // One that appeared meanwhile is not ours to fill.
    if (disposition != REG_CREATED_NEW_KEY)
        return ERROR_ALREADY_EXISTS;
    call = "RegSetValueExW";
    // The target of a registry link is stored without a terminating null, so the size counts the
    // characters alone: 10 characters make 20 bytes.
    if (linkTarget)
        return static_cast<DWORD>(RegSetValueExW(key, L"SymbolicLinkValue", 0, REG_LINK,
                                                 reinterpret_cast<const BYTE*>(linkTarget->data()),
                                                 static_cast<DWORD>(linkTarget->size() * sizeof(wchar_t))));
    for (const CStoredValue& value : values) {
        result = SetStoredValue(key, value);
        if (result != ERROR_SUCCESS)
            return static_cast<DWORD>(result);
    }
    return 0;
}

// In contrast to WriteKey, an existing key is welcome here, so disposition is not looked at; the
// caller has already decided about the value itself.
DWORD CRealDoor::WriteValue(HKEY root, const std::wstring& path, REGSAM view, const CStoredValue& value,
                            const char*& call)
{
    call = "RegCreateKeyExW";
    CRegKey key;
    DWORD disposition = 0;
    LONG result = CreateKey(root, path, view, 0, KEY_SET_VALUE | KEY_QUERY_VALUE, key, disposition);
    if (result != ERROR_SUCCESS)
        return static_cast<DWORD>(result);
    call = "RegSetValueExW";
    return static_cast<DWORD>(SetStoredValue(key, value));
}

DWORD CRealDoor::EraseValue(HKEY root, const std::wstring& path, REGSAM view, const std::wstring& name,
                            const char*& call)
{
    call = "RegDeleteValueW";
    CRegKey key;
    // Opened and not created, so that deleting a value does not bring a missing key into being;
    // the missing key then gives the same ERROR_FILE_NOT_FOUND as a missing value.
    LONG result = OpenKey(root, path, view, KEY_SET_VALUE, key);
    if (result == ERROR_SUCCESS)
        result = RegDeleteValueW(key, name.c_str());
    // Already gone is what was asked.
    return result == ERROR_FILE_NOT_FOUND ? 0 : static_cast<DWORD>(result);
}

// command reports success with a nonzero result, which is counted and logged; zero is passed back
// without either.
int CRealDoor::PutBackProgramManager(PutBackKind change, const CString& object, const std::function<int()>& command)
{
    int result = command();
    if (result)
        NoteRestored(change, object);
    return result;
}

// ---- The preview door: the plan alone ----------------------------------------

DWORD CPreviewDoor::CopyBack(const CStoredEntry& file, const char*&)
{
    // Recording the place is what makes EntryAt find it later; the 0 returned lets WriteEntry go
    // on to log and count it.
    m_putBack.insert(file.place);
    return 0;
}

DWORD CPreviewDoor::MakeDirectory(const CStoredEntry& dir, const char*&)
{
    m_putBack.insert(dir.place);
    return 0;
}

void CPreviewDoor::FinishDirectory(const CStoredEntry&)
{
}

// The link target is not recorded, just that something will stand at the key. Planned values are
// stored one by one under their ids, where ReadStoredValue finds them.
DWORD CPreviewDoor::WriteKey(HKEY root, const std::wstring& path, REGSAM view,
                             const std::vector<CStoredValue>& values, const std::wstring*, const char*&)
{
    m_putKeys.insert(ViewTag(view) + KeyId(root, path));
    for (const CStoredValue& value : values)
        m_putValues[ValueId(root, path, view, value.name)] = value;
    return 0;
}

DWORD CPreviewDoor::WriteValue(HKEY root, const std::wstring& path, REGSAM view, const CStoredValue& value,
                               const char*&)
{
    const std::wstring id = ValueId(root, path, view, value.name);
    // ReadStoredValue asks the erased values first, so an id left there would hide the value
    // planned now.
    m_erasedValues.erase(id);
    m_putValues[id] = value;
    return 0;
}

DWORD CPreviewDoor::EraseValue(HKEY root, const std::wstring& path, REGSAM view, const std::wstring& name,
                               const char*&)
{
    const std::wstring id = ValueId(root, path, view, name);
    m_putValues.erase(id);
    m_erasedValues.insert(id);
    return 0;
}

// The command is not run; 1 stands for the nonzero result that means success at the real door.
int CPreviewDoor::PutBackProgramManager(PutBackKind change, const CString& object, const std::function<int()>&)
{
    NoteRestored(change, object);
    return 1;
}
