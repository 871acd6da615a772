// Player sessions over real ENet: joining, the world a newcomer receives,
// names, the client messages and their checks, departures.

#include "server_fixture.h"

#include <algorithm>
#include <cmath>
#include <glm/geometric.hpp>
#include <utility>
#include <vector>

using namespace test_support;

// Each client pumps the server with a zero-length update while it waits, because this one thread
// drives both ends. The expected refusal code splits at 41: version 40 should get 1 and version 42
// should get 2.
TEST_F(ServerTest, RefusesOtherProtocolVersions) {
    start();
    for (enet_uint32 version : {40u, 42u}) {
        TestClient client([this] { host->update(0); });
        client.connect(port(), version);
        ASSERT_TRUE(client.wait([&] { return client.disconnected; }));
        EXPECT_EQ(client.disconnect_data, version < 41 ? 1u : 2u);
    }
    // Neither refused connection may leave a peer behind on the server.
    EXPECT_TRUE(host->peers.empty());
}

TEST_F(ServerTest, NewcomerReceivesTheLiveWorldInOrder) {
    start();
    TestClient& first = join("first");
    ASSERT_NE(character(first), nullptr);
    // The score is set before the newcomer arrives, so the ScorePacket it later receives must
    // carry 7.
    character(first)->set_score(7);

    // Two blocks and a crate, one block and the crate destroyed but not yet
    // deleted: the newcomer must see only what lives.
    new Server::BlockObject(host.get(), glm::vec3(16, 16, 16), RGBColor(1, 2, 3));
    auto* gone = new Server::BlockObject(host.get(), glm::vec3(48, 16, 16), RGBColor(4, 5, 6));
    new Server::BlockObject(host.get(), glm::vec3(80, 16, 16), RGBColor(7, 8, 9));
    // The crate's id is kept because, once destroyed, that id must not appear among the entities
    // sent to the newcomer.
    auto* crate = new Server::Crate(host.get(), CRATE_SPOT, &host->crate_spots[0]);
    uint8_t crate_id = crate->id;
    // destroy only marks the objects, so they stay in the world's object list and the join code
    // itself must skip them.
    gone->destroy();
    crate->destroy();

    TestClient& second = connect_client();
    // Queries from this mark look only at messages received after it, which keeps out anything
    // from the connection step.
    size_t start_at = second.mark();
    ASSERT_TRUE(second.join("second"));

    // The newcomer's own spawn comes first, then the one existing player's spawn, that player's
    // score and tool. There is one of each because only one other player is present.
    std::vector<int> expected = {PACKET_SERVER_INFO, PACKET_SPAWN, PACKET_SPAWN, PACKET_SCORE,
                                 PACKET_SERVER_SET_TOOL};
    // Spawn points, intels and the train, in map order.
    for (int i = 0; i < 5; i++) {
        expected.push_back(PACKET_CREATE_ENTITY);
        expected.push_back(PACKET_CHANGE_ENTITY);
    }
    // The two live blocks are expected together in a single BuildBlocks, followed by the timer
    // that ends the world.
    expected.push_back(PACKET_BUILD_BLOCKS);
    expected.push_back(PACKET_TIMER);
    std::vector<int> got = second.types(start_at);
    // Snapshots travel on their own channel and may come in between.
    got.erase(std::remove(got.begin(), got.end(), int(PACKET_WORLD)), got.end());
    EXPECT_EQ(got, expected);

    // "test" is the StubConfig default start map, which the stub script sets when the server
    // starts.
    EXPECT_EQ(second.find<ServerInfo>({}, start_at)->map, "test");
    std::vector<SpawnPacket*> spawns = second.all<SpawnPacket>(start_at);
    EXPECT_EQ(spawns[0]->id, second.id);
    EXPECT_EQ(spawns[0]->team, 0);
    // A newcomer starts on team 0 and dead, which makes it a spectator until it picks a team.
    EXPECT_TRUE(spawns[0]->dead);
    EXPECT_EQ(spawns[1]->id, first.id);
    EXPECT_EQ(spawns[1]->name, "first");
    EXPECT_EQ(second.find<ScorePacket>({}, start_at)->score, 7);

    std::vector<CreateEntity*> created = second.all<CreateEntity>(start_at);
    std::vector<int> kinds;
    for (CreateEntity* create : created) {
        kinds.push_back(create->entity_type);
        // Neither the destroyed crate's id nor the no-entity marker may appear on a created
        // entity.
        EXPECT_NE(create->id, crate_id);
        EXPECT_NE(create->id, NO_ENTITY_ID);
    }
    EXPECT_EQ(kinds,
              (std::vector<int>{World::ENTITY_SPAWN_POINT, World::ENTITY_SPAWN_POINT,
                                World::ENTITY_INTEL, World::ENTITY_INTEL, World::ENTITY_TRAIN}));

    BuildBlocks* blocks = second.find<BuildBlocks>({}, start_at);
    // Of the three blocks, only the first and third are live, so index 1 must carry the third
    // block's colour 7, 8, 9.
    ASSERT_EQ(blocks->blocks.size(), 2u);
    EXPECT_EQ(blocks->blocks[0].position, glm::vec3(16, 16, 16));
    EXPECT_EQ(blocks->blocks[1].color, RGBColor(7, 8, 9));
    // The round timer should be close to 600, with 5 of slack for the time the joins took.
    EXPECT_NEAR(second.find<TimerPacket>({}, start_at)->time, 600.0f, 5.0f);

    // The first player saw the newcomer arrive as a spectator.
    EXPECT_NE(first.wait_for<SpawnPacket>([&](const SpawnPacket& p) { return p.id == second.id; }),
              nullptr);
}

TEST_F(ServerTest, NamesAreCleanedAndMadeUnique) {
    start();
    // Duplicate names get a number appended, counting up from 1: bob, bob1, bob2.
    TestClient& a = join("bob");
    TestClient& b = join("bob");
    TestClient& c = join("bob");
    EXPECT_EQ(a.name_given, "bob");
    EXPECT_EQ(b.name_given, "bob1");
    EXPECT_EQ(c.name_given, "bob2");

    uint8_t b_id = b.id;
    b.disconnect();
    // Gone from the server, however long that takes on a busy machine.
    ASSERT_TRUE(b.wait([&] { return host->get_peer(b_id) == nullptr; }, 30.0));
    TestClient& d = join("bob");
    // After bob1 leaves, its number is free again and goes to the next duplicate, ahead of bob3.
    EXPECT_EQ(d.name_given, "bob1");

    // Control bytes go, the size is capped, and a number added to make a
    // long name unique keeps it within the cap.
    TestClient& e = join("\x1b[31mred\x07");
    // The escape byte 0x1b and the bell byte 0x07 are removed, but the printable "[31m" that
    // followed the escape stays.
    EXPECT_EQ(e.name_given, "[31mred");
    TestClient& f = join(std::string(40, 'z'));
    TestClient& g = join(std::string(40, 'z'));
    // A 40-byte name is cut to 32 bytes.
    EXPECT_EQ(f.name_given, std::string(32, 'z'));
    // The second 32-z name is taken, so one z is dropped to make room for the suffix: 31 + 1 = 32
    // bytes.
    EXPECT_EQ(g.name_given, std::string(31, 'z') + "1");
    // The script was asked to create a character named bob1 twice, once for b and once for d after
    // b left.
    EXPECT_EQ(script->count("create_character bob1"), 2);

    // A name with nothing printable still gives the player a name.
    TestClient& h = join("\x01\x02");
    // With every byte removed, the name falls back to "Player".
    EXPECT_EQ(h.name_given, "Player");
}

// A second ConnectionInfo from a player who has already joined must not restart the join.
TEST_F(ServerTest, SecondConnectionInfoIsIgnored) {
    start();
    TestClient& a = join("alice");
    size_t after = a.mark();
    ConnectionInfo again;
    again.name = "mallory";
    a.send(again);
    // The settle, tick, settle sequence gives any reply a full round trip to arrive before the
    // counts are checked.
    a.settle();
    tick();
    a.settle();
    EXPECT_EQ(a.count<ServerInfo>(after), 0u);
    EXPECT_EQ(a.count<BuildBlocks>(after), 0u);
    // The server-side name must keep the first one given, not the one in the repeated message.
    EXPECT_EQ(character(a)->name, "alice");
}

// Team and chat messages from a connected client that has not joined must not create a player or
// reach the script.
TEST_F(ServerTest, MessagesBeforeJoiningAreIgnored) {
    start();
    TestClient& a = connect_client();
    ClientSetTeam team;
    team.team = 1;
    a.send(team);
    ClientChatPacket chat;
    chat.text = "hi";
    a.send(chat);
    a.settle();
    EXPECT_EQ(host->get_player_count(), 0);
    // The script log must hold only the start event, so neither message reached a handler.
    EXPECT_EQ(script->events, std::vector<std::string>{"on_start"});
}

// A connection that never joins is expected to be dropped once more than 30 seconds have passed.
TEST_F(ServerTest, IdleConnectionIsDroppedAfterThirtySeconds) {
    start();
    TestClient& idle = connect_client();
    TestClient& player = join("player");
    // At 29 seconds the idle client must still be connected; the extra 1.5 seconds take it past
    // 30.
    tick(1, 29.0f);
    idle.settle();
    EXPECT_FALSE(idle.disconnected);
    tick(1, 1.5f);
    ASSERT_TRUE(idle.wait([&] { return idle.disconnected; }));
    EXPECT_FALSE(player.disconnected);
    // Only the joined player's peer remains.
    EXPECT_EQ(host->peers.size(), 1u);
}

TEST_F(ServerTest, MovementIsAcceptedWithinTwentyUnits) {
    start();
    TestClient& a = join("mover");
    spawn(a, 1);
    Server::Character* c = character(a);
    place(c, OPEN_GROUND);
    tick();
    // The reference position is taken after a tick so the character has settled at OPEN_GROUND.
    glm::vec3 at = c->get_position(true);

    MovementPacket move;
    move.position = at + glm::vec3(20.0f, 0.0f, 0.0f);
    move.look_angle = 10.0f;
    // The move is exactly 20 units, which is the largest distance still accepted.
    a.send(move);
    // The look angle changes only when the packet is handled, so waiting on it shows the move was
    // processed.
    ASSERT_TRUE(a.wait([&] { return c->look_angle == 10.0f; }));
    EXPECT_NEAR(c->get_position(false).x, at.x + 20.0f, 0.01f);

    // Too far: the server keeps its own position, but the angles apply.
    at = c->get_position(false);
    // At 20.5 units the position is rejected, yet the angle and walking fields of the same packet
    // still apply.
    move.position = at + glm::vec3(20.5f, 0.0f, 0.0f);
    move.look_angle = 20.0f;
    move.walking = true;
    move.walk_angle = 90.0f;
    a.send(move);
    ASSERT_TRUE(a.wait([&] { return c->look_angle == 20.0f; }));
    EXPECT_TRUE(c->walking);
    EXPECT_EQ(c->walk_angle, 90.0f);
    // The server position stays where it was before the rejected move.
    EXPECT_NEAR(c->get_position(false).x, at.x, 0.01f);
}

TEST_F(ServerTest, NonFiniteMovementIsDropped) {
    start();
    TestClient& a = join("mover");
    spawn(a, 1);
    Server::Character* c = character(a);
    place(c, OPEN_GROUND);
    tick();
    glm::vec3 at = c->get_position(false);
    // Each bad value is tried both in the position and in the look angle, as separate packets.
    for (float bad : {NAN, INFINITY}) {
        MovementPacket move;
        move.position = glm::vec3(at.x, bad, at.z);
        move.look_angle = 33.0f;
        a.send(move);
        MovementPacket angle;
        angle.position = at;
        angle.look_angle = bad;
        a.send(angle);
    }
    // A good message after them proves they were handled.
    MovementPacket good;
    good.position = at;
    good.look_angle = 5.0f;
    a.send(good);
    ASSERT_TRUE(a.wait([&] { return c->look_angle == 5.0f; }));
    // None of the bad packets may have moved the character.
    EXPECT_EQ(c->get_position(false), at);
    tick();
    // One more tick checks that the physics step has no non-finite value to carry forward.
    EXPECT_TRUE(World::is_finite(c->get_position(false)));
}

TEST_F(ServerTest, JumpNeedsGround) {
    start();
    TestClient& a = join("jumper");
    spawn(a, 1);
    Server::Character* c = character(a);
    place(c, OPEN_GROUND);
    // Five ticks let the character come to rest on the ground before it tries to jump.
    tick(5);

    MovementPacket move;
    move.position = c->get_position(true);
    move.jump = true;
    a.send(move);
    ASSERT_TRUE(a.wait([&] { return c->jumped; }));
    // The upward speed should be close to the jump speed, within 1 for the gravity applied in the
    // same step.
    EXPECT_NEAR(c->get_velocity().z, World::JUMP_SPEED, 1.0f);

    // High above the floor no jump happens.
    c->jumped = false;
    // The character is moved 300 units up, well clear of the floor, so it has no ground to jump
    // from.
    place(c, glm::vec3(0.0f, 0.0f, 300.0f));
    tick();
    move.position = c->get_position(true);
    // The jump flag is still set in this packet; the changed look angle only marks when the packet
    // was handled.
    move.look_angle = 1.0f;
    a.send(move);
    ASSERT_TRUE(a.wait([&] { return c->look_angle == 1.0f; }));
    EXPECT_FALSE(c->jumped);
    // A negative vertical speed shows the character is falling, not jumping.
    EXPECT_LT(c->get_velocity().z, 0.0f);
}

TEST_F(ServerTest, DeadPlayersDoNotMove) {
    start();
    // The player has joined but never spawned, so the character is dead.
    TestClient& a = join("ghost");
    Server::Character* c = character(a);
    glm::vec3 at = c->get_position(false);
    MovementPacket move;
    move.position = at + glm::vec3(5.0f, 0.0f, 0.0f);
    move.look_angle = 45.0f;
    a.send(move);
    // Nothing changes on the server to wait for, so settle is used instead of a wait.
    a.settle();
    EXPECT_EQ(c->get_position(false), at);
    // The look angle also stays at 0, so a dead player's packet is dropped as a whole.
    EXPECT_EQ(c->look_angle, 0.0f);
}

TEST_F(ServerTest, ShotsAreNormalisedRelayedAndCountAmmunition) {
    start();
    TestClient& a = join("shooter");
    TestClient& b = join("watcher");
    spawn(a, 1);
    Server::Character* c = character(a);
    place(c, OPEN_GROUND);
    tick();
    int before = c->tool->ammo;
    size_t mark_a = a.mark();
    size_t mark_b = b.mark();

    ClientShootPacket shot;
    // A direction of length 100 must be relayed as the unit vector (0, 1, 0).
    shot.direction = glm::vec3(0.0f, 100.0f, 0.0f);
    a.send(shot);
    ServerShootPacket* relayed = b.wait_for<ServerShootPacket>({}, mark_b);
    ASSERT_NE(relayed, nullptr);
    EXPECT_EQ(relayed->id, a.id);
    EXPECT_NEAR(glm::length(relayed->direction), 1.0f, 1e-5f);
    EXPECT_NEAR(relayed->direction.y, 1.0f, 1e-5f);
    SetAmmo* ammo = a.wait_for<SetAmmo>({}, mark_a);
    ASSERT_NE(ammo, nullptr);
    EXPECT_EQ(ammo->tool, World::TOOL_HANDGUN);
    EXPECT_EQ(ammo->ammo, before - 1);
    // The shooter gets exactly one ammo update and no copy of its own shot.
    EXPECT_EQ(a.count<SetAmmo>(mark_a), 1u);
    EXPECT_EQ(a.count<ServerShootPacket>(mark_a), 0u);

    // A zero direction aims nowhere and costs nothing.
    tick(10);
    mark_b = b.mark();
    shot.direction = glm::vec3(0.0f);
    a.send(shot);
    b.settle();
    EXPECT_EQ(b.count<ServerShootPacket>(mark_b), 0u);
    // The ammo count is unchanged from after the first shot.
    EXPECT_EQ(c->tool->ammo, before - 1);

    // The Blocks tool takes a block and the shot is only relayed.
    c->set_tool(World::TOOL_BLOCK);
    int blocks = c->tool->ammo;
    size_t objects = host->world->objects.size();
    shot.direction = glm::vec3(1.0f, 0.0f, 0.0f);
    a.send(shot);
    ASSERT_NE(b.wait_for<ServerShootPacket>({}, mark_b), nullptr);
    EXPECT_EQ(c->tool->ammo, blocks - 1);
    EXPECT_EQ(host->world->objects.size(), objects);
}

TEST_F(ServerTest, BuildingNeedsTheBlocksToolReachAndAFreeCell) {
    start();
    TestClient& a = join("builder");
    TestClient& b = join("watcher");
    spawn(a, 1);
    Server::Character* c = character(a);
    place(c, OPEN_GROUND);
    tick();

    // The counter includes only blocks that are not destroyed, since destroyed objects stay in the
    // list until deleted.
    auto blocks_in_world = [&] {
        int n = 0;
        for (World::WorldObject* object : host->world->objects)
            n += object->type == World::OBJECT_BLOCK && !object->destroyed;
        return n;
    };
    BuildBlock build;
    build.position = glm::vec3(64.0f, 0.0f, 16.0f);
    build.color = RGBColor(10, 20, 30);

    // The handgun is current: refused, and nothing answers.
    size_t mark_b = b.mark();
    a.send(build);
    a.settle();
    EXPECT_EQ(blocks_in_world(), 0);

    c->set_tool(World::TOOL_BLOCK);
    int stock = c->tool->ammo;
    ASSERT_GT(stock, 0);
    // Out of reach: 180 plus the 20-unit tolerance.
    BuildBlock far = build;
    far.position = glm::vec3(0.0f, 205.0f, 16.0f);
    a.send(far);
    a.settle();
    EXPECT_EQ(blocks_in_world(), 0);

    size_t mark_a = a.mark();
    a.send(build);
    BuildBlocks* seen = b.wait_for<BuildBlocks>({}, mark_b);
    ASSERT_NE(seen, nullptr);
    ASSERT_EQ(seen->blocks.size(), 1u);
    EXPECT_EQ(seen->blocks[0].position, build.position);
    EXPECT_EQ(seen->blocks[0].color, build.color);
    // The builder receives the BuildBlocks as well, not only the other players.
    EXPECT_NE(a.wait_for<BuildBlocks>({}, mark_a), nullptr);
    SetAmmo* ammo = a.wait_for<SetAmmo>({}, mark_a);
    ASSERT_NE(ammo, nullptr);
    EXPECT_EQ(ammo->tool, World::TOOL_BLOCK);
    EXPECT_EQ(ammo->ammo, stock - 1);
    EXPECT_EQ(blocks_in_world(), 1);

    // The same cell again is taken.
    tick(20);
    a.send(build);
    a.settle();
    EXPECT_EQ(blocks_in_world(), 1);
    EXPECT_EQ(c->tool->ammo, stock - 1);
}

TEST_F(ServerTest, DiggingRemovesABlockByItsLiveIndex) {
    start();
    TestClient& a = join("digger");
    spawn(a, 1);
    Server::Character* c = character(a);
    place(c, OPEN_GROUND);
    tick();
    // The first block is far from the digger and only shifts the live indices; the target is the
    // one aimed at.
    auto* first = new Server::BlockObject(host.get(), glm::vec3(40.0f, 300.0f, 16.0f), RGBColor());
    glm::vec3 target(70.0f, -10.0f, 40.0f);
    new Server::BlockObject(host.get(), target, RGBColor());
    c->set_tool(World::TOOL_PICKAXE);
    c->look_angle = 0.0f;

    size_t mark = a.mark();
    ClientShootPacket dig;
    for (int i = 0; i < 2; i++) {
        // Before the second dig the first block is destroyed but not yet
        // deleted: the dug one is then number 0 among the live blocks.
        if (i == 1)
            first->destroy();
        glm::vec3 muzzle;
        // Each dig aims from the current muzzle position straight at the target.
        c->get_gun_pos(muzzle);
        dig.direction = target - muzzle;
        a.send(dig);
        // tool_cooldown rising shows that the server took the dig, and the twenty ticks after it
        // let the cooldown run down.
        ASSERT_TRUE(a.wait([&] { return c->tool_cooldown > 0.0f; }));
        tick(20);
    }
    RemoveBlocks* removed = a.wait_for<RemoveBlocks>({}, mark);
    ASSERT_NE(removed, nullptr);
    // Destroyed blocks are not counted when indices are assigned, so the dug block is number 0 and
    // not 1.
    EXPECT_EQ(removed->indices, std::vector<uint32_t>{0});
    // No live block may remain: the first was destroyed and the target was dug.
    for (World::WorldObject* object : host->world->objects)
        EXPECT_FALSE(object->type == World::OBJECT_BLOCK && !object->destroyed);
}

TEST_F(ServerTest, TeamChangesAndTheirChecks) {
    start();
    TestClient& a = join("switcher");
    TestClient& b = join("watcher");
    size_t mark = b.mark();
    ClientSetTeam team;
    team.team = 1;
    a.send(team);
    ServerSetTeam* announced = b.wait_for<ServerSetTeam>({}, mark);
    ASSERT_NE(announced, nullptr);
    EXPECT_EQ(announced->id, a.id);
    EXPECT_EQ(announced->team, 1);
    // A player who joins a team respawns after about three seconds: still dead at 2.9, alive by
    // 3.1.
    tick_seconds(2.9f);
    EXPECT_TRUE(character(a)->dead);
    tick_seconds(0.2f);
    ASSERT_FALSE(character(a)->dead);

    // 1 to 2 while alive: a kill without killer, the team, a respawn.
    mark = b.mark();
    team.team = 2;
    a.send(team);
    ASSERT_NE(b.wait_for<ServerSetTeam>({}, mark), nullptr);
    KillPacket* kill = b.find<KillPacket>({}, mark);
    ASSERT_NE(kill, nullptr);
    EXPECT_EQ(kill->id, a.id);
    // A team change counts as a death without a killer, so the server sends NO_PLAYER and the
    // script sees "-".
    EXPECT_EQ(kill->killer, NO_PLAYER);
    EXPECT_TRUE(script->saw("on_death switcher -"));
    tick_seconds(3.1f);
    EXPECT_FALSE(character(a)->dead);
    SpawnPacket* spawned = b.wait_for<SpawnPacket>(
        [&](const SpawnPacket& p) { return p.id == a.id && !p.dead; }, mark);
    ASSERT_NE(spawned, nullptr);
    EXPECT_EQ(spawned->team, 2);
    // Team 2 players respawn at SPAWN2.
    EXPECT_NEAR(spawned->position.x, SPAWN2.x, 0.01f);

    // To the spectators: the kill, and no respawn.
    mark = b.mark();
    team.team = 0;
    a.send(team);
    ASSERT_NE(b.wait_for<ServerSetTeam>({}, mark), nullptr);
    EXPECT_NE(b.find<KillPacket>({}, mark), nullptr);
    // Four seconds is past the respawn delay, so no SpawnPacket here shows that spectators are
    // never respawned.
    tick_seconds(4.0f);
    b.settle();
    EXPECT_TRUE(character(a)->dead);
    EXPECT_EQ(b.count<SpawnPacket>(mark), 0u);

    // Teams that do not exist and the current team are refused unasked.
    script->events.clear();
    // 0 is now the current team, and 3, 7 and 255 are not teams at all. None of them may reach the
    // script's on_team.
    for (int bad : {0, 3, 7, 255}) {
        team.team = uint8_t(bad);
        a.send(team);
    }
    a.settle();
    EXPECT_EQ(character(a)->team, 0);
    EXPECT_TRUE(script->events.empty());

    // The script's veto.
    script->refuse.insert("on_team");
    team.team = 1;
    a.send(team);
    ASSERT_TRUE(a.wait([&] { return script->saw("on_team switcher 1"); }));
    EXPECT_EQ(character(a)->team, 0);
}

TEST_F(ServerTest, NewcomerLearnsTheToolEachPlayerHolds) {
    start();
    TestClient& a = join("lazer");
    TestClient& b = join("digger");
    TestClient& spectator = join("spectator");
    ClientSetTool tool;
    tool.tool = World::TOOL_LAZER;
    a.send(tool);
    tool.tool = World::TOOL_PICKAXE;
    b.send(tool);
    // Waiting until the server holds both new tools makes sure the newcomer joins after the
    // changes.
    ASSERT_TRUE(a.wait([&] {
        return character(a)->tool->type == World::TOOL_LAZER &&
               character(b)->tool->type == World::TOOL_PICKAXE;
    }));

    size_t mark_a = a.mark();
    TestClient& newcomer = connect_client();
    size_t mark = newcomer.mark();
    ASSERT_TRUE(newcomer.join("newcomer"));
    std::vector<std::pair<int, int>> tools;
    for (ServerSetTool* seen : newcomer.all<ServerSetTool>(mark))
        tools.emplace_back(seen->id, seen->tool);
    // Both lists are sorted, since the order of the tool messages is not part of what is checked.
    std::sort(tools.begin(), tools.end());
    std::vector<std::pair<int, int>> expected = {{a.id, World::TOOL_LAZER},
                                                 {b.id, World::TOOL_PICKAXE},
                                                 {spectator.id, World::TOOL_HANDGUN}};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(tools, expected);
    // Each arrives before the end of the world, after its player's spawn.
    std::vector<int> order = newcomer.types(mark);
    auto first_tool = std::find(order.begin(), order.end(), int(PACKET_SERVER_SET_TOOL));
    // Starting two messages in skips the server info and the newcomer's own spawn, so this finds
    // the first other player's spawn.
    auto first_spawn_of_other = std::find(order.begin() + 2, order.end(), int(PACKET_SPAWN));
    EXPECT_LT(first_spawn_of_other, first_tool);
    EXPECT_LT(first_tool, std::find(order.begin(), order.end(), int(PACKET_TIMER)));
    // Nobody else hears of it.
    a.settle();
    // The tool messages are part of the world sent to the newcomer only; existing players get
    // none.
    EXPECT_EQ(a.count<ServerSetTool>(mark_a), 0u);
}

TEST_F(ServerTest, ToolChangesGoToTheOthers) {
    start();
    TestClient& a = join("holder");
    TestClient& b = join("watcher");
    size_t mark_a = a.mark();
    size_t mark_b = b.mark();
    // Tool numbers 5 and 200 are sent first and must be ignored without being relayed.
    for (int bad : {5, 200}) {
        ClientSetTool tool;
        tool.tool = uint8_t(bad);
        a.send(tool);
    }
    ClientSetTool tool;
    tool.tool = World::TOOL_LAZER;
    a.send(tool);
    ServerSetTool* seen = b.wait_for<ServerSetTool>({}, mark_b);
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(seen->id, a.id);
    EXPECT_EQ(seen->tool, World::TOOL_LAZER);
    EXPECT_EQ(character(a)->tool->type, World::TOOL_LAZER);
    b.settle();
    // Exactly one relay shows that the invalid tools were not passed on.
    EXPECT_EQ(b.count<ServerSetTool>(mark_b), 1u);
    // The sender gets no echo of its own tool change.
    EXPECT_EQ(a.count<ServerSetTool>(mark_a), 0u);
}

TEST_F(ServerTest, ChatIsRelayedByKindAndCleaned) {
    start();
    TestClient& a = join("a");
    TestClient& b = join("b");
    TestClient& c = join("c");
    TestClient& spectator = join("s");
    spawn(a, 1);
    spawn(b, 2);
    // a and c are on team 1, b is on team 2, and s stays a spectator.
    spawn(c, 1);
    size_t ma = a.mark(), mb = b.mark(), mc = c.mark(), ms = spectator.mark();

    ClientChatPacket chat;
    chat.chat_type = CHAT_ALL;
    chat.text = "hello all";
    chat.sample = "hello";
    a.send(chat);
    ServerChatPacket* line = b.wait_for<ServerChatPacket>({}, mb);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->chat_type, CHAT_ALL);
    EXPECT_EQ(line->id, a.id);
    EXPECT_EQ(line->text, "hello all");
    EXPECT_EQ(line->sample, "hello");
    EXPECT_NE(spectator.wait_for<ServerChatPacket>({}, ms), nullptr);
    // An all-chat line also goes back to its sender.
    EXPECT_NE(a.wait_for<ServerChatPacket>({}, ma), nullptr);
    EXPECT_NE(c.wait_for<ServerChatPacket>({}, mc), nullptr);
    EXPECT_TRUE(script->saw("on_chat a hello all|hello"));
    // An all-chat line is expected to reach both script handlers. A team line is checked below not
    // to reach on_chat.
    EXPECT_TRUE(script->saw("on_team_chat a hello all|hello"));

    // Team chat reaches the team, the sender included.
    ma = a.mark(), mb = b.mark(), mc = c.mark(), ms = spectator.mark();
    chat.chat_type = CHAT_TEAM;
    chat.text = "team only";
    a.send(chat);
    ServerChatPacket* team_line = c.wait_for<ServerChatPacket>({}, mc);
    ASSERT_NE(team_line, nullptr);
    EXPECT_EQ(team_line->chat_type, CHAT_TEAM);
    EXPECT_NE(a.wait_for<ServerChatPacket>({}, ma), nullptr);
    b.settle();
    spectator.settle();
    EXPECT_EQ(b.count<ServerChatPacket>(mb), 0u);
    EXPECT_EQ(spectator.count<ServerChatPacket>(ms), 0u);
    EXPECT_FALSE(script->saw("on_chat a team only|hello"));

    // A spectator's team line goes to the spectators.
    ma = a.mark();
    // ms is not taken again: the spectator received nothing since it was last marked, so the first
    // line after it is this one.
    spectator.send(chat);
    EXPECT_NE(spectator.wait_for<ServerChatPacket>({}, ms), nullptr);
    a.settle();
    EXPECT_EQ(a.count<ServerChatPacket>(ma), 0u);

    // Hostile lines: control bytes out, 255 bytes at most, a sample that
    // could name a file elsewhere is dropped.
    mb = b.mark();
    chat.chat_type = CHAT_ALL;
    // Once the escape and bell bytes are removed, "]0;pwned" is 8 bytes long. The x padding is
    // then cut so the text totals 255 bytes: 8 + 247.
    chat.text = "\x1b]0;pwned\x07" + std::string(400, 'x');
    chat.sample = "../../../etc/passwd";
    a.send(chat);
    line = b.wait_for<ServerChatPacket>({}, mb);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->text, "]0;pwned" + std::string(255 - 8, 'x'));
    // A sample that looks like a path is replaced by an empty one, but the line itself is still
    // relayed.
    EXPECT_EQ(line->sample, "");
    mb = b.mark();
    chat.text = "long sample";
    // A 65-byte sample is too long and is emptied the same way.
    chat.sample = std::string(65, 's');
    a.send(chat);
    line = b.wait_for<ServerChatPacket>({}, mb);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->sample, "");

    // Vetoes drop the line.
    script->refuse.insert("on_chat");
    mb = b.mark();
    chat.text = "vetoed";
    chat.sample = "";
    a.send(chat);
    // The empty sample shows as nothing after the bar in the recorded event.
    ASSERT_TRUE(a.wait([&] { return script->saw("on_chat a vetoed|"); }));
    b.settle();
    EXPECT_EQ(b.count<ServerChatPacket>(mb), 0u);
}

TEST_F(ServerTest, DepartureDropsTheIntelFirstAndClearsEveryPointer) {
    start();
    TestClient& a = join("leaver");
    TestClient& b = join("stayer");
    spawn(a, 1);
    spawn(b, 2);
    Server::Character* ca = character(a);
    Server::Character* cb = character(b);
    // Standing on INTEL2 for two ticks makes the character pick up intel2.
    place(ca, INTEL2);
    tick(2);
    auto* intel = static_cast<World::Entity*>(host->get_named_object("intel2"));
    ASSERT_EQ(intel->character, ca);

    // A rocket of the leaver still flies when it goes.
    place(cb, glm::vec3(0.0f, -60.0f, 0.0f));
    place(ca, glm::vec3(0.0f, 60.0f, 0.0f));
    tick();
    auto* rocket =
        new Server::Rocket(host.get(), glm::vec3(0.0f, 50.0f, 40.0f), glm::vec3(0, -1, 0), ca);
    auto* bullet =
        new Server::Bullet(host.get(), glm::vec3(0.0f, 50.0f, 40.0f), glm::vec3(0, -1, 0), ca);
    uint8_t leaver_id = a.id;
    size_t mark = b.mark();
    a.disconnect();
    // The DestroyPacket marks the player's removal, so everything the stayer needs to see has
    // arrived by then.
    ASSERT_NE(b.wait_for<DestroyPacket>({}, mark), nullptr);

    // The intel was dropped (announced) before the player was removed.
    std::vector<int> order = b.types(mark);
    // The first entity change after the mark is taken to be the intel drop.
    auto drop = std::find(order.begin(), order.end(), int(PACKET_CHANGE_ENTITY));
    auto gone = std::find(order.begin(), order.end(), int(PACKET_DESTROY));
    EXPECT_LT(drop - order.begin(), gone - order.begin());
    EXPECT_EQ(b.find<DestroyPacket>({}, mark)->id, leaver_id);
    EXPECT_EQ(intel->character, nullptr);
    EXPECT_TRUE(script->saw("on_intel_lose leaver"));
    EXPECT_TRUE(script->saw("on_destroy leaver"));
    EXPECT_EQ(host->get_peer(leaver_id), nullptr);
    // The projectiles outlive their owner, and both must have their pointer to it cleared.
    EXPECT_EQ(rocket->owner, nullptr);
    EXPECT_EQ(bullet->owner, nullptr);

    // Both still hit the one who stayed, with nobody to credit.
    mark = b.mark();
    tick(30);
    ASSERT_NE(b.wait_for<HPPacket>({}, mark), nullptr);
    EXPECT_LT(cb->hp, SPAWN_HP);
    EXPECT_FALSE(script->saw("on_hit stayer leaver"));
    // The hit reaches the script with "-" as the attacker, because the projectiles no longer have
    // an owner.
    EXPECT_TRUE(script->saw("on_hit stayer -"));
    EXPECT_EQ(host->get_player_count(), 1);
}
