#include "protocol/number.h"
#include "server/script.h"
#include "server/server.h"

#include <cstdio>
#include <cstdlib>
#include <physfs.h>
#include <string>

// The game scripts, relative to the working directory, as are the data.
static const char* const SCRIPT_FOLDER = "./server/";

// A port is written as a decimal number from 1 to 65535 and nothing else;
// anything else (a mistyped number, "--help") gets the usage line.
static bool is_port_text(const std::string& text) {
    size_t first = text.find_first_not_of(" \t");
    size_t last = text.find_last_not_of(" \t");
    if (first == std::string::npos || last - first + 1 > 5)
        return false;
    for (size_t i = first; i <= last; i++) {
        if (text[i] < '0' || text[i] > '9')
            return false;
    }
    return true;
}

int main(int argc, char** argv) {
    PHYSFS_init(argc > 0 ? argv[0] : nullptr);
    // Whoever reads the log through a pipe sees each line as it happens.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    int port = DEFAULT_PORT;
    const char* given = std::getenv("PORT");
    if (given == nullptr && argc > 1)
        given = argv[1];
    if (given != nullptr) {
        port = is_port_text(given) ? string_to_int(given, 0) : 0;
        // 0 would take any free port, -1 make a client host, and larger
        // numbers wrap around.
        if (port < 1 || port > 65535) {
            std::fprintf(stderr, "Invalid port: %s\n", given);
            std::fprintf(stderr,
                         "Usage: %s [port]  (a port from 1 to 65535, 7777 when none is given; "
                         "PORT=port in the environment wins over the argument)\n",
                         argc > 0 ? argv[0] : "zk-server");
            return 1;
        }
    }

    ServerHost host(
        port, [](ServerHost* server) { return create_script_manager(server, SCRIPT_FOLDER); });
    if (!host.is_valid()) {
        std::fprintf(stderr, "Could not open UDP port %d: is another server using it?\n", port);
        return 1;
    }
    if (!host.is_up()) {
        std::fprintf(stderr,
                     "Stopping: no game script loaded from %s (zk-server runs in a directory "
                     "that holds server/ and data/)\n",
                     SCRIPT_FOLDER);
        return 1;
    }
    // Players would wait on an empty world that never starts.
    if (!host.has_map()) {
        std::fprintf(stderr, "Stopping: the game script loaded no map (maps are read from "
                             "data/maps/ in the working directory)\n");
        return 1;
    }
    // Whoever waits for this line (tools/play, an operator) may connect now.
    std::printf("Running Zandrel Korvash on %d\n", port);
    host.run();
    return 0;
}
