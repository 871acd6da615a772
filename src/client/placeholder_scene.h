#pragma once

#include "client/scene.h"

// Stands in for the main menu and the game screen until they exist: the
// title picture on a plain background; Escape quits.
class PlaceholderScene : public Scene {
public:
    explicit PlaceholderScene(GameManager* manager) : Scene(manager) {}
    void update(float) override {}
    void draw() override;
};
