#include "WidePath.h"
#include "../framework/FileHandle.h"

#include <algorithm>
#include <vector>

namespace {

const wchar_t kExtended[] = L"\\\\?\\";
const wchar_t kExtendedUnc[] = L"\\\\?\\UNC\\";

bool StartsWith(const std::wstring& text, const wchar_t* prefix)
{
    return text.compare(0, wcslen(prefix), prefix) == 0;
}

bool StartsWithNoCase(const std::wstring& text, const wchar_t* prefix)
{
    size_t n = wcslen(prefix);
    return text.size() >= n && EqualNoCase(text.substr(0, n), prefix);
}

// Looks at the letter and colon only; what follows them is for the caller to check, since C:x is
// relative to the drive's current directory.
bool IsDriveSpec(const std::wstring& text, size_t at)
{
    return text.size() >= at + 2 && text[at + 1] == L':' &&
           ((text[at] >= L'A' && text[at] <= L'Z') || (text[at] >= L'a' && text[at] <= L'z'));
}

// The length of the \\server\share prefix of a UNC path (0 when it is not one).
size_t UncRootLength(const std::wstring& path)
{
    if (path.size() < 3 || path[0] != L'\\' || path[1] != L'\\' || path[2] == L'\\')
        return 0;
    size_t server = path.find(L'\\', 2);
    if (server == std::wstring::npos || server + 1 >= path.size() || path[server + 1] == L'\\')
        return 0;
    size_t share = path.find(L'\\', server + 1);
    return share == std::wstring::npos ? path.size() : share;
}

// Calls fill(buffer, size) until the result fits: it returns the length
// written, or the size needed (terminator included) when the buffer was short.
template <typename Fill>
bool FillGrowing(std::wstring& out, Fill fill)
{
    std::vector<wchar_t> buffer(MAX_PATH + 1);
    // The size needed can change between two calls, for instance when another thread changes the
    // current directory, so a short buffer is retried, but not without end.
    for (int attempt = 0; attempt < 4; ++attempt) {
        DWORD length = fill(buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0)
            return false;
        // A length equal to the buffer's size is a size needed, not a result: a result that fits
        // leaves room for its terminator and is therefore smaller.
        if (length < buffer.size()) {
            out.assign(buffer.data(), length);
            return true;
        }
        buffer.resize(length + 1);
    }
    return false;
}

} // namespace

std::wstring WideFromAnsi(LPCSTR text)
{
    if (!text || !*text)
        return std::wstring();
    // With MB_ERR_INVALID_CHARS a byte sequence the code page does not know fails the conversion;
    // otherwise a replacement character could make the text name another path.
    int length = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0);
    if (length <= 0)
        return std::wstring();
    std::wstring wide(length, L'\0');
    MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text, -1, &wide[0], length);
    // The source length of -1 makes the count include the terminator, which must not stay inside
    // the string.
    wide.resize(length - 1);
    return wide;
}

bool AnsiExactly(const std::wstring& text, CString& out)
{
    out.Empty();
    if (text.empty())
        return true;
    BOOL lossy = FALSE;
    const int length = static_cast<int>(text.size());
    int size = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.c_str(), length, nullptr, 0, nullptr, &lossy);
    if (size <= 0 || lossy)
        return false;
    LPSTR buffer = out.GetBufferSetLength(size);
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.c_str(), length, buffer, size, nullptr, nullptr);
    out.ReleaseBuffer(size);
    return true;
}

CString DisplayText(const std::wstring& text)
{
    // No best fit: a message must never name another folder (C:\LUMI for a
    // name whose first letter the code page lacks).
    if (text.empty())
        return CString();
    int length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.c_str(), static_cast<int>(text.size()),
                                     nullptr, 0, nullptr, nullptr);
    if (length <= 0)
        return CString();
    CString out;
    LPSTR buffer = out.GetBufferSetLength(length);
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.c_str(), static_cast<int>(text.size()), buffer, length,
                        nullptr, nullptr);
    out.ReleaseBuffer(length);
    return out;
}

bool GetFullPathW(const std::wstring& path, std::wstring& full)
{
    if (path.empty())
        return false;
    return FillGrowing(full, [&](LPWSTR buffer, DWORD size) {
        return GetFullPathNameW(path.c_str(), size, buffer, nullptr);
    });
}

bool GetLongPathW(const std::wstring& path, std::wstring& longPath)
{
    // The extended form only where it is needed: not every system expands
    // short names behind it.
    std::wstring extended = path.size() < MAX_PATH ? path : ExtendedPath(path);
    std::wstring result;
    if (!FillGrowing(result, [&](LPWSTR buffer, DWORD size) {
            return GetLongPathNameW(extended.c_str(), buffer, size);
        }))
        return false;
    // The answer to an extended path comes back extended, so it is brought to the plain form in a
    // local; longPath changes only on success.
    if (!PlainFromDevicePath(result))
        return false;
    longPath = result;
    return true;
}

std::wstring CanonicalPath(const std::wstring& full)
{
    // Without its trailing backslashes the text ends in a name, which the search for the last
    // backslash below relies on.
    std::wstring path = WithoutTrailingBackslash(full);
    std::wstring longPath;
    if (GetLongPathW(path, longPath))
        return WithoutTrailingBackslash(longPath);
    // The last part does not exist or has no long form, so the parent is resolved the same way and
    // the name put back as given. If only C:\PROGRA~1 exists, C:\PROGRA~1\New\x becomes C:\Program
    // Files\New\x. A root ends the recursion.
    std::wstring parent = ParentPath(path);
    if (parent.empty())
        return path;
    std::wstring name = path.substr(path.rfind(L'\\') + 1);
    std::wstring base = CanonicalPath(parent);
    return base.back() == L'\\' ? base + name : base + L'\\' + name;
}

bool HasDevicePrefix(const std::wstring& path)
{
    return StartsWith(path, kExtended) || StartsWith(path, L"\\\\.\\");
}

std::wstring ExtendedPath(const std::wstring& plain)
{
    // This test must come before the UNC one: UncRootLength would take \\?\C:\x for a server named
    // "?" with a share C:.
    if (HasDevicePrefix(plain))
        return plain;
    if (UncRootLength(plain))
        return kExtendedUnc + plain.substr(2);
    return kExtended + plain;
}

bool PlainFromDevicePath(std::wstring& path)
{
    if (!HasDevicePrefix(path))
        return true;
    std::wstring rest = path.substr(4);
    if (StartsWithNoCase(rest, L"UNC\\")) {
        path = L"\\\\" + rest.substr(4);
        // path has been rewritten by now even when this is false (\\?\UNC\server becomes
        // \\server), so a caller that needs the old text must keep a copy.
        return UncRootLength(path) != 0;
    }
    if (IsDriveSpec(rest, 0) && (rest.size() == 2 || rest[2] == L'\\')) {
        // A bare C: would mean the drive's current directory, so it is made the root C:\.
        path = rest.size() == 2 ? rest + L"\\" : rest;
        return true;
    }
    return false;
}

namespace {

// The object manager's name of an object, as ntdll gives it (no Win32 call
// names a handle's volume and path together at any length).
struct CObjectName
{
    // Both lengths count bytes, not characters, and buffer points to the text, so the path must be
    // copied out before the queried block goes away.
    USHORT length, maximumLength;
    PWSTR buffer;
};
typedef LONG(NTAPI* QueryObjectFunction)(HANDLE, int, PVOID, ULONG, PULONG);
typedef ULONG(NTAPI* StatusToErrorFunction)(LONG);
const int kObjectNameInformation = 1;
const LONG kInfoLengthMismatch = static_cast<LONG>(0xC0000004), kBufferOverflow = static_cast<LONG>(0x80000005);

template <typename Function>
Function NtdllFunction(const char* name)
{
    // Looked up at run time; null when ntdll does not export the name, which the callers test
    // before use.
    return reinterpret_cast<Function>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), name));
}

bool QueryObjectName(HANDLE handle, void* buffer, ULONG size, ULONG& needed, std::wstring& path)
{
    static const QueryObjectFunction query = NtdllFunction<QueryObjectFunction>("NtQueryObject");
    static const StatusToErrorFunction toError = NtdllFunction<StatusToErrorFunction>("RtlNtStatusToDosError");
    if (!query || !toError) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return false;
    }
    needed = 0;
    LONG status = query(handle, kObjectNameInformation, buffer, size, &needed);
    if (status < 0 || status == kBufferOverflow) {
        // The status is turned into a Win32 error because GetHandlePlace decides by GetLastError
        // whether a larger buffer is worth a second try.
        SetLastError(status == kBufferOverflow ? ERROR_MORE_DATA : toError(status));
        return false;
    }
    const CObjectName* name = static_cast<const CObjectName*>(buffer);
    // The query can succeed for an object that has no name. The error set here is not one
    // IsNameTooLong accepts, so it is not retried.
    if (!name->buffer || !name->length) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    path.assign(name->buffer, name->length / sizeof(wchar_t));
    return true;
}

bool IsNameTooLong(DWORD error)
{
    return error == ERROR_MORE_DATA || error == ERROR_INSUFFICIENT_BUFFER || error == ERROR_BAD_LENGTH;
}

} // namespace

bool GetHandlePlace(HANDLE handle, CHandlePlace& place)
{
    // Most names fit on the stack; a longer one says how much it needs.
    union {
        // The member name gives the buffer the alignment the structure needs; space gives it room
        // for the text as well.
        CObjectName name;
        wchar_t space[1024];
    } buffer;
    ULONG needed = 0;
    if (QueryObjectName(handle, &buffer, sizeof buffer, needed, place.path))
        return true;
    if (!IsNameTooLong(GetLastError()))
        return false;
    // At least 64 KB even when needed was left at 0, which covers any length a USHORT can state.
    // ULONGLONG elements keep the block aligned for the structure.
    std::vector<ULONGLONG> large((std::max<ULONG>(needed, 0x10000) + sizeof(ULONGLONG)) / sizeof(ULONGLONG) + 1);
    return QueryObjectName(handle, large.data(), static_cast<ULONG>(large.size() * sizeof(ULONGLONG)), needed,
                           place.path);
}

namespace {

bool EqualNoCase(const wchar_t* a, size_t aLength, const wchar_t* b, size_t bLength)
{
    // Empty names are settled here, without asking CompareStringOrdinal about a length of 0.
    if (aLength == 0 || bLength == 0)
        return aLength == bLength;
    return aLength == bLength && CompareStringOrdinal(a, static_cast<int>(aLength), b, static_cast<int>(bLength),
                                                      TRUE) == CSTR_EQUAL;
}

bool IsTrailingTrim(wchar_t ch)
{
    return ch == L'.' || ch == L' ';
}

// reported is name, or name without some of the dots and spaces it ends in.
bool IsReportedName(const wchar_t* reported, size_t reportedLength, const wchar_t* name, size_t nameLength)
{
    if (reportedLength > nameLength || !EqualNoCase(reported, reportedLength, name, reportedLength))
        return false;
    for (size_t at = reportedLength; at < nameLength; ++at)
        if (!IsTrailingTrim(name[at]))
            return false;
    return true;
}

// Component by component: some systems write a handle's path with the dots
// and spaces its names end in dropped, in every component.
bool IsReportedPath(const std::wstring& reported, const std::wstring& path)
{
    size_t s = 0, p = 0;
    for (;;) {
        size_t sEnd = reported.find(L'\\', s), pEnd = path.find(L'\\', p);
        if (sEnd == std::wstring::npos)
            sEnd = reported.size();
        if (pEnd == std::wstring::npos)
            pEnd = path.size();
        if (!IsReportedName(reported.data() + s, sEnd - s, path.data() + p, pEnd - p))
            return false;
        if (sEnd == reported.size() || pEnd == path.size())
            return sEnd == reported.size() && pEnd == path.size();
        s = sEnd + 1;
        p = pEnd + 1;
    }
}

} // namespace

bool IsPlaceOfEntry(const CHandlePlace& place, const CHandlePlace& dir, LPCWSTR name)
{
    // A volume's root ends in "\"; a name below it follows without a second one.
    size_t dirLength = dir.path.size();
    if (dirLength && dir.path[dirLength - 1] == L'\\')
        --dirLength;
    const size_t nameLength = wcslen(name);
    const std::wstring& reported = place.path;
    if (reported.size() == dirLength + 1 + nameLength && reported[dirLength] == L'\\' &&
        EqualNoCase(reported.data(), dirLength, dir.path.data(), dirLength) &&
        EqualNoCase(reported.data() + dirLength + 1, nameLength, name, nameLength))
        return true;
    std::wstring expected(dir.path, 0, dirLength);
    expected += L'\\';
    expected += name;
    return IsReportedPath(reported, expected);
}

bool IsReportedAs(const std::wstring& reported, const std::wstring& path)
{
    return IsReportedPath(reported, path);
}

std::wstring ReadablePath(const CHandlePlace& place)
{
    std::wstring path = place.path;
    if (StartsWith(path, L"\\??\\"))
        path.replace(0, 4, kExtended);
    return PlainFromDevicePath(path) ? path : place.path;
}

bool EqualNoCase(const std::wstring& a, const std::wstring& b)
{
    return a.size() == b.size() &&
           CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()),
                                TRUE) == CSTR_EQUAL;
}

bool IsSameOrBelow(const std::wstring& path, const std::wstring& dir)
{
    std::wstring base = WithoutTrailingBackslash(dir);
    if (base.empty() || path.size() < base.size() || !EqualNoCase(path.substr(0, base.size()), base))
        return false;
    // The character after the match must be a separator: C:\Lumi\A lies below C:\Lumi, C:\Lumi2
    // does not. Only a base that keeps its backslash, such as C:\, has its separator inside the
    // match already.
    return path.size() == base.size() || path[base.size()] == L'\\' || base.back() == L'\\';
}

std::wstring ParentPath(const std::wstring& path)
{
    std::wstring trimmed = WithoutTrailingBackslash(path);
    // Stops before a share is cut to its server: \\server\share has no directory above it.
    if (IsRootText(trimmed))
        return std::wstring();
    size_t slash = trimmed.rfind(L'\\');
    if (slash == std::wstring::npos)
        return std::wstring();
    std::wstring parent = trimmed.substr(0, slash);
    // C:\Lumi is cut at 2 to C:, which needs its backslash back to mean the root.
    if (parent.size() == 2 && IsDriveSpec(parent, 0))
        parent += L'\\';
    return parent;
}

std::wstring WithoutTrailingBackslash(const std::wstring& path)
{
    std::wstring out = path;
    while (out.size() > 1 && out.back() == L'\\' && !(out.size() == 3 && IsDriveSpec(out, 0)))
        out.pop_back();
    return out;
}

bool IsRootText(const std::wstring& path)
{
    std::wstring trimmed = WithoutTrailingBackslash(path);
    if (trimmed.size() <= 3 && IsDriveSpec(trimmed, 0))
        return true;
    size_t unc = UncRootLength(trimmed);
    // \\srv\share is root over its whole 11 characters; in \\srv\share\x the root is 11 of 13, so
    // that path lies below it.
    return unc != 0 && unc == trimmed.size();
}

CFileHandle OpenHoldingFolder(const std::wstring& path)
{
    const std::wstring parent = ParentPath(path);
    if (parent.empty()) {
        SetLastError(ERROR_INVALID_NAME);
        return CFileHandle();
    }
    return CFileHandle(CreateFileW(ExtendedPath(parent).c_str(), FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

CFileIdentity IdentityOf(HANDLE handle)
{
    CFileIdentity identity;
    BY_HANDLE_FILE_INFORMATION info;
    if (handle != INVALID_HANDLE_VALUE && GetFileInformationByHandle(handle, &info)) {
        identity.volume = info.dwVolumeSerialNumber;
        identity.index = (ULONGLONG(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
        identity.known = true;
    }
    return identity;
}

CFileIdentity IdentityAt(const std::wstring& extended)
{
    CFileHandle handle(CreateFileW(extended.c_str(), FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    return IdentityOf(handle.Get());
}

COpenIdentity::COpenIdentity(const std::wstring& extended)
    : m_handle(CreateFileW(extended.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr))
{
    m_openError = m_handle.IsOpen() ? 0 : GetLastError();
    m_bOpen = m_handle.IsOpen() && ReadIndex();
}

bool ReadFileIndex(HANDLE handle, ULONGLONG& index)
{
    typedef LONG(NTAPI * QueryFn)(HANDLE, PVOID, PVOID, ULONG, int);
    const int kFileInternalInformation = 6;
    static const QueryFn query =
        reinterpret_cast<QueryFn>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationFile"));
    if (query) {
        ULONG_PTR status[2];        // IO_STATUS_BLOCK
        LARGE_INTEGER internal;     // FILE_INTERNAL_INFORMATION
        if (query(handle, status, &internal, sizeof internal, kFileInternalInformation) >= 0) {
            index = internal.QuadPart;
            return true;
        }
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info))
        return false;
    index = (ULONGLONG(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return true;
}

bool COpenIdentity::ReadIndex()
{
    return ReadFileIndex(m_handle.Get(), m_index);
}

bool COpenIdentity::IsSame(const COpenIdentity& other) const
{
    if (!m_bOpen || !other.m_bOpen || m_index != other.m_index)
        return false;
    // Indexes are unique only within one volume, so equal ones still need equal serials. If either
    // query fails, the two count as different.
    BY_HANDLE_FILE_INFORMATION first, second;
    return GetFileInformationByHandle(m_handle.Get(), &first) &&
           GetFileInformationByHandle(other.m_handle.Get(), &second) &&
           first.dwVolumeSerialNumber == second.dwVolumeSerialNumber;
}
