#include "client/scene.h"

#include "audio/audio_manager.h"
#include "client/manager.h"
#include "editor/map_editor.h"
#include "editor/voxel_editor.h"
#include "game/game.h"
#include "game/main_menu.h"

Scene* main_menu_scene = nullptr;
Scene* game_scene = nullptr;
Scene* voxel_editor_scene = nullptr;
Scene* map_editor_scene = nullptr;

Scene::Scene(GameManager* manager) : manager(manager), audio(manager->audio) {}

Scene::Scene(GameManager* manager, AudioManager* audio) : manager(manager), audio(audio) {}

void Scene::on_mouse_key(int, bool) {}
void Scene::on_mouse_move(int, int) {}
void Scene::on_mouse_scroll(double, double) {}
void Scene::on_key(int, bool) {}
void Scene::on_text(const std::string&) {}
void Scene::on_resize(int, int) {}

void Scene::set_scene(Scene* scene) {
    manager->set_scene(scene);
}

void Scene::play_select() {
    audio->play_sample("select", 0.5f);
}

void initialize_scenes(GameManager* manager) {
    main_menu_scene = new MainMenu(manager);
    game_scene = new GameScene(manager);
    voxel_editor_scene = new VoxelEditor(manager);
    map_editor_scene = new MapEditor(manager);
}
