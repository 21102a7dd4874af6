#include "SharedFiles.h"
#include "DeleteFileDlg.h"
#include "../registry/KeyTree.h"
#include "../framework/RegKey.h"
#include "../registry/RegistrationSteps.h"
#include "../app/RunContext.h"
#include "../util/FormatText.h"
#include "../util/Log.h"
#include "../util/PathOps.h"
#include "../util/WidePath.h"
#include "../../res/resource.h"

#include <string.h>

const char* const g_sharedDlls[] = { "MFCANS32.DLL", "MFCUIA32.DLL", nullptr };

const char kSharedDllsKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";

namespace {

// Delete File? at the last reference. An unattended run asks nothing and
// keeps the file: leaving a shared file is always harmless. A preview asks
// nothing either, and goes on as Do Not Delete would.
BOOL ConfirmDelete(int quiet, bool preview, LPCSTR fullPath)
{
    if (preview) {
        LogEvent("would ask Delete File? for %s", fullPath);
        return FALSE;
    }
    if (quiet) {
        LogEvent("shared file %s: last reference, unattended: Do Not Delete", fullPath);
        return FALSE;
    }
    CDeleteFileDlg dialog(fullPath);
    INT_PTR answer = dialog.DoModal();
    LogEvent("shared file %s: asked Delete File?, answer %s", fullPath,
             answer == IDOK ? "Delete" : answer == -1 ? "none (dialog failed)" : "Do Not Delete");
    return answer == IDOK;
}

// The file goes first and its count only once it is gone, so a file that
// stays keeps a count that says it is in use.
// False when the count stays for want of its deletion.
bool DeleteSharedFile(CDoor& door, HKEY key, LPCSTR fullPath)
{
    DWORD error = door.DeleteSharedFile(fullPath);
    const bool scheduled = error == ERROR_SUCCESS_REBOOT_REQUIRED;
    if (error && !scheduled) {
        LogEvent("shared file %s: not deleted: error %lu", fullPath, error);
        FormattedMessageBox(MB_ICONEXCLAMATION, (UINT)-1, MAKEINTRESOURCEA(IDS_FILE_IN_USE), fullPath);
        return true;
    }
    LogEvent("shared file %s: %s", fullPath, scheduled ? "in use, left to the restart" : "deleted");
    LONG result = door.DeleteValue(key, CString("HKEY_LOCAL_MACHINE\\") + kSharedDllsKey, fullPath);
    LogEvent("shared file %s: RegDeleteValueA of its count returned %ld", fullPath, result);
    return result == ERROR_SUCCESS || result == ERROR_FILE_NOT_FOUND;
}

// One count value, read as it is stored; type and size say whether it is one.
LONG ReadCount(HKEY key, LPCSTR name, DWORD& type, DWORD& count, DWORD& size)
{
    type = REG_NONE;
    count = 0;
    size = sizeof count;
    return RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&count), &size);
}

// The references are the product's to give back only while its uninstall
// entry is there: the entry goes right after this step, so a second run, or
// one after a removal that got this far, leaves every count alone.
bool HoldsReferences(CRunContext& run)
{
    std::wstring entry = UninstallEntryKey(run.settings.name, run.settings.version);
    LONG result =
        ProbeKey(HKEY_LOCAL_MACHINE, kUninstallParent, UninstallEntryName(run.settings.name, run.settings.version));
    if (!IsMissingKey(result))
        run.outcome.productFound = 1;
    if (result == ERROR_SUCCESS)
        return true;
    LogEvent("shared files: references kept: the uninstall entry HKEY_LOCAL_MACHINE\\%s %s "
             "(RegOpenKeyExW error %ld)", (LPCSTR)LogName(entry),
             IsMissingKey(result) ? "is gone, so they were given back already or never taken"
                                  : "does not open, so this run cannot remove it",
             result);
    return false;
}

// The record that the product's reference on a shared file was given back:
// a value in the uninstall entry, written before the count is lowered, so
// that no later run lowers it again; it goes with the entry, whose key
// cannot go while anything is left below it. A run ended between the two
// keeps one reference too many, never one too few.
const char kReleasedPrefix[] = "ReleasedSharedDLL ";

CString ReleasedMarker(LPCSTR fullPath)
{
    LPCSTR slash = strrchr(fullPath, '\\');
    return CString(kReleasedPrefix) + (slash ? slash + 1 : fullPath);
}

// Whether an earlier run recorded this reference as given back; false, with
// entry open for the record, when it is still the product's to give back.
bool IsReleased(const CRunContext& run, CRegKey& entry, LPCSTR marker)
{
    LONG result = OpenKeyItself(HKEY_LOCAL_MACHINE, kUninstallParent,
                                UninstallEntryName(run.settings.name, run.settings.version), entry);
    if (result != ERROR_SUCCESS) {
        LogEvent("shared files: reference kept on %s: the uninstall entry does not open (RegOpenKeyExW error %ld)",
                 marker, result);
        return true;
    }
    result = RegQueryValueExA(entry, marker, nullptr, nullptr, nullptr, nullptr);
    if (result == ERROR_SUCCESS) {
        LogEvent("shared files: %s recorded in the uninstall entry: an earlier run gave the reference back",
                 marker);
        return true;
    }
    return false;
}

// Lowers a count above 1 by the product's one reference, the record first;
// the count as left.
DWORD GiveBackOne(CRunContext& run, HKEY key, HKEY entry, LPCSTR name, LPCSTR marker, DWORD type, DWORD count)
{
    CString entryLogged = "HKEY_LOCAL_MACHINE\\" + LogName(UninstallEntryKey(run.settings.name, run.settings.version));
    LONG result = run.Door().SetRecord(entry, entryLogged, marker);
    // A count that is not given back is a failure of the run, never "not installed".
    if (result != ERROR_SUCCESS) {
        LogEvent("shared file %s: reference kept: its record %s could not be written (RegSetValueExA %ld)", name,
                 marker, result);
        run.outcome.incomplete = 1;
        return count;
    }
    DWORD before = count--;
    result = run.Door().SetCount(key, CString("HKEY_LOCAL_MACHINE\\") + kSharedDllsKey, name, type, before, count);
    LogEvent("shared file %s: count %lu -> %lu (RegSetValueExA %ld)", name, before, count, result);
    if (result != ERROR_SUCCESS)
        run.outcome.incomplete = 1;
    return count;
}

} // namespace

int ReleaseSharedFiles(CRunContext& run)
{
    CString status;
    LoadStringQuietly(IDS_UPDATING_SHARED, status);
    run.Progress().SetProgressText(status, "");

    if (!HoldsReferences(run))
        return 1;

    char systemDir[MAX_PATH];
    UINT length = GetSystemDirectoryA(systemDir, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        // A path built on an empty or cut directory would name files in
        // the current directory or elsewhere: leave the shared files alone.
        LogEvent("shared files skipped: GetSystemDirectoryA returned %u", length);
        return 1;
    }
    // On 64-bit Windows the files of a 32-bit program's system directory
    // live in SysWOW64, and an installer may have counted them by that name.
    char realDir[MAX_PATH];
    length = GetSystemWow64DirectoryA(realDir, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        realDir[0] = '\0';

    for (const char* const* name = g_sharedDlls; *name; ++name) {
        run.Progress().KeepResponsive();
        CString fullPath, realPath;
        JoinPath(fullPath, systemDir, *name);
        if (realDir[0])
            JoinPath(realPath, realDir, *name);
        run.Progress().SetProgressItem(*name);
        ReleaseSharedFile(run, fullPath, realDir[0] ? (LPCSTR)realPath : nullptr);
    }
    return 1;
}

DWORD ReleaseSharedFile(CRunContext& run, LPCSTR fullPath, LPCSTR realPath)
{
    DWORD count = 0;
    try {
        CRegKey key;
        LONG result = key.Open(HKEY_LOCAL_MACHINE, kSharedDllsKey);
        if (result != ERROR_SUCCESS) {
            LogEvent("shared file %s: RegOpenKeyExA of the SharedDLLs key returned %ld", fullPath, result);
            return 0;
        }
        // The value found names the file from here on: it is the one lowered or deleted.
        LPCSTR name = fullPath;
        DWORD type = REG_NONE;
        DWORD size = sizeof count;
        result = ReadCount(key, name, type, count, size);
        if (result == ERROR_FILE_NOT_FOUND && realPath) {
            name = realPath;
            result = ReadCount(key, name, type, count, size);
        }
        if (result != ERROR_SUCCESS || (type != REG_BINARY && type != REG_DWORD) || size != sizeof count) {
            // No valid count: the value, whatever it holds, is not ours to change.
            LogEvent("shared file %s: no count (RegQueryValueExA %ld, type %lu, size %lu)", name,
                     result, type, size);
            return 0;
        }

        // Looked at before anything changes: a reference is given back once.
        CString marker = ReleasedMarker(fullPath);
        CRegKey entry;
        if (IsReleased(run, entry, marker))
            return count;

        if (count > 1)
            return GiveBackOne(run, key, entry, name, marker, type, count);

        // The last reference is given back by deleting the file and its
        // count: a later run finds nothing to give back, or repeats what
        // was left undone, which is harmless. It needs no record.
        LogEvent("shared file %s: count %lu, last reference", name, count);
        if (ConfirmDelete(run.settings.quiet, run.Door().IsPreview(), name))
            if (!DeleteSharedFile(run.Door(), key, name))
                run.outcome.incomplete = 1;
    } catch (const CException& e) {
        LogEvent("shared file %s: %s", fullPath, (LPCSTR)e.What());
    }
    return count;
}
