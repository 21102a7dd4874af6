#include "WidePath.h"
#include "../framework/FileHandle.h"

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
    for (int attempt = 0; attempt < 4; ++attempt) {
        DWORD length = fill(buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0)
            return false;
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
    int length = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0);
    if (length <= 0)
        return std::wstring();
    std::wstring wide(length, L'\0');
    MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text, -1, &wide[0], length);
    wide.resize(length - 1);
    return wide;
}

CString DisplayText(const std::wstring& text)
{
    if (text.empty())
        return CString();
    int length = WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0,
                                     nullptr, nullptr);
    if (length <= 0)
        return CString();
    CString out;
    LPSTR buffer = out.GetBufferSetLength(length);
    WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), buffer, length, nullptr,
                        nullptr);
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
    if (!PlainFromDevicePath(result))
        return false;
    longPath = result;
    return true;
}

std::wstring CanonicalPath(const std::wstring& full)
{
    std::wstring path = WithoutTrailingBackslash(full);
    std::wstring longPath;
    if (GetLongPathW(path, longPath))
        return WithoutTrailingBackslash(longPath);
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
        return UncRootLength(path) != 0;
    }
    if (IsDriveSpec(rest, 0) && (rest.size() == 2 || rest[2] == L'\\')) {
        path = rest.size() == 2 ? rest + L"\\" : rest;
        return true;
    }
    return false;
}

bool GetHandlePlace(HANDLE handle, CHandlePlace& place)
{
    std::vector<BYTE> buffer(sizeof(FILE_NAME_INFO) + MAX_PATH * sizeof(wchar_t));
    for (;;) {
        auto* name = reinterpret_cast<FILE_NAME_INFO*>(buffer.data());
        if (GetFileInformationByHandleEx(handle, FileNameInfo, name, static_cast<DWORD>(buffer.size()))) {
            place.path.assign(name->FileName, name->FileNameLength / sizeof(wchar_t));
            return true;
        }
        if (GetLastError() != ERROR_MORE_DATA || buffer.size() > 0x10000 * sizeof(wchar_t))
            return false;
        buffer.resize(buffer.size() * 2);
    }
}

namespace {

// The name without trailing dots and spaces, as Win32 path rules write it.
std::wstring TrimmedName(const std::wstring& name)
{
    size_t kept = name.find_last_not_of(L". ");
    return kept == std::wstring::npos ? name : name.substr(0, kept + 1);
}

// The path with its last name so trimmed.
std::wstring TrimmedLast(const std::wstring& path)
{
    size_t slash = path.rfind(L'\\');
    return slash == std::wstring::npos ? path : path.substr(0, slash + 1) + TrimmedName(path.substr(slash + 1));
}

} // namespace

bool IsPlaceOfEntry(const CHandlePlace& place, const CHandlePlace& dir, LPCWSTR name)
{
    size_t slash = place.path.rfind(L'\\');
    if (slash == std::wstring::npos)
        return false;
    // A volume's root is "\"; a name below it follows without a second one.
    std::wstring parent = place.path.substr(0, slash), dirPath = dir.path;
    if (!dirPath.empty() && dirPath.back() == L'\\')
        dirPath.pop_back();
    // Some systems show the last name of a handle's path without the dots
    // and spaces it ends in (as Win32 path rules would write it), and only
    // the last: the same entry of the same directory either way.
    const std::wstring last = place.path.substr(slash + 1), own(name);
    return EqualNoCase(TrimmedLast(parent), TrimmedLast(dirPath)) &&
           (EqualNoCase(last, own) || EqualNoCase(last, TrimmedName(own)));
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
    return path.size() == base.size() || path[base.size()] == L'\\' || base.back() == L'\\';
}

std::wstring ParentPath(const std::wstring& path)
{
    std::wstring trimmed = WithoutTrailingBackslash(path);
    if (IsRootText(trimmed))
        return std::wstring();
    size_t slash = trimmed.rfind(L'\\');
    if (slash == std::wstring::npos)
        return std::wstring();
    std::wstring parent = trimmed.substr(0, slash);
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
    return unc != 0 && unc == trimmed.size();
}

bool GetFileIdentity(HANDLE handle, CFileIdentity& identity)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info))
        return false;
    identity.volume = info.dwVolumeSerialNumber;
    identity.high = info.nFileIndexHigh;
    identity.low = info.nFileIndexLow;
    return true;
}

bool GetFileIdentity(const std::wstring& path, CFileIdentity& identity)
{
    CFileHandle file(CreateFileW(ExtendedPath(path).c_str(), FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return file.IsOpen() && GetFileIdentity(file.Get(), identity);
}
