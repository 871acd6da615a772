/*
 * Implements the script interfaces for the server tests. StubScript answers the configuration
 * queries from a StubConfig, sets the start map when started, and makes one StubCharacter for each
 * server character. Every handler goes through record, which appends a text event, calls the
 * test's on_event hook, and returns false when the event's first word is in refuse. saw and count
 * then search that log. Each StubCharacter removes itself from its owner's alive set when deleted,
 * so the owner must outlive its characters.
 */
#pragma once

// A C++ stand-in for the game script: it records every call the server
// makes into it, refuses the handlers it is told to, and lets a test act
// from inside a handler.

#include "server/rules.h"
#include "server/script.h"
#include "server/server.h"

#include <functional>
#include <set>
#include <string>
#include <vector>

// The "test" start map and zero crates are the defaults the server tests rely on.
struct StubConfig {
    std::string start_map = "test";
    bool master = false;
    int max_crates = 0;
    float crate_spawn_time = 30.0f;
    std::string name = "Test";
};

class StubScript;

class StubCharacter : public ScriptCharacter {
public:
    // The name is copied when the character is made, so every later event uses the name it had at
    // creation.
    StubCharacter(StubScript* owner, Server::Character* character)
        : owner(owner), character(character), name(character->name) {}
    ~StubCharacter() override;

    bool on_hit(ScriptCharacter* attacker) override;
    bool on_chat(const std::string& text, const std::string& sample) override;
    bool on_team_chat(const std::string& text, const std::string& sample) override;
    bool on_team(int team) override;
    bool on_intel_pickup() override;
    bool on_intel_capture() override;
    void on_death(ScriptCharacter* killer) override;
    void on_destroy() override;
    void on_intel_lose() override;

    StubScript* owner;
    Server::Character* character;
    std::string name;
};

class StubScript : public ScriptManager {
public:
    StubScript(ServerHost* host, const StubConfig& config) : host(host), config(config) {}

    bool get_master() override { return config.master; }
    int get_max_crates() override { return config.max_crates; }
    float get_crate_spawn_time() override { return config.crate_spawn_time; }
    std::string get_name() override { return config.name; }

    void on_start() override {
        record("on_start");
        // An empty start_map leaves the map unset when the server starts.
        if (!config.start_map.empty())
            host->set_map(config.start_map);
    }
    // Updates are counted rather than recorded, so the event log does not grow with every tick.
    void update(float dt) override {
        updates++;
        if (on_update)
            on_update(dt);
    }
    void on_intel_return() override { record("on_intel_return"); }

    ScriptCharacter* create_character(Server::Character* character) override {
        record("create_character " + character->name);
        auto* made = new StubCharacter(this, character);
        // The character stays in alive until its destructor removes it.
        alive.insert(made);
        return made;
    }

    // Records the event, lets the test act on it, and answers whether a
    // handler of that name may go ahead.
    bool record(const std::string& event) {
        events.push_back(event);
        if (on_event)
            on_event(event);
        // The handler name is the text before the first space; with no space, npos makes substr
        // keep the whole string. For example, "on_team switcher 1" is checked as "on_team". The
        // hook has already run, so a refused event still reaches it.
        return refuse.count(event.substr(0, event.find(' '))) == 0;
    }

    // Only an exact match of the whole event string counts.
    bool saw(const std::string& event) const {
        for (const std::string& e : events) {
            if (e == event)
                return true;
        }
        return false;
    }

    int count(const std::string& event) const {
        int n = 0;
        for (const std::string& e : events) {
            if (e == event)
                n++;
        }
        return n;
    }

    ServerHost* host;
    StubConfig config;
    std::vector<std::string> events;
    // Handler names ("on_hit", "on_chat", ...) that refuse.
    std::set<std::string> refuse;
    std::function<void(const std::string&)> on_event;
    std::function<void(float)> on_update;
    int updates = 0;
    // The characters made by create_character that have not yet been deleted.
    std::set<StubCharacter*> alive;
};

inline StubCharacter::~StubCharacter() {
    owner->alive.erase(this);
}

inline std::string who(ScriptCharacter* character) {
    // A null character gives "-", as in "on_hit stayer -". The cast assumes that every non-null
    // character came from this script.
    return character != nullptr ? static_cast<StubCharacter*>(character)->name : "-";
}

inline bool StubCharacter::on_hit(ScriptCharacter* attacker) {
    return owner->record("on_hit " + name + " " + who(attacker));
}
inline bool StubCharacter::on_chat(const std::string& text, const std::string& sample) {
    return owner->record("on_chat " + name + " " + text + "|" + sample);
}
inline bool StubCharacter::on_team_chat(const std::string& text, const std::string& sample) {
    return owner->record("on_team_chat " + name + " " + text + "|" + sample);
}
inline bool StubCharacter::on_team(int team) {
    return owner->record("on_team " + name + " " + std::to_string(team));
}
inline bool StubCharacter::on_intel_pickup() {
    return owner->record("on_intel_pickup " + name);
}
inline bool StubCharacter::on_intel_capture() {
    return owner->record("on_intel_capture " + name);
}
// The void handlers ignore what record returns, so putting their names in refuse has no effect.
inline void StubCharacter::on_death(ScriptCharacter* killer) {
    owner->record("on_death " + name + " " + who(killer));
}
inline void StubCharacter::on_destroy() {
    owner->record("on_destroy " + name);
}
inline void StubCharacter::on_intel_lose() {
    owner->record("on_intel_lose " + name);
}
