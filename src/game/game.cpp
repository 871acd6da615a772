/*
 * Runs one client session: it connects through ClientHost, watches the connection for silence, and
 * owns the ClientWorld, HUD and host that start_game creates and end_game deletes. Each update
 * pumps the network, sends movement when due, advances the world, eases the camera, casts the aim
 * ray, computes the build cursor, then flushes outgoing packets. draw renders sky and world in 3D,
 * then switches to a fixed 800×600 orthographic canvas for markers, crosshair, HUD and screen
 * flashes. Key and mouse handlers turn input into walk state, tool and team requests and shots
 * sent as packets. Every way out of the session goes through leave_game, which records a reason
 * only on its first call and switches to the main menu.
 */
#include "game/game.h"

#include "audio/audio_manager.h"
#include "client/assets.h"
#include "client/config.h"
#include "client/draw.h"
#include "client/gl_state.h"
#include "client/image.h"
#include "client/manager.h"
#include "client/map_draw.h"
#include "client/voxel_model.h"
#include "game/character.h"
#include "game/connection.h"
#include "game/dispatch.h"
#include "game/game_math.h"
#include "game/hud.h"
#include "game/main_menu.h"
#include "game/particles.h"
#include "game/world_objects.h"
#include "gui/control.h"
#include "protocol/color.h"
#include "protocol/packet.h"
#include "protocol/wire_rules.h"
#include "text/fonts.h"
#include "world/entity.h"
#include "world/map.h"
#include "world/voxel.h"

#include <GL/glew.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <glm/matrix.hpp>
#include <glm/trigonometric.hpp>
#include <string>

namespace {

// Canvas units do not follow the window size: the HUD projection, aim cursor clamps and text
// positions all use them.
const float CANVAS_WIDTH = 800.0f;
const float CANVAS_HEIGHT = 600.0f;
// The aim ray reaches exactly as far as the projection's far plane.
const float AIM_RANGE = 3000.0f;
const float TWO_PI = 6.28318530718f;

// sin of (t / period) brought into [0, 2 pi) first, in double, so pulses
// keep their shape however long the game runs.
float pulse_sin(double time, double period) {
    double u = std::fmod(time / period, double(TWO_PI));
    return float(std::sin(u));
}

// The look-at matrix, with another up direction when the camera looks
// straight along +Z, where the usual one would give no matrix at all.
glm::mat4 look_at_matrix(const glm::vec3& eye, const glm::vec3& target) {
    glm::vec3 forward = target - eye;
    glm::vec3 up(0.0f, 0.0f, 1.0f);
    // The cross product's length is |forward|·sin θ, so this tests sin θ < 1e-4 whatever the
    // distance between eye and target. It catches looking straight up or straight down.
    if (glm::length(glm::cross(forward, up)) < 1e-4f * glm::length(forward))
        up = glm::vec3(0.0f, 1.0f, 0.0f);
    return glm::lookAt(eye, target, up);
}

// A fixed 4:3 perspective that does not follow the window's shape, over the
// canvas, with the overhead camera wanting to stand 500 units off.
void init_camera(Camera& camera) {
    // The vertical field of view is 50 degrees, with near and far planes at 50 and 3000.
    // draw_world passes the same two planes to post_process.
    camera.projection = glm::perspective(glm::radians(50.0f), 4.0f / 3.0f, 50.0f, 3000.0f);
    camera.viewport = glm::vec4(0.0f, 0.0f, CANVAS_WIDTH, CANVAS_HEIGHT);
    // The zoom is the goal that distance eases toward in update_camera; scrolling changes it
    // between 250 and 1000.
    camera.zoom = 500.0f;
}

} // namespace

std::string number_to_string(int value) {
    return std::to_string(value);
}

GameScene::GameScene(GameManager* manager) : Scene(manager), config(manager->config) {
    // Reading the cursor now makes the first mouse-move delta relative to where the cursor really
    // is, not to zero.
    manager->get_mouse_pos(mouse_x, mouse_y);
    hud_projection = glm::ortho(0.0f, CANVAS_WIDTH, 0.0f, CANVAS_HEIGHT, -5000.0f, 5000.0f);
    init_camera(camera);
    seed_random(unsigned(std::time(nullptr)));
}

GameScene::GameScene(AudioManager* audio, ConfigFile* config)
    : Scene(nullptr, audio), config(config) {
    hud_projection = glm::ortho(0.0f, CANVAS_WIDTH, 0.0f, CANVAS_HEIGHT, -5000.0f, 5000.0f);
    init_camera(camera);
}

GameScene::~GameScene() {
    end_game();
}

void GameScene::on_start() {
    // start_game must come first, because connect needs the host it creates.
    start_game();
    connect(manager->host, manager->port);
    manager->set_captured_mouse();
}

bool GameScene::connect(const std::string& address, int port) {
    server_host = address;
    server_port = port;
    // Resetting the arrival mark makes watch_server measure silence from this attempt.
    heard_time = time;
    heard = 0;
    // With no host, the connection stays null and the attempt fails at once.
    connection = host != nullptr ? host->connect(address, port) : nullptr;
    if (connection == nullptr) {
        leave_game(could_not_connect(address, port));
        return false;
    }
    // ENet's own limit lies past the watch's: watch_server notices a silent
    // server at one bound whatever ENet measured, and a shorter stall ends
    // nothing.
    connection->set_timeout(unsigned((SERVER_TIMEOUT + 1.0) * 1000.0));
    return true;
}

void GameScene::on_disconnected(NetworkPeer* ended, unsigned data) {
    // A drop before any peer exists counts as failing to connect. Both pointers are cleared before
    // leaving, so nothing later uses the ended peer.
    bool established = peer != nullptr && peer == ended;
    if (peer == ended)
        peer = nullptr;
    if (connection == ended)
        connection = nullptr;
    if (!established)
        leave_game(could_not_connect(server_host, server_port));
    else if (data == 0 && time - heard_time >= SERVER_QUIET)
        // ENet's own timeout: the server had gone quiet.
        leave_game(CONNECTION_LOST);
    else
        leave_game(disconnected_by_server(data));
}

void GameScene::watch_server() {
    // After leaving, the watch stops, so the reason already chosen is not overwritten by a
    // timeout.
    if (connection == nullptr || leaving)
        return;
    uint64_t now = connection->arrivals();
    // The arrival count only matters when it changes: any change resets the silence clock, however
    // many packets came.
    if (now != heard) {
        heard = now;
        heard_time = time;
        return;
    }
    if (time - heard_time < SERVER_TIMEOUT)
        return;
    // Silence counts as a lost connection if a peer was established, and as a failure to connect
    // otherwise.
    bool established = peer != nullptr;
    connection->disconnect(true);
    connection = nullptr;
    peer = nullptr;
    leave_game(established ? std::string(CONNECTION_LOST)
                           : could_not_connect(server_host, server_port));
}

bool GameScene::server_quiet() const {
    // This feeds the banner in draw, and is true only once a peer is established and the server
    // has been quiet for SERVER_QUIET.
    return connection != nullptr && peer != nullptr && time - heard_time >= SERVER_QUIET;
}

void GameScene::start_game() {
    // Ending any previous session first frees the old world, HUD and host, so starting again does
    // not leak them. Every per-session flag then returns to its initial value.
    end_game();
    locked_camera = false;
    character = nullptr;
    in_game = false;
    peer = nullptr;
    connection = nullptr;
    map = nullptr;
    leaving = false;
    status = "Connecting...";
    end_reason.clear();
    orienting = false;
    move_up = move_down = move_left = move_right = false;
    hit_time = heal_time = 0.0f;
    aim_object = nullptr;
    build_valid = false;
    world = new Game::ClientWorld();
    hud = new HUD(this);
    host = new ClientHost(this);
}

void GameScene::on_end() {
    end_game();
}

void GameScene::end_game() {
    // After one teardown all three are null, so later calls, such as on_end followed by the
    // destructor, do nothing.
    if (world == nullptr && hud == nullptr && host == nullptr)
        return;
    // Looping sounds first: the objects that steer them go without a word.
    audio->stop_samples();
    delete hud;
    hud = nullptr;
    hidden_props.clear();
    aim_object = nullptr;
    // aim_object and character point into the world, so they are cleared alongside its deletion.
    character = nullptr;
    delete world;
    world = nullptr;
    delete host;
    host = nullptr;
    peer = nullptr;
    connection = nullptr;
    // These maps hold only pointers; they are emptied here without deleting the objects they name.
    characters.clear();
    entities.clear();
    map = nullptr;
}

void GameScene::update(float dt) {
    if (host != nullptr) {
        // The server watch runs after the host update, so packets that just arrived count as
        // heard.
        host->update(0);
        watch_server();
    }
    if (world == nullptr)
        return;
    hud->update(dt);

    if (peer != nullptr && character != nullptr) {
        if (movement_due(movement_timer, dt, character->jumped)) {
            if (!character->dead)
                send_movement();
            // The jump flag is cleared whenever movement is due, even for a dead character, so an
            // old jump is never sent later.
            character->jumped = false;
        }
    }

    world->update(dt);

    // The hit and heal timers fall by 1 per unit of dt and stop at 0; draw turns them into flash
    // alpha.
    hit_time = std::max(0.0f, hit_time - dt);
    heal_time = std::max(0.0f, heal_time - dt);

    // Without a character, the camera and audio listener centre on the origin.
    glm::vec3 position = character != nullptr ? character->get_position(true) : glm::vec3(0.0f);
    camera_target = position;
    if (locked_camera)
        update_locked_camera(dt);
    else
        update_camera(dt);
    // The height is added after the camera mode has eased it, so it lifts the target without
    // feeding back into the easing.
    camera_target.z += camera_height;
    // The listener sits at the character, not at the camera eye, and faces the camera's yaw.
    audio->set_listener(position, camera.yaw);

    place_camera(dt);
    aim();

    // Cleared every frame; the cursor is only valid when a block tool is held and update_build
    // accepts the spot.
    build_valid = false;
    if (character != nullptr && is_tool(World::TOOL_BLOCK))
        update_build(dt);

    // Flushing last sends everything this frame queued, movement included.
    if (host != nullptr)
        host->flush();
}

void GameScene::update_camera(float dt) {
    // The free camera always eases toward a pitch of -50. The offset only moves when
    // camera_offset_goal reports a goal for the aim position.
    target_pitch = -50.0f;
    float goal_x = 0.0f, goal_y = 0.0f;
    if (camera_offset_goal(aim_x, aim_y, goal_x, goal_y)) {
        float k = ease_factor(5.0f, dt);
        camera_offset_x += k * (goal_x - camera_offset_x);
        camera_offset_y += k * (goal_y - camera_offset_y);
    }
    distance += ease_factor(10.0f, dt) * (camera.zoom - distance);
    float k = ease_factor(15.0f, dt);
    camera.pitch = ease_angle(camera.pitch, target_pitch, k);
    camera.yaw = ease_angle(camera.yaw, target_yaw, k);
    camera_height += ease_factor(5.0f, dt) * (0.0f - camera_height);
}

void GameScene::update_locked_camera(float dt) {
    // The locked camera keeps its pitch between -145 and -15. It centres the aim, eases distance
    // to 150 and the offset to zero, and raises the target to 80.
    target_pitch = std::clamp(target_pitch, -145.0f, -15.0f);
    aim_x = CANVAS_WIDTH * 0.5f;
    aim_y = CANVAS_HEIGHT * 0.5f;
    distance += ease_factor(10.0f, dt) * (150.0f - distance);
    float k = ease_factor(5.0f, dt);
    camera_offset_x += k * (0.0f - camera_offset_x);
    camera_offset_y += k * (0.0f - camera_offset_y);
    k = ease_factor(15.0f, dt);
    camera.pitch = ease_angle(camera.pitch, target_pitch, k);
    camera.yaw = ease_angle(camera.yaw, target_yaw, k);
    camera_height += ease_factor(5.0f, dt) * (80.0f - camera_height);
}

void GameScene::place_camera(float dt) {
    // The screen-space offset is turned by the yaw before being added to the target.
    camera_target += camera_offset(camera_offset_x, camera_offset_y, camera.yaw);
    // A camera on its target would look nowhere.
    eye = camera_eye(camera_target, std::max(distance, 1.0f), camera.yaw, camera.pitch);

    // Props hidden last frame are shown again. Then a ray from 30 units above the character to the
    // eye collects the props now in the way, and those are hidden.
    for (World::WorldObject* prop : hidden_props)
        static_cast<World::ModelObject*>(prop)->set_hide(false);
    hidden_props.clear();
    // Spectators and the map view hide nothing.
    if (character != nullptr && character->team != World::TEAM_SPEC && !hud->map_view) {
        world->test_ray(character->get_position(true) + glm::vec3(0.0f, 0.0f, 30.0f), eye,
                        hidden_props);
        for (World::WorldObject* prop : hidden_props)
            static_cast<World::ModelObject*>(prop)->set_hide(true);
    }

    // Spread eases back toward 1. Each gun shot multiplies it by 1.5, so one shot gives 1.5 and
    // then it settles back.
    spread += ease_factor(5.0f, dt) * (1.0f - spread);

    shake_x = shake_y = 0.0f;
    if (hit_time > 0.0f) {
        // The shake is up to ±4 canvas units scaled by hit_time, so it fades as the hit timer runs
        // down from 1.
        shake_x = (random_float() * 8.0f - 4.0f) * hit_time;
        shake_y = (random_float() * 8.0f - 4.0f) * hit_time;
    }
    if (character != nullptr && !character->dead) {
        float vz = character->get_velocity().z;
        // Falling faster than 800 adds shake. At vz = -1200, the extra amplitude is ±4 × 400 ×
        // 0.0007 = ±1.12.
        if (vz <= -800.0f) {
            shake_x += (random_float() * 8.0f - 4.0f) * (-vz - 800.0f) * 0.0007f;
            shake_y += (random_float() * 8.0f - 4.0f) * (-vz - 800.0f) * 0.0007f;
        }
    }

    // The shake is a translation after the view, so it moves the whole picture. draw applies the
    // same shift to the HUD.
    camera.set_view(glm::translate(glm::mat4(1.0f), glm::vec3(shake_x, shake_y, 0.0f)) *
                    look_at_matrix(eye, camera_target));
}

void GameScene::aim() {
    // Unprojecting the cursor at depths 0 and 1 gives points on the near and far planes. The
    // direction stays zero if it cannot be normalised.
    ray_origin = camera.unproject(aim_x, aim_y, 0.0f);
    glm::vec3 far_point = camera.unproject(aim_x, aim_y, 1.0f);
    ray_direction = glm::vec3(0.0f);
    World::normalize_direction(far_point - ray_origin, ray_direction);

    aim_object = world->test_ray(ray_origin, ray_origin + AIM_RANGE * ray_direction, aim_point,
                                 aim_normal, true);
    // A ray that first hits the local character is treated as hitting nothing.
    if (aim_object != nullptr && aim_object == character)
        aim_object = nullptr;
    if (character == nullptr)
        return;
    if (locked_camera)
        character->set_look_angle(90.0f - camera.yaw);
    if (aim_object != nullptr) {
        glm::vec3 gun;
        character->get_gun_pos(gun);
        // With a target, the gun points at the hit point. In the free view, the body angle also
        // comes from aim_look_angle.
        character->set_look_direction(aim_point - gun);
        float angle;
        if (!locked_camera && aim_look_angle(character->get_position(true), aim_point, angle))
            character->set_look_angle(angle);
    } else if (locked_camera) {
        // When nothing is hit in the locked view, the character looks along the ray, tilted
        // slightly up.
        character->set_look_direction(ray_direction + glm::vec3(0.0f, 0.0f, 0.05f));
    }
}

void GameScene::update_build(float) {
    if (aim_object == nullptr || aim_object->type == World::OBJECT_CHARACTER)
        return;
    // A block target builds against that block's position and the hit normal; any other surface
    // uses the exact hit point.
    BuildCursor cursor = aim_object->type == World::OBJECT_BLOCK
                             ? block_build_cursor(aim_object->get_position(true), aim_normal)
                             : face_build_cursor(aim_point, aim_normal);
    build_min = cursor.min;
    build_max = cursor.max;
    build_position = cursor.position;
    // The cursor is drawn only when it is valid: within reach of the character and allowed by the
    // world.
    build_valid = build_in_reach(character->get_position(true), build_position) &&
                  world->can_place_block(build_position);
}

void GameScene::on_server_info(const MapFile& file) {
    // Sounds, entity lookups, hidden props and the aim are dropped before the map is replaced, so
    // nothing keeps a pointer into the old one.
    audio->stop_samples();
    entities.clear();
    hidden_props.clear();
    aim_object = nullptr;
    status.clear();
    in_game = true;
    // A window compiles the models again; without one there is nothing to
    // compile them for.
    reload_voxels(is_headless() ? nullptr : reload_model);
    world->set_map(file);
    map = &world->map;
    for (MapObject* object : map->objects) {
        // Only placeable map objects of type "node" become World::Node objects; icons are attached
        // only when there is a window.
        if (object->type != "node" || !object->is_placeable())
            continue;
        auto* node = new World::Node(world, object->position);
        if (!is_headless())
            node->icon = get_icon(*object);
    }
    // A map without music stops any music still playing.
    if (map->music.empty())
        audio->stop_music();
    else
        audio->play_music(map->music, 0.3f);
}

void GameScene::create_character(SpawnPacket& packet) {
    // 255 names nobody, and a character under it could never be removed.
    if (packet.id == 255)
        return;
    // The spawn is the local player when its id matches the peer's id.
    bool local = peer != nullptr && packet.id == peer->id;
    Game::Character* spawned = get_character(packet.id);
    if (spawned != nullptr) {
        // An existing character only moves when it spawns alive on a team. A new one starts at the
        // origin when it is dead or a spectator.
        if (spawned->team != World::TEAM_SPEC && !packet.dead)
            spawned->set_position(packet.position, false);
    } else {
        bool placed = !packet.dead && packet.team != World::TEAM_SPEC;
        spawned =
            new Game::Character(this, packet.id, packet.name,
                                placed ? packet.position : glm::vec3(0.0f), packet.team, local);
    }
    // Reset and the dead flag apply to both new and existing characters.
    spawned->reset();
    spawned->set_dead(packet.dead);
    if (local)
        character = spawned;
}

void GameScene::destroy_character(uint8_t id) {
    Game::Character* found = get_character(id);
    if (found != nullptr)
        found->destroy();
}

Game::Character* GameScene::get_character(uint8_t id) {
    // 255 never maps to a character.
    if (id == 255)
        return nullptr;
    auto found = characters.find(id);
    return found != characters.end() ? found->second : nullptr;
}

World::Entity* GameScene::get_entity(uint8_t id) {
    if (id == 255)
        return nullptr;
    auto found = entities.find(id);
    return found != entities.end() ? found->second : nullptr;
}

void GameScene::remove_entity(uint8_t id) {
    World::Entity* entity = get_entity(id);
    if (entity == nullptr)
        return;
    // The entity leaves the map before it is destroyed, so lookups during its destruction do not
    // find it.
    entities.erase(id);
    entity->destroy();
}

bool GameScene::is_tool(int type) {
    return character != nullptr && character->is_tool(type);
}

void GameScene::show_hit() {
    hit_time = 1.0f;
}

void GameScene::show_heal() {
    heal_time = 1.0f;
}

void GameScene::disconnect() {
    // An open connection takes priority over the peer; both are cleared either way before leaving.
    if (connection != nullptr)
        connection->disconnect(true);
    else if (peer != nullptr)
        peer->disconnect(true);
    connection = nullptr;
    peer = nullptr;
    leave_game();
}

void GameScene::leave_game(const std::string& reason) {
    // Only the first reason is kept, printed and shown on the main menu. leaving is set either
    // way, so a later reason is ignored.
    if (!leaving && !reason.empty()) {
        end_reason = reason;
        std::printf("%s\n", reason.c_str());
        std::fflush(stdout);
        if (manager != nullptr)
            if (auto* menu = dynamic_cast<MainMenu*>(manager->scenes.main_menu_scene))
                menu->show_notice(reason);
    }
    leaving = true;
    if (manager != nullptr)
        set_scene(manager->scenes.main_menu_scene);
}

void GameScene::send(Packet& packet) {
    // Packets sent before a peer exists are dropped.
    if (peer != nullptr)
        peer->send_packet(packet);
}

void GameScene::send_chat(const std::string& text, int chat_type) {
    send_chat(text, std::string(), chat_type);
}

void GameScene::send_chat(const std::string& text, const std::string& sample, int chat_type) {
    ClientChatPacket packet;
    packet.chat_type = uint8_t(chat_type);
    // The text is cut to MAX_CHAT_BYTES before sending.
    packet.text = cut_text(text, MAX_CHAT_BYTES);
    packet.sample = sample;
    send(packet);
}

void GameScene::send_command(const std::string& command) {
    // A command is a chat line starting with "/" and sent to everyone.
    send_chat("/" + command, CHAT_ALL);
}

void GameScene::send_movement() {
    // Dead or absent characters send nothing.
    if (character == nullptr || character->dead)
        return;
    MovementPacket packet;
    packet.position = character->get_position(true);
    packet.look_angle = character->look_angle;
    packet.walk_angle = character->walk_angle;
    packet.walking = character->walking;
    packet.jump = character->jumped;
    send(packet);
}

void GameScene::send_tool() {
    if (character == nullptr || character->tool == nullptr)
        return;
    ClientSetTool packet;
    packet.tool = uint8_t(character->tool->type);
    send(packet);
}

void GameScene::set_team(uint8_t team) {
    // No request is sent when the character is already on that team; the server answers by
    // spawning it.
    if (character != nullptr && character->team == team)
        return;
    ClientSetTeam packet;
    packet.team = team;
    send(packet);
}

bool GameScene::has_team_select() {
    return character == nullptr || character->team == World::TEAM_SPEC;
}

void GameScene::set_locked_camera(bool locked) {
    if (locked == locked_camera)
        return;
    locked_camera = locked;
    // Entering the locked view starts from pitch -80. Leaving it needs nothing, because
    // update_camera forces -50.
    if (locked)
        target_pitch = -80.0f;
}

void GameScene::update_walk_angle(bool send_now) {
    if (character == nullptr)
        return;
    float direction = 0.0f;
    // The walk angle is measured from the camera yaw and wrapped; standing still stores minus the
    // yaw.
    bool walking = walk_direction(move_up, move_down, move_left, move_right, direction);
    float angle = wrap_degrees((walking ? direction : 0.0f) - target_yaw);
    bool changed = walking != character->walking || angle != character->walk_angle;
    character->set_walk(walking, angle);
    // Only changes are sent, and only when asked; mouse turns pass false, so they wait for the
    // regular movement send.
    if (send_now && changed && !character->dead)
        send_movement();
}

void GameScene::melt_model(VoxelModel* model, const glm::vec3& position, float angle, float scale,
                           float speed, float step) {
    if (!config->particles || model == nullptr || model->file == nullptr)
        return;
    // The check on step also rejects NaN, since NaN > 0 is false.
    if (!(step > 0.0f) || !std::isfinite(step) || world == nullptr)
        return;
    int room = Game::CubeParticle::room();
    if (room <= 0)
        return;
    VoxelFile* file = model->file;
    // fit_melt_step adjusts the voxel step against the number of free particle slots.
    step = fit_melt_step(*file, step, room);
    float a = glm::radians(angle);
    float c = std::cos(a), s = std::sin(a);
    glm::vec3 offset(file->x_offset, file->y_offset, file->z_offset);
    // Each chosen surface voxel is scaled, shifted by the file's offset, turned by angle about z
    // and placed at position, in the colour its palette entry gives.
    for_each_surface_voxel(*file, step, [&](int x, int y, int z) {
        glm::vec3 p = scale * (glm::vec3(float(x), float(y), float(z)) + offset);
        glm::vec3 at = position + glm::vec3(p.x * c - p.y * s, p.x * s + p.y * c, p.z);
        Game::CubeParticle::create(this, at, file->palette[file->get(x, y, z)], speed);
    });
}

void GameScene::on_key(int key, bool pressed) {
    if (hud == nullptr)
        return;
    // Keys reach the game only if the HUD does not take them, chat is closed and a character
    // exists.
    if (hud->on_key(key, pressed) || hud == nullptr || hud->chat_open || character == nullptr)
        return;
    // Movement flags follow both press and release, and one key may set several flags when
    // bindings overlap.
    if (key == config->up || key == config->down || key == config->left || key == config->right) {
        if (key == config->up)
            move_up = pressed;
        if (key == config->down)
            move_down = pressed;
        if (key == config->left)
            move_left = pressed;
        if (key == config->right)
            move_right = pressed;
        update_walk_angle(true);
        return;
    }
    if (key == config->jump) {
        character->set_jump(pressed);
        update_walk_angle(true);
        return;
    }
    bool spectator = character->team == World::TEAM_SPEC;
    if (pressed && spectator && (key == '1' || key == '2')) {
        // key - '0' turns '1' into 1 and '2' into 2. These keys choose a team only for spectators;
        // players use them for tools below.
        set_team(uint8_t(key - '0'));
        update_walk_angle(true);
        return;
    }
    if (pressed && key == config->change_team) {
        // Only a player on a team asks to become a spectator.
        if (!spectator)
            set_team(World::TEAM_SPEC);
        update_walk_angle(true);
        return;
    }
    if (pressed && key >= '1' && key <= '5') {
        // Keys '1' to '5' pick tool slots 0 to 4.
        character->set_tool(key - '1');
        send_tool();
        update_walk_angle(true);
        return;
    }
    if (key == config->show_map) {
        // The map shows only while its key is held.
        hud->map_view = pressed;
        return;
    }
    // Every key below acts on press only.
    if (!pressed)
        return;
    if (key == config->pick_color) {
        if (aim_object != nullptr && aim_object->type == World::OBJECT_BLOCK)
            hud->set_color(static_cast<World::BlockObject*>(aim_object)->color);
        return;
    }
    if (key == config->switch_camera) {
        set_locked_camera(!locked_camera);
        update_walk_angle(true);
        return;
    }
    const std::string& binding = config->get_binding(key);
    // A key with no binding sends nothing.
    if (!binding.empty())
        send_command(binding);
}

void GameScene::on_text(const std::string& text) {
    if (hud != nullptr && hud->chat_open)
        hud->on_text(text);
}

bool GameScene::on_quit() {
    if (hud != nullptr && hud->chat_open)
        hud->close_chat_input();
    return false;
}

void GameScene::on_mouse_move(int x, int y) {
    if (character == nullptr)
        return;
    // The delta comes from the last stored cursor position.
    int dx = x - mouse_x;
    int dy = y - mouse_y;
    mouse_x = x;
    mouse_y = y;
    if (locked_camera) {
        // The locked view turns the camera and its target together, so the turn has no easing lag.
        float turn = float(dx) * config->locked_sensitivity;
        float tilt = float(dy) * config->locked_sensitivity;
        target_yaw += turn;
        camera.yaw += turn;
        target_pitch -= tilt;
        camera.pitch -= tilt;
        update_walk_angle(false);
    } else if (orienting) {
        // Orienting moves only the targets, so the camera eases after them.
        target_yaw += float(dx) * config->rotation_sensitivity;
        target_pitch -= float(dy) * config->rotation_sensitivity;
        update_walk_angle(false);
    } else {
        // Otherwise the mouse moves the aim cursor, clamped to the canvas.
        aim_x = std::clamp(aim_x + float(dx) * config->mouse_sensitivity, 0.0f, CANVAS_WIDTH);
        aim_y = std::clamp(aim_y + float(dy) * config->mouse_sensitivity, 0.0f, CANVAS_HEIGHT);
    }
}

void GameScene::on_mouse_scroll(double, double y) {
    // Scrolling also leaves the locked view. Each notch moves the zoom 100, within 250 to 1000;
    // for example, 500 scrolled up by 1 becomes 400.
    locked_camera = false;
    if (std::isfinite(y))
        camera.zoom = std::clamp(camera.zoom - 100.0f * float(y), 250.0f, 1000.0f);
}

void GameScene::on_mouse_key(int button, bool pressed) {
    if (button == config->orient)
        orienting = pressed;
    if (button == config->shoot && pressed)
        shoot();
}

void GameScene::shoot() {
    if (character == nullptr || character->dead || character->tool == nullptr)
        return;
    // The pickaxe and the block tool use this base direction as it is; guns add spread.
    glm::vec3 base = shot_base_direction(character->look_direction, character->look_angle);
    glm::vec3 gun;
    character->get_gun_pos(gun);
    switch (character->tool->type) {
    case World::TOOL_PICKAXE: {
        if (!character->use_tool())
            return;
        character->shoot(gun, base);
        ClientShootPacket packet;
        packet.direction = base;
        send(packet);
        break;
    }
    case World::TOOL_BLOCK: {
        // Building needs the cursor this frame's update_build found valid.
        if (!build_valid || !character->use_tool())
            return;
        BuildBlock packet;
        packet.position = build_position;
        packet.color = hud->get_palette_color(-1, -1);
        send(packet);
        break;
    }
    case World::TOOL_HANDGUN:
    case World::TOOL_LAZER:
    case World::TOOL_RPG: {
        if (!character->use_tool())
            return;
        glm::vec3 direction;
        // The deviation grows with spread. If the sum cannot be normalised, the undeviated base is
        // used.
        if (!World::normalize_direction(base + spread_deviation(vecrand(), spread), direction))
            direction = base;
        character->shoot(gun, direction);
        ClientShootPacket packet;
        packet.direction = direction;
        send(packet);
        spread *= 1.5f;
        break;
    }
    }
}

void GameScene::setup_canvas() {
    // The canvas is the fixed 800×600 orthographic view, with depth and lighting off so 2D draws
    // in order.
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(glm::value_ptr(hud_projection));
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
}

void GameScene::draw() {
    glClearColor(0.49f, 0.62f, 0.75f, 1.0f);
    GLbitfield clear = GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT;
    // Only the sky covers the whole frame; without it, or without the
    // world in the map view, the last frame would show through.
    if (world == nullptr || skybox_image == nullptr || skybox_image->width == 0 ||
        (hud != nullptr && hud->map_view))
        clear |= GL_COLOR_BUFFER_BIT;
    if (world == nullptr)
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(clear);

    // In the map view the 3D world is skipped and only the canvas is drawn.
    if (world != nullptr && !hud->map_view) {
        draw_world();
        setup_canvas();
        draw_markers();
    } else {
        setup_canvas();
    }

    if (world != nullptr) {
        // The HUD shakes with the view.
        glTranslatef(shake_x, shake_y, 0.0f);
        if (character != nullptr) {
            bool blocks = is_tool(World::TOOL_BLOCK);
            Image* cross = blocks ? build_crosshair_image : crosshair_image;
            if (cross != nullptr) {
                glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
                // The crosshair turns 100 degrees per unit of time. The build crosshair is a fixed
                // size, while the gun crosshair grows with spread.
                double scale = blocks ? 2.0 : 2.0 * spread;
                cross->draw(aim_x, aim_y, std::fmod(100.0 * time, 360.0), scale, scale);
            }
        }
        hud->draw();
    }

    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    if (in_game) {
        if (has_team_select()) {
            fixedsys_font->draw_center("Press 1 to join Greenites", 650.0f, 40.0f);
            fixedsys_font->draw_center("Press 2 to join Bluekins", 650.0f, 20.0f);
        }
    } else {
        fixedsys_font->draw_right(status, 780.0f, 20.0f);
    }
    if (in_game && server_quiet()) {
        draw_rounded_rect(280, 405, 520, 435, hud_color, 200, 5.0f);
        glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
        fixedsys_font->draw_center("Server not answering...", 400.0f, 420.0f);
    }

    // The hit flash wins over the heal flash; either one reaches at most alpha 127 at a full
    // timer.
    if (hit_time > 0.0f)
        draw_quad(0.0f, 0.0f, CANVAS_WIDTH, CANVAS_HEIGHT, 255, 0, 0,
                  (unsigned char)(std::min(hit_time, 1.0f) * 127.0f));
    else if (heal_time > 0.0f)
        draw_quad(0.0f, 0.0f, CANVAS_WIDTH, CANVAS_HEIGHT, 70, 70, 200,
                  (unsigned char)(std::min(heal_time, 1.0f) * 127.0f));
}

void GameScene::draw_sky() {
    if (skybox_image == nullptr)
        return;
    skybox_image->upload_texture();
    // A failed upload leaves texture 0, and then there is no sky.
    if (skybox_image->texture == 0)
        return;
    struct Face {
        float vertices[4][3];
        float uv[4][2];
    };
    // Each face sits 250 from the eye with edges stretched to 251, so neighbouring faces overlap
    // at the seams. The texture is laid out in quarters across and thirds down, and the cube stays
    // inside the far plane of 3000.
    const float d = 250.0f, e = 251.0f, t = 1.0f / 3.0f, u = 2.0f / 3.0f;
    static const Face faces[6] = {
        {{{-e, d, e}, {-e, d, -e}, {e, d, -e}, {e, d, e}},
         {{0.25f, t}, {0.25f, u}, {0.5f, u}, {0.5f, t}}},
        {{{e, -d, e}, {e, -d, -e}, {-e, -d, -e}, {-e, -d, e}},
         {{0.75f, t}, {0.75f, u}, {1.0f, u}, {1.0f, t}}},
        {{{-e, -e, d}, {-e, e, d}, {e, e, d}, {e, -e, d}},
         {{0.25f, 0.0f}, {0.25f, t}, {0.5f, t}, {0.5f, 0.0f}}},
        {{{-e, e, -d}, {-e, -e, -d}, {e, -e, -d}, {e, e, -d}},
         {{0.25f, u}, {0.25f, 1.0f}, {0.5f, 1.0f}, {0.5f, u}}},
        {{{-d, -e, e}, {-d, -e, -e}, {-d, e, -e}, {-d, e, e}},
         {{0.0f, t}, {0.0f, u}, {0.25f, u}, {0.25f, t}}},
        {{{d, e, e}, {d, e, -e}, {d, -e, -e}, {d, -e, e}},
         {{0.5f, t}, {0.5f, u}, {0.75f, u}, {0.75f, t}}},
    };
    push_gl_state(GL_ENABLE_BIT | GL_CURRENT_BIT);
    glDisable(GL_LIGHTING);
    set_culling(false);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, skybox_image->texture);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glPushMatrix();
    // Centring the cube on the eye keeps the sky at the same distance however the camera moves.
    glTranslatef(eye.x, eye.y, eye.z);
    glBegin(GL_QUADS);
    for (const Face& face : faces) {
        for (int i = 0; i < 4; i++) {
            glTexCoord2f(face.uv[i][0], face.uv[i][1]);
            glVertex3f(face.vertices[i][0], face.vertices[i][1], face.vertices[i][2]);
        }
    }
    glEnd();
    glPopMatrix();
    glBindTexture(GL_TEXTURE_2D, 0);
    pop_gl_state();
}

void GameScene::draw_world() {
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(glm::value_ptr(camera.projection));
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(glm::value_ptr(camera.view));
    setup_lighting();

    draw_sky();

    glDisable(GL_TEXTURE_2D);
    // Depth is cleared after the sky, so every world object draws in front of it.
    glClear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glEnable(GL_LIGHTING);
    glEnable(GL_DEPTH_TEST);

    enable_world_fog();
    world->draw(camera.view_projection);
    set_fog(false);

    if (build_valid) {
        const RGBColor& color = hud->get_palette_color(-1, -1);
        draw_cube(build_min, build_max, color.r, color.g, color.b, 100);
    }

    // The post-process receives the projection's near and far planes.
    if (manager != nullptr)
        manager->post_process(50.0f, 3000.0f);

    // Props hidden for blocking the view are drawn at a quarter strength without writing depth.
    // Depth is then cleared, so carried items draw over everything.
    glDepthMask(GL_FALSE);
    for (World::WorldObject* prop : hidden_props) {
        if (auto* model = dynamic_cast<Game::ModelObject*>(prop))
            model->draw(0.25f);
    }
    glDepthMask(GL_TRUE);
    glClear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);

    for (auto& entry : characters) {
        Game::Character* carrier = entry.second;
        // A carried entity is drawn 100 units above its living carrier.
        if (carrier->entity != nullptr && !carrier->destroyed)
            carrier->entity->draw_overhead(carrier->get_position(true) +
                                           glm::vec3(0.0f, 0.0f, 100.0f));
    }
}

void GameScene::draw_icon_marker(Image* image, const glm::vec3& position, float pulse) {
    if (image == nullptr)
        return;
    glm::vec3 point = position + glm::vec3(0.0f, 0.0f, 20.0f);
    float x, y;
    // Points that cannot be projected get no marker.
    if (!camera.project(point, x, y))
        return;
    y += 50.0f;
    // Markers fade in with distance: fully clear at 400 or closer, solid from 1400 on; for
    // example, 900 gives alpha 0.5.
    float alpha = std::clamp((glm::distance(point, camera_target) - 400.0f) * 0.001f, 0.0f, 1.0f);
    glColor4f(1.0f, 1.0f, 1.0f, alpha);
    if (iconbox_image != nullptr)
        iconbox_image->draw(x, y - 6.0f, 0.0, 3.0, 3.0);
    image->draw(x, y, 0.0, pulse, pulse);
}

void GameScene::draw_markers() {
    // Red swings between 150 and 255, and the icon scale between 2 and 3. The pulses' periods are
    // 0.2 and 0.4 times 2π units of time.
    unsigned char red = (unsigned char)((pulse_sin(time, 0.2) + 1.0f) * 0.5f * 105.0f + 150.0f);
    float icon_pulse = (pulse_sin(time, 0.4) + 1.0f) * 0.5f + 2.0f;
    // Names and numbers wait to be drawn together; the rest is drawn only
    // after what waits, so markers layer as they are listed.
    TextBatch text;
    for (World::WorldObject* object : world->objects) {
        if (object->destroyed)
            continue;
        switch (object->type) {
        case World::OBJECT_ENTITY: {
            auto* entity = static_cast<World::Entity*>(object);
            // Only entities with a body get a health label, and only when their health is
            // non-zero.
            if (entity->body == nullptr)
                break;
            float x, y;
            int health = entity->get_health();
            if (health != 0 && camera.project(entity->get_position(true), x, y)) {
                // Pending text is flushed before each quad or icon, so earlier names stay beneath
                // what follows.
                text.flush();
                draw_quad(x - 40.0f, y - 10.0f, x + 40.0f, y + 10.0f, red, 0, 0, 120);
                glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
                fixedsys_font->draw_center(number_to_string(health), x, y + 1.0f);
            }
            // The intel icon shows only while no one carries it.
            if (entity->entity_type == World::ENTITY_INTEL && entity->character == nullptr) {
                text.flush();
                draw_icon_marker(intel_image, entity->get_position(true), icon_pulse);
            }
            break;
        }
        case World::OBJECT_NODE: {
            auto* node = static_cast<World::Node*>(object);
            if (node->icon != nullptr) {
                text.flush();
                draw_icon_marker(node->icon, node->get_position(true), icon_pulse);
            }
            break;
        }
        case World::OBJECT_CHARACTER: {
            auto* player = static_cast<World::Character*>(object);
            auto* shown = dynamic_cast<Game::Character*>(player);
            if (player->team == World::TEAM_SPEC || shown == nullptr)
                break;
            float x, y;
            if (!camera.project(player->get_position(true) + glm::vec3(0.0f, 0.0f, 60.0f), x, y))
                break;
            // Name colours are the team colour moved 60% toward white, with the character's
            // visibility as alpha.
            RGBColor color = get_team_color(player->team);
            color.mix(white_color, 0.6f);
            set_current_color(color, shown->visibility);
            fixedsys_font->draw_center(player->name, x, y + 16.0f);
            break;
        }
        default:
            break;
        }
    }
}
