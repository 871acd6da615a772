#pragma once

// The client's drawable side of voxel files.

#include "client/voxel_mesh.h"
#include "protocol/color.h"

#include <cmath>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <string>
#include <vector>

class ReferencePoint;
class VoxelFile;

// A voxel file drawn as lit, coloured triangles: its visible faces merged
// into larger polygons without cracks (VoxelMesh), compiled once into
// display lists. There is one per file, made on demand and kept
// for the whole run; it reads the file's cells and palette when it draws.
class VoxelModel {
public:
    explicit VoxelModel(VoxelFile* file);
    ~VoxelModel();
    VoxelModel(const VoxelModel&) = delete;
    VoxelModel& operator=(const VoxelModel&) = delete;

    // Sends every visible face in the current GL state, every colour with
    // the alpha byte alpha × 255; the model's offsets place it when
    // `use_offset` is set. Client-array state is restored afterwards.
    void draw_immediate(float alpha, bool use_offset);
    // Compiles the list on first use, then disables 2-D texturing and calls
    // it. Edits of the file show only after update or update_model.
    void draw();
    // Compiles the list again, or only when there is none yet unless forced.
    void update(bool force);
    ReferencePoint* get_point(const std::string& name);
    // The merged faces the model is drawn with, for the file as it is now.
    size_t get_face_count();

    VoxelFile* file; // not owned
    // The first of MODEL_LISTS lists, one per side of the cells; 0 while
    // none has been compiled.
    unsigned display_list = 0;
    static constexpr int MODEL_LISTS = 6;

private:
    void compile();
    void prepare(unsigned char alpha, bool use_offset);
    void release_arrays();
    void bind_arrays();
    // A bit per side that may show under `modelview` and the current
    // projection.
    unsigned get_facing_sides(const glm::mat4& modelview) const;
    // Whether the current blending leaves an opaque colour as it is, so
    // that the list may be drawn without it.
    static bool blending_keeps_opaque();
    // Whether linear fog in force starts beyond every point of the list
    // under `modelview`, and so leaves all its colours alone.
    bool before_fog(const glm::mat4& modelview) const;

    VoxelMesh mesh;
    // Per vertex of every outline: position and normal (six floats), and an
    // RGBA colour. Triangles by side: those of side s start at
    // side_first[s] in `indices`.
    std::vector<float> geometry;
    std::vector<unsigned char> colors;
    std::vector<unsigned> indices;
    unsigned side_first[MODEL_LISTS + 1] = {};
    // What the arrays were built from.
    unsigned geometry_revision = 0;
    glm::vec3 geometry_base = glm::vec3(0.0f);
    bool has_geometry = false;
    bool has_colors = false;
    unsigned char colors_alpha = 0;
    RGBColor colors_palette[256];
    // Arrays that only fed a compile are dropped afterwards; a model drawn
    // immediately keeps them, since it is drawn again next frame.
    bool keep_arrays = false;
    // The box of the list's vertices in model space; empty before the
    // first compile.
    glm::vec3 list_min = glm::vec3(INFINITY);
    glm::vec3 list_max = glm::vec3(-INFINITY);
    // The lowest and highest plane of each side's faces in model space.
    float side_planes[MODEL_LISTS][2] = {};
};

// The file's model, made (with no display list yet) on first request; null
// for a null file.
VoxelModel* get_model(VoxelFile* file);
// Compiles the file's model again when it has one.
void update_model(VoxelFile* file);
// load_voxel(name)'s model; null when the file does not load.
VoxelModel* load_model(const std::string& name);

// The client's hook for reload_voxels: gives the file a model if it has
// none and compiles the model again.
void reload_model(VoxelFile* file);

// Multiplies the current GL matrix by a translation to the point, moved a
// hundredth of a unit along every axis.
void translate_to(const ReferencePoint& point);

// A model placed in the world as props are: polygon offset fill with
// `polygon_offset` as factor and units, translated to `position` and scaled
// by `scale`. Alpha 1 draws the display list, anything less draws the
// faces immediately with that alpha. A null model draws nothing.
void draw_placed_model(VoxelModel* model, const glm::vec3& position, float scale,
                       float polygon_offset, float alpha);
