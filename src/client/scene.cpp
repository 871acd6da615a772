#include "client/scene.h"

#include "client/manager.h"
#include "client/placeholder_scene.h"

Scene* main_menu_scene = nullptr;
Scene* game_scene = nullptr;
Scene* voxel_editor_scene = nullptr;
Scene* map_editor_scene = nullptr;

Scene::Scene(GameManager* manager) : manager(manager), audio(manager->audio) {}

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
    // TODO(audio merge): audio->play_sample("select", 0.5f) once the audio
    // manager exists; `audio` is null until then.
}

void initialize_scenes(GameManager* manager) {
    // TODO(screens merge): the main menu, the game screen, the voxel editor
    // and the map editor, in that order. Until they exist one plain screen
    // stands in for the first two.
    Scene* placeholder = new PlaceholderScene(manager);
    main_menu_scene = placeholder;
    game_scene = placeholder;
}
