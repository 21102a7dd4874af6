#include "ProgmanSupport.h"

#include <gtest/gtest.h>


namespace lvtest {

namespace {

const char kOverrides[] = "Software\\Wine\\DllOverrides";
const char kOverrideName[] = "progman.exe";

std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

std::string Quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

std::vector<DWORD> StartedPids(const std::vector<std::string>& log)
{
    std::vector<DWORD> pids;
    for (const std::string& line : LinesStartingWith(log, "START pid="))
        pids.push_back(strtoul(line.c_str() + 10, nullptr, 10));
    return pids;
}

void EndProcess(DWORD pid)
{
    HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
    if (!process)
        return;
    if (WaitForSingleObject(process, 0) == WAIT_TIMEOUT) {
        TerminateProcess(process, 1);
        WaitForSingleObject(process, 10000);
    }
    CloseHandle(process);
}

} // namespace

std::string ShortPath(const std::string& path)
{
    char text[MAX_PATH] = "";
    GetShortPathNameA(path.c_str(), text, MAX_PATH);
    return text;
}

std::string PmItem(const std::string& name, const std::string& command)
{
    std::string dir = command.substr(0, command.rfind('\\') == std::string::npos ? 0 : command.rfind('\\'));
    return Quoted(name) + "," + Quoted(command) + "," + dir + "," + command + ",16,16,0,0,0";
}

void WritePmState(const std::string& path, const std::vector<PmGroup>& groups)
{
    std::string text;
    for (const PmGroup& group : groups) {
        text += "[" + group.name + "]\r\n";
        for (const std::string& item : group.items)
            text += item + "\r\n";
    }
    WriteTextFile(path, text);
}

std::vector<PmGroup> ReadPmState(const std::string& path)
{
    std::vector<PmGroup> groups;
    if (!FileExists(path))
        return groups;
    for (const std::string& line : SplitLines(ReadTextFile(path))) {
        if (line.empty())
            continue;
        if (line.front() == '[' && line.back() == ']')
            groups.push_back({line.substr(1, line.size() - 2), {}});
        else if (!groups.empty())
            groups.back().items.push_back(line);
    }
    return groups;
}

const PmGroup* FindPmGroup(const std::vector<PmGroup>& groups, const std::string& name)
{
    for (const PmGroup& group : groups)
        if (group.name == name)
            return &group;
    return nullptr;
}

std::vector<std::string> ReadLogLines(const std::string& path)
{
    return FileExists(path) ? SplitLines(ReadTextFile(path)) : std::vector<std::string>();
}

std::vector<std::string> LinesStartingWith(const std::vector<std::string>& lines, const std::string& prefix)
{
    std::vector<std::string> found;
    for (const std::string& line : lines)
        if (line.compare(0, prefix.size(), prefix) == 0)
            found.push_back(line);
    return found;
}

HWND PmWindowFromLog(const std::vector<std::string>& log)
{
    std::vector<std::string> starts = LinesStartingWith(log, "START pid=");
    if (starts.empty())
        return nullptr;
    size_t at = starts.back().find("window=");
    return at == std::string::npos ? nullptr
                                   : reinterpret_cast<HWND>(strtoul(starts.back().c_str() + at + 7, nullptr, 16));
}

PmServer::PmServer(const std::vector<PmGroup>& groups, const std::string& mode, const std::string& extraArgs)
    : m_dir("pm"), m_state(m_dir / "pm.state"), m_log(m_dir / "pm.log"), m_process(nullptr), m_window(nullptr)
{
    WritePmState(m_state, groups);
    m_process = new Process(ToolPath("pmserver"), "--state " + Quoted(m_state) + " --log " + Quoted(m_log) +
                                                      " --mode " + mode + " " + extraArgs);
    for (int i = 0; i < 200 && !m_window && m_process->Started(); ++i) {
        m_window = PmWindowFromLog(Log());
        if (!m_window)
            Sleep(50);
    }
    EXPECT_TRUE(m_window) << "the test Program Manager did not start";
    if (m_process->Started())
        WaitForInputIdle(m_process->Handle(), 10000);
}

PmServer::~PmServer()
{
    delete m_process;
}

PlantedProgman::PlantedProgman(const std::vector<PmGroup>& groups, const std::string& mode)
    : m_dir("pmplant"), m_state(m_dir / "pm.state"), m_log(m_dir / "pm.log"), m_backup(m_dir / "PROGMAN.orig"),
      m_hadOverride(false)
{
    char system[MAX_PATH];
    GetSystemDirectoryA(system, MAX_PATH);
    m_target = std::string(system) + "\\PROGMAN.EXE";
    WritePmState(m_state, groups);
    EXPECT_TRUE(CopyFileA(m_target.c_str(), m_backup.c_str(), FALSE)) << "backing up " << m_target;
    EXPECT_TRUE(CopyFileA(ToolPath("pmserver").c_str(), m_target.c_str(), FALSE)) << "planting " << m_target;

    char value[64] = "";
    DWORD size = sizeof value;
    m_hadOverride = RegGetValueA(HKEY_CURRENT_USER, kOverrides, kOverrideName, RRF_RT_REG_SZ, nullptr, value,
                                 &size) == ERROR_SUCCESS;
    m_override = value;
    SetRegString(HKEY_CURRENT_USER, kOverrides, kOverrideName, "native");

    SetEnvironmentVariableA("LV_PMSERVER_STATE", m_state.c_str());
    SetEnvironmentVariableA("LV_PMSERVER_LOG", m_log.c_str());
    SetEnvironmentVariableA("LV_PMSERVER_MODE", mode.c_str());
    SetEnvironmentVariableA("LV_PMSERVER_EXIT", "1");
}

PlantedProgman::~PlantedProgman()
{
    for (DWORD pid : StartedPids(Log()))
        EndProcess(pid);
    for (const char* name : {"LV_PMSERVER_STATE", "LV_PMSERVER_LOG", "LV_PMSERVER_MODE", "LV_PMSERVER_EXIT"})
        SetEnvironmentVariableA(name, nullptr);
    if (m_hadOverride) {
        SetRegString(HKEY_CURRENT_USER, kOverrides, kOverrideName, m_override);
    } else {
        HKEY key;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, kOverrides, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
            RegDeleteValueA(key, kOverrideName);
            RegCloseKey(key);
        }
    }
    EXPECT_TRUE(CopyFileA(m_backup.c_str(), m_target.c_str(), FALSE)) << "restoring " << m_target;
}

} // namespace lvtest
