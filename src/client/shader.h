#pragma once

#include <string>

// A GLSL program of one vertex and one fragment shader read from files.
// Failures print their log; the object stays bindable either way, and
// `linked` tells whether it is worth using.
class Shader {
public:
    Shader(const std::string& vertex_path, const std::string& fragment_path);

    void bind();
    static void unbind();
    void uniform(const char* name, float x);
    void uniform(const char* name, float x, float y);
    void uniform(const char* name, float x, float y, float z);
    void uniform(const char* name, int i);
    int get_uniform(const char* name);

    unsigned int program = 0;
    bool linked = false;
};

// "data/shaders/" + name + ".vert" and ".frag"; never null.
Shader* load_shader(const std::string& name);
// Sets ssao_shader; called only at graphics level 1.
void load_shaders();
extern Shader* ssao_shader;

// Reads a whole file into a new[] buffer the caller frees; text mode adds a
// terminating zero that `length` does not count. On failure prints "Could
// not load file " + path and returns false with the outputs untouched.
bool read_file(const char* path, char** data, unsigned int* length, bool binary);
