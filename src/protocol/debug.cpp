/*
 * Reads tuning values from a JSON file through PhysicsFS and parses the whole file again on every
 * get. A missing file, bad JSON, an absent member or a wrong type gives a zero value. Open and
 * parse failures are printed.
 */
#include "protocol/debug.h"

#include "protocol/jsonstream.h"

#include <cstdio>
#include <physfs.h>
#include <rapidjson/document.h>

void print_filesystem_error(const std::string& path) {
    std::printf("Filesystem error (%s): %s\n", path.c_str(),
                PHYSFS_getErrorByCode(PHYSFS_getLastErrorCode()));
    std::fflush(stdout);
}

static const char* debug_path = "data/debug.json";

// The member `name` of the file's top-level object, or null when the file is
// missing, unreadable, not an object or lacks it.
static const rapidjson::Value* find_debug_value(rapidjson::Document& doc, const char* name) {
    // Each caller owns the document because the returned pointer points into it, so the document
    // must outlive every use of the value.
    PHYSFS_File* file = PHYSFS_openRead(debug_path);
    if (file == nullptr) {
        print_filesystem_error(debug_path);
        return nullptr;
    }
    {
        JSONInputStream stream(file);
        // Iterative, so that deeply nested input cannot exhaust the stack.
        doc.ParseStream<rapidjson::kParseIterativeFlag>(stream);
    }
    PHYSFS_close(file);
    if (doc.HasParseError()) {
        std::printf("Error parsing debug values: %s\n", debug_path);
        std::fflush(stdout);
        return nullptr;
    }
    if (!doc.IsObject() || name == nullptr)
        return nullptr;
    auto member = doc.FindMember(name);
    if (member == doc.MemberEnd())
        return nullptr;
    return &member->value;
}

// The first three elements of an array member, or null when it has fewer.
static const rapidjson::Value* find_debug_triple(rapidjson::Document& doc, const char* name) {
    const rapidjson::Value* value = find_debug_value(doc, name);
    if (value == nullptr || !value->IsArray() || value->Size() < 3)
        return nullptr;
    // Elements past the third are ignored.
    return value->Begin();
}

float Debugger::get_float(const char* name) {
    rapidjson::Document doc;
    const rapidjson::Value* value = find_debug_value(doc, name);
    if (value == nullptr || !value->IsNumber())
        return 0.0f;
    return float(value->GetDouble());
}

RGBColor Debugger::get_color(const char* name) {
    rapidjson::Document doc;
    RGBColor color;
    const rapidjson::Value* items = find_debug_triple(doc, name);
    if (items == nullptr)
        return color;
    // A non-integer channel is 0, and an integer keeps its low byte: 256 gives 0 and -1 gives 255.
    auto channel = [](const rapidjson::Value& v) {
        return v.IsInt() ? uint8_t(unsigned(v.GetInt())) : uint8_t(0);
    };
    color.r = channel(items[0]);
    color.g = channel(items[1]);
    color.b = channel(items[2]);
    return color;
}

glm::vec3 Debugger::get_vec3(const char* name) {
    rapidjson::Document doc;
    glm::vec3 v(0.0f);
    const rapidjson::Value* items = find_debug_triple(doc, name);
    if (items == nullptr)
        return v;
    for (int i = 0; i < 3; i++)
        v[i] = items[i].IsNumber() ? float(items[i].GetDouble()) : 0.0f;
    return v;
}
