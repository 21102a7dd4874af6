// Before the first pass: the programs that would keep a file of the tree in
// use. Found first, nothing of the product is removed while they run.
#include "RunningPrograms.h"
#include "../app/UninstallApp.h"
#include "TreeGuard.h"
#include "../framework/FileHandle.h"
#include "../util/FormatText.h"
#include "../util/Log.h"
#include "../util/WidePath.h"
#include "../../res/resource.h"

#include <tlhelp32.h>

#include <map>
#include <set>
#include <vector>

namespace {

// Folders compared with the tree once each: most modules of every process
// lie in a few system folders.
class CTreeFolders
{
public:
    explicit CTreeFolders(const CInstallTree& tree) : m_tree(tree.Path()), m_identity(ExtendedPath(m_tree)) {}

    // The file's path as the tree names it, when the file lies in the tree.
    bool Find(const std::wstring& file, std::wstring& inTree)
    {
        const std::wstring dir = ParentPath(file);
        std::wstring treeDir;
        if (dir.empty() || !FolderInTree(dir, treeDir))
            return false;
        inTree = treeDir + L"\\" + LastName(dir, file);
        return true;
    }

private:
    static std::wstring LastName(const std::wstring& parent, const std::wstring& path)
    {
        return path.substr(parent.size() + (parent.back() == L'\\' ? 0 : 1));
    }

    bool FolderInTree(const std::wstring& dir, std::wstring& treeDir)
    {
        auto known = m_folders.find(dir);
        if (known != m_folders.end()) {
            treeDir = known->second.second;
            return known->second.first;
        }
        bool inTree = false;
        if (IsSameOrBelow(dir, m_tree)) {
            inTree = true;
            treeDir = m_tree + dir.substr(m_tree.size());
        } else if (m_identity.IsOpen() && m_identity.IsSame(COpenIdentity(ExtendedPath(dir)))) {
            // The tree under another name: a drive letter or share that reaches it.
            inTree = true;
            treeDir = m_tree;
        } else {
            const std::wstring parent = ParentPath(dir);
            if (!parent.empty() && FolderInTree(parent, treeDir)) {
                inTree = true;
                treeDir += L"\\" + LastName(parent, dir);
            }
        }
        m_folders[dir] = std::make_pair(inTree, inTree ? treeDir : std::wstring());
        return inTree;
    }

    const std::wstring m_tree;
    const COpenIdentity m_identity;    // the tree's, open while the check runs
    std::map<std::wstring, std::pair<bool, std::wstring>> m_folders;
};

// A path a process reports, in the full long form the tree is held in.
std::wstring Comparable(std::wstring path)
{
    if (HasDevicePrefix(path) && !PlainFromDevicePath(path))
        return std::wstring();
    std::wstring longPath;
    if (path.find(L'~') != std::wstring::npos && GetLongPathW(path, longPath))
        return longPath;
    return path;
}

// The modules a process loaded; false when the platform does not let this
// process see them.
bool LoadedModules(DWORD processId, std::vector<std::wstring>& modules)
{
    CFileHandle snapshot;
    // A snapshot taken while the process loads a module can fail with
    // ERROR_BAD_LENGTH: it may be taken again.
    for (int attempt = 0; attempt < 3 && !snapshot.IsOpen(); ++attempt) {
        snapshot.Attach(CreateToolhelp32Snapshot(TH32CS_SNAPMODULE | TH32CS_SNAPMODULE32, processId));
        if (!snapshot.IsOpen() && GetLastError() != ERROR_BAD_LENGTH)
            return false;
    }
    if (!snapshot.IsOpen())
        return false;
    MODULEENTRY32W module;
    module.dwSize = sizeof module;
    for (BOOL more = Module32FirstW(snapshot.Get(), &module); more; more = Module32NextW(snapshot.Get(), &module))
        modules.push_back(module.szExePath);
    return true;
}

std::wstring ImagePath(DWORD processId)
{
    CFileHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
    if (!process.IsOpen())
        return std::wstring();
    std::vector<wchar_t> buffer(32768);
    DWORD size = static_cast<DWORD>(buffer.size());
    if (!QueryFullProcessImageNameW(process.Get(), 0, buffer.data(), &size))
        return std::wstring();
    return std::wstring(buffer.data(), size);
}

} // namespace

void FindRunningFiles(const CInstallTree& tree, std::vector<CRunningFile>& found, int& unread)
{
    found.clear();
    unread = 0;
    CTreeFolders folders(tree);
    CFileHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot.IsOpen()) {
        LogEvent("CreateToolhelp32Snapshot failed: error %lu: running programs not looked for", GetLastError());
        ++unread;
        return;
    }
    PROCESSENTRY32W process;
    process.dwSize = sizeof process;
    for (BOOL more = Process32FirstW(snapshot.Get(), &process); more;
         more = Process32NextW(snapshot.Get(), &process)) {
        // This run's own image goes out of the tree's way before the first
        // pass; another process running a copy of it from the tree is another program.
        if (process.th32ProcessID == 0 || process.th32ProcessID == GetCurrentProcessId())
            continue;
        std::vector<std::wstring> files;
        const std::wstring image = ImagePath(process.th32ProcessID);
        if (!image.empty())
            files.push_back(image);
        if (!LoadedModules(process.th32ProcessID, files))
            ++unread;
        std::set<std::wstring> named;   // the image is also its first module
        for (const std::wstring& file : files) {
            CRunningFile running;
            if (!folders.Find(Comparable(file), running.path) || !named.insert(running.path).second)
                continue;
            running.processId = process.th32ProcessID;
            running.program = image.empty() ? std::wstring(process.szExeFile) : image;
            found.push_back(running);
        }
    }
}

int CUninstallApp::CheckRunningPrograms()
{
    // With no tree to remove, or one the first pass refuses, nothing is in the way.
    CString reason;
    if (m_bNoDirectories || !m_tree.Existed() || IsNeverATree(m_tree, reason))
        return 1;
    std::vector<CRunningFile> found;
    int unread = 0;
    FindRunningFiles(m_tree, found, unread);
    if (unread)
        LogEvent("Running programs: the modules of %d processes could not be read (their images were compared)",
                 unread);
    if (found.empty()) {
        LogEvent("Running programs: none uses the installation tree");
        return 1;
    }
    std::set<std::wstring> entries;
    CString list;
    for (const CRunningFile& file : found) {
        const CString shown = DisplayText(file.path);
        LogEvent("Running program %s (process %lu) uses %s", static_cast<LPCSTR>(LogName(file.program)),
                 file.processId, static_cast<LPCSTR>(LogName(file.path)));
        if (entries.insert(ExtendedPath(file.path)).second)
            list += (list.IsEmpty() ? "" : "\n") + shown;
    }
    if (m_bRebootOk) {
        // In use like a file held open: left to the restart.
        Door().SetInUse(entries);
        return 1;
    }
    FormattedMessageBox(MB_OK | MB_ICONEXCLAMATION, (UINT)-1, MAKEINTRESOURCEA(IDS_PROGRAMS_RUNNING),
                        static_cast<LPCSTR>(list));
    return 0;
}
