/*
 * Keeps a set of cube-shaped blocks, each under a caller's key, and draws them as meshes built per
 * region of space. add, set_color and remove update the block table and a count of blocks per cell
 * centre. They also mark each region whose mesh is now stale, including neighbours whose facing
 * sides may appear or vanish. Drawing first rebuilds every marked region, dropping faces that
 * touch an occupied cell and deleting regions left empty, then sends each region's faces in six
 * groups by direction. The view-projection overload skips regions outside the frustum and, when
 * culling is on, face groups that all look away.
 */
#include "client/block_batch.h"

#include "client/draw.h"
#include "client/gl_state.h"
#include "world/world.h"

#include <GL/glew.h>
#include <glm/common.hpp>
#include <glm/matrix.hpp>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

namespace {

// Half a block's edge; a block's cube spans centre - HALF to centre + HALF.
constexpr float HALF = World::BLOCK_SIZE * 0.5f;

// The outward side of each of build_cube's faces, read off its corners so
// that the two never disagree.
struct FaceSides {
    glm::vec3 side[6];
    // build_cube writes four corners per face, CUBE_STRIDE floats each with the position first.
    // For a cube from -1 to 1 the mean of a face's corners is its outward unit axis, such as
    // (1,0,0); rounding removes float noise.
    FaceSides() {
        float cube[CUBE_VERTICES * CUBE_STRIDE];
        build_cube(cube, -1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f, 0, 0, 0, 0);
        for (int face = 0; face < 6; face++) {
            glm::vec3 sum(0.0f);
            for (int corner = 0; corner < 4; corner++) {
                const float* v = cube + (face * 4 + corner) * CUBE_STRIDE;
                sum += glm::vec3(v[0], v[1], v[2]);
            }
            side[face] = glm::round(sum * 0.25f);
        }
    }
};

const FaceSides& face_sides() {
    // Built once, on first use.
    static const FaceSides sides;
    return sides;
}

bool finite(const glm::vec3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Region index along one axis; far-off coordinates share the outermost.
int region_index(float coordinate) {
    // Clamping to 2^20 keeps the float-to-int conversion in range for huge coordinates. Example:
    // -0.5 * BLOCK_SIZE gives index -1, since each region spans REGION_CELLS * BLOCK_SIZE.
    const float limit = float(1 << 20);
    float index = std::floor(coordinate / (BlockBatch::REGION_CELLS * World::BLOCK_SIZE));
    return int(std::fmax(-limit, std::fmin(limit, index)));
}

} // namespace

// One vertex of a region's buffer: draw_cube's position and normal, and
// its colour as the bytes it came from (GL reads them back as c / 255,
// the float draw_cube sends).
struct BlockBatch::Vertex {
    float position[3];
    float normal[3];
    unsigned char color[4];
};

struct BlockBatch::Region {
    // The region's index on each axis from region_index, also its key in regions.
    glm::ivec3 key;
    // Points into the blocks table; each Block's slot is its index here.
    std::vector<Block*> blocks;
    // Bounding box of the blocks' cubes, set by rebuild and used by the frustum and face tests.
    glm::vec3 lo{0.0f}, hi{0.0f};
    GLuint buffer = 0;
    // The vertices grouped by the side their faces look to.
    GLint first[6] = {};
    GLsizei count[6] = {};
    std::vector<Vertex> data; // the vertices, without buffers
    // True while the region is in the marked list, so it is listed once.
    bool marked = false;
};

// Centres match by exact float equality, so blocks count as neighbours only when their coordinates
// agree exactly.
size_t BlockBatch::CellHash::operator()(const glm::vec3& c) const {
    size_t hash = 0;
    for (int i = 0; i < 3; i++) {
        // -0 equals 0 and must hash as it.
        float value = c[i] == 0.0f ? 0.0f : c[i];
        uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        hash = hash * 0x9E3779B97F4A7C15ull + bits;
    }
    return hash ^ (hash >> 29);
}

size_t BlockBatch::RegionHash::operator()(const glm::ivec3& c) const {
    return (size_t(uint32_t(c.x)) * 73856093u) ^ (size_t(uint32_t(c.y)) * 19349663u) ^
           (size_t(uint32_t(c.z)) * 83492791u);
}

BlockBatch::BlockBatch() = default;

BlockBatch::~BlockBatch() {
    for (auto& entry : regions) {
        if (entry.second->buffer != 0)
            glDeleteBuffers(1, &entry.second->buffer);
    }
}

// A key already present is ignored. cells counts blocks per centre, so two blocks at one centre
// keep the cell occupied until both are removed. The Block lives in the unordered_map, whose
// elements keep their address across rehashing, so region->blocks may point at it.
void BlockBatch::add(const void* key, const glm::vec3& centre, const RGBColor& color) {
    // Nothing can be drawn at a position that is not a number.
    if (!finite(centre) || blocks.count(key) != 0)
        return;
    Region* region = region_at(centre);
    Block& block = blocks[key];
    block = Block{centre, color, region, region->blocks.size()};
    region->blocks.push_back(&block);
    cells[centre]++;
    mark(region);
    // Neighbours' faces toward this cell are now hidden, so their meshes change too.
    mark_neighbours(centre);
}

void BlockBatch::set_color(const void* key, const RGBColor& color) {
    auto found = blocks.find(key);
    if (found == blocks.end() || found->second.color == color)
        return;
    // Only this block's own region holds its colour.
    found->second.color = color;
    mark(found->second.region);
}

void BlockBatch::remove(const void* key) {
    auto found = blocks.find(key);
    if (found == blocks.end())
        return;
    Block& block = found->second;
    Region* region = block.region;
    // Swap-and-pop: the last block takes the removed slot. When the removed block is itself last,
    // it is written over itself and then popped.
    Block* last = region->blocks.back();
    region->blocks[block.slot] = last;
    last->slot = block.slot;
    region->blocks.pop_back();
    auto cell = cells.find(block.centre);
    if (--cell->second == 0)
        cells.erase(cell);
    mark(region);
    // Faces of neighbours that touched this cell show again.
    mark_neighbours(block.centre);
    // Erased last, since block is used until here.
    blocks.erase(found);
}

bool BlockBatch::contains(const void* key) const {
    return blocks.count(key) != 0;
}

size_t BlockBatch::size() const {
    return blocks.size();
}

BlockBatch::Region* BlockBatch::region_at(const glm::vec3& centre) {
    glm::ivec3 key(region_index(centre.x), region_index(centre.y), region_index(centre.z));
    std::unique_ptr<Region>& region = regions[key];
    if (!region) {
        // Created on demand; a region left empty is deleted at the next rebuild_marked once
        // marked.
        region.reset(new Region());
        region->key = key;
    }
    return region.get();
}

void BlockBatch::mark(Region* region) {
    if (region->marked)
        return;
    region->marked = true;
    marked.push_back(region);
}

void BlockBatch::mark_neighbours(const glm::vec3& centre) {
    for (const glm::vec3& side : face_sides().side) {
        glm::vec3 neighbour = centre + World::BLOCK_SIZE * side;
        if (occupied(neighbour))
            mark(region_at(neighbour));
    }
}

bool BlockBatch::occupied(const glm::vec3& centre) const {
    return cells.count(centre) != 0;
}

// Each scratch list holds the vertices of one face direction; the loop fills them and then joins
// them.
void BlockBatch::rebuild(Region& region) {
    const FaceSides& sides = face_sides();
    for (std::vector<Vertex>& side : scratch)
        side.clear();
    const float inf = std::numeric_limits<float>::infinity();
    region.lo = glm::vec3(inf);
    region.hi = glm::vec3(-inf);
    float cube[CUBE_VERTICES * CUBE_STRIDE];
    for (const Block* block : region.blocks) {
        const glm::vec3& c = block->centre;
        region.lo = glm::min(region.lo, c - HALF);
        region.hi = glm::max(region.hi, c + HALF);
        // The colour given to build_cube goes unused: vertices take the block's colour bytes
        // instead.
        build_cube(cube, c.x - HALF, c.y - HALF, c.z - HALF, c.x + HALF, c.y + HALF, c.z + HALF, 0,
                   0, 0, 255);
        for (int face = 0; face < 6; face++) {
            // Another block's face covers this one exactly.
            if (occupied(c + World::BLOCK_SIZE * sides.side[face]))
                continue;
            for (int corner = 0; corner < 4; corner++) {
                const float* v = cube + (face * 4 + corner) * CUBE_STRIDE;
                // The normal sits at floats 7 to 9 of each build_cube vertex.
                scratch[face].push_back({{v[0], v[1], v[2]},
                                         {v[7], v[8], v[9]},
                                         {block->color.r, block->color.g, block->color.b, 255}});
            }
        }
    }
    // Face groups lie one after another. Example: counts 8, 4, 0, 0, 0, 0 give first 0, 8, 12, 12,
    // 12, 12.
    GLint first = 0;
    for (int face = 0; face < 6; face++) {
        region.first[face] = first;
        region.count[face] = GLsizei(scratch[face].size());
        first += region.count[face];
    }
    // Joined in face order, matching first.
    for (int face = 1; face < 6; face++)
        scratch[0].insert(scratch[0].end(), scratch[face].begin(), scratch[face].end());
    const std::vector<Vertex>& all = scratch[0];
    if (buffers) {
        if (region.buffer == 0)
            glGenBuffers(1, &region.buffer);
        glBindBuffer(GL_ARRAY_BUFFER, region.buffer);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(all.size() * sizeof(Vertex)), all.data(),
                     GL_STATIC_DRAW);
    } else {
        // Without buffer objects a copy is kept and drawn from client memory.
        region.data = all;
    }
}

void BlockBatch::rebuild_marked() {
    // Checked on each call, since these entry points stay null when the GL in use lacks buffer
    // objects.
    buffers = glGenBuffers != nullptr && glBindBuffer != nullptr && glBufferData != nullptr &&
              glDeleteBuffers != nullptr;
    rebuilt_regions = 0;
    for (Region* region : marked) {
        region->marked = false;
        if (!region->blocks.empty()) {
            rebuild(*region);
            rebuilt_regions++;
            continue;
        }
        if (region->buffer != 0)
            glDeleteBuffers(1, &region->buffer);
        // Frees the region; marked is cleared right after, so the freed pointer is not visited
        // again.
        regions.erase(region->key);
    }
    marked.clear();
    if (buffers)
        glBindBuffer(GL_ARRAY_BUFFER, 0);
}

// Whether every face of the region on that side shows its back to the
// homogeneous eye: the face planes all lie between the region's bounds.
bool BlockBatch::faces_away(const Region& region, const glm::vec3& side, const glm::vec4& eye) {
    // Example: side +X, eye (0,0,0,1), region x from 10 to 12: both -10 and -12 are below 0, so
    // every +X face looks away. With w = 0 the test reduces to sign * eye.x < 0.
    int axis = side.x != 0.0f ? 0 : side.y != 0.0f ? 1 : 2;
    float sign = side[axis];
    return sign * (eye[axis] - region.lo[axis] * eye.w) < 0.0f &&
           sign * (eye[axis] - region.hi[axis] * eye.w) < 0.0f;
}

void BlockBatch::draw_region(const Region& region, const glm::vec4* eye) {
    const GLsizei stride = sizeof(Vertex);
    // With a buffer bound, the pointers below are byte offsets into it, so the base is null.
    const unsigned char* base = nullptr;
    if (buffers)
        glBindBuffer(GL_ARRAY_BUFFER, region.buffer);
    else
        base = reinterpret_cast<const unsigned char*>(region.data.data());
    glVertexPointer(3, GL_FLOAT, stride, base + offsetof(Vertex, position));
    glNormalPointer(GL_FLOAT, stride, base + offsetof(Vertex, normal));
    glColorPointer(4, GL_UNSIGNED_BYTE, stride, base + offsetof(Vertex, color));
    const FaceSides& sides = face_sides();
    GLint firsts[6];
    GLsizei counts[6];
    GLsizei ranges = 0;
    // Visible groups are gathered into a single multi-draw call; each quad is four vertices.
    for (int face = 0; face < 6; face++) {
        if (region.count[face] == 0 ||
            (eye != nullptr && faces_away(region, sides.side[face], *eye)))
            continue;
        firsts[ranges] = region.first[face];
        counts[ranges++] = region.count[face];
        drawn_quads += size_t(region.count[face] / 4);
    }
    glMultiDrawArrays(GL_QUADS, firsts, counts, ranges);
    drawn_regions++;
}

void BlockBatch::draw_regions(const glm::vec4* planes, const glm::vec4* eye) {
    rebuild_marked();
    // The counters cover this draw only.
    drawn_quads = drawn_regions = 0;
    // Faces that look away are culled anyway; they need not be sent.
    if (!gl_state().cull)
        eye = nullptr;
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    for (auto& entry : regions) {
        const Region& region = *entry.second;
        // No planes means every region is drawn.
        if (planes == nullptr || !World::outside_frustum(planes, region.lo, region.hi))
            draw_region(region, eye);
    }
    if (buffers)
        glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void BlockBatch::draw(const glm::mat4& view_projection) {
    glm::vec4 planes[6];
    World::frustum_planes(view_projection, planes);
    // The eye in homogeneous coordinates: the point the projection sends
    // toward the viewer at infinity (w is 0 for a parallel projection).
    glm::vec4 eye = glm::inverse(view_projection) * glm::vec4(0.0f, 0.0f, -1.0f, 0.0f);
    draw_regions(planes, &eye);
}

void BlockBatch::draw() {
    // Draws every region and every face group, with no culling.
    draw_regions(nullptr, nullptr);
}
