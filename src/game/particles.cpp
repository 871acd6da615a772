/*
 * Supplies the shared random generator and its helpers, and two particle kinds. Each kind counts
 * its live instances in a static that the constructor raises and the destructor lowers, so create
 * refuses past the cap. A particle loses life in update, destroys itself at zero and is drawn at a
 * size taken from the life left. fit_melt_step widens a sampling step until a model's surface walk
 * fits the room left.
 */
#include "game/particles.h"

#include "client/draw.h"
#include "client/world_draw.h"
#include "game/game.h"
#include "game/world_objects.h"
#include "world/shape.h"

#include <GL/glew.h>
#include <algorithm>
#include <cmath>
#include <random>

namespace {

std::mt19937& generator() {
    // A function-local static, made on first use with a fixed seed, so runs repeat unless
    // seed_random reseeds it.
    static std::mt19937 random(5489u);
    return random;
}

} // namespace

float random_float() {
    // 24 bits: every value is exact in a float and below 1.
    return float(generator()() >> 8) * (1.0f / 16777216.0f);
}

void seed_random(unsigned seed) {
    generator().seed(seed);
}

void vecrand(glm::vec3& out) {
    float u1 = random_float();
    float u2 = random_float();
    // z uniform in [-1, 1] with a uniform angle gives points uniform on the sphere; max keeps the
    // root from rounding below 0.
    float z = 1.0f - 2.0f * u1;
    float theta = 2.0f * 3.14159265358979f * u2;
    float r = std::sqrt(std::max(0.0f, 1.0f - z * z));
    out = glm::vec3(r * std::cos(theta), r * std::sin(theta), z);
}

glm::vec3 vecrand() {
    glm::vec3 v;
    vecrand(v);
    return v;
}

namespace Game {

int CubeParticle::alive = 0;
int SmokeParticle::alive = 0;

CubeParticle* CubeParticle::create(GameScene* scene, const glm::vec3& position,
                                   const RGBColor& color, float speed) {
    if (room() <= 0)
        return nullptr;
    return new CubeParticle(scene, position, color, speed);
}

int CubeParticle::room() {
    return MAX_CUBE_PARTICLES - alive;
}

CubeParticle::CubeParticle(GameScene* scene, const glm::vec3& position, const RGBColor& color,
                           float speed)
    : WorldObject(scene->world, World::OBJECT_PARTICLE), color(color) {
    // One box shape shared by every cube.
    static World::BoxShape shape(5.5f);
    initialize(&shape, position, 1.0f, 0.5f, 10.0f, World::GROUP_PARTICLE, World::MASK_PARTICLE);
    // vecrand is a unit vector, so speed is the exact launch speed.
    set_velocity(speed * vecrand());
    set_angular_velocity(20.0f * vecrand());
    alive++;
}

CubeParticle::~CubeParticle() {
    alive--;
}

void CubeParticle::update(float step) {
    life -= step;
    if (life <= 0.0f)
        destroy();
}

float CubeParticle::get_half_size() const {
    // Full size until life falls to 3/14 s, then linear to 0: at life 0.1 the factor is 0.467 and
    // the half size 1.28.
    return 2.75f * std::min(life / 3.0f * 14.0f, 1.0f);
}

void CubeParticle::draw() {
    float half = get_half_size();
    // The negated test also skips a NaN size.
    if (!(half > 0.0f))
        return;
    glPushMatrix();
    multiply_matrix(*this);
    draw_cube(-half, -half, -half, half, half, half, color.r, color.g, color.b, 255);
    glPopMatrix();
}

SmokeParticle* SmokeParticle::create(GameScene* scene, const glm::vec3& position,
                                     const RGBColor& color, float min_size, float max_size) {
    if (room() <= 0)
        return nullptr;
    return new SmokeParticle(scene, position, color, min_size, max_size);
}

int SmokeParticle::room() {
    return MAX_SMOKE_PARTICLES - alive;
}

SmokeParticle::SmokeParticle(GameScene* scene, const glm::vec3& position, const RGBColor& color,
                             float min_size, float max_size)
    : WorldObject(scene->world, World::OBJECT_PARTICLE), color(color) {
    initialize(nullptr, position, 0.5f, 0.5f, 0.0f, 0, 0);
    set_contact_response(false);
    // Positive z gravity makes the puff rise; without contact response it passes through
    // everything.
    set_gravity(glm::vec3(0.0f, 0.0f, 30.0f));
    set_velocity(10.0f * vecrand());
    set_angular_velocity(2.0f * vecrand());
    size = min_size + random_float() * (max_size - min_size);
    alive++;
}

SmokeParticle::~SmokeParticle() {
    alive--;
}

void SmokeParticle::update(float step) {
    life -= step;
    if (life <= 0.0f)
        destroy();
}

float SmokeParticle::get_edge() const {
    // Starts at 50 and shrinks once life × 50 / 6 drops below size: for a size of 20 that is from
    // life 2.4 s.
    return std::min(size, life / 6.0f * 50.0f);
}

void SmokeParticle::draw() {
    float edge = get_edge();
    if (!(edge > 0.0f))
        return;
    glPushMatrix();
    multiply_matrix(*this);
    draw_cube(glm::vec3(0.0f), edge, color.r, color.g, color.b, 127);
    glPopMatrix();
}

} // namespace Game

float fit_melt_step(const VoxelFile& file, float step, int room) {
    // At least 1, so the ratio never divides by zero and a walk that still meets one cell can end
    // the loop.
    room = std::max(room, 1);
    // count is the surface walk's hit total at a step. The loop below multiplies the step by at
    // least 1.1 per pass; for example, with n = 800 and room = 200 it doubles the step.
    auto count = [&file](float at) {
        int n = 0;
        for_each_surface_voxel(file, at, [&n](int, int, int) { n++; });
        return n;
    };
    // A surface thins with the square of the step; past the largest side
    // only the first cell is met, so the loop ends.
    for (int n = count(step); n > room; n = count(step))
        step *= std::max(1.1f, std::sqrt(float(n) / float(room)));
    return step;
}
