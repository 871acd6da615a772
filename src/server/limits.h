#pragma once

// What one client may make the server do. Every figure sits far above what
// an honest client sends, so only a flood ever meets one: beyond a limit a
// message is refused, and a client that goes on sending refused messages is
// disconnected.

#include <algorithm>
#include <cstddef>

// A token bucket: `burst` uses at once, then `rate` more each second.
struct FloodLimit {
    float burst;
    float rate;
};

class RateLimit {
public:
    explicit RateLimit(FloodLimit limit) : limit(limit), tokens(limit.burst) {}

    // True, using one up, when one is left.
    bool take() {
        if (tokens < 1.0f)
            return false;
        tokens -= 1.0f;
        return true;
    }
    void refill(float dt) { tokens = std::min(limit.burst, tokens + limit.rate * dt); }

private:
    FloodLimit limit;
    float tokens;
};

// Chat lines go reliably to every player: five at once, then one a second
// is still faster than anyone types.
constexpr FloodLimit CHAT_LIMIT = {5.0f, 1.0f};
// A tool change goes to every other player. Keys and the mouse wheel pass
// through all five tools in a moment; nobody does that twice a second.
constexpr FloodLimit TOOL_LIMIT = {10.0f, 5.0f};
// A team change kills the player and goes to everyone; a player switches a
// few times a match.
constexpr FloodLimit TEAM_LIMIT = {3.0f, 0.5f};
// Every message. A client sends its movement five times a second and at
// once when its walk changes, at most once a frame; shots and blocks come
// at most ten a second. A thousand a second is beyond any frame rate.
constexpr FloodLimit MESSAGE_LIMIT = {2000.0f, 1000.0f};
// Refused messages (malformed, or beyond a limit above) that a client may
// send before it is disconnected. An honest client sends none; a flood uses
// these up in a fraction of a second.
constexpr FloodLimit REFUSAL_LIMIT = {200.0f, 20.0f};

// Data of one client that ENet holds before the server takes it, in bytes.
// A tick's messages of an honest client are a few hundred bytes; this
// bounds what a client can make the server hold for it (with 32 slots, 2
// MiB in all) while reassembling or queueing its messages.
constexpr size_t MAX_WAITING_BYTES = 64 * 1024;
