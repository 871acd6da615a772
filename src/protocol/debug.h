#pragma once

#include "protocol/color.h"

#include <glm/vec3.hpp>
#include <string>

// Prints "Filesystem error (" + path + "): " and PhysicsFS's last error text.
void print_filesystem_error(const std::string& path);

// Named tuning values read afresh from "data/debug.json" on every call.
class Debugger {
public:
    Debugger() {}
    float get_float(const char* name);
    RGBColor get_color(const char* name);
    glm::vec3 get_vec3(const char* name);
};
