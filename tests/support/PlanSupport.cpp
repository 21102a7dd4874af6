/*
 * Helpers for comparing a preview with the real run and the state before a run with the state
 * after it. QuietRun() starts the program, Changes() brings either kind of log to one wording so
 * that the two lists can be compared directly, and FilesSnapshot() with FirstDifference() shows
 * whether files changed and where. A new kind of logged change needs a row in the table, or
 * Changes() silently passes over it.
 */
#include "PlanSupport.h"

#include <gtest/gtest.h>

#include "ProgmanSupport.h"
#include "SharedSupport.h"
#include "Win32Test.h"

namespace lvtest {

namespace {

// Each change in a preview's words and in the words of the run that makes it.
const struct
{
    // No entry may be the beginning of another in its column: Changes() tries every row, so such a
    // line would be listed twice.
    const char* would;
    const char* done;
} kChanges[] = {
    {"would delete file ", "Deleted file "},
    {"would remove directory ", "Removed directory "},
    {"would remove registry key ", "Removed registry key "},
    {"would set value ", "Set value "},
    {"would delete value ", "Deleted value "},
    {"would delete program group ", "Deleted program group "},
    {"would delete program item ", "Deleted program item "},
    {"would select program group ", "Selected program group "},
    {"would delete shared file ", "Deleted shared file "},
    {"would remove registry link ", "Removed registry link "},
    {"would leave to the restart file ", "Left to the restart file "},
    {"would leave to the restart directory ", "Left to the restart directory "},
    {"would restore file ", "Restored file "},
    {"would restore directory ", "Restored directory "},
    {"would restore registry key ", "Restored registry key "},
    {"would restore registry link ", "Restored registry link "},
    {"would restore value ", "Restored value "},
    {"would restore count ", "Restored count "},
    {"would restore program group ", "Restored program group "},
    {"would restore program item ", "Restored program item "},
    {"would restore shared file ", "Restored shared file "},
    {"would restore uninstaller ", "Restored uninstaller "},
};

} // namespace

Lines Changes(const std::string& log, bool preview)
{
    Lines changes;
    for (const std::string& line : ReadLogLines(log)) {
        // The event starts after 24 leading characters. A shorter line gives an empty event, which
        // matches no row and keeps substr from throwing.
        const std::string event = line.size() > 24 ? line.substr(24) : "";
        for (const auto& change : kChanges) {
            const std::string prefix = preview ? change.would : change.done;
            if (event.compare(0, prefix.size(), prefix) == 0)
                changes.push_back(change.done + event.substr(prefix.size()));
        }
    }
    return changes;
}

std::string Quoted(const std::string& path)
{
    return "\"" + path + "\"";
}

std::string LogPath(const char* tag)
{
    return TempDir() + UniqueName(tag) + ".log";
}

std::string FirstDifference(const std::string& a, const std::string& b)
{
    size_t start = 0;
    // One offset serves both texts, because every line before it was equal. For "x\ny\n" against
    // "x\n" the loop ends at offset 2 without a difference, and the sizes, 4 and 2, decide.
    while (start < a.size() && start < b.size()) {
        size_t endA = a.find('\n', start), endB = b.find('\n', start);
        std::string lineA = a.substr(start, endA - start), lineB = b.substr(start, endB - start);
        if (lineA != lineB)
            return "before: " + lineA + "\nafter:  " + lineB;
        if (endA == std::string::npos)
            break;
        start = endA + 1;
    }
    return a.size() == b.size() ? "" : "one snapshot is longer";
}

std::string FilesSnapshot(const std::string& root)
{
    std::string text;
    // Records names and attributes, not contents, so a file rewritten in place with the same
    // attributes leaves the text unchanged.
    for (const std::string& entry : ListTree(root))
        text += entry + " " + std::to_string(GetFileAttributesA((root + "\\" + entry).c_str())) + "\n";
    return text;
}

unsigned long QuietRun(const std::string& exe, const std::string& args)
{
    Process process(exe, "/Q " + args);
    EXPECT_TRUE(process.Started()) << args;
    // A failed expectation does not return, so the cleanup below is still reached after a run that
    // outlasts the two minutes.
    EXPECT_TRUE(process.Wait(120000)) << args;
    // Comes after the wait, when a finished run can start no more children, and while the Process
    // object still exists to give its id.
    EndProgmanChildrenOf(process.Pid());
    return process.ExitCode();
}

} // namespace lvtest
