#include "client/draw.h"
#include "client/gl_state.h"
#include "client/map_draw.h"
#include "client/voxel_model.h"
#include "client/world_draw.h"
#include "game/game_math.h"
#include "game/world_objects.h"
#include "protocol/datastream.h"
#include "support/gl_window.h"
#include "support/test_world.h"
#include "text/fonts.h"
#include "world/map.h"
#include "world/shape.h"
#include "world/voxel.h"

#include <GL/glew.h>
#include <btBulletDynamicsCommon.h>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <gtest/gtest.h>
#include <physfs.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using test_support::GLWindow;
using test_support::near;
using test_support::Pixel;

namespace {

void load_camera(const glm::mat4& projection, const glm::mat4& view) {
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(glm::value_ptr(projection));
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(glm::value_ptr(view));
}

// One pixel per world unit around the origin, seen from `eye`.
glm::mat4 ortho_view(const glm::vec3& eye, const glm::vec3& up) {
    glm::mat4 projection = glm::ortho(-400.0f, 400.0f, -300.0f, 300.0f, 1.0f, 5000.0f);
    glm::mat4 view = glm::lookAt(eye, glm::vec3(0.0f), up);
    load_camera(projection, view);
    return projection * view;
}

glm::mat4 from_above() {
    return ortho_view(glm::vec3(0.0f, 0.0f, 2000.0f), glm::vec3(0.0f, 1.0f, 0.0f));
}

// A file of x cells in a row along X, every cell palette entry 1.
std::string row_voxel(int x, const RGBColor& color) {
    VoxelFile voxel(x, 1, 1);
    for (int i = 0; i < x; i++)
        voxel.set(i, 0, 0, 1);
    voxel.palette[1] = color;
    DataStream stream;
    voxel.write(stream);
    return std::string(stream.data, stream.size);
}

// Display lists belong to the window's context: the next test's context
// would hand out the same names again.
void forget_models() {
    for (auto& entry : voxel_cache) {
        delete entry.second->model;
        entry.second->model = nullptr;
    }
}

// A window with the client's GL state and a data directory mounted as the
// root of PhysicsFS. Voxel files stay cached for the process, so every
// test names its own models.
class WorldDraw : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(window.ok()) << "no display or GL context";
        if (!PHYSFS_isInit()) {
            ASSERT_NE(PHYSFS_init(nullptr), 0);
        }
        ASSERT_NE(PHYSFS_mount(dir.path.c_str(), nullptr, 0), 0);
        mounted = true;
        set_client_gl_state();
        // As the client's start-up does.
        MapObject::pick_polygon_offsets = true;
        // Hard-edged lines, so that the debug drawing's pixels keep their
        // exact colours.
        glDisable(GL_LINE_SMOOTH);
        window.clear();
    }

    void TearDown() override {
        if (!mounted)
            return;
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        if (HasFailure()) {
            std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
            window.save_png(testing::TempDir() + "world_draw_" + name + ".png");
        }
        forget_models();
        PHYSFS_unmount(dir.path.c_str());
    }

    void write_model(const std::string& name, const std::string& bytes) {
        dir.write("data/gfx/" + name + ".vox", bytes);
    }

    GLWindow window;
    test_support::TempDir dir;
    bool mounted = false;
};

// An object that notes when it is drawn.
class DrawProbe : public World::WorldObject {
public:
    DrawProbe(World::World* world, World::ObjectType type, const glm::vec3& position,
              std::vector<DrawProbe*>* log)
        : WorldObject(world, type), log(log) {
        static World::BoxShape shape(10.0f);
        initialize(&shape, position, 0.0f, 0.5f, 0.0f, World::GROUP_PARTICLE, World::MASK_PARTICLE);
    }
    void draw() override { log->push_back(this); }

    std::vector<DrawProbe*>* log;
};

} // namespace

TEST_F(WorldDraw, ModelShowsOnlyItsOutwardFaces) {
    // Two cells in a row along X, seen down the row with additive blending:
    // a pixel there adds up every face in its line of sight, two outer
    // faces and never the pair between the cells.
    write_model("row2", row_voxel(2, RGBColor(0, 0, 60)));
    VoxelModel* model = load_model("row2");
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(load_model("row2"), model);
    EXPECT_EQ(get_model(load_voxel("row2")), model);
    set_culling(false);
    set_blend_function(GL_ONE, GL_ONE);
    ortho_view(glm::vec3(2000.0f, 0.0f, 0.0f), glm::vec3(0.0f, 0.0f, 1.0f));
    glScalef(100.0f, 100.0f, 100.0f);
    model->draw();
    EXPECT_TRUE(near(window.pixel(450, 350), 0, 0, 120, 2));
    EXPECT_TRUE(near(window.pixel(350, 350), 0, 0, 0, 2));
    EXPECT_TRUE(glIsEnabled(GL_BLEND));

    window.clear();
    model->draw_immediate(1.0f, true);
    EXPECT_TRUE(near(window.pixel(450, 350), 0, 0, 120, 2));
    set_blend_function(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    set_culling(true);
}

TEST_F(WorldDraw, ModelIsLitByItsFaceNormals) {
    write_model("lit", row_voxel(1, RGBColor(100, 100, 100)));
    VoxelModel* model = load_model("lit");
    ASSERT_NE(model, nullptr);
    // Seen from above, then from +X, with the lights placed in world space.
    Pixel top, side;
    for (int view = 0; view < 2; view++) {
        window.clear();
        if (view == 0)
            from_above();
        else
            ortho_view(glm::vec3(2000.0f, 0.0f, 0.0f), glm::vec3(0.0f, 0.0f, 1.0f));
        setup_lighting();
        glEnable(GL_LIGHTING);
        glScalef(100.0f, 100.0f, 100.0f);
        model->draw();
        glDisable(GL_LIGHTING);
        (view == 0 ? top : side) = window.pixel(450, 350);
    }
    // Ambient alone gives 60. The top's normal faces both lights (they
    // shine downward), a side faces one of them at a glancing angle.
    EXPECT_GT(top.r, 120);
    EXPECT_GT(side.r, 65);
    EXPECT_LT(side.r, top.r - 20);
}

TEST_F(WorldDraw, ListLeavesOutOnlySidesThatFaceAway) {
    // A hollow, notched model with offsets: seen from anywhere, from
    // inside its bounds too, in perspective, parallel or mirrored, the list
    // (which skips sides facing away as a whole, and the blending its
    // opaque colours do not need) draws exactly what all the faces culled
    // by GL draw with blending on.
    VoxelFile voxel(5, 4, 3);
    for (int x = 0; x < 5; x++)
        for (int y = 0; y < 4; y++)
            for (int z = 0; z < 3; z++)
                if ((x + y + z) % 3 != 0 || z == 0)
                    voxel.set(x, y, z, (unsigned char)((x + 2 * y + 3 * z) % 7));
    for (int i = 0; i < 7; i++)
        voxel.palette[i] = RGBColor(40 + 30 * i, 200 - 25 * i, 60 + 20 * (i % 3));
    voxel.set_offset(-2, -3, -1);
    VoxelModel model(&voxel);
    glEnable(GL_DEPTH_TEST);
    std::srand(7);
    auto random = [](float low, float high) {
        return low + (high - low) * float(std::rand()) / float(RAND_MAX);
    };
    for (int view = 0; view < 48; view++) {
        // A third of the eyes stand among the model's planes.
        glm::vec3 eye = view % 3 == 0
                            ? glm::vec3(random(-3, 4), random(-4, 2), random(-2, 3))
                            : glm::vec3(random(-18, 18), random(-18, 18), random(-18, 18));
        glm::vec3 target(random(-1, 1), random(-1, 1), random(-1, 1));
        glm::mat4 projection =
            view % 4 == 3 ? glm::ortho(-8.0f, 8.0f, -6.0f, 6.0f, -50.0f, 50.0f)
                          : glm::perspective(glm::radians(70.0f), 4.0f / 3.0f, 0.05f, 100.0f);
        load_camera(projection, glm::lookAt(eye, target, glm::vec3(0.3f, 0.2f, 1.0f)));
        if (view % 5 == 4)
            glScalef(-1.0f, 1.0f, 1.0f);
        setup_lighting();
        glEnable(GL_LIGHTING);
        window.clear();
        model.draw_immediate(1.0f, true);
        std::vector<unsigned char> all = window.read_all();
        window.clear();
        model.draw();
        EXPECT_TRUE(glIsEnabled(GL_BLEND));
        std::vector<unsigned char> listed = window.read_all();
        glDisable(GL_LIGHTING);
        int different = 0;
        for (size_t i = 0; i < all.size(); i++)
            different += all[i] != listed[i];
        EXPECT_EQ(different, 0) << "view " << view;
    }
    glDisable(GL_DEPTH_TEST);
}

TEST_F(WorldDraw, ListIsFoggedOnlyWhereTheFogReaches) {
    write_model("misty", row_voxel(1, RGBColor(200, 40, 40)));
    VoxelModel* model = load_model("misty");
    ASSERT_NE(model, nullptr);
    auto draw = [&] {
        window.clear();
        from_above();
        glScalef(100.0f, 100.0f, 100.0f);
        model->draw();
        return window.pixel(450, 350);
    };
    Pixel clear = draw();
    const GLfloat fog_color[] = {0.0f, 1.0f, 0.0f, 1.0f};
    glFogfv(GL_FOG_COLOR, fog_color);
    set_fog(true);
    // The top lies 1,900 units from the eye.
    struct Case {
        float start, end;
        int r, g, b;
    };
    const Case cases[] = {{3000.0f, 4000.0f, clear.r, clear.g, clear.b},
                          {1500.0f, 1600.0f, 0, 255, 0},
                          {1400.0f, 2400.0f, clear.r / 2, (clear.g + 255) / 2, clear.b / 2}};
    for (const Case& c : cases) {
        set_linear_fog(c.start, c.end);
        EXPECT_TRUE(near(draw(), c.r, c.g, c.b, 2)) << c.start;
        EXPECT_TRUE(glIsEnabled(GL_FOG));
    }
    set_fog(false);
}

TEST_F(WorldDraw, ImmediateDrawingCarriesTheAlpha) {
    write_model("glass", row_voxel(1, RGBColor(255, 255, 255)));
    VoxelModel* model = load_model("glass");
    ASSERT_NE(model, nullptr);
    GLint alpha_bits = 0;
    glGetIntegerv(GL_ALPHA_BITS, &alpha_bits);
    ASSERT_GE(alpha_bits, 8);
    set_blend(false);
    from_above();
    glScalef(100.0f, 100.0f, 100.0f);
    model->draw_immediate(0.5f, true);
    EXPECT_EQ(window.pixel(450, 350).a, 127);
    // Drawn again at another alpha from the same arrays, and the list stays
    // opaque.
    model->draw_immediate(0.25f, true);
    EXPECT_EQ(window.pixel(450, 350).a, 63);
    model->draw();
    EXPECT_EQ(window.pixel(450, 350).a, 255);
    // The offsets place the model only when asked to.
    load_voxel("glass")->set_offset(-2, 0, 0);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    model->draw_immediate(1.0f, false);
    EXPECT_EQ(window.pixel(450, 350).a, 255);
    EXPECT_EQ(window.pixel(250, 350).a, 0);
    model->draw_immediate(1.0f, true);
    EXPECT_EQ(window.pixel(250, 350).a, 255);
    set_blend(true);
}

TEST_F(WorldDraw, ReloadRecompilesTheDisplayList) {
    write_model("swap", row_voxel(1, RGBColor(255, 0, 0)));
    VoxelModel* model = load_model("swap");
    ASSERT_NE(model, nullptr);
    from_above();
    glScalef(100.0f, 100.0f, 100.0f);
    model->draw();
    EXPECT_TRUE(near(window.pixel(450, 350), 255, 0, 0));
    unsigned list = model->display_list;
    EXPECT_NE(list, 0u);

    // The list keeps the old model until the file is reloaded.
    write_model("swap", row_voxel(2, RGBColor(0, 255, 0)));
    window.clear();
    model->draw();
    EXPECT_TRUE(near(window.pixel(450, 350), 255, 0, 0));
    EXPECT_TRUE(near(window.pixel(550, 350), 0, 0, 0));
    reload_voxels(reload_model);
    EXPECT_EQ(model->display_list, list);
    window.clear();
    model->draw();
    EXPECT_TRUE(near(window.pixel(450, 350), 0, 255, 0));
    EXPECT_TRUE(near(window.pixel(550, 350), 0, 255, 0));

    // A file cached without a model gets one at the reload, and an edit
    // shows after update_model.
    write_model("bare", row_voxel(1, RGBColor(0, 0, 255)));
    VoxelFile* bare = load_voxel("bare");
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->model, nullptr);
    reload_voxels(reload_model);
    ASSERT_NE(bare->model, nullptr);
    EXPECT_NE(bare->model->display_list, 0u);
    bare->palette[1] = RGBColor(255, 255, 0);
    update_model(bare);
    window.clear();
    bare->model->draw();
    EXPECT_TRUE(near(window.pixel(450, 350), 255, 255, 0));

    testing::internal::CaptureStdout();
    EXPECT_EQ(load_model("no_such_model"), nullptr);
    testing::internal::GetCapturedStdout();
}

TEST_F(WorldDraw, MapDrawsMissingModelsAndObjectsAsBlueBoxes) {
    write_model("crate_red", row_voxel(1, RGBColor(255, 0, 0)));
    Map map;
    MapObject* prop = map.add_prop("crate_red", glm::vec3(-200.0f, 0.0f, 0.0f));
    prop->scale = 32.0f;
    prop->update();
    testing::internal::CaptureStdout();
    MapObject* broken = map.add_prop("no_such_prop", glm::vec3(0.0f, 0.0f, 0.0f));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(broken->voxel, nullptr);
    map.add_object("spawn", glm::vec3(200.0f, 0.0f, 0.0f));
    // An object with a loaded model at a scale that cannot place it.
    MapObject* flat = map.add_object("model", glm::vec3(0.0f, 200.0f, 0.0f));
    flat->model = "crate_red";
    flat->update();

    const RGBColor blue(20, 20, 147);
    glEnable(GL_DEPTH_TEST);
    from_above();
    draw_map(map, false);
    EXPECT_TRUE(near(window.pixel(400 - 200 + 16, 316), 255, 0, 0));
    EXPECT_TRUE(near(window.pixel(400, 300), blue.r, blue.g, blue.b));
    EXPECT_TRUE(near(window.pixel(400 + 200, 300), 0, 0, 0));
    EXPECT_FALSE(glIsEnabled(GL_POLYGON_OFFSET_FILL));

    window.clear();
    draw_map(map, true);
    EXPECT_TRUE(near(window.pixel(400 + 200, 300), blue.r, blue.g, blue.b));
    EXPECT_TRUE(near(window.pixel(400, 300 + 200), blue.r, blue.g, blue.b));
    // The boxes are 32 units wide and stand on their positions.
    EXPECT_EQ(window.count_near(400 + 200 - 20, 300 - 20, 40, 40, blue.r, blue.g, blue.b), 32 * 32);
    glDisable(GL_DEPTH_TEST);
}

TEST_F(WorldDraw, FrustumDrawSkipsWhatIsBehindAndDrawsParticlesLast) {
    Game::ClientWorld world;
    std::vector<DrawProbe*> log;
    // The camera stands at the origin looking along +Y.
    auto* particle = new DrawProbe(&world, World::OBJECT_PARTICLE, glm::vec3(0, 300, 0), &log);
    auto* behind = new DrawProbe(&world, World::OBJECT_BLOCK, glm::vec3(0, -300, 0), &log);
    auto* front = new DrawProbe(&world, World::OBJECT_BLOCK, glm::vec3(0, 400, 0), &log);
    auto* gone = new DrawProbe(&world, World::OBJECT_BLOCK, glm::vec3(0, 500, 0), &log);
    gone->destroy();
    Game::BlockObject* block =
        new Game::BlockObject(&world, glm::vec3(0, 200, 0), RGBColor(0, 200, 0));
    glm::mat4 projection = glm::perspective(glm::radians(50.0f), 4.0f / 3.0f, 50.0f, 3000.0f);
    glm::mat4 view = glm::lookAt(glm::vec3(0.0f), glm::vec3(0, 1, 0), glm::vec3(0, 0, 1));
    load_camera(projection, view);
    glEnable(GL_DEPTH_TEST);
    for (int frame = 0; frame < 2; frame++) {
        log.clear();
        world.draw(projection * view);
        ASSERT_EQ(log.size(), 2u);
        EXPECT_EQ(log[0], front);
        EXPECT_EQ(log[1], particle);
    }
    EXPECT_TRUE(near(window.pixel(400, 300), 0, 200, 0));
    glDisable(GL_DEPTH_TEST);
    // Without culling, every live object in list order.
    log.clear();
    world.draw();
    EXPECT_EQ(log, (std::vector<DrawProbe*>{particle, behind, front}));
    (void)block;
}

TEST_F(WorldDraw, ClientObjectsDrawThemselves) {
    test_support::write_test_map(dir, "drawn", {});
    Game::ClientWorld world;
    EXPECT_EQ(world.dynamics_world->getDebugDrawer(), &debug_draw);
    world.set_map("drawn");
    Game::ModelObject* floor = nullptr;
    for (World::WorldObject* object : world.objects)
        if (object->type == World::OBJECT_MODEL)
            floor = dynamic_cast<Game::ModelObject*>(object);
    ASSERT_NE(floor, nullptr);
    ASSERT_NE(floor->model, nullptr);

    // The floor's top is z = 0 from -256 to 256; a damaged block stands on
    // it at the centre, drawn 70 % as bright after 4 points.
    Game::BlockObject* block =
        new Game::BlockObject(&world, glm::vec3(0, 0, 16), RGBColor(200, 100, 0));
    block->apply_damage(4.0f, nullptr);
    glEnable(GL_DEPTH_TEST);
    from_above();
    world.draw();
    EXPECT_TRUE(near(window.pixel(400, 300), 140, 70, 0, 2));
    EXPECT_TRUE(near(window.pixel(500, 400), 100, 100, 100, 2));

    // Hidden, the floor is drawn only translucent.
    floor->set_hide(true);
    window.clear();
    world.draw();
    EXPECT_TRUE(near(window.pixel(500, 400), 0, 0, 0));
    floor->draw(1.0f);
    EXPECT_TRUE(near(window.pixel(500, 400), 0, 0, 0));
    floor->draw(0.5f);
    EXPECT_TRUE(near(window.pixel(500, 400), 50, 50, 50, 2));
    floor->set_hide(false);
    window.clear();
    floor->draw(0.25f);
    EXPECT_TRUE(near(window.pixel(500, 400), 25, 25, 25, 2));
    EXPECT_FALSE(glIsEnabled(GL_POLYGON_OFFSET_FILL));

    // A prop without a model has nothing to draw.
    Game::ModelObject* empty = new Game::ModelObject(&world, nullptr, glm::vec3(0.0f), 8.0f);
    EXPECT_EQ(empty->model, nullptr);
    window.clear();
    empty->draw();
    empty->draw(0.5f);
    EXPECT_EQ(window.count_near(0, 0, 800, 600, 0, 0, 0, 0), 800 * 600);
    glDisable(GL_DEPTH_TEST);
}

TEST_F(WorldDraw, ColourAndTransformHelpers) {
    struct Case {
        float alpha;
        int byte;
    } cases[] = {{1.0f, 255}, {0.5f, 127}, {0.0f, 0}, {2.0f, 254}};
    for (const Case& c : cases) {
        set_current_color(RGBColor(10, 20, 30), c.alpha);
        GLfloat current[4];
        glGetFloatv(GL_CURRENT_COLOR, current);
        EXPECT_NEAR(current[3] * 255.0f, float(c.byte), 0.01f) << c.alpha;
        EXPECT_NEAR(current[1] * 255.0f, 20.0f, 0.01f);
    }
    set_current_color(RGBColor(1, 2, 3), (unsigned char)7);
    GLfloat current[4];
    glGetFloatv(GL_CURRENT_COLOR, current);
    EXPECT_NEAR(current[3] * 255.0f, 7.0f, 0.01f);

    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    translate_to(ReferencePoint("gun", 3, -4, 5));
    GLfloat m[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    EXPECT_FLOAT_EQ(m[12], 3.01f);
    EXPECT_FLOAT_EQ(m[13], -3.99f);
    EXPECT_FLOAT_EQ(m[14], 5.01f);

    Game::ClientWorld world;
    Game::BlockObject* block = new Game::BlockObject(&world, glm::vec3(0.0f), RGBColor());
    // Drawing follows the interpolated transform, which set_position moves.
    block->set_euler_rotation(0.0f, 0.0f, float(M_PI / 2));
    block->set_position(glm::vec3(64, 32, 16), false);
    glLoadIdentity();
    multiply_matrix(*block);
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    glm::vec4 x_axis = glm::make_mat4(m) * glm::vec4(1, 0, 0, 0);
    EXPECT_NEAR(x_axis.y, 1.0f, 1e-5f);
    EXPECT_FLOAT_EQ(m[12], 64.0f);
    EXPECT_FLOAT_EQ(m[13], 32.0f);
    EXPECT_FLOAT_EQ(m[14], 16.0f);
}

TEST_F(WorldDraw, DebugDrawerDrawsOnGLAndPrintsWarnings) {
    from_above();
    glDisable(GL_CULL_FACE);
    debug_draw.drawTriangle(btVector3(-100, -100, 0), btVector3(100, -100, 0), btVector3(0, 100, 0),
                            btVector3(1, 0, 0), 1.0f);
    EXPECT_TRUE(near(window.pixel(400, 280), 255, 0, 0));
    debug_draw.drawLine(btVector3(-300, 200, 0), btVector3(300, 200, 0), btVector3(0, 1, 0));
    EXPECT_GT(window.count_near(90, 490, 620, 20, 0, 255, 0, 8), 500);
    debug_draw.drawSphere(btVector3(-250, -200, 0), 40.0f, btVector3(0, 0, 1));
    EXPECT_TRUE(near(window.pixel(150, 100), 0, 0, 255));
    glEnable(GL_CULL_FACE);

    debug_draw.setDebugMode(0);
    EXPECT_EQ(debug_draw.getDebugMode(), 1);
    testing::internal::CaptureStdout();
    debug_draw.reportErrorWarning("overflow in AABB");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "overflow in AABB\n");
}

TEST_F(WorldDraw, ObjectWithoutModelIsLabelledWithItsType) {
    if (fixedsys_font == nullptr)
        initialize_fonts();
    Map map;
    map.add_object("spawn", glm::vec3(0.0f, 0.0f, 0.0f));
    glEnable(GL_DEPTH_TEST);
    from_above();
    draw_map(map, true);
    glDisable(GL_DEPTH_TEST);
    // The label lies on the box's top face, light on its blue.
    int light = 0;
    for (int y = 300 - 16; y < 300 + 16; y++)
        for (int x = 400 - 16; x < 400 + 16; x++)
            if (window.pixel(x, y).r > 150)
                light++;
    EXPECT_GT(light, 10);
    EXPECT_GT(window.count_near(400 - 16, 300 - 16, 32, 32, 20, 20, 147), 32 * 32 / 2);
}

namespace {

// The faces one by one as unit quads, as models were drawn before their
// faces were merged.
void draw_unit_faces(VoxelFile& file) {
    glBegin(GL_QUADS);
    for (const VoxelFace& face : file.get_faces()) {
        const RGBColor& color = file.palette[face.color];
        glColor4ub(color.r, color.g, color.b, 255);
        const int* normal = voxel_side_normals[face.side];
        glNormal3f(float(normal[0]), float(normal[1]), float(normal[2]));
        for (const auto& corner : voxel_side_corners[face.side])
            glVertex3f(float(file.x_offset + face.x + corner[0]),
                       float(file.y_offset + face.y + corner[1]),
                       float(file.z_offset + face.z + corner[2]));
    }
    glEnd();
}

// Pixels of two pictures of a model on a magenta background.
struct Comparison {
    int model = 0;      // model pixels of the reference
    int through = 0;    // background shown inside the reference's model
    int outline = 0;    // background shown on the reference's outline
    int stray = 0;      // model pixels well away from the reference's model
    int recoloured = 0; // other colours inside one-coloured patches
};

Comparison compare_pictures(const std::vector<unsigned char>& reference,
                            const std::vector<unsigned char>& picture, int width, int height) {
    auto at = [&](const std::vector<unsigned char>& image, int x, int y) {
        return &image[(size_t(y) * size_t(width) + size_t(x)) * 4];
    };
    auto background = [&](const std::vector<unsigned char>& image, int x, int y) {
        const unsigned char* p = at(image, x, y);
        return p[0] == 255 && p[1] == 0 && p[2] == 255;
    };
    auto same = [](const unsigned char* a, const unsigned char* b, int tolerance) {
        return std::abs(a[0] - b[0]) <= tolerance && std::abs(a[1] - b[1]) <= tolerance &&
               std::abs(a[2] - b[2]) <= tolerance;
    };
    Comparison result;
    for (int y = 1; y + 1 < height; y++)
        for (int x = 1; x + 1 < width; x++) {
            bool any_background = false, all_background = true, uniform = true;
            for (int dy = -1; dy <= 1; dy++)
                for (int dx = -1; dx <= 1; dx++) {
                    bool b = background(reference, x + dx, y + dy);
                    any_background |= b;
                    all_background &= b;
                    uniform &= same(at(reference, x + dx, y + dy), at(reference, x, y), 2);
                }
            bool was = !background(reference, x, y), is = !background(picture, x, y);
            result.model += was;
            if (was && !is)
                (any_background ? result.outline : result.through)++;
            if (is && all_background)
                result.stray++;
            if (was && is && uniform && !same(at(reference, x, y), at(picture, x, y), 2))
                result.recoloured++;
        }
    return result;
}

} // namespace

TEST_F(WorldDraw, MergedFacesLeaveNoCrackFromAnyView) {
    // Four models, two shipped ones among them, each from twelve
    // directions: the merged faces show the background nowhere inside the
    // picture that the unit faces give, and the same colours wherever that
    // picture is one colour; only pixels on its edges may differ.
    const char* source = std::getenv("ZK_SOURCE_DIR");
    ASSERT_NE(source, nullptr) << "run through ctest, or set ZK_SOURCE_DIR";
    ASSERT_NE(PHYSFS_mount(source, nullptr, 1), 0);
    std::vector<std::unique_ptr<VoxelFile>> files;
    for (const char* name : {"characterwalk0000", "tree", "tower"})
        files.push_back(std::make_unique<VoxelFile>(std::string("data/gfx/") + name + ".vox"));
    PHYSFS_unmount(source);
    // Noise of colours and holes, with offsets.
    files.push_back(std::make_unique<VoxelFile>(9, 7, 8));
    VoxelFile& noise = *files.back();
    for (int x = 0; x < 9; x++)
        for (int y = 0; y < 7; y++)
            for (int z = 0; z < 8; z++)
                if ((x * 7 + y * 3 + z * 5) % 11 > 2 || z == 0)
                    noise.set(x, y, z, (unsigned char)((x / 3 + y / 2 + z / 4) % 5));
    for (int i = 0; i < 5; i++)
        noise.palette[i] = RGBColor(40 + 40 * i, 220 - 35 * i, 50 + 30 * (i % 3));
    noise.set_offset(-4, -3, -2);

    glEnable(GL_DEPTH_TEST);
    int view = 0;
    for (auto& file : files) {
        ASSERT_FALSE(file->get_faces().empty());
        VoxelModel model(file.get());
        glm::vec3 low(file->x_offset, file->y_offset, file->z_offset);
        glm::vec3 high = low + glm::vec3(file->x_size, file->y_size, file->z_size);
        glm::vec3 centre = (low + high) * 0.5f;
        float radius = glm::length(high - low) * 0.5f;
        for (int turn = 0; turn < 12; turn++, view++) {
            const float pitches[4] = {35.0f, -20.0f, 65.0f, 10.0f};
            float yaw = glm::radians(30.0f * float(turn) + 7.0f);
            float pitch = glm::radians(pitches[turn % 4]);
            glm::vec3 direction(std::cos(pitch) * std::cos(yaw), std::cos(pitch) * std::sin(yaw),
                                std::sin(pitch));
            glm::vec3 eye = centre + direction * radius * (turn % 2 == 0 ? 2.2f : 3.0f);
            load_camera(
                glm::perspective(glm::radians(50.0f), 4.0f / 3.0f, radius * 0.5f, radius * 10.0f),
                glm::lookAt(eye, centre, glm::vec3(0.0f, 0.0f, 1.0f)));
            setup_lighting();
            glEnable(GL_LIGHTING);
            window.clear(1.0f, 0.0f, 1.0f);
            draw_unit_faces(*file);
            std::vector<unsigned char> reference = window.read_all();
            window.clear(1.0f, 0.0f, 1.0f);
            model.draw();
            std::vector<unsigned char> merged = window.read_all();
            glDisable(GL_LIGHTING);
            Comparison c = compare_pictures(reference, merged, window.width, window.height);
            EXPECT_GT(c.model, 20000) << "view " << view;
            EXPECT_EQ(c.through, 0) << "view " << view;
            EXPECT_EQ(c.stray, 0) << "view " << view;
            EXPECT_EQ(c.recoloured, 0) << "view " << view;
            EXPECT_LE(c.outline, c.model / 200) << "view " << view;
            if (c.through != 0 || c.recoloured != 0)
                window.save_png(testing::TempDir() + "merged_view_" + std::to_string(view) +
                                ".png");
        }
    }
    glDisable(GL_DEPTH_TEST);
}

namespace {

// A view's numbers as people write them.
std::string number(float value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

// The game screen's projection (src/game/game.cpp): 50 degrees, 4:3, 50 to
// 3000 units.
glm::mat4 game_projection() {
    return glm::perspective(glm::radians(50.0f), 4.0f / 3.0f, 50.0f, 3000.0f);
}

// A model drawn in a view: its file, with its offsets, placed by `place`.
struct PlacedModel {
    VoxelFile* file;
    glm::mat4 place;
};

// The edges of a file's unit faces, each with the faces that hold it, to
// find the model's outline in a view: where a face turned toward the
// camera meets one turned away.
class UnitEdges {
public:
    explicit UnitEdges(VoxelFile& file) {
        std::map<std::pair<std::array<int, 3>, std::array<int, 3>>, size_t> index;
        for (const VoxelFace& face : file.get_faces()) {
            std::array<glm::ivec3, 4> c;
            for (int k = 0; k < 4; k++)
                c[size_t(k)] = glm::ivec3(file.x_offset + face.x, file.y_offset + face.y,
                                          file.z_offset + face.z) +
                               glm::ivec3(voxel_side_corners[face.side][k][0],
                                          voxel_side_corners[face.side][k][1],
                                          voxel_side_corners[face.side][k][2]);
            // Outward: the corners run counter-clockwise seen from outside.
            glm::dvec3 normal = glm::cross(glm::dvec3(c[1] - c[0]), glm::dvec3(c[2] - c[0]));
            planes.push_back({normal, glm::dot(normal, glm::dvec3(c[0]))});
            for (size_t k = 0; k < 4; k++) {
                std::array<int, 3> a = {c[k].x, c[k].y, c[k].z};
                std::array<int, 3> b = {c[(k + 1) % 4].x, c[(k + 1) % 4].y, c[(k + 1) % 4].z};
                auto [it, added] = index.emplace(std::minmax(a, b), edges.size());
                if (added)
                    edges.push_back({glm::dvec3(c[k]), glm::dvec3(c[(k + 1) % 4]), {}});
                edges[it->second].faces.push_back(planes.size() - 1);
            }
        }
    }

    // Appends the ends of the outline's edges seen from `eye`, the camera
    // centre in model space (w 0 for a parallel view).
    void outline(const glm::dvec4& eye, std::vector<glm::dvec3>& ends) const {
        std::vector<char> toward(planes.size());
        for (size_t i = 0; i < planes.size(); i++)
            toward[i] = glm::dot(planes[i].normal, glm::dvec3(eye)) > planes[i].offset * eye.w;
        for (const Edge& edge : edges) {
            bool some_toward = false, some_away = false;
            for (size_t face : edge.faces)
                (toward[face] ? some_toward : some_away) = true;
            if (some_toward && some_away) {
                ends.push_back(edge.a);
                ends.push_back(edge.b);
            }
        }
    }

private:
    struct Plane {
        glm::dvec3 normal;
        double offset;
    };
    struct Edge {
        glm::dvec3 a, b;
        std::vector<size_t> faces;
    };
    std::vector<Plane> planes;
    std::vector<Edge> edges;
};

// Whether window point `p` lies within `distance` pixels of the segment
// from a to b (clip space) on a `width` x `height` window.
bool near_segment(glm::dvec4 a, glm::dvec4 b, const glm::dvec2& p, double distance, int width,
                  int height) {
    // Only the part in front of the near plane shows.
    double da = a.z + a.w, db = b.z + b.w;
    if (da < 0.0 && db < 0.0)
        return false;
    if (da < 0.0)
        a = b + (a - b) * (db / (db - da));
    else if (db < 0.0)
        b = a + (b - a) * (da / (da - db));
    auto window = [&](const glm::dvec4& c) {
        return glm::dvec2((c.x / c.w + 1.0) * 0.5 * width, (c.y / c.w + 1.0) * 0.5 * height);
    };
    glm::dvec2 u = window(a), v = window(b);
    glm::dvec2 d = v - u;
    double t =
        glm::dot(d, d) > 0.0 ? std::clamp(glm::dot(p - u, d) / glm::dot(d, d), 0.0, 1.0) : 0.0;
    return glm::length(u + t * d - p) < distance;
}

// Counts where the merged faces show the background through a model: a
// pixel with background in it (alpha below 255: some sample uncovered)
// where the unit faces' picture has none in the 3 x 3 pixels around it. A
// model's own gaps narrower than a pixel show as scattered background
// pixels along them, at places that shift as the long merged edges and the
// unit edges round differently; so a pixel does not count when the models'
// outline passes within a thirty-second of a pixel of where it is sampled:
// its centre, or with `samples` anywhere in it.
class PinholeCount {
public:
    PinholeCount(const GLWindow& window, int samples)
        : window(window), reach(1.0 / 32.0 + (samples > 0 ? std::sqrt(0.5) : 0.0)) {}

    void check(const std::string& view, const std::vector<unsigned char>& reference,
               const std::vector<unsigned char>& merged, const glm::mat4& projection,
               const glm::mat4& camera, const std::vector<PlacedModel>& models) {
        const int width = window.width, height = window.height;
        auto open = [&](const std::vector<unsigned char>& image, int x, int y) {
            return image[(size_t(y) * size_t(width) + size_t(x)) * 4 + 3] != 255;
        };
        std::vector<glm::dvec2> found;
        for (int y = 1; y + 1 < height; y++)
            for (int x = 1; x + 1 < width; x++) {
                if (!open(merged, x, y) || open(reference, x, y))
                    continue;
                bool covered = true;
                for (int dy = -1; dy <= 1 && covered; dy++)
                    for (int dx = -1; dx <= 1 && covered; dx++)
                        covered = !open(reference, x + dx, y + dy);
                if (covered)
                    found.emplace_back(x + 0.5, y + 0.5);
            }
        if (!found.empty()) {
            std::vector<std::pair<glm::dmat4, std::vector<glm::dvec3>>> outlines;
            const bool parallel = projection[2][3] == 0.0f;
            for (const PlacedModel& model : models) {
                glm::dmat4 to_eye = glm::dmat4(camera) * glm::dmat4(model.place);
                glm::dvec4 eye = glm::inverse(to_eye) *
                                 glm::dvec4(0.0, 0.0, parallel ? 1.0 : 0.0, parallel ? 0.0 : 1.0);
                outlines.emplace_back(glm::dmat4(projection) * to_eye, std::vector<glm::dvec3>());
                edges_of(*model.file).outline(eye, outlines.back().second);
            }
            auto on_outline = [&](const glm::dvec2& p) {
                for (const auto& [to_clip, ends] : outlines)
                    for (size_t i = 0; i < ends.size(); i += 2)
                        if (near_segment(to_clip * glm::dvec4(ends[i], 1.0),
                                         to_clip * glm::dvec4(ends[i + 1], 1.0), p, reach, width,
                                         height))
                            return true;
                return false;
            };
            found.erase(std::remove_if(found.begin(), found.end(), on_outline), found.end());
        }
        views++;
        if (found.empty())
            return;
        if (open_views++ == 0) {
            first = view + " at " + std::to_string(int(found[0].x)) + ", " +
                    std::to_string(int(found[0].y));
            window.save_png(testing::TempDir() + "pinholes.png");
        }
        pinholes += int(found.size());
    }

    int views = 0, open_views = 0, pinholes = 0;
    std::string first;

private:
    const UnitEdges& edges_of(VoxelFile& file) {
        auto it = edges.find(&file);
        if (it == edges.end())
            it = edges.emplace(&file, std::make_unique<UnitEdges>(file)).first;
        return *it->second;
    }

    const GLWindow& window;
    const double reach;
    std::map<const VoxelFile*, std::unique_ptr<UnitEdges>> edges;
};

// The shipped maps and models as the game draws them, against their unit
// faces, in a window with as many samples as the case gives (the game's
// default is 4).
class GameViews : public ::testing::TestWithParam<int> {
protected:
    GameViews() : window(800, 600, GetParam()) {}

    void SetUp() override {
        ZK_REQUIRE_GL(window);
        GLint samples = 0;
        glGetIntegerv(GL_SAMPLES, &samples);
        ASSERT_EQ(samples, GetParam());
        source = std::getenv("ZK_SOURCE_DIR");
        ASSERT_NE(source, nullptr) << "run through ctest, or set ZK_SOURCE_DIR";
        if (!PHYSFS_isInit()) {
            ASSERT_NE(PHYSFS_init(nullptr), 0);
        }
        ASSERT_NE(PHYSFS_mount(source, nullptr, 0), 0);
        mounted = true;
        set_client_gl_state();
        MapObject::pick_polygon_offsets = true;
        std::srand(11);
    }

    void TearDown() override {
        if (!mounted)
            return;
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        for (auto& entry : unit_lists)
            glDeleteLists(entry.second, 1);
        forget_models();
        PHYSFS_unmount(source);
    }

    // A list of the file's unit faces, made on first use.
    GLuint unit_list(VoxelFile& file) {
        GLuint& list = unit_lists[&file];
        if (list == 0) {
            list = glGenLists(1);
            glNewList(list, GL_COMPILE);
            draw_unit_faces(file);
            glEndList();
        }
        return list;
    }

    // A frame of the game's world pass, lit, depth-tested and fogged, on a
    // magenta background of alpha 0: the models are opaque, so a pixel's
    // alpha is the share of its samples they cover.
    std::vector<unsigned char> draw_view(const glm::mat4& projection, const glm::mat4& camera,
                                         const std::function<void()>& draw) {
        glClearColor(1.0f, 0.0f, 1.0f, 0.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        load_camera(projection, camera);
        setup_lighting();
        glEnable(GL_LIGHTING);
        glEnable(GL_DEPTH_TEST);
        enable_world_fog();
        draw();
        set_fog(false);
        glDisable(GL_LIGHTING);
        glDisable(GL_DEPTH_TEST);
        return window.read_all();
    }

    GLWindow window;
    const char* source = nullptr;
    bool mounted = false;
    std::map<const VoxelFile*, GLuint> unit_lists;
};

} // namespace

TEST_P(GameViews, MapsShowNoBackgroundThroughTheirProps) {
    // From the overhead camera (pitch -50, zoom 250 to 1000), the chase
    // camera (150 units back from 80 above the player, pitch -145 to -15)
    // and the map held on a key, around the places the players go.
    PinholeCount count(window, GetParam());
    for (const char* name : {"republic", "frontier"}) {
        Game::ClientWorld world;
        world.set_map(name);
        std::vector<PlacedModel> props;
        for (World::WorldObject* object : world.objects)
            if (auto* prop = dynamic_cast<Game::ModelObject*>(object); prop && prop->model) {
                glm::mat4 place = glm::translate(glm::mat4(1.0f), prop->get_position(true));
                props.push_back({prop->voxel, glm::scale(place, glm::vec3(prop->scale))});
            }
        ASSERT_GT(props.size(), 50u) << name;
        auto check = [&](const std::string& view, const glm::mat4& projection,
                         const glm::mat4& camera, bool frustum) {
            std::vector<unsigned char> reference = draw_view(projection, camera, [&] {
                for (const PlacedModel& prop : props) {
                    glPushMatrix();
                    glMultMatrixf(glm::value_ptr(prop.place));
                    glCallList(unit_list(*prop.file));
                    glPopMatrix();
                }
            });
            std::vector<unsigned char> merged = draw_view(projection, camera, [&] {
                if (frustum)
                    world.draw(projection * camera);
                else
                    world.draw();
            });
            count.check(std::string(name) + " " + view, reference, merged, projection, camera,
                        props);
        };
        const std::vector<MapObject*>& places = world.map.objects;
        ASSERT_FALSE(places.empty());
        for (size_t i = 0; i < places.size(); i++) {
            glm::vec3 player = places[i]->position + glm::vec3(0.0f, 0.0f, 1.0f);
            float yaw = 47.0f * float(i) + 10.0f;
            for (int pass = 0; pass < 2; pass++) {
                float turn = yaw + 180.0f * float(pass);
                float zoom = 250.0f + 250.0f * float((i + size_t(pass) * 2) % 4);
                glm::vec3 eye = camera_eye(player, zoom, turn, -50.0f);
                check("overhead, yaw " + number(turn) + ", zoom " + number(zoom), game_projection(),
                      glm::lookAt(eye, player, glm::vec3(0.0f, 0.0f, 1.0f)), true);
            }
            glm::vec3 target = player + glm::vec3(0.0f, 0.0f, 80.0f);
            float pitch = -15.0f - 130.0f * float(i % 6) / 5.0f;
            glm::vec3 eye = camera_eye(target, 150.0f, yaw + 90.0f, pitch);
            check("chase, yaw " + number(yaw + 90.0f) + ", pitch " + number(pitch),
                  game_projection(), glm::lookAt(eye, target, glm::vec3(0.0f, 0.0f, 1.0f)), true);
        }
        // The map view: the whole world in the canvas's parallel
        // projection, a quarter of a unit per pixel.
        glm::mat4 camera = glm::scale(
            glm::translate(glm::mat4(1.0f), glm::vec3(400.0f, 300.0f, 0.0f)), glm::vec3(0.25f));
        check("map view", glm::ortho(0.0f, 800.0f, 0.0f, 600.0f, -5000.0f, 5000.0f), camera, false);
    }
    EXPECT_EQ(count.pinholes, 0) << "in " << count.open_views << " of " << count.views
                                 << " views; the first in " << count.first;
}

TEST_P(GameViews, ModelsShowNoBackgroundThroughFromNearFarAndGrazing) {
    // Every shipped model at a figure's scale and a prop's, from beside the
    // chase camera to the far plane, grazing, from above and from below.
    struct View {
        float scale, distance, elevation;
    };
    const View views[] = {
        {2.0f, 60.0f, 40.0f},  {2.0f, 60.0f, -30.0f},   {2.0f, 100.0f, 2.0f},
        {2.0f, 600.0f, 2.0f},  {2.0f, 1000.0f, -30.0f}, {2.0f, 2900.0f, 0.5f},
        {8.0f, 100.0f, 40.0f}, {8.0f, 150.0f, 2.0f},    {8.0f, 150.0f, -55.0f},
        {8.0f, 300.0f, 20.0f}, {8.0f, 1000.0f, 0.5f},   {8.0f, 2900.0f, 75.0f},
    };
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(std::string(source) + "/data/gfx"))
        if (entry.path().extension() == ".vox")
            names.push_back(entry.path().stem().string());
    std::sort(names.begin(), names.end());
    ASSERT_GT(names.size(), 30u);
    PinholeCount count(window, GetParam());
    for (size_t m = 0; m < names.size(); m++) {
        VoxelFile file("data/gfx/" + names[m] + ".vox");
        ASSERT_FALSE(file.get_faces().empty()) << names[m];
        VoxelModel model(&file);
        glm::vec3 low(file.x_offset, file.y_offset, file.z_offset);
        glm::vec3 centre = low + 0.5f * glm::vec3(file.x_size, file.y_size, file.z_size);
        for (size_t v = 0; v < std::size(views); v++) {
            const View& view = views[v];
            float yaw = glm::radians(37.0f * float(v) + 11.0f * float(m));
            float elevation = glm::radians(view.elevation);
            glm::vec3 direction(std::cos(elevation) * std::cos(yaw),
                                std::cos(elevation) * std::sin(yaw), std::sin(elevation));
            glm::vec3 target = centre * view.scale;
            glm::mat4 camera = glm::lookAt(target + direction * view.distance, target,
                                           glm::vec3(0.0f, 0.0f, 1.0f));
            glm::mat4 place = glm::scale(glm::mat4(1.0f), glm::vec3(view.scale));
            auto draw = [&](bool merged) {
                return draw_view(game_projection(), camera, [&] {
                    glMultMatrixf(glm::value_ptr(place));
                    if (merged)
                        model.draw();
                    else
                        glCallList(unit_list(file));
                });
            };
            std::vector<unsigned char> reference = draw(false);
            count.check(names[m] + " at scale " + number(view.scale) + ", " +
                            number(view.distance) + " units, elevation " + number(view.elevation) +
                            ", yaw " + number(glm::degrees(yaw)),
                        reference, draw(true), game_projection(), camera, {{&file, place}});
        }
        glDeleteLists(unit_list(file), 1);
        unit_lists.erase(&file);
    }
    EXPECT_EQ(count.pinholes, 0) << "in " << count.open_views << " of " << count.views
                                 << " views; the first in " << count.first;
}

INSTANTIATE_TEST_SUITE_P(Samples, GameViews, ::testing::Values(0, 4),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "Samples" + std::to_string(info.param);
                         });
