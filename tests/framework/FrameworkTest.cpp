/*
 * Checks CString against fixed texts: copies that must not share changes, searches and pieces at
 * and past the ends, raw buffer access and string table loads. Each test builds its own strings,
 * so no order between them matters.
 */
#include <gtest/gtest.h>

#include "Win32Test.h"
#include "framework/afx.h"

using namespace lvtest;

namespace {

TEST(CStringTest, CopiesAreIndependent)
{
    CString a("C:\\Lumi");
    CString b(a);
    b += "\\Data";
    b.SetAt(0, 'D');
    EXPECT_STREQ("C:\\Lumi", a);
    EXPECT_STREQ("D:\\Lumi\\Data", b);

    // Here SetAt is the first write to the copy, with no append before it, so a buffer still
    // shared with a would show up in a.
    CString c = a;
    c.SetAt(0, 'c');
    EXPECT_STREQ("C:\\Lumi", a);
    EXPECT_STREQ("c:\\Lumi", c);

    CString self("ab");
    // "ab" becomes "abab", then the text from index 1, "bab", makes "ababbab", 7 characters. An
    // append that frees or moves the buffer before reading its source would break this.
    self += self;
    self += (LPCSTR)self + 1;       // a text that lies in its own buffer
    EXPECT_STREQ("ababbab", self);
    EXPECT_EQ(7, self.GetLength());
}

TEST(CStringTest, PiecesAndSearches)
{
    CString s("C:\\A\\B.TXT");
    EXPECT_STREQ("C:\\", s.Left(3));
    EXPECT_STREQ(s, s.Left(99));
    EXPECT_STREQ("", s.Left(-1));
    EXPECT_STREQ("B.TXT", s.Mid(5));
    EXPECT_STREQ("A", s.Mid(3, 1));
    EXPECT_STREQ("", s.Mid(40));
    EXPECT_STREQ("TXT", s.Right(3));
    EXPECT_EQ(2, s.Find('\\'));
    EXPECT_EQ(4, s.ReverseFind('\\'));
    EXPECT_EQ(-1, s.Find('/'));
    EXPECT_EQ(5, s.Find("B."));
    EXPECT_EQ(-1, s.Find("b."));        // case counts
    EXPECT_EQ(0, s.CompareNoCase("c:\\a\\b.txt"));
}

TEST(CStringTest, BuffersAndStrings)
{
    CString s("poison");
    LPSTR buffer = s.GetBufferSetLength(300);
    lstrcpyA(buffer, "short");
    // Without a length, ReleaseBuffer measures up to the terminator, so the length drops from 300
    // to 5.
    s.ReleaseBuffer();
    EXPECT_STREQ("short", s);
    EXPECT_EQ(5, s.GetLength());

    CString title("poison");
    EXPECT_TRUE(title.LoadString(57344));
    EXPECT_STREQ("Remove Lumivell Deluxe", title);
    CString missing("poison");
    // A failed load must also clear the old text, hence the "poison" start value.
    EXPECT_FALSE(missing.LoadString(124));      // there is no string 124
    EXPECT_TRUE(missing.IsEmpty());

    // Line feeds in the table are real line feeds.
    CString message;
    ASSERT_TRUE(message.LoadString(123));
    EXPECT_STREQ("Could not remove the directory\n%s\n(Error %d)", message);
}

} // namespace
