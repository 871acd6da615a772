#pragma once

#include "protocol/color.h"

#include <cstddef>
#include <cstdint>
#include <glm/vec3.hpp>
#include <string>
#include <unordered_map>
#include <vector>

struct PHYSFS_File;
class BaseStream;
class VoxelModel;
namespace World {
class ModelShape;
} // namespace World

// A cell value that holds no voxel; any other value indexes the palette.
constexpr unsigned char VOXEL_EMPTY = 255;
// Largest extent on any axis that a file may have or an edit may produce:
// a .vox header is untrusted and its sizes decide an allocation.
constexpr int VOXEL_MAX_SIZE = 512;
// Largest offset magnitude a file may have or an edit may produce: far
// beyond any real model, yet with a size added still far inside int and
// exact in a float.
constexpr int VOXEL_MAX_OFFSET = 1 << 20;
// The point count is a single byte in the file.
constexpr unsigned VOXEL_MAX_POINTS = 255;

class ReferencePoint {
public:
    ReferencePoint(const std::string& name, int x, int y, int z) : name(name), x(x), y(y), z(z) {}

    std::string name;
    int x, y, z;
};

// The sides of a cell in the order the mesher visits them. The Z faces carry
// (0, 0, -1) on top and (0, 0, 1) underneath: the lights of setup_lighting
// shine up from below, so that tops are the lit faces.
enum VoxelSide : unsigned char {
    SIDE_POS_Y = 0,
    SIDE_NEG_Y = 1,
    SIDE_POS_Z = 2,
    SIDE_NEG_Z = 3,
    SIDE_POS_X = 4,
    SIDE_NEG_X = 5,
};

// Normal of each side, as emitted with the face.
inline constexpr int voxel_side_normals[6][3] = {
    {0, 1, 0}, {0, -1, 0}, {0, 0, -1}, {0, 0, 1}, {1, 0, 0}, {-1, 0, 0},
};

// Corners of each side as unit offsets from the cell's minimum corner, in
// emission order: counter-clockwise seen from outside the cell.
inline constexpr int voxel_side_corners[6][4][3] = {
    {{0, 1, 0}, {0, 1, 1}, {1, 1, 1}, {1, 1, 0}}, {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}},
    {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}}, {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}},
    {{1, 0, 0}, {1, 1, 0}, {1, 1, 1}, {1, 0, 1}}, {{0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0}},
};

// One visible face: a side of a non-empty cell whose neighbour is empty or
// outside the grid. The colour is a palette index, not a colour, so palette
// edits show without rebuilding the faces.
struct VoxelFace {
    uint16_t x, y, z; // grid cell, not model space: add the offsets to place it
    unsigned char side;
    unsigned char color;
};

class VoxelFile {
public:
    VoxelFile();
    VoxelFile(int x, int y, int z);
    explicit VoxelFile(PHYSFS_File* file);
    explicit VoxelFile(const std::string& path);

    // Readers replace sizes, offsets, cells, palette and points only when the
    // whole input is valid; otherwise the file keeps what it had and they
    // return false. Neither touches the shape cache or the display model.
    bool read(BaseStream& stream);
    bool load_fp(PHYSFS_File* file);
    bool load(const std::string& path);

    // Writers return false when any write (or, for save, the close or the
    // final rename) failed, or when the file cannot be expressed in the
    // format. save writes a temporary file beside the target and renames it
    // over the target, so a failed save leaves the previous file whole.
    bool write(BaseStream& stream) const;
    bool save_fp(PHYSFS_File* file) const;
    bool save(const std::string& path) const;

    // Edits that would give a negative size, an axis over VOXEL_MAX_SIZE or
    // an offset beyond VOXEL_MAX_OFFSET change nothing and return false.
    bool reset(int x, int y, int z);
    bool resize(int x, int y, int z, int x_size, int y_size, int z_size);
    bool scale(float fx, float fy, float fz);
    bool set_offset(int x, int y, int z);
    void update_box();
    bool optimize();
    bool rotate();

    // Refuses (and prints why) once the file holds VOXEL_MAX_POINTS points.
    bool add_point(const std::string& name, int x, int y, int z);
    void remove_point(unsigned index);
    // Points into `points`: adding or removing a point invalidates it.
    ReferencePoint* get_point(const std::string& name);

    size_t get_index(int x, int y, int z) const {
        return (size_t(x) * size_t(y_size) + size_t(y)) * size_t(z_size) + size_t(z);
    }
    bool in_grid(int x, int y, int z) const {
        return x >= 0 && y >= 0 && z >= 0 && x < x_size && y < y_size && z < z_size;
    }
    // VOXEL_EMPTY outside the grid.
    unsigned char get(int x, int y, int z) const {
        return in_grid(x, y, z) ? data[get_index(x, y, z)] : VOXEL_EMPTY;
    }
    bool is_solid(int x, int y, int z) const { return get(x, y, z) != VOXEL_EMPTY; }
    void set(int x, int y, int z, unsigned char value);
    size_t get_cell_count() const { return size_t(x_size) * size_t(y_size) * size_t(z_size); }

    // The visible faces, in the order they are drawn: cells in index order,
    // sides in VoxelSide order. Built on first request after any change to
    // the cells and kept until the next one.
    const std::vector<VoxelFace>& get_faces();
    void build_faces(std::vector<VoxelFace>& faces) const;
    // Call after writing `data` directly; every member edit does it itself.
    void mark_changed() { revision++; }

    // Defined by the physics code: one shape per exact scale, built once.
    World::ModelShape* get_shape(float scale);

    std::vector<unsigned char> data;
    RGBColor palette[256];
    int x_size = 0, y_size = 0, z_size = 0;
    int x_offset = 0, y_offset = 0, z_offset = 0;
    glm::vec3 min = glm::vec3(0.0f), max = glm::vec3(0.0f);
    std::string name;
    std::vector<ReferencePoint> points;
    std::unordered_map<float, World::ModelShape*> shapes;
    VoxelModel* model = nullptr; // the client's display model; always null in the server

    // Bumped by every change to the cells; the face list follows it.
    unsigned revision = 0;

private:
    std::vector<VoxelFace> faces;
    unsigned faces_revision = ~0u;
};

// The alpha byte a face is drawn with: alpha × 255 truncated, clamped.
unsigned char voxel_alpha_byte(float alpha);

// Loaded files by name; entries live until the process ends.
extern std::unordered_map<std::string, VoxelFile*>& voxel_cache;

// "data/gfx/" + name + ".vox", from the cache or read and cached; null
// (nothing cached) when the name is not a safe resource name or the file
// cannot be opened or is not valid.
VoxelFile* load_voxel(const std::string& name);
// Re-reads every cached file in place, keeping a file's old contents when
// its new one cannot be read. `on_reload` (the client recompiles the display
// model there) runs for every cached file afterwards.
void reload_voxels(void (*on_reload)(VoxelFile*) = nullptr);

std::string get_voxel_path(const std::string& name);
