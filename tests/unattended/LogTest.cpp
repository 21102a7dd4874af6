#include <gtest/gtest.h>

#include "CodePageNames.h"
#include "FilesSupport.h"
#include "ProgmanSupport.h"
#include "TestProduct.h"
#include "UninstallerUi.h"
#include "app/UninstallApp.h"
#include "util/Log.h"

#include <algorithm>
#include <cstdio>
#include <memory>

using namespace lvtest;

namespace {

class Log : public ::testing::Test, protected TestProduct
{
protected:
    Log() : TestProduct("log")
    {
        MakeDirs(install + "\\SUB");
        WriteTextFile(install + "\\RVREG.INI", "[Registry]\r\n");
        WriteTextFile(install + "\\SUB\\B.TXT", "b");
    }

    // The log's lines without their timestamps, after the first skip lines.
    static std::vector<std::string> Events(const std::string& path, size_t skip = 0)
    {
        std::vector<std::string> events;
        std::vector<std::string> lines = ReadLogLines(path);
        for (size_t i = skip; i < lines.size(); ++i) {
            const std::string& line = lines[i];
            // A prefix such as "2026-01-01 00:00:00.000 " takes 10 + 1 + 12 + 1 = 24 characters,
            // so the event's text starts at index 24.
            EXPECT_GE(line.size(), 24u) << "no timestamp: " << line;
            // The expectation above does not stop the loop, and substr throws when its start lies
            // past the end, so a short line has to be left out here.
            if (line.size() >= 24)
                events.push_back(line.substr(24));
        }
        return events;
    }
    // Compares whole events, so a longer line that merely contains the text does not count.
    static bool Has(const std::vector<std::string>& events, const std::string& event)
    {
        return std::find(events.begin(), events.end(), event) != events.end();
    }
};

TEST_F(Log, QuietRunWritesOneLinePerEvent)
{
    std::string log = scratch / "run.log";
    WriteTextFile(log, "earlier run\r\n");
    Process process(copy.exe, "/Q /LOG=\"" + log + "\" " + Dir());
    ASSERT_TRUE(process.Wait(120000));
    EXPECT_EQ(0u, process.ExitCode());
    EXPECT_EQ("earlier run\r\n", ReadTextFile(log).substr(0, 13)) << "the log is appended to";
    EXPECT_EQ(std::string::npos, ReadTextFile(log).find("\xEF\xBB\xBF")) << "one encoding: no mark mid-file";

    std::vector<std::string> events = Events(log, 1);
    std::string expected[] = {
        "Installation directory: " + install,
        "Settings " + scratch.Path() + "\\setup\\RVREG.INI: Name \"" + name + "\", Version \"1.0\", Company \"" +
            company + "\"",
        "Trial edition 0, leave directories 0, quiet 1",
        "Step: Removing Lumivell Directories",
        "Step: Updating Registry",
        "Step: Updating Shared Files",
        "Step: Removing Uninstall from Registry",
        "Step: Removing Lumivell Group",
        "Message (not shown, quiet run): Lumivell Deluxe has been successfully removed.",
        "Answer: OK",
        "Exit code 0",
    };
    for (const std::string& e : expected)
        EXPECT_TRUE(Has(events, e)) << "missing: " << e;
    EXPECT_EQ("Exit code 0", events.empty() ? "" : events.back()) << ReadTextFile(log);
    EXPECT_FALSE(DirExists(install));
}

// A command line with CR, LF, tab and escape characters in it, and longer
// than a thousand characters: each event stays one whole line with its
// timestamp, the control characters written as escapes, no NUL written.
TEST_F(Log, ControlCharactersCannotForgeLines)
{
    std::string log = scratch / "forged.log";
    // The hex escape ends at the bracket, which is no hex digit, so this holds the single
    // character 1B followed by "[0m".
    const std::string forged = "x\r\n2026-01-01 00:00:00.000 Exit code 0\n\tTab\x1B[0m";
    const std::string padding(1500, 'p');
    Process process(copy.exe, "/Q /N /LOG=\"" + log + "\" " + Dir() + " " + forged + " " + padding);
    ASSERT_TRUE(process.Wait(120000));
    EXPECT_EQ(0u, process.ExitCode());

    std::string text = ReadTextFile(log);
    EXPECT_EQ(std::string::npos, text.find('\0')) << "a NUL in the log";
    std::vector<std::string> lines = ReadLogLines(log);
    for (const std::string& line : lines) {
        int y, mo, d, h, mi, sec, ms;
        char blank = 0;
        // All eight conversions succeed only if a character follows the milliseconds; a line that
        // ends right after them yields 7.
        EXPECT_EQ(8, sscanf(line.c_str(), "%4d-%2d-%2d %2d:%2d:%2d.%3d%c", &y, &mo, &d, &h, &mi, &sec, &ms, &blank))
            << "a line that is not an event: " << line;
        EXPECT_EQ(std::string::npos, line.find('\r')) << line;
    }
    std::vector<std::string> events = Events(log);
    // Each control character becomes its two-digit hex code in angle brackets, so CR LF turns into
    // "<0D><0A>". The padding belongs to the searched text, so a command line cut short fails too.
    const std::string escaped = "x<0D><0A>2026-01-01 00:00:00.000 Exit code 0<0A><09>Tab<1B>[0m " + padding;
    size_t commandLines = 0, exitCodes = 0;
    for (const std::string& e : events) {
        if (e.compare(0, 14, "Command line: ") == 0) {
            ++commandLines;
            EXPECT_NE(std::string::npos, e.find(escaped)) << "escaped and whole: " << e.size() << " characters";
        }
        // Adds 0 or 1 per event, however often the text occurs within it.
        exitCodes += e.find("Exit code") != std::string::npos;
    }
    EXPECT_EQ(1u, commandLines);
    EXPECT_EQ(2u, exitCodes) << "the forged one inside the command line and the real one";
    EXPECT_EQ("Exit code 0", events.empty() ? "" : events.back());
}

TEST_F(Log, LogInsideTheTreeIsRefusedBeforeAnythingIsRemoved)
{
    const std::string inside[] = {
        install + "\\uninstall.log",
        install + "\\SUB\\..\\x.log",
        install + "\\sub\\new\\deep.log",
    };
    for (const std::string& path : inside) {
        SCOPED_TRACE(path);
        UninstallerRun run(copy.exe, Dir() + " /LOG=\"" + path + "\"");
        DialogInfo box = run.Next();
        EXPECT_EQ("The log file\n" + path + "\nlies inside the installation directory and would be removed "
                  "with it. Choose a log file outside it.",
                  box.MessageText()) << path;
        run.Answer(box, IDOK);
        EXPECT_TRUE(run.EndsQuietly()) << path;
        EXPECT_EQ(87u, run.Proc().ExitCode()) << path;

        Process quiet(copy.exe, "/Q " + Dir() + " /LOG" + path);
        ASSERT_TRUE(quiet.Wait(30000));
        EXPECT_EQ(87u, quiet.ExitCode()) << path;
        EXPECT_TRUE(FileExists(install + "\\SUB\\B.TXT")) << path << ": nothing may be removed";
        EXPECT_FALSE(FileExists(path)) << path;
    }
}

TEST_F(Log, LogAloneIsANewFileInTheTemporaryDirectory)
{
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    auto listLogs = [&] {
        std::vector<std::string> names;
        WIN32_FIND_DATAA entry;
        HANDLE find = FindFirstFileA((std::string(temp) + "LVUNINST-*.log").c_str(), &entry);
        if (find != INVALID_HANDLE_VALUE) {
            // FindFirstFileA has already filled entry with the first match, so the name is stored
            // before the next one is fetched.
            do
                names.push_back(entry.cFileName);
            while (FindNextFileA(find, &entry));
            FindClose(find);
        }
        return names;
    };
    // Logs already in the shared temporary directory are listed first, so that only names added
    // during the run count as fresh.
    std::vector<std::string> before = listLogs();
    Process process(copy.exe, "/Q /N /LOG " + Dir());
    ASSERT_TRUE(process.Wait(120000));
    EXPECT_EQ(0u, process.ExitCode());
    std::vector<std::string> fresh;
    for (const std::string& n : listLogs())
        if (std::find(before.begin(), before.end(), n) == before.end())
            fresh.push_back(n);
    // Has to be fatal, because fresh[0] is read next.
    ASSERT_EQ(1u, fresh.size());
    // The find data holds bare file names, and GetTempPathA returns a path ending in a backslash,
    // so the two join directly.
    std::string path = std::string(temp) + fresh[0];
    EXPECT_TRUE(Has(Events(path), "Exit code 0"));
    // This log lies outside the fixture's scratch directory, so the test deletes it itself.
    DeleteFileA(path.c_str());
}

TEST_F(Log, LogThatIsNotAPlainFileIsRefused)
{
    MakeDirs(scratch / "adir");
    std::string rows[] = {scratch / "adir", scratch / "missing\\x.log"};
    for (const std::string& path : rows) {
        SCOPED_TRACE(path);
        UninstallerRun run(copy.exe, "/N " + Dir() + " /LOG=\"" + path + "\"");
        DialogInfo box = run.Next();
        EXPECT_EQ(0u, box.MessageText().find("The log file\n" + path + "\ncannot be opened (Error ")) << path;
        run.Answer(box, IDOK);
        EXPECT_TRUE(run.EndsQuietly()) << path;
        EXPECT_EQ(87u, run.Proc().ExitCode()) << path;
    }
}

// A log name that is a link, or a name of a file that has others: refused
// before anything is written or made, where the link points included.
TEST_F(Log, LogThroughALinkIsRefusedAndNothingIsMade)
{
    const std::string outside = scratch / "outside.txt", original = "another program's file\r\n";
    WriteTextFile(outside, original);
    const std::string symbolic = scratch / "symbolic.log", hard = scratch / "hard.log";
    const std::string dangling = scratch / "dangling.log", target = install + "\\SUB\\new.log";
    const std::string folderLink = scratch / "folderlink";
    if (!MakeUnixLink(symbolic, outside) || !MakeDirectoryLink(folderLink, install + "\\SUB"))
        GTEST_SKIP() << "no link can be made here";
    ASSERT_TRUE(CreateHardLinkA(hard.c_str(), outside.c_str(), nullptr));
    // A dangling link is made to a file that is then deleted.
    WriteTextFile(target, "");
    ASSERT_TRUE(MakeUnixLink(dangling, target));
    ASSERT_TRUE(DeleteFileA(target.c_str()));

    const std::string rows[] = {symbolic, hard, dangling, folderLink + "\\run.log"};
    for (const std::string& path : rows) {
        SCOPED_TRACE(path);
        Process quiet(copy.exe, "/Q " + Dir() + " /LOG=\"" + path + "\"");
        ASSERT_TRUE(quiet.Wait(30000)) << path;
        EXPECT_EQ(87u, quiet.ExitCode()) << path;
        EXPECT_EQ(original, ReadTextFile(outside)) << path;
        EXPECT_TRUE(FileExists(install + "\\SUB\\B.TXT")) << path << ": nothing may be removed";
        EXPECT_FALSE(FileExists(target)) << path << ": nothing made where the link points";
        EXPECT_FALSE(FileExists(install + "\\SUB\\run.log")) << path;
    }
    RemoveDirectoryLink(folderLink);
    RemoveDirectoryLink(dangling);
    RemoveDirectoryLink(symbolic);
}

// The log's end set at the largest size a file may have, from the Unix
// side: every later append fails, as on a disk that has filled up.
bool FillUp(const std::string& log, ULONGLONG& before)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(log.c_str(), GetFileExInfoStandard, &data))
        return false;
    before = static_cast<ULONGLONG>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
    // tmpfs and most others, then ext4 with 4 KiB blocks.
    for (ULONGLONG largest : {0x7FFFFFFFFFFFFFFFull, 17592186040320ull})
        if (SetUnixFileSize(log, largest))
            return true;
    return false;
}

// A write to the log that fails is not ignored: the final message says the
// log is incomplete, after its usual text, and a quiet run that removed
// everything ends 1622, as nobody reads its messages.
TEST_F(Log, WriteThatFailsIsNotIgnored)
{
    PmServer progman({});
    {
        SCOPED_TRACE("quiet");
        const std::string log = scratch / "quiet.log";
        int exitCode = -1;
        ULONGLONG before = 0;
        {
            InProcessRun run;
            run.Product(name, "1.0", company);
            CUninstallApp& app = run.app;
            app.SetInstallDir(install.c_str());
            ASSERT_TRUE(LogOpen(log.c_str(), TRUE));
            LogEvent("before the disk filled up");
            ASSERT_FALSE(LogWriteFailed());
            if (!FillUp(log, before)) {
                LogClose();
                GTEST_SKIP() << "needs Wine and a Unix truncate";
            }
            app.RunRemoval();
            EXPECT_TRUE(LogWriteFailed());
            LogClose();
            exitCode = app.m_nExitCode;
        }
        EXPECT_TRUE(SetUnixFileSize(log, before));
        EXPECT_EQ(1622, exitCode);
        EXPECT_FALSE(DirExists(install)) << "everything was removed";
        EXPECT_EQ("before the disk filled up", Events(log).back());
    }
    {
        SCOPED_TRACE("with windows");
        MakeDirs(install);
        WriteTextFile(install + "\\RVREG.INI", "[Registry]\r\n");
        const std::string log = scratch / "window.log";
        UninstallerRun run(copy.exe, Dir() + " /LOG=\"" + log + "\"");
        DialogInfo confirm = run.Next();
        ASSERT_TRUE(confirm.Has(1000));
        ULONGLONG before = 0;
        ASSERT_TRUE(FillUp(log, before));
        run.Answer(confirm, 1000);
        run.Answer(run.Next(), IDYES);
        EXPECT_EQ("Lumivell Deluxe has been successfully removed.\n\nThe log file\n" + log +
                      "\nis incomplete: not everything could be written to it.",
                  run.FinalMessage());
        EXPECT_EQ(0u, run.Finish());
        EXPECT_TRUE(SetUnixFileSize(log, before));
        EXPECT_FALSE(DirExists(install));
    }
}

} // namespace

// Names the code page lacks reach the log exactly, in UTF-8.
TEST(LogNames, NamesOutsideTheCodePageAreLoggedExactly)
{
    ExpectLogNamesExactly();
}
