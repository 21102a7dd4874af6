// "/?" through the real program: one box with every switch and exit code,
// exit code 0, and nothing read, asked or removed.
#include <gtest/gtest.h>

#include "UninstallerUi.h"

#include <string.h>

#include <sstream>

using namespace lvtest;

namespace {

// Gives each test its own folder with one file, A.TXT, that must survive the run, and an
// uninstaller copy kept outside the folder named by /W.
class Usage : public ::testing::Test
{
protected:
    Usage() : install(scratch / "Lumi")
    {
        MakeDirs(install);
        WriteTextFile(install + "\\A.TXT", "keep");
        copy = InstallUninstaller(scratch / "setup", "Lumivell Deluxe", "1.0", "Lumivell Test");
    }
    std::string Dir() const { return "/W\"" + install + "\""; }

    // Must stay the first member: members are built in declaration order and install is made from
    // it. It is also destroyed last.
    ScratchDir scratch{"usage"};
    std::string install;
    UninstallerCopy copy;
};

std::vector<std::string> Lines(const std::string& text)
{
    // A final newline adds no empty line. A carriage return would stay at the end of its line,
    // which doesn't matter to a comparison of line starts.
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Every switch and every exit code on exactly one line of its own.
void ExpectUsageText(const std::string& text, const std::string& row)
{
    // The tab closes each name, so "/LOG\t" can't match the "/LOG=file" line and each entry counts
    // only its own line.
    const char* const starts[] = {"/Wdir\t", "/D\t", "/N\t", "/Q\t", "/LOG\t", "/LOG=file\t", "/PREVIEW\t", "/REBOOTOK\t", "/BACKUP\t", "/BACKUP=folder\t", "/RESTORE\t", "/?\t",
                                  "0\t", "1602\t", "1603\t", "1605\t", "1610\t", "1618\t", "3010\t", "87\t"};
    std::vector<std::string> lines = Lines(text);
    for (const char* start : starts) {
        int count = 0;
        for (const std::string& line : lines)
            if (line.compare(0, strlen(start), start) == 0)
                ++count;
        EXPECT_EQ(1, count) << row << ": the line for \"" << start << "\"\n" << text;
    }
    // These other spellings need no line of their own; they may stand anywhere in the text.
    for (const char* spelling : {"/q", "/quiet", "/qn", "/h", "/help"})
        EXPECT_NE(std::string::npos, text.find(spelling)) << row << ": " << spelling << "\n" << text;
}

TEST_F(Usage, AskedAloneOrBesideOtherSwitchesShowsOneBoxAndEndsWithZero)
{
    // Lies in the scratch folder and is checked after every row, though only the last row names
    // it.
    const std::string log = scratch / "usage.log";
    const std::string rows[] = {
        "/?",
        "/h",
        "/help",
        "/HELP",
        Dir() + " /?",                            // beside /W: nothing is removed
        "/? " + Dir(),
        "/N " + Dir() + " /h /D",
        "/? /LOG\"" + log + "\"",                 // the log is not even opened
    };
    // The rows share one installation, so a row that removed A.TXT would fail the later ones too.
    for (const std::string& args : rows) {
        SCOPED_TRACE(args);
        UninstallerRun run(copy.exe, args);
        DialogInfo box = run.Next();
        EXPECT_EQ(kAppTitle, box.caption) << args;
        EXPECT_TRUE(box.Has(IDOK)) << args;
        EXPECT_FALSE(box.Has(IDCANCEL)) << args;
        EXPECT_FALSE(box.Has(1000)) << args << ": not the confirmation dialog";
        ExpectUsageText(box.MessageText(), args);
        // The box has to be answered before the checks below, because the program waits on it and
        // can't end.
        run.Answer(box, IDOK);
        EXPECT_TRUE(run.EndsQuietly()) << args << ": nothing may follow the usage";
        EXPECT_EQ(0u, run.Finish()) << args;
        EXPECT_TRUE(FileExists(install + "\\A.TXT")) << args;
        EXPECT_FALSE(FileExists(log)) << args;
    }
}

TEST_F(Usage, QuietRunShowsNothingAndEndsWithZero)
{
    // The explicit std::string gives both list elements one type; a string literal beside Dir()'s
    // result would not compile here.
    for (const std::string& args : {Dir() + " /Q /?", std::string("/qn /help")}) {
        UninstallerRun run(copy.exe, args);
        EXPECT_TRUE(run.EndsQuietly()) << args;
        EXPECT_EQ(0u, run.Finish()) << args;
        EXPECT_TRUE(FileExists(install + "\\A.TXT")) << args;
    }
}

// Inside quotes "/?" is text, not a switch.
TEST_F(Usage, QuotedIsNoRequest)
{
    // With "/?" taken as text, the line names no directory either, so the run must end in the
    // missing-directory message and code 87 instead of the usage box and 0.
    UninstallerRun run(copy.exe, "\"/?\"");
    DialogInfo box = run.Next();
    EXPECT_EQ("No directory specified.", box.MessageText());
    run.Answer(box, IDOK);
    EXPECT_EQ(87u, run.Finish());
}

} // namespace
