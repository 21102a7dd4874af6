/*
 * Table-driven checks of how the uninstaller reads its command line. FindSwitch must return a
 * pointer to the switch inside the line and copy its value out, HasWordSwitchW must accept a name
 * only as a whole word, and AfxSkipProgramName must return what follows the program name. The
 * switch tests point m_lpCmdLine of a fresh CUninstallApp at a local string, which has to stay
 * alive and unchanged while the app is queried. Failure messages show the row as written in the
 * table.
 */
#include <gtest/gtest.h>

#include "app/UninstallApp.h"

#include <string.h>

namespace {

// Q stands for a double quote in the rows below, T for a tab.
std::string Expand(const char* text)
{
    // Replaces each capital Q and T, so a row can't hold either letter as plain text: "/WXT/N"
    // becomes /WX, a tab, then /N.
    std::string out;
    for (const char* p = text; *p; ++p)
        out += *p == 'Q' ? '"' : *p == 'T' ? '\t' : *p;
    return out;
}

struct SwitchCase
{
    const char* args;
    const char* name;
    const char* value;      // null: the switch is absent
    int offset;             // where the switch starts, when found
};

TEST(Switches, FindSwitchTable)
{
    // Offsets count characters after expansion. In "/WQC:\\My DirQ /D" the switch and opening
    // quote take 3, the path 9, the closing quote and the space 1 each, so /D starts at 14.
    const SwitchCase cases[] = {
        {"", "/W", nullptr, 0},
        {"/w c:\\x", "/W", "", 0},
        {"/W", "/W", "", 0},
        {"/W=", "/W", "", 0},
        {"/W==X", "/W", "=X", 0},
        {"/WC:\\A /N", "/W", "C:\\A", 0},
        {"/WC:\\A /N", "/N", "", 7},
        {"/W=C:\\APP", "/W", "C:\\APP", 0},
        {"x/W", "/W", nullptr, 0},
        {"-/W", "/W", nullptr, 0},
        {"Q/WC:\\AQ", "/W", nullptr, 0},
        {"/WQC:\\My DirQ /D", "/W", "C:\\My Dir", 0},
        {"/WQC:\\My DirQ /D", "/D", "", 14},
        {"/W=QC:\\Program Files\\AppQ", "/W", "C:\\Program Files\\App", 0},
        {"/WQC:\\A /DQ", "/D", nullptr, 0},
        {"/WQC:\\A /DQ", "/W", "C:\\A /D", 0},
        {"/WA /WB", "/W", "A", 0},
        {"/DEMO", "/D", "EMO", 0},
        {"/D=0", "/D", "0", 0},
        {"/NOW", "/N", "OW", 0},
        {"/WX  /N", "/N", "", 5},
        {"/WXT/N", "/N", nullptr, 0},
        {"/WXT/N", "/W", "X\t/N", 0},
        {"/WC:\\A\"B", "/W", "C:\\AB", 0},
        {"/WQC:\\unclosed /N", "/W", "C:\\unclosed /N", 0},
        {"/N /WC:\\A", "/W", "C:\\A", 3},
        {"/a /z", "/A", "", 0},
        {"/a /z", "/Z", "", 3},
        {"/\xE9x", "/\xC9", nullptr, 0},
        {"/\xE9x", "/\xE9", "x", 0},
    };
    for (const SwitchCase& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.args + "\" " + c.name);
        std::string args = Expand(c.args);
        CUninstallApp app;
        app.m_lpCmdLine = args.c_str();
        // The '#' fill shows whether FindSwitch wrote anything, and the zero in the last byte
        // keeps the buffer a valid string for EXPECT_STREQ even if nothing was written.
        char value[kSwitchBufferSize];
        memset(value, '#', sizeof value);
        value[sizeof value - 1] = '\0';
        LPCSTR found = app.FindSwitch(c.name, value);
        std::string row = std::string("row \"") + c.args + "\" " + c.name;
        if (!c.value) {
            EXPECT_EQ(nullptr, found) << row;
            EXPECT_EQ('#', value[0]) << row << ": an absent switch must leave the buffer alone";
            continue;
        }
        // Fatal, since the next line subtracts from this pointer; a missing switch therefore ends
        // the table at this row.
        ASSERT_NE(nullptr, found) << row;
        EXPECT_EQ(c.offset, found - args.c_str()) << row;
        EXPECT_STREQ(c.value, value) << row;
        // A null buffer asks only where the switch is, and the answer must be the same pointer.
        EXPECT_EQ(found, app.FindSwitch(c.name, nullptr)) << row << " with no buffer";
    }
}

// A word that only begins with the name is not it: "/HIDE" is no "/h".
TEST(Switches, WholeWordTable)
{
    const struct
    {
        const char* args;
        const char* name;
        bool found;
    } cases[] = {
        {"/h", "/H", true},
        {"/WC:\\A /h /N", "/H", true},
        {"/HIDE", "/H", false},
        {"/HIDE /h", "/H", true},
        {"/help", "/HELP", true},
        {"/helpme", "/HELP", false},
        {"/h=1", "/H", false},
        {"/hT/N", "/H", false},          // only a space ends a word
        {"x/h", "/H", false},
        {"Q/hQ", "/H", false},
        {"/WQC:\\A /hQ", "/H", false},  // inside quotes
        {"/?", "/?", true},
        {"/??", "/?", false},
        {"", "/?", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.args + "\" " + c.name);
        std::string args = Expand(c.args);
        CUninstallApp app;
        app.m_lpCmdLine = args.c_str();
        // The result is compared with FALSE first, so any nonzero value counts as found.
        EXPECT_EQ(c.found, app.HasWordSwitchW(c.name) != FALSE) << "row \"" << c.args << "\" " << c.name;
    }
}

TEST(Switches, ValueThatDoesNotFitIsRefusedWhole)
{
    for (int length : {262, 263, 264, 400}) {
        std::string args = "/W" + std::string(length, 'a') + " /N";
        CUninstallApp app;
        app.m_lpCmdLine = args.c_str();
        // Eight bytes beyond the size FindSwitch may use; the first of them,
        // value[kSwitchBufferSize], must still be '#' afterwards.
        char value[kSwitchBufferSize + 8];
        memset(value, '#', sizeof value);
        // One byte goes to the terminator, so the longest value that fits is kSwitchBufferSize - 1
        // characters.
        bool fits = length <= kSwitchBufferSize - 1;
        LPCSTR got = app.FindSwitch("/W", value);
        EXPECT_EQ(fits, got != nullptr) << "length " << length;
        if (fits)
            EXPECT_EQ(length, (int)strlen(value)) << "length " << length;
        else
            EXPECT_EQ('#', value[0]) << "length " << length << ": nothing may be written";
        EXPECT_EQ('#', value[kSwitchBufferSize]) << "length " << length << ": written past the buffer";
    }
}

TEST(Switches, ProgramNameIsSkipped)
{
    // Each pair is a full command line and the rest expected from it. Blanks and tabs before the
    // rest are dropped, a closing quote ends the name even with no space after it, and an unclosed
    // quote takes everything.
    const char* cases[][2] = {
        {"LVUNINST.EXE /WC:\\A", "/WC:\\A"},
        {"\"C:\\Program Files\\LVUNINST.EXE\" /WC:\\A", "/WC:\\A"},
        {"\"C:\\Program Files\\LVUNINST.EXE\"/WC:\\A", "/WC:\\A"},
        {"LVUNINST.EXE\t \t/W x", "/W x"},
        {"LVUNINST.EXE", ""},
        {"\"unclosed /W", ""},
    };
    for (auto& c : cases)
        EXPECT_STREQ(c[1], AfxSkipProgramName(c[0])) << "row " << c[0];
}

} // namespace
