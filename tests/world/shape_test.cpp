// Model shapes: the boxes a model is merged into cover its solid cells and
// nothing else, and the game's queries (rays, ground probes, box tests and
// walking characters) meet them where they met the one box per surface
// voxel that model shapes were built from before.

#include "support/replay_hash.h"
#include "world/sim_helpers.h"
#include "world/voxel.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <glm/geometric.hpp>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

using namespace World;
using test_support::Sequence;

namespace {

// The reference construction: one box per solid cell with an empty or
// outside face neighbour, all sharing one box. Rays meet it as they meet the
// game's shapes, or by Bullet's convex cast.
class SurfaceVoxelShape : public ModelShape {
public:
    SurfaceVoxelShape(VoxelFile* voxel, float scale, bool bullet_rays = false)
        : ModelShape(nullptr, scale), box(btVector3(scale * 0.5f, scale * 0.5f, scale * 0.5f)) {
        auto* compound = static_cast<btCompoundShape*>(shape);
        if (bullet_rays)
            compound->setUserIndex(-1);
        btTransform transform;
        transform.setIdentity();
        for (int x = 0; x < voxel->x_size; x++) {
            for (int y = 0; y < voxel->y_size; y++) {
                for (int z = 0; z < voxel->z_size; z++) {
                    if (!voxel->is_solid(x, y, z) || is_interior(*voxel, x, y, z))
                        continue;
                    transform.setOrigin(btVector3(btScalar((x + 0.5 + voxel->x_offset) * scale),
                                                  btScalar((y + 0.5 + voxel->y_offset) * scale),
                                                  btScalar((z + 0.5 + voxel->z_offset) * scale)));
                    compound->addChildShape(transform, &box);
                }
            }
        }
    }

    static bool is_interior(const VoxelFile& voxel, int x, int y, int z) {
        return voxel.is_solid(x + 1, y, z) && voxel.is_solid(x - 1, y, z) &&
               voxel.is_solid(x, y + 1, z) && voxel.is_solid(x, y - 1, z) &&
               voxel.is_solid(x, y, z + 1) && voxel.is_solid(x, y, z - 1);
    }

    btBoxShape box;
};

// Reference shapes live as long as the model shapes they stand in for.
SurfaceVoxelShape* make_reference(VoxelFile* voxel, float scale, bool bullet_rays = false) {
    static auto* kept = new std::vector<std::unique_ptr<SurfaceVoxelShape>>();
    kept->emplace_back(new SurfaceVoxelShape(voxel, scale, bullet_rays));
    return kept->back().get();
}

VoxelFile* craft(int x, int y, int z, const glm::ivec3& offset,
                 const std::function<bool(int, int, int)>& solid) {
    VoxelFile* voxel = sim_test::make_voxel(x, y, z);
    for (int i = 0; i < x; i++)
        for (int j = 0; j < y; j++)
            for (int k = 0; k < z; k++)
                if (solid(i, j, k))
                    voxel->set(i, j, k, 1);
    voxel->set_offset(offset.x, offset.y, offset.z);
    return voxel;
}

struct Crafted {
    std::string name;
    VoxelFile* voxel;
    size_t boxes; // what the merge must come to
};

std::vector<Crafted> crafted_models() {
    auto on_shell = [](int size) {
        return [size](int x, int y, int z) {
            return x == 0 || y == 0 || z == 0 || x == size - 1 || y == size - 1 || z == size - 1;
        };
    };
    return {
        {"single voxel", craft(1, 1, 1, {-2, 0, 1}, [](int, int, int) { return true; }), 1},
        {"plate", craft(10, 6, 1, {-5, -3, 0}, [](int, int, int) { return true; }), 1},
        {"solid cube", craft(5, 5, 5, {0, 0, 0}, [](int, int, int) { return true; }), 1},
        // Closed all round, its inside empty.
        {"hollow box", craft(6, 6, 6, {-3, -3, 0}, on_shell(6)), 6},
        // Columns one cell higher with each step along X.
        {"staircase", craft(6, 4, 6, {0, -2, 0}, [](int x, int, int z) { return z <= x; }), 6},
        {"L shape", craft(6, 6, 3, {-1, -1, 0}, [](int x, int y, int) { return x < 2 || y < 2; }),
         2},
    };
}

// Every solid cell lies in exactly one box and every box only on solid
// cells.
void expect_exact_cover(const VoxelFile& voxel, const std::vector<VoxelBox>& boxes,
                        const std::string& name) {
    std::vector<int> cover(voxel.get_cell_count(), 0);
    for (const VoxelBox& box : boxes) {
        ASSERT_TRUE(box.x_size > 0 && box.y_size > 0 && box.z_size > 0) << name;
        ASSERT_TRUE(voxel.in_grid(box.x, box.y, box.z)) << name;
        ASSERT_TRUE(
            voxel.in_grid(box.x + box.x_size - 1, box.y + box.y_size - 1, box.z + box.z_size - 1))
            << name;
        for (int x = box.x; x < box.x + box.x_size; x++)
            for (int y = box.y; y < box.y + box.y_size; y++)
                for (int z = box.z; z < box.z + box.z_size; z++)
                    cover[voxel.get_index(x, y, z)]++;
    }
    for (int x = 0; x < voxel.x_size; x++)
        for (int y = 0; y < voxel.y_size; y++)
            for (int z = 0; z < voxel.z_size; z++)
                ASSERT_EQ(cover[voxel.get_index(x, y, z)], voxel.is_solid(x, y, z) ? 1 : 0)
                    << name << " cell " << x << " " << y << " " << z;
}

int surface_voxels(VoxelFile* voxel) {
    return make_reference(voxel, 1.0f)->get_child_count();
}

std::string source_dir() {
    const char* dir = std::getenv("ZK_SOURCE_DIR");
    return dir != nullptr && *dir != '\0' ? dir : ".";
}

void mount_source() {
    if (!PHYSFS_isInit())
        PHYSFS_init(nullptr);
    PHYSFS_mount(source_dir().c_str(), nullptr, 1);
}

std::vector<std::string> shipped(const std::string& folder, const std::string& extension) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(source_dir() + "/" + folder))
        if (entry.path().extension() == extension)
            names.push_back(entry.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(ModelShapeMerge, CraftedModelsAreCoveredByTheFewestBoxes) {
    for (const Crafted& model : crafted_models()) {
        std::vector<VoxelBox> boxes = merge_solid_cells(*model.voxel);
        expect_exact_cover(*model.voxel, boxes, model.name);
        EXPECT_EQ(boxes.size(), model.boxes) << model.name;
        EXPECT_EQ(model.voxel->get_shape(8.0f)->get_child_count(), int(model.boxes)) << model.name;
    }
    // Nothing to merge.
    EXPECT_TRUE(merge_solid_cells(*sim_test::make_voxel(3, 2, 4)).empty());
    EXPECT_TRUE(merge_solid_cells(VoxelFile()).empty());
}

TEST(ModelShapeMerge, ShippedModelsAreCoveredExactlyByFarFewerBoxes) {
    mount_source();
    int before = 0, after = 0;
    for (const std::string& name : shipped("data/gfx", ".vox")) {
        VoxelFile* voxel = load_voxel(name);
        ASSERT_NE(voxel, nullptr) << name;
        std::vector<VoxelBox> boxes = merge_solid_cells(*voxel);
        expect_exact_cover(*voxel, boxes, name);
        int surface = surface_voxels(voxel);
        EXPECT_LE(int(boxes.size()), surface) << name;
        before += surface;
        after += int(boxes.size());
        RecordProperty(name, std::to_string(surface) + " -> " + std::to_string(boxes.size()));
    }
    RecordProperty("all models", std::to_string(before) + " -> " + std::to_string(after));
    std::printf("children of all shipped models: %d per surface voxel, %d merged\n", before, after);
}

// The same placed models in two worlds: `merged` with the game's shapes,
// `reference` with one box per surface voxel.
class ShapePair {
public:
    ShapePair() : merged(ROLE_SERVER), reference(ROLE_SERVER) {}

    // A copy of the model keeps the reference shape apart from the game's.
    void add(VoxelFile* voxel, const glm::vec3& position, float scale, bool bullet_rays = false) {
        new ModelObject(&merged, voxel, position, scale);
        VoxelFile* copy = sim_test::make_voxel(voxel->x_size, voxel->y_size, voxel->z_size);
        copy->data = voxel->data;
        copy->set_offset(voxel->x_offset, voxel->y_offset, voxel->z_offset);
        copy->shapes[scale] = make_reference(copy, scale, bullet_rays);
        new ModelObject(&reference, copy, position, scale);
    }

    // The map in both worlds; the reference world's props get reference
    // shapes, which are then taken out of the caches again.
    void load_map(const std::string& name) {
        merged.set_map(name);
        std::vector<std::pair<VoxelFile*, ModelShape*>> swapped;
        for (MapObject* prop : merged.map.props) {
            if (prop->voxel == nullptr)
                continue;
            ModelShape*& cached = prop->voxel->shapes[prop->scale];
            if (dynamic_cast<SurfaceVoxelShape*>(cached) != nullptr)
                continue;
            swapped.push_back({prop->voxel, cached});
            cached = make_reference(prop->voxel, prop->scale);
        }
        reference.set_map(name);
        for (auto& [voxel, shape] : swapped) {
            for (auto& entry : voxel->shapes) {
                if (dynamic_cast<SurfaceVoxelShape*>(entry.second) != nullptr)
                    entry.second = shape;
            }
        }
        for (MapObject* prop : merged.map.props)
            ASSERT_EQ(dynamic_cast<SurfaceVoxelShape*>(prop->voxel->shapes[prop->scale]), nullptr);
    }

    static int children(::World::World& world) {
        int count = 0;
        for (WorldObject* object : world.objects) {
            if (object->type == OBJECT_MODEL)
                count += static_cast<btCompoundShape*>(object->shape)->getNumChildShapes();
        }
        return count;
    }

    ::World::World merged;
    ::World::World reference;
};

// Object `a` of one world and `b` of the other are the same object when
// they stand at the same place in their lists.
bool same_object(::World::World& wa, WorldObject* a, ::World::World& wb, WorldObject* b) {
    if (a == nullptr || b == nullptr)
        return a == b;
    auto ia = std::find(wa.objects.begin(), wa.objects.end(), a) - wa.objects.begin();
    auto ib = std::find(wb.objects.begin(), wb.objects.end(), b) - wb.objects.begin();
    return ia == ib;
}

struct Region {
    glm::vec3 min, max;

    glm::vec3 pick(Sequence& random) const {
        return min + glm::vec3(random.unit(), random.unit(), random.unit()) * (max - min);
    }
};

// Whether `point` lies in a solid cell of one of the world's props.
bool inside_prop(::World::World& world, const glm::vec3& point) {
    for (WorldObject* object : world.objects) {
        if (object->type != OBJECT_MODEL)
            continue;
        auto* prop = static_cast<ModelObject*>(object);
        if (prop->voxel == nullptr)
            continue;
        glm::vec3 cell =
            (point - prop->get_position(false)) / prop->scale -
            glm::vec3(prop->voxel->x_offset, prop->voxel->y_offset, prop->voxel->z_offset);
        if (prop->voxel->is_solid(int(std::floor(cell.x)), int(std::floor(cell.y)),
                                  int(std::floor(cell.z))))
            return true;
    }
    return false;
}

// Whether `point`, on the face of a cell of the prop, lies within `reach`
// of one of the face's edges: there Bullet's normal leans towards the next
// face, and more so where the per-voxel shape had a seam.
bool near_cell_edge(WorldObject* object, const glm::vec3& point, float reach) {
    if (object->type != OBJECT_MODEL)
        return false;
    auto* prop = static_cast<ModelObject*>(object);
    glm::vec3 cell = (point - prop->get_position(false)) / prop->scale;
    int on_planes = 0;
    for (int axis = 0; axis < 3; axis++)
        on_planes += std::fabs(cell[axis] - std::round(cell[axis])) * prop->scale < reach;
    return on_planes >= 2;
}

// Rays from `from` towards random points of `target`: the same object, the
// same point and, away from the cells' edges, the same normal in both
// worlds.
void compare_rays(ShapePair& pair, const Region& from, const Region& target, int count,
                  const std::string& name) {
    Sequence random(7);
    int hits = 0;
    for (int i = 0; i < count; i++) {
        glm::vec3 start = from.pick(random);
        glm::vec3 end = start + (target.pick(random) - start) * 2.0f;
        glm::vec3 point_a(0.0f), normal_a(0.0f), point_b(0.0f), normal_b(0.0f);
        WorldObject* a = pair.merged.test_ray(start, end, point_a, normal_a, false);
        WorldObject* b = pair.reference.test_ray(start, end, point_b, normal_b, false);
        if (inside_prop(pair.merged, start)) {
            // The reference was a shell there and stopped the ray where it
            // met the shell from inside: the same model stops it, but maybe
            // nearer its start.
            EXPECT_TRUE(same_object(pair.merged, a, pair.reference, b)) << name << " ray " << i;
            if (a != nullptr && b != nullptr) {
                EXPECT_LE(glm::distance(start, point_a), glm::distance(start, point_b) + 0.01f)
                    << name << " ray " << i;
            }
            continue;
        }
        ASSERT_EQ(a == nullptr, b == nullptr) << name << " ray " << i;
        if (a == nullptr)
            continue;
        hits++;
        EXPECT_LT(glm::distance(point_a, point_b), 0.01f) << name << " ray " << i;
        // Where two props meet, either may be the one hit.
        if (glm::distance(point_a, point_b) > 0.0f) {
            EXPECT_TRUE(same_object(pair.merged, a, pair.reference, b)) << name << " ray " << i;
        }
        if (!near_cell_edge(a, point_a, 0.01f)) {
            EXPECT_EQ(normal_a, normal_b) << name << " ray " << i;
        }
    }
    EXPECT_GT(hits, count / 4) << name;
}

// Boxes of random size about the region: the same answer from both worlds
// to the block test, and the same props touched. A box wholly inside a
// solid model may touch the merged shape only: the reference was a shell.
void compare_boxes(ShapePair& pair, const Region& region, int count, const std::string& name) {
    Sequence random(11);
    int touching = 0, inside = 0;
    for (int i = 0; i < count; i++) {
        glm::vec3 center = region.pick(random);
        float size = 2.0f + random.unit() * 60.0f;
        std::vector<WorldObject*> found_a, found_b;
        pair.merged.test_aabb(center, size, GROUP_PROJECTILE, GROUP_STATIC, found_a);
        pair.reference.test_aabb(center, size, GROUP_PROJECTILE, GROUP_STATIC, found_b);
        bool place_a = pair.merged.can_place_block(center);
        bool place_b = pair.reference.can_place_block(center);
        if (found_a.size() > found_b.size() || (!place_a && place_b)) {
            EXPECT_TRUE(inside_prop(pair.merged, center)) << name << " box " << i;
            inside++;
            continue;
        }
        ASSERT_EQ(place_a, place_b) << name << " box " << i;
        ASSERT_EQ(found_a.size(), found_b.size()) << name << " box " << i;
        for (size_t j = 0; j < found_a.size(); j++)
            EXPECT_TRUE(same_object(pair.merged, found_a[j], pair.reference, found_b[j]))
                << name << " box " << i;
        touching += !found_a.empty();
    }
    EXPECT_GT(touching, count / 10) << name;
    EXPECT_LT(inside, count / 10) << name;
}

// A character put down at random places: the same ground under its feet.
void compare_ground(ShapePair& pair, const Region& region, int count, const std::string& name) {
    Character* a = new Character(&pair.merged, "probe", glm::vec3(0.0f), TEAM_1);
    Character* b = new Character(&pair.reference, "probe", glm::vec3(0.0f), TEAM_1);
    Sequence random(13);
    int grounded = 0;
    for (int i = 0; i < count; i++) {
        glm::vec3 feet = region.pick(random);
        // Half the probes start on the surface below, where ground is found.
        if (i % 2 == 0) {
            glm::vec3 point, normal;
            if (pair.merged.test_ray(feet, feet - glm::vec3(0.0f, 0.0f, 2000.0f), point, normal,
                                     false) != nullptr)
                feet.z = point.z + random.unit() * 4.0f;
        }
        a->set_position(feet, false);
        b->set_position(feet, false);
        bool ground = a->test_ground(5.0f);
        ASSERT_EQ(ground, b->test_ground(5.0f))
            << name << " probe " << i << " at " << feet.x << " " << feet.y << " " << feet.z;
        grounded += ground;
    }
    EXPECT_GT(grounded, count / 4) << name;
    a->destroy();
    b->destroy();
}

TEST(ModelShapeQueries, CraftedModelsMeetQueriesAsTheirSurfaceVoxelsDid) {
    for (const Crafted& model : crafted_models()) {
        ShapePair pair;
        const float scale = 8.0f;
        glm::vec3 position(40.0f, -24.0f, 0.0f);
        pair.add(model.voxel, position, scale);
        Region bounds{position + model.voxel->min * scale, position + model.voxel->max * scale};
        Region around{bounds.min - glm::vec3(200.0f), bounds.max + glm::vec3(200.0f)};
        Region near{bounds.min - glm::vec3(20.0f), bounds.max + glm::vec3(20.0f)};
        compare_rays(pair, around, bounds, 600, model.name);
        compare_boxes(pair, near, 600, model.name);
        Region above{glm::vec3(bounds.min.x, bounds.min.y, bounds.min.z),
                     glm::vec3(bounds.max.x, bounds.max.y, bounds.max.z + 20.0f)};
        compare_ground(pair, above, 300, model.name);
        if (HasFatalFailure())
            return;
    }
}

// A muzzle pushed into a wall (it may reach 10 units past the face the
// character stands at) shoots into the wall, not through it, and a blast a
// little way into a floor still sees over it: a ray stops where it enters
// another cell of the model it starts in. So did the shells of surface
// voxels, met by Bullet's convex cast, that the game used before.
TEST(ModelShapeQueries, ARayFromInsideAModelStopsInItsNextCell) {
    ShapePair pair;
    VoxelFile* wall = craft(20, 4, 12, {-10, 0, 0}, [](int, int, int) { return true; });
    pair.add(wall, glm::vec3(0.0f), 8.0f, true);
    for (::World::World* world : {&pair.merged, &pair.reference})
        new BlockObject(world, glm::vec3(0.0f, 100.0f, 48.0f), RGBColor(1, 2, 3));
    struct Case {
        float depth;   // of the start, past the wall's face at y = 0
        float towards; // +1 across the wall, -1 back out of it
        int stop_cell; // the cell boundary the ray stops at, -1 for none
    } cases[] = {
        {2.0f, 1.0f, 1},   {7.5f, 1.0f, 1},   {10.0f, 1.0f, 2},  {20.0f, 1.0f, 3},
        {2.0f, -1.0f, -1}, {7.5f, -1.0f, -1}, {10.0f, -1.0f, 1},
    };
    for (const Case& c : cases) {
        glm::vec3 start(3.0f, c.depth, 40.0f);
        glm::vec3 end = start + glm::vec3(0.0f, 200.0f * c.towards, 0.0f);
        glm::vec3 point, normal;
        WorldObject* hit = pair.merged.test_ray(start, end, point, normal, true);
        WorldObject* before = pair.reference.test_ray(start, end, true);
        if (c.stop_cell < 0) {
            EXPECT_EQ(hit, nullptr) << c.depth << " " << c.towards;
            EXPECT_EQ(before, nullptr) << c.depth << " " << c.towards;
            continue;
        }
        EXPECT_EQ(hit, pair.merged.objects.front()) << c.depth << " " << c.towards;
        EXPECT_EQ(before, pair.reference.objects.front()) << c.depth << " " << c.towards;
        EXPECT_NEAR(point.y, c.stop_cell * 8.0f, 1e-3f) << c.depth << " " << c.towards;
        EXPECT_EQ(normal, glm::vec3(0.0f, -c.towards, 0.0f)) << c.depth << " " << c.towards;
    }
    // From the last layer outward it leaves the wall and finds the block.
    EXPECT_EQ(
        pair.merged.test_ray(glm::vec3(3.0f, 31.0f, 40.0f), glm::vec3(3.0f, 200.0f, 40.0f), true),
        pair.merged.objects[1]);
}

// Characters that walk and turn across the map. Every half second the
// reference world's walkers are put back where the game's are; a walk that
// nothing stood in the way of (it went as far as its walking speed takes
// it) must have gone the same way in both worlds, however many voxel seams
// lay under it and whatever it climbed or fell from. Sliding along walls is
// left out: the seams of the reference's surface voxels snag a character
// there.
void compare_walks(ShapePair& pair, const Region& region, const std::string& name) {
    Sequence random(17);
    std::vector<Character*> a, b;
    for (int i = 0; i < 24; i++) {
        glm::vec3 spawn = region.pick(random);
        glm::vec3 point, normal;
        if (pair.merged.test_ray(spawn + glm::vec3(0.0f, 0.0f, 2000.0f), spawn, point, normal,
                                 false) != nullptr)
            spawn = point + glm::vec3(0.0f, 0.0f, 1.0f);
        for (auto [world, list] : {std::pair{&pair.merged, &a}, std::pair{&pair.reference, &b}}) {
            list->push_back(new Character(world, "walker", spawn, TEAM_1));
            list->back()->set_dead(false);
        }
    }
    const int window = 30;
    std::vector<glm::vec3> start(a.size()), walked(a.size());
    std::vector<bool> grounded(a.size());
    int compared = 0;
    for (int tick = 0; tick < 1200; tick++) {
        if (tick % window == 0) {
            for (size_t i = 0; i < a.size(); i++) {
                b[i]->set_position(a[i]->get_position(false), false);
                b[i]->set_velocity(a[i]->get_velocity());
                start[i] = a[i]->get_position(false);
                walked[i] = glm::vec3(0.0f);
                grounded[i] = true;
            }
        }
        for (size_t i = 0; i < a.size(); i++) {
            if (tick % 90 == int(i) * 3) {
                float angle = random.unit() * 360.0f;
                a[i]->set_walk(true, angle);
                b[i]->set_walk(true, angle);
            }
            float angle = glm::radians(a[i]->walk_angle);
            walked[i] += glm::vec3(std::cos(angle), std::sin(angle), 0.0f) * (100.0f * SUBSTEP);
        }
        sim_test::step(pair.merged);
        sim_test::step(pair.reference);
        for (size_t i = 0; i < a.size(); i++)
            grounded[i] = grounded[i] && a[i]->on_ground;
        if (tick % window != window - 1)
            continue;
        for (size_t i = 0; i < a.size(); i++) {
            glm::vec3 moved = a[i]->get_position(false) - start[i];
            if (!grounded[i] || std::fabs(moved.z) > 1.0f ||
                glm::distance(glm::vec2(moved), glm::vec2(walked[i])) > 0.5f)
                continue;
            compared++;
            EXPECT_LT(glm::distance(a[i]->get_position(false), b[i]->get_position(false)), 1.0f)
                << name << " walker " << i << " substep " << tick;
        }
    }
    EXPECT_GT(compared, int(a.size()) * 1200 / window / 3) << name;
}

TEST(ModelShapeQueries, ShippedMapsMeetQueriesAsTheirSurfaceVoxelsDid) {
    mount_source();
    for (const std::string& name : shipped("data/maps", ".json")) {
        ShapePair pair;
        pair.load_map(name);
        if (HasFatalFailure())
            return;
        ASSERT_FALSE(pair.merged.map.props.empty()) << name;
        int before = ShapePair::children(pair.reference);
        int after = ShapePair::children(pair.merged);
        EXPECT_LT(after * 10, before) << name;
        RecordProperty("children_" + name, std::to_string(before) + " -> " + std::to_string(after));
        std::printf("%s: %d prop children per surface voxel, %d merged\n", name.c_str(), before,
                    after);

        Region map{glm::vec3(-1300.0f, -800.0f, -20.0f), glm::vec3(1300.0f, 800.0f, 300.0f)};
        compare_rays(pair, map, map, 3000, name);
        compare_boxes(pair, map, 3000, name);
        compare_ground(pair, map, 2000, name);
        compare_walks(pair,
                      Region{glm::vec3(-1100.0f, -600.0f, 0.0f), glm::vec3(1100.0f, 600.0f, 0.0f)},
                      name);
        if (HasFatalFailure())
            return;
    }
}

} // namespace
