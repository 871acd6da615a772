// The game scripts shipped in server/, run as the server program runs them:
// from a working directory that holds data/ and a copy of server/.

#include "script_fixture.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace test_support;

namespace {

// Root of the source tree, whose server/ folder SetUp copies; without ZK_SOURCE_DIR it falls back
// to the current directory, the directory the test started from.
std::string source_dir() {
    const char* dir = std::getenv("ZK_SOURCE_DIR");
    return dir != nullptr ? dir : ".";
}

// Python copies the environment when it starts; a test that changes it
// later must change both copies.
void set_environment(const char* name, const char* value) {
    // The 1 makes setenv overwrite a value already set; a null value means remove the variable
    // instead.
    if (value != nullptr)
        setenv(name, value, 1);
    else
        unsetenv(name);
    // Before Python starts, the C environment alone is enough, because Python copies it when it
    // does start.
    if (!Py_IsInitialized())
        return;
    PyRef os(PyImport_ImportModule("os"));
    PyRef environ(os ? PyObject_GetAttrString(os.get(), "environ") : nullptr);
    PyRef key(PyUnicode_FromString(name));
    PyRef text(value != nullptr ? PyUnicode_FromString(value) : nullptr);
    // Any step that failed (no os module, no environ, no key, or a refused set or delete) leaves a
    // Python exception pending; it is cleared here so later calls into Python do not see it.
    if (!environ || !key ||
        (value != nullptr ? PyObject_SetItem(environ.get(), key.get(), text.get())
                          : PyObject_DelItem(environ.get(), key.get())) < 0)
        PyErr_Clear();
}

class GameScriptTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        // A third map beside "test" and "other" from ServerTest::SetUp; the shipped scripts play
        // "republic" first.
        write_test_map(dir, "republic", default_objects());
        std::filesystem::copy(source_dir() + "/server", dir.file("server"),
                              std::filesystem::copy_options::recursive);
        old_cwd = std::filesystem::current_path();
        // start_game passes "." as the data path, so the host finds data/ and the copied server/
        // only while the working directory is the temporary one.
        std::filesystem::current_path(dir.path);
        // Stderr is captured for the whole test, so TearDown can fail it on any Python traceback
        // the shipped scripts print.
        testing::internal::CaptureStderr();
    }

    void TearDown() override {
        // The host is destroyed before the old directory is restored and before stderr is read, so
        // errors printed during shutdown are checked too.
        ScriptTest::TearDown();
        std::filesystem::current_path(old_cwd);
        std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_EQ(errors.find("Traceback"), std::string::npos) << errors;
    }

    void start_game() {
        PHYSFS_init(nullptr);
        // No folder is given, unlike start_folder, so the manager loads the script from its own
        // default place under the working directory.
        host.reset(new ServerHost(
            0, [](ServerHost* server) { return create_script_manager(server); }, "."));
        ASSERT_TRUE(host->is_up());
    }

    // Waits for a server announcement with exactly this text, looking only at lines received at or
    // after index `from`.
    bool heard(TestClient& client, const std::string& text, size_t from = 0) {
        return client.wait([&] {
            return client.find<ServerChatPacket>(
                       [&](const ServerChatPacket& line) {
                           return line.chat_type == CHAT_SERVER && line.text == text;
                       },
                       from) != nullptr;
        });
    }

    // Null if no score packet naming `player` with exactly `score` arrives after `from`.
    ScorePacket* score_of(TestClient& client, TestClient& player, int score, size_t from) {
        return client.wait_for<ScorePacket>(
            [&](const ScorePacket& p) { return p.id == player.id && p.score == score; }, from);
    }

    // Ends the round by its timer and returns the next map's name.
    std::string next_round(TestClient& client) {
        // The mark keeps an older ServerInfo, such as the one sent when the client joined, from
        // being taken for the new round's.
        size_t mark = client.mark();
        host->set_map_time(0.0f);
        tick();
        // The first ServerInfo after the mark; an empty name if none came.
        ServerInfo* info = client.wait_for<ServerInfo>({}, mark);
        return info != nullptr ? info->map : "";
    }

    std::filesystem::path old_cwd;
};

} // namespace

TEST_F(GameScriptTest, RepublicFirstThenTheOtherMapsInTurn) {
    start_game();
    EXPECT_EQ(host->get_map().filename, "republic");
    EXPECT_FALSE(host->script->get_master());
    EXPECT_EQ(host->max_crates, 4);
    EXPECT_GT(host->crate_spawn_time, 0.0f);

    TestClient& a = join("alice");
    // With no captures the round ends 0 to 0; the maps then come in sorted order after "republic"
    // and wrap back to it.
    EXPECT_EQ(next_round(a), "other");
    EXPECT_TRUE(heard(a, "The round is a draw, 0 to 0"));
    EXPECT_TRUE(heard(a, "Now playing Test map other"));
    EXPECT_EQ(next_round(a), "test");
    EXPECT_EQ(next_round(a), "republic");
}

TEST_F(GameScriptTest, AMapThatFailsToLoadIsSkippedNotTheOneAfterIt) {
    // Sorted after "republic": "broken" fails, so "other" follows, and the
    // round after that is "test", not "other" again.
    dir.write("data/maps/broken.json", "{");
    start_game();
    TestClient& a = join("alice");
    EXPECT_EQ(next_round(a), "other");
    EXPECT_EQ(next_round(a), "test");
    EXPECT_EQ(next_round(a), "republic");
}

// TRAIN1 is at (0, -200, 40) and NODE1 at (0, -150, 0), about 64 apart: the train must close 10 of
// that in half a second and be within 5 after 3.5 seconds.
TEST_F(GameScriptTest, TrainsRunToTheirNodes) {
    start_game();
    auto* train = static_cast<World::Entity*>(host->get_named_object("train1"));
    ASSERT_NE(train, nullptr);
    auto distance = [&] { return glm::distance(train->get_position(false), NODE1); };
    float before = distance();
    tick_seconds(0.5f);
    EXPECT_LT(distance(), before - 10.0f);
    tick_seconds(3.0f);
    EXPECT_LT(distance(), 5.0f);
}

TEST_F(GameScriptTest, NamingAMasterServerTurnsTheLinkOn) {
    // Port 1 on loopback; only the link object's existence is checked, not that it reaches
    // anything.
    set_environment("ZK_MASTER_HOST", "127.0.0.1");
    set_environment("ZK_MASTER_PORT", "1");
    start_game();
    // Removed at once, so later tests start with no master server named.
    set_environment("ZK_MASTER_HOST", nullptr);
    set_environment("ZK_MASTER_PORT", nullptr);
    EXPECT_TRUE(host->script->get_master());
    EXPECT_NE(host->master, nullptr);
}

TEST_F(GameScriptTest, KillsScoreAndTeamMatesTakeNoDamage) {
    start_game();
    TestClient& a = join("alice");
    TestClient& b = join("bob");
    TestClient& c = join("carol");
    spawn(a, 1);
    spawn(b, 2);
    spawn(c, 1);
    Server::Character* alice = character(a);
    place(alice, OPEN_GROUND);
    place(character(b), glm::vec3(200.0f, -100.0f, 0.0f));
    place(character(c), glm::vec3(-200.0f, -100.0f, 0.0f));
    tick();

    // A team-mate's shot does nothing; an enemy's hurts.
    glm::vec3 target = alice->get_position(false) + glm::vec3(0.0f, 0.0f, 40.0f);
    // The shot starts at (0, -60, 40) and aims 40 above alice at the origin, so it travels
    // straight along +y into her; the 20 ticks give it time to arrive.
    glm::vec3 from(0.0f, -60.0f, 40.0f);
    new Server::Bullet(host.get(), from, glm::normalize(target - from), character(c));
    tick(20);
    EXPECT_FLOAT_EQ(alice->hp, SPAWN_HP);
    new Server::Bullet(host.get(), from, glm::normalize(target - from), character(b));
    tick(20);
    EXPECT_FLOAT_EQ(alice->hp, SPAWN_HP - 10.0f);

    // A kill scores for the killer; a team-mate's kill scores nothing.
    size_t mark = a.mark();
    // kill(killer) kills the character it is called on, so bob is the killer here and his score
    // becomes 1.
    alice->kill(character(b));
    ASSERT_NE(score_of(a, b, 1, mark), nullptr);
    // Carol dies with alice, her team-mate, as the killer; the count below shows that no score
    // packet follows it.
    character(c)->kill(character(a));
    a.settle();
    EXPECT_EQ(character(a)->score, 0);
    EXPECT_EQ(character(b)->score, 1);
    EXPECT_EQ(a.count<ScorePacket>(mark), 1u);
}

TEST_F(GameScriptTest, CapturesScoreAreAnnouncedAndEndTheRound) {
    start_game();
    TestClient& a = join("alice");
    spawn(a, 1);
    size_t mark = a.mark();
    for (int capture = 1; capture <= 3; capture++) {
        carry_intel_home(character(a));
        // Each capture adds 10, so the carrier's score reads 10, 20 and 30 after the three trips.
        ASSERT_NE(score_of(a, a, 10 * capture, mark), nullptr) << capture;
    }
    EXPECT_TRUE(heard(a, "alice captured the intel for the Greenites", mark));
    tick();
    // Greenites is team 1's name in the shipped script; the third capture ends the round, and the
    // next map is "other".
    EXPECT_TRUE(heard(a, "The Greenites win the round, 30 to 0", mark));
    ServerInfo* info = a.wait_for<ServerInfo>({}, mark);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->map, "other");
}

TEST_F(GameScriptTest, ADroppedIntelReturnsWithAnAnnouncement) {
    start_game();
    TestClient& a = join("alice");
    spawn(a, 1);
    place(character(a), INTEL2);
    tick(2);
    // Alice carries the intel away from both sensors before dying without a killer, so it lies on
    // open ground until it returns.
    place(character(a), OPEN_GROUND);
    tick(2);
    size_t mark = a.mark();
    character(a)->kill(nullptr);
    tick_seconds(INTEL_RETURN_TIME + 1.0f);
    EXPECT_TRUE(heard(a, "The intel has returned to its base", mark));
}
