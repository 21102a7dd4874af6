#include <gtest/gtest.h>

#include "ProgmanSupport.h"
#include "door/Door.h"
#include "progman/DdeClient.h"
#include "util/Log.h"

#include <dde.h>

using namespace lvtest;

namespace {

const std::vector<PmGroup> kGroups = {
    {"Alpha", {PmItem("One", "C:\\A\\ONE.EXE")}},
    {"Beta", {}},
};

// The server's log lines of that kind, once there are at least count of
// them (a posted terminate reaches it a little later), or after ten seconds.
size_t LinesOnceThere(const PmServer& server, const char* kind, size_t count)
{
    for (int i = 0; i < 200 && server.Log(kind).size() < count; ++i)
        Sleep(50);
    return server.Log(kind).size();
}

class DdeClient : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Open(m_door);
        ASSERT_TRUE(LogOpen(m_logPath.c_str()));
    }
    void TearDown() override
    {
        if (m_client)
            m_client->EndConversation();
        LogClose();
        m_client.reset();
    }
    // A conversation through door, with the bounds of m_bounds; the one
    // before it goes first.
    void Open(CDoor& door)
    {
        m_client.reset();
        m_client.reset(new CProgmanConversation(GetModuleHandleA(nullptr), door, m_bounds));
        ASSERT_TRUE(m_client->IsOpen());
    }
    CProgmanConversation& Client() { return *m_client; }
    std::vector<std::string> ClientLog() const { return ReadLogLines(m_logPath); }
    void ExpectNoConversation(const char* when)
    {
        const DdeClientModuleState& state = Client().State();
        EXPECT_FALSE(state.hwndServer) << when;
        EXPECT_FALSE(state.hwndInitAck) << when;
        EXPECT_FALSE(state.hReceivedData) << when;
        EXPECT_FALSE(state.fInitiating) << when;
    }

    CRealDoor m_door;
    CPreviewDoor m_previewDoor;
    CDdeBounds m_bounds;
    std::unique_ptr<CProgmanConversation> m_client;
    ScratchDir m_scratch{"ddec"};
    std::string m_logPath = m_scratch / "client.log";
};

// Nobody answers the first initiate: PROGMAN.EXE of the system directory is
// started once and the second initiate's answer becomes the server.
TEST_F(DdeClient, ProgramManagerNotRunningIsStartedOnce)
{
    PlantedProgman planted(kGroups);
    CString groups("poison");
    ASSERT_EQ(1, Client().RequestText(groups, nullptr));
    EXPECT_STREQ("Alpha\r\nBeta\r\n", groups);
    std::vector<std::string> log = planted.Log();
    EXPECT_EQ(1u, LinesStartingWith(log, "START").size());
    EXPECT_EQ(1u, LinesStartingWith(log, "INITIATE PROGMAN|PROGMAN").size());
    EXPECT_EQ(1u, LinesStartingWith(log, "REQUEST GROUPS").size());
    EXPECT_EQ(1u, LinesStartingWith(log, "EXECUTE [ExitProgman(1)]").size());
    ExpectNoConversation("after the request");
    char system[MAX_PATH];
    GetSystemDirectoryA(system, MAX_PATH);
    bool startedByPath = false;
    for (const std::string& line : ClientLog())
        startedByPath |= line.find(std::string("DDE started \"") + system + "\\PROGMAN.EXE\": pid ") != std::string::npos;
    EXPECT_TRUE(startedByPath) << "started by its full path in " << system;
}

// One started and never answering is started once, however often the
// client connects, and is ended with the client: nobody else would end it.
TEST_F(DdeClient, ProgramManagerThatNeverAnswersIsStartedOnlyOnce)
{
    PlantedProgman planted(kGroups, "deaf", false);
    DWORD start = GetTickCount();
    CString groups("poison");
    EXPECT_EQ(0, Client().RequestText(groups, nullptr));
    EXPECT_STREQ("", groups);
    EXPECT_EQ(0, Client().DeleteGroup("Alpha"));
    std::vector<std::string> log = planted.Log();
    EXPECT_EQ(1u, LinesStartingWith(log, "START").size());
    EXPECT_EQ(2u, LinesStartingWith(log, "INITIATE from").size()) << "the second connect did not start another";
    EXPECT_TRUE(LinesStartingWith(log, "REQUEST").empty());
    ExpectNoConversation("after the failed connect");
    std::vector<DWORD> pids = StartedPids(log);
    ASSERT_EQ(1u, pids.size());
    EXPECT_TRUE(ProcessRunning(pids[0])) << "still running before the client ends";

    m_client.reset();
    EXPECT_FALSE(ProcessRunning(pids[0])) << "ended with the client";
    EXPECT_LT(GetTickCount() - start, 30000u) << "a hang guard";
    bool logged = false;
    for (const std::string& line : ClientLog())
        logged |= line.find("started by this run, never answered: ") != std::string::npos;
    EXPECT_TRUE(logged);
}

// One that answered is the user's Program Manager now: it is left running.
TEST_F(DdeClient, StartedProgramManagerThatAnsweredIsLeftRunning)
{
    PlantedProgman planted(kGroups, "normal", false);
    CString groups;
    ASSERT_EQ(1, Client().RequestText(groups, nullptr));
    std::vector<DWORD> pids = StartedPids(planted.Log());
    ASSERT_EQ(1u, pids.size());
    m_client.reset();
    EXPECT_TRUE(ProcessRunning(pids[0]));
}

// A window that answers an initiate after the broadcast has moved on is not
// taken for the server: it is told the conversation will not take place.
TEST_F(DdeClient, LateAnswerToAnInitiateIsDeclined)
{
    Client().SetReplyTimeout(500);
    SlowWindows late(1, 1500, true);
    ATOM progman = GlobalAddAtomA("PROGMAN");
    EXPECT_FALSE(Client().Initiate(progman, progman));
    GlobalDeleteAtom(progman);
    // The late answer arrives while this thread takes messages.
    for (DWORD start = GetTickCount(); late.Terminates() == 0 && GetTickCount() - start < 10000;) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&msg);
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    }
    EXPECT_EQ(1, late.Terminates());
    ExpectNoConversation("after the late answer");
    bool declined = false;
    for (const std::string& line : ClientLog())
        declined |= line.find("DDE declined a late answer to an initiate from ") != std::string::npos;
    EXPECT_TRUE(declined);
}

// A server that ends each conversation with a terminate after ExitProgman:
// that terminate is answered, and never taken as the end of the next
// conversation's wait.
TEST_F(DdeClient, TerminateFromAnEndedConversationDoesNotEndTheNext)
{
    PmServer server(kGroups, "terminate");
    for (int i = 0; i < 3; ++i) {
        CString groups("poison");
        EXPECT_EQ(1, Client().RequestText(groups, nullptr)) << "request " << i;
        EXPECT_STREQ("Alpha\r\nBeta\r\n", groups) << "request " << i;
    }
    // The last terminate may still be on its way; the two before it were
    // posted, and answered, before the next conversation's reply.
    EXPECT_GE(server.Log("TERMINATE to").size(), 2u);
    EXPECT_GE(server.Log("TERMINATE from").size(), 2u) << "the client answers each";
}

// Names are inserted unquoted; one with a character of the command structure,
// or one whose command would not fit 256 bytes, is never sent.
TEST_F(DdeClient, RefusedNamesSendNothing)
{
    PmServer server(kGroups);
    const std::string longest(240, 'g');
    const std::string tooLong(241, 'g');
    const char* refused[] = {"A[B", "A]B", "A(B", "A)B", "A,B", "A\"B", tooLong.c_str()};
    for (const char* name : refused) {
        EXPECT_FALSE(Client().CreateGroup(name)) << "row " << name;
        EXPECT_EQ(0, Client().DeleteGroup(name)) << "row " << name;
        EXPECT_EQ(0, Client().DeleteItem(name)) << "row " << name;
    }
    EXPECT_TRUE(server.Log("INITIATE").empty()) << "no conversation was opened";
    EXPECT_TRUE(server.Log("EXECUTE").empty());

    ASSERT_EQ(server.Window(), Client().CreateGroup("Lumivell Deluxe"));
    EXPECT_EQ(0, Client().DeleteItem(std::string(242, 'i').c_str()));
    EXPECT_EQ(0, Client().DeleteItem(std::string(241, 'i').c_str())) << "sent, and refused by the server";
    Client().EndConversation();
    EXPECT_EQ(0, Client().DeleteGroup(longest.c_str())) << "sent, and refused: there is no such group";
    EXPECT_EQ(kDdeRefused, Client().LastOutcome());
    EXPECT_FALSE(Client().FellShort()) << "a refusal is an answer";
    std::vector<std::string> executes = server.Log("EXECUTE");
    ASSERT_EQ(5u, executes.size());
    EXPECT_EQ(0u, executes[0].find("EXECUTE [CreateGroup(Lumivell Deluxe)] from "));
    EXPECT_EQ(0u, executes[1].find("EXECUTE [DeleteItem(" + std::string(241, 'i') + ")] from "));
    EXPECT_EQ(0u, executes[3].find("EXECUTE [DeleteGroup(" + longest + ")] from "));
}

TEST_F(DdeClient, DeleteItemWithoutConversationSendsNothing)
{
    PmServer server(kGroups);
    EXPECT_EQ(0, Client().DeleteItem("One"));
    EXPECT_TRUE(server.Log("INITIATE").empty());
    EXPECT_TRUE(server.Log("EXECUTE").empty());
}

// Every conversation ends with ExitProgman and a clean state; the next one
// initiates afresh. A refused request still ends its conversation.
TEST_F(DdeClient, StateIsResetAfterEachConversation)
{
    PmServer server(kGroups);
    CString text("poison");
    ASSERT_EQ(1, Client().RequestText(text, "Alpha"));
    EXPECT_EQ(0, text.Find("\"Alpha\","));
    EXPECT_NE(-1, text.Find("\"One\",\"C:\\A\\ONE.EXE\""));
    ExpectNoConversation("after ProgmanRequest");
    EXPECT_EQ(0, Client().RequestText(text, "Missing"));
    EXPECT_STREQ("", text);
    ExpectNoConversation("after a refused request");
    EXPECT_EQ(1, Client().DeleteGroup("Beta"));
    ExpectNoConversation("after ProgmanDeleteGroup");
    ASSERT_TRUE(Client().CreateGroup("Alpha"));
    EXPECT_EQ(server.Window(), Client().State().hwndServer);
    Client().EndConversation();
    ExpectNoConversation("after ProgmanEndConversation");
    EXPECT_EQ(4u, server.Log("INITIATE PROGMAN").size());
    EXPECT_EQ(4u, server.Log("EXECUTE [ExitProgman(1)]").size());
    EXPECT_FALSE(FindPmGroup(server.State(), "Beta"));
}

// An answer that comes after its request's wait ended is dropped, even when
// the same item is asked for again: the contents it carries are those of
// before, and the fresh answer behind it is the one taken.
TEST_F(DdeClient, LateAnswerIsDroppedWhenTheSameItemIsAskedAgain)
{
    Client().SetReplyTimeout(1000);
    PmServer server({{"Alpha", {PmItem("Old", "C:\\A\\OLD.EXE")}}}, "late-reply");
    CString text("poison");
    EXPECT_EQ(0, Client().RequestText(text, "Alpha"));
    EXPECT_EQ(kDdeUnanswered, Client().LastOutcome());
    WritePmState(server.StatePath(), {{"Alpha", {PmItem("New", "C:\\A\\NEW.EXE")}}});
    ASSERT_EQ(1, Client().RequestText(text, "Alpha"));
    ASSERT_EQ(1u, server.Log("LATE data").size()) << "the fixture posts the late answer first";
    EXPECT_NE(-1, text.Find("\"New\",")) << (LPCSTR)text;
    EXPECT_EQ(-1, text.Find("\"Old\",")) << (LPCSTR)text;
    bool logged = false;
    for (const std::string& line : ClientLog())
        logged |= line.find("DDE dropped a late reply for Alpha from ") != std::string::npos;
    EXPECT_TRUE(logged);
}

TEST_F(DdeClient, RejectedRequestYieldsNothing)
{
    PmServer server(kGroups, "reject");
    CString text("poison");
    EXPECT_EQ(0, Client().RequestText(text, nullptr));
    EXPECT_STREQ("", text);
    EXPECT_EQ(1u, server.Log("REQUEST GROUPS").size());
    EXPECT_EQ(1u, server.Log("EXECUTE [ExitProgman(1)]").size());
    ExpectNoConversation("after the rejected request");
}

// A server that takes the commands and never answers: every wait is
// bounded; a request it leaves unanswered while its window still takes
// messages may only be slow, but the execute it leaves unanswered ends the
// step at once: nothing more is sent.
TEST_F(DdeClient, NeverReplyingServerEndsTheStepAtItsFirstUnansweredExecute)
{
    Client().SetReplyTimeout(500);
    PmServer server(kGroups, "silent");
    CString text("poison");
    EXPECT_EQ(0, Client().RequestText(text, nullptr));
    EXPECT_EQ(kDdeUnanswered, Client().LastOutcome());
    EXPECT_TRUE(Client().Stopped()) << "its ExitProgman went unanswered";
    EXPECT_EQ(0, Client().DeleteGroup("Alpha"));
    EXPECT_EQ(kDdeNotSent, Client().LastOutcome());
    EXPECT_EQ(0, Client().DeleteItem("One"));
    EXPECT_TRUE(Client().FellShort());
    ExpectNoConversation("after the unanswered commands");
    EXPECT_EQ(1u, server.Log("INITIATE").size()) << "no conversation after the unanswered execute";
    EXPECT_EQ(1u, server.Log("REQUEST GROUPS").size());
    EXPECT_EQ(std::vector<std::string>(1, "EXECUTE [ExitProgman(1)]"), [&] {
        std::vector<std::string> executes;
        for (const std::string& line : server.Log("EXECUTE"))
            executes.push_back(line.substr(0, line.find(" from ")));
        return executes;
    }());
}

// The step's bound counts from the last answer: a server that answers every
// exchange is never cut off, however long the step takes in all.
TEST_F(DdeClient, StepBoundCountsFromTheLastAnswer)
{
    m_bounds.stepBound = 2000;
    Open(m_door);
    PmServer server(kGroups, "normal", "--delay 100");
    // Fifteen requests and their ExitProgman take about 3 s.
    for (int i = 0; i < 15; ++i) {
        SCOPED_TRACE(i);
        CString text("poison");
        EXPECT_EQ(1, Client().RequestText(text, nullptr));
        EXPECT_STREQ("Alpha\r\nBeta\r\n", text);
    }
    EXPECT_FALSE(Client().FellShort());
    EXPECT_FALSE(Client().Stopped());
    EXPECT_EQ(15u, server.Log("EXECUTE [ExitProgman(1)]").size());
}

// Without an answer the step's bound ends every wait; then nothing is sent.
TEST_F(DdeClient, StepBoundEndsTheStep)
{
    m_bounds.stepBound = 1000;
    Open(m_door);
    PmServer server(kGroups, "silent");
    CString text("poison");
    EXPECT_EQ(0, Client().RequestText(text, nullptr)) << "waited no longer than the step";
    EXPECT_EQ(0, Client().RequestText(text, "Alpha"));
    EXPECT_EQ(kDdeNotSent, Client().LastOutcome());
    EXPECT_TRUE(Client().FellShort());
    EXPECT_EQ(1u, server.Log("INITIATE").size());
    EXPECT_EQ(1u, server.Log("REQUEST").size());
    EXPECT_TRUE(server.Log("EXECUTE").empty()) << "not even ExitProgman";
}

// Each window gets at most its share of the initiate's budget. When the
// budget is spent before every window was asked and none answered, no
// Program Manager is started (one may run among those not asked) and the
// step falls short.
TEST_F(DdeClient, WindowsLeftUnaskedAreNotTakenForNoProgramManager)
{
    PlantedProgman planted(kGroups);
    Client().SetReplyTimeout(1000);
    SlowWindows slow(4, 1500);
    CString text("poison");
    EXPECT_EQ(0, Client().RequestText(text, nullptr));
    EXPECT_EQ(kDdeNoServer, Client().LastOutcome());
    EXPECT_TRUE(Client().FellShort());
    EXPECT_LE(slow.Initiates(), 2) << "the first two windows took the whole budget";
    EXPECT_TRUE(LinesStartingWith(planted.Log(), "START").empty()) << "none started";
    bool logged = false;
    for (const std::string& line : ClientLog())
        logged |= line.find("DDE no Program Manager answered, but ") != std::string::npos;
    EXPECT_TRUE(logged);
}

// Through a preview door: requests only; nothing started, disabled or told
// to exit; conversations end with a terminate.
TEST_F(DdeClient, ReadOnlySendsNothingThatChanges)
{
    {
        PlantedProgman planted(kGroups);
        Open(m_previewDoor);
        CString text("poison");
        EXPECT_EQ(0, Client().RequestText(text, nullptr));
        EXPECT_EQ(kDdeNoServer, Client().LastOutcome());
        EXPECT_FALSE(Client().FellShort());
        EXPECT_TRUE(planted.Log().empty()) << "none started";
    }
    PmServer server(kGroups);
    Open(m_previewDoor);
    CString text("poison");
    EXPECT_EQ(1, Client().RequestText(text, nullptr));
    EXPECT_EQ(0, Client().DeleteGroup("Alpha"));
    ASSERT_TRUE(Client().CreateGroup("Alpha"));
    EXPECT_EQ(0, Client().DeleteItem("One"));
    Client().EndConversation();
    EXPECT_TRUE(server.Log("EXECUTE").empty());
    EXPECT_TRUE(server.Log("ENABLE").empty()) << "its window was never disabled";
    EXPECT_EQ(1u, server.Log("REQUEST GROUPS").size());
    EXPECT_EQ(3u, LinesOnceThere(server, "TERMINATE from", 3));
    EXPECT_TRUE(FindPmGroup(server.State(), "Alpha"));
}

} // namespace
