#include "DocTypes.h"
#include "KeyTree.h"
#include "RegistrationSteps.h"
#include "../app/RunContext.h"
#include "../door/Door.h"
#include "../framework/RegKey.h"
#include "../util/FormatText.h"
#include "../util/Log.h"
#include "../util/WidePath.h"
#include "../../res/resource.h"

namespace {

// Room for a registry text, terminator included.
const LONG kRegTextSize = MAX_PATH;

// Each key as the platform's part of its path and the product's own names below it.
const wchar_t kClsidParent[] = L"CLSID";
const wchar_t kSettingsParent[] = L"SOFTWARE";
const wchar_t kAppPathsParent[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths";
const wchar_t kAppPathsName[] = L"lvx.exe";

// Equal texts up to the case of the ASCII letters; every other byte must match.
bool EqualsIgnoringAsciiCase(LPCSTR a, LPCSTR b)
{
    for (;; ++a, ++b) {
        unsigned char ca = static_cast<unsigned char>(*a), cb = static_cast<unsigned char>(*b);
        if (ca >= 'a' && ca <= 'z')
            ca = static_cast<unsigned char>(ca - 'a' + 'A');
        if (cb >= 'a' && cb <= 'z')
            cb = static_cast<unsigned char>(cb - 'a' + 'A');
        if (ca != cb)
            return false;
        if (ca == '\0')
            return true;
    }
}

// Whether the open extension key's default value names this ProgID. A
// missing value or one too long for the buffer names nothing; so does a
// link's, which holds no default value of its own.
bool ExtensionNames(HKEY extension, LPCSTR progId)
{
    char value[kRegTextSize + 1] = {};  // the spare byte keeps any value terminated
    LONG size = kRegTextSize;
    if (RegQueryValueA(extension, nullptr, value, &size) != ERROR_SUCCESS)
        return false;
    return EqualsIgnoringAsciiCase(value, progId);
}

// The product's own part of an extension key: its default value and the
// ShellNew subkey that goes with it.
const wchar_t kShellNew[] = L"ShellNew";

// Whether the open extension key holds a subkey besides ShellNew that the
// run has not removed: another program's (OpenWithProgids, OpenWithList, a
// handler of its own), which keeps the key.
bool HoldsOtherSubkeys(const CDoor& door, HKEY key, const std::wstring& path)
{
    wchar_t name[MAX_PATH + 1];
    for (DWORD index = 0;; ++index) {
        DWORD length = MAX_PATH + 1;
        LONG result = RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (result == ERROR_NO_MORE_ITEMS)
            return false;
        if (result != ERROR_SUCCESS)
            return true;    // what cannot be listed may be another program's
        if (!EqualNoCase(name, kShellNew) && !door.IsKeyGone(HKEY_CLASSES_ROOT, path + L"\\" + name))
            return true;
    }
}

// Registry steps never stop the chain, but a key that stays makes the run
// incomplete, so that it does not end as "successfully removed". Keys by
// their UTF-16 names: those the settings name may lie outside the code page.
void RemoveKeyTree(CRunContext& run, HKEY root, const std::wstring& platform, const std::wstring& own,
                   int pruneCount)
{
    if (!DeleteKeyTree(run.Door(), root, platform, own, pruneCount))
        run.outcome.incomplete = 1;
}

// An extension key that names the product's type: gone whole while it
// holds nothing of another program's; otherwise only the product's part
// goes, and the key stays with the rest.
void RemoveExtension(CRunContext& run, const DocTypeEntry& row)
{
    const std::wstring path = WideFromAnsi(row.extension);
    CRegKey key;
    if (OpenKeyItself(HKEY_CLASSES_ROOT, path, key) != ERROR_SUCCESS || !ExtensionNames(key, row.progId))
        return;
    if (!HoldsOtherSubkeys(run.Door(), key, path)) {
        key.Close();
        RemoveKeyTree(run, HKEY_CLASSES_ROOT, L"", path, 0);
        return;
    }
    const CString logged = CString("HKEY_CLASSES_ROOT\\") + row.extension;
    LogEvent("%s holds another program's subkeys: only its default value and ShellNew go", (LPCSTR)logged);
    RemoveKeyTree(run, HKEY_CLASSES_ROOT, L"", path + L"\\" + kShellNew, 0);
    LONG result = run.Door().DeleteValue(key, logged, "");
    if (result != ERROR_SUCCESS && result != ERROR_FILE_NOT_FOUND) {
        LogEvent("RegDeleteValueA failed for the default value of %s: error %ld", (LPCSTR)logged, result);
        run.outcome.incomplete = 1;
    }
}

// A key that is there, openable or not, is a trace of the product.
void NoteProductKey(CRunContext& run, const std::wstring& platform, const std::wstring& own)
{
    if (!IsMissingKey(ProbeKey(HKEY_LOCAL_MACHINE, platform, own)))
        run.outcome.productFound = 1;
}

} // namespace

const wchar_t kUninstallParent[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

std::wstring UninstallEntryName(const std::wstring& name, const std::wstring& version)
{
    return name + L" " + version;
}

std::wstring UninstallEntryKey(const std::wstring& name, const std::wstring& version)
{
    return std::wstring(kUninstallParent) + L"\\" + UninstallEntryName(name, version);
}

int RemoveRegistration(CRunContext& run)
{
    CString status;
    LoadStringQuietly(IDS_UPDATING_REGISTRY, status);
    run.Progress().SetProgressText(status, "");

    for (const DocTypeEntry* row = g_docTypes; row->progId; ++row) {
        RemoveKeyTree(run, HKEY_CLASSES_ROOT, kClsidParent, WideFromAnsi(row->clsid), 0);
        RemoveKeyTree(run, HKEY_CLASSES_ROOT, L"", WideFromAnsi(row->progId), 0);
        // An extension another program has taken over since stays its own.
        RemoveExtension(run, *row);
    }

    // The version key, then the product and company keys once nothing is left in them.
    std::wstring settings = run.settings.company + L"\\" + run.settings.name + L"\\" + run.settings.version;
    NoteProductKey(run, kSettingsParent, settings);
    RemoveKeyTree(run, HKEY_LOCAL_MACHINE, kSettingsParent, settings, 2);
    RemoveKeyTree(run, HKEY_LOCAL_MACHINE, kAppPathsParent, kAppPathsName, 0);
    return 1;
}

int RemoveUninstallEntry(CRunContext& run)
{
    CString status;
    LoadStringQuietly(IDS_REMOVING_UNINSTALL, status);
    run.Progress().SetProgressText(status, "");

    std::wstring entry = UninstallEntryName(run.settings.name, run.settings.version);
    NoteProductKey(run, kUninstallParent, entry);
    RemoveKeyTree(run, HKEY_LOCAL_MACHINE, kUninstallParent, entry, 0);
    return 1;
}
