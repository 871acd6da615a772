/*
 * Creates the single GameManager, publishes it for the window callbacks, fills its screen table
 * and starts the frame loop. The first update switches to whichever screen the command line
 * picked.
 */
#include "client/manager.h"
#include "client/scene.h"
#include "editor/map_editor.h"
#include "editor/voxel_editor.h"
#include "game/game.h"
#include "game/main_menu.h"

#include <physfs.h>

int main(int argc, char** argv) {
    PHYSFS_init(argc > 0 ? argv[0] : nullptr);
    GameManager manager;
    global_manager = &manager;

    // Every screen of the program; each editor is built when first entered.
    SceneTable& scenes = manager.scenes;
    scenes.main_menu_scene = new MainMenu(&manager);
    scenes.game_scene = new GameScene(&manager);
    scenes.voxel_editor_scene = LazyScene([&manager] { return new VoxelEditor(&manager); });
    scenes.map_editor_scene = LazyScene([&manager] { return new MapEditor(&manager); });

    StartAddress address = parse_command_line(argc, argv, default_server_host());
    manager.host = address.host;
    manager.port = address.port;
    // With one command-line argument, the program starts straight in the game screen with that
    // address.
    manager.next_scene = address.join ? scenes.game_scene : scenes.main_menu_scene;

    manager.run();
    return 0;
}
