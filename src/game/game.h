#pragma once

#include "client/camera.h"
#include "client/scene.h"

#include <cstdint>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>
#include <map>
#include <string>
#include <vector>

class ClientHost;
class ClientPeer;
class ConfigFile;
class HUD;
class Map;
class MapFile;
class NetworkPeer;
class Packet;
class VoxelModel;
struct SpawnPacket;

namespace Game {
class Character;
class ClientWorld;
} // namespace Game

namespace World {
class Entity;
class WorldObject;
} // namespace World

// The decimal digits of a number, as the screen shows them.
std::string number_to_string(int value);

// The screen of a game on a server: its world, HUD and connection live from
// on_start to on_end. Each frame it services the network, sends the local
// player's movement, steps the world, runs the overhead or the chase camera,
// aims, finds the build cursor and draws the sky, the world, the markers,
// the crosshair, the HUD and the flashes. Neither Escape nor closing the
// window leaves it: Escape asks "Disconnect? Y/N" instead.
class GameScene : public Scene {
public:
    explicit GameScene(GameManager* manager);
    // A screen without a window, for the game's logic alone: it draws
    // nothing, compiles no models and loads no pictures.
    GameScene(AudioManager* audio, ConfigFile* config);
    ~GameScene() override;

    // Starts a game and connects to the manager's host and port.
    void on_start() override;
    void on_end() override;
    void update(float dt) override;
    void draw() override;
    void on_mouse_key(int button, bool pressed) override;
    void on_mouse_move(int x, int y) override;
    void on_mouse_scroll(double x, double y) override;
    void on_key(int key, bool pressed) override;
    void on_text(const std::string& text) override;
    // Closes the chat input line, never quits.
    bool on_quit() override;

    // on_start without the connection and the mouse: a fresh world, HUD
    // and host.
    void start_game();
    // on_end: everything of the game goes.
    void end_game();
    // Connects the started game's host; an attempt that cannot even begin
    // leaves at once, saying so.
    bool connect(const std::string& address, int port);
    // The connection `ended` is over, by ENet's word: back to the main menu
    // with the reason.
    void on_disconnected(NetworkPeer* ended, unsigned data);
    // The established connection has heard nothing from the server for a
    // while: its world stands still.
    bool server_quiet() const;

    // The server announced its map: `file`, read (or not) by the caller.
    void on_server_info(const MapFile& file);
    void create_character(SpawnPacket& packet);
    void destroy_character(uint8_t id);
    Game::Character* get_character(uint8_t id);
    World::Entity* get_entity(uint8_t id);
    // Takes the entity out of the table and destroys it.
    void remove_entity(uint8_t id);
    bool is_tool(int type);
    void show_hit();
    void show_heal();
    // The player's own leaving: the connection is dropped, no reason given.
    void disconnect();
    // Back to the main menu at the next frame; a reason is printed and shown
    // there.
    void leave_game(const std::string& reason = std::string());
    void send_chat(const std::string& text, int chat_type);
    void send_chat(const std::string& text, const std::string& sample, int chat_type);
    void send_command(const std::string& command);
    void send_movement();
    void send_tool();
    void set_team(uint8_t team);
    bool has_team_select();
    void set_locked_camera(bool locked);
    void update_walk_angle(bool send);
    // Bursts a model into cube particles, every `step`-th voxel of its
    // surface; nothing with particles off or without a model.
    void melt_model(VoxelModel* model, const glm::vec3& position, float angle, float scale,
                    float speed, float step);
    void update_camera(float dt);
    void update_locked_camera(float dt);
    void update_build(float dt);
    void draw_world();

    // Every message of the game leaves here; nothing goes without a peer.
    virtual void send(Packet& packet);

    bool is_headless() const { return manager == nullptr; }

    ConfigFile* config;
    bool in_game = false;
    float aim_x = 0.0f, aim_y = 0.0f;
    float spread = 1.0f;
    int mouse_x = 0, mouse_y = 0;
    Game::ClientWorld* world = nullptr;
    HUD* hud = nullptr;
    Game::Character* character = nullptr;
    ClientHost* host = nullptr;
    ClientPeer* peer = nullptr;
    float camera_offset_x = 0.0f, camera_offset_y = 0.0f;
    std::string status = "Connecting...";
    float movement_timer = 0.0f;
    std::map<uint8_t, Game::Character*> characters;
    std::map<uint8_t, World::Entity*> entities;
    bool orienting = false;
    // Its zoom is the distance the overhead camera wants; its viewport is
    // the canvas, through which the aim point is unprojected.
    Camera camera;
    float target_yaw = 0.0f;
    float target_pitch = -35.0f;
    float distance = 0.0f;
    glm::mat4 hud_projection;
    glm::vec3 eye = glm::vec3(0.0f);
    glm::vec3 camera_target = glm::vec3(0.0f);
    bool move_up = false, move_down = false, move_left = false, move_right = false;
    float heal_time = 0.0f;
    float hit_time = 0.0f;
    float shake_x = 0.0f, shake_y = 0.0f;
    Map* map = nullptr;
    glm::vec3 ray_origin = glm::vec3(0.0f), ray_direction = glm::vec3(0.0f);
    // Found again every frame after anything can have deleted objects and
    // before any use: never kept across a frame.
    World::WorldObject* aim_object = nullptr;
    glm::vec3 aim_point = glm::vec3(0.0f), aim_normal = glm::vec3(0.0f);
    bool build_valid = false;
    glm::vec3 build_min = glm::vec3(0.0f), build_max = glm::vec3(0.0f);
    glm::vec3 build_position = glm::vec3(0.0f);
    std::vector<World::WorldObject*> hidden_props;
    bool locked_camera = false;
    float camera_height = 0.0f;
    // A switch back to the main menu is under way.
    bool leaving = false;
    // The outgoing connection, established or not, until it ends; the host
    // owns it.
    NetworkPeer* connection = nullptr;
    std::string server_host;
    int server_port = 0;
    // When the server was last heard (or the attempt began), in this
    // screen's time, and the connection's arrivals then.
    double heard_time = 0.0;
    uint64_t heard = 0;
    // Why the last game ended, as the main menu shows it; empty when the
    // player left by choice.
    std::string end_reason;

private:
    void watch_server();
    void place_camera(float dt);
    void aim();
    void shoot();
    void draw_sky();
    void setup_canvas();
    void draw_markers();
    void draw_icon_marker(class Image* image, const glm::vec3& position, float pulse);
};
