// Paths as the system holds them: UTF-16, full, in the plain form
// ("C:\Lumi", "\\server\share\Lumi"). The extended form (\\?\) is made only
// to pass a path of any length and any name to a call.
#pragma once

#include "../framework/afx.h"
#include "../framework/FileHandle.h"

#include <string>

// ANSI text (the system's code page) as UTF-16; empty when it does not convert.
std::wstring WideFromAnsi(LPCSTR text);
// UTF-16 as ANSI text where every character of it is in the code page as
// itself (no best fit, no default character); false, out empty, otherwise.
bool AnsiExactly(const std::wstring& text, CString& out);
// UTF-16 as ANSI text, for messages and the log only: a character the code
// page lacks shows as "?". Never turn the result back into a path.
CString DisplayText(const std::wstring& text);

// The platform's full form of path (GetFullPathNameW, any length); false
// when the call fails.
bool GetFullPathW(const std::wstring& path, std::wstring& full);
// The long form of an existing path; false when the system gives none.
bool GetLongPathW(const std::wstring& path, std::wstring& longPath);

// The long form of a full path whose last parts may not exist yet: the
// longest existing part in its long form, the rest as given.
std::wstring CanonicalPath(const std::wstring& full);

// "C:\x" -> "\\?\C:\x", "\\server\share\x" -> "\\?\UNC\server\share\x".
std::wstring ExtendedPath(const std::wstring& plain);
// The reverse for a drive or UNC path after \\?\ or \\.\; false for any other
// device path (a volume GUID, a device), which names no tree by a drive or share.
bool PlainFromDevicePath(std::wstring& path);
bool HasDevicePrefix(const std::wstring& path);

// Where the handle's own object lies: its name as the object manager gives
// it, the volume first and then the path on it (\Device\HarddiskVolume2\Lumi\A.TXT;
// under Wine \??\C:\Lumi\A.TXT), so that the same path on another drive is
// another place. A handle opened without following links is the link itself
// on Windows, but the link's target under Wine: its place then is not the entry's.
struct CHandlePlace
{
    std::wstring path;
    // A directory's place may carry the directory's own open handle (not
    // owned): its entries are then opened below it, by their last name.
    HANDLE open = nullptr;
};
bool GetHandlePlace(HANDLE handle, CHandlePlace& place);
// place is that of the entry name in the directory at dir: the directory's
// place with the name below it. Some systems write a handle's path with the
// dots and spaces its names end in dropped, in any component; that is the
// same place.
bool IsPlaceOfEntry(const CHandlePlace& place, const CHandlePlace& dir, LPCWSTR name);
// reported is path as such a system may write it (dots and spaces dropped).
bool IsReportedAs(const std::wstring& reported, const std::wstring& path);
// The place as a person reads it: a drive path where the name has one
// (\??\C:\x -> C:\x), the object manager's name otherwise.
std::wstring ReadablePath(const CHandlePlace& place);

// Ordinal comparison without letter case, as the file system compares names.
bool EqualNoCase(const std::wstring& a, const std::wstring& b);
// path is dir or lies below it (whole components only; letter case ignored).
bool IsSameOrBelow(const std::wstring& path, const std::wstring& dir);
// The directory above a plain full path; empty at a root (C:\, \\server\share).
std::wstring ParentPath(const std::wstring& path);
// Opens the folder that holds path for reading its attributes, following
// links as an ordinary open does; none open when there is none.
CFileHandle OpenHoldingFolder(const std::wstring& path);
// Drops trailing backslashes, but not the one of a drive root (C:\).
std::wstring WithoutTrailingBackslash(const std::wstring& path);
// C:\ or \\server\share (with or without its backslash), by the text alone.
bool IsRootText(const std::wstring& path);

// What a file or directory was when it was looked at, kept without a handle
// (a handle kept open would hold the folder): its volume and file index.
struct CFileIdentity
{
    DWORD volume = 0;
    ULONGLONG index = 0;
    bool known = false;

    bool IsSame(const CFileIdentity& other) const
    {
        return known && other.known && index == other.index && volume == other.volume;
    }
};
// The identity of the open handle's file; unknown when it cannot be read.
CFileIdentity IdentityOf(HANDLE handle);
// The index of the open handle's file on its volume, without asking the
// volume; false when it cannot be read.
bool ReadFileIndex(HANDLE handle, ULONGLONG& index);
// The identity of the entry at extended (a \\?\ path), the entry itself when
// it is a link; unknown when it cannot be opened.
CFileIdentity IdentityAt(const std::wstring& extended);

// What a file or directory is, whatever name reaches it: an open handle
// (links followed) and its index on its volume. The index is a query some
// systems answer in microseconds, where the volume serial may take
// milliseconds, so the volumes are compared only when two indexes match.
class COpenIdentity
{
public:
    explicit COpenIdentity(const std::wstring& extended);
    COpenIdentity(const COpenIdentity&) = delete;
    COpenIdentity& operator=(const COpenIdentity&) = delete;

    bool IsOpen() const { return m_bOpen; }
    // Why the open failed (CreateFileW's error); 0 when it did not.
    DWORD OpenError() const { return m_openError; }
    // Both open, and the same file whatever names reached them.
    bool IsSame(const COpenIdentity& other) const;

private:
    bool ReadIndex();

    CFileHandle m_handle;
    ULONGLONG m_index = 0;
    DWORD m_openError = 0;
    bool m_bOpen = false;
};
