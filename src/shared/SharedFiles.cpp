#include "SharedFiles.h"
#include "DeleteFileDlg.h"
#include "../registry/RegKey.h"
#include "../app/UninstallApp.h"
#include "../util/FormatText.h"
#include "../util/Log.h"
#include "../util/PathOps.h"
#include "../../res/resource.h"

const char* const g_sharedDlls[] = { "MFCANS32.DLL", "MFCUIA32.DLL", nullptr };

const char kSharedDllsKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";

namespace {

// Delete File? at the last reference. An unattended run asks nothing and
// keeps the file: leaving a shared file is always harmless.
BOOL ConfirmDelete(int quiet, LPCSTR fullPath)
{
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
void DeleteSharedFile(HKEY key, LPCSTR fullPath)
{
    try {
        CFile::Remove(fullPath);
    } catch (const CFileException& e) {
        LogEvent("shared file %s: %s", fullPath, (LPCSTR)e.What());
        FormattedMessageBox(MB_ICONEXCLAMATION, (UINT)-1, MAKEINTRESOURCEA(IDS_FILE_IN_USE), fullPath);
        return;
    }
    LogEvent("shared file %s: deleted", fullPath);
    LONG result = RegDeleteValueA(key, fullPath);
    LogEvent("shared file %s: RegDeleteValueA of its count returned %ld", fullPath, result);
}

} // namespace

int CUninstallApp::ReleaseSharedFiles()
{
    CString status;
    LoadStringQuietly(IDS_UPDATING_SHARED, status);
    SetProgressText(status, "");

    char systemDir[MAX_PATH];
    UINT length = GetSystemDirectoryA(systemDir, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        // A path built on an empty or cut directory would name files in
        // the current directory or elsewhere: leave the shared files alone.
        LogEvent("shared files skipped: GetSystemDirectoryA returned %u", length);
        return 1;
    }

    for (const char* const* name = g_sharedDlls; *name; ++name) {
        CString fullPath;
        JoinPath(fullPath, systemDir, *name);
        SetProgressItem(*name);
        ReleaseSharedFile(fullPath);
    }
    return 1;
}

DWORD CUninstallApp::ReleaseSharedFile(LPCSTR fullPath)
{
    DWORD count = 0;
    try {
        CRegKey key;
        LONG result = key.Open(HKEY_LOCAL_MACHINE, kSharedDllsKey);
        if (result != ERROR_SUCCESS) {
            LogEvent("shared file %s: RegOpenKeyExA of the SharedDLLs key returned %ld", fullPath, result);
            return 0;
        }
        DWORD type = REG_NONE;
        DWORD size = sizeof count;
        result = RegQueryValueExA(key, fullPath, nullptr, &type, reinterpret_cast<BYTE*>(&count), &size);
        if (result != ERROR_SUCCESS || (type != REG_BINARY && type != REG_DWORD) || size != sizeof count) {
            // No valid count: the value, whatever it holds, is not ours to change.
            LogEvent("shared file %s: no count (RegQueryValueExA %ld, type %lu, size %lu)", fullPath,
                     result, type, size);
            return 0;
        }

        if (count > 1) {
            DWORD before = count--;
            result = RegSetValueExA(key, fullPath, 0, type, reinterpret_cast<const BYTE*>(&count),
                                    sizeof count);
            LogEvent("shared file %s: count %lu -> %lu (RegSetValueExA %ld)", fullPath, before, count,
                     result);
            return count;
        }

        LogEvent("shared file %s: count %lu, last reference", fullPath, count);
        if (ConfirmDelete(m_bQuiet, fullPath))
            DeleteSharedFile(key, fullPath);
    } catch (const CException& e) {
        LogEvent("shared file %s: %s", fullPath, (LPCSTR)e.What());
    }
    return count;
}
