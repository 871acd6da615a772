// A server under floods and abuse: the loop keeps serving the network when
// its ticks run late, one client cannot make the server relay without end,
// a client that keeps sending refused messages is disconnected, and the
// console is told of refusals without being flooded itself.

#include "server_fixture.h"

#include <algorithm>
#include <chrono>
#include <thread>

using namespace test_support;

namespace {

int count_lines(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        n++;
    return n;
}

bool has_event(StubScript* script, const std::string& event) {
    return std::find(script->events.begin(), script->events.end(), event) != script->events.end();
}

void send_chat(TestClient& client, const std::string& text) {
    ClientChatPacket packet;
    packet.chat_type = CHAT_ALL;
    packet.text = text;
    client.send(packet);
}

void send_tool(TestClient& client, int tool) {
    ClientSetTool packet;
    packet.tool = uint8_t(tool);
    client.send(packet);
}

} // namespace

// Every tick takes twice its budget, so the loop is far behind its schedule
// after a few. Messages must still be handled and a silent client still
// timed out.
TEST_F(ServerTest, StalledTicksStillServeTheNetwork) {
    start();
    TestClient& talker = join("talker");
    TestClient& silent = join("silent");
    uint8_t silent_id = silent.id;
    // The loop runs here: the client must not pump the server from inside.
    talker.pump = nullptr;
    size_t mark = 0;
    int ticks = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    script->on_update = [&](float) {
        std::this_thread::sleep_for(std::chrono::milliseconds(35));
        talker.service();
        if (++ticks == 10) {
            // Well behind now. `silent` is never serviced again; ENet's
            // timeout is shortened to see it end soon.
            ENetPeer* gone = host->get_peer(silent_id)->peer;
            enet_peer_ping_interval(gone, 50);
            enet_peer_timeout(gone, 4, 300, 1000);
            mark = talker.mark();
            send_chat(talker, "still here");
        }
        bool heard = has_event(script, "on_chat talker still here|");
        bool timed_out = host->get_peer(silent_id) == nullptr;
        if ((heard && timed_out) || std::chrono::steady_clock::now() > deadline)
            host->close();
    };
    host->run();
    EXPECT_TRUE(has_event(script, "on_chat talker still here|"));
    EXPECT_EQ(host->get_peer(silent_id), nullptr);
    EXPECT_GT(talker.count<WorldPacket>(mark), 0u);
}

TEST_F(ServerTest, ChatLinesBeyondTheLimitAreNotRelayed) {
    start();
    TestClient& flooder = join("flooder");
    TestClient& other = join("other");
    size_t mark = other.mark();
    testing::internal::CaptureStdout();
    for (int i = 0; i < 8; i++)
        send_chat(flooder, "line " + std::to_string(i));
    ASSERT_TRUE(other.wait([&] { return other.count<ServerChatPacket>(mark) == 5; }));
    other.settle();
    EXPECT_EQ(other.count<ServerChatPacket>(mark), 5u);
    // A little over a second later there is room for one more.
    tick_seconds(1.2f);
    send_chat(flooder, "later");
    EXPECT_NE(other.wait_for<ServerChatPacket>(
                  [](const ServerChatPacket& line) { return line.text == "later"; }, mark),
              nullptr);
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(count_lines(printed, ": chat flood"), 1) << printed;
    EXPECT_NE(peer(flooder), nullptr);
}

TEST_F(ServerTest, ToolChangesReachOthersOnlyWhenTheyChangeSomething) {
    start();
    TestClient& changer = join("changer");
    TestClient& other = join("other");
    spawn(changer, 1);
    int current = character(changer)->tool->type;
    size_t mark = other.mark();
    // The same tool again: nothing to tell.
    send_tool(changer, current);
    send_tool(changer, current);
    other.settle();
    tick(2);
    EXPECT_EQ(other.count<ServerSetTool>(mark), 0u);

    // Alternating tools: a burst goes through, the rest is refused.
    testing::internal::CaptureStdout();
    int next = current;
    for (int i = 0; i < 30; i++) {
        next = next == World::TOOL_HANDGUN ? World::TOOL_PICKAXE : World::TOOL_HANDGUN;
        send_tool(changer, next);
    }
    ASSERT_TRUE(other.wait([&] { return other.count<ServerSetTool>(mark) >= 10; }));
    other.settle();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(other.count<ServerSetTool>(mark), 10u);
}

TEST_F(ServerTest, AClientThatKeepsFloodingIsDisconnected) {
    start();
    TestClient& flooder = join("flooder");
    TestClient& honest = join("honest");
    uint8_t flooder_id = flooder.id;
    testing::internal::CaptureStdout();
    // Far more chat than anyone types, a little at a time, as a flood comes.
    for (int round = 0; round < 100 && host->get_peer(flooder_id) != nullptr; round++) {
        for (int i = 0; i < 10; i++)
            send_chat(flooder, "spam");
        tick();
    }
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(host->get_peer(flooder_id), nullptr) << printed;
    EXPECT_EQ(count_lines(printed, "sends far more than any honest client: disconnected"), 1)
        << printed;
    // One line when the refusals began, one summary at the end.
    EXPECT_EQ(count_lines(printed, ": chat flood"), 1) << printed;
    EXPECT_EQ(count_lines(printed, "more messages refused"), 1) << printed;
    EXPECT_NE(peer(honest), nullptr);
    EXPECT_TRUE(flooder.wait([&] { return flooder.disconnected; }));
}

// Malformed messages from one client give one line at once, then one
// summary per interval however many follow.
TEST_F(ServerTest, RefusedMessagesAreSummarisedPerClient) {
    start();
    TestClient& sender = join("sender");
    testing::internal::CaptureStdout();
    auto send_bad = [&](int n) {
        for (int i = 0; i < n; i++)
            sender.send_bytes(std::string(1, char(40 + i % 100)), ENET_PACKET_FLAG_RELIABLE);
        sender.settle();
    };
    send_bad(50);
    tick_seconds(REPEAT_REPORT_TIME + 0.5f);
    send_bad(30);
    tick_seconds(REPEAT_REPORT_TIME + 0.5f);
    // Quiet for a whole interval: the next refusal is printed at once.
    tick_seconds(REPEAT_REPORT_TIME + 0.5f);
    send_bad(1);
    std::string printed = testing::internal::GetCapturedStdout();
    std::string who = "Client " + std::to_string(int(sender.id)) + ": ";
    EXPECT_EQ(count_lines(printed, who + "Packet: Invalid packet type: 40\n"), 2) << printed;
    EXPECT_EQ(count_lines(printed, who + "49 more messages refused\n"), 1) << printed;
    EXPECT_EQ(count_lines(printed, who + "30 more messages refused\n"), 1) << printed;
    EXPECT_EQ(count_lines(printed, "\n"), 4) << printed;
    EXPECT_NE(peer(sender), nullptr);
}

TEST_F(ServerTest, MapObjectsOutOfBoundsAreSkipped) {
    std::vector<TestObject> objects = default_objects();
    TestObject far = objects[2];
    far.id = "far";
    far.position = glm::vec3(0.0f, 3e38f, 0.0f);
    objects.push_back(far);
    TestObject huge;
    huge.type = "model";
    huge.model = "train";
    huge.scale = 3e38f;
    huge.id = "huge";
    objects.push_back(huge);
    write_test_map(dir, "absurd", objects);
    start();
    testing::internal::CaptureStdout();
    ASSERT_TRUE(host->set_map("absurd"));
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(host->get_named_object("far"), nullptr);
    EXPECT_EQ(host->get_named_object("huge"), nullptr);
    EXPECT_NE(host->get_named_object("intel1"), nullptr);
    EXPECT_EQ(count_lines(printed, "Skipping map object"), 2) << printed;
}
