/*
 * Server versions of the world objects that turn simulation events into packets and script calls.
 * ServerWorld mirrors entity creation, change and destruction to all clients through the host's
 * entity table, and set_entity_packet builds the shared ChangeEntity record. Character links a
 * player's peer and script, routes damage through the script's on_hit, and broadcasts deaths,
 * scores, teams and tools. Bullets, rockets, blocks, intel, crates, spawn points and nodes add
 * damage, pickup, capture, healing and bookkeeping on top of the generic World classes.
 */
#include "server/rules.h"

#include "protocol/packet.h"
#include "server/peer.h"
#include "server/script.h"
#include "server/server.h"
#include "world/voxel.h"

#include <algorithm>
#include <cmath>
#include <glm/geometric.hpp>
#include <vector>

using World::WorldObject;

namespace Server {

ServerWorld::ServerWorld(ServerHost* host) : World::World(::World::ROLE_SERVER), host(host) {}

// Every entity goes into the host's table first, but only one with a real id is announced,
// followed at once by its full state.
void ServerWorld::on_entity_create(::World::Entity* entity) {
    host->add_entity(entity);
    if (entity->id == NO_ENTITY_ID)
        return;
    CreateEntity packet;
    packet.id = entity->id;
    packet.entity_type = uint8_t(entity->entity_type);
    host->broadcast_packet(packet);
    on_entity_change(entity);
}

void ServerWorld::on_entity_change(::World::Entity* entity) {
    // Changes to a destroyed entity, or to one the host does not hold under its id, are not sent.
    if (entity->destroyed || host->get_entity(entity->id) != entity)
        return;
    ChangeEntity packet;
    set_entity_packet(packet, entity);
    host->broadcast_packet(packet);
}

void ServerWorld::on_entity_destroy(::World::Entity* entity) {
    uint8_t id = entity->id;
    // DestroyEntity goes out only when remove_entity reports true.
    if (!host->remove_entity(entity))
        return;
    DestroyEntity packet;
    packet.id = id;
    host->broadcast_packet(packet);
}

} // namespace Server

// carrier is the carrying player's id or NO_PLAYER. Model and scale stay empty and zero unless
// this is a model entity with a voxel.
void set_entity_packet(ChangeEntity& packet, World::Entity* entity) {
    packet.id = entity->id;
    packet.carrier = NO_PLAYER;
    if (entity->character != nullptr)
        packet.carrier = static_cast<Server::Character*>(entity->character)->get_id();
    packet.position = entity->get_position(true);
    packet.team = entity->team;
    // For example, a health of 70000 goes out as 65535 and -5 as 0.
    packet.health = uint16_t(std::clamp(entity->get_health(), 0, 65535));
    packet.model.clear();
    packet.scale = 0.0f;
    if (entity->entity_type == World::ENTITY_MODEL) {
        auto* model = static_cast<World::ModelEntity*>(entity);
        if (model->voxel != nullptr) {
            packet.model = model->voxel->name;
            packet.scale = model->scale;
        }
    }
}

namespace Server {

// Every character of the server's world is a server Character.
static Character* as_character(WorldObject* object) {
    if (object == nullptr || object->type != World::OBJECT_CHARACTER)
        return nullptr;
    return static_cast<Character*>(object);
}

// Every character starts at the origin as a spectator.
Character::Character(ServerHost* host, ServerPeer* peer, const std::string& name)
    : World::Character(host->world, name, glm::vec3(0.0f), World::TEAM_SPEC), host(host),
      peer(peer) {}

// The character owns its script. leave deletes it and sets it to null first, so this only deletes
// a script that is still attached.
Character::~Character() {
    delete script;
}

uint8_t Character::get_id() const {
    // A character whose peer has left reports NO_PLAYER.
    return peer != nullptr ? peer->id : NO_PLAYER;
}

void Character::send_packet(Packet& packet) {
    if (peer != nullptr)
        peer->send_packet(packet);
}

// The heal cooldown runs down every tick, dead or alive. The velocity is kept for Intel::on_set,
// and a vertical velocity at or below FALL_DEATH_SPEED kills.
void Character::update(float dt) {
    heal_cooldown -= dt;
    World::Character::update(dt);
    if (dead)
        return;
    last_velocity = get_velocity();
    if (last_velocity.z <= FALL_DEATH_SPEED)
        kill();
}

void Character::apply_damage(float damage, WorldObject* source) {
    if (dead || destroyed)
        return;
    // The attacker is a bullet's or rocket's owner, or the source itself when that is a character.
    // Anything else, or a shooter who has left, counts as no attacker.
    Character* attacker = nullptr;
    if (source != nullptr) {
        if (source->type == World::OBJECT_BULLET)
            attacker = as_character(static_cast<World::Bullet*>(source)->owner);
        else if (source->type == World::OBJECT_ROCKET)
            attacker = as_character(static_cast<World::Rocket*>(source)->owner);
        else
            attacker = as_character(source);
    }
    // A shooter who has left is nobody.
    if (attacker != nullptr && (attacker->destroyed || attacker->peer == nullptr))
        attacker = nullptr;
    // Without a script, or when on_hit returns false, no damage is taken.
    if (script == nullptr || !script->on_hit(attacker != nullptr ? attacker->script : nullptr))
        return;
    // The script may have acted on the character meanwhile.
    if (dead || destroyed)
        return;
    // Damage is scaled by ten and truncated toward zero, so a bullet's 1.0 takes 10 hp and a
    // rocket's 2.5 takes 25.
    float amount = damage * 10.0f;
    // Non-finite damage is ignored before the int conversion, which would otherwise be undefined.
    if (!std::isfinite(amount))
        return;
    set_hp(hp - float(int(amount)), true, attacker);
}

void Character::set_hp(float value, bool damaged, Character* attacker) {
    // hp is kept between 0 and 255 so that it fits HPPacket's byte.
    value = std::clamp(value, 0.0f, 255.0f);
    // The attacker hears of a hit on anyone but itself, even when the hit kills.
    if (attacker != nullptr && attacker != this) {
        HitPacket hit;
        hit.id = get_id();
        attacker->send_packet(hit);
    }
    hp = value;
    // At zero hp no HPPacket goes out; the character dies instead, and only once.
    if (hp <= 0.0f) {
        if (!dead)
            kill(attacker);
        return;
    }
    HPPacket packet;
    packet.hp = uint8_t(hp);
    packet.damaged = damaged;
    send_packet(packet);
}

void Character::kill() {
    kill(nullptr);
}

// Does nothing for a character already dead. Otherwise it broadcasts KillPacket with the killer's
// id or NO_PLAYER and schedules a respawn for a connected player on a team.
void Character::kill(Character* killer) {
    if (dead)
        return;
    World::Character::kill();
    remove_entity();
    KillPacket packet;
    packet.id = get_id();
    packet.killer = killer != nullptr ? killer->get_id() : NO_PLAYER;
    host->broadcast_packet(packet);
    if (team != World::TEAM_SPEC && peer != nullptr)
        peer->respawn_time = RESPAWN_TIME;
    // The script hears of the death last, once the death is announced and the respawn scheduled.
    if (script != nullptr)
        script->on_death(killer != nullptr ? killer->script : nullptr);
}

// A successful use also sends the player its new ammo count.
bool Character::use_tool() {
    if (!World::Character::use_tool())
        return false;
    update_ammo(tool);
    return true;
}

// The score is stored even without a peer; only the broadcast is skipped.
void Character::set_score(int value) {
    score = value;
    if (peer == nullptr)
        return;
    ScorePacket packet;
    packet.id = get_id();
    packet.score = value;
    host->broadcast_packet(packet);
}

void Character::set_team(uint8_t value) {
    // The team is set before kill, so kill schedules a respawn only when the new team plays.
    team = value;
    if (!dead) {
        // The new team is announced below: a map change from on_death must
        // not reset the player to the spectators before that.
        MapChangeHold hold(host);
        kill();
    }
    if (peer == nullptr)
        return;
    ServerSetTeam packet;
    packet.id = get_id();
    packet.team = value;
    host->broadcast_packet(packet);
}

void Character::set_tool(World::ToolType type) {
    // Nothing is sent when the base class gives no tool or the player has left, and the player's
    // own client is left out.
    if (World::Character::set_tool(type) == nullptr || peer == nullptr)
        return;
    ServerSetTool packet;
    packet.id = get_id();
    packet.tool = uint8_t(type);
    host->broadcast_except(packet, peer);
}

void Character::update_ammo(World::Tool* tool) {
    // Only limited tools have ammo to report, and the count is clamped to a byte.
    if (tool == nullptr || !tool->is_limited())
        return;
    SetAmmo packet;
    packet.tool = uint8_t(tool->type);
    packet.ammo = uint8_t(std::clamp(tool->ammo, 0, 255));
    send_packet(packet);
}

void Character::add_ammo(World::ToolType type, int n) {
    World::Tool* found = get_tool(type);
    // Ammo for a tool the character lacks is ignored.
    if (found == nullptr)
        return;
    found->set(found->ammo + n);
    update_ammo(found);
}

void Character::heal() {
    // Starts HEAL_COOLDOWN, which SpawnPoint::on_collision checks before healing again, then
    // restores every tool and full health.
    heal_cooldown = HEAL_COOLDOWN;
    for (int type = 0; type < World::TOOL_COUNT; type++) {
        World::Tool* found = get_tool(type);
        found->reset();
        update_ammo(found);
    }
    set_hp(SPAWN_HP, false, nullptr);
    play_sound("heal", false);
}

void Character::reset() {
    // Clearing the cooldown lets the first spawn-point touch after a respawn heal at once.
    World::Character::reset();
    heal_cooldown = 0.0f;
    last_velocity = glm::vec3(0.0f);
}

// Goes to this character's client alone, and to nobody once its peer has gone.
void Character::play_sound(const std::string& name, bool event) {
    PlaySample packet;
    packet.name = name;
    packet.event = event;
    send_packet(packet);
}

Bullet::Bullet(ServerHost* host, const glm::vec3& origin, const glm::vec3& direction,
               Character* shooter)
    : World::Bullet(host->world, origin, direction, shooter) {}

// Each hit deals 1.0, which Character::apply_damage turns into 10 hp.
void Bullet::on_hit(WorldObject* other) {
    other->apply_damage(1.0f, this);
}

Rocket::Rocket(ServerHost* host, const glm::vec3& origin, const glm::vec3& direction,
               Character* shooter)
    : World::Rocket(host->world, origin, direction, shooter), host(host) {}

void Rocket::on_destroy() {
    World::Rocket::on_destroy();
    host->tick_report.explosions++;
    // Where it was a substep ago: outside whatever surface it hit.
    glm::vec3 center = get_center(false) - get_velocity() * TICK_TIME;
    std::vector<WorldObject*> found;
    // Everything of the static and character groups inside the splash box is a candidate.
    world->test_aabb(center, ROCKET_SPLASH_RANGE, World::GROUP_PROJECTILE,
                     World::GROUP_STATIC | World::GROUP_CHARACTER, found);
    for (WorldObject* object : found) {
        if (object == this || object->destroyed)
            continue;
        glm::vec3 target = object->get_center(false);
        WorldObject* hit = world->test_ray(center, target, false);
        // A target is spared when the ray from the blast meets something else first.
        if (hit != nullptr && hit != object)
            continue;
        float distance = glm::distance(center, target);
        // Damage falls linearly from 10 at the centre to 0 at ROCKET_SPLASH_RANGE, so at 40% of
        // the range it is 6. A box corner farther than the range gets 0.
        float damage = std::max(0.0f, 1.0f - distance / ROCKET_SPLASH_RANGE) * 10.0f;
        object->apply_damage(damage, this);
    }
}

BlockObject::BlockObject(ServerHost* host, const glm::vec3& position, const RGBColor& color)
    : World::BlockObject(host->world, position, color), host(host) {}

// Only the blow that destroys the block sends RemoveBlocks with its index and counts it; damage to
// an already destroyed block is ignored.
void BlockObject::apply_damage(float amount, WorldObject* source) {
    if (destroyed)
        return;
    World::BlockObject::apply_damage(amount, source);
    if (!is_destroyed())
        return;
    RemoveBlocks packet;
    packet.indices.push_back(uint32_t(get_index()));
    host->broadcast_packet(packet);
    host->tick_report.blocks_removed++;
    destroy();
}

// home is where the intel goes back to.
Intel::Intel(ServerHost* host, const glm::vec3& position, uint8_t team)
    : World::Intel(host->world, position, team), home(position), host(host) {
    enable_collision_callback();
}

void Intel::update(float dt) {
    // Only a dropped intel with time left counts down. When the time runs out it goes home and the
    // script hears of the return.
    if (character != nullptr || return_time <= 0.0f)
        return;
    return_time -= dt;
    if (return_time > 0.0f)
        return;
    return_time = 0.0f;
    set_position(home, false);
    update_state();
    host->script->on_intel_return();
}

void Intel::on_collision(WorldObject* other, btManifoldPoint&, bool) {
    Character* touching = as_character(other);
    if (touching == nullptr || character != nullptr || destroyed)
        return;
    // One carried entity at a time: a second would be lost track of.
    if (touching->dead || touching->team == team || touching->entity != nullptr ||
        touching->script == nullptr)
        return;
    // The script is asked only after the cheap checks. It may act on either side, so both are
    // checked again before the pickup.
    if (!touching->script->on_intel_pickup())
        return;
    if (touching->dead || touching->destroyed || touching->entity != nullptr ||
        character != nullptr || destroyed)
        return;
    set_character(touching);
}

// Only a drop, with a null new carrier, is handled. A capture has set resetting, so the intel goes
// home with no timer and no on_intel_lose. Otherwise, a carrier whose vertical velocity stayed
// above FALL_DEATH_SPEED leaves it where it was dropped with INTEL_RETURN_TIME to run, while one
// that fell to its death sends it straight home.
void Intel::on_set(World::Character* new_carrier) {
    if (new_carrier != nullptr)
        return;
    Character* carrier = as_character(character);
    if (resetting) {
        resetting = false;
        return_time = 0.0f;
        set_position(home, false);
        return;
    }
    if (carrier == nullptr)
        return;
    if (carrier->last_velocity.z > FALL_DEATH_SPEED) {
        return_time = INTEL_RETURN_TIME;
        set_position(carrier->get_position(false), false);
    } else {
        return_time = 0.0f;
        set_position(home, false);
    }
    if (carrier->script != nullptr) {
        // The drop is still under way: a map change now would delete this
        // intel under its own set_character.
        MapChangeHold hold(host);
        carrier->script->on_intel_lose();
    }
}

// Marks its spot as used and counts itself in the host's crate count; on_destroy undoes both.
Crate::Crate(ServerHost* host, const glm::vec3& position, CrateData* spot)
    : World::Crate(host->world, position), host(host), spot(spot) {
    spot->used = true;
    host->crate_count++;
    enable_collision_callback();
}

// Any living character picks it up, whatever its team: a heal sound, CRATE_ROCKETS rockets, and
// the crate is destroyed.
void Crate::on_collision(WorldObject* other, btManifoldPoint&, bool) {
    Character* touching = as_character(other);
    if (touching == nullptr || touching->dead || destroyed)
        return;
    touching->play_sound("heal", false);
    touching->add_ammo(World::TOOL_RPG, CRATE_ROCKETS);
    destroy();
}

void Crate::on_destroy() {
    spot->used = false;
    host->crate_count--;
    World::Crate::on_destroy();
}

SpawnPoint::SpawnPoint(ServerHost* host, const glm::vec3& position, uint8_t team)
    : World::SpawnPoint(host->world, position, team), host(host) {
    enable_collision_callback();
}

// A living member of the spawn point's team is healed once its cooldown has run out, and a carried
// intel is offered to the script as a capture.
void SpawnPoint::on_collision(WorldObject* other, btManifoldPoint&, bool) {
    Character* touching = as_character(other);
    if (touching == nullptr || touching->dead || touching->team != team)
        return;
    if (touching->heal_cooldown <= 0.0f)
        touching->heal();
    World::Entity* carried = touching->entity;
    if (carried == nullptr || carried->entity_type != World::ENTITY_INTEL ||
        touching->script == nullptr || !touching->script->on_intel_capture())
        return;
    // The script may have dropped it meanwhile.
    auto* intel = dynamic_cast<Intel*>(touching->entity);
    if (intel == nullptr)
        return;
    // resetting makes Intel::on_set send it home without a return timer or on_intel_lose.
    intel->resetting = true;
    intel->set_character(nullptr);
}

Node::Node(ServerHost* host, const glm::vec3& position)
    : World::Node(host->world, position), host(host) {}

void Node::on_destroy() {
    // The host forgets the node's name before the base class tears it down.
    host->forget_named_object(this);
    World::Node::on_destroy();
}

} // namespace Server
