/*
 * Checks the conversions between UTF-16 and UTF-8 byte by byte, including surrogates without a
 * partner. Utf8Exact keeps such a half as three bytes that FromUtf8Exact turns back, while
 * AppendUtf8 writes the replacement character EF BF BD, which cannot be turned back. The second
 * test holds byte sequences the decoder must refuse.
 */
#include <gtest/gtest.h>

#include "util/Utf8.h"

#include <string>

namespace {

std::string Hex(const std::string& bytes)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    // The bytes are taken as unsigned, since a negative char shifted right would index before
    // kHex.
    for (unsigned char c : bytes) {
        out += kHex[c >> 4];
        out += kHex[c & 15];
        out += ' ';
    }
    return out;
}

TEST(Utf8, NamesMakeTheRoundTripHalfPairsIncluded)
{
    struct Case
    {
        const char* row;
        std::wstring text;
        const char* exact;      // Utf8Exact's bytes
        const char* readable;   // AppendUtf8's bytes
    };
    // The pair D83D DE00 is U+1F600, hence the four bytes F0 9F 98 80. In the "lone high" row the
    // literal is split before b, which would otherwise be read as another hex digit of the escape.
    const Case cases[] = {
        {"empty", L"", "", ""},
        {"ASCII and control", L"A\t%", "41 09 25 ", "41 09 25 "},
        {"two and three bytes", L"\x00E9\x65E5", "C3 A9 E6 97 A5 ", "C3 A9 E6 97 A5 "},
        {"a pair", L"\xD83D\xDE00", "F0 9F 98 80 ", "F0 9F 98 80 "},
        {"lone high", L"a\xD800" L"b", "61 ED A0 80 62 ", "61 EF BF BD 62 "},
        {"lone low", L"\xDC00", "ED B0 80 ", "EF BF BD "},
        {"high at the end", L"x\xDBFF", "78 ED AF BF ", "78 EF BF BD "},
        {"low before high", L"\xDC00\xD800", "ED B0 80 ED A0 80 ", "EF BF BD EF BF BD "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        const std::string exact = Utf8Exact(c.text);
        EXPECT_EQ(c.exact, Hex(exact));
        std::string readable = "";
        AppendUtf8(readable, c.text.data(), c.text.size());
        EXPECT_EQ(c.readable, Hex(readable));
        std::wstring back = L"poison";
        EXPECT_TRUE(FromUtf8Exact(exact, back));
        EXPECT_EQ(c.text, back);
    }
}

TEST(Utf8, WhatIsNotUtf8IsRefused)
{
    // Each row breaks one rule: C0 80 spells zero in two bytes, 41 after C3 is no continuation
    // byte, and F4 90 80 80 would be U+110000. Only the refusal is checked, not what out holds
    // afterwards.
    const struct
    {
        const char* row;
        std::string bytes;
    } cases[] = {
        {"overlong", "\xC0\x80"},         {"overlong three", "\xE0\x80\xAF"}, {"cut short", "\xE6\x97"},
        {"lone continuation", "\x80"},    {"bad continuation", "\xC3\x41"},   {"past U+10FFFF", "\xF4\x90\x80\x80"},
        {"lead byte F5", "\xF5\x80\x80\x80"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        std::wstring out = L"poison";
        EXPECT_FALSE(FromUtf8Exact(c.bytes, out));
    }
}

} // namespace
