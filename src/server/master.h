#pragma once

// The link to the master server, which lists running servers: the server
// announces itself on connecting and reports its player count after every
// join and departure.

#include "server/master_link.h"

class MasterPeer : public NetworkPeer {
public:
    // Makes itself the host's master.
    MasterPeer(ServerHost* host, ENetPeer* peer);

    bool on_connect() override;
    // The master has nothing to tell the server.
    void on_packet(Packet&) override {}
    void on_disconnect(unsigned reason) override;

    ServerHost* get_host() const;

    // The connection was established at least once.
    bool connected = false;
};
