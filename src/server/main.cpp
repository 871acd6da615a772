#include "protocol/number.h"
#include "server/script.h"
#include "server/server.h"

#include <cstdio>
#include <cstdlib>
#include <physfs.h>
#include <string>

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
                         "Usage: %s [port]  (or PORT=port; a port from 1 to 65535, 7777 "
                         "when none is given)\n",
                         argc > 0 ? argv[0] : "zk-server");
            return 1;
        }
    }
    std::printf("Running Zandrel Korvash on %d\n", port);

    ServerHost host(port, [](ServerHost* server) { return create_script_manager(server); });
    if (!host.is_valid())
        return 1;
    host.run();
    return 0;
}
