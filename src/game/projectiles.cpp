/*
 * Client-side shots. Bullet and Rocket extend the shared World projectiles with sounds, smoke and
 * drawing. LazerTracer is a plain world object that flies straight at speed 3000 from its origin.
 * It is destroyed when its 3-unit life runs out or when it touches anything other than its
 * shooter, and it draws a beam stretched from that origin to its current position. A Rocket's
 * looping sound starts in its constructor, follows the rocket's position in update and stops in
 * on_destroy. Shooting sounds come from the shooter, while impact sounds go through the scene's
 * audio.
 */
#include "game/projectiles.h"

#include "audio/audio_manager.h"
#include "client/assets.h"
#include "client/config.h"
#include "client/voxel_model.h"
#include "game/character.h"
#include "game/game.h"
#include "game/particles.h"
#include "game/world_objects.h"
#include "world/shape.h"
#include "world/voxel.h"

#include <GL/glew.h>
#include <glm/geometric.hpp>
#include <glm/gtc/type_ptr.hpp>

namespace Game {

namespace {

// A shot with no shooter plays no shooting sound.
void play_from(Character* shooter, const std::string& name) {
    if (shooter != nullptr)
        shooter->play_sample(name);
}

// Multiplies onto the current GL matrix, so the rotation applies in the frame already translated
// to the object's position.
void multiply_rotation(const glm::quat& rotation) {
    glm::mat4 matrix = glm::mat4_cast(rotation);
    glMultMatrixf(glm::value_ptr(matrix));
}

} // namespace

Bullet::Bullet(GameScene* scene, const glm::vec3& origin, const glm::vec3& direction,
               Character* shooter)
    : World::Bullet(scene->world, origin, direction, shooter), scene(scene) {
    play_from(shooter, "shoot1");
}

void Bullet::draw() {
    if (bullet_model == nullptr)
        return;
    glm::vec3 p = get_position(true);
    // Lighting is off while the bullet is drawn and is turned back on afterwards.
    glDisable(GL_LIGHTING);
    glPushMatrix();
    glTranslatef(p.x, p.y, p.z);
    // The spin angle grows by 250 degrees per unit of scene time about the (1,1,1) axis; at time 2
    // it is 500 degrees.
    glRotatef(scene->get_time() * 250.0f, 1.0f, 1.0f, 1.0f);
    glScalef(1.2f, 1.2f, 1.2f);
    bullet_model->draw();
    glPopMatrix();
    glEnable(GL_LIGHTING);
}

void Bullet::on_hit(World::WorldObject* other) {
    // A character hit only plays a sound. A local character hears "hit" without a position, and
    // any other character hears it at the character's position. Characters take no damage here.
    if (other->type == World::OBJECT_CHARACTER) {
        auto* hit = dynamic_cast<Character*>(other);
        if (hit != nullptr && hit->local)
            scene->audio->play_sample("hit", 1.0f);
        else
            scene->audio->play_sample("hit", other->get_position(true), 1.0f);
        return;
    }
    // Reached only for non-character objects.
    scene->audio->play_sample("blockhit", other->get_position(true), 1.0f);
    other->apply_damage(1.0f, this);
}

Rocket::Rocket(GameScene* scene, const glm::vec3& origin, const glm::vec3& direction,
               Character* shooter)
    : World::Rocket(scene->world, origin, direction, shooter), scene(scene) {
    play_from(shooter, "shoot2");
    // The looping sound starts at the launch point; update moves it with the rocket.
    sound.start(scene->audio, "rocket", origin, 0.7f);
}

void Rocket::update(float step) {
    // The base update runs first, so the smoke and the sound use the position after this step.
    World::Rocket::update(step);
    glm::vec3 p = get_position(true);
    sound.set_position(p);
    // With smoke off in the config, no particles are made and smoke_time stops accumulating.
    if (!scene->config->smoke)
        return;
    smoke_time += step;
    // One smoke slot per 0.01 of accumulated time. A step of 0.035 gives three slots and carries
    // 0.005 into the next update.
    while (smoke_time >= 0.01f) {
        smoke_time -= 0.01f;
        // When the particle pool is full, the slot is still consumed, so no backlog of particles
        // builds up.
        if (SmokeParticle::room() <= 0)
            continue;
        RGBColor color = fire_color;
        // Each puff gets the fire colour scaled by its own random brightness factor.
        color.multiply(random_float() * 1.2f + 0.2f);
        SmokeParticle::create(scene, p + 10.0f * vecrand(), color, 1.0f, 15.0f);
    }
}

void Rocket::on_destroy() {
    // The base destruction runs, then the loop sound stops and the crash sample plays at the final
    // position.
    World::Rocket::on_destroy();
    sound.stop();
    glm::vec3 p = get_position(true);
    scene->audio->play_sample("crash", p, 1.0f);
    // Melts from one sixtieth of the velocity back along the path; a velocity of (600,0,0) puts
    // that point 10 units behind.
    scene->melt_model(rocket_model, p - get_velocity() / 60.0f, 0.0f, 1.0f, 400.0f, 1.0f);
}

void Rocket::draw() {
    if (rocket_model == nullptr)
        return;
    glm::vec3 p = get_position(true);
    glPushMatrix();
    glTranslatef(p.x, p.y, p.z);
    multiply_rotation(get_rotation());
    glScalef(2.0f, 2.0f, 2.0f);
    rocket_model->draw();
    glPopMatrix();
}

LazerTracer::LazerTracer(GameScene* scene, const glm::vec3& origin, const glm::vec3& direction,
                         Character* shooter)
    : WorldObject(scene->world, World::OBJECT_BULLET), origin(origin), shooter(shooter),
      scene(scene) {
    // A single box shape, made on the first construction, is shared by every tracer.
    static World::BoxShape shape(5.0f);
    play_from(shooter, "shoot3");
    initialize(&shape, origin, 1.0f, 1.0f, 0.0f, World::GROUP_PROJECTILE, World::MASK_PROJECTILE);
    // Contacts do not push the tracer; only the collision callback enabled below reacts to them.
    set_contact_response(false);
    glm::vec3 unit(0.0f);
    World::normalize_direction(direction, unit);
    set_velocity(3000.0f * unit);
    // With no gravity the tracer flies in a straight line at constant speed.
    set_gravity(glm::vec3(0.0f));
    enable_collision_callback();
}

void LazerTracer::update(float step) {
    // Life starts at 3, and the tracer is destroyed in the update where it reaches zero.
    life -= step;
    if (life <= 0.0f)
        destroy();
    // Width decays exponentially toward zero. With a step of 0.01 it keeps 90% each update, so it
    // is about 0.35 after ten updates.
    width += 10.0f * step * (0.0f - width);
}

void LazerTracer::on_collision(World::WorldObject* other, btManifoldPoint&, bool) {
    // The tracer starts at the shooter, so contacts with the shooter are ignored.
    if (other != shooter)
        destroy();
}

void LazerTracer::on_character_destroyed(World::Character* character) {
    // Clears the pointer so that later collisions never compare against a destroyed character.
    if (shooter == character)
        shooter = nullptr;
}

void LazerTracer::on_destroy() {
    scene->audio->play_sample("blockhit", get_position(true), 1.0f);
}

glm::quat LazerTracer::get_rotation() {
    glm::vec3 direction;
    if (!World::normalize_direction(get_velocity(), direction))
        return glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
    return look_at(direction);
}

void LazerTracer::draw() {
    // The x_size check keeps the length scale below from dividing by zero.
    if (lazertracer_model == nullptr || lazertracer_model->file == nullptr ||
        lazertracer_model->file->x_size <= 0)
        return;
    float length = glm::distance(get_position(true), origin);
    glDisable(GL_LIGHTING);
    glPushMatrix();
    // The beam is anchored at the launch point, not at the tracer, and its +X axis is turned along
    // the velocity.
    glTranslatef(origin.x, origin.y, origin.z);
    multiply_rotation(get_rotation());
    // Stretches the model's x extent to the beam length; a length of 300 over an x_size of 30
    // scales by 10.
    glScalef(length / float(lazertracer_model->file->x_size), 1.0f, 1.0f);
    // The cross-section is 10 times width, so it starts at 10 and thins as width decays.
    glScalef(1.0f, 10.0f * width, 10.0f * width);
    lazertracer_model->draw_immediate(0.5f, true);
    glPopMatrix();
    glEnable(GL_LIGHTING);
}

} // namespace Game
