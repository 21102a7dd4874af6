// The demo: seeds an installation of Lumivell Deluxe, runs the uninstaller
// and prints what was there before and what is left after.
//   lvdemo UNINSTALLER.EXE [--interactive]
// Interactive: the user clicks the real windows. Otherwise each window is
// printed and answered as a careful user would: Continue, Yes, Delete, OK.
#include "Demo.h"
#include "WindowDriver.h"

#include <stdio.h>
#include <string.h>

#include <initializer_list>
#include <map>
#include <set>

// Runs a complete demonstration: parts seed a fake installation, the uninstaller is started on it
// first as a preview and then for real, and tables compare the state at each moment. Each part
// registers itself in DemoParts when it is constructed, before main starts, so main only loops
// over that list. ReportAll takes a snapshot in list order, and PrintTable matches snapshots by
// position, so the list must not change during a run. Drive answers the uninstaller's windows
// unless a person does. A last round seeds everything again, removes it with a backup and restores
// it.
DemoPart::DemoPart(const char* title) : m_title(title)
{
    DemoParts().push_back(this);
}

// The list is a local static, built on the first call. Parts are globals in several source files
// whose order of construction is not fixed, and whichever comes first still finds a working list.
std::vector<DemoPart*>& DemoParts()
{
    static std::vector<DemoPart*> parts;
    return parts;
}

// Starts at index 3, just past the root "C:\". For "C:\A\B" it creates "C:\A" and then "C:\A\B".
// Results are ignored because a directory that exists already makes the call fail, which is fine
// here.
void DemoMakeDirs(const std::string& path)
{
    for (size_t i = 3; i <= path.size(); ++i)
        if (i == path.size() || path[i] == '\\')
            CreateDirectoryA(path.substr(0, i).c_str(), nullptr);
}

// Creates the missing parent directories and replaces an existing file. The path needs a
// backslash, since the text before the last one is taken as the directory.
void DemoWriteFile(const std::string& path, const std::string& text)
{
    DemoMakeDirs(path.substr(0, path.rfind('\\')));
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        fprintf(stderr, "lvdemo: CreateFileA failed for %s (error %lu)\n", path.c_str(), GetLastError());
        return;
    }
    DWORD written;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
}

// True for directories as well as files, which the Installation part relies on for its first row.
bool DemoExists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

namespace {

// The uninstaller beside its settings in the tree it removes, as an
// installation keeps it.
class SetupPart : public DemoPart
{
public:
    SetupPart() : DemoPart("Installation") {}
    // Set by main from the command line before the first Seed, which copies the file from here.
    std::string uninstallerSource;

    void Seed(const DemoContext& c) override
    {
        std::string ini = "[Registry]\r\nName=" + c.name + "\r\nVersion=" + c.version +
                          "\r\nCompany=" + c.company + "\r\n";
        DemoWriteFile(c.installDir + "\\RVREG.INI", ini);
        DemoWriteFile(c.installDir + "\\RVRUN.EXE", "MZ demo launcher");
        DemoWriteFile(c.installDir + "\\LVX.EXE", "MZ demo program");
        // With both directories the same, as main sets them, the settings file written above
        // already serves both.
        if (c.appDir != c.installDir)
            DemoWriteFile(c.appDir + "\\RVREG.INI", ini);
        DemoMakeDirs(c.appDir);
        // FALSE lets the copy replace an earlier one, so seeding a second time works.
        if (!CopyFileA(uninstallerSource.c_str(), (c.appDir + "\\LVUNINST.EXE").c_str(), FALSE))
            fprintf(stderr, "lvdemo: CopyFileA failed for %s (error %lu)\n", uninstallerSource.c_str(),
                    GetLastError());
    }

    std::vector<DemoItem> Report(const DemoContext& c) override
    {
        return {
            {c.installDir + "\\", DemoExists(c.installDir)},
            {c.installDir + "\\RVREG.INI", DemoExists(c.installDir + "\\RVREG.INI")},
            {c.installDir + "\\RVRUN.EXE", DemoExists(c.installDir + "\\RVRUN.EXE")},
            {c.installDir + "\\LVX.EXE", DemoExists(c.installDir + "\\LVX.EXE")},
            {c.appDir + "\\LVUNINST.EXE (the uninstaller)", DemoExists(c.appDir + "\\LVUNINST.EXE")},
        };
    }
} g_setup;

// Waits at most 2 seconds instead of the default 5, because Drive asks for many texts in each
// round.
std::string Text(HWND hwnd)
{
    return windriver::WindowText(hwnd, 2000);
}

// Drops carriage returns and adds six spaces after each line feed, so that "a\r\nb" prints b
// indented under the window's heading.
std::string Indented(std::string text)
{
    std::string out;
    for (char ch : text) {
        if (ch == '\r')
            continue;
        out += ch;
        if (ch == '\n')
            out += "      ";
    }
    return out;
}

// Prints a window's texts once and presses the answer a careful user would give.
void Drive(HANDLE process, DWORD pid)
{
    // Windows already pressed. A dialog may still be visible in the next round, and without this
    // it would be printed and pressed again.
    std::set<HWND> answered;
    std::map<HWND, std::string> progressShown;
    // The wait is also the pause between rounds: it returns after 30 ms while the process runs,
    // and at once when it ends, which ends the loop.
    while (WaitForSingleObject(process, 30) == WAIT_TIMEOUT) {
        for (HWND hwnd : windriver::FindDialogs(pid)) {
            std::string caption = Text(hwnd);
            // The progress window is known by its caption and is never pressed. It is also not
            // marked as answered, so its texts are read again in every round.
            if (caption == "Removing Lumivell Deluxe") {
                std::string lines = Text(GetDlgItem(hwnd, 1003)) + " | " + Text(GetDlgItem(hwnd, 1004));
                // Prints only when one of the two texts has changed. The first time, the map
                // supplies an empty string, which differs from the joined text because of its
                // separator.
                if (progressShown[hwnd] != lines)
                    printf("  [progress] %s\n", lines.c_str());
                progressShown[hwnd] = lines;
                continue;
            }
            if (answered.count(hwnd))
                continue;
            Sleep(100);     // let the dialog fill its controls
            int answer = IDOK;
            const char* label = "OK";
            printf("\n  [window] \"%s\"\n", caption.c_str());
            // 0xFFFF is the id Windows gives the text of a message box, so finding it tells a
            // message box from the program's own dialogs.
            if (HWND message = GetDlgItem(hwnd, 0xFFFF)) {
                printf("    %s\n", Indented(Text(message)).c_str());
                // A box that asks a question has a Yes button. Without one, the answer stays OK.
                if (GetDlgItem(hwnd, IDYES)) {
                    answer = IDYES;
                    label = "Yes";
                }
            } else {
                // Walks the direct children and prints those that have text, buttons marked apart
                // from the rest.
                for (HWND child = GetWindow(hwnd, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
                    char className[32] = "";
                    GetClassNameA(child, className, sizeof className);
                    std::string text = Text(child);
                    if (!text.empty())
                        printf("    %-7s %s\n", lstrcmpiA(className, "Button") == 0 ? "button" : "text",
                               Indented(text).c_str());
                }
                // Control 1000 is pressed where a dialog has it, in preference to OK.
                if (GetDlgItem(hwnd, 1000)) {
                    answer = 1000;
                    label = "Continue";
                } else if (caption == "Delete File?") {
                    // The answer is IDOK already; only the printed label differs.
                    answer = IDOK;
                    label = "Delete";
                }
            }
            printf("    -> %s\n", label);
            // Flushed before the press, so the answer is on record even if the output is
            // redirected and the run stops there.
            fflush(stdout);
            windriver::PressButton(hwnd, answer);
            // The press is only posted, so the window may outlive this round; marking it here
            // keeps it to one press.
            answered.insert(hwnd);
        }
    }
}

// Entry p belongs to DemoParts()[p]. PrintTable takes its titles by that index.
std::vector<std::vector<DemoItem>> ReportAll(const DemoContext& context)
{
    std::vector<std::vector<DemoItem>> all;
    for (DemoPart* part : DemoParts())
        all.push_back(part->Report(context));
    return all;
}

// Runs a command line to its end, without a window to answer; its exit code.
DWORD RunToTheEnd(const std::string& commandLine)
{
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    // CreateProcessA takes a writable, terminated buffer, hence the copy. With no application name
    // given, the program is the first quoted part of the line.
    std::vector<char> buffer(commandLine.begin(), commandLine.end());
    buffer.push_back('\0');
    if (!CreateProcessA(nullptr, buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, "C:\\", &startup, &info)) {
        fprintf(stderr, "lvdemo: CreateProcessA failed (error %lu)\n", GetLastError());
        return 1;
    }
    // Waits without limit and presses nothing, so the command must not open a window that needs an
    // answer; the callers pass /Q.
    WaitForSingleObject(info.hProcess, INFINITE);
    DWORD exitCode = 0;
    GetExitCodeProcess(info.hProcess, &exitCode);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return exitCode;
}

// The lines of a log whose event (after the timestamp) begins with one of prefixes.
void PrintEvents(const std::string& log, std::initializer_list<const char*> prefixes)
{
    // A log that was never written prints nothing.
    FILE* file = fopen(log.c_str(), "r");
    if (!file)
        return;
    char line[4096];
    while (fgets(line, sizeof line, file)) {
        // The event text starts at column 24. A shorter line gives an empty event, which matches
        // none of the prefixes.
        const char* event = strlen(line) > 24 ? line + 24 : "";
        for (const char* prefix : prefixes)
            if (strncmp(event, prefix, strlen(prefix)) == 0) {
                // The line keeps the newline that fgets read, so none is added.
                printf("  %s", event);
                // An event that matches two prefixes is still printed once.
                break;
            }
    }
    fclose(file);
}

// The state of every part, one column for each moment.
void PrintTable(const std::vector<const char*>& headings, const std::vector<std::vector<std::vector<DemoItem>>>& columns)
{
    // 60 blanks cover the two spaces and the 58 columns of a row's label, so the headings stand
    // over their values.
    printf("\n%-60s", "");
    for (const char* heading : headings)
        printf(" %-9s", heading);
    printf("\n");
    // The first column decides which rows are printed, so there must be at least one column.
    const std::vector<std::vector<DemoItem>>& first = columns[0];
    for (size_t p = 0; p < first.size(); ++p) {
        printf("%s\n", DemoParts()[p]->Title());
        for (size_t i = 0; i < first[p].size(); ++i) {
            printf("  %-58s", first[p][i].label.c_str());
            for (size_t c = 0; c < columns.size(); ++c) {
                // A later snapshot may have fewer rows; a missing one counts as absent instead of
                // being read past the end.
                const bool there = p < columns[c].size() && i < columns[c][p].size();
                const DemoItem now = there ? columns[c][p][i] : DemoItem{first[p][i].label, false};
                // A value wins over mere presence. An absent item reads "-" in the first column,
                // where it never was, and "gone" in later ones: present, then absent, prints
                // "present" and "gone".
                std::string shown = !now.value.empty() ? now.value : now.present ? "present" : c ? "gone" : "-";
                printf(" %-9s", shown.c_str());
            }
            printf("\n");
        }
    }
}

// The same installation once more: removed with /BACKUP, then put back by
// the backup's own copy of the uninstaller with /RESTORE.
void ShowUndo(const DemoContext& context)
{
    printf("\nThe same installation once more, removed with a backup and restored from it\n");
    for (DemoPart* part : DemoParts())
        part->Seed(context);
    // Taken after seeding and before the removal; the restored state is measured against it.
    std::vector<std::vector<DemoItem>> seeded = ReportAll(context);

    char folder[64];
    // The tick count gives each run its own folder name. At most 8 characters, 10 digits and the
    // null go into the 64 bytes.
    wsprintfA(folder, "\\Backup-%lu", GetTickCount());
    const std::string backup = context.workDir + folder;
    const std::string removalLog = "C:\\lvdemo-backup.log", restoreLog = "C:\\lvdemo-restore.log";
    // Old logs are deleted first, so that events of an earlier run cannot be printed as this
    // one's.
    DeleteFileA(removalLog.c_str());
    DeleteFileA(restoreLog.c_str());
    const std::string removal = "\"" + context.appDir + "\\LVUNINST.EXE\" /Q /BACKUP=\"" + backup + "\" /W\"" +
                                context.installDir + "\" /LOG=\"" + removalLog + "\"";
    printf("\nRunning %s\n", removal.c_str());
    DWORD code = RunToTheEnd(removal);
    printf("The removal ended with exit code %lu; its backup is %s\n", code, backup.c_str());
    std::vector<std::vector<DemoItem>> removed = ReportAll(context);

    // Runs the copy in the backup folder, since the one in the installation tree was part of what
    // the removal took away.
    const std::string restore = "\"" + backup + "\\LVUNINST.EXE\" /Q /RESTORE /LOG=\"" + restoreLog + "\"";
    printf("\nRunning %s\n", restore.c_str());
    code = RunToTheEnd(restore);
    PrintEvents(restoreLog, {"Restored file ", "Restored uninstaller ", "Restored count ", "Restored program ",
                              "Restored shared file ", "Kept ", "Not restored ", "Outcome: "});
    std::vector<std::vector<DemoItem>> restored = ReportAll(context);
    printf("The restore ended with exit code %lu and put back %s.\n", code,
           restored == seeded ? "everything as it was" : "NOT everything as it was");
    PrintTable({"before", "removed", "restored"}, {seeded, removed, restored});
    DeleteFileA(removalLog.c_str());
    DeleteFileA(restoreLog.c_str());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: lvdemo UNINSTALLER.EXE [--interactive]\n");
        return 2;
    }
    // Only the second argument counts, and it must match exactly, case included.
    bool interactive = argc > 2 && lstrcmpA(argv[2], "--interactive") == 0;
    g_setup.uninstallerSource = argv[1];

    DemoContext context;
    context.installDir = "C:\\Program Files\\Lumivell Deluxe";
    // Installed, the uninstaller lies in the tree beside RVREG.INI, and the
    // uninstall entry names it there.
    context.appDir = context.installDir;
    context.workDir = "C:\\Lumivell Demo";
    context.name = "Lumivell Deluxe";
    context.version = "4.0";
    context.company = "Lumivell Software";

    printf("Seeding a demo installation of %s %s in %s\n", context.name.c_str(),
           context.version.c_str(), context.installDir.c_str());
    for (DemoPart* part : DemoParts())
        part->Seed(context);
    // The baseline for two checks: the preview must leave it unchanged, and the final table shows
    // it as its first column.
    std::vector<std::vector<DemoItem>> before = ReportAll(context);

    // First what the run would remove: a preview changes nothing.
    const std::string plan = "C:\\lvdemo-preview.log";     // a log in the tree is refused
    DeleteFileA(plan.c_str());
    std::string preview = "\"" + context.appDir + "\\LVUNINST.EXE\" /Q /PREVIEW /W\"" + context.installDir +
                          "\" /LOG=\"" + plan + "\"";
    printf("\nPreview: %s\n", preview.c_str());
    // No windows are expected under /Q, so this run needs no Drive.
    DWORD previewCode = RunToTheEnd(preview);
    PrintEvents(plan, {"would ", "Plan: "});
    printf("The preview ended with exit code %lu and changed %s.\n", previewCode,
           ReportAll(context) == before ? "nothing" : "SOMETHING (a fault)");
    DeleteFileA(plan.c_str());

    const std::string log = "C:\\lvdemo-run.log";
    DeleteFileA(log.c_str());
    std::string commandLine = "\"" + context.appDir + "\\LVUNINST.EXE\" /W\"" + context.installDir + "\" /LOG=\"" +
                              log + "\"";
    printf("\nRunning %s%s\n", commandLine.c_str(), interactive ? " (click its windows)" : "");
    // Puts the demo's own text out before the uninstaller starts.
    fflush(stdout);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    std::vector<char> buffer(commandLine.begin(), commandLine.end());
    buffer.push_back('\0');
    // Started here and not through RunToTheEnd, because Drive needs the process handle and id
    // while the uninstaller is still running.
    if (!CreateProcessA(nullptr, buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, "C:\\", &startup,
                        &info)) {
        fprintf(stderr, "lvdemo: CreateProcessA failed (error %lu)\n", GetLastError());
        return 1;
    }
    if (interactive)
        WaitForSingleObject(info.hProcess, INFINITE);
    else
        Drive(info.hProcess, info.dwProcessId);
    DWORD exitCode = 0;
    // Both branches return only once the wait on the process is over, so this is its final code.
    GetExitCodeProcess(info.hProcess, &exitCode);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    printf("\nThe uninstaller ended with exit code %lu.\n", exitCode);
    // Out of the tree's way before the first pass, then left to the next restart.
    printf("Its own file, from its log:\n");
    PrintEvents(log, {"The uninstaller ", "Created directory ", "Moved file ", "Left to the restart "});
    DeleteFileA(log.c_str());

    PrintTable({"before", "after"}, {before, ReportAll(context)});
    // Comes after the table because it seeds everything again and would overwrite the state the
    // table shows.
    ShowUndo(context);
    return 0;
}
