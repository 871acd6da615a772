/*
 * Handles one client connection from connect to departure. Every incoming packet first passes the
 * message rate limit. ConnectionInfo makes the client join: it gets a unique name, a character
 * with a script, and the world sent to it. Every other packet is ignored until a character exists.
 * Bad messages go through refuse, which logs, counts and in the end disconnects. update refills
 * the limits each tick, enforces the join timeout and counts down to respawn, and leave, reached
 * from both the disconnect event and the destructor, takes the character out of the world.
 */
#include "server/peer.h"

#include "protocol/packet.h"
#include "protocol/report.h"
#include "server/rules.h"
#include "server/script.h"
#include "server/server.h"
#include "world/map.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <glm/geometric.hpp>
#include <vector>

// The id is ENet's incoming peer slot cut to a byte, and it serves as the player id in the packets
// below.
ServerPeer::ServerPeer(ServerHost* host, ENetPeer* peer)
    : NetworkPeer(host, peer), id(uint8_t(peer->incomingPeerID)) {}

ServerPeer::~ServerPeer() {
    // The pending refusal summary is printed before the object goes. When the character is already
    // gone, leave only clears joined, so a disconnect followed by destruction does its work once.
    report_refusals(refusals.take());
    // Dropped without a disconnect event: the player still leaves.
    leave();
}

ServerHost* ServerPeer::get_host() const {
    return static_cast<ServerHost*>(host);
}

bool ServerPeer::on_connect() {
    std::printf("Client %d connected.\n", int(id));
    std::fflush(stdout);
    return true;
}

void ServerPeer::on_packet(Packet& packet) {
    // Counted before the rate limit, so refused messages show in the tick report too.
    get_host()->tick_report.messages++;
    // A packet past the message limit is refused and not handled, ConnectionInfo included.
    if (!message_limit.take()) {
        refuse("too many messages");
        return;
    }
    if (packet.type == PACKET_CONNECTION_INFO) {
        on_connection_info(static_cast<ConnectionInfo&>(packet));
        return;
    }
    // Before joining, or after leave, only ConnectionInfo is acted on, because every handler below
    // dereferences character.
    if (character == nullptr)
        return;
    switch (packet.type) {
    case PACKET_MOVEMENT:
        on_movement(static_cast<MovementPacket&>(packet));
        break;
    case PACKET_CLIENT_SHOOT:
        on_shoot(static_cast<ClientShootPacket&>(packet));
        break;
    case PACKET_CLIENT_CHAT:
        on_chat(static_cast<ClientChatPacket&>(packet));
        break;
    case PACKET_CLIENT_SET_TEAM:
        on_set_team(static_cast<ClientSetTeam&>(packet));
        break;
    case PACKET_BUILD_BLOCK:
        on_build_block(static_cast<BuildBlock&>(packet));
        break;
    case PACKET_CLIENT_SET_TOOL:
        on_set_tool(static_cast<ClientSetTool&>(packet));
        break;
    // Any other packet type is dropped without a refusal.
    default:
        break;
    }
}

void ServerPeer::on_disconnect(unsigned) {
    leave();
}

void ServerPeer::on_rejected(const PacketError& error) {
    std::string why = describe_packet_error(error);
    refuse(why.empty() ? "Packet: Empty packet" : why);
}

void ServerPeer::refuse(const std::string& why) {
    // Once a disconnect has been asked for, further refusals neither log nor count toward another
    // one.
    if (is_dropped())
        return;
    // When occur answers true the reason is printed at once; otherwise it waits in the count that
    // take and advance hand to report_refusals.
    if (refusals.occur()) {
        std::printf("Client %d: %s\n", int(id), why.c_str());
        std::fflush(stdout);
    }
    // While the refusal limit still has room the client stays connected; the first refusal with
    // none left disconnects it.
    if (refusal_limit.take())
        return;
    report_refusals(refusals.take());
    std::printf("Client %d sends far more than any honest client: disconnected.\n", int(id));
    std::fflush(stdout);
    disconnect(true);
}

void ServerPeer::report_refusals(int count) {
    if (count == 0)
        return;
    std::printf("Client %d: %d more messages refused\n", int(id), count);
    std::fflush(stdout);
}

void ServerPeer::leave() {
    joined = false;
    if (character == nullptr)
        return;
    ServerHost* server = get_host();
    std::printf("%s disconnected.\n", character->name.c_str());
    std::fflush(stdout);
    // Runs while the script is still attached, before on_destroy and the delete below.
    character->remove_entity();
    DestroyPacket packet;
    packet.id = id;
    // The packet carries the player id, so every remaining client drops this player.
    server->broadcast_packet(packet);
    if (character->script != nullptr)
        character->script->on_destroy();
    // Nothing may reach the player through the character from here on; the
    // world deletes it after the step, and projectiles let go of it.
    delete character->script;
    character->script = nullptr;
    character->peer = nullptr;
    character->destroy();
    character = nullptr;
    // Last, so the master hears of the departure with the character already gone.
    server->update_master_data();
}

// Returns `wanted` unless a live character already has it. Otherwise it appends the lowest free
// number from 1 up, trimming the base so base and digits fit MAX_NAME_BYTES. For example, with
// "Bob" and "Bob1" taken, "Bob2" comes back.
std::string ServerPeer::get_name(const std::string& wanted) {
    ServerHost* server = get_host();
    auto taken = [server](const std::string& candidate) {
        for (NetworkPeer* peer : server->peers) {
            Server::Character* other = static_cast<ServerPeer*>(peer)->character;
            // Destroyed characters are skipped, so a name is free again as soon as its owner has
            // left.
            if (other != nullptr && !other->destroyed && other->name == candidate)
                return true;
        }
        return false;
    };
    if (!taken(wanted))
        return wanted;
    for (int n = 1;; n++) {
        std::string digits = std::to_string(n);
        // The number must not push the name past its size.
        size_t room = MAX_NAME_BYTES > digits.size() ? MAX_NAME_BYTES - digits.size() : 0;
        std::string candidate = clean_text(wanted, room) + digits;
        if (!taken(candidate))
            return candidate;
    }
}

void ServerPeer::initialize() {
    ServerHost* server = get_host();
    ServerInfo info;
    // ServerInfo tells the client which map to load.
    info.map = server->get_map().filename;
    send_packet(info);
    // At a map change the existing character is kept, with its script and score, but made a dead
    // spectator, and all clients hear of the team change.
    if (character != nullptr) {
        character->set_dead(true);
        character->team = World::TEAM_SPEC;
        ServerSetTeam packet;
        packet.id = id;
        packet.team = World::TEAM_SPEC;
        server->broadcast_packet(packet);
        return;
    }
    // A new character starts as a spectator, so the respawn below only announces it to everyone.
    character = new Server::Character(server, this, name);
    // Only now, with the character whole and known to its peer, may the
    // script see it.
    character->script = server->script->create_character(character);
    respawn();
}

// A spectator gets a SpawnPacket at the origin with its dead flag and nothing more. A player on a
// team comes alive at a spawn point of its team, reset, and then gets SPAWN_HP.
void ServerPeer::respawn() {
    if (character == nullptr)
        return;
    ServerHost* server = get_host();
    glm::vec3 position(0.0f);
    if (character->team != World::TEAM_SPEC) {
        character->set_dead(false);
        get_spawn_point(position);
        character->reset();
        character->set_position(position, false);
    }
    SpawnPacket packet;
    packet.id = id;
    packet.name = character->name;
    packet.team = character->team;
    packet.dead = character->dead;
    packet.position = position;
    server->broadcast_packet(packet);
    if (character->team != World::TEAM_SPEC)
        character->set_hp(SPAWN_HP, false, nullptr);
}

// Only schedules the respawn: update counts respawn_time down and calls respawn() once it goes
// below zero. Spectators are never scheduled.
void ServerPeer::respawn(float t) {
    if (character != nullptr && character->team != World::TEAM_SPEC)
        respawn_time = t;
}

// The limits refill whether or not the client has joined.
void ServerPeer::update(float dt) {
    message_limit.refill(dt);
    chat_limit.refill(dt);
    tool_limit.refill(dt);
    team_limit.refill(dt);
    refusal_limit.refill(dt);
    report_refusals(refusals.advance(dt));
    if (!joined) {
        // Checking before adding stops idle_time growing once the timeout has passed, so the
        // disconnect and its message happen once.
        if (idle_time < get_host()->join_timeout) {
            idle_time += dt;
            if (idle_time >= get_host()->join_timeout) {
                // Idle connections must not hold the slots.
                std::printf("Client %d did not join in time.\n", int(id));
                std::fflush(stdout);
                disconnect(false);
            }
        }
        return;
    }
    // A negative respawn_time means no respawn is pending.
    if (character == nullptr || respawn_time < 0.0f)
        return;
    // For example, starting from 3.0 with dt 0.5 the time reaches 0.0 after six ticks, which is
    // not below zero, so respawn runs on the seventh tick at -0.5.
    respawn_time -= dt;
    if (respawn_time < 0.0f)
        respawn();
}

// Collects live spawn-point entities that belong to no team or to the character's team and picks
// one at random. With none, it reports on stderr and gives the origin.
void ServerPeer::get_spawn_point(glm::vec3& out) {
    std::vector<World::Entity*> spawns;
    for (World::WorldObject* object : get_host()->world->objects) {
        if (object->type != World::OBJECT_ENTITY || object->destroyed)
            continue;
        auto* entity = static_cast<World::Entity*>(object);
        if (entity->entity_type != World::ENTITY_SPAWN_POINT)
            continue;
        if (entity->team == World::TEAM_NONE || entity->team == character->team)
            spawns.push_back(entity);
    }
    if (spawns.empty()) {
        std::fprintf(stderr, "No spawns defined in map\n");
        out = glm::vec3(0.0f);
        return;
    }
    // With a 32-bit int, rand() is below 2^31, so the factor lies in [0,1) and the index in 0 to
    // size-1; the min keeps it in range regardless. For example, 3 spawns and rand() = 1500000000
    // give 3 × 0.6985 = 2.09, which is index 2.
    size_t index = size_t(double(spawns.size()) * std::rand() * (1.0 / 2147483648.0));
    index = std::min(index, spawns.size() - 1);
    out = spawns[index]->get_position(true);
}

// A CHAT_SERVER line sent to this client alone.
void ServerPeer::send_chat(const std::string& text) {
    ServerChatPacket packet;
    packet.chat_type = CHAT_SERVER;
    packet.text = text;
    send_packet(packet);
}

void ServerPeer::on_connection_info(ConnectionInfo& packet) {
    // A client joins once; a repeat would only make the server resend
    // the whole world.
    if (joined)
        return;
    std::string wanted = clean_text(packet.name, MAX_NAME_BYTES);
    // Nothing printable left: everyone still needs something to call them.
    if (wanted.empty())
        wanted = "Player";
    // The name must be settled before initialize, which hands it to a new Character.
    name = get_name(wanted);
    std::printf("New player: %s\n", name.c_str());
    std::fflush(stdout);
    get_host()->tick_report.joins++;
    joined = true;
    initialize();
    get_host()->update_master_data();
    // Comes after initialize: respawn already broadcast the newcomer's own SpawnPacket, and the
    // listing below skips this peer.
    send_world();
}

// Tells the newcomer of every other player with a character, with its spawn, score and held tool.
// It then sends every live registered entity with its state, all live blocks in one BuildBlocks
// packet, and the map timer.
void ServerPeer::send_world() {
    ServerHost* server = get_host();
    for (NetworkPeer* peer : server->peers) {
        ServerPeer* other = static_cast<ServerPeer*>(peer);
        if (other == this || other->character == nullptr)
            continue;
        SpawnPacket spawn;
        spawn.id = other->id;
        spawn.name = other->character->name;
        spawn.team = other->character->team;
        spawn.dead = other->character->dead;
        spawn.position = other->character->get_position(true);
        send_packet(spawn);
        ScorePacket score;
        score.id = other->id;
        score.score = other->character->score;
        send_packet(score);
        // Otherwise the newcomer draws this player's shots with the
        // handgun until the next change.
        if (other->character->tool != nullptr) {
            ServerSetTool tool;
            tool.id = other->id;
            tool.tool = uint8_t(other->character->tool->type);
            send_packet(tool);
        }
    }
    // Only what lives: a block or crate destroyed this tick is gone for
    // everyone else already.
    BuildBlocks blocks;
    // One record per world object is an upper bound on the blocks.
    blocks.blocks.reserve(server->world->objects.size());
    for (World::WorldObject* object : server->world->objects) {
        if (object->destroyed)
            continue;
        if (object->type == World::OBJECT_ENTITY) {
            auto* entity = static_cast<World::Entity*>(object);
            // An entity the host does not hold under its id is left out here, just as ServerWorld
            // leaves it out of ChangeEntity broadcasts.
            if (server->get_entity(entity->id) != entity)
                continue;
            CreateEntity create;
            create.id = entity->id;
            create.entity_type = uint8_t(entity->entity_type);
            send_packet(create);
            ChangeEntity change;
            set_entity_packet(change, entity);
            send_packet(change);
        } else if (object->type == World::OBJECT_BLOCK) {
            auto* block = static_cast<World::BlockObject*>(object);
            ColorBlock record;
            // A block never moves, so its body's transform is where it is,
            // without working back through the motion state.
            record.position = block->get_position(false);
            record.color = block->color;
            blocks.blocks.push_back(record);
        }
    }
    send_packet(blocks);
    TimerPacket timer;
    timer.time = server->get_map_time();
    send_packet(timer);
}

void ServerPeer::on_movement(MovementPacket& packet) {
    if (character->dead)
        return;
    character->set_walk(packet.walking, packet.walk_angle);
    character->set_look_angle(packet.look_angle);
    // A jump is honoured only when test_ground(50.0f) finds ground, and jumped records that it
    // happened.
    if (packet.jump && character->test_ground(50.0f)) {
        character->do_jump();
        character->jumped = true;
    }
    // The client's position is taken only within MOVE_TOLERANCE (20) of the server's. A report 15
    // away is accepted, while one 25 away is dropped without a refusal and the server's position
    // stands.
    float distance = glm::distance(packet.position, character->get_position(true));
    if (distance <= MOVE_TOLERANCE)
        character->set_position(packet.position, true);
}

void ServerPeer::on_shoot(ClientShootPacket& packet) {
    // A longer vector would stretch every range; a zero one aims nowhere.
    glm::vec3 direction;
    if (!World::normalize_direction(packet.direction, direction)) {
        refuse("shot without a direction");
        return;
    }
    // When use_tool says the held tool cannot be used now, the shot is dropped with no refusal and
    // no broadcast.
    if (!character->use_tool())
        return;
    ServerHost* server = get_host();
    glm::vec3 muzzle;
    character->get_gun_pos(muzzle);
    switch (character->tool->type) {
    case World::TOOL_PICKAXE:
        character->use_pickaxe(muzzle, direction);
        break;
    case World::TOOL_HANDGUN:
        new Server::Bullet(server, muzzle, direction, character);
        break;
    case World::TOOL_LAZER:
        character->hitscan(muzzle, direction);
        break;
    case World::TOOL_RPG:
        new Server::Rocket(server, muzzle, direction, character);
        break;
    // The Blocks tool creates nothing here, since blocks come from BuildBlock, but the shot is
    // still broadcast.
    case World::TOOL_BLOCK:
        break;
    }
    ServerShootPacket shot;
    shot.id = id;
    shot.position = muzzle;
    shot.direction = direction;
    // Every client but the shooter hears of the shot.
    server->broadcast_except(shot, this);
}

void ServerPeer::on_chat(ClientChatPacket& packet) {
    if (!chat_limit.take()) {
        refuse("chat flood");
        return;
    }
    // The text is cleaned and a sample that is not a valid sound name is dropped before the script
    // sees either.
    std::string text = clean_text(packet.text, MAX_CHAT_BYTES);
    std::string sample = is_valid_sound_name(packet.sample) ? packet.sample : std::string();
    ScriptCharacter* script = character->script;
    if (script == nullptr)
        return;
    // All-chat asks the script's on_chat and then on_team_chat, while team chat asks only
    // on_team_chat; a false answer from either silences the line.
    if (packet.chat_type == CHAT_ALL && !script->on_chat(text, sample))
        return;
    if (!script->on_team_chat(text, sample))
        return;
    ServerHost* server = get_host();
    ServerChatPacket line;
    line.id = id;
    line.text = text;
    line.sample = sample;
    if (packet.chat_type == CHAT_ALL) {
        line.chat_type = CHAT_ALL;
        server->broadcast_packet(line);
    } else {
        line.chat_type = CHAT_TEAM;
        server->broadcast_team(line, character->team);
    }
}

void ServerPeer::on_set_team(ClientSetTeam& packet) {
    // No team above 2 exists; 255 would even pass for "no team".
    if (packet.team > World::TEAM_2) {
        refuse("no such team");
        return;
    }
    // Asking for the current team costs nothing; only a real change spends the team limit.
    if (packet.team == character->team)
        return;
    if (!team_limit.take()) {
        refuse("team change flood");
        return;
    }
    // The script may veto the change, and without a script no change happens at all.
    if (character->script == nullptr || !character->script->on_team(packet.team))
        return;
    character->set_team(packet.team);
    // Needed when the character was already dead, because then set_team's kill does nothing and
    // schedules no respawn.
    if (packet.team != World::TEAM_SPEC)
        respawn_time = RESPAWN_TIME;
}

void ServerPeer::on_build_block(BuildBlock& packet) {
    // Clients build only with the Blocks tool and within reach; anything
    // else is not a legitimate client.
    if (!character->is_tool(World::TOOL_BLOCK))
        return;
    float distance = glm::distance(packet.position, character->get_position(true));
    // Written as !(d <= r) so that a NaN distance, from non-finite coordinates, also fails.
    if (!(distance <= BUILD_RANGE + MOVE_TOLERANCE))
        return;
    ServerHost* server = get_host();
    if (!server->world->can_place_block(packet.position))
        return;
    // The tool is spent only after every placement check has passed, so a rejected block costs no
    // ammo.
    if (!character->use_tool())
        return;
    new Server::BlockObject(server, packet.position, packet.color);
    server->tick_report.blocks_built++;
    BuildBlocks blocks;
    ColorBlock record;
    record.position = packet.position;
    record.color = packet.color;
    blocks.blocks.push_back(record);
    server->broadcast_packet(blocks);
}

void ServerPeer::on_set_tool(ClientSetTool& packet) {
    // The raw byte is checked before it is cast to ToolType.
    if (!World::is_tool_type(packet.tool)) {
        refuse("no such tool");
        return;
    }
    // The others hear of changes only.
    if (character->tool != nullptr && character->tool->type == packet.tool)
        return;
    if (!tool_limit.take()) {
        refuse("tool change flood");
        return;
    }
    // Character::set_tool tells the other clients when the change takes.
    character->set_tool(World::ToolType(packet.tool));
}
