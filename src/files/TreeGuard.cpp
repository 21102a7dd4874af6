#include "TreeGuard.h"
#include "../util/WidePath.h"

#include <shlobj.h>

#include <vector>

namespace {

// The system's folders and the current user's shell folders.
const int kKnownFolders[] = {
    CSIDL_WINDOWS, CSIDL_SYSTEM, CSIDL_SYSTEMX86, CSIDL_PROGRAM_FILES, CSIDL_PROGRAM_FILESX86,
    CSIDL_PROGRAM_FILES_COMMON, CSIDL_PROGRAM_FILES_COMMONX86, CSIDL_COMMON_APPDATA, CSIDL_PROFILE,
    CSIDL_DESKTOPDIRECTORY, CSIDL_PERSONAL, CSIDL_APPDATA, CSIDL_LOCAL_APPDATA, CSIDL_MYMUSIC,
    CSIDL_MYPICTURES, CSIDL_MYVIDEO, CSIDL_FAVORITES, CSIDL_STARTMENU, CSIDL_PROGRAMS, CSIDL_STARTUP,
    CSIDL_TEMPLATES, CSIDL_SENDTO, CSIDL_RECENT, CSIDL_NETHOOD, CSIDL_PRINTHOOD, CSIDL_INTERNET_CACHE,
    CSIDL_COOKIES, CSIDL_HISTORY, CSIDL_ADMINTOOLS, CSIDL_CDBURN_AREA, CSIDL_FONTS, CSIDL_RESOURCES,
    CSIDL_COMMON_DESKTOPDIRECTORY, CSIDL_COMMON_DOCUMENTS, CSIDL_COMMON_STARTMENU, CSIDL_COMMON_PROGRAMS,
    CSIDL_COMMON_STARTUP, CSIDL_COMMON_TEMPLATES, CSIDL_COMMON_MUSIC, CSIDL_COMMON_PICTURES,
    CSIDL_COMMON_VIDEO, CSIDL_COMMON_FAVORITES, CSIDL_COMMON_ADMINTOOLS,
};

typedef HRESULT(WINAPI* GetFolderPathFn)(HWND, int, HANDLE, DWORD, LPWSTR);
typedef BOOL(WINAPI* GetProfilesDirectoryFn)(LPWSTR, LPDWORD);

// Loaded from the system directory only, when the guard runs.
FARPROC SystemProc(LPCWSTR dll, LPCSTR name)
{
    HMODULE module = LoadLibraryExW(dll, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!module)
        module = LoadLibraryW(dll);     // before the search flags existed the DLL search is already restricted
    return module ? GetProcAddress(module, name) : nullptr;
}

void AddFolder(std::vector<std::wstring>& folders, const std::wstring& path)
{
    std::wstring full;
    if (path.empty() || !GetFullPathW(path, full))
        return;
    full = WithoutTrailingBackslash(full);
    std::wstring longPath;
    if (GetLongPathW(full, longPath))
        full = WithoutTrailingBackslash(longPath);
    folders.push_back(full);
}

std::wstring ProfilesDirectory()
{
    auto get = reinterpret_cast<GetProfilesDirectoryFn>(SystemProc(L"userenv.dll", "GetProfilesDirectoryW"));
    wchar_t buffer[MAX_PATH];
    DWORD size = MAX_PATH;
    return get && get(buffer, &size) ? std::wstring(buffer) : std::wstring();
}

std::vector<std::wstring> KnownFolders()
{
    std::vector<std::wstring> folders;
    wchar_t buffer[MAX_PATH + 1];
    auto getFolder = reinterpret_cast<GetFolderPathFn>(SystemProc(L"shell32.dll", "SHGetFolderPathW"));
    for (int id : kKnownFolders) {
        if (getFolder && SUCCEEDED(getFolder(nullptr, id | CSIDL_FLAG_DONT_VERIFY, nullptr, 0, buffer)))
            AddFolder(folders, buffer);
    }
    UINT length = GetWindowsDirectoryW(buffer, MAX_PATH);
    if (length && length < MAX_PATH)
        AddFolder(folders, buffer);
    length = GetSystemDirectoryW(buffer, MAX_PATH);
    if (length && length < MAX_PATH)
        AddFolder(folders, buffer);
    length = GetSystemWow64DirectoryW(buffer, MAX_PATH);
    if (length && length < MAX_PATH)
        AddFolder(folders, buffer);
    DWORD temp = GetTempPathW(MAX_PATH, buffer);
    if (temp && temp < MAX_PATH)
        AddFolder(folders, buffer);
    AddFolder(folders, ProfilesDirectory());
    return folders;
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

} // namespace

namespace {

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
        reason = "it names no directory on a drive or share";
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
    HANDLE find = FindFirstFileExW(ExtendedPath(path).c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch,
                                   nullptr, 0);
    if (find != INVALID_HANDLE_VALUE) {
        FindClose(find);
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            reason = "it is a link";
            return true;
        }
    }

    CFileIdentity treeIdentity;
    const bool haveIdentity = GetFileIdentity(path, treeIdentity);
    auto sameFolder = [&](const std::wstring& folder) {
        CFileIdentity identity;
        return EqualNoCase(folder, path) ||
               (haveIdentity && GetFileIdentity(folder, identity) && identity == treeIdentity);
    };

    // A known folder, or any folder above one, by name or by what it reaches.
    std::vector<std::wstring> candidates;
    std::vector<CString> owners;
    for (const std::wstring& known : KnownFolders()) {
        for (std::wstring folder = known; !folder.empty(); folder = ParentPath(folder)) {
            bool seen = false;
            for (const std::wstring& candidate : candidates)
                seen = seen || EqualNoCase(candidate, folder);
            if (!seen) {
                candidates.push_back(folder);
                owners.push_back(DisplayText(known));
            }
        }
    }
    for (size_t i = 0; i < candidates.size(); ++i) {
        if (sameFolder(candidates[i])) {
            reason = "it is the system or user folder " + owners[i] + " or lies above it";
            return true;
        }
    }

    // Every folder directly in the profiles folder is somebody's profile.
    std::wstring profiles = WithoutTrailingBackslash(ProfilesDirectory());
    std::wstring parent = ParentPath(path);
    CFileIdentity parentIdentity, profilesIdentity;
    if (!profiles.empty() && !parent.empty() &&
        (EqualNoCase(parent, profiles) ||
         (GetFileIdentity(parent, parentIdentity) && GetFileIdentity(profiles, profilesIdentity) &&
          parentIdentity == profilesIdentity))) {
        reason = "it is a user profile";
        return true;
    }
    return false;
}

} // namespace
