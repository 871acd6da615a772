#pragma once

// The client's end of the connection: its host, its one peer, and the
// handling of every message the server sends. What the server sends is
// untrusted: each message is checked once, before any handler sees it.

#include "protocol/network.h"
#include "protocol/packet.h"
#include "protocol/report.h"

#include <cstdint>

class GameScene;

// The largest message the client takes: a join's list of 100,000 blocks
// is 1.5 MB, and ENet alone would take 32 MiB, about two million blocks.
constexpr size_t MAX_SERVER_PACKET_SIZE = 4 * 1024 * 1024;
// Positions, velocities and angles beyond this are no map's.
constexpr float MAX_WIRE_COORDINATE = 1.0e6f;
constexpr float MAX_ENTITY_SCALE = 1000.0f;

// Checks a message from the server and brings it into the form the
// handlers trust: snapshot and block records with a non-finite or far-off
// float are left out, quaternions are normalised (identity when near zero),
// shot directions made unit, names and chat lines cut, and a sample or
// model name that could not name a file of the game is left out. False
// drops the whole message: a bad position, scale, timer, tool, team,
// entity id or type, map name or sample to play. What is wrong goes to
// `reports`, one kind of fault per label.
bool validate_server_packet(Packet& packet, KindReports& reports);

class ClientHost : public NetworkHost {
public:
    explicit ClientHost(GameScene* scene);

    NetworkPeer* create_peer(ENetPeer* peer, bool outgoing) override;

    GameScene* scene;
};

class ClientPeer : public NetworkPeer {
public:
    ClientPeer(GameScene* scene, NetworkHost* host, ENetPeer* peer);
    // Prints the counts of bad messages not yet reported.
    ~ClientPeer() override;

    // Prints "Connected, id: N", becomes the game's peer and announces the
    // player.
    bool on_connect() override;
    // Back to the main menu, saying why; the game forgets this peer at
    // once.
    void on_disconnect(unsigned reason) override;
    void on_packet(Packet& packet) override;
    void on_rejected(const PacketError& error) override;

    uint8_t id = 0;
    GameScene* scene;

private:
    // Brings `reports` up to the game screen's clock.
    void pass_report_time();
    void on_server_info(ServerInfo& packet);
    void on_world(WorldPacket& packet);
    void on_shoot(ServerShootPacket& packet);
    void on_chat(ServerChatPacket& packet);
    void on_hp(HPPacket& packet);
    void on_kill(KillPacket& packet);
    void on_create_entity(CreateEntity& packet);
    void on_change_entity(ChangeEntity& packet);
    void on_destroy_entity(DestroyEntity& packet);
    void on_play_sample(PlaySample& packet);
    void on_score(ScorePacket& packet);
    void on_set_team(ServerSetTeam& packet);
    void on_build_blocks(BuildBlocks& packet);
    void on_remove_blocks(RemoveBlocks& packet);
    void on_set_ammo(SetAmmo& packet);
    void on_timer(TimerPacket& packet);
    void on_set_tool(ServerSetTool& packet);
    void on_hit(HitPacket& packet);

    // Bad messages from the server: the first of each kind is printed, the
    // rest counted, as the server does for its clients. Its time is the
    // game screen's clock.
    KindReports reports;
    double report_time = 0.0;
};
