#include <gtest/gtest.h>

#include "PlanSupport.h"
#include "RegistrySupport.h"
#include "SharedSupport.h"
#include "Win32Test.h"
#include "door/Door.h"
#include "registry/KeyTree.h"
#include "util/Log.h"

#include <algorithm>
#include <string>
#include <vector>
#include <winternl.h>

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
        SCOPED_TRACE(c.name);
        ScratchKey key(c.root);
        key.Seed(c.seed);
        CRealDoor door;
        int result = -7;
        result = DeleteKeyTree(door, c.root, L"", lvtest::Wide(key(c.path)), c.pruneCount);
        EXPECT_EQ(c.expected, result) << "row \"" << c.name << "\"";
        for (const std::string& path : c.present)
            EXPECT_TRUE(RegKeyExists(c.root, key(path)))
                << "row \"" << c.name << "\": " << RootName(c.root) << "\\" << path << " removed";
        for (const std::string& path : c.absent)
            EXPECT_FALSE(RegKeyExists(c.root, key(path)))
                << "row \"" << c.name << "\": " << RootName(c.root) << "\\" << path << " kept";
    }
}

TEST(KeyTree, EveryRemovedKeyIsLogged)
{
    lvtest::ScratchDir scratch("ktlog");
    const std::string logPath = scratch / "run.log";
    ASSERT_TRUE(LogOpen(logPath.c_str()));
    ScratchKey key(HKEY_LOCAL_MACHINE);
    key.Seed({"@\\Co\\Prod\\1.0\\Options", "@\\Co\\Other"});
    CRealDoor door;
    EXPECT_EQ(1, DeleteKeyTree(door, HKEY_LOCAL_MACHINE, L"", lvtest::Wide(key("@\\Co\\Prod\\1.0")), 2));
    EXPECT_EQ(1, DeleteKeyTree(door, HKEY_LOCAL_MACHINE, L"", lvtest::Wide(key("@\\Missing")), 0));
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

    CRealDoor door;
    int result = -7;
    result = DeleteKeyTree(door, HKEY_LOCAL_MACHINE, L"", lvtest::Wide(key("@")), 0);
    EXPECT_EQ(0, result);
    EXPECT_TRUE(RegKeyExists(HKEY_LOCAL_MACHINE, key("@\\T"))) << "enclosing key deleted";
    EXPECT_TRUE(lvtest::HasSubkey(HKEY_LOCAL_MACHINE, key("@\\T"), "Locked"));
    // Listed before the locked key (names come in order): deleted, and stays
    // deleted; listed after it: never reached.
    EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, key("@\\T\\A\\Before")));
    EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, key("@\\T\\A")));
    EXPECT_TRUE(RegKeyExists(HKEY_LOCAL_MACHINE, key("@\\T\\Z")));

    result = -7;
    result = DeleteKeyTree(door, HKEY_LOCAL_MACHINE, L"", lvtest::Wide(locked), 2);
    EXPECT_EQ(0, result) << "where the removal starts";
    EXPECT_TRUE(lvtest::HasSubkey(HKEY_LOCAL_MACHINE, key("@\\T"), "Locked"));
    EXPECT_TRUE(RegKeyExists(HKEY_LOCAL_MACHINE, key("@"))) << "nothing pruned";
    LogClose();

    const std::string log = lvtest::ReadTextFile(logPath);
    const std::string line = "RegOpenKeyExW failed for HKEY_LOCAL_MACHINE\\" + locked + ": error 5\r\n";
    size_t first = log.find(line);
    EXPECT_NE(std::string::npos, first) << log;
    EXPECT_NE(std::string::npos, log.find(line, first + 1)) << "one line for each call\n" << log;
}

// A registry link goes as the link: the key it leads to, another
// program's, stays with everything below it, whether the link lies inside
// the tree, is the key the removal starts from, leads nowhere, or is a
// parent the pruning reaches. A link on the way to the key is never
// followed: nothing below it goes, and the log names it. The preview plans
// exactly what the run does.
TEST(KeyTree, LinksGoAsLinksAndWhatTheyLeadToStays)
{
    struct LinkCase
    {
        const char* name;
        HKEY root;
        std::vector<std::string> seed;
        const char* link;       // a link to @\Other (with subkeys and values)
        const char* path;
        int pruneCount;
        std::vector<std::string> linksGone;
        std::vector<std::string> present;   // keys or links still there
        std::vector<std::string> absent;
    };
    const HKEY CR = HKEY_CLASSES_ROOT, LM = HKEY_LOCAL_MACHINE;
    const LinkCase cases[] = {
        {"link inside the tree", LM, {"@\\T\\A|v", "@\\T\\Z\\Deep"}, "@\\T\\M", "@\\T", 0, {"@\\T\\M"}, {"@"},
         {"@\\T"}},
        {"link inside the tree below HKCR", CR, {"@\\T\\shell\\open"}, "@\\T\\CLSID", "@\\T", 0, {"@\\T\\CLSID"},
         {"@"}, {"@\\T"}},
        {"the starting key is a link", LM, {"@\\Co\\Sibling"}, "@\\Co\\Prod", "@\\Co\\Prod", 2, {"@\\Co\\Prod"},
         {"@\\Co\\Sibling"}, {}},
        {"the starting key is a link, its parent pruned", LM, {"@\\Co"}, "@\\Co\\Prod", "@\\Co\\Prod", 1,
         {"@\\Co\\Prod"}, {"@"}, {"@\\Co"}},
        {"a link at the company's key: nothing through it", LM, {"@\\Other\\Prod\\1.0\\Options"}, "@\\CoLink",
         "@\\CoLink\\Prod\\1.0", 2, {}, {"@\\CoLink", "@\\Other\\Prod\\1.0\\Options"}, {}},
        {"a link two names up, below HKCR", CR, {"@\\Other\\T\\shell\\open"}, "@\\Link", "@\\Link\\T\\shell", 1, {},
         {"@\\Link", "@\\Other\\T\\shell\\open"}, {}},
    };
    for (const LinkCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchKey key(c.root);
        key.Seed(c.seed);
        key.Seed({"@\\Other|o", "@\\Other\\Sub\\Deeper|d", "@\\Other\\Sub2"});
        lvtest::MakeRegLink(c.root, key(c.link), c.root, key("@\\Other"));
        const bool pathThroughLink = c.linksGone.empty();
        std::string runLog;
        const std::string other = lvtest::DumpRegTree(c.root, key("@\\Other"));

        lvtest::Lines plan, done;
        for (bool preview : {true, false}) {
            SCOPED_TRACE(preview ? "preview" : "run");
            const std::string logPath = lvtest::LogPath("ktlink");
            ASSERT_TRUE(LogOpen(logPath.c_str()));
            CPreviewDoor previewDoor;
            CRealDoor realDoor;
            CDoor& door = preview ? static_cast<CDoor&>(previewDoor) : realDoor;
            int result = -7;
            result = DeleteKeyTree(door, c.root, L"", lvtest::Wide(key(c.path)), c.pruneCount);
            LogClose();
            EXPECT_EQ(1, result) << "row \"" << c.name << "\", preview " << preview;
            (preview ? plan : done) = lvtest::Changes(logPath, preview);
            if (!preview)
                runLog = lvtest::ReadTextFile(logPath);
            DeleteFileA(logPath.c_str());
        }
        EXPECT_EQ(plan, done) << "row \"" << c.name << "\": the plan is the run";
        for (const std::string& link : c.linksGone) {
            EXPECT_FALSE(lvtest::RegKeyItselfExists(c.root, key(link))) << "row \"" << c.name << "\": " << link;
            const std::string line = std::string("Removed registry link ") +
                                     (c.root == CR ? "HKEY_CLASSES_ROOT\\" : "HKEY_LOCAL_MACHINE\\") + key(link);
            EXPECT_NE(done.end(), std::find(done.begin(), done.end(), line)) << "row \"" << c.name << "\": " << line;
        }
        for (const std::string& path : c.present)
            EXPECT_TRUE(lvtest::RegKeyItselfExists(c.root, key(path))) << "row \"" << c.name << "\": " << path;
        for (const std::string& path : c.absent)
            EXPECT_FALSE(lvtest::RegKeyItselfExists(c.root, key(path))) << "row \"" << c.name << "\": " << path;
        if (pathThroughLink) {
            const std::string line = std::string("Registry link ") +
                                     (c.root == CR ? "HKEY_CLASSES_ROOT\\" : "HKEY_LOCAL_MACHINE\\") + key(c.link) +
                                     " on the way to ";
            EXPECT_NE(std::string::npos, runLog.find(line)) << "row \"" << c.name << "\"\n" << runLog;
        }
        // What the link leads to is untouched and never named.
        EXPECT_EQ("", lvtest::FirstDifference(other, lvtest::DumpRegTree(c.root, key("@\\Other"))))
            << "row \"" << c.name << "\"";
        for (const std::string& line : done)
            EXPECT_EQ(std::string::npos, line.find(key("@\\Other"))) << "row \"" << c.name << "\": " << line;
    }
}

// A link whose target is gone is still a key that is there: it goes, as
// the starting key and as a subkey.
TEST(KeyTree, DanglingLinkGoes)
{
    ScratchKey key(HKEY_LOCAL_MACHINE);
    for (const char* start : {"@\\T\\M", "@\\T"}) {
        key.Seed({"@\\T", "@\\Gone"});
        lvtest::MakeRegLink(HKEY_LOCAL_MACHINE, key("@\\T\\M"), HKEY_LOCAL_MACHINE, key("@\\Gone"));
        lvtest::DeleteRegTree(HKEY_LOCAL_MACHINE, key("@\\Gone"));
        ASSERT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, key("@\\T\\M"))) << start << ": opened plainly, it is absent";
        CRealDoor door;
        int result = -7;
        result = DeleteKeyTree(door, HKEY_LOCAL_MACHINE, L"", lvtest::Wide(key(start)), 0);
        EXPECT_EQ(1, result) << start;
        EXPECT_FALSE(lvtest::RegKeyItselfExists(HKEY_LOCAL_MACHINE, key("@\\T\\M"))) << start;
        EXPECT_TRUE(RegKeyExists(HKEY_LOCAL_MACHINE, key("@"))) << start;
    }
}

// Another process that removes a key first (a second uninstaller, an
// installer's own clean-up) leaves nothing to fail: a delete that finds the
// key gone already has done its work, and the pruning goes on.
NTSTATUS(NTAPI* g_realDeleteKey)(HANDLE);

NTSTATUS NTAPI DeleteKeyAlreadyGone(HANDLE key)
{
    g_realDeleteKey(key);    // the other process, just before us
    return static_cast<NTSTATUS>(0xC000017C);   // STATUS_KEY_DELETED
}

TEST(KeyTree, KeyAlreadyGoneCountsAsDeleted)
{
    ScratchKey key(HKEY_LOCAL_MACHINE);
    key.Seed({"@\\Co\\Prod\\1.0\\Options|v"});
    CRealDoor door;
    int result = -7;
    g_realDeleteKey = reinterpret_cast<NTSTATUS(NTAPI*)(HANDLE)>(
        GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtDeleteKey"));
    ASSERT_TRUE(g_realDeleteKey);
    {
        lvtest::ImportPatch patch("ntdll.dll", "NtDeleteKey", reinterpret_cast<void*>(&DeleteKeyAlreadyGone));
        ASSERT_TRUE(patch.Applied());
        result = DeleteKeyTree(door, HKEY_LOCAL_MACHINE, L"", lvtest::Wide(key("@\\Co\\Prod\\1.0")), 1);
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
    CRealDoor door;
    int result = -7;
    result = DeleteKeyTree(door, root, L"", L"", 0);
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
        SCOPED_TRACE(name);
        HKEY created = nullptr;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, (base + L"\\" + name).c_str(), 0, nullptr, 0,
                                                 KEY_ALL_ACCESS, nullptr, &created, nullptr));
        RegCloseKey(created);
    }
    lvtest::ScratchDir scratch("ktwide");
    const std::string logPath = scratch / "run.log";
    ASSERT_TRUE(LogOpen(logPath.c_str()));
    CRealDoor door;
    int result = -7;
    result = DeleteKeyTree(door, HKEY_LOCAL_MACHINE, L"", lvtest::Wide(key("@\\T")), 1);
    LogClose();
    EXPECT_EQ(1, result);
    EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, key("@")));
    const std::string log = lvtest::ReadTextFile(logPath);
    EXPECT_NE(std::string::npos, log.find("Removed registry key HKEY_LOCAL_MACHINE\\" + key("@\\T") + "\\" +
                                          lvtest::Utf8(std::wstring(L"\x4E2D\x6587")) + "\r\n"))
        << "the log shows the name, never question marks\n" << log;
}

} // namespace
