// UTF-16 text as UTF-8 and back. Names the system holds may contain half a
// surrogate pair, which no UTF-8 holds: Utf8Exact writes it as its own three
// bytes and FromUtf8Exact reads those back, so every name makes the round
// trip; Utf8 (for readers of the log) writes U+FFFD in its place.
#pragma once

#include <string>

void AppendUtf8(std::string& out, const wchar_t* text, size_t length);
std::string Utf8Exact(const std::wstring& text);
// False when the bytes are not UTF-8 (half pairs as Utf8Exact writes them allowed).
bool FromUtf8Exact(const std::string& bytes, std::wstring& out);
