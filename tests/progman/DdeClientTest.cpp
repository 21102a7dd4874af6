#include <gtest/gtest.h>

#include "ProgmanSupport.h"
#include "progman/DdeClient.h"
#include "util/Log.h"

#include <dde.h>

using namespace lvtest;

namespace {

const std::vector<PmGroup> kGroups = {
    {"Alpha", {PmItem("One", "C:\\A\\ONE.EXE")}},
    {"Beta", {}},
};

class DdeClient : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(DdeClientCreate(GetModuleHandleA(nullptr)));
        ASSERT_TRUE(LogOpen(m_logPath.c_str()));
    }
    void TearDown() override
    {
        ProgmanEndConversation();
        LogClose();
        DdeClientDestroy();
        DdeClientSetReplyTimeout(5000);
    }
    std::vector<std::string> ClientLog() const { return ReadLogLines(m_logPath); }
    static void ExpectNoConversation(const char* when)
    {
        const DdeClientModuleState& state = DdeClientGetState();
        EXPECT_FALSE(state.hwndServer) << when;
        EXPECT_FALSE(state.hwndInitAck) << when;
        EXPECT_FALSE(state.hReceivedData) << when;
        EXPECT_FALSE(state.fInitiating) << when;
    }

    ScratchDir m_scratch{"ddec"};
    std::string m_logPath = m_scratch / "client.log";
};

// Nobody answers the first initiate: PROGMAN.EXE of the system directory is
// started once and the second initiate's answer becomes the server.
TEST_F(DdeClient, ProgramManagerNotRunningIsStartedOnce)
{
    PlantedProgman planted(kGroups);
    CString groups("poison");
    ASSERT_EQ(1, ProgmanRequest(groups, nullptr));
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

TEST_F(DdeClient, ProgramManagerThatNeverAnswersIsStartedOnlyOnce)
{
    PlantedProgman planted(kGroups, "deaf");
    CString groups("poison");
    EXPECT_EQ(0, ProgmanRequest(groups, nullptr));
    EXPECT_STREQ("", groups);
    std::vector<std::string> log = planted.Log();
    EXPECT_EQ(1u, LinesStartingWith(log, "START").size());
    EXPECT_EQ(1u, LinesStartingWith(log, "INITIATE from").size()) << "the second initiate reached it";
    EXPECT_TRUE(LinesStartingWith(log, "REQUEST").empty());
    ExpectNoConversation("after the failed connect");
}

// Both answer one initiate; the one that answered last is the server, and
// only it hears the commands.
TEST_F(DdeClient, TwoServersAnswerTheLastWins)
{
    PmServer first(kGroups);
    PmServer second(kGroups, "normal", "--bottom");
    HWND server = DdeClientConnect("PROGMAN", "PROGMAN");
    ASSERT_TRUE(server);
    EXPECT_EQ(1u, first.Log("INITIATE PROGMAN").size());
    EXPECT_EQ(1u, second.Log("INITIATE PROGMAN").size());
    // The broadcast reaches the top-level windows in z-order.
    HWND last = nullptr;
    for (HWND w = GetTopWindow(nullptr); w; w = GetWindow(w, GW_HWNDNEXT))
        if (w == first.Window() || w == second.Window())
            last = w;
    EXPECT_EQ(last, server);
    EXPECT_EQ(1, DdeClientExecute(server, "[CreateGroup(Gamma)]"));
    PmServer& winner = server == first.Window() ? first : second;
    PmServer& loser = server == first.Window() ? second : first;
    EXPECT_EQ(1u, winner.Log("EXECUTE [CreateGroup(Gamma)]").size());
    EXPECT_TRUE(loser.Log("EXECUTE").empty());
}

TEST_F(DdeClient, ExecuteAnsweredWithDataSucceeds)
{
    PmServer server(kGroups, "data-for-execute");
    HWND window = DdeClientConnect("PROGMAN", "PROGMAN");
    ASSERT_EQ(server.Window(), window);
    EXPECT_EQ(1, DdeClientExecute(window, "[CreateGroup(Gamma)]"));
    EXPECT_FALSE(DdeClientGetState().hReceivedData) << "the data block is freed";
}

// The status word's bit 15 decides, and each answer is logged by the client.
TEST_F(DdeClient, AcknowledgementStatusDecides)
{
    PmServer server(kGroups);
    HWND window = DdeClientConnect("PROGMAN", "PROGMAN");
    ASSERT_EQ(server.Window(), window);
    const struct
    {
        const char* command;
        int result;
        const char* serverSays;
        const char* clientLogs;
    } cases[] = {
        {"[CreateGroup(Alpha)]", 1, ": ack 8000", "acknowledgement 8000"},
        {"[DeleteItem(Missing)]", 0, ": ack 0000", "acknowledgement 0000"},
        {"[DeleteItem(One)]", 1, ": ack 8000", "acknowledgement 8000"},
        {"[DeleteItem(One)]", 0, ": ack 0000", "acknowledgement 0000"},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        EXPECT_EQ(cases[i].result, DdeClientExecute(window, cases[i].command)) << "row " << i;
        std::vector<std::string> executes = server.Log("EXECUTE");
        ASSERT_EQ(i + 1, executes.size()) << "row " << i;
        EXPECT_NE(std::string::npos, executes[i].find(cases[i].serverSays)) << "row " << i << ": " << executes[i];
        std::vector<std::string> logged = ClientLog();
        ASSERT_FALSE(logged.empty());
        EXPECT_NE(std::string::npos,
                  logged.back().find(std::string("DDE execute ") + cases[i].command + ": " + cases[i].clientLogs))
            << "row " << i << ": " << logged.back();
    }
    EXPECT_TRUE(FindPmGroup(server.State(), "Alpha")->items.empty()) << "the item was deleted";
}

// A positive acknowledgement from another window is dispatched and dropped:
// the server's own refusal decides, and a silent server's wait still ends.
TEST_F(DdeClient, ReplyFromAnotherWindowDoesNotEndTheWait)
{
    HWND stranger = CreateWindowExA(0, "STATIC", "stranger", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(stranger);
    auto postStrangerAck = [&] {
        PostMessageA(DdeClientGetState().hwndClient, WM_DDE_ACK, reinterpret_cast<WPARAM>(stranger),
                     PackDDElParam(WM_DDE_ACK, 0x8000, 0));
    };
    {
        PmServer server(kGroups);
        HWND window = DdeClientConnect("PROGMAN", "PROGMAN");
        ASSERT_EQ(server.Window(), window);
        postStrangerAck();
        EXPECT_EQ(0, DdeClientExecute(window, "[DeleteGroup(Missing)]"));
        EXPECT_EQ(1u, server.Log("EXECUTE [DeleteGroup(Missing)]").size());
    }
    {
        DdeClientSetReplyTimeout(500);
        PmServer silent(kGroups, "silent");
        HWND window = DdeClientConnect("PROGMAN", "PROGMAN");
        ASSERT_EQ(silent.Window(), window);
        postStrangerAck();
        EXPECT_EQ(0, DdeClientExecute(window, "[DeleteGroup(Alpha)]"));
    }
    DestroyWindow(stranger);
}

// Wine's desktop posts a positive acknowledgement after a request's data;
// taken as the answer to the next execute it would turn a refusal into success.
TEST_F(DdeClient, StaleAcknowledgementAfterDataIsDropped)
{
    PmServer server(kGroups, "extra-ack");
    HWND window = DdeClientConnect("PROGMAN", "PROGMAN");
    ASSERT_EQ(server.Window(), window);
    ASSERT_EQ(1, DdeClientRequest(window, "GROUPS"));
    GlobalFree(DdeClientGetState().hReceivedData);
    EXPECT_EQ(0, DdeClientExecute(window, "[DeleteItem(Missing)]"));
    bool dropped = false;
    for (const std::string& line : ClientLog())
        dropped |= line.find("DDE dropped a stale acknowledgement 8000") != std::string::npos;
    EXPECT_TRUE(dropped);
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
        EXPECT_FALSE(ProgmanCreateGroup(name)) << "row " << name;
        EXPECT_EQ(0, ProgmanDeleteGroup(name)) << "row " << name;
        EXPECT_EQ(0, ProgmanDeleteItem(name)) << "row " << name;
    }
    EXPECT_TRUE(server.Log("INITIATE").empty()) << "no conversation was opened";
    EXPECT_TRUE(server.Log("EXECUTE").empty());

    ASSERT_EQ(server.Window(), ProgmanCreateGroup("Lumivell Deluxe"));
    EXPECT_EQ(0, ProgmanDeleteItem(std::string(242, 'i').c_str()));
    EXPECT_EQ(0, ProgmanDeleteItem(std::string(241, 'i').c_str())) << "sent, and refused by the server";
    ProgmanEndConversation();
    EXPECT_EQ(1, ProgmanDeleteGroup(longest.c_str()));
    std::vector<std::string> executes = server.Log("EXECUTE");
    ASSERT_EQ(5u, executes.size());
    EXPECT_EQ(0u, executes[0].find("EXECUTE [CreateGroup(Lumivell Deluxe)] from "));
    EXPECT_EQ(0u, executes[1].find("EXECUTE [DeleteItem(" + std::string(241, 'i') + ")] from "));
    EXPECT_EQ(0u, executes[3].find("EXECUTE [DeleteGroup(" + longest + ")] from "));
}

TEST_F(DdeClient, DeleteItemWithoutConversationSendsNothing)
{
    PmServer server(kGroups);
    EXPECT_EQ(0, ProgmanDeleteItem("One"));
    EXPECT_TRUE(server.Log("INITIATE").empty());
    EXPECT_TRUE(server.Log("EXECUTE").empty());
}

// Every conversation ends with ExitProgman and a clean state; the next one
// initiates afresh. A refused request still ends its conversation.
TEST_F(DdeClient, StateIsResetAfterEachConversation)
{
    PmServer server(kGroups);
    CString text("poison");
    ASSERT_EQ(1, ProgmanRequest(text, "Alpha"));
    EXPECT_EQ(0, text.Find("\"Alpha\","));
    EXPECT_NE(-1, text.Find("\"One\",\"C:\\A\\ONE.EXE\""));
    ExpectNoConversation("after ProgmanRequest");
    EXPECT_EQ(0, ProgmanRequest(text, "Missing"));
    EXPECT_STREQ("", text);
    ExpectNoConversation("after a refused request");
    EXPECT_EQ(1, ProgmanDeleteGroup("Beta"));
    ExpectNoConversation("after ProgmanDeleteGroup");
    ASSERT_TRUE(ProgmanCreateGroup("Alpha"));
    EXPECT_EQ(server.Window(), DdeClientGetState().hwndServer);
    ProgmanEndConversation();
    ExpectNoConversation("after ProgmanEndConversation");
    EXPECT_EQ(4u, server.Log("INITIATE PROGMAN").size());
    EXPECT_EQ(4u, server.Log("EXECUTE [ExitProgman(1)]").size());
    EXPECT_FALSE(FindPmGroup(server.State(), "Beta"));
}

TEST_F(DdeClient, RejectedRequestYieldsNothing)
{
    PmServer server(kGroups, "reject");
    CString text("poison");
    EXPECT_EQ(0, ProgmanRequest(text, nullptr));
    EXPECT_STREQ("", text);
    EXPECT_EQ(1u, server.Log("REQUEST GROUPS").size());
    EXPECT_EQ(1u, server.Log("EXECUTE [ExitProgman(1)]").size());
    ExpectNoConversation("after the rejected request");
}

// A server that takes the commands and never answers: every wait is bounded,
// the commands fail, and the conversation still ends.
TEST_F(DdeClient, NeverReplyingServerIsBounded)
{
    DdeClientSetReplyTimeout(500);
    PmServer server(kGroups, "silent");
    CString text("poison");
    EXPECT_EQ(0, ProgmanRequest(text, nullptr));
    EXPECT_EQ(1, ProgmanDeleteGroup("Alpha")) << "a conversation was open";
    EXPECT_EQ(0, ProgmanDeleteItem("One"));
    ExpectNoConversation("after the unanswered commands");
    EXPECT_EQ(1u, server.Log("REQUEST GROUPS").size());
    EXPECT_EQ(1u, server.Log("EXECUTE [DeleteGroup(Alpha)]").size());
    EXPECT_EQ(2u, server.Log("EXECUTE [ExitProgman(1)]").size());
}

} // namespace
