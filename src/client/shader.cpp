/*
 * Builds GLSL programs from a vertex file and a fragment file. read_file loads each source,
 * attach_source compiles and attaches it, and the Shader constructor links the program, records
 * whether both stages got in, then detaches them. The uniform setters look up the location by name
 * on every call and write to whichever program is current, so bind must come first. load_shaders
 * creates the single global ssao_shader.
 */
#include "client/shader.h"

#include <GL/glew.h>

#include <fstream>
#include <iostream>
#include <vector>

Shader* ssao_shader = nullptr;

bool read_file(const char* path, char** data, unsigned int* length, bool binary) {
    // Opening at the end lets tellg give the size without reading; a file that cannot be opened
    // gets size -1.
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    std::streamoff size = file.is_open() ? std::streamoff(file.tellg()) : -1;
    // A directory opens but has no size.
    if (size < 0 || size > 0x7fffffff) {
        // The upper limit keeps the size within the unsigned length and the GLint that
        // glShaderSource takes.
        std::cout << "Could not load file " << path << std::endl;
        return false;
    }
    file.seekg(0);
    // Text mode adds one byte for the terminator: a 100-byte file gets 101 bytes in text mode and
    // 100 in binary mode.
    char* buffer = new char[size_t(size) + (binary ? 0 : 1)];
    file.read(buffer, size);
    if (!binary)
        buffer[size] = '\0';
    *data = buffer;
    *length = static_cast<unsigned int>(size);
    return true;
}

namespace {

// The reported length counts the log's terminator; the buffer is one byte longer and zero-filled,
// so the string always ends. No log gives an empty string.
std::string info_log(unsigned int object, bool program) {
    GLint size = 0;
    if (program)
        glGetProgramiv(object, GL_INFO_LOG_LENGTH, &size);
    else
        glGetShaderiv(object, GL_INFO_LOG_LENGTH, &size);
    if (size <= 0)
        return std::string();
    std::vector<char> log(size_t(size) + 1, '\0');
    if (program)
        glGetProgramInfoLog(object, size, nullptr, log.data());
    else
        glGetShaderInfoLog(object, size, nullptr, log.data());
    return std::string(log.data());
}

// Compiles one shader and attaches it; a file that cannot be read or a
// failed compile leaves it unattached and returns false.
bool attach_source(unsigned int program, const std::string& path, unsigned int type) {
    unsigned int shader = glCreateShader(type);
    char* text = nullptr;
    unsigned int length = 0;
    // Binary mode is enough because the length is passed to glShaderSource explicitly.
    if (!read_file(path.c_str(), &text, &length, true))
        return false;
    const GLchar* source = text;
    GLint size = static_cast<GLint>(length);
    glShaderSource(shader, 1, &source, &size);
    // GL copies the source during glShaderSource, so the buffer can be freed before compiling.
    delete[] text;
    glCompileShader(shader);
    GLint status = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    if (status == GL_TRUE) {
        glAttachShader(program, shader);
        return true;
    }
    // The stage is printed as its GL enum value, not as the file path.
    std::cout << "Compile error in " << type << ":" << std::endl
              << info_log(shader, false) << std::endl;
    return false;
}

} // namespace

Shader::Shader(const std::string& vertex_path, const std::string& fragment_path) {
    program = glCreateProgram();
    // Both stages are tried even if the first one fails, so every error gets printed.
    bool vertex = attach_source(program, vertex_path, GL_VERTEX_SHADER);
    bool fragment = attach_source(program, fragment_path, GL_FRAGMENT_SHADER);
    glLinkProgram(program);
    GLint status = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &status);
    // GL links a program that lacks one of its stages and fills in the
    // fixed pipeline, which is not the effect asked for.
    linked = status == GL_TRUE && vertex && fragment;
    // A link that succeeds with a stage missing prints nothing here; only `linked` shows it.
    if (status != GL_TRUE)
        std::cout << "Linker failure: " << info_log(program, true) << std::endl;
    // Detaching a shader that was never attached is an error GL would keep.
    GLint count = 0;
    // At most two shaders can be attached by this constructor, so a two-slot array holds all of
    // them.
    GLuint attached[2] = {0, 0};
    glGetAttachedShaders(program, 2, &count, attached);
    for (GLint i = 0; i < count; i++)
        glDetachShader(program, attached[i]);
}

void Shader::bind() {
    glUseProgram(program);
}

void Shader::unbind() {
    glUseProgram(0);
}

void Shader::uniform(const char* name, float x) {
    glUniform1f(get_uniform(name), x);
}

void Shader::uniform(const char* name, float x, float y) {
    glUniform2f(get_uniform(name), x, y);
}

void Shader::uniform(const char* name, float x, float y, float z) {
    glUniform3f(get_uniform(name), x, y, z);
}

void Shader::uniform(const char* name, int i) {
    glUniform1i(get_uniform(name), i);
}

// Gives -1 for an unknown name or an unlinked program, and GL ignores uniform writes to -1.
int Shader::get_uniform(const char* name) {
    return glGetUniformLocation(program, name);
}

Shader* load_shader(const std::string& name) {
    // The paths are relative to the working directory.
    return new Shader("data/shaders/" + name + ".vert", "data/shaders/" + name + ".frag");
}

void load_shaders() {
    // The object comes back even if linking failed; its `linked` field says whether it can be
    // used.
    ssao_shader = load_shader("ssao");
}
