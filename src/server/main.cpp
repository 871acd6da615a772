#include "protocol/number.h"
#include "server/script.h"
#include "server/server.h"

#include <cstdio>
#include <cstdlib>
#include <physfs.h>
#include <string>

int main(int argc, char** argv) {
    PHYSFS_init(argc > 0 ? argv[0] : nullptr);
    // Whoever reads the log through a pipe sees each line as it happens.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    int port = DEFAULT_PORT;
    const char* given = std::getenv("PORT");
    if (given == nullptr && argc > 1)
        given = argv[1];
    if (given != nullptr) {
        port = string_to_int(given, 0);
        // -1 would make a client host and larger numbers wrap around.
        if (port < 0 || port > 65535) {
            std::fprintf(stderr, "Invalid port: %s\n", given);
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
