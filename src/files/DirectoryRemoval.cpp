// The installation directory tree, in two passes: the first deletes every file
// but the two companion files and keeps the directories; the final one removes
// everything, each directory right after its contents.
#include "../app/UninstallApp.h"
#include "../door/EntryRemoval.h"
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
// tree and opened through the tree's extended form; what it opens as must be
// the entry of that name in its directory, as the directory's own handle
// showed the directory to lie.
class CTreeRemoval
{
public:
    CTreeRemoval(CUninstallApp& app, const CInstallTree& tree, int firstPass)
        : m_app(app), m_door(app.Door()), m_tree(tree), m_bFirstPass(firstPass), m_call(ExtendedPath(tree.Path()))
    {
    }

    int Run()
    {
        const std::wstring& path = m_tree.Path();
        const std::wstring name = path.substr(path.rfind(L'\\') + 1);
        CEntryRemoval parent = CheckEntry(ExtendedPath(ParentPath(path)), CHandlePlace(), L"");
        CEntryRemoval root = CheckEntry(m_call, parent.actual, name.c_str());
        if (root.outcome == RemovalOutcome::Gone) {
            LogEvent("The installation directory %s is not there", static_cast<LPCSTR>(m_tree.Display()));
            // Nothing to empty; the final pass reports the directory that is not there.
            return m_bFirstPass ? 1 : DirectoryFailed(root.error);
        }
        if (root.outcome == RemovalOutcome::Failed) {
            LogEvent("%s failed for %s: error %lu", root.call, static_cast<LPCSTR>(m_tree.Display()), root.error);
            return DirectoryFailed(root.error);
        }
        if (root.outcome == RemovalOutcome::Refused) {
            LogRefused(root);
            return DirectoryFailed(kNotTheEntry);
        }
        m_parent = parent.actual;
        return Walk(root.actual, name.c_str());
    }

private:
    std::wstring Call() const { return m_call + m_rel; }
    CString Display() const { return DisplayText(m_tree.Path() + m_rel); }

    // m_rel names the directory ("" for the tree itself), here is where it
    // lies. 1 when it was emptied (and, in the final pass, removed).
    int Walk(const CHandlePlace& here, LPCWSTR ownName)
    {
        const size_t depth = m_rel.size();
        CFileFinder finder;
        for (int found = finder.FindFirst((Call() + L"\\*").c_str(), kWalkOptions); found;
             found = finder.FindNext()) {
            m_app.KeepResponsive();
            LPCWSTR name = finder.GetFileName();
            if (IsDotEntry(name))
                continue;
            m_rel += L'\\';
            m_rel += name;
            // Removed already, as far as this run goes (a preview, or the restart's).
            if (m_door.IsGone(Call())) {
                m_rel.resize(depth);
                continue;
            }
            const int attributes = finder.GetAttributes();
            int ok = 1;
            if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
                if (!(m_bFirstPass && depth == 0 && IsKeepName(name)))
                    ok = DeleteOneFile(here, name, attributes & FILE_ATTRIBUTE_READONLY);
            } else if (finder.IsReparsePoint()) {
                // Never followed: what a link points at is not ours. Only the link goes.
                ok = m_bFirstPass ? 1 : RemoveDirectoryEntry(here, name);
            } else {
                ok = WalkSubdirectory(here, name);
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
            return DirectoryFailed(listingError);
        }
        LeaveTree();
        if (m_bFirstPass)
            return 1;
        return depth == 0 ? RemoveDirectoryEntry(m_parent, ownName) : 1;
    }

    // A directory the listing shows as no link lies where its name says: its
    // entries are checked against that place, and its own removal against
    // its handle.
    int WalkSubdirectory(const CHandlePlace& here, LPCWSTR name)
    {
        CHandlePlace subdirectory;
        subdirectory.path = here.path;
        if (subdirectory.path.empty() || subdirectory.path.back() != L'\\')
            subdirectory.path += L'\\';
        subdirectory.path += name;
        m_app.SetProgressItem(Display());
        // The first pass emptied it, as a rule: in the final pass it goes at
        // once, and is walked only when something is left in it.
        if (!m_bFirstPass && !m_door.IsPreview()) {
            CEntryRemoval removal = m_door.RemoveTreeDirectory(Call(), here, name, Display());
            if (removal.outcome == RemovalOutcome::Removed || removal.outcome == RemovalOutcome::Scheduled ||
                removal.outcome == RemovalOutcome::Gone)
                return 1;
            if (removal.outcome == RemovalOutcome::Refused) {
                LogRefused(removal);
                return 1;
            }
        }
        return Walk(subdirectory, name) && (m_bFirstPass || RemoveDirectoryEntry(here, name));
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

    int DeleteOneFile(const CHandlePlace& here, LPCWSTR name, bool readOnly)
    {
        CEntryRemoval removal = m_door.RemoveTreeFile(Call(), here, name, readOnly, Display());
        switch (removal.outcome) {
        case RemovalOutcome::Removed:
        case RemovalOutcome::Scheduled:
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
    int RemoveDirectoryEntry(const CHandlePlace& parent, LPCWSTR name)
    {
        CEntryRemoval removal = m_door.RemoveTreeDirectory(Call(), parent, name, Display());
        switch (removal.outcome) {
        case RemovalOutcome::Removed:
        case RemovalOutcome::Scheduled:
            return 1;
        case RemovalOutcome::Gone:
            // The installation directory itself must have been there to remove.
            return m_rel.empty() ? DirectoryFailed(removal.error) : 1;
        case RemovalOutcome::Refused:
            LogRefused(removal);
            // A link stays, and the directory that holds it with it.
            return m_rel.empty() ? DirectoryFailed(kNotTheEntry) : 1;
        case RemovalOutcome::Failed:
            break;
        }
        LogEvent("%s failed for %s: error %lu", removal.call, static_cast<LPCSTR>(Display()), removal.error);
        return DirectoryFailed(removal.error);
    }

    void LogRefused(const CEntryRemoval& removal)
    {
        LogEvent("Left %s: it opens as %s (a link or another name), not as itself", static_cast<LPCSTR>(Display()),
                 static_cast<LPCSTR>(DisplayText(ShownPath(removal.actual))));
    }

    // The message for the directory m_rel names.
    int DirectoryFailed(DWORD error)
    {
        FormattedMessageBox(MB_OK | MB_ICONEXCLAMATION, (UINT)-1, MAKEINTRESOURCEA(IDS_DIRECTORY_FAILED),
                            static_cast<LPCSTR>(Display()), static_cast<int>(error));
        return 0;
    }

    CUninstallApp& m_app;
    CDoor& m_door;
    const CInstallTree& m_tree;
    const int m_bFirstPass;
    const std::wstring m_call;      // the tree's extended form, for every call
    CHandlePlace m_parent;          // where the folder that holds the tree lies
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
