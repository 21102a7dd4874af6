// The machine's other processes for the process-count series: idle N starts
// N copies of itself that only wait, prints "ready" once all run, and ends
// them all when the event of idle --end is set.
//   idle N      idle --end      idle --wait (a copy)
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

static const char kEndEvent[] = "lvbench-idle-end";

int main(int argc, char** argv)
{
    if (argc == 2 && strcmp(argv[1], "--wait") == 0) {
        Sleep(INFINITE);
        return 0;
    }
    HANDLE end = CreateEventA(nullptr, TRUE, FALSE, kEndEvent);
    if (argc == 2 && strcmp(argv[1], "--end") == 0)
        return end && SetEvent(end) ? 0 : 1;
    const int count = argc == 2 ? atoi(argv[1]) : 0;
    if (count <= 0 || !end)
        return 2;
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::vector<HANDLE> started;
    for (int i = 0; i < count; ++i) {
        char commandLine[MAX_PATH + 16];
        wsprintfA(commandLine, "\"%s\" --wait", self);
        STARTUPINFOA startup = {sizeof startup};
        PROCESS_INFORMATION info = {};
        if (!CreateProcessA(self, commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
            break;
        CloseHandle(info.hThread);
        started.push_back(info.hProcess);
    }
    printf("ready %u\n", static_cast<unsigned>(started.size()));
    fflush(stdout);
    WaitForSingleObject(end, INFINITE);
    for (HANDLE process : started) {
        TerminateProcess(process, 0);
        CloseHandle(process);
    }
    return 0;
}
