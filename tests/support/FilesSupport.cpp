/*
 * Makes and removes links, directories, drive aliases and file sizes by one of two routes, chosen
 * at run time by whether kernel32 exports Wine's path translation. Under Wine a path is turned
 * into its Unix name, a Unix tool is started on it, and the result is polled for, as the tool's
 * exit cannot be waited on. On Windows the matching Win32 call is used, or the helper reports
 * failure or does nothing where it is for Wine alone. Some polls read their arguments from
 * function-local statics, so those helpers must not run on two threads at once.
 */
#include "FilesSupport.h"

#include "Win32Test.h"

#include <windows.h>

namespace lvtest {

namespace {

typedef char*(CDECL* UnixNameFunction)(LPCWSTR);

// Null on Windows, which is how the callers tell the two systems apart.
UnixNameFunction WineUnixName()
{
    return reinterpret_cast<UnixNameFunction>(
        GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name"));
}

// Empty when the path does not fit MAX_PATH wide characters or has no Unix name. Callers must
// check for that before building a command line from it.
std::string UnixPath(UnixNameFunction unixName, const std::string& path)
{
    WCHAR wide[MAX_PATH];
    if (!MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide, MAX_PATH))
        return "";
    char* name = unixName(wide);
    if (!name)
        return "";
    // Wine allocates the name on the process heap, so it is copied first and then freed there.
    std::string result(name);
    HeapFree(GetProcessHeap(), 0, name);
    return result;
}

// Any failure of the search counts as gone, a missing parent folder included.
bool IsGone(const std::string& path)
{
    WIN32_FIND_DATAA entry;
    HANDLE find = FindFirstFileA(path.c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE)
        return true;
    FindClose(find);
    return false;
}

bool IsLink(const std::string& path)
{
    DWORD attributes = GetFileAttributesA(path.c_str());
    // INVALID_FILE_ATTRIBUTES has every bit set, so without the first test a missing path would
    // pass for a link.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// Runs a program of the Unix side (by its Unix path) and waits until done()
// holds. Wine starts it as a native process but hands back no process handle
// to wait on.
bool RunUnix(const std::string& program, const std::string& args, bool (*done)(const std::string&),
             const std::string& path)
{
    // Wine maps drive Z: to the Unix root, so "/bin/ln" becomes "Z:\bin\ln".
    std::string exe = "Z:" + program;
    for (char& ch : exe)
        if (ch == '/')
            ch = '\\';
    Process process(exe, args);
    // Checks at once and then every 20 ms for up to 10 seconds. The unsigned subtraction stays
    // right when the tick count wraps: from 0xFFFFFF00 to 0x100 is 0x200, or 512 ms. Success means
    // that done() holds, whatever the tool itself reported, so a state that held beforehand
    // returns true straight away.
    for (DWORD start = GetTickCount(); GetTickCount() - start < 10000; Sleep(20))
        if (done(path))
            return true;
    return false;
}

} // namespace

bool MakeDirectoryLink(const std::string& link, const std::string& target)
{
    if (UnixNameFunction unixName = WineUnixName()) {
        std::string unixTarget = UnixPath(unixName, target);
        // The link does not exist yet: its parent's Unix path plus its name.
        size_t slash = link.rfind('\\');
        std::string unixLink = UnixPath(unixName, link.substr(0, slash)) + "/" + link.substr(slash + 1);
        if (unixTarget.empty() || slash == std::string::npos)
            return false;
        return RunUnix("/bin/ln", "-s \"" + unixTarget + "\" \"" + unixLink + "\"", IsLink, link);
    } else {
        const DWORD kDirectory = 0x1, kUnprivileged = 0x2;
        typedef BOOLEAN(WINAPI * CreateLink)(LPCSTR, LPCSTR, DWORD);
        // Looked up at run time, so a system without the call gives false here instead of failing
        // to load the program.
        CreateLink create = reinterpret_cast<CreateLink>(
            GetProcAddress(GetModuleHandleA("kernel32.dll"), "CreateSymbolicLinkA"));
        if (!create || !create(link.c_str(), target.c_str(), kDirectory | kUnprivileged))
            return false;
    }
    return IsLink(link);
}

bool MakeUnixLink(const std::string& link, const std::string& target)
{
    size_t slash = link.rfind('\\');
    return slash != std::string::npos && MakeUnixLinkIn(link.substr(0, slash), link.substr(slash + 1), target);
}

namespace {

// Whether the listing of dir shows name (compared as listed: the name may
// hold characters a path cannot).
bool Lists(const std::string& dir, const std::string& name)
{
    WIN32_FIND_DATAA entry;
    HANDLE find = FindFirstFileA((dir + "\\*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE)
        return false;
    bool found = false;
    // The test on found comes before FindNextFileA, so a match ends the loop before the entry is
    // overwritten. The comparison is exact, letter case included.
    do
        found = name == entry.cFileName;
    while (!found && FindNextFileA(find, &entry));
    FindClose(find);
    return found;
}

} // namespace

bool MakeUnixLinkIn(const std::string& dir, const std::string& name, const std::string& target)
{
    UnixNameFunction unixName = WineUnixName();
    const std::string link = dir + "\\" + name;
    if (!unixName) {
        typedef BOOLEAN(WINAPI * CreateLink)(LPCSTR, LPCSTR, DWORD);
        CreateLink create = reinterpret_cast<CreateLink>(
            GetProcAddress(GetModuleHandleA("kernel32.dll"), "CreateSymbolicLinkA"));
        // Windows keeps file and directory links apart, so the directory bit follows the target:
        // flags are 3 for a folder and 2 for a file.
        DWORD flags = 0x2 | ((GetFileAttributesA(target.c_str()) & FILE_ATTRIBUTE_DIRECTORY) ? 0x1 : 0);
        return create && create(link.c_str(), target.c_str(), flags);
    }
    std::string unixTarget = UnixPath(unixName, target), unixDir = UnixPath(unixName, dir);
    if (unixTarget.empty() || unixDir.empty())
        return false;
    // RunUnix takes a plain function pointer, so the lambda cannot capture. Statics hand it the
    // folder and name, and each call overwrites them.
    static std::string s_dir, s_name;
    s_dir = dir;
    s_name = name;
    // Polls the listing and ignores the path it is given, because a name such as "*" would act as
    // a wildcard in a path.
    return RunUnix("/bin/ln", "-s \"" + unixTarget + "\" \"" + unixDir + "/" + name + "\"",
                   [](const std::string&) { return Lists(s_dir, s_name); }, link);
}

bool SetUnixFileSize(const std::string& path, unsigned long long size)
{
    UnixNameFunction unixName = WineUnixName();
    const std::string unixPath = unixName ? UnixPath(unixName, path) : "";
    if (unixPath.empty())
        return false;
    // Static for the lambda's sake, as it cannot capture the size.
    static ULONGLONG s_size;
    s_size = size;
    return RunUnix("/usr/bin/truncate", "-s " + std::to_string(size) + " \"" + unixPath + "\"",
                   [](const std::string& file) {
                       WIN32_FILE_ATTRIBUTE_DATA data;
                       // The high half is widened before the shift, since a 32-bit value cannot be
                       // shifted by 32. A size of 5368709120 arrives as high 1 and low 1073741824.
                       return GetFileAttributesExA(file.c_str(), GetFileExInfoStandard, &data) &&
                              (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32 | data.nFileSizeLow) == s_size;
                   },
                   path);
}

void RemoveUnixEntry(const std::string& dir, const std::string& name)
{
    UnixNameFunction unixName = WineUnixName();
    std::string unixDir = unixName ? UnixPath(unixName, dir) : "";
    if (unixDir.empty())
        return;
    static std::string s_dir, s_name;
    s_dir = dir;
    s_name = name;
    // Waits until the listing no longer shows the name. A timeout is not reported to the caller.
    RunUnix("/bin/rm", "-f \"" + unixDir + "/" + name + "\"",
            [](const std::string&) { return !Lists(s_dir, s_name); }, dir);
}

bool MakeUnixDirectory(const std::string& path)
{
    UnixNameFunction unixName = WineUnixName();
    if (!unixName)
        return CreateDirectoryA(path.c_str(), nullptr) != FALSE;
    size_t slash = path.rfind('\\');
    if (slash == std::string::npos)
        return false;
    // Translates the parent, which must exist already, and appends the new name unchanged, so no
    // lookup can take it for another entry's short name.
    std::string unixParent = UnixPath(unixName, path.substr(0, slash));
    if (unixParent.empty())
        return false;
    const std::string unixDir = unixParent + "/" + path.substr(slash + 1);
    return RunUnix("/bin/mkdir", "\"" + unixDir + "\"",
                   [](const std::string& name) {
                       UnixNameFunction unix = WineUnixName();
                       std::string dir = UnixPath(unix, name);
                       // Looks through Z: at the translated path. A name that does not translate
                       // yet counts as not made, and polling goes on.
                       return !dir.empty() && GetFileAttributesA(("Z:" + dir).c_str()) != INVALID_FILE_ATTRIBUTES;
                   },
                   path);
}

namespace {

std::string DriveRoot(char letter)
{
    // The closing backslash matters: "X:" alone would mean the current directory on that drive.
    return std::string(1, letter) + ":\\";
}

bool DriveExists(const std::string& root)
{
    return GetFileAttributesA(root.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool DriveGone(const std::string& root)
{
    return !DriveExists(root);
}

// The Wine prefix's folder of drive links.
std::string DosDevices(UnixNameFunction unixName)
{
    // Works from where C: leads. "/p/dosdevices/c:" gives "/p/dosdevices/" by dropping the last
    // part, while "/p/drive_c" gives the sibling folder, again "/p/dosdevices/".
    std::string driveC = UnixPath(unixName, "C:\\");
    while (!driveC.empty() && driveC.back() == '/')
        driveC.pop_back();
    size_t slash = driveC.rfind('/');
    // C:\ is itself the link dosdevices/c: (or a path below the prefix's drive_c).
    if (slash == std::string::npos)
        return "";
    std::string parent = driveC.substr(0, slash);
    // "/dosdevices" is 11 characters long. The size test comes first so that the unsigned
    // subtraction cannot wrap on a shorter parent.
    if (parent.size() >= 11 && parent.compare(parent.size() - 11, 11, "/dosdevices") == 0)
        return parent + "/";
    return parent + "/dosdevices/";
}

} // namespace

bool MakeDriveAlias(char letter, const std::string& target)
{
    const std::string root = DriveRoot(letter);
    if (UnixNameFunction unixName = WineUnixName()) {
        std::string devices = DosDevices(unixName), unixTarget = UnixPath(unixName, target);
        if (devices.empty() || unixTarget.empty())
            return false;
        // Setting bit 0x20 lowers the letter, as Wine names its drive links: 'X' (0x58) becomes
        // 'x' (0x78), and a lower-case letter stays as it is.
        std::string drive = devices + static_cast<char>(letter | 0x20) + ":";
        // With -f an existing link is replaced, and -n keeps ln from following that link and
        // making the new one inside its target.
        return RunUnix("/bin/ln", "-sfn \"" + unixTarget + "\" \"" + drive + "\"", DriveExists, root);
    }
    // DefineDosDeviceA wants "X:" without the backslash, while the check afterwards needs the full
    // root.
    return DefineDosDeviceA(0, root.substr(0, 2).c_str(), target.c_str()) && DriveExists(root);
}

void RemoveDriveAlias(char letter)
{
    const std::string root = DriveRoot(letter);
    if (UnixNameFunction unixName = WineUnixName()) {
        std::string devices = DosDevices(unixName);
        if (!devices.empty())
            RunUnix("/bin/rm", "-f \"" + devices + static_cast<char>(letter | 0x20) + ":\"", DriveGone, root);
        return;
    }
    DefineDosDeviceA(DDD_REMOVE_DEFINITION, root.substr(0, 2).c_str(), nullptr);
}

void RemoveDirectoryLink(const std::string& link)
{
    if (UnixNameFunction unixName = WineUnixName()) {
        // rm without -r takes the link, also a dangling one, and never a directory.
        std::string unixLink = UnixPath(unixName, link);
        if (!unixLink.empty())
            RunUnix("/bin/rm", "-f \"" + unixLink + "\"", IsGone, link);
        return;
    }
    // RemoveDirectoryA on a link takes the link and leaves the target. The test keeps an ordinary
    // empty directory from being removed in its place.
    if (IsLink(link))
        RemoveDirectoryA(link.c_str());
}

std::string GetCurrentDir()
{
    // Starts empty, so a failed call returns an empty string.
    char path[MAX_PATH] = "";
    GetCurrentDirectoryA(MAX_PATH, path);
    return path;
}

CurrentDirectory::CurrentDirectory(const std::string& path) : m_previous(GetCurrentDir())
{
    // The previous directory is already stored by the initializer list. When this call fails, the
    // destructor merely sets the same directory again.
    m_set = SetCurrentDirectoryA(path.c_str()) != FALSE;
}

CurrentDirectory::~CurrentDirectory()
{
    SetCurrentDirectoryA(m_previous.c_str());
}

} // namespace lvtest
