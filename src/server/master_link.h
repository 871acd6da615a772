#pragma once

// What the host needs of the master-server link (master.cpp): the peer
// object of the outgoing connection and the player count it reports.

#include "protocol/network.h"

class MasterPeer;
class ServerHost;

// The factory for the host's one outgoing connection; the new peer makes
// itself the host's `master`.
NetworkPeer* create_master_peer(ServerHost* host, ENetPeer* peer);
// Sends SetServer with `players` once the connection is established.
void send_player_count(MasterPeer* master, int players);
