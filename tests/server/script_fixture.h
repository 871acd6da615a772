#pragma once

// A real server running a Python script written by the test into its
// temporary directory, with bot clients over loopback ENet.

#include "server/script.h"
#include "server/script_python.h"
#include "server_fixture.h"

#include <string>
#include <vector>

// Every test script starts with this: a game on the map "test" whose
// players let everything happen, and the list `events` in which handlers
// note what they saw. A test appends subclasses of Player and Game.
constexpr const char* SCRIPT_PRELUDE = R"(
from zklib import constants, server

events = []


def log(*parts):
    events.append(' '.join(str(part) for part in parts))


class Player(server.Character):
    def __init__(self, capsule, game):
        super().__init__(capsule)
        self.game = game

    def on_hit(self, attacker):
        pass

    def on_death(self, killer=None):
        pass

    def on_destroy(self):
        pass

    def on_chat(self, text, sample):
        pass

    def on_team_chat(self, text, sample):
        pass

    def on_team(self, team):
        pass

    def on_intel_pickup(self):
        pass

    def on_intel_capture(self):
        pass

    def on_intel_lose(self):
        pass


class Game(server.Server):
    master = False
    max_crates = 0
    crate_spawn_time = 30.0
    name = 'Test'

    def on_start(self):
        self.set_map('test')

    def update(self, dt):
        pass

    def create_character(self, capsule):
        return Player(capsule, self)

    def on_intel_return(self):
        pass


def create_server(capsule):
    return Game(capsule)
)";

class ScriptTest : public ServerTest {
protected:
    // Starts the server on the prelude followed by `body`.
    void start_script(const std::string& body) {
        start_raw_script(std::string(SCRIPT_PRELUDE) + body);
    }

    // Starts the server on exactly this base.py.
    void start_raw_script(const std::string& base) {
        dir.write("server/base.py", base);
        start_folder(dir.file("server"));
    }

    void start_folder(const std::string& folder) {
        PHYSFS_init(nullptr);
        host.reset(new ServerHost(
            0, [folder](ServerHost* server) { return create_script_manager(server, folder); },
            dir.path));
        ASSERT_TRUE(host->is_valid());
    }

    // What the script's handlers noted, oldest first.
    std::vector<std::string> events() {
        std::vector<std::string> out;
        PyObject* base = PyDict_GetItemString(PyImport_GetModuleDict(), "base");
        PyRef list(base != nullptr ? PyObject_GetAttrString(base, "events") : nullptr);
        if (!list || !PyList_Check(list.get())) {
            PyErr_Clear();
            return out;
        }
        for (Py_ssize_t i = 0; i < PyList_Size(list.get()); i++) {
            std::string line;
            if (text_from_python(PyList_GetItem(list.get(), i), line))
                out.push_back(line);
            else
                PyErr_Clear();
        }
        return out;
    }

    bool logged(const std::string& line) {
        for (const std::string& event : events()) {
            if (event == line)
                return true;
        }
        return false;
    }

    // Ticks until the script has noted `line`; false after `seconds`.
    bool tick_until_logged(const std::string& line, float seconds = 2.0f) {
        for (int i = 0; i < int(seconds / STEP); i++) {
            if (logged(line))
                return true;
            tick();
        }
        return logged(line);
    }

    // A living player of team 1 takes the team-2 intel to its own spawn
    // point; the capture, if the script allows it, happens in that step.
    void carry_intel_home(Server::Character* carrier) {
        place(carrier, INTEL2);
        tick(2);
        place(carrier, SPAWN1);
        tick(2);
    }

    void chat(TestClient& client, const std::string& text, int kind = CHAT_ALL) {
        ClientChatPacket packet;
        packet.chat_type = uint8_t(kind);
        packet.text = text;
        client.send(packet);
    }

    // Sends a chat line and waits until the script's on_chat has run.
    void command(TestClient& client, const std::string& text) {
        size_t before = events().size();
        chat(client, text);
        client.wait([&] { return events().size() > before; });
    }
};
