#include "server/server.h"

#include "protocol/debug.h"
#include "protocol/timer.h"
#include "server/master_link.h"
#include "server/peer.h"
#include "server/rules.h"
#include "server/script.h"
#include "world/map.h"
#include "world/voxel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <glm/geometric.hpp>
#include <physfs.h>

ServerHost* current_host = nullptr;

uint8_t IDPool::take() {
    for (size_t id = 0; id < taken.size(); id++) {
        if (!taken.test(id)) {
            taken.set(id);
            return uint8_t(id);
        }
    }
    return NO_ENTITY_ID;
}

void IDPool::give_back(uint8_t id) {
    if (id < NO_ENTITY_ID)
        taken.reset(id);
}

static void (*signal_callback)() = nullptr;

static void signal_handler(int) {
    if (signal_callback != nullptr)
        signal_callback();
}

void set_signal_handler(void (*callback)()) {
    static bool installed = false;
    signal_callback = callback;
    if (installed)
        return;
    installed = true;
    struct sigaction action = {};
    action.sa_handler = signal_handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(SIGINT, &action, nullptr);
}

static double thread_cpu_seconds() {
    timespec now;
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now) != 0)
        return 0.0;
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

static void close_handler() {
    if (current_host != nullptr)
        current_host->close();
}

// Where the master server listens; a setting of the environment so that
// tests and operators can point it elsewhere.
// The master's address is the host's setting; there is no built-in one.
static const char* get_master_host() {
    const char* host = std::getenv("ZK_MASTER_HOST");
    return host != nullptr && host[0] != '\0' ? host : nullptr;
}

static int get_master_port() {
    const char* port = std::getenv("ZK_MASTER_PORT");
    if (port != nullptr) {
        char* end = nullptr;
        long value = std::strtol(port, &end, 10);
        if (end != port && value > 0 && value <= 65535)
            return int(value);
    }
    return 7778;
}

ServerHost::ServerHost(int port, const ScriptFactory& create_script, const std::string& root)
    : NetworkHost(port, read_client_packet) {
    if (!is_valid())
        return;
    limit_incoming(MAX_CLIENT_PACKET_SIZE, MAX_WAITING_BYTES);
    zk_init_time();
    // Until a map sets it the timer reads 0 rather than garbage.
    map_end = zk_get_time();
    if (!PHYSFS_mount(root.c_str(), nullptr, 1))
        print_filesystem_error(root);
    if (!PHYSFS_setWriteDir(root.c_str()))
        print_filesystem_error(root);
    script = create_script(this);
    // Without its game the server would only hold players in an empty world.
    if (!script->is_loaded())
        return;
    world = new Server::ServerWorld(this);
    current_host = this;
    set_signal_handler(close_handler);
    connect_master();
    script->on_start();
    max_crates = script->get_max_crates();
    crate_spawn_time = script->get_crate_spawn_time();
}

ServerHost::~ServerHost() {
    PHYSFS_deinit();
    crate_spots.clear();
    entities.clear();
    ids.reset();
    // The peers outlive the world here; neither may point at the other.
    for (NetworkPeer* peer : peers) {
        ServerPeer* player = static_cast<ServerPeer*>(peer);
        if (player->character != nullptr)
            player->character->peer = nullptr;
        player->character = nullptr;
    }
    delete world;
    world = nullptr;
    delete script;
    script = nullptr;
    if (current_host == this)
        current_host = nullptr;
}

NetworkPeer* ServerHost::create_peer(ENetPeer* peer, bool outgoing) {
    if (outgoing)
        return create_master_peer(this, peer);
    enet_uint32 refusal = version_refusal(peer->eventData);
    if (refusal != 0) {
        enet_peer_disconnect(peer, refusal);
        return nullptr;
    }
    // A loop asleep through idle ticks goes back to one at a time.
    end_wait();
    return new ServerPeer(this, peer);
}

void ServerHost::run() {
    // Deadlines advance by exactly one tick, so the time a tick spends
    // working and the overshoot of the last wait count towards the next one:
    // a busy server still runs 60 ticks and sends 30 snapshots a second.
    // Each tick advances the game by one tick's time, one physics substep:
    // a tick that starts late is followed by others at once instead of
    // doing two or four substeps' work by itself.
    double deadline = zk_get_time();
    // What handlers send during the wait leaves with the tick's own
    // messages: one datagram per player a tick, not one per message.
    hold_outgoing(true);
    tick_report = TickReport();
    double cpu_mark = thread_cpu_seconds();
    unsigned long calls_mark = script->count_calls();
    while (!closed) {
        deadline += TICK_TIME;
        double now = zk_get_time();
        // Far behind (a stall): start afresh rather than rush to catch up.
        if (now > deadline + MAX_TICK_LAG)
            deadline = now + TICK_TIME;
        // However late the tick, the network is served once within its
        // budget: peers go on being heard, acknowledged and timed out.
        update(0);
        // Then each message as it comes, asleep in between, until the tick
        // is due. Without connections the loop sleeps through a few ticks
        // and runs them together; one that comes ends the sleep.
        now = zk_get_time();
        double wake = deadline;
        if (peers.empty() && now < deadline)
            wake += (IDLE_TICKS_PER_WAKE - 1) * TICK_TIME;
        for (; now <= wake && !closed; now = zk_get_time()) {
            wait(wake - now);
            if (!peers.empty())
                wake = deadline;
        }
        update_world(TICK_TIME);
        flush();
        // The snapshot in a datagram of its own, the same for every player,
        // so that it is range-coded once.
        if (update_snapshots(TICK_TIME) > 0)
            flush();
        double cpu = thread_cpu_seconds();
        tick_report.cpu_seconds = cpu - cpu_mark;
        unsigned long calls = script->count_calls();
        tick_report.script_calls = int(calls - calls_mark);
        cpu_mark = cpu;
        calls_mark = calls;
        last_tick = tick_report;
        tick_report = TickReport();
    }
    hold_outgoing(false);
    flush();
}

void ServerHost::update_world(float dt) {
    script->update(dt);

    if (master_timer > 0.0f) {
        master_timer -= dt;
        if (master_timer <= 0.0f)
            connect_master();
    }

    tick_report.substeps += world->update(dt);
    // Scripts may end the round from a handler inside the step, or from one
    // under a hold since the last tick.
    if (map_pending) {
        map_pending = false;
        std::unique_ptr<MapFile> file = std::move(pending_map_file);
        load_map(*file);
    }

    // Peer objects go only inside the network update, never in here.
    for (NetworkPeer* peer : peers)
        static_cast<ServerPeer*>(peer)->update(dt);

    int spots = int(crate_spots.size());
    if (crate_count < max_crates && crate_count < spots) {
        crate_timer += dt;
        if (crate_timer >= crate_spawn_time) {
            crate_timer = 0.0f;
            spawn_crate();
        }
    }
}

void ServerHost::spawn_crate() {
    int team = int(std::rand() * (1.0 / 2147483648.0) * 2.0 + 1.0);
    CrateData* best = nullptr;
    float best_distance = 0.0f;
    for (CrateData& spot : crate_spots) {
        if (spot.used)
            continue;
        float distance = get_average_distance(spot.object->position, team);
        if (distance == 0.0f)
            continue;
        if (best == nullptr || distance < best_distance) {
            best = &spot;
            best_distance = distance;
        }
    }
    if (best != nullptr)
        new Server::Crate(this, best->object->position, best);
}

int ServerHost::update_snapshots(double dt) {
    // After a stall only the latest state matters: a burst of identical
    // snapshots would only add to the backlog.
    snapshot_time = std::min(snapshot_time + dt, MAX_TICK_LAG);
    int sent = 0;
    while (snapshot_time >= SNAPSHOT_TIME) {
        snapshot_time -= SNAPSHOT_TIME;
        send_world_packet();
        sent++;
    }
    tick_report.snapshots += sent;
    return sent;
}

void ServerHost::send_world_packet() {
    WorldPacket packet;
    for (NetworkPeer* peer : peers) {
        ServerPeer* player = static_cast<ServerPeer*>(peer);
        Server::Character* character = player->character;
        if (character == nullptr)
            continue;
        PlayerData data;
        data.id = player->id;
        data.position = character->get_position(true);
        data.velocity = character->get_velocity();
        data.look_angle = character->look_angle;
        data.walk_angle = character->walk_angle;
        data.walking = character->walking;
        data.jump = character->jumped;
        character->jumped = false;
        enet_uint32 rtt = player->peer != nullptr ? player->peer->roundTripTime : 0;
        data.ping = uint16_t(std::min<enet_uint32>(rtt, 65535));
        packet.players.push_back(data);
    }
    for (World::Entity* entity : dynamic_entities) {
        EntityData data;
        data.id = entity->id;
        data.position = entity->get_position(true);
        data.velocity = static_cast<World::DynamicEntity*>(entity)->constant_velocity;
        data.rotation = entity->get_rotation(true);
        packet.entities.push_back(data);
    }
    broadcast_packet(packet);
}

bool ServerHost::set_map(const std::string& name) {
    // A map that is missing or does not parse leaves the current one
    // running, rather than putting the players into an empty world.
    auto file = std::make_unique<MapFile>();
    if (!file->read(get_map_path(name)))
        return false;
    if (world->in_step() || map_holds > 0) {
        map_pending = true;
        pending_map = name;
        pending_map_file = std::move(file);
        return true;
    }
    load_map(*file);
    return true;
}

void ServerHost::load_map(const MapFile& file) {
    entities.clear();
    ids.reset();
    for (World::Entity*& entity : entity_table)
        entity = nullptr;
    dynamic_entities.clear();
    world->set_map(file);
    map_generation++;
    crate_count = 0;
    crate_spots.clear();
    // Only players: a connection that has not joined has nothing to reset.
    for (NetworkPeer* peer : peers) {
        ServerPeer* player = static_cast<ServerPeer*>(peer);
        if (player->joined)
            player->initialize();
    }
    create_map_objects();
    Map& map = get_map();
    map_end = zk_get_time() + map.timer;
    TimerPacket timer;
    timer.time = map.timer;
    broadcast_packet(timer);
}

void ServerHost::create_map_objects() {
    Map& map = get_map();
    for (MapObject* object : map.objects) {
        if (!object->is_placeable()) {
            std::printf("Skipping map object \"%s\": invalid position or scale\n",
                        object->type.c_str());
            std::fflush(stdout);
            continue;
        }
        World::WorldObject* made = nullptr;
        uint8_t team = uint8_t(object->team);
        const std::string& type = object->type;
        if (type == "intel") {
            made = new Server::Intel(this, object->position, team);
        } else if (type == "spawn") {
            made = new Server::SpawnPoint(this, object->position, team);
        } else if (type == "train") {
            made = new World::Train(world, object->position);
        } else if (type == "model") {
            VoxelFile* voxel = object->get_voxel();
            if (voxel == nullptr)
                continue;
            made = new World::ModelEntity(world, voxel, object->position, object->scale,
                                          object->health);
        } else if (type == "node") {
            made = new Server::Node(this, object->position);
        } else if (type == "crate") {
            CrateData spot;
            spot.object = object;
            crate_spots.push_back(spot);
        }
        if (made != nullptr && !object->id.empty())
            entities[object->id] = made;
    }
}

Map& ServerHost::get_map() {
    return world->map;
}

float ServerHost::get_map_time() {
    return float(map_end - zk_get_time());
}

void ServerHost::set_map_time(float t) {
    map_end = zk_get_time() + t;
    TimerPacket timer;
    timer.time = t;
    broadcast_packet(timer);
}

void ServerHost::send_chat(const std::string& text) {
    ServerChatPacket chat;
    chat.chat_type = CHAT_SERVER;
    chat.text = text;
    broadcast_packet(chat);
}

void ServerHost::play_sound(const std::string& name, bool event) {
    PlaySample sample;
    sample.name = name;
    sample.event = event;
    broadcast_packet(sample);
}

void ServerHost::broadcast_packet(Packet& packet) {
    broadcast(packet, [](NetworkPeer* peer) { return static_cast<ServerPeer*>(peer)->joined; });
}

void ServerHost::broadcast_team(Packet& packet, int team) {
    broadcast(packet, [team](NetworkPeer* peer) {
        ServerPeer* player = static_cast<ServerPeer*>(peer);
        return player->joined && player->character != nullptr && player->character->team == team;
    });
}

void ServerHost::broadcast_except(Packet& packet, ServerPeer* except) {
    broadcast(packet, [except](NetworkPeer* peer) {
        return peer != except && static_cast<ServerPeer*>(peer)->joined;
    });
}

float ServerHost::get_average_distance(const glm::vec3& pos, int team) {
    float total = 0.0f;
    int count = 0;
    for (NetworkPeer* peer : peers) {
        Server::Character* character = static_cast<ServerPeer*>(peer)->character;
        if (character == nullptr || character->dead || character->destroyed ||
            character->team != team)
            continue;
        total += glm::distance(pos, character->get_position(true));
        count++;
    }
    return count == 0 ? 0.0f : total / float(count);
}

void ServerHost::connect_master() {
    if (!script->get_master())
        return;
    const char* master_host = get_master_host();
    if (master_host == nullptr) {
        std::printf("No master server set (ZK_MASTER_HOST), not registering\n");
        std::fflush(stdout);
        return;
    }
    if (connect(master_host, get_master_port()) == nullptr) {
        // No free slot: try again later, as after a failed connection.
        std::printf("Could not connect to master, reconnecting in 20 seconds...\n");
        std::fflush(stdout);
        master_timer = MASTER_RETRY_TIME;
    }
}

void ServerHost::update_master_data() {
    if (master != nullptr)
        send_player_count(master, get_player_count());
}

ServerPeer* ServerHost::get_peer(int id) {
    for (NetworkPeer* peer : peers) {
        ServerPeer* player = static_cast<ServerPeer*>(peer);
        if (player->id == id)
            return player;
    }
    return nullptr;
}

Server::Character* ServerHost::get_character(int id) {
    ServerPeer* player = get_peer(id);
    return player != nullptr ? player->character : nullptr;
}

World::Entity* ServerHost::get_entity(uint8_t id) {
    return id < NO_ENTITY_ID ? entity_table[id] : nullptr;
}

World::WorldObject* ServerHost::get_named_object(const std::string& name) {
    auto found = entities.find(name);
    if (found == entities.end() || found->second->destroyed)
        return nullptr;
    return found->second;
}

int ServerHost::get_player_count() {
    int count = 0;
    for (NetworkPeer* peer : peers) {
        if (static_cast<ServerPeer*>(peer)->character != nullptr)
            count++;
    }
    return count;
}

void ServerHost::add_entity(World::Entity* entity) {
    uint8_t id = ids.take();
    entity->id = id;
    if (id == NO_ENTITY_ID) {
        std::printf("No free entity id: entity not announced\n");
        std::fflush(stdout);
        return;
    }
    entity_table[id] = entity;
    if (entity->dynamic)
        dynamic_entities.push_back(entity);
}

bool ServerHost::remove_entity(World::Entity* entity) {
    forget_named_object(entity);
    uint8_t id = entity->id;
    if (id >= NO_ENTITY_ID || entity_table[id] != entity)
        return false;
    entity_table[id] = nullptr;
    ids.give_back(id);
    if (entity->dynamic) {
        for (size_t i = 0; i < dynamic_entities.size(); i++) {
            if (dynamic_entities[i] == entity) {
                dynamic_entities.erase(dynamic_entities.begin() + i);
                break;
            }
        }
    }
    return true;
}

void ServerHost::forget_named_object(World::WorldObject* object) {
    for (auto it = entities.begin(); it != entities.end(); ++it) {
        if (it->second == object) {
            entities.erase(it);
            return;
        }
    }
}
