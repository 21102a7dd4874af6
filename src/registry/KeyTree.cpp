#include "KeyTree.h"
#include "RegKey.h"
#include "../app/UninstallApp.h"
#include "../util/Log.h"

namespace {

// Room for one subkey name, terminator included.
const DWORD kKeyNameSize = MAX_PATH + 1;
const DWORD kClassSize = MAX_PATH;

BOOL DeleteOneKey(HKEY root, LPCSTR path)
{
    if (RegDeleteKeyA(root, path) != ERROR_SUCCESS)
        return FALSE;
    LogEvent("Removed registry key %s\\%s", RootKeyName(root), path);
    return TRUE;
}

// Deletes the already opened key at path and everything below it. A listed
// subkey that does not open is a failure: the listing at index 0 would
// offer the same name again, so it must never count as absent.
int DeleteOpenTree(HKEY root, const CString& path, CRegKey& key)
{
    char name[kKeyNameSize];
    while (RegEnumKeyA(key, 0, name, kKeyNameSize) == ERROR_SUCCESS) {
        CString childPath = path + "\\" + name;
        CRegKey child;
        if (child.Open(root, childPath) != ERROR_SUCCESS)
            return 0;
        if (!DeleteOpenTree(root, childPath, child))
            return 0;
    }
    key.Close();
    return DeleteOneKey(root, path) ? 1 : 0;
}

// Removes up to pruneCount parents of path, nearest first, while each has
// no subkeys left.
void PruneEmptyParents(HKEY root, const CString& path, int pruneCount)
{
    CString parent = path;
    for (int left = pruneCount; left > 0; --left) {
        int slash = parent.ReverseFind('\\');
        if (slash <= 0)
            return;
        parent = parent.Left(slash);
        if (!IsKeyEmpty(root, parent) || !DeleteOneKey(root, parent))
            return;
    }
}

} // namespace

LPCSTR RootKeyName(HKEY root)
{
    if (root == HKEY_CLASSES_ROOT)
        return "HKEY_CLASSES_ROOT";
    if (root == HKEY_LOCAL_MACHINE)
        return "HKEY_LOCAL_MACHINE";
    if (root == HKEY_CURRENT_USER)
        return "HKEY_CURRENT_USER";
    return "(key)";
}

int IsKeyEmpty(HKEY root, LPCSTR path)
{
    CRegKey key;
    if (key.Open(root, path) != ERROR_SUCCESS)
        return 0;
    char className[kClassSize] = {};
    DWORD classLength = kClassSize;
    DWORD subKeys = 0, maxSubKey = 0, maxClass = 0, values = 0, maxValueName = 0, maxValue = 0;
    DWORD securitySize = 0;
    FILETIME lastWrite;
    LONG result = RegQueryInfoKeyA(key, className, &classLength, nullptr, &subKeys, &maxSubKey,
                                   &maxClass, &values, &maxValueName, &maxValue, &securitySize,
                                   &lastWrite);
    return result == ERROR_SUCCESS && subKeys == 0 ? 1 : 0;
}

int CUninstallApp::DeleteKeyTree(HKEY root, LPCSTR path, int pruneCount)
{
    CRegKey key;
    if (key.Open(root, path) != ERROR_SUCCESS)
        return 1;   // nothing to delete, and no parent is pruned
    CString start(path);
    if (!DeleteOpenTree(root, start, key))
        return 0;
    if (pruneCount > 0)
        PruneEmptyParents(root, start, pruneCount);
    return 1;
}
