// The Python script interface, driven through real sessions: what the
// server asks of the script, what the script may do to the server, and how
// errors and stale wrappers are contained.

#include "script_fixture.h"

#include <gtest/gtest.h>

using namespace test_support;

namespace {

// Player chat the server relays, as opposed to the CHAT_SERVER lines a script sends.
std::vector<std::string> relayed_texts(TestClient& client, size_t from = 0) {
    std::vector<std::string> out;
    for (ServerChatPacket* line : client.all<ServerChatPacket>(from)) {
        if (line->chat_type == CHAT_ALL)
            out.push_back(line->text);
    }
    return out;
}

// Unlike waiting helpers, this checks only what the client has already received.
bool received_server_line(TestClient& client, const std::string& text, size_t from = 0) {
    return client.find<ServerChatPacket>(
               [&](const ServerChatPacket& line) {
                   return line.chat_type == CHAT_SERVER && line.text == text;
               },
               from) != nullptr;
}

} // namespace

// None, 0 and '' are false in Python but still let the chat through; only False or a raised
// exception stops it.
TEST_F(ScriptTest, OnlyFalseOrAnErrorRefuses) {
    start_script(R"(
RESULTS = {'none': None, 'zero': 0, 'empty': '', 'false': False, 'true': True}

class Player(Player):
    def on_chat(self, text, sample):
        if text == 'raise':
            raise ValueError('refused by raising')
        return RESULTS[text]
)");
    TestClient& a = join("alice");
    testing::internal::CaptureStderr();
    // A second apart: a burst would meet the chat flood limit.
    for (const char* text : {"none", "zero", "empty", "false", "raise", "true"}) {
        chat(a, text);
        tick_seconds(1.0f);
    }
    // Four of the six lines are expected through; settle then gives a late fifth line the chance
    // to arrive and fail the comparison.
    a.wait([&] { return relayed_texts(a).size() == 4; });
    a.settle();
    std::string errors = testing::internal::GetCapturedStderr();

    EXPECT_EQ(relayed_texts(a), (std::vector<std::string>{"none", "zero", "empty", "true"}));
    EXPECT_NE(errors.find("Traceback"), std::string::npos) << errors;
    EXPECT_NE(errors.find("ValueError: refused by raising"), std::string::npos) << errors;
}

TEST_F(ScriptTest, DeathComesWithTheKillerOrWithoutAnArgument) {
    start_script(R"(
class Player(Player):
    def on_death(self, *killer):
        log('death', self.get_name(), *(k.get_name() for k in killer))

    def on_chat(self, text, sample):
        if text == 'die':
            self.kill()
        log('chat', text)
)");
    TestClient& a = join("alice");
    TestClient& b = join("bob");
    spawn(a, 1);
    spawn(b, 2);

    character(b)->kill(character(a));
    // Checked without ticking: kill runs on_death before it returns.
    EXPECT_TRUE(logged("death bob alice"));

    command(a, "die");
    // A kill with no killer calls on_death with no argument, which the *killer parameter accepts.
    EXPECT_TRUE(logged("death alice"));

    // A team change kills a living player without a killer.
    tick_seconds(RESPAWN_TIME + 0.1f);
    ASSERT_FALSE(character(b)->dead);
    ClientSetTeam team;
    team.team = 1;
    b.send(team);
    ASSERT_TRUE(b.wait([&] { return logged("death bob"); }));
}

TEST_F(ScriptTest, MapChangeFromTheCaptureHandlerWaitsForTheStep) {
    start_script(R"(
class Player(Player):
    def on_intel_capture(self):
        log('capture', self.get_name(), self.game.set_map('other'))
        return True
)");
    TestClient& a = join("alice");
    spawn(a, 1);
    size_t mark = a.mark();
    carry_intel_home(character(a));

    // set_map returns True inside the handler, yet the change is applied after the step, not in
    // the middle of the capture.
    EXPECT_TRUE(logged("capture alice True"));
    ServerInfo* info = a.wait_for<ServerInfo>({}, mark);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->map, "other");
    EXPECT_EQ(host->get_map().name, "Test map other");
    // The map change puts every player back among the spectators.
    EXPECT_EQ(character(a)->team, World::TEAM_SPEC);
    // The new map's objects are in place and the server goes on.
    EXPECT_NE(host->get_named_object("intel2"), nullptr);
    // Ten more ticks on the new map must run without the server failing.
    tick(10);
}

TEST_F(ScriptTest, WrapperOfADepartedPlayerRaises) {
    start_script(R"(
departed = []

class Player(Player):
    def on_destroy(self):
        log('goodbye', self.get_name())
        departed.append(self)

class Game(Game):
    def update(self, dt):
        while departed:
            player = departed.pop()
            for call in (player.get_name, player.kill, player.respawn,
                         lambda: player.send_chat('still there?'),
                         lambda: player.set_team(1)):
                try:
                    call()
                    log('acted')
                except RuntimeError as error:
                    log('refused', error)
)");
    TestClient& a = join("alice");
    TestClient& b = join("bob");
    spawn(a, 1);
    size_t mark = b.mark();
    a.disconnect();
    // The DestroyPacket reaching bob shows the disconnect was handled and on_destroy ran.
    ASSERT_NE(b.wait_for<DestroyPacket>({}, mark), nullptr);
    // The next update calls each of the five methods on the stored wrapper.
    tick(2);

    EXPECT_TRUE(logged("goodbye alice"));
    std::vector<std::string> seen = events();
    // All five calls raise RuntimeError with the same message; none gets as far as logging
    // 'acted'.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "refused the player has left"), 5);
    EXPECT_FALSE(logged("acted"));
    b.settle();
    // kill on the departed wrapper did not broadcast a kill.
    EXPECT_EQ(b.count<KillPacket>(mark), 0u);
}

TEST_F(ScriptTest, NodeWrapperIsNotAnEntity) {
    start_script(R"(
class Game(Game):
    def on_start(self):
        self.set_map('test')
        node = server.Entity(self.get_entity('node1'))
        train = server.Entity(self.get_entity('train1'))
        for name, call in (('set_team', lambda: node.set_team(1)),
                           ('set_node', lambda: node.set_node(None)),
                           ('character', lambda: server.Character(self.get_entity('node1')))):
            try:
                call()
                log(name, 'done')
            except TypeError:
                log(name, 'TypeError')
        log('distance', round(node.get_entity_distance(train)))
        log('heading', train.set_node(node))
        log('teleport', train.set_node(node, 1))
        node.destroy()
        log('node', self.get_entity('node1'))
)");
    // A node wrapper refuses team, node and Character use with TypeError; set_node on the train
    // returns True whether heading toward the node or, with the extra argument, moving straight to
    // it; after destroy the name no longer resolves.
    EXPECT_EQ(events(), (std::vector<std::string>{
                            "set_team TypeError", "set_node TypeError", "character TypeError",
                            // From TRAIN1 to NODE1.
                            "distance 64", "heading True", "teleport True", "node None"}));
    tick(2);
    auto* train = static_cast<World::Entity*>(host->get_named_object("train1"));
    ASSERT_NE(train, nullptr);
    // The normal run takes seconds (see the game script test); being within 1 unit of NODE1 after
    // two ticks shows the train was moved straight to the node.
    EXPECT_LT(glm::distance(train->get_position(false), NODE1), 1.0f);
}

TEST_F(ScriptTest, EntityWrappersEndWithTheirEntityAndTheirMap) {
    start_script(R"(
class Game(Game):
    def on_start(self):
        self.set_map('test')
        self.intel = server.Entity(self.get_entity('intel1'))
        self.train = server.Entity(self.get_entity('train1'))
        self.intel.destroy()
        self.try_calls('after destroy', self.intel)
        self.set_map('other')
        self.try_calls('after map change', self.train)

    def try_calls(self, when, entity):
        for call in (lambda: entity.set_team(1), entity.destroy,
                     lambda: entity.get_team_distance(1), lambda: entity.set_node(None)):
            try:
                call()
                log(when, 'acted')
            except RuntimeError:
                log(when, 'refused')
)");
    std::vector<std::string> expected;
    for (const char* when : {"after destroy", "after map change"})
        expected.insert(expected.end(), 4, std::string(when) + " refused");
    // The destroy call inside try_calls is refused too, so nothing is destroyed twice.
    EXPECT_EQ(events(), expected);
    // The new map's train is untouched.
    EXPECT_NE(host->get_named_object("train1"), nullptr);
}

TEST_F(ScriptTest, ModuleKeepsTheContract) {
    start_script(R"(
import importlib
import zklib

class Game(Game):
    max_crates = 5.0
    crate_spawn_time = 12

    def __init__(self, capsule):
        super().__init__(capsule)
        try:
            self.set_map('test')
        except RuntimeError:
            log('no map before on_start')

    def on_start(self):
        self.set_map('test')
        log('constants', constants.TEAM_SPEC, constants.TEAM_1, constants.TEAM_2)
        log('types', server.Character.__name__, server.Server.__doc__, server.Entity.__module__)
        log('same', zklib.server is server)
        try:
            importlib.import_module('zklib.server')
            log('dotted import works')
        except ImportError:
            log('no dotted import')
        log('map', self.get_map_name())
        log('objectives', self.get_objective(1), self.get_objective(2), self.get_objective(7.0))
        log('description', repr(self.get_description()))
        log('unknown', self.get_entity('nothing'))
        log('nobody near', server.Entity(self.get_entity('intel1')).get_team_distance(1))
        log('missing map', self.set_map('nowhere'), self.get_map_name())
        for bad in (lambda: server.Character(5), lambda: server.Character(),
                    lambda: server.Entity(self.get_entity('intel1'), 1)):
            try:
                bad()
            except TypeError:
                log('bad construction refused')

        class Lazy(server.Character):
            def __init__(self, capsule):
                pass
        try:
            Lazy(None).get_team()
        except RuntimeError:
            log('uninitialised refused')
)");
    // set_map raises before on_start; 'nowhere' makes set_map return False and leaves the map as
    // it was; get_team_distance is None with nobody on the team; get_objective takes a float, and
    // 7.0 gives the same text as 2; three bad arguments and a skipped base __init__ are each
    // refused.
    EXPECT_EQ(events(), (std::vector<std::string>{
                            "no map before on_start",
                            "constants 0 1 2",
                            "types Character Server object zklib.server",
                            "same True",
                            "no dotted import",
                            "map Test map test",
                            "objectives first second second",
                            "description ''",
                            "unknown None",
                            "nobody near None",
                            "missing map False Test map test",
                            "bad construction refused",
                            "bad construction refused",
                            "bad construction refused",
                            "uninitialised refused",
                        }));
    // Numbers of either kind are accepted where Python 2 took them.
    EXPECT_EQ(host->max_crates, 5);
    // The int 12 is read as a float, as the float 5.0 for max_crates is read as 5.
    EXPECT_FLOAT_EQ(host->crate_spawn_time, 12.0f);
}

TEST_F(ScriptTest, TextThatIsNotUtf8ReachesTheScriptAndComesBack) {
    start_script(R"(
class Player(Player):
    def on_chat(self, text, sample):
        log('chat', ascii(text), ascii(sample))
        self.send_chat(text)
)");
    TestClient& a = join("alice");
    ClientChatPacket packet;
    packet.chat_type = CHAT_ALL;
    // \xE9 alone is not valid UTF-8, while \xC3\xA9 is the UTF-8 encoding of é.
    packet.text = "caf\xE9 \xC3\xA9";
    packet.sample = "hello";
    size_t mark = a.mark();
    a.send(packet);
    ASSERT_TRUE(a.wait([&] { return relayed_texts(a, mark).size() == 1; }));

    EXPECT_TRUE(logged("chat 'caf\\udce9 \\xe9' 'hello'"));
    EXPECT_TRUE(received_server_line(a, packet.text, mark));
    // on_chat returns None, so the same bytes are also relayed as ordinary chat.
    EXPECT_EQ(relayed_texts(a, mark), std::vector<std::string>{packet.text});
}

// A NUL would end the text on the wire and turn the rest into the message's
// next fields (a chat line's sample, a file name) on every client.
TEST_F(ScriptTest, TextWithANulIsRefused) {
    start_script(R"(
class Player(Player):
    def on_chat(self, text, sample):
        game = self.game
        for call in (lambda: game.send_chat('a\0../../x'),
                     lambda: self.send_chat(b'b\0c'),
                     lambda: game.play_sound('heal\0', 1),
                     lambda: game.set_map('other\0'),
                     lambda: game.get_entity('intel1\0')):
            try:
                call()
                log('sent')
            except ValueError as error:
                log('refused', error)
        game.send_chat('done')
)");
    TestClient& a = join("alice");
    size_t mark = a.mark();
    chat(a, "go");
    ASSERT_TRUE(a.wait([&] { return received_server_line(a, "done", mark); }));
    std::vector<std::string> seen = events();
    // Each of the five calls, the bytes passed to send_chat included, raises ValueError before
    // anything is sent or looked up.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "refused embedded null character"), 5);
    EXPECT_FALSE(logged("sent"));
    EXPECT_EQ(a.count<PlaySample>(mark), 0u);
    // The refused set_map left the map as it was.
    EXPECT_EQ(host->get_map().filename, "test");
    std::vector<ServerChatPacket*> lines = a.all<ServerChatPacket>(mark);
    for (ServerChatPacket* line : lines)
        EXPECT_TRUE(line->chat_type != CHAT_SERVER || line->text == "done") << line->text;
}

TEST_F(ScriptTest, ServerAndCharacterMethodsReachThePlayers) {
    start_script(R"(
class Player(Player):
    def on_chat(self, text, sample):
        game = self.game
        if text == 'all':
            game.send_chat('to everyone')
            game.play_sound('horn', 1)
            game.set_map_time(42)
        elif text == 'me':
            self.send_chat('to you, ' + self.get_name())
            self.set_score(7.0)
            self.set_team(constants.TEAM_2)
        elif text == 'bad team':
            try:
                self.set_team(3)
            except ValueError:
                log('team 3 refused')
        elif text == 'respawn':
            self.respawn()
        log(text, self.get_team(), self.get_score(), round(game.get_map_time()))
)");
    TestClient& a = join("alice");
    TestClient& b = join("bob");

    size_t mark = b.mark();
    command(a, "all");
    // Team 0 is the spectators' team; set_map_time(42) is already read back in the same handler.
    EXPECT_TRUE(logged("all 0 0 42"));
    ASSERT_TRUE(b.wait([&] { return b.find<TimerPacket>({}, mark) != nullptr; }));
    EXPECT_TRUE(received_server_line(b, "to everyone", mark));
    PlaySample* sound = b.wait_for<PlaySample>({}, mark);
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->name, "horn");
    // play_sound's second argument, 1, arrives as the packet's event flag.
    EXPECT_TRUE(sound->event);
    EXPECT_FLOAT_EQ(b.find<TimerPacket>({}, mark)->time, 42.0f);

    mark = b.mark();
    size_t a_mark = a.mark();
    command(a, "me");
    // The float 7.0 is read back as 7, and the team now reads 2.
    EXPECT_TRUE(logged("me 2 7 42"));
    ASSERT_NE(b.wait_for<ServerSetTeam>({}, mark), nullptr);
    ScorePacket* score = b.wait_for<ScorePacket>({}, mark);
    ASSERT_NE(score, nullptr);
    EXPECT_EQ(score->id, a.id);
    EXPECT_EQ(score->score, 7);
    // The private line goes only to alice; after bob settles, his client has not received it.
    a.wait([&] { return received_server_line(a, "to you, alice", a_mark); });
    EXPECT_TRUE(received_server_line(a, "to you, alice", a_mark));
    b.settle();
    EXPECT_FALSE(received_server_line(b, "to you, alice", mark));

    command(a, "bad team");
    EXPECT_TRUE(logged("team 3 refused"));
    // A team outside 0 to 2 raises ValueError and leaves alice on team 2.
    EXPECT_EQ(character(a)->team, World::TEAM_2);

    // Revived at once, without waiting for the countdown.
    ASSERT_TRUE(character(a)->dead);
    command(a, "respawn");
    EXPECT_FALSE(character(a)->dead);
}

TEST_F(ScriptTest, ErrorsAreReportedAndTheServerGoesOn) {
    start_script(R"(
class Game(Game):
    failures = 2

    def update(self, dt):
        if self.failures:
            self.failures -= 1
            raise KeyError('update failed')

    def create_character(self, capsule):
        if len(events) == 0:
            log('first player')
            raise ValueError('no object for you')
        return Player(capsule, self)
)");
    testing::internal::CaptureStderr();
    // The first two updates raise; each error is printed and the server keeps ticking.
    tick(2);
    // events is empty only here: create_character logs first, so this player alone gets no script
    // object.
    TestClient& a = join("alice");
    // A player without a script object is refused whatever it asks.
    ClientSetTeam team;
    team.team = 1;
    a.send(team);
    chat(a, "hello");
    a.settle();
    std::string errors = testing::internal::GetCapturedStderr();

    EXPECT_NE(errors.find("KeyError: 'update failed'"), std::string::npos);
    EXPECT_NE(errors.find("ValueError: no object for you"), std::string::npos);
    // With no script object alice's team request is refused, and her chat is not relayed.
    EXPECT_EQ(character(a)->team, World::TEAM_SPEC);
    EXPECT_TRUE(relayed_texts(a).empty());

    // The next player is made normally.
    TestClient& b = join("bob");
    // spawn asserts that bob joins team 2 and comes alive, so character creation works again.
    spawn(b, 2);
}

// The program stops on such a host (tests/server/host_test.cpp); the
// manager itself reads defaults and calls nothing.
TEST_F(ScriptTest, MissingScriptLeavesTheHostDown) {
    testing::internal::CaptureStderr();
    // The folder does not exist, so base.py cannot be imported.
    start_folder(dir.file("nowhere"));
    std::string errors = testing::internal::GetCapturedStderr();

    EXPECT_NE(errors.find("ModuleNotFoundError"), std::string::npos) << errors;
    EXPECT_NE(errors.find("Could not load server script"), std::string::npos) << errors;
    EXPECT_FALSE(host->is_up());
    // The host stays down with no world, yet keeps a script manager that reports defaults: not
    // loaded, no master, zero crates.
    EXPECT_EQ(host->world, nullptr);
    ASSERT_NE(host->script, nullptr);
    EXPECT_FALSE(host->script->is_loaded());
    EXPECT_FALSE(host->script->get_master());
    EXPECT_EQ(host->script->get_max_crates(), 0);
    testing::internal::CaptureStderr();
    // On a manager that never loaded, on_start and update print nothing.
    host->script->on_start();
    host->script->update(STEP);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}
