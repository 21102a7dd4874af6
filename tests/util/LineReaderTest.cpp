/*
 * Checks that a text is cut into lines and a line into fields, with tables of small inputs and one
 * large reply. Each line table row goes through both forms of TakeLine, the one that eats the text
 * and the one that moves a position, and the two must agree. The large reply then uses the
 * position form together with GetField, under a time limit.
 */
#include <gtest/gtest.h>

#include "util/LineReader.h"

#include <string>
#include <vector>

namespace {

// Every line TakeLine gives, then the text left (always empty at the end);
// walking the text by position gives the same lines and leaves it unchanged.
std::vector<std::string> AllLines(const char* text)
{
    CString rest(text);
    std::vector<std::string> lines;
    // The outputs start as "poison", so a call that returns without writing its output fails the
    // comparison.
    CString line("poison");
    // Only the return value ends the walk, as an empty line is a valid result: "\r\n\r\nx" gives
    // "", "" and "x".
    while (TakeLine(rest, line))
        lines.push_back(static_cast<LPCSTR>(line));
    EXPECT_STREQ("", line) << "the failing call empties its output";
    EXPECT_STREQ("", rest);

    const CString whole(text);
    std::vector<std::string> walked;
    int position = 0;
    line = "poison";
    while (TakeLine(whole, position, line))
        walked.push_back(static_cast<LPCSTR>(line));
    EXPECT_STREQ("", line);
    // The position ends at the text's length, never past it, even when the last line has no LF.
    EXPECT_EQ(whole.GetLength(), position);
    EXPECT_EQ(lines, walked) << "by position";
    return lines;
}

TEST(LineReader, TakeLine)
{
    const struct
    {
        const char* name;
        const char* text;
        std::vector<std::string> lines;
    } cases[] = {
        {"CRLF lines", "a\r\nb\r\n", {"a", "b"}},
        {"LF, last line without one", "a\nb", {"a", "b"}},
        {"every CR before the LF", "a\r\r\n", {"a"}},
        {"empty lines go on", "\r\n\r\nx", {"", "", "x"}},
        {"last line keeps its CR", "a\r\nb\r", {"a", "b\r"}},
        {"empty text", "", {}},
        {"lone LF", "\n", {""}},
        {"CR inside a line stays", "a\rb\nc", {"a\rb", "c"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.lines, AllLines(c.text)) << "row " << c.name;
}

TEST(LineReader, GetField)
{
    // Separators are found first and quotes taken off afterwards. With "A, B" in quotes, index 0
    // is cut to a quote and A, and loses that one quote. A result of 1 with an empty field (the
    // middle of a,,b) differs from 0, which says there is no such field.
    const struct
    {
        const char* name;
        const char* line;
        int index;
        int result;
        const char* field;
    } cases[] = {
        {"quoted name", "\"Name\",\"C:\\APP\\APP.EXE\",C:\\APP", 0, 1, "Name"},
        {"quoted command", "\"Name\",\"C:\\APP\\APP.EXE\",C:\\APP", 1, 1, "C:\\APP\\APP.EXE"},
        {"plain last field", "\"Name\",\"C:\\APP\\APP.EXE\",C:\\APP", 2, 1, "C:\\APP"},
        {"past the end", "\"Name\",\"C:\\APP\\APP.EXE\",C:\\APP", 3, 0, ""},
        {"empty middle field", "a,,b", 1, 1, ""},
        {"nothing after the last separator", "a,", 1, 0, ""},
        {"last field keeps its quotes", "\"x\",\"y\"", 1, 1, "\"y\""},
        {"separator inside quotes cuts: first", "\"A, B\",\"cmd\",x", 0, 1, "A"},
        {"separator inside quotes cuts: second", "\"A, B\",\"cmd\",x", 1, 1, " B"},
        {"separator inside quotes cuts: third", "\"A, B\",\"cmd\",x", 2, 1, "cmd"},
        {"one quote off each end", "\"\"x\"\",y", 0, 1, "\"x\""},
        {"lone quote", "\",y", 0, 1, ""},
        {"empty line", "", 0, 0, ""},
        {"single field", "abc", 0, 1, "abc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CString line(c.line);
        CString field("poison");
        EXPECT_EQ(c.result, GetField(line, field, ',', c.index)) << "row " << c.name;
        EXPECT_STREQ(c.field, field) << "row " << c.name;
        EXPECT_STREQ(c.line, line) << "row " << c.name << ": the line is unchanged";
    }
}

// A reply of 1.5 MB (20,000 item lines) walked line by line and field by
// field: reading the whole of it once must not copy the rest for every line.
TEST(LineReader, LargeReplyIsWalkedInOnePass)
{
    std::string text;
    for (int i = 0; i < 20000; ++i)
        text += "\"Item " + std::to_string(i) + "\",\"C:\\OTHER\\FOREIGN.EXE /x\",C:\\OTHER,C:\\OTHER\\FOREIGN.EXE,16,16,0,0\r\n";
    // A line has 75 characters besides the digits of its number, so 20,000 lines make 1,500,000
    // and the digits bring it above the limit.
    ASSERT_GT(text.size(), 1500000u);
    const CString reply(text.c_str());
    DWORD start = GetTickCount();
    int position = 0, lines = 0;
    CString line, name, command;
    while (TakeLine(reply, position, line)) {
        ASSERT_EQ(1, GetField(line, name, ',', 0));
        ASSERT_EQ(1, GetField(line, command, ',', 1));
        ++lines;
    }
    // The unsigned difference stays right even if the tick count wraps to zero during the walk.
    DWORD spent = GetTickCount() - start;
    EXPECT_EQ(20000, lines);
    // The failing last call empties line but leaves name and command alone, so they still hold the
    // fields of the last item.
    EXPECT_STREQ("Item 19999", name);
    EXPECT_STREQ("C:\\OTHER\\FOREIGN.EXE /x", command);
    // A hang guard: one pass takes milliseconds, a copy of the rest per line many seconds.
    EXPECT_LT(spent, 5000u);
}

} // namespace
