// Runs one command line, waits for it, and prints on one line its wall time,
// its whole exit code and its peak memory as the system counts it:
//   peakmem COMMAND-LINE...
//   -> "ms=1234 exit=0 peak_ws_kb=5120 peak_pagefile_kb=2048"
// The peaks are sampled while the child runs (a finished process may no
// longer report them); they only grow, so the last sample is the peak.
#include <windows.h>
#include <psapi.h>

#include <stdio.h>
#include <string.h>

namespace {

// The command line after our own program name, as typed.
const char* ChildCommandLine()
{
    const char* line = GetCommandLineA();
    bool quoted = false;
    for (; *line && (quoted || (*line != ' ' && *line != '\t')); ++line)
        if (*line == '"')
            quoted = !quoted;
    while (*line == ' ' || *line == '\t')
        ++line;
    return line;
}

void Sample(HANDLE process, PROCESS_MEMORY_COUNTERS& peak)
{
    PROCESS_MEMORY_COUNTERS now = {};
    now.cb = sizeof now;
    if (!GetProcessMemoryInfo(process, &now, sizeof now))
        return;
    if (now.PeakWorkingSetSize > peak.PeakWorkingSetSize)
        peak.PeakWorkingSetSize = now.PeakWorkingSetSize;
    if (now.PeakPagefileUsage > peak.PeakPagefileUsage)
        peak.PeakPagefileUsage = now.PeakPagefileUsage;
}

} // namespace

int main()
{
    const char* command = ChildCommandLine();
    if (!*command) {
        fprintf(stderr, "usage: peakmem COMMAND-LINE...\n");
        return 2;
    }
    char buffer[32768];
    lstrcpynA(buffer, command, sizeof buffer);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    if (!CreateProcessA(nullptr, buffer, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
        fprintf(stderr, "peakmem: CreateProcessA failed for %s (error %lu)\n", command, GetLastError());
        return 3;
    }
    PROCESS_MEMORY_COUNTERS peak = {};
    while (WaitForSingleObject(info.hProcess, 20) == WAIT_TIMEOUT)
        Sample(info.hProcess, peak);
    QueryPerformanceCounter(&end);
    Sample(info.hProcess, peak);
    DWORD exitCode = 0;
    GetExitCodeProcess(info.hProcess, &exitCode);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    printf("ms=%lu exit=%lu peak_ws_kb=%lu peak_pagefile_kb=%lu\n",
           static_cast<unsigned long>((end.QuadPart - start.QuadPart) * 1000 / frequency.QuadPart),
           exitCode, static_cast<unsigned long>(peak.PeakWorkingSetSize / 1024),
           static_cast<unsigned long>(peak.PeakPagefileUsage / 1024));
    return 0;
}
