// Every server message through the real decoder and dispatch into a
// headless game: what each one does, and what hostile ones must not do.

#include "game_fixture.h"

#include "game/entities.h"
#include "game/projectiles.h"
#include "protocol/wire_rules.h"
#include "world/shape.h"
#include "world/voxel.h"

#include <btBulletDynamicsCommon.h>
#include <cmath>
#include <functional>
#include <glm/geometric.hpp>
#include <limits>
#include <string>
#include <typeinfo>
#include <vector>

using namespace game_test;

namespace {

// Used with INF as the non-finite inputs in the bad-float and scale tests, next to large finite
// values such as 1e30 and 2e6 that must be refused as well.
const float NaN = std::numeric_limits<float>::quiet_NaN();
const float INF = std::numeric_limits<float>::infinity();

// Builds one snapshot record whose fields all differ from a fresh character's: velocity (10, 20,
// 0), walking, walk angle 45, look angle 30, a jump and ping 77. Sending the same record for
// several ids shows which fields each kind of character takes and which it keeps.
PlayerData player_record(uint8_t id, const glm::vec3& position) {
    PlayerData record;
    record.id = id;
    record.position = position;
    record.velocity = glm::vec3(10.0f, 20.0f, 0.0f);
    record.walking = true;
    record.walk_angle = 45.0f;
    record.look_angle = 30.0f;
    record.jump = true;
    record.ping = 77;
    return record;
}

// Adds only local(), the character under LOCAL_ID. It returns null once that character is gone,
// for example after the local player's DestroyPacket.
class DispatchTest : public GameTest {
protected:
    Game::Character* local() { return scene().get_character(LOCAL_ID); }
};

} // namespace

// Four characters get the same record, so any difference in the outcome comes from how the
// dispatch treats remote, local, dead and spectating characters.
TEST_F(DispatchTest, SnapshotsGuideOthersAndOnlyCorrectTheLocalPlayer) {
    game->populate();
    // The third argument true spawns the character dead, as the spawn test below checks with
    // newcomer->dead.
    Game::Character* dead = game->spawn(5, World::TEAM_1, true, glm::vec3(0.0f));
    Game::Character* spectator = game->spawn(6, World::TEAM_SPEC, true, glm::vec3(0.0f));
    Game::Character* remote = scene().get_character(2);
    ASSERT_NE(local(), nullptr);
    ASSERT_NE(remote, nullptr);
    // Taken before the snapshot, so the checks can show that the local physics velocity is left
    // alone while target_velocity takes the server's value.
    glm::vec3 local_velocity = local()->get_velocity();
    // A new snapshot must start the remote player's glide from where it was last drawn, so this
    // value has to come back as previous_position.
    glm::vec3 remote_glide = remote->interpolated_position;

    WorldPacket snapshot;
    glm::vec3 target(40.0f, -30.0f, 0.0f);
    for (uint8_t id : {uint8_t(LOCAL_ID), uint8_t(2), uint8_t(5), uint8_t(6)})
        snapshot.players.push_back(player_record(id, target));
    // Entity 2 takes position, constant velocity and rotation from its record; the checks read the
    // position and velocity back.
    EntityData train;
    train.id = 2;
    train.position = glm::vec3(10.0f, -150.0f, 40.0f);
    train.velocity = glm::vec3(30.0f, 0.0f, 0.0f);
    train.rotation = glm::angleAxis(0.5f, glm::vec3(0.0f, 0.0f, 1.0f));
    // Entity 4 does not take the record's position: after the snapshot it still stands at (0, 60,
    // 0), not at (500, 500, 0).
    EntityData intel; // not a moving entity
    intel.id = 4;
    intel.position = glm::vec3(500.0f, 500.0f, 0.0f);
    snapshot.entities = {train, intel};
    game->receive(snapshot);

    EXPECT_TRUE(remote->walking);
    EXPECT_FLOAT_EQ(remote->walk_angle, 45.0f);
    EXPECT_FLOAT_EQ(remote->look_angle, 30.0f);
    EXPECT_EQ(remote->target_position, target);
    // The glide starts from the drawn position and not from the last snapshot target, so the drawn
    // position does not jump.
    EXPECT_EQ(remote->previous_position, remote_glide);
    EXPECT_EQ(remote->get_velocity(), glm::vec3(10.0f, 20.0f, 0.0f));
    EXPECT_EQ(remote->ping, 77);

    // The local player's walking, look and jumps are its own; only its
    // snapshot target and velocity are taken, and its physics keeps going.
    EXPECT_FALSE(local()->walking);
    // The local player keeps its own input, so walking stays false and the look angle stays 0
    // despite the record's 30.
    EXPECT_FLOAT_EQ(local()->look_angle, 0.0f);
    EXPECT_EQ(local()->target_position, target);
    EXPECT_EQ(local()->target_velocity, glm::vec3(10.0f, 20.0f, 0.0f));
    // Only target_velocity holds the server's velocity; the body's velocity is unchanged and
    // prediction goes on.
    EXPECT_EQ(local()->get_velocity(), local_velocity);
    EXPECT_EQ(local()->ping, 77);

    // The dead and the spectator stay where they are.
    for (Game::Character* still : {dead, spectator}) {
        // A zero target shows the record's position was not applied, while ping, which is not tied
        // to movement, is still taken.
        EXPECT_EQ(still->target_position, glm::vec3(0.0f));
        EXPECT_EQ(still->ping, 77);
    }

    World::Entity* moved = scene().get_entity(2);
    EXPECT_EQ(moved->get_position(false), train.position);
    // The snapshot's velocity is stored as constant_velocity, and the cast relies on entity 2
    // being a DynamicEntity.
    EXPECT_EQ(static_cast<World::DynamicEntity*>(moved)->constant_velocity, train.velocity);
    World::Entity* crate = scene().get_entity(4);
    EXPECT_EQ(crate->get_position(false), glm::vec3(0.0f, 60.0f, 0.0f));

    // Two substeps later the remote player stands on its target.
    game->frames(2);
    // After two frames the interpolation has closed the distance to the snapshot target, within
    // 1e-3.
    EXPECT_NEAR(glm::distance(remote->interpolated_position, target), 0.0f, 1e-3f);
}

TEST_F(DispatchTest, BlocksComeWithOneSoundAndGoByTheirIndexBeforeTheMessage) {
    game->load_map();
    size_t before = sounds();
    // Three blocks from one message produce exactly one build sound, not one per block.
    game->build_blocks({glm::vec3(16, 16, 16), glm::vec3(48, 16, 16), glm::vec3(80, 16, 16)},
                       RGBColor(9, 9, 9));
    EXPECT_EQ(game->count_type(World::OBJECT_BLOCK), 3u);
    EXPECT_EQ(sounds(), before + 1) << "one \"build\" for the message";

    std::vector<glm::vec3> more;
    for (int i = 0; i < 4; i++)
        more.push_back(glm::vec3(16.0f + 32.0f * float(i), 16.0f, 48.0f));
    // Four more blocks coloured (0,0,0) to (3,0,0) give seven in all, so the colours that remain
    // show which blocks were removed.
    BuildBlocks colored;
    for (int i = 0; i < 4; i++) {
        ColorBlock block;
        block.position = more[size_t(i)];
        block.color = RGBColor(i, 0, 0);
        colored.blocks.push_back(block);
    }
    game->receive(colored);

    // Indices 0 and 1 are the first two blocks as they were, not the first
    // and the third; an index named twice or past the end does nothing.
    size_t particles = game->count_type(World::OBJECT_PARTICLE);
    before = sounds();
    RemoveBlocks remove;
    // Indices count the blocks as they stood before this message. 0 and 1 are the first two grey
    // blocks; the repeated 1 and the out-of-range 9999 are skipped, leaving 7 - 2 = 5 blocks.
    remove.indices = {0, 1, 1, 9999};
    game->receive(remove);
    // block_colors already leaves out the blocks destroyed here, although they are only deleted in
    // a later substep.
    std::vector<RGBColor> left = game->block_colors();
    ASSERT_EQ(left.size(), 5u);
    EXPECT_EQ(left[0], RGBColor(9, 9, 9));
    // Traced: after removing the grey blocks at 0 and 1, the remaining grey block comes first,
    // followed by the first coloured block (0,0,0).
    EXPECT_EQ(left[1], RGBColor(0, 0, 0));
    // The two removed blocks together yield six particles and two sounds, against one sound for a
    // whole build.
    EXPECT_EQ(game->count_type(World::OBJECT_PARTICLE), particles + 6);
    EXPECT_EQ(sounds(), before + 2);
    game->frames(2);
    // Once the substeps have deleted them, the object count agrees with block_colors.
    EXPECT_EQ(game->count_type(World::OBJECT_BLOCK), 5u);
}

// The server counts only live blocks, and so does the client; the two
// removals below arrive in one client frame, the first block not yet
// deleted when the second message comes.
TEST_F(DispatchTest, TwoRemovalsInOneFrameTakeTheBlocksTheServerMeant) {
    game->load_map();
    // A separate server-role world computes the indices the server would send, so the test does
    // not have to hard-code them.
    World::World server(World::ROLE_SERVER);
    std::vector<World::BlockObject*> server_blocks;
    std::vector<glm::vec3> positions;
    for (int i = 0; i < 5; i++) {
        glm::vec3 p(16.0f + 32.0f * float(i), 16.0f, 16.0f);
        positions.push_back(p);
        server_blocks.push_back(new World::BlockObject(&server, p, RGBColor(i, i, i)));
    }
    BuildBlocks build;
    for (int i = 0; i < 5; i++) {
        ColorBlock block;
        block.position = positions[size_t(i)];
        block.color = RGBColor(i, i, i);
        build.blocks.push_back(block);
    }
    game->receive(build);

    // The server removes block 1, deletes it in its next substep, then
    // removes block 3, whose index is now 2.
    RemoveBlocks first, second;
    // The index is read before destroy(), since the removal message carries the block's index at
    // the moment of removal.
    first.indices = {uint32_t(server_blocks[1]->get_index())};
    server_blocks[1]->destroy();
    // The server's substep deletes block 1, which closes the gap, so block 3 moves down from index
    // 3 to index 2.
    server.update(World::SUBSTEP);
    second.indices = {uint32_t(server_blocks[3]->get_index())};
    server_blocks[3]->destroy();
    EXPECT_EQ(first.indices[0], 1u);
    EXPECT_EQ(second.indices[0], 2u);

    // No client frame runs between the two messages. Block 1 is destroyed but still in the list,
    // so index 2 must count live blocks only and land on block 3, not on block 2.
    game->receive(first);
    game->receive(second);
    std::vector<RGBColor> left = game->block_colors();
    // Blocks 1 and 3 are gone, leaving blocks 0, 2 and 4, which are told apart by their grey
    // levels.
    std::vector<RGBColor> expected = {RGBColor(0, 0, 0), RGBColor(2, 2, 2), RGBColor(4, 4, 4)};
    EXPECT_EQ(left, expected);
    // The deletion in the next frame does not change which blocks remain.
    game->frames(1);
    EXPECT_EQ(game->block_colors(), expected);
}

TEST_F(DispatchTest, ChatKillsAndHealth) {
    game->populate();
    ServerChatPacket team;
    // A team chat from player 1 is shown under the sender's name with " (Team)" appended, in the
    // team chat colour.
    team.chat_type = CHAT_TEAM;
    team.id = 1;
    team.text = "to me";
    team.sample = "hello";
    size_t before = sounds();
    game->receive(team);
    ASSERT_EQ(scene().hud->chat_lines.size(), 1u);
    EXPECT_EQ(scene().hud->chat_lines[0].name, "player1 (Team)");
    EXPECT_EQ(scene().hud->chat_lines[0].color, RGBColor(108, 255, 103));
    EXPECT_EQ(sounds(), before + 1) << "the sample plays";

    // A server chat has no sender; it shows an empty name in server_color.
    ServerChatPacket server;
    server.chat_type = CHAT_SERVER;
    server.text = "welcome";
    game->receive(server);
    ServerChatPacket stranger;
    stranger.id = 77;
    // 1000 bytes from an unknown id 77: the name stays empty, and the text is cut to
    // MAX_CHAT_BYTES.
    stranger.text = std::string(1000, 'x');
    game->receive(stranger);
    ASSERT_EQ(scene().hud->chat_lines.size(), 3u);
    EXPECT_EQ(scene().hud->chat_lines[1].name, "");
    EXPECT_EQ(scene().hud->chat_lines[1].color, server_color);
    EXPECT_EQ(scene().hud->chat_lines[2].name, "") << "an unknown sender has no name";
    EXPECT_EQ(scene().hud->chat_lines[2].text.size(), MAX_CHAT_BYTES);

    // A damaging HP message sets hit_time to 1.0; a rise without the damaged flag sets heal_time
    // to 1.0 instead.
    HPPacket hurt;
    hurt.hp = 60;
    hurt.damaged = true;
    game->receive(hurt);
    EXPECT_EQ(scene().hud->hp, 60.0f);
    EXPECT_EQ(scene().hit_time, 1.0f);
    HPPacket heal;
    heal.hp = 100;
    game->receive(heal);
    EXPECT_EQ(scene().heal_time, 1.0f);

    // Set beforehand so the test can show that the local player's death clears it.
    scene().orienting = true;
    KillPacket kill;
    kill.id = LOCAL_ID;
    kill.killer = 2;
    game->receive(kill);
    EXPECT_TRUE(local()->dead);
    EXPECT_EQ(scene().hud->hp, 0.0f);
    EXPECT_FALSE(scene().orienting);
    ASSERT_EQ(scene().hud->kill_lines.size(), 1u);
    // The kill line puts the killer on the left and the victim, here the local player "tester", on
    // the right.
    EXPECT_EQ(scene().hud->kill_lines[0].left, "player2");
    EXPECT_EQ(scene().hud->kill_lines[0].right, "tester");
    // Killed again: nothing more happens.
    size_t particles = game->count_type(World::OBJECT_PARTICLE);
    // A second kill of a character that is already dead spawns no more particles.
    game->receive(kill);
    EXPECT_EQ(game->count_type(World::OBJECT_PARTICLE), particles);
}

TEST_F(DispatchTest, SpawnsCreateAndPlacePlayers) {
    game->load_map();
    // An unknown id creates the character; here it is dead and not local, and it keeps the name
    // given.
    Game::Character* newcomer = game->spawn(9, World::TEAM_SPEC, true, glm::vec3(0.0f), "newcomer");
    ASSERT_NE(newcomer, nullptr);
    EXPECT_TRUE(newcomer->dead);
    EXPECT_FALSE(newcomer->local);
    EXPECT_EQ(newcomer->name, "newcomer");

    // Alive on a team: placed at once, target and glide included.
    ServerSetTeam team;
    team.id = 9;
    team.team = World::TEAM_2;
    game->receive(team);
    glm::vec3 spawn(0.0f, -200.0f, 0.0f);
    // The same pointer comes back, so a later spawn reuses the character. Position, target and
    // drawn position are all set to the spawn point, so there is no glide from its old place.
    EXPECT_EQ(game->spawn(9, World::TEAM_2, false, spawn), newcomer);
    EXPECT_FALSE(newcomer->dead);
    EXPECT_EQ(newcomer->get_position(false), spawn);
    EXPECT_EQ(newcomer->target_position, spawn);
    EXPECT_EQ(newcomer->interpolated_position, spawn);
    EXPECT_EQ(newcomer->name, "newcomer") << "a respawn keeps the name";

    // spawn_local makes a local character and installs it as scene().character.
    Game::Character* me = game->spawn_local(glm::vec3(0.0f));
    EXPECT_TRUE(me->local);
    EXPECT_EQ(scene().character, me);

    // 255 names nobody.
    size_t characters = scene().characters.size();
    // Id 255 names nobody, so neither the character map nor the world's objects grow.
    game->spawn(255, World::TEAM_1, false, glm::vec3(1.0f));
    EXPECT_EQ(scene().characters.size(), characters);
    EXPECT_EQ(game->count_type(World::OBJECT_CHARACTER), characters);
}

TEST_F(DispatchTest, ToolsAmmoScoresTeamsAndTheTimer) {
    game->populate();
    SetAmmo ammo;
    ammo.tool = World::TOOL_BLOCK;
    ammo.ammo = 25;
    // Ammo goes to the local player's tool of that type.
    game->receive(ammo);
    EXPECT_EQ(local()->get_tool(World::TOOL_BLOCK)->ammo, 25);

    ServerSetTool tool;
    tool.id = 2;
    tool.tool = World::TOOL_LAZER;
    game->receive(tool);
    EXPECT_EQ(scene().get_character(2)->tool->type, World::TOOL_LAZER);

    // Scores can be negative and are stored as sent.
    ScorePacket score;
    score.id = 2;
    score.score = -4;
    game->receive(score);
    EXPECT_EQ(scene().get_character(2)->score, -4);

    ServerSetTeam team;
    team.id = 1;
    team.team = World::TEAM_2;
    game->receive(team);
    EXPECT_EQ(scene().get_character(1)->team, World::TEAM_2);

    // The HUD's map time is read back within 1e-3 of the value sent.
    TimerPacket timer;
    timer.time = 90.0f;
    game->receive(timer);
    EXPECT_NEAR(scene().hud->get_map_time(), 90.0f, 1e-3f);
}

TEST_F(DispatchTest, OthersShotsFlyWithTheirTool) {
    game->populate();
    Game::Character* shooter = scene().get_character(2);
    struct Case {
        int tool;
        World::ObjectType type;
    };
    const Case cases[] = {{World::TOOL_HANDGUN, World::OBJECT_BULLET},
                          {World::TOOL_LAZER, World::OBJECT_BULLET},
                          {World::TOOL_RPG, World::OBJECT_ROCKET}};
    // Each tool's shot adds one object of the type shown: handgun and lazer make bullets, the RPG
    // makes a rocket.
    for (const Case& c : cases) {
        shooter->set_tool(c.tool);
        size_t before = game->count_type(c.type);
        ServerShootPacket shot;
        shot.id = 2;
        shot.position = glm::vec3(60.0f, -40.0f, 40.0f);
        shot.direction = glm::vec3(0.0f, 5.0f, 0.0f);
        game->receive(shot);
        EXPECT_EQ(game->count_type(c.type), before + 1) << c.tool;
    }
    // Thirty frames let the shots fly and hit or expire without breaking the world.
    game->frames(30);
}

TEST_F(DispatchTest, EntitiesComeChangeAndGo) {
    game->load_map();
    struct Case {
        int type;
        const std::type_info& made;
    };
    const Case cases[] = {{World::ENTITY_INTEL, typeid(Game::Intel)},
                          {World::ENTITY_SPAWN_POINT, typeid(Game::SpawnPoint)},
                          {World::ENTITY_TRAIN, typeid(Game::Train)},
                          {World::ENTITY_MODEL, typeid(Game::ModelEntity)},
                          {World::ENTITY_CRATE, typeid(Game::Crate)}};
    // Ids 10 to 14 are given in order, and typeid checks the exact class made for each entity
    // type.
    uint8_t id = 10;
    for (const Case& c : cases) {
        World::Entity* entity = game->create_entity(id, c.type, glm::vec3(0.0f, 50.0f, 0.0f));
        ASSERT_NE(entity, nullptr) << c.type;
        EXPECT_EQ(typeid(*entity), c.made);
        EXPECT_EQ(entity->id, id);
        id++;
    }
    // Unknown kinds and the id that names nothing make nothing.
    size_t objects = scene().world->objects.size();
    // Entity type 5 is one this client does not know, so nothing is created and id 30 stays empty.
    CreateEntity unknown;
    unknown.id = 30;
    unknown.entity_type = 5;
    game->receive(unknown);
    // Id 255 names nothing even with a valid type.
    CreateEntity none;
    none.id = 255;
    game->receive(none);
    EXPECT_EQ(scene().world->objects.size(), objects);
    EXPECT_EQ(scene().get_entity(30), nullptr);

    // A model entity gets its model, body and health from its change.
    World::Entity* model =
        game->create_entity(40, World::ENTITY_MODEL, glm::vec3(100, 0, 0), "testfloor", 0.5f);
    // The model name and scale passed to create_entity give the entity a voxel model, a physics
    // body and health 50.
    auto* shaped = static_cast<Game::ModelEntity*>(model);
    ASSERT_NE(shaped->voxel, nullptr);
    EXPECT_NE(shaped->body, nullptr);
    EXPECT_EQ(shaped->get_health(), 50);
    EXPECT_EQ(shaped->get_position(false), glm::vec3(100, 0, 0));

    // An id given again replaces its entity, which goes from the world.
    World::Entity* old = scene().get_entity(10);
    World::Entity* replaced = game->create_entity(10, World::ENTITY_CRATE, glm::vec3(0.0f));
    EXPECT_NE(replaced, old);
    EXPECT_TRUE(old->destroyed);
    game->frames(1);
    for (World::WorldObject* object : scene().world->objects)
        EXPECT_NE(object, old);

    // A carried intel that goes lets go of its carrier.
    Game::Character* carrier = game->spawn(1, World::TEAM_2, false, glm::vec3(0.0f, -200.0f, 0.0f));
    World::Entity* intel = game->create_entity(50, World::ENTITY_INTEL, glm::vec3(0.0f));
    // The change sets the entity's team and links carrier 1 to it through carrier->entity.
    ChangeEntity carry;
    carry.id = 50;
    carry.team = World::TEAM_1;
    carry.carrier = 1;
    game->receive(carry);
    EXPECT_EQ(carrier->entity, intel);
    EXPECT_EQ(intel->team, World::TEAM_1);
    // Destroying a carried entity clears the carrier's link before the entity goes, so the carrier
    // holds no pointer to a deleted object.
    DestroyEntity gone;
    gone.id = 50;
    game->receive(gone);
    EXPECT_EQ(carrier->entity, nullptr);
    EXPECT_EQ(scene().get_entity(50), nullptr);
    game->frames(2);
}

// The client's own world (its prediction, aim and copy of the train)
// collides with the same merged model shapes as the server's: the test
// map's solid wall and floor are one box each, the wall once 3104 surface
// voxels. Between snapshots its train comes down onto the floor, as the
// server's does.
TEST_F(DispatchTest, TheClientWorldCollidesWithMergedModelShapes) {
    // Every model prop's shape is the one its voxel's get_shape gives at its scale, and it is a
    // compound of a single merged child.
    game->load_map();
    int props = 0;
    for (World::WorldObject* object : scene().world->objects) {
        if (object->type != World::OBJECT_MODEL)
            continue;
        auto* prop = static_cast<World::ModelObject*>(object);
        ASSERT_NE(prop->voxel, nullptr);
        EXPECT_EQ(object->shape, prop->voxel->get_shape(prop->scale)->shape);
        EXPECT_EQ(static_cast<btCompoundShape*>(object->shape)->getNumChildShapes(), 1);
        props++;
    }
    // The test map holds two such props.
    EXPECT_EQ(props, 2);
    // The train starts 30 units up, so gravity must bring it to rest on the floor.
    World::Entity* train = game->create_entity(20, World::ENTITY_TRAIN, glm::vec3(0, 50, 30));
    ASSERT_NE(World::Train::get_voxel(), nullptr);
    EXPECT_EQ(train->shape, World::Train::get_voxel()->get_shape(10.0f)->shape);
    // The train's child count must match merge_solid_cells, so it uses the same merging as the
    // props.
    EXPECT_EQ(static_cast<btCompoundShape*>(train->shape)->getNumChildShapes(),
              int(World::merge_solid_cells(*World::Train::get_voxel()).size()));
    // 30 units at the 10 units/s a substep's gravity gives, and a second on.
    game->frames(4 * 60);
    // 240 frames leave room for the fall and a second more; the train's foot ends within 0.05 of z
    // = 0.
    EXPECT_NEAR(train->get_position(false).z, 0.0f, 0.05f) << "its foot on the floor's top";
}

TEST_F(DispatchTest, APlayerWhoLeavesLetsGoOfWhatItCarried) {
    game->populate();
    // In the populated game, entity 0 is carried by character 1.
    World::Entity* intel = scene().get_entity(0);
    Game::Character* carrier = scene().get_character(1);
    ASSERT_EQ(intel->character, carrier);
    DestroyPacket leave;
    leave.id = 1;
    // A player who leaves drops what it carried and is no longer found by id.
    game->receive(leave);
    EXPECT_EQ(intel->character, nullptr);
    EXPECT_EQ(scene().get_character(1), nullptr);
    // The character is deleted in the next substep; nothing may reach it.
    game->frames(3);
    // After the deletion substeps, two of the populated characters remain as objects.
    EXPECT_EQ(game->count_type(World::OBJECT_CHARACTER), 2u);
    // Removing the local player clears scene().character, and the frames after that must not touch
    // it.
    DestroyPacket self;
    self.id = LOCAL_ID;
    game->receive(self);
    EXPECT_EQ(scene().character, nullptr);
    game->frames(3);
}

TEST_F(DispatchTest, ANewMapKeepsThePlayersAndRebuildsTheRest) {
    game->populate();
    size_t players = scene().characters.size();
    // Loading a map again clears entities and blocks and builds the floor, the wall and one node.
    // The characters stay, each without a carried entity.
    game->load_map();
    EXPECT_TRUE(scene().entities.empty());
    EXPECT_EQ(scene().characters.size(), players);
    EXPECT_EQ(game->count_type(World::OBJECT_CHARACTER), players);
    EXPECT_EQ(game->count_type(World::OBJECT_BLOCK), 0u);
    EXPECT_EQ(game->count_type(World::OBJECT_MODEL), 2u) << "the floor and the wall";
    EXPECT_EQ(game->count_type(World::OBJECT_NODE), 1u);
    EXPECT_TRUE(scene().in_game);
    EXPECT_EQ(scene().status, "");
    for (auto& entry : scene().characters)
        EXPECT_EQ(entry.second->entity, nullptr);
    game->frames(2);
}

namespace {

// Adds message builders and checks for inputs that are malformed, out of range or name nothing.
class HostileDispatchTest : public DispatchTest {
protected:
    // The messages of every kind, each valid, naming what populate() made.
    std::vector<std::unique_ptr<Packet>> every_message() {
        // Each message is allocated with new and owned by the returned unique_ptrs; the ids match
        // what populate() made.
        std::vector<std::unique_ptr<Packet>> all;
        auto* info = new ServerInfo;
        info->map = "test";
        all.emplace_back(info);
        auto* snapshot = new WorldPacket;
        snapshot->players = {player_record(1, glm::vec3(1, 2, 3)),
                             player_record(LOCAL_ID, glm::vec3(4, 5, 6))};
        EntityData train;
        train.id = 2;
        snapshot->entities = {train};
        all.emplace_back(snapshot);
        auto* spawn = new SpawnPacket;
        spawn->id = 2;
        spawn->team = 2;
        spawn->name = "two";
        spawn->position = glm::vec3(5.0f);
        all.emplace_back(spawn);
        auto* destroy = new DestroyPacket;
        destroy->id = 2;
        all.emplace_back(destroy);
        auto* shot = new ServerShootPacket;
        shot->id = 1;
        shot->direction = glm::vec3(1, 0, 0);
        all.emplace_back(shot);
        auto* chat = new ServerChatPacket;
        chat->id = 1;
        chat->text = "hi";
        chat->sample = "hello";
        all.emplace_back(chat);
        // HPPacket and HitPacket are sent with default fields.
        all.emplace_back(new HPPacket);
        auto* kill = new KillPacket;
        kill->id = 1;
        kill->killer = 2;
        all.emplace_back(kill);
        auto* create = new CreateEntity;
        create->id = 9;
        create->entity_type = World::ENTITY_MODEL;
        all.emplace_back(create);
        auto* change = new ChangeEntity;
        change->id = 3;
        change->model = "testfloor";
        change->scale = 0.5f;
        change->carrier = 1;
        all.emplace_back(change);
        auto* gone = new DestroyEntity;
        gone->id = 4;
        all.emplace_back(gone);
        auto* sample = new PlaySample;
        sample->name = "hit";
        sample->event = true;
        all.emplace_back(sample);
        auto* score = new ScorePacket;
        score->id = 1;
        score->score = 5;
        all.emplace_back(score);
        auto* team = new ServerSetTeam;
        team->id = 1;
        team->team = 2;
        all.emplace_back(team);
        auto* blocks = new BuildBlocks;
        blocks->blocks.resize(2);
        blocks->blocks[1].position = glm::vec3(300.0f, 0.0f, 16.0f);
        all.emplace_back(blocks);
        auto* remove = new RemoveBlocks;
        remove->indices = {0, 3};
        all.emplace_back(remove);
        auto* ammo = new SetAmmo;
        ammo->tool = 1;
        ammo->ammo = 9;
        all.emplace_back(ammo);
        auto* timer = new TimerPacket;
        timer->time = 30.0f;
        all.emplace_back(timer);
        auto* tool = new ServerSetTool;
        tool->id = 1;
        tool->tool = 4;
        all.emplace_back(tool);
        all.emplace_back(new HitPacket);
        return all;
    }

    // A model entity as CreateEntity makes it: no model and no body yet.
    Game::ModelEntity* create_model_entity(uint8_t id) {
        // Sent as a message with no ChangeEntity after it, so the entity has no model and no body.
        // The result is null if nothing was made.
        CreateEntity create;
        create.id = id;
        create.entity_type = World::ENTITY_MODEL;
        game->receive(create);
        return static_cast<Game::ModelEntity*>(scene().get_entity(id));
    }

    // Every object where it may be: finite and within the world's bounds.
    void expect_sane_world() {
        // Each object's position and rotation must be finite, with |x| + |y| within 4e6.
        for (World::WorldObject* object : scene().world->objects) {
            glm::vec3 p = object->get_position(false);
            ASSERT_TRUE(World::is_finite(p)) << object->type;
            ASSERT_LE(std::fabs(p.x) + std::fabs(p.y), 4e6f) << object->type;
            ASSERT_TRUE(World::is_finite(object->get_rotation(false))) << object->type;
        }
        // Character targets are also checked, because a snapshot writes them without moving the
        // body.
        for (auto& entry : scene().characters) {
            ASSERT_TRUE(World::is_finite(entry.second->target_position));
            ASSERT_TRUE(World::is_finite(entry.second->target_velocity));
        }
        // A bad timer value would show up in map_end.
        ASSERT_TRUE(std::isfinite(scene().hud->map_end));
    }
};

} // namespace

TEST_F(HostileDispatchTest, EveryMessageCutShortAtEveryByte) {
    game->populate();
    std::vector<std::unique_ptr<Packet>> messages = every_message();
    // Twenty messages, one of each kind built above.
    ASSERT_EQ(messages.size(), 20u);
    for (auto& message : messages) {
        std::vector<char> bytes = HeadlessGame::encode(*message);
        // Every prefix length from 0 to the full size, so the decoder meets each kind cut at every
        // byte and also once whole.
        for (size_t n = 0; n <= bytes.size(); n++)
            game->receive_bytes(std::vector<char>(bytes.begin(), bytes.begin() + long(n)));
        // A frame after each kind lets any half-applied state show up in the sanity check.
        game->frames(1);
        expect_sane_world();
    }
    // Types beyond the last are refused by the decoder.
    EXPECT_FALSE(game->receive_bytes({char(20)}));
    // Type 20 and type 255 are both refused, even with bytes following them.
    EXPECT_FALSE(game->receive_bytes({char(255), 1, 2}));
}

TEST_F(HostileDispatchTest, IdsThatNameNothingChangeNothing) {
    game->populate();
    // Five counts, taken before and after, that any accepted message would change.
    auto state = [&] {
        return std::vector<size_t>{scene().world->objects.size(), scene().characters.size(),
                                   scene().entities.size(), scene().hud->chat_lines.size(),
                                   scene().hud->kill_lines.size()};
    };
    std::vector<size_t> before = state();
    // Neither 255 nor 200 names a character or entity in the populated game.
    for (uint8_t id : {uint8_t(255), uint8_t(200)}) {
        DestroyPacket destroy;
        destroy.id = id;
        ServerShootPacket shot;
        shot.id = id;
        shot.direction = glm::vec3(1, 0, 0);
        KillPacket kill;
        kill.id = id;
        ScorePacket score;
        score.id = id;
        ServerSetTeam team;
        team.id = id;
        ServerSetTool tool;
        tool.id = id;
        ChangeEntity change;
        change.id = id;
        DestroyEntity gone;
        gone.id = id;
        for (Packet* p :
             std::vector<Packet*>{&destroy, &shot, &kill, &score, &team, &tool, &change, &gone})
            game->receive(*p);
    }
    CreateEntity none;
    none.id = 255;
    game->receive(none);
    // Tools beyond the five are refused, for the local player and others.
    for (int bad : {5, 7, 255}) {
        // Tools 5, 7 and 255 are refused both as ammo and as a tool change, so character 1 keeps
        // its handgun.
        SetAmmo ammo;
        ammo.tool = uint8_t(bad);
        ammo.ammo = 10;
        game->receive(ammo);
        ServerSetTool tool;
        tool.id = 1;
        tool.tool = uint8_t(bad);
        game->receive(tool);
        EXPECT_EQ(scene().get_character(1)->tool->type, World::TOOL_HANDGUN);
    }
    // Teams beyond the two, for players and entities.
    ServerSetTeam team;
    // Team 3 is refused and character 1 stays on team 1.
    team.id = 1;
    team.team = 3;
    game->receive(team);
    EXPECT_EQ(scene().get_character(1)->team, World::TEAM_1);
    // None of the messages above changed any of the five counts.
    EXPECT_EQ(state(), before);
    game->frames(2);
}

TEST_F(HostileDispatchTest, BadFloatsAreDroppedBeforeAnyHandler) {
    game->populate();
    double timer_end = scene().hud->map_end;
    size_t blocks = game->count_type(World::OBJECT_BLOCK);
    size_t bullets = game->count_type(World::OBJECT_BULLET);
    // Besides NaN and the infinities, 1e30 and 2e6 are finite but too large, and they are refused
    // in the same way.
    for (float bad : {NaN, INF, -INF, 1e30f, 2e6f}) {
        SCOPED_TRACE(bad);
        WorldPacket snapshot;
        // Each bad float is placed in a different field of the snapshot (position, velocity, look
        // and walk angles, entity position, rotation), so each field's check is reached on its
        // own.
        PlayerData record = player_record(2, glm::vec3(bad, 0, 0));
        PlayerData velocity = player_record(1, glm::vec3(0.0f));
        velocity.velocity.z = bad;
        PlayerData look = player_record(LOCAL_ID, glm::vec3(0.0f));
        look.look_angle = bad;
        look.walk_angle = bad;
        snapshot.players = {record, velocity, look};
        EntityData train;
        train.id = 2;
        train.position = glm::vec3(0, bad, 0);
        EntityData spinning;
        spinning.id = 2;
        spinning.rotation = glm::quat(bad, 0, 0, 0);
        snapshot.entities = {train, spinning};
        // The whole snapshot carries one bad value, and none of its records may leave a non-finite
        // or out-of-range state.
        game->receive(snapshot);

        SpawnPacket spawn;
        spawn.id = 1;
        spawn.team = 1;
        spawn.position = glm::vec3(0, 0, bad);
        game->receive(spawn);
        ServerShootPacket shot;
        shot.id = 1;
        shot.position = glm::vec3(bad, 0, 0);
        shot.direction = glm::vec3(1, 0, 0);
        game->receive(shot);
        // The second shot has a good position but a bad direction.
        shot.position = glm::vec3(0.0f);
        shot.direction = glm::vec3(bad, 1, 0);
        game->receive(shot);
        ChangeEntity change;
        change.id = 2;
        // Carrier 255 names nobody, so only the bad position is at issue in this change.
        change.carrier = 255;
        change.position = glm::vec3(bad, bad, bad);
        game->receive(change);
        BuildBlocks build;
        build.blocks.resize(1);
        build.blocks[0].position = glm::vec3(0, 0, bad);
        game->receive(build);
        TimerPacket timer;
        timer.time = bad;
        game->receive(timer);

        // The build with a bad position adds no block, and the bad timer leaves map_end exactly as
        // it was.
        EXPECT_EQ(game->count_type(World::OBJECT_BLOCK), blocks);
        EXPECT_EQ(scene().hud->map_end, timer_end);
        game->frames(2);
        expect_sane_world();
    }
    // A zero direction is no shot either.
    ServerShootPacket still;
    // A default shot has a zero direction, which is dropped and adds no bullet.
    still.id = 1;
    game->receive(still);
    EXPECT_EQ(game->count_type(World::OBJECT_BULLET), bullets);
}

TEST_F(HostileDispatchTest, RotationsAreNormalisedAndScalesChecked) {
    game->populate();
    WorldPacket snapshot;
    EntityData train;
    train.id = 2;
    train.position = glm::vec3(0.0f, -100.0f, 40.0f);
    // An all-zero quaternion cannot be normalised, so the rotation ends up as the identity with w
    // = 1.
    train.rotation = glm::quat(0.0f, 0.0f, 0.0f, 0.0f);
    snapshot.entities = {train};
    game->receive(snapshot);
    glm::quat q = scene().get_entity(2)->get_rotation(false);
    EXPECT_NEAR(q.w, 1.0f, 1e-5f);
    // glm takes w first, so this quaternion is (w 0, z 2); normalising divides by its length of 2,
    // giving z = 1.
    train.rotation = glm::quat(0.0f, 0.0f, 0.0f, 2.0f);
    snapshot.entities = {train};
    game->receive(snapshot);
    q = scene().get_entity(2)->get_rotation(false);
    EXPECT_NEAR(q.z, 1.0f, 1e-5f);

    Game::ModelEntity* model = create_model_entity(60);
    ASSERT_NE(model, nullptr);
    // Zero, negative, non-finite and very large scales each drop the whole change. The entity gets
    // no body, and its health stays 0 rather than 99.
    for (float scale : {0.0f, -1.0f, NaN, INF, 1e9f}) {
        ChangeEntity change;
        change.id = 60;
        change.model = "testfloor";
        change.scale = scale;
        change.health = 99;
        game->receive(change);
        EXPECT_EQ(model->body, nullptr) << scale;
        EXPECT_EQ(model->get_health(), 0) << "the whole message is dropped";
    }
    // A body-less model entity takes no position and no snapshot.
    EntityData record;
    // Without a body the entity takes no position from a snapshot.
    record.id = 60;
    record.position = glm::vec3(5.0f);
    snapshot.entities = {record};
    game->receive(snapshot);
    // An unknown model name drops only the model: health 5 is taken while the body stays null.
    ChangeEntity unknown_model;
    unknown_model.id = 60;
    unknown_model.model = "no-such-model";
    unknown_model.scale = 1.0f;
    unknown_model.position = glm::vec3(7.0f);
    unknown_model.health = 5;
    game->receive(unknown_model);
    EXPECT_EQ(model->body, nullptr);
    EXPECT_EQ(model->get_health(), 5);
    game->frames(2);
    expect_sane_world();
}

TEST_F(HostileDispatchTest, SampleNamesThatAreNoSoundPlayNothing) {
    game->populate();
    // Names with separators, an embedded zero byte, 300 characters, a newline, "..", or a byte
    // outside plain text.
    const std::string names[] = {
        "../x", "a/b",   std::string("a\0b", 3), std::string(300, 'a'), "/etc/passwd", "hit\n",
        "..",   "hi\xff"};
    size_t before = sounds();
    // Each name is tried three ways: as a plain sample, as an event sample, and as a chat sample.
    for (const std::string& name : names) {
        PlaySample sample;
        sample.name = name;
        game->receive(sample);
        sample.event = true;
        game->receive(sample);
        ServerChatPacket chat;
        chat.id = 1;
        chat.text = "x";
        // The chat sample is cut at the zero byte; names without one are kept whole.
        chat.sample = name.substr(0, name.find('\0'));
        game->receive(chat);
    }
    // No sound plays, and no event sound is set.
    EXPECT_EQ(sounds(), before);
    EXPECT_EQ(audio->event_sound, nullptr);
}

// A server that sends nothing but bad messages gets one line per kind at
// once and one count per kind and interval; none of its text is shown
// beyond a short, cleaned excerpt, and what is good in a message still
// holds.
TEST_F(HostileDispatchTest, BadMessagesAreReportedOncePerKindWithACount) {
    // Eight bad inputs are sent in each of N rounds. A kind is printed once, and its later repeats
    // are only counted.
    game->populate();
    Game::ModelEntity* model = create_model_entity(60);
    ASSERT_NE(model, nullptr);
    size_t objects = scene().world->objects.size();
    double timer_end = scene().hud->map_end;
    size_t sounds_before = sounds();

    // The leading bytes do not appear in the printed excerpt; the 100 'z' characters check the
    // cut.
    const std::string hostile = "\x1b[2J" + std::string(100, 'z');
    testing::internal::CaptureStdout();
    const int N = 1000;
    for (int i = 0; i < N; i++) {
        // Types 20 to 219, all of them refused by the decoder, are reported under a single kind.
        game->receive_bytes({char(20 + i % 200)});
        // The timer's type with only one byte after it is an incomplete message; the log reports
        // it as type 17.
        game->receive_bytes({char(PACKET_TIMER), 1});
        CreateEntity create;
        create.id = 70;
        // Entity types 5 to 254, all unknown, are reported once, with the first value, 5.
        create.entity_type = uint8_t(5 + i % 250);
        game->receive(create);
        PlaySample sample;
        // The text changes every round, yet it counts under the same kind.
        sample.name = hostile + std::to_string(i);
        game->receive(sample);
        ServerChatPacket chat;
        chat.chat_type = CHAT_SERVER;
        chat.text = "still shown";
        // The chat's bad sample is a second bad sound name per round, while its text still reaches
        // the HUD.
        chat.sample = "../" + hostile;
        game->receive(chat);
        ChangeEntity change;
        change.id = 60;
        // The bad model is dropped, but health 7 in the same change is taken.
        change.model = "../" + hostile;
        change.scale = 1.0f;
        change.health = 7;
        change.carrier = 255;
        game->receive(change);
        ServerInfo info;
        info.map = hostile;
        game->receive(info);
        TimerPacket timer;
        // A NaN timer is dropped as a whole message and logged as "Invalid message dropped: type
        // 17".
        timer.time = NaN;
        game->receive(timer);
    }
    // One line per kind in the order first met, each showing only the first case.
    std::string first = testing::internal::GetCapturedStdout();
    // The excerpt keeps 32 characters and adds "...": 3 + 29 here, and 6 + 26 in the model line
    // below.
    const std::string shown = "[2J" + std::string(29, 'z') + "...";
    EXPECT_EQ(first, "Packet: Invalid packet type: 20\n"
                     "Packet: Incomplete packet type: 17\n"
                     "Unknown entity type: 5\n"
                     "Invalid sound name: " +
                         shown +
                         "\n"
                         "Invalid model name: ../[2J" +
                         std::string(26, 'z') +
                         "...\n"
                         "Invalid map name: " +
                         shown +
                         "\n"
                         "Client: Invalid message dropped: type 17\n");

    // What the bad parts left whole: the chat line without its sound, the
    // change without its model; the map and the timer as they were.
    EXPECT_EQ(scene().hud->chat_lines.back().text, "still shown");
    // The bad inputs played no sound, changed no objects and left the timer as it was.
    EXPECT_EQ(sounds(), sounds_before);
    EXPECT_EQ(model->get_health(), 7);
    EXPECT_EQ(model->body, nullptr);
    EXPECT_EQ(scene().world->objects.size(), objects);
    EXPECT_EQ(scene().hud->map_end, timer_end);

    // Once the game's clock has passed the interval, the next message
    // brings the counts, one line per kind.
    scene().time += REPEAT_REPORT_TIME + 1.0;
    // After the clock passes REPEAT_REPORT_TIME, the next message, good or bad, prints the counts.
    testing::internal::CaptureStdout();
    TimerPacket good;
    good.time = 30.0f;
    game->receive(good);
    // Each kind was met N times and printed once, leaving N - 1 = 999 to count. Sound names were
    // met twice per round, giving 2N - 1 = 1999.
    std::string more = " (" + std::to_string(N - 1) + " more messages)\n";
    // The summary lines come in sorted order of their kind text, not in the order the kinds were
    // first met.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Client: Invalid message dropped" + more + "Invalid map name" + more +
                  "Invalid model name" + more + "Invalid sound name (" + std::to_string(2 * N - 1) +
                  " more messages)\n" + "Packet: Incomplete packet type" + more +
                  "Packet: Invalid packet type" + more + "Unknown entity type" + more);
    game->frames(2);
    expect_sane_world();
}

// A map this client lacks, under a name that is safe as a path but no text
// to print as it came: one cleaned line, then a count, as for any bad input;
// the game goes on in an empty map.
TEST_F(HostileDispatchTest, MapsThatDoNotLoadAreReportedCleanedWithACount) {
    // Each round sends a different name, so the count cannot come from repeated text.
    game->populate();
    // The excerpt shows bytes outside plain text as '?'; "?2J?map" plus 25 'z' is again 32
    // characters before "...".
    const std::string name = "\x9b"
                             "2J\xff\xC2\x9Bmap" +
                             std::string(40, 'z');
    testing::internal::CaptureStdout();
    const int N = 38;
    for (int i = 0; i < N; i++) {
        ServerInfo info;
        info.map = name + std::to_string(i);
        game->receive(info);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Could not load map: ?2J?map" + std::string(25, 'z') + "... (not found)\n");
    // The failed load leaves an empty map, and the game carries on.
    EXPECT_TRUE(scene().world->map.objects.empty());

    // Advancing the clock makes the next message report the 37 further failures.
    scene().time += REPEAT_REPORT_TIME + 1.0;
    testing::internal::CaptureStdout();
    TimerPacket good;
    good.time = 30.0f;
    game->receive(good);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Could not load map (" + std::to_string(N - 1) + " more messages)\n");
    game->frames(2);
    expect_sane_world();
}
