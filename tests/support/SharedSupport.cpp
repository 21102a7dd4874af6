#include "SharedSupport.h"

#include <cstdio>

#include <tlhelp32.h>

#include <stdexcept>

namespace lvtest {

// ---- Registry values -------------------------------------------------------

RegValue ReadRegValue(HKEY root, const std::string& path, const std::string& name)
{
    RegValue value;
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return value;
    DWORD size = 0;
    // The first call has no buffer and only learns the size. The value counts as present only
    // after the second call has copied the bytes, and the last resize cuts the buffer to what was
    // really read.
    if (RegQueryValueExA(key, name.c_str(), nullptr, &value.type, nullptr, &size) == ERROR_SUCCESS) {
        value.data.resize(size);
        if (RegQueryValueExA(key, name.c_str(), nullptr, &value.type, value.data.data(), &size) ==
            ERROR_SUCCESS) {
            value.present = true;
            value.data.resize(size);
        }
    }
    RegCloseKey(key);
    return value;
}

void WriteRegValue(HKEY root, const std::string& path, const std::string& name, const RegValue& value)
{
    HKEY key = nullptr;
    if (RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        throw std::runtime_error("RegCreateKeyExA failed for " + path);
    LONG result = value.present
        ? RegSetValueExA(key, name.c_str(), 0, value.type, value.data.data(),
                         static_cast<DWORD>(value.data.size()))
        : RegDeleteValueA(key, name.c_str());
    RegCloseKey(key);
    // A failed deletion is not reported, because deleting a value that is already absent fails
    // too.
    if (value.present && result != ERROR_SUCCESS)
        throw std::runtime_error("RegSetValueExA failed for " + name);
}

std::vector<BYTE> CountBytes(DWORD count)
{
    // 258 (0x102) gives the bytes 2, 1, 0, 0.
    return { static_cast<BYTE>(count), static_cast<BYTE>(count >> 8), static_cast<BYTE>(count >> 16),
             static_cast<BYTE>(count >> 24) };
}

// Members are set in the order the class declares them, so m_hadFile is known before m_content
// asks for it. Build the guard before the test touches the file or its count.
SharedFileGuard::SharedFileGuard(const std::string& fullPath)
    : m_path(fullPath), m_value(ReadRegValue(HKEY_LOCAL_MACHINE, kSharedDllsPath, fullPath)),
      m_hadFile(FileExists(fullPath)), m_content(m_hadFile ? ReadTextFile(fullPath) : "")
{
}

SharedFileGuard::~SharedFileGuard()
{
    // A registry failure is swallowed so that the file is still put back.
    try {
        WriteRegValue(HKEY_LOCAL_MACHINE, kSharedDllsPath, m_path, m_value);
    } catch (const std::exception&) {
    }
    // A read-only file could be neither overwritten nor deleted.
    SetFileAttributesA(m_path.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (m_hadFile)
        WriteTextFile(m_path, m_content);
    else
        DeleteFileA(m_path.c_str());
}

std::string SystemDir()
{
    char dir[MAX_PATH] = "";
    UINT length = GetSystemDirectoryA(dir, MAX_PATH);
    // When the buffer is too small the call returns the size it needs, so a length of MAX_PATH or
    // more means there is no usable path.
    if (length == 0 || length >= MAX_PATH)
        throw std::runtime_error("GetSystemDirectoryA failed");
    return dir;
}

// ---- Processes -------------------------------------------------------------

std::vector<DWORD> ChildProcesses(DWORD parentPid, const char* exeName)
{
    std::vector<DWORD> found;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return found;
    PROCESSENTRY32 entry = { sizeof entry };
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
        // The parent id stays recorded after the parent has ended, so children are found even when
        // the run is over.
        if (entry.th32ParentProcessID == parentPid && lstrcmpiA(entry.szExeFile, exeName) == 0)
            found.push_back(entry.th32ProcessID);
    }
    CloseHandle(snapshot);
    return found;
}

// ---- System calls ----------------------------------------------------------

namespace {

void** FindImportSlot(const char* dll, const char* function)
{
    BYTE* base = reinterpret_cast<BYTE*>(GetModuleHandleA(nullptr));
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (!imports.VirtualAddress)
        return nullptr;
    for (auto* desc = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         desc->Name; ++desc) {
        if (lstrcmpiA(reinterpret_cast<const char*>(base + desc->Name), dll) != 0)
            continue;
        auto* bound = reinterpret_cast<IMAGE_THUNK_DATA*>(base + desc->FirstThunk);
        // The loader has overwritten the FirstThunk entries with function addresses, so names come
        // from the parallel OriginalFirstThunk table. Both pointers advance together: the name at
        // index 3 belongs to the slot at index 3.
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(
            base + (desc->OriginalFirstThunk ? desc->OriginalFirstThunk : desc->FirstThunk));
        for (; names->u1.AddressOfData; ++names, ++bound) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal))
                continue;
            auto* byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (lstrcmpA(reinterpret_cast<const char*>(byName->Name), function) == 0)
                return reinterpret_cast<void**>(&bound->u1.Function);
        }
    }
    return nullptr;
}

void WriteSlot(void** slot, void* value)
{
    DWORD old = 0;
    // The page holding the import table may be read-only, so it is made writable for this one
    // store and then gets its old protection back.
    VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &old);
    *slot = value;
    VirtualProtect(slot, sizeof *slot, old, &old);
}

} // namespace

ImportPatch::ImportPatch(const char* dll, const char* function, void* replacement)
    : m_slot(FindImportSlot(dll, function)), m_original(nullptr)
{
    // Without a slot nothing is replaced and the destructor does nothing; callers learn this from
    // Applied().
    if (!m_slot)
        return;
    m_original = *m_slot;
    WriteSlot(m_slot, replacement);
}

ImportPatch::~ImportPatch()
{
    if (m_slot)
        WriteSlot(m_slot, m_original);
}

int EndProgmanChildrenOf(DWORD parentPid)
{
    int ended = 0;
    for (DWORD pid : ChildProcesses(parentPid, "progman.exe")) {
        std::fprintf(stderr, "note: a Program Manager (pid %lu) outlived the run; ended\n", pid);
        if (HANDLE p = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid)) {
            TerminateProcess(p, 0);
            // TerminateProcess only starts the ending, so wait up to five seconds for it.
            WaitForSingleObject(p, 5000);
            CloseHandle(p);
            ++ended;
        }
    }
    return ended;
}

void PlantSharedFile(const std::string& path, DWORD count)
{
    WriteTextFile(path, "shared library stand-in");
    RegValue value;
    value.present = true;
    value.type = REG_DWORD;
    value.data = CountBytes(count);
    WriteRegValue(HKEY_LOCAL_MACHINE, kSharedDllsPath, path, value);
}

} // namespace lvtest
