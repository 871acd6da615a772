/*
 * Extends the shared world objects with client-side drawing, animation, sound and smoke. Intel and
 * Crate advance a spin angle in update, and draw turns by that angle. SpawnPoint owns a ring of
 * WhirlCube that orbit its position and pulse in size. Train ties a looping sound to its speed and
 * drops smoke puffs at a fixed cadence. ModelEntity draws its voxel model and, when destroyed,
 * plays a crash and melts the model into particles through the GameScene. Each draw brackets its
 * transforms in a GL matrix push and pop, so the caller's matrix comes back unchanged.
 */
#include "game/entities.h"

#include "audio/audio_manager.h"
#include "client/assets.h"
#include "client/config.h"
#include "client/draw.h"
#include "client/voxel_model.h"
#include "client/world_draw.h"
#include "game/game.h"
#include "game/particles.h"
#include "game/world_objects.h"
#include "world/voxel.h"

#include <GL/glew.h>
#include <algorithm>
#include <cmath>
#include <glm/geometric.hpp>
#include <glm/trigonometric.hpp>

namespace Game {

namespace {

// Any team other than TEAM_1 or TEAM_2 gets the neutral intel model.
VoxelModel* intel_model_for(uint8_t team) {
    if (team == World::TEAM_1)
        return intel1_model;
    if (team == World::TEAM_2)
        return intel2_model;
    return intel_model;
}

// Any team other than TEAM_1 or TEAM_2 gets base3_model.
VoxelModel* base_model_for(uint8_t team) {
    if (team == World::TEAM_1)
        return base1_model;
    if (team == World::TEAM_2)
        return base2_model;
    return base3_model;
}

// A null model is skipped, so the matrix push and pop around the call still balance.
void draw_model(VoxelModel* model) {
    if (model != nullptr)
        model->draw();
}

} // namespace

Intel::Intel(GameScene* scene, const glm::vec3& position, uint8_t team)
    : World::Intel(scene->world, position, team) {}

void Intel::update(float step) {
    // The angle is in degrees because draw hands it to glRotatef, and it grows by 50 per unit of
    // step.
    angle += 50.0f * step;
}

void Intel::draw() {
    if (character != nullptr)
        return;
    glm::vec3 p = get_position(true);
    glPushMatrix();
    glTranslatef(p.x, p.y, p.z);
    glRotatef(angle, 0.0f, 0.0f, 1.0f);
    glScalef(6.0f, 6.0f, 6.0f);
    // This shift comes after the scale by 6, so it moves the model by 3 world units on x and y in
    // the rotated frame.
    glTranslatef(0.5f, 0.5f, 0.0f);
    draw_model(intel_model_for(team));
    glPopMatrix();
}

void Intel::draw_overhead(const glm::vec3& position) {
    glPushMatrix();
    glTranslatef(position.x, position.y, position.z);
    // The overhead copy is a third the size of the dropped one. With a uniform scale, scaling
    // before or after the z rotation gives the same result.
    glScalef(2.0f, 2.0f, 2.0f);
    glRotatef(angle, 0.0f, 0.0f, 1.0f);
    glTranslatef(0.5f, 0.5f, 0.0f);
    draw_model(intel_model_for(team));
    glPopMatrix();
}

Crate::Crate(GameScene* scene, const glm::vec3& position) : World::Crate(scene->world, position) {}

void Crate::update(float step) {
    angle += 50.0f * step;
}

void Crate::draw() {
    glm::vec3 p = get_position(true);
    glPushMatrix();
    glTranslatef(p.x, p.y, p.z);
    glRotatef(angle, 0.0f, 0.0f, 1.0f);
    glScalef(1.75f, 1.75f, 1.75f);
    draw_model(crate_model);
    glPopMatrix();
}

// The coordinates are relative to the spawn point, whose translation SpawnPoint::draw applies
// before drawing the cubes.
WhirlCube::WhirlCube(const glm::vec3& position) : x(position.x), y(position.y), z(position.z) {}

void WhirlCube::update(float step) {
    time += step;
    // This rotates (x, y) about the spawn point by 70 degrees per unit of step and leaves z alone,
    // so the radius stays at 45 apart from float rounding.
    float a = glm::radians(70.0f * step);
    float c = std::cos(a), s = std::sin(a);
    float nx = x * c - y * s;
    float ny = x * s + y * c;
    x = nx;
    y = ny;
}

void WhirlCube::draw(uint8_t team) {
    // The half-size swings from 2.5 to 3.75: the sine term (0 to 2) times 0.25 plus 1 gives 1 to
    // 1.5, times 2.5. The cube is centred 10 above its z.
    float s = ((std::sin(5.0f * time) + 1.0f) * 0.25f + 1.0f) * 2.5f;
    const RGBColor& color = get_team_color(team);
    draw_cube(x - s, y - s, z + 10.0f - s, x + s, y + s, z + 10.0f + s, color.r, color.g, color.b,
              255);
}

SpawnPoint::SpawnPoint(GameScene* scene, const glm::vec3& position, uint8_t team)
    : World::SpawnPoint(scene->world, position, team) {
    const float two_pi = 6.28318530718f;
    cubes.reserve(20);
    // 20 cubes spaced 18 degrees apart on a circle of radius 45, 2 units above the base.
    for (int i = 0; i < 20; i++) {
        float a = two_pi * float(i) / 20.0f;
        cubes.emplace_back(glm::vec3(45.0f * std::cos(a), 45.0f * std::sin(a), 2.0f));
    }
}

void SpawnPoint::update(float step) {
    for (WhirlCube& cube : cubes)
        cube.update(step);
}

void SpawnPoint::draw() {
    glm::vec3 p = get_position(true);
    glPushMatrix();
    glTranslatef(p.x, p.y, p.z);
    // The cubes are drawn before the scale by 7, so their positions stay in world units while only
    // the base model is enlarged.
    for (WhirlCube& cube : cubes)
        cube.draw(team);
    glScalef(7.0f, 7.0f, 7.0f);
    draw_model(base_model_for(team));
    glPopMatrix();
}

Train::Train(GameScene* scene, const glm::vec3& position)
    : World::Train(scene->world, position), scene(scene) {
    sound.start(scene->audio, "train", position, 0.5f);
}

void Train::update(float step) {
    // Pitch stays at 0.5 up to a speed of 12.5 and then tracks speed / 25, capped at 1. For
    // example, a speed of 15 gives pitch 0.6 and volume 0.3, and a speed of 10 gives pitch 0.5.
    float speed = glm::length(get_velocity()) / 25.0f;
    float pitch = speed > 0.5f ? std::min(speed, 1.0f) : 0.5f;
    sound.set_pitch(pitch);
    sound.set_volume(pitch * 0.5f);
    World::Train::update(step);
    // The sound position is set after the base update, so it follows the train's new position.
    sound.set_position(get_position(true));
    if (!scene->config->smoke)
        return;
    smoke_time += step;
    if (smoke_time >= 0.5f) {
        // Subtracting instead of zeroing keeps the puffs 0.5 apart on average when steps do not
        // divide 0.5. Only one puff comes per update, however long the step.
        smoke_time -= 0.5f;
        // The puff point is given in the train's own frame, 110 units back along its x axis and 10
        // up.
        SmokeParticle::create(scene, get_transform(glm::vec3(-110.0f, 0.0f, 10.0f)), smoke_color,
                              5.0f, 20.0f);
    }
}

void Train::on_destroy() {
    // The loop is stopped before the base teardown.
    sound.stop();
    World::Train::on_destroy();
}

void Train::draw() {
    VoxelFile* voxel = get_voxel();
    if (voxel == nullptr)
        return;
    glPushMatrix();
    multiply_matrix(*this);
    glScalef(10.0f, 10.0f, 10.0f);
    // A fresh random offset every frame, applied after the ×10 scale, makes the train jitter in
    // place.
    glm::vec3 jitter = 0.1f * vecrand();
    glTranslatef(jitter.x, jitter.y, jitter.z);
    get_model(voxel)->draw();
    glPopMatrix();
}

ModelEntity::ModelEntity(GameScene* scene) : World::ModelEntity(scene->world), scene(scene) {}

void ModelEntity::on_destroy() {
    // The crash and melt only happen when a model was ever assigned. They use the entity's own
    // scale, angle 0, speed 400 and step 1.
    World::ModelEntity::on_destroy();
    if (voxel == nullptr)
        return;
    glm::vec3 p = get_position(true);
    scene->audio->play_sample("crash", p, 1.0f);
    scene->melt_model(get_model(voxel), p, 0.0f, scale, 400.0f, 1.0f);
}

void ModelEntity::draw() {
    if (voxel == nullptr)
        return;
    glPushMatrix();
    multiply_matrix(*this);
    glScalef(scale, scale, scale);
    get_model(voxel)->draw();
    glPopMatrix();
}

} // namespace Game
