/*
 * Builds the one-line messages shown when a game fails to start or ends unasked: a failed attempt
 * names host and port, and a server's disconnect data becomes words.
 */
#include "game/connection.h"

#include "protocol/network.h"

const char* const CONNECTION_LOST = "Connection lost";

std::string could_not_connect(const std::string& host, int port) {
    return "Could not connect to " + host + ":" + std::to_string(port);
}

std::string disconnected_by_server(unsigned data) {
    std::string line = "Disconnected by the server";
    if (data == 0)
        return line;
    // The server's answers to a protocol version it does not speak.
    if (data == version_refusal(PROTOCOL_VERSION - 1))
        return line + ": version refused (the server is newer)";
    if (data == version_refusal(PROTOCOL_VERSION + 1))
        return line + ": version refused (the server is older)";
    // Any other nonzero data is shown as its number.
    return line + ": reason " + std::to_string(data);
}
