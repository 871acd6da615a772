/*
 * Keeps the host's outgoing link to the master server. The peer registers itself as the host's
 * master when it is built. Once connected it sends AddServer with the script's name and the host's
 * own port, then a first player count. send_player_count drops counts until that has happened. On
 * disconnect the host's retry timer is set, and the host lets go of this peer if it is still its
 * master.
 */
#include "server/master.h"

#include "server/script.h"
#include "server/server.h"

#include <algorithm>
#include <cstdio>

MasterPeer::MasterPeer(ServerHost* host, ENetPeer* peer) : NetworkPeer(host, peer) {
    host->master = this;
}

ServerHost* MasterPeer::get_host() const {
    return static_cast<ServerHost*>(host);
}

bool MasterPeer::on_connect() {
    ServerHost* server = get_host();
    std::printf("Connected to master server, adding to server list\n");
    std::fflush(stdout);
    AddServer packet;
    packet.name = server->script->get_name();
    // Where players can really reach this server, which need not be 7777.
    packet.port = server->host->address.port;
    send_packet(packet);
    connected = true;
    // Counts sent while connecting were lost, and AddServer carries none.
    send_player_count(this, server->get_player_count());
    return true;
}

void MasterPeer::on_disconnect(unsigned) {
    ServerHost* server = get_host();
    std::printf("%s, reconnecting in 20 seconds...\n",
                connected ? "Disconnected from master" : "Could not connect to master");
    std::fflush(stdout);
    server->master_timer = MASTER_RETRY_TIME;
    if (server->master == this)
        server->master = nullptr;
}

NetworkPeer* create_master_peer(ServerHost* host, ENetPeer* peer) {
    return new MasterPeer(host, peer);
}

void send_player_count(MasterPeer* master, int players) {
    if (!master->connected)
        return;
    SetServer packet;
    // Counts above 255 go out as 255 and negative ones as 0.
    packet.players = uint8_t(std::clamp(players, 0, 255));
    master->send_packet(packet);
}
