#include "client/voxel_model.h"

#include "client/gl_state.h"

#include "world/voxel.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <glm/common.hpp>
#include <glm/geometric.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <glm/mat3x3.hpp>
#include <glm/mat4x4.hpp>
#include <iterator>

namespace {

constexpr int GEOMETRY_STRIDE = 6; // position, normal

} // namespace

VoxelModel::VoxelModel(VoxelFile* file) : file(file) {}

VoxelModel::~VoxelModel() {
    if (display_list != 0)
        glDeleteLists(display_list, MODEL_LISTS);
}

void VoxelModel::prepare(unsigned char alpha, bool use_offset) {
    glm::vec3 base(0.0f);
    if (use_offset)
        base = glm::vec3(float(file->x_offset), float(file->y_offset), float(file->z_offset));
    bool new_faces = !has_geometry || geometry_revision != file->revision;
    if (new_faces) {
        build_voxel_mesh(file->get_faces(), mesh);
        std::fill(std::begin(side_first), std::end(side_first), 0u);
        for (const MergedFace& face : mesh.faces)
            side_first[face.side + 1] += 3 * (face.count - 2);
        for (int side = 0; side < MODEL_LISTS; side++)
            side_first[side + 1] += side_first[side];
        indices.resize(side_first[MODEL_LISTS]);
        unsigned next[MODEL_LISTS];
        std::copy(side_first, side_first + MODEL_LISTS, next);
        unsigned vertex = 0;
        for (const MergedFace& face : mesh.faces) {
            unsigned* end = triangulate_merged_face(mesh, face, vertex, &indices[next[face.side]]);
            next[face.side] = unsigned(end - indices.data());
            vertex += face.count;
        }
    }
    if (new_faces || geometry_base != base) {
        geometry.resize(mesh.points.size() * GEOMETRY_STRIDE);
        float* v = geometry.data();
        for (const MergedFace& face : mesh.faces) {
            const int* normal = voxel_side_normals[face.side];
            for (uint32_t i = face.first; i < face.first + face.count; i++) {
                const VoxelMesh::Point& point = mesh.points[i];
                v[0] = base.x + float(point.x);
                v[1] = base.y + float(point.y);
                v[2] = base.z + float(point.z);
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
        colors.resize(mesh.points.size() * 4);
        unsigned char* c = colors.data();
        for (const MergedFace& face : mesh.faces) {
            const RGBColor& color = file->palette[face.color];
            for (uint32_t corner = 0; corner < face.count; corner++, c += 4) {
                c[0] = color.r;
                c[1] = color.g;
                c[2] = color.b;
                c[3] = alpha;
            }
        }
        std::copy(file->palette, file->palette + 256, colors_palette);
        colors_alpha = alpha;
        has_colors = true;
    }
}

void VoxelModel::release_arrays() {
    std::vector<float>().swap(geometry);
    std::vector<unsigned char>().swap(colors);
    std::vector<unsigned>().swap(indices);
    std::vector<MergedFace>().swap(mesh.faces);
    std::vector<VoxelMesh::Point>().swap(mesh.points);
    has_geometry = false;
    has_colors = false;
}

void VoxelModel::bind_arrays() {
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    const GLsizei stride = GEOMETRY_STRIDE * sizeof(float);
    glVertexPointer(3, GL_FLOAT, stride, geometry.data());
    glNormalPointer(GL_FLOAT, stride, geometry.data() + 3);
    glColorPointer(4, GL_UNSIGNED_BYTE, 0, colors.data());
}

void VoxelModel::draw_immediate(float alpha, bool use_offset) {
    keep_arrays = true;
    prepare(voxel_alpha_byte(alpha), use_offset);
    if (indices.empty())
        return;
    bind_arrays();
    glDrawElements(GL_TRIANGLES, GLsizei(indices.size()), GL_UNSIGNED_INT, indices.data());
    glPopClientAttrib();
}

size_t VoxelModel::get_face_count() {
    if (!has_geometry || geometry_revision != file->revision)
        prepare(255, true);
    size_t count = mesh.faces.size();
    if (!keep_arrays)
        release_arrays();
    return count;
}

void VoxelModel::compile() {
    if (display_list == 0)
        display_list = glGenLists(MODEL_LISTS);
    if (display_list == 0)
        return;
    prepare(255, true);
    // One list per side, each with the range of planes its faces lie in,
    // so that draw() can leave out a side that faces away as a whole.
    for (int side = 0; side < MODEL_LISTS; side++) {
        side_planes[side][0] = INFINITY;
        side_planes[side][1] = -INFINITY;
    }
    list_min = glm::vec3(INFINITY);
    list_max = glm::vec3(-INFINITY);
    for (size_t i = 0; i < geometry.size(); i += GEOMETRY_STRIDE) {
        glm::vec3 corner(geometry[i], geometry[i + 1], geometry[i + 2]);
        list_min = glm::min(list_min, corner);
        list_max = glm::max(list_max, corner);
    }
    for (const MergedFace& face : mesh.faces) {
        float plane = geometry[face.first * GEOMETRY_STRIDE + voxel_side_axis(face.side)];
        side_planes[face.side][0] = std::min(side_planes[face.side][0], plane);
        side_planes[face.side][1] = std::max(side_planes[face.side][1], plane);
    }
    bind_arrays();
    for (int side = 0; side < MODEL_LISTS; side++) {
        glNewList(display_list + side, GL_COMPILE);
        if (side_first[side + 1] > side_first[side])
            glDrawElements(GL_TRIANGLES, GLsizei(side_first[side + 1] - side_first[side]),
                           GL_UNSIGNED_INT, indices.data() + side_first[side]);
        glEndList();
    }
    glPopClientAttrib();
    if (!keep_arrays)
        release_arrays();
}

unsigned VoxelModel::get_facing_sides(const glm::mat4& modelview) const {
    const unsigned all = (1u << MODEL_LISTS) - 1;
    // Only when GL culls back faces (the client leaves the usual cull mode
    // and winding alone) does a side that faces away draw nothing.
    if (!gl_state().cull)
        return all;
    float projection[16];
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    glm::mat4 m = glm::make_mat4(projection) * modelview;
    // The camera centre in model space, homogeneous: the point that rows
    // x, y and w of the matrix all send to 0 (w = 0 for a parallel view).
    // A face of outward normal n in the plane through p is front-facing
    // exactly when n . centre.xyz - (n . p) centre.w < 0, with the sign
    // this cofactor form gives.
    glm::dvec4 r0(m[0][0], m[1][0], m[2][0], m[3][0]);
    glm::dvec4 r1(m[0][1], m[1][1], m[2][1], m[3][1]);
    glm::dvec4 r3(m[0][3], m[1][3], m[2][3], m[3][3]);
    glm::dvec4 centre;
    for (int i = 0; i < 4; i++) {
        glm::dmat3 minor;
        for (int col = 0, j = 0; j < 4; j++) {
            if (j == i)
                continue;
            minor[col] = glm::dvec3(r0[j], r1[j], r3[j]);
            col++;
        }
        centre[i] = ((i + 3) % 2 == 0 ? 1.0 : -1.0) * glm::determinant(minor);
    }
    unsigned sides = 0;
    for (int side = 0; side < MODEL_LISTS; side++) {
        if (side_planes[side][0] > side_planes[side][1])
            continue;
        int axis = voxel_side_axis(side);
        // Outward, not the lighting normal, which is turned over on Z.
        double sign = side % 2 == 0 ? 1.0 : -1.0;
        double scale = std::fabs(centre[axis]) +
                       std::fabs(centre[3]) * std::max(std::fabs(side_planes[side][0]),
                                                       std::fabs(side_planes[side][1]));
        for (float plane : side_planes[side]) {
            double facing = sign * (double(plane) * centre[3] - centre[axis]);
            if (facing > -1e-9 * scale)
                sides |= 1u << side;
        }
    }
    return sides;
}

void VoxelModel::draw() {
    if (display_list == 0)
        compile();
    glDisable(GL_TEXTURE_2D);
    if (display_list == 0)
        return;
    float matrix[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, matrix);
    const glm::mat4 modelview = glm::make_mat4(matrix);
    unsigned sides = get_facing_sides(modelview);
    // The list's colours are all opaque, so the usual blending would give
    // back the source colour: without it the rasteriser does not read the
    // colour buffer back for every fragment. Both switches are put back
    // before the record is read again.
    bool unblended = blending_keeps_opaque();
    if (unblended)
        glDisable(GL_BLEND);
    // Fog that cannot reach the model leaves its colours as they are, yet
    // costs every vertex and fragment.
    bool unfogged = before_fog(modelview);
    if (unfogged)
        glDisable(GL_FOG);
    for (int side = 0; side < MODEL_LISTS; side++)
        if (sides & (1u << side))
            glCallList(display_list + side);
    if (unblended)
        glEnable(GL_BLEND);
    if (unfogged)
        glEnable(GL_FOG);
}

bool VoxelModel::before_fog(const glm::mat4& m) const {
    const GLStateRecord& state = gl_state();
    if (!state.fog || !(list_min.x <= list_max.x))
        return false;
    if (state.fog_mode != GL_LINEAR || !(state.fog_end > state.fog_start))
        return false;
    if (m[0][3] != 0.0f || m[1][3] != 0.0f || m[2][3] != 0.0f || m[3][3] != 1.0f)
        return false;
    // The fog factor is 1 wherever the eye distance is at most the start;
    // the distance from the eye bounds the depth GL may use instead, and
    // over a box it is largest at a corner.
    for (int corner = 0; corner < 8; corner++) {
        glm::vec3 p(corner & 1 ? list_max.x : list_min.x, corner & 2 ? list_max.y : list_min.y,
                    corner & 4 ? list_max.z : list_min.z);
        glm::vec4 eye = m * glm::vec4(p, 1.0f);
        if (!(glm::length(glm::vec3(eye)) <= state.fog_start))
            return false;
    }
    return true;
}

bool VoxelModel::blending_keeps_opaque() {
    const GLStateRecord& state = gl_state();
    return state.blend && (state.blend_source == GL_SRC_ALPHA || state.blend_source == GL_ONE) &&
           (state.blend_destination == GL_ONE_MINUS_SRC_ALPHA ||
            state.blend_destination == GL_ZERO);
}

void VoxelModel::update(bool force) {
    if (force || display_list == 0)
        compile();
}

ReferencePoint* VoxelModel::get_point(const std::string& name) {
    return file->get_point(name);
}

VoxelModel* get_model(VoxelFile* file) {
    if (file == nullptr)
        return nullptr;
    if (file->model == nullptr)
        file->model = new VoxelModel(file);
    return file->model;
}

void update_model(VoxelFile* file) {
    if (file->model != nullptr)
        file->model->update(true);
}

VoxelModel* load_model(const std::string& name) {
    return get_model(load_voxel(name));
}

void reload_model(VoxelFile* file) {
    get_model(file)->update(true);
}

void translate_to(const ReferencePoint& point) {
    glTranslatef(float(point.x) + 0.01f, float(point.y) + 0.01f, float(point.z) + 0.01f);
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
    if (alpha >= 1.0f)
        model->draw();
    else
        model->draw_immediate(alpha, true);
    glPopMatrix();
    glDisable(GL_POLYGON_OFFSET_FILL);
}
