#pragma once

#include "protocol/packet.h"

#include <cstdio>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

// "01 0A ff" -> the three bytes.
inline std::string hex_bytes(const char* hex) {
    std::string out;
    unsigned value = 0;
    int digits = 0;
    for (const char* c = hex; *c; c++) {
        int d;
        if (*c >= '0' && *c <= '9')
            d = *c - '0';
        else if (*c >= 'a' && *c <= 'f')
            d = *c - 'a' + 10;
        else if (*c >= 'A' && *c <= 'F')
            d = *c - 'A' + 10;
        else
            continue;
        value = value * 16 + unsigned(d);
        if (++digits == 2) {
            out.push_back(char(value));
            value = 0;
            digits = 0;
        }
    }
    return out;
}

inline std::string to_hex(const std::string& bytes) {
    std::string out;
    char buf[4];
    for (unsigned char c : bytes) {
        std::snprintf(buf, sizeof(buf), "%02X ", c);
        out += buf;
    }
    if (!out.empty())
        out.pop_back();
    return out;
}

inline std::string encode(Packet& packet) {
    DataStream stream;
    write_packet(packet, stream);
    return std::string(stream.data, stream.size);
}

enum Direction { TO_CLIENT, TO_SERVER, TO_MASTER };

struct GoldenMessage {
    const char* name;
    Direction direction;
    std::function<std::unique_ptr<Packet>()> make;
    const char* hex;
};

template <class T, class Fill> std::function<std::unique_ptr<Packet>()> message(Fill fill) {
    return [fill] {
        auto packet = std::make_unique<T>();
        fill(*packet);
        return std::unique_ptr<Packet>(std::move(packet));
    };
}

// One example of every message and of each conditional form, with its bytes
// worked out by hand from the wire tables.
const std::vector<GoldenMessage>& golden_messages();

// What the decoder of `direction` makes of the bytes (masters' messages are
// read straight into their class).
std::unique_ptr<Packet> decode_for(Direction direction, const std::string& bytes);

inline void PrintTo(const RGBColor& c, std::ostream* os) {
    *os << "(" << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ")";
}
