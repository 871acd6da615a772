#pragma once

// Small recording objects and worlds for the simulation tests.

#include "support/test_world.h"
#include "world/character.h"
#include "world/entity.h"
#include "world/object.h"
#include "world/shape.h"
#include "world/world.h"

#include <btBulletDynamicsCommon.h>
#include <functional>
#include <map>
#include <memory>
#include <physfs.h>
#include <string>
#include <vector>

namespace sim_test {

constexpr World::WorldRole both_roles[] = {World::ROLE_CLIENT, World::ROLE_SERVER};

inline const char* role_name(World::WorldRole role) {
    return role == World::ROLE_SERVER ? "server" : "client";
}

// One substep per call: 1/60 s in float leaves no remainder behind.
inline void step(World::World& world, int substeps = 1) {
    for (int i = 0; i < substeps; i++)
        world.update(World::SUBSTEP);
}

// A world that counts its entity hooks.
class HookWorld : public World::World {
public:
    explicit HookWorld(::World::WorldRole role) : ::World::World(role) {}

    void on_entity_create(::World::Entity*) override { created++; }
    void on_entity_change(::World::Entity*) override { changed++; }
    void on_entity_destroy(::World::Entity*) override { destroyed++; }

    int created = 0;
    int changed = 0;
    int destroyed = 0;
};

// An object that writes what happens to it into a shared log and runs the
// test's code in its callbacks. Without `size` it has no body.
class Probe : public World::WorldObject {
public:
    Probe(World::World* world, const std::string& name, std::vector<std::string>* log,
          float size = 0.0f, const glm::vec3& position = glm::vec3(0.0f),
          World::ObjectType type = World::OBJECT_PARTICLE)
        : WorldObject(world, type), name(name), log(log) {
        if (size > 0.0f) {
            initialize(get_box(size), position, 1.0f, 0.5f, 0.0f, World::GROUP_STATIC,
                       World::GROUP_STATIC);
            set_contact_response(false);
            set_gravity(glm::vec3(0.0f));
        }
    }
    ~Probe() override { log->push_back("delete " + name); }

    void update(float step) override {
        updates++;
        if (on_update)
            on_update(this, step);
    }
    void on_collision(WorldObject* other, btManifoldPoint& point, bool first) override {
        log->push_back(name + (first ? " first" : " second"));
        if (on_contact)
            on_contact(this, other, point, first);
    }
    void on_destroy() override { log->push_back("destroy " + name); }

    std::string name;
    std::vector<std::string>* log;
    int updates = 0;
    std::function<void(Probe*, float)> on_update;
    std::function<void(Probe*, WorldObject*, btManifoldPoint&, bool)> on_contact;

private:
    // Shapes outlive every body, as the game's shared shapes do.
    static World::BoxShape* get_box(float size) {
        static std::map<float, std::unique_ptr<World::BoxShape>> boxes;
        std::unique_ptr<World::BoxShape>& box = boxes[size];
        if (!box)
            box.reset(new World::BoxShape(size));
        return box.get();
    }
};

// A character that remembers the damage it took.
class Target : public World::Character {
public:
    Target(World::World* world, const glm::vec3& position, bool alive = true)
        : Character(world, "target", position, World::TEAM_1) {
        if (alive)
            set_dead(false);
    }
    void apply_damage(float amount, WorldObject* source) override {
        damage += amount;
        last_source = source;
    }

    float damage = 0.0f;
    WorldObject* last_source = nullptr;
};

inline btManifoldPoint contact_with_impulse(float impulse) {
    btManifoldPoint point;
    point.m_appliedImpulse = impulse;
    return point;
}

// PhysicsFS rooted at a fresh temporary directory, readable and writable.
class DataDir {
public:
    DataDir() {
        if (!PHYSFS_isInit())
            PHYSFS_init(nullptr);
        PHYSFS_setWriteDir(dir.path.c_str());
        PHYSFS_mount(dir.path.c_str(), nullptr, 0);
    }
    ~DataDir() {
        PHYSFS_unmount(dir.path.c_str());
        PHYSFS_setWriteDir(nullptr);
    }

    test_support::TempDir dir;
};

// An empty model in memory. Like cached files, it lives until the process
// ends, and so do the shapes built from it.
inline VoxelFile* make_voxel(int x, int y, int z) {
    static auto* kept = new std::vector<VoxelFile*>();
    kept->push_back(new VoxelFile(x, y, z));
    return kept->back();
}

// A solid model of one colour, in memory.
inline VoxelFile* make_solid_voxel(int x, int y, int z) {
    VoxelFile* voxel = make_voxel(x, y, z);
    for (int i = 0; i < x; i++)
        for (int j = 0; j < y; j++)
            for (int k = 0; k < z; k++)
                voxel->set(i, j, k, 1);
    return voxel;
}

// Live blocks in list order.
inline std::vector<World::BlockObject*> live_blocks(World::World& world) {
    std::vector<World::BlockObject*> blocks;
    for (World::WorldObject* object : world.objects) {
        if (object->type == World::OBJECT_BLOCK && !object->destroyed)
            blocks.push_back(static_cast<World::BlockObject*>(object));
    }
    return blocks;
}

} // namespace sim_test
