#include "world/collision.h"

#include "world/map.h"
#include "world/voxel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <glm/geometric.hpp>
#include <glm/vec3.hpp>
#include <limits>

namespace {

// Used to reject NaN and infinite input before any slab arithmetic, since both fail std::isfinite.
bool is_finite(const glm::vec3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// One axis of the slab method: where the ray enters and leaves the slab, and
// whether it enters through the high plane.
template <class T> struct Slab {
    T entry, exit;
    int side;
};

// Worked example: o=0, d=1, lo=2, hi=5 gives r=1, t1=2, t2=5, so entry 2, exit 5, side 0. With
// d=-1, t1=-2 and t2=-5, so entry -5, exit -2, side 1: the ray comes in through the high plane.
template <class T> Slab<T> slab_axis(T o, T d, T lo, T hi) {
    T r = T(1) / d;
    if (std::isfinite(r)) {
        T t1 = (lo - o) * r;
        T t2 = (hi - o) * r;
        return {std::min(t1, t2), std::max(t1, t2), t1 < t2 ? 0 : 1};
    }
    // The ray does not move along this axis (or too slowly for the
    // reciprocal): the slab holds all of it or none of it. Taking infinities
    // directly avoids 0 × inf when the origin lies on a plane.
    const T inf = std::numeric_limits<T>::infinity();
    // An empty slab {inf, -inf} makes t_near exceed t_far whatever the other axes give, so
    // slab_test always misses.
    if (o < lo || o > hi)
        return {inf, -inf, 1};
    return {-inf, inf, std::signbit(d) ? 1 : 0};
}

template <class T, class V>
void slab_axes(const V& o, const V& d, const V& lo, const V& hi, Slab<T> (&s)[3]) {
    for (int a = 0; a < 3; a++)
        s[a] = slab_axis<T>(o[a], d[a], lo[a], hi[a]);
}

// t_near is the latest entry over the three axes and t_far the earliest exit. The ray misses when
// the whole box lies behind it or the intervals do not meet. On a miss, t is left untouched.
template <class T, class V> bool slab_test(const V& o, const V& d, const V& lo, const V& hi, T& t) {
    Slab<T> s[3];
    slab_axes(o, d, lo, hi, s);
    T t_near = std::max(s[0].entry, std::max(s[1].entry, s[2].entry));
    T t_far = std::min(s[0].exit, std::min(s[1].exit, s[2].exit));
    if (t_far < 0 || t_near > t_far)
        return false;
    t = std::max(t_near, T(0));
    return true;
}

// Written so that a NaN corner never counts as overlapping.
bool boxes_overlap(const glm::vec3& min1, const glm::vec3& max1, const glm::vec3& min2,
                   const glm::vec3& max2) {
    for (int a = 0; a < 3; a++) {
        // Uses <=, so boxes that only share a face still count as overlapping.
        if (!(min1[a] <= max2[a] && min2[a] <= max1[a]))
            return false;
    }
    return true;
}

// A voxel record that places no model is queried as its stand-in box, kept
// in `scratch`; every other record is used as it is.
Collision* effective(Collision* collision, AABBCollision& scratch) {
    // The returned pointer may point into `scratch`, so the caller must keep `scratch` alive for
    // as long as it uses the result.
    if (collision->type != COLLISION_VOXEL)
        return collision;
    auto* model = static_cast<VoxelCollision*>(collision);
    if (model->places_model())
        return collision;
    model->get_box(scratch.min, scratch.max);
    return &scratch;
}

bool test_pair(Collision* query, Collision* target) {
    // These locals outlive the switch, which keeps the pointers returned by effective valid for
    // every test below.
    AABBCollision query_box, target_box;
    query = effective(query, query_box);
    target = effective(target, target_box);
    float t;
    glm::vec3 position;
    Face face;
    // After effective, a voxel record here always places a model. Voxel-against-voxel pairs and
    // ray-against-ray pairs report false.
    switch (query->type) {
    case COLLISION_AABB: {
        auto* box = static_cast<AABBCollision*>(query);
        if (target->type == COLLISION_AABB) {
            auto* other = static_cast<AABBCollision*>(target);
            return boxes_overlap(box->min, box->max, other->min, other->max);
        }
        if (target->type == COLLISION_VOXEL)
            return intersects(box, static_cast<VoxelCollision*>(target));
        // Any tag that is neither AABB nor voxel is treated as a ray.
        auto* ray = static_cast<RayCollision*>(target);
        return test_ray_aabb(ray->start, ray->direction, box->min, box->max, t);
    }
    case COLLISION_VOXEL: {
        auto* model = static_cast<VoxelCollision*>(query);
        if (target->type == COLLISION_AABB)
            return intersects(static_cast<AABBCollision*>(target), model);
        if (target->type == COLLISION_VOXEL)
            return false;
        return raytrace(static_cast<RayCollision*>(target), model, position, face);
    }
    case COLLISION_RAY: {
        auto* ray = static_cast<RayCollision*>(query);
        if (target->type == COLLISION_AABB) {
            auto* box = static_cast<AABBCollision*>(target);
            return test_ray_aabb(ray->start, ray->direction, box->min, box->max, t);
        }
        if (target->type == COLLISION_VOXEL)
            return raytrace(ray, static_cast<VoxelCollision*>(target), position, face);
        return false;
    }
    }
    return false;
}

// A ray against an object's record; ray records are never targets.
bool trace_object(RayCollision& ray, Collision* collision, glm::vec3& position, Face& face) {
    if (collision->type == COLLISION_AABB)
        return raytrace(&ray, static_cast<AABBCollision*>(collision), position, face);
    if (collision->type == COLLISION_VOXEL)
        return raytrace(&ray, static_cast<VoxelCollision*>(collision), position, face);
    return false;
}

// Keeps the strictly nearest hit of `list` in `result`, so an earlier object
// (and an earlier list) wins a tie.
void trace_nearest(RayCollision& ray, const std::vector<MapObject*>& list, MapObject*& result,
                   float& best, glm::vec3& position, Face& face) {
    for (MapObject* object : list) {
        if (object->collision == nullptr)
            continue;
        glm::vec3 hit;
        Face hit_face = 0;
        if (!trace_object(ray, object->collision, hit, hit_face))
            continue;
        // For a voxel model the hit is the cell's minimum corner, so models are ranked by that
        // corner's distance, not by where the ray enters.
        float distance = glm::length(hit - ray.start);
        // The null check lets the first hit in whatever `best` starts at; later hits must be
        // strictly nearer.
        if (result == nullptr || distance < best) {
            result = object;
            best = distance;
            position = hit;
            face = hit_face;
        }
    }
}

} // namespace

AABBCollision& AABBCollision::set(const glm::vec3& min, const glm::vec3& max) {
    this->min = min;
    this->max = max;
    return *this;
}

const AABBCollision& AABBCollision::get_box(glm::vec3& min, glm::vec3& max) const {
    min = this->min;
    max = this->max;
    return *this;
}

VoxelCollision& VoxelCollision::set(VoxelFile* voxel, const glm::vec3& position, float scale) {
    this->voxel = voxel;
    this->position = position;
    this->scale = scale;
    return *this;
}

// Example: with scale 2 and a file min of (-4,-4,0), min becomes position + (-8,-8,0).
const VoxelCollision& VoxelCollision::get_box(glm::vec3& min, glm::vec3& max) const {
    if (!places_model()) {
        get_object_box(position, min, max);
        return *this;
    }
    min = position + scale * voxel->min;
    max = position + scale * voxel->max;
    return *this;
}

bool VoxelCollision::places_model() const {
    return voxel != nullptr && std::isfinite(scale) && scale > 0.0f;
}

// Collision declares no virtual destructor, so each record is deleted as its own type. Null is
// ignored, and an unknown tag deletes nothing.
void delete_collision(Collision* collision) {
    if (collision == nullptr)
        return;
    switch (collision->type) {
    case COLLISION_AABB:
        delete static_cast<AABBCollision*>(collision);
        return;
    case COLLISION_VOXEL:
        delete static_cast<VoxelCollision*>(collision);
        return;
    case COLLISION_RAY:
        delete static_cast<RayCollision*>(collision);
        return;
    }
}

// Example: position (10,0,0) gives min (-6,-16,0) and max (26,16,32). The box is centred in X and
// Y and stands on Z.
void get_object_box(const glm::vec3& position, glm::vec3& min, glm::vec3& max) {
    min = position + glm::vec3(-16.0f, -16.0f, 0.0f);
    max = position + glm::vec3(16.0f, 16.0f, 32.0f);
}

bool test_ray_aabb(const glm::vec3& origin, const glm::vec3& direction, const glm::vec3& min,
                   const glm::vec3& max, float& t) {
    // A non-finite input is a miss and leaves t as it was.
    if (!is_finite(origin) || !is_finite(direction) || !is_finite(min) || !is_finite(max))
        return false;
    return slab_test(origin, direction, min, max, t);
}

bool raytrace(RayCollision* ray, AABBCollision* box, glm::vec3& position, Face& face) {
    if (!is_finite(ray->start) || !is_finite(ray->direction) || !is_finite(box->min) ||
        !is_finite(box->max))
        return false;
    Slab<float> s[3];
    slab_axes(ray->start, ray->direction, box->min, box->max, s);
    // Strict > sends entry ties to the later axis. An axis the ray does not move along enters at
    // -inf when the origin lies inside that slab, so it never wins.
    int axis;
    if (s[0].entry > s[1].entry && s[0].entry > s[2].entry)
        axis = 0;
    else if (s[1].entry > s[2].entry)
        axis = 1;
    else
        axis = 2;
    float t_near = s[axis].entry;
    // Worked example: a ray straight down from above has d.z<0, so t1>t2 and side is 1, giving
    // face 2×2+1 = 5.
    face = 2 * axis + s[axis].side;
    float t_far = std::min(s[0].exit, std::min(s[1].exit, s[2].exit));
    if (t_far < 0.0f || t_near > t_far)
        return false;
    // Clamped so that a start inside the box reports the start itself.
    position = ray->start + ray->direction * std::max(t_near, 0.0f);
    return true;
}

bool raytrace(RayCollision* ray, VoxelCollision* model, glm::vec3& position, Face& face) {
    const glm::vec3& direction = ray->direction;
    // A zero direction could never leave the grid.
    if (!is_finite(ray->start) || !is_finite(direction) || !is_finite(model->position) ||
        (direction.x == 0.0f && direction.y == 0.0f && direction.z == 0.0f))
        return false;
    if (!model->places_model()) {
        AABBCollision box;
        model->get_box(box.min, box.max);
        return raytrace(ray, &box, position, face);
    }
    const VoxelFile& file = *model->voxel;

    // Double inside: far from the model the 0.001 step back would vanish in
    // float and the march would start inside the entry cell, skipping it.
    const glm::dvec3 d(direction);
    // o is the ray start in cell units relative to the model's position; file.min and file.max are
    // in the same units.
    const glm::dvec3 o =
        (glm::dvec3(ray->start) - glm::dvec3(model->position)) / double(model->scale);
    const glm::dvec3 file_min(file.min), file_max(file.max);
    double t;
    if (!slab_test(o, d, file_min, file_max, t))
        return false;
    // Backing off one thousandth of a cell (d is unit length) puts p just before the entry plane,
    // so the first step of the march enters the entry cell. p is then measured from file_min, so
    // cell indices count from 0.
    t -= 0.001;
    const glm::dvec3 p = o + t * d - file_min;

    const int size[3] = {file.x_size, file.y_size, file.z_size};
    int cell[3], step[3];
    double delta[3], next[3];
    for (int a = 0; a < 3; a++) {
        double lower = std::floor(p[a]);
        // p lies within a step of the grid; the clamp only keeps an absurd
        // input from overflowing the index.
        cell[a] = int(std::clamp(lower, -2.0, double(size[a]) + 1.0));
        // next[a] is the t at which the ray crosses the next plane on axis a, and delta[a] is the
        // t per cell. Example: p=2.3 and d=0.5 give lower=2, delta=2 and next=2×0.7=1.4.
        if (d[a] > 0.0) {
            step[a] = 1;
            delta[a] = 1.0 / d[a];
            next[a] = delta[a] * (lower + 1.0 - p[a]);
        } else if (d[a] < 0.0) {
            // Example: p=2.3 and d=-0.5 give delta=2 and next=2×0.3=0.6, the t of the plane at 2.
            step[a] = -1;
            delta[a] = -1.0 / d[a];
            next[a] = delta[a] * (p[a] - lower);
        } else {
            step[a] = 0;
            delta[a] = std::numeric_limits<double>::infinity();
            next[a] = delta[a];
        }
    }

    // Every step moves one axis monotonically toward leaving the grid, so
    // this bound is never reached by a sound march.
    const int limit = size[0] + size[1] + size[2] + 9;
    for (int i = 0; i < limit; i++) {
        int a;
        // Ties step the lower axis first.
        if (next[0] <= next[1] && next[0] <= next[2])
            a = 0;
        else if (next[1] <= next[2])
            a = 1;
        else
            a = 2;
        cell[a] += step[a];
        // Leaving the grid on the stepped axis ends the march as a miss.
        if (cell[a] < 0 || cell[a] >= size[a])
            return false;
        next[a] += delta[a];
        // A step toward positive sets the side bit. A downward ray steps -1 on Z and so gives face
        // 4.
        face = 2 * a + (step[a] == 1 ? 1 : 0);
        // Cells are tested only after a step, which is why the starting cell is never reported.
        if (file.is_solid(cell[0], cell[1], cell[2])) {
            // In 64 bits: offsets from editors are not bounded.
            glm::vec3 corner(float(int64_t(cell[0]) + file.x_offset),
                             float(int64_t(cell[1]) + file.y_offset),
                             float(int64_t(cell[2]) + file.z_offset));
            position = model->position + model->scale * corner;
            return true;
        }
    }
    return false;
}

bool intersects(AABBCollision* box, VoxelCollision* model) {
    if (!model->places_model()) {
        glm::vec3 min, max;
        model->get_box(min, max);
        return boxes_overlap(box->min, box->max, min, max);
    }
    const VoxelFile& file = *model->voxel;
    const double scale = model->scale;
    // The box corners are moved into cell units relative to the model's position, the same frame
    // as file.min and file.max.
    const glm::dvec3 a = (glm::dvec3(box->min) - glm::dvec3(model->position)) / scale;
    const glm::dvec3 b = (glm::dvec3(box->max) - glm::dvec3(model->position)) / scale;
    const glm::dvec3 file_min(file.min), file_max(file.max);
    const int size[3] = {file.x_size, file.y_size, file.z_size};
    int lo[3], hi[3];
    for (int i = 0; i < 3; i++) {
        if (std::isnan(a[i]) || std::isnan(b[i]))
            return false;
        if (file_min[i] > b[i] || a[i] > file_max[i])
            return false;
        // Both bounds now lie within [0, size], so the conversions are safe.
        lo[i] = std::max(int(std::floor(std::max(a[i], file_min[i]) - file_min[i])), 0);
        hi[i] = std::min(int(std::ceil(std::min(b[i], file_max[i]) - file_min[i])), size[i]);
    }
    // An empty range on Y or Z simply makes the inner loops run zero times.
    if (lo[0] >= hi[0])
        return false;
    for (int x = lo[0]; x < hi[0]; x++) {
        for (int y = lo[1]; y < hi[1]; y++) {
            for (int z = lo[2]; z < hi[2]; z++) {
                if (file.is_solid(x, y, z))
                    return true;
            }
        }
    }
    return false;
}

// Returns the first prop in list order that overlaps, not the nearest one. Only props are
// searched.
MapObject* Map::test_collision(Collision* query) {
    if (query == nullptr)
        return nullptr;
    for (MapObject* prop : props) {
        if (prop->collision != nullptr && test_pair(query, prop->collision))
            return prop;
    }
    return nullptr;
}

// True when some prop is hit strictly nearer than b, meaning the segment is blocked. Hits beyond b
// leave `best` at `length`, and a hit exactly at b does not block.
bool Map::test_line(const glm::vec3& a, const glm::vec3& b) {
    const float length = glm::length(b - a);
    // A segment of no length (or of no finite length) has no direction.
    if (!(length > 0.0f) || !std::isfinite(length))
        return false;
    // The direction is normalised so that hit distances compare directly with `length`.
    RayCollision ray(a, (b - a) / length);
    float best = length;
    for (MapObject* prop : props) {
        if (prop->collision == nullptr)
            continue;
        glm::vec3 hit;
        Face face;
        if (trace_object(ray, prop->collision, hit, face))
            best = std::min(best, glm::length(hit - a));
    }
    return length > best;
}

MapObject* Map::raytrace_prop(const glm::vec3& start, const glm::vec3& direction,
                              glm::vec3& position, Face& face) {
    RayCollision ray(start, direction);
    MapObject* result = nullptr;
    float best = 0.0f;
    trace_nearest(ray, props, result, best, position, face);
    return result;
}

MapObject* Map::raytrace_prop(const glm::vec3& start, const glm::vec3& direction,
                              glm::vec3& position) {
    Face face;
    return raytrace_prop(start, direction, position, face);
}

// Props are traced before objects, and a later hit must be strictly nearer to replace an earlier
// one, so an equally near prop beats an object.
MapObject* Map::get_closest(const glm::vec3& start, const glm::vec3& direction) {
    RayCollision ray(start, direction);
    MapObject* result = nullptr;
    float best = 0.0f;
    glm::vec3 position;
    Face face;
    trace_nearest(ray, props, result, best, position, face);
    trace_nearest(ray, objects, result, best, position, face);
    return result;
}
