// /BACKUP: the folder is judged before anything is read or removed, as a
// log's is; the backup door writes it.
#include "UninstallApp.h"
#include "ExitCodes.h"
#include "../door/BackupDoor.h"
#include "../util/FormatText.h"
#include "../util/Log.h"
#include "../util/SystemLibrary.h"
#include "../util/WidePath.h"
#include "../framework/FileHandle.h"
#include "../../res/resource.h"

#include <shlobj.h>

#include <vector>

namespace {

// <common application data>\LVUNINST\Backup-YYYYMMDD-HHMMSS-<pid>; empty when the platform names no such folder.
std::wstring DefaultFolder()
{
    // shell32 is loaded only by the runs that ask it for a folder.
    typedef HRESULT(WINAPI * GetFolderPathFn)(HWND, int, HANDLE, DWORD, LPWSTR);
    const auto getFolderPath = SystemProc<GetFolderPathFn>(L"shell32.dll", "SHGetFolderPathW");
    // SHGetFolderPathW is given no length and expects room for MAX_PATH characters.
    wchar_t common[MAX_PATH];
    if (!getFolderPath || FAILED(getFolderPath(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, common)))
        return std::wstring();
    SYSTEMTIME now;
    GetLocalTime(&now);
    // The longest result is 43 characters: 17 up to "Backup-", 16 for date, time and their
    // hyphens, and 10 for the largest process id. With the terminator it fits in 64.
    wchar_t name[64];
    wsprintfW(name, L"\\LVUNINST\\Backup-%04u%02u%02u-%02u%02u%02u-%lu", now.wYear, now.wMonth, now.wDay, now.wHour,
              now.wMinute, now.wSecond, GetCurrentProcessId());
    return WithoutTrailingBackslash(common) + name;
}

// By its name, and where the nearest folder above it that exists really lies.
bool LiesInTree(const CInstallTree& tree, const std::wstring& full)
{
    if (tree.Contains(full))
        return true;
    // Climbs until a folder can be resolved, collecting the names passed on the way in below. If
    // D:\Link leads to C:\App and D:\Link\New does not exist, D:\Link\New\B is tested as
    // C:\App\New\B, which the test by name alone would miss.
    std::wstring at = full, below;
    for (;;) {
        std::wstring reached;
        if (GetReachedPath(at, reached))
            return tree.Contains(reached + below);
        const std::wstring parent = ParentPath(at);
        if (parent.empty())
            return false;
        below = at.substr(at.rfind(L'\\')) + below;
        at = WithoutTrailingBackslash(parent);
    }
}

// Whether the folder holds anything; false when it cannot be listed (error set).
bool HoldsAnything(const std::wstring& folder, DWORD& error)
{
    WIN32_FIND_DATAW found;
    CFindHandle find(FindFirstFileExW((ExtendedPath(folder) + L"\\*").c_str(), FindExInfoBasic, &found,
                                      FindExSearchNameMatch, nullptr, 0));
    // The last error is read at once, before another call can replace it. It lets the caller tell
    // an empty folder from one that could not be listed, since both return false.
    error = find.IsOpen() ? ERROR_SUCCESS : GetLastError();
    if (!find.IsOpen())
        return false;
    do {
        if (lstrcmpW(found.cFileName, L".") && lstrcmpW(found.cFileName, L".."))
            return true;
    } while (FindNextFileW(find.Get(), &found));
    return false;
}

// The bytes of every file below folder (links not followed).
ULONGLONG TreeBytes(const std::wstring& folder)
{
    // A folder that cannot be listed adds 0 and does not stop the sum. Sizes are joined from two
    // halves: high 1 and low 5 give 4294967301 bytes. A linked directory is skipped, as it could
    // lead out of the tree or back into it.
    ULONGLONG total = 0;
    WIN32_FIND_DATAW found;
    CFindHandle find(FindFirstFileExW((ExtendedPath(folder) + L"\\*").c_str(), FindExInfoBasic, &found,
                                      FindExSearchNameMatch, nullptr, 0));
    if (!find.IsOpen())
        return 0;
    do {
        if (!lstrcmpW(found.cFileName, L".") || !lstrcmpW(found.cFileName, L".."))
            continue;
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            total += (static_cast<ULONGLONG>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
        else if (!(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
            total += TreeBytes(folder + L"\\" + found.cFileName);
    } while (FindNextFileW(find.Get(), &found));
    return total;
}

// The path of the running program, or empty on failure. A cut path makes GetModuleFileNameW return
// the full buffer size, so only a smaller length proves that it fits; otherwise the buffer
// doubles, from 260 to 520 and so on.
std::wstring OwnImage()
{
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0)
            return std::wstring();
        if (length < buffer.size())
            return std::wstring(buffer.data(), length);
        buffer.resize(buffer.size() * 2);
    }
}

} // namespace

// FALSE means that the folder was refused and the user told. TRUE leaves m_pBackup set only when a
// backup will really be written, not without the switch or in a preview. The tree and the preview
// setting must be known before this call.
BOOL CUninstallApp::ReadBackupSwitch()
{
    std::wstring value;
    const SwitchValue named = FindSwitchW("/BACKUP", &value);
    if (named == SwitchValue::Absent)
        return TRUE;
    if (named == SwitchValue::TooLong) {
        FormattedMessageBox(MB_OK | MB_ICONHAND, (UINT)-1, MAKEINTRESOURCEA(IDS_BACKUP_UNUSABLE),
                            "(longer than 263 characters)", (int)ERROR_FILENAME_EXCED_RANGE);
        return FALSE;
    }
    const std::wstring path = value.empty() ? DefaultFolder() : value;
    std::wstring full;
    if (path.empty() || !GetFullPathW(path, full)) {
        // An empty path never reaches GetFullPathW, so the last error would be unrelated and a
        // fixed code is reported instead.
        const int error = path.empty() ? (int)ERROR_PATH_NOT_FOUND : (int)GetLastError();
        FormattedMessageBox(MB_OK | MB_ICONHAND, (UINT)-1, MAKEINTRESOURCEA(IDS_BACKUP_UNUSABLE),
                            (LPCSTR)DisplayText(path), error);
        return FALSE;
    }
    // Brought to one spelling first, because the tree test, the messages and the later steps all
    // work from this text.
    full = WithoutTrailingBackslash(CanonicalPath(full));
    const CString display = DisplayText(full);
    LogEvent("Backup folder: %s", (LPCSTR)LogName(full));
    if (LiesInTree(m_run.tree, full)) {
        FormattedMessageBox(MB_OK | MB_ICONHAND, (UINT)-1, MAKEINTRESOURCEA(IDS_BACKUP_IN_TREE), (LPCSTR)display);
        return FALSE;
    }
    const DWORD attributes = GetFileAttributesW(ExtendedPath(full).c_str());
    // A path whose attributes cannot be read, such as a folder not made yet, skips these checks
    // and is left to Begin.
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        DWORD error = ERROR_SUCCESS;
        if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            FormattedMessageBox(MB_OK | MB_ICONHAND, (UINT)-1, MAKEINTRESOURCEA(IDS_BACKUP_UNUSABLE), (LPCSTR)display,
                                (int)ERROR_ALREADY_EXISTS);
            return FALSE;
        }
        // A folder that cannot be listed is refused like a filled one, since nothing shows that it
        // is empty.
        if (HoldsAnything(full, error) || error != ERROR_SUCCESS) {
            FormattedMessageBox(MB_OK | MB_ICONHAND, (UINT)-1, MAKEINTRESOURCEA(IDS_BACKUP_NOT_EMPTY),
                                (LPCSTR)display);
            return FALSE;
        }
    }
    m_wstrBackupDir = full;
    if (m_run.settings.preview) {
        LogEvent("would write the backup to %s", (LPCSTR)LogName(full));
        return TRUE;
    }
    // The door installed by UseDoor is owned through the unique_ptr; m_pBackup is a plain second
    // pointer to it for the calls only a backup door has. It must not be deleted, nor used once
    // that door is replaced.
    m_pBackup = new CBackupDoor(m_run.settings.rebootOk != 0, m_run.tree.Path());
    UseDoor(std::unique_ptr<CDoor>(m_pBackup));
    return TRUE;
}

// Returns 1 to go on, also when no backup was asked for, and 0 when the removal must not start.
// ReadBackupSwitch has to run first, as it sets both the folder and the door.
int CUninstallApp::StartBackup()
{
    if (!m_pBackup)
        return 1;
    if (!m_pBackup->Begin(m_wstrBackupDir, m_run.settings.name, m_run.settings.version, m_run.settings.company, OwnImage(),
                          m_iniFile.m_path)) {
        const CBackupFailure* failure = m_pBackup->Failure();
        FormattedMessageBox(MB_OK | MB_ICONHAND, (UINT)-1, MAKEINTRESOURCEA(IDS_BACKUP_UNUSABLE),
                            (LPCSTR)DisplayText(m_wstrBackupDir), failure ? (int)failure->m_error : 0);
        return 0;
    }
    // The space is measured only when a tree that existed is to be removed and the backup lies on
    // another volume.
    if (m_pBackup->SameVolume() || !m_run.tree.Existed() || m_run.settings.noDirectories)
        return 1;
    // Copied to another volume: all of it must fit before anything goes.
    const ULONGLONG needed = TreeBytes(m_run.tree.Path());
    ULARGE_INTEGER free = {};
    // The figure is what this user may still write, so a disk quota counts. If it cannot be read,
    // the run goes on without the comparison.
    if (!GetDiskFreeSpaceExW(ExtendedPath(m_wstrBackupDir + L"\\").c_str(), &free, nullptr, nullptr)) {
        LogEvent("GetDiskFreeSpaceExW failed for %s: error %lu", (LPCSTR)LogName(m_wstrBackupDir), GetLastError());
        return 1;
    }
    // The largest 64-bit number has 20 digits, so 24 characters hold it with its terminator.
    char neededText[24], freeText[24];
    wsprintfA(neededText, "%I64u", needed);
    wsprintfA(freeText, "%I64u", free.QuadPart);
    LogEvent("Backup: %s bytes to copy, %s bytes free", neededText, freeText);
    if (needed <= free.QuadPart)
        return 1;
    FormattedMessageBox(MB_OK | MB_ICONHAND, (UINT)-1, MAKEINTRESOURCEA(IDS_BACKUP_NO_SPACE),
                        (LPCSTR)DisplayText(m_wstrBackupDir), neededText, freeText);
    // Begin has already succeeded here, so the backup is closed with the failure code before the
    // run is given up.
    m_pBackup->End(kExitFailed);
    return 0;
}

// Rewrites the final message in place: a backup failure first, then the caller's text, then where
// the backup lies. Without a backup the text stays as it was. m_nExitCode must already hold the
// run's result, because End is given it.
void CUninstallApp::EndBackup(CString& text)
{
    if (!m_pBackup)
        return;
    if (!m_pBackup->End(m_nExitCode)) {
        LogEvent("Backup %s: its closing lines could not be written", (LPCSTR)LogName(m_wstrBackupDir));
        // Replaces even a successful result: a run that would have ended with 0 now ends with
        // 1603.
        m_nExitCode = kExitFailed;
    }
    CString message;
    if (const CBackupFailure* failure = m_pBackup->Failure()) {
        FormatText(message, MAKEINTRESOURCEA(IDS_BACKUP_FAILED), failure->m_call,
                   (LPCSTR)DisplayText(failure->m_path), (int)failure->m_error);
        message += "\n\n";
    }
    message += text + "\n\n";
    // FormatText adds to what message already holds, which is why the parts are built in the order
    // they are read.
    FormatText(message, MAKEINTRESOURCEA(IDS_BACKUP_SAVED), (LPCSTR)DisplayText(m_wstrBackupDir));
    text = message;
    LogEvent("Backup kept in %s", (LPCSTR)LogName(m_wstrBackupDir));
}
