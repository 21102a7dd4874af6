#include "TreeGuard.h"
#include "KnownFolders.h"
#include "../framework/FileHandle.h"
#include "../util/WidePath.h"

#include <vector>

namespace {

// What a folder is, whatever name reaches it, read as cheaply as the system
// allows: the file index first (a query some systems answer in microseconds),
// the volume (which may take milliseconds) only when two indexes match.
class CFolderIdentity
{
public:
    explicit CFolderIdentity(const std::wstring& path) : m_folder(Open(ExtendedPath(path)))
    {
        m_known = m_folder.IsOpen() && Index(m_folder.Get(), m_index);
    }
    CFolderIdentity(const CFolderIdentity&) = delete;
    CFolderIdentity& operator=(const CFolderIdentity&) = delete;

    bool Known() const { return m_known; }
    // The folder at extended (a \\?\ path) is this one. Makes no call but
    // the file system's, so it may run with redirection off.
    bool Is(const std::wstring& extended)
    {
        if (!m_known)
            return false;
        CFileHandle other(Open(extended));
        ULONGLONG index = 0;
        if (!other.IsOpen() || !Index(other.Get(), index) || index != m_index)
            return false;
        BY_HANDLE_FILE_INFORMATION mine, theirs;
        return GetFileInformationByHandle(m_folder.Get(), &mine) &&
               GetFileInformationByHandle(other.Get(), &theirs) &&
               mine.dwVolumeSerialNumber == theirs.dwVolumeSerialNumber;
    }

private:
    static HANDLE Open(const std::wstring& extended)
    {
        return CreateFileW(extended.c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    }

    static bool Index(HANDLE handle, ULONGLONG& index)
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

    CFileHandle m_folder;
    ULONGLONG m_index = 0;
    bool m_known = false;
};

// The native view of a 64-bit Windows for a 32-bit process (no file-system
// redirection) while it lives; nothing on a system without the redirection.
class CNativeView
{
public:
    CNativeView() : m_off(Wow64DisableWow64FsRedirection(&m_previous) != FALSE) {}
    ~CNativeView()
    {
        if (m_off)
            Wow64RevertWow64FsRedirection(m_previous);
    }
    CNativeView(const CNativeView&) = delete;
    CNativeView& operator=(const CNativeView&) = delete;

private:
    PVOID m_previous = nullptr;
    bool m_off;
};

bool IsWow64()
{
    BOOL wow64 = FALSE;
    return IsWow64Process(GetCurrentProcess(), &wow64) && wow64;
}

bool IsVolumeRoot(const std::wstring& path)
{
    if (IsRootText(path))
        return true;
    std::vector<wchar_t> volume(path.size() + 2);
    if (!GetVolumePathNameW(path.c_str(), volume.data(), static_cast<DWORD>(volume.size())))
        return false;
    std::wstring root(volume.data());
    return PlainFromDevicePath(root) && EqualNoCase(WithoutTrailingBackslash(root), path);
}

// The folders the tree must not be: each known folder and every folder above
// it, named once, with the known folder it was found for.
class CCandidates
{
public:
    // Adds what is not there yet; returns where the new ones begin.
    size_t Add(const std::vector<std::wstring>& known)
    {
        size_t first = m_folders.size();
        for (const std::wstring& folder : known) {
            for (std::wstring dir = folder; !dir.empty(); dir = ParentPath(dir)) {
                bool seen = false;
                for (const std::wstring& candidate : m_folders)
                    seen = seen || EqualNoCase(candidate, dir);
                if (seen)
                    break;      // and so is every folder above it
                m_folders.push_back(dir);
                m_owners.push_back(folder);
            }
        }
        return first;
    }
    size_t Size() const { return m_folders.size(); }
    const std::wstring& Folder(size_t i) const { return m_folders[i]; }
    const std::wstring& Owner(size_t i) const { return m_owners[i]; }

private:
    std::vector<std::wstring> m_folders, m_owners;
};

// The first candidate from first on that is the tree, by name or by identity
// in every view of the machine; Size() when none is.
size_t FindTree(const std::wstring& path, CFolderIdentity& tree, const CCandidates& candidates, size_t first)
{
    for (size_t i = first; i < candidates.Size(); ++i) {
        if (EqualNoCase(candidates.Folder(i), path))
            return i;
    }
    if (!tree.Known())
        return candidates.Size();
    std::vector<std::wstring> extended;
    for (size_t i = first; i < candidates.Size(); ++i)
        extended.push_back(ExtendedPath(candidates.Folder(i)));
    for (size_t i = first; i < candidates.Size(); ++i) {
        if (tree.Is(extended[i - first]))
            return i;
    }
    // Redirection changes only what lies in the Windows directory: those
    // candidates once more as the native side sees them.
    if (IsWow64()) {
        wchar_t windows[MAX_PATH];
        UINT length = GetWindowsDirectoryW(windows, MAX_PATH);
        const std::wstring windowsDir = length && length < MAX_PATH ? std::wstring(windows) : std::wstring();
        std::vector<size_t> redirected;
        for (size_t i = first; i < candidates.Size(); ++i) {
            if (!windowsDir.empty() && IsSameOrBelow(candidates.Folder(i), windowsDir))
                redirected.push_back(i);
        }
        size_t found = candidates.Size();
        {
            CNativeView native;
            for (size_t i : redirected) {
                if (tree.Is(extended[i - first])) {
                    found = i;
                    break;
                }
            }
        }
        return found;
    }
    return candidates.Size();
}

bool Judge(const CInstallTree& tree, CString& reason);

} // namespace

// Both passes ask about the one tree; the folders are looked up once.
bool IsNeverATree(const CInstallTree& tree, CString& reason)
{
    static CString s_asPassed, s_reason;
    static std::wstring s_path;
    static bool s_judged = false, s_never = false;
    if (!s_judged || s_asPassed != tree.AsPassed() || s_path != tree.Path()) {
        s_never = Judge(tree, s_reason);
        s_asPassed = tree.AsPassed();
        s_path = tree.Path();
        s_judged = true;
    }
    reason = s_reason;
    return s_never;
}

namespace {

bool Judge(const CInstallTree& tree, CString& reason)
{
    if (!tree.IsResolved()) {
        reason = tree.Unresolved();
        return true;
    }
    const std::wstring& path = tree.Path();
    // A bare drive (C:) names its current directory to the platform, but a
    // drive's root to anyone who types it.
    if (IsVolumeRoot(path) || IsRootText(WideFromAnsi(tree.AsPassed()))) {
        reason = "it is a volume root";
        return true;
    }

    // A link is not a tree: what it points at is somebody else's.
    WIN32_FIND_DATAW entry;
    std::wstring name = path.substr(path.rfind(L'\\') + 1), shortName;
    HANDLE find = FindFirstFileExW(ExtendedPath(path).c_str(), FindExInfoStandard, &entry, FindExSearchNameMatch,
                                   nullptr, 0);
    if (find != INVALID_HANDLE_VALUE) {
        FindClose(find);
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            reason = "it is a link";
            return true;
        }
        shortName = entry.cAlternateFileName;
    }

    // A known folder, or any folder above one, by name or by what it reaches.
    CFolderIdentity identity(path);
    CCandidates candidates;
    size_t found = FindTree(path, identity, candidates, candidates.Add(SystemFolders()));
    // The shell's own list is long and slow to read: asked only when one of
    // its folders could be this one or lie below it.
    if (found == candidates.Size() && ShellFolderMayBeNamed(name, shortName))
        found = FindTree(path, identity, candidates, candidates.Add(ShellKnownFolders()));
    if (found != candidates.Size()) {
        reason = "it is the system or user folder " + DisplayText(candidates.Owner(found)) + " or lies above it";
        return true;
    }

    // Every folder directly in the profiles folder is somebody's profile.
    std::wstring profiles = ProfilesDirectory();
    std::wstring parent = ParentPath(path);
    if (!profiles.empty() && !parent.empty()) {
        CFolderIdentity parentIdentity(parent);
        if (EqualNoCase(parent, profiles) || parentIdentity.Is(ExtendedPath(profiles))) {
            reason = "it is a user profile";
            return true;
        }
    }
    return false;
}

} // namespace
