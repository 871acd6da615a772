/*
 * The client-side character eases its body toward snapshot positions and velocities, steps the
 * walk cycle with its sounds, fades enemies hidden from the viewer, and draws the figure with its
 * held tool and a ground shadow. set_position and set_velocity only record targets. update runs
 * the base physics first, then animation, turning and interpolation, and for the local character
 * reconciles the physics body with the interpolated server position. A character enters the
 * scene's map by id when constructed and leaves it, and the scene's current-character pointer, in
 * on_destroy.
 */
#include "game/character.h"

#include "audio/audio_manager.h"
#include "client/assets.h"
#include "client/image.h"
#include "client/voxel_model.h"
#include "game/game.h"
#include "game/game_math.h"
#include "game/projectiles.h"
#include "game/world_objects.h"
#include "world/entity.h"
#include "world/voxel.h"

#include <GL/glew.h>
#include <algorithm>
#include <cmath>
#include <glm/geometric.hpp>
#include <glm/trigonometric.hpp>

// Moves by the snapshot delta scaled by step / SNAPSHOT_GLIDE, clamped so it never overshoots
// target. Example: previous 0, target 10, current 4, step/SNAPSHOT_GLIDE 0.5 gives 4 + 5 = 9. A
// zero delta returns target at once.
float interpolate_pos(float current, float target, float previous, float step) {
    float delta = target - previous;
    float value = current + delta * step / SNAPSHOT_GLIDE;
    if (delta < 0.0f)
        return std::max(value, target);
    if (delta > 0.0f)
        return std::min(value, target);
    return target;
}

float interpolate_angle(float from, float to, float amount) {
    return ease_angle(from, to, amount);
}

// The server position is led WALK_LEAD * step along the walk direction. A distance of
// SNAP_DISTANCE or more returns the server position itself, not the lead. From PULL_DISTANCE up,
// the body moves 2 * step of the way toward the lead, so step 0.25 goes halfway. Closer than that,
// the body is left as it is.
glm::vec3 reconcile_position(const glm::vec3& body, const glm::vec3& server, bool walking,
                             float walk_angle, float step) {
    glm::vec3 lead = server;
    if (walking) {
        float a = glm::radians(walk_angle);
        lead += WALK_LEAD * step * glm::vec3(std::cos(a), std::sin(a), 0.0f);
    }
    float d = glm::distance(body, lead);
    if (d >= SNAP_DISTANCE)
        return server;
    if (d >= PULL_DISTANCE)
        return body + 2.0f * step * (lead - body);
    return body;
}

bool reconcile_velocity(const glm::vec3& velocity, const glm::vec3& target, float step,
                        glm::vec3& out) {
    glm::vec3 difference = target - velocity;
    // The negated comparison makes a NaN length count as within tolerance, so out is left
    // untouched and false is returned.
    if (!(glm::length(difference) >= VELOCITY_TOLERANCE))
        return false;
    out = velocity + 0.05f * step * difference;
    return true;
}

// Both shadow values fall linearly with height. At 312.5 the alpha reaches zero, and the scale
// there is 0.275.
float shadow_scale(float height) {
    return 3.4f - 0.01f * height;
}

float shadow_alpha(float height) {
    return 0.25f - 0.0008f * height;
}

// Unknown tool types give nullptr, and draw then shows no held tool.
VoxelModel* get_tool_model(int type) {
    switch (type) {
    case World::TOOL_PICKAXE:
        return pickaxe_model;
    case World::TOOL_BLOCK:
        return block_model;
    case World::TOOL_HANDGUN:
        return gun_model;
    case World::TOOL_LAZER:
        return lazergun_model;
    case World::TOOL_RPG:
        return rpg_model;
    default:
        return nullptr;
    }
}

namespace Game {

// Every team other than TEAM_2 uses characterwalk_animation.
static VoxelAnimation* animation_for(uint8_t team) {
    return team == World::TEAM_2 ? character2walk_animation : characterwalk_animation;
}

Character::Character(GameScene* scene, uint8_t id, const std::string& name,
                     const glm::vec3& position, uint8_t team, bool local)
    : World::Character(scene->world, name, position, team), animation(animation_for(team)),
      scene(scene), local(local), id(id), previous_position(position), target_position(position),
      interpolated_position(position) {
    // Overwrites any earlier entry under the same id. The set_position call below snaps the body
    // to the start position.
    scene->characters[id] = this;
    set_position(position, false);
}

// With interpolate, only the target moves, and previous_position becomes the current interpolated
// point, so the glide restarts from where the character now appears. Without it, the body snaps;
// only a remote character has its physics velocity zeroed.
void Character::set_position(const glm::vec3& position, bool interpolate) {
    target_position = position;
    if (!interpolate) {
        interpolated_position = position;
        target_velocity = glm::vec3(0.0f);
        if (!local)
            WorldObject::set_velocity(glm::vec3(0.0f));
        WorldObject::set_position(position, true);
    }
    // After a snap this equals target, so interpolate_pos sees a zero delta and holds the target.
    previous_position = interpolated_position;
}

void Character::set_velocity(const glm::vec3& velocity, bool from_snapshot) {
    target_velocity = velocity;
    // For the local character a snapshot velocity only becomes the target, and update nudges the
    // physics velocity toward it.
    if (!(from_snapshot && local))
        WorldObject::set_velocity(velocity);
}

void Character::set_walk(bool walking, float angle) {
    World::Character::set_walk(walking, angle);
    // Stopping resets the walk cycle to frame 0, so the next walk starts from its first frame.
    if (!walking) {
        animation_time = 0.0f;
        frame = 0;
    }
}

void Character::set_team(uint8_t team) {
    this->team = team;
    animation = animation_for(team);
    animation_time = 0.0f;
    frame = 0;
}

void Character::do_jump() {
    World::Character::do_jump();
    play_sample("jump");
}

SoundBase* Character::play_sample(const std::string& name) {
    if (local)
        return scene->audio->play_sample(name, 1.0f);
    return scene->audio->play_sample(name, get_position(true), 1.0f);
}

VoxelModel* Character::get_frame_model() const {
    // Gives nullptr with no animation or an out-of-range frame.
    if (animation == nullptr || frame < 0 || size_t(frame) >= animation->frames.size())
        return nullptr;
    return animation->frames[size_t(frame)];
}

// A spectator flies at SPECTATOR_SPEED along the walk angle with no physics step. Step is unused.
void Character::update_spectator(float) {
    glm::vec3 velocity(0.0f);
    if (walking) {
        float a = glm::radians(walk_angle);
        velocity = SPECTATOR_SPEED * glm::vec3(std::cos(a), std::sin(a), 0.0f);
    }
    target_velocity = velocity;
    WorldObject::set_velocity(velocity);
}

void Character::update(float step) {
    // Dead characters skip animation, interpolation and visibility. Spectators fly, and others run
    // only the base update.
    if (dead) {
        if (team == World::TEAM_SPEC)
            update_spectator(step);
        else
            World::Character::update(step);
        return;
    }
    // State from before the base update lets a changed jump flag play the jump sound. A landing
    // plays its sound only when the prior vertical speed was at or below LAND_SPEED.
    bool jump_before = jump;
    bool ground_before = on_ground;
    glm::vec3 velocity_before = get_velocity();
    World::Character::update(step);
    if (jump != jump_before) {
        play_sample("jump");
        jumped = true;
    }
    if (on_ground && !ground_before && velocity_before.z <= LAND_SPEED)
        play_sample("land");

    size_t frames = animation != nullptr ? animation->frames.size() : 0;
    // At most one frame advances per update, with the leftover time carried over. Footsteps play
    // on frames 1 and 3, and only on the ground.
    if (walking && frames > 0 && animation->frame_time > 0.0f) {
        animation_time += step;
        if (animation_time >= animation->frame_time) {
            animation_time -= animation->frame_time;
            frame++;
            if (size_t(frame) >= frames)
                frame = 0;
            if (on_ground && frame == 1)
                play_sample("walk2");
            else if (on_ground && frame == 3)
                play_sample("walk1");
        }
    }

    // The local character turns toward its look angle twice as fast as remote ones.
    angle = interpolate_angle(angle, look_angle, (local ? 20.0f : 10.0f) * step);

    for (int i = 0; i < 3; i++)
        interpolated_position[i] = interpolate_pos(interpolated_position[i], target_position[i],
                                                   previous_position[i], step);

    // Remote characters sit at the interpolated point. The local body keeps its own physics
    // position unless it drifted from the server.
    glm::vec3 position = interpolated_position;
    if (local) {
        position = reconcile_position(get_position(false), interpolated_position, walking,
                                      walk_angle, step);
        glm::vec3 nudged;
        if (reconcile_velocity(get_velocity(), target_velocity, step, nudged))
            WorldObject::set_velocity(nudged);
    }
    WorldObject::set_position(position, true);
    update_visibility(position, step);
}

// Visibility moves by 5 * step toward 1, or toward 0 while occluded, within 0 to 1. Only remote
// enemies of the viewer are tested, with a ray between points 40 above each figure.
void Character::update_visibility(const glm::vec3& position, float step) {
    float change = 5.0f * step;
    Character* viewer = scene->character;
    occluded = false;
    if (!local && viewer != nullptr && viewer != this && viewer->team != team) {
        glm::vec3 eye = viewer->get_position(true) + glm::vec3(0.0f, 0.0f, 40.0f);
        if (world->test_ray(eye, position + glm::vec3(0.0f, 0.0f, 40.0f), false) != nullptr) {
            occluded = true;
            change = -change;
        }
    }
    visibility = std::clamp(visibility + change, 0.0f, 1.0f);
}

void Character::kill() {
    // A second kill does nothing. The current frame model is melted at the body's position and
    // angle.
    if (dead)
        return;
    play_sample("die");
    World::Character::kill();
    scene->melt_model(get_frame_model(), get_position(true), angle, 2.0f, 210.0f, 2.0f);
}

void Character::on_destroy() {
    World::Character::on_destroy();
    // What it carried stays where the server puts it, but no longer on a
    // character that is about to be deleted.
    if (entity != nullptr) {
        // The carried entity is unlinked only if it still names this character.
        World::Entity* carried = entity;
        entity = nullptr;
        if (carried->character == this)
            carried->set_character(nullptr);
    }
    auto found = scene->characters.find(id);
    // Erasing only when the entry is this character keeps a newer character that took the same id.
    if (found != scene->characters.end() && found->second == this)
        scene->characters.erase(found);
    if (scene->character == this)
        scene->character = nullptr;
}

// Nothing happens without a tool, and the block tool fires nothing. The lazer draws a tracer and
// resolves its hit at once, while the other guns spawn projectiles created with new and not kept
// here.
void Character::shoot(const glm::vec3& position, const glm::vec3& direction) {
    if (tool == nullptr)
        return;
    switch (tool->type) {
    case World::TOOL_PICKAXE:
        play_sample("pickaxe");
        use_pickaxe(position, direction);
        break;
    case World::TOOL_HANDGUN:
        new Bullet(scene, position, direction, this);
        break;
    case World::TOOL_LAZER:
        new LazerTracer(scene, position, direction, this);
        hitscan(position, direction);
        break;
    case World::TOOL_RPG:
        new Rocket(scene, position, direction, this);
        break;
    case World::TOOL_BLOCK:
        break;
    }
}

void Character::shoot(const glm::vec3& direction) {
    glm::vec3 position;
    // Fires from the gun position that get_gun_pos writes.
    get_gun_pos(position);
    shoot(position, direction);
}

// Occluded or dead characters draw neither figure nor shadow. The held tool is drawn in the
// figure's scaled, rotated space at its "gun" point, so it follows each frame.
void Character::draw() {
    if (occluded || dead)
        return;
    glm::vec3 p = get_position(true);
    VoxelModel* figure = get_frame_model();
    if (figure != nullptr) {
        glPushMatrix();
        glTranslatef(p.x, p.y, p.z);
        glScalef(2.0f, 2.0f, 2.0f);
        glRotatef(angle, 0.0f, 0.0f, 1.0f);
        figure->draw();
        ReferencePoint* hand = figure->get_point("gun");
        VoxelModel* held = tool != nullptr ? get_tool_model(tool->type) : nullptr;
        if (hand != nullptr && held != nullptr) {
            translate_to(*hand);
            held->draw();
        }
        glPopMatrix();
    }
    draw_shadow();
}

void Character::draw_shadow() {
    if (shadow_image == nullptr)
        return;
    glm::vec3 p = get_position(true);
    glm::vec3 top = p + glm::vec3(0.0f, 0.0f, 60.0f);
    glm::vec3 hit, normal;
    // Casts 2950 down from 60 above the character, and no hit means no shadow.
    if (world->test_ray(top, top - glm::vec3(0.0f, 0.0f, 2950.0f), hit, normal, false) == nullptr)
        return;
    float height = top.z - hit.z;
    float alpha = shadow_alpha(height);
    if (!(alpha > 0.0f))
        return;
    float scale = shadow_scale(height);
    // Depth writes and lighting are off for the translucent quad. It is lifted 0.05 above the hit
    // point, and the pushed attributes restore both afterwards.
    glPushAttrib(GL_ENABLE_BIT | GL_DEPTH_BUFFER_BIT | GL_CURRENT_BIT);
    glDepthMask(GL_FALSE);
    glDisable(GL_LIGHTING);
    glPushMatrix();
    glTranslatef(hit.x, hit.y, hit.z + 0.05f);
    glScalef(scale, scale, scale);
    glColor4f(1.0f, 1.0f, 1.0f, alpha);
    shadow_image->draw(0.0, 0.0);
    glPopMatrix();
    glPopAttrib();
}

} // namespace Game
