// A scripted game on the shipped "republic" map: six players walk, shoot,
// build and change teams while the script drives the train between its
// stations. The train keeps to its rails and its turning law whatever the
// players do around it, and the game does what it is meant to.

#include "open_throttle.h"
#include "server/peer.h"
#include "server/rules.h"
#include "server/server.h"
#include "stub_script.h"
#include "support/replay_hash.h"
#include "support/test_client.h"
#include "world/entity.h"
#include "world/voxel.h"

#include <cstdint>
#include <cstdlib>
#include <glm/geometric.hpp>
#include <gtest/gtest.h>
#include <memory>
#include <physfs.h>
#include <string>
#include <vector>

using test_support::Sequence;
using test_support::TestClient;

namespace {

constexpr float REPLAY_STEP = 1.0f / 60.0f;

struct ReplayFigures {
    int removed = 0; // block removals heard by a player
    int kills = 0;
    int shots = 0;
    float off_rails = 0.0f;  // the farthest the train strayed from its rails
    float travel = 0.0f;     // how far it went
    float worst_turn = 0.0f; // its largest step off its turning law, radians
};

const glm::vec3 STATION1(0.0f, -560.0f, 8.0f);
const glm::vec3 STATION2(0.0f, 560.0f, 8.0f);

float off_rails(const glm::vec3& p) {
    glm::vec3 along = STATION2 - STATION1;
    float t = glm::clamp(glm::dot(p - STATION1, along) / glm::dot(along, along), 0.0f, 1.0f);
    return glm::distance(p, STATION1 + along * t);
}

float heading(World::WorldObject* object) {
    glm::quat q = object->get_rotation(false);
    return std::atan2(2.0f * (q.x * q.y + q.z * q.w),
                      q.w * q.w + q.x * q.x - q.y * q.y - q.z * q.z);
}

class Replay {
public:
    Replay() {
        std::srand(1);
        PHYSFS_init(nullptr);
        const char* source = std::getenv("ZK_SOURCE_DIR");
        config.start_map = "republic";
        config.max_crates = 3;
        config.crate_spawn_time = 2.0f;
        host.reset(new ServerHost(
            0,
            [this](ServerHost* server) {
                script = new StubScript(server, config);
                return script;
            },
            source != nullptr ? source : "."));
        script->on_update = [this](float) { drive_train(); };
    }

    ~Replay() {
        clients.clear();
        host.reset();
    }

    bool join(int players) {
        // Walls of blocks across the players' ways, before anyone joins, so
        // that the newcomers' worlds carry them too.
        for (int i = 0; i < 120; i++) {
            float side = i % 2 == 0 ? -1.0f : 1.0f;
            glm::vec3 cell(side * 704.0f + 16.0f, float(i / 2 % 20) * 32.0f - 304.0f,
                           16.0f + float(i / 40) * 32.0f);
            new Server::BlockObject(host.get(), cell,
                                    RGBColor(uint8_t(i), uint8_t(80), uint8_t(80)));
        }
        for (int i = 0; i < players; i++) {
            clients.emplace_back(new TestClient([this] { host->update(0); }));
            TestClient& client = *clients.back();
            if (!client.connect(host->host->address.port) ||
                !client.join("player" + std::to_string(i), 30.0))
                return false;
            ServerPeer* peer = host->get_peer(client.id);
            if (peer == nullptr)
                return false;
            // Snapshots go out unthrottled, so a slow machine loses none.
            open_throttle(peer->peer);
            peers.push_back(peer);
        }
        return deliver();
    }

    ReplayFigures run(int ticks) {
        ReplayFigures figures;
        Sequence dice(2024);
        for (size_t i = 0; i < peers.size(); i++) {
            ClientSetTeam team;
            team.team = uint8_t(1 + i % 2);
            peers[i]->on_packet(team);
        }
        auto* train = static_cast<World::Train*>(host->get_named_object("train1"));
        EXPECT_NE(train, nullptr);
        if (train == nullptr)
            return figures;
        for (int tick = 0; tick < ticks; tick++) {
            for (size_t i = 0; i < peers.size(); i++)
                play(int(i), tick, dice, figures);
            glm::vec3 before = train->get_position(false);
            float turned_from = heading(train);
            host->update_world(REPLAY_STEP);
            host->update_snapshots(REPLAY_STEP);
            EXPECT_TRUE(deliver()) << "tick " << tick;
            for (test_support::Received& entry : clients.front()->received) {
                figures.removed += entry.packet->type == PACKET_REMOVE_BLOCKS;
                figures.kills += entry.packet->type == PACKET_KILL;
            }
            for (auto& client : clients)
                client->clear();
            glm::vec3 after = train->get_position(false);
            figures.off_rails = std::max(figures.off_rails, off_rails(after));
            figures.travel += glm::distance(before, after);
            glm::vec3 velocity = train->constant_velocity;
            if (velocity.x != 0.0f || velocity.y != 0.0f) {
                float target = std::atan2(velocity.y, velocity.x);
                float expected = turned_from + (target - turned_from) * REPLAY_STEP;
                figures.worst_turn =
                    std::max(figures.worst_turn, std::fabs(heading(train) - expected));
            }
        }
        return figures;
    }

private:
    // The map's train between its two stations, as the game's script does.
    void drive_train() {
        World::WorldObject* train = host->get_named_object("train1");
        World::WorldObject* node = host->get_named_object(train_target ? "node2" : "node1");
        if (train == nullptr || node == nullptr)
            return;
        if (!static_cast<World::Entity*>(train)->set_node(node, false))
            train_target = !train_target;
    }

    void play(int i, int tick, Sequence& dice, ReplayFigures& figures) {
        ServerPeer* peer = peers[i];
        Server::Character* character = peer->character;
        if (character == nullptr || character->dead)
            return;
        glm::vec3 position = character->get_position(true);
        int phase = (tick + i * 7) % 90;
        if (phase % 6 == 0) {
            MovementPacket move;
            // Mostly towards the middle, where the train and the barrels are.
            float angle = glm::degrees(std::atan2(-position.y, -position.x));
            angle += (dice.unit() - 0.5f) * 160.0f;
            move.position = position + glm::vec3(dice.unit() * 4.0f - 2.0f, 0.0f, 0.0f);
            move.walking = dice.below(5) != 0;
            move.walk_angle = angle;
            move.look_angle = angle + (dice.unit() - 0.5f) * 60.0f;
            move.jump = dice.below(12) == 0;
            peer->on_packet(move);
        }
        float look = glm::radians(character->look_angle);
        glm::vec3 aim(std::cos(look), std::sin(look), -0.05f - dice.unit() * 0.2f);
        // Every other player aims at the nearest living enemy.
        Server::Character* enemy = i % 2 == 0 ? nearest_enemy(character) : nullptr;
        if (enemy != nullptr) {
            glm::vec3 muzzle;
            character->get_gun_pos(muzzle);
            glm::vec3 target = enemy->get_position(true) + glm::vec3(0.0f, 0.0f, 30.0f);
            aim = target - muzzle + glm::vec3(dice.unit() * 40.0f - 20.0f, 0.0f, 0.0f);
        }
        if (phase == 10 || phase == 40) {
            ClientSetTool tool;
            static const World::ToolType cycle[] = {World::TOOL_HANDGUN, World::TOOL_LAZER,
                                                    World::TOOL_RPG, World::TOOL_PICKAXE,
                                                    World::TOOL_HANDGUN};
            tool.tool = uint8_t(cycle[(tick / 90 + i) % 5]);
            peer->on_packet(tool);
        }
        if (phase > 10 && phase < 70 && phase % 4 == 0) {
            ClientShootPacket shot;
            shot.direction = aim;
            peer->on_packet(shot);
            figures.shots++;
        }
        if (phase == 75) {
            ClientSetTool tool;
            tool.tool = World::TOOL_BLOCK;
            peer->on_packet(tool);
            BuildBlock block;
            glm::vec3 ahead = position + glm::vec3(aim.x, aim.y, 0.0f) * 64.0f;
            block.position = glm::floor(ahead / 32.0f) * 32.0f + glm::vec3(16.0f);
            block.color = RGBColor(uint8_t(200), uint8_t(i * 30), uint8_t(40));
            peer->on_packet(block);
        }
        if (phase == 80 && dice.below(4) == 0) {
            ClientChatPacket chat;
            chat.chat_type = dice.below(2) == 0 ? CHAT_ALL : CHAT_TEAM;
            chat.text = "tick " + std::to_string(tick);
            peer->on_packet(chat);
        }
        if (tick == 900 + i * 60 && i % 3 == 0) {
            ClientSetTeam team;
            team.team = uint8_t(character->team == 1 ? 2 : 1);
            peer->on_packet(team);
        }
    }

    Server::Character* nearest_enemy(Server::Character* character) {
        Server::Character* best = nullptr;
        float best_distance = 1500.0f;
        for (ServerPeer* peer : peers) {
            Server::Character* other = peer->character;
            if (other == nullptr || other->dead || other->team == character->team)
                continue;
            float distance =
                glm::distance(other->get_position(true), character->get_position(true));
            if (distance < best_distance) {
                best = other;
                best_distance = distance;
            }
        }
        return best;
    }

    // Sends what the tick queued and waits until every player has it all.
    bool deliver() {
        for (int round = 0; round < 2000; round++) {
            host->flush();
            for (auto& client : clients)
                client->service();
            bool done = true;
            for (ServerPeer* peer : peers) {
                ENetPeer* enet = peer->peer;
                if (!enet_list_empty(&enet->outgoingCommands) ||
                    !enet_list_empty(&enet->sentReliableCommands))
                    done = false;
            }
            if (done) {
                for (auto& client : clients)
                    client->service();
                return true;
            }
        }
        return false;
    }

public:
    StubConfig config;
    StubScript* script = nullptr;
    std::unique_ptr<ServerHost> host;
    std::vector<std::unique_ptr<TestClient>> clients;
    std::vector<ServerPeer*> peers;
    bool train_target = true;
};

} // namespace

TEST(ServerReplay, TheTrainKeepsItsRailsThroughAScriptedGame) {
    Replay replay;
    // Models stay cached for the whole process: the rails fit the shipped
    // train (CTest runs every test in a process of its own).
    VoxelFile shipped("data/gfx/train.vox");
    VoxelFile* train = World::Train::get_voxel();
    if (train == nullptr || train->x_size != shipped.x_size || train->y_size != shipped.y_size ||
        train->z_size != shipped.z_size)
        GTEST_SKIP() << "another test's train model is cached in this process";
    ASSERT_TRUE(replay.join(6));
    ReplayFigures figures = replay.run(1800);
    // Within a unit of the line between the stations, on the rails' top, at
    // every tick.
    EXPECT_LT(figures.off_rails, 1.0f);
    // Thirty seconds at the 27.5 units a second that the rails' friction
    // leaves of its 30, unless a block held it up.
    EXPECT_GT(figures.travel, 500.0f);
    EXPECT_LT(figures.travel, 30.0f * 27.5f + 1.0f);
    EXPECT_LT(figures.worst_turn, 1e-4f);
    // The game did what it was meant to.
    EXPECT_GT(figures.removed, 5);
    EXPECT_GT(figures.shots, 500);
    EXPECT_GT(figures.kills, 0);
}
