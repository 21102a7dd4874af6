#include <gtest/gtest.h>

#include "Win32Test.h"
#include "util/Log.h"

#include <string>

using namespace lvtest;

namespace {

// The one line an event leaves in a fresh log, without its timestamp; the
// file must hold exactly one line, after the mark that says it is UTF-8.
std::string OnlyEvent(const std::string& path)
{
    std::string text = ReadTextFile(path);
    EXPECT_EQ(0u, text.find("\xEF\xBB\xBF")) << "a new log begins with the UTF-8 mark";
    text.erase(0, 3);
    EXPECT_EQ(text.find("\r\n"), text.size() - 2) << "one line, ended once";
    EXPECT_EQ(std::string::npos, text.find('\0'));
    return text.size() >= 26 ? text.substr(24, text.size() - 26) : "";
}

// Every control character is written as an escape that no name can hold;
// backslashes stay as they are, the code page's other characters are
// written in UTF-8, and a name given in UTF-16 is written exactly.
TEST(LogEvent, ControlCharactersAreEscaped)
{
    ScratchDir scratch("logevent");
    const struct
    {
        const char* name;
        std::string text;
        std::string logged;
        std::wstring wide;      // logged through LogName instead, between brackets
    } rows[] = {
        {"CR LF", "a\r\nb", "a<0D><0A>b"},
        {"tab", "a\tb", "a<09>b"},
        {"NUL", std::string("a\0b", 3), "a<00>b"},
        {"other C0 and DEL", "\x01\x1B\x1F\x7F", "<01><1B><1F><7F>"},
        // A file "n2026-..." in a folder "a" and a file "a<LF>2026-..." read differently.
        {"a name with a line feed", "C:\\T\\a\n2026-12-20 Exit code 0", "C:\\T\\a<0A>2026-12-20 Exit code 0"},
        {"the old escape is a plain name", "C:\\T\\a\\n2026", "C:\\T\\a\\n2026"},
        {"a key name that looks like an escape", "K\\a<0A>b", "K\\a<3C>0A>b"},
        {"the code page's letters in UTF-8", "C:\\\xE9t\xE9\x80\xFF", Utf8(std::string("C:\\\xE9t\xE9\x80\xFF"))},
        // An ESC from outside (a Program Manager's answer) is no name.
        {"a name's mark from outside stays text", "\x1B" "00000000:41\x1B", "<1B>00000000:41<1B>"},
        {"a name outside the code page", "", "[" + Utf8(std::wstring(L"C:\\\x0141\xFF21\x30EB\xD834\xDD1E")) + "]",
         L"C:\\\x0141\xFF21\x30EB\xD834\xDD1E"},
        {"a name's controls and <", "", "[a<0A><3C>b<1B>]", L"a\n<b\x1B"},
        {"half a surrogate pair", "", "[a\xEF\xBF\xBD" "b]", L"a\xD800" L"b"},
        {"an empty name", "", "[]", L""},
    };
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::string path = scratch / ("event" + std::to_string(++n) + ".log");
        ASSERT_TRUE(LogOpen(path.c_str(), TRUE)) << row.name;
        // %c writes the NUL the way a formatted NUL reaches the log.
        if (!row.wide.empty() || row.logged == "[]")
            LogEvent("[%s]", static_cast<LPCSTR>(LogName(row.wide)));
        else if (row.text.find('\0') != std::string::npos)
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
        std::wstring end;       // after the x's, all through LogName
    } rows[] = {
        {"over a thousand", 5000, std::string(5000, 'x')},
        {"over a megabyte", (1u << 20) + 7, std::string(1u << 20, 'x') + "[cut: 7 more characters]"},
        // The cut falls inside the letter's two bytes: it goes whole.
        {"a cut at a character", (1u << 20) - 1, std::string((1u << 20) - 1, 'x') + "[cut: 3 more characters]",
         L"\x0141yy"},
    };
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::string path = scratch / ("long" + std::to_string(++n) + ".log");
        ASSERT_TRUE(LogOpen(path.c_str(), TRUE)) << row.name;
        if (row.end.empty())
            LogEvent("%s", std::string(row.length, 'x').c_str());
        else
            LogEvent("%s", static_cast<LPCSTR>(LogName(std::wstring(row.length, L'x') + row.end)));
        LogClose();
        std::string logged = OnlyEvent(path);
        EXPECT_EQ(row.logged.size(), logged.size()) << "row " << row.name;
        EXPECT_TRUE(row.logged == logged) << "row " << row.name;
    }
}

} // namespace
