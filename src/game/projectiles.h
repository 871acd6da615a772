#pragma once

// The client's shots: bullets and rockets with their sounds and drawing,
// and the laser's visible beam, which only shows a shot the shooter's
// hitscan has already made.

#include "game/looping_sound.h"
#include "world/object.h"

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

class GameScene;

namespace Game {

class Character;

class Bullet : public World::Bullet {
public:
    Bullet(GameScene* scene, const glm::vec3& origin, const glm::vec3& direction,
           Character* shooter);

    void draw() override;
    // A character hit sounds "hit"; anything else "blockhit" and takes one
    // point of damage, which only darkens a block until the server decides.
    void on_hit(World::WorldObject* other) override;

    GameScene* scene;
};

class Rocket : public World::Rocket {
public:
    Rocket(GameScene* scene, const glm::vec3& origin, const glm::vec3& direction,
           Character* shooter);

    void update(float step) override;
    void on_destroy() override;
    void draw() override;

    GameScene* scene;
    float smoke_time = 0.0f;
    LoopingSound sound;
};

class LazerTracer : public World::WorldObject {
public:
    LazerTracer(GameScene* scene, const glm::vec3& origin, const glm::vec3& direction,
                Character* shooter);

    void update(float step) override;
    // Stops at the first thing that is not its shooter.
    void on_collision(World::WorldObject* other, btManifoldPoint& point, bool first) override;
    void on_character_destroyed(World::Character* character) override;
    void on_destroy() override;
    void draw() override;

    using World::WorldObject::get_rotation;
    // Turns +X along the beam's velocity.
    glm::quat get_rotation();

    glm::vec3 origin;
    float life = 3.0f;
    float width = 1.0f;
    Character* shooter;
    GameScene* scene;
};

} // namespace Game
