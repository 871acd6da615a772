#pragma once

// The screens as the client program's main makes them and hands to the
// GameManager: the main menu and the game at once, each editor when first
// entered.

#include "client/manager.h"
#include "client/scene.h"
#include "editor/map_editor.h"
#include "editor/voxel_editor.h"
#include "game/game.h"
#include "game/main_menu.h"

namespace test_support {

inline void add_client_scenes(GameManager* manager) {
    SceneTable& scenes = manager->scenes;
    scenes.main_menu_scene = new MainMenu(manager);
    scenes.game_scene = new GameScene(manager);
    scenes.voxel_editor_scene = LazyScene([manager] { return new VoxelEditor(manager); });
    scenes.map_editor_scene = LazyScene([manager] { return new MapEditor(manager); });
}

} // namespace test_support
