// Key trees are listed, opened and removed by their UTF-16 names: the ANSI
// listing turns a name outside the code page into question marks, which
// name no key, and such a subtree could never be removed.
#include "KeyTree.h"
#include "RegKey.h"
#include "../app/UninstallApp.h"
#include "../util/Log.h"
#include "../util/WidePath.h"

#include <string>

namespace {

// Room for one subkey name, terminator included.
const DWORD kKeyNameSize = MAX_PATH + 1;
const DWORD kClassSize = MAX_PATH;

// A key path as a log line shows it: the code page's own characters as
// they are, any other as \uXXXX, so that no name turns into question marks.
CString ForLog(const std::wstring& path)
{
    CString text;
    for (wchar_t c : path) {
        char bytes[8];
        BOOL lossy = FALSE;
        int length = c < 0x80 ? 0 : WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, &c, 1, bytes,
                                                       sizeof bytes - 1, nullptr, &lossy);
        if (c < 0x80) {
            text += static_cast<char>(c);
        } else if (length > 0 && !lossy) {
            bytes[length] = '\0';
            text += bytes;
        } else {
            wsprintfA(bytes, "\\u%04X", static_cast<unsigned>(c));
            text += bytes;
        }
    }
    return text;
}

void LogFailure(LPCSTR call, HKEY root, const std::wstring& path, LONG error)
{
    LogEvent("%s failed for %s\\%s: error %ld", call, RootKeyName(root), (LPCSTR)ForLog(path), error);
}

// A key that is gone already counts as deleted.
BOOL DeleteOneKey(HKEY root, const std::wstring& path)
{
    LONG result = RegDeleteKeyW(root, path.c_str());
    if (result == ERROR_SUCCESS) {
        LogEvent("Removed registry key %s\\%s", RootKeyName(root), (LPCSTR)ForLog(path));
        return TRUE;
    }
    if (IsMissingKey(result))
        return TRUE;
    LogFailure("RegDeleteKeyW", root, path, result);
    return FALSE;
}

int IsWideKeyEmpty(HKEY root, const std::wstring& path)
{
    CRegKey key;
    if (key.Open(root, path.c_str()) != ERROR_SUCCESS)
        return 0;
    WCHAR className[kClassSize] = {};
    DWORD classLength = kClassSize;
    DWORD subKeys = 0, maxSubKey = 0, maxClass = 0, values = 0, maxValueName = 0, maxValue = 0;
    DWORD securitySize = 0;
    FILETIME lastWrite;
    LONG result = RegQueryInfoKeyW(key, className, &classLength, nullptr, &subKeys, &maxSubKey,
                                   &maxClass, &values, &maxValueName, &maxValue, &securitySize,
                                   &lastWrite);
    return result == ERROR_SUCCESS && subKeys == 0 ? 1 : 0;
}

// Deletes the already opened key at path and everything below it. A listed
// subkey that does not open is a failure: the listing at index 0 would
// offer the same name again, so it must never count as absent. Every
// failure is logged with its call, key and error.
int DeleteOpenTree(HKEY root, const std::wstring& path, CRegKey& key)
{
    WCHAR name[kKeyNameSize];
    for (;;) {
        DWORD length = kKeyNameSize;
        LONG result = RegEnumKeyExW(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (result == ERROR_NO_MORE_ITEMS)
            break;
        if (result != ERROR_SUCCESS) {
            LogFailure("RegEnumKeyExW", root, path, result);
            return 0;
        }
        std::wstring childPath = path + L"\\" + name;
        CRegKey child;
        result = child.Open(root, childPath.c_str());
        if (result != ERROR_SUCCESS) {
            LogFailure("RegOpenKeyExW", root, childPath, result);
            return 0;
        }
        if (!DeleteOpenTree(root, childPath, child))
            return 0;
    }
    key.Close();
    return DeleteOneKey(root, path) ? 1 : 0;
}

// Removes up to pruneCount parents of path, nearest first, while each has
// no subkeys left.
void PruneEmptyParents(HKEY root, const std::wstring& path, int pruneCount)
{
    std::wstring parent = path;
    for (int left = pruneCount; left > 0; --left) {
        size_t slash = parent.rfind(L'\\');
        if (slash == std::wstring::npos || slash == 0)
            return;
        parent.resize(slash);
        if (!IsWideKeyEmpty(root, parent) || !DeleteOneKey(root, parent))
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

bool IsMissingKey(LONG result)
{
    return result == ERROR_FILE_NOT_FOUND || result == ERROR_PATH_NOT_FOUND;
}

LONG ProbeKey(HKEY root, LPCSTR path)
{
    const std::wstring wide = WideFromAnsi(path);
    if (wide.empty())
        return ERROR_INVALID_NAME;  // an empty name would open the root itself
    CRegKey key;
    return key.Open(root, wide.c_str());
}

int IsKeyEmpty(HKEY root, LPCSTR path)
{
    const std::wstring wide = WideFromAnsi(path);
    return wide.empty() ? 0 : IsWideKeyEmpty(root, wide);
}

// A key that is not there is removed already; one that is there but does
// not open is a failure, logged, never taken for absent.
int CUninstallApp::DeleteKeyTree(HKEY root, LPCSTR path, int pruneCount)
{
    const std::wstring start = WideFromAnsi(path);
    if (start.empty()) {
        // Opened, an empty name is the root itself, with everything below it.
        LogEvent("Refused to remove the registry key \"%s\" below %s: no key name", path ? path : "",
                 RootKeyName(root));
        return 0;
    }
    CRegKey key;
    LONG result = key.Open(root, start.c_str());
    if (IsMissingKey(result))
        return 1;   // nothing to delete, and no parent is pruned
    if (result != ERROR_SUCCESS) {
        LogFailure("RegOpenKeyExW", root, start, result);
        return 0;
    }
    if (!DeleteOpenTree(root, start, key))
        return 0;
    if (pruneCount > 0)
        PruneEmptyParents(root, start, pruneCount);
    return 1;
}
