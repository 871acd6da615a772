// Calls from the server into its Python script: the interpreter, the
// script's server object and one character object per player.

#include "server/script.h"

#include "server/script_python.h"

#include <cstdio>
#include <cstdlib>

namespace {

// The interpreter lives until the process ends, but a process may load
// several script folders one after the other (the tests do): the modules of
// the previous folder are forgotten so that "base" is imported afresh.
const char* loader_code = R"(
import importlib, os, sys
paths = []
folders = ()
def use(new_paths):
    global paths, folders
    for path in paths:
        while path in sys.path:
            sys.path.remove(path)
        sys.path_importer_cache.pop(path, None)
    for name, module in list(sys.modules.items()):
        origin = getattr(module, '__file__', None)
        if name == 'base' or (origin and os.path.abspath(origin).startswith(folders)):
            del sys.modules[name]
    importlib.invalidate_caches()
    sys.path.extend(new_paths)
    paths = list(new_paths)
    folders = tuple(os.path.join(os.path.abspath(path), '') for path in new_paths)
)";

PyObject* loader = nullptr;

// The traceback goes to standard error and is not kept in sys.last_*, so
// the failed call's frames (and the wrappers they hold) are freed at once.
void print_error() {
    if (PyErr_Occurred())
        PyErr_PrintEx(0);
}

void start_interpreter() {
    if (Py_IsInitialized())
        return;
    PyImport_AppendInittab("zklib", &init_zklib_module);

    // UTF-8 whatever the locale, and the process locale left alone.
    PyPreConfig preconfig;
    PyPreConfig_InitPythonConfig(&preconfig);
    preconfig.utf8_mode = 1;
    preconfig.configure_locale = 0;
    PyStatus status = Py_PreInitialize(&preconfig);
    if (PyStatus_Exception(status))
        Py_ExitStatusException(status);

    PyConfig config;
    PyConfig_InitPythonConfig(&config);
    // The server owns SIGINT; script output interleaves with the server's.
    config.install_signal_handlers = 0;
    config.parse_argv = 0;
    config.buffered_stdio = 0;
    status = Py_InitializeFromConfig(&config);
    PyConfig_Clear(&config);
    if (PyStatus_Exception(status))
        Py_ExitStatusException(status);

    PyRef globals(PyDict_New());
    PyDict_SetItemString(globals.get(), "__builtins__", PyEval_GetBuiltins());
    PyRef result(PyRun_String(loader_code, Py_file_input, globals.get(), globals.get()));
    if (!result) {
        print_error();
        fprintf(stderr, "Could not start the script loader\n");
        exit(1);
    }
    loader = globals.release();
}

// Points sys.path at the script folder and its "lib" and forgets modules
// of an earlier folder.
void use_folder(const std::string& directory) {
    std::string base = directory;
    if (base.empty() || base.back() != '/')
        base += '/';
    // Any bytes a file name may hold.
    PyRef paths(Py_BuildValue("[NN]", PyUnicode_DecodeFSDefault(base.c_str()),
                              PyUnicode_DecodeFSDefault((base + "lib").c_str())));
    PyObject* use = PyDict_GetItemString(loader, "use");
    PyRef result(paths ? PyObject_CallOneArg(use, paths.get()) : nullptr);
    if (!result)
        print_error();
}

class PythonScriptCharacter : public ScriptCharacter {
public:
    // `calls` counts into the manager's count, which outlives characters.
    PythonScriptCharacter(std::shared_ptr<CharacterHandle> handle, PyObject* object,
                          unsigned long* calls)
        : handle(std::move(handle)), object(object), calls(calls) {}

    ~PythonScriptCharacter() override { handle->character = nullptr; }

    bool on_hit(ScriptCharacter* attacker) override {
        return call_handler("on_hit", object_of(attacker));
    }

    bool on_chat(const std::string& text, const std::string& sample) override {
        return call_text_handler("on_chat", text, sample);
    }

    bool on_team_chat(const std::string& text, const std::string& sample) override {
        return call_text_handler("on_team_chat", text, sample);
    }

    bool on_team(int team) override {
        PyRef value(PyLong_FromLong(team));
        return call_handler("on_team", value.get());
    }

    bool on_intel_pickup() override { return call_handler("on_intel_pickup"); }
    bool on_intel_capture() override { return call_handler("on_intel_capture"); }

    void on_death(ScriptCharacter* killer) override {
        // Without a killer the handler gets no argument at all.
        if (killer)
            notify("on_death", object_of(killer));
        else
            notify("on_death");
    }

    void on_destroy() override {
        notify("on_destroy");
        // The player has left: the script's wrappers of it go dead now,
        // though the character itself is deleted a substep later.
        handle->character = nullptr;
    }

    void on_intel_lose() override { notify("on_intel_lose"); }

private:
    static PyObject* object_of(ScriptCharacter* character) {
        auto python = dynamic_cast<PythonScriptCharacter*>(character);
        if (!python || !python->object)
            return Py_None;
        return python->object.get();
    }

    // A new reference to the handler's result, or null after printing why.
    template <class... Args> PyObject* call(const char* name, Args... args) {
        if (!object) {
            fprintf(stderr, "Script error: %s for a player without a script object\n", name);
            return nullptr;
        }
        (*calls)++;
        PyRef method(PyObject_GetAttrString(object.get(), name));
        PyObject* result = nullptr;
        if (method)
            result = PyObject_CallFunctionObjArgs(method.get(), args...,
                                                  static_cast<PyObject*>(nullptr));
        if (!result)
            print_error();
        return result;
    }

    // Only the object False, or an error, refuses the action.
    template <class... Args> bool call_handler(const char* name, Args... args) {
        PyRef result(call(name, args...));
        return result && result.get() != Py_False;
    }

    bool call_text_handler(const char* name, const std::string& text, const std::string& sample) {
        PyRef text_object(text_to_python(text));
        PyRef sample_object(text_to_python(sample));
        if (!text_object || !sample_object) {
            print_error();
            return false;
        }
        return call_handler(name, text_object.get(), sample_object.get());
    }

    template <class... Args> void notify(const char* name, Args... args) {
        PyRef result(call(name, args...));
    }

    std::shared_ptr<CharacterHandle> handle;
    PyRef object;
    unsigned long* calls;
};

class PythonScriptManager : public ScriptManager {
public:
    PythonScriptManager(ServerHost* host, const std::string& directory)
        : handle(std::make_shared<ServerHandle>()) {
        handle->host = host;
        start_interpreter();
        use_folder(directory);

        zklib_module.reset(PyImport_ImportModule("zklib"));
        if (zklib_module) {
            server_module.reset(PyObject_GetAttrString(zklib_module.get(), "server"));
            constants_module.reset(PyObject_GetAttrString(zklib_module.get(), "constants"));
        }
        print_error();

        base_module.reset(PyImport_ImportModule("base"));
        if (base_module) {
            PyRef capsule(new_server_capsule(handle));
            server_object.reset(
                PyObject_CallMethod(base_module.get(), "create_server", "O", capsule.get()));
        }
        print_error();
        if (server_object.get() == Py_None)
            server_object.reset();
        if (!server_object)
            fprintf(stderr, "Could not load server script from %s\n", directory.c_str());
    }

    ~PythonScriptManager() override {
        handle->host = nullptr;
        server_object.reset();
    }

    bool is_loaded() override { return static_cast<bool>(server_object); }

    bool get_master() override {
        PyRef value(get_attribute("master"));
        if (!value)
            return false;
        int truth = PyObject_IsTrue(value.get());
        if (truth < 0) {
            print_error();
            return false;
        }
        return truth != 0;
    }

    int get_max_crates() override {
        PyRef value(get_attribute("max_crates"));
        long number = 0;
        if (value && !number_to_long(value.get(), number))
            print_error();
        return int(number);
    }

    float get_crate_spawn_time() override {
        const float fallback = 30.0f;
        PyRef value(get_attribute("crate_spawn_time"));
        if (!value)
            return fallback;
        double seconds = PyFloat_AsDouble(value.get());
        if (seconds == -1.0 && PyErr_Occurred()) {
            print_error();
            return fallback;
        }
        return float(seconds);
    }

    std::string get_name() override {
        std::string name;
        PyRef value(get_attribute("name"));
        if (value && !text_from_python(value.get(), name))
            print_error();
        return name;
    }

    void on_start() override { call_void("on_start"); }

    void update(float dt) override {
        PyRef value(PyFloat_FromDouble(dt));
        call_void("update", value.get());
    }

    void on_intel_return() override { call_void("on_intel_return"); }

    unsigned long count_calls() const override { return calls; }

    ScriptCharacter* create_character(Server::Character* character) override {
        auto character_handle = std::make_shared<CharacterHandle>();
        character_handle->character = character;
        PyObject* object = nullptr;
        if (server_object) {
            calls++;
            PyRef capsule(new_character_capsule(character_handle));
            object =
                PyObject_CallMethod(server_object.get(), "create_character", "O", capsule.get());
            print_error();
            if (object == Py_None) {
                fprintf(stderr, "Script error: create_character returned None\n");
                Py_CLEAR(object);
            }
        }
        return new PythonScriptCharacter(character_handle, object, &calls);
    }

private:
    // A new reference, or null: without a server object (reported once at
    // start-up) silently, otherwise after printing the error.
    PyObject* get_attribute(const char* name) {
        if (!server_object)
            return nullptr;
        PyObject* value = PyObject_GetAttrString(server_object.get(), name);
        if (!value)
            print_error();
        return value;
    }

    template <class... Args> void call_void(const char* name, Args... args) {
        if (!server_object)
            return;
        calls++;
        PyRef method(PyObject_GetAttrString(server_object.get(), name));
        PyRef result;
        if (method)
            result.reset(PyObject_CallFunctionObjArgs(method.get(), args...,
                                                      static_cast<PyObject*>(nullptr)));
        if (!result)
            print_error();
    }

    std::shared_ptr<ServerHandle> handle;
    PyRef zklib_module;
    PyRef server_module;
    PyRef constants_module;
    PyRef base_module;
    PyRef server_object;
    unsigned long calls = 0;
};

} // namespace

ScriptManager* create_script_manager(ServerHost* host, const std::string& directory) {
    return new PythonScriptManager(host, directory);
}
