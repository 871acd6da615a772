#include "client/voxel_mesh.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Grid coordinates run from 0 to VOXEL_MAX_SIZE inclusive.
constexpr int COORDINATE_BITS = 10;
static_assert((1 << COORDINATE_BITS) > VOXEL_MAX_SIZE, "grid points fit the keys");
constexpr uint64_t COORDINATE_MASK = (uint64_t(1) << COORDINATE_BITS) - 1;

uint64_t pack(uint64_t high, uint64_t a, uint64_t b, uint64_t c) {
    return (((high << COORDINATE_BITS | a) << COORDINATE_BITS | b) << COORDINATE_BITS) | c;
}

// Every point of the mesh once per axis, keyed by the line along that axis
// it lies on and then by its place on the line, so that the points inside
// an edge are one sorted range.
class LineIndex {
public:
    explicit LineIndex(const std::vector<VoxelMesh::Point>& points) {
        keys.reserve(points.size() * 3);
        for (const VoxelMesh::Point& p : points) {
            const int c[3] = {p.x, p.y, p.z};
            for (int axis = 0; axis < 3; axis++)
                keys.push_back(key(axis, c));
        }
        std::sort(keys.begin(), keys.end());
        keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    }

    // Appends the points strictly between `from` and `to`, two points on a
    // line along one axis, in order from `from`.
    void append_inside(const VoxelMesh::Point& from, const VoxelMesh::Point& to,
                       std::vector<VoxelMesh::Point>& out) const {
        int a[3] = {from.x, from.y, from.z};
        const int b[3] = {to.x, to.y, to.z};
        int axis = a[0] != b[0] ? 0 : a[1] != b[1] ? 1 : 2;
        int low = std::min(a[axis], b[axis]), high = std::max(a[axis], b[axis]);
        a[axis] = low + 1;
        auto begin = std::lower_bound(keys.begin(), keys.end(), key(axis, a));
        a[axis] = high;
        auto end = std::lower_bound(begin, keys.end(), key(axis, a));
        size_t first = out.size();
        for (auto it = begin; it != end; ++it) {
            int c[3] = {from.x, from.y, from.z};
            c[axis] = int(*it & COORDINATE_MASK);
            out.push_back(VoxelMesh::Point{c[0], c[1], c[2]});
        }
        if (b[axis] == low)
            std::reverse(out.begin() + long(first), out.end());
    }

private:
    // The line's axis and the point's two other coordinates, then its
    // coordinate along the line.
    static uint64_t key(int axis, const int c[3]) {
        return pack(uint64_t(axis), uint64_t(c[(axis + 1) % 3]), uint64_t(c[(axis + 2) % 3]),
                    uint64_t(c[axis]));
    }

    std::vector<uint64_t> keys;
};

} // namespace

void build_voxel_mesh(const std::vector<VoxelFace>& faces, VoxelMesh& mesh) {
    mesh.faces.clear();
    mesh.points.clear();
    // Faces sorted by side, plane, row (v) and column (u); the colour rides
    // in the low bits.
    std::vector<uint64_t> order;
    order.reserve(faces.size());
    for (const VoxelFace& face : faces) {
        const int c[3] = {face.x, face.y, face.z};
        int n = voxel_side_axis(face.side);
        uint64_t key =
            pack(face.side, uint64_t(c[n]), uint64_t(c[(n + 2) % 3]), uint64_t(c[(n + 1) % 3]));
        order.push_back(key << 8 | face.color);
    }
    std::sort(order.begin(), order.end());

    // The rectangles of one side and plane come from a grid of the plane's
    // bounding box of faces, colour + 1 per cell and 0 where there is none.
    std::vector<uint16_t> grid;
    std::vector<MergedFace> rectangles;
    std::vector<VoxelMesh::Point> corners;
    auto field = [](uint64_t entry, int index) {
        return int((entry >> (8 + COORDINATE_BITS * index)) & COORDINATE_MASK);
    };
    for (size_t begin = 0; begin < order.size();) {
        const uint64_t plane_key = order[begin] >> (8 + 2 * COORDINATE_BITS);
        size_t end = begin;
        int u_min = VOXEL_MAX_SIZE, u_max = 0, v_min = VOXEL_MAX_SIZE, v_max = 0;
        while (end < order.size() && order[end] >> (8 + 2 * COORDINATE_BITS) == plane_key) {
            u_min = std::min(u_min, field(order[end], 0));
            u_max = std::max(u_max, field(order[end], 0));
            v_min = std::min(v_min, field(order[end], 1));
            v_max = std::max(v_max, field(order[end], 1));
            end++;
        }
        const int side = int(plane_key >> COORDINATE_BITS);
        const int plane = int(plane_key & COORDINATE_MASK);
        const int width = u_max - u_min + 1, height = v_max - v_min + 1;
        grid.assign(size_t(width) * size_t(height), 0);
        for (size_t i = begin; i < end; i++)
            grid[size_t(field(order[i], 1) - v_min) * size_t(width) +
                 size_t(field(order[i], 0) - u_min)] = uint16_t((order[i] & 0xff) + 1);
        const int n = voxel_side_axis(side);
        for (int v = 0; v < height; v++)
            for (int u = 0; u < width; u++) {
                const uint16_t cell = grid[size_t(v) * size_t(width) + size_t(u)];
                if (cell == 0)
                    continue;
                int u_end = u + 1;
                while (u_end < width && grid[size_t(v) * size_t(width) + size_t(u_end)] == cell)
                    u_end++;
                int v_end = v + 1;
                for (; v_end < height; v_end++) {
                    const uint16_t* row = &grid[size_t(v_end) * size_t(width)];
                    if (!std::all_of(row + u, row + u_end, [&](uint16_t c) { return c == cell; }))
                        break;
                }
                for (int y = v; y < v_end; y++)
                    std::fill_n(&grid[size_t(y) * size_t(width) + size_t(u)], u_end - u, 0);
                // The unit face's corners, stretched over the rectangle:
                // the winding stays the unit face's.
                rectangles.push_back(MergedFace{(unsigned char)side, (unsigned char)(cell - 1),
                                                uint32_t(corners.size()), 4, 2});
                for (const auto& offset : voxel_side_corners[side]) {
                    int c[3];
                    c[n] = plane + offset[n];
                    c[(n + 1) % 3] = u_min + (offset[(n + 1) % 3] ? u_end : u);
                    c[(n + 2) % 3] = v_min + (offset[(n + 2) % 3] ? v_end : v);
                    corners.push_back(VoxelMesh::Point{c[0], c[1], c[2]});
                }
            }
        begin = end;
    }

    // Every corner that lies inside an edge of a rectangle becomes a point
    // of that rectangle's outline as well.
    const LineIndex lines(corners);
    mesh.faces.reserve(rectangles.size());
    mesh.points.reserve(corners.size());
    for (const MergedFace& rectangle : rectangles) {
        MergedFace face = rectangle;
        face.first = uint32_t(mesh.points.size());
        for (uint32_t i = 0; i < 4; i++) {
            const VoxelMesh::Point& from = corners[rectangle.first + i];
            if (i == 2)
                face.opposite = uint32_t(mesh.points.size()) - face.first;
            mesh.points.push_back(from);
            lines.append_inside(from, corners[rectangle.first + (i + 1) % 4], mesh.points);
        }
        face.count = uint32_t(mesh.points.size()) - face.first;
        mesh.faces.push_back(face);
    }
}

unsigned* triangulate_merged_face(const VoxelMesh& mesh, const MergedFace& face, unsigned base,
                                  unsigned* out) {
    // A strip between the two ways round from the first corner to the
    // opposite one, with the triangles at those corners as its ends.
    // Inside it, a triangle has one segment on one way and its third point
    // on the other, which holds no point on that segment's line but the
    // two corners the ends take: so no triangle is without area.
    const uint32_t n = face.count, m = face.opposite;
    const VoxelMesh::Point& corner = mesh.points[face.first];
    // Both ways are as long: the strip keeps them level, and its triangles
    // stay broad.
    auto along = [&](uint32_t place) {
        const VoxelMesh::Point& p = mesh.points[face.first + place];
        return std::abs(p.x - corner.x) + std::abs(p.y - corner.y) + std::abs(p.z - corner.z);
    };
    auto emit = [&](uint32_t a, uint32_t b, uint32_t c) {
        out[0] = base + a;
        out[1] = base + b;
        out[2] = base + c;
        out += 3;
    };
    emit(0, 1, n - 1);
    uint32_t i = 1, j = n - 1;
    while (i + 1 < m || j > m + 1) {
        if (j == m + 1 || (i + 1 < m && along(i + 1) <= along(j - 1))) {
            emit(i, i + 1, j);
            i++;
        } else {
            emit(i, j - 1, j);
            j--;
        }
    }
    emit(m - 1, m, m + 1);
    return out;
}
