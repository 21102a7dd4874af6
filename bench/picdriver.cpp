// The screenshot driver of scripts/pictures.sh: runs the real uninstaller and
// steps through its windows as a user would. Before each picture it writes
// SHOTS\<name>.want holding the window's screen rectangle ("x y width height")
// and waits for SHOTS\<name>.done, which the script creates once it has shot.
//   picdriver UNINSTALLER.EXE INSTALLDIR SHOTS
#include "WindowDriver.h"

#include <windows.h>

#include <stdio.h>

#include <string>

namespace {

const char kAppTitle[] = "Remove Lumivell Deluxe";
const char kProgressTitle[] = "Removing Lumivell Deluxe";
const char kDeleteFileTitle[] = "Delete File?";
const int kContinue = 1000;
const int kMessageText = 0xFFFF;

std::string g_shots;
HANDLE g_process;
DWORD g_pid;

// The uninstaller's visible dialog with that caption (and control), once it
// has had a moment to paint; ends the driver when it never comes.
HWND Await(const char* caption, int control = 0)
{
    for (int waited = 0; waited < 60000; waited += 50) {
        if (HWND found = windriver::FindDialog(g_pid, caption, control)) {
            Sleep(500);
            return found;
        }
        if (WaitForSingleObject(g_process, 50) != WAIT_TIMEOUT)
            break;
    }
    fprintf(stderr, "picdriver: no window \"%s\" appeared\n", caption);
    TerminateProcess(g_process, 1);
    ExitProcess(1);
}

bool Exists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void Shoot(const char* name, HWND hwnd)
{
    RECT rect;
    GetWindowRect(hwnd, &rect);
    const std::string want = g_shots + "\\" + name + ".want", done = g_shots + "\\" + name + ".done";
    // Written under another name first, so the script never reads half a line.
    const std::string part = want + ".part";
    FILE* file = fopen(part.c_str(), "w");
    if (!file || fprintf(file, "%ld %ld %ld %ld\n", rect.left, rect.top, rect.right - rect.left,
                         rect.bottom - rect.top) < 0 || fclose(file) != 0 ||
        !MoveFileA(part.c_str(), want.c_str())) {
        fprintf(stderr, "picdriver: cannot write %s\n", want.c_str());
        ExitProcess(1);
    }
    for (int waited = 0; !Exists(done); waited += 50) {
        if (waited > 30000) {
            fprintf(stderr, "picdriver: no %s\n", done.c_str());
            ExitProcess(1);
        }
        Sleep(50);
    }
    printf("picdriver: %s shot\n", name);
    fflush(stdout);
}

void Press(HWND dialog, int id)
{
    windriver::PressButton(dialog, id);
    while (IsWindow(dialog) && IsWindowVisible(dialog))
        Sleep(20);
}

// Puts the question below the progress window, so that both show whole.
void MoveBelow(HWND question, HWND progress)
{
    RECT below, moved;
    GetWindowRect(progress, &below);
    GetWindowRect(question, &moved);
    SetWindowPos(question, HWND_TOP, moved.left, below.bottom + 16, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
    RedrawWindow(progress, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_FRAME);
    Sleep(500);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: picdriver UNINSTALLER.EXE INSTALLDIR SHOTS\n");
        return 2;
    }
    g_shots = argv[3];
    std::string command = std::string("\"") + argv[1] + "\" /W\"" + argv[2] + "\"";
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, "C:\\", &startup, &info)) {
        fprintf(stderr, "picdriver: CreateProcessA failed for %s (error %lu)\n", command.c_str(), GetLastError());
        return 1;
    }
    g_process = info.hProcess;
    g_pid = info.dwProcessId;

    HWND confirm = Await(kAppTitle, kContinue);
    Shoot("confirm", confirm);
    Press(confirm, kContinue);
    Press(Await(kAppTitle, IDYES), IDYES);

    HWND question = Await(kDeleteFileTitle);
    HWND progress = Await(kProgressTitle);
    MoveBelow(question, progress);
    Shoot("progress", progress);
    Shoot("deletefile", question);
    Press(question, IDCANCEL);      // Do Not Delete: leaving a shared file is harmless

    HWND final = Await(kAppTitle, kMessageText);
    Shoot("final", final);
    Press(final, IDOK);

    WaitForSingleObject(g_process, 30000);
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(g_process, &code);
    printf("picdriver: the uninstaller ended with exit code %lu\n", code);
    return code == 0 ? 0 : 1;
}
