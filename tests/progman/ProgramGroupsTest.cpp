#include <gtest/gtest.h>

#include "ProgmanSupport.h"
#include "StepRun.h"
#include "app/UninstallApp.h"
#include "progman/ProgramGroups.h"
#include "progman/DdeClient.h"
#include "removal/ProgressDlg.h"
#include "util/Log.h"
#include "resource.h"

using namespace lvtest;

namespace {

// The texts of the commands the server received, in order.
std::vector<std::string> Commands(const PmServer& server)
{
    std::vector<std::string> commands;
    for (const std::string& line : server.Log("EXECUTE ")) {
        std::string text = line.substr(8, line.find(" from ") - 8);
        if (text != "[ExitProgman(1)]")
            commands.push_back(text);
    }
    return commands;
}

class ProgramGroups : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MakeDirs(m_install);
        MakeDirs(m_install + "\\BIN");
        m_short = ShortPath(m_install);
        ASSERT_FALSE(m_short.empty());
        ASSERT_NE(m_install, m_short) << "the fixture needs a long name with a different short form";
    }
    void TearDown() override
    {
        LogClose();
    }
    // The step over the fixture's tree, in a fresh step log; replyTimeout: the
    // conversation's, when not the run's own.
    int RunStep(StepRun& step, DWORD replyTimeout = 0)
    {
        if (replyTimeout)
            step.run.settings.progmanBounds.replyTimeout = replyTimeout;
        step.run.tree.Resolve(m_install.c_str());
        DeleteFileA(m_logPath.c_str());
        EXPECT_TRUE(LogOpen(m_logPath.c_str()));
        const int result = RemoveProgramGroups(step.run);
        LogClose();
        return result;
    }
    bool LogHas(const std::string& line) const { return StepLog().find(line) != std::string::npos; }
    // The step's log, without timestamps.
    std::string StepLog() const { return ReadTextFile(m_logPath); }
    // One of ours, one in a subdirectory, one elsewhere.
    std::string Ours(const char* name) const { return PmItem(name, m_short + "\\" + name + ".EXE"); }

    ScratchDir m_scratch{"pmgroups"};
    std::string m_install = m_scratch / "Lumivell Deluxe Program";
    std::string m_short;
    std::string m_logPath = m_scratch / "step.log";
};

TEST_F(ProgramGroups, DecisionTable)
{
    const std::string foreign = PmItem("Foreign", "C:\\OTHER\\FOREIGN.EXE");
    const std::string inSubdir = PmItem("Helper", m_short + "\\BIN\\HELPER.EXE");
    const std::string slashArgs = PmItem("Args", m_short + "\\LVRUN.EXE /open C:\\DOCS\\A.LVD");
    const std::string twoFields = "\"Two\",\"" + m_short + "\\TWO.EXE\"";
    const std::string oneField = "\"Lonely\"";
    const std::string longPath = PmItem("Long", m_install + "\\LONG.EXE");
    const std::string nothingDeleted;
    const struct Row
    {
        const char* name;
        std::vector<PmGroup> before;
        std::string installDir;
        std::vector<PmGroup> after;
        std::vector<std::string> commands;
        bool found = true;      // an item of ours was seen
        const char* logged = nullptr;   // a line the step's log holds
    } rows[] = {
        {"all ours: one DeleteGroup",
         {{"Lumivell Deluxe", {Ours("Run"), Ours("Help")}}}, m_install,
         {},
         {"[DeleteGroup(Lumivell Deluxe)]"}},
        {"a foreign item: ours one by one",
         {{"Lumivell Deluxe", {Ours("Run"), foreign, Ours("Help")}}}, m_install,
         {{"Lumivell Deluxe", {foreign}}},
         {"[CreateGroup(Lumivell Deluxe)]", "[DeleteItem(Run)]", "[DeleteItem(Help)]"}},
        {"Startup in capitals keeps the group",
         {{"STARTUP", {Ours("Run")}}}, m_install,
         {{"STARTUP", {}}},
         {"[CreateGroup(STARTUP)]", "[DeleteItem(Run)]"}},
        {"startup in lower case keeps the group",
         {{"startup", {Ours("Run"), foreign}}}, m_install,
         {{"startup", {foreign}}},
         {"[CreateGroup(startup)]", "[DeleteItem(Run)]"}},
        {"product word in lower case is not a product group",
         {{"lumivell tools", {Ours("Run")}}}, m_install,
         {{"lumivell tools", {Ours("Run")}}},
         {}, false},
        {"an item in a subdirectory is foreign",
         {{"Lumivell Deluxe", {Ours("Run"), inSubdir}}}, m_install,
         {{"Lumivell Deluxe", {inSubdir}}},
         {"[CreateGroup(Lumivell Deluxe)]", "[DeleteItem(Run)]"}},
        {"a backslash in the arguments makes it foreign",
         {{"Lumivell Deluxe", {Ours("Run"), slashArgs}}}, m_install,
         {{"Lumivell Deluxe", {slashArgs}}},
         {"[CreateGroup(Lumivell Deluxe)]", "[DeleteItem(Run)]"}},
        {"two fields keep the quotes: foreign",
         {{"Lumivell Deluxe", {Ours("Run"), twoFields}}}, m_install,
         {{"Lumivell Deluxe", {twoFields}}},
         {"[CreateGroup(Lumivell Deluxe)]", "[DeleteItem(Run)]"}},
        {"fewer than two fields count neither way",
         {{"Lumivell Deluxe", {Ours("Run"), oneField}}}, m_install,
         {},
         {"[DeleteGroup(Lumivell Deluxe)]"}},
        {"a long path whose short form differs is foreign",
         {{"Lumivell Deluxe", {Ours("Run"), longPath}}}, m_install,
         {{"Lumivell Deluxe", {longPath}}},
         {"[CreateGroup(Lumivell Deluxe)]", "[DeleteItem(Run)]"}},
        {"trailing backslash on /W",
         {{"Lumivell Deluxe", {Ours("Run")}}}, m_install + "\\",
         {},
         {"[DeleteGroup(Lumivell Deluxe)]"}},
        {"an empty product group stays",
         {{"Lumivell Deluxe", {}}, {"Lumivell Extras", {oneField}}}, m_install,
         {{"Lumivell Deluxe", {}}, {"Lumivell Extras", {oneField}}},
         {}, false},
        {"no short form of a missing directory: nothing is ours",
         {{"Lumivell Deluxe", {PmItem("Run", "RUN.EXE"), PmItem("Gone", m_scratch / "Gone\\GONE.EXE")}}},
         m_scratch / "Gone",
         {{"Lumivell Deluxe", {PmItem("Run", "RUN.EXE"), PmItem("Gone", m_scratch / "Gone\\GONE.EXE")}}},
         {}, false},
        {"a drive root matches programs directly in it",
         {{"Lumivell Deluxe", {PmItem("Root", "D:\\ROOT.EXE"), PmItem("Deep", "D:\\SUB\\DEEP.EXE")}}}, "D:\\",
         {{"Lumivell Deluxe", {PmItem("Deep", "D:\\SUB\\DEEP.EXE")}}},
         {"[CreateGroup(Lumivell Deluxe)]", "[DeleteItem(Root)]"}},
        {"a refused group name is left alone",
         {{"Lumivell (Old)", {Ours("Run")}}}, m_install,
         {{"Lumivell (Old)", {Ours("Run")}}},
         {}, true, "Program group Lumivell (Old): not sent, it stays"},
        // DeleteItem deletes the first item of the name it is given.
        {"two items of one name, another installation's first: both stay",
         {{"Startup", {PmItem("Run", "C:\\OTHER\\RUN.EXE"), Ours("Run"), Ours("Help")}}}, m_install,
         {{"Startup", {PmItem("Run", "C:\\OTHER\\RUN.EXE"), Ours("Run")}}},
         {"[CreateGroup(Startup)]", "[DeleteItem(Help)]"}},
        {"two items of one name in other letter case, ours first: both stay",
         {{"Lumivell Deluxe", {Ours("Run"), PmItem("RUN", "C:\\OTHER\\RUN.EXE")}}}, m_install,
         {{"Lumivell Deluxe", {Ours("Run"), PmItem("RUN", "C:\\OTHER\\RUN.EXE")}}},
         {"[CreateGroup(Lumivell Deluxe)]"}},
        {"a line of our item's name that cannot be read: both stay",
         {{"Startup", {Ours("Run"), "\"Run\""}}}, m_install,
         {{"Startup", {Ours("Run"), "\"Run\""}}},
         {"[CreateGroup(Startup)]"}},
        {"two items of one name, both ours: both go",
         {{"Startup", {Ours("Run"), foreign, Ours("Run")}}}, m_install,
         {{"Startup", {foreign}}},
         {"[CreateGroup(Startup)]", "[DeleteItem(Run)]", "[DeleteItem(Run)]"}},
        {"groups in order, the rest untouched",
         {{"Accessories", {foreign}}, {"Lumivell Deluxe", {Ours("Run")}}, {"Startup", {Ours("Tray"), foreign}}},
         m_install,
         {{"Accessories", {foreign}}, {"Startup", {foreign}}},
         {"[DeleteGroup(Lumivell Deluxe)]", "[CreateGroup(Startup)]", "[DeleteItem(Tray)]"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PmServer server(row.before);
        StepRun step;
        step.run.tree.Resolve(row.installDir.c_str());
        DeleteFileA(m_logPath.c_str());
        ASSERT_TRUE(LogOpen(m_logPath.c_str()));
        EXPECT_EQ(1, RemoveProgramGroups(step.run)) << "row " << row.name;
        LogClose();
        if (row.logged)
            EXPECT_TRUE(LogHas(row.logged)) << "row " << row.name << "\n" << StepLog();
        EXPECT_EQ(row.commands, Commands(server)) << "row " << row.name;
        EXPECT_EQ(row.found, step.run.outcome.productFound != 0) << "row " << row.name;
        std::vector<PmGroup> after = server.State();
        ASSERT_EQ(row.after.size(), after.size()) << "row " << row.name;
        for (size_t i = 0; i < after.size(); ++i) {
            EXPECT_EQ(row.after[i].name, after[i].name) << "row " << row.name;
            EXPECT_EQ(row.after[i].items, after[i].items) << "row " << row.name << ", group " << after[i].name;
        }
    }
}

// The status line and the product's title, the trial edition's with /D.
TEST_F(ProgramGroups, ProgressNamesTheStepAndTheEdition)
{
    PmServer server({});
    for (int trial : {0, 1}) {
        SCOPED_TRACE(trial ? "trial" : "full version");
        CUninstallApp app;
        app.SetInstallDir(m_install.c_str());
        app.Context().settings.trialEdition = trial;
        app.m_pProgressDlg.reset(new CProgressDlg(nullptr));
        ASSERT_TRUE(app.m_pProgressDlg->Create(IDD_PROGRESS, nullptr));
        EXPECT_EQ(1, app.RemoveProgramGroups());
        DialogInfo progress = ReadDialog(app.m_pProgressDlg->m_hWnd);
        EXPECT_EQ("Removing Lumivell Group", progress.Text(IDC_STATUS)) << "trial " << trial;
        EXPECT_EQ(trial ? "Lumivell Deluxe - Trial Version" : "Lumivell Deluxe", progress.Text(IDC_ITEM))
            << "trial " << trial;
    }
}

// Without any Program Manager (none running, none that can start) the step
// succeeds quietly: no message box appears.
TEST_F(ProgramGroups, NoProgramManagerStillSucceeds)
{
    StepRun step;
    step.run.tree.Resolve(m_install.c_str());
    DialogAnswerer answerer({}, 1000);
    EXPECT_EQ(1, RemoveProgramGroups(step.run));
    EXPECT_TRUE(answerer.Seen().empty());
}

// A Program Manager that lists its groups but refuses to list a group's
// contents (Wine's desktop does): nothing of those groups is deleted unseen,
// each is named in the log as not checked, and nothing counts as found.
TEST_F(ProgramGroups, GroupsWhoseContentsAreRefusedAreNamedNotChecked)
{
    const std::vector<PmGroup> groups = {{"Lumivell Deluxe", {Ours("Run")}}, {"Startup", {Ours("Tray")}}};
    PmServer server(groups, "groups-only");
    StepRun step;
    EXPECT_EQ(1, RunStep(step));
    EXPECT_TRUE(Commands(server).empty());
    EXPECT_EQ(2u, server.State().size());
    EXPECT_EQ(0, step.run.outcome.productFound);
    std::string log = StepLog();
    for (const char* group : {"Lumivell Deluxe", "Startup"})
        EXPECT_NE(std::string::npos, log.find(std::string("Program group ") + group +
                                              ": not checked, the Program Manager did not list its contents"))
            << group << "\n" << log;
}

// Ten top-level windows that each take 1.5 s over an initiate, below the
// Program Manager: each of the step's three conversations spends at most one
// initiate budget on them all, not one per window.
TEST_F(ProgramGroups, TenSlowWindowsKeepTheStepBounded)
{
    SlowWindows slow(10, 1500);
    PmServer server({{"Lumivell Deluxe", {Ours("Run")}}});
    HWND first = nullptr;
    for (HWND w = GetTopWindow(nullptr); w && !first; w = GetWindow(w, GW_HWNDNEXT))
        if (w == server.Window() || w == slow.Windows().front())
            first = w;
    ASSERT_EQ(server.Window(), first) << "the fixture needs the Program Manager above the slow windows";

    ASSERT_TRUE(LogOpen(m_logPath.c_str()));
    StepRun step;
    step.run.settings.progmanBounds.replyTimeout = 2000;
    step.run.tree.Resolve(m_install.c_str());
    DWORD start = GetTickCount();
    EXPECT_EQ(1, RemoveProgramGroups(step.run));
    DWORD spent = GetTickCount() - start;
    LogClose();
    EXPECT_EQ(std::vector<std::string>{"[DeleteGroup(Lumivell Deluxe)]"}, Commands(server));
    // A hang guard: three budgets take about 6 s, a wait per window 45 s.
    EXPECT_LT(spent, 20000u);
    EXPECT_NE(std::string::npos, StepLog().find("DDE initiate PROGMAN: the budget of 2000 ms was spent, "));
}

// A top-level window above the Program Manager that stopped taking messages
// just before the initiate (not yet hung to the platform) costs each
// initiate only its share: the Program Manager is still asked, the groups go.
TEST_F(ProgramGroups, FrozenWindowAboveTheProgramManager)
{
    const std::string foreign = PmItem("Foreign", "C:\\OTHER\\FOREIGN.EXE");
    PmServer server({{"Lumivell Deluxe", {Ours("Run")}}, {"Startup", {Ours("Tray"), foreign}}});
    SlowWindows frozen(1, 120000);
    HWND first = nullptr;
    for (HWND w = GetTopWindow(nullptr); w && !first; w = GetWindow(w, GW_HWNDNEXT))
        if (w == server.Window() || w == frozen.Windows().front())
            first = w;
    ASSERT_EQ(frozen.Windows().front(), first) << "the fixture needs the frozen window above the Program Manager";

    StepRun step;
    EXPECT_EQ(1, RunStep(step));
    EXPECT_EQ(1, frozen.Initiates()) << "it was asked, and froze";
    EXPECT_FALSE(LogHas("windows not asked")) << StepLog();
    EXPECT_FALSE(LogHas("DDE started")) << "the Program Manager was found at once\n" << StepLog();
    EXPECT_EQ((std::vector<std::string>{"[DeleteGroup(Lumivell Deluxe)]", "[CreateGroup(Startup)]",
                                        "[DeleteItem(Tray)]"}),
              Commands(server));
    EXPECT_EQ(0, step.run.outcome.incomplete) << StepLog();
}

// Only an acknowledged change is logged as done. A refused deletion is
// logged as refused (the outcome stays the Program Manager's business); an
// unanswered one as not answered, after which that Program Manager is sent
// no further command and the run is incomplete.
TEST_F(ProgramGroups, RefusedAndUnansweredDeletionsAreLoggedAsSuch)
{
    const std::string foreign = PmItem("Foreign", "C:\\OTHER\\FOREIGN.EXE");
    const std::vector<PmGroup> groups = {{"Lumivell Deluxe", {Ours("Run")}}, {"Startup", {Ours("Tray"), foreign}}};
    const struct
    {
        const char* mode;
        const char* group;
        const char* item;
        int incomplete;
    } rows[] = {
        {"refuse-delete", "Program group Lumivell Deluxe: refused by the Program Manager, it stays",
         "Program item Tray of group Startup: refused by the Program Manager, it stays", 0},
        {"ignore-delete", "Program group Lumivell Deluxe: not answered by the Program Manager, it stays",
         "Program group Startup: not checked, the Program Manager stopped answering", 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.mode);
        PmServer server(groups, row.mode);
        StepRun step;
        EXPECT_EQ(1, RunStep(step, 1000)) << row.mode;
        std::vector<PmGroup> after = server.State();
        ASSERT_EQ(2u, after.size()) << row.mode;
        EXPECT_EQ(2u, after[1].items.size()) << row.mode << ": the item stays";
        EXPECT_TRUE(LogHas(row.group)) << row.mode << "\n" << StepLog();
        EXPECT_TRUE(LogHas(row.item)) << row.mode << "\n" << StepLog();
        EXPECT_FALSE(LogHas("Deleted program")) << row.mode << "\n" << StepLog();
        EXPECT_EQ(row.incomplete, step.run.outcome.incomplete) << row.mode;
    }
}

// A Program Manager that answers requests but never acknowledges an
// execute: the first execute it leaves unanswered ends the step at once,
// every group that stays is named, and the run is incomplete.
TEST_F(ProgramGroups, ProgramManagerThatNeverAcknowledgesIsSentNoMore)
{
    std::vector<PmGroup> groups;
    for (int i = 1; i <= 5; ++i)
        groups.push_back({"Lumivell " + std::to_string(i), {Ours("Run")}});
    PmServer server(groups, "ignore-execute");
    StepRun step;
    EXPECT_EQ(1, RunStep(step, 1000));
    EXPECT_EQ(1u, server.Log("EXECUTE ").size()) << "only the first, unanswered";
    EXPECT_EQ(1u, server.Log("REQUEST ").size()) << "the list of groups only";
    EXPECT_TRUE(IsWindowEnabled(server.Window())) << "each conversation gave its window back";
    EXPECT_EQ(5u, server.State().size());
    for (const PmGroup& group : groups)
        EXPECT_TRUE(LogHas("Program group " + group.name + ": not checked, the Program Manager stopped answering"))
            << group.name << "\n" << StepLog();
    EXPECT_EQ(1, step.run.outcome.incomplete);
}

// A slow Program Manager answers the request for our group's contents only
// after the wait for it ended, while the next group's, a second
// installation's, is awaited: that late reply is never taken for the other
// group's contents. Ours is left unchecked, the other's is judged by its own
// contents, nothing is deleted, and the run is incomplete.
TEST_F(ProgramGroups, LateReplyIsNeverTakenForAnotherGroups)
{
    const std::vector<PmGroup> groups = {
        {"Lumivell Deluxe", {Ours("Run"), Ours("Help")}},
        {"Lumivell Deluxe Trial", {PmItem("Run", "C:\\LUMITRY\\RUN.EXE")}},
    };
    PmServer server(groups, "late-reply");
    StepRun step;
    EXPECT_EQ(1, RunStep(step, 1000));
    ASSERT_EQ(1u, server.Log("LATE data").size()) << "the fixture posts the late reply during the next request";
    EXPECT_TRUE(Commands(server).empty());
    std::vector<PmGroup> after = server.State();
    ASSERT_EQ(2u, after.size());
    EXPECT_EQ(groups[1].items, after[1].items);
    EXPECT_TRUE(LogHas("DDE dropped a late reply for Lumivell Deluxe from ")) << StepLog();
    EXPECT_TRUE(LogHas("Program group Lumivell Deluxe: not checked, the request for its contents was not answered"))
        << StepLog();
    EXPECT_EQ(1, step.run.outcome.incomplete);
}

// A product group of 1.5 MB (20,000 foreign items and one of ours): read
// twice, and only our item deleted.
TEST_F(ProgramGroups, LargeGroupReplyIsReadInOnePass)
{
    PmGroup group{"Lumivell Deluxe", {}};
    for (int i = 0; i < 20000; ++i)
        group.items.push_back(PmItem("Foreign " + std::to_string(i), "C:\\OTHER\\APPS\\FOREIGN.EXE"));
    group.items.push_back(Ours("Run"));
    PmServer server({group});
    StepRun step;
    step.run.tree.Resolve(m_install.c_str());
    DWORD start = GetTickCount();
    EXPECT_EQ(1, RemoveProgramGroups(step.run));
    DWORD spent = GetTickCount() - start;
    EXPECT_EQ((std::vector<std::string>{"[CreateGroup(Lumivell Deluxe)]", "[DeleteItem(Run)]"}), Commands(server));
    std::vector<PmGroup> after = server.State();
    ASSERT_EQ(1u, after.size());
    EXPECT_EQ(20000u, after[0].items.size());
    std::vector<std::string> requests = server.Log("REQUEST Lumivell Deluxe");
    ASSERT_EQ(2u, requests.size());
    EXPECT_GT(strtoul(requests[0].substr(requests[0].rfind(' ') + 1).c_str(), nullptr, 10), 1500000ul);
    // A hang guard: a copy of the rest for every line took half a minute a pass.
    EXPECT_LT(spent, 10000u);
}

} // namespace
