// The installation directory tree, in two passes: the first deletes every file
// but the two companion files and keeps the directories; the final one removes
// everything, each directory right after its contents.
#include "../app/RunContext.h"
#include "DirectoryRemoval.h"
#include "../door/EntryRemoval.h"
#include "FileFinder.h"
#include "TreeGuard.h"
#include "../framework/FileHandle.h"
#include "../util/FormatText.h"
#include "../util/Log.h"
#include "../util/WidePath.h"
#include "../../res/resource.h"

#include <map>
#include <vector>

namespace {

// The files beside the uninstaller that the steps between the passes still need.
const LPCWSTR KeepFileNames[] = {L"RVREG.INI", L"RVRUN.EXE"};

// Directories and hidden entries; system entries are never touched.
const int kWalkOptions = CFileFinder::kDirectories | CFileFinder::kHidden;

const DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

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

// A name no Win32 path can pass: the file system holds it, the platform
// cannot open it by name.
bool HoldsSeparator(LPCWSTR name)
{
    return wcschr(name, L'\\') || wcschr(name, L'/');
}

bool IsUnopenable(LPCWSTR name, const CEntryRemoval& removal)
{
    return removal.error == ERROR_INVALID_NAME ||
           (removal.outcome == RemovalOutcome::Gone && HoldsSeparator(name));
}

bool IsDone(RemovalOutcome outcome)
{
    return outcome == RemovalOutcome::Removed || outcome == RemovalOutcome::Scheduled ||
           outcome == RemovalOutcome::Gone;
}

// The components of a relative path ("\\A\\B" -> A, B; "" -> none).
std::vector<std::wstring> Components(const std::wstring& rel)
{
    std::vector<std::wstring> parts;
    for (size_t at = 0; at < rel.size();) {
        size_t start = rel[at] == L'\\' ? at + 1 : at, end = rel.find(L'\\', start);
        if (end == std::wstring::npos)
            end = rel.size();
        parts.push_back(rel.substr(start, end - start));
        at = end;
    }
    return parts;
}

std::wstring Joined(const std::vector<std::wstring>& parts, size_t from, size_t to)
{
    std::wstring rel;
    for (size_t i = from; i < to; ++i)
        rel += L'\\' + parts[i];
    return rel;
}

// Whether the open directory lists name as a directory that is no link and
// has that file index.
bool ListsAsFolder(HANDLE dir, const std::wstring& name, const BY_HANDLE_FILE_INFORMATION& info)
{
    std::vector<ULONGLONG> buffer(0x2000);
    for (FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;
         GetFileInformationByHandleEx(dir, kind, buffer.data(), static_cast<DWORD>(buffer.size() * sizeof(ULONGLONG)));
         kind = FileIdBothDirectoryInfo) {
        for (const BYTE* at = reinterpret_cast<const BYTE*>(buffer.data());;) {
            const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(at);
            if (name.compare(0, name.size(), entry->FileName, entry->FileNameLength / sizeof(wchar_t)) == 0 &&
                name.size() == entry->FileNameLength / sizeof(wchar_t))
                return (entry->FileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ==
                           FILE_ATTRIBUTE_DIRECTORY &&
                       entry->FileId.HighPart == static_cast<LONG>(info.nFileIndexHigh) &&
                       entry->FileId.LowPart == info.nFileIndexLow;
            if (!entry->NextEntryOffset)
                break;
            at += entry->NextEntryOffset;
        }
    }
    return false;
}

// A directory's entries for the walk: read through its open handle, or
// taken from the listing made just before the pass when the handle is the
// directory listed then (the same file index). Either way each entry is
// then opened and checked on its own.
class CWalkEntries
{
public:
    CWalkEntries() = default;
    CWalkEntries(const CWalkEntries&) = delete;
    CWalkEntries& operator=(const CWalkEntries&) = delete;

    int First(HANDLE directory, const CTreeListing::CDirectory* listed)
    {
        m_listed = listed;
        if (!m_listed)
            return m_finder.FindFirstIn(directory, kWalkOptions);
        m_next = 0;
        m_offset = 0;
        return Next();
    }
    int Next()
    {
        if (!m_listed)
            return m_finder.FindNext();
        if (m_next >= m_listed->attributes.size())
            return 0;
        m_name = m_listed->names.c_str() + m_offset;
        m_attributes = m_listed->attributes[m_next++];
        m_offset += wcslen(m_name) + 1;
        return 1;
    }
    LPCWSTR GetFileName() const { return m_listed ? m_name : m_finder.GetFileName(); }
    int GetAttributes() const
    {
        const DWORD reported = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                               FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_ARCHIVE;
        return m_listed ? static_cast<int>(m_attributes & reported) : m_finder.GetAttributes();
    }
    bool IsReparsePoint() const
    {
        return m_listed ? (m_attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 : m_finder.IsReparsePoint() != FALSE;
    }
    DWORD GetError() const { return m_listed ? ERROR_SUCCESS : m_finder.GetError(); }
    int GetSkipped() const { return m_listed ? m_listed->skipped : m_finder.GetSkipped(); }
    void Close() { m_finder.Close(); }

private:
    CFileFinder m_finder;
    const CTreeListing::CDirectory* m_listed = nullptr;
    size_t m_next = 0, m_offset = 0;
    LPCWSTR m_name = nullptr;
    DWORD m_attributes = 0;
};

// One pass over the tree. Every entry is named by its path relative to the
// tree and opened through the tree's extended form; what it opens as must be
// the entry of that name in its directory, as the directory's own handle
// showed the directory to lie.
class CTreeRemoval
{
public:
    CTreeRemoval(CRunContext& run, const CInstallTree& tree, int firstPass)
        : m_run(run), m_door(run.Door()), m_tree(tree), m_bFirstPass(firstPass), m_entry(ExtendedPath(tree.Path())),
          m_treePathLength(m_entry.size())
    {
    }

    int Run()
    {
        const std::wstring& path = m_tree.Path();
        const std::wstring name = path.substr(path.rfind(L'\\') + 1);
        CEntryRemoval parent = CheckEntry(ExtendedPath(ParentPath(path)), CHandlePlace(), L"");
        CEntryRemoval root = CheckEntry(m_entry, parent.actual, name.c_str());
        // A name no directory can hold (a tab in it, say) names one that is not there.
        if (root.outcome == RemovalOutcome::Gone ||
            (root.outcome == RemovalOutcome::Failed && root.error == ERROR_INVALID_NAME)) {
            LogEvent("The installation directory %s is not there", static_cast<LPCSTR>(m_tree.Logged()));
            // Nothing to empty; the final pass reports the directory that is not there.
            return m_bFirstPass ? 1 : DirectoryFailed(root.error);
        }
        if (root.outcome == RemovalOutcome::Failed) {
            LogEvent("%s failed for %s: error %lu", root.call, static_cast<LPCSTR>(m_tree.Logged()), root.error);
            return DirectoryFailed(root.error);
        }
        if (root.outcome == RemovalOutcome::Refused && IsRootDriveAlias(root.actual, name)) {
            root.outcome = RemovalOutcome::Itself;
            LogEvent("The drive %ls: names the installation directory %s: its entries are checked in that form",
                     m_rootAlias.substr(4, 1).c_str(), static_cast<LPCSTR>(m_tree.Logged()));
        }
        if (root.outcome == RemovalOutcome::Refused) {
            LogRefused(root);
            return DirectoryFailed(kNotTheEntry);
        }
        if (m_bFirstPass)
            m_run.treeParents.clear();
        m_rootPlace = root.actual;
        return Walk(parent.actual, root.actual, name.c_str());
    }

private:
    // The current entry's extended path, for every call.
    const std::wstring& EntryPath() const { return m_entry; }
    CString Display() const { return DisplayText(m_tree.Path() + m_rel); }
    CString Logged() const { return LogName(m_tree.Path() + m_rel); }
    // The text the door logs a change under: built only when a log reads it.
    CString LoggedName() const { return LogIsOpen() ? Logged() : CString(); }

    void Enter(LPCWSTR name)
    {
        m_rel += L'\\';
        m_rel += name;
        m_entry += L'\\';
        m_entry += name;
    }
    void Leave(size_t depth)
    {
        m_rel.resize(depth);
        m_entry.resize(m_treePathLength + depth);
    }

    // m_rel names the directory ("" for the tree itself), here is where it
    // lies, parent where the directory holding it lies. 1 when it was
    // emptied (and, in the final pass, removed).
    int Walk(const CHandlePlace& parent, const CHandlePlace& here, LPCWSTR ownName)
    {
        const size_t depth = m_rel.size();
        CHandlePlace place = here;  // in a drive's form once one turns out to name it
        bool keptSome = false;      // something listed here stays after this pass
        // Listed through a handle of its own, which in the first pass can
        // also tell whether it holds what the listing does not show (the
        // door looks, or in a preview does not).
        bool canProbe = m_bFirstPass;
        CFileHandle directory(OpenToList(canProbe));
        const DWORD openError = directory.IsOpen() ? ERROR_SUCCESS : GetLastError();
        // Its entries are opened below this handle, each still checked by its own.
        place.open = directory.IsOpen() ? directory.Get() : nullptr;
        if (depth == 0 && directory.IsOpen() && !RootMayBeWalked(directory.Get()))
            return 0;
        // The final pass takes them last (name, read-only).
        std::vector<std::pair<std::wstring, bool>> companions;
        CWalkEntries finder;
        for (int found = directory.IsOpen() && finder.First(directory.Get(), Listed(directory.Get())); found;
             found = finder.Next()) {
            m_run.Progress().KeepResponsive();
            LPCWSTR name = finder.GetFileName();
            if (IsDotEntry(name))
                continue;
            Enter(name);
            // Removed already, as far as this run goes (a preview, or the restart's).
            if (m_door.IsGone(EntryPath())) {
                Leave(depth);
                continue;
            }
            const int attributes = finder.GetAttributes();
            int ok = 1;
            if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
                if (m_bFirstPass && depth == 0 && IsKeepName(name))
                    keptSome = true;
                else if (depth == 0 && IsKeepName(name))
                    companions.emplace_back(name, (attributes & FILE_ATTRIBUTE_READONLY) != 0);
                else
                    ok = DeleteOneFile(place, name, attributes & FILE_ATTRIBUTE_READONLY, keptSome);
            } else if (finder.IsReparsePoint()) {
                // Never followed: what a link points at is not ours. Only the link goes.
                keptSome = true;
                ok = m_bFirstPass ? 1 : RemoveDirectoryEntry(place, name);
            } else {
                keptSome = true;
                if (m_bFirstPass)
                    m_run.treeParents.insert(m_rel.substr(0, depth));
                ok = WalkSubdirectory(place, name);
            }
            Leave(depth);
            if (!ok)
                return 0;
        }
        const DWORD listingError = openError != ERROR_SUCCESS ? openError : finder.GetError();
        if (!m_bFirstPass && depth == 0 && listingError == ERROR_SUCCESS &&
            !RemoveCompanions(place, companions, keptSome))
            return 0;
        const bool listedNothingLeft = !keptSome && finder.GetSkipped() == 0;
        m_walkLeftNothing = listedNothingLeft;
        finder.Close();
        if (listingError != ERROR_SUCCESS && !IsMissing(listingError)) {
            LogEvent("%s failed for %s: error %lu", openError ? "CreateFileW" : "GetFileInformationByHandleEx",
                     static_cast<LPCSTR>(Logged()), listingError);
            return DirectoryFailed(listingError);
        }
        LeaveTree();
        if (m_bFirstPass)
            return listedNothingLeft && canProbe && directory.IsOpen() ? CheckNothingUnlisted(directory.Get()) : 1;
        directory.Close();
        if (depth != 0)
            return 1;
        return RemoveDirectoryEntry(parent, ownName, listedNothingLeft);
    }

    // The first pass's listing of the directory m_rel names, when the open
    // handle is the directory listed before the pass.
    const CTreeListing::CDirectory* Listed(HANDLE directory) const
    {
        const CTreeListing::CDirectory* listed =
            m_bFirstPass ? m_run.treeListing.Find(m_tree.Path(), m_rel) : nullptr;
        ULONGLONG index = 0;
        return listed && ReadFileIndex(directory, index) && index == listed->index ? listed : nullptr;
    }

    // The root this pass opened is the folder resolved at start-up (not one
    // put in its place since, while the confirmation waited), and in the
    // first pass it shows that it is an installation of the product: a
    // companion file lies directly in it, or it is the uninstaller's own
    // folder. An empty tree is no question.
    int RootMayBeWalked(HANDLE root)
    {
        const CFileIdentity opened = IdentityOf(root);
        if (!m_tree.Identity().IsSame(opened)) {
            LogEvent("The installation directory %s is not the folder it was when the run started (%s): "
                     "nothing is removed",
                     static_cast<LPCSTR>(m_tree.Logged()),
                     m_tree.Identity().known ? "another folder is in its place" : "it was not there then");
            DirectoryFailed(kNotTheEntry);
            return 0;
        }
        if (!m_bFirstPass || m_run.settings.appDirIdentity.IsSame(opened))
            return 1;
        bool holdsEntries = false;
        CFileFinder finder;
        for (int found = finder.FindFirstIn(root, kWalkOptions | CFileFinder::kSystem); found;
             found = finder.FindNext()) {
            LPCWSTR name = finder.GetFileName();
            if (IsDotEntry(name))
                continue;
            holdsEntries = true;
            if (!(finder.GetAttributes() & FILE_ATTRIBUTE_DIRECTORY) && !finder.IsReparsePoint() &&
                IsKeepName(name))
                return 1;
        }
        if (!holdsEntries && finder.GetError() == ERROR_SUCCESS)
            return 1;
        LogEvent("Refused to remove the directory %s: neither RVREG.INI nor RVRUN.EXE lies in it, and it is not "
                 "the uninstaller's own folder",
                 static_cast<LPCSTR>(m_tree.Logged()));
        FormattedMessageBox(MB_OK | MB_ICONHAND, (UINT)-1, MAKEINTRESOURCEA(IDS_NOT_AN_INSTALLATION),
                            static_cast<LPCSTR>(m_tree.Display()));
        return 0;
    }

    // Some systems name the tree's own entries by a drive letter that maps
    // to the tree (Wine: with X: -> C:\Lumi, the tree shows as \??\X:\).
    // The tree is then itself under that name when the drive's root is the
    // folder resolved at start-up and the tree's parent lists the tree's
    // name as that folder, no link.
    bool IsRootDriveAlias(const CHandlePlace& reported, const std::wstring& name)
    {
        const std::wstring& path = reported.path;
        if (path.size() != 7 || path.compare(0, 4, L"\\??\\") != 0 || path[5] != L':' || path[6] != L'\\')
            return false;
        const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;
        CFileHandle driveRoot(CreateFileW((L"\\\\?\\" + path.substr(4)).c_str(), FILE_READ_ATTRIBUTES, kShareAll,
                                          nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        CFileHandle folder(CreateFileW(m_entry.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING, flags,
                                       nullptr));
        CFileHandle parent(CreateFileW(ExtendedPath(ParentPath(m_tree.Path())).c_str(),
                                       FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE, kShareAll, nullptr,
                                       OPEN_EXISTING, flags, nullptr));
        BY_HANDLE_FILE_INFORMATION info;
        if (!driveRoot.IsOpen() || !folder.IsOpen() || !parent.IsOpen() ||
            !m_tree.Identity().IsSame(IdentityOf(driveRoot.Get())) ||
            !m_tree.Identity().IsSame(IdentityOf(folder.Get())) || !GetFileInformationByHandle(folder.Get(), &info) ||
            !ListsAsFolder(parent.Get(), name, info))
            return false;
        m_rootAlias = path.substr(0, 6);
        return true;
    }

    // A directory the listing shows as no link lies where its name says: its
    // entries are checked against that place, and its own removal against
    // its handle.
    int WalkSubdirectory(CHandlePlace& here, LPCWSTR name)
    {
        if (HoldsSeparator(name)) {
            CEntryRemoval unopenable;
            unopenable.error = ERROR_BAD_PATHNAME;
            return UnopenableName(name, unopenable);
        }
        CHandlePlace subdirectory;
        subdirectory.path = here.path;
        if (subdirectory.path.empty() || subdirectory.path.back() != L'\\')
            subdirectory.path += L'\\';
        subdirectory.path += name;
        const auto alias = m_aliases.find(m_rel);
        if (alias != m_aliases.end())
            subdirectory.path = alias->second;
        m_run.Progress().SetProgressItem(Display());
        // The first pass emptied it, as a rule: in the final pass it goes at
        // once, and is walked only when something is left in it (what held
        // directories then, at once).
        if (!m_bFirstPass && !m_door.IsPreview() && !m_run.treeParents.count(m_rel)) {
            CEntryRemoval removal = RemoveDirectoryChecked(here, name);
            if (IsDone(removal.outcome))
                return 1;
            if (removal.outcome == RemovalOutcome::Refused) {
                LogRefused(removal);
                return 1;
            }
        }
        if (!Walk(here, subdirectory, name))
            return 0;
        return m_bFirstPass || RemoveDirectoryEntry(here, name, m_walkLeftNothing);
    }

    // The directory m_rel names, opened to be listed (and, with probe, to be
    // probed: when something else holds it open without sharing deletion,
    // it is listed alone and probe is cleared).
    HANDLE OpenToList(bool& probe) const
    {
        const DWORD access = FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
        const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;
        if (probe) {
            HANDLE handle = CreateFileW(EntryPath().c_str(), access | DELETE, kShareAll, nullptr, OPEN_EXISTING, flags,
                                        nullptr);
            if (handle != INVALID_HANDLE_VALUE)
                return handle;
            probe = false;
            if (GetLastError() != ERROR_SHARING_VIOLATION && GetLastError() != ERROR_ACCESS_DENIED)
                return handle;
        }
        return CreateFileW(EntryPath().c_str(), access, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr);
    }

    // The companion files go last, and only when nothing else of the tree
    // stays (everything else removed, or left to the restart): a tree left
    // behind still holds them, and with them what a later run needs.
    int RemoveCompanions(CHandlePlace& place, const std::vector<std::pair<std::wstring, bool>>& companions,
                         bool& keptSome)
    {
        if (companions.empty())
            return 1;
        const std::wstring stays = FirstEntryThatStays();
        if (!stays.empty()) {
            LogEvent("The companion files stay in %s: %s stays there", static_cast<LPCSTR>(Logged()),
                     static_cast<LPCSTR>(LogName(m_tree.Path() + stays)));
            keptSome = true;
            return 1;
        }
        for (const auto& companion : companions) {
            Enter(companion.first.c_str());
            const int ok = DeleteOneFile(place, companion.first.c_str(), companion.second, keptSome);
            Leave(0);
            if (!ok)
                return 0;
        }
        return 1;
    }

    // The first entry of the tree's own directory ("\NAME"), other than the
    // companion files, that is there after this run; "" when there is none.
    std::wstring FirstEntryThatStays() const
    {
        CFileFinder finder;
        for (int found = finder.FindFirst((EntryPath() + L"\\*").c_str(), kWalkOptions | CFileFinder::kSystem); found;
             found = finder.FindNext()) {
            LPCWSTR name = finder.GetFileName();
            if (IsDotEntry(name) || (!(finder.GetAttributes() & FILE_ATTRIBUTE_DIRECTORY) && IsKeepName(name)))
                continue;
            if (m_door.StaysAfterRun(EntryPath() + L'\\' + name))
                return std::wstring(L"\\") + name;
        }
        return std::wstring();
    }

    // First pass: a directory whose listing left nothing must be empty. What
    // the platform does not list (a dangling link, a link loop) would keep
    // it in the final pass, after the registrations are gone: stop now.
    int CheckNothingUnlisted(HANDLE directory)
    {
        bool markKept = false;
        const DWORD error = m_door.ProbeTreeDirectory(directory, markKept);
        if (markKept) {
            // The pass keeps every directory: one that would go with its handle fails the run.
            LogEvent("SetFileInformationByHandle failed for %s: error %lu: the delete mark set to look into it "
                     "could not be taken back",
                     static_cast<LPCSTR>(Logged()), error);
            return DirectoryFailed(error);
        }
        // A file deleted while another program holds it stays, and is listed, until that program lets go.
        if (error != ERROR_DIR_NOT_EMPTY || ListsAnything())
            return 1;
        LogUnlisted();
        return DirectoryFailed(error);
    }

    bool ListsAnything() const
    {
        CFileFinder finder;
        for (int found = finder.FindFirst((EntryPath() + L"\\*").c_str(), kWalkOptions | CFileFinder::kSystem); found;
             found = finder.FindNext())
            if (!IsDotEntry(finder.GetFileName()))
                return true;
        return false;
    }

    void LogUnlisted()
    {
        LogEvent("The directory %s holds entries the platform does not list (a dangling link or a link loop, "
                 "say): it cannot be removed",
                 static_cast<LPCSTR>(Logged()));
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

    int DeleteOneFile(CHandlePlace& here, LPCWSTR name, bool readOnly, bool& keptSome)
    {
        CEntryRemoval removal = m_door.RemoveTreeFile(EntryPath(), here, name, readOnly, LoggedName());
        CHandlePlace check;
        std::wstring checkName;
        if (removal.outcome == RemovalOutcome::Refused && IsDriveAlias(removal.actual, here, check, checkName))
            removal = m_door.RemoveTreeFile(EntryPath(), check, checkName.c_str(), readOnly, LoggedName());
        if (IsUnopenable(name, removal))
            return UnopenableName(name, removal);
        switch (removal.outcome) {
        case RemovalOutcome::Removed:
        case RemovalOutcome::Gone:
            return 1;
        case RemovalOutcome::Scheduled:
            keptSome = true;
            return 1;
        case RemovalOutcome::Refused:
            LogRefused(removal);
            keptSome = true;
            return 1;
        case RemovalOutcome::Itself:    // a check's answer, never a removal's
        case RemovalOutcome::Failed:
            break;
        }
        CString file = Display();
        LogEvent("%s failed for %s: error %lu", removal.call, static_cast<LPCSTR>(Logged()), removal.error);
        FormattedMessageBox(MB_OK | MB_ICONEXCLAMATION, (UINT)-1, MAKEINTRESOURCEA(IDS_FILE_IN_USE),
                            static_cast<LPCSTR>(file));
        return 0;
    }

    // A name the file system holds and the platform cannot open: the
    // directory that holds it cannot be emptied. Said as that, never as a
    // file in use.
    int UnopenableName(LPCWSTR name, const CEntryRemoval& removal)
    {
        LogEvent("Cannot open %s: the file system holds that name, and this system cannot open it by name "
                 "(error %lu)",
                 static_cast<LPCSTR>(Logged()), removal.error);
        m_rel.resize(m_rel.size() - 1 - wcslen(name));
        return DirectoryFailed(removal.error);
    }

    // The directory m_rel names, once empty (a link: the link alone).
    // walkLeftNothing: its walk left nothing it listed.
    int RemoveDirectoryEntry(const CHandlePlace& parent, LPCWSTR name, bool walkLeftNothing = false)
    {
        CHandlePlace place = parent;
        CEntryRemoval removal = RemoveDirectoryChecked(place, name);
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
        case RemovalOutcome::Itself:    // a check's answer, never a removal's
        case RemovalOutcome::Failed:
            break;
        }
        if (walkLeftNothing && removal.error == ERROR_DIR_NOT_EMPTY)
            LogUnlisted();
        else
            LogEvent("%s failed for %s: error %lu", removal.call, static_cast<LPCSTR>(Logged()), removal.error);
        return DirectoryFailed(removal.error);
    }
    CEntryRemoval RemoveDirectoryChecked(CHandlePlace& here, LPCWSTR name)
    {
        CEntryRemoval removal = m_door.RemoveTreeDirectory(EntryPath(), here, name, LoggedName());
        CHandlePlace check;
        std::wstring checkName;
        if (removal.outcome == RemovalOutcome::Refused && IsDriveAlias(removal.actual, here, check, checkName))
            removal = m_door.RemoveTreeDirectory(EntryPath(), check, checkName.c_str(), LoggedName());
        return removal;
    }

    // Some systems name what lies below a folder by a drive letter that maps
    // to the folder (Wine: with X: -> C:\\Lumi\\SUB, C:\\Lumi\\SUB\\A.TXT shows as
    // \\??\\X:\\A.TXT). The refused entry m_rel names is then itself when that
    // drive's root is a folder of the tree: it has the folder's file index,
    // and the folder's parent lists it as a folder that is no link. On yes,
    // here (the current directory) takes the drive's form, and check and
    // checkName are what to check the entry against.
    bool IsDriveAlias(const CHandlePlace& reported, CHandlePlace& here, CHandlePlace& check, std::wstring& checkName)
    {
        const std::wstring& path = reported.path;
        if (m_rel.empty() && !m_rootAlias.empty() && path == m_rootAlias + L"\\") {
            // The tree itself, under the drive that names it.
            check.path = m_rootAlias;
            checkName.clear();
            return true;
        }
        if (path.size() < 7 || path.compare(0, 4, L"\\??\\") != 0 || path[5] != L':' || path[6] != L'\\')
            return false;
        const std::wstring drive = path.substr(0, 6);
        const std::vector<std::wstring> rel = Components(m_rel), rest = Components(path.substr(7));
        // The folder the drive names lies strictly below the tree's top.
        if (rel.size() <= rest.size())
            return false;
        const size_t aliasDepth = rel.size() - rest.size();
        if (!IsReportedAs(path, drive + (rest.empty() ? std::wstring(L"\\") : Joined(rel, aliasDepth, rel.size()))))
            return false;
        const std::wstring aliasRel = Joined(rel, 0, aliasDepth);
        if (!m_aliases.count(aliasRel)) {
            if (!IsDriveRootOf(drive, rel, aliasDepth))
                return false;
            m_aliases[aliasRel] = drive;
            LogEvent("The drive %ls: names the folder %s of the tree: its entries are checked in that form",
                     drive.substr(4, 1).c_str(), static_cast<LPCSTR>(LogName(m_tree.Path() + aliasRel)));
        }
        if (rest.empty()) {
            // The entry is that folder itself.
            check.path = drive;
            checkName.clear();
            return true;
        }
        here.path = drive + Joined(rel, aliasDepth, rel.size() - 1);
        check = here;
        checkName = rel.back();
        return true;
    }

    // The drive's root is the folder of the tree the first aliasDepth
    // components of rel name.
    bool IsDriveRootOf(const std::wstring& drive, const std::vector<std::wstring>& rel, size_t aliasDepth) const
    {
        const std::wstring tree = m_entry.substr(0, m_treePathLength);
        const std::wstring parentRel = Joined(rel, 0, aliasDepth - 1);
        const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;
        CFileHandle root(CreateFileW((L"\\\\?\\" + drive.substr(4) + L"\\").c_str(), FILE_READ_ATTRIBUTES, kShareAll,
                                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        CFileHandle folder(CreateFileW((tree + Joined(rel, 0, aliasDepth)).c_str(), FILE_READ_ATTRIBUTES, kShareAll,
                                       nullptr, OPEN_EXISTING, flags, nullptr));
        CFileHandle parent(CreateFileW((tree + parentRel).c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                       kShareAll, nullptr, OPEN_EXISTING, flags, nullptr));
        CHandlePlace folderPlace, parentPlace;
        BY_HANDLE_FILE_INFORMATION rootInfo, folderInfo;
        return root.IsOpen() && folder.IsOpen() && parent.IsOpen() && GetHandlePlace(folder.Get(), folderPlace) &&
               folderPlace.path == drive + L"\\" && GetHandlePlace(parent.Get(), parentPlace) &&
               IsReportedAs(parentPlace.path, m_rootPlace.path + parentRel) &&
               GetFileInformationByHandle(root.Get(), &rootInfo) &&
               GetFileInformationByHandle(folder.Get(), &folderInfo) &&
               rootInfo.nFileIndexHigh == folderInfo.nFileIndexHigh &&
               rootInfo.nFileIndexLow == folderInfo.nFileIndexLow &&
               ListsAsFolder(parent.Get(), rel[aliasDepth - 1], folderInfo);
    }

    void LogRefused(const CEntryRemoval& removal)
    {
        LogEvent("Left %s: it opens as %s (a link or another name), not as itself", static_cast<LPCSTR>(Logged()),
                 static_cast<LPCSTR>(LogName(ReadablePath(removal.actual))));
    }

    // The message for the directory m_rel names.
    int DirectoryFailed(DWORD error)
    {
        FormattedMessageBox(MB_OK | MB_ICONEXCLAMATION, (UINT)-1, MAKEINTRESOURCEA(IDS_DIRECTORY_FAILED),
                            static_cast<LPCSTR>(Display()), static_cast<int>(error));
        return 0;
    }

    CRunContext& m_run;
    CDoor& m_door;
    const CInstallTree& m_tree;
    const int m_bFirstPass;
    std::wstring m_entry;           // the current entry's extended path
    const size_t m_treePathLength;  // the length of the tree's own extended path in it
    std::wstring m_rel;             // the current entry, relative to the tree
    bool m_walkLeftNothing = false; // the last walk left nothing it listed
    CHandlePlace m_rootPlace;       // where the tree itself lies
    // Folders of the tree (relative) a drive letter names, with the drive's place.
    std::map<std::wstring, std::wstring> m_aliases;
    std::wstring m_rootAlias;       // \??\X: when a drive letter names the tree itself
    std::wstring m_volumeRoot;      // where the process waits outside the tree
};

} // namespace

int RemoveDirectories(CRunContext& run, int firstPass)
{
    if (run.settings.noDirectories)
        return 1;
    CString status;
    LoadStringQuietly(IDS_REMOVING_DIRS, status);
    run.Progress().SetProgressText(status, "");
    const int removed = DeleteDirectory(run, run.tree, firstPass);
    // Read once: what the first pass leaves, later passes list as it is then.
    run.treeListing.Clear();
    return removed;
}

int DeleteDirectory(CRunContext& run, const CInstallTree& tree, int firstPass)
{
    run.Progress().SetProgressItem(tree.IsResolved() ? tree.Display() : tree.AsPassed());

    CString reason;
    if (IsNeverATree(tree, run.treeVerdict, reason)) {
        // The text as passed, never a null pointer: that would read as string number 0.
        LPCSTR text = tree.AsPassed();
        LogEvent("Refused to remove the directory \"%s\": %s", static_cast<LPCSTR>(LogName(tree.AsPassedW())),
                 static_cast<LPCSTR>(reason));
        FormattedMessageBox(MB_OK | MB_ICONHAND, (UINT)-1, MAKEINTRESOURCEA(IDS_BAD_DIRECTORY), text);
        return 0;
    }
    return CTreeRemoval(run, tree, firstPass).Run();
}
