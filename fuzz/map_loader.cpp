#include "scratch_dir.h"
#include "world/map.h"
#include "world/voxel.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <glm/vec3.hpp>
#include <physfs.h>
#include <string>

namespace {

std::string dir;

void remove_dir() {
    std::filesystem::remove_all(dir);
}

bool write_file(const char* path, const uint8_t* bytes, size_t size) {
    PHYSFS_File* file = PHYSFS_openWrite(path);
    if (file == nullptr)
        return false;
    bool written = PHYSFS_writeBytes(file, bytes, size) == PHYSFS_sint64(size);
    return PHYSFS_close(file) != 0 && written;
}

} // namespace

// The map is read from a real file so that the PhysicsFS stream is fuzzed too;
// a model named "m" exists so that props can carry a voxel record.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!PHYSFS_init(nullptr))
        std::abort();
    dir = make_scratch_dir("zk_fuzz_map");
    std::atexit(remove_dir);
    if (!PHYSFS_setWriteDir(dir.c_str()) || !PHYSFS_mount(dir.c_str(), nullptr, 0) ||
        !PHYSFS_mkdir("data/maps") || !PHYSFS_mkdir("data/gfx"))
        std::abort();
    VoxelFile model(3, 2, 2);
    model.set_offset(-1, -1, 0);
    model.set(0, 0, 0, 1);
    model.set(2, 1, 1, 2);
    if (!model.save("data/gfx/m.vox"))
        std::abort();
    // Every failure prints a line; libFuzzer reports on standard error.
    if (std::freopen("/dev/null", "w", stdout) == nullptr)
        std::abort();
    return 0;
}

// Whatever loads must answer queries, and save to a file that loads back
// with the same objects.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    if (!write_file("data/maps/fuzz.json", bytes, size))
        std::abort();
    Map map;
    map.load("data/maps/fuzz.json");

    glm::vec3 position;
    Face face;
    const glm::vec3 down(0.0f, 0.0f, -1.0f);
    for (MapObject* object : map.props) {
        glm::vec3 min, max;
        object->get_box(min, max);
        const glm::vec3 above = object->position + glm::vec3(0.5f, 0.5f, 100.0f);
        map.raytrace_prop(above, down, position, face);
        map.get_closest(above, down);
        map.test_line(above, object->position);
        AABBCollision box(min, max);
        map.test_collision(&box);
    }

    if (!map.save("data/maps/out.json"))
        std::abort();
    Map again;
    again.load("data/maps/out.json");
    if (again.objects.size() != map.objects.size() || again.props.size() != map.props.size() ||
        again.name != map.name ||
        again.skybox != (map.skybox.empty() ? std::string("skybox") : map.skybox))
        std::abort();
    return 0;
}
