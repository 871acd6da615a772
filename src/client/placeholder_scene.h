#pragma once

#include "client/scene.h"

// Stands in for the game screen until it exists: the
// title picture on a plain background; Escape quits.
class PlaceholderScene : public Scene {
public:
    explicit PlaceholderScene(GameManager* manager) : Scene(manager) {}
    void update(float) override {}
    void draw() override;
};
