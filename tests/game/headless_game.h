#pragma once

// A game screen without a window, for the tests and the fuzz target: the
// real GameScene, world, HUD and dispatch in a temporary working directory
// holding a test map, with a stand-in peer whose messages are recorded
// instead of sent. No GoogleTest here, so the fuzz target can use it.

#include "audio/audio_manager.h"
#include "client/config.h"
#include "game/character.h"
#include "game/dispatch.h"
#include "game/game.h"
#include "game/hud.h"
#include "game/particles.h"
#include "game/world_objects.h"
#include "protocol/packet.h"
#include "support/test_world.h"
#include "world/entity.h"
#include "world/map.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <physfs.h>
#include <string>
#include <vector>

namespace game_test {

// The local player's id in every headless game.
constexpr uint8_t LOCAL_ID = 3;
constexpr float STEP = 1.0f / 60.0f;

// Every message the game sends, decoded as the server decodes it: a null
// entry is one the server would refuse (a non-finite float, say).
class RecordingScene : public GameScene {
public:
    RecordingScene(AudioManager* audio, ConfigFile* config) : GameScene(audio, config) {}

    void send(Packet& packet) override {
        DataStream stream;
        write_packet(packet, stream);
        sent.emplace_back(read_client_packet(stream.data, stream.size));
    }

    template <class T> std::vector<T*> all(size_t from = 0) {
        std::vector<T*> out;
        int type = T().type;
        for (size_t i = from; i < sent.size(); i++) {
            if (sent[i] != nullptr && sent[i]->type == type)
                out.push_back(static_cast<T*>(sent[i].get()));
        }
        return out;
    }
    template <class T> T* last(size_t from = 0) {
        std::vector<T*> found = all<T>(from);
        return found.empty() ? nullptr : found.back();
    }
    template <class T> size_t count(size_t from = 0) { return all<T>(from).size(); }
    size_t mark() const { return sent.size(); }

    std::vector<std::unique_ptr<Packet>> sent;
};

// The source tree, where the game's sounds are.
inline std::string source_dir() {
    const char* source = std::getenv("ZK_SOURCE_DIR");
#ifdef ZK_DEFAULT_SOURCE_DIR
    return source != nullptr ? source : ZK_DEFAULT_SOURCE_DIR;
#else
    return source != nullptr ? source : ".";
#endif
}

// A wall prop 400 wide, 32 deep and 224 high whose near face is the plane
// y = 100, from x = -200 to 200, in front of the team 1 spawn at the origin.
constexpr const char* WALL_MODEL = "testwall";

inline std::vector<test_support::TestObject> test_objects() {
    std::vector<test_support::TestObject> objects(3);
    objects[0].type = "spawn";
    objects[0].position = glm::vec3(0.0f, 0.0f, 0.0f);
    objects[0].team = 1;
    objects[1].type = "spawn";
    objects[1].position = glm::vec3(0.0f, -200.0f, 0.0f);
    objects[1].team = 2;
    objects[2].type = "node";
    objects[2].position = glm::vec3(-150.0f, -150.0f, 0.0f);
    objects[2].id = "node1";
    return objects;
}

// The test map's file: the floor of the test maps (its top the plane z = 0
// from -256 to 256), the wall, two spawns and a node.
inline std::string game_map_json(const std::vector<test_support::TestObject>& objects) {
    std::string text = "{\n\"name\": \"Game test\",\n\"timer\": 600,\n\"objects\": [";
    for (size_t i = 0; i < objects.size(); i++)
        text += std::string(i ? ",\n" : "\n") + test_support::object_json(objects[i]);
    text += "],\n\"props\": [{\"pos\": [-256, -256, -32], \"model\": \"" +
            std::string(test_support::FLOOR_MODEL) +
            "\", \"scale\": 32},\n{\"pos\": [-200, 100, 0], \"model\": \"" + WALL_MODEL +
            "\", \"scale\": 8}]\n}\n";
    return text;
}

// Writes the test map and its models under `dir`/data.
inline void write_game_map(const test_support::TempDir& dir, const std::string& name = "test") {
    dir.write("data/maps/" + name + ".json", game_map_json(test_objects()));
    dir.write(std::string("data/gfx/") + test_support::FLOOR_MODEL + ".vox",
              test_support::make_box_voxel(16, 16, 1));
    dir.write(std::string("data/gfx/") + WALL_MODEL + ".vox",
              test_support::make_box_voxel(50, 4, 28));
    dir.write("data/gfx/train.vox", test_support::make_box_voxel(4, 4, 2));
}

// The data, PhysicsFS and the configuration of a headless game, for the
// life of the object. `enter` makes the directory the working directory,
// where the audio manager finds the game's sounds.
class HeadlessEnvironment {
public:
    explicit HeadlessEnvironment(const std::string& config_text = "", bool enter = true) {
        write_game_map(dir);
        std::filesystem::create_directory_symlink(source_dir() + "/data/sounds",
                                                  dir.file("data/sounds"));
        dir.write("config.txt", "[client]\nname = tester\nmusic = false\n" + config_text);
        if (enter) {
            previous = std::filesystem::current_path();
            std::filesystem::current_path(dir.path);
        }
        if (!PHYSFS_isInit())
            PHYSFS_init(nullptr);
        PHYSFS_mount(dir.file("data").c_str(), "data", 0);
        config.reset(new ConfigFile(dir.file("config.txt")));
        // As the client's start-up does.
        MapObject::pick_polygon_offsets = true;
    }
    ~HeadlessEnvironment() {
        PHYSFS_unmount(dir.file("data").c_str());
        if (!previous.empty())
            std::filesystem::current_path(previous);
    }
    HeadlessEnvironment(const HeadlessEnvironment&) = delete;
    HeadlessEnvironment& operator=(const HeadlessEnvironment&) = delete;

    test_support::TempDir dir;
    std::filesystem::path previous;
    std::unique_ptr<ConfigFile> config;
};

// A started game with the stand-in peer connected.
class HeadlessGame {
public:
    HeadlessGame(AudioManager* audio, ConfigFile* config) : scene(audio, config) {
        scene.start_game();
        peer.id = LOCAL_ID;
        scene.peer = &peer;
    }
    ~HeadlessGame() {
        // The stand-in is not the host's to delete.
        scene.peer = nullptr;
        scene.end_game();
    }
    HeadlessGame(const HeadlessGame&) = delete;
    HeadlessGame& operator=(const HeadlessGame&) = delete;

    // Through the real decoder and dispatch, as the host hands it on;
    // false when the decoder refused the bytes.
    bool receive_bytes(std::vector<char> bytes) {
        PacketError error;
        std::unique_ptr<Packet> packet(
            read_server_packet(bytes.data(), unsigned(bytes.size()), &error));
        if (!packet) {
            peer.on_rejected(error);
            return false;
        }
        peer.on_packet(*packet);
        return true;
    }
    static std::vector<char> encode(Packet& packet) {
        DataStream stream;
        write_packet(packet, stream);
        return std::vector<char>(stream.data, stream.data + stream.size);
    }
    void receive(Packet& packet) { receive_bytes(encode(packet)); }

    void load_map(const std::string& name = "test") {
        ServerInfo info;
        info.map = name;
        receive(info);
    }

    Game::Character* spawn(uint8_t id, uint8_t team, bool dead, const glm::vec3& position,
                           const std::string& name = "") {
        SpawnPacket packet;
        packet.id = id;
        packet.name = name.empty() ? "player" + std::to_string(id) : name;
        packet.team = team;
        packet.dead = dead;
        packet.position = position;
        receive(packet);
        return scene.get_character(id);
    }

    // The local player alive on team 1 at `position`, holding `tool` (when
    // given) with full ammunition.
    Game::Character* spawn_local(const glm::vec3& position = glm::vec3(0.0f), int tool = -1) {
        Game::Character* local = spawn(LOCAL_ID, World::TEAM_1, false, position, "tester");
        if (local != nullptr && tool >= 0) {
            local->set_tool(tool);
            local->tool->set(local->tool->max_ammo);
        }
        return local;
    }

    World::Entity* create_entity(uint8_t id, int type, const glm::vec3& position,
                                 const std::string& model = "", float scale = 1.0f) {
        CreateEntity create;
        create.id = id;
        create.entity_type = uint8_t(type);
        receive(create);
        ChangeEntity change;
        change.id = id;
        change.team = World::TEAM_NONE;
        change.position = position;
        change.carrier = 255;
        change.model = model;
        change.scale = scale;
        change.health = model.empty() ? 0 : 50;
        receive(change);
        return scene.get_entity(id);
    }

    void build_blocks(const std::vector<glm::vec3>& positions, RGBColor color = RGBColor(1, 2, 3)) {
        BuildBlocks packet;
        for (const glm::vec3& p : positions) {
            ColorBlock block;
            block.position = p;
            block.color = color;
            packet.blocks.push_back(block);
        }
        receive(packet);
    }

    void frames(int n, float dt = STEP) {
        for (int i = 0; i < n; i++)
            scene.update(dt);
    }

    size_t count_type(World::ObjectType type) {
        size_t n = 0;
        for (World::WorldObject* object : scene.world->objects)
            if (object->type == type && !object->destroyed)
                n++;
        return n;
    }

    // The live blocks' colours in the world's order.
    std::vector<RGBColor> block_colors() {
        std::vector<RGBColor> colors;
        for (World::WorldObject* object : scene.world->objects)
            if (object->type == World::OBJECT_BLOCK && !object->destroyed)
                colors.push_back(static_cast<World::BlockObject*>(object)->color);
        return colors;
    }

    // The map (unless told otherwise), three players (the local one and one
    // on each team), an entity of every kind, a carried intel and ten
    // blocks.
    void populate(bool with_map = true) {
        if (with_map)
            load_map();
        spawn_local(glm::vec3(0.0f, 0.0f, 0.0f), World::TOOL_HANDGUN);
        spawn(1, World::TEAM_1, false, glm::vec3(-60.0f, 0.0f, 0.0f));
        spawn(2, World::TEAM_2, false, glm::vec3(60.0f, -60.0f, 0.0f));
        create_entity(0, World::ENTITY_INTEL, glm::vec3(-100.0f, 50.0f, 0.0f));
        create_entity(1, World::ENTITY_SPAWN_POINT, glm::vec3(0.0f, 0.0f, 0.0f));
        create_entity(2, World::ENTITY_TRAIN, glm::vec3(0.0f, -120.0f, 40.0f));
        create_entity(3, World::ENTITY_MODEL, glm::vec3(120.0f, 0.0f, 0.0f), "testfloor", 0.5f);
        create_entity(4, World::ENTITY_CRATE, glm::vec3(0.0f, 60.0f, 0.0f));
        ChangeEntity carried;
        carried.id = 0;
        carried.team = World::TEAM_2;
        carried.carrier = 1;
        receive(carried);
        std::vector<glm::vec3> blocks;
        for (int i = 0; i < 10; i++)
            blocks.push_back(glm::vec3(-144.0f + 32.0f * float(i), -48.0f, 16.0f));
        build_blocks(blocks);
    }

    RecordingScene scene;
    ClientPeer peer{&scene, nullptr, nullptr};
};

} // namespace game_test
