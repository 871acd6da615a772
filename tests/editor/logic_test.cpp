// The editors' geometry and field rules on their own, without a window.

#include "editor/editor_logic.h"
#include "world/collision.h"
#include "world/voxel.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <limits>
#include <string>

namespace {

// A quiet NaN, fed to the functions below as invalid input that each of them must reject or pass
// over.
const float NaN = std::numeric_limits<float>::quiet_NaN();

} // namespace

// snap_to_grid rounds each axis to the nearest multiple of the grid, with halves going away from
// zero: 13 on 8 is 1.625 cells and gives 16, and -4 on 8 is -0.5 cells and gives -8. A grid of 0
// leaves the point unchanged, even at 1e6.
TEST(EditorLogic, GridRoundsHalvesAwayFromZero) {
    const struct {
        glm::vec3 p;
        float grid;
        glm::vec3 expected;
    } cases[] = {
        {{13, -4, 0}, 8, {16, -8, 0}},        {{4, -4, 3.99f}, 8, {8, -8, 0}},
        {{12, -12, -3.99f}, 8, {16, -16, 0}}, {{0.5f, -0.5f, 0.49f}, 1, {1, -1, 0}},
        {{100, 0, 0}, 64, {128, 0, 0}},       {{13.3f, -4.7f, 1e6f}, 0, {13.3f, -4.7f, 1e6f}},
    };
    for (const auto& c : cases) {
        glm::vec3 got = snap_to_grid(c.p, c.grid);
        // Exact equality holds because every expected value is a whole multiple of the grid, or
        // the unchanged input when the grid is 0.
        for (int a = 0; a < 3; a++)
            EXPECT_EQ(got[a], c.expected[a]) << c.p[a] << " on grid " << c.grid;
    }
}

// power_of_two rounds up to the next power of two, or down when `down` is set, and leaves exact
// powers as they are: 5 up gives 8 and 7 down gives 4. Zero and negatives give 0. Anything at or
// above POWER_OF_TWO_MAX gives the maximum in either direction, so INT_MAX down is the maximum and
// not its half. The int64_t input covers values beyond int without overflow.
TEST(EditorLogic, PowerOfTwoRuleIsBoundedAndFollowsTheArrow) {
    const int64_t top = POWER_OF_TWO_MAX;
    const struct {
        int64_t value;
        bool down;
        int expected;
    } cases[] = {
        {5, false, 8},
        {7, true, 4},
        {9, false, 16},
        {8, true, 8},
        {8, false, 8},
        {3, false, 4},
        {-3, false, 0},
        {-3, true, 0},
        {0, false, 0},
        {0, true, 0},
        {1, true, 1},
        {2, true, 2},
        {top - 1, true, int(top / 2)},
        {top - 1, false, int(top)},
        {top, false, int(top)},
        {top + 1, false, int(top)},
        {INT_MAX, false, int(top)},
        {INT_MAX, true, int(top)},
        {int64_t(INT_MAX) * 4, false, int(top)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(power_of_two(c.value, c.down), c.expected)
            << c.value << (c.down ? " down" : " up");
}

// team_rule steps between the teams -1, 1 and 2 and never yields 0. A request for 0 moves past it
// in the arrow's direction: from -1 it goes to 1, and from 1 or 2 it goes to -1. Out-of-range
// requests clamp, so 7 becomes 2 and -100 becomes -1.
TEST(EditorLogic, TeamRuleSkipsTheSpectators) {
    const struct {
        int value, current, expected;
    } cases[] = {
        {0, -1, 1},   // up from -1
        {2, 1, 2},    // up from 1
        {3, 2, 2},    // up from 2
        {0, 1, -1},   // down from 1
        {-2, -1, -1}, // down from -1
        {0, 2, -1},   {1, 2, 1}, {7, -1, 2}, {-100, 2, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(team_rule(c.value, c.current), c.expected) << c.value << " from " << c.current;
}

// color_channel treats -1 as keep the current value. Any other negative clamps to 0, and values
// above 255 clamp to 255.
TEST(EditorLogic, ColourChannelKeepsOrClamps) {
    EXPECT_EQ(color_channel(-1, 77), 77);
    EXPECT_EQ(color_channel(300, 77), 255);
    EXPECT_EQ(color_channel(-7, 77), 0);
    EXPECT_EQ(color_channel(0, 77), 0);
    EXPECT_EQ(color_channel(128, 77), 128);
    EXPECT_EQ(color_channel(INT_MIN, 77), 0);
}

// intersect_plane writes `hit` only when it returns true. The sentinel `keep` shows that a miss
// leaves the output untouched, and the finiteness check rejects results such as the 3e38 plane
// point reached at a grazing angle.
TEST(EditorLogic, DragPlaneLeavesThePointWhenTheRayRunsAlongIt) {
    const glm::vec3 keep(7, 7, 7);
    const struct {
        glm::vec3 origin, direction, point, normal;
        bool hits;
        glm::vec3 expected;
    } cases[] = {
        {{0, 0, 0}, {0, 1, 0}, {0, 5, 0}, {0, 1, 0}, true, {0, 5, 0}},
        {{1, 2, 3}, {0, 0, -1}, {0, 0, 0}, {0, 0, 2}, true, {1, 2, 0}},
        // Behind the origin still counts: the drag follows the plane.
        {{0, 0, 0}, {1, 0, 0}, {-4, 0, 0}, {-1, 0, 0}, true, {-4, 0, 0}},
        // Parallel, along the plane or above it.
        {{0, 0, 0}, {1, 0, 0}, {0, 0, 0}, {0, 0, 1}, false, keep},
        {{0, 0, 5}, {1, 0, 0}, {0, 0, 0}, {0, 0, 1}, false, keep},
        // The handle's plane when the ray runs exactly along its axis: the
        // normal -D with that axis zeroed is no normal at all.
        {{0, 0, 0}, {1, 0, 0}, {0, 0, 0}, {0, 0, 0}, false, keep},
        {{0, 0, 0}, {0, 1, 0}, {0, 0, 0}, {0, 1e-8f, 0}, false, keep},
        {{NaN, 0, 0}, {0, 1, 0}, {0, 5, 0}, {0, 1, 0}, false, keep},
        {{0, 0, 0}, {0, 1e-5f, 1}, {0, 3e38f, 0}, {0, 1, 0}, false, keep},
    };
    // `hit` is reset to the sentinel for each case, so one case's result cannot satisfy the next
    // case's check.
    for (const auto& c : cases) {
        glm::vec3 hit = keep;
        EXPECT_EQ(intersect_plane(c.origin, c.direction, c.point, c.normal, hit), c.hits);
        EXPECT_EQ(hit, c.expected);
        EXPECT_TRUE(std::isfinite(hit.x) && std::isfinite(hit.y) && std::isfinite(hit.z));
    }
}

// The eye sits 500 / zoom from the focus, about 714.3 for zoom 0.7. Its offset is (0, 0, distance)
// turned by the pitch about X and then by -yaw about Z. A pitch of -90 puts the eye level with the
// focus.
TEST(EditorLogic, MapCameraOrbitsTheFocusAndFliesAsSeen) {
    for (float pitch : {-52.0f, -10.0f, -90.0f})
        for (float yaw : {-150.0f, 0.0f, 33.0f}) {
            glm::vec3 focus(10, -20, 5);
            glm::mat4 turn = glm::rotate(glm::mat4(1.0f), glm::radians(-yaw), glm::vec3(0, 0, 1)) *
                             glm::rotate(glm::mat4(1.0f), glm::radians(pitch), glm::vec3(1, 0, 0));
            glm::vec3 expected = focus + glm::vec3(turn * glm::vec4(0, 0, 500.0f / 0.7f, 0));
            // The eye may differ from the expected point by at most 1e-2, which leaves room for
            // float error at a distance of about 700.
            glm::vec3 eye = get_map_eye(focus, pitch, yaw, 0.7f);
            EXPECT_LT(glm::length(eye - expected), 1e-2f) << pitch << ", " << yaw;
            // W moves the focus away from the eye, D to its right, Space up;
            // the pan moves the other way.
            glm::vec3 ahead = -get_camera_move(glm::vec3(0, 1, 0), yaw, 0.7f);
            // get_camera_move gives the pan, so negating it gives the direction the focus moves
            // for a key.
            glm::vec3 right = -get_camera_move(glm::vec3(1, 0, 0), yaw, 0.7f);
            glm::vec3 back = eye - focus;
            // Only the horizontal parts are compared, so "away from the eye" holds at every pitch,
            // including the level pitch of -90.
            EXPECT_LT(glm::dot(glm::vec2(ahead), glm::vec2(back)), 0.0f);
            // Seen from above, right is a quarter turn clockwise from ahead.
            EXPECT_LT(glm::cross(glm::vec3(glm::vec2(ahead), 0), glm::vec3(glm::vec2(right), 0)).z,
                      0.0f);
            // A horizontal move is scaled by 1 / zoom. Vertical movement ignores the yaw, so (0,
            // 0, 1) at zoom 0.5 always gives (0, 0, 2).
            EXPECT_NEAR(glm::length(ahead), 1.0f / 0.7f, 1e-4f);
            EXPECT_EQ(get_camera_move(glm::vec3(0, 0, 1), yaw, 0.5f), glm::vec3(0, 0, 2));
        }
}

// may_show tests a box against the view frustum, not just its corners. The box 10000 wide has
// every corner out of view, yet it crosses the view and shows. The near plane is at 5, so a box
// ending 3 units ahead of the eye is hidden, while one reaching 20 ahead shows.
TEST(EditorLogic, BoxesOutOfViewAreSkipped) {
    // The map editor's projection, looking down -Y from (0, 500, 0).
    glm::mat4 view_projection = glm::perspective(glm::radians(50.0f), 4.0f / 3.0f, 5.0f, 8000.0f) *
                                glm::lookAt(glm::vec3(0, 500, 0), glm::vec3(0), glm::vec3(0, 0, 1));
    const struct {
        glm::vec3 min, max;
        bool shows;
    } cases[] = {
        {{-16, -16, 0}, {16, 16, 32}, true},       // at the focus
        {{-5000, -16, 0}, {5000, 16, 32}, true},   // across the whole view
        {{-16, 600, 0}, {16, 632, 32}, false},     // behind the eye
        {{-16, 480, -16}, {16, 520, 16}, true},    // around the eye
        {{-16, 497, -16}, {16, 520, 16}, false},   // nearer than the near plane
        {{2000, -16, 0}, {2032, 16, 32}, false},   // far to one side
        {{-16, -9000, 0}, {16, -8900, 32}, false}, // past the far plane
        {{-16, -16, 1000}, {16, 16, 1032}, false}, // above the view
    };
    for (const auto& c : cases)
        EXPECT_EQ(may_show(view_projection, c.min, c.max), c.shows)
            << c.min.x << "," << c.min.y << "," << c.min.z;
}

TEST(EditorLogic, CursorTargetsVoxelFacesAndTheFloor) {
    // A new model: 16 x 16 x 16 from (-8, -8, 0), one voxel at the origin
    // and one in the top layer.
    VoxelFile file(16, 16, 16);
    // With offset (-8, -8, 0), cell i spans world coordinates i - 8 to i - 7 on X and Y. Cell (8,
    // 8, 0) is therefore the unit cube at the world origin, and cell (8, 12, 15) spans (0, 4, 15)
    // to (1, 5, 16).
    file.set_offset(-8, -8, 0);
    file.set(8, 8, 0, 3);
    file.set(8, 12, 15, 3);
    VoxelCollision collision(&file, glm::vec3(0.0f), 1.0f);
    const glm::vec3 down(0, 0, -1);
    const float diagonal = std::sqrt(0.5f);
    struct Case {
        const char* what;
        glm::vec3 start, direction;
        bool target, voxel;
        glm::vec3 hit; // when on a voxel
        bool add_inside;
        int add_cell[3]; // the cell of the add point, when inside
    };
    // hit_position is the struck voxel's lowest corner in world space. add_position is the cell
    // beside the struck face, or the floor cell for floor hits. A hit on the top layer's upper
    // face puts the add point at z 16, outside the grid. A ray from below the floor hits the low
    // face, and its add point still truncates into cell z 0. The floor straight down at (2.5, 3.5)
    // gives cell (10, 11, 0).
    const Case cases[] = {
        {"floor, straight down", {2.5f, 3.5f, 100}, down, true, false, {}, true, {10, 11, 0}},
        {"top face", {0.5f, 0.5f, 100}, down, true, true, {0, 0, 0}, true, {8, 8, 1}},
        {"face on the high boundary", {0.5f, 4.5f, 100}, down, true, true, {0, 4, 15}, false, {}},
        {"face on the low boundary",
         {0.5f, 0.5f, -100},
         {0, 0, 1},
         true,
         true,
         {0, 0, 0},
         true,
         {8, 8, 0}},
        {"side face, horizontal ray",
         {-100, 0.5f, 0.5f},
         {1, 0, 0},
         true,
         true,
         {0, 0, 0},
         true,
         {7, 8, 0}},
        {"floor, oblique",
         {-10, 3.5f, 10},
         {diagonal, 0, -diagonal},
         true,
         false,
         {},
         true,
         {7, 11, 0}},
        {"horizontal ray past every voxel",
         {-100, 3.5f, 0.5f},
         {1, 0, 0},
         false,
         false,
         {},
         false,
         {}},
        {"horizontal ray in the floor plane",
         {-100, 3.5f, 0},
         {1, 0, 0},
         false,
         false,
         {},
         false,
         {}},
        {"outside the floor", {20, 0, 100}, down, false, false, {}, false, {}},
        {"away from the floor", {2.5f, 3.5f, 100}, {0, 0, 1}, false, false, {}, false, {}},
        {"no direction", {2.5f, 3.5f, 100}, {0, 0, 0}, false, false, {}, false, {}},
        {"not a number", {NaN, 3.5f, 100}, down, false, false, {}, false, {}},
        {"infinite direction", {2.5f, 3.5f, 100}, {0, 0, -INFINITY}, false, false, {}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VoxelTarget target = find_voxel_target(collision, c.start, c.direction);
        EXPECT_EQ(target.has_target, c.target);
        EXPECT_EQ(target.is_voxel, c.voxel);
        if (c.voxel) {
            EXPECT_EQ(target.hit_position, c.hit);
        }
        // When there is no target, add_position carries no meaning, so it is not checked.
        if (!c.target)
            continue;
        int cell[3] = {-1, -1, -1};
        EXPECT_EQ(get_voxel_cell(file, target.add_position, cell), c.add_inside);
        if (c.add_inside) {
            EXPECT_EQ(cell[0], c.add_cell[0]);
            EXPECT_EQ(cell[1], c.add_cell[1]);
            EXPECT_EQ(cell[2], c.add_cell[2]);
        }
    }
}

// get_voxel_cell subtracts the offset and truncates toward zero. Thus -8.5 becomes -0.5 and then
// cell 0, while -9.01 becomes -1.01 and then -1, which is outside. A point on the high face, such
// as 8 becoming 16, is outside. NaN and values too large for an int are rejected.
TEST(EditorLogic, CellsTruncateTowardZeroInsideTheGrid) {
    VoxelFile file(16, 16, 16);
    file.set_offset(-8, -8, 0);
    const struct {
        glm::vec3 p;
        bool inside;
        int cell[3];
    } cases[] = {
        {{-8.5f, 0, 0}, true, {0, 8, 0}}, // up to a cell below the low face is cell 0
        {{-9.01f, 0, 0}, false, {}},      //
        {{7.99f, 7.99f, 15.99f}, true, {15, 15, 15}},
        {{8, 0, 0}, false, {}}, // the high face is outside
        {{0, 0, -0.99f}, true, {8, 8, 0}},
        {{NaN, 0, 0}, false, {}},
        {{1e30f, 0, 0}, false, {}},
        {{-1e30f, 0, 0}, false, {}},
    };
    for (const auto& c : cases) {
        int cell[3] = {-1, -1, -1};
        EXPECT_EQ(get_voxel_cell(file, c.p, cell), c.inside)
            << c.p.x << "," << c.p.y << "," << c.p.z;
        for (int a = 0; c.inside && a < 3; a++)
            EXPECT_EQ(cell[a], c.cell[a]);
    }
}

// The bounds are inclusive on both sides. 1 << 33 and INT_MIN check that out-of-range inputs are
// rejected and not wrapped into range.
TEST(EditorLogic, SizesAndOffsetsShareTheFileLimits) {
    EXPECT_TRUE(is_voxel_size(1));
    EXPECT_TRUE(is_voxel_size(VOXEL_MAX_SIZE));
    EXPECT_FALSE(is_voxel_size(VOXEL_MAX_SIZE + 1));
    EXPECT_FALSE(is_voxel_size(int64_t(1) << 33));
    EXPECT_FALSE(is_voxel_size(-1));
    EXPECT_TRUE(is_voxel_offset(-VOXEL_MAX_OFFSET));
    EXPECT_TRUE(is_voxel_offset(VOXEL_MAX_OFFSET));
    EXPECT_FALSE(is_voxel_offset(VOXEL_MAX_OFFSET + 1));
    EXPECT_FALSE(is_voxel_offset(INT_MIN));
}

// The cases show that the last four characters are read as the frame number and the rest is kept
// as the prefix. The new number is written with at least four digits: "walk 012" gives walk0013,
// and "walk-002" plus 5 gives walk0003. Names shorter than four characters fail, as do tails that
// are not numbers, such as "ing1", and steps that go below zero.
TEST(EditorLogic, AnimationFrameNames) {
    const struct {
        std::string name;
        int step;
        bool moves;
        std::string next;
        int frame;
    } cases[] = {
        {"walk0009", 1, true, "walk0010", 10},
        {"walk0010", -1, true, "walk0009", 9},
        {"walk0000", -1, false, "", 0},
        {"walk9999", 1, true, "walk10000", 10000},
        {"0003", 1, true, "0004", 4},
        {"building1", 1, false, "", 0},
        {"building1", -1, false, "", 0},
        {"abc", 1, false, "", 0},
        {"walk-001", 1, false, "", 0}, // -1 reads as no number
        {"walk-002", 5, true, "walk0003", 3},
        {"walk 012", 1, true, "walk0013", 13},
        {"", 1, false, "", 0},
    };
    for (const auto& c : cases) {
        // The sentinels are checked only when the call reports a move. Outputs after a refused
        // step are not part of the rule.
        std::string next = "unchanged";
        int frame = -5;
        EXPECT_EQ(get_frame_name(c.name, c.step, next, frame), c.moves) << c.name;
        if (c.moves) {
            EXPECT_EQ(next, c.next);
            EXPECT_EQ(frame, c.frame);
        }
    }
}

// The HSV square spans x 850 to 1008 and y 191 to 349, with saturation (x - 849) / 160 and value
// (y - 190) / 160. The hue strip spans y 356 to 364, with hue (x - 849) * 2.25, so 1008 gives
// 357.75. The palette is a 16 by 16 grid of 10-pixel cells from x 849 and down from y 529. For
// example, (869, 519) is column 2, row 1, which gives entry 18.
TEST(EditorLogic, PanelPointsPickColoursAndEntries) {
    const struct {
        int x, y;
        bool hsv;
        float hue, saturation, value; // as left after the pick
        int entry;
    } cases[] = {
        {849, 200, false, 10, 0.5f, 0.5f, -1}, // the square's left column is not pickable
        {850, 191, true, 10, 1 / 160.0f, 1 / 160.0f, -1},
        {1008, 349, true, 10, 159 / 160.0f, 159 / 160.0f, -1},
        {1009, 300, false, 10, 0.5f, 0.5f, -1},
        {850, 356, true, 2.25f, 0.5f, 0.5f, -1},
        {1008, 364, true, 357.75f, 0.5f, 0.5f, -1},
        {900, 355, false, 10, 0.5f, 0.5f, -1},
        {900, 365, false, 10, 0.5f, 0.5f, -1},
        {849, 529, false, 10, 0.5f, 0.5f, 0},    // top left: entry 0
        {1008, 370, false, 10, 0.5f, 0.5f, 255}, // bottom right: 255
        {849, 370, false, 10, 0.5f, 0.5f, 240},
        {869, 519, false, 10, 0.5f, 0.5f, 18},
        {1009, 400, false, 10, 0.5f, 0.5f, -1}, // just right of the grid
        {848, 400, false, 10, 0.5f, 0.5f, -1},
        {900, 530, false, 10, 0.5f, 0.5f, -1},
    };
    for (const auto& c : cases) {
        // A failed pick must leave all three values as they were, and a hue pick changes only the
        // hue.
        float hue = 10, saturation = 0.5f, value = 0.5f;
        EXPECT_EQ(pick_hsv(c.x, c.y, hue, saturation, value), c.hsv) << c.x << "," << c.y;
        EXPECT_FLOAT_EQ(hue, c.hue);
        EXPECT_FLOAT_EQ(saturation, c.saturation);
        EXPECT_FLOAT_EQ(value, c.value);
        EXPECT_EQ(get_palette_entry(c.x, c.y), c.entry) << c.x << "," << c.y;
    }
    // The panel's inclusive bounds are x 845 to 1013 and at least y 11 to 757.
    EXPECT_TRUE(is_in_panel(845, 11));
    EXPECT_TRUE(is_in_panel(1013, 757));
    EXPECT_FALSE(is_in_panel(844, 300));
    EXPECT_FALSE(is_in_panel(900, 758));
}
