// The restore under code page 932: the manifest's UTF-8 names reach the
// file system exactly, a name the code page lacks and one whose second byte
// is a backslash included; nothing goes to a best-fit name.
#include <gtest/gtest.h>

#include "BackupSupport.h"
#include "PlanSupport.h"
#include "Win32Test.h"
#include "util/Checksum.h"

using namespace lvtest;

namespace {

std::string Utf8Field(const std::wstring& text)
{
    return EscapeField(Utf8(text));
}

std::string ReadW(const std::wstring& path)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return "";
    char buffer[256];
    DWORD read = 0;
    ReadFile(file, buffer, sizeof buffer, &read, nullptr);
    CloseHandle(file);
    return std::string(buffer, read);
}

} // namespace

TEST(RestoreCp932, NamesReachTheFileSystemExactly)
{
    ASSERT_EQ(932u, GetACP()) << "the Japanese locale is missing: localedef -i ja_JP -f UTF-8 ja_JP.UTF-8";
    for (const wchar_t* treeName : {L"\x30BD", L"\x0141UMI \x8868"}) {     // ソ; Łumi 表
        SCOPED_TRACE(Utf8(treeName));
        ScratchDir scratch("rcp932");
        const std::wstring tree = Wide(scratch.Path()) + L"\\" + treeName;
        const std::wstring file = tree + L"\\" + treeName + L".TXT";
        const std::string bytes = "the product's";
        const std::string name = UniqueName("LvName"), company = UniqueName("LvCo");
        BackupFolder backup(scratch / "Backup", name, "1.0", company, tree);
        MakeDirs(backup.Path() + "\\FILES\\T");
        WriteTextFile(backup.Path() + "\\FILES\\T\\A.TXT", bytes);
        const std::string times = "\t01D5A00011112222\t01D6B00033334444";
        backup.Raw("file\t" + Utf8Field(file) + "\tFILES\\T\\A.TXT\t00000020\t" + std::to_string(bytes.size()) + "\t" +
                   Sha256Hex(bytes.data(), bytes.size()) + times);
        backup.Raw("dir\t" + Utf8Field(tree) + "\t00000010" + times);
        backup.Write();

        EXPECT_EQ(0u, QuietRun(backup.Exe(), "/RESTORE"));
        EXPECT_EQ(bytes, ReadW(file));
        // The code page's form of the names, where it differs, names nothing.
        const std::string ansi = Narrow(tree);
        if (Wide(ansi) != tree)
            EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(ansi.c_str())) << ansi;
        EXPECT_EQ(0u, QuietRun(backup.Exe(), "/RESTORE")) << "a second restore";
        EXPECT_EQ(bytes, ReadW(file));
    }
}
