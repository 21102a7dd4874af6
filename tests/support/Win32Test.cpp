#include "Win32Test.h"
#include "WindowDriver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <winternl.h>
#include <stdexcept>
#include <utility>

extern "C" NTSTATUS NTAPI NtDeleteKey(HANDLE key);

namespace lvtest {

// ---- Files -------------------------------------------------------------

std::string UniqueName(const char* tag)
{
    static LONG counter = 0;
    char name[96];
    // The process id separates programs running together, the counter separates calls, and the
    // tick count helps against leftovers of an earlier run with the same id. For tag "t" a name
    // may be t1234_1_56789. The numbers and terminator can take 29 characters, so the tag must not
    // exceed 67.
    wsprintfA(name, "%s%lu_%ld_%lu", tag, GetCurrentProcessId(), InterlockedIncrement(&counter),
              GetTickCount() % 100000);
    return name;
}

ScratchDir::ScratchDir(const char* tag)
{
    char temp[MAX_PATH];
    DWORD length = GetTempPathA(MAX_PATH, temp);
    if (length == 0 || length >= MAX_PATH)
        throw std::runtime_error("GetTempPathA failed");
    std::string base(temp);
    // GetTempPathA ends its path with a backslash; dropping it avoids a doubled one in the join.
    if (!base.empty() && base.back() == '\\')
        base.pop_back();
    m_path = base + "\\" + UniqueName(tag);
    MakeDirs(m_path);
}

ScratchDir::~ScratchDir()
{
    // Windows does not remove a directory that is a process's current one, so step out of the tree
    // first.
    SetCurrentDirectoryA("C:\\");
    RemoveTree(m_path);
}

void WriteTextFile(const std::string& path, const std::string& text)
{
    // An existing file is emptied first. The bytes go out unchanged, so callers supply their own
    // line ends.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        throw std::runtime_error("CreateFileA failed for " + path);
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
}

std::string ReadTextFile(const std::string& path)
{
    // Sharing for writing lets a file be read while another process still has it open. A missing
    // file and an empty one both give "".
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return "";
    std::string text;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
        text.append(buffer, got);
    CloseHandle(file);
    return text;
}

void MakeDirs(const std::string& path)
{
    // Starting at 3 skips the drive root, so the path must be absolute with a drive letter.
    // "C:\a\b" creates "C:\a" at i = 4 and "C:\a\b" at i = 6. Results are ignored because a
    // directory that already exists also reports failure.
    for (size_t i = 3; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '\\')
            CreateDirectoryA(path.substr(0, i).c_str(), nullptr);
    }
}

bool FileExists(const std::string& path)
{
    DWORD a = GetFileAttributesA(path.c_str());
    // The invalid value has every bit set, the directory bit included, so it must be ruled out
    // first.
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool DirExists(const std::string& path)
{
    DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

void RemoveTree(const std::string& path)
{
    DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return;
    // This test must precede the directory test: a directory link carries both attributes, and
    // descending into it would empty its target.
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return;             // a link: its target is not ours
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(path.c_str());
        return;
    }
    WIN32_FIND_DATAA entry;
    HANDLE find = FindFirstFileA((path + "\\*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            std::string name = entry.cFileName;
            if (name != "." && name != "..")
                RemoveTree(path + "\\" + name);
        } while (FindNextFileA(find, &entry));
        // Close the search before removing the directory, since its open handle would keep the
        // directory in place.
        FindClose(find);
    }
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    RemoveDirectoryA(path.c_str());
}

static void ListInto(const std::string& root, const std::string& relative,
                     std::vector<std::string>& out)
{
    WIN32_FIND_DATAA entry;
    std::string dir = relative.empty() ? root : root + "\\" + relative;
    HANDLE find = FindFirstFileA((dir + "\\*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE)
        return;
    do {
        std::string name = entry.cFileName;
        if (name == "." || name == "..")
            continue;
        std::string rel = relative.empty() ? name : relative + "\\" + name;
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            out.push_back(rel + "\\");
            // A linked directory is listed but not entered, which also prevents endless recursion
            // through a link to a parent.
            if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
                ListInto(root, rel, out);
        } else {
            out.push_back(rel);
        }
    } while (FindNextFileA(find, &entry));
    FindClose(find);
}

std::vector<std::string> ListTree(const std::string& root)
{
    std::vector<std::string> out;
    ListInto(root, "", out);
    // The search order depends on the file system; sorting lets tests compare whole lists.
    std::sort(out.begin(), out.end());
    return out;
}

std::string TestBinDir()
{
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string dir(path);
    return dir.substr(0, dir.rfind('\\'));
}

std::string UninstallerPath()
{
    std::string tests = TestBinDir();
    // Goes up one level from the test directory: "C:\out\tests" leads to "C:\out\LVUNINST.EXE".
    return tests.substr(0, tests.rfind('\\')) + "\\LVUNINST.EXE";
}

std::string ToolPath(const char* name)
{
    return TestBinDir() + "\\" + name + ".exe";
}

UninstallerCopy InstallUninstaller(const std::string& appDir, const std::string& name,
                                   const std::string& version, const std::string& company)
{
    MakeDirs(appDir);
    UninstallerCopy copy;
    copy.exe = appDir + "\\LVUNINST.EXE";
    if (!CopyFileA(UninstallerPath().c_str(), copy.exe.c_str(), FALSE))
        throw std::runtime_error("CopyFileA failed for " + copy.exe);
    WriteTextFile(appDir + "\\RVREG.INI", "[Registry]\r\nName=" + name + "\r\nVersion=" + version +
                                              "\r\nCompany=" + company + "\r\n");
    return copy;
}

// ---- Processes ---------------------------------------------------------

Process::Process(const std::string& exe, const std::string& args, const std::string& cwd)
    : m_info()
{
    // The quotes keep a path with spaces together as the first argument.
    std::string commandLine = "\"" + exe + "\"";
    if (!args.empty())
        commandLine += " " + args;
    // CreateProcess takes a writable command line, so the text is copied into a buffer with its
    // own terminator.
    std::vector<char> buffer(commandLine.begin(), commandLine.end());
    buffer.push_back('\0');
    STARTUPINFOA startup = { sizeof startup };
    if (!CreateProcessA(exe.c_str(), buffer.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        cwd.empty() ? nullptr : cwd.c_str(), &startup, &m_info))
        m_info = PROCESS_INFORMATION();
}

Process::~Process()
{
    if (!m_info.hProcess)
        return;
    // A zero wait only asks whether the process still runs. If so it is ended with exit code 99,
    // and the wait gives it time to release its files before other clean-up.
    if (WaitForSingleObject(m_info.hProcess, 0) == WAIT_TIMEOUT) {
        TerminateProcess(m_info.hProcess, 99);
        WaitForSingleObject(m_info.hProcess, 5000);
    }
    CloseHandle(m_info.hThread);
    CloseHandle(m_info.hProcess);
}

bool Process::Wait(DWORD milliseconds)
{
    return m_info.hProcess && WaitForSingleObject(m_info.hProcess, milliseconds) == WAIT_OBJECT_0;
}

DWORD Process::ExitCode() const
{
    // A process that failed to start also reports STILL_ACTIVE, so check Started() to tell the two
    // apart.
    DWORD code = STILL_ACTIVE;
    if (m_info.hProcess)
        GetExitCodeProcess(m_info.hProcess, &code);
    return code;
}

void Restart()
{
    Process restart("C:\\windows\\system32\\wineboot.exe", "-r");
    ASSERT_TRUE(restart.Started());
    ASSERT_TRUE(restart.Wait(120000));
}

HeldOpen::HeldOpen(const std::string& path)
    : m_handle(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr))
{
    EXPECT_NE(INVALID_HANDLE_VALUE, m_handle) << path;
}

void HeldOpen::Close()
{
    if (m_handle != INVALID_HANDLE_VALUE)
        CloseHandle(m_handle);
    m_handle = INVALID_HANDLE_VALUE;
}

// ---- Windows -------------------------------------------------------------

std::string WindowText(HWND hwnd)
{
    return windriver::WindowText(hwnd);
}

// The pointer leads into controls, so it is valid only while this DialogInfo lives and the list is
// unchanged. With duplicate ids the first in z-order wins.
const DialogInfo::Control* DialogInfo::Find(int id) const
{
    for (const Control& c : controls)
        if (c.id == id)
            return &c;
    return nullptr;
}

std::string DialogInfo::Text(int id) const
{
    const Control* c = Find(id);
    return c ? c->text : "";
}

DialogInfo ReadDialog(HWND hwnd)
{
    DialogInfo info;
    info.hwnd = hwnd;
    info.caption = WindowText(hwnd);
    GUITHREADINFO gui = { sizeof gui };
    // The focus belongs to the whole thread, so it counts only when it lies inside this dialog.
    if (GetGUIThreadInfo(GetWindowThreadProcessId(hwnd, nullptr), &gui) && gui.hwndFocus &&
        IsChild(hwnd, gui.hwndFocus))
        info.focusId = GetDlgCtrlID(gui.hwndFocus) & 0xFFFF;
    DWORD_PTR defId = 0;
    // The time limit keeps a hung dialog from blocking the test. On failure defId stays 0, the
    // high word does not match and defaultId remains 0.
    SendMessageTimeoutA(hwnd, DM_GETDEFID, 0, 0, SMTO_ABORTIFHUNG, 5000, &defId);
    if (HIWORD(defId) == DC_HASDEFID)
        info.defaultId = LOWORD(defId);
    GetWindowRect(hwnd, &info.rect);
    for (HWND child = GetWindow(hwnd, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        char className[64] = "";
        GetClassNameA(child, className, sizeof className);
        DialogInfo::Control c;
        // Only the low 16 bits are kept, so an id of -1 becomes 0xFFFF, the id MessageText() looks
        // up.
        c.id = GetDlgCtrlID(child) & 0xFFFF;
        c.className = className;
        c.text = WindowText(child);
        c.style = GetWindowLongA(child, GWL_STYLE);
        c.visible = IsWindowVisible(child) != FALSE;
        info.controls.push_back(c);
    }
    return info;
}

std::vector<HWND> FindDialogs(DWORD pid, bool visibleOnly)
{
    return windriver::FindDialogs(pid, visibleOnly);
}

HWND WaitForDialog(DWORD pid, const char* caption, DWORD timeoutMs, HANDLE process)
{
    DWORD start = GetTickCount();
    for (;;) {
        // Dialogs are looked for before the end and the time-out are checked, so even a time-out
        // of 0 gets one look.
        for (HWND hwnd : FindDialogs(pid, true)) {
            if (!caption || WindowText(hwnd) == caption)
                return hwnd;
        }
        if (process && WaitForSingleObject(process, 0) == WAIT_OBJECT_0)
            return nullptr;
        // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is
        // 32 ms.
        if (GetTickCount() - start > timeoutMs)
            return nullptr;
        Sleep(20);
    }
}

bool WaitGone(HWND hwnd, DWORD timeoutMs)
{
    DWORD start = GetTickCount();
    while (IsWindow(hwnd) && IsWindowVisible(hwnd)) {
        if (GetTickCount() - start > timeoutMs)
            return false;
        Sleep(20);
    }
    return true;
}

void PressButton(HWND dialog, int id)
{
    windriver::PressButton(dialog, id);
}

void PressKey(HWND dialog, WORD virtualKey)
{
    // The dialog's own loop routes a key on its focused control.
    HWND target = dialog;
    DWORD thread = GetWindowThreadProcessId(dialog, nullptr);
    GUITHREADINFO gui = { sizeof gui };
    if (GetGUIThreadInfo(thread, &gui) && gui.hwndFocus && IsChild(dialog, gui.hwndFocus))
        target = gui.hwndFocus;
    // Posted, not sent, so that the keys pass through the dialog's message loop, where Tab, Enter
    // and Escape get their meaning. The key-up value sets the two top bits, for a key that was
    // down and is now released.
    PostMessageA(target, WM_KEYDOWN, virtualKey, 1);
    PostMessageA(target, WM_KEYUP, virtualKey, 0xC0000001);
}

void PressCloseBox(HWND dialog)
{
    // Posting returns at once, even if closing brings up another modal box.
    PostMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
}

DialogAnswerer::DialogAnswerer(std::vector<Answer> answers, DWORD timeoutMs)
    : m_answers(std::move(answers)), m_timeout(timeoutMs)
{
    // The lock and the event must exist before the thread starts, because it uses both. The event
    // is manual-reset, so once set it stays set for every later check.
    InitializeCriticalSection(&m_lock);
    m_stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    m_thread = CreateThread(nullptr, 0, Thread, this, 0, nullptr);
}

DialogAnswerer::~DialogAnswerer()
{
    SetEvent(m_stop);
    // The join comes before any clean-up, as the thread may still be using the lock and the event.
    // It can take some seconds if a dialog is being answered.
    WaitForSingleObject(m_thread, INFINITE);
    CloseHandle(m_thread);
    CloseHandle(m_stop);
    DeleteCriticalSection(&m_lock);
}

std::vector<DialogInfo> DialogAnswerer::Seen()
{
    EnterCriticalSection(&m_lock);
    std::vector<DialogInfo> copy = m_seen;
    LeaveCriticalSection(&m_lock);
    return copy;
}

DWORD WINAPI DialogAnswerer::Thread(LPVOID param)
{
    DialogAnswerer* self = static_cast<DialogAnswerer*>(param);
    DWORD pid = GetCurrentProcessId();
    // Answers are used strictly in order, each with its own time-out. When one expires the thread
    // ends and the later answers are not tried.
    for (const Answer& answer : self->m_answers) {
        DWORD start = GetTickCount();
        HWND hwnd = nullptr;
        while (!hwnd) {
            // This wait is both the polling pause and the stop check.
            if (WaitForSingleObject(self->m_stop, 20) == WAIT_OBJECT_0)
                return 0;
            if (GetTickCount() - start > self->m_timeout)
                return 0;
            for (HWND candidate : FindDialogs(pid, true)) {
                if (answer.caption.empty() || WindowText(candidate) == answer.caption) {
                    hwnd = candidate;
                    break;
                }
            }
        }
        DialogInfo info = ReadDialog(hwnd);
        // Recorded before the button is pressed: the press lets the modal call return, and the
        // test may then call Seen() at once.
        EnterCriticalSection(&self->m_lock);
        self->m_seen.push_back(info);
        LeaveCriticalSection(&self->m_lock);
        if (answer.closeBox)
            PressCloseBox(hwnd);
        else if (answer.key)
            PressKey(hwnd, answer.key);
        else
            PressButton(hwnd, answer.button);
        // Without this wait, a next answer with the same caption could match the box that is just
        // closing.
        WaitGone(hwnd, 10000);
    }
    return 0;
}

// ---- Registry --------------------------------------------------------------

namespace {

HKEY CreateKey(HKEY root, const std::string& path)
{
    HKEY key = nullptr;
    if (RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        throw std::runtime_error("RegCreateKeyExA failed for " + path);
    return key;
}

} // namespace

void CreateRegKey(HKEY root, const std::string& path)
{
    RegCloseKey(CreateKey(root, path));
}

namespace {

// Every seeded value must be there: a test on a half-seeded registry proves nothing.
void SetValue(HKEY root, const std::string& path, const std::string& name, DWORD type, const void* data,
              DWORD size)
{
    HKEY key = CreateKey(root, path);
    // A null name addresses the key's default value.
    LONG result = RegSetValueExA(key, name.empty() ? nullptr : name.c_str(), 0, type,
                                 static_cast<const BYTE*>(data), size);
    RegCloseKey(key);
    EXPECT_EQ(ERROR_SUCCESS, result) << "RegSetValueExA " << path << "\\" << name;
}

} // namespace

void SetRegString(HKEY root, const std::string& path, const std::string& name,
                  const std::string& value)
{
    // The stored size includes the terminating null: "abc" takes 4 bytes.
    SetValue(root, path, name, REG_SZ, value.c_str(), static_cast<DWORD>(value.size() + 1));
}

void SetRegDword(HKEY root, const std::string& path, const std::string& name, DWORD value)
{
    SetValue(root, path, name, REG_DWORD, &value, sizeof value);
}

void SetRegBinary(HKEY root, const std::string& path, const std::string& name, const void* data,
                  DWORD size)
{
    SetValue(root, path, name, REG_BINARY, data, size);
}

// This open follows a registry link, so a link whose target is missing counts as absent here;
// RegKeyItselfExists still sees it.
bool RegKeyExists(HKEY root, const std::string& path)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

bool RegKeyItselfExists(HKEY root, const std::string& path)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path.c_str(), REG_OPTION_OPEN_LINK, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

bool RegValueExists(HKEY root, const std::string& path, const std::string& name)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    // With no buffers the call only tells whether the value exists, whatever its type or size.
    LONG result = RegQueryValueExA(key, name.empty() ? nullptr : name.c_str(), nullptr, nullptr,
                                   nullptr, nullptr);
    RegCloseKey(key);
    return result == ERROR_SUCCESS;
}

void DeleteRegTree(HKEY root, const std::string& path)
{
    HKEY key = nullptr;
    // Opened as itself: a link goes alone, never the key it leads to.
    if (RegOpenKeyExA(root, path.c_str(), REG_OPTION_OPEN_LINK, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
        return;
    DWORD type = REG_NONE;
    if (RegQueryValueExW(key, L"SymbolicLinkValue", nullptr, &type, nullptr, nullptr) == ERROR_SUCCESS &&
        type == REG_LINK) {
        // Deletes through the open handle, which stands for the link itself. Deleting by path
        // could resolve the link and reach its target.
        NtDeleteKey(key);
        RegCloseKey(key);
        return;
    }
    char name[512];
    // The index stays 0 because each deletion moves the remaining subkeys up. Both breaks keep the
    // loop finite: a child that cannot be opened or is still there after its deletion would
    // otherwise come back as entry 0 forever.
    while (RegEnumKeyA(key, 0, name, sizeof name) == ERROR_SUCCESS) {
        std::string child = path + "\\" + name;
        if (!RegKeyExists(root, child))
            break;
        DeleteRegTree(root, child);
        if (RegKeyItselfExists(root, child))
            break;
    }
    RegCloseKey(key);
    // RegDeleteKeyA refuses a key that has subkeys, hence the children first.
    RegDeleteKeyA(root, path.c_str());
}

std::wstring Wide(const std::string& text)
{
    // The first call measures and the second converts. The length is passed explicitly, so no
    // terminator is counted; empty text measures 0 and gives an empty string.
    int length = MultiByteToWideChar(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(length, L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), &wide[0], length);
    return wide;
}

std::string Narrow(const std::wstring& text)
{
    // Characters the code page lacks are replaced, so a trip through Narrow and Wide need not
    // return the same text.
    int length = WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                     nullptr);
    std::string narrow(length, '\0');
    WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), &narrow[0], length, nullptr,
                        nullptr);
    return narrow;
}

std::string Utf8(const std::wstring& text)
{
    int length = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                     nullptr);
    std::string utf8(length, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), &utf8[0], length, nullptr, nullptr);
    return utf8;
}

std::string Utf8(const std::string& ansi)
{
    return Utf8(Wide(ansi));
}

std::wstring WideFromUtf8(const std::string& utf8)
{
    int length = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(length, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), static_cast<int>(utf8.size()), &wide[0], length);
    return wide;
}

std::string TempDir()
{
    // The buffer starts empty, so a failed call returns "".
    char temp[MAX_PATH] = "";
    GetTempPathA(MAX_PATH, temp);
    return temp;
}

std::string FreeDrive()
{
    const DWORD drives = GetLogicalDrives();
    for (char letter = 'Q'; letter <= 'Z'; ++letter)
        if (!(drives & (1u << (letter - 'A'))))
            return std::string(1, letter) + ":\\";
    ADD_FAILURE() << "every drive letter from Q: is taken";
    return "Q:\\";
}

} // namespace lvtest
