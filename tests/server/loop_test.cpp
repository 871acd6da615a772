// The loop's ticks: each advances the game by one tick's time, sends what
// it and the messages before it queued together at its end, and tells what
// it did.

#include "server_fixture.h"

#include <chrono>
#include <thread>

using namespace test_support;

namespace {

void send_chat(TestClient& client, const std::string& text) {
    ClientChatPacket packet;
    packet.chat_type = CHAT_ALL;
    packet.text = text;
    client.send(packet);
}

} // namespace

TEST_F(ServerTest, EachTickIsOneStepAndReportsItsWork) {
    start();
    TestClient& talker = join("talker");
    spawn(talker, 1);
    // The loop runs here: the client must not pump the server from inside.
    talker.pump = nullptr;
    std::vector<float> steps;
    std::vector<TickReport> reports;
    int ticks = 0;
    script->on_update = [&](float dt) {
        steps.push_back(dt);
        if (ticks > 0)
            reports.push_back(host->last_tick);
        ticks++;
        if (ticks == 10) {
            // A tick far over its time: the next ones catch up one step
            // each instead of one tick taking several.
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
        if (ticks == 20) {
            send_chat(talker, "one");
            send_chat(talker, "two");
        }
        talker.service();
        bool heard = script->saw("on_chat talker two|");
        if ((ticks > 60 && heard) || ticks > 1200)
            host->close();
    };
    host->run();
    ASSERT_TRUE(script->saw("on_chat talker two|"));
    int snapshots = 0, messages = 0;
    for (float dt : steps)
        EXPECT_EQ(dt, TICK_TIME);
    for (const TickReport& report : reports) {
        EXPECT_EQ(report.substeps, 1);
        EXPECT_LE(report.snapshots, 1);
        EXPECT_GT(report.cpu_seconds, 0.0);
        snapshots += report.snapshots;
        messages += report.messages;
    }
    // Every second tick, give or take the first.
    EXPECT_NEAR(snapshots, int(reports.size()) / 2, 1);
    EXPECT_GE(messages, 2);
}

TEST_F(ServerTest, WhatATickSendsLeavesAtItsEnd) {
    start();
    TestClient& a = join("a");
    a.pump = nullptr;
    ServerPeer* to_a = peer(a);
    size_t mark = a.mark();
    int ticks = 0;
    bool queued_early = false;
    script->on_update = [&](float) {
        ticks++;
        if (ticks == 5) {
            for (int i = 0; i < 3; i++)
                host->send_chat("line " + std::to_string(i));
            // Held until the tick is over, not left to whatever ENet sends
            // in the meantime.
            queued_early = !enet_list_empty(&to_a->peer->outgoingCommands);
        }
        a.service();
        if (a.count<ServerChatPacket>(mark) == 3 || ticks > 1200)
            host->close();
    };
    host->run();
    EXPECT_FALSE(queued_early);
    std::vector<ServerChatPacket*> lines = a.all<ServerChatPacket>(mark);
    ASSERT_EQ(lines.size(), 3u);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(lines[size_t(i)]->text, "line " + std::to_string(i));
}

TEST_F(ServerTest, AnEmptyServerKeepsTickingAndTakesANewcomer) {
    start();
    TestClient newcomer;
    std::vector<float> steps;
    std::vector<TickReport> reports;
    bool asked = false;
    script->on_update = [&](float dt) {
        steps.push_back(dt);
        if (steps.size() > 1)
            reports.push_back(host->last_tick);
        if (steps.size() == 20) {
            // Knocks while the loop sleeps through its idle ticks.
            ENetAddress address;
            enet_address_set_host(&address, "127.0.0.1");
            address.port = port();
            newcomer.peer =
                enet_host_connect(newcomer.host, &address, NETWORK_CHANNELS, PROTOCOL_VERSION);
        }
        newcomer.service();
        if (newcomer.connected && !asked) {
            ConnectionInfo info;
            info.name = "late";
            newcomer.send(info);
            asked = true;
        }
        if (newcomer.find<TimerPacket>() != nullptr || steps.size() > 1200)
            host->close();
    };
    host->run();
    EXPECT_NE(newcomer.find<TimerPacket>(), nullptr);
    for (float dt : steps)
        EXPECT_EQ(dt, TICK_TIME);
    for (const TickReport& report : reports)
        EXPECT_EQ(report.substeps, 1);
}
