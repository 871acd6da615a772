/*
 * Holds the table of golden messages. Each entry has a name, the direction the message travels, a
 * factory that builds it through message<T> with a setup lambda, and the exact bytes it must
 * encode to, written as hex. The first byte is the message type, numbered separately for each
 * direction, followed by its fields in little-endian order. Several entries show fields left off
 * the wire by a flag or an empty value. decode_for turns bytes back into a packet with the decoder
 * for the entry's direction, so the same table can check both encoding and decoding.
 */
#include "wire_helpers.h"

using glm::vec3;

// Floats used below: 1 = 0000803F, 2 = 00000040, 3 = 00004040, 4 = 00008040,
// 0.5 = 0000003F, -1 = 000080BF, 45 = 00003442, 90 = 0000B442.
const std::vector<GoldenMessage>& golden_messages() {
    // A function-local static builds the table once, on first use, and every caller gets the same
    // vector.
    static const std::vector<GoldenMessage> table = {
        {"ServerInfo", TO_CLIENT, message<ServerInfo>([](ServerInfo& m) { m.map = "ab"; }),
         "00 61 62 00"},
        {"WorldPacket empty", TO_CLIENT, message<WorldPacket>([](WorldPacket&) {}), "01 00 00"},
        {"WorldPacket walking player and entity", TO_CLIENT,
         message<WorldPacket>([](WorldPacket& m) {
             // After the type byte come the player count and the entity count (01 01), then each
             // player: id, position, velocity, walking flag, walk angle, look angle, jump flag,
             // and ping 300 as the little-endian uint16 2C01.
             PlayerData p;
             p.id = 5;
             p.position = vec3(1, 2, 3);
             p.velocity = vec3(0.5f, 0, 0);
             p.walking = true;
             p.walk_angle = 45;
             p.look_angle = 90;
             p.jump = true;
             p.ping = 300;
             m.players.push_back(p);
             // The entity record is id, position and velocity, followed by four floats from fields
             // the setup leaves at their defaults, 0, 0, 0 and 1.
             EntityData e;
             e.id = 7;
             e.position = vec3(4, 0, 0);
             e.velocity = vec3(0, 0, -1);
             m.entities.push_back(e);
         }),
         "01 01 01"
         " 05 0000803F 00000040 00004040 0000003F 00000000 00000000 01 00003442 0000B442 01 2C01"
         " 07 00008040 00000000 00000000 00000000 00000000 000080BF"
         " 00000000 00000000 00000000 0000803F"},
        {"WorldPacket standing player", TO_CLIENT, message<WorldPacket>([](WorldPacket& m) {
             // With walking false the walk angle is skipped, so the standing record is four bytes
             // shorter than the walking one.
             PlayerData p;
             p.id = 5;
             p.position = vec3(1, 2, 3);
             p.walk_angle = 45; // not on the wire while standing
             p.look_angle = 90;
             p.ping = 300;
             m.players.push_back(p);
         }),
         "01 01 00 05 0000803F 00000040 00004040 00000000 00000000 00000000 00 0000B442 00 2C01"},
        {"SpawnPacket alive", TO_CLIENT, message<SpawnPacket>([](SpawnPacket& m) {
             // Spawn is id, zero-terminated name, team and dead flag, then the position only while
             // the player is alive.
             m.id = 3;
             m.name = "Al";
             m.team = 2;
             m.position = vec3(1, 2, 3);
         }),
         "02 03 41 6C 00 02 00 0000803F 00000040 00004040"},
        {"SpawnPacket dead", TO_CLIENT, message<SpawnPacket>([](SpawnPacket& m) {
             // The dead flag 01 ends the message, so the position set here never reaches the
             // bytes.
             m.id = 3;
             m.name = "Al";
             m.team = 1;
             m.dead = true;
             m.position = vec3(1, 2, 3); // not on the wire while dead
         }),
         "02 03 41 6C 00 01 01"},
        {"DestroyPacket", TO_CLIENT, message<DestroyPacket>([](DestroyPacket& m) { m.id = 4; }),
         "03 04"},
        {"ServerShootPacket", TO_CLIENT, message<ServerShootPacket>([](ServerShootPacket& m) {
             m.id = 2;
             m.position = vec3(1, 0, 0);
             m.direction = vec3(0, 1, 0);
         }),
         "04 02 0000803F 00000000 00000000 00000000 0000803F 00000000"},
        {"ServerChatPacket server", TO_CLIENT, message<ServerChatPacket>([](ServerChatPacket& m) {
             // A chat line is its chat type, then the sender id except for server lines, then the
             // text and the sample, each zero-terminated; an unset sample is a lone zero byte.
             m.chat_type = CHAT_SERVER;
             m.id = 9; // not on the wire for server lines
             m.text = "Hi";
         }),
         "05 02 48 69 00 00"},
        {"ServerChatPacket all", TO_CLIENT, message<ServerChatPacket>([](ServerChatPacket& m) {
             // Chat type byte 00 followed by sender id 03, unlike the server line above, which has
             // no id.
             m.chat_type = CHAT_ALL;
             m.id = 3;
             m.text = "Hi";
         }),
         "05 00 03 48 69 00 00"},
        {"ServerChatPacket team with sample", TO_CLIENT,
         message<ServerChatPacket>([](ServerChatPacket& m) {
             // The sample follows the text with its own terminator: "hello" then 00.
             m.chat_type = CHAT_TEAM;
             m.id = 4;
             m.text = "Hi";
             m.sample = "hello";
         }),
         "05 01 04 48 69 00 68 65 6C 6C 6F 00"},
        {"HPPacket", TO_CLIENT, message<HPPacket>([](HPPacket& m) {
             // hp and the damaged flag take one byte each; 100 is 64 in hex.
             m.hp = 100;
             m.damaged = true;
         }),
         "06 64 01"},
        {"KillPacket", TO_CLIENT, message<KillPacket>([](KillPacket& m) {
             m.id = 1;
             m.killer = 255;
         }),
         "07 01 FF"},
        {"CreateEntity", TO_CLIENT, message<CreateEntity>([](CreateEntity& m) {
             m.id = 9;
             m.entity_type = 3;
         }),
         "08 09 03"},
        {"ChangeEntity without model", TO_CLIENT, message<ChangeEntity>([](ChangeEntity& m) {
             // After id, team, position, carrier and health (500 as the little-endian F401), the
             // model name is zero-terminated; an empty name is a lone 00 and then nothing follows.
             m.id = 1;
             m.team = 2;
             m.position = vec3(0, 0, 1);
             m.carrier = 255;
             m.health = 500;
             m.scale = 3; // not on the wire without a model
         }),
         "09 01 02 00000000 00000000 0000803F FF F401 00"},
        {"ChangeEntity with model", TO_CLIENT, message<ChangeEntity>([](ChangeEntity& m) {
             // With a model name present, the scale follows it as a float: 2 is 00000040.
             m.id = 1;
             m.team = 2;
             m.position = vec3(0, 0, 1);
             m.carrier = 255;
             m.health = 500;
             m.model = "tr";
             m.scale = 2;
         }),
         "09 01 02 00000000 00000000 0000803F FF F401 74 72 00 00000040"},
        {"DestroyEntity", TO_CLIENT, message<DestroyEntity>([](DestroyEntity& m) { m.id = 7; }),
         "0A 07"},
        {"PlaySample plain", TO_CLIENT,
         message<PlaySample>([](PlaySample& m) { m.name = "build"; }), "0B 00 62 75 69 6C 64"},
        {"PlaySample event", TO_CLIENT, message<PlaySample>([](PlaySample& m) {
             // The sample name comes last and has no terminator, so it runs to the end of the
             // message, as in "0B 00 62 75 69 6C 64".
             m.name = "x";
             m.event = true;
         }),
         "0B 01 78"},
        {"ScorePacket", TO_CLIENT, message<ScorePacket>([](ScorePacket& m) {
             // score is a signed 32-bit field, so -1 encodes as FF FF FF FF.
             m.id = 3;
             m.score = -1;
         }),
         "0C 03 FF FF FF FF"},
        {"ServerSetTeam", TO_CLIENT, message<ServerSetTeam>([](ServerSetTeam& m) {
             m.id = 2;
             m.team = 1;
         }),
         "0D 02 01"},
        {"BuildBlocks empty", TO_CLIENT, message<BuildBlocks>([](BuildBlocks&) {}), "0E"},
        {"BuildBlocks two", TO_CLIENT, message<BuildBlocks>([](BuildBlocks& m) {
             // Blocks carry no count: each takes 15 bytes, a position then three color bytes, and
             // the list runs to the end of the message, so an empty list is the type byte alone.
             ColorBlock a;
             a.position = vec3(1, 2, 3);
             a.color = RGBColor(10, 20, 30);
             ColorBlock b;
             b.position = vec3(0, 0, -1);
             b.color = RGBColor(255, 0, 1);
             m.blocks = {a, b};
         }),
         "0E 0000803F 00000040 00004040 0A 14 1E 00000000 00000000 000080BF FF 00 01"},
        {"RemoveBlocks", TO_CLIENT, message<RemoveBlocks>([](RemoveBlocks& m) {
             // Indices are 32-bit little-endian with no count: 0x01020304 goes out as 04030201.
             m.indices = {1, 0x01020304};
         }),
         "0F 01000000 04030201"},
        {"SetAmmo", TO_CLIENT, message<SetAmmo>([](SetAmmo& m) {
             m.tool = 2;
             m.ammo = 30;
         }),
         "10 02 1E"},
        {"TimerPacket", TO_CLIENT, message<TimerPacket>([](TimerPacket& m) { m.time = 1; }),
         "11 0000803F"},
        {"ServerSetTool", TO_CLIENT, message<ServerSetTool>([](ServerSetTool& m) {
             m.id = 4;
             m.tool = 3;
         }),
         "12 04 03"},
        {"HitPacket", TO_CLIENT, message<HitPacket>([](HitPacket& m) { m.id = 6; }), "13 06"},

        {"ConnectionInfo", TO_SERVER,
         message<ConnectionInfo>([](ConnectionInfo& m) { m.name = "Bob"; }), "00 42 6F 62 00"},
        {"ConnectionInfo empty name", TO_SERVER, message<ConnectionInfo>([](ConnectionInfo&) {}),
         "00 00"},
        {"MovementPacket standing", TO_SERVER, message<MovementPacket>([](MovementPacket& m) {
             // Movement is position, walking flag, walk angle only while walking, look angle and
             // jump flag.
             m.position = vec3(1, 2, 3);
             m.walk_angle = 45; // not on the wire while standing
             m.look_angle = 90;
         }),
         "01 0000803F 00000040 00004040 00 0000B442 00"},
        {"MovementPacket walking", TO_SERVER, message<MovementPacket>([](MovementPacket& m) {
             m.position = vec3(1, 2, 3);
             m.walking = true;
             m.walk_angle = 45;
             m.look_angle = 90;
             m.jump = true;
         }),
         "01 0000803F 00000040 00004040 01 00003442 0000B442 01"},
        {"ClientShootPacket", TO_SERVER,
         message<ClientShootPacket>([](ClientShootPacket& m) { m.direction = vec3(0, 0, 1); }),
         "02 00000000 00000000 0000803F"},
        {"ClientChatPacket", TO_SERVER, message<ClientChatPacket>([](ClientChatPacket& m) {
             m.chat_type = CHAT_TEAM;
             m.text = "Hi";
         }),
         "03 01 48 69 00 00"},
        {"ClientSetTeam", TO_SERVER, message<ClientSetTeam>([](ClientSetTeam& m) { m.team = 2; }),
         "04 02"},
        {"BuildBlock", TO_SERVER, message<BuildBlock>([](BuildBlock& m) {
             // A single block is laid out as in BuildBlocks: position then three color bytes.
             m.position = vec3(1, 2, 3);
             m.color = RGBColor(1, 2, 3);
         }),
         "05 0000803F 00000040 00004040 01 02 03"},
        {"ClientSetTool", TO_SERVER, message<ClientSetTool>([](ClientSetTool& m) { m.tool = 4; }),
         "06 04"},

        {"AddServer", TO_MASTER, message<AddServer>([](AddServer& m) { m.name = "Test"; }),
         "00 54 65 73 74 00 61 1E 00"},
        {"SetServer", TO_MASTER, message<SetServer>([](SetServer& m) { m.players = 2; }), "01 02"},
    };
    return table;
}

// Picks the decoder by direction. The bytes are copied first, so the caller's const string is
// never handed to a decoder that takes a mutable pointer. A null result means the bytes were
// dropped.
std::unique_ptr<Packet> decode_for(Direction direction, const std::string& bytes) {
    std::string copy = bytes;
    // An empty input passes nullptr with length 0 instead of a pointer into the empty copy.
    char* data = copy.empty() ? nullptr : &copy[0];
    unsigned len = unsigned(copy.size());
    switch (direction) {
    case TO_CLIENT:
        // The decoder returns a raw pointer; wrapping it here gives the caller ownership.
        return std::unique_ptr<Packet>(read_server_packet(data, len));
    case TO_SERVER:
        return std::unique_ptr<Packet>(read_client_packet(data, len));
    case TO_MASTER:
        break;
    }
    // The server never decodes these; read them into their class with the
    // same drop rule as the decoders.
    if (len == 0)
        return nullptr;
    std::unique_ptr<Packet> packet;
    // The first byte picks the class, and any other type is dropped.
    if (data[0] == PACKET_ADD_SERVER)
        packet = std::make_unique<AddServer>();
    else if (data[0] == PACKET_SET_SERVER)
        packet = std::make_unique<SetServer>();
    else
        return nullptr;
    // The payload view starts after the type byte; len is at least 1 here, so len - 1 cannot wrap.
    DataStream payload(data + 1, len - 1);
    packet->read(payload);
    // A payload too short for its fields is dropped rather than returned half-read.
    if (payload.read_failed)
        return nullptr;
    return packet;
}
