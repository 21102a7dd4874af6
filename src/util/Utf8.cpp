#include "Utf8.h"

namespace {

bool IsHigh(unsigned long c)
{
    return c >= 0xD800 && c <= 0xDBFF;
}

bool IsLow(unsigned long c)
{
    return c >= 0xDC00 && c <= 0xDFFF;
}

void AppendCodePoint(std::string& out, unsigned long c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// halfPair: what a lone surrogate becomes, or 0 to keep it.
void Encode(std::string& out, const wchar_t* text, size_t length, unsigned long halfPair)
{
    for (size_t i = 0; i < length; ++i) {
        unsigned long c = text[i];
        if (IsHigh(c) && i + 1 < length && IsLow(text[i + 1]))
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        else if ((IsHigh(c) || IsLow(c)) && halfPair != 0)
            c = halfPair;
        AppendCodePoint(out, c);
    }
}

} // namespace

void AppendUtf8(std::string& out, const wchar_t* text, size_t length)
{
    Encode(out, text, length, 0xFFFD);
}

std::string Utf8Exact(const std::wstring& text)
{
    std::string out;
    out.reserve(text.size());
    Encode(out, text.data(), text.size(), 0);
    return out;
}

bool FromUtf8Exact(const std::string& bytes, std::wstring& out)
{
    out.clear();
    for (size_t i = 0; i < bytes.size();) {
        const unsigned char lead = static_cast<unsigned char>(bytes[i]);
        const int extra = lead < 0x80 ? 0 : lead >= 0xC2 && lead < 0xE0 ? 1 : lead >= 0xE0 && lead < 0xF0 ? 2
                                         : lead >= 0xF0 && lead < 0xF5 ? 3 : -1;
        if (extra < 0 || i + extra >= bytes.size())
            return false;
        unsigned long c = extra == 0 ? lead : lead & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) {
            const unsigned char next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            c = (c << 6) | (next & 0x3F);
        }
        // The shortest form only, and nothing past the last code point.
        static const unsigned long kLeast[] = {0, 0x80, 0x800, 0x10000};
        if (c < kLeast[extra] || c > 0x10FFFF)
            return false;
        if (c >= 0x10000) {
            out += static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += static_cast<wchar_t>(c);
        }
        i += 1 + extra;
    }
    return true;
}
