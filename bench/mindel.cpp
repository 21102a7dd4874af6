// The floor for deleting a tree from a Win32 program: one recursive pass with
// the four calls any such program needs and nothing else (FindClose ends each
// search). No attribute changes, no progress, no current-directory moves.
// With --safe, the floor for a program that never acts on a link's target:
// each entry opened without following links, its own path compared with the
// entry's, marked for deletion and closed. With --safe-volume, the same with
// the object manager's name of each handle (NtQueryObject), which names the
// volume too and under Wine costs one server request where the path on the
// volume (FileNameInfo) costs two and a descriptor transfer. With
// --safe-relative, the same checks with each entry opened by its last name
// relative to its directory's handle (NtOpenFile with RootDirectory), the
// handle the directory is listed through: only the last name can change
// between the listing and the removal, and the system resolves one name
// instead of the whole path.
//   mindel [--safe | --safe-volume | --safe-relative] DIR      exit 0 when the tree is gone
#include <windows.h>
#include <winternl.h>

#include <stdio.h>
#include <string.h>

#include <string>

namespace {

bool RemoveOneSafely(const std::wstring& path, size_t volumeStart)
{
    HANDLE handle = CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    union {
        FILE_NAME_INFO info;
        BYTE space[sizeof(FILE_NAME_INFO) + 2 * 1024];
    } name;
    bool same = GetFileInformationByHandleEx(handle, FileNameInfo, &name, sizeof name) &&
                path.compare(volumeStart, std::wstring::npos, name.info.FileName,
                             name.info.FileNameLength / sizeof(wchar_t)) == 0;
    FILE_DISPOSITION_INFO disposition = {TRUE};
    bool marked = same && SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition);
    if (!marked)
        fprintf(stderr, "mindel: cannot remove %ls (error %lu)\n", path.c_str(), GetLastError());
    CloseHandle(handle);
    return marked;
}

// The object manager's name of the handle; empty when it cannot be read.
std::wstring ObjectName(HANDLE handle)
{
    typedef LONG(NTAPI * QueryObject)(HANDLE, int, PVOID, ULONG, PULONG);
    static const QueryObject query =
        reinterpret_cast<QueryObject>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryObject"));
    union {
        struct
        {
            USHORT length, maximumLength;
            PWSTR buffer;
        } name;
        wchar_t space[2048];
    } info;
    ULONG needed = 0;
    if (!query || query(handle, 1, &info, sizeof info, &needed) != 0 || !info.name.buffer)
        return std::wstring();
    return std::wstring(info.name.buffer, info.name.length / sizeof(wchar_t));
}

// path: the entry's \\?\ path; named: what its handle must be named.
bool RemoveOneByName(const std::wstring& path, const std::wstring& named)
{
    HANDLE handle = CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    FILE_DISPOSITION_INFO disposition = {TRUE};
    bool marked = ObjectName(handle) == named &&
                  SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition);
    if (!marked)
        fprintf(stderr, "mindel: cannot remove %ls (error %lu)\n", path.c_str(), GetLastError());
    CloseHandle(handle);
    return marked;
}

bool RemoveTree(char* path, size_t length)
{
    lstrcpyA(path + length, "\\*.*");
    WIN32_FIND_DATAA entry;
    HANDLE find = FindFirstFileA(path, &entry);
    bool ok = true;
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const char* name = entry.cFileName;
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
                continue;
            size_t nameLength = strlen(name);
            if (length + 1 + nameLength >= MAX_PATH) {
                ok = false;
                break;
            }
            path[length] = '\\';
            memcpy(path + length + 1, name, nameLength + 1);
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                ok = RemoveTree(path, length + 1 + nameLength);
            else
                ok = DeleteFileA(path) != 0;
            if (!ok)
                fprintf(stderr, "mindel: cannot remove %s (error %lu)\n", path, GetLastError());
        } while (ok && FindNextFileA(find, &entry));
        FindClose(find);
    }
    path[length] = '\0';
    return ok && RemoveDirectoryA(path);
}

// path: \\?\C:\...; volumeStart: where in it the path on the volume begins
// (what FileNameInfo gives). With named (--safe-volume), what each handle's
// object name must be, kept beside path.
bool RemoveSafely(std::wstring& path, size_t volumeStart, std::wstring* named = nullptr)
{
    const size_t length = path.size(), namedLength = named ? named->size() : 0;
    bool ok = true;
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileExW((path + L"\\*").c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr,
                                   FIND_FIRST_EX_LARGE_FETCH);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const wchar_t* name = entry.cFileName;
            if (name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0')))
                continue;
            path += L'\\';
            path += name;
            if (named) {
                *named += L'\\';
                *named += name;
            }
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                ok = RemoveSafely(path, volumeStart, named);
            else
                ok = named ? RemoveOneByName(path, *named) : RemoveOneSafely(path, volumeStart);
            path.resize(length);
            if (named)
                named->resize(namedLength);
        } while (ok && FindNextFileW(find, &entry));
        FindClose(find);
    }
    return ok && (named ? RemoveOneByName(path, *named) : RemoveOneSafely(path, volumeStart));
}

// ---- --safe-relative: the native calls, found at run time.
typedef NTSTATUS(NTAPI* OpenFileFn)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK, ULONG, ULONG);
typedef NTSTATUS(NTAPI* QueryDirectoryFn)(HANDLE, HANDLE, PVOID, PVOID, PIO_STATUS_BLOCK, PVOID, ULONG, int,
                                          BOOLEAN, PUNICODE_STRING, BOOLEAN);
typedef NTSTATUS(NTAPI* SetInformationFn)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, int);
OpenFileFn g_openFile;
QueryDirectoryFn g_queryDirectory;
SetInformationFn g_setInformation;

const ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
const int kFileDirectoryInformation = 1, kFileDispositionInformation = 13;

struct DirectoryEntry
{
    ULONG next, index;
    LARGE_INTEGER created, accessed, written, changed, endOfFile, allocation;
    ULONG attributes, nameLength;
    WCHAR name[1];
};

// The entry name below the directory's handle, opened without following a link.
HANDLE OpenRelative(HANDLE dir, const wchar_t* name, ULONG nameLength, bool directory)
{
    UNICODE_STRING text;
    text.Buffer = const_cast<wchar_t*>(name);
    text.Length = text.MaximumLength = static_cast<USHORT>(nameLength);
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, dir, nullptr);
    IO_STATUS_BLOCK status;
    HANDLE handle = nullptr;
    const ACCESS_MASK access = DELETE | SYNCHRONIZE | (directory ? FILE_LIST_DIRECTORY : FILE_READ_ATTRIBUTES);
    const ULONG options = FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT |
                          (directory ? FILE_DIRECTORY_FILE : FILE_NON_DIRECTORY_FILE);
    return g_openFile(&handle, access, &attributes, &status, kShareAll, options) == 0 ? handle : nullptr;
}

bool Mark(HANDLE handle)
{
    IO_STATUS_BLOCK status;
    BOOLEAN deleteFile = TRUE;
    return g_setInformation(handle, &status, &deleteFile, sizeof deleteFile, kFileDispositionInformation) == 0;
}

// Empties the open directory named named (its object name), each entry
// opened below its handle and checked to be named as listed, then marks it.
bool RemoveRelative(HANDLE dir, std::wstring& named)
{
    static union {
        DirectoryEntry first;
        BYTE space[64 * 1024];
    } buffer;
    const size_t namedLength = named.size();
    bool ok = true, restart = TRUE;
    for (;;) {
        IO_STATUS_BLOCK status;
        NTSTATUS result = g_queryDirectory(dir, nullptr, nullptr, nullptr, &status, &buffer, sizeof buffer,
                                           kFileDirectoryInformation, FALSE, nullptr, restart);
        restart = false;
        if (result != 0)
            break;      // STATUS_NO_MORE_FILES, or the removal below meets what stays
        // The batch is copied: the recursion reuses the buffer.
        std::string batch(reinterpret_cast<const char*>(buffer.space), status.Information);
        for (size_t at = 0; ok && at < batch.size();) {
            const DirectoryEntry* entry = reinterpret_cast<const DirectoryEntry*>(batch.data() + at);
            const ULONG length = entry->nameLength;
            const wchar_t* name = entry->name;
            const bool dot = (length == 2 && name[0] == L'.') || (length == 4 && name[0] == L'.' && name[1] == L'.');
            if (!dot) {
                const bool directory = (entry->attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
                named += L'\\';
                named.append(name, length / sizeof(wchar_t));
                HANDLE handle = OpenRelative(dir, name, length, directory);
                ok = handle && ObjectName(handle) == named && (!directory || RemoveRelative(handle, named)) &&
                     Mark(handle);
                if (!ok)
                    fprintf(stderr, "mindel: cannot remove %ls\n", named.c_str());
                if (handle)
                    CloseHandle(handle);
                named.resize(namedLength);
            }
            if (!entry->next)
                break;
            at += entry->next;
        }
        if (!ok)
            break;
    }
    return ok;
}

int RemoveTreeRelative(const char* tree)
{
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    g_openFile = reinterpret_cast<OpenFileFn>(GetProcAddress(ntdll, "NtOpenFile"));
    g_queryDirectory = reinterpret_cast<QueryDirectoryFn>(GetProcAddress(ntdll, "NtQueryDirectoryFile"));
    g_setInformation = reinterpret_cast<SetInformationFn>(GetProcAddress(ntdll, "NtSetInformationFile"));
    if (!g_openFile || !g_queryDirectory || !g_setInformation)
        return 1;
    wchar_t wide[MAX_PATH];
    MultiByteToWideChar(CP_ACP, 0, tree, -1, wide, MAX_PATH);
    const std::wstring path = std::wstring(L"\\\\?\\") + wide;
    HANDLE root = CreateFileW(path.c_str(), DELETE | FILE_LIST_DIRECTORY | SYNCHRONIZE, kShareAll, nullptr,
                              OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (root == INVALID_HANDLE_VALUE)
        return 1;
    std::wstring named = ObjectName(root);
    bool ok = !named.empty() && RemoveRelative(root, named) && Mark(root);
    CloseHandle(root);
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    const bool safe = argc == 3 && strcmp(argv[1], "--safe") == 0;
    const bool byName = argc == 3 && strcmp(argv[1], "--safe-volume") == 0;
    const bool relative = argc == 3 && strcmp(argv[1], "--safe-relative") == 0;
    if ((argc != 2 && !safe && !byName && !relative) || strlen(argv[argc - 1]) >= MAX_PATH) {
        fprintf(stderr, "usage: mindel [--safe | --safe-volume | --safe-relative] DIR\n");
        return 2;
    }
    if (relative)
        return RemoveTreeRelative(argv[2]);
    if (byName) {
        wchar_t wide[MAX_PATH];
        MultiByteToWideChar(CP_ACP, 0, argv[2], -1, wide, MAX_PATH);
        std::wstring path = std::wstring(L"\\\\?\\") + wide;
        // The tree's own name, as its handle gives it; every entry's follows from it.
        HANDLE root = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (root == INVALID_HANDLE_VALUE)
            return 1;
        std::wstring named = ObjectName(root);
        CloseHandle(root);
        return !named.empty() && RemoveSafely(path, 6, &named) ? 0 : 1;
    }
    if (safe) {
        wchar_t wide[MAX_PATH];
        MultiByteToWideChar(CP_ACP, 0, argv[2], -1, wide, MAX_PATH);
        std::wstring path = std::wstring(L"\\\\?\\") + wide;
        return RemoveSafely(path, 6) ? 0 : 1;
    }
    char path[MAX_PATH + 8];
    lstrcpyA(path, argv[1]);
    return RemoveTree(path, strlen(path)) ? 0 : 1;
}
