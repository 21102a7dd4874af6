/*
 * Builds, inspects and removes the registry keys that tests of the product rely on. Tests that use
 * the fixed-name keys take FixedKeysLock first, then seed with SeedDocType and clear with
 * RemoveFixedKeys, which both derive their paths from the same table rows. The remaining helpers
 * make special keys, such as a symbolic link or a key with an empty access list, and render a tree
 * as text for comparison. Setup failures in the lock and the link helper are thrown as
 * runtime_error, while the access helpers report through their result or stay silent.
 */
#include "RegistrySupport.h"

#include <vector>
#include "Win32Test.h"

#include "registry/DocTypes.h"


#include <stdexcept>
#include <winternl.h>

// The key's name in the registry's own form (\REGISTRY\MACHINE\...).
extern "C" NTSTATUS NTAPI NtQueryKey(HANDLE key, int informationClass, PVOID information, ULONG length,
                                     PULONG resultLength);

namespace lvtest {

const char* const kAppPathsKey = "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\lvx.exe";
const char* const kUninstallRoot = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

FixedKeysLock::FixedKeysLock()
    : m_mutex(CreateMutexA(nullptr, FALSE, "lvtest.registry.fixed-keys"))
{
    if (!m_mutex)
        throw std::runtime_error("CreateMutexA failed");
    // An abandoned mutex still gives ownership: its last holder ended without releasing it,
    // perhaps leaving keys behind. The wait has no time limit, so a holder that hangs blocks the
    // other tests.
    DWORD wait = WaitForSingleObject(m_mutex, INFINITE);
    if (wait != WAIT_OBJECT_0 && wait != WAIT_ABANDONED)
        throw std::runtime_error("WaitForSingleObject failed on the fixed-keys lock");
}

FixedKeysLock::~FixedKeysLock()
{
    // A mutex belongs to the thread that acquired it, so the lock must be destroyed on the thread
    // that constructed it.
    ReleaseMutex(m_mutex);
    CloseHandle(m_mutex);
}

std::string ClsidKey(const DocTypeEntry& row)
{
    return std::string("CLSID\\") + row.clsid;
}

void SeedDocType(const DocTypeEntry& row, const std::string& extensionValue)
{
    SetRegString(HKEY_CLASSES_ROOT, ClsidKey(row), "", row.description);
    SetRegString(HKEY_CLASSES_ROOT, ClsidKey(row) + "\\ProgID", "", row.progId);
    SetRegString(HKEY_CLASSES_ROOT, ClsidKey(row) + "\\LocalServer32", "", "C:\\LVX\\lvx.exe");
    SetRegString(HKEY_CLASSES_ROOT, row.progId, "", row.description);
    SetRegString(HKEY_CLASSES_ROOT, std::string(row.progId) + "\\CLSID", "", row.clsid);
    SetRegString(HKEY_CLASSES_ROOT, std::string(row.progId) + "\\shell\\open\\command", "",
                 "C:\\LVX\\lvx.exe \"%1\"");
    // An empty argument must leave the default value unset, not set to an empty string; the
    // Content Type value gives the extension key some content instead.
    if (extensionValue.empty())
        SetRegString(HKEY_CLASSES_ROOT, row.extension, "Content Type", "application/x-lvx");
    else
        SetRegString(HKEY_CLASSES_ROOT, row.extension, "", extensionValue);
    SetRegString(HKEY_CLASSES_ROOT, std::string(row.extension) + "\\ShellNew", "NullFile", "");
}

void RemoveFixedKeys()
{
    // The table ends at a row whose progId is null, so that field must be filled in for each real
    // row.
    for (const DocTypeEntry* row = g_docTypes; row->progId; ++row) {
        DeleteRegTree(HKEY_CLASSES_ROOT, ClsidKey(*row));
        DeleteRegTree(HKEY_CLASSES_ROOT, row->progId);
        DeleteRegTree(HKEY_CLASSES_ROOT, row->extension);
    }
    DeleteRegTree(HKEY_LOCAL_MACHINE, kAppPathsKey);
}

std::string SettingsKey(const std::string& company, const std::string& name,
                        const std::string& version)
{
    return "SOFTWARE\\" + company + "\\" + name + "\\" + version;
}

std::string UninstallKey(const std::string& name, const std::string& version)
{
    return std::string(kUninstallRoot) + "\\" + name + " " + version;
}

void MakeRegLink(HKEY root, const std::string& path, HKEY targetRoot, const std::string& target)
{
    const int kKeyNameInformation = 3;
    HKEY key = nullptr;
    if (RegOpenKeyExA(targetRoot, target.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        throw std::runtime_error("MakeRegLink: no key " + target);
    // The result begins with a ULONG holding the name's length in bytes, followed by the UTF-16
    // name without a terminator. For \REGISTRY\MACHINE\X, buffer[0] is 38: 19 characters of two
    // bytes. An array of ULONG gives the structure its alignment.
    ULONG buffer[1024];
    ULONG length = 0;
    NTSTATUS status = NtQueryKey(key, kKeyNameInformation, buffer, sizeof buffer, &length);
    RegCloseKey(key);
    if (status != 0)
        throw std::runtime_error("MakeRegLink: NtQueryKey failed for " + target);
    const BYTE* name = reinterpret_cast<const BYTE*>(buffer + 1);  // after the name's length in bytes
    HKEY link = nullptr;
    // The option turns the new key itself into the link, and the handle refers to the link rather
    // than its target, so the value set below lands on it.
    if (RegCreateKeyExA(root, path.c_str(), 0, nullptr, REG_OPTION_CREATE_LINK, KEY_ALL_ACCESS | KEY_CREATE_LINK,
                        nullptr, &link, nullptr) != ERROR_SUCCESS)
        throw std::runtime_error("MakeRegLink: RegCreateKeyExA failed for " + path);
    // The target's name without a terminator, as links hold it.
    LONG result = RegSetValueExW(link, L"SymbolicLinkValue", 0, REG_LINK, name, buffer[0]);
    RegCloseKey(link);
    if (result != ERROR_SUCCESS)
        throw std::runtime_error("MakeRegLink: RegSetValueExW failed for " + path);
}

UninstallEntry::UninstallEntry(const std::string& name, const std::string& version) : m_key(UninstallKey(name, version))
{
    // Setting the value also creates the key, so the entry exists from here until the destructor.
    SetRegString(HKEY_LOCAL_MACHINE, m_key, "DisplayName", "Lumivell Deluxe");
}

UninstallEntry::~UninstallEntry()
{
    DeleteRegTree(HKEY_LOCAL_MACHINE, m_key);
}

bool HasSubkey(HKEY root, const std::string& parent, const std::string& name)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, parent.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    bool found = false;
    char listed[512];
    for (DWORD index = 0; !found; ++index) {
        // The call overwrites size with the length of the name it found, so the full capacity has
        // to be given again each time.
        DWORD size = sizeof listed;
        if (RegEnumKeyExA(key, index, listed, &size, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        // Registry key names ignore case, and so does this comparison.
        found = lstrcmpiA(listed, name.c_str()) == 0;
    }
    RegCloseKey(key);
    return found;
}

namespace {

// Sets the key's access list: null gives everybody full access, an empty one nobody.
bool SetKeyDacl(HKEY root, const std::string& path, PACL dacl)
{
    HKEY key = nullptr;
    // Asks for WRITE_DAC alone, which an owner is granted even under an empty list. That is how
    // AllowAllAccess can reopen a key that DenyAllAccess has closed.
    if (RegOpenKeyExA(root, path.c_str(), 0, WRITE_DAC, &key) != ERROR_SUCCESS)
        return false;
    SECURITY_DESCRIPTOR descriptor;
    InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
    // The TRUE marks the list as present, which is what lets a null list mean full access and an
    // empty one none.
    SetSecurityDescriptorDacl(&descriptor, TRUE, dacl, FALSE);
    LONG result = RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, &descriptor);
    RegCloseKey(key);
    return result == ERROR_SUCCESS;
}

} // namespace

bool DenyAllAccess(HKEY root, const std::string& path)
{
    // With no entries the list is just its header, so the size of the ACL structure is enough.
    ACL empty;
    InitializeAcl(&empty, sizeof empty, ACL_REVISION);
    if (!SetKeyDacl(root, path, &empty))
        return false;
    HKEY key = nullptr;
    // Checks that the list is really enforced, as an account or system may open the key
    // regardless. In that case full access is put back, so a false result does not leave the key
    // with the empty list.
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
        RegCloseKey(key);
        AllowAllAccess(root, path);
        return false;
    }
    return true;
}

void AllowAllAccess(HKEY root, const std::string& path)
{
    SetKeyDacl(root, path, nullptr);
}

// Calls itself for each subkey, writing a key's values before its children. A DWORD named A
// holding 1 appears as "  A type 4: 1 0 0 0", its bytes in decimal.
std::string DumpRegTree(HKEY root, const std::string& path)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return path + " (absent)\n";
    std::string text = path + "\n";
    char name[16384];
    BYTE data[16384];
    for (DWORD i = 0;; ++i) {
        DWORD nameLength = sizeof name, type = 0, size = sizeof data;
        if (RegEnumValueA(key, i, name, &nameLength, nullptr, &type, data, &size) != ERROR_SUCCESS)
            break;
        text += "  " + std::string(name) + " type " + std::to_string(type) + ":";
        for (DWORD b = 0; b < size; ++b)
            text += " " + std::to_string(data[b]);
        text += "\n";
    }
    // The names are gathered first so that the key can be closed before the recursion, which then
    // holds no handles of the parent levels open.
    std::vector<std::string> children;
    for (DWORD i = 0;; ++i) {
        DWORD nameLength = sizeof name;
        if (RegEnumKeyExA(key, i, name, &nameLength, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        children.push_back(name);
    }
    RegCloseKey(key);
    for (const std::string& child : children)
        text += DumpRegTree(root, path + "\\" + child);
    return text;
}

} // namespace lvtest
