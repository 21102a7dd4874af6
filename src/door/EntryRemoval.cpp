#include "EntryRemoval.h"
#include "../framework/FileHandle.h"
#include "../util/WidePath.h"

#include <winternl.h>

namespace {

const DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

typedef NTSTATUS(NTAPI* OpenFileFn)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK, ULONG, ULONG);
typedef ULONG(NTAPI* StatusToErrorFn)(NTSTATUS);

// The directory a walk is in, held open while its entries are removed: each
// is opened by its last name below this handle, so that only that name can
// have changed since the listing, and the system resolves one name instead
// of the whole path. Checked once to be the directory the walk names.
class COpenDirectory
{
public:
    // The directory at extended path parent, whose place must be dir;
    // null when it cannot be held (the entry is then opened by its path).
    HANDLE Get(const std::wstring& parent, const CHandlePlace& dir)
    {
        if (m_nScopes == 0)
            return nullptr;
        if (m_handle.IsOpen() && m_place.path == dir.path && EqualNoCase(m_path, parent))
            return m_handle.Get();
        Close();
        m_handle.Attach(CreateFileW(parent.c_str(), FILE_READ_ATTRIBUTES | SYNCHRONIZE, kShareAll, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        CHandlePlace place;
        if (!m_handle.IsOpen() || !GetHandlePlace(m_handle.Get(), place) || place.path != dir.path) {
            Close();
            return nullptr;
        }
        m_path = parent;
        m_place = place;
        return m_handle.Get();
    }

    // A directory removed, or opened to be, may not be held here: on the
    // platform its removal waits for every handle.
    void Release(const std::wstring& entry)
    {
        if (m_handle.IsOpen() && IsSameOrBelow(m_path, entry))
            Close();
    }

    void Close()
    {
        m_handle.Close();
        m_path.clear();
        m_place.path.clear();
    }

    void Enter() { ++m_nScopes; }
    void Leave()
    {
        if (--m_nScopes == 0)
            Close();
    }

private:
    int m_nScopes = 0;
    CFileHandle m_handle;
    std::wstring m_path;
    CHandlePlace m_place;
};

COpenDirectory g_directory;

} // namespace

CHeldDirectoryScope::CHeldDirectoryScope()
{
    g_directory.Enter();
}

CHeldDirectoryScope::~CHeldDirectoryScope()
{
    g_directory.Leave();
}

namespace {

// entry, opened as the name below the held directory; false when it cannot
// be opened that way (error says why: NtOpenFile's status as a Win32 error).
bool OpenBelow(CFileHandle& handle, HANDLE directory, LPCWSTR name, DWORD access, DWORD& error)
{
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    static const OpenFileFn open = reinterpret_cast<OpenFileFn>(GetProcAddress(ntdll, "NtOpenFile"));
    static const StatusToErrorFn toError =
        reinterpret_cast<StatusToErrorFn>(GetProcAddress(ntdll, "RtlNtStatusToDosError"));
    if (!open || !toError)
        return false;
    UNICODE_STRING text;
    text.Buffer = const_cast<LPWSTR>(name);
    text.Length = text.MaximumLength = static_cast<USHORT>(lstrlenW(name) * sizeof(WCHAR));
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, directory, nullptr);
    IO_STATUS_BLOCK status;
    HANDLE opened = nullptr;
    const NTSTATUS result = open(&opened, access | SYNCHRONIZE, &attributes, &status, kShareAll,
                                 FILE_OPEN_REPARSE_POINT | FILE_OPEN_FOR_BACKUP_INTENT | FILE_SYNCHRONOUS_IO_NONALERT);
    if (result < 0) {
        error = toError(result);
        return true;
    }
    error = ERROR_SUCCESS;
    handle.Attach(opened);
    return true;
}

// The directory part of entry when its last name is name: "\\?\C:\x" for
// "\\?\C:\x\a.txt"; empty otherwise.
std::wstring ParentOfEntry(const std::wstring& entry, LPCWSTR name)
{
    const size_t length = lstrlenW(name);
    if (length == 0 || entry.size() <= length + 1 || entry[entry.size() - length - 1] != L'\\' ||
        entry.compare(entry.size() - length, length, name) != 0 || wcschr(name, L'\\'))
        return std::wstring();
    std::wstring parent = entry.substr(0, entry.size() - length - 1);
    // A root keeps its backslash ("\\?\C:\").
    if (!parent.empty() && parent.back() == L':')
        parent += L'\\';
    return parent;
}

bool MarkForDeletion(HANDLE handle, BOOLEAN mark = TRUE)
{
    FILE_DISPOSITION_INFO disposition = {mark};
    return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

// Marks a read-only file: its attribute cleared for the mark, and put back
// when the file keeps other names (they share it) or the mark fails.
bool MarkReadOnly(HANDLE handle)
{
    FILE_BASIC_INFO basic;
    FILE_STANDARD_INFO standard;
    if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) ||
        !GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard))
        return false;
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

} // namespace

bool SetAttributesByHandle(HANDLE handle, DWORD attributes)
{
    FILE_BASIC_INFO basic = {};
    basic.FileAttributes = attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
    return SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic) != 0;
}

CEntryRemoval FailedCall(const char* call)
{
    CEntryRemoval result;
    result.outcome = RemovalOutcome::Failed;
    result.error = GetLastError();
    result.call = call;
    return result;
}

CEntryRemoval OpenChecked(CFileHandle& handle, const std::wstring& entry, DWORD access, const CHandlePlace& dir,
                          LPCWSTR name)
{
    g_directory.Release(entry);
    const std::wstring parent = dir.path.empty() ? std::wstring() : ParentOfEntry(entry, name);
    HANDLE directory = parent.empty() ? nullptr : g_directory.Get(parent, dir);
    DWORD error = ERROR_SUCCESS;
    const char* call = "NtOpenFile";
    if (!directory || !OpenBelow(handle, directory, name, access, error)) {
        call = "CreateFileW";
        handle.Attach(CreateFileW(entry.c_str(), access, kShareAll, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        error = handle.IsOpen() ? ERROR_SUCCESS : GetLastError();
    }
    if (!handle.IsOpen()) {
        SetLastError(error);
        CEntryRemoval result = FailedCall(call);
        if (result.error == ERROR_FILE_NOT_FOUND || result.error == ERROR_PATH_NOT_FOUND)
            result.outcome = RemovalOutcome::Gone;
        return result;
    }
    CEntryRemoval result;
    if (!GetHandlePlace(handle.Get(), result.actual))
        return FailedCall("NtQueryObject");
    result.outcome = IsPlaceOfEntry(result.actual, dir, name) ? RemovalOutcome::Removed
                                                                      : RemovalOutcome::Refused;
    return result;
}

CEntryRemoval RemoveEntry(const std::wstring& entry, const CHandlePlace& dir, LPCWSTR name, bool readOnly)
{
    const DWORD access = DELETE | FILE_READ_ATTRIBUTES | (readOnly ? FILE_WRITE_ATTRIBUTES : 0);
    CFileHandle handle;
    CEntryRemoval result = OpenChecked(handle, entry, access, dir, name);
    if (result.outcome != RemovalOutcome::Removed)
        return result;
    if (!(readOnly ? MarkReadOnly(handle.Get()) : MarkForDeletion(handle.Get())))
        return FailedCall("SetFileInformationByHandle");
    return result;
}

CEntryRemoval CheckEntry(const std::wstring& entry, const CHandlePlace& dir, LPCWSTR name, DWORD access)
{
    CFileHandle handle;
    return OpenChecked(handle, entry, FILE_READ_ATTRIBUTES | access, dir, name);
}

DWORD ProbeDirectory(HANDLE directory)
{
    // The mark is refused while anything is in the directory.
    if (!MarkForDeletion(directory))
        return GetLastError();
    return MarkForDeletion(directory, FALSE) ? ERROR_SUCCESS : GetLastError();
}
