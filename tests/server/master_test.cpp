// The link to the master server, against a fake master on loopback: what
// the server announces, when it reports its players, and how it comes back
// after the master goes away.

#include "server/master.h"
#include "server_fixture.h"

#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>

using namespace test_support;

namespace {

// A message as it came, bytes and all.
struct RawMessage : Packet {
    RawMessage(const char* data, unsigned len) : Packet(uint8_t(data[0]), 0, 0), bytes(data, len) {}
    void read(DataStream&) override {}
    void write(DataStream&) override {}
    size_t payload_size() override { return 0; }
    bool is_finite() override { return true; }

    std::string bytes;
};

Packet* read_raw(char* data, unsigned len, PacketError*) {
    return len == 0 ? nullptr : new RawMessage(data, len);
}

class FakeMaster;

class ListedServer : public NetworkPeer {
public:
    ListedServer(FakeMaster* master, ENetPeer* peer);
    bool on_connect() override;
    void on_packet(Packet& packet) override;

    FakeMaster* master;
};

// The master's end: accepts servers and keeps what they send.
class FakeMaster : public NetworkHost {
public:
    explicit FakeMaster(int port = 0) : NetworkHost(port, read_raw) {}

    NetworkPeer* create_peer(ENetPeer* peer, bool) override { return new ListedServer(this, peer); }

    uint16_t port() const { return host->address.port; }

    // Ends every connection as a master that shuts down would.
    void drop_servers() {
        for (NetworkPeer* peer : peers)
            peer->disconnect(false);
        flush();
    }

    int connections = 0;
    std::vector<std::string> messages;
};

ListedServer::ListedServer(FakeMaster* master, ENetPeer* peer)
    : NetworkPeer(master, peer), master(master) {}

bool ListedServer::on_connect() {
    master->connections++;
    return true;
}

void ListedServer::on_packet(Packet& packet) {
    master->messages.push_back(static_cast<RawMessage&>(packet).bytes);
}

std::string add_server_bytes(const std::string& name, uint16_t port) {
    return std::string(1, '\0') + name + '\0' + char(port & 0xFF) + char(port >> 8) + '\0';
}

std::string set_server_bytes(int players) {
    return std::string(1, '\1') + char(players);
}

class MasterTest : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        master.reset(new FakeMaster());
        ASSERT_TRUE(master->is_valid());
        master_port = master->port();
        setenv("ZK_MASTER_HOST", "127.0.0.1", 1);
        setenv("ZK_MASTER_PORT", std::to_string(master_port).c_str(), 1);
        config.master = true;
    }

    void TearDown() override {
        ServerTest::TearDown();
        unsetenv("ZK_MASTER_HOST");
        unsetenv("ZK_MASTER_PORT");
    }

    // Services the server, the master and the clients until `done` holds.
    bool pump_until(const std::function<bool()>& done, double seconds = 30.0) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            host->update(0);
            if (master)
                master->update(1);
            for (auto& client : clients)
                client->service();
        }
        return true;
    }

    bool master_has(size_t count) {
        return pump_until([&] { return master->messages.size() >= count; });
    }

    std::unique_ptr<FakeMaster> master;
    uint16_t master_port = 0;
};

} // namespace

TEST_F(MasterTest, AnnouncesNameAndRealPortThenEveryPlayerCount) {
    testing::internal::CaptureStdout();
    start();
    ASSERT_TRUE(master_has(2));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Connected to master server, adding to server list\n"), std::string::npos);
    // The port players can reach, not the usual 7777; then the count, since
    // the master knows nothing of players from before this connection.
    EXPECT_EQ(master->messages[0], add_server_bytes("Test", port()));
    EXPECT_NE(port(), 7777);
    EXPECT_EQ(master->messages[1], set_server_bytes(0));

    join("alice");
    TestClient& b = join("bob");
    b.disconnect();
    ASSERT_TRUE(master_has(5));
    EXPECT_EQ(master->messages[2], set_server_bytes(1));
    EXPECT_EQ(master->messages[3], set_server_bytes(2));
    EXPECT_EQ(master->messages[4], set_server_bytes(1));
}

TEST_F(MasterTest, ReconnectsTwentySecondsAfterTheMasterGoesAway) {
    start();
    ASSERT_TRUE(master_has(2));
    join("alice");
    ASSERT_TRUE(master_has(3));

    // The master closes the link, then shuts down altogether.
    testing::internal::CaptureStdout();
    master->drop_servers();
    ASSERT_TRUE(pump_until([&] { return host->master == nullptr; }));
    master.reset();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Disconnected from master, reconnecting in 20 seconds...\n");
    EXPECT_FLOAT_EQ(host->master_timer, 20.0f);

    // Nothing before the 20 s are up; then an attempt that finds nobody.
    host->update_world(19.0f);
    EXPECT_EQ(host->master, nullptr);
    host->update_world(1.5f);
    ASSERT_NE(host->master, nullptr);
    enet_peer_timeout(host->master->peer, 1, 50, 100);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(pump_until([&] { return host->master == nullptr; }));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Could not connect to master, reconnecting in 20 seconds...\n");

    // The master is back; the next attempt lists the server again, with
    // the players it has now.
    master.reset(new FakeMaster(master_port));
    host->update_world(20.5f);
    ASSERT_TRUE(master_has(2));
    EXPECT_EQ(master->messages[0], add_server_bytes("Test", port()));
    EXPECT_EQ(master->messages[1], set_server_bytes(1));
}

TEST_F(MasterTest, TriesAgainWhenEverySlotIsTaken) {
    start();
    ASSERT_TRUE(master_has(2));
    master->drop_servers();
    ASSERT_TRUE(pump_until([&] { return host->master == nullptr; }));

    // Players take every slot, the master's included.
    for (int i = 0; i < 32; i++)
        connect_client();
    testing::internal::CaptureStdout();
    host->update_world(20.5f);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Could not connect to master, reconnecting in 20 seconds...\n");
    EXPECT_EQ(host->master, nullptr);
    EXPECT_FLOAT_EQ(host->master_timer, 20.0f);

    TestClient& leaving = *clients.back();
    leaving.disconnect();
    ASSERT_TRUE(pump_until([&] { return leaving.disconnected; }));
    size_t before = master->messages.size();
    host->update_world(20.5f);
    ASSERT_TRUE(master_has(before + 2));
    EXPECT_EQ(master->connections, 2);
}

TEST_F(MasterTest, NeverContactedWhenTheScriptSaysNo) {
    config.master = false;
    testing::internal::CaptureStdout();
    start();
    join("alice");
    host->update_world(25.0f);
    pump_until([] { return false; }, 0.2);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(master->connections, 0);
    EXPECT_EQ(out.find("master"), std::string::npos) << out;
}
