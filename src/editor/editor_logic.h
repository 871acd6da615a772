#pragma once

// The editors' geometry and field rules, free of GL and of any screen, so
// that they can be checked on their own.

#include <cstdint>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>
#include <string>

class VoxelFile;
struct VoxelCollision;

// The largest value the scale and grid fields take: the next power of two
// would not fit an int.
constexpr int64_t POWER_OF_TWO_MAX = int64_t(1) << 30;

// One coordinate rounded to the nearest multiple of `grid`, halves away from
// zero; unchanged when `grid` is 0.
float snap_to_grid(float value, float grid);
glm::vec3 snap_to_grid(const glm::vec3& p, float grid);

// The scale and grid fields' rule: negative values count as 0, 0 stays 0;
// after a down-arrow click the largest power of two not above `value`,
// otherwise the smallest not below it, never above POWER_OF_TWO_MAX.
int power_of_two(int64_t value, bool down);

// The team field's rule: above 2 is 2, below 0 is -1, and 0 (an arrow
// stepping over the spectator team) goes on past it from `current`.
int team_rule(int value, int current);

// A colour field's value for a channel: -1 keeps `current`, anything else
// is held to 0-255.
int color_channel(int value, int current);

// Where the ray meets the plane through `point` with normal `normal`. False,
// leaving `hit` alone, when the ray runs parallel to the plane or the result
// is not finite.
bool intersect_plane(const glm::vec3& origin, const glm::vec3& direction, const glm::vec3& point,
                     const glm::vec3& normal, glm::vec3& hit);

// The map editor's handle along `axis` (0 X, 1 Y, 2 Z) from the common
// corner: 4 / zoom thick and 80 / zoom long.
void get_handle_box(const glm::vec3& corner, int axis, float zoom, glm::vec3& min, glm::vec3& max);

// Whether any of the box may show through the view: false only when all
// eight corners lie beyond one and the same plane of the view volume.
bool may_show(const glm::mat4& view_projection, const glm::vec3& min, const glm::vec3& max);

// The map editor's camera: the eye for focus point `focus`, and the change
// of `pan` that moves the focus by `v` as seen from the camera.
glm::vec3 get_map_eye(const glm::vec3& focus, float pitch, float yaw, float zoom);
glm::vec3 get_camera_move(const glm::vec3& v, float yaw, float zoom);

// What the voxel editor's cursor points at.
struct VoxelTarget {
    bool has_target = false;
    // hit_position is valid: the cursor is on a voxel, not on the floor.
    bool is_voxel = false;
    // Minimum corner of the voxel under the cursor.
    glm::vec3 hit_position = glm::vec3(0.0f);
    // A point just in front of the surface under the cursor.
    glm::vec3 add_position = glm::vec3(0.0f);
};

// Casts the ray into the model of `collision` (placed at the origin, scale
// 1), and else onto the floor plane under it, within the model's x and y
// extent. Anything that is not finite on the way means no target.
VoxelTarget find_voxel_target(VoxelCollision& collision, const glm::vec3& start,
                              const glm::vec3& direction);

// The grid cell of a model-space point, each coordinate less the offset
// truncated toward zero. False when it lies outside the grid.
bool get_voxel_cell(const VoxelFile& file, const glm::vec3& p, int cell[3]);

// Whether a size or offset can be given to a model.
bool is_voxel_size(int64_t size);
bool is_voxel_offset(int64_t offset);

// The name of the animation frame `step` frames on from `name`, whose last
// four characters hold the frame number; false when there is none.
bool get_frame_name(const std::string& name, int step, std::string& next, int& frame);

// The voxel editor's panel, in panel coordinates.
bool is_in_panel(int x, int y);
// A point on the HSV square sets saturation and value, one on the hue bar
// the hue; false for any other point.
bool pick_hsv(int x, int y, float& hue, float& saturation, float& value);
// The palette entry whose grid cell holds the point, or -1.
int get_palette_entry(int x, int y);
