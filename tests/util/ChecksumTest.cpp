#include <gtest/gtest.h>

#include "util/Checksum.h"

#include <string>

namespace {

TEST(Checksum, KnownDigests)
{
    struct Case
    {
        const char* text;
        const char* digest;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.digest, Sha256Hex(c.text, strlen(c.text)));
    }
}

TEST(Checksum, WholeFileFromItsPosition)
{
    wchar_t dir[MAX_PATH], path[MAX_PATH];
    ASSERT_NE(0u, GetTempPathW(MAX_PATH, dir));
    ASSERT_NE(0u, GetTempFileNameW(dir, L"sha", 0, path));
    // More than one read's worth, so the loop is walked.
    std::string text(200000, 'x');
    text += "abc";
    HANDLE file = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr));
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);

    std::string hex = "poison";
    ULONGLONG size = 12345;
    const char* call = "poison";
    EXPECT_EQ(0u, Sha256OfFile(file, hex, size, call));
    EXPECT_EQ(text.size(), size);
    EXPECT_EQ(Sha256Hex(text.data(), text.size()), hex);

    // At the end, nothing is left to read: the empty digest.
    EXPECT_EQ(0u, Sha256OfFile(file, hex, size, call));
    EXPECT_EQ(0u, size);
    EXPECT_EQ("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855", hex);
    CloseHandle(file);
    DeleteFileW(path);
}

} // namespace
