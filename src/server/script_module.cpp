// The module "zklib": what the Python script may call on the server. Its
// wrappers resolve their target at every call and raise when it is gone.

#include "server/peer.h"
#include "server/rules.h"
#include "server/script_python.h"
#include "server/server.h"
#include "world/entity.h"
#include "world/map.h"

#include <cmath>
#include <glm/geometric.hpp>

namespace {

// Each capsule is tagged with one of these names, and get_capsule and free_capsule look it up
// under the same name, so a capsule made for one wrapper type is refused by another type's
// __init__ instead of being cast to the wrong content.
const char* SERVER_CAPSULE = "zklib.Server";
const char* CHARACTER_CAPSULE = "zklib.Character";
const char* ENTITY_CAPSULE = "zklib.Entity";

// The instance layouts: the object header and what the wrapper refers to,
// null until __init__ has run.
struct ServerObject {
    PyObject ob_base;
    // A heap copy of the manager's shared pointer, owned by this wrapper and deleted in
    // server_dealloc; it keeps the handle alive after the manager is gone, so a late call finds
    // host null and raises instead of touching freed memory.
    std::shared_ptr<ServerHandle>* handle;
};

struct CharacterObject {
    PyObject ob_base;
    // Owned like the server handle; the script character clears the handle's character when the
    // player leaves, and every method checks for that.
    std::shared_ptr<CharacterHandle>* handle;
};

struct EntityObject {
    PyObject ob_base;
    // The wrapper's own copy of the reference: a name, the server handle and the map generation it
    // was made in. The object is looked up by name at each call, never kept.
    EntityRef* ref;
};

// Static types, filled in by set_up_type.
PyTypeObject server_type{};
// Zero-initialised until set_up_type fills them, which init_zklib_module does before PyType_Ready.
PyTypeObject character_type{};
PyTypeObject entity_type{};

// The capsule destructor: it frees the heap copy made in the matching new_*_capsule, looked up
// under the same name it was stored with.
template <class T> void free_capsule(PyObject* capsule, const char* name) {
    delete static_cast<T*>(PyCapsule_GetPointer(capsule, name));
}

void free_server_capsule(PyObject* capsule) {
    free_capsule<std::shared_ptr<ServerHandle>>(capsule, SERVER_CAPSULE);
}

void free_character_capsule(PyObject* capsule) {
    free_capsule<std::shared_ptr<CharacterHandle>>(capsule, CHARACTER_CAPSULE);
}

void free_entity_capsule(PyObject* capsule) {
    free_capsule<EntityRef>(capsule, ENTITY_CAPSULE);
}

// The content of the one capsule that a wrapper's __init__ takes, or null
// with TypeError: a capsule made for another wrapper type is refused too.
template <class T> T* get_capsule(PyObject* args, PyObject* kwds, const char* name) {
    // PyArg_ParseTuple never looks at keywords, so they are refused here.
    if (kwds != nullptr && PyDict_Size(kwds) != 0) {
        PyErr_SetString(PyExc_TypeError, "the wrapper takes no keyword arguments");
        return nullptr;
    }
    PyObject* capsule = nullptr;
    // "O!" asks for exactly one positional argument of the capsule type; anything else raises
    // TypeError from the parser.
    if (!PyArg_ParseTuple(args, "O!", &PyCapsule_Type, &capsule))
        return nullptr;
    if (!PyCapsule_IsValid(capsule, name)) {
        PyErr_Format(PyExc_TypeError, "expected a capsule for %s", name);
        return nullptr;
    }
    // A pointer into the capsule, which may be freed once __init__ returns; each caller copies the
    // content into the wrapper.
    return static_cast<T*>(PyCapsule_GetPointer(capsule, name));
}

void not_initialised() {
    PyErr_SetString(PyExc_RuntimeError,
                    "wrapper not initialised: call the base __init__ with its capsule");
}

// Floats are truncated by number_to_long, so a team of 1.9 becomes 1. Characters pass TEAM_2 as
// the highest, entities TEAM_NONE.
bool get_team_argument(PyObject* value, long highest, uint8_t& out) {
    long team = 0;
    if (!number_to_long(value, team))
        return false;
    if (team < 0 || team > highest) {
        PyErr_Format(PyExc_ValueError, "no team %ld", team);
        return false;
    }
    out = uint8_t(team);
    return true;
}

PyObject* new_float(float value) {
    return PyFloat_FromDouble(double(value));
}

// Server

ServerHost* get_host(PyObject* self) {
    // Two failures are told apart: a wrapper whose __init__ never ran, and a server already gone
    // because the manager's destructor cleared the host. Each sets a Python error and returns null
    // for the caller to pass on.
    auto handle = reinterpret_cast<ServerObject*>(self)->handle;
    if (handle == nullptr) {
        not_initialised();
        return nullptr;
    }
    ServerHost* host = (*handle)->host;
    if (host == nullptr)
        PyErr_SetString(PyExc_RuntimeError, "the server no longer exists");
    return host;
}

// The host once its world exists: create_server runs before that.
ServerHost* get_world_host(PyObject* self) {
    ServerHost* host = get_host(self);
    // A host with no world yet also fails, with its own error.
    if (host != nullptr && host->world == nullptr) {
        PyErr_SetString(PyExc_RuntimeError, "no map before on_start");
        return nullptr;
    }
    return host;
}

int server_init(PyObject* self, PyObject* args, PyObject* kwds) {
    auto handle = get_capsule<std::shared_ptr<ServerHandle>>(args, kwds, SERVER_CAPSULE);
    if (handle == nullptr)
        return -1;
    auto object = reinterpret_cast<ServerObject*>(self);
    // __init__ may run again on the same object; the earlier copy is freed first so it does not
    // leak.
    delete object->handle;
    object->handle = new std::shared_ptr<ServerHandle>(*handle);
    return 0;
}

void server_dealloc(PyObject* self) {
    // Deleting null does nothing, so a wrapper whose __init__ never ran is freed too.
    delete reinterpret_cast<ServerObject*>(self)->handle;
    Py_TYPE(self)->tp_free(self);
}

PyObject* server_set_map(PyObject* self, PyObject* arg) {
    std::string name;
    ServerHost* host = get_world_host(self);
    if (host == nullptr || !text_from_python(arg, name))
        return nullptr;
    return PyBool_FromLong(host->set_map(name));
}

PyObject* server_get_map_name(PyObject* self, PyObject*) {
    ServerHost* host = get_world_host(self);
    return host != nullptr ? text_to_python(host->get_map().name) : nullptr;
}

PyObject* server_get_objective(PyObject* self, PyObject* arg) {
    long which = 0;
    ServerHost* host = get_world_host(self);
    if (host == nullptr || !number_to_long(arg, which))
        return nullptr;
    Map& map = host->get_map();
    // Only 1 selects the first objective; any other number, 0 and 2 included, gives the second.
    return text_to_python(which == 1 ? map.objective1 : map.objective2);
}

PyObject* server_get_description(PyObject* self, PyObject*) {
    ServerHost* host = get_world_host(self);
    return host != nullptr ? text_to_python(host->get_map().description) : nullptr;
}

PyObject* server_send_chat(PyObject* self, PyObject* arg) {
    std::string text;
    ServerHost* host = get_host(self);
    if (host == nullptr || !text_from_python(arg, text))
        return nullptr;
    // Uses get_host, not get_world_host, so chat works before on_start, when no map exists yet.
    host->send_chat(text);
    Py_RETURN_NONE;
}

PyObject* server_get_entity(PyObject* self, PyObject* arg) {
    EntityRef ref;
    ServerHost* host = get_host(self);
    if (host == nullptr || !text_from_python(arg, ref.name))
        return nullptr;
    // A name with no map object gives None rather than a wrapper that would only raise.
    if (host->get_named_object(ref.name) == nullptr)
        Py_RETURN_NONE;
    // The handle is non-null here: get_host has already failed on a wrapper without one.
    ref.server = *reinterpret_cast<ServerObject*>(self)->handle;
    // The generation lets the reference go dead after a map change, even when the new map has an
    // object of the same name.
    ref.map_generation = host->map_generation;
    // The script gets a capsule, not a wrapper, and hands it to an Entity's __init__ to get one.
    return new_entity_capsule(ref);
}

PyObject* server_play_sound(PyObject* self, PyObject* args) {
    PyObject* name_object = nullptr;
    PyObject* event_object = nullptr;
    // Exactly two arguments; the parser raises TypeError otherwise.
    if (!PyArg_UnpackTuple(args, "play_sound", 2, 2, &name_object, &event_object))
        return nullptr;
    std::string name;
    long event = 0;
    ServerHost* host = get_host(self);
    if (host == nullptr || !text_from_python(name_object, name) ||
        !number_to_long(event_object, event))
        return nullptr;
    // Any nonzero number means an event, after truncation: 0.5 becomes 0 and is not one.
    host->play_sound(name, event != 0);
    Py_RETURN_NONE;
}

PyObject* server_get_map_time(PyObject* self, PyObject*) {
    ServerHost* host = get_host(self);
    return host != nullptr ? new_float(host->get_map_time()) : nullptr;
}

PyObject* server_set_map_time(PyObject* self, PyObject* arg) {
    ServerHost* host = get_host(self);
    if (host == nullptr)
        return nullptr;
    // PyFloat_AsDouble also takes ints; -1.0 is a valid result, so only a set error marks a
    // failure.
    double seconds = PyFloat_AsDouble(arg);
    if (seconds == -1.0 && PyErr_Occurred())
        return nullptr;
    // NaN and the infinities are refused before they reach the host.
    if (!std::isfinite(seconds)) {
        PyErr_SetString(PyExc_ValueError, "the map time must be a finite number");
        return nullptr;
    }
    host->set_map_time(float(seconds));
    Py_RETURN_NONE;
}

// METH_O methods get the one argument directly; METH_NOARGS ones get null as their second
// parameter. The all-null entry ends the table.
PyMethodDef server_methods[] = {
    {"set_map", server_set_map, METH_O, nullptr},
    {"get_map_name", server_get_map_name, METH_NOARGS, nullptr},
    {"get_objective", server_get_objective, METH_O, nullptr},
    {"get_description", server_get_description, METH_NOARGS, nullptr},
    {"send_chat", server_send_chat, METH_O, nullptr},
    {"get_entity", server_get_entity, METH_O, nullptr},
    {"play_sound", server_play_sound, METH_VARARGS, nullptr},
    {"get_map_time", server_get_map_time, METH_NOARGS, nullptr},
    {"set_map_time", server_set_map_time, METH_O, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// Character

Server::Character* get_character(PyObject* self) {
    auto handle = reinterpret_cast<CharacterObject*>(self)->handle;
    if (handle == nullptr) {
        not_initialised();
        return nullptr;
    }
    Server::Character* character = (*handle)->character;
    if (character == nullptr)
        PyErr_SetString(PyExc_RuntimeError, "the player has left");
    return character;
}

// The player's connection, which a character has until the player leaves.
ServerPeer* get_peer(PyObject* self) {
    // Checks the connection on top of the character, for methods that send to the player or
    // respawn them.
    Server::Character* character = get_character(self);
    if (character == nullptr)
        return nullptr;
    if (character->peer == nullptr)
        PyErr_SetString(PyExc_RuntimeError, "the player has left");
    return character->peer;
}

int character_init(PyObject* self, PyObject* args, PyObject* kwds) {
    auto handle = get_capsule<std::shared_ptr<CharacterHandle>>(args, kwds, CHARACTER_CAPSULE);
    if (handle == nullptr)
        return -1;
    auto object = reinterpret_cast<CharacterObject*>(self);
    // As in server_init: a second __init__ replaces the handle without leaking the first.
    delete object->handle;
    object->handle = new std::shared_ptr<CharacterHandle>(*handle);
    return 0;
}

void character_dealloc(PyObject* self) {
    delete reinterpret_cast<CharacterObject*>(self)->handle;
    Py_TYPE(self)->tp_free(self);
}

PyObject* character_get_team(PyObject* self, PyObject*) {
    Server::Character* character = get_character(self);
    return character != nullptr ? PyLong_FromLong(character->team) : nullptr;
}

PyObject* character_set_team(PyObject* self, PyObject* arg) {
    uint8_t team = 0;
    Server::Character* character = get_character(self);
    // The character is checked before the argument, so a departed player's error wins over a bad
    // team.
    if (character == nullptr || !get_team_argument(arg, World::TEAM_2, team))
        return nullptr;
    character->set_team(team);
    Py_RETURN_NONE;
}

PyObject* character_get_name(PyObject* self, PyObject*) {
    Server::Character* character = get_character(self);
    return character != nullptr ? text_to_python(character->name) : nullptr;
}

PyObject* character_send_chat(PyObject* self, PyObject* arg) {
    std::string text;
    ServerPeer* peer = get_peer(self);
    if (peer == nullptr || !text_from_python(arg, text))
        return nullptr;
    peer->send_chat(text);
    Py_RETURN_NONE;
}

PyObject* character_get_score(PyObject* self, PyObject*) {
    Server::Character* character = get_character(self);
    return character != nullptr ? PyLong_FromLong(character->score) : nullptr;
}

PyObject* character_set_score(PyObject* self, PyObject* arg) {
    long score = 0;
    Server::Character* character = get_character(self);
    if (character == nullptr || !number_to_long(arg, score))
        return nullptr;
    // number_to_long has kept the value within 32 bits, so the cast to int keeps it unchanged.
    character->set_score(int(score));
    Py_RETURN_NONE;
}

PyObject* character_respawn(PyObject* self, PyObject*) {
    ServerPeer* peer = get_peer(self);
    if (peer == nullptr)
        return nullptr;
    peer->respawn();
    Py_RETURN_NONE;
}

PyObject* character_kill(PyObject* self, PyObject*) {
    Server::Character* character = get_character(self);
    if (character == nullptr)
        return nullptr;
    // Killing a character that is already dead does nothing and still returns None.
    if (!character->dead)
        character->kill(nullptr);
    Py_RETURN_NONE;
}

PyMethodDef character_methods[] = {
    {"get_team", character_get_team, METH_NOARGS, nullptr},
    {"set_team", character_set_team, METH_O, nullptr},
    {"get_name", character_get_name, METH_NOARGS, nullptr},
    {"send_chat", character_send_chat, METH_O, nullptr},
    {"get_score", character_get_score, METH_NOARGS, nullptr},
    {"set_score", character_set_score, METH_O, nullptr},
    {"respawn", character_respawn, METH_NOARGS, nullptr},
    {"kill", character_kill, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// Entity

// The map object the wrapper names: an entity or a train node.
World::WorldObject* get_object(PyObject* self) {
    // The object is resolved again at every call, from the name through the server handle.
    EntityRef* ref = reinterpret_cast<EntityObject*>(self)->ref;
    if (ref == nullptr) {
        not_initialised();
        return nullptr;
    }
    ServerHost* host = ref->server->host;
    World::WorldObject* object = nullptr;
    // With the server gone or the map changed since the reference was made, no lookup happens and
    // the name is reported as gone.
    if (host != nullptr && host->map_generation == ref->map_generation)
        object = host->get_named_object(ref->name);
    if (object == nullptr)
        PyErr_Format(PyExc_RuntimeError, "the entity %s no longer exists", ref->name.c_str());
    return object;
}

// A node is a map object the script may find by name, but not an entity.
World::Entity* get_entity(PyObject* self) {
    World::WorldObject* object = get_object(self);
    if (object == nullptr)
        return nullptr;
    // get_object accepts nodes as well; methods that need an entity go through here.
    if (object->type != World::OBJECT_ENTITY) {
        PyErr_Format(PyExc_TypeError, "%s is a node, not an entity",
                     reinterpret_cast<EntityObject*>(self)->ref->name.c_str());
        return nullptr;
    }
    return static_cast<World::Entity*>(object);
}

// Where an Entity or Character wrapper stands.
bool get_position(PyObject* object, glm::vec3& out) {
    // PyObject_TypeCheck accepts subclasses, so the script's own classes built on Entity or
    // Character pass.
    if (PyObject_TypeCheck(object, &entity_type)) {
        World::WorldObject* target = get_object(object);
        if (target == nullptr)
            return false;
        out = target->get_position(true);
        return true;
    }
    if (PyObject_TypeCheck(object, &character_type)) {
        Server::Character* character = get_character(object);
        if (character == nullptr)
            return false;
        out = character->get_position(true);
        return true;
    }
    PyErr_Format(PyExc_TypeError, "expected an Entity or a Character, not %.100s",
                 Py_TYPE(object)->tp_name);
    return false;
}

int entity_init(PyObject* self, PyObject* args, PyObject* kwds) {
    auto ref = get_capsule<EntityRef>(args, kwds, ENTITY_CAPSULE);
    if (ref == nullptr)
        return -1;
    // The capsule's reference is copied, so the wrapper outlives its capsule.
    auto object = reinterpret_cast<EntityObject*>(self);
    delete object->ref;
    object->ref = new EntityRef(*ref);
    return 0;
}

void entity_dealloc(PyObject* self) {
    delete reinterpret_cast<EntityObject*>(self)->ref;
    Py_TYPE(self)->tp_free(self);
}

PyObject* entity_set_node(PyObject* self, PyObject* args) {
    PyObject* node_object = nullptr;
    PyObject* teleport_object = nullptr;
    // One or two arguments: teleport is optional and counts as 0 when left out.
    if (!PyArg_UnpackTuple(args, "set_node", 1, 2, &node_object, &teleport_object))
        return nullptr;
    long teleport = 0;
    if (teleport_object != nullptr && !number_to_long(teleport_object, teleport))
        return nullptr;
    World::WorldObject* node = nullptr;
    // None passes a null node to set_node; otherwise the argument must be an Entity wrapper, which
    // may name a train node.
    if (node_object != Py_None) {
        if (!PyObject_TypeCheck(node_object, &entity_type)) {
            PyErr_Format(PyExc_TypeError, "expected an Entity or None, not %.100s",
                         Py_TYPE(node_object)->tp_name);
            return nullptr;
        }
        // The node is resolved before self, so when both are gone the node's error is raised.
        node = get_object(node_object);
        if (node == nullptr)
            return nullptr;
    }
    World::Entity* entity = get_entity(self);
    if (entity == nullptr)
        return nullptr;
    return PyBool_FromLong(entity->set_node(node, teleport != 0));
}

PyObject* entity_get_team_distance(PyObject* self, PyObject* arg) {
    long team = 0;
    World::WorldObject* object = get_object(self);
    if (object == nullptr || !number_to_long(arg, team))
        return nullptr;
    // Not null here: get_object found an object, which needs a reference and a live host.
    ServerHost* host = reinterpret_cast<EntityObject*>(self)->ref->server->host;
    glm::vec3 position = object->get_position(true);
    // -1 marks that no distance was found yet, as real distances are never negative. With live
    // team members at 300 and 120 the result is 120; with none it is None.
    float best = -1.0f;
    for (NetworkPeer* peer : host->peers) {
        Server::Character* character = static_cast<ServerPeer*>(peer)->character;
        // Missing, destroyed and dead characters are skipped; a team that matches nobody also
        // gives None.
        if (character == nullptr || character->destroyed || character->dead ||
            character->team != team)
            continue;
        float distance = glm::distance(position, character->get_position(true));
        if (best < 0.0f || distance < best)
            best = distance;
    }
    if (best < 0.0f)
        Py_RETURN_NONE;
    return new_float(best);
}

PyObject* entity_get_entity_distance(PyObject* self, PyObject* arg) {
    glm::vec3 a, b;
    // Self and the argument may each be an Entity or a Character wrapper; the first that fails
    // sets the error.
    if (!get_position(self, a) || !get_position(arg, b))
        return nullptr;
    return new_float(glm::distance(a, b));
}

PyObject* entity_set_team(PyObject* self, PyObject* arg) {
    uint8_t team = 0;
    World::Entity* entity = get_entity(self);
    if (entity == nullptr || !get_team_argument(arg, World::TEAM_NONE, team))
        return nullptr;
    entity->set_team(team);
    Py_RETURN_NONE;
}

PyObject* entity_destroy(PyObject* self, PyObject*) {
    World::WorldObject* object = get_object(self);
    if (object == nullptr)
        return nullptr;
    // Works on nodes as well as entities, since it uses get_object; later lookups of the name then
    // fail.
    object->destroy();
    Py_RETURN_NONE;
}

PyMethodDef entity_methods[] = {
    {"set_node", entity_set_node, METH_VARARGS, nullptr},
    {"get_team_distance", entity_get_team_distance, METH_O, nullptr},
    {"get_entity_distance", entity_get_entity_distance, METH_O, nullptr},
    {"set_team", entity_set_team, METH_O, nullptr},
    {"destroy", entity_destroy, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// Fills a zeroed static type by hand: slots, a size taken from the instance layout, and the method
// table.
void set_up_type(PyTypeObject& type, const char* name, const char* doc, Py_ssize_t size,
                 initproc init, destructor dealloc, PyMethodDef* methods) {
    // What PyVarObject_HEAD_INIT gives a static type.
    Py_SET_REFCNT(reinterpret_cast<PyObject*>(&type), 1);
    type.tp_name = name;
    type.tp_doc = doc;
    type.tp_basicsize = size;
    // BASETYPE lets the script subclass the three wrappers.
    type.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE;
    // The generic allocator zero-fills instances, so handle and ref are null until __init__ runs,
    // which not_initialised reports.
    type.tp_new = PyType_GenericNew;
    type.tp_init = init;
    type.tp_dealloc = dealloc;
    type.tp_methods = methods;
}

// An m_size of -1 marks module state kept in globals, so the module cannot be loaded into
// sub-interpreters.
PyModuleDef zklib_definition = {
    PyModuleDef_HEAD_INIT, "zklib", nullptr, -1, nullptr, nullptr, nullptr, nullptr, nullptr};

} // namespace

PyObject* text_to_python(const std::string& text) {
    // Bytes that are not valid UTF-8 become lone surrogates and text_from_python turns them back
    // into the same bytes, so names survive the round trip.
    return PyUnicode_DecodeUTF8(text.data(), Py_ssize_t(text.size()), "surrogateescape");
}

bool text_from_python(PyObject* object, std::string& out) {
    // Bytes are taken as they stand, with no decoding.
    if (PyBytes_Check(object)) {
        out.assign(PyBytes_AS_STRING(object), size_t(PyBytes_GET_SIZE(object)));
    } else if (PyUnicode_Check(object)) {
        // The reverse of text_to_python: lone surrogates become the raw bytes again.
        PyRef bytes(PyUnicode_AsEncodedString(object, "utf-8", "surrogateescape"));
        if (!bytes)
            return false;
        out.assign(PyBytes_AS_STRING(bytes.get()), size_t(PyBytes_GET_SIZE(bytes.get())));
    } else {
        PyErr_Format(PyExc_TypeError, "expected str, not %.100s", Py_TYPE(object)->tp_name);
        return false;
    }
    // Texts end at their first NUL on the wire: the rest would be read as
    // the message's next fields by every client.
    if (out.find('\0') != std::string::npos) {
        // Cleared so the caller never sees the half-made text.
        out.clear();
        PyErr_SetString(PyExc_ValueError, "embedded null character");
        return false;
    }
    return true;
}

bool number_to_long(PyObject* value, long& out) {
    // Floats are truncated toward zero after the range check: 3.7 gives 3, -3.7 gives -3, 3e9
    // raises ValueError.
    if (PyFloat_Check(value)) {
        double number = PyFloat_AS_DOUBLE(value);
        if (!std::isfinite(number) || std::fabs(number) > 2147483647.0) {
            PyErr_SetString(PyExc_ValueError, "number out of range");
            return false;
        }
        out = long(number);
        return true;
    }
    // Other types are refused, bool aside, since Python's bool counts as an int here.
    if (!PyLong_Check(value)) {
        PyErr_Format(PyExc_TypeError, "expected a number, not %.100s", Py_TYPE(value)->tp_name);
        return false;
    }
    long number = PyLong_AsLong(value);
    // -1 is a valid number; only a set error, such as an overflow of long, means failure.
    if (number == -1 && PyErr_Occurred())
        return false;
    // Keeps every result within 32 bits even where long is 64 bits, so later casts to int hold.
    if (number < -2147483647L - 1 || number > 2147483647L) {
        PyErr_SetString(PyExc_OverflowError, "number out of range");
        return false;
    }
    out = number;
    return true;
}

PyObject* new_server_capsule(const std::shared_ptr<ServerHandle>& handle) {
    // A heap copy of the shared pointer, which keeps the handle alive; the capsule owns it and
    // frees it in its destructor, or it is deleted here if the capsule cannot be made.
    auto content = new std::shared_ptr<ServerHandle>(handle);
    PyObject* capsule = PyCapsule_New(content, SERVER_CAPSULE, free_server_capsule);
    if (capsule == nullptr)
        delete content;
    return capsule;
}

PyObject* new_character_capsule(const std::shared_ptr<CharacterHandle>& handle) {
    auto content = new std::shared_ptr<CharacterHandle>(handle);
    PyObject* capsule = PyCapsule_New(content, CHARACTER_CAPSULE, free_character_capsule);
    if (capsule == nullptr)
        delete content;
    return capsule;
}

PyObject* new_entity_capsule(const EntityRef& ref) {
    auto content = new EntityRef(ref);
    PyObject* capsule = PyCapsule_New(content, ENTITY_CAPSULE, free_entity_capsule);
    if (capsule == nullptr)
        delete content;
    return capsule;
}

// Called when "zklib" is first imported, through the init table set up before the interpreter
// starts; the types are filled in before PyType_Ready needs them.
PyObject* init_zklib_module() {
    set_up_type(character_type, "zklib.server.Character", "Character object",
                sizeof(CharacterObject), character_init, character_dealloc, character_methods);
    set_up_type(server_type, "zklib.server.Server", "Server object", sizeof(ServerObject),
                server_init, server_dealloc, server_methods);
    set_up_type(entity_type, "zklib.server.Entity", "Entity object", sizeof(EntityObject),
                entity_init, entity_dealloc, entity_methods);

    // PyRef frees the module and submodules if any step below fails and returns null.
    PyRef module(PyModule_Create(&zklib_definition));
    // Attributes of zklib, not modules of their own: "import zklib.server"
    // fails, "from zklib import server" works.
    PyRef server(PyModule_New("zklib.server"));
    PyRef constants(PyModule_New("zklib.constants"));
    if (!module || !server || !constants)
        return nullptr;
    if (PyModule_AddIntConstant(constants.get(), "TEAM_SPEC", World::TEAM_SPEC) < 0 ||
        PyModule_AddIntConstant(constants.get(), "TEAM_1", World::TEAM_1) < 0 ||
        PyModule_AddIntConstant(constants.get(), "TEAM_2", World::TEAM_2) < 0)
        return nullptr;
    PyTypeObject* types[] = {&character_type, &server_type, &entity_type};
    const char* names[] = {"Character", "Server", "Entity"};
    for (int i = 0; i < 3; i++) {
        // PyModule_AddObjectRef takes its own reference, so the static types and the PyRef-held
        // submodules keep theirs.
        if (PyType_Ready(types[i]) < 0 ||
            PyModule_AddObjectRef(server.get(), names[i], (PyObject*)types[i]) < 0)
            return nullptr;
    }
    if (PyModule_AddObjectRef(module.get(), "server", server.get()) < 0 ||
        PyModule_AddObjectRef(module.get(), "constants", constants.get()) < 0)
        return nullptr;
    // Ownership passes to the import system, which keeps the module in sys.modules.
    return module.release();
}
