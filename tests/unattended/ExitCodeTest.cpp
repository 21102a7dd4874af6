/*
 * Checks the exit code of an uninstall run together with what the run showed, logged, deleted and
 * left behind. One part starts the real program as a child process, answers its dialogs or watches
 * that none appears, and reads the code once it has ended. The other part runs the application
 * inside the test process, where a door, the object through which the steps delete files and keys,
 * can be replaced by one that throws or refuses. The log file links the two: a quiet run writes
 * there the messages it does not show, so most tests read it after the run. Registry keys, Program
 * Manager processes and logs outlive a run, so the tests remove them themselves.
 */
#include <gtest/gtest.h>

#include "CompleteInstallation.h"
#include "PlanSupport.h"
#include "ProgmanSupport.h"
#include "RegistrySupport.h"
#include "SharedSupport.h"
#include "TestProduct.h"
#include "UninstallerUi.h"
#include "app/UninstallApp.h"
#include "progman/DdeClient.h"
#include "registry/DocTypes.h"
#include "util/Log.h"
#include "resource.h"

#include <functional>
#include <vector>
#include <memory>
#include <new>
#include <stdexcept>

using namespace lvtest;

namespace {

// Each test starts with its own small installation: a settings file and A.TXT, the file that the
// failure tests hold open.
class Unattended : public ::testing::Test, protected TestProduct
{
protected:
    Unattended() : TestProduct("quiet")
    {
        WriteTextFile(install + "\\RVREG.INI", "[Registry]\r\n");
        WriteTextFile(install + "\\A.TXT", "a");
    }
};

// A file held open without share-delete: the first pass cannot delete it.
class HeldFile
{
public:
    // Sharing is for reading only, so while this handle is open Windows refuses any other open
    // that asks for delete access. OPEN_EXISTING makes a wrong path fail instead of creating the
    // file.
    explicit HeldFile(const std::string& path)
        : m_handle(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                               nullptr))
    {
        // A constructor cannot use a fatal assertion, so a failed open is recorded here and the
        // test goes on.
        EXPECT_NE(INVALID_HANDLE_VALUE, m_handle) << path;
    }
    ~HeldFile() { CloseHandle(m_handle); }
    // A copy would close the same handle a second time.
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;

private:
    HANDLE m_handle;
};

// The fixture is built once for the whole test, not for each row, so all six runs meet the same
// installation; the one that answers Yes comes last.
TEST_F(Unattended, ExitCodesOfTheDialogRuns)
{
    enum Path { kOkOnly, kCancel, kEscape, kCloseBox, kNo, kYes };
    struct Case
    {
        const char* name;
        std::string args;
        Path path;
        // Null for the runs that are backed out of, where no text is compared. The kOkOnly row
        // compares it with the first box, the kYes row with the closing message.
        const char* finalText;
        DWORD code;
    } cases[] = {
        {"no /W", "/N", kOkOnly, "No directory specified.", 87},
        {"Cancel", Dir(), kCancel, nullptr, 1602},
        {"Escape", Dir(), kEscape, nullptr, 1602},
        {"close box", Dir(), kCloseBox, nullptr, 1602},
        {"No", Dir(), kNo, nullptr, 1602},
        {"Yes, removed", "/N " + Dir(), kYes, "Lumivell Deluxe has been successfully removed.", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UninstallerRun run(copy.exe, c.args);
        DialogInfo first = run.Next();
        switch (c.path) {
        case kOkOnly:
            EXPECT_EQ(c.finalText, first.MessageText()) << c.name;
            run.Answer(first, IDOK);
            break;
        case kCancel:
            run.Answer(first, IDCANCEL);
            break;
        // Escape and the close box reach the dialog by other routes than the Cancel button, and
        // must end in the same 1602.
        case kEscape:
            PressKey(first.hwnd, VK_ESCAPE);
            break;
        case kCloseBox:
            PressCloseBox(first.hwnd);
            break;
        case kNo: {
            // Answering 1000 leads on to a second question; a No there still counts as backing out
            // and gives 1602, not a failure.
            run.Answer(first, 1000);
            DialogInfo question = run.Next();
            run.Answer(question, IDNO);
            break;
        }
        case kYes:
            run.Answer(first, 1000);
            run.Answer(run.Next(), IDYES);
            EXPECT_EQ(c.finalText, run.FinalMessage()) << c.name;
            break;
        }
        // The end of the run is checked first, because the exit code of a process still running
        // says nothing.
        EXPECT_TRUE(run.EndsQuietly()) << c.name;
        EXPECT_EQ(c.code, run.Proc().ExitCode()) << c.name;
    }
}

TEST_F(Unattended, BadSettingsExitWith1610)
{
    // This is the RVREG.INI in the setup folder, not the one the fixture wrote into the
    // installation. It has a Name and a Version and nothing more, which the run must reject.
    WriteTextFile(scratch / "setup\\RVREG.INI", "[Registry]\r\nName=N\r\nVersion=1\r\n");
    UninstallerRun run(copy.exe, Dir());
    DialogInfo box = run.Next();
    EXPECT_EQ("RVREG.INI does not contain correct registry information.", box.MessageText());
    run.Answer(box, IDOK);
    EXPECT_TRUE(run.EndsQuietly());
    EXPECT_EQ(1610u, run.Proc().ExitCode());

    // The same bad file under /q: there is no box to answer, and the code must still be 1610.
    UninstallerRun quiet(copy.exe, "/q " + Dir());
    EXPECT_TRUE(quiet.EndsQuietly());
    EXPECT_EQ(1610u, quiet.Proc().ExitCode());
}

TEST_F(Unattended, FailedRunExitsWith1603)
{
    // Declared before the run, so it is destroyed after it, and A.TXT stays locked for as long as
    // the uninstaller works.
    HeldFile held(install + "\\A.TXT");
    UninstallerRun run(copy.exe, Dir());
    run.ContinueAndConfirm();
    DialogInfo failure = run.Next();
    EXPECT_EQ("Could not remove the file\n" + install + "\\A.TXT.\n\nSome Lumivell files may still be in use. "
              "Try restarting Windows and running the Lumivell uninstall program again.",
              failure.MessageText());
    // Answering the failure box does not end the run: the closing message follows, and only then
    // the exit code.
    run.Answer(failure, IDOK);
    EXPECT_EQ("Lumivell Deluxe could not be completely removed.", run.FinalMessage());
    EXPECT_TRUE(run.EndsQuietly());
    EXPECT_EQ(1603u, run.Proc().ExitCode());
}

TEST_F(Unattended, QuietFailureExitsWith1603AndLogsTheMessage)
{
    HeldFile held(install + "\\A.TXT");
    std::string log = scratch / "quiet.log";
    Process process(copy.exe, "/Q /LOG=\"" + log + "\" " + Dir());
    // Fatal, because neither the exit code nor the log is complete while the process still runs.
    ASSERT_TRUE(process.Wait(60000));
    EXPECT_EQ(1603u, process.ExitCode());
    std::string text = ReadTextFile(log);
    // The log writes a line break as <0A>, which keeps a message of several lines on one log line.
    // The text is the one the failure box shows: "file\n" there is "file<0A>" here.
    EXPECT_NE(std::string::npos, text.find("Message (not shown, quiet run): Could not remove the file<0A>" + install +
                                           "\\A.TXT.<0A><0A>Some Lumivell files may still be in use."))
        << text;
    EXPECT_NE(std::string::npos,
              text.find("Message (not shown, quiet run): Lumivell Deluxe could not be completely removed."));
    EXPECT_NE(std::string::npos, text.find("Exit code 1603"));
    EXPECT_TRUE(FileExists(install + "\\RVREG.INI")) << "the first pass keeps the companion file";
}

// Every form of the quiet switch: no window at all, ever, and the exit code tells.
TEST_F(Unattended, QuietRunsCreateNoWindow)
{
    // The first two rows give no directory, the second with a bare /W, and must end with the same
    // 87 as the dialog run without /W. The other two add /N to a proper directory.
    struct Case
    {
        std::string args;
        DWORD code;
    } cases[] = {
        {"/Q", 87},
        {"/qn /W", 87},
        {"/quiet /N " + Dir(), 0},
        {"/Q /N " + Dir(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("args ") + c.args);
        Process process(copy.exe, c.args);
        ASSERT_TRUE(process.Started());
        bool windowSeen = false;
        // The short wait is also the polling interval: until the process ends, each round looks
        // for its dialogs. The flag is never cleared, so a window seen once fails the row even if
        // it has closed by the end.
        while (!process.Wait(5)) {
            if (!FindDialogs(process.Pid(), false).empty())
                windowSeen = true;
        }
        EXPECT_FALSE(windowSeen) << "args " << c.args;
        EXPECT_EQ(c.code, process.ExitCode()) << "args " << c.args;
    }
}

} // namespace

namespace {

// Quiet over a complete installation: no window ever, exit 0, everything of
// the product gone but the shared DLL at its last reference, which stays
// with its count (the question is answered Do Not Delete).
TEST(QuietInstallation, RemovesEverythingButTheLastSharedReference)
{
    CompleteInstallation installation("qinst");
    // The log lies beside the installation, not in it, so removing the tree neither takes the log
    // away nor trips over the open file. It is therefore deleted separately at the end.
    std::string log = installation.install + ".log";
    Process process(installation.copy.exe, "/Q " + installation.DirSwitch() + " /LOG=\"" + log + "\"");
    ASSERT_TRUE(process.Started());
    bool windowSeen = false;
    while (!process.Wait(5))
        windowSeen = windowSeen || !FindDialogs(process.Pid(), false).empty();
    EXPECT_FALSE(windowSeen);
    EXPECT_EQ(0u, process.ExitCode());
    installation.ExpectRemoved(false);
    std::string text = ReadTextFile(log);
    EXPECT_NE(std::string::npos, text.find("Exit code 0"));
    DeleteFileA(log.c_str());
}

} // namespace

namespace {

// Runs the uninstaller quietly to its end and returns its exit code. A run that outlasts the wait
// is reported with its arguments.
DWORD QuietExit(const std::string& exe, const std::string& args)
{
    Process process(exe, "/Q " + args);
    EXPECT_TRUE(process.Wait(120000)) << args;
    // A Program Manager started on demand can outlive the run that started it. It is found through
    // the process id of that run and ended, so that it does not answer the next one.
    EndProgmanChildrenOf(process.Pid());
    return process.ExitCode();
}

// A drive letter no drive of this machine has.
std::string FreeDrive()
{
    // Bit 0 of the mask is A:, so Q: is bit 16. With C: and Q: in use the mask is 0x10004: Q is
    // skipped, bit 17 is clear, and the result is "R:\".
    const DWORD drives = GetLogicalDrives();
    for (char letter = 'Q'; letter <= 'Z'; ++letter)
        if (!(drives & (1u << (letter - 'A'))))
            return std::string(1, letter) + ":\\";
    // The failure is recorded and a well-formed path is still returned, so callers need no case of
    // their own.
    ADD_FAILURE() << "every drive letter from Q: is taken";
    return "Q:\\";
}

// The exit code says what the run found and did: 1605 only when every step
// looked and found nothing of the product.
TEST(ExitCodes, OverRealStates)
{
    enum State { kInstalled, kRemovedAlready, kOnlyKeys };
    // What the run must have left: nothing changed, everything removed, the registrations gone but
    // the files still there, or the document type and App Paths keys gone.
    enum After { kUnchanged, kRemoved, kRegistrationsGone, kKeysGone };
    const std::string freeDrive = FreeDrive();
    const struct
    {
        const char* name;
        State state;
        // A function, because the table is built before any installation exists and each row gets
        // a new one with its own directory.
        std::function<std::string(const CompleteInstallation&)> args;
        DWORD code;
        After after;
    } cases[] = {
        {"a share root, refused before anything is looked at", kInstalled,
         [](const CompleteInstallation&) { return std::string("/W\\\\server"); }, 1603, kUnchanged},
        {"a drive that does not exist", kInstalled,
         [&](const CompleteInstallation&) { return "/W" + freeDrive; }, 1603, kUnchanged},
        {"a name no directory can hold: no tree, the final pass names it", kInstalled,
         [](const CompleteInstallation& i) { return "/W\"" + i.install + "\t/N\""; }, 1603, kRegistrationsGone},
        {"nothing installed", kRemovedAlready, [](const CompleteInstallation& i) { return i.DirSwitch(); }, 1605,
         kUnchanged},
        {"only document types and App Paths left: no tree", kOnlyKeys,
         [](const CompleteInstallation& i) { return i.DirSwitch(); }, 1603, kKeysGone},
        {"only document types and App Paths left, /N", kOnlyKeys,
         [](const CompleteInstallation& i) { return "/N " + i.DirSwitch(); }, 0, kKeysGone},
        {"/HIDE is no request for the usage", kInstalled,
         [](const CompleteInstallation& i) { return i.DirSwitch() + " /HIDE"; }, 0, kRemoved},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CompleteInstallation installation("codes");
        // Reaches the state through a real removal. Fatal, because a failed removal would leave
        // the row testing something else.
        if (c.state == kRemovedAlready)
            ASSERT_EQ(0u, QuietExit(installation.copy.exe, installation.DirSwitch())) << c.name;
        // Takes away the tree, the settings key and the uninstall key by hand. The missing tree is
        // what separates the two rows: without /N the run looks for it and fails with 1603, with
        // /N it does not and ends with 0.
        if (c.state == kOnlyKeys) {
            RemoveTree(installation.install);
            DeleteRegTree(HKEY_LOCAL_MACHINE, SettingsKey(installation.company, installation.name, installation.version));
            DeleteRegTree(HKEY_LOCAL_MACHINE, UninstallKey(installation.name, installation.version));
        }
        // Taken after the state is prepared, so that the comparison covers only the run under test
        // and not the removal before it.
        const std::string before = installation.Snapshot();
        const size_t conversations = installation.Conversations();
        const std::string log = LogPath("codes");
        EXPECT_EQ(c.code, QuietExit(installation.copy.exe, c.args(installation) + " /LOG=" + Quoted(log))) << c.name;
        const std::string text = ReadTextFile(log);
        switch (c.after) {
        case kUnchanged:
            EXPECT_EQ("", FirstDifference(before, installation.Snapshot())) << c.name;
            // Both installed rows that change nothing are refused for their directory, and the log
            // must say so. The row with nothing installed also changes nothing, but its directory
            // is well formed.
            if (c.state == kInstalled)
                EXPECT_NE(std::string::npos, text.find("ERROR: Bad directory passed to DeleteDirectory")) << text;
            break;
        case kRemoved:
            installation.ExpectRemoved(false, conversations);
            break;
        case kKeysGone:
            // The table of document types ends with a row whose progId is null.
            for (const DocTypeEntry* row = g_docTypes; row->progId; ++row)
                EXPECT_FALSE(RegKeyExists(HKEY_CLASSES_ROOT, row->progId)) << c.name << ": " << row->progId;
            EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, kAppPathsKey)) << c.name;
            break;
        // The tree could not be walked, so its files stay, yet the later steps ran and removed the
        // settings key.
        case kRegistrationsGone:
            EXPECT_TRUE(FileExists(installation.install + "\\LUMI.EXE")) << c.name;
            EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, SettingsKey(installation.company, installation.name,
                                                                      installation.version)))
                << c.name;
            // 123 is the Windows error for an invalid name. The tab and the /N stand inside the
            // quotes, so they belong to the directory name and /N is not taken as a switch.
            EXPECT_NE(std::string::npos, text.find("(Error 123)")) << text;
            break;
        }
        DeleteFileA(log.c_str());
    }
}

// While one run waits at its confirmation dialog: a second one naming its
// log is refused for the lock (the log is not even opened), and a request
// for the usage is answered.
TEST(ExitCodes, WhileAnotherRunHoldsTheLock)
{
    CompleteInstallation installation("codelock");
    const std::string log = LogPath("first");
    const std::string before = installation.Snapshot();
    UninstallerRun first(installation.copy.exe, installation.DirSwitch() + " /LOG=" + Quoted(log));
    DialogInfo confirm = first.Next();
    // The dialog is the sign that the first run has finished starting and holds the lock. Without
    // this check the second run could come too early and not be refused.
    ASSERT_TRUE(confirm.Has(IDC_CONTINUE));

    EXPECT_EQ(1618u, QuietExit(installation.copy.exe, installation.DirSwitch() + " /LOG=" + Quoted(log)));
    // A request for the usage gets 0 despite the lock, also when a directory is given with it.
    EXPECT_EQ(0u, QuietExit(installation.copy.exe, "/?"));
    EXPECT_EQ(0u, QuietExit(installation.copy.exe, "/help " + installation.DirSwitch()));

    first.Answer(confirm, IDCANCEL);
    EXPECT_EQ(1602u, first.Finish());
    // The first run was cancelled and the others were refused or only asked for the usage, so the
    // installation must be as it was.
    EXPECT_EQ("", FirstDifference(before, installation.Snapshot()));
    DeleteFileA(log.c_str());
}

// Where the first pass deletes a file, the door throws.
class ThrowingDoor : public CRealDoor
{
public:
    // The throw is passed in as a function, so one door serves every kind of exception, even a
    // type that is no class.
    explicit ThrowingDoor(std::function<void()> raise) : m_raise(std::move(raise)) {}
    CEntryRemoval RemoveTreeFile(const std::wstring&, const CHandlePlace&, LPCWSTR, bool, const CString&) override
    {
        m_raise();
        // Needed only for the return type: each function the table passes in throws.
        return CEntryRemoval();
    }

private:
    std::function<void()> m_raise;
};

// Whatever a step throws, the run ends as failed: message 110, 1603, and the
// log says what it was.
TEST(ExitCodes, AnyExceptionInAStepEndsTheRunAsFailed)
{
    // The thrown 7 has no what() to quote, so its log line can only speak of an unknown type; the
    // other two carry their text.
    const struct
    {
        const char* name;
        std::function<void()> raise;
        const char* logged;
    } cases[] = {
        {"out of memory", [] { throw std::bad_alloc(); }, "Removal stopped: exception std::bad_alloc"},
        {"a standard exception", [] { throw std::runtime_error("planted"); }, "Removal stopped: exception planted"},
        {"no exception class", [] { throw 7; }, "Removal stopped: an exception of unknown type"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir scratch("except");
        const std::string tree = scratch / "Lumi", log = scratch / "run.log";
        MakeDirs(tree);
        WriteTextFile(tree + "\\A.TXT", "a");
        WriteTextFile(tree + "\\RVREG.INI", "");
        int exitCode = InProcessRun().Run(tree, log, std::unique_ptr<CDoor>(new ThrowingDoor(c.raise)));
        EXPECT_EQ(1603, exitCode) << c.name;
        const std::string text = ReadTextFile(log);
        EXPECT_NE(std::string::npos, text.find(c.logged)) << c.name << "\n" << text;
        EXPECT_NE(std::string::npos,
                  text.find("Message (not shown, quiet run): Lumivell Deluxe could not be completely removed."))
            << c.name << "\n" << text;
        // The throw came in place of the deletion, so the file must still be there.
        EXPECT_TRUE(FileExists(tree + "\\A.TXT")) << c.name;
    }
}

// A door that cannot delete one key (root and path as the steps name it).
class KeyRefusingDoor : public CRealDoor
{
public:
    KeyRefusingDoor(HKEY root, const std::string& path) : m_root(root), m_path(Wide(path)) {}
    LONG DeleteKey(HKEY key, HKEY root, const std::wstring& path, const CString& shown, bool link) override
    {
        // Key names in the registry ignore case, so the comparison does too. The root must match
        // as well: the same path under another root is deleted as usual.
        if (root == m_root && lstrcmpiW(path.c_str(), m_path.c_str()) == 0)
            return ERROR_ACCESS_DENIED;
        // Every other key goes to the real door, so the rest of the run does its real work.
        return CRealDoor::DeleteKey(key, root, path, shown, link);
    }

private:
    HKEY m_root;
    std::wstring m_path;
};

// With no tree to look at (/N), what the other steps found decides: a key
// it tried to remove and could not, or a Program Manager step that fell
// short, is a failure (1603), never "not installed" (1605).
TEST(ExitCodes, WhatStaysIsAFailureNeverNotInstalled)
{
    // Both names come from the same table row, so the CLSID and ProgID cases concern one document
    // type.
    const std::string clsid = std::string("CLSID\\") + g_docTypes[0].clsid, progId = g_docTypes[0].progId;
    const struct
    {
        const char* name;
        HKEY root;
        std::string key;        // planted when not empty
        bool refused;           // the door cannot delete it
        const char* progman;    // the test Program Manager's mode
        int code;
    } cases[] = {
        {"nothing of the product", HKEY_CLASSES_ROOT, "", false, "normal", 1605},
        {"a stray CLSID key, removed", HKEY_CLASSES_ROOT, clsid, false, "normal", 0},
        {"a stray CLSID key that stays", HKEY_CLASSES_ROOT, clsid, true, "normal", 1603},
        {"a stray ProgID key that stays", HKEY_CLASSES_ROOT, progId, true, "normal", 1603},
        {"a stray App Paths key that stays", HKEY_LOCAL_MACHINE, kAppPathsKey, true, "normal", 1603},
        {"a Program Manager that stops answering", HKEY_CLASSES_ROOT, "", false, "silent", 1603},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir scratch("stays");
        const std::string log = scratch / "run.log";
        if (!c.key.empty())
            CreateRegKey(c.root, c.key);
        // Started before the run and with no groups. In "silent" mode it acknowledges the initiate
        // and then answers neither requests nor executes, so the client connects and waits in
        // vain.
        PmServer server({}, c.progman);
        InProcessRun run;
        // Shortens the wait for a reply, which the silent row uses up in full.
        run.Settings().progmanBounds.replyTimeout = 2000;
        run.Settings().noDirectories = 1;
        // Names that belong to nothing on the machine, so that only the planted key or the Program
        // Manager can change the result from 1605.
        run.Product(UniqueName("LvName"), "1.0", UniqueName("LvCo"));
        const int exitCode = run.Run(scratch / "Lumi", log,
                                     c.refused ? std::unique_ptr<CDoor>(new KeyRefusingDoor(c.root, c.key)) : nullptr);
        // The run took place in this process, so a Program Manager it started is a child of the
        // test itself.
        EndProgmanChildrenOf(GetCurrentProcessId());
        EXPECT_EQ(c.code, exitCode) << ReadTextFile(log);
        // The key must remain exactly when the door refused it. In rows without a key both sides
        // are false.
        EXPECT_EQ(c.refused, !c.key.empty() && RegKeyExists(c.root, c.key));
        // A refused key is still in the registry and would make a later row find something of the
        // product.
        if (!c.key.empty())
            DeleteRegTree(c.root, c.key);
    }
}

// A door whose take-back of a delete mark fails (the mark itself is never set here).
class TakeBackFailsDoor : public CRealDoor
{
public:
    DWORD ProbeTreeDirectory(HANDLE, bool& markKept) override
    {
        // Reports both halves of the failure: the mark is still set, and the error is access
        // denied, the "error 5" expected in the log.
        markKept = true;
        return ERROR_ACCESS_DENIED;
    }
};

// The first pass looks into an empty directory by marking it for deletion;
// when the mark cannot be taken back the run fails there, with the call and
// the path, before the registrations: 110, 1603, and the directory stays.
TEST(ExitCodes, DeleteMarkNotTakenBackFailsTheRun)
{
    ScratchDir scratch("takeback");
    const std::string tree = scratch / "Lumi", log = scratch / "run.log";
    // The empty directory is what makes the first pass call the probe.
    MakeDirs(tree + "\\EMPTY");
    WriteTextFile(tree + "\\RVREG.INI", "[Registry]\r\n");
    WriteTextFile(tree + "\\A.TXT", "a");
    const std::string name = UniqueName("LvName"), company = UniqueName("LvCo");
    const std::string settings = SettingsKey(company, name, "1.0");
    // A witness: the step after the directories would remove this key, so finding it later shows
    // that the run stopped before it.
    CreateRegKey(HKEY_LOCAL_MACHINE, settings);
    InProcessRun run;
    run.Product(name, "1.0", company);
    const int exitCode = run.Run(tree, log, std::unique_ptr<CDoor>(new TakeBackFailsDoor()));
    const std::string text = ReadTextFile(log);
    EXPECT_EQ(1603, exitCode) << text;
    EXPECT_TRUE(DirExists(tree + "\\EMPTY"));
    EXPECT_TRUE(RegKeyExists(HKEY_LOCAL_MACHINE, settings)) << "the registrations were not reached";
    EXPECT_NE(std::string::npos, text.find("SetFileInformationByHandle failed for " + tree +
                                           "\\EMPTY: error 5: the delete mark set to look into it could not be "
                                           "taken back"))
        << text;
    EXPECT_NE(std::string::npos,
              text.find("Message (not shown, quiet run): Lumivell Deluxe could not be completely removed."))
        << text;
    // Deletes from the company's key down, so that no empty parent of the settings key is left.
    DeleteRegTree(HKEY_LOCAL_MACHINE, "SOFTWARE\\" + company);
}

// Start-up is not a step, but what it throws ends the run the same way:
// here the first message box (no /W) throws, and the run still ends with
// message 110 and 1603.
TEST(ExitCodes, AnExceptionAtStartUpEndsTheRunAsFailed)
{
    // MFC passes its message boxes through DoMessageBox, so overriding it catches the text without
    // showing a window.
    class FirstBoxThrows : public CUninstallApp
    {
    public:
        std::vector<std::string> shown;
        int DoMessageBox(LPCSTR text, UINT, UINT) override
        {
            // Recorded before the throw, so the failed box counts too: the first call finds a size
            // of 1 and throws, the second finds 2 and returns IDOK.
            shown.push_back(text);
            if (shown.size() == 1)
                throw std::bad_alloc();
            return IDOK;
        }
    };
    ScratchDir scratch("startexcept");
    const std::string log = scratch / "run.log";
    const std::string args = "/Q /LOG=\"" + log + "\"";
    int exitCode = -1;
    // Copied out of the application, which is destroyed at the end of the block, before the log is
    // read.
    std::vector<std::string> shown;
    {
        FirstBoxThrows app;
        // The member points into the string's buffer, so args is declared outside the block and
        // outlives the application.
        app.m_lpCmdLine = args.c_str();
        // False is MFC's way to end the program without entering the message loop; the result is
        // in m_nExitCode.
        EXPECT_FALSE(app.InitInstance());
        exitCode = app.m_nExitCode;
        shown = app.shown;
    }
    EXPECT_EQ(1603, exitCode);
    // Fatal, because the next line reads the second entry.
    ASSERT_EQ(2u, shown.size());
    EXPECT_EQ("Lumivell Deluxe could not be completely removed.", shown[1]);
    const std::string text = ReadTextFile(log);
    EXPECT_NE(std::string::npos, text.find("Run stopped: exception std::bad_alloc")) << text;
    EXPECT_NE(std::string::npos, text.find("Exit code 1603")) << text;
}

} // namespace

namespace {

// A program started after the check (here: the check is not made) is met by
// the walk as a file that refuses its deletion mark: in use, like a file
// held open. With the restart allowed it is left to it; without, the
// message names it.
TEST(RunningImage, MetByTheWalkIsInUse)
{
    for (bool rebootOk : {false, true}) {
        SCOPED_TRACE(rebootOk ? "/REBOOTOK" : "without /REBOOTOK");
        ScratchDir scratch("image");
        const std::string tree = scratch / "Lumi", image = tree + "\\LVX.EXE", log = scratch / "run.log";
        // The file the program holds open lies outside the tree, so the only obstacle the walk
        // meets is the running image itself.
        const std::string held = scratch / "HELD.TXT";
        MakeDirs(tree);
        ASSERT_TRUE(CopyFileA(ToolPath("holdopen").c_str(), image.c_str(), FALSE));
        WriteTextFile(tree + "\\RVRUN.EXE", "");
        WriteTextFile(held, "outside");
        const std::string event = UniqueName("lvimage");
        // Created by the test before the program starts, so the name exists when the program
        // signals it. Manual reset keeps the signal set until it is seen.
        HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, event.c_str());
        Process program(image, "\"" + held + "\" " + event);
        // Without this wait the walk could reach LVX.EXE before it runs, and simply delete it.
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(ready, 20000)) << "the program did not start";
        CloseHandle(ready);

        // Values that neither case expects, so a step that was never reached cannot pass for a
        // result.
        int result = -1, scheduled = -1;
        {
            CUninstallApp app;
            app.Context().settings.quiet = 1;
            app.Context().settings.rebootOk = rebootOk;
            // The door is told separately whether a restart is allowed, and must agree with the
            // setting above.
            app.UseDoor(std::unique_ptr<CDoor>(new CRealDoor(rebootOk)));
            app.SetInstallDir(tree.c_str());
            ASSERT_TRUE(LogOpen(log.c_str(), TRUE));
            // Calls the directory step directly, which is how the check for running programs is
            // left out.
            result = app.RemoveDirectories(1);
            LogClose();
            // Read inside the block, because the door belongs to the application and goes with it.
            scheduled = app.Door().Scheduled();
        }
        const std::string text = ReadTextFile(log);
        EXPECT_EQ(rebootOk ? 1 : 0, result) << "restart allowed " << rebootOk << "\n" << text;
        EXPECT_EQ(rebootOk ? 1 : 0, scheduled) << "restart allowed " << rebootOk;
        // Exactly one of the two texts must appear: the entry for the restart when it is allowed,
        // the message naming the file when it is not.
        EXPECT_EQ(rebootOk, text.find("Left to the restart file " + image) != std::string::npos) << text;
        EXPECT_EQ(!rebootOk, text.find("Could not remove the file<0A>" + image + ".") != std::string::npos) << text;
        // The image stays in both cases, since even a scheduled deletion waits for the restart.
        EXPECT_TRUE(FileExists(image));
    }
}

} // namespace
