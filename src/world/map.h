#pragma once

#include "world/collision.h"

#include <cstdint>
#include <glm/vec3.hpp>
#include <memory>
#include <rapidjson/fwd.h>
#include <string>
#include <unordered_set>
#include <vector>

class JSONOutputStream;
class Map;
class VoxelFile;

// Where map objects may lie and how large a model may be drawn: far beyond
// any real map, and small enough that physics and queries stay sound.
constexpr float MAP_MAX_COORDINATE = 1e6f;
constexpr float MAP_MAX_SCALE = 1000.0f;
// The largest map file read; real maps are tens of kilobytes.
constexpr long long MAP_MAX_FILE_BYTES = 16ll * 1024 * 1024;
// The timer of a map that gives none, or none that is usable.
constexpr float MAP_DEFAULT_TIMER = 600.0f;

typedef rapidjson::PrettyWriter<JSONOutputStream, rapidjson::UTF8<char>, rapidjson::UTF8<char>,
                                rapidjson::CrtAllocator, 0>
    MapWriter;

// One prop or typed object of a map. It lives in exactly one list of its
// map, the one `list` names, and takes itself out of it when deleted.
class MapObject {
public:
    MapObject(Map& map, std::vector<MapObject*>* list);
    ~MapObject();
    MapObject(const MapObject&) = delete;
    MapObject& operator=(const MapObject&) = delete;

    // Brings `collision` (and `voxel`) in step with model, scale and position.
    void update();
    VoxelFile* get_voxel();
    void get_box(glm::vec3& min, glm::vec3& max) const;
    Collision* get_collision() { return collision; }
    // Whether the object can be put into a world: its position lies within
    // MAP_MAX_COORDINATE and, with a model, its scale in (0, MAP_MAX_SCALE].
    bool is_placeable() const;
    int get_index() const;
    // Not updated: the caller places the copy first.
    MapObject* clone();
    void set_list(std::vector<MapObject*>* list);

    std::string type;
    std::string model;
    float scale = 0.0f;
    glm::vec3 position;
    int8_t team = -1;
    int health = 0;
    std::string id;
    std::string icon;
    VoxelFile* voxel = nullptr;     // not owned: the voxel cache keeps it
    Collision* collision = nullptr; // owned
    std::vector<MapObject*>* list;  // null only while its map deletes it
    Map* map;
    float polygon_offset = 0.5f; // drawing only

    // The client sets this at start-up so that every update of a model
    // draws a fresh polygon offset, keeping coincident faces of different
    // props apart; the server leaves it off and its rand() untouched.
    static bool pick_polygon_offsets;
};

// A map file read and parsed, ready to be loaded into a Map; read once, so
// that whoever checks a file before a map change does not parse it again.
class MapFile {
public:
    MapFile();
    ~MapFile();
    MapFile(const MapFile&) = delete;
    MapFile& operator=(const MapFile&) = delete;

    // False when the file is missing, too large or not a map. Without
    // `failure` it prints why; with it, it puts why there (without the
    // path) and prints nothing, for a caller whose path came from outside.
    bool read(const std::string& path, std::string* failure = nullptr);
    bool is_valid() const { return document != nullptr; }

    std::string path;

private:
    friend class Map;
    std::unique_ptr<rapidjson::Document> document;
};

class Map {
public:
    Map() {}
    explicit Map(const std::string& path);
    ~Map();
    Map(const Map&) = delete;
    Map& operator=(const Map&) = delete;

    void reset(bool keep);
    MapObject* add_prop(const std::string& model, const glm::vec3& position);
    MapObject* add_object(const std::string& type, const glm::vec3& position);
    // False, after printing why, when the file is missing or not a map;
    // the object lists are emptied first either way.
    bool load(const std::string& path);
    // The same with a file already read; false when it did not read.
    bool load(const MapFile& file);
    // Whether `path` would load, without loading its models; the reason is
    // printed when not.
    static bool is_loadable(const std::string& path);
    // Writes a temporary file beside `path` and renames it over `path`;
    // false (with a message) when any write, the close or the rename failed,
    // in which case the previous file is untouched.
    bool save(const std::string& path) const;

    MapObject* test_collision(Collision* query);
    bool test_line(const glm::vec3& a, const glm::vec3& b);
    MapObject* raytrace_prop(const glm::vec3& start, const glm::vec3& direction,
                             glm::vec3& position, Face& face);
    MapObject* raytrace_prop(const glm::vec3& start, const glm::vec3& direction,
                             glm::vec3& position);
    MapObject* get_closest(const glm::vec3& start, const glm::vec3& direction);

    std::string name;
    std::string filename;
    std::string music;
    std::string skybox;
    std::string description;
    std::string objective1;
    std::string objective2;
    std::vector<MapObject*> objects;
    std::vector<MapObject*> props;
    float timer = 0.0f;
    // Models that did not load since the last load or reset.
    std::unordered_set<std::string> missing_models;

private:
    void delete_objects();
};

// The "pos" rule: elements 0 to 2, each a number or else 0.
void read_vec3(const rapidjson::Value& array, glm::vec3& v);
void write_vec3(MapWriter& writer, const glm::vec3& v);
void load_objects(Map& map, std::vector<MapObject*>* list, const rapidjson::Value& array);
void save_objects(const std::string& key, const std::vector<MapObject*>& list, MapWriter& writer);

// The last path element without its last extension.
std::string get_path_basename(const std::string& path);
