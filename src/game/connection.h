#pragma once

// What the player is told when a game does not start or ends without being
// asked to: one line, printed and shown on the main menu.

#include <string>

// Seconds without a sign of the server, or without an answer to a
// connection attempt, after which the client gives it up.
constexpr double SERVER_TIMEOUT = 7.0;
// A live server is heard thirty times a second; one that has been quiet
// this long has stalled or gone.
constexpr double SERVER_QUIET = 1.0;

// An attempt that got no answer, or a name that did not resolve.
std::string could_not_connect(const std::string& host, int port);
// A connection the server ended itself, `data` being ENet's disconnect data.
std::string disconnected_by_server(unsigned data);
// A server that stopped answering in the middle of a game.
extern const char* const CONNECTION_LOST;
