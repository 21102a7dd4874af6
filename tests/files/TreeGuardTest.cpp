#include <gtest/gtest.h>

#include "FilesSupport.h"
#include "Win32Test.h"
#include "files/KnownFolders.h"
#include "files/TreeGuard.h"
#include "util/WidePath.h"

#include <shlobj.h>

#include <string>
#include <vector>

namespace {

std::string Folder(int csidl)
{
    char path[MAX_PATH] = "";
    EXPECT_EQ(S_OK, SHGetFolderPathA(nullptr, csidl, nullptr, 0, path)) << "CSIDL " << csidl;
    return path;
}

std::string ShortName(const std::string& path)
{
    char shortPath[MAX_PATH] = "";
    GetShortPathNameA(path.c_str(), shortPath, MAX_PATH);
    return shortPath;
}

std::string Slashes(std::string path)
{
    for (char& ch : path)
        if (ch == '\\')
            ch = '/';
    return path;
}

bool Refused(const std::string& dir, CString& reason)
{
    CInstallTree tree;
    tree.Resolve(dir.c_str());
    reason = "(poison)";
    return IsNeverATree(tree, reason);
}

// What is never a tree, in the forms a user or an attacker may type.
TEST(TreeGuard, NeverATree)
{
    const std::string windows = Folder(CSIDL_WINDOWS), profile = Folder(CSIDL_PROFILE);
    const std::string appData = Folder(CSIDL_APPDATA), programFiles = Folder(CSIDL_PROGRAM_FILES);
    const std::string rows[] = {
        // Volume roots.
        "C:", "c:", "C:\\", "C:/", "C:\\Lumi/..", "C:\\Lumi\\./..", "D:\\/", "D:/", "\\\\?\\C:\\",
        "\\\\?\\D:\\", "\\\\.\\C:\\", "\\\\?\\UNC\\server\\share", "\\\\?\\UNC\\server\\share\\",
        "\\\\server\\share", "\\\\server\\share/", "\\\\server", "",
        // The system's folders, in any letter case, form or name.
        windows, Slashes(windows) + "/", windows + "\\SYSTEM32", Folder(CSIDL_SYSTEM), "\\\\?\\" + windows,
        programFiles, ShortName(programFiles), Folder(CSIDL_PROGRAM_FILES_COMMON), Folder(CSIDL_COMMON_APPDATA),
        Folder(CSIDL_COMMON_DOCUMENTS), Folder(CSIDL_RESOURCES), ShortName(Folder(CSIDL_RESOURCES)),
        // Profiles, the folder that holds them, and the user's shell folders.
        profile, profile + "\\..", profile + "\\..\\Public", profile + "\\..\\SomebodyElse",
        Folder(CSIDL_DESKTOPDIRECTORY), Folder(CSIDL_PERSONAL), appData, appData + "\\..",
        Folder(CSIDL_LOCAL_APPDATA), Folder(CSIDL_STARTMENU), lvtest::TempDir(),
    };
    for (const std::string& dir : rows) {
        SCOPED_TRACE(dir);
        CString reason;
        EXPECT_TRUE(Refused(dir, reason)) << "row \"" << dir << "\"";
        EXPECT_STRNE("(poison)", reason) << "row \"" << dir << "\"";
    }
}

// Their subfolders are where products live.
TEST(TreeGuard, SubfoldersAreTrees)
{
    lvtest::ScratchDir scratch("guard");
    const std::string rows[] = {
        Folder(CSIDL_PROGRAM_FILES) + "\\Lumivell Deluxe", Slashes(Folder(CSIDL_PROGRAM_FILES)) + "/Lumivell Deluxe",
        Folder(CSIDL_APPDATA) + "\\Lumivell", Folder(CSIDL_PROFILE) + "\\Lumivell", scratch / "Lumi",
        "C:\\Lumi", "C:/Lumi", "D:\\Lumi\\..\\Lumi2", "\\\\server\\share\\Lumi",
    };
    for (const std::string& dir : rows) {
        SCOPED_TRACE(dir);
        CString reason = "(none)";
        EXPECT_FALSE(Refused(dir, reason)) << "row \"" << dir << "\": " << (LPCSTR)reason;
    }
}

// A known folder under another name (a drive letter that reaches it) is
// still that folder; its subfolder is still a tree.
TEST(TreeGuard, KnownFolderThroughAnAlias)
{
    const std::string windows = Folder(CSIDL_WINDOWS);
    ASSERT_TRUE(lvtest::MakeDriveAlias('V', windows + "\\.."));
    struct Alias
    {
        ~Alias() { lvtest::RemoveDriveAlias('V'); }
    } alias;
    const std::string name = windows.substr(windows.rfind('\\') + 1);
    CString reason;
    EXPECT_TRUE(Refused("V:\\" + name, reason));
    EXPECT_TRUE(Refused("V:\\" + name + "\\system32", reason));
    EXPECT_TRUE(Refused("V:\\" + name + "\\system32\\Lumivell", reason));
    EXPECT_STREQ("it lies in the Windows directory", reason);
}

// Profiles and their own folders under another name (a drive letter that
// reaches the profiles folder) are still what they are; a profile is still
// a place for products.
TEST(TreeGuard, ProfilesThroughAnAlias)
{
    const std::string profile = Folder(CSIDL_PROFILE);
    const std::string profiles = profile.substr(0, profile.rfind('\\'));
    ASSERT_TRUE(lvtest::MakeDriveAlias('P', profiles));
    struct Alias
    {
        ~Alias() { lvtest::RemoveDriveAlias('P'); }
    } alias;
    const std::string aliased = "P:" + profile.substr(profiles.size());
    const std::string personal = Folder(CSIDL_PERSONAL), appData = Folder(CSIDL_APPDATA);
    ASSERT_EQ(0, lstrcmpiA((profile + "\\").c_str(), personal.substr(0, profile.size() + 1).c_str())) << personal;
    ASSERT_EQ(0, lstrcmpiA((profile + "\\").c_str(), appData.substr(0, profile.size() + 1).c_str())) << appData;
    const struct
    {
        std::string dir;
        bool refused;
    } rows[] = {
        {aliased, true},
        {"P:\\" + lvtest::UniqueName("lvsomebody"), true},   // a profile without a ProfileList entry
        {aliased + personal.substr(profile.size()), true},
        {aliased + personal.substr(profile.size()) + "\\Lumi", true},
        {aliased + appData.substr(profile.size()), true},
        {aliased + "\\Lumivell", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.dir);
        CString reason = "(none)";
        EXPECT_EQ(row.refused, Refused(row.dir, reason)) << (LPCSTR)reason;
    }
}

// Below a folder that keeps everything below it, whatever the tree holds:
// the Windows directory, Common Files\System, every profile's own folders
// (another profile's too). Below a place for products, a tree.
TEST(TreeGuard, BelowFoldersThatKeepEverything)
{
    const std::string windows = Folder(CSIDL_WINDOWS), profile = Folder(CSIDL_PROFILE);
    const std::string other = profile + "\\..\\" + lvtest::UniqueName("lvother");
    lvtest::MakeDirs(other + "\\Downloads");
    struct Dir
    {
        std::string path;
        ~Dir() { lvtest::RemoveTree(path); }
    } otherDir{other};
    const struct
    {
        std::string dir;
        bool refused;
    } rows[] = {
        {windows + "\\inf", true},
        {Folder(CSIDL_RESOURCES) + "\\Lumi", true},
        {windows + "\\temp\\Lumi", true},
        {Folder(CSIDL_SYSTEM) + "\\wbem\\Lumi", true},
        {Folder(CSIDL_PROGRAM_FILES_COMMON) + "\\System\\Lumi", true},
        {Folder(CSIDL_PERSONAL) + "\\Lumi", true},
        {Folder(CSIDL_DESKTOPDIRECTORY) + "\\A\\Lumi", true},
        {profile + "\\Downloads\\Lumi", true},
        {other + "\\Downloads", true},
        {other + "\\Documents\\Lumi", true},
        {other + "\\Lumi", false},
        {Folder(CSIDL_PROGRAM_FILES_COMMON) + "\\Lumi", false},
        {Folder(CSIDL_LOCAL_APPDATA) + "\\Programs\\Lumi", false},
        {lvtest::TempDir() + "Lumi", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.dir);
        CString reason = "(none)";
        EXPECT_EQ(row.refused, Refused(row.dir, reason)) << "row \"" << row.dir << "\": " << (LPCSTR)reason;
    }
}

// A tree that is itself a link is somebody else's folder.
TEST(TreeGuard, LinkIsNotATree)
{
    lvtest::ScratchDir scratch("guardlink");
    lvtest::MakeDirs(scratch / "real");
    const std::string link = scratch / "Lumi";
    if (!lvtest::MakeUnixLink(link, scratch / "real"))
        GTEST_SKIP() << "no link can be made here";
    CString reason;
    EXPECT_TRUE(Refused(link, reason));
    EXPECT_STREQ("it is a link", reason);
    lvtest::RemoveDirectoryLink(link);
}

// Known folders that have no CSIDL: the shell's manager and the registry name
// them. Each is refused (made first where the prefix lacks it); a folder in
// one is a tree.
TEST(TreeGuard, KnownFoldersWithoutACsidl)
{
    const std::string profile = Folder(CSIDL_PROFILE);
    // A profile the ProfileList keeps outside the profiles folder.
    const std::string elsewhere = "C:\\" + lvtest::UniqueName("lvprofile");
    lvtest::MakeDirs(elsewhere);
    const std::string key = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\S-1-5-21-" +
                            lvtest::UniqueName("lv");
    lvtest::SetRegString(HKEY_LOCAL_MACHINE, key, "ProfileImagePath", elsewhere);
    struct Key
    {
        std::string path;
        std::string dir;
        ~Key()
        {
            lvtest::DeleteRegTree(HKEY_LOCAL_MACHINE, path);
            lvtest::RemoveTree(dir);
        }
    } profileKey{key, elsewhere};

    const std::string rows[] = {
        profile + "\\Downloads", profile + "\\Links", profile + "\\Saved Games", profile + "\\Contacts",
        profile + "\\Searches", profile + "\\AppData\\LocalLow", elsewhere,
    };
    for (const std::string& dir : rows) {
        SCOPED_TRACE(dir);
        lvtest::MakeDirs(dir);
        CString reason;
        EXPECT_TRUE(Refused(dir, reason)) << "row \"" << dir << "\"";
        // Wine makes some of them links to the user's Unix folders.
        EXPECT_TRUE(std::string(reason).find("system or user folder") != std::string::npos || std::string(reason) == "it is a link")
            << "row \"" << dir << "\": " << (LPCSTR)reason;
        // A profile's own folders keep everything below them; a profile is a place for products.
        CString inside = "(none)";
        EXPECT_EQ(dir != elsewhere, Refused(dir + "\\Lumivell", inside)) << "row \"" << dir << "\": " << (LPCSTR)inside;
    }
}

// A folder the machine's Shell Folders name only in the 64-bit view of the
// registry (a 64-bit program's folder) is a known folder too.
TEST(TreeGuard, FolderNamedOnlyInThe64BitRegistryView)
{
    lvtest::ScratchDir scratch("guard64");
    const std::string dir = scratch / "Native";
    lvtest::MakeDirs(dir);
    const char key[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
    const std::string value = lvtest::UniqueName("LvNative");
    HKEY native = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0,
                                             KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, &native, nullptr));
    struct Value
    {
        HKEY key;
        std::string name;
        ~Value()
        {
            RegDeleteValueA(key, name.c_str());
            RegCloseKey(key);
        }
    } written{native, value};
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(native, value.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(dir.c_str()),
                                            static_cast<DWORD>(dir.size() + 1)));
    BOOL wow64 = FALSE;
    IsWow64Process(GetCurrentProcess(), &wow64);
    const bool only64 = RegGetValueA(HKEY_LOCAL_MACHINE, key, value.c_str(), RRF_RT_ANY, nullptr, nullptr,
                                     nullptr) == ERROR_FILE_NOT_FOUND;
    if (wow64) {
        ASSERT_TRUE(only64) << "the 32-bit view shows the value: the fixture shows nothing here";
    }
    const struct
    {
        std::string dir;
        bool refused;
    } rows[] = {{dir, true}, {dir + "\\Lumi", true}, {scratch / "Lumi", false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.dir);
        CString reason = "(none)";
        EXPECT_EQ(row.refused, Refused(row.dir, reason)) << (LPCSTR)reason;
    }
}

// The shell's known-folder manager answers (here: Wine's too), and is asked
// only for a name one of its folders' definitions holds.
TEST(TreeGuard, ShellKnownFolderManager)
{
    const std::wstring downloads = lvtest::Wide(Folder(CSIDL_PROFILE) + "\\Downloads");
    bool listed = false;
    for (const CKnownFolder& folder : ShellFolders())
        listed = listed || (EqualNoCase(folder.path, downloads) && !folder.productPlace);
    EXPECT_TRUE(listed) << lvtest::Narrow(downloads);
    EXPECT_TRUE(ShellFolderMayBeNamed({L"Downloads", L""}));
    EXPECT_TRUE(ShellFolderMayBeNamed({L"lumi", L"locallow"}));
    EXPECT_FALSE(ShellFolderMayBeNamed({L"Lumivell Deluxe", L"LUMIVE~1"}));
}

// A 32-bit process on 64-bit Windows: the native Program Files and Common
// Files, and the native system directory through a drive letter that aliases
// the Windows directory, are refused like their 32-bit sides.
TEST(TreeGuard, NativeSideOfA64BitWindows)
{
    BOOL wow64 = FALSE;
    IsWow64Process(GetCurrentProcess(), &wow64);
    char expected[8] = "";
    GetEnvironmentVariableA("LV_EXPECT_WOW64", expected, sizeof expected);
    if (expected[0] == '1') {
        ASSERT_TRUE(wow64) << "the 64-bit prefix runs this as a 32-bit process";
    }
    if (!wow64)
        GTEST_SKIP() << "not a 64-bit Windows";
    char native[MAX_PATH] = "", nativeCommon[MAX_PATH] = "";
    ASSERT_NE(0u, GetEnvironmentVariableA("ProgramW6432", native, MAX_PATH));
    ASSERT_NE(0u, GetEnvironmentVariableA("CommonProgramW6432", nativeCommon, MAX_PATH));
    const std::string windows = Folder(CSIDL_WINDOWS);
    ASSERT_TRUE(lvtest::MakeDriveAlias('N', windows));
    struct Alias
    {
        ~Alias() { lvtest::RemoveDriveAlias('N'); }
    } alias;
    const std::string rows[] = {native, nativeCommon, "N:\\system32", "N:\\SysWOW64", windows + "\\Sysnative"};
    for (const std::string& dir : rows) {
        SCOPED_TRACE(dir);
        CString reason;
        EXPECT_TRUE(Refused(dir, reason)) << "row \"" << dir << "\"";
    }
    CString reason = "(none)";
    EXPECT_FALSE(Refused(std::string(native) + "\\Lumivell Deluxe", reason)) << (LPCSTR)reason;
}

} // namespace
