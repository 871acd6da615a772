#pragma once

#include "protocol/network.h"

#include <bitset>
#include <csignal>
#include <cstdint>
#include <deque>
#include <functional>
#include <glm/vec3.hpp>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class Map;
class MapFile;
class MapObject;
class MasterPeer;
class ScriptManager;
class ServerHost;
class ServerPeer;

namespace Server {
class Character;
class ServerWorld;
} // namespace Server

namespace World {
class Entity;
class WorldObject;
} // namespace World

// A tick is one world substep. A snapshot leaves every other tick, the
// interval over which clients glide their characters (SNAPSHOT_GLIDE).
constexpr float TICK_TIME = 1.0f / 60.0f;
// How far the loop may fall behind its schedule before it drops the backlog
// and starts its schedule afresh, in seconds: a few ticks.
constexpr double MAX_TICK_LAG = 4.0 * TICK_TIME;
// Ticks a server without connections runs at each wake-up, within that
// lag: nobody sees when they run, and waking costs more than a tick.
constexpr int IDLE_TICKS_PER_WAKE = 4;
constexpr float SNAPSHOT_TIME = 1.0f / 30.0f;
constexpr float MASTER_RETRY_TIME = 20.0f;

// What one pass of the loop did: its CPU time (waits left out) and the
// work that makes a tick slow. A few counts, kept always; benchmarks read
// them to tell what their slowest ticks had in common.
struct TickReport {
    double cpu_seconds = 0.0;
    int substeps = 0;
    int messages = 0; // client messages handled
    int joins = 0;
    int explosions = 0;
    int blocks_built = 0;
    int blocks_removed = 0;
    int script_calls = 0;
    int snapshots = 0;
};

// One place where the map lets a crate appear.
struct CrateData {
    MapObject* object = nullptr;
    bool used = false; // a crate stands there now
};

// Entity ids are one byte on the wire and clients ignore 255, so ids come
// from 0-254, lowest free first; a map change frees them all.
constexpr uint8_t NO_ENTITY_ID = 255;

class IDPool {
public:
    // The lowest free id, or NO_ENTITY_ID when all 255 are taken.
    uint8_t take();
    void give_back(uint8_t id);
    void reset() { taken.reset(); }
    bool is_taken(uint8_t id) const { return id < NO_ENTITY_ID && taken.test(id); }

private:
    std::bitset<NO_ENTITY_ID> taken;
};

// The script comes from outside so that tests can stand in for it; the
// host calls this once, after its network host and before its world exist.
using ScriptFactory = std::function<ScriptManager*(ServerHost* host)>;

class ServerHost : public NetworkHost {
public:
    // `root` is where PhysicsFS reads "data/" and writes; the program runs
    // in its working directory. Check is_up() afterwards: a port in use
    // leaves the host without ENet (is_valid() is false) and starts nothing
    // else, a script that cannot be loaded leaves it without a world.
    ServerHost(int port, const ScriptFactory& create_script, const std::string& root = ".");
    ~ServerHost() override;

    // The port is open and the game script loaded and started: run() may
    // be called.
    bool is_up() const { return is_valid() && world != nullptr; }
    // A map is loaded, or loads at the end of this step.
    bool has_map() const { return map_generation > 0 || map_pending; }

    NetworkPeer* create_peer(ENetPeer* peer, bool outgoing) override;

    // Ticks at 60 Hz until close().
    void run();
    // One tick: script, master retry, physics, respawns, crates.
    void update_world(float dt);
    // Adds dt to the snapshot clock and sends one snapshot per 1/30 s in
    // it; returns how many.
    int update_snapshots(double dt);
    void send_world_packet();

    // Loads "data/maps/<name>.json" and its objects. Inside the world step,
    // or while a MapChangeHold lives, the change waits until the end of the
    // next step (objects cannot vanish under whoever is working on them).
    // False, with nothing changed, when there is no such file.
    bool set_map(const std::string& name);
    Map& get_map();
    float get_map_time();
    void set_map_time(float t);

    void send_chat(const std::string& text);
    void play_sound(const std::string& name, bool event);
    void broadcast_packet(Packet& packet);
    void broadcast_team(Packet& packet, int team);
    // Every joined player but `except`.
    void broadcast_except(Packet& packet, ServerPeer* except);
    float get_average_distance(const glm::vec3& pos, int team);
    void close() { closed = 1; }

    void connect_master();
    void update_master_data();

    // Look-ups for whoever must not keep pointers across ticks: null when
    // the player or entity is gone.
    ServerPeer* get_peer(int id);
    Server::Character* get_character(int id);
    World::Entity* get_entity(uint8_t id);
    // The map object named `name` (entities and nodes), or null.
    World::WorldObject* get_named_object(const std::string& name);
    // Players that have joined (and so have a character).
    int get_player_count();

    // Kept in step by the world's entity hooks. remove_entity is true when
    // the entity had been announced (and so must be withdrawn).
    void add_entity(World::Entity* entity);
    bool remove_entity(World::Entity* entity);
    void forget_named_object(World::WorldObject* object);

    Server::ServerWorld* world = nullptr;
    IDPool ids;
    ScriptManager* script = nullptr;
    volatile std::sig_atomic_t closed = 0;
    float master_timer = 0.0f;
    MasterPeer* master = nullptr;
    std::unordered_map<std::string, World::WorldObject*> entities;
    double map_end = 0.0;
    double snapshot_time = 0.0;
    // A deque: crates keep pointers to their spot.
    std::deque<CrateData> crate_spots;
    int max_crates = 0;
    int crate_count = 0;
    float crate_spawn_time = 0.0f;
    float crate_timer = 0.0f;

    // Bumped by every map load: whatever was learnt about the old map's
    // entities is stale.
    unsigned map_generation = 0;
    // A map change asked for inside the world step or under a hold, with
    // its file already read.
    bool map_pending = false;
    std::string pending_map;
    std::unique_ptr<MapFile> pending_map_file;
    // MapChangeHolds alive now.
    int map_holds = 0;

    // Seconds a connection may stay without sending ConnectionInfo.
    float join_timeout = 30.0f;

    // The pass of the loop under way, and the last whole one.
    TickReport tick_report;
    TickReport last_tick;

private:
    void load_map(const MapFile& file);
    void create_map_objects();
    void spawn_crate();

    // Live announced entities by id, and the dynamic ones in world order
    // for the snapshots.
    World::Entity* entity_table[NO_ENTITY_ID] = {};
    std::vector<World::Entity*> dynamic_entities;
};

// Held around a script call made in the middle of work on the map's
// objects outside the world step (an intel being dropped, a player being
// killed for a team change): a map change that the script asks for there
// would delete them under the caller, so it waits for the next step.
class MapChangeHold {
public:
    explicit MapChangeHold(ServerHost* host) : host(host) { host->map_holds++; }
    ~MapChangeHold() { host->map_holds--; }
    MapChangeHold(const MapChangeHold&) = delete;
    MapChangeHold& operator=(const MapChangeHold&) = delete;

private:
    ServerHost* host;
};

// The running host, for the SIGINT handler.
extern ServerHost* current_host;

// Installs the SIGINT handler on first use and makes `callback` what it
// calls.
void set_signal_handler(void (*callback)());
