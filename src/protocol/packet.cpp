/*
 * Encodes a message as one type byte followed by its payload, and turns received bytes back into
 * message objects. Decoding reads the first byte, asks a per-direction factory for an empty
 * message of that type, then lets the message read the rest from a DataStream. Any refusal is
 * recorded in a PacketError, which describe_packet_error turns into a printable line. Client
 * messages also face size and finiteness checks. Callers own the message returned.
 */
#include "protocol/packet.h"

#include <cstdio>
#include <memory>
#include <string>

// The type byte goes first because decode picks the factory entry from data[0] before any payload
// is read.
void write_packet(Packet& packet, DataStream& stream) {
    stream.write_uint8(uint8_t(packet.type));
    packet.write(stream);
}

// Unknown types give null, which decode reports as an invalid type.
Packet* new_server_packet(int type) {
    switch (type) {
    case PACKET_SERVER_INFO:
        return new ServerInfo;
    case PACKET_WORLD:
        return new WorldPacket;
    case PACKET_SPAWN:
        return new SpawnPacket;
    case PACKET_DESTROY:
        return new DestroyPacket;
    case PACKET_SERVER_SHOOT:
        return new ServerShootPacket;
    case PACKET_SERVER_CHAT:
        return new ServerChatPacket;
    case PACKET_HP:
        return new HPPacket;
    case PACKET_KILL:
        return new KillPacket;
    case PACKET_CREATE_ENTITY:
        return new CreateEntity;
    case PACKET_CHANGE_ENTITY:
        return new ChangeEntity;
    case PACKET_DESTROY_ENTITY:
        return new DestroyEntity;
    case PACKET_PLAY_SAMPLE:
        return new PlaySample;
    case PACKET_SCORE:
        return new ScorePacket;
    case PACKET_SERVER_SET_TEAM:
        return new ServerSetTeam;
    case PACKET_BUILD_BLOCKS:
        return new BuildBlocks;
    case PACKET_REMOVE_BLOCKS:
        return new RemoveBlocks;
    case PACKET_SET_AMMO:
        return new SetAmmo;
    case PACKET_TIMER:
        return new TimerPacket;
    case PACKET_SERVER_SET_TOOL:
        return new ServerSetTool;
    case PACKET_HIT:
        return new HitPacket;
    default:
        return nullptr;
    }
}

Packet* new_client_packet(int type) {
    switch (type) {
    case PACKET_CONNECTION_INFO:
        return new ConnectionInfo;
    case PACKET_MOVEMENT:
        return new MovementPacket;
    case PACKET_CLIENT_SHOOT:
        return new ClientShootPacket;
    case PACKET_CLIENT_CHAT:
        return new ClientChatPacket;
    case PACKET_CLIENT_SET_TEAM:
        return new ClientSetTeam;
    case PACKET_BUILD_BLOCK:
        return new BuildBlock;
    case PACKET_CLIENT_SET_TOOL:
        return new ClientSetTool;
    default:
        return nullptr;
    }
}

const char* packet_error_label(PacketErrorKind kind) {
    switch (kind) {
    case PACKET_INVALID_TYPE:
        return "Packet: Invalid packet type";
    case PACKET_OVERSIZED:
        return "Packet: Oversized packet type";
    case PACKET_INCOMPLETE:
        return "Packet: Incomplete packet type";
    case PACKET_NON_FINITE:
        return "Packet: Non-finite value in packet type";
    // These kinds get an empty label, so describe_packet_error returns an empty line and nothing
    // is printed.
    case PACKET_NO_ERROR:
    case PACKET_EMPTY:
        break;
    }
    return "";
}

// Only oversized messages add their size; for example, type 3 at 5000 bytes gives "3 (5000
// bytes)".
std::string describe_packet_error_detail(const PacketError& error) {
    std::string type = std::to_string(error.type);
    if (error.kind == PACKET_OVERSIZED)
        return type + " (" + std::to_string(error.size) + " bytes)";
    return type;
}

std::string describe_packet_error(const PacketError& error) {
    std::string label = packet_error_label(error.kind);
    if (label.empty())
        return label;
    return label + ": " + describe_packet_error_detail(error);
}

// Handlers only ever see well-formed messages: whatever is cut short, too
// big or not a number is refused here.
static Packet* decode(char* data, unsigned len, Packet* (*make)(int), bool from_client,
                      PacketError& error) {
    // Reset first, so a reused PacketError keeps no kind or type from an earlier message.
    error = PacketError();
    error.size = len;
    if (len == 0) {
        error.kind = PACKET_EMPTY;
        return nullptr;
    }
    // Read as unsigned char, so type bytes above 127 do not turn negative.
    error.type = (unsigned char)data[0];
    std::unique_ptr<Packet> packet(make(error.type));
    if (!packet) {
        error.kind = PACKET_INVALID_TYPE;
        return nullptr;
    }
    // Checked after the type is known, so the error can name it; len counts the type byte.
    if (from_client && len > MAX_CLIENT_PACKET_SIZE) {
        error.kind = PACKET_OVERSIZED;
        return nullptr;
    }
    DataStream payload(data + 1, len - 1);
    packet->read(payload);
    // A payload the message could not fully read is refused rather than handed on.
    if (payload.read_failed) {
        error.kind = PACKET_INCOMPLETE;
        return nullptr;
    }
    if (from_client && !packet->is_finite()) {
        error.kind = PACKET_NON_FINITE;
        return nullptr;
    }
    // On every refusal above, the unique_ptr freed the message; release hands ownership to the
    // caller.
    return packet.release();
}

static Packet* decode_or_report(char* data, unsigned len, Packet* (*make)(int), bool from_client,
                                PacketError* error) {
    PacketError local;
    // Without a caller's PacketError, the local one collects the error and the line is printed
    // here.
    Packet* packet = decode(data, len, make, from_client, error != nullptr ? *error : local);
    if (packet == nullptr && error == nullptr) {
        std::string line = describe_packet_error(local);
        if (!line.empty())
            std::printf("%s\n", line.c_str());
    }
    return packet;
}

// Server messages skip the size and finiteness checks.
Packet* read_server_packet(char* data, unsigned len, PacketError* error) {
    return decode_or_report(data, len, new_server_packet, false, error);
}

Packet* read_client_packet(char* data, unsigned len, PacketError* error) {
    return decode_or_report(data, len, new_client_packet, true, error);
}
