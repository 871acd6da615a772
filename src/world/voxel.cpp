/*
 * Reads, writes, edits and caches voxel models. The stream format is three int32 sizes, three
 * int32 offsets, the cells with z varying fastest (index (x*Y + y)*Z + z), a 768-byte RGB palette,
 * and an optional count byte followed by that many named points of three int32 each. Every reader
 * and edit validates first, builds new cells aside, and only then swaps them in and sets sizes and
 * offsets. It then calls update_box to recompute the float bounds and mark_changed to bump
 * revision, which makes get_faces rebuild the face list on its next call. load_voxel keeps each
 * model it loads by name for the life of the process, and reload_voxels reloads them in place.
 */
#include "world/voxel.h"

#include "protocol/datastream.h"
#include "protocol/debug.h"
#include "world/resource.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <physfs.h>

// Never destroyed, like the files it holds, so nothing that outlives static
// destruction can find it gone.
std::unordered_map<std::string, VoxelFile*>& voxel_cache =
    *new std::unordered_map<std::string, VoxelFile*>();

static constexpr unsigned PALETTE_BYTES = 256 * 3;

static void print_invalid_voxel_file(const std::string& path) {
    std::printf("Invalid voxel file (%s)\n", path.c_str());
    std::fflush(stdout);
}

static bool valid_size(int size) {
    return size >= 0 && size <= VOXEL_MAX_SIZE;
}

static bool valid_sizes(int x, int y, int z) {
    return valid_size(x) && valid_size(y) && valid_size(z);
}

// Takes int64_t so that sums such as an offset plus a shift can be checked before they are
// narrowed back to int.
static bool valid_offset(int64_t v) {
    return v >= -VOXEL_MAX_OFFSET && v <= VOXEL_MAX_OFFSET;
}

static bool valid_offsets(int64_t x, int64_t y, int64_t z) {
    return valid_offset(x) && valid_offset(y) && valid_offset(z);
}

std::string get_voxel_path(const std::string& name) {
    return "data/gfx/" + name + ".vox";
}

unsigned char voxel_alpha_byte(float alpha) {
    // The negated test sends NaN as well as zero and negative values to 0. For example, 0.5 gives
    // 127 after truncation.
    if (!(alpha > 0.0f))
        return 0;
    if (alpha >= 1.0f)
        return 255;
    return (unsigned char)(alpha * 255.0f);
}

VoxelFile::VoxelFile() {}

VoxelFile::VoxelFile(int x, int y, int z) {
    reset(x, y, z);
}

VoxelFile::VoxelFile(PHYSFS_File* file) {
    load_fp(file);
}

VoxelFile::VoxelFile(const std::string& path) {
    load(path);
}

bool VoxelFile::read(BaseStream& stream) {
    // The caller's failure flag is set aside and cleared, so only this model's reads are tested;
    // it is restored only on success.
    bool failed_before = stream.read_failed;
    stream.read_failed = false;

    int sizes[3], offsets[3];
    for (int& v : sizes)
        v = stream.read_int32();
    for (int& v : offsets)
        v = stream.read_int32();
    if (stream.read_failed || !valid_sizes(sizes[0], sizes[1], sizes[2]) ||
        !valid_offsets(offsets[0], offsets[1], offsets[2])) {
        stream.read_failed = true;
        return false;
    }

    // Checked before allocating, so a short file cannot ask for the cap.
    size_t count = size_t(sizes[0]) * size_t(sizes[1]) * size_t(sizes[2]);
    unsigned pos = stream.tell(), length = stream.get_size();
    // Compares the cell count plus the palette with the bytes left. A header asking for 512 × 512
    // × 512 cells in a small file is refused before any allocation.
    if (pos > length || count + PALETTE_BYTES > size_t(length - pos)) {
        stream.read_failed = true;
        return false;
    }
    std::vector<unsigned char> cells(count);
    unsigned char colors[PALETTE_BYTES];
    if (!stream.read(reinterpret_cast<char*>(cells.data()), unsigned(count)) ||
        !stream.read(reinterpret_cast<char*>(colors), PALETTE_BYTES)) {
        stream.read_failed = true;
        return false;
    }

    // The point block is optional: a file may end right after the palette.
    std::vector<ReferencePoint> new_points;
    char count_byte;
    // A failed read of the count byte means the file ended after the palette. The restore below
    // clears whatever flag that read left, so the model still loads.
    if (stream.read(&count_byte, 1)) {
        unsigned point_count = (unsigned char)count_byte;
        new_points.reserve(point_count);
        for (unsigned i = 0; i < point_count; i++) {
            std::string point_name;
            stream.read_string(point_name);
            int x = stream.read_int32();
            int y = stream.read_int32();
            int z = stream.read_int32();
            // A truncated point list fails the whole read, and the members assigned below stay
            // untouched.
            if (stream.read_failed)
                return false;
            new_points.emplace_back(point_name, x, y, z);
        }
    }
    stream.read_failed = failed_before;

    // Members change only past this point, once every byte has been read and checked.
    x_size = sizes[0];
    y_size = sizes[1];
    z_size = sizes[2];
    x_offset = offsets[0];
    y_offset = offsets[1];
    z_offset = offsets[2];
    data.swap(cells);
    for (unsigned i = 0; i < 256; i++)
        palette[i] = RGBColor(colors[i * 3], colors[i * 3 + 1], colors[i * 3 + 2]);
    points.swap(new_points);
    update_box();
    mark_changed();
    return true;
}

bool VoxelFile::load_fp(PHYSFS_File* file) {
    FileStream stream(file);
    return read(stream);
}

bool VoxelFile::load(const std::string& path) {
    PHYSFS_File* file = PHYSFS_openRead(path.c_str());
    if (file == nullptr) {
        print_filesystem_error(path);
        return false;
    }
    bool ok = load_fp(file);
    PHYSFS_close(file);
    if (!ok)
        print_invalid_voxel_file(path);
    return ok;
}

// Whether the format can hold the file: writing anything else would give a
// file that does not load again.
static bool is_writable(const VoxelFile& file) {
    if (!valid_sizes(file.x_size, file.y_size, file.z_size) ||
        !valid_offsets(file.x_offset, file.y_offset, file.z_offset) ||
        file.data.size() != file.get_cell_count() || file.points.size() > VOXEL_MAX_POINTS)
        return false;
    for (const ReferencePoint& point : file.points)
        if (point.name.find('\0') != std::string::npos)
            return false;
    return true;
}

bool VoxelFile::write(BaseStream& stream) const {
    if (!is_writable(*this))
        return false;

    bool failed_before = stream.write_failed;
    stream.write_failed = false;
    stream.write_int32(x_size);
    stream.write_int32(y_size);
    stream.write_int32(z_size);
    stream.write_int32(x_offset);
    stream.write_int32(y_offset);
    stream.write_int32(z_offset);
    stream.write(reinterpret_cast<const char*>(data.data()), unsigned(data.size()));
    unsigned char colors[PALETTE_BYTES];
    for (unsigned i = 0; i < 256; i++) {
        colors[i * 3] = palette[i].r;
        colors[i * 3 + 1] = palette[i].g;
        colors[i * 3 + 2] = palette[i].b;
    }
    stream.write(reinterpret_cast<const char*>(colors), PALETTE_BYTES);
    // One byte is enough because is_writable has already capped the list at VOXEL_MAX_POINTS.
    stream.write_uint8((unsigned char)points.size());
    for (const ReferencePoint& point : points) {
        stream.write_string(point.name);
        stream.write_int32(point.x);
        stream.write_int32(point.y);
        stream.write_int32(point.z);
    }
    bool ok = !stream.write_failed;
    // Keeps the stream's failure flag sticky: an earlier failure stays set even when this write
    // succeeded.
    stream.write_failed = failed_before || !ok;
    return ok;
}

bool VoxelFile::save_fp(PHYSFS_File* file) const {
    FileStream stream(file);
    return write(stream);
}

bool VoxelFile::save(const std::string& path) const {
    if (!is_writable(*this)) {
        print_invalid_voxel_file(path);
        return false;
    }
    // Checked here as well as in write, so the invalid-file message is printed before any file is
    // opened.
    return save_replacing(path, [this](PHYSFS_File* file) { return save_fp(file); });
}

bool VoxelFile::reset(int x, int y, int z) {
    if (!valid_sizes(x, y, z))
        return false;
    x_size = x;
    y_size = y;
    z_size = z;
    data.assign(get_cell_count(), VOXEL_EMPTY);
    points.clear();
    update_box();
    mark_changed();
    return true;
}

bool VoxelFile::resize(int x, int y, int z, int new_x_size, int new_y_size, int new_z_size) {
    // A zero shift to the same sizes counts as success without copying the cells.
    if (x == 0 && y == 0 && z == 0 && new_x_size == x_size && new_y_size == y_size &&
        new_z_size == z_size)
        return true;
    if (!valid_sizes(new_x_size, new_y_size, new_z_size))
        return false;
    // Summed in int64_t so that a shift near INT_MAX cannot overflow before valid_offsets rejects
    // it.
    int64_t new_x_offset = int64_t(x_offset) + x;
    int64_t new_y_offset = int64_t(y_offset) + y;
    int64_t new_z_offset = int64_t(z_offset) + z;
    if (!valid_offsets(new_x_offset, new_y_offset, new_z_offset))
        return false;

    std::vector<unsigned char> cells(size_t(new_x_size) * new_y_size * new_z_size, VOXEL_EMPTY);
    // Only the run of z that lies inside the old grid is copied; the rest of
    // each column stays empty.
    int64_t k_begin = std::max<int64_t>(0, -int64_t(z));
    int64_t k_end = std::min<int64_t>(new_z_size, int64_t(z_size) - z);
    if (k_begin < k_end) {
        for (int i = 0; i < new_x_size; i++) {
            // The new cell i is old cell x + i, and the offset grows by the same shift, so every
            // kept voxel stays at its model-space position.
            int64_t old_x = int64_t(x) + i;
            if (old_x < 0 || old_x >= x_size)
                continue;
            for (int j = 0; j < new_y_size; j++) {
                int64_t old_y = int64_t(y) + j;
                if (old_y < 0 || old_y >= y_size)
                    continue;
                size_t to = (size_t(i) * new_y_size + j) * new_z_size + size_t(k_begin);
                size_t from = get_index(int(old_x), int(old_y), int(z + k_begin));
                // A single memcpy per column works because z is the contiguous axis in both
                // layouts.
                std::memcpy(&cells[to], &data[from], size_t(k_end - k_begin));
            }
        }
    }

    data.swap(cells);
    x_size = new_x_size;
    y_size = new_y_size;
    z_size = new_z_size;
    x_offset = int(new_x_offset);
    y_offset = int(new_y_offset);
    z_offset = int(new_z_offset);
    update_box();
    mark_changed();
    return true;
}

bool VoxelFile::scale(float fx, float fy, float fz) {
    if (fx == 1.0f && fy == 1.0f && fz == 1.0f)
        return true;
    const float factors[3] = {fx, fy, fz};
    const int sizes[3] = {x_size, y_size, z_size};
    const int offsets[3] = {x_offset, y_offset, z_offset};
    int new_sizes[3], new_offsets[3];
    for (int a = 0; a < 3; a++) {
        // A zero factor is accepted and gives size 0 on that axis. The loops over that axis then
        // never run, so source never divides by zero.
        if (!std::isfinite(factors[a]) || factors[a] < 0.0f)
            return false;
        float size = factors[a] * float(sizes[a]);
        float offset = factors[a] * float(offsets[a]);
        // The negated comparison also rejects a NaN offset.
        if (size > float(VOXEL_MAX_SIZE) || !(std::fabs(offset) <= float(VOXEL_MAX_OFFSET)))
            return false;
        // Both values are truncated. For example, x_size 10 and fx 1.5 give 15 cells, and offset
        // -3 gives -4.5, which becomes -4.
        new_sizes[a] = int(size);
        new_offsets[a] = int(offset);
    }

    // Nearest-lower sampling; the clamp only guards against float rounding
    // at the top edge, which the truncated size already rules out in exact
    // arithmetic.
    auto source = [](int i, float factor, int size) {
        int s = int(float(i) / factor);
        return s < size ? s : size - 1;
    };
    std::vector<unsigned char> cells(size_t(new_sizes[0]) * new_sizes[1] * new_sizes[2]);
    size_t to = 0;
    for (int i = 0; i < new_sizes[0]; i++) {
        int si = source(i, fx, x_size);
        for (int j = 0; j < new_sizes[1]; j++) {
            int sj = source(j, fy, y_size);
            // Because z is the innermost axis, the column start is computed once and each k adds
            // its sampled z.
            size_t from = get_index(si, sj, 0);
            for (int k = 0; k < new_sizes[2]; k++)
                cells[to++] = data[from + size_t(source(k, fz, z_size))];
        }
    }

    data.swap(cells);
    x_size = new_sizes[0];
    y_size = new_sizes[1];
    z_size = new_sizes[2];
    x_offset = new_offsets[0];
    y_offset = new_offsets[1];
    z_offset = new_offsets[2];
    update_box();
    mark_changed();
    return true;
}

bool VoxelFile::set_offset(int x, int y, int z) {
    if (!valid_offsets(x, y, z))
        return false;
    x_offset = x;
    y_offset = y;
    z_offset = z;
    update_box();
    return true;
}

void VoxelFile::update_box() {
    min = glm::vec3(float(x_offset), float(y_offset), float(z_offset));
    max = min + glm::vec3(float(x_size), float(y_size), float(z_size));
}

bool VoxelFile::optimize() {
    // An empty grid crops to nothing at its far corner: start = size and
    // size 0 on every axis.
    int low[3] = {x_size, y_size, z_size};
    int high[3] = {x_size - 1, y_size - 1, z_size - 1};
    bool any = false;
    for (int x = 0; x < x_size; x++)
        for (int y = 0; y < y_size; y++)
            for (int z = 0; z < z_size; z++) {
                if (data[get_index(x, y, z)] == VOXEL_EMPTY)
                    continue;
                const int cell[3] = {x, y, z};
                for (int a = 0; a < 3; a++) {
                    if (!any || cell[a] < low[a])
                        low[a] = cell[a];
                    if (!any || cell[a] > high[a])
                        high[a] = cell[a];
                }
                any = true;
            }
    return resize(low[0], low[1], low[2], high[0] - low[0] + 1, high[1] - low[1] + 1,
                  high[2] - low[2] + 1);
}

bool VoxelFile::rotate() {
    // A quarter turn about the z axis in model space: a cell spanning y'..y'+1 ends up spanning
    // -y'-1..-y' in x, and the old x becomes the new y. Only the new x offset needs a check, since
    // the new y offset is the old x offset.
    int64_t new_x_offset = -int64_t(y_offset) - y_size;
    if (!valid_offsets(new_x_offset, x_offset, z_offset))
        return false;
    std::vector<unsigned char> cells(data.size());
    // Old cell (x, y, z) goes to (Y - 1 - y, x, z) of the Y × X × Z grid.
    for (int x = 0; x < x_size && z_size > 0; x++)
        for (int y = 0; y < y_size; y++) {
            size_t from = get_index(x, y, 0);
            // The destination index uses x_size as the new Y extent and y_size - 1 - y as the new
            // x.
            size_t to = (size_t(y_size - 1 - y) * x_size + x) * z_size;
            std::memcpy(&cells[to], &data[from], size_t(z_size));
        }
    data.swap(cells);
    std::swap(x_size, y_size);
    y_offset = x_offset;
    x_offset = int(new_x_offset);
    update_box();
    mark_changed();
    return true;
}

bool VoxelFile::add_point(const std::string& point_name, int x, int y, int z) {
    // Keeps the point count within the single byte it is written as.
    if (points.size() >= VOXEL_MAX_POINTS) {
        std::printf("Cannot add reference point %s: a model holds at most %u\n", point_name.c_str(),
                    VOXEL_MAX_POINTS);
        std::fflush(stdout);
        return false;
    }
    points.emplace_back(point_name, x, y, z);
    return true;
}

void VoxelFile::remove_point(unsigned index) {
    // An out-of-range index is ignored.
    if (index < points.size())
        points.erase(points.begin() + index);
}

ReferencePoint* VoxelFile::get_point(const std::string& point_name) {
    // With duplicate names, the first point in list order is returned.
    for (ReferencePoint& point : points)
        if (point.name == point_name)
            return &point;
    return nullptr;
}

void VoxelFile::set(int x, int y, int z, unsigned char value) {
    // Writes outside the grid are dropped without bumping revision.
    if (!in_grid(x, y, z))
        return;
    data[get_index(x, y, z)] = value;
    mark_changed();
}

void VoxelFile::build_faces(std::vector<VoxelFace>& out) const {
    out.clear();
    // A data size that disagrees with the sizes gives an empty list, so the neighbour reads below
    // never leave the vector.
    if (data.size() != get_cell_count())
        return;
    // Worked example: with y_size 4 and z_size 3, the x neighbour is 12 cells away and the y
    // neighbour 3 away.
    const size_t x_stride = size_t(y_size) * z_size, y_stride = size_t(z_size);
    const unsigned char* cells = data.data();
    size_t index = 0;
    for (int x = 0; x < x_size; x++)
        for (int y = 0; y < y_size; y++)
            for (int z = 0; z < z_size; z++, index++) {
                unsigned char color = cells[index];
                if (color == VOXEL_EMPTY)
                    continue;
                // Same order as VoxelSide.
                const bool open[6] = {
                    y + 1 >= y_size || cells[index + y_stride] == VOXEL_EMPTY,
                    y == 0 || cells[index - y_stride] == VOXEL_EMPTY,
                    z + 1 >= z_size || cells[index + 1] == VOXEL_EMPTY,
                    z == 0 || cells[index - 1] == VOXEL_EMPTY,
                    x + 1 >= x_size || cells[index + x_stride] == VOXEL_EMPTY,
                    x == 0 || cells[index - x_stride] == VOXEL_EMPTY,
                };
                // Emits up to six faces per solid cell; a fully enclosed cell emits none.
                for (unsigned char side = 0; side < 6; side++)
                    if (open[side])
                        out.push_back(
                            VoxelFace{uint16_t(x), uint16_t(y), uint16_t(z), side, color});
            }
}

const std::vector<VoxelFace>& VoxelFile::get_faces() {
    // faces_revision starts at ~0u, so the first call builds the list.
    if (faces_revision != revision) {
        build_faces(faces);
        faces_revision = revision;
    }
    return faces;
}

VoxelFile* load_voxel(const std::string& name) {
    auto found = voxel_cache.find(name);
    // Only successful loads are cached, so a failed name is opened again on every call.
    if (found != voxel_cache.end())
        return found->second;
    // Model names arrive in maps and server messages.
    if (!check_resource_name(name))
        return nullptr;
    std::string path = get_voxel_path(name);
    PHYSFS_File* handle = PHYSFS_openRead(path.c_str());
    if (handle == nullptr) {
        print_filesystem_error(path);
        return nullptr;
    }
    VoxelFile* file = new VoxelFile();
    bool ok = file->load_fp(handle);
    PHYSFS_close(handle);
    if (!ok) {
        print_invalid_voxel_file(path);
        delete file;
        return nullptr;
    }
    file->name = name;
    // The entry and its file are never removed or freed, so returned pointers stay usable for the
    // whole run.
    voxel_cache[name] = file;
    return file;
}

void reload_voxels(void (*on_reload)(VoxelFile*)) {
    for (auto& entry : voxel_cache) {
        VoxelFile* file = entry.second;
        // load keeps the old contents on any failure, so every pointer to
        // the file keeps seeing a whole model.
        file->load(get_voxel_path(entry.first));
        // Runs even when that file failed to reload and kept its old contents.
        if (on_reload != nullptr)
            on_reload(file);
    }
}
