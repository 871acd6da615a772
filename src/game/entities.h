#pragma once

// The client's entities: the shared ones as the server announces them, plus
// their drawing, sounds and smoke.

#include "game/looping_sound.h"
#include "world/entity.h"

#include <glm/vec3.hpp>
#include <vector>

class GameScene;

namespace Game {

class Intel : public World::Intel {
public:
    Intel(GameScene* scene, const glm::vec3& position, uint8_t team);

    void update(float step) override;
    // Nothing while carried: the game screen draws it over its carrier.
    void draw() override;
    void draw_overhead(const glm::vec3& position) override;

    float angle = 0.0f;
};

class Crate : public World::Crate {
public:
    Crate(GameScene* scene, const glm::vec3& position);

    void update(float step) override;
    void draw() override;

    float angle = 0.0f;
};

// One of the team-coloured cubes circling a spawn point.
class WhirlCube {
public:
    explicit WhirlCube(const glm::vec3& position);

    void update(float step);
    void draw(uint8_t team);

    float x, y, z;
    float time = 0.0f;
};

class SpawnPoint : public World::SpawnPoint {
public:
    SpawnPoint(GameScene* scene, const glm::vec3& position, uint8_t team);

    void update(float step) override;
    void draw() override;

    std::vector<WhirlCube> cubes;
};

class Train : public World::Train {
public:
    Train(GameScene* scene, const glm::vec3& position);

    void update(float step) override;
    void on_destroy() override;
    void draw() override;

    GameScene* scene;
    LoopingSound sound;
    float smoke_time = 0.0f;
};

// No model and no body until the server's first ChangeEntity names one.
class ModelEntity : public World::ModelEntity {
public:
    explicit ModelEntity(GameScene* scene);

    void on_destroy() override;
    void draw() override;

    GameScene* scene;
};

} // namespace Game
