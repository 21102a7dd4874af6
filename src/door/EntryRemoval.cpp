#include "EntryRemoval.h"
#include "../framework/FileHandle.h"
#include "../util/WidePath.h"

#include <winternl.h>

namespace {

const DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool MarkForDeletion(HANDLE handle, BOOLEAN mark = TRUE)
{
    FILE_DISPOSITION_INFO disposition = {mark};
    return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

// Marks a read-only file: its attribute cleared for the mark, and put back
// when the file keeps other names (they share it) or the mark fails. call:
// marking: false when the failure came before any change was asked (reading
// the attributes).
bool MarkReadOnly(HANDLE handle, bool& marking)
{
    FILE_BASIC_INFO basic;
    FILE_STANDARD_INFO standard;
    marking = false;
    if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) ||
        !GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard))
        return false;
    marking = true;
    const DWORD attributes = basic.FileAttributes;
    if (!(attributes & FILE_ATTRIBUTE_READONLY))
        return MarkForDeletion(handle);
    if (!SetAttributesByHandle(handle, attributes & ~FILE_ATTRIBUTE_READONLY))
        return false;
    const bool marked = MarkForDeletion(handle);
    const DWORD error = GetLastError();
    if (!marked || standard.NumberOfLinks > 1)
        SetAttributesByHandle(handle, attributes);
    SetLastError(error);
    return marked;
}

// A name the directory itself holds: a path's separators would reach further down.
bool IsLastName(LPCWSTR name)
{
    return name && *name && !wcschr(name, L'\\') && !wcschr(name, L'/');
}

// Whether the entry is opened below dir's open handle.
bool IsBelow(const CHandlePlace& dir, LPCWSTR name)
{
    return dir.open && IsLastName(name) && wcslen(name) < 32768;
}

// The entry name below the open directory, as CreateFileW opens a path
// (the same access, sharing and options; the error in the thread's last
// error): the system resolves one name, not the whole path again.
HANDLE OpenBelow(HANDLE directory, LPCWSTR name, DWORD access)
{
    UNICODE_STRING text;
    text.Buffer = const_cast<LPWSTR>(name);
    text.Length = text.MaximumLength = static_cast<USHORT>(wcslen(name) * sizeof(wchar_t));
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, directory, nullptr);
    IO_STATUS_BLOCK status;
    HANDLE handle = INVALID_HANDLE_VALUE;
    const ULONG options = FILE_OPEN_REPARSE_POINT | FILE_OPEN_FOR_BACKUP_INTENT | FILE_SYNCHRONOUS_IO_NONALERT;
    const NTSTATUS result =
        NtOpenFile(&handle, access | SYNCHRONIZE | FILE_READ_ATTRIBUTES, &attributes, &status, kShareAll, options);
    if (result >= 0)
        return handle;
    SetLastError(RtlNtStatusToDosError(result));
    return INVALID_HANDLE_VALUE;
}

// call: the call that opened it, for a failure's log.
HANDLE OpenEntry(const std::wstring& entry, DWORD access, const CHandlePlace& dir, LPCWSTR name, const char*& call)
{
    if (IsBelow(dir, name)) {
        call = "NtOpenFile";
        return OpenBelow(dir.open, name, access);
    }
    call = "CreateFileW";
    return CreateFileW(entry.c_str(), access, kShareAll, nullptr, OPEN_EXISTING,
                       FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

} // namespace

bool SetAttributesByHandle(HANDLE handle, DWORD attributes)
{
    FILE_BASIC_INFO basic = {};
    // Zero would mean "leave unchanged" here, as it does for the times: a file with only the
    // read-only bit (1) comes down to 0 and would stay read-only without the substitution.
    basic.FileAttributes = attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
    return SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic) != 0;
}

CEntryRemoval FailedCall(const char* call)
{
    CEntryRemoval result;
    result.outcome = RemovalOutcome::Failed;
    result.error = GetLastError();
    result.call = call;
    result.cause = result.error == ERROR_SHARING_VIOLATION || result.error == ERROR_LOCK_VIOLATION ? RemovalCause::Held
                   : result.error == ERROR_DIR_NOT_EMPTY                                           ? RemovalCause::NotEmpty
                                                                                                   : RemovalCause::Other;
    return result;
}

CEntryRemoval OpenChecked(CFileHandle& handle, const std::wstring& entry, DWORD access, const CHandlePlace& dir,
                          LPCWSTR name)
{
    const char* call = "";
    handle.Attach(OpenEntry(entry, access, dir, name, call));
    if (!handle.IsOpen()) {
        CEntryRemoval result = FailedCall(call);
        if (result.error == ERROR_FILE_NOT_FOUND || result.error == ERROR_PATH_NOT_FOUND)
            result.outcome = RemovalOutcome::Gone;
        return result;
    }
    CEntryRemoval result;
    if (!GetHandlePlace(handle.Get(), result.actual)) {
        // Opened below a directory that has moved away since, some systems
        // give the entry no name at all: it is not the entry of that place.
        if (GetLastError() == ERROR_INVALID_HANDLE && IsBelow(dir, name)) {
            result.outcome = RemovalOutcome::Refused;
            return result;
        }
        return FailedCall("NtQueryObject");
    }
    result.outcome = IsPlaceOfEntry(result.actual, dir, name) ? RemovalOutcome::Itself
                                                                      : RemovalOutcome::Refused;
    return result;
}

CEntryRemoval RemoveEntry(const std::wstring& entry, const CHandlePlace& dir, LPCWSTR name, bool readOnly)
{
    const DWORD access = DELETE | FILE_READ_ATTRIBUTES | (readOnly ? FILE_WRITE_ATTRIBUTES : 0);
    CFileHandle handle;
    CEntryRemoval result = OpenChecked(handle, entry, access, dir, name);
    if (result.outcome != RemovalOutcome::Itself)
        return result;
    bool marking = true;
    if (readOnly ? MarkReadOnly(handle.Get(), marking) : MarkForDeletion(handle.Get())) {
        result.outcome = RemovalOutcome::Removed;
        return result;
    }
    result = FailedCall(marking ? "SetFileInformationByHandle" : "GetFileInformationByHandleEx");
    // Opened for deletion, and then refused the mark (or the attribute
    // change for it): the file is mapped as the image of a running program
    // or of a module one loaded.
    if (marking && result.error == ERROR_ACCESS_DENIED)
        result.cause = RemovalCause::RunningImage;
    return result;
}

CEntryRemoval CheckEntry(const std::wstring& entry, const CHandlePlace& dir, LPCWSTR name, DWORD access)
{
    CFileHandle handle;
    return OpenChecked(handle, entry, FILE_READ_ATTRIBUTES | access, dir, name);
}

DWORD ProbeDirectory(HANDLE directory, bool& markKept)
{
    markKept = false;
    // The mark is refused while anything is in the directory.
    if (!MarkForDeletion(directory))
        return GetLastError();
    if (MarkForDeletion(directory, FALSE))
        return ERROR_SUCCESS;
    markKept = true;
    return GetLastError();
}
