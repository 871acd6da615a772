// Writes the shipped maps, "data/maps/" + name + ".json", with the project's
// own Map::save, then loads each one back to check that every model it names
// exists. Run it after make_models: placing a prop loads its model.
//
// World units: a block is 32; the floor's top is z = 0. Team 1 (Greenites)
// holds the west, team 2 (Bluekins) the east; each map is mirror-symmetric
// about x = 0, with a railway running north-south through the middle.
//
// Usage: make_maps ROOT   (reads ROOT/data/gfx, writes ROOT/data/maps)

#include "world/map.h"
#include "world/voxel.h"

#include <cmath>
#include <cstdio>
#include <physfs.h>
#include <string>

namespace {

using glm::vec3;

// Ground tiles are 256 units square (32 voxels at scale 8).
constexpr float TILE = 256.0f;

struct Builder {
    Map& map;

    MapObject* prop(const std::string& model, float x, float y, float z = 0, float scale = 8) {
        MapObject* o = map.add_prop(model, vec3(x, y, z));
        if (scale != 8) {
            o->scale = scale;
            o->update();
        }
        return o;
    }
    // A prop on both sides of the map, mirrored in x.
    void mirrored(const std::string& model, float x, float y, float z = 0, float scale = 8) {
        prop(model, -x, y, z, scale);
        prop(model, x, y, z, scale);
    }
    MapObject* object(const std::string& type, float x, float y, float z, int team = -1,
                      const std::string& id = "") {
        MapObject* o = map.add_object(type, vec3(x, y, z));
        o->team = (int8_t)team;
        o->id = id;
        return o;
    }
    // A prop with hit points: the server makes it a destructible model entity.
    void destructible(const std::string& model, float x, float y, float scale, int health) {
        MapObject* o = map.add_prop(model, vec3(x, y, 0));
        o->scale = scale;
        o->update();
        o->health = health;
        o->type = "model";
        o->set_list(&map.objects);
    }

    void ground(int columns, int rows, const std::string& inner, const std::string& outer,
                float inner_half_width) {
        float x0 = -columns * TILE / 2 + TILE / 2, y0 = -rows * TILE / 2 + TILE / 2;
        for (int i = 0; i < columns; i++)
            for (int j = 0; j < rows; j++) {
                float x = x0 + i * TILE, y = y0 + j * TILE;
                prop(std::abs(x) < inner_half_width ? inner : outer, x, y);
            }
    }
    // Walls all round, so nobody walks off the edge of the world.
    void perimeter(int columns, int rows) {
        float half_x = columns * TILE / 2, half_y = rows * TILE / 2;
        for (int i = 0; i < columns; i++) {
            float x = -half_x + TILE / 2 + i * TILE;
            prop("wall", x, -half_y + 16, 0);
            prop("wall", x, half_y - 16, 0);
        }
        for (int j = 0; j < rows; j++) {
            float y = -half_y + TILE / 2 + j * TILE;
            prop("wall_ns", -half_x + 16, y, 0);
            prop("wall_ns", half_x - 16, y, 0);
        }
    }
    // Track along y at x = 0; the rail tops are 8 units above the floor.
    void railway(int rows) {
        float y0 = -rows * TILE / 2 + TILE / 2;
        for (int j = 0; j < rows; j++)
            prop("rails", 0, y0 + j * TILE, 0, 4);
    }
    // The train starts at the southern node and the scripts send it between
    // the nodes; the ends are kept clear for it to turn.
    void train(float reach) {
        object("train", 0, -reach, 8, -1, "train1");
        object("node", 0, -reach, 8, -1, "node1")->icon = "station";
        object("node", 0, reach, 8, -1, "node2")->icon = "station";
    }
    // Spawn points and the intel of both teams, the intel behind the spawns.
    void bases(float x) {
        for (int team = 1; team <= 2; team++) {
            float side = team == 1 ? -1.0f : 1.0f;
            object("spawn", side * x, -160, 1, team);
            object("spawn", side * x, 160, 1, team);
            object("spawn", side * (x - 90), 0, 1, team);
            object("intel", side * (x + 90), 0, 0, team);
        }
    }
    void crate(float x, float y) { object("crate", x, y, 0); }
};

bool save_and_check(Map& map, const std::string& name) {
    std::string path = "data/maps/" + name + ".json";
    if (!map.save(path))
        return false;
    Map check;
    check.load(path);
    size_t missing = 0;
    for (MapObject* o : check.props)
        missing += o->voxel == nullptr;
    for (MapObject* o : check.objects)
        missing += !o->model.empty() && o->voxel == nullptr;
    if (missing != 0 || check.props.size() != map.props.size() ||
        check.objects.size() != map.objects.size()) {
        std::fprintf(stderr, "make_maps: %s does not load back whole (%zu models missing)\n",
                     path.c_str(), missing);
        return false;
    }
    std::printf("map %s: %zu props, %zu objects\n", name.c_str(), check.props.size(),
                check.objects.size());
    return true;
}

bool make_republic() {
    Map map;
    map.reset(false);
    map.name = "Republic";
    map.music = "republic";
    map.skybox = "skybox";
    map.description = "A walled market town split by the railway. The Greenites hold the west "
                      "gate, the Bluekins the east.";
    map.objective1 = "Greenites: take the Bluekin intel from the east gate and carry it to your "
                     "spawn.";
    map.objective2 = "Bluekins: take the Greenite intel from the west gate and carry it to your "
                     "spawn.";
    map.timer = 600;
    Builder b{map};

    b.bases(1130);
    b.train(560);
    for (float x : {-640.0f, 640.0f})
        b.crate(x, 0);
    for (float x : {-200.0f, 200.0f})
        for (float y : {-620.0f, 620.0f})
            b.crate(x, y);
    b.destructible("barrel", -420, 150, 6, 40);
    b.destructible("barrel", 420, -150, 6, 40);
    b.destructible("barrel", -440, -170, 6, 40);
    b.destructible("barrel", 440, 170, 6, 40);

    b.ground(10, 6, "pavement", "ground_grass", 512);
    b.perimeter(10, 6);
    b.railway(6);
    b.mirrored("platform", 96, 0);

    // The gates: a wall across each side with an opening in the middle.
    for (float y : {-340.0f, 340.0f})
        b.mirrored("wall_ns", 900, y);
    b.mirrored("sandbags", 800, -110);
    b.mirrored("sandbags", 800, 110);

    // The town: houses at the corners of the square, towers, fountains.
    b.prop("building1", -560, -440);
    b.prop("building2", -560, 440);
    b.prop("building1", 560, 440);
    b.prop("building2", 560, -440);
    b.prop("tower", -280, 470);
    b.prop("tower", 280, -470);
    b.mirrored("fountain", 300, 0);
    for (float y : {-250.0f, 250.0f})
        b.mirrored("lamp", 170, y);
    b.mirrored("lamp", 470, -260);
    b.mirrored("lamp", 470, 260);

    // Grass between the town and the gates.
    for (float y : {-600.0f, -330.0f, 330.0f, 600.0f})
        b.mirrored("tree", 700, y);
    for (float y : {-560.0f, 560.0f})
        b.mirrored("tree", 1050, y);
    b.mirrored("rock", 760, -460);
    b.mirrored("rock", 980, 420);
    return save_and_check(map, "republic");
}

bool make_frontier() {
    Map map;
    map.reset(false);
    map.name = "Frontier";
    map.music = "frontier";
    map.skybox = "skybox";
    map.description = "A desert railway halt between two camps walled in stone, with water "
                      "towers, cactus and rock for cover.";
    map.objective1 = "Greenites: raid the eastern camp for the Bluekin intel and bring it home.";
    map.objective2 = "Bluekins: raid the western camp for the Greenite intel and bring it home.";
    map.timer = 480;
    Builder b{map};

    b.bases(860);
    b.train(560);
    for (float x : {-520.0f, 520.0f})
        b.crate(x, 0);
    for (float x : {-240.0f, 240.0f})
        for (float y : {-600.0f, 600.0f})
            b.crate(x, y);
    for (float y : {-300.0f, 300.0f})
        b.destructible("barrel", -180, y, 6, 40);
    for (float y : {-300.0f, 300.0f})
        b.destructible("barrel", 180, y, 6, 40);

    b.ground(8, 6, "ground_sand", "ground_sand", 0);
    b.perimeter(8, 6);
    b.railway(6);
    b.prop("platform", 96, 0);
    b.prop("platform", -96, 0);

    // Camps: sandbag lines before each base and a wooden house behind.
    for (float y : {-260.0f, 260.0f})
        b.mirrored("sandbags", 700, y);
    b.mirrored("sandbags", 630, 0);
    b.mirrored("building2", 760, -520);
    b.mirrored("building2", 760, 520);

    // The halt: water towers by the track, rocks and cactus in between.
    b.mirrored("water_tower", 260, -420);
    b.mirrored("water_tower", 260, 420);
    b.mirrored("rock", 420, -120);
    b.mirrored("rock", 430, 200);
    b.mirrored("rock", 560, -600);
    for (float y : {-450.0f, -160.0f, 120.0f, 430.0f})
        b.mirrored("cactus", 600, y);
    for (float y : {-640.0f, 640.0f})
        b.mirrored("cactus", 380, y);
    return save_and_check(map, "frontier");
}

} // namespace

int main(int argc, char** argv) {
    std::string root = argc > 1 ? argv[1] : ".";
    std::string data = root + "/data";
    if (!PHYSFS_init(argv[0]) || !PHYSFS_setWriteDir(root.c_str()) ||
        !PHYSFS_mount(data.c_str(), "data", 1)) {
        std::fprintf(stderr, "make_maps: cannot use %s: %s\n", root.c_str(),
                     PHYSFS_getErrorByCode(PHYSFS_getLastErrorCode()));
        return 1;
    }
    PHYSFS_mkdir("data/maps");
    bool ok = make_republic();
    ok = make_frontier() && ok;
    PHYSFS_deinit();
    return ok ? 0 : 1;
}
