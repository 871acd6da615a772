#pragma once

// The visible faces of a voxel file merged into fewer, larger polygons.

#include "world/voxel.h"

#include <cstdint>
#include <vector>

// One merged face: a rectangle of cells of one side, one colour and one
// plane. Its outline holds the rectangle's four corners and, between them,
// every corner of any other face that lies on its edges, so that two faces
// meeting along a line share every vertex there and the rasteriser leaves
// no crack between them.
struct MergedFace {
    unsigned char side;
    unsigned char color;
    // The outline in `VoxelMesh::points`, counter-clockwise seen from
    // outside, from a corner; `opposite` is the place in the outline of the
    // corner across from the first.
    uint32_t first;
    uint32_t count;
    uint32_t opposite;
};

struct VoxelMesh {
    // Grid points: cell corners, before the file's offsets.
    struct Point {
        int x, y, z;
    };
    std::vector<MergedFace> faces;
    std::vector<Point> points;
};

// The axis a side's normal runs along: 0 for X, 1 for Y, 2 for Z.
inline int voxel_side_axis(int side) {
    return side <= SIDE_NEG_Y ? 1 : side <= SIDE_NEG_Z ? 2 : 0;
}

// Merges the faces of one side, plane and colour into rectangles, greedily
// along rows, and puts into every outline the corners of the other faces on
// its edges. `faces` must be in the order VoxelFile::get_faces gives.
void build_voxel_mesh(const std::vector<VoxelFace>& faces, VoxelMesh& mesh);

// Writes the face's count - 2 triangles, wound as its outline, as places in
// the outline plus `base`, and returns the end of what it wrote. Every
// segment of the outline is an edge of a triangle with area, as it is on
// the neighbour's side: a triangle without area along an edge is culled or
// drawn as the rounding of its vertices turns it, and the neighbour's
// points on that edge then open pinholes.
unsigned* triangulate_merged_face(const VoxelMesh& mesh, const MergedFace& face, unsigned base,
                                  unsigned* out);
