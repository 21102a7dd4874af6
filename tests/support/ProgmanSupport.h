// The test Program Manager (tests/tools/pmserver.cpp): its state file, its
// log, running it, and planting it where the uninstaller starts one.
#pragma once

#include "Win32Test.h"

#include <string>
#include <vector>

namespace lvtest {

struct PmGroup
{
    std::string name;
    std::vector<std::string> items;     // item lines exactly as the server returns them
};

// The system's short form of an existing path ("" when there is none).
std::string ShortPath(const std::string& path);

// An item line as the Program Manager writes it: "name","command",dir,icon,x,y,index,key,min
std::string PmItem(const std::string& name, const std::string& command);

void WritePmState(const std::string& path, const std::vector<PmGroup>& groups);
std::vector<PmGroup> ReadPmState(const std::string& path);
// The group of that name in the state, or null.
const PmGroup* FindPmGroup(const std::vector<PmGroup>& groups, const std::string& name);

// A log's lines, without the UTF-8 mark an uninstaller log begins with.
std::vector<std::string> ReadLogLines(const std::string& path);
// The lines that begin with prefix.
std::vector<std::string> LinesStartingWith(const std::vector<std::string>& lines, const std::string& prefix);

// A running test server with its own state file and log in a scratch folder.
class PmServer
{
public:
    explicit PmServer(const std::vector<PmGroup>& groups, const std::string& mode = "normal",
                      const std::string& extraArgs = "");
    ~PmServer();
    PmServer(const PmServer&) = delete;
    PmServer& operator=(const PmServer&) = delete;

    HWND Window() const { return m_window; }
    const std::string& StatePath() const { return m_state; }
    const std::string& LogPath() const { return m_log; }
    std::vector<PmGroup> State() const { return ReadPmState(m_state); }
    std::vector<std::string> Log() const { return ReadLogLines(m_log); }
    // The log lines of messages received: "EXECUTE ...", "REQUEST ...".
    std::vector<std::string> Log(const char* kind) const { return LinesStartingWith(Log(), kind); }

private:
    ScratchDir m_dir;
    std::string m_state, m_log;
    Process* m_process;
    HWND m_window;
};

// The server's window in a START line of its log, or null.
HWND PmWindowFromLog(const std::vector<std::string>& log);

// The test server copied over the system directory's PROGMAN.EXE, allowed to
// run, and configured through the environment this process passes on, so
// that a Program Manager started on demand is the test server. Everything is
// restored, and every server it started ended, on destruction.
class PlantedProgman
{
public:
    // exitOnExitProgman: the planted server quits on ExitProgman, as one that
    // is not the shell does.
    PlantedProgman(const std::vector<PmGroup>& groups, const std::string& mode = "normal",
                   bool exitOnExitProgman = true);
    ~PlantedProgman();
    PlantedProgman(const PlantedProgman&) = delete;
    PlantedProgman& operator=(const PlantedProgman&) = delete;

    const std::string& StatePath() const { return m_state; }
    std::vector<std::string> Log() const { return ReadLogLines(m_log); }
    std::vector<PmGroup> State() const { return ReadPmState(m_state); }

private:
    ScratchDir m_dir;
    std::string m_state, m_log, m_target, m_backup;
    bool m_hadOverride;
    std::string m_override;
};

// The pids of the servers a test server log says were started.
std::vector<DWORD> StartedPids(const std::vector<std::string>& log);
bool ProcessRunning(DWORD pid);

// Top-level windows, each on a thread of its own, that take delay ms over
// every initiate (not pumping meanwhile: frozen; cut short when they go);
// those that answer then acknowledge it as a Program Manager would. They
// count the initiates and terminates they receive.
class SlowWindows
{
public:
    SlowWindows(int count, DWORD delay, bool answer = false);
    ~SlowWindows();
    SlowWindows(const SlowWindows&) = delete;
    SlowWindows& operator=(const SlowWindows&) = delete;

    const std::vector<HWND>& Windows() const { return m_windows; }
    LONG Initiates() const { return m_initiates; }
    LONG Terminates() const { return m_terminates; }

private:
    static DWORD WINAPI Thread(void* self);
    static LRESULT CALLBACK WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    DWORD m_delay;
    bool m_answer;
    volatile LONG m_initiates, m_terminates;
    HANDLE m_ready;
    HANDLE m_thaw;
    std::vector<HANDLE> m_threads;
    std::vector<DWORD> m_threadIds;
    std::vector<HWND> m_windows;
    HWND m_created;
};

} // namespace lvtest
