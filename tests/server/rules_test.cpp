// The server's game rules and what the players are told of them: damage,
// kills, respawns, healing, crates, rocket splash, the intel, entity ids.

#include "server_fixture.h"

#include <btBulletDynamicsCommon.h>
#include <glm/geometric.hpp>

// Fixture for rule tests between two opponents; a, b, ca and cb stay null until two_players runs,
// so every test that uses them calls it first, directly or through IntelTest::SetUp.
class RulesTest : public ServerTest {
protected:
    // Two players of opposite teams standing on open ground, apart.
    void two_players() {
        // Order matters: the host starts before anyone joins, each player is spawned on a team
        // (alice 1, bob 2) before its character is fetched and placed, and the final tick and
        // settle come before any test takes its marks.
        start();
        a = &join("alice");
        b = &join("bob");
        spawn(*a, 1);
        spawn(*b, 2);
        ca = character(*a);
        cb = character(*b);
        place(ca, glm::vec3(0.0f, 0.0f, 0.0f));
        // Bob stands 150 units along x from alice, so the straight +x shot in the first test is
        // aimed his way.
        place(cb, glm::vec3(150.0f, -10.0f, 0.0f));
        tick();
        settle();
    }

    // A rocket of `owner` that bursts at `point` at once.
    void burst(const glm::vec3& point, Server::Character* owner) {
        glm::vec3 direction(0.0f, 0.0f, 1.0f);
        // The rocket is made 4 units below `point`, pointing up, with its owner set so splash
        // damage and kills are credited to that character.
        auto* rocket = new Server::Rocket(host.get(), point - direction * 4.0f, direction, owner);
        // Zeroing the velocity keeps it from moving before destroy, so the burst happens where it
        // was made.
        rocket->set_velocity(glm::vec3(0.0f));
        rocket->destroy();
    }

    // These point at clients returned by join; the fixture does not delete them here.
    TestClient* a = nullptr;
    TestClient* b = nullptr;
    Server::Character* ca = nullptr;
    Server::Character* cb = nullptr;
};

// Each bullet hit takes 10 of the 100: the first shot leaves 90, then eight more hits send HP
// packets down to 10 and the ninth reaches zero and sends a kill instead, hence 8 HP packets but 9
// hit reports.
TEST_F(RulesTest, BulletsDamageAndTheTenthKills) {
    two_players();
    // One real shot across the floor.
    size_t ma = a->mark(), mb = b->mark();
    ca->look_angle = 0.0f;
    ClientShootPacket shot;
    shot.direction = glm::vec3(1.0f, 0.0f, 0.0f);
    // Marks are taken before the shot, so the waits below see only packets sent after it.
    a->send(shot);
    // Waiting for the cooldown proves the server handled the shot before ticking; otherwise
    // tick(20) could run before the packet arrives.
    ASSERT_TRUE(a->wait([&] { return ca->tool_cooldown > 0.0f; }));
    tick(20);
    HPPacket* hp = b->wait_for<HPPacket>({}, mb);
    ASSERT_NE(hp, nullptr);
    EXPECT_EQ(hp->hp, 90);
    EXPECT_TRUE(hp->damaged);
    HitPacket* hit = a->wait_for<HitPacket>({}, ma);
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit->id, b->id);
    EXPECT_TRUE(script->saw("on_hit bob alice"));

    // Nine more: the last one reports the kill instead of the health.
    ma = a->mark(), mb = b->mark();
    // A real bullet owned by alice is the damage source, so the kill and hits are credited to her;
    // it is destroyed once the damage is done.
    auto* bullet = new Server::Bullet(host.get(), glm::vec3(100, 0, 40), glm::vec3(1, 0, 0), ca);
    for (int i = 0; i < 9; i++)
        cb->apply_damage(1.0f, bullet);
    bullet->destroy();
    KillPacket* kill = b->wait_for<KillPacket>({}, mb);
    ASSERT_NE(kill, nullptr);
    EXPECT_EQ(kill->id, b->id);
    EXPECT_EQ(kill->killer, a->id);
    ASSERT_TRUE(a->wait([&] { return a->count<HitPacket>(ma) >= 9; }));
    settle();
    EXPECT_EQ(b->count<HPPacket>(mb), 8u);
    EXPECT_EQ(b->all<HPPacket>(mb).back()->hp, 10);
    EXPECT_EQ(a->count<HitPacket>(ma), 9u);
    EXPECT_TRUE(cb->dead);
    EXPECT_TRUE(script->saw("on_death bob alice"));

    // The dead take no damage and the script is not asked.
    script->events.clear();
    cb->apply_damage(1.0f, ca);
    EXPECT_TRUE(script->events.empty());

    // Respawn three seconds later, at the own spawn, with full health.
    mb = b->mark();
    // Slightly over three seconds, so the respawn has surely happened.
    tick_seconds(3.1f);
    SpawnPacket* spawn = b->wait_for<SpawnPacket>(
        [&](const SpawnPacket& p) { return p.id == b->id && !p.dead; }, mb);
    ASSERT_NE(spawn, nullptr);
    // SPAWN2 is team 2's spawn, bob's own.
    EXPECT_NEAR(glm::distance(spawn->position, SPAWN2), 0.0f, 0.01f);
    HPPacket* full = b->wait_for<HPPacket>({}, mb);
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(full->hp, 100);
    EXPECT_FALSE(full->damaged);
}

TEST_F(RulesTest, TheScriptMayRefuseAHit) {
    two_players();
    // A refused event is still recorded by the stub script, but the damage is not applied.
    script->refuse.insert("on_hit");
    cb->apply_damage(5.0f, ca);
    EXPECT_EQ(cb->hp, SPAWN_HP);
    EXPECT_TRUE(script->saw("on_hit bob alice"));
}

TEST_F(RulesTest, RocketSplashFallsOffWithDistanceAndSparesNobody) {
    two_players();
    // Taken before any damage, so the 200 unit offset is measured from bob's centre.
    glm::vec3 center_b = cb->get_center(false);
    size_t ma = a->mark(), mb = b->mark();

    // 200 units off: half of the 100.
    burst(center_b + glm::vec3(0.0f, 200.0f, 0.0f), ca);
    HPPacket* hp = b->wait_for<HPPacket>({}, mb);
    ASSERT_NE(hp, nullptr);
    EXPECT_EQ(hp->hp, 50);

    // A block beside the burst is destroyed and removed everywhere.
    auto* block =
        new Server::BlockObject(host.get(), glm::vec3(-100.0f, 100.0f, 16.0f), RGBColor());
    // The tick lets the new block reach the clients, and bob's mark is retaken after it, so the
    // RemoveBlocks found is the one caused by the burst.
    tick();
    mb = b->mark();
    burst(glm::vec3(-100.0f, 100.0f, 60.0f), ca);
    EXPECT_TRUE(block->destroyed);
    EXPECT_NE(b->wait_for<RemoveBlocks>({}, mb), nullptr);

    // At its own feet the shooter dies by his own hand, without a hit
    // report to himself.
    ma = a->mark();
    burst(ca->get_center(false), ca);
    KillPacket* kill = a->wait_for<KillPacket>({}, ma);
    ASSERT_NE(kill, nullptr);
    EXPECT_EQ(kill->id, a->id);
    EXPECT_EQ(kill->killer, a->id);
    settle();
    // Any hit reports alice did receive must name someone else.
    for (HitPacket* hit : a->all<HitPacket>(ma))
        EXPECT_NE(hit->id, a->id);
    EXPECT_TRUE(script->saw("on_death alice alice"));
}

TEST_F(RulesTest, ARocketFiredIntoTheFloorHurtsItsShooter) {
    two_players();
    // Four rockets, so the SetAmmo reading 3 shows one rocket used per shot.
    ca->add_ammo(World::TOOL_RPG, 4);
    ca->set_tool(World::TOOL_RPG);
    size_t ma = a->mark();
    ClientShootPacket shot;
    shot.direction = glm::vec3(0.0f, 0.0f, -1.0f);
    a->send(shot);
    ASSERT_TRUE(a->wait([&] { return ca->tool_cooldown > 0.0f; }));
    EXPECT_NE(a->wait_for<SetAmmo>(
                  [](const SetAmmo& p) { return p.tool == World::TOOL_RPG && p.ammo == 3; }, ma),
              nullptr);
    // Thirty ticks give the rocket time to reach the floor and burst beside her.
    tick(30);
    EXPECT_LT(ca->hp, SPAWN_HP);
    EXPECT_TRUE(script->saw("on_hit alice alice"));
}

TEST_F(RulesTest, FallingOutOfTheWorldKillsWithoutKiller) {
    two_players();
    size_t mb = b->mark();
    // Moving 2100 units a second downward, one tick is enough to leave the world; the killer is
    // reported as NO_PLAYER and the script sees "-" in its place.
    ca->set_velocity(glm::vec3(0.0f, 0.0f, -2100.0f));
    tick();
    EXPECT_TRUE(ca->dead);
    KillPacket* kill = b->wait_for<KillPacket>({}, mb);
    ASSERT_NE(kill, nullptr);
    EXPECT_EQ(kill->id, a->id);
    EXPECT_EQ(kill->killer, NO_PLAYER);
    EXPECT_TRUE(script->saw("on_death alice -"));
}

TEST_F(RulesTest, OwnSpawnHealsAtMostEveryTenSecondsAndNeverTheDead) {
    two_players();
    place(cb, SPAWN2);
    tick();
    // Healed on arrival (the spawn's heal), then wounded.
    cb->set_hp(50.0f, true, nullptr);
    size_t mb = b->mark();
    // Nine seconds after the arrival heal the cooldown still holds; 1.2 seconds more passes ten
    // and she is healed in full.
    tick_seconds(9.0f);
    EXPECT_EQ(cb->hp, 50.0f);
    tick_seconds(1.2f);
    EXPECT_EQ(cb->hp, SPAWN_HP);
    ASSERT_TRUE(
        b->wait([&] { return b->count<SetAmmo>(mb) >= 4 && b->count<PlaySample>(mb) > 0; }));
    settle();
    EXPECT_EQ(b->count<SetAmmo>(mb), 4u);
    PlaySample* sound = b->find<PlaySample>({}, mb);
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->name, "heal");

    // The enemy's spawn does nothing for a wounded player.
    place(ca, SPAWN2 + glm::vec3(0.0f, 10.0f, 0.0f));
    place(cb, OPEN_GROUND);
    ca->set_hp(40.0f, true, nullptr);
    // The cooldown is cleared so that only the spawn belonging to the other team can be what keeps
    // her at 40.
    ca->heal_cooldown = 0.0f;
    tick(10);
    EXPECT_EQ(ca->hp, 40.0f);

    // A corpse lying in its own spawn is not healed.
    place(ca, SPAWN1);
    ca->kill();
    // Again only being dead, not the cooldown, may stop the heal here.
    ca->heal_cooldown = 0.0f;
    size_t ma = a->mark();
    tick(30);
    settle();
    EXPECT_EQ(a->count<HPPacket>(ma), 0u);
    EXPECT_EQ(a->count<PlaySample>(ma), 0u);
}

TEST_F(RulesTest, CratesAppearAreTakenAndNotByTheDead) {
    // Set before two_players, whose start builds the host and script from this config.
    config.max_crates = 1;
    config.crate_spawn_time = 1.0f;
    two_players();
    ASSERT_EQ(host->crate_spots.size(), 1u);
    // The crate's team is drawn at random; both teams have a player now.
    for (int i = 0; i < 100 && host->crate_count == 0; i++)
        tick_seconds(0.5f);
    CreateEntity* created = b->wait_for<CreateEntity>(
        [](const CreateEntity& p) { return p.entity_type == World::ENTITY_CRATE; });
    ASSERT_NE(created, nullptr);
    uint8_t crate_id = created->id;
    EXPECT_EQ(host->crate_count, 1);
    EXPECT_TRUE(host->crate_spots[0].used);
    // One at a time: the one spot is taken.
    tick_seconds(2.0f);
    EXPECT_EQ(host->crate_count, 1);

    // A corpse on the crate takes nothing.
    place(cb, CRATE_SPOT);
    cb->kill();
    tick(10);
    EXPECT_EQ(host->crate_count, 1);

    size_t ma = a->mark();
    size_t mb = b->mark();
    // Starting at 8 makes the cap visible: the ammo update reads 10, not more.
    ca->get_tool(World::TOOL_RPG)->ammo = 8;
    place(ca, CRATE_SPOT);
    tick(3);
    DestroyEntity* destroyed = b->wait_for<DestroyEntity>({}, mb);
    ASSERT_NE(destroyed, nullptr);
    EXPECT_EQ(destroyed->id, crate_id);
    EXPECT_EQ(host->crate_count, 0);
    EXPECT_FALSE(host->crate_spots[0].used);
    SetAmmo* ammo = a->wait_for<SetAmmo>({}, ma);
    ASSERT_NE(ammo, nullptr);
    EXPECT_EQ(ammo->tool, World::TOOL_RPG);
    EXPECT_EQ(ammo->ammo, 10); // capped
    PlaySample* sound = a->find<PlaySample>({}, ma);
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->name, "heal");
}

TEST_F(RulesTest, NoCratesWithoutCrateSettings) {
    config.max_crates = 0;
    config.crate_spawn_time = 0.0f;
    two_players();
    tick_seconds(2.0f);
    EXPECT_EQ(host->crate_count, 0);
    // With no crate settings the timer never starts counting.
    EXPECT_EQ(host->crate_timer, 0.0f);
}

class IntelTest : public RulesTest {
protected:
    // The base SetUp runs first; an ASSERT failing here ends the test before its body runs.
    void SetUp() override {
        RulesTest::SetUp();
        two_players();
        // intel2 is team 2's intel, the one alice, on team 1, may take.
        intel = dynamic_cast<Server::Intel*>(host->get_named_object("intel2"));
        ASSERT_NE(intel, nullptr);
    }

    void pick_up() {
        place(ca, INTEL2);
        // Two ticks let the touch register before checking the carrier.
        tick(2);
        ASSERT_EQ(intel->character, ca);
    }

    ChangeEntity* change_after(TestClient& client, size_t mark) {
        // Only changes of this intel count; `mark` limits the search to packets after it.
        return client.wait_for<ChangeEntity>(
            [&](const ChangeEntity& p) { return p.id == intel->id; }, mark);
    }

    Server::Intel* intel = nullptr;
};

TEST_F(IntelTest, PickUpOnlyByTheLivingEnemyWithTheScriptsConsent) {
    // A corpse takes nothing, whether the physics report its touch or not.
    ca->kill();
    place(ca, INTEL2);
    tick(2);
    btManifoldPoint point;
    // The collision handler is also called directly, covering the case where physics reports the
    // touch.
    intel->on_collision(ca, point, true);
    EXPECT_EQ(intel->character, nullptr);
    EXPECT_FALSE(script->saw("on_intel_pickup alice"));
    // She is respawned so the rest of the test has a living alice.
    peer(*a)->respawn();
    ASSERT_FALSE(ca->dead);

    // Its own team's intel is not even offered.
    place(ca, INTEL1);
    tick(2);
    EXPECT_EQ(host->get_named_object("intel1") != nullptr, true);
    EXPECT_EQ(static_cast<World::Entity*>(host->get_named_object("intel1"))->character, nullptr);
    EXPECT_FALSE(script->saw("on_intel_pickup alice"));

    script->refuse.insert("on_intel_pickup");
    place(ca, INTEL2);
    tick(2);
    // The script is asked and refuses, so the intel stays uncarried.
    EXPECT_TRUE(script->saw("on_intel_pickup alice"));
    EXPECT_EQ(intel->character, nullptr);

    script->refuse.clear();
    size_t mb = b->mark();
    // Still standing on INTEL2, one tick after the refusal is lifted is enough for the pickup.
    tick();
    ASSERT_EQ(intel->character, ca);
    ChangeEntity* change = change_after(*b, mb);
    ASSERT_NE(change, nullptr);
    EXPECT_EQ(change->carrier, a->id);
}

TEST_F(IntelTest, DroppedOnDeathAndReturnedAfterSixtySeconds) {
    pick_up();
    place(ca, glm::vec3(50.0f, 50.0f, 0.0f));
    tick();
    size_t mb = b->mark();
    // Killed by bob away from the intel's home, so the drop position can be checked against the
    // death spot.
    ca->kill(cb);
    ChangeEntity* drop = change_after(*b, mb);
    ASSERT_NE(drop, nullptr);
    EXPECT_EQ(drop->carrier, NO_PLAYER);
    EXPECT_NEAR(glm::distance(drop->position, glm::vec3(50.0f, 50.0f, 0.0f)), 0.0f, 1.0f);
    EXPECT_TRUE(script->saw("on_intel_lose alice"));
    // The return timer starts at INTEL_RETURN_TIME on the drop; at 59 seconds it has not returned,
    // and 1.1 more brings it back to INTEL2.
    EXPECT_EQ(intel->return_time, INTEL_RETURN_TIME);

    tick_seconds(59.0f);
    EXPECT_FALSE(script->saw("on_intel_return"));
    mb = b->mark();
    tick_seconds(1.1f);
    EXPECT_TRUE(script->saw("on_intel_return"));
    ChangeEntity* home = change_after(*b, mb);
    ASSERT_NE(home, nullptr);
    EXPECT_EQ(home->position, INTEL2);
}

TEST_F(IntelTest, CaptureSendsItHomeAtOnceWithNoTimerLeft) {
    // Dropped once, so a return timer ran before the capture.
    pick_up();
    // Removing the carrier's entity drops the intel and starts its return timer, which the capture
    // later has to clear.
    ca->remove_entity();
    EXPECT_GT(intel->return_time, 0.0f);
    pick_up();

    script->refuse.insert("on_intel_capture");
    place(ca, SPAWN1);
    // Standing in her own spawn with the enemy intel triggers the capture question, refused this
    // time.
    tick(2);
    EXPECT_TRUE(script->saw("on_intel_capture alice"));
    EXPECT_EQ(intel->character, ca);

    script->refuse.clear();
    script->events.clear();
    size_t mb = b->mark();
    tick(2);
    EXPECT_EQ(intel->character, nullptr);
    ChangeEntity* home = change_after(*b, mb);
    ASSERT_NE(home, nullptr);
    EXPECT_EQ(home->carrier, NO_PLAYER);
    EXPECT_EQ(home->position, INTEL2);
    // A capture is not reported as a loss, and the 61 seconds after it bring no late return.
    EXPECT_FALSE(script->saw("on_intel_lose alice"));
    tick_seconds(61.0f);
    EXPECT_FALSE(script->saw("on_intel_return"));
}

TEST_F(IntelTest, CarrierFallingOutOfTheWorldSendsItStraightHome) {
    pick_up();
    place(ca, glm::vec3(50.0f, 50.0f, 200.0f));
    ca->set_velocity(glm::vec3(0.0f, 0.0f, -2100.0f));
    tick();
    EXPECT_TRUE(ca->dead);
    EXPECT_EQ(intel->character, nullptr);
    EXPECT_EQ(intel->get_position(true), INTEL2);
    // Falling out with the intel sends it home at once and leaves no timer running.
    EXPECT_EQ(intel->return_time, 0.0f);
}

TEST(IDPoolTest, LowestFreeIdFirstAndNever255) {
    IDPool pool;
    // Ids are handed out lowest free first, so returned ids are reused before new ones.
    EXPECT_EQ(pool.take(), 0);
    EXPECT_EQ(pool.take(), 1);
    EXPECT_EQ(pool.take(), 2);
    pool.give_back(1);
    EXPECT_EQ(pool.take(), 1);
    pool.give_back(0);
    pool.give_back(2);
    EXPECT_EQ(pool.take(), 0);
    // With 0, 1 and 2 held again, 300 more takes exhaust the pool, which then answers
    // NO_ENTITY_ID.
    for (int i = 0; i < 300; i++)
        pool.take();
    EXPECT_EQ(pool.take(), NO_ENTITY_ID);
    // Giving back NO_ENTITY_ID does not make it takeable.
    pool.give_back(NO_ENTITY_ID);
    EXPECT_EQ(pool.take(), NO_ENTITY_ID);
    pool.give_back(200);
    EXPECT_EQ(pool.take(), 200);
    pool.reset();
    EXPECT_EQ(pool.take(), 0);
}

TEST_F(ServerTest, EntityIdsStartAgainWithEachMapAndStayUnique) {
    start();
    TestClient& a = join("watcher");
    for (int round = 0; round < 3; round++) {
        size_t mark = a.mark();
        // Alternates other, test, other; each switch ends with a TimerPacket, so waiting for it
        // means the whole map burst has arrived.
        ASSERT_TRUE(host->set_map(round % 2 ? "test" : "other"));
        ASSERT_NE(a.wait_for<TimerPacket>({}, mark), nullptr);
        std::vector<int> ids;
        for (CreateEntity* create : a.all<CreateEntity>(mark))
            ids.push_back(create->id);
        // Both maps have five entities, and each switch numbers them from 0 again.
        EXPECT_EQ(ids, (std::vector<int>{0, 1, 2, 3, 4}));
        // The old map's entities go without a word: clients drop them with
        // the map.
        EXPECT_EQ(a.count<DestroyEntity>(mark), 0u);
    }

    // More entities than ids: each id is used once, 255 never.
    size_t mark = a.mark();
    std::vector<World::Entity*> made;
    for (int i = 0; i < 300; i++)
        made.push_back(new Server::SpawnPoint(host.get(), glm::vec3(0.0f, 0.0f, -500.0f), 1));
    int unannounced = 0;
    for (World::Entity* entity : made)
        unannounced += entity->id == NO_ENTITY_ID;
    // Ids 0 to 254 give 255, minus the map's five leaves 250, so 50 of the 300 get NO_ENTITY_ID
    // and are never announced.
    EXPECT_EQ(unannounced, 300 - (255 - 5));
    ASSERT_TRUE(a.wait([&] { return a.count<CreateEntity>(mark) >= 250; }));
    // Settling after the 250 catches any extra CreateEntity that would break the uniqueness count.
    a.settle(50);
    std::set<int> seen;
    for (CreateEntity* create : a.all<CreateEntity>(mark)) {
        EXPECT_NE(create->id, NO_ENTITY_ID);
        EXPECT_TRUE(seen.insert(create->id).second);
    }
    EXPECT_EQ(seen.size(), 250u);

    // A freed id goes to the next entity.
    uint8_t freed = made[10]->id;
    // All other ids are in use, so the freed one is the lowest free and goes to the next entity.
    made[10]->destroy();
    auto* next = new Server::SpawnPoint(host.get(), glm::vec3(0.0f, 0.0f, -500.0f), 1);
    EXPECT_EQ(next->id, freed);
}

TEST_F(ServerTest, MapChangeFromInsideTheStepWaitsForTheStep) {
    start();
    TestClient& a = join("faller");
    spawn(a, 1);
    bool asked_in_step = false;
    script->on_event = [&](const std::string& event) {
        if (event.rfind("on_death", 0) == 0) {
            // A fall death is handled inside the physics step, which is what this test needs.
            asked_in_step = host->world->in_step();
            EXPECT_TRUE(host->set_map("other"));
            // Nothing was deleted under the physics.
            EXPECT_EQ(host->get_map().filename, "test");
        }
    };
    Server::Character* c = character(a);
    place(c, OPEN_GROUND);
    c->set_velocity(glm::vec3(0.0f, 0.0f, -2100.0f));
    size_t mark = a.mark();
    tick();
    // The request was accepted inside the step but carried out after it: nothing is left pending
    // and the map is now "other".
    EXPECT_TRUE(asked_in_step);
    EXPECT_FALSE(host->map_pending);
    EXPECT_EQ(host->get_map().filename, "other");
    ServerInfo* info = a.wait_for<ServerInfo>({}, mark);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->map, "other");
    // A map clock near 90 after the switch shows the map change actually ran.
    EXPECT_NEAR(host->get_map_time(), 90.0f, 1.0f);
    // A few more ticks show the world still steps on the new map.
    tick(5);
}

// A team change from the network, outside the step, kills the carrier and
// drops the intel: map changes that the script asks for from on_intel_lose
// (which would delete the intel it is dropping) or from on_death (which
// would make the player a spectator before the new team is announced) wait
// for the next tick.
TEST_F(ServerTest, MapChangeFromADropOrADeathOutsideTheStepWaitsForTheTick) {
    start();
    TestClient& a = join("carrier");
    TestClient& b = join("watcher");
    spawn(a, 1);
    Server::Character* c = character(a);
    place(c, INTEL2);
    tick(2);
    ASSERT_EQ(static_cast<World::Entity*>(host->get_named_object("intel2"))->character, c);

    for (const char* handler : {"on_intel_lose", "on_death"}) {
        // The loop runs once per handler, switching to the map that is not current each time.
        std::string next = host->get_map().filename == "test" ? "other" : "test";
        std::string asked_on;
        // The lambda holds references to this round's locals; it is reset to nullptr before the
        // round ends so it never outlives them.
        script->on_event = [&](const std::string& event) {
            if (event.rfind(handler, 0) == 0) {
                EXPECT_FALSE(host->world->in_step());
                EXPECT_TRUE(host->set_map(next));
                asked_on = host->get_map().filename;
            }
        };
        size_t mark = b.mark();
        ClientSetTeam team;
        team.team = c->team == 1 ? 2 : 1;
        a.send(team);
        ASSERT_TRUE(a.wait([&] { return !asked_on.empty(); })) << handler;
        // The map in force inside the handler is still the old one, so the change was deferred.
        EXPECT_NE(asked_on, next) << handler;
        EXPECT_TRUE(host->map_pending) << handler;
        // Cleared before the tick so the handler does not ask again during the switch.
        script->on_event = nullptr;
        tick();
        EXPECT_EQ(host->get_map().filename, next) << handler;
        EXPECT_EQ(c->team, World::TEAM_SPEC) << handler;
        // The players hear the new team first and the spectators last.
        ASSERT_NE(b.wait_for<TimerPacket>({}, mark), nullptr) << handler;
        std::vector<ServerSetTeam*> teams = b.all<ServerSetTeam>(mark);
        ASSERT_FALSE(teams.empty()) << handler;
        EXPECT_EQ(teams.back()->team, World::TEAM_SPEC) << handler;
        // Rejoins team 1 so the second round has a player to move.
        spawn(a, 1);
    }
    tick(5);
}

TEST_F(ServerTest, MapChangeMakesPlayersSpectatorsAndLeavesOthersAlone) {
    config.max_crates = 1;
    config.crate_spawn_time = 0.5f;
    start();
    TestClient& a = join("player");
    // A connection that never joins, to check that map changes skip it.
    TestClient& waiting = connect_client();
    spawn(a, 1);
    place(character(a), OPEN_GROUND);
    // The crate's team is drawn at random: only team 1 has a player.
    for (int i = 0; i < 100 && host->crate_count == 0; i++)
        tick_seconds(0.5f);
    ASSERT_EQ(host->crate_count, 1);

    size_t mark = a.mark();
    size_t waiting_mark = waiting.mark();
    ASSERT_TRUE(host->set_map("other"));
    // The map change removes the crate at once and frees its spot.
    EXPECT_EQ(host->crate_count, 0);
    EXPECT_FALSE(host->crate_spots[0].used);
    ASSERT_NE(a.wait_for<TimerPacket>({}, mark), nullptr);
    std::vector<int> types = a.types(mark);
    // World packets are removed so only the order of the remaining types is checked: server info,
    // then the team change, with the timer last.
    types.erase(std::remove(types.begin(), types.end(), int(PACKET_WORLD)), types.end());
    ASSERT_GE(types.size(), 3u);
    EXPECT_EQ(types[0], PACKET_SERVER_INFO);
    EXPECT_EQ(types[1], PACKET_SERVER_SET_TEAM);
    EXPECT_EQ(types.back(), PACKET_TIMER);
    EXPECT_TRUE(character(a)->dead);
    // Team 0 after a map change; the player is also dead until spawned again.
    EXPECT_EQ(character(a)->team, 0);

    // A connection that has not joined is no player.
    waiting.settle();
    EXPECT_EQ(waiting.count<ServerInfo>(waiting_mark), 0u);
    EXPECT_EQ(host->get_player_count(), 1);

    // A missing map changes nothing.
    EXPECT_FALSE(host->set_map("missing"));
    EXPECT_EQ(host->get_map().filename, "other");
}
