/*
 * Turns a voxel file's face list into a quad mesh for fixed-function OpenGL and draws it, either
 * from client-side vertex arrays or through a display list recorded from them. prepare rebuilds
 * positions and normals only when the file's revision or the offset changes, and colours only when
 * the faces, alpha or palette change. compile records an opaque, offset draw into a display list
 * and frees the arrays afterwards unless an immediate draw asked to keep them. draw_placed_model
 * places a model and picks the display list for opaque draws and the arrays for translucent ones.
 */
#include "world/voxel_gl.h"

#include "world/voxel.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>

namespace {

// Floats per vertex: three of position, then three of normal; colours are kept in a separate byte
// array.
constexpr int GEOMETRY_STRIDE = 6; // position, normal

} // namespace

VoxelModel::VoxelModel(VoxelFile* file) : file(file) {}

VoxelModel::~VoxelModel() {
    if (display_list != 0)
        glDeleteLists(display_list, 1);
}

void VoxelModel::prepare(unsigned char alpha, bool use_offset) {
    const std::vector<VoxelFace>& faces = file->get_faces();
    glm::vec3 base(0.0f);
    if (use_offset)
        base = glm::vec3(float(file->x_offset), float(file->y_offset), float(file->z_offset));
    bool new_faces = !has_geometry || geometry_revision != file->revision;
    if (new_faces || geometry_base != base) {
        // Four corners per face, so 10 faces give 40 vertices and 240 floats.
        geometry.resize(faces.size() * 4 * GEOMETRY_STRIDE);
        float* v = geometry.data();
        for (const VoxelFace& face : faces) {
            const int* normal = voxel_side_normals[face.side];
            for (const auto& corner : voxel_side_corners[face.side]) {
                v[0] = base.x + float(face.x + corner[0]);
                v[1] = base.y + float(face.y + corner[1]);
                v[2] = base.z + float(face.z + corner[2]);
                v[3] = float(normal[0]);
                v[4] = float(normal[1]);
                v[5] = float(normal[2]);
                v += GEOMETRY_STRIDE;
            }
        }
        geometry_revision = file->revision;
        geometry_base = base;
        has_geometry = true;
    }
    // Colours come from the palette as it is now: the HUD and the voxel
    // editor change palettes between frames without touching the cells.
    if (new_faces || !has_colors || colors_alpha != alpha ||
        !std::equal(file->palette, file->palette + 256, colors_palette)) {
        // Four RGBA bytes per corner, written in the same face and corner order as the geometry,
        // so vertex n of both arrays matches.
        colors.resize(faces.size() * 4 * 4);
        unsigned char* c = colors.data();
        for (const VoxelFace& face : faces) {
            const RGBColor& color = file->palette[face.color];
            for (int corner = 0; corner < 4; corner++, c += 4) {
                c[0] = color.r;
                c[1] = color.g;
                c[2] = color.b;
                c[3] = alpha;
            }
        }
        // Stores the palette so the next call can detect any change to it.
        std::copy(file->palette, file->palette + 256, colors_palette);
        colors_alpha = alpha;
        has_colors = true;
    }
}

void VoxelModel::release_arrays() {
    // Swapping with an empty vector frees the storage, which clear would keep; the flags force the
    // next prepare to rebuild both arrays.
    std::vector<float>().swap(geometry);
    std::vector<unsigned char>().swap(colors);
    has_geometry = false;
    has_colors = false;
}

void VoxelModel::draw_immediate(float alpha, bool use_offset) {
    // A draw outside compile means the arrays are read every frame, so compile must then leave
    // them in memory.
    if (!compiling)
        keep_arrays = true;
    prepare(voxel_alpha_byte(alpha), use_offset);
    GLsizei count = GLsizei(geometry.size() / GEOMETRY_STRIDE);
    if (count == 0)
        return;
    // Saves the caller's client array state, which the pop restores.
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    const GLsizei stride = GEOMETRY_STRIDE * sizeof(float);
    glVertexPointer(3, GL_FLOAT, stride, geometry.data());
    glNormalPointer(GL_FLOAT, stride, geometry.data() + 3);
    // Stride 0 means the colours are tightly packed, four bytes per vertex.
    glColorPointer(4, GL_UNSIGNED_BYTE, 0, colors.data());
    glDrawArrays(GL_QUADS, 0, count);
    glPopClientAttrib();
}

void VoxelModel::compile() {
    if (display_list == 0)
        display_list = glGenLists(1);
    // glGenLists returns 0 on failure; the model is then simply not drawn.
    if (display_list == 0)
        return;
    compiling = true;
    glNewList(display_list, GL_COMPILE);
    // The list bakes in alpha 255, the file offset and the current palette, so later changes show
    // only after update(true) recompiles.
    draw_immediate(1.0f, true);
    glEndList();
    compiling = false;
    if (!keep_arrays)
        release_arrays();
}

void VoxelModel::draw() {
    // The display list is built lazily on the first draw.
    if (display_list == 0)
        compile();
    glDisable(GL_TEXTURE_2D);
    if (display_list != 0)
        glCallList(display_list);
}

void VoxelModel::update(bool force) {
    if (force || display_list == 0)
        compile();
}

ReferencePoint* VoxelModel::get_point(const std::string& name) {
    return file->get_point(name);
}

VoxelModel* VoxelFile::get_model() {
    if (model == nullptr)
        model = new VoxelModel(this);
    return model;
}

void VoxelFile::update_model() {
    if (model != nullptr)
        model->update(true);
}

VoxelModel* load_model(const std::string& name) {
    VoxelFile* file = load_voxel(name);
    return file == nullptr ? nullptr : file->get_model();
}

void reload_model(VoxelFile* file) {
    file->get_model()->update(true);
}

void ReferencePoint::translate() {
    glTranslatef(float(x) + 0.01f, float(y) + 0.01f, float(z) + 0.01f);
}

void draw_placed_model(VoxelModel* model, const glm::vec3& position, float scale,
                       float polygon_offset, float alpha) {
    if (model == nullptr)
        return;
    // Offsets are rounded down to sixteen steps of 1/32: Mesa's software
    // rasteriser compiles code per polygon offset and keeps only 64 such
    // variants, so a map of props with offsets all different compiled
    // anew every frame. Steps finer than that barely separate depths.
    float offset = std::floor(polygon_offset * 32.0f) / 32.0f;
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(offset, offset);
    glPushMatrix();
    glTranslatef(position.x, position.y, position.z);
    glScalef(scale, scale, scale);
    // The display list holds only opaque colours, so translucent draws go through the arrays,
    // which also marks them to be kept.
    if (alpha >= 1.0f)
        model->draw();
    else
        model->draw_immediate(alpha, true);
    glPopMatrix();
    glDisable(GL_POLYGON_OFFSET_FILL);
}
