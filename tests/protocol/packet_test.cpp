/*
 * Tests the packet codec against hand-worked golden messages. Encoding must give the listed bytes
 * with the right ENet flags and channel, and decoding then re-encoding must give the same bytes
 * back. Cut-off, padded, unknown, oversized and non-finite input must be dropped with one printed
 * line, and snapshot lists stop at 255 records. decoded_bytes is the common path: it captures what
 * the decoder prints and turns the result back into bytes, so most checks compare hex strings.
 */
#include "wire_helpers.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using glm::vec3;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

// The ENet flags and channel a message of one type and direction must carry.
struct Delivery {
    int flags;
    int channel;
};

// Channel 0 carries every reliable message but shots (3); movement (1) and
// snapshots (2) are unsequenced.
Delivery expected_delivery(Direction direction, int type) {
    if (direction == TO_CLIENT && type == PACKET_WORLD)
        return {ENET_PACKET_FLAG_UNSEQUENCED, 2};
    if (direction == TO_SERVER && type == PACKET_MOVEMENT)
        return {ENET_PACKET_FLAG_UNSEQUENCED, 1};
    if ((direction == TO_CLIENT && type == PACKET_SERVER_SHOOT) ||
        (direction == TO_SERVER && type == PACKET_CLIENT_SHOOT))
        return {ENET_PACKET_FLAG_RELIABLE, 3};
    return {ENET_PACKET_FLAG_RELIABLE, 0};
}

// Messages whose last field runs to the end of the payload.
bool reads_to_end(int type, Direction direction) {
    // Only these may decode from a prefix, and only these would take appended bytes into their
    // last field.
    return direction == TO_CLIENT && (type == PACKET_PLAY_SAMPLE || type == PACKET_BUILD_BLOCKS ||
                                      type == PACKET_REMOVE_BLOCKS);
}

// Returns the re-encoded decoded packet, or "(dropped)" when the decoder returns null, and
// optionally hands back what the decoder printed.
std::string decoded_bytes(Direction direction, const std::string& bytes,
                          std::string* out = nullptr) {
    // Capture starts before decoding because the decoder reports refusals on stdout;
    // GetCapturedStdout ends the capture.
    CaptureStdout();
    std::unique_ptr<Packet> packet = decode_for(direction, bytes);
    std::string printed = GetCapturedStdout();
    if (out != nullptr)
        *out = printed;
    return packet ? encode(*packet) : "(dropped)";
}

} // namespace

TEST(PacketGolden, EncodesEveryMessageWithItsDelivery) {
    for (const GoldenMessage& golden : golden_messages()) {
        SCOPED_TRACE(golden.name);
        std::unique_ptr<Packet> packet = golden.make();
        std::string bytes = encode(*packet);
        EXPECT_EQ(to_hex(bytes), to_hex(hex_bytes(golden.hex)));
        // The type id is the first byte on the wire.
        EXPECT_EQ(packet->type, (unsigned char)bytes[0]);
        Delivery delivery = expected_delivery(golden.direction, packet->type);
        EXPECT_EQ(packet->flags, delivery.flags);
        EXPECT_EQ(packet->channel, delivery.channel);
    }
}

TEST(PacketGolden, DecodesAndEncodesBackUnchanged) {
    for (const GoldenMessage& golden : golden_messages()) {
        SCOPED_TRACE(golden.name);
        std::string bytes = hex_bytes(golden.hex);
        std::string printed;
        // A golden message must survive decoding unchanged and print nothing.
        EXPECT_EQ(to_hex(decoded_bytes(golden.direction, bytes, &printed)), to_hex(bytes));
        EXPECT_EQ(printed, "");
        // Decoded again to check that the decoder gives the message the same delivery as the
        // freshly built one.
        std::unique_ptr<Packet> packet = decode_for(golden.direction, bytes);
        ASSERT_TRUE(packet);
        std::unique_ptr<Packet> original = golden.make();
        EXPECT_EQ(packet->type, original->type);
        EXPECT_EQ(packet->flags, original->flags);
        EXPECT_EQ(packet->channel, original->channel);
    }
}

TEST(PacketGolden, DecodedFieldsLandInTheirMembers) {
    // Relies on golden entry 2 being a world snapshot with one player and one entity; dynamic_cast
    // on a reference throws std::bad_cast otherwise.
    std::unique_ptr<Packet> packet = decode_for(TO_CLIENT, hex_bytes(golden_messages()[2].hex));
    auto& world = dynamic_cast<WorldPacket&>(*packet);
    ASSERT_EQ(world.players.size(), 1u);
    ASSERT_EQ(world.entities.size(), 1u);
    const PlayerData& p = world.players[0];
    EXPECT_EQ(p.id, 5);
    EXPECT_EQ(p.position, vec3(1, 2, 3));
    EXPECT_EQ(p.velocity, vec3(0.5f, 0, 0));
    EXPECT_TRUE(p.walking);
    EXPECT_EQ(p.walk_angle, 45.0f);
    EXPECT_EQ(p.look_angle, 90.0f);
    EXPECT_TRUE(p.jump);
    EXPECT_EQ(p.ping, 300);
    EXPECT_EQ(world.entities[0].rotation, glm::quat(1, 0, 0, 0));

    // All-FF score bytes read back as -1, so the score is signed.
    packet = decode_for(TO_CLIENT, hex_bytes("0C 03 FF FF FF FF"));
    EXPECT_EQ(dynamic_cast<ScorePacket&>(*packet).score, -1);

    // Any non-zero byte is true, and goes back out as 1.
    packet = decode_for(TO_CLIENT, hex_bytes("06 64 05"));
    EXPECT_TRUE(dynamic_cast<HPPacket&>(*packet).damaged);
    EXPECT_EQ(to_hex(encode(*packet)), "06 64 01");
}

// Each message here is a form that leaves a field off the wire; the member must keep its default
// rather than pick up a value.
TEST(PacketGolden, FieldsMissingFromTheWireKeepTheirDefaults) {
    // The default rotation is the identity quaternion (w first in glm's constructor), not all
    // zeros.
    EXPECT_EQ(EntityData().rotation, glm::quat(1, 0, 0, 0));
    auto spawn = decode_for(TO_CLIENT, hex_bytes("02 03 41 6C 00 01 01"));
    EXPECT_EQ(dynamic_cast<SpawnPacket&>(*spawn).position, vec3(0));
    auto change =
        decode_for(TO_CLIENT, hex_bytes("09 01 02 00000000 00000000 0000803F FF F401 00"));
    EXPECT_EQ(dynamic_cast<ChangeEntity&>(*change).scale, 0.0f);
    auto chat = decode_for(TO_CLIENT, hex_bytes("05 02 48 69 00 00"));
    EXPECT_EQ(dynamic_cast<ServerChatPacket&>(*chat).id, 0);
    auto move = decode_for(TO_SERVER, hex_bytes("01 0000803F 00000040 00004040 00 0000B442 00"));
    EXPECT_EQ(dynamic_cast<MovementPacket&>(*move).walk_angle, 0.0f);
}

// A decoded prefix must stand for exactly the bytes it was given: nothing
// read past the end may turn into a zero field of a delivered message.
TEST(PacketTruncation, EveryPrefixIsDroppedOrWhole) {
    for (const GoldenMessage& golden : golden_messages()) {
        std::string bytes = hex_bytes(golden.hex);
        // Every strict prefix is tried, including the empty one.
        for (size_t len = 0; len < bytes.size(); len++) {
            SCOPED_TRACE(std::string(golden.name) + " cut to " + std::to_string(len));
            std::string prefix = bytes.substr(0, len);
            std::string printed;
            std::string got = decoded_bytes(golden.direction, prefix, &printed);
            // With no type byte there is nothing to report, so the drop is silent.
            if (len == 0) {
                EXPECT_EQ(got, "(dropped)");
                EXPECT_EQ(printed, "");
                continue;
            }
            int type = (unsigned char)bytes[0];
            if (got == "(dropped)") {
                // Master messages are read straight into their class, so no decoder line is
                // expected.
                if (golden.direction != TO_MASTER) {
                    EXPECT_EQ(printed,
                              "Packet: Incomplete packet type: " + std::to_string(type) + "\n");
                }
                continue;
            }
            // Any other message delivered from a prefix would mean bytes read past the end became
            // fields.
            ASSERT_TRUE(reads_to_end(type, golden.direction)) << to_hex(got);
            size_t whole = prefix.size();
            // Block removals are 4-byte indices after the type byte, so a partial index is left
            // out: a 10-byte prefix gives (10 - 1) % 4 = 1, whole = 9, two indices.
            if (type == PACKET_REMOVE_BLOCKS)
                whole -= (whole - 1) % 4;
            EXPECT_EQ(to_hex(got), to_hex(prefix.substr(0, whole)));
        }
    }
}

TEST(PacketTruncation, OneByteMessagesNeverActOnIdZero) {
    // Each id sent without any payload must be refused as incomplete rather than decoded with zero
    // fields.
    for (const char* type : {"03", "07", "0A", "09", "01", "0C", "0D", "02", "0B"}) {
        std::string printed;
        EXPECT_EQ(decoded_bytes(TO_CLIENT, hex_bytes(type), &printed), "(dropped)") << type;
        EXPECT_NE(printed.find("Incomplete"), std::string::npos);
    }
}

TEST(PacketTruncation, ListRulesAtTheEnd) {
    // The stream rules still give a cut-off block its readable fields, but
    // the message is marked and the decoder drops it.
    std::string cut = hex_bytes("0000803F 00000040 00004040 0A 14 1E 00000000 0000");
    // The stream reads from the buffer and sets read_failed once a read runs past its end.
    DataStream view(&cut[0], unsigned(cut.size()));
    BuildBlocks blocks;
    blocks.read(view);
    EXPECT_TRUE(view.read_failed);
    // The second block is kept with the fields it could read; its position stays zero.
    ASSERT_EQ(blocks.blocks.size(), 2u);
    EXPECT_EQ(blocks.blocks[1].position, vec3(0));
    EXPECT_EQ(decoded_bytes(TO_CLIENT, "\x0E" + cut), "(dropped)");

    // 9 payload bytes are two indices; the odd byte is ignored.
    EXPECT_EQ(to_hex(decoded_bytes(TO_CLIENT, hex_bytes("0F 01000000 02000000 FF"))),
              "0F 01 00 00 00 02 00 00 00");
    // The sample name runs to the end, so an event byte alone is a whole
    // message with an empty name.
    EXPECT_EQ(to_hex(decoded_bytes(TO_CLIENT, hex_bytes("0B 01"))), "0B 01");
    // Counts bound the snapshot loops; records missing behind them drop it.
    EXPECT_EQ(decoded_bytes(TO_CLIENT, hex_bytes("01 00 01 07")), "(dropped)");
}

TEST(PacketTruncation, TrailingBytesAreIgnored) {
    for (const GoldenMessage& golden : golden_messages()) {
        std::string bytes = hex_bytes(golden.hex);
        // Run-to-end messages are skipped: appended bytes would become part of their last field.
        if (reads_to_end((unsigned char)bytes[0], golden.direction))
            continue;
        SCOPED_TRACE(golden.name);
        // Two junk bytes after a whole message must not appear in its re-encoding.
        EXPECT_EQ(to_hex(decoded_bytes(golden.direction, bytes + "\xAB\xCD")), to_hex(bytes));
    }
}

TEST(PacketDecoder, UnknownIdsArePrintedAndDropped) {
    struct Case {
        Direction direction;
        int first, last;
    };
    // The server's decoder must also refuse the ids only the client knows.
    for (Case c : {Case{TO_CLIENT, 20, 255}, Case{TO_SERVER, 7, 255}}) {
        // Two payload bytes follow each id, so the refusal is for the id and not for a short
        // message.
        for (int id = c.first; id <= c.last; id++) {
            std::string printed;
            std::string got =
                decoded_bytes(c.direction, std::string(1, char(id)) + "\x01\x02", &printed);
            EXPECT_EQ(got, "(dropped)");
            EXPECT_EQ(printed, "Packet: Invalid packet type: " + std::to_string(id) + "\n");
        }
    }
    // An empty buffer has no type byte: dropped with nothing printed.
    for (Direction d : {TO_CLIENT, TO_SERVER}) {
        std::string printed;
        EXPECT_EQ(decoded_bytes(d, "", &printed), "(dropped)");
        EXPECT_EQ(printed, "");
    }
}

TEST(PacketDecoder, ServerDropsOversizedClientMessages) {
    ConnectionInfo info;
    // The name plus two bytes of the rest of the encoding make exactly the limit, as the assert
    // checks.
    info.name.assign(MAX_CLIENT_PACKET_SIZE - 2, 'a');
    std::string largest = encode(info);
    ASSERT_EQ(largest.size(), MAX_CLIENT_PACKET_SIZE);
    EXPECT_EQ(decoded_bytes(TO_SERVER, largest), largest);

    // One byte more is refused; the printed size, 4097, is one over the limit.
    info.name.push_back('a');
    std::string printed;
    EXPECT_EQ(decoded_bytes(TO_SERVER, encode(info), &printed), "(dropped)");
    EXPECT_EQ(printed, "Packet: Oversized packet type: 0 (4097 bytes)\n");

    // Server messages are not bounded: a newcomer's block list is large.
    BuildBlocks blocks;
    blocks.blocks.resize(1000);
    // 1000 blocks of 15 bytes plus the type byte give 15001 bytes, far over the client limit, yet
    // a client decodes them.
    EXPECT_EQ(decoded_bytes(TO_CLIENT, encode(blocks)).size(), 1 + 15 * 1000u);
}

TEST(PacketDecoder, ServerDropsNonFiniteClientFloats) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Each message carries one non-finite float in a different field.
    std::vector<std::unique_ptr<Packet>> bad;
    auto move = std::make_unique<MovementPacket>();
    move->look_angle = nan;
    bad.push_back(std::move(move));
    move = std::make_unique<MovementPacket>();
    move->walking = true;
    move->walk_angle = -inf;
    bad.push_back(std::move(move));
    move = std::make_unique<MovementPacket>();
    move->position.y = inf;
    bad.push_back(std::move(move));
    auto shoot = std::make_unique<ClientShootPacket>();
    shoot->direction = vec3(0, nan, 0);
    bad.push_back(std::move(shoot));
    auto build = std::make_unique<BuildBlock>();
    build->position.z = inf;
    bad.push_back(std::move(build));
    for (auto& packet : bad) {
        std::string printed;
        // The printed line names the type taken from the packet's own type member.
        EXPECT_EQ(decoded_bytes(TO_SERVER, encode(*packet), &printed), "(dropped)");
        EXPECT_EQ(printed, "Packet: Non-finite value in packet type: " +
                               std::to_string(packet->type) + "\n");
    }

    // A walk angle that is not sent is not checked.
    MovementPacket standing;
    // With walking false the angle is not written, so the NaN never reaches the wire and the
    // message passes.
    standing.walk_angle = nan;
    EXPECT_EQ(decoded_bytes(TO_SERVER, encode(standing)), encode(standing));
}

TEST(PacketEncode, SnapshotListsStopAt255Records) {
    WorldPacket world;
    // Both counts take one byte, so 256 players and 300 entities each go out as FF with only the
    // first 255 records.
    world.players.resize(256);
    world.entities.resize(300);
    std::string bytes = encode(world);
    EXPECT_EQ(to_hex(bytes.substr(0, 3)), "01 FF FF");
    // 3 header bytes plus 255 records of 33 bytes and 255 of 41 bytes make 18873 bytes.
    EXPECT_EQ(bytes.size(), 3 + 255 * 33u + 255 * 41u);
    // The capped message decodes back to 255 records of each kind.
    std::unique_ptr<Packet> back = decode_for(TO_CLIENT, bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(dynamic_cast<WorldPacket&>(*back).players.size(), 255u);
    EXPECT_EQ(dynamic_cast<WorldPacket&>(*back).entities.size(), 255u);
}
