// Key trees are listed, opened and removed by their UTF-16 names: the ANSI
// listing turns a name outside the code page into question marks, which
// name no key, and such a subtree could never be removed.
#include "KeyTree.h"
#include "../framework/RegKey.h"
#include "../door/Door.h"
#include "../util/Log.h"
#include "../util/WidePath.h"

#include <string>

namespace {

void LogFailure(LPCSTR call, HKEY root, const std::wstring& path, LONG error)
{
    LogEvent("%s failed for %s\\%s: error %ld", call, RootKeyName(root), (LPCSTR)LogName(path), error);
}

CString KeyShown(HKEY root, const std::wstring& path)
{
    return CString(RootKeyName(root)) + "\\" + LogName(path);
}

// A registry symbolic link: a key created as a link, holding the REG_LINK
// value that names its target. Opened as itself, it lists no subkeys.
bool IsLink(HKEY key)
{
    DWORD type = REG_NONE;
    return RegQueryValueExW(key, L"SymbolicLinkValue", nullptr, &type, nullptr, nullptr) == ERROR_SUCCESS &&
           type == REG_LINK;
}

// Deletes the open key itself. A key that is gone already counts as deleted.
BOOL DeleteOneKey(CDoor& door, HKEY key, HKEY root, const std::wstring& path, bool link)
{
    LONG result = door.DeleteKey(key, root, path, KeyShown(root, path), link);
    if (result == ERROR_SUCCESS)
        return TRUE;
    if (IsMissingKey(result))
        return TRUE;
    LogFailure("NtDeleteKey", root, path, result);
    return FALSE;
}

// Opens the key (its own names from ownStart on) the way every removal does.
LONG OpenAt(HKEY root, const std::wstring& path, size_t ownStart, CRegKey& key);

// Opens the key itself and tells whether it has subkeys the run has not removed.
bool OpenEmptyKey(const CDoor& door, HKEY root, const std::wstring& path, size_t ownStart, CRegKey& key)
{
    if (door.IsKeyGone(root, path) || OpenAt(root, path, ownStart, key) != ERROR_SUCCESS)
        return false;
    bool hasSubkeys = true;
    return door.HasSubkeys(key, root, path, hasSubkeys) == ERROR_SUCCESS && !hasSubkeys;
}

// Deletes the already opened key at path and everything below it; a link
// goes as itself, and what it leads to is never listed. Each subkey is
// opened by its name below the open key: a path from the root would be
// resolved again, through any link on the way. A listed subkey that does
// not open is a failure: the listing at index 0 would offer the same name
// again, so it must never count as absent. Every failure is logged with
// its call, key and error.
int DeleteOpenTree(CDoor& door, HKEY root, const std::wstring& path, CRegKey& key)
{
    const bool link = IsLink(key);
    std::wstring name;
    while (!link) {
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
        result = child.OpenItself(key, name.c_str());
        if (result != ERROR_SUCCESS) {
            LogFailure("RegOpenKeyExW", root, childPath, result);
            return 0;
        }
        if (!DeleteOpenTree(door, root, childPath, child))
            return 0;
    }
    return DeleteOneKey(door, key, root, path, link) ? 1 : 0;
}

// Removes up to pruneCount parents of path, nearest first, while each has
// no subkeys left. A parent that is a link stays: its name led to the
// product's key, and the key it leads to is not the product's to judge.
void PruneEmptyParents(CDoor& door, HKEY root, const std::wstring& path, size_t ownStart, int pruneCount)
{
    std::wstring parent = path;
    for (int left = pruneCount; left > 0; --left) {
        size_t slash = parent.rfind(L'\\');
        // The platform's names are never the product's to prune.
        if (slash == std::wstring::npos || slash == 0 || slash < ownStart)
            return;
        parent.resize(slash);
        CRegKey key;
        if (!OpenEmptyKey(door, root, parent, ownStart, key) || IsLink(key) ||
            !DeleteOneKey(door, key, root, parent, false))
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
    return result == ERROR_FILE_NOT_FOUND || result == ERROR_PATH_NOT_FOUND || result == ERROR_KEY_DELETED ||
           result == kLinkOnTheWay;
}

namespace {

// Opened by its path from the root, a key would be reached through any link
// on the way: each own name is opened below the one before instead, as
// itself, the names on the way only to look at them. The platform's part is
// opened as the platform resolves it: some systems build the views of a
// 64-bit registry with links of their own there.
LONG OpenAt(HKEY root, const std::wstring& path, size_t ownStart, CRegKey& key)
{
    key.Close();
    CRegKey parent;
    HKEY at = root;
    if (ownStart > 0) {
        LONG result = parent.OpenForReading(root, path.substr(0, ownStart - 1).c_str());
        if (result != ERROR_SUCCESS)
            return result;
        at = parent;
    }
    for (size_t start = ownStart;;) {
        const size_t slash = path.find(L'\\', start);
        const bool last = slash == std::wstring::npos;
        const std::wstring name = path.substr(start, last ? std::wstring::npos : slash - start);
        if (name.empty())
            return ERROR_INVALID_NAME;  // an empty name would open the key before it again
        CRegKey next;
        LONG result = next.OpenItself(at, name.c_str(), last ? KEY_ALL_ACCESS : KEY_QUERY_VALUE);
        if (result != ERROR_SUCCESS || last) {
            key.Swap(next);
            return result;
        }
        if (IsLink(next)) {
            LogEvent("Registry link %s on the way to %s: not followed, nothing below it is removed",
                     (LPCSTR)KeyShown(root, path.substr(0, slash)), (LPCSTR)KeyShown(root, path));
            return kLinkOnTheWay;
        }
        parent.Swap(next);
        at = parent;
        start = slash + 1;
    }
}

// The whole path and where its own names start.
size_t JoinParts(const std::wstring& platform, const std::wstring& own, std::wstring& path)
{
    if (platform.empty()) {
        path = own;
        return 0;
    }
    path = platform + L"\\" + own;
    return platform.size() + 1;
}

// A key that is not there is removed already; one that is there but does
// not open is a failure, logged, never taken for absent.
int DeleteKeyTreeAt(CDoor& door, HKEY root, const std::wstring& start, size_t ownStart, int pruneCount)
{
    if (start.empty() || start.size() <= ownStart) {
        // Opened, an empty name is the root itself, with everything below it.
        LogEvent("Refused to remove a registry key below %s: no key name", RootKeyName(root));
        return 0;
    }
    CRegKey key;
    LONG result = door.IsKeyGone(root, start) ? ERROR_FILE_NOT_FOUND : OpenAt(root, start, ownStart, key);
    if (IsMissingKey(result))
        return 1;   // nothing to delete (or not the product's), and no parent is pruned
    if (result != ERROR_SUCCESS) {
        LogFailure("RegOpenKeyExW", root, start, result);
        return 0;
    }
    if (!DeleteOpenTree(door, root, start, key))
        return 0;
    if (pruneCount > 0)
        PruneEmptyParents(door, root, start, ownStart, pruneCount);
    return 1;
}

} // namespace

LONG OpenKeyItself(HKEY root, const std::wstring& platform, const std::wstring& own, CRegKey& key)
{
    std::wstring path;
    size_t ownStart = JoinParts(platform, own, path);
    return OpenAt(root, path, ownStart, key);
}

LONG OpenKeyItself(HKEY root, const std::wstring& path, CRegKey& key)
{
    return OpenAt(root, path, 0, key);
}

LONG ProbeKey(HKEY root, const std::wstring& platform, const std::wstring& own)
{
    CRegKey key;
    return OpenKeyItself(root, platform, own, key);
}

int DeleteKeyTree(CDoor& door, HKEY root, const std::wstring& platform, const std::wstring& own, int pruneCount)
{
    std::wstring path;
    size_t ownStart = JoinParts(platform, own, path);
    return DeleteKeyTreeAt(door, root, path, ownStart, pruneCount);
}
