// The interactive run of scripts/bench.sh: starts the uninstaller without
// /Q and answers it as a person would (Continue, Yes, Do Not Delete, OK),
// timing the removal itself: from the Yes until the progress window is
// hidden, right before the final message.
//   interactive UNINSTALLER.EXE INSTALLDIR
//   -> "ms=1234 exit=0"
// Windows are found by their captions, read without a message, so a busy
// uninstaller cannot delay the clock; they are looked for every 20 ms, no
// more often, since each look asks the wineserver that the run itself needs.
#include "WindowDriver.h"

#include <windows.h>

#include <stdio.h>

#include <string>

namespace {

const char kAppTitle[] = "Remove Lumivell Deluxe";
const char kProgressTitle[] = "Removing Lumivell Deluxe";
const char kDeleteFileTitle[] = "Delete File?";
const int kContinue = 1000;
const int kStatusLine = 1003;

DWORD g_pid;

HWND Find(const char* caption, int control)
{
    return windriver::FindDialog(g_pid, caption, control);
}

void Press(HWND dialog, int id)
{
    windriver::PressButton(dialog, id);
    while (IsWindow(dialog) && IsWindowVisible(dialog))
        Sleep(1);
}

[[noreturn]] void Fail(const char* what, HANDLE process)
{
    fprintf(stderr, "interactive: %s\n", what);
    TerminateProcess(process, 1);
    ExitProcess(1);
}

// The first of the two windows to appear; 0 or 1 in which.
HWND Await(HANDLE process, const char* caption, int control, const char* otherCaption, int otherControl,
           int* which)
{
    for (DWORD start = GetTickCount(); GetTickCount() - start < 600000; Sleep(20)) {
        if (HWND hwnd = Find(caption, control)) {
            *which = 0;
            return hwnd;
        }
        if (otherCaption) {
            if (HWND hwnd = Find(otherCaption, otherControl)) {
                *which = 1;
                return hwnd;
            }
        }
        if (WaitForSingleObject(process, 0) != WAIT_TIMEOUT)
            Fail("the uninstaller ended early", process);
    }
    Fail("no window appeared", process);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: interactive UNINSTALLER.EXE INSTALLDIR\n");
        return 2;
    }
    std::string command = std::string("\"") + argv[1] + "\" /W\"" + argv[2] + "\"";
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, "C:\\", &startup, &info)) {
        fprintf(stderr, "interactive: CreateProcessA failed for %s (error %lu)\n", command.c_str(), GetLastError());
        return 3;
    }
    CloseHandle(info.hThread);
    g_pid = info.dwProcessId;
    int which = 0;
    Press(Await(info.hProcess, kAppTitle, kContinue, nullptr, 0, &which), kContinue);
    HWND question = Await(info.hProcess, kAppTitle, IDYES, nullptr, 0, &which);

    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    Press(question, IDYES);
    // The progress window, or on an empty tree perhaps the final message.
    HWND progress = Await(info.hProcess, kProgressTitle, kStatusLine, kAppTitle, IDOK, &which);
    if (which == 0) {
        // Every look is a question to the wineserver, which the run itself
        // needs: its visibility every 20 ms, the full search for a Delete
        // File? question (answered Do Not Delete) every 500 ms.
        for (int turn = 1; IsWindowVisible(progress); ++turn) {
            Sleep(20);
            if (turn % 25 != 0)
                continue;
            if (HWND deleteFile = Find(kDeleteFileTitle, IDCANCEL))
                Press(deleteFile, IDCANCEL);
            if (WaitForSingleObject(info.hProcess, 0) != WAIT_TIMEOUT)
                Fail("the uninstaller ended early", info.hProcess);
        }
    }
    QueryPerformanceCounter(&end);
    HWND final = Await(info.hProcess, kAppTitle, IDOK, nullptr, 0, &which);
    Press(final, IDOK);
    if (WaitForSingleObject(info.hProcess, 60000) != WAIT_OBJECT_0)
        Fail("the uninstaller did not end", info.hProcess);
    DWORD exitCode = STILL_ACTIVE;
    GetExitCodeProcess(info.hProcess, &exitCode);
    CloseHandle(info.hProcess);
    printf("ms=%lu exit=%lu\n",
           static_cast<unsigned long>((end.QuadPart - start.QuadPart) * 1000 / frequency.QuadPart), exitCode);
    return 0;
}
