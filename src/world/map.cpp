/*
 * Reads and writes JSON map files through PhysFS and owns the map's objects and props. Every
 * MapObject adds itself to a list when it is built and removes itself when deleted; delete_list
 * detaches each object first. MapFile::read checks the name and size and parses the file;
 * Map::load then copies the header fields, with defaults for bad values, and builds the objects,
 * and each object's update makes its collision from its model or position. save writes the same
 * fields back, leaving out object fields that hold the values load uses when they are absent.
 */
#include "world/map.h"

#include "protocol/debug.h"
#include "protocol/jsonstream.h"
#include "world/resource.h"
#include "world/voxel.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <physfs.h>
#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <unordered_set>

// When set, update gives each model object a random polygon offset of at least 0.5 taken from
// std::rand.
bool MapObject::pick_polygon_offsets = false;

namespace {

float to_float(double value) {
    // Out of float range the conversion is undefined; say what IEEE says.
    const double largest = std::numeric_limits<float>::max();
    if (value > largest)
        return std::numeric_limits<float>::infinity();
    if (value < -largest)
        return -std::numeric_limits<float>::infinity();
    return float(value);
}

// A member of `object` when it exists; the first of duplicates.
const rapidjson::Value* find(const rapidjson::Value& object, const char* key) {
    auto it = object.FindMember(key);
    return it == object.MemberEnd() ? nullptr : &it->value;
}

// Up to the first NUL, where a string on the wire ends too: both programs
// name the same model or music.
std::string get_string(const rapidjson::Value& object, const char* key) {
    const rapidjson::Value* value = find(object, key);
    if (value == nullptr || !value->IsString())
        return std::string();
    return std::string(value->GetString());
}

float get_float(const rapidjson::Value& object, const char* key, float fallback) {
    const rapidjson::Value* value = find(object, key);
    if (value == nullptr || !value->IsNumber())
        return fallback;
    return to_float(value->GetDouble());
}

int get_int(const rapidjson::Value& object, const char* key, int fallback) {
    const rapidjson::Value* value = find(object, key);
    // IsInt is false for 2.5 and for 3000000000, so both give the fallback.
    if (value == nullptr || !value->IsInt())
        return fallback;
    return value->GetInt();
}

// "%g" in the C locale whatever the process locale; a non-finite value would
// make the file unreadable, so it is written as 0.
void write_float(MapWriter& writer, float value) {
    char text[32];
    size_t length;
    if (std::isfinite(value)) {
        // Six significant digits in general format, as %g gives: 0.1f is written as 0.1, not
        // 0.100000001490116.
        auto result =
            std::to_chars(text, text + sizeof(text), double(value), std::chars_format::general, 6);
        length = size_t(result.ptr - text);
    } else {
        std::printf("Warning: non-finite number written to map as 0\n");
        std::fflush(stdout);
        text[0] = '0';
        length = 1;
    }
    // The text is written as it stands, as a number.
    writer.RawValue(text, length, rapidjson::kNumberType);
}

void write_string(MapWriter& writer, const char* key, const std::string& value) {
    writer.Key(key);
    writer.String(value.c_str());
}

void delete_list(std::vector<MapObject*>& list) {
    // Detach first: each object would otherwise search the list it is being
    // deleted from, which is quadratic and breaks any loop over it.
    std::vector<MapObject*> doomed;
    doomed.swap(list);
    for (MapObject* object : doomed) {
        // A null list makes the destructor's remove_from skip the search.
        object->list = nullptr;
        delete object;
    }
}

void remove_from(std::vector<MapObject*>* list, MapObject* object) {
    if (list != nullptr)
        list->erase(std::remove(list->begin(), list->end(), object), list->end());
}

void print_save_failure(const std::string& path) {
    std::printf("Could not save map: %s\n", path.c_str());
    std::fflush(stdout);
}

} // namespace

MapObject::MapObject(Map& map, std::vector<MapObject*>* list) : list(list), map(&map) {
    // The list must not be null; the object stays in it until it is deleted or moved with
    // set_list.
    list->push_back(this);
}

MapObject::~MapObject() {
    delete_collision(collision);
    remove_from(list, this);
}

void MapObject::update() {
    // Without a model the collision becomes a box around the position, and any voxel collision is
    // deleted first.
    if (model.empty()) {
        if (collision != nullptr && collision->type != COLLISION_AABB) {
            delete_collision(collision);
            collision = nullptr;
        }
        if (collision == nullptr)
            collision = new AABBCollision();
        voxel = nullptr;
        auto* box = static_cast<AABBCollision*>(collision);
        get_object_box(position, box->min, box->max);
        return;
    }
    if (collision != nullptr && collision->type != COLLISION_VOXEL) {
        delete_collision(collision);
        collision = nullptr;
    }
    if (collision == nullptr)
        collision = new VoxelCollision();
    // The name comes from the map file and becomes a path. A model that
    // did not load is reported once, not again for each object naming it.
    voxel = nullptr;
    // Names that fail the check or that failed before leave voxel null, and the collision is set
    // with no model.
    if (check_resource_name(model) && map->missing_models.count(model) == 0) {
        voxel = load_voxel(model);
        if (voxel == nullptr)
            map->missing_models.insert(model);
    }
    if (pick_polygon_offsets)
        polygon_offset = float(0.5 + 0.5 * std::rand() / 2147483648.0);
    static_cast<VoxelCollision*>(collision)->set(voxel, position, scale);
}

VoxelFile* MapObject::get_voxel() {
    if (model.empty())
        return nullptr;
    // A model that failed to load runs update again on each call, but missing_models keeps it from
    // loading the file again.
    if (voxel == nullptr)
        update();
    return voxel;
}

bool MapObject::is_placeable() const {
    for (int i = 0; i < 3; i++) {
        // The negated test also rejects a NaN coordinate.
        if (!(std::fabs(position[i]) <= MAP_MAX_COORDINATE))
            return false;
    }
    // Scale matters only for objects with a model; theirs must be above 0 and at most
    // MAP_MAX_SCALE.
    return model.empty() || (scale > 0.0f && scale <= MAP_MAX_SCALE);
}

void MapObject::get_box(glm::vec3& min, glm::vec3& max) const {
    // The box comes from the collision when it has a known type, otherwise from the position
    // alone.
    if (collision == nullptr)
        get_object_box(position, min, max);
    else if (collision->type == COLLISION_AABB)
        static_cast<const AABBCollision*>(collision)->get_box(min, max);
    else if (collision->type == COLLISION_VOXEL)
        static_cast<const VoxelCollision*>(collision)->get_box(min, max);
    else
        get_object_box(position, min, max);
}

int MapObject::get_index() const {
    if (list == nullptr)
        return 0;
    return int(std::find(list->begin(), list->end(), this) - list->begin());
}

MapObject* MapObject::clone() {
    // Only type, scale, position, team and model are copied; health, id and icon keep their
    // defaults, and the copy has no collision until update runs.
    MapObject* copy = new MapObject(*map, list);
    copy->type = type;
    copy->scale = scale;
    copy->position = position;
    copy->team = team;
    copy->model = model;
    return copy;
}

void MapObject::set_list(std::vector<MapObject*>* list) {
    // Removed from the old list first, so the object is held by one list at a time.
    remove_from(this->list, this);
    list->push_back(this);
    this->list = list;
}

Map::Map(const std::string& path) {
    load(path);
}

Map::~Map() {
    delete_objects();
}

void Map::delete_objects() {
    delete_list(objects);
    delete_list(props);
}

void Map::reset(bool keep) {
    delete_objects();
    missing_models.clear();
    // With keep set only the objects and the failed-model cache are cleared; the header fields
    // stay.
    if (keep)
        return;
    name = "Untitled map";
    filename = "newmap";
    music = "Zandrel Korvash";
    skybox = "skybox";
    timer = MAP_DEFAULT_TIMER;
}

MapObject* Map::add_prop(const std::string& model, const glm::vec3& position) {
    MapObject* object = new MapObject(*this, &props);
    object->position = position;
    // Props start at scale 8.
    object->scale = 8.0f;
    object->model = model;
    object->update();
    return object;
}

MapObject* Map::add_object(const std::string& type, const glm::vec3& position) {
    MapObject* object = new MapObject(*this, &objects);
    object->position = position;
    object->type = type;
    object->update();
    return object;
}

MapFile::MapFile() = default;
MapFile::~MapFile() = default;

bool MapFile::read(const std::string& path, std::string* failure) {
    this->path = path;
    // A failed read leaves no document from an earlier read.
    document.reset();
    // A non-null failure means quiet: the reason is stored for the caller instead of printed.
    const bool quiet = failure != nullptr;
    // Each failure prints its own line first, unless the caller reports it.
    auto fail = [&](const std::string& why) {
        if (quiet) {
            *failure = why;
        } else {
            std::printf("Could not load map: %s\n", path.c_str());
            std::fflush(stdout);
        }
        return false;
    };
    if (quiet ? !is_safe_resource_name(path) : !check_resource_name(path))
        return fail("invalid name");
    PHYSFS_File* file = PHYSFS_openRead(path.c_str());
    if (file == nullptr) {
        const char* error = PHYSFS_getErrorByCode(PHYSFS_getLastErrorCode());
        if (!quiet)
            print_filesystem_error(path);
        return fail(error != nullptr ? error : "cannot open");
    }
    // Refused before parsing: a huge file would hold the server's loop.
    if (PHYSFS_fileLength(file) > MAP_MAX_FILE_BYTES) {
        PHYSFS_close(file);
        // The limit is shown in whole megabytes: 8388608 bytes reads as 8 MB.
        std::string limit = std::to_string(MAP_MAX_FILE_BYTES >> 20) + " MB";
        if (!quiet)
            std::printf("Map file too large (over %s): %s\n", limit.c_str(), path.c_str());
        return fail("larger than " + limit);
    }
    auto parsed = std::make_unique<rapidjson::Document>();
    {
        // Iterative: a deeply nested file must not exhaust the stack.
        JSONInputStream stream(file);
        parsed->ParseStream<rapidjson::kParseIterativeFlag>(stream);
    }
    PHYSFS_close(file);
    // A file that parses but is not an object, such as a bare array, is not a map.
    if (parsed->HasParseError() || !parsed->IsObject()) {
        if (quiet) {
            *failure = "not a map";
        } else {
            std::printf("Error parsing map: %s\n", path.c_str());
            std::fflush(stdout);
        }
        return false;
    }
    // The document is replaced only when the whole file parsed.
    document = std::move(parsed);
    return true;
}

bool Map::is_loadable(const std::string& path) {
    MapFile file;
    return file.read(path);
}

bool Map::load(const std::string& path) {
    MapFile file;
    // The result of read is not checked here; load(file) sees the invalid file and returns false.
    file.read(path);
    return load(file);
}

bool Map::load(const MapFile& file) {
    // Objects are cleared and filename is set even when the file then proves invalid, so a failed
    // load leaves an empty map.
    delete_objects();
    missing_models.clear();
    filename = get_path_basename(file.path);
    if (!file.is_valid())
        return false;
    const rapidjson::Document& document = *file.document;
    name = get_string(document, "name");
    music = get_string(document, "music");
    skybox = get_string(document, "skybox");
    description = get_string(document, "description");
    objective1 = get_string(document, "objective1");
    objective2 = get_string(document, "objective2");
    if (skybox.empty())
        skybox = "skybox";
    timer = get_float(document, "timer", MAP_DEFAULT_TIMER);
    // Sent to every player and counted down: it must be a time.
    if (!std::isfinite(timer) || timer < 0.0f)
        timer = MAP_DEFAULT_TIMER;
    if (const rapidjson::Value* array = find(document, "objects"))
        load_objects(*this, &objects, *array);
    if (const rapidjson::Value* array = find(document, "props"))
        load_objects(*this, &props, *array);
    return true;
}

bool Map::save(const std::string& path) const {
    if (!check_resource_name(path)) {
        print_save_failure(path);
        return false;
    }
    // The writer's output counts as written only if the stream reports no failure after the flush.
    bool written = save_replacing(path, [this](PHYSFS_File* file) {
        JSONOutputStream stream(file);
        MapWriter writer(stream);
        writer.StartObject();
        write_string(writer, "name", name);
        write_string(writer, "music", music);
        write_string(writer, "skybox", skybox);
        write_string(writer, "objective1", objective1);
        write_string(writer, "objective2", objective2);
        write_string(writer, "description", description);
        writer.Key("timer");
        write_float(writer, timer);
        save_objects("objects", objects, writer);
        save_objects("props", props, writer);
        writer.EndObject();
        stream.Flush();
        return !stream.failed;
    });
    if (!written)
        print_save_failure(path);
    return written;
}

void read_vec3(const rapidjson::Value& array, glm::vec3& v) {
    // Missing or non-numeric entries stay 0: [1, "x"] gives (1, 0, 0).
    v = glm::vec3(0.0f);
    if (!array.IsArray())
        return;
    for (rapidjson::SizeType i = 0; i < 3 && i < array.Size(); i++) {
        if (array[i].IsNumber())
            v[i] = to_float(array[i].GetDouble());
    }
}

void write_vec3(MapWriter& writer, const glm::vec3& v) {
    writer.StartArray();
    for (int i = 0; i < 3; i++)
        write_float(writer, v[i]);
    writer.EndArray();
}

void load_objects(Map& map, std::vector<MapObject*>* list, const rapidjson::Value& array) {
    if (!array.IsArray())
        return;
    for (const rapidjson::Value& entry : array.GetArray()) {
        if (!entry.IsObject())
            continue;
        MapObject* object = new MapObject(map, list);
        object->type = get_string(entry, "type");
        if (const rapidjson::Value* pos = find(entry, "pos"))
            read_vec3(*pos, object->position);
        // An object without a scale gets 0, the value save leaves out.
        object->scale = get_float(entry, "scale", 0.0f);
        object->model = get_string(entry, "model");
        // Only the low byte is kept, read as signed: 255 becomes -1, 256 becomes 0, and a missing
        // team gives -1.
        object->team = int8_t(uint8_t(get_int(entry, "team", -1) & 0xFF));
        object->health = get_int(entry, "health", 0);
        object->id = get_string(entry, "id");
        object->icon = get_string(entry, "icon");
        // Runs after every field is set, so the collision uses the final model, position and
        // scale.
        object->update();
    }
}

void save_objects(const std::string& key, const std::vector<MapObject*>& list, MapWriter& writer) {
    writer.Key(key.c_str());
    writer.StartArray();
    for (const MapObject* object : list) {
        writer.StartObject();
        writer.Key("pos");
        write_vec3(writer, object->position);
        // Each optional field is written only when it differs from what load_objects gives when it
        // is absent (-1 team, 0 health, 0 scale, empty strings), so saving and loading gives the
        // same object.
        if (!object->type.empty())
            write_string(writer, "type", object->type);
        if (!object->model.empty())
            write_string(writer, "model", object->model);
        if (object->team != -1) {
            writer.Key("team");
            writer.Int(object->team);
        }
        if (object->health != 0) {
            writer.Key("health");
            writer.Int(object->health);
        }
        if (object->scale != 0.0f) {
            writer.Key("scale");
            write_float(writer, object->scale);
        }
        if (!object->id.empty())
            write_string(writer, "id", object->id);
        if (!object->icon.empty())
            write_string(writer, "icon", object->icon);
        writer.EndObject();
    }
    writer.EndArray();
}

std::string get_path_basename(const std::string& path) {
    // For example "maps/foo.bar.json" gives "foo.bar", and "a.b/file" gives "file".
    size_t slash = path.rfind('/');
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = base.rfind('.');
    return dot == std::string::npos ? base : base.substr(0, dot);
}
