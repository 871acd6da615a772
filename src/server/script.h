#pragma once

#include <string>

class ServerHost;
class ScriptCharacter;

namespace Server {
class Character;
} // namespace Server

// Every call the server makes into its game script goes through these two
// interfaces: the embedded interpreter implements them, and tests stand in
// for it with plain C++.
class ScriptManager {
public:
    virtual ~ScriptManager() {}

    // False when the script could not be loaded (the reason already
    // printed): there is no game to run.
    virtual bool is_loaded() { return true; }

    // Calls made into the script so far, its characters' included;
    // stand-ins may count none.
    virtual unsigned long count_calls() const { return 0; }

    // Attributes of the script's server object.
    virtual bool get_master() = 0;
    virtual int get_max_crates() = 0;
    virtual float get_crate_spawn_time() = 0;
    virtual std::string get_name() = 0;

    // Calls on the script's server object; results are ignored.
    virtual void on_start() = 0;
    virtual void update(float dt) = 0;
    virtual void on_intel_return() = 0;

    // The script object of a player who has just joined. Never null: an
    // object that could not be made refuses every vetoable action.
    virtual ScriptCharacter* create_character(Server::Character* character) = 0;
};

class ScriptCharacter {
public:
    virtual ~ScriptCharacter() {}

    // Handlers with veto: true lets the action happen.
    virtual bool on_hit(ScriptCharacter* attacker) = 0;
    virtual bool on_chat(const std::string& text, const std::string& sample) = 0;
    virtual bool on_team_chat(const std::string& text, const std::string& sample) = 0;
    virtual bool on_team(int team) = 0;
    virtual bool on_intel_pickup() = 0;
    virtual bool on_intel_capture() = 0;

    // Notifications. A null killer calls the script's handler without an
    // argument.
    virtual void on_death(ScriptCharacter* killer) = 0;
    virtual void on_destroy() = 0;
    virtual void on_intel_lose() = 0;
};

// The embedded Python 3 interpreter running the scripts of `directory`: the
// module "base" there, its helpers in its "lib". Never null; when the
// script cannot be loaded the error is printed, is_loaded() is false and
// the manager reads defaults and calls nothing.
ScriptManager* create_script_manager(ServerHost* host, const std::string& directory = "./server/");
