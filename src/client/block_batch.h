#pragma once

// Built blocks drawn a region at a time instead of one draw per block.

#include "protocol/color.h"

#include <cstdint>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>
#include <memory>
#include <unordered_map>
#include <vector>

// Blocks grouped into regions of REGION_CELLS^3 cells, each region's faces
// in one vertex buffer (client arrays where the GL has no buffers), grouped
// by the side they look to so that sides facing away from the eye are not
// sent. A face that touches another block's face exactly is left out: the
// two cubes cover it. A change marks its region, and a neighbouring region
// whose block shares a face with it, for a rebuild; the next draw rebuilds
// each marked region once, so many changes in a frame cost one rebuild per
// region. Blocks never move: a block keeps the centre it was added with.
class BlockBatch {
public:
    static constexpr int REGION_CELLS = 8;

    BlockBatch();
    // Frees the buffers: the GL context must still be current.
    ~BlockBatch();
    BlockBatch(const BlockBatch&) = delete;
    BlockBatch& operator=(const BlockBatch&) = delete;

    // `key` names the block in later calls; it is not read.
    void add(const void* key, const glm::vec3& centre, const RGBColor& color);
    void set_color(const void* key, const RGBColor& color);
    // Nothing for a key that is not in the batch.
    void remove(const void* key);
    bool contains(const void* key) const;
    size_t size() const;

    // Draws the regions whose boxes meet the frustum of the matrix, lit in
    // the current GL state as draw_cube draws, in the current matrices
    // (which the matrix must be). Like draw_cube it leaves the vertex,
    // colour and normal arrays enabled.
    void draw(const glm::mat4& view_projection);
    // Every region.
    void draw();

    // What the last draw sent, and how many regions it built again.
    size_t drawn_quads = 0;
    size_t drawn_regions = 0;
    size_t rebuilt_regions = 0;

private:
    struct Region;
    struct Block {
        glm::vec3 centre;
        RGBColor color;
        Region* region;
        size_t slot; // in region->blocks
    };

    Region* region_at(const glm::vec3& centre);
    void mark(Region* region);
    // Marks the regions of the blocks that share a face with `centre`.
    void mark_neighbours(const glm::vec3& centre);
    bool occupied(const glm::vec3& centre) const;
    void rebuild(Region& region);
    void rebuild_marked();
    static bool faces_away(const Region& region, const glm::vec3& side, const glm::vec4& eye);
    void draw_region(const Region& region, const glm::vec4* eye);
    // Every region, or those that meet the planes' frustum; without the
    // sides that face away from `eye` when there is one.
    void draw_regions(const glm::vec4* planes, const glm::vec4* eye);

    struct CellHash {
        size_t operator()(const glm::vec3& c) const;
    };
    struct RegionHash {
        size_t operator()(const glm::ivec3& c) const;
    };
    std::unordered_map<const void*, Block> blocks;
    // How many blocks have their centre exactly there.
    std::unordered_map<glm::vec3, int, CellHash> cells;
    std::unordered_map<glm::ivec3, std::unique_ptr<Region>, RegionHash> regions;
    std::vector<Region*> marked;
    struct Vertex;
    std::vector<Vertex> scratch[6]; // the region being built, by side
    bool buffers = false;           // the GL has vertex buffers
};
