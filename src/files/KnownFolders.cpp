#include "KnownFolders.h"
#include "../framework/RegKey.h"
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
// Both registry views of a 64-bit Windows; on a 32-bit one the flag is ignored.
const REGSAM kViews[] = {0, KEY_WOW64_64KEY};

const CLSID kClsidKnownFolderManager = {0x4df0c730, 0xdf9d, 0x4ae3, {0x91, 0x53, 0xaa, 0x6b, 0x82, 0xe9, 0x79, 0x5a}};
const IID kIidKnownFolderManager = {0x8be2d872, 0x86aa, 0x4d47, {0xb7, 0x76, 0x32, 0xcc, 0xa4, 0x0c, 0x70, 0x18}};

// A DLL of the system directory, by its full path there: never one found
// elsewhere on the search path.
HMODULE SystemLibrary(LPCWSTR name)
{
    wchar_t directory[MAX_PATH];
    UINT length = GetSystemDirectoryW(directory, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return nullptr;
    std::wstring path = std::wstring(directory) + L"\\" + name;
    return LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

template <typename Function>
Function SystemProc(LPCWSTR dll, LPCSTR name)
{
    HMODULE module = SystemLibrary(dll);
    return module ? reinterpret_cast<Function>(GetProcAddress(module, name)) : nullptr;
}

// Only a full path names a folder: a registry value of any other text is none.
void AddFolder(std::vector<std::wstring>& folders, const std::wstring& path)
{
    const bool absolute = (path.size() >= 3 && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/')) ||
                          (path.size() >= 2 && path[0] == L'\\' && path[1] == L'\\');
    std::wstring full;
    if (absolute && GetFullPathW(path, full))
        folders.push_back(WithoutTrailingBackslash(full));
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
    DWORD type = 0, size = 0;
    if (RegGetValueW(key, subkey, name, RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, &type, nullptr,
                     &size) != ERROR_SUCCESS ||
        size < sizeof(wchar_t))
        return std::wstring();
    std::wstring text(size / sizeof(wchar_t), L'\0');
    if (RegGetValueW(key, subkey, name, RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, &type, &text[0],
                     &size) != ERROR_SUCCESS)
        return std::wstring();
    text.resize(wcsnlen(text.c_str(), text.size()));
    return type == REG_EXPAND_SZ ? Expanded(text) : text;
}

// Every text value of a key, each taken as a folder: one call per value.
void AddValueFolders(std::vector<std::wstring>& folders, HKEY key)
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
        AddFolder(folders, type == REG_EXPAND_SZ ? Expanded(text) : text);
    }
}

void AddShellFolderValues(std::vector<std::wstring>& folders)
{
    // The user's keys have one view; the machine's two.
    for (LPCWSTR path : kShellFolderKeys) {
        CRegKey user;
        if (user.OpenForReading(HKEY_CURRENT_USER, path) == ERROR_SUCCESS)
            AddValueFolders(folders, user);
        for (REGSAM view : kViews) {
            CRegKey machine;
            if (machine.OpenForReading(HKEY_LOCAL_MACHINE, path, view) == ERROR_SUCCESS)
                AddValueFolders(folders, machine);
        }
    }
}

// The profiles folder, the default and public profiles, and every user's.
void AddProfiles(std::vector<std::wstring>& folders)
{
    CRegKey list;
    if (list.OpenForReading(HKEY_LOCAL_MACHINE, kProfileList, KEY_WOW64_64KEY) != ERROR_SUCCESS)
        return;
    AddValueFolders(folders, list);
    wchar_t name[256];
    for (DWORD index = 0;; ++index) {
        DWORD length = 256;
        if (RegEnumKeyExW(list, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        AddFolder(folders, TextValue(list, name, L"ProfileImagePath"));
    }
}

// The native side of a 64-bit Windows, as the 32-bit view never shows it.
void AddNativeFolders(std::vector<std::wstring>& folders)
{
    for (REGSAM view : kViews) {
        CRegKey key;
        if (key.OpenForReading(HKEY_LOCAL_MACHINE, kCurrentVersion, view) != ERROR_SUCCESS)
            continue;
        for (LPCWSTR value : {L"ProgramW6432Dir", L"CommonW6432Dir", L"ProgramFilesDir", L"CommonFilesDir",
                              L"ProgramFilesDir (x86)", L"CommonFilesDir (x86)"})
            AddFolder(folders, TextValue(key, nullptr, value));
    }
    for (LPCWSTR variable : {L"ProgramW6432", L"CommonProgramW6432", L"ProgramFiles", L"CommonProgramFiles",
                             L"ProgramData", L"SystemRoot", L"windir", L"PUBLIC", L"USERPROFILE"})
        AddFolder(folders, Expanded(std::wstring(L"%") + variable + L"%"));
    BOOL wow64 = FALSE;
    wchar_t windows[MAX_PATH];
    UINT length = GetWindowsDirectoryW(windows, MAX_PATH);
    if (IsWow64Process(GetCurrentProcess(), &wow64) && wow64 && length && length < MAX_PATH)
        AddFolder(folders, std::wstring(windows) + L"\\Sysnative");
}

template <typename Fill>
void AddFilled(std::vector<std::wstring>& folders, Fill fill)
{
    wchar_t buffer[MAX_PATH + 1];
    DWORD length = fill(buffer, MAX_PATH + 1);
    if (length && length <= MAX_PATH)
        AddFolder(folders, std::wstring(buffer, length));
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

void AddKnownFolderManagerFolders(std::vector<std::wstring>& folders)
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
            AddFolder(folders, path.Get());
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

std::vector<std::wstring> SystemFolders()
{
    std::vector<std::wstring> folders;
    AddFilled(folders, [](LPWSTR buffer, DWORD size) { return GetWindowsDirectoryW(buffer, size); });
    AddFilled(folders, [](LPWSTR buffer, DWORD size) { return GetSystemDirectoryW(buffer, size); });
    AddFilled(folders, [](LPWSTR buffer, DWORD size) { return GetSystemWow64DirectoryW(buffer, size); });
    AddFilled(folders, [](LPWSTR buffer, DWORD size) { return GetTempPathW(size, buffer); });
    AddFolder(folders, ProfilesDirectory());
    AddNativeFolders(folders);
    AddShellFolderValues(folders);
    AddProfiles(folders);
    return folders;
}

std::vector<std::wstring> ShellFolders()
{
    std::vector<std::wstring> folders;
    if (auto getFolder = SystemProc<GetFolderPathFn>(L"shell32.dll", "SHGetFolderPathW")) {
        wchar_t buffer[MAX_PATH + 1];
        for (int id : kCsidlFolders) {
            if (SUCCEEDED(getFolder(nullptr, id | CSIDL_FLAG_DONT_VERIFY, nullptr, 0, buffer)))
                AddFolder(folders, buffer);
        }
    }
    AddKnownFolderManagerFolders(folders);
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
bool ShellFolderMayBeNamed(const std::wstring& name, const std::wstring& shortName)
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
            if (HasComponent(relative, name) || HasComponent(relative, shortName))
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
