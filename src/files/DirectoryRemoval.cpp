// The installation directory tree, in two passes: the first deletes every file
// but the two companion files and keeps the directories; the final one removes
// everything, each directory right after its contents.
#include "../app/UninstallApp.h"
#include "EntryRemoval.h"
#include "FileFinder.h"
#include "TreeGuard.h"
#include "../framework/FileHandle.h"
#include "../util/FormatText.h"
#include "../util/Log.h"
#include "../util/WidePath.h"
#include "../../res/resource.h"

#include <vector>

namespace {

// The files beside the uninstaller that the steps between the passes still need.
const LPCWSTR KeepFileNames[] = {L"RVREG.INI", L"RVRUN.EXE"};

// Directories and hidden entries; system entries are never touched.
const int kWalkOptions = CFileFinder::kDirectories | CFileFinder::kHidden;

bool IsDotEntry(LPCWSTR name)
{
    return lstrcmpW(name, L".") == 0 || lstrcmpW(name, L"..") == 0;
}

bool IsKeepName(LPCWSTR name)
{
    for (LPCWSTR keep : KeepFileNames)
        if (EqualNoCase(name, keep))
            return true;
    return false;
}

// Not a directory that exists; a listing of it has nothing to give.
bool IsMissing(DWORD error)
{
    return error == ERROR_PATH_NOT_FOUND || error == ERROR_FILE_NOT_FOUND;
}

// A directory that turned out not to be what its name says.
const DWORD kNotTheEntry = ERROR_CANT_RESOLVE_FILENAME;

// One pass over the tree. Every entry is named by its path relative to the
// tree: opened through the tree's extended form, and checked against the
// tree's own path as its handle showed it.
class CTreeRemoval
{
public:
    CTreeRemoval(CUninstallApp& app, const CInstallTree& tree, int firstPass)
        : m_app(app), m_tree(tree), m_bFirstPass(firstPass), m_call(ExtendedPath(tree.Path()))
    {
    }

    int Run()
    {
        CFileHandle root(CreateFileW(m_call.c_str(), FILE_READ_ATTRIBUTES,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                     nullptr));
        if (!root.IsOpen()) {
            const DWORD error = GetLastError();
            LogEvent("CreateFileW failed for the installation directory %s: error %lu",
                     static_cast<LPCSTR>(m_tree.Display()), error);
            // Nothing to empty; the final pass reports the directory that is not there.
            if (IsMissing(error) && m_bFirstPass)
                return 1;
            return DirectoryFailed(L"", error);
        }
        if (!GetFinalPath(root.Get(), m_expected)) {
            const DWORD error = GetLastError();
            LogEvent("GetFinalPathNameByHandleW failed for %s: error %lu", static_cast<LPCSTR>(m_tree.Display()),
                     error);
            return DirectoryFailed(L"", error);
        }
        root.Close();
        return Walk();
    }

private:
    std::wstring Call() const { return m_call + m_rel; }
    std::wstring Expected() const { return m_expected + m_rel; }
    CString Display() const { return DisplayText(m_tree.Path() + m_rel); }

    // m_rel names the directory ("" for the tree itself). 1 when it was
    // emptied (and, in the final pass, removed).
    int Walk()
    {
        const size_t depth = m_rel.size();
        CFileFinder finder;
        for (int found = finder.FindFirst((Call() + L"\\*").c_str(), kWalkOptions); found;
             found = finder.FindNext()) {
            LPCWSTR name = finder.GetFileName();
            if (IsDotEntry(name))
                continue;
            m_rel += L'\\';
            m_rel += name;
            const int attributes = finder.GetAttributes();
            int ok = 1;
            if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
                if (!(m_bFirstPass && depth == 0 && IsKeepName(name)))
                    ok = DeleteOneFile(attributes & FILE_ATTRIBUTE_READONLY);
            } else if (finder.IsReparsePoint()) {
                // Never followed: what a link points at is not ours. Only the link goes.
                ok = m_bFirstPass ? 1 : RemoveThisDirectory();
            } else {
                m_app.SetProgressItem(Display());
                ok = Walk();
            }
            m_rel.resize(depth);
            if (!ok)
                return 0;
        }
        const DWORD listingError = finder.GetError();
        finder.Close();
        if (listingError != ERROR_SUCCESS && !IsMissing(listingError)) {
            LogEvent("FindFirstFileExW/FindNextFileW failed for %s: error %lu", static_cast<LPCSTR>(Display()),
                     listingError);
            return DirectoryFailed(m_rel, listingError);
        }
        LeaveTree();
        return m_bFirstPass ? 1 : RemoveThisDirectory();
    }

    // Out of the tree, so that no directory of it is the current one. Asking
    // costs no system call; moving there does, so move only when not there.
    void LeaveTree()
    {
        if (m_volumeRoot.empty()) {
            std::vector<wchar_t> volume(m_tree.Path().size() + 2);
            if (!GetVolumePathNameW(m_tree.Path().c_str(), volume.data(), static_cast<DWORD>(volume.size())))
                return;
            m_volumeRoot = volume.data();
        }
        wchar_t current[MAX_PATH + 1];
        DWORD length = GetCurrentDirectoryW(MAX_PATH + 1, current);
        if (length == 0 || length > MAX_PATH || !EqualNoCase(current, m_volumeRoot))
            SetCurrentDirectoryW(m_volumeRoot.c_str());
    }

    int DeleteOneFile(bool readOnly)
    {
        CEntryRemoval removal = RemoveEntry(Call(), Expected(), readOnly);
        switch (removal.outcome) {
        case RemovalOutcome::Removed:
            if (LogIsOpen())
                LogEvent("Deleted file %s", static_cast<LPCSTR>(Display()));
            return 1;
        case RemovalOutcome::Gone:
            return 1;
        case RemovalOutcome::Refused:
            LogRefused(removal);
            return 1;
        case RemovalOutcome::Failed:
            break;
        }
        CString file = Display();
        LogEvent("%s failed for %s: error %lu", removal.call, static_cast<LPCSTR>(file), removal.error);
        FormattedMessageBox(MB_OK | MB_ICONEXCLAMATION, (UINT)-1, MAKEINTRESOURCEA(IDS_FILE_IN_USE),
                            static_cast<LPCSTR>(file));
        return 0;
    }

    // The directory m_rel names, once empty (a link: the link alone).
    int RemoveThisDirectory()
    {
        CEntryRemoval removal = RemoveEntry(Call(), Expected(), false);
        switch (removal.outcome) {
        case RemovalOutcome::Removed:
            LogEvent("Removed directory %s", static_cast<LPCSTR>(Display()));
            return 1;
        case RemovalOutcome::Gone:
            if (!m_rel.empty())
                return 1;
            // The installation directory itself was not there to remove.
            return DirectoryFailed(m_rel, removal.error);
        case RemovalOutcome::Refused:
            LogRefused(removal);
            // A link stays, and the directory that holds it with it.
            return m_rel.empty() ? DirectoryFailed(m_rel, kNotTheEntry) : 1;
        case RemovalOutcome::Failed:
            break;
        }
        LogEvent("%s failed for %s: error %lu", removal.call, static_cast<LPCSTR>(Display()), removal.error);
        return DirectoryFailed(m_rel, removal.error);
    }

    void LogRefused(const CEntryRemoval& removal)
    {
        LogEvent("Left %s: it opens as %s (a link or another name), not as itself",
                 static_cast<LPCSTR>(Display()), static_cast<LPCSTR>(DisplayText(removal.actual)));
    }

    int DirectoryFailed(const std::wstring& rel, DWORD error)
    {
        CString dir = DisplayText(m_tree.Path() + rel);
        FormattedMessageBox(MB_OK | MB_ICONEXCLAMATION, (UINT)-1, MAKEINTRESOURCEA(IDS_DIRECTORY_FAILED),
                            static_cast<LPCSTR>(dir), static_cast<int>(error));
        return 0;
    }

    CUninstallApp& m_app;
    const CInstallTree& m_tree;
    const int m_bFirstPass;
    const std::wstring m_call;      // the tree's extended form, for every call
    std::wstring m_expected;        // the tree's own path, as its handle shows it
    std::wstring m_rel;             // the current entry, relative to the tree
    std::wstring m_volumeRoot;      // where the process waits outside the tree
};

} // namespace

int CUninstallApp::RemoveDirectories(int firstPass)
{
    if (m_bNoDirectories)
        return 1;
    CString status;
    LoadStringQuietly(IDS_REMOVING_DIRS, status);
    SetProgressText(status, "");
    return DeleteDirectory(m_tree, firstPass);
}

int CUninstallApp::DeleteDirectory(const CInstallTree& tree, int firstPass)
{
    SetProgressItem(tree.IsResolved() ? tree.Display() : tree.AsPassed());

    CString reason;
    if (IsNeverATree(tree, reason)) {
        // The text as passed, never a null pointer: that would read as string number 0.
        LPCSTR text = tree.AsPassed();
        LogEvent("Refused to remove the directory \"%s\": %s", text, static_cast<LPCSTR>(reason));
        FormattedMessageBox(MB_OK | MB_ICONHAND, (UINT)-1, MAKEINTRESOURCEA(IDS_BAD_DIRECTORY), text);
        return 0;
    }
    return CTreeRemoval(*this, tree, firstPass).Run();
}
