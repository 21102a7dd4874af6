// What the tests share: scratch folders, files, processes and a driver that
// finds, reads and presses real windows from outside, as a person would.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace lvtest {

// ---- Files -------------------------------------------------------------

// A fresh folder under the temporary directory, removed with all it holds.
class ScratchDir
{
public:
    explicit ScratchDir(const char* tag = "t");
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& Path() const { return m_path; }
    // Path joined with a relative name.
    std::string operator/(const std::string& name) const { return m_path + "\\" + name; }

private:
    std::string m_path;
};

void WriteTextFile(const std::string& path, const std::string& text);
std::string ReadTextFile(const std::string& path);
// Creates every missing directory of path.
void MakeDirs(const std::string& path);
bool FileExists(const std::string& path);       // a file, not a directory
bool DirExists(const std::string& path);
// Removes a tree (files made writable first); never follows a link.
void RemoveTree(const std::string& path);
// Every entry below root, relative, directories with a trailing backslash, sorted.
std::vector<std::string> ListTree(const std::string& root);

// The root of a drive letter no drive of this machine has ("Q:\\"); the test fails when every one from Q: is taken.
std::string FreeDrive();
// The temporary folder, as GetTempPathA gives it (with its backslash).
std::string TempDir();
// Directory of the running test program, with no trailing backslash.
std::string TestBinDir();
// The uninstaller as built.
std::string UninstallerPath();
// A helper program from tests/tools, by its base name.
std::string ToolPath(const char* name);

// An installation: the uninstaller copied into appDir beside an RVREG.INI.
struct UninstallerCopy
{
    std::string exe;
};
UninstallerCopy InstallUninstaller(const std::string& appDir, const std::string& name,
                                   const std::string& version, const std::string& company);

// ---- Processes ---------------------------------------------------------

class Process
{
public:
    // Starts exe with the argument text; the full command line is "exe" args.
    Process(const std::string& exe, const std::string& args, const std::string& cwd = "");
    ~Process();             // ends the process if it still runs
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    bool Started() const { return m_info.hProcess != nullptr; }
    DWORD Pid() const { return m_info.dwProcessId; }
    HANDLE Handle() const { return m_info.hProcess; }
    // True when the process ended within the time.
    bool Wait(DWORD milliseconds);
    // The whole 32-bit exit code; STILL_ACTIVE while it runs.
    DWORD ExitCode() const;

private:
    PROCESS_INFORMATION m_info;
};

// A restart, as Wine carries one out (wineboot -r): what was left to it goes.
void Restart();

// A file held open without share-delete until the object goes or Close.
class HeldOpen
{
public:
    explicit HeldOpen(const std::string& path);
    ~HeldOpen() { Close(); }
    HeldOpen(const HeldOpen&) = delete;
    HeldOpen& operator=(const HeldOpen&) = delete;
    void Close();

private:
    HANDLE m_handle;
};

// ---- Windows -------------------------------------------------------------

// A snapshot of one dialog or message box: what a person would read.
struct DialogInfo
{
    HWND hwnd = nullptr;
    std::string caption;
    // Child controls in z-order: id, class, text, style.
    struct Control
    {
        int id;
        std::string className;
        std::string text;
        LONG style;
        bool visible;
    };
    std::vector<Control> controls;
    int focusId = 0;        // the control with the keyboard focus, 0 when none
    int defaultId = 0;      // the default button (DM_GETDEFID), 0 when none
    RECT rect = {};         // the window, screen coordinates

    const Control* Find(int id) const;
    std::string Text(int id) const;     // "" when absent
    bool Has(int id) const { return Find(id) != nullptr; }
    // The message text of a message box.
    std::string MessageText() const { return Text(0xFFFF); }
};

DialogInfo ReadDialog(HWND hwnd);

// Top-level dialogs (class #32770) of a process; visibleOnly skips hidden ones.
std::vector<HWND> FindDialogs(DWORD pid, bool visibleOnly = true);

// Waits for a visible dialog of the process, with that caption when one is
// given. Null after the time-out, or as soon as the process has ended.
HWND WaitForDialog(DWORD pid, const char* caption, DWORD timeoutMs = 20000,
                   HANDLE process = nullptr);

// Waits until the window is gone (destroyed or hidden).
bool WaitGone(HWND hwnd, DWORD timeoutMs = 10000);

std::string WindowText(HWND hwnd);
void PressButton(HWND dialog, int id);       // as a click on the button
void PressKey(HWND dialog, WORD virtualKey); // as a key press in the dialog
void PressCloseBox(HWND dialog);

// Answers the dialogs of this process from another thread, so that code that
// shows a modal box can be called straight from a test.
class DialogAnswerer
{
public:
    struct Answer
    {
        std::string caption;    // the dialog to wait for
        int button;             // the control to press
        WORD key = 0;           // when set, this key is pressed instead
        bool closeBox = false;  // when set, the close box is clicked instead
    };
    explicit DialogAnswerer(std::vector<Answer> answers, DWORD timeoutMs = 20000);
    ~DialogAnswerer();          // joins; presses nothing more
    DialogAnswerer(const DialogAnswerer&) = delete;
    DialogAnswerer& operator=(const DialogAnswerer&) = delete;

    // What each answered dialog showed, in order; complete once the code
    // under test has returned.
    std::vector<DialogInfo> Seen();

private:
    static DWORD WINAPI Thread(LPVOID self);
    std::vector<Answer> m_answers;
    std::vector<DialogInfo> m_seen;
    DWORD m_timeout;
    HANDLE m_stop;
    HANDLE m_thread;
    CRITICAL_SECTION m_lock;
};

// ---- Registry --------------------------------------------------------------

// Creates the key path and sets a string value ("" names the default value).
void SetRegString(HKEY root, const std::string& path, const std::string& name,
                  const std::string& value);
void SetRegDword(HKEY root, const std::string& path, const std::string& name, DWORD value);
void SetRegBinary(HKEY root, const std::string& path, const std::string& name,
                  const void* data, DWORD size);
void CreateRegKey(HKEY root, const std::string& path);
bool RegKeyExists(HKEY root, const std::string& path);
// Whether the key itself is there: a link as the link, dangling or not.
bool RegKeyItselfExists(HKEY root, const std::string& path);
bool RegValueExists(HKEY root, const std::string& path, const std::string& name);
// Removes a key tree if present (test clean-up); a link goes alone.
void DeleteRegTree(HKEY root, const std::string& path);

// ANSI text as UTF-16 and back (the system's code page).
std::wstring Wide(const std::string& text);
std::string Narrow(const std::wstring& text);
// Text as the uninstaller's log writes it: UTF-8, from UTF-16 or from the
// ANSI code page.
std::string Utf8(const std::wstring& text);
std::string Utf8(const std::string& ansi);
std::wstring WideFromUtf8(const std::string& utf8);

// A name unique to this process and call, for keys and folders.
std::string UniqueName(const char* tag);

} // namespace lvtest
