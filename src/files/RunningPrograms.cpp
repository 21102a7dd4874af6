// Before the first pass: the programs that would keep a file of the tree in
// use. Found first, nothing of the product is removed while they run.
#include "RunningPrograms.h"
#include "../app/RunContext.h"
#include "TreeGuard.h"
#include "../framework/FileHandle.h"
#include "../util/FormatText.h"
#include "../util/Log.h"
#include "../util/WidePath.h"
#include "../../res/resource.h"

#include <tlhelp32.h>
#include <winternl.h>

#include <algorithm>
#include <memory>
#include <set>
#include <vector>

namespace {

struct CProcess
{
    DWORD id;
    std::wstring imageName;     // the image's file name, as the system list gives it
};

typedef LONG(NTAPI* QuerySystemFn)(int, PVOID, ULONG, PULONG);
const int kSystemProcessInformation = 5;
const LONG kInfoLengthMismatch = static_cast<LONG>(0xC0000004);

// The system's process list in one call; false when the platform has none to give.
bool SystemProcessList(std::vector<CProcess>& processes, DWORD self)
{
    static const QuerySystemFn query = reinterpret_cast<QuerySystemFn>(
        GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation"));
    if (!query)
        return false;
    std::vector<ULONGLONG> buffer(64 * 1024 / sizeof(ULONGLONG));
    LONG status = kInfoLengthMismatch;
    // The list may grow between the calls.
    for (int attempt = 0; attempt < 8 && status == kInfoLengthMismatch; ++attempt) {
        ULONG needed = 0;
        status = query(kSystemProcessInformation, buffer.data(), static_cast<ULONG>(buffer.size() * sizeof(ULONGLONG)),
                       &needed);
        if (status == kInfoLengthMismatch)
            buffer.resize((needed > buffer.size() * sizeof(ULONGLONG) ? needed : buffer.size() * 16) /
                              sizeof(ULONGLONG) + 1024);
    }
    if (status < 0)
        return false;
    const BYTE* at = reinterpret_cast<const BYTE*>(buffer.data());
    for (;;) {
        const SYSTEM_PROCESS_INFORMATION* process = reinterpret_cast<const SYSTEM_PROCESS_INFORMATION*>(at);
        const DWORD id = static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(process->UniqueProcessId));
        if (id != 0 && id != self && process->ImageName.Buffer)
            processes.push_back(
                CProcess{id, std::wstring(process->ImageName.Buffer, process->ImageName.Length / sizeof(WCHAR))});
        if (!process->NextEntryOffset)
            return true;
        at += process->NextEntryOffset;
    }
}

// One list of the system's processes, the uninstaller's own left out: the
// system's list in one call, or a process snapshot where there is none.
bool OtherProcesses(std::vector<CProcess>& processes)
{
    const DWORD self = GetCurrentProcessId();
    if (SystemProcessList(processes, self))
        return true;
    processes.clear();
    CFileHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot.IsOpen()) {
        LogEvent("CreateToolhelp32Snapshot failed: error %lu: running programs not looked for", GetLastError());
        return false;
    }
    PROCESSENTRY32W process;
    process.dwSize = sizeof process;
    for (BOOL more = Process32FirstW(snapshot.Get(), &process); more;
         more = Process32NextW(snapshot.Get(), &process)) {
        if (process.th32ProcessID != 0 && process.th32ProcessID != self)
            processes.push_back(CProcess{process.th32ProcessID, process.szExeFile});
    }
    return true;
}

std::wstring LowerCase(std::wstring text)
{
    if (!text.empty())
        CharLowerBuffW(&text[0], static_cast<DWORD>(text.size()));
    return text;
}

std::wstring FileNameOf(const std::wstring& path)
{
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// The extensions the loader maps as programs and modules.
bool HasImageExtension(const std::wstring& lowerName)
{
    static const wchar_t* const kExtensions[] = {L".exe", L".dll", L".ocx", L".cpl", L".scr", L".drv",
                                                 L".sys", L".com", L".ax",  L".acm", L".tsp", L".efi"};
    for (const wchar_t* extension : kExtensions) {
        const size_t length = wcslen(extension);
        if (lowerName.size() > length && lowerName.compare(lowerName.size() - length, length, extension) == 0)
            return true;
    }
    return false;
}

// A file of the tree the platform would not open for writing: mapped as an
// image, or held by someone who shares no writing.
struct CSuspect
{
    std::wstring path;                      // as the tree names it
    std::wstring longName, shortName;       // lower case
    std::unique_ptr<COpenIdentity> identity;
    bool found = false;

    bool Named(const std::wstring& lowerName) const
    {
        return lowerName == longName || (!shortName.empty() && lowerName == shortName);
    }
};

const DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool IsDotName(const std::wstring& name)
{
    return name == L"." || name == L"..";
}

// The walk over the tree's names: directories entered as the first pass
// enters them (never through a link), files asked only when they could be
// an image. Each directory the passes walk is kept in listing, so that the
// first pass need not read it again.
class CImageProbe
{
public:
    CImageProbe(const std::set<std::wstring>& processNames, CTreeListing* listing)
        : m_processNames(processNames), m_listing(listing), m_buffer(64 * 1024 / sizeof(ULONGLONG))
    {
        // Short names are compared only when a process's image was named by one.
        for (const std::wstring& name : processNames)
            if (name.find(L'~') != std::wstring::npos)
                m_shortNames = true;
    }

    // The tree at path, from its top.
    void WalkTree(const std::wstring& path)
    {
        if (m_listing)
            m_listing->Start(path);
        Walk(path, std::wstring(), true, 0);
    }

    std::vector<CSuspect>& Suspects() { return m_suspects; }
    const CTreeCount& Count() const { return m_count; }
    int Asked() const { return m_nAsked; }

private:
    struct CSubdirectory
    {
        std::wstring name;
        bool counted;
        ULONGLONG index;
    };

    // dir, rel (relative to the tree) and index (0: to be read) name one
    // directory; counted: the passes walk it (no system entry on the way).
    void Walk(const std::wstring& dir, const std::wstring& rel, bool counted, ULONGLONG index)
    {
        CFileHandle directory(CreateFileW(ExtendedPath(dir).c_str(), FILE_LIST_DIRECTORY | SYNCHRONIZE, kShareAll,
                                          nullptr, OPEN_EXISTING,
                                          FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (!directory.IsOpen()) {
            m_count.complete = false;
            return;     // the first pass meets whatever kept it from listing
        }
        CTreeListing::CDirectory listed;
        if (!index)
            ReadFileIndex(directory.Get(), index);
        listed.index = index;
        std::vector<CSubdirectory> subdirs;
        DWORD error = ERROR_SUCCESS;
        for (FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;; kind = FileIdBothDirectoryInfo) {
            if (!GetFileInformationByHandleEx(directory.Get(), kind, m_buffer.data(),
                                              static_cast<DWORD>(m_buffer.size() * sizeof(ULONGLONG)))) {
                error = GetLastError();
                break;
            }
            for (const BYTE* at = reinterpret_cast<const BYTE*>(m_buffer.data());;) {
                const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(at);
                Meet(dir, *entry, counted, listed, subdirs);
                if (!entry->NextEntryOffset)
                    break;
                at += entry->NextEntryOffset;
            }
        }
        directory.Close();
        const bool complete = error == ERROR_NO_MORE_FILES || error == ERROR_FILE_NOT_FOUND;
        if (!complete)
            m_count.complete = false;
        else if (counted && m_listing && index)
            m_listing->Add(rel) = std::move(listed);
        for (const CSubdirectory& subdir : subdirs)
            Walk(dir + L"\\" + subdir.name, rel + L"\\" + subdir.name, subdir.counted, subdir.index);
    }

    void Meet(const std::wstring& dir, const FILE_ID_BOTH_DIR_INFO& entry, bool counted,
              CTreeListing::CDirectory& listed, std::vector<CSubdirectory>& subdirs)
    {
        const std::wstring name(entry.FileName, entry.FileNameLength / sizeof(wchar_t));
        const DWORD attributes = entry.FileAttributes;
        const bool countedEntry = counted && !(attributes & FILE_ATTRIBUTE_SYSTEM);
        m_count.entries += countedEntry;
        if (countedEntry) {
            // As the pass's own listing shows it: names cut at MAX_PATH - 1.
            listed.names.append(name, 0, MAX_PATH - 1);
            listed.names += L'\0';
            listed.attributes.push_back(attributes);
        } else if (counted) {
            ++listed.skipped;
        }
        if (IsDotName(name))
            return;
        AfxKeepResponsive();
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
            if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
                subdirs.push_back(CSubdirectory{name, countedEntry, static_cast<ULONGLONG>(entry.FileId.QuadPart)});
                m_count.directories += countedEntry;
            }
            return;
        }
        const std::wstring longName = LowerCase(name);
        const std::wstring shortName =
            m_shortNames ? LowerCase(std::wstring(entry.ShortName, entry.ShortNameLength / sizeof(wchar_t)))
                         : std::wstring();
        if (HasImageExtension(longName) || m_processNames.count(longName) ||
            (!shortName.empty() && m_processNames.count(shortName)))
            Ask(dir + L"\\" + name, longName, shortName);
    }

    void Ask(const std::wstring& path, const std::wstring& longName, const std::wstring& shortName)
    {
        ++m_nAsked;
        // Opened for writing and closed unwritten: nothing of the file changes.
        CFileHandle file(CreateFileW(ExtendedPath(path).c_str(), FILE_WRITE_DATA,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        const DWORD error = file.IsOpen() ? ERROR_SUCCESS : GetLastError();
        if (error == ERROR_SUCCESS || error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            return;
        // Refused (a sharing violation for a mapped image; a read-only file
        // cannot say): looked for among the processes.
        CSuspect suspect;
        suspect.path = path;
        suspect.longName = longName;
        suspect.shortName = shortName;
        suspect.identity.reset(new COpenIdentity(ExtendedPath(path)));
        if (suspect.identity->IsOpen())
            m_suspects.push_back(std::move(suspect));
    }

    const std::set<std::wstring>& m_processNames;
    CTreeListing* m_listing;
    std::vector<ULONGLONG> m_buffer;    // one read of a directory
    bool m_shortNames = false;
    std::vector<CSuspect> m_suspects;
    int m_nAsked = 0;
    CTreeCount m_count = CTreeCount{0, 0, true};
};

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

// A path a process reports, in a form to open; empty for a device path
// that names no drive or share.
std::wstring Openable(std::wstring path)
{
    if (HasDevicePrefix(path) && !PlainFromDevicePath(path))
        return std::wstring();
    return ExtendedPath(path);
}

// file (a path a process reports) is the suspect's file, whatever its name.
bool IsSuspect(const std::wstring& file, const CSuspect& suspect)
{
    const std::wstring openable = Openable(file);
    return !openable.empty() && COpenIdentity(openable).IsSame(*suspect.identity);
}

void Record(CSuspect& suspect, DWORD processId, const std::wstring& program, std::vector<CRunningFile>& found)
{
    suspect.found = true;
    CRunningFile running;
    running.path = suspect.path;
    running.processId = processId;
    running.program = program;
    found.push_back(running);
}

// The modules of a process bearing the name of a suspect not found yet;
// false when the platform does not let this process see them.
bool FindInModules(const CProcess& process, std::vector<CSuspect>& suspects, std::vector<CRunningFile>& found)
{
    CFileHandle snapshot;
    // A snapshot taken while the process loads a module can fail with
    // ERROR_BAD_LENGTH: it may be taken again.
    for (int attempt = 0; attempt < 3 && !snapshot.IsOpen(); ++attempt) {
        snapshot.Attach(CreateToolhelp32Snapshot(TH32CS_SNAPMODULE | TH32CS_SNAPMODULE32, process.id));
        if (!snapshot.IsOpen() && GetLastError() != ERROR_BAD_LENGTH)
            return false;
    }
    if (!snapshot.IsOpen())
        return false;
    MODULEENTRY32W module;
    module.dwSize = sizeof module;
    std::wstring program;
    for (BOOL more = Module32FirstW(snapshot.Get(), &module); more; more = Module32NextW(snapshot.Get(), &module)) {
        const std::wstring name = LowerCase(FileNameOf(module.szExePath));
        for (CSuspect& suspect : suspects) {
            if (suspect.found || !suspect.Named(name) || !IsSuspect(module.szExePath, suspect))
                continue;
            if (program.empty())
                program = ImagePath(process.id);
            Record(suspect, process.id, program.empty() ? process.imageName : program, found);
        }
        AfxKeepResponsive();
    }
    return true;
}

} // namespace

void FindRunningFiles(const CInstallTree& tree, std::vector<CRunningFile>& found, int& unread, CTreeCount* count,
                      CTreeListing* listing)
{
    found.clear();
    unread = 0;
    std::vector<CProcess> processes;
    if (!OtherProcesses(processes)) {
        ++unread;
        return;
    }
    std::set<std::wstring> processNames;
    for (const CProcess& process : processes)
        processNames.insert(LowerCase(process.imageName));

    CImageProbe probe(processNames, listing);
    probe.WalkTree(tree.Path());
    if (count)
        *count = probe.Count();
    std::vector<CSuspect>& suspects = probe.Suspects();
    LogEvent("Running programs: %d files of the tree asked whether they are in use, %d refused", probe.Asked(),
             static_cast<int>(suspects.size()));
    if (suspects.empty())
        return;

    // A program: the process's image bears the file's name, and is the file.
    for (const CProcess& process : processes) {
        const std::wstring name = LowerCase(process.imageName);
        std::wstring image;
        for (CSuspect& suspect : suspects) {
            if (!suspect.Named(name))
                continue;
            if (image.empty() && (image = ImagePath(process.id)).empty())
                break;
            if (IsSuspect(image, suspect))
                Record(suspect, process.id, image, found);
        }
        AfxKeepResponsive();
    }
    // A module: looked for only while a refused file has no program yet.
    const auto unfound = [](const CSuspect& suspect) { return !suspect.found; };
    for (const CProcess& process : processes) {
        if (std::none_of(suspects.begin(), suspects.end(), unfound))
            break;
        if (!FindInModules(process, suspects, found))
            ++unread;
    }
    // Held by someone who shares no writing, say: the first pass meets it.
    for (const CSuspect& suspect : suspects)
        if (unfound(suspect))
            LogEvent("Running programs: %s refused to open for writing, but no program uses it",
                     static_cast<LPCSTR>(LogName(suspect.path)));
}

int CheckRunningPrograms(CRunContext& run)
{
    // With no tree to remove, or one the first pass refuses, nothing is in the way.
    CString reason;
    if (run.settings.noDirectories || !run.tree.Existed() || IsNeverATree(run.tree, run.treeVerdict, reason))
        return 1;
    CString status;
    status.LoadString(IDS_CHECKING_PROGRAMS);
    run.Progress().SetProgressText(status, "");
    std::vector<CRunningFile> found;
    int unread = 0;
    CTreeCount count;
    FindRunningFiles(run.tree, found, unread, &count, &run.treeListing);
    if (count.complete)
        run.Progress().SetProgressCount(count.entries, count.directories);
    if (unread)
        LogEvent("Running programs: the modules of %d processes could not be read", unread);
    if (found.empty()) {
        LogEvent("Running programs: none uses the installation tree");
        return 1;
    }
    std::set<std::wstring> entries;
    CString list;
    for (const CRunningFile& file : found) {
        const CString display = DisplayText(file.path);
        LogEvent("Running program %s (process %lu) uses %s", static_cast<LPCSTR>(LogName(file.program)),
                 file.processId, static_cast<LPCSTR>(LogName(file.path)));
        if (entries.insert(ExtendedPath(file.path)).second)
            list += (list.IsEmpty() ? "" : "\n") + display;
    }
    if (run.settings.rebootOk) {
        // In use like a file held open: left to the restart.
        run.Door().SetInUse(entries);
        return 1;
    }
    FormattedMessageBox(MB_OK | MB_ICONEXCLAMATION, (UINT)-1, MAKEINTRESOURCEA(IDS_PROGRAMS_RUNNING),
                        static_cast<LPCSTR>(list));
    return 0;
}
