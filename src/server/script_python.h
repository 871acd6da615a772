#pragma once

// What the two halves of the script bridge share: the calls from the server
// into the script (script.cpp) and the module "zklib" that the script calls
// back through (script_module.cpp).

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <memory>
#include <string>

class ServerHost;

namespace Server {
class Character;
} // namespace Server

// An owned reference, released when it goes out of scope.
class PyRef {
public:
    PyRef() = default;
    // Takes over a new reference (null allowed, as the C API returns on error).
    explicit PyRef(PyObject* object) : object(object) {}
    PyRef(const PyRef&) = delete;
    PyRef& operator=(const PyRef&) = delete;
    PyRef(PyRef&& other) noexcept : object(other.release()) {}
    PyRef& operator=(PyRef&& other) noexcept {
        reset(other.release());
        return *this;
    }
    ~PyRef() { Py_XDECREF(object); }

    PyObject* get() const { return object; }
    explicit operator bool() const { return object != nullptr; }
    PyObject* release() {
        PyObject* old = object;
        object = nullptr;
        return old;
    }
    void reset(PyObject* other = nullptr) {
        PyObject* old = object;
        object = other;
        Py_XDECREF(old);
    }

private:
    PyObject* object = nullptr;
};

// Scripts may keep wrappers for as long as they like, so wrappers never hold
// a pointer to the thing itself: they share one of these with its owner,
// which clears it when the thing goes away.
struct CharacterHandle {
    Server::Character* character = nullptr;
};

struct ServerHandle {
    ServerHost* host = nullptr;
    // Counts the map changes the script asked for; entity wrappers of an
    // earlier map then refuse to act.
    unsigned map_generation = 0;
};

// An entity is named by its map-object id within one loaded map, and looked
// up afresh at every call, so that a destroyed entity or one of an earlier
// map is never touched.
struct EntityRef {
    std::shared_ptr<ServerHandle> server;
    std::string name;
    unsigned map_generation = 0;
};

// Bytes from the wire as str: text that is not UTF-8 keeps its bytes as
// surrogate escapes, so it reaches the script instead of failing the call.
PyObject* text_to_python(const std::string& text);
// A str (or bytes) from the script as bytes; the surrogate escapes of
// text_to_python come back as the bytes they stood for. False with a Python
// error set for anything else, and for a text holding a NUL, which no
// message can carry.
bool text_from_python(PyObject* object, std::string& out);

// An int, or a float truncated as Python 2 did, within 32 bits. False with a
// Python error set for anything else.
bool number_to_long(PyObject* value, long& out);

// Capsules as the script receives them: create_server gets the host's,
// create_character a character's, Server.get_entity an entity's.
PyObject* new_server_capsule(const std::shared_ptr<ServerHandle>& handle);
PyObject* new_character_capsule(const std::shared_ptr<CharacterHandle>& handle);
PyObject* new_entity_capsule(const EntityRef& ref);

// The module "zklib", registered as a built-in before the interpreter starts.
PyObject* init_zklib_module();
