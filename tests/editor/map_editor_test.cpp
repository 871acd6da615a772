// The editor camera and the map editor inside the real client: picking,
// dragging, the panel's fields and menu, files written and read back by the
// map code both programs use.

#include "editor_fixture.h"

#include "editor/editor_logic.h"
#include "support/gl_state_check.h"
#include "world/map.h"
#include "world/resource.h"
#include "world/world.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <glm/geometric.hpp>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A bare editor screen for the camera rules.
struct CameraEditor : CommonEditor {
    using CommonEditor::CommonEditor;
    void draw() override {}
};

// Where the panel's add menu puts its entries when opened from the Add
// button's middle: six entries stacked from the top of the 400-high menu.
constexpr int ADD_X = 929, ADD_Y = 225;
int entry_y(int index) {
    return ADD_Y - 2 + 5 + (5 - index) * 65 + 30;
}

enum Entry { PROP, SPAWN, INTEL, TRAIN, NODE, CRATE };

bool is_finite(const glm::vec3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

std::vector<std::string> list_files(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
        names.push_back(entry.path().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

class MapEditorTest : public EditorTest {
protected:
    // An empty map, the focus at the origin, seen from the side the editor's
    // camera starts on but farther off, with the default grid.
    void SetUp() override {
        EditorTest::SetUp();
        if (HasFatalFailure())
            return;
        enter(map);
        // Whatever an earlier test left open.
        if (map->dialog.has_focus())
            map->dialog.end(false);
        map->close_add_menu();
        map->controls.focus = nullptr;
        MapEditor::on_new(&map->new_button, map);
        map->pan = glm::vec3(0.0f);
        map->camera.pitch = -52.0f;
        map->camera.yaw = -150.0f;
        map->camera.zoom = 0.7f;
        map->update(0.0f);
    }

    // The window pixel (y upward) where a point of the world shows.
    glm::ivec2 screen_of(const glm::vec3& p) {
        map->update(0.0f);
        glm::vec4 clip = map->camera.view_projection * glm::vec4(p, 1.0f);
        glm::vec3 ndc = glm::vec3(clip) / clip.w;
        return glm::ivec2(int(std::lround((ndc.x + 1.0f) * 0.5f * map->camera.viewport.z)),
                          int(std::lround((ndc.y + 1.0f) * 0.5f * map->camera.viewport.w)));
    }

    void add(Entry entry) {
        click(map, ADD_X, ADD_Y);
        ASSERT_TRUE(map->add_menu.enabled);
        click(map, ADD_X, entry_y(entry));
        EXPECT_FALSE(map->add_menu.enabled);
    }

    void set_focus_point(const glm::vec3& p) {
        map->pan = -p;
        map->update(0.0f);
    }
};

TEST_F(MapEditorTest, CameraDragScrollAndWindowMode) {
    // In an editor mouse positions are window pixels; after it, the canvas
    // is 800 x 600 again on a window that keeps its size.
    EXPECT_EQ(manager->scene, map);
    EXPECT_EQ(manager->display_width, -1);
    EXPECT_EQ(manager->display_height, -1);
    manager->next_scene = menu;
    manager->update();
    EXPECT_EQ(manager->display_width, 800);
    EXPECT_EQ(manager->display_height, 600);
    for (int i = 0; i < 5; i++)
        manager->update();
    EXPECT_EQ(manager->window_width, EDITOR_WIDTH);
    EXPECT_EQ(manager->window_height, EDITOR_HEIGHT);

    CameraEditor editor(manager);
    const struct {
        const char* what;
        bool alt, left, right;
        int dx, dy;
        float pitch, yaw;
        glm::vec3 pan;
    } moves[] = {
        {"up 800 with Alt and left", true, true, false, 0, 800, -180, 0, {}},
        {"down 40 from there", true, true, false, 0, -40, -170, 0, {}},
        {"right 40", true, true, false, 40, 0, -170, 10, {}},
        {"without Alt nothing turns", false, true, true, 100, 100, -170, 10, {}},
        {"both buttons turn only", true, true, true, 8, 0, -170, 12, {}},
        {"right button pans in pixels", true, false, true, 5, -7, -170, 12, {5, -7, 0}},
        {"down past 0", true, true, false, 0, -1000, 0, 12, {5, -7, 0}},
    };
    int x = 0, y = 0;
    editor.mouse_x = x;
    editor.mouse_y = y;
    for (const auto& m : moves) {
        SCOPED_TRACE(m.what);
        editor.on_key(GLFW_KEY_LEFT_ALT, m.alt);
        editor.on_mouse_key(0, m.left);
        editor.on_mouse_key(1, m.right);
        x += m.dx;
        y += m.dy;
        editor.on_mouse_move(x, y);
        EXPECT_FLOAT_EQ(editor.camera.pitch, m.pitch);
        EXPECT_FLOAT_EQ(editor.camera.yaw, m.yaw);
        EXPECT_EQ(editor.pan, m.pan);
        EXPECT_EQ(editor.mouse_x, x);
        EXPECT_EQ(editor.mouse_y, y);
    }
    editor.camera.zoom = 1.0f;
    for (int i = 0; i < 20; i++)
        editor.on_mouse_scroll(0.0, -1.0);
    EXPECT_FLOAT_EQ(editor.camera.zoom, 0.1f);
    editor.on_mouse_scroll(3.0, 1.0);
    EXPECT_FLOAT_EQ(editor.camera.zoom, 0.35f);

    // Entering and leaving forget what was held: its release may go to
    // another screen.
    editor.alt = editor.left_button = editor.right_button = true;
    editor.on_start();
    EXPECT_FALSE(editor.alt || editor.left_button || editor.right_button);
    EXPECT_EQ(editor.status, "Ready.");
    editor.alt = editor.left_button = editor.right_button = true;
    editor.on_end();
    EXPECT_FALSE(editor.alt || editor.left_button || editor.right_button);
}

TEST_F(MapEditorTest, MadeMapSavesAndLoadsInEveryProgram) {
    add(SPAWN);
    ASSERT_NE(map->selected, nullptr);
    EXPECT_EQ(map->selected->type, "spawn");
    EXPECT_EQ(map->selected->position, glm::vec3(0.0f)) << "at the focus point";
    enter_field(map, map->team_box, "1");
    EXPECT_EQ(map->selected->team, 1);

    set_focus_point({100.5f, 0, 0});
    add(INTEL);
    EXPECT_EQ(map->selected->position, glm::vec3(100.5f, 0, 0)) << "not snapped";
    enter_field(map, map->team_box, "2");
    enter_field(map, map->id_box, "north flag");

    set_focus_point({-100, 50, 0});
    add(PROP);
    ASSERT_TRUE(map->dialog.has_focus());
    answer(map, "building1");
    ASSERT_NE(map->selected, nullptr);
    EXPECT_EQ(map->selected->model, "building1");
    EXPECT_EQ(map->selected->scale, 8.0f);
    enter_field(map, map->health_box, "50");
    EXPECT_EQ(map->selected->type, "model") << "a prop with health is a model object";

    set_focus_point({40, 40, 0});
    add(PROP);
    answer(map, "barrel");
    enter_field(map, map->scale_box, "3");
    EXPECT_EQ(map->selected->scale, 4.0f);
    set_focus_point({0, 200, 0});
    add(TRAIN);
    add(NODE);
    add(CRATE);
    ASSERT_EQ(map->map.props.size(), 1u);
    ASSERT_EQ(map->map.objects.size(), 6u);

    click(map, 969, 250); // Save
    ASSERT_TRUE(map->dialog.has_focus());
    answer(map, "made");
    ASSERT_TRUE(std::filesystem::exists(data_path("data/maps/made.json")));

    auto same = [](const std::vector<MapObject*>& a, const std::vector<MapObject*>& b) {
        ASSERT_EQ(a.size(), b.size());
        for (size_t i = 0; i < a.size(); i++) {
            SCOPED_TRACE(a[i]->type + " " + a[i]->model);
            EXPECT_EQ(a[i]->type, b[i]->type);
            EXPECT_EQ(a[i]->model, b[i]->model);
            EXPECT_EQ(a[i]->position, b[i]->position);
            EXPECT_EQ(a[i]->scale, b[i]->scale);
            EXPECT_EQ(a[i]->team, b[i]->team);
            EXPECT_EQ(a[i]->health, b[i]->health);
            EXPECT_EQ(a[i]->id, b[i]->id);
        }
    };
    Map loaded("data/maps/made.json");
    same(loaded.objects, map->map.objects);
    same(loaded.props, map->map.props);
    EXPECT_EQ(loaded.name, "Untitled map");

    // The server's world reads the same file and places its props.
    World::World world(World::ROLE_SERVER);
    MapFile made;
    ASSERT_TRUE(made.read(get_map_path("made")));
    world.set_map(made);
    EXPECT_EQ(world.map.props.size(), 1u);
    EXPECT_EQ(world.objects.size(), 1u) << "the barrel, as a static prop";
    for (MapObject* object : world.map.objects)
        EXPECT_TRUE(object->is_placeable()) << object->type;

    // And the editor itself, after a New.
    MapEditor::on_new(&map->new_button, map);
    EXPECT_TRUE(map->map.objects.empty());
    click(map, 887, 250); // Load
    answer(map, "made");
    same(map->map.objects, loaded.objects);
    same(map->map.props, loaded.props);
}

TEST_F(MapEditorTest, LoadKeepsTheWorkUnlessTheMapReads) {
    add(SPAWN);
    add(CRATE);
    MapObject* crate = map->selected;
    map->copied = crate;
    std::string work_name = map->map.name = "work in progress";
    work->write("data/maps/broken.json", "{\"objects\": [");
    work->write("data/maps/list.json", "[1, 2]");
    for (const char* name : {"nosuch", "broken", "list", "../maps/made", ""}) {
        SCOPED_TRACE(name);
        testing::internal::CaptureStdout();
        click(map, 887, 250);
        answer(map, name);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_FALSE(out.empty()) << "a failure line";
        EXPECT_EQ(map->map.objects.size(), 2u);
        EXPECT_EQ(map->selected, crate);
        EXPECT_EQ(map->copied, crate);
        EXPECT_EQ(map->map.name, work_name);
    }
    // A map that reads replaces the work and forgets the selection.
    work->write("data/maps/one.json", "{\"objects\": [{\"pos\": [1, 2, 3], \"type\": \"spawn\"}]}");
    click(map, 887, 250);
    answer(map, "one");
    ASSERT_EQ(map->map.objects.size(), 1u);
    EXPECT_EQ(map->map.objects[0]->position, glm::vec3(1, 2, 3));
    EXPECT_EQ(map->selected, nullptr);
    EXPECT_EQ(map->copied, nullptr);
}

TEST_F(MapEditorTest, TypedNamesPassOneCheckAndLinksStayRefused) {
    add(SPAWN);
    // A directory outside the working directory, reached by a link inside.
    test_support::TempDir outside;
    std::filesystem::create_directory_symlink(outside.path, data_path("data/maps/link"));
    std::filesystem::create_directory_symlink(outside.path, data_path("data/gfx/link"));
    std::vector<std::string> before = list_files(work->path);

    const std::string refused[] = {
        "",
        "../x",
        "..",
        "/tmp/x",
        "a\\b",
        "c:x",
        "a//b",
        "dir/",
        "./x",
        "x/..",
        std::string("a\x01"),
        "tab\tname",
        "x\x7f",
        std::string(TYPED_NAME_MAX + 1, 'n'),
    };
    for (const std::string& name : refused) {
        SCOPED_TRACE(name);
        testing::internal::CaptureStdout();
        click(map, 969, 250);
        answer(map, name);
        EXPECT_FALSE(map->save(name));
        EXPECT_EQ(map->status, name.empty() ? "No path specified." : "Could not save.");
        EXPECT_FALSE(map->load(name));
        EXPECT_FALSE(voxel->save(name));
        EXPECT_EQ(voxel->status, name.empty() ? "No path specified." : "Could not save.");
        EXPECT_FALSE(voxel->load(name));
        EXPECT_NE(testing::internal::GetCapturedStdout().find("Invalid resource name: "),
                  std::string::npos);
    }
    // Names the check lets through still cannot leave through a link or
    // into a folder that is not there.
    for (const char* name : {"link/x", "missing/x"}) {
        SCOPED_TRACE(name);
        testing::internal::CaptureStdout();
        EXPECT_FALSE(map->save(name));
        EXPECT_EQ(map->status, "Could not save.");
        EXPECT_FALSE(voxel->save(name));
        EXPECT_EQ(voxel->status, "Could not save.");
        testing::internal::GetCapturedStdout();
    }
    EXPECT_EQ(list_files(work->path), before) << "nothing written";
    EXPECT_TRUE(std::filesystem::is_empty(outside.path));
    EXPECT_EQ(map->map.objects.size(), 1u);

    // The longest name that may be typed saves.
    std::string longest(TYPED_NAME_MAX, 'n');
    EXPECT_TRUE(map->save(longest));
    EXPECT_TRUE(std::filesystem::exists(data_path("data/maps/" + longest + ".json")));
    std::filesystem::remove(data_path("data/maps/link"));
    std::filesystem::remove(data_path("data/gfx/link"));
}

// Save, as the user does it, says in the status line whether the map was
// written, as the voxel editor does.
TEST_F(MapEditorTest, SaveSaysWhetherTheMapWasSaved) {
    add(SPAWN);
    const struct {
        std::string name;
        const char* status;
    } rows[] = {
        {"status_saved", "Saved."},
        {"", "No path specified."},
        {"missing/x", "Could not save."},
        {"../status", "Could not save."},
        {std::string(200, 's'), "Could not save."},
        {"status_saved", "Saved."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        map->status = "Ready.";
        testing::internal::CaptureStdout();
        click(map, 969, 250); // Save
        ASSERT_TRUE(map->dialog.has_focus());
        answer(map, row.name);
        std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(map->status, row.status);
        bool failed = std::string(row.status) == "Could not save.";
        EXPECT_EQ(printed.empty(), !failed) << "a failure says why: " << printed;
    }
    EXPECT_TRUE(std::filesystem::exists(data_path("data/maps/status_saved.json")));
    EXPECT_FALSE(std::filesystem::exists(data_path("data/status.json")));
}

// A folder the process may not write to. Root writes anywhere, so a root
// process also takes an unprivileged user's file rights on this thread for
// the while (setfsuid), with the folders above it open to that user.
class ReadOnlyFolder {
public:
    ReadOnlyFolder(const std::string& work, const std::string& folder)
        : work(work), folder(folder) {
        struct stat info;
        if (stat(work.c_str(), &info) == 0)
            work_mode = info.st_mode & 07777;
        chmod(folder.c_str(), 0555);
        if (geteuid() == 0) {
            chmod(work.c_str(), work_mode | 0011);
            setfsgid(NOBODY);
            setfsuid(NOBODY);
        }
    }
    ~ReadOnlyFolder() {
        if (geteuid() == 0) {
            setfsuid(0);
            setfsgid(0);
            chmod(work.c_str(), work_mode);
        }
        chmod(folder.c_str(), 0755);
    }

    // Whether a file really cannot be made there.
    bool holds() const {
        std::string probe = folder + "/probe";
        int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd < 0)
            return true;
        close(fd);
        unlink(probe.c_str());
        return false;
    }

private:
    static constexpr unsigned NOBODY = 65534;
    std::string work, folder;
    mode_t work_mode = 0700;
};

TEST_F(MapEditorTest, SaveIntoAReadOnlyFolderSaysItCouldNot) {
    add(SPAWN);
    std::string status;
    std::string printed;
    bool read_only = false;
    {
        ReadOnlyFolder folder(work->path, data_path("data/maps"));
        read_only = folder.holds();
        if (read_only) {
            testing::internal::CaptureStdout();
            click(map, 969, 250); // Save
            answer(map, "read_only");
            printed = testing::internal::GetCapturedStdout();
            status = map->status;
        }
    }
    if (!read_only)
        GTEST_SKIP() << "no folder can be made read-only to this process";
    EXPECT_EQ(status, "Could not save.");
    EXPECT_NE(printed.find("Filesystem error (data/maps/read_only.json)"), std::string::npos)
        << printed;
    EXPECT_FALSE(std::filesystem::exists(data_path("data/maps/read_only.json")));
    // Writable again, the same name saves.
    EXPECT_TRUE(map->save("read_only"));
    EXPECT_EQ(map->status, "Saved.");
}

TEST_F(MapEditorTest, PropWithoutModelIsABoxThatDrags) {
    testing::internal::CaptureStdout();
    add(PROP);
    answer(map, "nonexistent");
    testing::internal::GetCapturedStdout();
    MapObject* prop = map->selected;
    ASSERT_NE(prop, nullptr);
    EXPECT_EQ(prop->voxel, nullptr);
    glm::vec3 min, max;
    prop->get_box(min, max);
    EXPECT_EQ(min, glm::vec3(-16, -16, 0));
    EXPECT_EQ(max, glm::vec3(16, 16, 32));
    manager->draw();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    // Press on the X handle and move the pointer 64 units along X; the
    // position follows on the grid, and the fields show it once the drag
    // ends.
    glm::vec3 corner = map->get_handle_corner();
    glm::vec3 grip = corner + glm::vec3(60.0f, 2.0f, 2.0f) / map->camera.zoom;
    glm::ivec2 at = screen_of(grip);
    map->on_mouse_move(at.x, at.y);
    map->on_mouse_key(0, true);
    ASSERT_TRUE(map->dragging && map->drag_x) << at.x << "," << at.y;
    manager->draw();
    glm::ivec2 to = screen_of(grip + glm::vec3(64.0f, 0, 0));
    map->on_mouse_move(to.x, to.y);
    EXPECT_NEAR(prop->position.x, 64.0f, 8.0f);
    EXPECT_EQ(std::fmod(prop->position.x, 8.0f), 0.0f) << "snapped";
    EXPECT_EQ(prop->position.y, 0.0f);
    EXPECT_EQ(map->x_box.text, "0") << "not refreshed during the drag";
    map->on_mouse_key(0, false);
    EXPECT_FALSE(map->dragging);
    EXPECT_EQ(map->x_box.get_float(-1.0f), prop->position.x);
    prop->get_box(min, max);
    EXPECT_EQ(min.x, prop->position.x - 16.0f);
    manager->draw();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(MapEditorTest, DragAlongTheRayKeepsThePositionAndTheFileValid) {
    add(SPAWN);
    MapObject* spawn = map->selected;
    glm::vec3 corner = map->get_handle_corner();
    // Looking straight along -X at the middle of the X handle: the drag
    // plane's normal is then (almost exactly) zero.
    map->camera.pitch = -90.0f;
    map->camera.yaw = 90.0f;
    set_focus_point(corner + glm::vec3(40.0f, 2.0f, 2.0f) / map->camera.zoom);
    map->on_mouse_move(512, 384);
    map->on_mouse_key(0, true);
    ASSERT_TRUE(map->dragging && map->drag_x);
    for (glm::ivec2 to : {glm::ivec2(600, 384), glm::ivec2(512, 500), glm::ivec2(0, 0)}) {
        map->on_mouse_move(to.x, to.y);
        EXPECT_EQ(spawn->position, glm::vec3(0.0f));
    }
    map->on_mouse_key(0, false);

    // A plane with no normal at all, as a ray exactly along the axis gives.
    map->dragging = map->drag_y = true;
    map->drag_normal = glm::vec3(0.0f);
    map->on_mouse_move(300, 300);
    map->on_mouse_move(310, 290);
    EXPECT_TRUE(is_finite(spawn->position));
    EXPECT_EQ(spawn->position, glm::vec3(0.0f));
    map->on_mouse_key(0, false);
    ASSERT_TRUE(map->save("along"));
    Map loaded;
    ASSERT_TRUE(loaded.load("data/maps/along.json"));
    ASSERT_EQ(loaded.objects.size(), 1u);
    EXPECT_EQ(loaded.objects[0]->position, glm::vec3(0.0f));
}

TEST_F(MapEditorTest, ScaleGridAndTeamFields) {
    add(PROP);
    answer(map, "barrel");
    MapObject* prop = map->selected;
    const struct {
        RangeControl* field;
        const char* typed; // null for an arrow click
        bool up;
        int shows;
    } steps[] = {
        {&map->scale_box, "3", false, 4},
        {&map->scale_box, "0", false, 0},
        {&map->scale_box, "2000000000", false, 1 << 30},
        {&map->scale_box, "9", false, 16},
        {&map->scale_box, nullptr, false, 8}, // down from 16: 15, rounded down
        {&map->scale_box, nullptr, true, 16}, // up from 8: 9, rounded up
        {&map->grid_box, "5", false, 8},
        {&map->grid_box, nullptr, false, 4},
        {&map->grid_box, nullptr, true, 8},
        {&map->grid_box, "-3", false, 0},
        {&map->grid_box, "8", false, 8},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.typed ? s.typed : (s.up ? "up" : "down"));
        testing::internal::CaptureStdout();
        if (s.typed != nullptr) {
            enter_field(map, *s.field, s.typed);
        } else {
            // The arrow column right of the field: down below its middle,
            // up above.
            click(map, s.field->x + s.field->width + 6, s.field->y + (s.up ? 16 : 4));
        }
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(s.field->text, std::to_string(s.shows));
        if (s.field == &map->scale_box) {
            EXPECT_EQ(prop->scale, float(s.shows));
        } else {
            EXPECT_EQ(map->grid, float(s.shows));
            EXPECT_EQ(map->x_box.step, float(s.shows));
            if (s.typed != nullptr) {
                EXPECT_EQ(out, "Grid: " + std::to_string(std::max(std::stoi(s.typed), 0)) + "\n");
            }
        }
    }

    // The team arrows step -1, 1, 2 and back, past the spectators.
    const struct {
        bool up;
        int team;
    } arrows[] = {{true, 1}, {true, 2}, {true, 2}, {false, 1}, {false, -1}, {false, -1}, {true, 1}};
    EXPECT_EQ(prop->team, -1);
    for (const auto& a : arrows) {
        click(map, map->team_box.x + map->team_box.width + 6, map->team_box.y + (a.up ? 16 : 4));
        EXPECT_EQ(prop->team, a.team);
        EXPECT_EQ(map->team_box.text, std::to_string(a.team));
    }

    // Health moves a prop to the objects as a model and back; a spawn keeps
    // its kind.
    enter_field(map, map->health_box, "50");
    EXPECT_EQ(prop->type, "model");
    EXPECT_EQ(prop->list, &map->map.objects);
    enter_field(map, map->health_box, "-4");
    EXPECT_EQ(map->health_box.text, "0");
    EXPECT_EQ(prop->type, "");
    EXPECT_EQ(prop->list, &map->map.props);
    add(SPAWN);
    enter_field(map, map->health_box, "50");
    EXPECT_EQ(map->selected->type, "spawn");
    EXPECT_EQ(map->selected->health, 50);
}

TEST_F(MapEditorTest, CopyPasteDeleteAndPicking) {
    set_focus_point({13, -4, 0});
    add(CRATE);
    MapObject* crate = map->selected;
    map->on_key(GLFW_KEY_LEFT_CONTROL, true);
    press(map, GLFW_KEY_C);
    press(map, GLFW_KEY_V);
    map->on_key(GLFW_KEY_LEFT_CONTROL, false);
    ASSERT_EQ(map->map.objects.size(), 2u);
    EXPECT_EQ(map->map.objects[1]->position, glm::vec3(16, -8, 0)) << "pasted on the grid";
    EXPECT_EQ(map->map.objects[1]->type, "crate");
    EXPECT_EQ(map->selected, crate) << "the copy is not selected";
    EXPECT_EQ(map->key_c, false);

    // Clicks: on the panel never, with Alt never, on the view they pick or
    // clear.
    MapObject* copy = map->map.objects[1];
    copy->position = glm::vec3(200, 0, 0);
    copy->update();
    glm::ivec2 at = screen_of(glm::vec3(200, 0, 16));
    click(map, 846, 400);
    EXPECT_EQ(map->selected, crate);
    map->on_key(GLFW_KEY_LEFT_ALT, true);
    click(map, at.x, at.y);
    map->on_key(GLFW_KEY_LEFT_ALT, false);
    EXPECT_EQ(map->selected, crate);
    EXPECT_FALSE(map->dragging);
    click(map, at.x, at.y);
    EXPECT_EQ(map->selected, copy);
    click(map, 5, 5);
    EXPECT_EQ(map->selected, nullptr);
    EXPECT_FALSE(map->x_box.enabled) << "the object fields go with the selection";

    // Deleting the copied object empties the copy buffer; Ctrl+V then
    // pastes nothing.
    map->set_selected(crate);
    press(map, GLFW_KEY_DELETE);
    EXPECT_EQ(map->selected, nullptr);
    EXPECT_EQ(map->copied, nullptr);
    map->on_key(GLFW_KEY_RIGHT_CONTROL, true);
    press(map, GLFW_KEY_V);
    press(map, GLFW_KEY_C); // with nothing selected: empties the buffer
    map->on_key(GLFW_KEY_RIGHT_CONTROL, false);
    EXPECT_EQ(map->map.objects.size(), 1u);
    EXPECT_EQ(map->copied, nullptr);

    // While a field has the focus, keys go to it: no flight, no delete.
    map->set_selected(map->map.objects[0]);
    click(map, map->id_box.x + 20, map->id_box.y + 10);
    ASSERT_TRUE(map->id_box.has_focus());
    map->on_key(GLFW_KEY_W, true);
    press(map, GLFW_KEY_DELETE);
    EXPECT_FALSE(map->key_w);
    EXPECT_EQ(map->map.objects.size(), 1u);
    map->on_key(GLFW_KEY_W, false);
    press(map, GLFW_KEY_ENTER);
}

TEST_F(MapEditorTest, HeldKeysAndModifiersNeverStick) {
    // Ctrl and Alt released while a field is being typed in.
    add(SPAWN);
    map->on_key(GLFW_KEY_LEFT_CONTROL, true);
    map->on_key(GLFW_KEY_RIGHT_ALT, true);
    map->on_key(GLFW_KEY_D, true);
    click(map, map->id_box.x + 20, map->id_box.y + 10);
    ASSERT_TRUE(map->id_box.has_focus());
    map->on_key(GLFW_KEY_LEFT_CONTROL, false);
    map->on_key(GLFW_KEY_RIGHT_ALT, false);
    map->on_key(GLFW_KEY_D, false);
    press(map, GLFW_KEY_ENTER);
    EXPECT_FALSE(map->ctrl);
    EXPECT_FALSE(map->alt);
    EXPECT_FALSE(map->key_d);

    // W held while leaving: no drift on return.
    map->on_key(GLFW_KEY_W, true);
    map->on_key(GLFW_KEY_SPACE, true);
    map->on_mouse_key(1, true);
    enter(menu);
    enter(map);
    glm::vec3 pan = map->pan;
    map->update(0.5f);
    EXPECT_EQ(map->pan, pan);
    EXPECT_FALSE(map->right_button);
}

TEST_F(MapEditorTest, DialogAndMenuClicks) {
    // The click on OK that adds a prop is not also a pick that would drop
    // the new prop's selection. While the dialog asks, the editor keeps the
    // pointer where Add was clicked; in a larger window that is right of the
    // fixed area where clicks never pick.
    map->camera.zoom = 0.1f;
    map->on_resize(1224, 868);
    click(map, ADD_X + 200, ADD_Y + 100);
    click(map, ADD_X + 200, entry_y(PROP) + 100);
    ASSERT_TRUE(map->dialog.has_focus());
    type(map, "barrel");
    int ok_x = 612 - 250 + 8 + 100 + 200, ok_y = 434 - 100 + 8 + 25 + 100;
    // The first click ends the typing, the second is on OK.
    click(map, ok_x, ok_y);
    ASSERT_TRUE(map->dialog.has_focus());
    map->on_mouse_move(ok_x, ok_y);
    map->on_mouse_key(0, true);
    ASSERT_FALSE(map->dialog.has_focus());
    ASSERT_NE(map->selected, nullptr);
    EXPECT_EQ(map->selected->model, "barrel");
    EXPECT_FALSE(map->dragging) << "nor a press on a handle";
    map->on_mouse_key(0, false);
    map->on_resize(EDITOR_WIDTH, EDITOR_HEIGHT);

    // Escape while asking only cancels the question.
    click(map, 969, 250);
    ASSERT_TRUE(map->dialog.has_focus());
    type(map, "escaped");
    EXPECT_FALSE(map->on_quit());
    EXPECT_FALSE(map->dialog.has_focus());
    EXPECT_FALSE(std::filesystem::exists(data_path("data/maps/escaped.json")));
    EXPECT_TRUE(map->on_quit());

    // After the window grew, the menu opens under the pointer and stays
    // open for the release of the click that opened it.
    map->on_resize(1224, 868);
    click(map, ADD_X + 200, ADD_Y + 100);
    EXPECT_TRUE(map->add_menu.enabled);
    EXPECT_TRUE(map->add_menu.has_focus());
    EXPECT_EQ(map->add_menu.x, ADD_X - 50);
    size_t objects = map->map.objects.size();
    click(map, ADD_X + 200, entry_y(NODE) + 100);
    ASSERT_EQ(map->map.objects.size(), objects + 1);
    EXPECT_EQ(map->map.objects.back()->type, "node");

    // A window with no area keeps the last projection.
    glm::mat4 projection = map->camera.projection;
    map->on_resize(0, 0);
    EXPECT_EQ(map->camera.projection, projection);
    map->update(0.1f);
    EXPECT_TRUE(std::isfinite(map->camera.inverse_view_projection[0][0]));
    map->on_resize(EDITOR_WIDTH, EDITOR_HEIGHT);
    EXPECT_EQ(map->controls.offset_x, 0);
    EXPECT_EQ(map->controls.offset_y, 0);
    EXPECT_EQ(map->top_controls.offset_y, 0);
}

TEST_F(MapEditorTest, DrawsPanelFocusAndHandles) {
    add(SPAWN);
    map->update(0.0f);
    manager->draw();
    test_support::expect_gl_state_recorded();
    EXPECT_TRUE(test_support::near(pixel(846, 400), 140, 140, 140, 1)) << "panel";
    EXPECT_TRUE(test_support::near(pixel(5, 400), 51, 51, 51, 1)) << "background";
    glm::vec3 corner = map->get_handle_corner();
    const struct {
        int axis;
        int r, g, b;
    } handles[] = {{0, 248, 0, 53}, {1, 30, 117, 255}, {2, 154, 200, 2}};
    for (const auto& h : handles) {
        glm::vec3 middle = corner + glm::vec3(2.0f) / map->camera.zoom;
        middle[h.axis] += 50.0f / map->camera.zoom;
        glm::ivec2 at = screen_of(middle);
        test_support::Pixel p = pixel(at.x, at.y);
        EXPECT_TRUE(test_support::near(p, h.r, h.g, h.b, 40))
            << h.axis << ": " << p.r << "," << p.g << "," << p.b;
    }
    save_on_failure("map_editor.png");
}
