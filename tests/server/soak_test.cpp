// The real server, with the shipped data and game scripts, among hostile
// clients for a while: they flood chat, shots, tool and team changes, send
// malformed and oversized messages, and come and go. Honest players must
// go on receiving their snapshots, and a newcomer must still get in.
//
// Runs only when ZK_SOAK_SECONDS says for how long (CI runs it on the
// sanitizer build: make soak-sanitize).

#include "bots.h"
#include "program_fixture.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

using test_support::Behaviour;
using test_support::Bot;

namespace {

class HostileSoak : public ProgramTest {
protected:
    // The shipped game, not the small one of the program tests.
    void SetUp() override {
        const char* source = std::getenv("ZK_SOURCE_DIR");
        run_dir = source != nullptr ? source : ".";
    }

    void drive(std::vector<std::unique_ptr<Bot>>& bots, double until) {
        while (zk_get_time() < until) {
            for (auto& bot : bots)
                bot->act(zk_get_time());
            usleep(1000);
        }
    }
};

} // namespace

TEST_F(HostileSoak, HonestPlayersKeepTheirSnapshots) {
    const char* seconds_text = std::getenv("ZK_SOAK_SECONDS");
    if (seconds_text == nullptr)
        GTEST_SKIP() << "ZK_SOAK_SECONDS is not set";
    double seconds = std::max(1.0, std::atof(seconds_text));
    zk_init_time();

    uint16_t port = free_port();
    ASSERT_NE(port, 0);
    std::string port_text = std::to_string(port);
    launch(port_text.c_str());
    ASSERT_GT(pid, 0);

    const Behaviour hostile[] = {Behaviour::FLOOD, Behaviour::FLOOD, Behaviour::MALFORMED,
                                 Behaviour::OVERSIZED, Behaviour::CHURN};
    std::vector<std::unique_ptr<Bot>> bots;
    for (int i = 0; i < 4; i++)
        bots.emplace_back(new Bot(i, Behaviour::HONEST));
    for (Behaviour behaviour : hostile)
        bots.emplace_back(new Bot(int(bots.size()), behaviour, size_t(1) << 20));
    // A sanitizer build starts slowly; the first bot waits for it.
    double start_by = zk_get_time() + 60.0;
    while (!bots[0]->join(port)) {
        ASSERT_LT(zk_get_time(), start_by) << output();
        ASSERT_EQ(waitpid(pid, nullptr, WNOHANG), 0) << output();
        bots[0].reset(new Bot(0, Behaviour::HONEST));
    }
    for (size_t i = 1; i < bots.size(); i++)
        ASSERT_TRUE(bots[i]->join(port)) << "bot " << i << "\n" << output();

    drive(bots, zk_get_time() + 2.0);
    double start = zk_get_time();
    for (auto& bot : bots)
        bot->start_measuring(start);
    drive(bots, start + seconds);
    double end = zk_get_time();

    int reconnects = 0;
    for (auto& bot : bots) {
        if (!bot->is_honest()) {
            reconnects += bot->reconnects;
            continue;
        }
        bot->finish_measuring(end);
        SCOPED_TRACE("honest bot " + std::to_string(bot->number));
        EXPECT_FALSE(bot->lost());
        EXPECT_GE(double(bot->snapshots) / (end - start), 25.0);
        EXPECT_LE(bot->worst_gap, 1.0);
    }
    // The flooders were sent away, and came back.
    EXPECT_GT(reconnects, 0);

    test_support::TestClient newcomer;
    EXPECT_TRUE(newcomer.connect(port, PROTOCOL_VERSION, 10.0) && newcomer.join("newcomer", 10.0))
        << output();

    kill(pid, SIGINT);
    EXPECT_EQ(wait_exit(60.0), 0) << output();
    // Refusals are summarised: the log grows with the comings and goings,
    // not with the messages.
    std::string log = output();
    size_t lines = size_t(std::count(log.begin(), log.end(), '\n'));
    EXPECT_LT(lines, size_t(40.0 * seconds + 200.0)) << log.substr(0, 4000);
    std::printf("soak: %.0f s, %zu log lines, %d hostile reconnects\n", end - start, lines,
                reconnects);
    if (std::getenv("ZK_SOAK_LOG") != nullptr)
        std::printf("%s", log.c_str());
}
