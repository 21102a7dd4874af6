#include <gtest/gtest.h>

#include "Win32Test.h"
#include "util/Log.h"

#include <string>

using namespace lvtest;

namespace {

// The one line an event leaves in a fresh log, without its timestamp; the
// file must hold exactly one line.
std::string OnlyEvent(const std::string& path)
{
    std::string text = ReadTextFile(path);
    EXPECT_EQ(text.find("\r\n"), text.size() - 2) << "one line, ended once";
    EXPECT_EQ(std::string::npos, text.find('\0'));
    return text.size() >= 26 ? text.substr(24, text.size() - 26) : "";
}

// Every control character is written as an escape that no name can hold;
// bytes above 0x7F and backslashes stay as they are.
TEST(LogEvent, ControlCharactersAreEscaped)
{
    ScratchDir scratch("logevent");
    const struct
    {
        const char* name;
        std::string text;
        std::string logged;
    } rows[] = {
        {"CR LF", "a\r\nb", "a<0D><0A>b"},
        {"tab", "a\tb", "a<09>b"},
        {"NUL", std::string("a\0b", 3), "a<00>b"},
        {"other C0 and DEL", "\x01\x1B\x1F\x7F", "<01><1B><1F><7F>"},
        // A file "n2026-..." in a folder "a" and a file "a<LF>2026-..." read differently.
        {"a name with a line feed", "C:\\T\\a\n2026-12-20 Exit code 0", "C:\\T\\a<0A>2026-12-20 Exit code 0"},
        {"the old escape is a plain name", "C:\\T\\a\\n2026", "C:\\T\\a\\n2026"},
        {"a key name that looks like an escape", "K\\a<0A>b", "K\\a<3C>0A>b"},
        {"high bytes and backslashes stay", "C:\\\xE9t\xE9\x80\xFF", "C:\\\xE9t\xE9\x80\xFF"},
    };
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::string path = scratch / ("event" + std::to_string(++n) + ".log");
        ASSERT_TRUE(LogOpen(path.c_str(), TRUE)) << row.name;
        // %c writes the NUL the way a formatted NUL reaches the log.
        if (row.text.find('\0') != std::string::npos)
            LogEvent("a%cb", 0);
        else
            LogEvent("%s", row.text.c_str());
        LogClose();
        EXPECT_EQ(row.logged, OnlyEvent(path)) << "row " << row.name;
    }
}

// A text of a thousand characters and more is written whole; only one
// beyond a megabyte is cut, and the cut is marked.
TEST(LogEvent, LongTextsAreWholeOrMarkedCut)
{
    ScratchDir scratch("logevent");
    const struct
    {
        const char* name;
        size_t length;
        std::string logged;
    } rows[] = {
        {"over a thousand", 5000, std::string(5000, 'x')},
        {"over a megabyte", (1u << 20) + 7, std::string(1u << 20, 'x') + "[cut: 7 more characters]"},
    };
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::string path = scratch / ("long" + std::to_string(++n) + ".log");
        ASSERT_TRUE(LogOpen(path.c_str(), TRUE)) << row.name;
        LogEvent("%s", std::string(row.length, 'x').c_str());
        LogClose();
        std::string logged = OnlyEvent(path);
        EXPECT_EQ(row.logged.size(), logged.size()) << "row " << row.name;
        EXPECT_TRUE(row.logged == logged) << "row " << row.name;
    }
}

} // namespace
