#pragma once

// The game's random source and the client-only particles: debris cubes that
// tumble under gravity and rising smoke puffs.

#include "protocol/color.h"
#include "world/object.h"
#include "world/voxel.h"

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

// The most particles of each kind alive at once: past them new ones are
// skipped, so that bursts and trails cannot stall the frame.
constexpr int MAX_CUBE_PARTICLES = 2000;
constexpr int MAX_SMOKE_PARTICLES = 2000;

namespace Game {

// A small coloured cube that tumbles under gravity against the static
// world for 3 s, shrinking away in its last 3/14 s.
class CubeParticle : public World::WorldObject {
public:
    // Null, and nothing made, while MAX_CUBE_PARTICLES are alive.
    static CubeParticle* create(GameScene* scene, const glm::vec3& position, const RGBColor& color,
                                float speed);
    // How many more may be made now.
    static int room();
    ~CubeParticle() override;

    void update(float step) override;
    void draw() override;
    // Half the edge it is drawn with.
    float get_half_size() const;

    RGBColor color;
    float life = 3.0f;

private:
    CubeParticle(GameScene* scene, const glm::vec3& position, const RGBColor& color, float speed);

    static int alive;
};

// A puff that rises, touching nothing, for 6 s, shrinking toward its end.
class SmokeParticle : public World::WorldObject {
public:
    // Null, and nothing made, while MAX_SMOKE_PARTICLES are alive.
    static SmokeParticle* create(GameScene* scene, const glm::vec3& position, const RGBColor& color,
                                 float min_size, float max_size);
    static int room();
    ~SmokeParticle() override;

    void update(float step) override;
    void draw() override;
    // The edge it is drawn with.
    float get_edge() const;

    float size;
    float life = 6.0f;
    RGBColor color;

private:
    SmokeParticle(GameScene* scene, const glm::vec3& position, const RGBColor& color,
                  float min_size, float max_size);

    static int alive;
};

} // namespace Game

// Calls visit(x, y, z) for each voxel on the surface of `file` (solid, and
// not enclosed on all six sides within the grid) met walking every axis from
// 0 by `step`, a float whose sums are truncated to cells. `step` must be
// positive.
template <class Visit> void for_each_surface_voxel(const VoxelFile& file, float step, Visit visit) {
    for (float fx = 0.0f; fx < float(file.x_size); fx += step) {
        for (float fy = 0.0f; fy < float(file.y_size); fy += step) {
            for (float fz = 0.0f; fz < float(file.z_size); fz += step) {
                int x = int(fx), y = int(fy), z = int(fz);
                if (!file.is_solid(x, y, z))
                    continue;
                if (file.is_solid(x - 1, y, z) && file.is_solid(x + 1, y, z) &&
                    file.is_solid(x, y - 1, z) && file.is_solid(x, y + 1, z) &&
                    file.is_solid(x, y, z - 1) && file.is_solid(x, y, z + 1))
                    continue;
                visit(x, y, z);
            }
        }
    }
}

// `step`, or a larger one at which the surface walk meets at most `room`
// voxels (at least one), so that a large model bursts evenly into what the
// budget has left rather than into its first slices.
float fit_melt_step(const VoxelFile& file, float step, int room);
