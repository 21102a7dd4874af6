// The Program Manager's groups, held by the test Program Manager (pmserver):
// one group that is all the product's, one with a foreign item among the
// product's, the Startup group with one of the product's items, and a
// foreign group. Seeding writes its state file and starts it; it ends with
// the demo.
#include "Demo.h"

#include <stdio.h>

namespace {

struct Item
{
    const char* name;
    const char* program;    // in the installation directory when it has no backslash
};

struct Group
{
    const char* name;
    std::vector<Item> items;
};

// Seed writes this table and Report looks for the same entries in the same order, so a group added
// here is both seeded and reported. It is built on the first call.
const std::vector<Group>& Groups()
{
    static const std::vector<Group> groups = {
        {"Accessories", {{"Notepad", "C:\\WINDOWS\\NOTEPAD.EXE"}}},
        {"Lumivell Deluxe", {{"Lumivell Deluxe", "LVX.EXE"}, {"Lumivell Launcher", "RVRUN.EXE"}}},
        {"Lumivell Extras", {{"Lumivell Tutorial", "LVX.EXE /tutorial"}, {"Card Viewer", "C:\\VIEWER\\VIEW.EXE"}}},
        {"Startup", {{"Lumivell Quick Start", "RVRUN.EXE"}, {"Clock", "C:\\WINDOWS\\CLOCK.EXE"}}},
    };
    return groups;
}

// The call returns 0 on failure, as for a folder that does not exist, and the needed size when the
// buffer is too small; both give the path back unchanged. Where the volume holds short names, this
// keeps spaces out of commands such as "LVX.EXE /tutorial", whose program part is not quoted by
// itself.
std::string ShortPath(const std::string& path)
{
    char text[MAX_PATH] = "";
    DWORD length = GetShortPathNameA(path.c_str(), text, MAX_PATH);
    return length && length < MAX_PATH ? text : path;
}

std::string ReadFileText(const std::string& path)
{
    std::string text;
    // Sharing for writing lets the file be read while another process has it open to write. A file
    // that can't be opened gives empty text, which Report then shows as every group and item
    // absent.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return text;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got)
        text.append(buffer, got);
    CloseHandle(file);
    return text;
}

// The test Program Manager: LV_PMSERVER_EXE, else tests\pmserver.exe of
// the build folder this demo program lies in (tools\).
std::string ServerPath()
{
    char path[MAX_PATH] = "";
    DWORD length = GetEnvironmentVariableA("LV_PMSERVER_EXE", path, MAX_PATH);
    // An unset variable gives 0 and a value too long gives the size it needs, at least MAX_PATH;
    // both fall through to the path beside the program.
    if (length && length < MAX_PATH)
        return path;
    length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string dir(path, length);
    dir = dir.substr(0, dir.rfind('\\'));
    return dir.substr(0, dir.rfind('\\') + 1) + "tests\\pmserver.exe";
}

class ProgmanPart : public DemoPart
{
public:
    ProgmanPart() : DemoPart("Program Manager groups (test Program Manager)") {}

    void Seed(const DemoContext& c) override
    {
        std::string dir = ShortPath(c.installDir);
        std::string text;
        for (const Group& group : Groups()) {
            text += "[" + std::string(group.name) + "]\r\n";
            for (const Item& item : group.items) {
                std::string command = item.program;
                // C:\WINDOWS\CLOCK.EXE gives C:\WINDOWS. A program without a backslash gives an
                // empty folder here, which the next step replaces with the installation directory.
                std::string itemDir = command.substr(0, command.rfind('\\') == std::string::npos ? 0 : command.rfind('\\'));
                if (command.find('\\') == std::string::npos) {
                    command = dir + "\\" + command;
                    itemDir = dir;
                }
                text += "\"" + std::string(item.name) + "\",\"" + command + "\"," + itemDir + "," + command +
                        ",16,16,0,0,0\r\n";
            }
        }
        // The state file must be written before the server starts, since the server is given its
        // path on the command line.
        DemoWriteFile(StatePath(c), text);
        StartServer(c);
    }

    std::vector<DemoItem> Report(const DemoContext& c) override
    {
        std::string state = ReadFileText(StatePath(c));
        std::vector<DemoItem> items;
        for (const Group& group : Groups()) {
            // Brackets and line end are part of the search, so a group is not found by the start
            // of a longer name or by an item's name.
            size_t start = state.find("[" + std::string(group.name) + "]\r\n");
            // The group ends before the line break that precedes the next "[", or at the end of
            // the text for the last group. An empty group ends right after its own header.
            size_t end = start == std::string::npos ? start : state.find("\r\n[", start + 1);
            // Items are sought in this part alone, so one of the same name in another group
            // doesn't count. The header's line end stays in front of the first item, which the
            // search for a line break and a quote needs.
            std::string body = start == std::string::npos ? "" : state.substr(start, end == std::string::npos ? end : end - start);
            items.push_back({std::string("group ") + group.name, start != std::string::npos});
            for (const Item& item : group.items)
                items.push_back({std::string("  item ") + group.name + " / " + item.name,
                                 body.find("\r\n\"" + std::string(item.name) + "\",") != std::string::npos});
        }
        return items;
    }

private:
    static std::string StatePath(const DemoContext& c) { return c.workDir + "\\progman.state"; }

    void StartServer(const DemoContext& c)
    {
        if (m_started)
            return;
        std::string exe = ServerPath();
        DemoMakeDirs(c.workDir);
        // Both paths are quoted because they may hold spaces. The text is passed as a writable
        // buffer, as CreateProcess asks for.
        std::string commandLine = "\"" + exe + "\" --state \"" + StatePath(c) + "\" --log \"" + c.workDir +
                                  "\\progman.log\" --parent " + std::to_string(GetCurrentProcessId());
        STARTUPINFOA startup = {sizeof startup};
        PROCESS_INFORMATION info = {};
        if (!CreateProcessA(exe.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                            &info)) {
            fprintf(stderr, "lvdemo: CreateProcessA failed for %s (error %lu)\n", exe.c_str(), GetLastError());
            return;
        }
        // Waits up to ten seconds for the server to be ready for input, so that its window can be
        // there before the uninstaller looks for it. The demo goes on after a timeout too.
        WaitForInputIdle(info.hProcess, 10000);
        CloseHandle(info.hThread);
        // Closing the handles does not end the server, which runs on by itself.
        CloseHandle(info.hProcess);
        m_started = true;
    }

    // Set only after a successful start, so a later Seed tries again after a failure but never
    // starts a second server.
    bool m_started = false;
};

// Constructing this object is what adds the part to the demo; nothing else here refers to it.
ProgmanPart g_part;

} // namespace
