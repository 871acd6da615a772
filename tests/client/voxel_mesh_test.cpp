#include "client/voxel_mesh.h"

#include "world/voxel.h"

#include <gtest/gtest.h>
#include <physfs.h>

#include <array>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace {

using Point = VoxelMesh::Point;

std::array<int, 3> coords(const Point& p) {
    return {p.x, p.y, p.z};
}

// Side, colour and cell of one unit face.
using UnitFace = std::tuple<int, int, int, int, int>;

// The unit faces a merged face covers, found from its outline's box; a
// merged face that is not a rectangle of its plane fails the test.
void covered_cells(const VoxelMesh& mesh, const MergedFace& face, std::vector<UnitFace>& out) {
    const int n = voxel_side_axis(face.side);
    std::array<int, 3> low = coords(mesh.points[face.first]), high = low;
    for (uint32_t i = face.first; i < face.first + face.count; i++) {
        std::array<int, 3> c = coords(mesh.points[i]);
        EXPECT_EQ(c[n], low[n]) << "an outline point off the face's plane";
        for (int axis = 0; axis < 3; axis++) {
            low[axis] = std::min(low[axis], c[axis]);
            high[axis] = std::max(high[axis], c[axis]);
        }
    }
    // The plane of a unit face lies at its cell or one past it.
    const int cell = low[n] - voxel_side_corners[face.side][0][n];
    const int u = (n + 1) % 3, v = (n + 2) % 3;
    EXPECT_LT(low[u], high[u]);
    EXPECT_LT(low[v], high[v]);
    for (int a = low[u]; a < high[u]; a++)
        for (int b = low[v]; b < high[v]; b++) {
            std::array<int, 3> c;
            c[n] = cell;
            c[u] = a;
            c[v] = b;
            out.emplace_back(face.side, face.color, c[0], c[1], c[2]);
        }
}

// Twice the area vector of the outline (Newell's method).
std::array<long, 3> area_vector(const VoxelMesh& mesh, const MergedFace& face) {
    std::array<long, 3> sum = {0, 0, 0};
    for (uint32_t i = 0; i < face.count; i++) {
        std::array<int, 3> a = coords(mesh.points[face.first + i]);
        std::array<int, 3> b = coords(mesh.points[face.first + (i + 1) % face.count]);
        for (int axis = 0; axis < 3; axis++) {
            int p = (axis + 1) % 3, q = (axis + 2) % 3;
            sum[axis] += long(a[p] - b[p]) * long(a[q] + b[q]);
        }
    }
    return sum;
}

bool strictly_inside(const std::array<int, 3>& p, const std::array<int, 3>& a,
                     const std::array<int, 3>& b) {
    int differing = 0, axis = 0;
    for (int i = 0; i < 3; i++)
        if (a[i] != b[i]) {
            differing++;
            axis = i;
        }
    if (differing != 1)
        return false;
    for (int i = 0; i < 3; i++)
        if (i != axis && p[i] != a[i])
            return false;
    return p[axis] > std::min(a[axis], b[axis]) && p[axis] < std::max(a[axis], b[axis]);
}

// The face's triangles: count - 2 of them, wound as the outline and none
// without area, adding up to the face, with every segment of the outline
// an edge of one of them, so that they meet the neighbours' triangles edge
// to edge.
void expect_triangles_with_area_along_every_segment(const VoxelMesh& mesh, const MergedFace& face) {
    std::vector<unsigned> triangles(3 * face.count);
    unsigned* end = triangulate_merged_face(mesh, face, 7, triangles.data());
    ASSERT_EQ(end - triangles.data(), 3 * (long(face.count) - 2));
    const int n = voxel_side_axis(face.side);
    const long outline_area = area_vector(mesh, face)[size_t(n)];
    long total = 0;
    std::vector<int> segments(face.count, 0);
    for (const unsigned* t = triangles.data(); t != end; t += 3) {
        std::array<std::array<int, 3>, 3> c;
        for (int k = 0; k < 3; k++) {
            ASSERT_GE(t[k], 7u);
            ASSERT_LT(t[k] - 7, face.count);
            c[size_t(k)] = coords(mesh.points[face.first + t[k] - 7]);
        }
        const int u = (n + 1) % 3, v = (n + 2) % 3;
        long area = long(c[1][u] - c[0][u]) * long(c[2][v] - c[0][v]) -
                    long(c[1][v] - c[0][v]) * long(c[2][u] - c[0][u]);
        EXPECT_GT(area * outline_area, 0) << "a triangle without area or turned over";
        total += area;
        for (int k = 0; k < 3; k++) {
            unsigned from = t[k] - 7, to = t[(k + 1) % 3] - 7;
            if (to == (from + 1) % face.count)
                segments[from]++;
        }
    }
    EXPECT_EQ(total, outline_area);
    EXPECT_EQ(segments, std::vector<int>(face.count, 1));
}

// Checks what every merge must give: the same unit faces, each covered
// once, by rectangles wound as the unit faces are, whose outlines hold
// every point lying on their edges, and whose edges pair up with the
// opposite edges of their neighbours, so that the surface stays closed;
// and triangles that keep it closed.
void expect_exact_and_watertight(VoxelFile& file, const VoxelMesh& mesh) {
    std::map<UnitFace, int> expected, covered;
    for (const VoxelFace& face : file.get_faces())
        expected[UnitFace(face.side, face.color, face.x, face.y, face.z)]++;
    std::vector<UnitFace> cells;
    for (const MergedFace& face : mesh.faces) {
        ASSERT_GE(face.count, 4u);
        ASSERT_LE(face.first + face.count, mesh.points.size());
        cells.clear();
        covered_cells(mesh, face, cells);
        for (const UnitFace& cell : cells)
            covered[cell]++;
        // Outward: + on the even sides; the lighting normal does not count.
        std::array<long, 3> area = area_vector(mesh, face);
        const int n = voxel_side_axis(face.side);
        EXPECT_EQ(area[n], long(cells.size()) * 2 * (face.side % 2 == 0 ? 1 : -1));
        // Every outline point lies on the rectangle's boundary: consecutive
        // points differ along one axis.
        for (uint32_t i = 0; i < face.count; i++) {
            std::array<int, 3> a = coords(mesh.points[face.first + i]);
            std::array<int, 3> b = coords(mesh.points[face.first + (i + 1) % face.count]);
            int differing = (a[0] != b[0]) + (a[1] != b[1]) + (a[2] != b[2]);
            EXPECT_EQ(differing, 1);
        }
        expect_triangles_with_area_along_every_segment(mesh, face);
    }
    EXPECT_EQ(covered, expected);

    std::map<std::pair<std::array<int, 3>, std::array<int, 3>>, int> edges;
    std::vector<std::array<int, 3>> points;
    for (const Point& p : mesh.points)
        points.push_back(coords(p));
    for (const MergedFace& face : mesh.faces)
        for (uint32_t i = 0; i < face.count; i++) {
            std::array<int, 3> a = coords(mesh.points[face.first + i]);
            std::array<int, 3> b = coords(mesh.points[face.first + (i + 1) % face.count]);
            edges[{a, b}]++;
            for (const std::array<int, 3>& p : points)
                ASSERT_FALSE(strictly_inside(p, a, b)) << "point " << p[0] << "," << p[1] << ","
                                                       << p[2] << " inside an edge of a face "
                                                       << "of side " << int(face.side);
        }
    for (const auto& [edge, count] : edges) {
        auto reverse = edges.find({edge.second, edge.first});
        EXPECT_EQ(reverse == edges.end() ? 0 : reverse->second, count)
            << "an edge with no neighbour along it";
    }
}

// A file of the given size whose cells `fill` colours (VOXEL_EMPTY for none).
std::unique_ptr<VoxelFile> make_file(int x, int y, int z,
                                     const std::function<int(int, int, int)>& fill) {
    auto file = std::make_unique<VoxelFile>(x, y, z);
    for (int i = 0; i < x; i++)
        for (int j = 0; j < y; j++)
            for (int k = 0; k < z; k++)
                file->set(i, j, k, (unsigned char)fill(i, j, k));
    return file;
}

} // namespace

TEST(VoxelMesh, MergesIntoRectanglesThatCoverExactlyTheFacesAndCloseUp) {
    const struct {
        const char* name;
        int x, y, z;
        std::function<int(int, int, int)> fill;
        // The merged faces; 0 where the count is not worth stating.
        size_t faces;
    } cases[] = {
        {"single voxel", 1, 1, 1, [](int, int, int) { return 3; }, 6},
        {"plate", 8, 6, 1, [](int, int, int) { return 1; }, 6},
        {"solid block", 4, 5, 6, [](int, int, int) { return 2; }, 6},
        {"hollow box", 5, 5, 5,
         [](int x, int y, int z) {
             bool inside = x > 0 && x < 4 && y > 0 && y < 4 && z > 0 && z < 4;
             return inside ? VOXEL_EMPTY : 1;
         },
         12},
        {"staircase", 4, 4, 4, [](int x, int, int z) { return z <= x ? 5 : VOXEL_EMPTY; }, 0},
        {"L shape", 4, 3, 2, [](int x, int y, int) { return x == 0 || y == 0 ? 7 : VOXEL_EMPTY; },
         0},
        {"two colours side by side", 4, 2, 1, [](int x, int, int) { return x < 2 ? 1 : 2; }, 10},
        {"mixed colours", 6, 5, 4, [](int x, int y, int z) { return (x * 3 + y * 5 + z) % 4; }, 0},
        {"checks with holes", 5, 4, 3,
         [](int x, int y, int z) {
             return (x + y + z) % 3 == 0 && z > 0 ? VOXEL_EMPTY : (x / 2 + y) % 3;
         },
         0},
        {"cells touching at an edge", 2, 2, 1, [](int x, int y, int) { return x == y ? 1 : 255; },
         12},
        // The floor of the well is one face with its walls' corners on all
        // four edges: no corner of it is free of other points.
        {"well walled with checks", 5, 5, 2,
         [](int x, int y, int z) {
             bool wall = x == 0 || x == 4 || y == 0 || y == 4;
             return z == 0 ? 1 : wall ? 2 + (x + y) % 2 : VOXEL_EMPTY;
         },
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<VoxelFile> file = make_file(c.x, c.y, c.z, c.fill);
        VoxelMesh mesh;
        build_voxel_mesh(file->get_faces(), mesh);
        expect_exact_and_watertight(*file, mesh);
        if (c.faces != 0) {
            EXPECT_EQ(mesh.faces.size(), c.faces);
        }
        EXPECT_LE(mesh.faces.size(), file->get_faces().size());
    }
}

TEST(VoxelMesh, PutsTheCornersOfNeighboursIntoTheEdgesTheyMeet) {
    // A bar with a cell of another colour in its middle: every long side
    // is cut at the same places, so no outline needs more than its corners.
    std::unique_ptr<VoxelFile> file =
        make_file(5, 1, 1, [](int x, int, int) { return x == 2 ? 2 : 1; });
    VoxelMesh mesh;
    build_voxel_mesh(file->get_faces(), mesh);
    expect_exact_and_watertight(*file, mesh);
    EXPECT_EQ(mesh.faces.size(), 14u);
    for (const MergedFace& face : mesh.faces)
        EXPECT_EQ(face.count, 4u);

    // One colour all along, with a cell standing on the middle: each long
    // side of the bar is one rectangle, and the standing cell's sides end
    // on its upper edge, which gains their corners.
    file = make_file(5, 1, 2, [](int x, int, int z) { return z == 0 || x == 2 ? 1 : VOXEL_EMPTY; });
    build_voxel_mesh(file->get_faces(), mesh);
    expect_exact_and_watertight(*file, mesh);
    size_t most = 0;
    for (const MergedFace& face : mesh.faces)
        most = std::max<size_t>(most, face.count);
    EXPECT_GT(most, 4u);
}

TEST(VoxelMesh, ShippedModelsMergeExactlyAndCloseUp) {
    const char* source = std::getenv("ZK_SOURCE_DIR");
    ASSERT_NE(source, nullptr) << "run through ctest, or set ZK_SOURCE_DIR";
    if (!PHYSFS_isInit()) {
        ASSERT_NE(PHYSFS_init(nullptr), 0);
    }
    ASSERT_NE(PHYSFS_mount(source, nullptr, 0), 0);
    for (const char* name : {"characterwalk0000", "crate", "tower", "building1"}) {
        SCOPED_TRACE(name);
        VoxelFile file(std::string("data/gfx/") + name + ".vox");
        ASSERT_FALSE(file.get_faces().empty());
        VoxelMesh mesh;
        build_voxel_mesh(file.get_faces(), mesh);
        expect_exact_and_watertight(file, mesh);
        EXPECT_LT(mesh.faces.size() * 2, file.get_faces().size());
    }
    PHYSFS_unmount(source);
}
