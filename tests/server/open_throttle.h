#pragma once

#include <enet/enet.h>

// ENet drops unreliable packets (the snapshots) to a peer whose round trips
// it measured as growing, and on a busy machine a test that ticks the server
// faster than the clients answer looks like a slow link. Tests that count
// or hash snapshots keep the throttle wide open, including what was already
// measured before this call.
inline void open_throttle(ENetPeer* peer) {
    enet_peer_throttle_configure(peer, ENET_PEER_PACKET_THROTTLE_INTERVAL, 0, 0);
    peer->packetThrottle = peer->packetThrottleLimit;
}
