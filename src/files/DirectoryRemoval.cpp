// The installation directory tree, in two passes: the first deletes every file
// but the two companion files and keeps the directories; the final one removes
// everything, each directory right after its contents.
#include "../app/UninstallApp.h"
#include "FileFinder.h"
#include "FullPath.h"
#include "../util/FormatText.h"
#include "../util/Log.h"
#include "../util/PathOps.h"
#include "../../res/resource.h"

#include <mbstring.h>

namespace {

// The files beside the uninstaller that the steps between the passes still need.
const LPCSTR KeepFileNames[] = {"RVREG.INI", "RVRUN.EXE"};

// Directories and hidden entries; system entries are never touched.
const int kWalkOptions = CFileFinder::kDirectories | CFileFinder::kHidden;

bool IsDotEntry(LPCSTR name)
{
    return lstrcmpA(name, ".") == 0 || lstrcmpA(name, "..") == 0;
}

// A volume root, with or without its backslash, or no volume at all.
bool IsVolumeRoot(const CString& dir, CString& root)
{
    return !GetVolumeRoot(dir, root) || dir == root || dir == root + "\\";
}

// One pass over one tree, walked by full paths so that the moves of the
// current directory change nothing.
class CTreeRemoval
{
public:
    CTreeRemoval(CUninstallApp& app, int firstPass, const CString& volumeRoot)
        : m_app(app), m_bFirstPass(firstPass), m_strVolumeRoot(volumeRoot)
    {
        AppendBackslash(m_strVolumeRoot);
    }

    void Keep(const CString& fullPath) { m_keep.Add(fullPath); }

    // 1 when the directory was emptied (and, in the final pass, removed).
    int Walk(const CString& dir)
    {
        CString pattern;
        JoinPath(pattern, dir, "*.*");
        CFileFinder finder;
        for (int found = finder.FindFirst(pattern, kWalkOptions); found; found = finder.FindNext()) {
            m_app.KeepResponsive();
            CString full;
            JoinPath(full, dir, finder.GetFileName());
            const int attributes = finder.GetAttributes();
            if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
                if (IsDotEntry(finder.GetFileName()))
                    continue;
                if (!WalkSubdirectory(full, finder.IsReparsePoint()))
                    return 0;
            } else if (!IsKept(full) && !DeleteOneFile(full, attributes)) {
                return 0;
            }
        }
        finder.Close();
        LeaveTree();
        if (m_bFirstPass)
            return 1;
        CString last(dir);
        return RemoveEmptyDirectory(RemoveTrailingBackslash(last, 1));
    }

private:
    // Out of the tree, so that no directory of it is the current one. Asking
    // costs no system call; moving there does, so move only when not there.
    void LeaveTree()
    {
        char current[MAX_PATH + 1];
        DWORD length = GetCurrentDirectoryA(sizeof current, current);
        if (length == 0 || length >= sizeof current || lstrcmpiA(current, m_strVolumeRoot) != 0)
            SetCurrentDirectoryA(m_strVolumeRoot);
    }

    // A link is never followed: what it points at is not ours. Only the link goes.
    int WalkSubdirectory(const CString& full, BOOL isLink)
    {
        if (isLink)
            return m_bFirstPass ? 1 : RemoveEmptyDirectory(full);
        m_app.SetProgressItem(full);
        return Walk(full);
    }

    bool IsKept(const CString& full) const
    {
        for (int i = 0; i < m_keep.GetSize(); ++i) {
            if (_mbsicmp(reinterpret_cast<const unsigned char*>(static_cast<LPCSTR>(full)),
                         reinterpret_cast<const unsigned char*>(static_cast<LPCSTR>(m_keep[i]))) == 0)
                return true;
        }
        return false;
    }

    // attributes: as the listing gave them.
    int DeleteOneFile(const CString& full, int attributes)
    {
        if (attributes & FILE_ATTRIBUTE_READONLY) {
            try {
                CFileStatus status;
                status.m_attribute = static_cast<BYTE>(attributes & ~FILE_ATTRIBUTE_READONLY);
                CFile::SetStatus(full, status);
            } catch (const CException&) {
                // The deletion below says whether it mattered.
            }
        }
        try {
            CFile::Remove(full);
        } catch (const CFileException& e) {
            LogEvent("Could not delete %s: %s", static_cast<LPCSTR>(full),
                     static_cast<LPCSTR>(e.What()));
            FormattedMessageBox(MB_OK | MB_ICONEXCLAMATION, (UINT)-1,
                                MAKEINTRESOURCEA(IDS_FILE_IN_USE), static_cast<LPCSTR>(full));
            return 0;
        }
        LogEvent("Deleted file %s", static_cast<LPCSTR>(full));
        return 1;
    }

    int RemoveEmptyDirectory(const CString& dir)
    {
        if (RemoveDirectoryA(dir)) {
            LogEvent("Removed directory %s", static_cast<LPCSTR>(dir));
            return 1;
        }
        const DWORD error = GetLastError();
        LogEvent("RemoveDirectoryA failed for %s: error %lu", static_cast<LPCSTR>(dir), error);
        FormattedMessageBox(MB_OK | MB_ICONEXCLAMATION, (UINT)-1,
                            MAKEINTRESOURCEA(IDS_DIRECTORY_FAILED), static_cast<LPCSTR>(dir),
                            static_cast<int>(error));
        return 0;
    }

    CUninstallApp& m_app;
    const int m_bFirstPass;
    CString m_strVolumeRoot;        // with its backslash
    CStringArray m_keep;
};

} // namespace

int CUninstallApp::RemoveDirectories(int firstPass)
{
    if (m_bNoDirectories)
        return 1;
    CString status;
    LoadStringQuietly(IDS_REMOVING_DIRS, status);
    SetProgressText(status, "");
    // The walk moves the current directory, after which a relative
    // installation directory would name another tree: once the first pass is
    // through, the steps after it get the full form it resolved to.
    CString full(m_strInstallDir);
    GetFullPath(full, EndsWithBackslash(m_strInstallDir));
    int result = DeleteDirectory(m_strInstallDir, firstPass);
    if (firstPass && result)
        m_strInstallDir = full;
    return result;
}

int CUninstallApp::DeleteDirectory(LPCSTR dir, int firstPass)
{
    SetProgressItem(dir);

    // A relative path, or one whose ".." climb, is refused when it names a
    // volume root, and walked in its full form: the walk moves the current
    // directory, which would change what a relative path names.
    const CString asPassed(dir);
    CString full(asPassed);
    GetFullPath(full, 0);
    CString root, fullRoot;
    if (asPassed.IsEmpty() || IsVolumeRoot(asPassed, root) || IsVolumeRoot(full, fullRoot)) {
        // The text, never a null pointer: that would read as string number 0.
        LPCSTR text = asPassed;
        LogEvent("Refused to remove the directory \"%s\"", text);
        FormattedMessageBox(MB_OK | MB_ICONHAND, (UINT)-1, MAKEINTRESOURCEA(IDS_BAD_DIRECTORY), text);
        return 0;
    }

    CTreeRemoval removal(*this, firstPass, fullRoot);
    if (firstPass) {
        try {
            CString installDir(m_strInstallDir);
            GetFullPath(installDir, 0);
            for (LPCSTR name : KeepFileNames) {
                CString kept;
                removal.Keep(JoinPath(kept, installDir, name));
            }
        } catch (const CException&) {
            // The list keeps what it holds.
        }
    }
    return removal.Walk(full);
}
