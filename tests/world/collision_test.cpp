/*
 * Checks the collision code from single shapes up to whole maps: the slab test against a box, rays
 * traced into boxes and voxel models, boxes against models, a model's bounding box, and the map's
 * queries for overlap, line of sight and the nearest hit. make_model builds voxel models in
 * memory, and add_with attaches any shape to a map object, so no model files are read. Each case
 * table gives the inputs and the expected hit, face and position, and each failure message carries
 * the case's name. A randomized test compares the voxel march with a brute-force search over all
 * cells, done in double.
 */
#include "world/collision.h"
#include "world/map.h"
#include "world/voxel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <glm/geometric.hpp>
#include <glm/vec3.hpp>
#include <limits>
#include <random>

using glm::vec3;

namespace {

// NaN and infinity feed the cases that check that non-finite input either misses or falls back to
// the record's box.
const float nan_f = std::numeric_limits<float>::quiet_NaN();
const float inf_f = std::numeric_limits<float>::infinity();

// A model whose listed cells are solid, with palette index 1.
VoxelFile make_model(int x, int y, int z, std::initializer_list<glm::ivec3> solid,
                     glm::ivec3 offset = glm::ivec3(0)) {
    // Cells that are not listed stay empty. The offset shifts the grid, so cell (x, y, z) of a
    // record at position p with scale s starts at p + s * (cell + offset), as the brute-force test
    // computes it.
    VoxelFile file(x, y, z);
    file.set_offset(offset.x, offset.y, offset.z);
    for (const glm::ivec3& c : solid)
        file.set(c.x, c.y, c.z, 1);
    return file;
}

// A prop (or object) of `list` carrying `collision` directly, without files.
MapObject* add_with(Map& map, std::vector<MapObject*>& list, Collision* collision) {
    // Setting the collision by hand lets a case give an object any shape, including a ray or none,
    // without loading a model for it.
    MapObject* object = new MapObject(map, &list);
    object->collision = collision;
    return object;
}

} // namespace

// Boundary planes count as inside: a ray lying in the plane y = 0, or on the edge y = 10, z = 10,
// still hits. t is the distance along the direction to the entry, so from x = -5 moving +X into
// lo.x = 0 it is 0 - (-5) = 5, and it is 0 when the origin is already inside. A zero direction
// hits only from inside, and a NaN origin or an infinite direction misses.
TEST(CollisionRayBox, SlabTestCases) {
    const vec3 lo(0.0f), hi(10.0f);
    const struct {
        const char* what;
        vec3 origin, direction;
        bool hit;
        float t;
    } cases[] = {
        {"inside", {5, 5, 5}, {1, 0, 0}, true, 0.0f},
        {"ahead", {-5, 5, 5}, {1, 0, 0}, true, 5.0f},
        {"behind", {15, 5, 5}, {1, 0, 0}, false, 0.0f},
        {"parallel outside", {5, 15, 5}, {1, 0, 0}, false, 0.0f},
        {"parallel on the low plane", {-5, 0, 5}, {1, 0, 0}, true, 5.0f},
        {"parallel on the high plane", {-5, 10, 10}, {1, 0, 0}, true, 5.0f},
        {"zero direction inside", {5, 5, 5}, {0, 0, 0}, true, 0.0f},
        {"zero direction outside", {5, 5, 11}, {0, 0, 0}, false, 0.0f},
        {"NaN origin", {nan_f, 5, 5}, {1, 0, 0}, false, 0.0f},
        {"infinite direction", {-5, 5, 5}, {inf_f, 0, 0}, false, 0.0f},
    };
    for (const auto& c : cases) {
        // Starting at -1 makes a hit that never writes t fail, since every expected t is at least
        // 0.
        float t = -1.0f;
        EXPECT_EQ(test_ray_aabb(c.origin, c.direction, lo, hi, t), c.hit) << c.what;
        if (c.hit) {
            EXPECT_EQ(t, c.t) << c.what;
        }
    }
}

// For the box, face is 2 * axis plus 1 when the ray enters the high plane of that axis: moving -Z
// from above enters z = 10 and gives 5, and moving -X from x = 30 gives 1. When two planes are
// reached at the same distance, as (h, 0, h) from (-5, 5, -5) reaches x = 0 and z = 0 both at 5 *
// sqrt(2), the Z plane is reported. From inside, the position is the start, and the face is
// written even on a miss.
TEST(CollisionRayBox, FaceAndEntryPoint) {
    AABBCollision box(vec3(0.0f), vec3(10.0f));
    const float h = std::sqrt(0.5f);
    const struct {
        const char* what;
        vec3 start, direction;
        bool hit;
        Face face;
        vec3 position;
    } cases[] = {
        {"straight down enters the high Z plane", {5, 5, 20}, {0, 0, -1}, true, 5, {5, 5, 10}},
        {"up enters the low Z plane", {5, 5, -20}, {0, 0, 1}, true, 4, {5, 5, 0}},
        {"along -X", {30, 5, 5}, {-1, 0, 0}, true, 1, {10, 5, 5}},
        {"X and Z tie goes to Z", {-5, 5, -5}, {h, 0, h}, true, 4, {0, 5, 0}},
        {"from inside: the start", {5, 5, 5}, {0, 1, 0}, true, 2, {5, 5, 5}},
        {"a miss still writes the face", {5, 5, 20}, {0, 0, 1}, false, 4, {}},
    };
    for (const auto& c : cases) {
        RayCollision ray(c.start, c.direction);
        // Both outputs start at values that no case expects, so a missing write shows up as a
        // failure.
        vec3 position(-1.0f);
        Face face = -1;
        EXPECT_EQ(raytrace(&ray, &box, position, face), c.hit) << c.what;
        EXPECT_EQ(face, c.face) << c.what;
        if (c.hit) {
            EXPECT_NEAR(glm::length(position - c.position), 0.0f, 1e-5f) << c.what;
        }
    }
}

// For a voxel model the reported position is the minimum corner of the first solid cell entered,
// not the entry point, and face is 2 * axis plus 1 when the ray moves the positive way along that
// axis. In the first case the cell covers (100..108, 0..8, 0..8); the ray from (104, 4, 50) enters
// its top at z = 8 but reports (100, 0, 0) with face 2 * 2 + 0 = 4. The cell that holds the start
// is never reported, a zero or NaN direction or start misses, and a ray lying in a cell's face
// still hits.
TEST(CollisionVoxel, MarchCases) {
    VoxelFile single = make_model(1, 1, 1, {{0, 0, 0}});
    VoxelFile column = make_model(1, 1, 3, {{0, 0, 0}, {0, 0, 1}, {0, 0, 2}});
    VoxelFile empty = make_model(2, 2, 2, {});
    // A default VoxelFile has no cells, which the "0x0x0 grid" case relies on.
    VoxelFile none;
    const struct {
        const char* what;
        VoxelFile* file;
        vec3 position;
        float scale;
        vec3 start, direction;
        bool hit;
        vec3 expected;
        Face face;
    } cases[] = {
        {"scale 8 straight down",
         &single,
         {100, 0, 0},
         8,
         {104, 4, 50},
         {0, 0, -1},
         true,
         {100, 0, 0},
         4},
        {"from below", &single, {100, 0, 0}, 8, {104, 4, -50}, {0, 0, 1}, true, {100, 0, 0}, 5},
        {"along +X", &single, {0, 0, 0}, 1, {-5, 0.5f, 0.5f}, {1, 0, 0}, true, {0, 0, 0}, 1},
        {"start cell is skipped",
         &column,
         {0, 0, 0},
         1,
         {0.5f, 0.5f, 2.5f},
         {0, 0, -1},
         true,
         {0, 0, 1},
         4},
        {"start inside the only cell",
         &single,
         {0, 0, 0},
         1,
         {0.5f, 0.5f, 0.5f},
         {0, 0, -1},
         false,
         {},
         0},
        {"beside the model", &single, {0, 0, 0}, 1, {2, 0.5f, 5}, {0, 0, -1}, false, {}, 0},
        {"empty grid", &empty, {0, 0, 0}, 1, {1, 1, 5}, {0, 0, -1}, false, {}, 0},
        {"0x0x0 grid", &none, {0, 0, 0}, 1, {0, 0, 5}, {0, 0, -1}, false, {}, 0},
        {"zero direction", &single, {0, 0, 0}, 1, {0.5f, 0.5f, 5}, {0, 0, 0}, false, {}, 0},
        {"zero direction inside",
         &single,
         {0, 0, 0},
         1,
         {0.5f, 0.5f, 0.5f},
         {0, 0, 0},
         false,
         {},
         0},
        {"NaN direction", &single, {0, 0, 0}, 1, {0.5f, 0.5f, 5}, {nan_f, 0, -1}, false, {}, 0},
        {"NaN start", &single, {0, 0, 0}, 1, {nan_f, 0.5f, 5}, {0, 0, -1}, false, {}, 0},
        {"origin on a plane, parallel",
         &single,
         {0, 0, 0},
         1,
         {0, 0.5f, 5},
         {0, 0, -1},
         true,
         {0, 0, 0},
         4},
        // Without a placeable model the record is the 32-unit box on its
        // position, with the box test's face and entry point.
        {"no file: the box", nullptr, {0, 0, 0}, 8, {0, 0, 100}, {0, 0, -1}, true, {0, 0, 32}, 5},
        {"scale 0: the box", &single, {0, 0, 0}, 0, {0, 0, 100}, {0, 0, -1}, true, {0, 0, 32}, 5},
        {"negative scale: the box",
         &single,
         {0, 0, 0},
         -8,
         {20, 0, 10},
         {-1, 0, 0},
         true,
         {16, 0, 10},
         1},
        {"NaN scale: the box",
         &single,
         {0, 0, 0},
         nan_f,
         {0, 0, 100},
         {0, 0, -1},
         true,
         {0, 0, 32},
         5},
        {"no file, zero direction", nullptr, {0, 0, 0}, 8, {0, 0, 10}, {0, 0, 0}, false, {}, 0},
    };
    for (const auto& c : cases) {
        // The fallback box runs from position - (16, 16, 0) to position + (16, 16, 32); in the
        // negative-scale case the ray moving -X from x = 20 enters its high X plane at 16, which
        // gives face 1.
        VoxelCollision model(c.file, c.position, c.scale);
        RayCollision ray(c.start, c.direction);
        vec3 position(-1.0f);
        Face face = -1;
        // ASSERT ends the test at the first wrong hit or miss, so the outputs of a case that
        // should have missed are never compared.
        ASSERT_EQ(raytrace(&ray, &model, position, face), c.hit) << c.what;
        if (c.hit) {
            // Exact equality is expected, because the corner is the record's position plus the
            // scale times whole cell coordinates.
            EXPECT_EQ(position, c.expected) << c.what;
            EXPECT_EQ(face, c.face) << c.what;
        }
    }
}

// Far from the model the step back before the first cell is far below float
// resolution; the march must still start outside the cell it enters.
TEST(CollisionVoxel, FarRaysStillHit) {
    VoxelFile file = make_model(1, 1, 1, {{0, 0, 0}});
    VoxelCollision model(&file, vec3(0), 1.0f);
    // At 1e6 neighbouring floats are 0.0625 apart, so any small step taken from the start is lost
    // in rounding.
    for (float distance : {1e4f, 3e4f, 1e5f, 3e5f, 1e6f}) {
        for (int i = 1; i < 20; i++) {
            // The nineteen angles run from 0.07 to 1.33 radians, and the direction also leans in
            // Y, so the rays come in at slopes from steep to shallow.
            const float angle = 0.07f * float(i);
            const vec3 direction(std::sin(angle), 0.3f * std::sin(2.0f * angle), -std::cos(angle));
            // The target is the centre of the cell's top face, so every ray enters the cell and
            // must report its corner (0, 0, 0).
            const vec3 target(0.5f, 0.5f, 1.0f);
            RayCollision ray(target - glm::normalize(direction) * distance,
                             glm::normalize(direction));
            vec3 position;
            Face face;
            EXPECT_TRUE(raytrace(&ray, &model, position, face)) << distance << " " << angle;
            EXPECT_EQ(position, vec3(0));
        }
    }
}

// The march must report the solid cell the ray enters first, found here by
// testing the ray against every cell's box.
TEST(CollisionVoxel, MarchMatchesBruteForce) {
    // A fixed seed makes every run draw the same 20000 models and rays.
    std::mt19937 rng(1234);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    int hits = 0, misses = 0, skipped = 0;
    for (int round = 0; round < 20000; round++) {
        // Models have 1 to 6 cells per side and offsets from -4 to 4, with about 40 percent of the
        // cells solid.
        std::uniform_int_distribution<int> size(1, 6), offset(-4, 4);
        VoxelFile file(size(rng), size(rng), size(rng));
        file.set_offset(offset(rng), offset(rng), offset(rng));
        for (int x = 0; x < file.x_size; x++)
            for (int y = 0; y < file.y_size; y++)
                for (int z = 0; z < file.z_size; z++)
                    if (unit(rng) < 0.4)
                        file.set(x, y, z, 1);
        // Scales run from 0.5 to 10.5, and positions from -100 to 100 on each axis.
        const float scale = float(0.5 + 10.0 * unit(rng));
        const vec3 place(float(200 * unit(rng) - 100), float(200 * unit(rng) - 100),
                         float(200 * unit(rng) - 100));
        VoxelCollision model(&file, place, scale);

        // Start on a sphere well outside the model, aim at a point near it.
        vec3 box_min, box_max;
        model.get_box(box_min, box_max);
        const vec3 center = (box_min + box_max) * 0.5f;
        // The start lies one box diagonal plus one unit from the centre, which puts it outside the
        // box.
        const float radius = glm::length(box_max - box_min) + 1.0f;
        vec3 away(float(unit(rng) - 0.5), float(unit(rng) - 0.5), float(unit(rng) - 0.5));
        // A near-zero vector is skipped rather than normalized.
        if (glm::length(away) < 1e-3f)
            continue;
        const vec3 start = center + glm::normalize(away) * radius;
        // The target lies within 0.6 of the box size from the centre on each axis, a little beyond
        // the box, so some rays miss every cell.
        const vec3 target =
            center +
            (box_max - box_min) *
                vec3(float(unit(rng) - 0.5), float(unit(rng) - 0.5), float(unit(rng) - 0.5)) * 1.2f;
        const vec3 direction = glm::normalize(target - start);

        // Nearest entry over all solid cells, in double, with the entry axis.
        double best = std::numeric_limits<double>::infinity(), second = best;
        glm::ivec3 best_cell(0);
        int best_axis = 0;
        bool ambiguous = false;
        for (int x = 0; x < file.x_size; x++)
            for (int y = 0; y < file.y_size; y++)
                for (int z = 0; z < file.z_size; z++) {
                    if (!file.is_solid(x, y, z))
                        continue;
                    // Cell bounds are computed in double from place, scale and the offset cell
                    // index.
                    glm::dvec3 lo = glm::dvec3(place) +
                                    double(scale) * glm::dvec3(x + file.x_offset, y + file.y_offset,
                                                               z + file.z_offset);
                    glm::dvec3 hi = lo + glm::dvec3(scale);
                    double entry = -1e300, exit = 1e300;
                    int axis = 0;
                    // Per-axis slab test: entry is the largest near-plane distance and axis is the
                    // axis that set it, while exit is the smallest far-plane distance. The cell is
                    // hit when entry < exit.
                    for (int a = 0; a < 3; a++) {
                        double d = direction[a], o = start[a];
                        double t1 = (lo[a] - o) / d, t2 = (hi[a] - o) / d;
                        if (std::min(t1, t2) > entry) {
                            entry = std::min(t1, t2);
                            axis = a;
                        }
                        exit = std::min(exit, std::max(t1, t2));
                    }
                    // An exit within 1e-6 of the entry means the ray only grazes an edge or a
                    // corner, where float and double can disagree, so the whole round is skipped.
                    if (exit - entry > -1e-6 && exit - entry < 1e-6)
                        ambiguous = true; // grazes an edge or a corner
                    if (entry >= exit)
                        continue;
                    if (entry < best) {
                        second = best;
                        best = entry;
                        best_cell = glm::ivec3(x, y, z);
                        best_axis = axis;
                    } else if (entry < second) {
                        second = entry;
                    }
                }
        // Rounds where two cells are entered within 1e-6 of each other are skipped too, since
        // rounding could put either one first.
        if (ambiguous || second - best < 1e-6) {
            skipped++;
            continue;
        }
        RayCollision ray(start, direction);
        vec3 position;
        Face face = -1;
        bool hit = raytrace(&ray, &model, position, face);
        // The march must hit exactly when some cell was entered, because best stays infinite
        // otherwise.
        ASSERT_EQ(hit, best < 1e300) << "round " << round;
        if (!hit) {
            misses++;
            continue;
        }
        hits++;
        // The expected position is the float corner of the nearest cell, compared exactly as in
        // MarchCases.
        const vec3 corner =
            place +
            scale * vec3(best_cell + glm::ivec3(file.x_offset, file.y_offset, file.z_offset));
        ASSERT_EQ(position, corner) << "round " << round;
        // Entering through the low X plane while moving +X gives 2 * 0 + 1 = 1, and moving -Z into
        // a top face gives 2 * 2 + 0 = 4.
        ASSERT_EQ(face, 2 * best_axis + (direction[best_axis] > 0 ? 1 : 0)) << "round " << round;
    }
    // These bounds make sure the run was mostly real hits, had some misses and skipped few rounds.
    EXPECT_GT(hits, 5000);
    EXPECT_GT(misses, 500);
    EXPECT_LT(skipped, 1000);
}

// Only overlap of positive volume with a solid cell counts. A box that merely touches the solid
// cell or a face of the model does not meet it, and a NaN corner never meets it. The "covers only
// empty cells" box stops at x = 11.9, short of the cell's x = 12.
TEST(CollisionVoxel, BoxAgainstModel) {
    // 4x4x4 at scale 2 placed at (10, 0, 0); only cell (1, 1, 1) is solid:
    // it covers (12..14, 2..4, 2..4).
    VoxelFile file = make_model(4, 4, 4, {{1, 1, 1}});
    VoxelCollision model(&file, vec3(10, 0, 0), 2.0f);
    const struct {
        const char* what;
        vec3 min, max;
        bool meets;
    } cases[] = {
        {"covers the solid cell", {12.5f, 2.5f, 2.5f}, {13, 3, 3}, true},
        {"larger than the model", {-100, -100, -100}, {100, 100, 100}, true},
        {"covers only empty cells", {10, 0, 0}, {11.9f, 8, 8}, false},
        {"touches the solid cell's low side", {10, 2, 2}, {12, 4, 4}, false},
        {"touches the model's high X face", {18, 0, 0}, {20, 8, 8}, false},
        {"touches the model's low X face", {0, 0, 0}, {10, 8, 8}, false},
        {"apart", {30, 0, 0}, {40, 8, 8}, false},
        {"NaN corner", {nan_f, 0, 0}, {40, 8, 8}, false},
    };
    for (const auto& c : cases) {
        AABBCollision box(c.min, c.max);
        EXPECT_EQ(intersects(&box, &model), c.meets) << c.what;
    }

    // Without a file the record is the 32-unit box on its position.
    VoxelCollision missing(nullptr, vec3(0, 0, 0), 8.0f);
    // Without a file the record spans (-16..16, -16..16, 0..32). near overlaps it in (15..16,
    // 15..16, 31..32), while far starts at x = 17, past 16.
    AABBCollision near(vec3(15, 15, 31), vec3(20, 20, 40)), far(vec3(17, 0, 0), vec3(20, 1, 1));
    EXPECT_TRUE(intersects(&near, &missing));
    EXPECT_FALSE(intersects(&far, &missing));
}

// The box runs from position + scale * offset to that point plus scale * size: x goes from 100 + 8
// * -1 = 92 to 92 + 8 * 2 = 108, y from -8 to -8 + 8 * 3 = 16, and z from 0 to 8 * 4 = 32.
TEST(CollisionVoxel, BoxOfRecord) {
    VoxelFile file = make_model(2, 3, 4, {}, {-1, -1, 0});
    vec3 min, max;
    VoxelCollision(&file, vec3(100, 0, 0), 8.0f).get_box(min, max);
    EXPECT_EQ(min, vec3(92, -8, 0));
    EXPECT_EQ(max, vec3(108, 16, 32));
    // With no file, a scale of 0 or an infinite scale, the box runs from position - (16, 16, 0) to
    // position + (16, 16, 32), so (1, 2, 3) gives (-15, -14, 3) and (17, 18, 35).
    for (VoxelCollision record :
         {VoxelCollision(nullptr, vec3(1, 2, 3), 8.0f), VoxelCollision(&file, vec3(1, 2, 3), 0.0f),
          VoxelCollision(&file, vec3(1, 2, 3), inf_f)}) {
        record.get_box(min, max);
        EXPECT_EQ(min, vec3(-15, -14, 3));
        EXPECT_EQ(max, vec3(17, 18, 35));
    }
}

// test_collision returns the prop whose shape meets the query, or null. Boxes meet when they only
// share a face, two models never meet, two rays never meet, and a ray meets whatever it hits in
// either order. A record without a file acts as its box, so the last two cases touch at the corner
// (16, 16, 32) and at the plane x = 16.
TEST(CollisionMap, TestCollisionPairs) {
    VoxelFile file = make_model(1, 1, 1, {{0, 0, 0}});
    const struct {
        const char* what;
        Collision* query;
        Collision* prop;
        bool meets;
    } cases[] = {
        {"boxes sharing a face", new AABBCollision(vec3(0), vec3(1)),
         new AABBCollision(vec3(1, 0, 0), vec3(2, 1, 1)), true},
        {"boxes apart", new AABBCollision(vec3(0), vec3(1)),
         new AABBCollision(vec3(1.5f, 0, 0), vec3(2, 1, 1)), false},
        {"box and model", new AABBCollision(vec3(0), vec3(1)),
         new VoxelCollision(&file, vec3(0.5f), 1.0f), true},
        {"model and box", new VoxelCollision(&file, vec3(0.5f), 1.0f),
         new AABBCollision(vec3(0), vec3(1)), true},
        {"model and model never meet", new VoxelCollision(&file, vec3(0), 1.0f),
         new VoxelCollision(&file, vec3(0), 1.0f), false},
        {"ray and box", new RayCollision(vec3(-5, 0.5f, 0.5f), vec3(1, 0, 0)),
         new AABBCollision(vec3(0), vec3(1)), true},
        {"ray and model", new RayCollision(vec3(-5, 0.5f, 0.5f), vec3(1, 0, 0)),
         new VoxelCollision(&file, vec3(0), 1.0f), true},
        {"ray missing the model", new RayCollision(vec3(-5, 2.5f, 0.5f), vec3(1, 0, 0)),
         new VoxelCollision(&file, vec3(0), 1.0f), false},
        {"box and ray", new AABBCollision(vec3(0), vec3(1)),
         new RayCollision(vec3(-5, 0.5f, 0.5f), vec3(1, 0, 0)), true},
        {"model and ray", new VoxelCollision(&file, vec3(0), 1.0f),
         new RayCollision(vec3(-5, 0.5f, 0.5f), vec3(1, 0, 0)), true},
        {"rays never meet", new RayCollision(vec3(0), vec3(1, 0, 0)),
         new RayCollision(vec3(0), vec3(-1, 0, 0)), false},
        {"model query without a file is its box", new VoxelCollision(nullptr, vec3(0), 8.0f),
         new AABBCollision(vec3(16, 16, 32), vec3(20, 20, 40)), true},
        {"two records without files are boxes", new VoxelCollision(nullptr, vec3(0), 8.0f),
         new VoxelCollision(nullptr, vec3(32, 0, 0), 8.0f), true},
    };
    for (const auto& c : cases) {
        // A fresh map per case holds only the one prop.
        Map map;
        MapObject* prop = add_with(map, map.props, c.prop);
        EXPECT_EQ(map.test_collision(c.query), c.meets ? prop : nullptr) << c.what;
        // The query belongs to no object, so the test frees it itself.
        delete_collision(c.query);
    }

    // The prop without a shape is passed over, and of the two equal boxes the earlier one in the
    // list is returned. The larger box in objects is not returned, even though it also meets the
    // query.
    Map map;
    add_with(map, map.props, nullptr);
    MapObject* first = add_with(map, map.props, new AABBCollision(vec3(0), vec3(1)));
    add_with(map, map.props, new AABBCollision(vec3(0), vec3(1)));
    add_with(map, map.objects, new AABBCollision(vec3(-1), vec3(2)));
    AABBCollision query(vec3(0), vec3(1));
    EXPECT_EQ(map.test_collision(&query), first);
    // A null query meets nothing.
    EXPECT_EQ(map.test_collision(nullptr), nullptr);
}

// test_line is true when a prop lies strictly between a and b. A prop without a model is its box,
// with its top at z = 32: a line ending exactly on that top is clear, and one ending at z = 31 is
// blocked. A zero-length or NaN line is clear, and a line starting inside the box is blocked.
TEST(CollisionMap, LineOfSight) {
    Map map;
    EXPECT_FALSE(map.test_line(vec3(0, 0, 100), vec3(0, 0, -100)));
    map.add_object("", vec3(0)); // objects never block
    EXPECT_FALSE(map.test_line(vec3(0, 0, 100), vec3(0, 0, -100)));

    map.add_prop("", vec3(0)); // no model: the box (-16..16, -16..16, 0..32)
    EXPECT_FALSE(map.test_line(vec3(0, 0, 100), vec3(0, 0, 32))) << "prop exactly at b";
    EXPECT_TRUE(map.test_line(vec3(0, 0, 100), vec3(0, 0, 31))) << "one unit nearer";
    EXPECT_FALSE(map.test_line(vec3(0, 0, 100), vec3(0, 0, 100))) << "a = b";
    EXPECT_FALSE(map.test_line(vec3(0, 0, 100), vec3(0, 0, nan_f)));
    EXPECT_TRUE(map.test_line(vec3(0, 0, 10), vec3(0, 0, 100))) << "starting inside";

    VoxelFile file = make_model(1, 1, 1, {{0, 0, 0}});
    Map voxels;
    add_with(voxels, voxels.props, new VoxelCollision(&file, vec3(100, 0, 0), 8.0f));
    // The distance runs to the hit cell's corner (100, 0, 0), not to (104, 4, 8).
    const float corner = glm::length(vec3(100, 0, 0) - vec3(104, 4, 50));
    EXPECT_TRUE(voxels.test_line(vec3(104, 4, 50), vec3(104, 4, 50 - corner - 0.01f)));
    EXPECT_FALSE(voxels.test_line(vec3(104, 4, 50), vec3(104, 4, 50 - corner + 0.01f)));
}

// raytrace_prop returns the prop whose reported hit is nearest along the ray and writes that hit's
// position and face; the prop without a shape and the prop whose shape is a ray are not returned.
// Going down from z = 100, the model's corner is 90 away and the boxes' top at z = 1 is 99 away,
// so the model wins.
TEST(CollisionMap, NearestHitAndTies) {
    VoxelFile file = make_model(1, 1, 1, {{0, 0, 0}});
    Map map;
    add_with(map, map.props, nullptr);
    MapObject* box = add_with(map, map.props, new AABBCollision(vec3(-1, -1, 0), vec3(1, 1, 1)));
    MapObject* model = add_with(map, map.props, new VoxelCollision(&file, vec3(-4, -4, 10), 8.0f));
    add_with(map, map.props, new AABBCollision(vec3(-1, -1, 0), vec3(1, 1, 1)));
    add_with(map, map.props, new RayCollision(vec3(0, 0, 100), vec3(0, 0, -1)));

    vec3 position;
    Face face = -1;
    // Straight down: the model (top at 18, reported at its corner z = 10) is
    // nearer than the two boxes.
    EXPECT_EQ(map.raytrace_prop(vec3(0, 0, 100), vec3(0, 0, -1), position, face), model);
    EXPECT_EQ(position, vec3(-4, -4, 10));
    // Face 4 follows the voxel rule: the axis is Z and the direction is negative.
    EXPECT_EQ(face, 4);
    EXPECT_EQ(map.get_closest(vec3(0, 0, 100), vec3(0, 0, -1)), model);

    // Below the model only the equal boxes are hit: the earlier one wins.
    EXPECT_EQ(map.raytrace_prop(vec3(0, 0, 5), vec3(0, 0, -1), position, face), box);
    // The box is entered at its top, z = 1, with face 5 by the box rule of 2 * axis plus 1 for the
    // high plane.
    EXPECT_EQ(position, vec3(0, 0, 1));
    EXPECT_EQ(face, 5);

    // A miss leaves the outputs alone.
    position = vec3(7);
    face = 3;
    EXPECT_EQ(map.raytrace_prop(vec3(50, 50, 100), vec3(0, 0, -1), position, face), nullptr);
    EXPECT_EQ(position, vec3(7));
    EXPECT_EQ(face, 3);
    // The overload without a face also returns null on a miss.
    EXPECT_EQ(map.raytrace_prop(vec3(50, 50, 100), vec3(0, 0, -1), position), nullptr);

    // A prop and an object at the same distance: the prop.
    Map tie;
    MapObject* object = add_with(tie, tie.objects, new AABBCollision(vec3(0), vec3(1)));
    MapObject* prop = add_with(tie, tie.props, new AABBCollision(vec3(0), vec3(1)));
    // From above, the prop and the object's top at z = 1 are both 9 away; from below, both bottoms
    // at z = 0 are 10 away. Either way the prop is returned.
    EXPECT_EQ(tie.get_closest(vec3(0.5f, 0.5f, 10), vec3(0, 0, -1)), prop);
    EXPECT_EQ(tie.get_closest(vec3(0.5f, 0.5f, -10), vec3(0, 0, 1)), prop);
    // A strictly nearer object wins.
    static_cast<AABBCollision*>(object->collision)->set(vec3(0), vec3(1, 1, 2));
    EXPECT_EQ(tie.get_closest(vec3(0.5f, 0.5f, 10), vec3(0, 0, -1)), object);
    EXPECT_EQ(tie.raytrace_prop(vec3(0.5f, 0.5f, 10), vec3(0, 0, -1), position), prop);
}
