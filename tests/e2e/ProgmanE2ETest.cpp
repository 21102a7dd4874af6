#include <gtest/gtest.h>

#include "CompleteInstallation.h"
#include "ProgmanSupport.h"
#include "RegistrySupport.h"
#include "SharedSupport.h"
#include "TestProduct.h"
#include "UninstallerUi.h"
#include "registry/DocTypes.h"
#include "resource.h"

#include <memory>

using namespace lvtest;

namespace {

// A complete installation (tree, registrations, shared DLL references,
// program groups) beside things that are not the product's; one run of the
// real program from Continue to message 109; the product is gone, the rest
// is as it was.
TEST(ProgmanE2E, CompleteInstallationIsRemovedAndNothingElse)
{
    // scripts/test-win64.sh runs this in a 64-bit prefix: the program is then a 32-bit process there.
    BOOL wow64 = FALSE;
    IsWow64Process(GetCurrentProcess(), &wow64);
    char expected[8] = "";
    GetEnvironmentVariableA("LV_EXPECT_WOW64", expected, sizeof expected);
    ASSERT_EQ(expected[0] == '1', wow64 != FALSE) << "LV_EXPECT_WOW64=" << expected;

    CompleteInstallation installation("pme2e");
    {
        UninstallerRun run(installation.copy.exe, installation.DirSwitch());
        ASSERT_TRUE(run.Proc().Started());
        run.ContinueAndConfirm();
        DialogInfo question = run.Next("Delete File?");
        EXPECT_EQ(installation.lastDll, question.Text(IDC_FILENAME));
        run.Answer(question, IDOK);
        EXPECT_EQ("Lumivell Deluxe has been successfully removed.", run.FinalMessage());
        EXPECT_EQ(0u, run.Finish());
    }
    installation.ExpectRemoved(true);
}

// A quiet run's log, and its whole exit code.
DWORD QuietRun(const std::string& exe, const std::string& args, const std::string& log, std::string& text)
{
    Process run(exe, "/Q " + args + " /LOG=\"" + log + "\"");
    EXPECT_TRUE(run.Wait(120000)) << args;
    EndProgmanChildrenOf(run.Pid());
    text = ReadTextFile(log);
    DeleteFileA(log.c_str());
    return run.ExitCode();
}

bool Has(const std::string& text, const std::string& what)
{
    return text.find(what) != std::string::npos;
}

// A tree of one program and the uninstaller beside its settings.
struct SmallInstallation : TestProduct
{
    explicit SmallInstallation(const char* tag) : TestProduct(tag)
    {
        WriteTextFile(install + "\\LUMI.EXE", "program");
        WriteTextFile(install + "\\RVRUN.EXE", "companion");
    }
    std::string DirSwitch() const { return Dir(); }
    // An item of a group that runs the tree's program.
    std::string Item() const { return PmItem("Lumivell", ShortPath(install) + "\\LUMI.EXE"); }
};

// A preview reads the Program Manager and changes nothing there: no
// command (not even ExitProgman), its window never disabled; the plan
// names what the run would delete.
TEST(ProgmanE2E, PreviewSendsNothingThatChangesTheProgramManager)
{
    CompleteInstallation installation("pmprev");
    std::string plan;
    EXPECT_EQ(0u, QuietRun(installation.copy.exe, "/PREVIEW " + installation.DirSwitch(),
                           installation.install + ".plan", plan));
    const std::vector<std::string> log = installation.Progman().Log();
    EXPECT_FALSE(LinesStartingWith(log, "REQUEST GROUPS").empty()) << "it was read";
    EXPECT_TRUE(LinesStartingWith(log, "EXECUTE").empty()) << "a command was sent";
    EXPECT_TRUE(LinesStartingWith(log, "ENABLE").empty()) << "its window was disabled";
    EXPECT_EQ(4u, installation.Progman().State().size());
    EXPECT_TRUE(Has(plan, "would delete program group Lumivell Deluxe")) << plan;
    EXPECT_TRUE(Has(plan, "would delete program item Lumivell Quick Start of group Startup")) << plan;
}

// With no Program Manager running, a preview starts none (the run would):
// the plan says the groups could not be checked.
TEST(ProgmanE2E, PreviewStartsNoProgramManager)
{
    SmallInstallation small("pmprevnone");
    PlantedProgman planted({{"Lumivell Deluxe", {small.Item()}}});
    std::string plan;
    QuietRun(small.copy.exe, "/PREVIEW " + small.DirSwitch(), small.scratch / "plan.log", plan);
    EXPECT_TRUE(planted.Log().empty()) << "a Program Manager was started";
    EXPECT_TRUE(Has(plan, "Program groups: not checked, the list of groups was not sent: no Program Manager answered"))
        << plan;
    EXPECT_TRUE(Has(plan, "a preview starts none")) << plan;
}

// A Program Manager that answers requests but never acknowledges an
// execute (ExitProgman included), over several product groups: after the
// first execute it leaves unanswered it is sent nothing more; the log names
// each group that stays, and the run ends incomplete (110, 1603).
TEST(ProgmanE2E, ProgramManagerThatNeverAcknowledgesEndsTheRunIncomplete)
{
    SmallInstallation small("pmnoack");
    std::vector<PmGroup> groups;
    for (int i = 1; i <= 8; ++i)
        groups.push_back({"Lumivell " + std::to_string(i), {small.Item()}});
    PmServer server(groups, "ignore-execute");
    std::string text;
    EXPECT_EQ(1603u, QuietRun(small.copy.exe, "/N " + small.DirSwitch(), small.scratch / "run.log", text)) << text;
    EXPECT_EQ(1u, server.Log("EXECUTE ").size()) << "only the first, unanswered";
    EXPECT_EQ(8u, server.State().size());
    for (const PmGroup& group : groups)
        EXPECT_TRUE(Has(text, "Program group " + group.name + ": not checked, the Program Manager stopped answering"))
            << group.name << "\n" << text;
    EXPECT_TRUE(Has(text, "Message (not shown, quiet run): Lumivell Deluxe could not be completely removed."))
        << text;
}

// A healthy Program Manager that is large and slow: 2,000 groups, 400 of
// them the product's, every command answered after 20 ms. No answer is
// late, so the step goes on to the end, however long it takes in all (the
// server's delays alone add up to 32 s).
TEST(ProgmanE2E, LargeSlowProgramManagerIsFinished)
{
    SmallInstallation small("pmslow");
    std::vector<PmGroup> groups;
    const std::string foreign = PmItem("Other", "C:\\OTHER\\OTHER.EXE");
    for (int i = 0; i < 2000; ++i)
        groups.push_back(i % 5 == 0 ? PmGroup{"Lumivell " + std::to_string(i), {small.Item()}}
                                    : PmGroup{"Group " + std::to_string(i), {foreign}});
    PmServer server(groups, "normal", "--delay 20");
    const std::string log = small.scratch / "run.log";
    Process run(small.copy.exe, "/Q " + small.DirSwitch() + " /LOG=\"" + log + "\"");
    ASSERT_TRUE(run.Wait(540000)) << "a hang guard";
    const std::string text = ReadTextFile(log);
    EXPECT_EQ(0u, run.ExitCode()) << text.substr(text.size() > 4000 ? text.size() - 4000 : 0);
    const std::vector<PmGroup> after = server.State();
    EXPECT_EQ(1600u, after.size());
    for (const PmGroup& group : after)
        EXPECT_EQ(std::string::npos, group.name.find("Lumivell")) << group.name << " stayed";
    EXPECT_EQ(400u, server.Log("EXECUTE [DeleteGroup(").size());
    EXPECT_FALSE(DirExists(small.install));
}

// A file held open (sharing its deletion) from before the run to after it:
// the first pass marks it, and it stays listed through the final pass.
class FileHeldThroughTheRun
{
public:
    explicit FileHeldThroughTheRun(const std::string& path)
        : m_handle(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, 0, nullptr))
    {
        EXPECT_NE(INVALID_HANDLE_VALUE, m_handle) << path;
    }
    ~FileHeldThroughTheRun() { CloseHandle(m_handle); }
    FileHeldThroughTheRun(const FileHeldThroughTheRun&) = delete;
    FileHeldThroughTheRun& operator=(const FileHeldThroughTheRun&) = delete;

private:
    HANDLE m_handle;
};

// A run that falls short keeps what a later run needs: the companion files,
// the tree that holds them, the uninstaller; it ends 1603 with message 110
// and says to run it again. The later run, with nothing in the way, finds
// the rest, removes it and ends 0.
TEST(ProgmanE2E, RunThatFellShortIsFinishedByALaterRun)
{
    enum Hindrance { kProgmanStopsAnswering, kFileHeldThroughTheFinalPass };
    for (Hindrance hindrance : {kProgmanStopsAnswering, kFileHeldThroughTheFinalPass}) {
        const char* name = hindrance == kProgmanStopsAnswering ? "a Program Manager that stops answering"
                                                               : "a file held through the final pass";
        SCOPED_TRACE(name);
        SmallInstallation small("pmagain");
        WriteTextFile(small.install + "\\RVREG.INI", ReadTextFile(small.scratch / "app\\RVREG.INI"));
        WriteTextFile(small.install + "\\RVRUN.EXE", "companion");
        WriteTextFile(small.install + "\\HELD.TXT", "held");
        MakeDirs(small.install + "\\SUB");
        WriteTextFile(small.install + "\\SUB\\DOC.TXT", "doc");
        const std::vector<PmGroup> groups = {{"Lumivell Deluxe", {small.Item()}}};
        std::vector<PmGroup> left;
        std::string text;
        {
            PmServer server(groups, hindrance == kProgmanStopsAnswering ? "ignore-delete" : "normal");
            std::unique_ptr<FileHeldThroughTheRun> held;
            if (hindrance == kFileHeldThroughTheFinalPass)
                held.reset(new FileHeldThroughTheRun(small.install + "\\HELD.TXT"));
            EXPECT_EQ(1603u, QuietRun(small.copy.exe, small.DirSwitch(), small.scratch / "run1.log", text)) << text;
            left = server.State();
        }
        EXPECT_TRUE(FileExists(small.install + "\\RVREG.INI")) << text;
        EXPECT_TRUE(FileExists(small.install + "\\RVRUN.EXE")) << text;
        EXPECT_TRUE(FileExists(small.copy.exe));
        EXPECT_FALSE(FileExists(small.install + "\\LUMI.EXE")) << "the first pass took the rest";
        EXPECT_TRUE(Has(text, "Message (not shown, quiet run): Lumivell Deluxe could not be completely removed."))
            << text;
        if (hindrance == kProgmanStopsAnswering) {
            EXPECT_TRUE(FindPmGroup(left, "Lumivell Deluxe"));
            EXPECT_TRUE(DirExists(small.install + "\\SUB")) << "the final pass did not run";
            EXPECT_TRUE(Has(text, "Run the uninstaller again to finish the removal")) << text;
        } else {
            EXPECT_TRUE(left.empty());
            EXPECT_FALSE(DirExists(small.install + "\\SUB")) << "the final pass ran";
            EXPECT_TRUE(Has(text, "The companion files stay in " + small.install + ": " + small.install +
                                      "\\HELD.TXT stays there"))
                << text;
        }

        PmServer healthy(left);
        EXPECT_EQ(0u, QuietRun(small.copy.exe, small.DirSwitch(), small.scratch / "run2.log", text)) << text;
        EXPECT_FALSE(DirExists(small.install)) << text;
        EXPECT_TRUE(healthy.State().empty());
        EXPECT_TRUE(Has(text, "Message (not shown, quiet run): Lumivell Deluxe has been successfully removed."))
            << text;
    }
}

// Wine's own desktop as the Program Manager (X11 driver, under Xvfb; run by
// scripts/test-desktop-dde.sh): it lists its Start-menu folders as groups but
// cannot list a group's items, so nothing is deleted there, the log names
// the group as not checked, and the run still ends with message 109. Its extra acknowledgement after data is dropped.
TEST(ProgmanE2E, AgainstWineDesktopAnswerer)
{
    char flag[8] = "";
    GetEnvironmentVariableA("LV_DESKTOP_DDE", flag, sizeof flag);
    if (flag[0] != '1')
        GTEST_SKIP() << "needs Wine's desktop under X11: scripts/test-desktop-dde.sh";
    ScratchDir scratch("pmdesk");
    const std::string install = scratch / "Lumivell Deluxe";
    MakeDirs(install);
    WriteTextFile(install + "\\LUMI.EXE", "program");
    WriteTextFile(install + "\\RVRUN.EXE", "companion");
    const std::string name = UniqueName("LvProd"), company = UniqueName("LvCo");
    UninstallerCopy copy = InstallUninstaller(scratch / "app", name, "5.0", company);
    struct CleanUp
    {
        std::string company, group;
        ~CleanUp()
        {
            DeleteRegTree(HKEY_LOCAL_MACHINE, "SOFTWARE\\" + company);
            RemoveTree(group);
        }
    } cleanUp{company, ""};

    char programs[MAX_PATH] = "";
    DWORD size = sizeof programs;
    ASSERT_EQ(ERROR_SUCCESS, RegGetValueA(HKEY_CURRENT_USER,
                                          "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders",
                                          "Programs", RRF_RT_REG_SZ, nullptr, programs, &size));
    cleanUp.group = std::string(programs) + "\\Lumivell Deluxe";
    MakeDirs(cleanUp.group);
    WriteTextFile(cleanUp.group + "\\Lumivell Deluxe.lnk", "stand-in shortcut");

    const std::string log = scratch / "run.log";
    {
        UninstallerRun run(copy.exe, "/W\"" + install + "\" /LOG\"" + log + "\"");
        ASSERT_TRUE(run.Proc().Started());
        run.ContinueAndConfirm();
        EXPECT_EQ("Lumivell Deluxe has been successfully removed.", run.FinalMessage());
        EXPECT_EQ(0u, run.Finish());
    }
    EXPECT_FALSE(DirExists(install));
    EXPECT_TRUE(FileExists(cleanUp.group + "\\Lumivell Deluxe.lnk")) << "no item could be read, none deleted";

    std::string text = ReadTextFile(log);
    auto has = [&](const std::string& what) { return text.find(what) != std::string::npos; };
    EXPECT_FALSE(has("DDE initiate PROGMAN: server 00000000")) << text;
    EXPECT_FALSE(has("DDE started")) << "the desktop answered the first initiate\n" << text;
    EXPECT_TRUE(has("DDE request GROUPS: data of ")) << text;
    EXPECT_TRUE(has("DDE request Lumivell Deluxe: acknowledgement 0000")) << text;
    EXPECT_TRUE(has("Program group Lumivell Deluxe: not checked, the Program Manager did not list its contents"))
        << text;
    EXPECT_TRUE(has("DDE dropped a stale acknowledgement 8000")) << text;
    EXPECT_TRUE(has("DDE execute [ExitProgman(1)]: acknowledgement 8000")) << text;
    EXPECT_FALSE(has(": no reply")) << text;
}

} // namespace
