/*
 * Geometry and field-value rules for the editors: rounding to a grid, the power-of-two and team
 * field rules, ray tests against a plane, a box and a voxel model, the map camera's eye and pan,
 * frame-name stepping and hit tests on the voxel panel. Nothing here calls GL. Several functions
 * return a flag and leave their outputs untouched when the input is not finite or falls outside,
 * so callers keep their previous values.
 */
#include "editor/editor_logic.h"

#include "world/collision.h"
#include "world/voxel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <glm/geometric.hpp>
#include <glm/trigonometric.hpp>
#include <limits>
#include <sstream>

namespace {

bool is_finite(const glm::vec3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Where the ray enters and leaves the slab of one axis; a ray that does not
// move along the axis is inside it everywhere or nowhere.
bool slab(float origin, float direction, float low, float high, float& entry, float& exit) {
    const float inf = std::numeric_limits<float>::infinity();
    // A zero direction gives an infinite reciprocal, which the isfinite test turns into the
    // "everywhere or nowhere" case.
    float reciprocal = 1.0f / direction;
    if (!std::isfinite(reciprocal)) {
        if (origin < low || origin > high)
            return false;
        entry = -inf;
        exit = inf;
        return true;
    }
    // Example: origin 2, direction -1, slab 0 to 4 give t1 = 2, t2 = -2, so entry -2 and exit 2.
    float t1 = (low - origin) * reciprocal;
    float t2 = (high - origin) * reciprocal;
    entry = std::min(t1, t2);
    exit = std::max(t1, t2);
    return true;
}

} // namespace

float snap_to_grid(float value, float grid) {
    if (grid == 0.0f)
        return value;
    float q = value / grid;
    // Halves round away from zero: value 12, grid 8 gives q = 1.5, trunc(2.0) = 2, result 16;
    // value -12 gives -16.
    return grid * (q >= 0.0f ? std::trunc(q + 0.5f) : std::trunc(q - 0.5f));
}

glm::vec3 snap_to_grid(const glm::vec3& p, float grid) {
    return glm::vec3(snap_to_grid(p.x, grid), snap_to_grid(p.y, grid), snap_to_grid(p.z, grid));
}

int power_of_two(int64_t value, bool down) {
    if (value <= 0)
        return 0;
    if (value >= POWER_OF_TWO_MAX)
        return int(POWER_OF_TWO_MAX);
    int64_t p = 1;
    // Doubling from 1; value is below 2^30 here, so p never passes 2^30. Example: value 5 gives p
    // = 8, or 4 after a down click; value 8 gives 8 either way.
    while (p < value)
        p <<= 1;
    if (down && p > value)
        p >>= 1;
    return int(p);
}

int team_rule(int value, int current) {
    if (value > 2)
        return 2;
    if (value < 0)
        return -1;
    if (value == 0)
        return current == -1 ? 1 : -1;
    return value;
}

int color_channel(int value, int current) {
    // Only -1 keeps the current value; any other negative is held to 0.
    if (value == -1)
        return current;
    return std::clamp(value, 0, 255);
}

bool intersect_plane(const glm::vec3& origin, const glm::vec3& direction, const glm::vec3& point,
                     const glm::vec3& normal, glm::vec3& hit) {
    float denominator = glm::dot(normal, direction);
    // The negated test also rejects a NaN denominator.
    if (!(std::fabs(denominator) >= 1e-6f))
        return false;
    // t may be negative: a plane behind the origin still gives a hit.
    float t = glm::dot(normal, point - origin) / denominator;
    glm::vec3 result = origin + t * direction;
    if (!std::isfinite(t) || !is_finite(result))
        return false;
    hit = result;
    return true;
}

void get_handle_box(const glm::vec3& corner, int axis, float zoom, glm::vec3& min, glm::vec3& max) {
    glm::vec3 extent(4.0f);
    extent[axis] = 80.0f;
    min = corner;
    // Dividing by zoom matches the eye distance 500 / zoom of get_map_eye, so the handle keeps
    // about the same size on screen.
    max = corner + extent / zoom;
}

bool may_show(const glm::mat4& view_projection, const glm::vec3& min, const glm::vec3& max) {
    // Bit 2k for beyond -w on axis k, bit 2k + 1 for beyond +w.
    unsigned all_outside = 0x3f;
    for (int corner = 0; corner < 8; corner++) {
        glm::vec3 p((corner & 1) ? max.x : min.x, (corner & 2) ? max.y : min.y,
                    (corner & 4) ? max.z : min.z);
        glm::vec4 clip = view_projection * glm::vec4(p, 1.0f);
        unsigned outside = 0;
        for (int axis = 0; axis < 3; axis++) {
            // Clip-space test against ±w. A box that crosses a plane or lies behind the eye is
            // kept, so the answer errs on the side of showing.
            if (clip[axis] < -clip.w)
                outside |= 1u << (2 * axis);
            if (clip[axis] > clip.w)
                outside |= 1u << (2 * axis + 1);
        }
        // A bit survives only when every corner lies beyond that same plane.
        all_outside &= outside;
    }
    return all_outside == 0;
}

glm::vec3 get_map_eye(const glm::vec3& focus, float pitch, float yaw, float zoom) {
    // Example: yaw 0, pitch -52, zoom 0.7 give d ≈ 714 and an eye at focus + d × (0, 0.788,
    // 0.616), above the focus on its +y side.
    float c = std::cos(glm::radians(-yaw)), s = std::sin(glm::radians(-yaw));
    float p = glm::radians(pitch);
    float d = 500.0f / zoom;
    return focus + d * glm::vec3(s * std::sin(p), -c * std::sin(p), std::cos(p));
}

glm::vec3 get_camera_move(const glm::vec3& v, float yaw, float zoom) {
    float c = std::cos(glm::radians(-yaw)), s = std::sin(glm::radians(-yaw));
    // v rotated by -yaw about z and divided by zoom. Example: yaw 90 gives c = 0, s = -1, so (v.x,
    // v.y) becomes (v.y, -v.x).
    return glm::vec3(c * v.x - s * v.y, s * v.x + c * v.y, v.z) / zoom;
}

VoxelTarget find_voxel_target(VoxelCollision& collision, const glm::vec3& start,
                              const glm::vec3& direction) {
    VoxelTarget target;
    if (!is_finite(start) || !is_finite(direction) || collision.voxel == nullptr)
        return target;

    RayCollision ray(start, direction);
    glm::vec3 corner;
    Face face;
    if (raytrace(&ray, &collision, corner, face)) {
        // The march reports the cell, not where the ray meets it.
        float t = 0.0f;
        // When the box test fails, t stays 0 and the add point is just behind the ray's start.
        if (!test_ray_aabb(start, direction, corner, corner + glm::vec3(1.0f), t))
            t = 0.0f;
        // Backing off 0.01 along the ray leaves the add point just outside the face the ray met.
        glm::vec3 add = start + (t - 0.01f) * direction;
        if (!is_finite(corner) || !is_finite(add))
            return target;
        target.has_target = true;
        target.is_voxel = true;
        target.hit_position = corner;
        target.add_position = add;
        return target;
    }

    // The floor: the plane of the model's lowest face, within its x and y
    // extent. A ray along the plane never meets it in one point.
    const VoxelFile& file = *collision.voxel;
    if (direction.z == 0.0f)
        return target;
    float t_z = (file.min.z - start.z) / direction.z;
    float x_entry, x_exit, y_entry, y_exit;
    if (!std::isfinite(t_z) ||
        !slab(start.x, direction.x, file.min.x, file.max.x, x_entry, x_exit) ||
        !slab(start.y, direction.y, file.min.y, file.max.y, y_entry, y_exit))
        return target;
    // t_near can reach t_far only when t_z lies inside both slab intervals, and then both equal
    // t_z: the floor crossing is inside the model's x and y extent.
    float t_far = std::min({x_exit, y_exit, t_z});
    float t_near = std::max({x_entry, y_entry, t_z});
    // A crossing behind the start is no target.
    if (t_far < 0.0f || t_near > t_far)
        return target;
    // t_near is at most 0 here only when the start lies on the plane itself.
    float t = t_near > 0.0f ? t_near - 0.01f : -0.01f;
    glm::vec3 add = start + t * direction;
    if (!is_finite(add))
        return target;
    target.has_target = true;
    target.add_position = add;
    return target;
}

bool get_voxel_cell(const VoxelFile& file, const glm::vec3& p, int cell[3]) {
    const int sizes[3] = {file.x_size, file.y_size, file.z_size};
    const int offsets[3] = {file.x_offset, file.y_offset, file.z_offset};
    int result[3];
    for (int a = 0; a < 3; a++) {
        // Toward zero: a point up to a cell below the low face is cell 0.
        double v = std::trunc(double(p[a]) - double(offsets[a]));
        // The negated test also rejects NaN coordinates.
        if (!(v >= 0.0 && v < double(sizes[a])))
            return false;
        result[a] = int(v);
    }
    // The output is written only after all three axes pass.
    std::copy(result, result + 3, cell);
    return true;
}

bool is_voxel_size(int64_t size) {
    return size >= 0 && size <= VOXEL_MAX_SIZE;
}

bool is_voxel_offset(int64_t offset) {
    return offset >= -VOXEL_MAX_OFFSET && offset <= VOXEL_MAX_OFFSET;
}

bool get_frame_name(const std::string& name, int step, std::string& next, int& frame) {
    if (name.size() < 4)
        return false;
    // Extraction reads a leading number from the four characters and skips leading spaces; "ab12"
    // fails, "0007" reads 7.
    std::istringstream digits(name.substr(name.size() - 4));
    int n;
    if (!(digits >> n) || n == -1)
        return false;
    // Widened so n + step cannot overflow an int.
    long long m = (long long)n + step;
    if (m < 0)
        return false;
    char number[32];
    // Zero-padded to four digits: frame 7, step 1 gives "0008"; 9999 + 1 gives "10000", one
    // character longer.
    std::snprintf(number, sizeof(number), "%04lld", m);
    next = name.substr(0, name.size() - 4) + number;
    frame = int(m);
    return true;
}

bool is_in_panel(int x, int y) {
    // Low bounds exclusive, high bounds inclusive.
    return 844 < x && x <= 1013 && 10 < y && y <= 757;
}

bool pick_hsv(int x, int y, float& hue, float& saturation, float& value) {
    if (!(849 < x && x <= 1008))
        return false;
    if (190 < y && y <= 349) {
        // Example: x = 929 gives saturation 0.5.
        saturation = float(x - 849) / 160.0f;
        value = float(y - 190) / 160.0f;
        return true;
    }
    if (355 < y && y <= 364) {
        hue = float(x - 849) / 160.0f * 360.0f;
        return true;
    }
    return false;
}

int get_palette_entry(int x, int y) {
    int dx = x - 849, dy = y - 370;
    if (dx < 0 || dx >= 160 || dy < 0 || dy >= 160)
        return -1;
    // A 16 × 16 grid of 10-pixel cells with row 0 at the top of the grid. Example: x = 859, y =
    // 375 give dx = 10, dy = 5, entry 1 + 16 × 15 = 241.
    return dx / 10 + 16 * (15 - dy / 10);
}
