#pragma once

// Data directories for tests that load maps: a temporary directory holding
// "data/maps/<name>.json" and "data/gfx/<model>.vox", written by the test
// itself. Header-only so that any test folder can include it.

#include "protocol/datastream.h"
#include "world/voxel.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <glm/vec3.hpp>
#include <sstream>
#include <string>
#include <vector>

namespace test_support {

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "zk-test-XXXXXX").string();
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (mkdtemp(buffer.data()) != nullptr)
            path = buffer.data();
    }
    ~TempDir() {
        std::error_code error;
        if (!path.empty())
            std::filesystem::remove_all(path, error);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string file(const std::string& relative) const { return path + "/" + relative; }

    void write(const std::string& relative, const std::string& contents) const {
        std::filesystem::path target = file(relative);
        std::filesystem::create_directories(target.parent_path());
        std::ofstream out(target, std::ios::binary);
        out << contents;
    }

    std::string path;
};

// A model of x × y × z solid cells, all of palette colour 1.
inline std::string make_box_voxel(int x, int y, int z) {
    VoxelFile voxel(x, y, z);
    for (int i = 0; i < x; i++)
        for (int j = 0; j < y; j++)
            for (int k = 0; k < z; k++)
                voxel.set(i, j, k, 1);
    voxel.palette[1] = RGBColor(100, 100, 100);
    DataStream stream;
    voxel.write(stream);
    return std::string(stream.data, stream.size);
}

// One typed object of a map file.
struct TestObject {
    std::string type;
    glm::vec3 position;
    int team = -1;
    std::string id;
    std::string model;
    float scale = 0.0f;
    int health = 0;
};

inline std::string format_float(float v) {
    std::ostringstream out;
    out << v;
    return out.str();
}

inline std::string object_json(const TestObject& o) {
    std::string text = "{\"pos\": [" + format_float(o.position.x) + ", " +
                       format_float(o.position.y) + ", " + format_float(o.position.z) + "]";
    if (!o.type.empty())
        text += ", \"type\": \"" + o.type + "\"";
    if (!o.model.empty())
        text += ", \"model\": \"" + o.model + "\"";
    if (o.team != -1)
        text += ", \"team\": " + std::to_string(o.team);
    if (o.health != 0)
        text += ", \"health\": " + std::to_string(o.health);
    if (o.scale != 0.0f)
        text += ", \"scale\": " + format_float(o.scale);
    if (!o.id.empty())
        text += ", \"id\": \"" + o.id + "\"";
    return text + "}";
}

// The floor every test map stands on: a 16 × 16 × 1 model at scale 32, so
// its top face is the plane z = 0 from -256 to 256 on X and Y.
constexpr const char* FLOOR_MODEL = "testfloor";

// Writes "data/maps/<name>.json" with the floor prop and `objects`, and the
// floor model, into `dir`.
inline void write_test_map(const TempDir& dir, const std::string& name,
                           const std::vector<TestObject>& objects, float timer = 600.0f) {
    dir.write(std::string("data/gfx/") + FLOOR_MODEL + ".vox", make_box_voxel(16, 16, 1));
    std::string text = "{\n\"name\": \"Test map " + name +
                       "\",\n\"objective1\": \"first\",\n"
                       "\"objective2\": \"second\",\n\"timer\": " +
                       format_float(timer) + ",\n\"objects\": [";
    for (size_t i = 0; i < objects.size(); i++)
        text += std::string(i ? ",\n" : "\n") + object_json(objects[i]);
    text += "],\n\"props\": [{\"pos\": [-256, -256, -32], \"model\": \"" +
            std::string(FLOOR_MODEL) + "\", \"scale\": 32}]\n}\n";
    dir.write("data/maps/" + name + ".json", text);
}

} // namespace test_support
