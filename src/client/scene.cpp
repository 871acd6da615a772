/*
 * Supplies Scene's defaults: the input hooks do nothing, set_scene hands over to the manager, and
 * play_select plays the select sample at half volume.
 */
#include "client/scene.h"

#include "audio/audio_manager.h"
#include "client/manager.h"

// This constructor reads manager->audio, so the manager must not be null here.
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

Scene* LazyScene::get() {
    // Without a factory, get keeps returning null; once a scene is built, make is not called
    // again.
    if (scene == nullptr && make)
        scene = make();
    return scene;
}
