#pragma once

#include "protocol/network.h"
#include "protocol/report.h"
#include "protocol/wire_rules.h"
#include "server/limits.h"

#include <cstdint>
#include <glm/vec3.hpp>
#include <string>

class ServerHost;
struct BuildBlock;
struct ClientChatPacket;
struct ClientSetTeam;
struct ClientSetTool;
struct ClientShootPacket;
struct ConnectionInfo;
struct MovementPacket;

namespace Server {
class Character;
} // namespace Server

// How far a reported position may lie from the server's own.
constexpr float MOVE_TOLERANCE = 20.0f;
constexpr float RESPAWN_TIME = 3.0f;

// One client connection; a player from its ConnectionInfo on.
class ServerPeer : public NetworkPeer {
public:
    ServerPeer(ServerHost* host, ENetPeer* peer);
    ~ServerPeer() override;

    bool on_connect() override;
    void on_packet(Packet& packet) override;
    void on_disconnect(unsigned reason) override;
    void on_rejected(const PacketError& error) override;

    std::string get_name(const std::string& wanted);
    // Puts the player into the current map: at join and at each map change.
    void initialize();
    void respawn();
    void respawn(float t);
    // Once per tick: the respawn countdown and, before joining, the join
    // timeout.
    void update(float dt);
    void get_spawn_point(glm::vec3& out);
    void send_chat(const std::string& text);

    ServerHost* get_host() const;

    uint8_t id;
    bool joined = false;
    Server::Character* character = nullptr;
    float respawn_time = -1.0f;
    std::string name;
    // Seconds connected without having joined.
    float idle_time = 0.0f;

    // Refuses one message: the console hears of the first at once and of
    // the rest in a summary line; a client that keeps sending refused
    // messages is disconnected (and this object goes at the next network
    // update).
    void refuse(const std::string& why);

private:
    void on_connection_info(ConnectionInfo& packet);
    void on_movement(MovementPacket& packet);
    void on_shoot(ClientShootPacket& packet);
    void on_chat(ClientChatPacket& packet);
    void on_set_team(ClientSetTeam& packet);
    void on_build_block(BuildBlock& packet);
    void on_set_tool(ClientSetTool& packet);
    void send_world();
    // The departure: the character goes, and everything that pointed at it
    // or at this peer lets go.
    void leave();
    // The summary line of `count` refused messages, if any.
    void report_refusals(int count);

    RateLimit message_limit{MESSAGE_LIMIT};
    RateLimit chat_limit{CHAT_LIMIT};
    RateLimit tool_limit{TOOL_LIMIT};
    RateLimit team_limit{TEAM_LIMIT};
    RateLimit refusal_limit{REFUSAL_LIMIT};
    RepeatReport refusals;
};
