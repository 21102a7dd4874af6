// Key trees are listed, opened and removed by their UTF-16 names: the ANSI
// listing turns a name outside the code page into question marks, which
// name no key, and such a subtree could never be removed.
#include "KeyTree.h"
#include "../framework/RegKey.h"
#include "../app/UninstallApp.h"
#include "../door/Door.h"
#include "../util/Log.h"
#include "../util/WidePath.h"

#include <string>

namespace {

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

CString KeyShown(HKEY root, const std::wstring& path)
{
    return CString(RootKeyName(root)) + "\\" + ForLog(path);
}

// A key that is gone already counts as deleted.
BOOL DeleteOneKey(CDoor& door, HKEY root, const std::wstring& path)
{
    LONG result = door.DeleteKey(root, path, KeyShown(root, path));
    if (result == ERROR_SUCCESS)
        return TRUE;
    if (IsMissingKey(result))
        return TRUE;
    LogFailure("RegDeleteKeyW", root, path, result);
    return FALSE;
}

int IsWideKeyEmpty(const CDoor& door, HKEY root, const std::wstring& path)
{
    CRegKey key;
    if (door.IsKeyGone(root, path) || key.Open(root, path.c_str()) != ERROR_SUCCESS)
        return 0;
    bool hasSubkeys = true;
    return door.HasSubkeys(key, root, path, hasSubkeys) == ERROR_SUCCESS && !hasSubkeys ? 1 : 0;
}

// Deletes the already opened key at path and everything below it. A listed
// subkey that does not open is a failure: the listing at index 0 would
// offer the same name again, so it must never count as absent. Every
// failure is logged with its call, key and error.
int DeleteOpenTree(CDoor& door, HKEY root, const std::wstring& path, CRegKey& key)
{
    std::wstring name;
    for (;;) {
        AfxKeepResponsive();
        LONG result = door.FirstSubkey(key, root, path, name);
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
        if (!DeleteOpenTree(door, root, childPath, child))
            return 0;
    }
    key.Close();
    return DeleteOneKey(door, root, path) ? 1 : 0;
}

// Removes up to pruneCount parents of path, nearest first, while each has
// no subkeys left.
void PruneEmptyParents(CDoor& door, HKEY root, const std::wstring& path, int pruneCount)
{
    std::wstring parent = path;
    for (int left = pruneCount; left > 0; --left) {
        size_t slash = parent.rfind(L'\\');
        if (slash == std::wstring::npos || slash == 0)
            return;
        parent.resize(slash);
        if (!IsWideKeyEmpty(door, root, parent) || !DeleteOneKey(door, root, parent))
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
    static const CRealDoor asItIs;
    const std::wstring wide = WideFromAnsi(path);
    return wide.empty() ? 0 : IsWideKeyEmpty(asItIs, root, wide);
}

int CUninstallApp::DeleteKeyTree(HKEY root, LPCSTR path, int pruneCount)
{
    return ::DeleteKeyTree(Door(), root, path, pruneCount);
}

// A key that is not there is removed already; one that is there but does
// not open is a failure, logged, never taken for absent.
int DeleteKeyTree(CDoor& door, HKEY root, LPCSTR path, int pruneCount)
{
    const std::wstring start = WideFromAnsi(path);
    if (start.empty()) {
        // Opened, an empty name is the root itself, with everything below it.
        LogEvent("Refused to remove the registry key \"%s\" below %s: no key name", path ? path : "",
                 RootKeyName(root));
        return 0;
    }
    CRegKey key;
    LONG result = door.IsKeyGone(root, start) ? ERROR_FILE_NOT_FOUND : key.Open(root, start.c_str());
    if (IsMissingKey(result))
        return 1;   // nothing to delete, and no parent is pruned
    if (result != ERROR_SUCCESS) {
        LogFailure("RegOpenKeyExW", root, start, result);
        return 0;
    }
    if (!DeleteOpenTree(door, root, start, key))
        return 0;
    if (pruneCount > 0)
        PruneEmptyParents(door, root, start, pruneCount);
    return 1;
}
