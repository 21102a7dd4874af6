#include "KnownFolders.h"
#include "../framework/Handles.h"
#include "../framework/RegKey.h"
#include "../util/SystemLibrary.h"
#include "../util/WidePath.h"

#include <shlobj.h>
#include <shobjidl.h>

namespace {

// The system's folders and the current user's shell folders.
const int kCsidlFolders[] = {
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

const wchar_t kCurrentVersion[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
const wchar_t kProfileList[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";
const wchar_t kFolderDescriptions[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FolderDescriptions";
const wchar_t* const kShellFolderKeys[] = {
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders",
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders",
};
// The registry views: both of a 64-bit Windows; a 32-bit one has the one,
// which the 64-bit flag would only read twice.
std::vector<REGSAM> Views()
{
#ifndef _WIN64
    BOOL wow64 = TRUE;
    if (IsWow64Process(GetCurrentProcess(), &wow64) && !wow64)
        return {0};
#endif
    return {0, KEY_WOW64_64KEY};
}

const CLSID kClsidKnownFolderManager = {0x4df0c730, 0xdf9d, 0x4ae3, {0x91, 0x53, 0xaa, 0x6b, 0x82, 0xe9, 0x79, 0x5a}};
const IID kIidKnownFolderManager = {0x8be2d872, 0x86aa, 0x4d47, {0xb7, 0x76, 0x32, 0xcc, 0xa4, 0x0c, 0x70, 0x18}};

typedef std::vector<CKnownFolder> CFolders;

// The shell's folders below which a product may be installed.
const int kCsidlProductPlaces[] = {
    CSIDL_PROGRAM_FILES, CSIDL_PROGRAM_FILESX86, CSIDL_PROGRAM_FILES_COMMON, CSIDL_PROGRAM_FILES_COMMONX86,
    CSIDL_COMMON_APPDATA, CSIDL_PROFILE, CSIDL_APPDATA, CSIDL_LOCAL_APPDATA,
};
// The same among the known folders: Program Files and Common Files in each
// view, the user's programs, ProgramData, the profiles, AppData.
const KNOWNFOLDERID kProductPlaceIds[] = {
    {0x905e63b6, 0xc1bf, 0x494e, {0xb2, 0x9c, 0x65, 0xb7, 0x32, 0xd3, 0xd2, 0x1a}},   // ProgramFiles
    {0x7c5a40ef, 0xa0fb, 0x4bfc, {0x87, 0x4a, 0xc0, 0xf2, 0xe0, 0xb9, 0xfa, 0x8e}},   // ProgramFilesX86
    {0x6d809377, 0x6af0, 0x444b, {0x89, 0x57, 0xa3, 0x77, 0x3f, 0x02, 0x20, 0x0e}},   // ProgramFilesX64
    {0xf7f1ed05, 0x9f6d, 0x47a2, {0xaa, 0xae, 0x29, 0xd3, 0x17, 0xc6, 0xf0, 0x66}},   // ProgramFilesCommon
    {0xde974d24, 0xd9c6, 0x4d3e, {0xbf, 0x91, 0xf4, 0x45, 0x51, 0x20, 0xb9, 0x17}},   // ProgramFilesCommonX86
    {0x6365d5a7, 0x0f0d, 0x45e5, {0x87, 0xf6, 0x0d, 0xa5, 0x6b, 0x6a, 0x4f, 0x7d}},   // ProgramFilesCommonX64
    {0x5cd7aee2, 0x2219, 0x4a67, {0xb8, 0x5d, 0x6c, 0x9c, 0xe1, 0x56, 0x60, 0xcb}},   // UserProgramFiles
    {0xbcbd3057, 0xca5c, 0x4622, {0xb4, 0x2d, 0xbc, 0x56, 0xdb, 0x0a, 0xe5, 0x16}},   // UserProgramFilesCommon
    {0x62ab5d82, 0xfdc1, 0x4dc3, {0xa9, 0xdd, 0x07, 0x0d, 0x1d, 0x49, 0x5d, 0x97}},   // ProgramData
    {0x5e6c858f, 0x0e22, 0x4760, {0x9a, 0xfe, 0xea, 0x33, 0x17, 0xb6, 0x71, 0x73}},   // Profile
    {0x0762d272, 0xc50a, 0x4bb0, {0xa3, 0x82, 0x69, 0x7d, 0xcd, 0x72, 0x9b, 0x80}},   // UserProfiles
    {0xdfdf76a2, 0xc82a, 0x4d63, {0x90, 0x6a, 0x56, 0x44, 0xac, 0x45, 0x73, 0x85}},   // Public
    {0x3eb685db, 0x65f9, 0x4cf6, {0xa0, 0x3a, 0xe3, 0xef, 0x65, 0x72, 0x9f, 0x3d}},   // RoamingAppData
    {0xf1b32785, 0x6fba, 0x4fcf, {0x9d, 0x55, 0x7b, 0x8e, 0x7f, 0x15, 0x70, 0x91}},   // LocalAppData
};
// The values of the shell folder keys that name such a place.
const wchar_t* const kProductPlaceValues[] = {L"AppData", L"Local AppData", L"Common AppData"};

// Only a full path names a folder: a registry value of any other text is none.
void AddFolder(CFolders& folders, const std::wstring& path, bool productPlace = false)
{
    const bool absolute = (path.size() >= 3 && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/')) ||
                          (path.size() >= 2 && path[0] == L'\\' && path[1] == L'\\');
    std::wstring full;
    if (absolute && GetFullPathW(path, full))
        folders.push_back(CKnownFolder{WithoutTrailingBackslash(full), productPlace});
}

std::wstring Expanded(const std::wstring& text)
{
    DWORD size = ExpandEnvironmentStringsW(text.c_str(), nullptr, 0);
    if (size == 0)
        return std::wstring();
    std::wstring out(size, L'\0');
    size = ExpandEnvironmentStringsW(text.c_str(), &out[0], size);
    out.resize(size ? size - 1 : 0);
    return out;
}

// A text value (expanded where it is REG_EXPAND_SZ); empty when there is none.
std::wstring TextValue(HKEY key, LPCWSTR subkey, LPCWSTR name)
{
    // Most values fit a path's length: one read, not one to size it and one to read it.
    const DWORD flags = RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND;
    std::wstring text(MAX_PATH + 1, L'\0');
    DWORD type = 0, size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    LONG result = RegGetValueW(key, subkey, name, flags, &type, &text[0], &size);
    if (result == ERROR_MORE_DATA) {
        text.assign(size / sizeof(wchar_t) + 1, L'\0');
        size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
        result = RegGetValueW(key, subkey, name, flags, &type, &text[0], &size);
    }
    if (result != ERROR_SUCCESS || size < sizeof(wchar_t))
        return std::wstring();
    text.resize(size / sizeof(wchar_t));
    text.resize(wcsnlen(text.c_str(), text.size()));
    return type == REG_EXPAND_SZ ? Expanded(text) : text;
}

bool IsProductPlaceValue(const std::wstring& name)
{
    for (LPCWSTR value : kProductPlaceValues)
        if (EqualNoCase(name, value))
            return true;
    return false;
}

// Every text value of a key, each taken as a folder: one call per value.
// allPlaces: each is a place for a product; otherwise only those
// kProductPlaceValues names.
void AddValueFolders(CFolders& folders, HKEY key, bool allPlaces)
{
    DWORD longestName = 0, longestData = 0;
    if (RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &longestName,
                         &longestData, nullptr, nullptr) != ERROR_SUCCESS)
        return;
    std::wstring name(longestName + 1, L'\0');
    std::vector<wchar_t> data(longestData / sizeof(wchar_t) + 2);
    for (DWORD index = 0;; ++index) {
        DWORD nameLength = longestName + 1, type = 0, size = static_cast<DWORD>((data.size() - 1) * sizeof(wchar_t));
        LONG result = RegEnumValueW(key, index, &name[0], &nameLength, nullptr, &type,
                                    reinterpret_cast<BYTE*>(data.data()), &size);
        if (result == ERROR_MORE_DATA)
            continue;           // grown since it was measured: not a folder this run can trust
        if (result != ERROR_SUCCESS)
            break;
        if (type != REG_SZ && type != REG_EXPAND_SZ)
            continue;
        data[size / sizeof(wchar_t)] = L'\0';
        std::wstring text(data.data());
        AddFolder(folders, type == REG_EXPAND_SZ ? Expanded(text) : text,
                  allPlaces || IsProductPlaceValue(std::wstring(name.c_str())));
    }
}

void AddShellFolderValues(CFolders& folders)
{
    // The user's keys have one view; the machine's two.
    for (LPCWSTR path : kShellFolderKeys) {
        CRegKey user;
        if (user.OpenForReading(HKEY_CURRENT_USER, path) == ERROR_SUCCESS)
            AddValueFolders(folders, user, false);
        for (REGSAM view : Views()) {
            CRegKey machine;
            if (machine.OpenForReading(HKEY_LOCAL_MACHINE, path, view) == ERROR_SUCCESS)
                AddValueFolders(folders, machine, false);
        }
    }
}

// The profiles folder, the default and public profiles, and every user's:
// each the ProfileList names, and each folder the profiles folder (profiles)
// holds.
void AddProfiles(CFolders& folders, const std::wstring& profiles)
{
    CRegKey list;
    if (list.OpenForReading(HKEY_LOCAL_MACHINE, kProfileList, KEY_WOW64_64KEY) == ERROR_SUCCESS) {
        AddValueFolders(folders, list, true);
        wchar_t name[256];
        for (DWORD index = 0;; ++index) {
            DWORD length = 256;
            if (RegEnumKeyExW(list, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
                break;
            AddFolder(folders, TextValue(list, name, L"ProfileImagePath"), true);
        }
    }
    if (profiles.empty())
        return;
    WIN32_FIND_DATAW entry;
    CFindHandle find(FindFirstFileExW((ExtendedPath(profiles) + L"\\*").c_str(), FindExInfoBasic, &entry,
                                      FindExSearchLimitToDirectories, nullptr, 0));
    if (!find.IsOpen())
        return;
    do {
        if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && lstrcmpW(entry.cFileName, L".") != 0 &&
            lstrcmpW(entry.cFileName, L"..") != 0)
            AddFolder(folders, profiles + L"\\" + entry.cFileName, true);
    } while (FindNextFileW(find.Get(), &entry));
}

// The profiles: the folders AddProfiles named in found, the profiles folder itself left out.
std::vector<std::wstring> ProfilesIn(const CFolders& found, const std::wstring& profiles)
{
    std::vector<std::wstring> out;
    for (const CKnownFolder& folder : found) {
        if (!EqualNoCase(folder.path, profiles) && ParentPath(folder.path).size() > 0)
            out.push_back(folder.path);
    }
    return out;
}

// Each folder of the current user's profile once more in every other
// profile, at the same place relative to it: every user's Downloads, not
// only this one's.
void AddInEveryProfile(CFolders& folders, const std::vector<std::wstring>& profiles)
{
    CFolders user;
    AddFolder(user, Expanded(L"%USERPROFILE%"), true);
    if (user.empty() || ParentPath(user[0].path).empty())
        return;
    const std::wstring own = user[0].path;
    const size_t count = folders.size();
    for (size_t i = 0; i < count; ++i) {
        if (!IsSameOrBelow(folders[i].path, own) || EqualNoCase(folders[i].path, own))
            continue;
        const std::wstring relative = folders[i].path.substr(own.size());
        for (const std::wstring& profile : profiles) {
            if (!EqualNoCase(profile, own))
                folders.push_back(CKnownFolder{profile + relative, folders[i].productPlace});
        }
    }
}

// Common Files and its system part, which keeps everything below it.
void AddCommonFiles(CFolders& folders, const std::wstring& path)
{
    AddFolder(folders, path, true);
    if (!path.empty())
        AddFolder(folders, WithoutTrailingBackslash(path) + L"\\System");
}

// The native side of a 64-bit Windows, as the 32-bit view never shows it.
void AddNativeFolders(CFolders& folders)
{
    for (REGSAM view : Views()) {
        CRegKey key;
        if (key.OpenForReading(HKEY_LOCAL_MACHINE, kCurrentVersion, view) != ERROR_SUCCESS)
            continue;
        for (LPCWSTR value : {L"ProgramW6432Dir", L"ProgramFilesDir", L"ProgramFilesDir (x86)"})
            AddFolder(folders, TextValue(key, nullptr, value), true);
        for (LPCWSTR value : {L"CommonW6432Dir", L"CommonFilesDir", L"CommonFilesDir (x86)"})
            AddCommonFiles(folders, TextValue(key, nullptr, value));
    }
    for (LPCWSTR variable : {L"ProgramW6432", L"ProgramFiles", L"ProgramData", L"PUBLIC", L"USERPROFILE"})
        AddFolder(folders, Expanded(std::wstring(L"%") + variable + L"%"), true);
    for (LPCWSTR variable : {L"CommonProgramW6432", L"CommonProgramFiles"})
        AddCommonFiles(folders, Expanded(std::wstring(L"%") + variable + L"%"));
    for (LPCWSTR variable : {L"SystemRoot", L"windir"})
        AddFolder(folders, Expanded(std::wstring(L"%") + variable + L"%"));
    BOOL wow64 = FALSE;
    wchar_t windows[MAX_PATH];
    UINT length = GetWindowsDirectoryW(windows, MAX_PATH);
    if (IsWow64Process(GetCurrentProcess(), &wow64) && wow64 && length && length < MAX_PATH)
        AddFolder(folders, std::wstring(windows) + L"\\Sysnative");
}

template <typename Fill>
void AddFilled(CFolders& folders, Fill fill, bool productPlace = false)
{
    wchar_t buffer[MAX_PATH + 1];
    DWORD length = fill(buffer, MAX_PATH + 1);
    if (length && length <= MAX_PATH)
        AddFolder(folders, std::wstring(buffer, length), productPlace);
}

typedef HRESULT(WINAPI* GetFolderPathFn)(HWND, int, HANDLE, DWORD, LPWSTR);
typedef BOOL(WINAPI* GetProfilesDirectoryFn)(LPWSTR, LPDWORD);
typedef HRESULT(WINAPI* CoInitializeExFn)(LPVOID, DWORD);
typedef void(WINAPI* CoUninitializeFn)();
typedef HRESULT(WINAPI* CoCreateInstanceFn)(REFCLSID, LPUNKNOWN, DWORD, REFIID, LPVOID*);
typedef void(WINAPI* CoTaskMemFreeFn)(LPVOID);

// One COM interface pointer, released by its owner.
template <typename Interface>
class CComRef
{
public:
    CComRef() = default;
    ~CComRef()
    {
        if (m_p)
            m_p->Release();
    }
    CComRef(const CComRef&) = delete;
    CComRef& operator=(const CComRef&) = delete;
    Interface** Out() { return &m_p; }
    Interface* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }

private:
    Interface* m_p = nullptr;
};

// Memory the COM allocator gave, freed by its owner.
template <typename T>
class CComMemory
{
public:
    explicit CComMemory(CoTaskMemFreeFn free) : m_free(free) {}
    ~CComMemory() { m_free(m_p); }
    CComMemory(const CComMemory&) = delete;
    CComMemory& operator=(const CComMemory&) = delete;
    T** Out() { return &m_p; }
    T* Get() const { return m_p; }

private:
    CoTaskMemFreeFn m_free;
    T* m_p = nullptr;
};

// COM for this thread while it lives, if this thread had none.
class CComThread
{
public:
    CComThread(CoInitializeExFn init, CoUninitializeFn uninit)
        : m_uninit(uninit), m_owned(SUCCEEDED(init(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)))
    {
    }
    ~CComThread()
    {
        if (m_owned)
            m_uninit();
    }
    CComThread(const CComThread&) = delete;
    CComThread& operator=(const CComThread&) = delete;

private:
    CoUninitializeFn m_uninit;
    bool m_owned;
};

bool IsProductPlaceId(const KNOWNFOLDERID& id)
{
    for (const KNOWNFOLDERID& place : kProductPlaceIds)
        if (IsEqualGUID(id, place))
            return true;
    return false;
}

void AddKnownFolderManagerFolders(CFolders& folders)
{
    HMODULE ole = SystemLibrary(L"ole32.dll");
    if (!ole || !SystemLibrary(L"shell32.dll"))
        return;
    auto init = reinterpret_cast<CoInitializeExFn>(GetProcAddress(ole, "CoInitializeEx"));
    auto uninit = reinterpret_cast<CoUninitializeFn>(GetProcAddress(ole, "CoUninitialize"));
    auto create = reinterpret_cast<CoCreateInstanceFn>(GetProcAddress(ole, "CoCreateInstance"));
    auto free = reinterpret_cast<CoTaskMemFreeFn>(GetProcAddress(ole, "CoTaskMemFree"));
    if (!init || !uninit || !create || !free)
        return;
    CComThread com(init, uninit);
    CComRef<IKnownFolderManager> manager;
    if (FAILED(create(kClsidKnownFolderManager, nullptr, CLSCTX_INPROC_SERVER, kIidKnownFolderManager,
                      reinterpret_cast<LPVOID*>(manager.Out()))) ||
        !manager)
        return;
    CComMemory<KNOWNFOLDERID> ids(free);
    UINT count = 0;
    if (FAILED(manager->GetFolderIds(ids.Out(), &count)) || !ids.Get())
        return;
    for (UINT i = 0; i < count; ++i) {
        CComRef<IKnownFolder> folder;
        KF_CATEGORY category = KF_CATEGORY_VIRTUAL;
        if (FAILED(manager->GetFolder(ids.Get()[i], folder.Out())) || !folder ||
            FAILED(folder->GetCategory(&category)) || category == KF_CATEGORY_VIRTUAL)
            continue;
        CComMemory<wchar_t> path(free);
        if (SUCCEEDED(folder->GetPath(KF_FLAG_DONT_VERIFY, path.Out())) && path.Get())
            AddFolder(folders, path.Get(), IsProductPlaceId(ids.Get()[i]));
    }
}

} // namespace

std::wstring ProfilesDirectory()
{
    auto get = SystemProc<GetProfilesDirectoryFn>(L"userenv.dll", "GetProfilesDirectoryW");
    wchar_t buffer[MAX_PATH];
    DWORD size = MAX_PATH;
    return get && get(buffer, &size) ? WithoutTrailingBackslash(buffer) : std::wstring();
}

std::vector<CKnownFolder> SystemFolders()
{
    CFolders folders;
    AddFilled(folders, [](LPWSTR buffer, DWORD size) { return GetWindowsDirectoryW(buffer, size); });
    AddFilled(folders, [](LPWSTR buffer, DWORD size) { return GetSystemDirectoryW(buffer, size); });
    AddFilled(folders, [](LPWSTR buffer, DWORD size) { return GetSystemWow64DirectoryW(buffer, size); });
    AddFilled(folders, [](LPWSTR buffer, DWORD size) { return GetTempPathW(size, buffer); }, true);
    // Asked once: the call loads a DLL and reads the registry.
    const std::wstring profilesFolder = ProfilesDirectory();
    AddFolder(folders, profilesFolder, true);
    AddNativeFolders(folders);
    AddShellFolderValues(folders);
    // The profiles are listed once: as folders, and as the places of every user's folders.
    CFolders profiles;
    AddProfiles(profiles, profilesFolder);
    folders.insert(folders.end(), profiles.begin(), profiles.end());
    AddInEveryProfile(folders, ProfilesIn(profiles, profilesFolder));
    return folders;
}

std::vector<CKnownFolder> ShellFolders()
{
    CFolders folders;
    if (auto getFolder = SystemProc<GetFolderPathFn>(L"shell32.dll", "SHGetFolderPathW")) {
        wchar_t buffer[MAX_PATH + 1];
        for (int id : kCsidlFolders) {
            bool place = false;
            for (int productPlace : kCsidlProductPlaces)
                place = place || id == productPlace;
            if (SUCCEEDED(getFolder(nullptr, id | CSIDL_FLAG_DONT_VERIFY, nullptr, 0, buffer)))
                AddFolder(folders, buffer, place);
        }
    }
    AddKnownFolderManagerFolders(folders);
    const std::wstring profilesFolder = ProfilesDirectory();
    CFolders profiles;
    AddProfiles(profiles, profilesFolder);
    AddInEveryProfile(folders, ProfilesIn(profiles, profilesFolder));
    return folders;
}

namespace {

// Whether a component of the relative path is name (letter case ignored).
bool HasComponent(const std::wstring& relative, const std::wstring& name)
{
    size_t start = 0;
    while (!name.empty() && start <= relative.size()) {
        size_t end = relative.find(L'\\', start);
        if (end == std::wstring::npos)
            end = relative.size();
        if (EqualNoCase(relative.substr(start, end - start), name))
            return true;
        start = end + 1;
    }
    return false;
}

} // namespace

// A defined folder lies at its parent's path plus its relative path; its
// parent is another such folder or one the system fixes (Windows, a profile,
// Program Files), which the cheap sources name, as they name every folder a
// user moved elsewhere. So a folder named otherwise than every relative
// path's components can be none of them nor above one that is not already
// named. A definition the rule cannot read counts as a possible match.
bool ShellFolderMayBeNamed(const std::vector<std::wstring>& names)
{
    // The view the manager of this process reads.
    CRegKey descriptions;
    if (descriptions.OpenForReading(HKEY_LOCAL_MACHINE, kFolderDescriptions) != ERROR_SUCCESS)
        return true;
    wchar_t id[64];
    for (DWORD index = 0;; ++index) {
        DWORD length = 64;
        LONG result = RegEnumKeyExW(descriptions, index, id, &length, nullptr, nullptr, nullptr, nullptr);
        if (result == ERROR_NO_MORE_ITEMS)
            return false;
        CRegKey definition;
        if (result != ERROR_SUCCESS || definition.OpenForReading(descriptions, id) != ERROR_SUCCESS)
            return true;
        std::wstring relative = TextValue(definition, nullptr, L"RelativePath");
        if (!relative.empty()) {
            for (const std::wstring& name : names)
                if (HasComponent(relative, name))
                    return true;
            continue;
        }
        // No relative path: a virtual folder has no place, a fixed one is a
        // system folder the other sources name; any other may be anywhere.
        DWORD category = 0, size = sizeof category;
        if (RegGetValueW(definition, nullptr, L"Category", RRF_RT_REG_DWORD, nullptr, &category, &size) !=
                ERROR_SUCCESS ||
            (category != KF_CATEGORY_VIRTUAL && category != KF_CATEGORY_FIXED))
            return true;
    }
}
