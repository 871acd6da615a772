#pragma once

#include "protocol/color.h"
#include "protocol/datastream.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <enet/enet.h>
#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>
#include <string>
#include <vector>

enum ServerPacketType {
    PACKET_SERVER_INFO = 0,
    PACKET_WORLD = 1,
    PACKET_SPAWN = 2,
    PACKET_DESTROY = 3,
    PACKET_SERVER_SHOOT = 4,
    PACKET_SERVER_CHAT = 5,
    PACKET_HP = 6,
    PACKET_KILL = 7,
    PACKET_CREATE_ENTITY = 8,
    PACKET_CHANGE_ENTITY = 9,
    PACKET_DESTROY_ENTITY = 10,
    PACKET_PLAY_SAMPLE = 11,
    PACKET_SCORE = 12,
    PACKET_SERVER_SET_TEAM = 13,
    PACKET_BUILD_BLOCKS = 14,
    PACKET_REMOVE_BLOCKS = 15,
    PACKET_SET_AMMO = 16,
    PACKET_TIMER = 17,
    PACKET_SERVER_SET_TOOL = 18,
    PACKET_HIT = 19,
};

enum ClientPacketType {
    PACKET_CONNECTION_INFO = 0,
    PACKET_MOVEMENT = 1,
    PACKET_CLIENT_SHOOT = 2,
    PACKET_CLIENT_CHAT = 3,
    PACKET_CLIENT_SET_TEAM = 4,
    PACKET_BUILD_BLOCK = 5,
    PACKET_CLIENT_SET_TOOL = 6,
};

enum MasterPacketType {
    PACKET_ADD_SERVER = 0,
    PACKET_SET_SERVER = 1,
};

enum ChatType {
    CHAT_ALL = 0,
    CHAT_TEAM = 1,
    CHAT_SERVER = 2,
};

// The largest message a client may send; the longest legitimate one is a
// chat line, and ENet alone would accept 32 MiB.
constexpr unsigned MAX_CLIENT_PACKET_SIZE = 4096;

// A snapshot stores each list's length in one byte.
constexpr size_t MAX_SNAPSHOT_RECORDS = 255;

class Packet {
public:
    virtual ~Packet() = default;
    virtual void read(DataStream& stream) = 0;
    virtual void write(DataStream& stream) = 0;
    // The bytes write() writes.
    virtual size_t payload_size() = 0;
    // False when any float field is NaN or infinite.
    virtual bool is_finite() = 0;

    int type;
    int flags;
    uint8_t channel;

protected:
    Packet(int type, int flags, uint8_t channel) : type(type), flags(flags), channel(channel) {}
};

// Visitors that a message's field list is run through: one list reads,
// writes and checks a message, so the three can never disagree. Fields are
// taken by non-const reference so that these overloads win over the
// catch-all for records.
class PacketReader {
public:
    explicit PacketReader(DataStream& stream) : stream(stream) {}

    void operator()(uint8_t& v) { v = stream.read_uint8(); }
    void operator()(bool& v) { v = stream.read_uint8() != 0; }
    void operator()(uint16_t& v) { v = stream.read_uint16(); }
    void operator()(uint32_t& v) { v = stream.read_uint32(); }
    void operator()(int32_t& v) { v = stream.read_int32(); }
    void operator()(float& v) { v = stream.read_float(); }
    void operator()(glm::vec3& v) { stream.read_vec3(v); }
    void operator()(glm::quat& q) { stream.read_quat(q); }
    void operator()(std::string& s) { stream.read_string(s); }
    void operator()(RGBColor& c) {
        c.r = stream.read_uint8();
        c.g = stream.read_uint8();
        c.b = stream.read_uint8();
    }
    template <class Record> void operator()(Record& record) { record.fields(*this); }

    // Reads n records, appending each.
    template <class Record> void list(std::vector<Record>& items, uint8_t n) {
        items.reserve(items.size() + n);
        for (unsigned i = 0; i < n; i++) {
            items.emplace_back();
            (*this)(items.back());
        }
    }

    // Reads records while at least min_bytes remain; a shorter tail is left
    // unread.
    template <class Record> void to_end(std::vector<Record>& items, unsigned min_bytes = 1) {
        while (stream.get_size() - stream.tell() >= min_bytes) {
            unsigned before = stream.tell();
            items.emplace_back();
            (*this)(items.back());
            if (stream.tell() == before)
                break;
        }
    }

    // Every remaining byte, no terminator.
    void rest(std::string& s) { stream.read(s); }

    DataStream& stream;
};

// The record lists of a message, for the visitors that go over the records
// there are (writing, sizing, checking); reading makes them instead.
template <class Self> class RecordWalk {
public:
    template <class Record> void list(std::vector<Record>& items, uint8_t n) {
        for (unsigned i = 0; i < n; i++)
            self()(items[i]);
    }
    template <class Record> void to_end(std::vector<Record>& items, unsigned = 1) {
        for (Record& item : items)
            self()(item);
    }

private:
    Self& self() { return static_cast<Self&>(*this); }
};

class PacketWriter : public RecordWalk<PacketWriter> {
public:
    explicit PacketWriter(DataStream& stream) : stream(stream) {}

    void operator()(uint8_t v) { stream.write_uint8(v); }
    void operator()(bool v) { stream.write_uint8(v ? 1 : 0); }
    void operator()(uint16_t v) { stream.write_uint16(v); }
    void operator()(uint32_t v) { stream.write_uint32(v); }
    void operator()(int32_t v) { stream.write_int32(v); }
    void operator()(float v) { stream.write_float(v); }
    void operator()(glm::vec3& v) { stream.write_vec3(v); }
    void operator()(glm::quat& q) { stream.write_quat(q); }
    void operator()(std::string& s) { stream.write_string(s); }
    void operator()(RGBColor& c) {
        stream.write_uint8(c.r);
        stream.write_uint8(c.g);
        stream.write_uint8(c.b);
    }
    template <class Record> void operator()(Record& record) { record.fields(*this); }

    void rest(std::string& s) { stream.write(s); }

    DataStream& stream;
};

// Counts what PacketWriter writes, so that a message is encoded once into
// a buffer of exactly its size.
class PacketSizer : public RecordWalk<PacketSizer> {
public:
    void operator()(uint8_t) { bytes += 1; }
    void operator()(bool) { bytes += 1; }
    void operator()(uint16_t) { bytes += 2; }
    void operator()(uint32_t) { bytes += 4; }
    void operator()(int32_t) { bytes += 4; }
    void operator()(float) { bytes += 4; }
    void operator()(glm::vec3&) { bytes += 12; }
    void operator()(glm::quat&) { bytes += 16; }
    void operator()(std::string& s) { bytes += s.size() + 1; }
    void operator()(RGBColor&) { bytes += 3; }
    template <class Record> void operator()(Record& record) { record.fields(*this); }

    void rest(std::string& s) { bytes += s.size(); }

    size_t bytes = 0;
};

class FiniteCheck : public RecordWalk<FiniteCheck> {
public:
    void operator()(uint8_t) {}
    void operator()(bool) {}
    void operator()(uint16_t) {}
    void operator()(uint32_t) {}
    void operator()(int32_t) {}
    void operator()(float v) { finite = finite && std::isfinite(v); }
    void operator()(glm::vec3& v) {
        (*this)(v.x);
        (*this)(v.y);
        (*this)(v.z);
    }
    void operator()(glm::quat& q) {
        (*this)(q.x);
        (*this)(q.y);
        (*this)(q.z);
        (*this)(q.w);
    }
    void operator()(std::string&) {}
    void operator()(RGBColor&) {}
    template <class Record> void operator()(Record& record) { record.fields(*this); }

    void rest(std::string&) {}

    bool finite = true;
};

// The count a list goes out with; a reader overwrites it from the wire.
template <class Record> uint8_t list_count(const std::vector<Record>& items) {
    return uint8_t(std::min(items.size(), MAX_SNAPSHOT_RECORDS));
}

// Base of every message: the type id, delivery and channel come from the
// template arguments, and Self::fields lists the payload in wire order.
template <class Self, int Type, int Flags, uint8_t Channel> class Message : public Packet {
public:
    Message() : Packet(Type, Flags, Channel) {}

    void read(DataStream& stream) override {
        PacketReader io(stream);
        self().fields(io);
    }
    void write(DataStream& stream) override {
        PacketWriter io(stream);
        self().fields(io);
    }
    size_t payload_size() override {
        PacketSizer io;
        self().fields(io);
        return io.bytes;
    }
    bool is_finite() override {
        FiniteCheck io;
        self().fields(io);
        return io.finite;
    }

private:
    Self& self() { return static_cast<Self&>(*this); }
};

struct PlayerData {
    uint8_t id = 0;
    glm::vec3 position = glm::vec3(0.0f);
    glm::vec3 velocity = glm::vec3(0.0f);
    float look_angle = 0.0f;
    float walk_angle = 0.0f;
    bool walking = false;
    bool jump = false;
    uint16_t ping = 0;

    template <class IO> void fields(IO& io) {
        io(id);
        io(position);
        io(velocity);
        io(walking);
        if (walking)
            io(walk_angle);
        io(look_angle);
        io(jump);
        io(ping);
    }
};

struct EntityData {
    uint8_t id = 0;
    glm::vec3 position = glm::vec3(0.0f);
    glm::vec3 velocity = glm::vec3(0.0f);
    glm::quat rotation = glm::quat(1.0f, 0.0f, 0.0f, 0.0f);

    template <class IO> void fields(IO& io) {
        io(id);
        io(position);
        io(velocity);
        io(rotation);
    }
};

struct ColorBlock {
    glm::vec3 position = glm::vec3(0.0f);
    RGBColor color;

    template <class IO> void fields(IO& io) {
        io(position);
        io(color);
    }
};

// Server to client.

struct ServerInfo : Message<ServerInfo, PACKET_SERVER_INFO, ENET_PACKET_FLAG_RELIABLE, 0> {
    std::string map;

    template <class IO> void fields(IO& io) { io(map); }
};

struct WorldPacket : Message<WorldPacket, PACKET_WORLD, ENET_PACKET_FLAG_UNSEQUENCED, 2> {
    // At most MAX_SNAPSHOT_RECORDS of each go out; the rest are left off.
    std::vector<PlayerData> players;
    std::vector<EntityData> entities;

    template <class IO> void fields(IO& io) {
        uint8_t player_count = list_count(players);
        uint8_t entity_count = list_count(entities);
        io(player_count);
        io(entity_count);
        io.list(players, player_count);
        io.list(entities, entity_count);
    }
};

struct SpawnPacket : Message<SpawnPacket, PACKET_SPAWN, ENET_PACKET_FLAG_RELIABLE, 0> {
    uint8_t id = 0;
    uint8_t team = 0;
    bool dead = false;
    glm::vec3 position = glm::vec3(0.0f);
    std::string name;

    template <class IO> void fields(IO& io) {
        io(id);
        io(name);
        io(team);
        io(dead);
        if (!dead)
            io(position);
    }
};

struct DestroyPacket : Message<DestroyPacket, PACKET_DESTROY, ENET_PACKET_FLAG_RELIABLE, 0> {
    uint8_t id = 0;

    template <class IO> void fields(IO& io) { io(id); }
};

struct ServerShootPacket
    : Message<ServerShootPacket, PACKET_SERVER_SHOOT, ENET_PACKET_FLAG_RELIABLE, 3> {
    uint8_t id = 0;
    glm::vec3 position = glm::vec3(0.0f);
    glm::vec3 direction = glm::vec3(0.0f);

    template <class IO> void fields(IO& io) {
        io(id);
        io(position);
        io(direction);
    }
};

struct ServerChatPacket
    : Message<ServerChatPacket, PACKET_SERVER_CHAT, ENET_PACKET_FLAG_RELIABLE, 0> {
    uint8_t chat_type = CHAT_ALL;
    uint8_t id = 0;
    std::string text;
    std::string sample;

    template <class IO> void fields(IO& io) {
        io(chat_type);
        if (chat_type != CHAT_SERVER)
            io(id);
        io(text);
        io(sample);
    }
};

struct HPPacket : Message<HPPacket, PACKET_HP, ENET_PACKET_FLAG_RELIABLE, 0> {
    uint8_t hp = 0;
    bool damaged = false;

    template <class IO> void fields(IO& io) {
        io(hp);
        io(damaged);
    }
};

struct KillPacket : Message<KillPacket, PACKET_KILL, ENET_PACKET_FLAG_RELIABLE, 0> {
    uint8_t id = 0;
    uint8_t killer = 0;

    template <class IO> void fields(IO& io) {
        io(id);
        io(killer);
    }
};

struct CreateEntity : Message<CreateEntity, PACKET_CREATE_ENTITY, ENET_PACKET_FLAG_RELIABLE, 0> {
    uint8_t id = 0;
    uint8_t entity_type = 0;

    template <class IO> void fields(IO& io) {
        io(id);
        io(entity_type);
    }
};

struct ChangeEntity : Message<ChangeEntity, PACKET_CHANGE_ENTITY, ENET_PACKET_FLAG_RELIABLE, 0> {
    uint8_t id = 0;
    uint8_t carrier = 0;
    glm::vec3 position = glm::vec3(0.0f);
    uint8_t team = 0;
    std::string model;
    float scale = 0.0f;
    uint16_t health = 0;

    template <class IO> void fields(IO& io) {
        io(id);
        io(team);
        io(position);
        io(carrier);
        io(health);
        io(model);
        if (!model.empty())
            io(scale);
    }
};

struct DestroyEntity : Message<DestroyEntity, PACKET_DESTROY_ENTITY, ENET_PACKET_FLAG_RELIABLE, 0> {
    uint8_t id = 0;

    template <class IO> void fields(IO& io) { io(id); }
};

struct PlaySample : Message<PlaySample, PACKET_PLAY_SAMPLE, ENET_PACKET_FLAG_RELIABLE, 0> {
    // Runs to the end of the message, unterminated.
    std::string name;
    bool event = false;

    template <class IO> void fields(IO& io) {
        io(event);
        io.rest(name);
    }
};

struct ScorePacket : Message<ScorePacket, PACKET_SCORE, ENET_PACKET_FLAG_RELIABLE, 0> {
    uint8_t id = 0;
    int32_t score = 0;

    template <class IO> void fields(IO& io) {
        io(id);
        io(score);
    }
};

struct ServerSetTeam
    : Message<ServerSetTeam, PACKET_SERVER_SET_TEAM, ENET_PACKET_FLAG_RELIABLE, 0> {
    uint8_t id = 0;
    uint8_t team = 0;

    template <class IO> void fields(IO& io) {
        io(id);
        io(team);
    }
};

struct BuildBlocks : Message<BuildBlocks, PACKET_BUILD_BLOCKS, ENET_PACKET_FLAG_RELIABLE, 0> {
    std::vector<ColorBlock> blocks;

    template <class IO> void fields(IO& io) { io.to_end(blocks); }
};

struct RemoveBlocks : Message<RemoveBlocks, PACKET_REMOVE_BLOCKS, ENET_PACKET_FLAG_RELIABLE, 0> {
    std::vector<uint32_t> indices;

    // One to three trailing bytes cannot hold an index and are ignored.
    template <class IO> void fields(IO& io) { io.to_end(indices, 4); }
};

struct SetAmmo : Message<SetAmmo, PACKET_SET_AMMO, ENET_PACKET_FLAG_RELIABLE, 0> {
    uint8_t tool = 0;
    uint8_t ammo = 0;

    template <class IO> void fields(IO& io) {
        io(tool);
        io(ammo);
    }
};

struct TimerPacket : Message<TimerPacket, PACKET_TIMER, ENET_PACKET_FLAG_RELIABLE, 0> {
    float time = 0.0f;

    template <class IO> void fields(IO& io) { io(time); }
};

struct ServerSetTool
    : Message<ServerSetTool, PACKET_SERVER_SET_TOOL, ENET_PACKET_FLAG_RELIABLE, 0> {
    uint8_t id = 0;
    uint8_t tool = 0;

    template <class IO> void fields(IO& io) {
        io(id);
        io(tool);
    }
};

struct HitPacket : Message<HitPacket, PACKET_HIT, ENET_PACKET_FLAG_RELIABLE, 0> {
    uint8_t id = 0;

    template <class IO> void fields(IO& io) { io(id); }
};

// Client to server.

struct ConnectionInfo
    : Message<ConnectionInfo, PACKET_CONNECTION_INFO, ENET_PACKET_FLAG_RELIABLE, 0> {
    std::string name;

    template <class IO> void fields(IO& io) { io(name); }
};

struct MovementPacket : Message<MovementPacket, PACKET_MOVEMENT, ENET_PACKET_FLAG_UNSEQUENCED, 1> {
    glm::vec3 position = glm::vec3(0.0f);
    float look_angle = 0.0f;
    float walk_angle = 0.0f;
    bool walking = false;
    bool jump = false;

    template <class IO> void fields(IO& io) {
        io(position);
        io(walking);
        if (walking)
            io(walk_angle);
        io(look_angle);
        io(jump);
    }
};

struct ClientShootPacket
    : Message<ClientShootPacket, PACKET_CLIENT_SHOOT, ENET_PACKET_FLAG_RELIABLE, 3> {
    glm::vec3 direction = glm::vec3(0.0f);

    template <class IO> void fields(IO& io) { io(direction); }
};

struct ClientChatPacket
    : Message<ClientChatPacket, PACKET_CLIENT_CHAT, ENET_PACKET_FLAG_RELIABLE, 0> {
    uint8_t chat_type = CHAT_ALL;
    std::string text;
    std::string sample;

    template <class IO> void fields(IO& io) {
        io(chat_type);
        io(text);
        io(sample);
    }
};

struct ClientSetTeam
    : Message<ClientSetTeam, PACKET_CLIENT_SET_TEAM, ENET_PACKET_FLAG_RELIABLE, 0> {
    uint8_t team = 0;

    template <class IO> void fields(IO& io) { io(team); }
};

struct BuildBlock : Message<BuildBlock, PACKET_BUILD_BLOCK, ENET_PACKET_FLAG_RELIABLE, 0> {
    glm::vec3 position = glm::vec3(0.0f);
    RGBColor color;

    template <class IO> void fields(IO& io) {
        io(position);
        io(color);
    }
};

struct ClientSetTool
    : Message<ClientSetTool, PACKET_CLIENT_SET_TOOL, ENET_PACKET_FLAG_RELIABLE, 0> {
    uint8_t tool = 0;

    template <class IO> void fields(IO& io) { io(tool); }
};

// Server to master server.

struct AddServer : Message<AddServer, PACKET_ADD_SERVER, ENET_PACKET_FLAG_RELIABLE, 0> {
    std::string name;
    // The master lists every server on the default port, whatever it binds.
    uint16_t port = 7777;
    uint8_t reserved = 0;

    template <class IO> void fields(IO& io) {
        io(name);
        io(port);
        io(reserved);
    }
};

struct SetServer : Message<SetServer, PACKET_SET_SERVER, ENET_PACKET_FLAG_RELIABLE, 0> {
    uint8_t players = 0;

    template <class IO> void fields(IO& io) { io(players); }
};

// The type byte, then the payload.
void write_packet(Packet& packet, DataStream& stream);

// A new, empty message of the given id in each direction, or null.
Packet* new_server_packet(int type);
Packet* new_client_packet(int type);

// Why a decoder refused a message.
enum PacketErrorKind {
    PACKET_NO_ERROR,
    PACKET_EMPTY,
    PACKET_INVALID_TYPE,
    PACKET_OVERSIZED,
    PACKET_INCOMPLETE,
    PACKET_NON_FINITE,
};

struct PacketError {
    PacketErrorKind kind = PACKET_NO_ERROR;
    int type = 0;
    unsigned size = 0;
};

// The line that reports a refused message, without its line end: for
// example "Packet: Invalid packet type: 9". Empty for an empty message:
// it names no type to report, so it is dropped without a word.
std::string describe_packet_error(const PacketError& error);
// The two parts of that line: what kind of refusal ("Packet: Invalid
// packet type", empty for an empty message) and about which message ("9").
const char* packet_error_label(PacketErrorKind kind);
std::string describe_packet_error_detail(const PacketError& error);

// Decoders: each returns a new message owned by the caller, or null. For an
// unknown id and for a payload that ends before its last field they return
// null and tell why: in `error` when the caller passes one, otherwise as a
// printed line; a zero length returns null silently.
// read_server_packet decodes what the server sends (the client runs it).
Packet* read_server_packet(char* data, unsigned len, PacketError* error = nullptr);
// read_client_packet decodes what clients send (the server runs it); it
// also drops messages over MAX_CLIENT_PACKET_SIZE bytes and messages with a
// non-finite float.
Packet* read_client_packet(char* data, unsigned len, PacketError* error = nullptr);

using PacketDecoder = Packet* (*)(char* data, unsigned len, PacketError* error);
