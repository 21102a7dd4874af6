#include "TreeGuard.h"
#include "KnownFolders.h"
#include "../framework/FileHandle.h"
#include "../util/Log.h"
#include "../util/WidePath.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// What the tree and each folder above it are, whatever name reaches them:
// compared by file index first, by volume only when two indexes match.
class CTreeIdentity
{
public:
    explicit CTreeIdentity(const std::wstring& path)
    {
        // A folder not there yet counts its level: what lies above it is
        // still reached by name.
        for (std::wstring dir = path; !dir.empty(); dir = ParentPath(dir)) {
            m_names.push_back(ExtendedPath(dir));
            m_chain.emplace_back(new COpenIdentity(m_names.back()));
            m_known = m_known || m_chain.back()->IsOpen();
        }
        // Through links two of them may be one folder; then no name alone tells a level.
        for (size_t a = 0; a < m_chain.size(); ++a)
            for (size_t b = a + 1; b < m_chain.size(); ++b)
                m_distinct = m_distinct && !m_chain[a]->IsSame(*m_chain[b]);
    }
    CTreeIdentity(const CTreeIdentity&) = delete;
    CTreeIdentity& operator=(const CTreeIdentity&) = delete;

    bool Known() const { return m_known; }
    // The folder at extended (a \\?\ path): 0 when it is the tree, n when it
    // is the folder n levels above it, -1 when neither. Makes no call but the
    // file system's, so it may run with redirection off.
    // missing: set when the platform found no such folder (nothing below
    // it can be there either). sameView: the view the chain was opened in,
    // where the name of a folder of the chain reaches that folder.
    int Match(const std::wstring& extended, bool* missing = nullptr, bool sameView = true) const
    {
        if (missing)
            *missing = false;
        if (!Known())
            return -1;
        // Named by the very text a folder of the chain was opened by (letter
        // case included: a directory may tell case), it is that folder.
        for (size_t level = 0; sameView && m_distinct && level < m_chain.size(); ++level) {
            if (m_chain[level]->IsOpen() && m_names[level] == extended)
                return static_cast<int>(level);
        }
        // A folder asked about twice (the Windows directory, the profiles
        // folder, each a candidate too) is opened once.
        for (const CLooked& looked : m_looked) {
            if (sameView && looked.name == extended) {
                if (missing)
                    *missing = looked.missing;
                return looked.level;
            }
        }
        COpenIdentity other(extended);
        const DWORD error = other.OpenError();
        CLooked looked{extended, -1, error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND};
        for (size_t level = 0; other.IsOpen() && looked.level < 0 && level < m_chain.size(); ++level) {
            if (m_chain[level]->IsOpen() && m_chain[level]->IsSame(other))
                looked.level = static_cast<int>(level);
        }
        if (missing)
            *missing = looked.missing;
        if (sameView)
            m_looked.push_back(looked);
        return looked.level;
    }

private:
    struct CLooked
    {
        std::wstring name;
        int level;
        bool missing;
    };

    std::vector<std::wstring> m_names;
    mutable std::vector<CLooked> m_looked;
    std::vector<std::unique_ptr<COpenIdentity>> m_chain;
    bool m_known = false;
    bool m_distinct = true;
};

// The native view of a 64-bit Windows for a 32-bit process (no file-system
// redirection) while it lives; nothing on a system without the redirection.
class CNativeView
{
public:
    CNativeView() : m_off(Wow64DisableWow64FsRedirection(&m_previous) != FALSE) {}
    ~CNativeView()
    {
        if (m_off)
            Wow64RevertWow64FsRedirection(m_previous);
    }
    CNativeView(const CNativeView&) = delete;
    CNativeView& operator=(const CNativeView&) = delete;

private:
    PVOID m_previous = nullptr;
    bool m_off;
};

bool IsWow64()
{
    BOOL wow64 = FALSE;
    return IsWow64Process(GetCurrentProcess(), &wow64) && wow64;
}

bool IsVolumeRoot(const std::wstring& path)
{
    if (IsRootText(path))
        return true;
    std::vector<wchar_t> volume(path.size() + 2);
    if (!GetVolumePathNameW(path.c_str(), volume.data(), static_cast<DWORD>(volume.size())))
        return false;
    std::wstring root(volume.data());
    return PlainFromDevicePath(root) && EqualNoCase(WithoutTrailingBackslash(root), path);
}

// The folders the tree must not be: each known folder and every folder above
// it, named once, with the known folder it was found for.
class CCandidates
{
public:
    // Adds what is not there yet; returns where the new ones begin.
    size_t Add(const std::vector<CKnownFolder>& known)
    {
        size_t first = m_folders.size();
        for (const CKnownFolder& folder : known) {
            size_t child = kNone;
            for (std::wstring dir = folder.path; !dir.empty(); dir = ParentPath(dir)) {
                size_t seen = 0;
                while (seen < m_folders.size() && !EqualNoCase(m_folders[seen], dir))
                    ++seen;
                if (child != kNone)
                    m_parents[child] = seen;
                if (seen < m_folders.size()) {
                    if (dir == folder.path) {
                        // A folder one source names as a place for products is one.
                        m_places[seen] = (IsKnown(seen) && m_places[seen]) || folder.productPlace;
                        m_owners[seen] = folder.path;   // found above another, and known itself
                    }
                    break;      // and so is every folder above it
                }
                m_folders.push_back(dir);
                m_owners.push_back(folder.path);
                m_places.push_back(dir == folder.path && folder.productPlace);
                m_parents.push_back(kNone);
                child = seen;
            }
        }
        return first;
    }
    static constexpr size_t kNone = static_cast<size_t>(-1);
    size_t Size() const { return m_folders.size(); }
    // The candidate that holds candidate i by name; kNone for a root.
    size_t Parent(size_t i) const { return m_parents[i]; }
    // A known folder itself, not only a folder above one.
    bool IsKnown(size_t i) const { return EqualNoCase(m_folders[i], m_owners[i]); }
    // A known folder that keeps everything below it: no place for a product,
    // and never a volume's root.
    bool KeepsAllBelow(size_t i) const { return IsKnown(i) && !m_places[i] && !IsRootText(m_folders[i]); }
    const std::wstring& Folder(size_t i) const { return m_folders[i]; }
    const std::wstring& Owner(size_t i) const { return m_owners[i]; }

private:
    std::vector<std::wstring> m_folders, m_owners;
    std::vector<bool> m_places;
    std::vector<size_t> m_parents;
};

// How many components path has below dir, which holds it.
int LevelsBelow(const std::wstring& path, const std::wstring& dir)
{
    int levels = 0;
    for (std::wstring at = path; !at.empty() && !EqualNoCase(at, dir); at = ParentPath(at))
        ++levels;
    return levels;
}

// The known folder nearest above the tree, by name or by identity: the one
// that decides whether the tree may lie there.
struct CNearest
{
    size_t index = static_cast<size_t>(-1);
    int level = 0;

    bool Found() const { return index != static_cast<size_t>(-1); }
    void Offer(size_t i, int at, const CCandidates& candidates)
    {
        // One folder under two names is closed when either name says so.
        if (!Found() || at < level || (at == level && candidates.KeepsAllBelow(i))) {
            index = i;
            level = at;
        }
    }
};

// The levels (CTreeIdentity::Match) of the candidates at indexes, holders
// first: what the candidates name below a folder the platform did not find
// is not there either, and is not opened.
std::vector<int> Levels(const CTreeIdentity& tree, const CCandidates& candidates, std::vector<size_t> indexes,
                        bool sameView)
{
    // A holder's name is shorter than any name below it.
    std::stable_sort(indexes.begin(), indexes.end(),
                     [&](size_t a, size_t b) { return candidates.Folder(a).size() < candidates.Folder(b).size(); });
    std::vector<int> levels(candidates.Size(), -1);
    std::vector<bool> missing(candidates.Size(), false);
    for (size_t i : indexes) {
        // The holder as this very text, letter case included: a directory may tell case.
        const size_t parent = candidates.Parent(i);
        bool gone = parent != CCandidates::kNone && missing[parent] &&
                    candidates.Folder(i).compare(0, candidates.Folder(parent).size(), candidates.Folder(parent)) == 0;
        if (!gone)
            levels[i] = tree.Match(ExtendedPath(candidates.Folder(i)), &gone, sameView);
        missing[i] = gone;
    }
    return levels;
}

// The first candidate from first on that is the tree, by name or by identity
// in every view of the machine; Size() when none is. nearest: the known
// folder nearest above the tree, so far.
size_t FindTree(const std::wstring& path, const CTreeIdentity& tree, const CCandidates& candidates, size_t first,
                CNearest& nearest)
{
    for (size_t i = first; i < candidates.Size(); ++i) {
        if (EqualNoCase(candidates.Folder(i), path))
            return i;
        if (candidates.IsKnown(i) && IsSameOrBelow(path, candidates.Folder(i)))
            nearest.Offer(i, LevelsBelow(path, candidates.Folder(i)), candidates);
    }
    if (!tree.Known())
        return candidates.Size();
    std::vector<size_t> added;
    for (size_t i = first; i < candidates.Size(); ++i)
        added.push_back(i);
    std::vector<int> levels = Levels(tree, candidates, added, true);
    auto match = [&](size_t i) {
        if (levels[i] > 0 && candidates.IsKnown(i))
            nearest.Offer(i, levels[i], candidates);
        return levels[i] == 0;
    };
    for (size_t i : added) {
        if (match(i))
            return i;
    }
    // Redirection changes only what lies in the Windows directory: those
    // candidates once more as the native side sees them.
    wchar_t windows[MAX_PATH];
    UINT length = GetWindowsDirectoryW(windows, MAX_PATH);
    if (!IsWow64() || length == 0 || length >= MAX_PATH)
        return candidates.Size();
    std::vector<size_t> redirected;
    for (size_t i : added) {
        if (IsSameOrBelow(candidates.Folder(i), windows))
            redirected.push_back(i);
    }
    CNativeView native;
    levels = Levels(tree, candidates, redirected, false);
    for (size_t i : redirected) {
        if (match(i))
            return i;
    }
    return candidates.Size();
}

bool IsInWindowsDirectory(const std::wstring& path, const CTreeIdentity& tree)
{
    wchar_t windows[MAX_PATH];
    UINT length = GetWindowsDirectoryW(windows, MAX_PATH);
    return length && length < MAX_PATH && (IsSameOrBelow(path, windows) || tree.Match(ExtendedPath(windows)) > 0);
}

bool Judge(const CInstallTree& tree, CString& reason);

} // namespace

bool IsNeverATree(const CInstallTree& tree, CString& reason)
{
    return Judge(tree, reason);
}

// Both passes ask about the one tree; the folders are looked up once.
bool IsNeverATree(const CInstallTree& tree, CTreeVerdict& verdict, CString& reason)
{
    if (!verdict.judged || verdict.asPassed != tree.AsPassedW() || verdict.path != tree.Path()) {
        verdict.never = Judge(tree, verdict.reason);
        verdict.asPassed = tree.AsPassedW();
        verdict.path = tree.Path();
        verdict.judged = true;
    }
    reason = verdict.reason;
    return verdict.never;
}

namespace {

bool Judge(const CInstallTree& tree, CString& reason)
{
    if (!tree.IsResolved()) {
        reason = tree.Unresolved();
        return true;
    }
    const std::wstring& path = tree.Path();
    // A bare drive (C:) names its current directory to the platform, but a
    // drive's root to anyone who types it.
    if (IsVolumeRoot(path) || IsRootText(tree.AsPassedW())) {
        reason = "it is a volume root";
        return true;
    }

    // A link is not a tree: what it points at is somebody else's.
    WIN32_FIND_DATAW entry;
    std::wstring name = path.substr(path.rfind(L'\\') + 1), shortName;
    const bool listed = CFindHandle(FindFirstFileExW(ExtendedPath(path).c_str(), FindExInfoStandard, &entry,
                                                     FindExSearchNameMatch, nullptr, 0))
                            .IsOpen();
    if (listed) {
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            reason = "it is a link";
            return true;
        }
        shortName = entry.cAlternateFileName;
    }

    // Nothing in the Windows directory is a product's, whatever it holds.
    CTreeIdentity identity(path);
    if (IsInWindowsDirectory(path, identity)) {
        reason = "it lies in the Windows directory";
        return true;
    }

    // A known folder, or any folder above one, by name or by what it reaches;
    // or a folder below one that keeps everything below it.
    CCandidates candidates;
    CNearest nearest;
    size_t found = FindTree(path, identity, candidates, candidates.Add(SystemFolders()), nearest);
    // The shell's own lists are slow to read: asked only when one of their
    // folders could be this one or lie above it. Each lies inside a folder
    // named above (a system folder, a profile, a folder a user moved), with a
    // name its definition holds.
    if (found == candidates.Size() && nearest.Found() && !candidates.KeepsAllBelow(nearest.index)) {
        std::vector<std::wstring> names{shortName};
        const std::wstring& above = candidates.Folder(nearest.index);
        for (std::wstring dir = path; !dir.empty() && IsSameOrBelow(dir, above) && !EqualNoCase(dir, above);
             dir = ParentPath(dir))
            names.push_back(dir.substr(dir.rfind(L'\\') + 1));
        if (!IsSameOrBelow(path, above))
            names.push_back(name);
        if (ShellFolderMayBeNamed(names))
            found = FindTree(path, identity, candidates, candidates.Add(ShellFolders()), nearest);
    }
    if (found != candidates.Size()) {
        reason = "it is the system or user folder " + LogName(candidates.Owner(found)) + " or lies above it";
        return true;
    }
    if (nearest.Found() && candidates.KeepsAllBelow(nearest.index)) {
        reason = "it lies in the system or user folder " + LogName(candidates.Owner(nearest.index)) +
                 ", which keeps everything below it";
        return true;
    }

    // Every folder directly in the profiles folder is somebody's profile.
    std::wstring profiles = ProfilesDirectory();
    std::wstring parent = ParentPath(path);
    if (!profiles.empty() && !parent.empty()) {
        if (EqualNoCase(parent, profiles) || identity.Match(ExtendedPath(profiles)) == 1) {
            reason = "it is a user profile";
            return true;
        }
    }
    return false;
}

} // namespace
