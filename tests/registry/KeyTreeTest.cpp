#include <gtest/gtest.h>

#include "RegistrySupport.h"
#include "SharedSupport.h"
#include "Win32Test.h"
#include "app/UninstallApp.h"
#include "registry/KeyTree.h"
#include "util/Log.h"

#include <string>
#include <vector>

namespace {

using lvtest::CreateRegKey;
using lvtest::DeleteRegTree;
using lvtest::RegKeyExists;
using lvtest::RegValueExists;
using lvtest::SetRegString;

const char* RootName(HKEY root)
{
    return root == HKEY_CLASSES_ROOT ? "HKCR" : "HKLM";
}

// A key of this test's own below a root: "@" in a path stands for it.
class ScratchKey
{
public:
    explicit ScratchKey(HKEY root)
        : m_root(root),
          m_base((root == HKEY_LOCAL_MACHINE ? "SOFTWARE\\" : "") + lvtest::UniqueName("lvkt"))
    {
    }
    ~ScratchKey() { DeleteRegTree(m_root, m_base); }
    ScratchKey(const ScratchKey&) = delete;
    ScratchKey& operator=(const ScratchKey&) = delete;

    std::string operator()(const std::string& path) const
    {
        std::string out = path;
        size_t at = out.find('@');
        if (at != std::string::npos)
            out.replace(at, 1, m_base);
        return out;
    }
    // "path" creates a key; "path|name" also gives it a value of that name.
    void Seed(const std::vector<std::string>& entries) const
    {
        for (const std::string& entry : entries) {
            size_t bar = entry.find('|');
            if (bar == std::string::npos)
                CreateRegKey(m_root, (*this)(entry));
            else
                SetRegString(m_root, (*this)(entry.substr(0, bar)), entry.substr(bar + 1), "x");
        }
    }

private:
    HKEY m_root;
    std::string m_base;
};

struct TreeCase
{
    const char* name;
    HKEY root;
    std::vector<std::string> seed;
    const char* path;
    int pruneCount;
    int expected;
    std::vector<std::string> present;   // keys still there afterwards
    std::vector<std::string> absent;    // keys gone afterwards
};

TEST(KeyTree, DeleteKeyTreeRemovesTheTreeAndPrunesUpToTheCount)
{
    const HKEY CR = HKEY_CLASSES_ROOT, LM = HKEY_LOCAL_MACHINE;
    const TreeCase cases[] = {
        {"missing path succeeds and prunes nothing", CR, {"@\\A"}, "@\\A\\B\\C", 2, 1,
         {"@", "@\\A"}, {}},
        {"missing path below HKLM", LM, {"@\\Co\\Prod"}, "@\\Co\\Prod\\1.0", 2, 1,
         {"@\\Co\\Prod"}, {}},
        {"values without subkeys", LM, {"@\\K|one", "@\\K|two", "@\\K|"}, "@\\K", 0, 1,
         {"@"}, {"@\\K"}},
        {"nesting several levels deep", CR,
         {"@\\T\\A\\B\\C\\D|v", "@\\T\\A\\B\\C2\\D2", "@\\T\\A\\B2|w", "@\\T\\E", "@\\T|t"},
         "@\\T", 0, 1, {"@"}, {"@\\T"}},
        {"prune count 0 leaves an empty parent", LM, {"@\\P\\V"}, "@\\P\\V", 0, 1,
         {"@\\P"}, {"@\\P\\V"}},
        {"prune count 0 on two names", CR, {"@\\V"}, "@\\V", 0, 1, {"@"}, {"@\\V"}},
        {"prune count 2 on four names keeps the outermost", CR, {"@\\A\\B\\C\\X"}, "@\\A\\B\\C",
         2, 1, {"@"}, {"@\\A"}},
        {"prune count 2 on four names below SOFTWARE", LM, {"@\\Co\\Prod|p"}, "@\\Co\\Prod", 2,
         1, {"SOFTWARE"}, {"@"}},
        {"prune count 2 on two names stops at the first name", CR, {"@\\A"}, "@\\A", 2, 1, {},
         {"@"}},
        {"path without a backslash prunes nothing", CR, {"@\\A"}, "@", 2, 1, {}, {"@"}},
        {"parent with values but no subkeys is pruned", LM,
         {"@\\Co|c", "@\\Co\\Prod|p", "@\\Co\\Prod\\1.0|v"}, "@\\Co\\Prod\\1.0", 2, 1, {"@"},
         {"@\\Co"}},
        {"nearer parent with another subkey stops the pruning", LM,
         {"@\\Co\\Prod\\1.0", "@\\Co\\Prod\\2.0"}, "@\\Co\\Prod\\1.0", 2, 1,
         {"@\\Co\\Prod\\2.0"}, {"@\\Co\\Prod\\1.0"}},
        {"outer parent with another subkey stays", LM, {"@\\Co\\Prod\\1.0", "@\\Co\\Other"},
         "@\\Co\\Prod\\1.0", 2, 1, {"@\\Co\\Other"}, {"@\\Co\\Prod"}},
        {"prune count 1 removes only the nearest parent", CR, {"@\\A\\B\\C"}, "@\\A\\B\\C", 1, 1,
         {"@\\A"}, {"@\\A\\B"}},
        {"negative prune count prunes nothing", CR, {"@\\A\\B"}, "@\\A\\B", -1, 1, {"@\\A"},
         {"@\\A\\B"}},
    };
    for (const TreeCase& c : cases) {
        ScratchKey key(c.root);
        key.Seed(c.seed);
        CUninstallApp app;
        int result = -7;
        result = app.DeleteKeyTree(c.root, key(c.path).c_str(), c.pruneCount);
        EXPECT_EQ(c.expected, result) << "row \"" << c.name << "\"";
        for (const std::string& path : c.present)
            EXPECT_TRUE(RegKeyExists(c.root, key(path)))
                << "row \"" << c.name << "\": " << RootName(c.root) << "\\" << path << " removed";
        for (const std::string& path : c.absent)
            EXPECT_FALSE(RegKeyExists(c.root, key(path)))
                << "row \"" << c.name << "\": " << RootName(c.root) << "\\" << path << " kept";
    }
}

TEST(KeyTree, IsKeyEmptyCountsSubkeysNotValues)
{
    struct EmptyCase
    {
        const char* name;
        std::vector<std::string> seed;
        const char* path;
        int expected;
    };
    const EmptyCase cases[] = {
        {"missing key", {"@"}, "@\\Missing", 0},
        {"key without values or subkeys", {"@\\K"}, "@\\K", 1},
        {"key with values only", {"@\\K|a", "@\\K|"}, "@\\K", 1},
        {"key with a subkey", {"@\\K\\S"}, "@\\K", 0},
        {"key with a subkey holding values", {"@\\K\\S|v"}, "@\\K", 0},
    };
    for (HKEY root : {HKEY_CLASSES_ROOT, HKEY_LOCAL_MACHINE}) {
        for (const EmptyCase& c : cases) {
            ScratchKey key(root);
            key.Seed(c.seed);
            int result = -7;
            result = IsKeyEmpty(root, key(c.path).c_str());
            EXPECT_EQ(c.expected, result) << "row \"" << c.name << "\" in " << RootName(root);
        }
    }
}

TEST(KeyTree, EveryRemovedKeyIsLogged)
{
    lvtest::ScratchDir scratch("ktlog");
    const std::string logPath = scratch / "run.log";
    ASSERT_TRUE(LogOpen(logPath.c_str()));
    ScratchKey key(HKEY_LOCAL_MACHINE);
    key.Seed({"@\\Co\\Prod\\1.0\\Options", "@\\Co\\Other"});
    CUninstallApp app;
    EXPECT_EQ(1, app.DeleteKeyTree(HKEY_LOCAL_MACHINE, key("@\\Co\\Prod\\1.0").c_str(), 2));
    EXPECT_EQ(1, app.DeleteKeyTree(HKEY_LOCAL_MACHINE, key("@\\Missing").c_str(), 0));
    LogClose();

    const std::string log = lvtest::ReadTextFile(logPath);
    const std::string prefix = "Removed registry key HKEY_LOCAL_MACHINE\\";
    const char* removed[] = {"@\\Co\\Prod\\1.0\\Options\r\n", "@\\Co\\Prod\\1.0\r\n",
                             "@\\Co\\Prod\r\n"};
    size_t at = 0;
    for (const char* path : removed) {
        size_t found = log.find(prefix + key(path), at);
        EXPECT_NE(std::string::npos, found) << "no line, in order, for " << path << " in:\n" << log;
        if (found != std::string::npos)
            at = found;
    }
    EXPECT_EQ(std::string::npos, log.find(key("@\\Co\r\n"))) << "the company key stays";
    EXPECT_EQ(std::string::npos, log.find("Missing")) << "nothing was removed there";
}

// A key that is there but cannot be opened with full access is a failure,
// never absent, and the log names the call, the key and the error: below
// the start, the listing at index 0 would offer it again for ever; at the
// start, taking it for absent would report a key that stays as removed.
TEST(KeyTree, UnopenableKeyFailsTheEnclosingDeletesAndIsLogged)
{
    ScratchKey key(HKEY_LOCAL_MACHINE);
    key.Seed({"@\\T\\A\\Before|v", "@\\T\\Locked\\Inner", "@\\T\\Z"});
    std::string locked = key("@\\T\\Locked");
    if (!lvtest::DenyAllAccess(HKEY_LOCAL_MACHINE, locked))
        GTEST_SKIP() << "the registry here does not honour an empty access list on a key";
    struct Unlock
    {
        std::string path;
        ~Unlock() { lvtest::AllowAllAccess(HKEY_LOCAL_MACHINE, path); }
    } unlock{locked};
    lvtest::ScratchDir scratch("ktlock");
    const std::string logPath = scratch / "run.log";
    ASSERT_TRUE(LogOpen(logPath.c_str()));

    CUninstallApp app;
    int result = -7;
    result = app.DeleteKeyTree(HKEY_LOCAL_MACHINE, key("@").c_str(), 0);
    EXPECT_EQ(0, result);
    EXPECT_TRUE(RegKeyExists(HKEY_LOCAL_MACHINE, key("@\\T"))) << "enclosing key deleted";
    EXPECT_TRUE(lvtest::HasSubkey(HKEY_LOCAL_MACHINE, key("@\\T"), "Locked"));
    // Listed before the locked key (names come in order): deleted, and stays deleted.
    EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, key("@\\A")));
    EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, key("@\\T\\A")));

    result = -7;
    result = app.DeleteKeyTree(HKEY_LOCAL_MACHINE, locked.c_str(), 2);
    EXPECT_EQ(0, result) << "where the removal starts";
    EXPECT_TRUE(lvtest::HasSubkey(HKEY_LOCAL_MACHINE, key("@\\T"), "Locked"));
    EXPECT_TRUE(RegKeyExists(HKEY_LOCAL_MACHINE, key("@"))) << "nothing pruned";
    EXPECT_EQ(0, IsKeyEmpty(HKEY_LOCAL_MACHINE, locked.c_str()));
    LogClose();

    const std::string log = lvtest::ReadTextFile(logPath);
    const std::string line = "RegOpenKeyExW failed for HKEY_LOCAL_MACHINE\\" + locked + ": error 5\r\n";
    size_t first = log.find(line);
    EXPECT_NE(std::string::npos, first) << log;
    EXPECT_NE(std::string::npos, log.find(line, first + 1)) << "one line for each call\n" << log;
}

// Another process that removes a key first (a second uninstaller, an
// installer's own clean-up) leaves nothing to fail: a delete that finds the
// key gone already has done its work, and the pruning goes on.
LONG(WINAPI* g_realDeleteKey)(HKEY, LPCWSTR);

LONG WINAPI DeleteKeyAlreadyGone(HKEY root, LPCWSTR path)
{
    g_realDeleteKey(root, path);    // the other process, just before us
    return ERROR_FILE_NOT_FOUND;
}

TEST(KeyTree, KeyAlreadyGoneCountsAsDeleted)
{
    ScratchKey key(HKEY_LOCAL_MACHINE);
    key.Seed({"@\\Co\\Prod\\1.0\\Options|v"});
    CUninstallApp app;
    int result = -7;
    g_realDeleteKey = reinterpret_cast<LONG(WINAPI*)(HKEY, LPCWSTR)>(
        GetProcAddress(GetModuleHandleA("advapi32.dll"), "RegDeleteKeyW"));
    ASSERT_TRUE(g_realDeleteKey);
    {
        lvtest::ImportPatch patch("advapi32.dll", "RegDeleteKeyW", reinterpret_cast<void*>(&DeleteKeyAlreadyGone));
        ASSERT_TRUE(patch.Applied());
        result = app.DeleteKeyTree(HKEY_LOCAL_MACHINE, key("@\\Co\\Prod\\1.0").c_str(), 1);
    }
    EXPECT_EQ(1, result);
    EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, key("@\\Co\\Prod")));
    EXPECT_TRUE(RegKeyExists(HKEY_LOCAL_MACHINE, key("@\\Co")));
}

// An empty key name opens the root itself: nothing below it may go.
TEST(KeyTree, EmptyPathRemovesNothing)
{
    ScratchKey key(HKEY_LOCAL_MACHINE);
    key.Seed({"@\\Inner|v"});
    HKEY root = nullptr;    // the scratch key stands in for a root
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, key("@").c_str(), 0, KEY_ALL_ACCESS, &root));
    CUninstallApp app;
    int result = -7;
    result = app.DeleteKeyTree(root, "", 0);
    RegCloseKey(root);
    EXPECT_EQ(0, result);
    EXPECT_TRUE(RegValueExists(HKEY_LOCAL_MACHINE, key("@\\Inner"), "v"));
}

// Names outside the ANSI code page are removed like any other: the ANSI
// listing would hand them back as question marks, which name no key.
TEST(KeyTree, NamesOutsideTheCodePageAreRemoved)
{
    ScratchKey key(HKEY_LOCAL_MACHINE);
    key.Seed({"@\\T"});
    // Chinese and Cyrillic letters: outside the Western code pages.
    const std::wstring names[] = {L"\u4E2D\u6587", L"\u0416\\Inner"};
    std::wstring base;
    for (char c : key("@\\T"))
        base += static_cast<wchar_t>(c);
    for (const std::wstring& name : names) {
        HKEY created = nullptr;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, (base + L"\\" + name).c_str(), 0, nullptr, 0,
                                                 KEY_ALL_ACCESS, nullptr, &created, nullptr));
        RegCloseKey(created);
    }
    lvtest::ScratchDir scratch("ktwide");
    const std::string logPath = scratch / "run.log";
    ASSERT_TRUE(LogOpen(logPath.c_str()));
    CUninstallApp app;
    int result = -7;
    result = app.DeleteKeyTree(HKEY_LOCAL_MACHINE, key("@\\T").c_str(), 1);
    LogClose();
    EXPECT_EQ(1, result);
    EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, key("@")));
    const std::string log = lvtest::ReadTextFile(logPath);
    EXPECT_NE(std::string::npos, log.find("Removed registry key HKEY_LOCAL_MACHINE\\" + key("@\\T") +
                                          "\\\\u4E2D\\u6587\r\n"))
        << "the log shows the name, never question marks\n" << log;
}

} // namespace
