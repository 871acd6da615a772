#pragma once

// The game's random source and the client-only particles: debris cubes that
// tumble under gravity and rising smoke puffs.

#include "protocol/color.h"
#include "world/object.h"

#include <glm/vec3.hpp>

class GameScene;

// Uniform in [0, 1), from the one generator of the game's effects (shake,
// spread, particles, the train's jitter).
float random_float();
// Starts the generator's sequence afresh, for repeatable runs.
void seed_random(unsigned seed);
// A random unit vector, uniform over the sphere.
void vecrand(glm::vec3& out);
glm::vec3 vecrand();

// A small coloured cube that tumbles under gravity against the static
// world for 3 s, shrinking away in its last 3/14 s.
class CubeParticle : public World::WorldObject {
public:
    CubeParticle(GameScene* scene, const glm::vec3& position, const RGBColor& color, float speed);

    void update(float step) override;
    void draw() override;
    // Half the edge it is drawn with.
    float get_half_size() const;

    RGBColor color;
    float life = 3.0f;
};

// A puff that rises, touching nothing, for 6 s, shrinking toward its end.
class SmokeParticle : public World::WorldObject {
public:
    SmokeParticle(GameScene* scene, const glm::vec3& position, const RGBColor& color,
                  float min_size, float max_size);

    void update(float step) override;
    void draw() override;
    // The edge it is drawn with.
    float get_edge() const;

    float size;
    float life = 6.0f;
    RGBColor color;
};
