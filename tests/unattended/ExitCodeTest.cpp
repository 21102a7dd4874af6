#include <gtest/gtest.h>

#include "CompleteInstallation.h"
#include "UninstallerUi.h"

using namespace lvtest;

namespace {

class Unattended : public ::testing::Test
{
protected:
    Unattended() : install(scratch / "Lumi")
    {
        MakeDirs(install);
        WriteTextFile(install + "\\RVREG.INI", "[Registry]\r\n");
        WriteTextFile(install + "\\A.TXT", "a");
        copy = InstallUninstaller(scratch / "setup", UniqueName("LvName"), "1.0", UniqueName("LvCo"));
    }
    std::string Dir() const { return "/W\"" + install + "\""; }

    ScratchDir scratch{"quiet"};
    std::string install;
    UninstallerCopy copy;
};

// A file held open without share-delete: the first pass cannot delete it.
class HeldFile
{
public:
    explicit HeldFile(const std::string& path)
        : m_handle(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                               nullptr))
    {
        EXPECT_NE(INVALID_HANDLE_VALUE, m_handle) << path;
    }
    ~HeldFile() { CloseHandle(m_handle); }
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;

private:
    HANDLE m_handle;
};

TEST_F(Unattended, ExitCodesOfTheDialogRuns)
{
    enum Path { kOkOnly, kCancel, kEscape, kCloseBox, kNo, kYes };
    struct Case
    {
        const char* name;
        std::string args;
        Path path;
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
        case kEscape:
            PressKey(first.hwnd, VK_ESCAPE);
            break;
        case kCloseBox:
            PressCloseBox(first.hwnd);
            break;
        case kNo: {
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
        EXPECT_TRUE(run.EndsQuietly()) << c.name;
        EXPECT_EQ(c.code, run.Proc().ExitCode()) << c.name;
    }
}

TEST_F(Unattended, BadSettingsExitWith1610)
{
    WriteTextFile(scratch / "setup\\RVREG.INI", "[Registry]\r\nName=N\r\nVersion=1\r\n");
    UninstallerRun run(copy.exe, Dir());
    DialogInfo box = run.Next();
    EXPECT_EQ("RVREG.INI does not contain correct registry information.", box.MessageText());
    run.Answer(box, IDOK);
    EXPECT_TRUE(run.EndsQuietly());
    EXPECT_EQ(1610u, run.Proc().ExitCode());

    UninstallerRun quiet(copy.exe, "/q " + Dir());
    EXPECT_TRUE(quiet.EndsQuietly());
    EXPECT_EQ(1610u, quiet.Proc().ExitCode());
}

TEST_F(Unattended, FailedRunExitsWith1603)
{
    HeldFile held(install + "\\A.TXT");
    UninstallerRun run(copy.exe, Dir());
    run.ContinueAndConfirm();
    DialogInfo failure = run.Next();
    EXPECT_EQ("Could not remove the file\n" + install + "\\A.TXT.\n\nSome Lumivell files may still be in use. "
              "Try restarting Windows and running the Lumivell uninstall program again.",
              failure.MessageText());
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
    ASSERT_TRUE(process.Wait(60000));
    EXPECT_EQ(1603u, process.ExitCode());
    std::string text = ReadTextFile(log);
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
        Process process(copy.exe, c.args);
        ASSERT_TRUE(process.Started());
        bool windowSeen = false;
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
