#include <gtest/gtest.h>

#include "Win32Test.h"
#include "resource.h"
#include "util/FormatText.h"

#include <limits.h>

namespace {

const char kTitle[] = "Remove Lumivell Deluxe";

// Arguments are 32-bit values: an int for "%d", a text or string number for "%s".
struct FormatCase
{
    const char* name;
    LPCSTR format;
    INT_PTR first, second;
    const char* expected;
};

// The cases pass string literals, which live as long as the program, so the stored addresses stay
// valid.
INT_PTR Text(const char* text) { return reinterpret_cast<INT_PTR>(text); }

TEST(FormatText, DirectivesAppendToOut)
{
    const FormatCase cases[] = {
        {"plain", "abc", 0, 0, "abc"},
        {"trailing percent dropped", "50%", 0, 0, "50"},
        {"double percent", "100%%!", 0, 0, "100%!"},
        {"no widths: digit copied, d literal, no argument taken", "%5d%d", 7, 0, "5d7"},
        {"other letters copied", "%x%S%D", 0, 0, "xSD"},
        {"negative", "%d", -5, 0, "-5"},
        {"zero and minimum", "%d|%d", 0, INT_MIN, "0|-2147483648"},
        {"string number argument", "[%s]", IDS_REMOVING_DIRS, 0, "[Removing Lumivell Directories]"},
        {"inserted text not rescanned", "%s%d", Text("a%sb%d%"), 3, "a%sb%d%3"},
        {"format by number", MAKEINTRESOURCEA(IDS_DIRECTORY_FAILED), Text("C:\\Lumi"), 145,
         "Could not remove the directory\nC:\\Lumi\n(Error 145)"},
        {"format by number, %s by number", MAKEINTRESOURCEA(IDS_BAD_DIRECTORY), IDS_PRODUCT_WORD, 0,
         "ERROR: Bad directory passed to DeleteDirectory:\nLumivell"},
        {"empty format", "", 0, 0, ""},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.name);
        CString out("<");
        CString& returned = FormatText(out, c.format, c.first, c.second);
        EXPECT_EQ(&out, &returned) << c.name;
        EXPECT_STREQ((std::string("<") + c.expected).c_str(), out) << c.name;
    }
}

TEST(FormatText, MissingStringThrowsAndLeavesOutAlone)
{
    const struct
    {
        const char* name;
        LPCSTR format;
        INT_PTR argument;
        UINT missing;
    } cases[] = {
        {"format", MAKEINTRESOURCEA(9999), 0, 9999},
        {"%s argument", "x%s", 9998, 9998},
        {"null %s argument is string 0", "x%s", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CString out("kept");
        UINT thrown = 0xFFFFFFFF;
        try {
            FormatText(out, c.format, c.argument);
            ADD_FAILURE() << c.name << ": no exception";
        } catch (const CResourceException& e) {
            thrown = e.m_id;
        }
        EXPECT_EQ(c.missing, thrown) << c.name;
        EXPECT_STREQ("kept", out) << c.name;
    }
}

TEST(FormatText, LoadStringOrThrow)
{
    // The old content must be replaced, not appended to.
    CString text("poison");
    EXPECT_STREQ("Lumivell", LoadStringOrThrow(IDS_PRODUCT_WORD, text));
    EXPECT_THROW(LoadStringOrThrow(124, text), CResourceException);     // no string 124
}

TEST(FormattedMessageBox, ShowsFormattedTextWithTitle)
{
    CWinApp app(kTitle);
    // Set up before the call, since a message box blocks its caller until a button is pressed.
    lvtest::DialogAnswerer answerer({{kTitle, IDOK}});
    int pressed = FormattedMessageBox(MB_OK | MB_ICONEXCLAMATION, (UINT)-1,
                                      MAKEINTRESOURCEA(IDS_DIRECTORY_FAILED), "C:\\Lumi", 145);
    EXPECT_EQ(IDOK, pressed);
    std::vector<lvtest::DialogInfo> seen = answerer.Seen();
    ASSERT_EQ(1u, seen.size());
    // The call passes no title; the expected caption is the name given to app.
    EXPECT_EQ(kTitle, seen[0].caption);
    EXPECT_EQ("Could not remove the directory\nC:\\Lumi\n(Error 145)", seen[0].MessageText());
    EXPECT_TRUE(seen[0].Has(0x440)) << "icon";
}

TEST(FormattedMessageBox, MissingStringShowsNoBox)
{
    CWinApp app(kTitle);
    lvtest::DialogAnswerer answerer({{"", IDOK}}, 3000);
    EXPECT_THROW(FormattedMessageBox(MB_OK, (UINT)-1, "%s", 9997), CResourceException);
    // An empty list shows that the exception came before any box was opened.
    EXPECT_TRUE(answerer.Seen().empty());
}

} // namespace
