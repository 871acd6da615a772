// The game screen's input, messages, cameras, shots, building, melting and
// connection on a headless game; the connection over real ENet.

#include "game_fixture.h"

#include "client/config.h"
#include "client/voxel_model.h"
#include "game/connection.h"
#include "game/game_math.h"
#include "protocol/network.h"
#include "protocol/wire_rules.h"
#include "support/test_client.h"

#include <GLFW/glfw3.h>
#include <chrono>
#include <cmath>
#include <functional>
#include <glm/geometric.hpp>
#include <string>
#include <thread>
#include <vector>

using namespace game_test;

namespace {

class SceneTest : public GameTest {
protected:
    std::string config_text() override { return "[bindings]\nF1 = help\n"; }

    void press(int key) {
        scene().on_key(key, true);
        scene().on_key(key, false);
    }
    Game::Character* local() { return scene().character; }
};

} // namespace

TEST_F(SceneTest, KeysReachTheHudFirstThenMoveChooseAndSend) {
    game->load_map();
    // Without a local player the game takes no keys.
    press('1');
    EXPECT_EQ(scene().sent.size(), 0u);

    // A spectator: 1 and 2 ask for a team, 3 takes the lazer.
    game->spawn(LOCAL_ID, World::TEAM_SPEC, true, glm::vec3(0.0f));
    struct Case {
        int key;
        int team; // ClientSetTeam expected, -1 none
        int tool; // ClientSetTool expected, -1 none
    };
    const Case spectator_cases[] = {{'1', 1, -1}, {'2', 2, -1}, {'4', -1, 3}, {',', -1, -1}};
    for (const Case& c : spectator_cases) {
        SCOPED_TRACE(char(c.key));
        size_t mark = scene().mark();
        press(c.key);
        ClientSetTeam* team = scene().last<ClientSetTeam>(mark);
        ClientSetTool* tool = scene().last<ClientSetTool>(mark);
        EXPECT_EQ(team ? int(team->team) : -1, c.team);
        EXPECT_EQ(tool ? int(tool->tool) : -1, c.tool);
    }

    // On a team the digits choose tools and the comma goes to spectating.
    ServerSetTeam joined;
    joined.id = LOCAL_ID;
    joined.team = World::TEAM_1;
    game->receive(joined);
    game->spawn_local(glm::vec3(0.0f));
    ASSERT_FALSE(local()->dead);
    const Case player_cases[] = {{'1', -1, 0}, {'2', -1, 1}, {'5', -1, 4}, {',', 0, -1}};
    for (const Case& c : player_cases) {
        SCOPED_TRACE(char(c.key));
        size_t mark = scene().mark();
        press(c.key);
        ClientSetTeam* team = scene().last<ClientSetTeam>(mark);
        ClientSetTool* tool = scene().last<ClientSetTool>(mark);
        EXPECT_EQ(team ? int(team->team) : -1, c.team);
        EXPECT_EQ(tool ? int(tool->tool) : -1, c.tool);
    }

    // A walk key sends the change at once; its release too; the same
    // direction again sends nothing.
    size_t mark = scene().mark();
    scene().on_key('D', true);
    ASSERT_EQ(scene().count<MovementPacket>(mark), 1u);
    EXPECT_TRUE(scene().last<MovementPacket>(mark)->walking);
    EXPECT_FLOAT_EQ(scene().last<MovementPacket>(mark)->walk_angle, 0.0f);
    scene().on_key('A', true);  // cancels: stands
    scene().on_key('D', false); // left alone: walks left
    ASSERT_EQ(scene().count<MovementPacket>(mark), 3u);
    EXPECT_FLOAT_EQ(scene().last<MovementPacket>(mark)->walk_angle, 180.0f);
    scene().on_key('A', false);

    // Jump, map view and camera send no movement: the walk did not change.
    mark = scene().mark();
    scene().on_key(GLFW_KEY_SPACE, true);
    EXPECT_TRUE(local()->jump);
    scene().on_key(GLFW_KEY_SPACE, false);
    scene().on_key('M', true);
    EXPECT_TRUE(scene().hud->map_view);
    scene().on_key('M', false);
    EXPECT_FALSE(scene().hud->map_view);
    press('E');
    EXPECT_TRUE(scene().locked_camera);
    EXPECT_FLOAT_EQ(scene().target_pitch, -80.0f);
    EXPECT_EQ(scene().count<MovementPacket>(mark), 0u);
    mark = scene().mark();
    press(GLFW_KEY_F1);
    ASSERT_EQ(scene().count<ClientChatPacket>(mark), 1u);
    EXPECT_EQ(scene().last<ClientChatPacket>(mark)->text, "/help");

    // With the chat line open every key is the HUD's alone.
    press('T');
    ASSERT_TRUE(scene().hud->chat_open);
    mark = scene().mark();
    press('2');
    press('E');
    EXPECT_TRUE(scene().locked_camera);
    EXPECT_EQ(scene().mark(), mark);
    // Closing the window only closes the line.
    EXPECT_FALSE(scene().on_quit());
    EXPECT_FALSE(scene().hud->chat_open);
    EXPECT_FALSE(scene().on_quit());
    // Escape asks first; the movement keys still walk meanwhile.
    press(GLFW_KEY_ESCAPE);
    EXPECT_TRUE(scene().hud->disconnect_prompt);
    mark = scene().mark();
    scene().on_key('W', true);
    EXPECT_EQ(scene().count<MovementPacket>(mark), 1u);
    press('N');
    EXPECT_FALSE(scene().hud->disconnect_prompt);
    EXPECT_FALSE(scene().leaving);
    press(GLFW_KEY_ESCAPE);
    press('Y');
    EXPECT_TRUE(scene().leaving);
}

TEST_F(SceneTest, ChatIsCutBeforeItLeaves) {
    game->load_map();
    game->spawn_local();
    press('T');
    // The key that opened the line types nothing.
    scene().on_text("t");
    for (int i = 0; i < 300; i++)
        scene().on_text("x");
    EXPECT_EQ(scene().hud->chat_input.size(), MAX_CHAT_BYTES);
    size_t mark = scene().mark();
    press(GLFW_KEY_ENTER);
    ASSERT_EQ(scene().count<ClientChatPacket>(mark), 1u);
    EXPECT_EQ(scene().last<ClientChatPacket>(mark)->text, std::string(255, 'x'));
    // Bound commands and other senders are cut too, on a character
    // boundary.
    std::string long_text = std::string(254, 'y') + "\xc3\xa9";
    scene().send_chat(long_text, CHAT_TEAM);
    EXPECT_EQ(scene().last<ClientChatPacket>(mark)->text, std::string(254, 'y'));
    EXPECT_EQ(scene().last<ClientChatPacket>(mark)->chat_type, CHAT_TEAM);
    // An empty line sends nothing.
    press('T');
    press(GLFW_KEY_ENTER);
    EXPECT_EQ(scene().count<ClientChatPacket>(mark), 2u);
}

TEST_F(SceneTest, MovementLeavesOnItsScheduleWhileAlive) {
    game->load_map();
    Game::Character* me = game->spawn_local();
    struct Case {
        float dt;
        int frames;
        size_t at_least, at_most;
    };
    const Case cases[] = {{0.05f, 40, 9, 11}, {0.3f, 5, 5, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dt);
        size_t mark = scene().mark();
        game->frames(c.frames, c.dt);
        size_t sent = scene().count<MovementPacket>(mark);
        EXPECT_GE(sent, c.at_least);
        EXPECT_LE(sent, c.at_most);
    }
    // A jump goes out in the next frame with its flag, and only once.
    game->frames(1, 0.01f);
    me->jumped = true;
    size_t mark = scene().mark();
    game->frames(1, 0.01f);
    ASSERT_EQ(scene().count<MovementPacket>(mark), 1u);
    EXPECT_TRUE(scene().last<MovementPacket>(mark)->jump);
    EXPECT_FALSE(me->jumped);
    // The dead send nothing, not even their walk changes.
    me->kill();
    mark = scene().mark();
    game->frames(20, 0.05f);
    scene().on_key('W', true);
    EXPECT_EQ(scene().count<MovementPacket>(mark), 0u);
    // And without the connection, nothing at all.
    game->spawn_local();
    scene().peer = nullptr;
    mark = scene().mark();
    game->frames(10, 0.1f);
    EXPECT_EQ(scene().count<MovementPacket>(mark), 0u);
    scene().peer = &game->peer;
}

TEST_F(SceneTest, SlowFramesNeverSwingTheCameras) {
    game->load_map();
    game->spawn_local();
    // Two frames a second, the camera at 15 and 10 per second.
    scene().target_yaw = 170.0f;
    for (int i = 0; i < 6; i++) {
        game->frames(1, 0.5f);
        EXPECT_FLOAT_EQ(scene().distance, 500.0f);
        EXPECT_NEAR(wrap_degrees(scene().camera.pitch), 310.0f, 1e-3f);
        EXPECT_NEAR(wrap_degrees(scene().camera.yaw), 170.0f, 1e-3f);
        EXPECT_TRUE(World::is_finite(scene().eye));
    }
    // The chase camera likewise, and the health shown.
    scene().set_locked_camera(true);
    scene().hud->set_hp(40);
    for (int i = 0; i < 4; i++) {
        game->frames(1, 2.0f);
        EXPECT_FLOAT_EQ(scene().distance, 150.0f);
        EXPECT_FLOAT_EQ(scene().camera_height, 80.0f);
        EXPECT_FLOAT_EQ(scene().hud->shown_hp, 40.0f);
    }
    // The wheel leaves the chase camera and keeps the zoom in its range.
    scene().on_mouse_scroll(0.0, -20.0);
    EXPECT_FALSE(scene().locked_camera);
    EXPECT_FLOAT_EQ(scene().camera.zoom, 1000.0f);
    scene().on_mouse_scroll(0.0, 3.0);
    EXPECT_FLOAT_EQ(scene().camera.zoom, 700.0f);
}

TEST_F(SceneTest, ShotsHaveADirectionFromTheFirstAndSpreadAfterwards) {
    game->load_map();
    Game::Character* me = game->spawn_local(glm::vec3(0.0f), World::TOOL_HANDGUN);
    // Nothing aimed at yet: the look direction was never set.
    ASSERT_EQ(me->look_direction, glm::vec3(0.0f));
    me->set_look_angle(90.0f);
    size_t mark = scene().mark();
    scene().on_mouse_key(0, true);
    ASSERT_EQ(scene().sent.size(), mark + 1);
    ASSERT_NE(scene().sent[mark], nullptr) << "the server would refuse the shot";
    ClientShootPacket* first = scene().last<ClientShootPacket>(mark);
    ASSERT_NE(first, nullptr);
    EXPECT_NEAR(first->direction.y, 1.0f, 1e-5f);
    EXPECT_FLOAT_EQ(scene().spread, 1.5f);
    EXPECT_EQ(game->count_type(World::OBJECT_BULLET), 1u);

    // The next shot, once the tool allows it, deviates by up to 0.06.
    me->tool_cooldown = 0.0f;
    scene().on_mouse_key(0, true);
    ClientShootPacket* second = scene().last<ClientShootPacket>(mark);
    ASSERT_NE(second, first);
    EXPECT_NEAR(glm::length(second->direction), 1.0f, 1e-5f);
    EXPECT_GT(glm::distance(second->direction, glm::vec3(0, 1, 0)), 1e-4f);
    EXPECT_LT(glm::distance(second->direction, glm::vec3(0, 1, 0)), 0.061f);
    EXPECT_FLOAT_EQ(scene().spread, 2.25f);
    // Cooling down: no shot.
    scene().on_mouse_key(0, true);
    EXPECT_EQ(scene().count<ClientShootPacket>(mark), 2u);
    // The spread recovers toward 1.
    game->frames(120);
    EXPECT_NEAR(scene().spread, 1.0f, 1e-3f);
    // Only the shoot button shoots, and only the living.
    me->tool_cooldown = 0.0f;
    scene().on_mouse_key(1, true);
    EXPECT_TRUE(scene().orienting);
    me->kill();
    scene().on_mouse_key(0, true);
    EXPECT_EQ(scene().count<ClientShootPacket>(mark), 2u);
}

// The chase camera of a player on the team 1 spawn looks over its head at
// the wall 100 units ahead; the Blocks tool builds in the cell before it.
TEST_F(SceneTest, TheChaseCameraAimsTheBuildCursorAtTheWall) {
    game->load_map();
    Game::Character* me = game->spawn_local(glm::vec3(0.0f), World::TOOL_BLOCK);
    scene().set_locked_camera(true);
    game->frames(120, 1.0f / 30.0f);
    ASSERT_TRUE(scene().build_valid);
    EXPECT_NEAR(std::fabs(scene().build_position.x), 16.0f, 1e-3f);
    EXPECT_NEAR(scene().build_position.y, 84.0f, 1e-3f);
    EXPECT_NEAR(scene().build_position.z, 48.0f, 1e-3f);
    EXPECT_NEAR(me->look_angle, 90.0f, 1e-3f);

    size_t mark = scene().mark();
    scene().on_mouse_key(0, true);
    BuildBlock* built = scene().last<BuildBlock>(mark);
    ASSERT_NE(built, nullptr);
    EXPECT_EQ(built->position, scene().build_position);
    EXPECT_EQ(built->color, scene().hud->get_palette_color(8, 8));
    // The block is the server's to make.
    EXPECT_EQ(game->count_type(World::OBJECT_BLOCK), 0u);

    // Out of ammunition, or beyond reach, nothing is built.
    me->tool->set(0);
    me->tool_cooldown = 0.0f;
    scene().on_mouse_key(0, true);
    EXPECT_EQ(scene().count<BuildBlock>(mark), 1u);

    // Aimed at a block, the cursor is its neighbour; the colour picked from
    // it becomes the building colour.
    game->build_blocks({scene().build_position}, RGBColor(12, 34, 56));
    game->frames(2, 1.0f / 30.0f);
    ASSERT_NE(scene().aim_object, nullptr);
    ASSERT_EQ(scene().aim_object->type, World::OBJECT_BLOCK);
    // The ray comes down onto its top.
    EXPECT_NEAR(scene().build_position.y, 84.0f, 1e-3f);
    EXPECT_NEAR(scene().build_position.z, 80.0f, 1e-3f);
    press('C');
    EXPECT_EQ(scene().hud->get_palette_color(-1, -1), RGBColor(12, 34, 56));
}

TEST_F(SceneTest, MeltingBurstsTheSurfaceIntoCubes) {
    game->load_map();
    VoxelFile* box = load_voxel("meltbox");
    ASSERT_EQ(box, nullptr);
    env->dir.write("data/gfx/meltbox.vox", test_support::make_box_voxel(3, 3, 3));
    box = load_voxel("meltbox");
    ASSERT_NE(box, nullptr);
    VoxelModel* model = get_model(box);
    struct Case {
        float step;
        size_t particles;
    };
    for (Case c : {Case{1.0f, 26}, Case{2.0f, 8}, Case{0.0f, 0}, Case{-1.0f, 0}}) {
        size_t before = game->count_type(World::OBJECT_PARTICLE);
        scene().melt_model(model, glm::vec3(0.0f, 0.0f, 100.0f), 30.0f, 2.0f, 210.0f, c.step);
        EXPECT_EQ(game->count_type(World::OBJECT_PARTICLE) - before, c.particles) << c.step;
    }
    size_t before = game->count_type(World::OBJECT_PARTICLE);
    scene().melt_model(nullptr, glm::vec3(0.0f), 0.0f, 1.0f, 1.0f, 1.0f);
    scene().config->particles = false;
    scene().melt_model(model, glm::vec3(0.0f), 0.0f, 1.0f, 1.0f, 1.0f);
    scene().config->particles = true;
    EXPECT_EQ(game->count_type(World::OBJECT_PARTICLE), before);
    // They are gone after their three seconds.
    game->frames(200);
    EXPECT_EQ(game->count_type(World::OBJECT_PARTICLE), 0u);
}

TEST_F(SceneTest, MarkersOnTheCameraPlaneAreLeftOut) {
    scene().camera.view_projection = glm::mat4(1.0f);
    float x = 0.0f, y = 0.0f;
    EXPECT_TRUE(scene().camera.project(glm::vec3(0.5f, -0.5f, 0.0f), x, y));
    EXPECT_FLOAT_EQ(x, 600.0f);
    EXPECT_FLOAT_EQ(y, 150.0f);
    // w = 0 and w just above it: on the plane of the camera.
    glm::mat4 flat(1.0f);
    flat[3][3] = 0.0f;
    scene().camera.view_projection = flat;
    EXPECT_FALSE(scene().camera.project(glm::vec3(1.0f, 2.0f, 3.0f), x, y));
    flat[3][3] = 1e-7f;
    scene().camera.view_projection = flat;
    EXPECT_FALSE(scene().camera.project(glm::vec3(1.0f, 2.0f, 3.0f), x, y));
    flat[3][3] = -1.0f;
    scene().camera.view_projection = flat;
    EXPECT_FALSE(scene().camera.project(glm::vec3(1.0f, 2.0f, 3.0f), x, y));
}

// A rocket and a train steer looping sounds that the audio manager deletes
// once they stop, whoever stopped them.
TEST_F(SceneTest, LoopingSoundsThatStopAreLetGo) {
    game->populate();
    Game::Character* shooter = scene().get_character(2);
    shooter->set_tool(World::TOOL_RPG);
    shooter->shoot(glm::vec3(60.0f, -60.0f, 40.0f), glm::vec3(0.0f, 0.0f, 1.0f));
    ASSERT_EQ(game->count_type(World::OBJECT_ROCKET), 1u);
    game->frames(5);
    // Every sound stops, and the manager's next update deletes them; the
    // rocket and the train fly on.
    audio->stop_samples();
    audio->update(0.0f);
    size_t rockets = 0;
    for (int i = 0; i < 600; i++) {
        game->frames(1);
        audio->update(STEP);
        if (i == 10)
            rockets = game->count_type(World::OBJECT_ROCKET);
    }
    EXPECT_EQ(rockets, 1u);
    EXPECT_EQ(game->count_type(World::OBJECT_ROCKET), 0u) << "gone after its seven seconds";
    // A train made now gets a sound of its own, and stopping it at its
    // destruction is harmless too.
    World::Entity* train = game->create_entity(20, World::ENTITY_TRAIN, glm::vec3(0, -100, 40));
    game->frames(3);
    audio->stop_samples();
    audio->update(0.0f);
    DestroyEntity gone;
    gone.id = 20;
    game->receive(gone);
    EXPECT_TRUE(train->destroyed);
    game->frames(3);
}

namespace {

// A bare server on loopback that takes one client and can end it.
class LoopbackServer : public NetworkHost {
public:
    LoopbackServer() : NetworkHost(0, read_client_packet) {}

    class Peer : public NetworkPeer {
    public:
        Peer(LoopbackServer* server, ENetPeer* peer) : NetworkPeer(server, peer), server(server) {}
        void on_packet(Packet& packet) override { server->received.push_back(packet.type); }
        void on_disconnect(unsigned) override { server->client = nullptr; }
        LoopbackServer* server;
    };

    NetworkPeer* create_peer(ENetPeer* peer, bool) override {
        client = new Peer(this, peer);
        return client;
    }

    uint16_t port() const { return host->address.port; }

    Peer* client = nullptr;
    std::vector<int> received;
};

// Frames for `seconds` of real time, the screen's clock keeping pace as the
// manager keeps it; the server is served only while `serve` holds.
void run_for(GameScene& scene, LoopbackServer& server, double seconds, bool serve) {
    auto start = std::chrono::steady_clock::now();
    double base = scene.time;
    for (double elapsed = 0.0; elapsed < seconds;) {
        if (serve)
            server.update(1);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        scene.time = base + elapsed;
        scene.update(STEP);
    }
}

// Frames half a second of the screen's clock apart, with nothing served,
// until the game leaves or `seconds` have passed on that clock.
void wait_to_leave(GameScene& scene, double seconds) {
    for (double end = scene.time + seconds; !scene.leaving && scene.time < end;) {
        scene.time += 0.5;
        scene.update(STEP);
    }
}

bool pump_until(GameScene& scene, LoopbackServer& server, const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        server.update(1);
        scene.update(STEP);
    }
    return true;
}

// The real host and peer, without the recording stand-in.
class ConnectionTest : public testing::Test {
protected:
    void SetUp() override {
        env.reset(new HeadlessEnvironment());
        audio = shared_audio(env->config.get());
        scene.reset(new GameScene(audio, env->config.get()));
        scene->start_game();
        ASSERT_TRUE(server.is_valid());
        EXPECT_EQ(scene->status, "Connecting...");
        ASSERT_TRUE(scene->connect("127.0.0.1", server.port()));
        ASSERT_TRUE(pump_until(*scene, server, [&] {
            return scene->peer != nullptr && server.client != nullptr && !server.received.empty();
        }));
        EXPECT_EQ(server.received.front(), int(PACKET_CONNECTION_INFO));
    }
    void TearDown() override {
        scene.reset();
        env.reset();
    }

    // The game as the server announces it: the map and the local player
    // alive, so that every frame has a movement message to send.
    void join() {
        ServerInfo info;
        info.map = "test";
        scene->peer->on_packet(info);
        SpawnPacket spawn;
        spawn.id = scene->peer->id;
        spawn.team = World::TEAM_1;
        scene->peer->on_packet(spawn);
        ASSERT_NE(scene->character, nullptr);
        scene->character->jumped = true;
    }

    std::unique_ptr<HeadlessEnvironment> env;
    AudioManager* audio = nullptr;
    LoopbackServer server;
    std::unique_ptr<GameScene> scene;
};

} // namespace

TEST_F(ConnectionTest, AnEndedConnectionIsForgottenInTheSameFrame) {
    join();
    server.client->disconnect(false);
    // The frame that hears of the end goes on to its movement step; the
    // peer is gone by then and nothing is sent through it.
    ASSERT_TRUE(pump_until(*scene, server, [&] { return scene->leaving; }));
    EXPECT_EQ(scene->peer, nullptr);
    scene->character->jumped = true;
    scene->send_chat("anyone?", CHAT_ALL);
    scene->update(STEP);
    scene->end_game();
}

TEST_F(ConnectionTest, LeavingDropsThePeerAtOnceAndFreesItOnce) {
    join();
    scene->disconnect();
    EXPECT_EQ(scene->peer, nullptr);
    EXPECT_TRUE(scene->leaving);
    scene->character->jumped = true;
    scene->update(STEP);
    scene->update(STEP);
    scene->end_game();
    // The server hears of it.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (server.client != nullptr && std::chrono::steady_clock::now() < deadline)
        server.update(1);
    EXPECT_EQ(server.client, nullptr);
}

// ENet refuses larger messages before reassembling them (the network
// layer's tests show it): one message cannot make millions of blocks.
TEST_F(ConnectionTest, TheHostTakesNoMessageOverFourMebibytes) {
    EXPECT_EQ(scene->host->host->maximumPacketSize, size_t(4) << 20);
}

TEST_F(ConnectionTest, AGameEndedWhileConnectedFreesItsPeer) {
    join();
    scene->update(STEP);
    scene->end_game();
    EXPECT_EQ(scene->peer, nullptr);
    EXPECT_EQ(scene->host, nullptr);
    // A second game in the same screen starts afresh, connecting again.
    scene->start_game();
    EXPECT_EQ(scene->status, "Connecting...");
    EXPECT_FALSE(scene->in_game);
    EXPECT_EQ(scene->character, nullptr);
}

// How a game the server ends is told: ENet's disconnect data names the
// reason, and a server that went quiet before ENet gave up is lost.
TEST_F(ConnectionTest, TheServersEndIsToldWithItsReason) {
    struct Case {
        unsigned data;
        bool quiet;
        const char* line;
    };
    const Case cases[] = {
        {0, false, "Disconnected by the server"},
        {version_refusal(PROTOCOL_VERSION - 1), false,
         "Disconnected by the server: version refused (the server is newer)"},
        {version_refusal(PROTOCOL_VERSION + 1), false,
         "Disconnected by the server: version refused (the server is older)"},
        {7, false, "Disconnected by the server: reason 7"},
        {0, true, "Connection lost"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        if (scene->peer == nullptr) {
            scene->start_game();
            ASSERT_TRUE(scene->connect("127.0.0.1", server.port()));
            ASSERT_TRUE(pump_until(*scene, server, [&] {
                return scene->peer != nullptr && server.client != nullptr;
            }));
        }
        join();
        if (c.quiet) {
            // ENet's own timeout, which reports no data, after a second and
            // more without a word.
            scene->time += SERVER_QUIET + 0.5;
            NetworkPeer* ended = scene->connection;
            scene->on_disconnected(ended, 0);
            ended->disconnect(true);
        } else {
            enet_peer_disconnect(server.client->peer, c.data);
            ASSERT_TRUE(pump_until(*scene, server, [&] { return scene->leaving; }));
        }
        EXPECT_EQ(scene->end_reason, c.line);
        EXPECT_EQ(scene->peer, nullptr);
        EXPECT_EQ(scene->connection, nullptr);
        scene->update(STEP);
        scene->end_game();
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (server.client != nullptr && std::chrono::steady_clock::now() < deadline)
            server.update(1);
    }
}

// A server that stops answering is given up SERVER_TIMEOUT after it was
// last heard, however long ENet would wait; the game shows it is waiting
// from a second on.
TEST_F(ConnectionTest, ASilentServerIsLostAtTheBound) {
    join();
    run_for(*scene, server, 0.2, true);
    EXPECT_FALSE(scene->server_quiet());
    wait_to_leave(*scene, 3.0 * SERVER_TIMEOUT);
    ASSERT_TRUE(scene->leaving);
    EXPECT_EQ(scene->end_reason, "Connection lost");
    double silence = scene->time - scene->heard_time;
    EXPECT_GE(silence, SERVER_TIMEOUT);
    EXPECT_LT(silence, SERVER_TIMEOUT + 0.5) << "the first frame past the bound";
    EXPECT_EQ(scene->peer, nullptr);
    EXPECT_EQ(scene->connection, nullptr);
    // Nothing goes out through the dropped connection, which the host frees.
    scene->send_chat("anyone?", CHAT_ALL);
    scene->update(STEP);
    scene->update(STEP);
    scene->end_game();
}

TEST_F(ConnectionTest, TheGameSaysTheServerIsQuietAfterASecond) {
    join();
    run_for(*scene, server, 0.2, true);
    EXPECT_FALSE(scene->server_quiet());
    for (int frame = 0; frame < 40 && !scene->server_quiet(); frame++) {
        scene->time += 0.25;
        scene->update(STEP);
    }
    ASSERT_TRUE(scene->server_quiet());
    EXPECT_GE(scene->time - scene->heard_time, SERVER_QUIET);
    EXPECT_LT(scene->time - scene->heard_time, SERVER_QUIET + 0.25);
    EXPECT_FALSE(scene->leaving);
    // ENet's pings, both ways, within a second.
    run_for(*scene, server, 2.0, true);
    EXPECT_FALSE(scene->server_quiet()) << "heard again";
    EXPECT_FALSE(scene->leaving);
}

// A server stalled for a while short of the bound keeps its players, where
// ENet's default patience on a fast link ends after five to six seconds.
TEST_F(ConnectionTest, AStallShortOfTheBoundKeepsTheGame) {
    join();
    // Many round trips first, as a long game has: ENet's estimate of them
    // shrinks to the loopback's, and its default patience with it.
    for (int i = 0; i < 300; i++) {
        scene->send_chat("round trip", CHAT_ALL);
        server.update(1);
        scene->update(STEP);
    }
    run_for(*scene, server, 0.5, true);
    run_for(*scene, server, 6.3, false);
    EXPECT_TRUE(scene->server_quiet());
    EXPECT_FALSE(scene->leaving) << scene->end_reason;
    run_for(*scene, server, 1.0, true);
    EXPECT_FALSE(scene->leaving) << scene->end_reason;
    EXPECT_NE(scene->peer, nullptr);
    EXPECT_FALSE(scene->server_quiet());
    EXPECT_NE(server.client, nullptr);
}

// Attempts that fail: nobody at the port, a name that does not resolve.
// Each says "Connecting..." until it gives up, then why.
TEST(ConnectionAttempt, AFailedAttemptNamesTheAddress) {
    HeadlessEnvironment env;
    AudioManager* audio = shared_audio(env.config.get());
    GameScene scene(audio, env.config.get());
    uint16_t nobody = test_support::free_port();
    ASSERT_NE(nobody, 0);
    struct Case {
        std::string host;
        int port;
    };
    for (const Case& c : {Case{"127.0.0.1", nobody}, Case{"", 7777}}) {
        SCOPED_TRACE(c.host);
        scene.time = 0.0;
        scene.start_game();
        ASSERT_TRUE(scene.connect(c.host, c.port));
        EXPECT_EQ(scene.status, "Connecting...");
        wait_to_leave(scene, 3.0 * SERVER_TIMEOUT);
        EXPECT_TRUE(scene.leaving);
        EXPECT_EQ(scene.end_reason,
                  "Could not connect to " + c.host + ":" + std::to_string(c.port));
        EXPECT_LE(scene.time, SERVER_TIMEOUT + 0.5);
        EXPECT_EQ(scene.connection, nullptr);
        EXPECT_FALSE(scene.in_game);
        scene.update(STEP);
        scene.end_game();
    }
}
