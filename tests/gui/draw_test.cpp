// The controls' looks, probed in a real window: panel colours over black
// (blended at the controls' alpha), the hover glow, the focused field and
// its caret, the arrow column, and the panels of the popups.

#include "client/image.h"
#include "gui/controls.h"
#include "support/gl_window.h"
#include "text/fonts.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

using test_support::GLWindow;
using test_support::Pixel;

namespace {

std::string source_file(const std::string& path) {
    const char* source = std::getenv("ZK_SOURCE_DIR");
    return std::string(source != nullptr ? source : ".") + "/" + path;
}

const float HALF_PULSE = 0.15f * 3.14159265f; // the glow at its darkest, 0.75

class ControlDraw : public testing::Test {
protected:
    void SetUp() override {
        window = new GLWindow();
        ZK_REQUIRE_GL(*window);
        previous_font = fixedsys_font;
        font.reset(new FTTextureFont(source_file("data/fonts/04B03.ttf").c_str(), false));
        font->FaceSize(16);
        fixedsys_font = font.get();
        window->setup_2d();
        window->clear(0, 0, 0);
        // As the client sets it up at start.
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glEnable(GL_CULL_FACE);
        glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &stack_depth);
    }

    void TearDown() override {
        GLint depth = 0;
        glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
        EXPECT_EQ(depth, stack_depth) << "matrix pushes and pops pair up";
        EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        if (HasFailure() && window->ok())
            window->save_png(
                (std::filesystem::temp_directory_path() /
                 (std::string("gui_") +
                  testing::UnitTest::GetInstance()->current_test_info()->name() + ".png"))
                    .string());
        fixedsys_font = previous_font;
        font.reset();
        delete window;
        window = nullptr;
    }

    static void expect_color(int x, int y, int r, int g, int b, int tolerance = 2) {
        Pixel p = window->pixel(x, y);
        EXPECT_TRUE(test_support::near(p, r, g, b, tolerance))
            << "at " << x << "," << y << ": " << p.r << "," << p.g << "," << p.b << " wanted " << r
            << "," << g << "," << b;
    }

    static GLWindow* window;
    std::unique_ptr<FTTextureFont> font;
    FTTextureFont* previous_font = nullptr;
    GLint stack_depth = 0;
};

GLWindow* ControlDraw::window = nullptr;

} // namespace

TEST_F(ControlDraw, ButtonRestingAndGlowing) {
    Button resting("Go", 100, 100, 200, 50);
    resting.draw();
    // (154, 60, 60) at alpha 225 over black.
    expect_color(110, 125, 136, 53, 53);
    EXPECT_GT(window->count_near(150, 100, 100, 50, 255, 255, 255, 40), 5) << "white caption";

    Button glowing("Go", 100, 300, 200, 50);
    glowing.hover = true;
    glowing.hover_time = HALF_PULSE;
    glowing.draw();
    // (115, 45, 45) at alpha 225.
    expect_color(110, 325, 101, 39, 39);

    // At the start of hovering the glow is at full strength: no change.
    Button fresh("Go", 400, 100, 200, 50);
    fresh.hover = true;
    fresh.draw();
    expect_color(410, 125, 136, 53, 53);
}

TEST_F(ControlDraw, ImageButtonPanelAndPicture) {
    ImageButton empty(nullptr, 100, 100, 60, 60, 1.0f);
    empty.hover = true;
    empty.hover_time = HALF_PULSE;
    empty.draw();
    expect_color(105, 105, 101, 39, 39);

    Image picture(source_file("data/gfx/block_tool.png"), 0.0f, 0.0f, false);
    ASSERT_GT(picture.width, 0);
    picture.hotspot_x = picture.width * 0.5f;
    picture.hotspot_y = picture.height * 0.5f;
    ImageButton button(&picture, 300, 100, 60, 60, 1.0f);
    button.draw();
    Pixel centre = window->pixel(330, 130);
    EXPECT_FALSE(test_support::near(centre, 136, 53, 53, 4)) << "the picture covers the centre";
    expect_color(301, 101, 136, 53, 53);
}

TEST_F(ControlDraw, EditBoxStatesAndCaret) {
    ControlList list;
    EditBox resting("", 100, 100, 200, 40);
    EditBox hovered("", 100, 200, 200, 40);
    EditBox focused("", 100, 300, 200, 40);
    EditBox disabled("", 100, 400, 200, 40);
    for (EditBox* box : {&resting, &hovered, &focused, &disabled})
        list.add(box);
    hovered.hover = true;
    hovered.time = HALF_PULSE;
    focused.set_focus(true);
    focused.time = 0.25f; // first half of the blink: caret shown
    disabled.text = "hidden";
    disabled.hover = true;
    disabled.set_enabled(false);
    list.draw();

    expect_color(105, 105, 203, 203, 203); // 230 at alpha 225
    expect_color(105, 205, 152, 152, 152); // trunc(0.75 * 230) at 225
    expect_color(105, 305, 225, 225, 225); // 255 at 225
    expect_color(105, 405, 203, 203, 203); // disabled: plain, no glow
    EXPECT_EQ(window->count_near(100, 400, 200, 40, 0, 0, 0, 30), 0) << "no text when disabled";

    // Empty text, no label: the caret spans x 203-205 from y 303 to 337.
    EXPECT_GE(window->count_near(202, 305, 4, 30, 0, 0, 0, 30), 50);
    EXPECT_EQ(window->count_near(100, 300, 100, 40, 0, 0, 0, 30), 0);

    window->clear(0, 0, 0);
    focused.time = 1.75f; // second half: hidden
    focused.draw();
    EXPECT_EQ(window->count_near(202, 305, 4, 30, 0, 0, 0, 30), 0);
}

TEST_F(ControlDraw, EditBoxLabelTextAndCaretFollowTheText) {
    EditBox box("Name", 100, 100, 300, 40);
    ControlList list;
    list.add(&box);
    box.set_focus(true);
    box.text = "WWWW";
    box.draw();
    // Grey label at the left, black text further right, the caret right of
    // the text.
    EXPECT_GT(window->count_near(100, 100, 60, 40, 102, 102, 102, 40), 5);
    int text_pixels = window->count_near(200, 100, 200, 40, 0, 0, 0, 30);
    EXPECT_GT(text_pixels, 20);
    float label_width =
        float(fixedsys_font->get_box("Name").upper.x - fixedsys_font->get_box("Name").lower.x);
    float text_width =
        float(fixedsys_font->get_box("WWWW").upper.x - fixedsys_font->get_box("WWWW").lower.x);
    float cx = 100 + label_width + (300 - label_width) * 0.5f;
    int caret_x = int(cx + text_width * 0.5f + 3.5f);
    EXPECT_GE(window->count_near(caret_x, 105, 1, 30, 0, 0, 0, 30), 25) << "caret at " << caret_x;
}

TEST_F(ControlDraw, ArrowColumnsOfNumberAndListFields) {
    RangeControl range("", 100, 100, 112, 40, false);
    ListControl items("", 300, 100, 112, 40);
    items.add_item("one", nullptr);
    range.draw();
    items.draw();
    for (int x : {200, 400}) {
        expect_color(x + 6, 110, 227, 183, 184, 1); // down, opaque
        expect_color(x + 6, 130, 185, 184, 226, 1); // up
        expect_color(x - 5, 110, 203, 203, 203);    // the field itself
    }
}

TEST_F(ControlDraw, DialogAndMenuPanels) {
    ControlList list;
    InputDialog dialog;
    ContextMenu menu(120, 100);
    menu.add("Prop", nullptr, nullptr);
    menu.add("Spawn", nullptr, nullptr);
    menu.initialize();
    list.add(&dialog);
    list.add(&menu);

    list.draw(); // both closed: nothing
    EXPECT_EQ(window->count_near(0, 0, 800, 600, 0, 0, 0, 0), 800 * 600);

    dialog.start("Map name", 400, 300);
    list.draw();
    expect_color(153, 300, 120, 30, 30);   // the dialog's own panel, opaque
    expect_color(170, 280, 239, 228, 228); // its focused field, 255 at 225 over it
    expect_color(170, 233, 150, 56, 56);   // OK, translated with the dialog
    expect_color(640, 233, 150, 56, 56);   // Cancel
    EXPECT_GT(window->count_near(150, 360, 200, 40, 255, 255, 255, 40), 5) << "the title";

    window->clear(0, 0, 0);
    dialog.end(false);
    menu.set_pos(100, 100);
    menu.set_enabled(true);
    list.draw();
    // (127, 127, 127) at alpha 220; the entries at 225 over it.
    expect_color(42, 99, 110, 110, 110);
    expect_color(50, 190, 148, 66, 66);
    EXPECT_EQ(window->count_near(0, 0, 39, 600, 0, 0, 0, 0), 39 * 600) << "left of the panel";
}
