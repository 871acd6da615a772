#include "client/manager.h"
#include "client/scene.h"

#include <physfs.h>

int main(int argc, char** argv) {
    PHYSFS_init(argc > 0 ? argv[0] : nullptr);
    GameManager manager;
    global_manager = &manager;

    StartAddress address = parse_command_line(argc, argv, default_server_host());
    manager.host = address.host;
    manager.port = address.port;
    manager.next_scene = address.join ? game_scene : main_menu_scene;

    manager.run();
    return 0;
}
