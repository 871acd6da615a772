/*
 * Checks each message from the server and hands it to the game screen. ENet's host makes a
 * ClientPeer for the connection, and each arriving message goes through on_packet. There the
 * report clock is brought up to the scene's time, then validate_server_packet runs
 * check_references and then check_fields. Only a message that passes, while a world is loaded,
 * reaches its handler, which changes the GameScene's characters, entities, blocks, HUD or audio.
 * Rejected and malformed messages share one KindReports, timed by report_time.
 */
#include "game/dispatch.h"

#include "audio/audio_manager.h"
#include "client/config.h"
#include "game/character.h"
#include "game/entities.h"
#include "game/game.h"
#include "game/hud.h"
#include "game/particles.h"
#include "game/world_objects.h"
#include "protocol/wire_rules.h"
#include "world/map.h"
#include "world/resource.h"
#include "world/voxel.h"
#include "world/world.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <glm/geometric.hpp>
#include <string>

namespace {

// NaN, both infinities and any magnitude above MAX_WIRE_COORDINATE fail: 1e7 is refused and
// -999999 passes.
bool valid_number(float value) {
    return std::isfinite(value) && std::fabs(value) <= MAX_WIRE_COORDINATE;
}

// One bad component rejects the whole vector.
bool valid_vector(const glm::vec3& v) {
    return valid_number(v.x) && valid_number(v.y) && valid_number(v.z);
}

// Unit length, or the identity when it has none to speak of.
bool normalise_rotation(glm::quat& q) {
    // A quaternion that fails World::is_finite is refused outright rather than turned into the
    // identity, so its record is dropped.
    if (!World::is_finite(q))
        return false;
    // Finite components can still overflow here: squares of values near 3e38 give an infinite
    // length, which the next check catches.
    float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    if (!std::isfinite(length))
        return false;
    // Dividing by a length this small would blow the components up, so the identity (w = 1) is
    // used and the record kept. An all-zero quaternion ends up here.
    if (length < 1e-6f)
        q = glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
    else
        q = glm::quat(q.w / length, q.x / length, q.y / length, q.z / length);
    return true;
}

// Angles get only the finite and range test; they are not wrapped.
bool valid_player(const PlayerData& player) {
    return valid_vector(player.position) && valid_vector(player.velocity) &&
           valid_number(player.look_angle) && valid_number(player.walk_angle);
}

// Values up to World::TEAM_2 pass; ChangeEntity admits World::TEAM_NONE on its own.
bool valid_team(uint8_t team) {
    return team <= World::TEAM_2;
}

// The kinds of bad message, each reported on its own.
const char* const INVALID_MESSAGE = "Client: Invalid message dropped";
// Each label is a separate kind for KindReports, so each is printed once and then counted.
const char* const UNKNOWN_ENTITY_TYPE = "Unknown entity type";
const char* const INVALID_SOUND_NAME = "Invalid sound name";
const char* const INVALID_MODEL_NAME = "Invalid model name";
const char* const INVALID_MAP_NAME = "Invalid map name";
const char* const MAP_NOT_LOADED = "Could not load map";

// What a message names: a map, model or sound file, an entity type. A
// name that is no file's is reported here, before the file code would
// print the whole of it; false drops the message.
bool check_references(Packet& packet, KindReports& reports) {
    switch (packet.type) {
    case PACKET_SERVER_INFO: {
        // The built path is checked as well as the bare name, because get_map_path adds to what
        // the server sent.
        const std::string& map = static_cast<ServerInfo&>(packet).map;
        if (is_safe_resource_name(map) && is_safe_resource_name(get_map_path(map)))
            return true;
        // Only an excerpt is printed, so a long name cannot flood the log.
        reports.report(INVALID_MAP_NAME, report_excerpt(map));
        return false;
    }
    case PACKET_SERVER_CHAT: {
        std::string& sample = static_cast<ServerChatPacket&>(packet).sample;
        // A bad chat sound is cleared rather than dropping the message: the line is still shown,
        // only silently.
        if (!sample.empty() && !is_valid_sound_name(sample)) {
            reports.report(INVALID_SOUND_NAME, report_excerpt(sample));
            sample.clear();
        }
        return true;
    }
    case PACKET_PLAY_SAMPLE: {
        const std::string& name = static_cast<PlaySample&>(packet).name;
        // Here the sound is the whole message, so a bad name drops it.
        if (is_valid_sound_name(name))
            return true;
        reports.report(INVALID_SOUND_NAME, report_excerpt(name));
        return false;
    }
    case PACKET_CREATE_ENTITY: {
        uint8_t type = static_cast<CreateEntity&>(packet).entity_type;
        // Any type numbered above World::ENTITY_CRATE is reported by its number and dropped, so
        // on_create_entity's default branch is not reached by passing messages.
        if (type <= World::ENTITY_CRATE)
            return true;
        reports.report(UNKNOWN_ENTITY_TYPE, std::to_string(int(type)));
        return false;
    }
    case PACKET_CHANGE_ENTITY: {
        // The rest of the change still holds, as for a model that is missing.
        std::string& model = static_cast<ChangeEntity&>(packet).model;
        // With the model cleared, check_fields skips the scale test and on_change_entity skips the
        // model load.
        if (!model.empty() && !is_safe_resource_name(model)) {
            reports.report(INVALID_MODEL_NAME, report_excerpt(model));
            model.clear();
        }
        return true;
    }
    default:
        return true;
    }
}

// Bad records are removed one by one and the snapshot always passes, even when every record is
// gone.
bool validate_world(WorldPacket& packet) {
    auto& players = packet.players;
    players.erase(std::remove_if(players.begin(), players.end(),
                                 [](const PlayerData& p) { return !valid_player(p); }),
                  players.end());
    auto& entities = packet.entities;
    // The predicate also rewrites each kept record's rotation in place. Because of the order of
    // the tests, rotation is normalised only for records whose position and velocity already
    // passed.
    entities.erase(std::remove_if(entities.begin(), entities.end(),
                                  [](EntityData& e) {
                                      return !valid_vector(e.position) ||
                                             !valid_vector(e.velocity) ||
                                             !normalise_rotation(e.rotation);
                                  }),
                   entities.end());
    return true;
}

bool check_fields(Packet& packet) {
    switch (packet.type) {
    case PACKET_WORLD:
        return validate_world(static_cast<WorldPacket&>(packet));
    case PACKET_SPAWN: {
        auto& spawn = static_cast<SpawnPacket&>(packet);
        // The name is cut before the checks, so it is cut even for a spawn that is then refused.
        spawn.name = cut_text(spawn.name, MAX_NAME_BYTES);
        // A dead spawn's position is not used, so only a live one must carry a valid position.
        return valid_team(spawn.team) && (spawn.dead || valid_vector(spawn.position));
    }
    case PACKET_SERVER_SHOOT: {
        auto& shot = static_cast<ServerShootPacket&>(packet);
        // normalize_direction writes the unit direction back into the packet; when it returns
        // false, the shot is dropped.
        return valid_vector(shot.position) &&
               World::normalize_direction(shot.direction, shot.direction);
    }
    case PACKET_SERVER_CHAT: {
        auto& chat = static_cast<ServerChatPacket&>(packet);
        // Over-long chat is shortened, never refused.
        chat.text = cut_text(chat.text, MAX_CHAT_BYTES);
        return true;
    }
    case PACKET_CREATE_ENTITY:
        // 255 names no entity.
        return static_cast<CreateEntity&>(packet).id != 255;
    case PACKET_CHANGE_ENTITY: {
        auto& change = static_cast<ChangeEntity&>(packet);
        if (!valid_team(change.team) && change.team != World::TEAM_NONE)
            return false;
        // Scale matters only with a model, so it is tested only then: 0, a negative value or 1001
        // drops the message. Because check_references runs first, a model name it cleared also
        // skips this test.
        if (!change.model.empty() && !(std::isfinite(change.scale) && change.scale > 0.0f &&
                                       change.scale <= MAX_ENTITY_SCALE))
            return false;
        // Every change carries a position, model or not, so it is always tested.
        return valid_vector(change.position);
    }
    case PACKET_SERVER_SET_TEAM:
        return valid_team(static_cast<ServerSetTeam&>(packet).team);
    case PACKET_BUILD_BLOCKS: {
        auto& blocks = static_cast<BuildBlocks&>(packet).blocks;
        // Blocks with bad positions are removed individually; an emptied list still passes, and
        // on_build_blocks returns early for it.
        blocks.erase(std::remove_if(blocks.begin(), blocks.end(),
                                    [](const ColorBlock& b) { return !valid_vector(b.position); }),
                     blocks.end());
        return true;
    }
    case PACKET_SET_AMMO:
        return World::is_tool_type(static_cast<SetAmmo&>(packet).tool);
    case PACKET_SERVER_SET_TOOL:
        return World::is_tool_type(static_cast<ServerSetTool&>(packet).tool);
    case PACKET_TIMER:
        // The timer value is only tested for range; it is not clamped.
        return valid_number(static_cast<TimerPacket&>(packet).time);
    default:
        return true;
    }
}

} // namespace

// References come first so a bad name is reported under its own label. A field failure is reported
// as INVALID_MESSAGE with the numeric type.
bool validate_server_packet(Packet& packet, KindReports& reports) {
    if (!check_references(packet, reports))
        return false;
    if (check_fields(packet))
        return true;
    reports.report(INVALID_MESSAGE, "type " + std::to_string(packet.type));
    return false;
}

ClientHost::ClientHost(GameScene* scene) : NetworkHost(-1, read_server_packet), scene(scene) {
    // Messages above MAX_SERVER_PACKET_SIZE are refused; the limit on waiting data stays at ENet's
    // default.
    limit_incoming(MAX_SERVER_PACKET_SIZE, ENET_HOST_DEFAULT_MAXIMUM_WAITING_DATA);
}

// The connection gets a ClientPeer bound to this host's scene; the outgoing flag is not used.
NetworkPeer* ClientHost::create_peer(ENetPeer* peer, bool) {
    return new ClientPeer(scene, this, peer);
}

// report_time starts at the scene's time, so the first advance counts only time since this peer
// was made.
ClientPeer::ClientPeer(GameScene* scene, NetworkHost* host, ENetPeer* peer)
    : NetworkPeer(host, peer), scene(scene), report_time(scene->time) {}

ClientPeer::~ClientPeer() {
    reports.flush();
}

// If the scene clock has gone back, as in a new game, nothing is advanced and only the mark is
// reset. For example, a mark of 120 with a scene time of 3 becomes 3 with no advance.
void ClientPeer::pass_report_time() {
    // The clock starts again with each game, and this peer with it.
    if (scene->time > report_time)
        reports.advance(float(scene->time - report_time));
    report_time = scene->time;
}

void ClientPeer::on_rejected(const PacketError& error) {
    // Rejected messages share the same clock as validated ones.
    pass_report_time();
    // An empty message names no type to report: it goes without a word.
    if (error.kind != PACKET_EMPTY)
        reports.report(packet_error_label(error.kind), describe_packet_error_detail(error));
}

bool ClientPeer::on_connect() {
    // The id is the low byte of ENet's outgoing peer id, or 0 when there is no ENet peer.
    id = peer != nullptr ? uint8_t(peer->outgoingPeerID & 0xFF) : 0;
    std::printf("Connected, id: %d\n", int(id));
    std::fflush(stdout);
    scene->peer = this;
    ConnectionInfo info;
    info.name = scene->config->name;
    // The first message sent is ConnectionInfo, carrying the configured player name.
    send_packet(info);
    return true;
}

void ClientPeer::on_disconnect(unsigned reason) {
    // The host deletes this object right after; nothing may send through
    // it for the rest of the frame.
    scene->on_disconnected(this, reason);
}

void ClientPeer::on_packet(Packet& packet) {
    pass_report_time();
    // Validation may edit the packet, so the handlers see the trimmed and normalised form.
    if (!validate_server_packet(packet, reports))
        return;
    // Messages are validated, and so reported, even while no world is loaded; they are then
    // discarded.
    if (scene->world == nullptr)
        return;
    switch (packet.type) {
    case PACKET_SERVER_INFO:
        on_server_info(static_cast<ServerInfo&>(packet));
        break;
    case PACKET_WORLD:
        on_world(static_cast<WorldPacket&>(packet));
        break;
    case PACKET_SPAWN:
        scene->create_character(static_cast<SpawnPacket&>(packet));
        break;
    case PACKET_DESTROY:
        scene->destroy_character(static_cast<DestroyPacket&>(packet).id);
        break;
    case PACKET_SERVER_SHOOT:
        on_shoot(static_cast<ServerShootPacket&>(packet));
        break;
    case PACKET_SERVER_CHAT:
        on_chat(static_cast<ServerChatPacket&>(packet));
        break;
    case PACKET_HP:
        on_hp(static_cast<HPPacket&>(packet));
        break;
    case PACKET_KILL:
        on_kill(static_cast<KillPacket&>(packet));
        break;
    case PACKET_CREATE_ENTITY:
        on_create_entity(static_cast<CreateEntity&>(packet));
        break;
    case PACKET_CHANGE_ENTITY:
        on_change_entity(static_cast<ChangeEntity&>(packet));
        break;
    case PACKET_DESTROY_ENTITY:
        on_destroy_entity(static_cast<DestroyEntity&>(packet));
        break;
    case PACKET_PLAY_SAMPLE:
        on_play_sample(static_cast<PlaySample&>(packet));
        break;
    case PACKET_SCORE:
        on_score(static_cast<ScorePacket&>(packet));
        break;
    case PACKET_SERVER_SET_TEAM:
        on_set_team(static_cast<ServerSetTeam&>(packet));
        break;
    case PACKET_BUILD_BLOCKS:
        on_build_blocks(static_cast<BuildBlocks&>(packet));
        break;
    case PACKET_REMOVE_BLOCKS:
        on_remove_blocks(static_cast<RemoveBlocks&>(packet));
        break;
    case PACKET_SET_AMMO:
        on_set_ammo(static_cast<SetAmmo&>(packet));
        break;
    case PACKET_TIMER:
        on_timer(static_cast<TimerPacket&>(packet));
        break;
    case PACKET_SERVER_SET_TOOL:
        on_set_tool(static_cast<ServerSetTool&>(packet));
        break;
    case PACKET_HIT:
        on_hit(static_cast<HitPacket&>(packet));
        break;
    default:
        // A type that passes validation but has no handler is printed here.
        std::printf("Client: Invalid packet type: %d\n", packet.type);
        std::fflush(stdout);
        break;
    }
}

void ClientPeer::on_server_info(ServerInfo& packet) {
    // The server names the map; one this client cannot load is reported as
    // bad input is, its name cleaned, and the game goes on without it.
    MapFile file;
    std::string failure;
    // On failure the reason goes into `failure`; the scene still receives the file.
    if (!file.read(get_map_path(packet.map), &failure))
        reports.report(MAP_NOT_LOADED, report_excerpt(packet.map) + " (" + failure + ")");
    scene->on_server_info(file);
}

void ClientPeer::on_world(WorldPacket& packet) {
    for (const PlayerData& record : packet.players) {
        // Records for ids with no character are skipped.
        Game::Character* character = scene->get_character(record.id);
        if (character == nullptr)
            continue;
        // Walk, look and jump state are applied only to remote characters; the local character
        // keeps its own.
        if (!character->local) {
            character->set_walk(record.walking, record.walk_angle);
            character->set_look_angle(record.look_angle);
            if (record.jump)
                character->do_jump();
        }
        // Spectators and dead characters do not follow snapshot positions or velocities.
        if (character->team != World::TEAM_SPEC && !character->dead) {
            character->set_position(record.position, true);
            character->set_velocity(record.velocity, true);
        }
        // Ping is taken for every character, the local one too.
        character->ping = record.ping;
    }
    for (const EntityData& record : packet.entities) {
        World::Entity* entity = scene->get_entity(record.id);
        // Only trains move, and only a moving entity has a velocity to keep.
        if (entity == nullptr || !entity->dynamic)
            continue;
        entity->set_position(record.position, true);
        // This cast relies on `dynamic` marking a World::DynamicEntity.
        static_cast<World::DynamicEntity*>(entity)->set_constant_velocity(record.velocity);
        entity->set_rotation(record.rotation);
    }
}

void ClientPeer::on_shoot(ServerShootPacket& packet) {
    Game::Character* character = scene->get_character(packet.id);
    // A shot from an unknown id is ignored; its direction is already unit length.
    if (character != nullptr)
        character->shoot(packet.position, packet.direction);
}

void ClientPeer::on_chat(ServerChatPacket& packet) {
    // A server line has no sender. For other chat, the result of get_character is passed on even
    // when it is null.
    if (packet.chat_type == CHAT_SERVER)
        scene->hud->add_chat(packet.text);
    else
        scene->hud->add_chat(scene->get_character(packet.id), packet.text, packet.chat_type);
    // The manager plays only names that can be sound files of the game.
    if (!packet.sample.empty())
        scene->audio->play_sample(packet.sample, 0.25f);
}

void ClientPeer::on_hp(HPPacket& packet) {
    scene->hud->set_hp(packet.hp);
    // Any HP message that is not damage shows the heal effect.
    if (packet.damaged)
        scene->show_hit();
    else
        scene->show_heal();
}

void ClientPeer::on_kill(KillPacket& packet) {
    Game::Character* victim = scene->get_character(packet.id);
    // An unknown victim ends the message; the killer may be null.
    if (victim == nullptr)
        return;
    Game::Character* killer = scene->get_character(packet.killer);
    scene->hud->add_kill(victim, killer);
    victim->kill();
    // When the local player dies, their HP shows 0 and orienting is turned off.
    if (victim == scene->character) {
        scene->hud->set_hp(0);
        scene->orienting = false;
    }
}

void ClientPeer::on_create_entity(CreateEntity& packet) {
    // The one that had this id goes first: an id is reused only once its
    // entity is gone on the server.
    scene->remove_entity(packet.id);
    // Each entity starts at the origin with no team; its position and team arrive later with
    // ChangeEntity.
    const glm::vec3 origin(0.0f);
    World::Entity* entity = nullptr;
    switch (packet.entity_type) {
    case World::ENTITY_INTEL:
        entity = new Game::Intel(scene, origin, World::TEAM_NONE);
        break;
    case World::ENTITY_SPAWN_POINT:
        entity = new Game::SpawnPoint(scene, origin, World::TEAM_NONE);
        break;
    case World::ENTITY_TRAIN:
        entity = new Game::Train(scene, origin);
        break;
    case World::ENTITY_MODEL:
        entity = new Game::ModelEntity(scene);
        break;
    case World::ENTITY_CRATE:
        entity = new Game::Crate(scene, origin);
        break;
    default:
        // Types that pass validation all have a case, but this branch still leaves without storing
        // anything.
        return;
    }
    entity->id = packet.id;
    // The new entity takes the id's slot, which remove_entity has just cleared.
    scene->entities[packet.id] = entity;
}

void ClientPeer::on_change_entity(ChangeEntity& packet) {
    World::Entity* entity = scene->get_entity(packet.id);
    // Changes for an unknown id are ignored.
    if (entity == nullptr)
        return;
    if (entity->entity_type == World::ENTITY_MODEL && !packet.model.empty()) {
        VoxelFile* voxel = load_voxel(packet.model);
        // If the model fails to load, the entity keeps its current model and the rest of the
        // change is still applied.
        if (voxel != nullptr)
            static_cast<World::ModelEntity*>(entity)->set_entity(voxel, glm::vec3(0.0f),
                                                                 packet.scale);
    }
    entity->set_health(packet.health);
    // A carrier id with no character gives a null carrier.
    entity->set_character(scene->get_character(packet.carrier));
    // A model entity still without a body keeps no position: it waits for
    // a ChangeEntity that gives it a model.
    entity->set_position(packet.position, false);
    entity->set_team(packet.team);
}

void ClientPeer::on_destroy_entity(DestroyEntity& packet) {
    scene->remove_entity(packet.id);
}

void ClientPeer::on_play_sample(PlaySample& packet) {
    // Event samples go through play_event_sample; other samples play at full volume.
    if (packet.event)
        scene->audio->play_event_sample(packet.name);
    else
        scene->audio->play_sample(packet.name, 1.0f);
}

void ClientPeer::on_score(ScorePacket& packet) {
    Game::Character* character = scene->get_character(packet.id);
    // Scores for unknown ids are ignored, as are team and tool changes below.
    if (character != nullptr)
        character->score = packet.score;
}

void ClientPeer::on_set_team(ServerSetTeam& packet) {
    Game::Character* character = scene->get_character(packet.id);
    if (character != nullptr)
        character->set_team(packet.team);
}

void ClientPeer::on_build_blocks(BuildBlocks& packet) {
    // An empty list returns here, before front() is used for the sound.
    if (packet.blocks.empty())
        return;
    for (const ColorBlock& block : packet.blocks)
        new Game::BlockObject(scene->world, block.position, block.color);
    // A whole batch gets one build sound, placed at its first block.
    scene->audio->play_sample("build", packet.blocks.front().position, 1.0f);
}

void ClientPeer::on_remove_blocks(RemoveBlocks& packet) {
    // Every index names a block as they were before this message: all are
    // looked up before any goes.
    std::vector<World::BlockObject*> blocks;
    blocks.reserve(packet.indices.size());
    for (uint32_t index : packet.indices) {
        // Indices that name no block are skipped.
        World::BlockObject* block = scene->world->get_block(index);
        if (block != nullptr)
            blocks.push_back(block);
    }
    for (World::BlockObject* block : blocks) {
        // Named twice in one message: gone already.
        if (block->destroyed)
            continue;
        // The position is read before destroy() is called, so the particles and sound have a
        // place.
        glm::vec3 position = block->get_position(true);
        // Particles appear only when they are enabled in the config.
        if (scene->config->particles) {
            for (int i = 0; i < 3; i++)
                Game::CubeParticle::create(scene, position, block->color, 210.0f);
        }
        scene->audio->play_sample("blockdestroy", position, 1.0f);
        block->destroy();
    }
}

void ClientPeer::on_set_ammo(SetAmmo& packet) {
    // Ammo applies only to the local character, and only to a tool it has.
    if (scene->character == nullptr)
        return;
    World::Tool* tool = scene->character->get_tool(packet.tool);
    if (tool != nullptr)
        tool->set(packet.ammo);
}

void ClientPeer::on_timer(TimerPacket& packet) {
    scene->hud->set_map_time(packet.time);
}

void ClientPeer::on_set_tool(ServerSetTool& packet) {
    Game::Character* character = scene->get_character(packet.id);
    if (character != nullptr)
        character->set_tool(packet.tool);
}

// The hit message's contents are not used; it only plays a sound.
void ClientPeer::on_hit(HitPacket&) {
    scene->audio->play_sample("hit2", 1.0f);
}
