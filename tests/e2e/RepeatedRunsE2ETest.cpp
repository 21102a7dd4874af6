#include <gtest/gtest.h>

#include "CompleteInstallation.h"
#include "RegistrySupport.h"
#include "SharedSupport.h"
#include "TestProduct.h"
#include "UninstallerUi.h"
#include "resource.h"

using namespace lvtest;

namespace {

const char kAlreadyRunning[] =
    "Another removal of Lumivell Deluxe is already running. Wait until it has finished, then try again.";

size_t CountOf(const std::string& text, const std::string& what)
{
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

// Answers whatever the run shows as a person who wants the removal would
// (Yes, OK, Do Not Delete) until it ends; the message texts in order.
std::vector<std::string> AnswerUntilTheEnd(UninstallerRun& run)
{
    std::vector<std::string> texts;
    while (!run.Proc().Wait(20) && texts.size() < 8) {
        HWND hwnd = WaitForDialog(run.Proc().Pid(), nullptr, 200, run.Proc().Handle());
        if (!hwnd || WindowText(hwnd) == kProgressCaption)
            continue;
        Sleep(50);
        DialogInfo box = ReadDialog(hwnd);
        texts.push_back(box.MessageText());
        run.Answer(box, box.Has(IDYES) ? IDYES : box.Has(IDC_FILENAME) ? IDCANCEL : IDOK);
    }
    EXPECT_TRUE(run.Proc().Wait(30000)) << "no end in sight";
    return texts;
}

// The shared counts as the product's installation left them.
void ExpectCounts(const CompleteInstallation& installation, DWORD kept, DWORD last, const char* when)
{
    EXPECT_EQ(CountBytes(kept), ReadRegValue(HKEY_LOCAL_MACHINE, kSharedDllsPath, installation.keptDll).data)
        << when;
    EXPECT_EQ(CountBytes(last), ReadRegValue(HKEY_LOCAL_MACHINE, kSharedDllsPath, installation.lastDll).data)
        << when;
}

// A run over an installation removed already (a deployment tool that
// retries, a second double-click) gives no reference back a second time and
// tells the tool that the product is not installed; its messages stay.
TEST(RepeatedRunsE2E, SecondRunAfterACompleteRemovalKeepsTheCountsAndEnds1605)
{
    CompleteInstallation installation("rep2");
    const std::string firstLog = installation.install + "-1.log";
    const std::string secondLog = installation.install + "-2.log";
    {
        Process first(installation.copy.exe, "/Q " + installation.DirSwitch() + " /LOG=\"" + firstLog + "\"");
        ASSERT_TRUE(first.Wait(120000));
        EXPECT_EQ(0u, first.ExitCode());
    }
    installation.ExpectRemoved(false);
    {
        UninstallerRun second(installation.copy.exe, installation.DirSwitch() + " /LOG=\"" + secondLog + "\"");
        second.ContinueAndConfirm();
        std::vector<std::string> texts = AnswerUntilTheEnd(second);
        ASSERT_FALSE(texts.empty());
        EXPECT_EQ("Lumivell Deluxe could not be completely removed.", texts.back()) << "the tree is gone already";
        EXPECT_EQ(1605u, second.Finish());
    }
    ExpectCounts(installation, 2, 1, "after the second run");
    const std::string text = ReadTextFile(secondLog);
    EXPECT_NE(std::string::npos, text.find("shared files: references kept: the uninstall entry")) << text;
    EXPECT_EQ(std::string::npos, text.find("count 2 -> 1")) << text;
    DeleteFileA(firstLog.c_str());
    DeleteFileA(secondLog.c_str());
}

// While one run is under way (here held at its confirmation dialog) any
// other is refused before it reads or removes anything: with the message,
// or, quiet, in its log; both exit 1618. The first then removes the product
// and lowers each count once.
TEST(RepeatedRunsE2E, RunStartedWhileOneRunsIsRefusedWith1618)
{
    CompleteInstallation installation("rep1618");
    UninstallerRun first(installation.copy.exe, installation.DirSwitch());
    DialogInfo confirm = first.Next();
    ASSERT_TRUE(confirm.Has(IDC_CONTINUE));

    {
        UninstallerRun shown(installation.copy.exe, installation.DirSwitch());
        DialogInfo box = shown.Next();
        EXPECT_EQ(kAlreadyRunning, box.MessageText());
        EXPECT_FALSE(box.Has(IDC_CONTINUE));
        shown.Answer(box, IDOK);
        EXPECT_TRUE(shown.EndsQuietly());
        EXPECT_EQ(1618u, shown.Proc().ExitCode());
    }
    const std::string log = installation.install + ".log";
    {
        Process quiet(installation.copy.exe, "/Q " + installation.DirSwitch() + " /LOG=\"" + log + "\"");
        ASSERT_TRUE(quiet.Wait(30000));
        EXPECT_EQ(1618u, quiet.ExitCode());
    }
    const std::string text = ReadTextFile(log);
    EXPECT_NE(std::string::npos, text.find(std::string("Message (not shown, quiet run): ") + kAlreadyRunning)) << text;
    EXPECT_EQ(std::string::npos, text.find("Settings")) << "nothing read\n" << text;
    EXPECT_TRUE(FileExists(installation.install + "\\LUMI.EXE")) << "nothing removed";
    ExpectCounts(installation, 3, 1, "after the refused runs");

    first.Answer(confirm, IDC_CONTINUE);
    first.Answer(first.Next(), IDYES);
    first.Answer(first.Next("Delete File?"), IDOK);
    EXPECT_EQ("Lumivell Deluxe has been successfully removed.", first.FinalMessage());
    EXPECT_EQ(0u, first.Finish());
    installation.ExpectRemoved(true);
    DeleteFileA(log.c_str());
}

// Runs that end before the uninstall entry goes give no reference back a
// second time: each count is lowered once in total, whatever happened in
// between. Rows: an uninstall entry that holds a subkey nobody may open (so
// every run ends 1603 and invites a retry), three quiet runs; a run ended
// from outside while "Delete File?" is open (as Task Manager would end it),
// then a quiet run, which finishes the removal.
TEST(RepeatedRunsE2E, EachReferenceIsGivenBackOnceOverRepeatedRuns)
{
    enum Row { kUndeletableSubkey, kEndedAtDeleteFile };
    for (Row row : {kUndeletableSubkey, kEndedAtDeleteFile}) {
        const char* rowName = row == kUndeletableSubkey ? "undeletable subkey, three runs"
                                                        : "ended at Delete File?, then a run";
        SCOPED_TRACE(rowName);
        CompleteInstallation installation("repref");
        const std::string locked = UninstallKey(installation.name, installation.version) + "\\Locked";
        struct Unlock
        {
            std::string key;
            ~Unlock() { AllowAllAccess(HKEY_LOCAL_MACHINE, key); }
        } unlock{locked};
        std::vector<DWORD> exits;
        if (row == kUndeletableSubkey) {
            CreateRegKey(HKEY_LOCAL_MACHINE, locked);
            ASSERT_TRUE(DenyAllAccess(HKEY_LOCAL_MACHINE, locked)) << "the fixture needs a key nobody may open";
        } else {
            UninstallerRun ended(installation.copy.exe, installation.DirSwitch());
            ended.ContinueAndConfirm();
            DialogInfo question = ended.Next("Delete File?");
            ASSERT_EQ(installation.lastDll, question.Text(IDC_FILENAME)) << rowName;
            ExpectCounts(installation, 2, 1, "while Delete File? is open");
            ASSERT_TRUE(TerminateProcess(ended.Proc().Handle(), 1));
            ASSERT_TRUE(ended.Proc().Wait(30000));
        }
        const int runs = row == kUndeletableSubkey ? 3 : 1;
        std::string lastLog;
        for (int run = 1; run <= runs; ++run) {
            const std::string log = installation.install + "-" + std::to_string(run) + ".log";
            Process quiet(installation.copy.exe, "/Q " + installation.DirSwitch() + " /LOG=\"" + log + "\"");
            ASSERT_TRUE(quiet.Wait(120000)) << rowName;
            exits.push_back(quiet.ExitCode());
            EndProgmanChildrenOf(quiet.Pid());
            lastLog = ReadTextFile(log);
            DeleteFileA(log.c_str());
            ExpectCounts(installation, 2, 1, (std::string(rowName) + ", run " + std::to_string(run)).c_str());
        }
        if (row == kUndeletableSubkey) {
            EXPECT_EQ(std::vector<DWORD>(3, 1603u), exits) << rowName;
        } else {
            EXPECT_EQ(std::vector<DWORD>{0u}, exits) << rowName << "\n" << lastLog;
            installation.ExpectRemoved(false);
        }
        EXPECT_NE(std::string::npos,
                  lastLog.find("shared files: ReleasedSharedDLL MFCANS32.DLL recorded in the uninstall entry: "
                               "an earlier run gave the reference back"))
            << rowName << "\n" << lastLog;
    }
}

// Takes the mutex and ends owning it.
DWORD WINAPI TakeAndEnd(void* mutex)
{
    return WaitForSingleObject(static_cast<HANDLE>(mutex), 0);
}

// The lock is owned while a run runs, not merely there: a handle another
// process keeps blocks nothing, nor does a lock whose owner ended without
// releasing it; one that another run owns refuses with 1618.
TEST(RepeatedRunsE2E, TheRunLockIsOwnedNotLookedAt)
{
    TestProduct product("replock");
    const std::string& install = product.install;
    const UninstallerCopy& copy = product.copy;
    ScratchDir& scratch = product.scratch;
    const wchar_t kLock[] = L"Global\\LumivellDeluxeRemoval";
    enum Holder { kBareHandle, kAbandoned, kOwned };
    const struct
    {
        const char* row;
        Holder holder;
        DWORD exitCode;
    } rows[] = {
        {"a bare handle of another process", kBareHandle, 0},
        {"abandoned by a thread that ended owning it", kAbandoned, 0},
        {"owned by another run", kOwned, 1618},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.row);
        HANDLE mutex = CreateMutexW(nullptr, FALSE, kLock);
        ASSERT_TRUE(mutex) << r.row;
        if (r.holder == kOwned) {
            ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(mutex, 0)) << r.row;
        } else if (r.holder == kAbandoned) {
            HANDLE thread = CreateThread(nullptr, 0, TakeAndEnd, mutex, 0, nullptr);
            ASSERT_TRUE(thread) << r.row;
            WaitForSingleObject(thread, INFINITE);
            CloseHandle(thread);
        }
        const std::string log = scratch / "run.log";
        Process quiet(copy.exe, "/Q /N /W\"" + install + "\" /LOG=\"" + log + "\"");
        ASSERT_TRUE(quiet.Wait(120000)) << r.row;
        EndProgmanChildrenOf(quiet.Pid());
        EXPECT_EQ(r.exitCode, quiet.ExitCode()) << r.row << "\n" << ReadTextFile(log);
        if (r.holder == kOwned)
            ReleaseMutex(mutex);
        CloseHandle(mutex);
        DeleteFileA(log.c_str());
    }
}

// Two activations of Continue queued before the first is handled (a quick
// double-click, an automation tool): one question, one removal.
TEST(RepeatedRunsE2E, ContinuePressedTwiceRemovesOnce)
{
    TestProduct product("rep2c");
    const std::string& install = product.install;
    const UninstallerCopy& copy = product.copy;
    ScratchDir& scratch = product.scratch;
    const std::string log = scratch / "run.log";
    UninstallerRun run(copy.exe, "/N /W\"" + install + "\" /LOG=\"" + log + "\"");
    DialogInfo confirm = run.Next();
    ASSERT_TRUE(confirm.Has(IDC_CONTINUE));
    PressButton(confirm.hwnd, IDC_CONTINUE);
    PressButton(confirm.hwnd, IDC_CONTINUE);

    // A second question would show up here.
    std::vector<std::string> texts = AnswerUntilTheEnd(run);
    const std::vector<std::string> expected = {"Are you sure you want to remove Lumivell Deluxe?",
                                               "Lumivell Deluxe has been successfully removed."};
    EXPECT_EQ(expected, texts);
    EXPECT_EQ(0u, run.Proc().ExitCode());
    EndProgmanChildrenOf(run.Proc().Pid());
    const std::string text = ReadTextFile(log);
    EXPECT_EQ(1u, CountOf(text, "Removal started")) << text;
    EXPECT_EQ(1u, CountOf(text, "Confirmation dialog: Continue again, ignored")) << text;
}

} // namespace
