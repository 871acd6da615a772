/*
 * Loads PNG pictures into RGBA textures and draws them as quads placed around a hotspot.
 * load_image checks the name, looks in a cache that is never emptied, and otherwise builds an
 * Image from data/gfx. The constructor decodes with stb_image and uploads at once, resampling to
 * power-of-two sides when the GL lacks non-power-of-two textures. After upload the decoded pixels
 * are freed, and draw calls upload_texture again, which returns at once when a texture exists.
 */
#include "client/image.h"

#include "world/resource.h"

#include <GL/glew.h>
#include <stb/stb_image.h>

#include <cstdio>
#include <sys/stat.h>
#include <vector>

// Never destroyed, like the images it holds.
std::unordered_map<std::string, Image*>& image_cache =
    *new std::unordered_map<std::string, Image*>();

namespace {

// The same weights as up_scale_image; a side of one pixel in the source or
// the target keeps every sample on its one row or column.
void resample(const unsigned char* source, int width, int height, int components,
              unsigned char* target, int target_width, int target_height) {
    // This is the step in source pixels per target pixel, so the first and last target pixels land
    // on the first and last source pixels: width 3 to 5 gives 0.5, sampling 0, 0.5, 1, 1.5 and 2.
    float dx = target_width > 1 ? float(width - 1) / float(target_width - 1) : 0.0f;
    float dy = target_height > 1 ? float(height - 1) / float(target_height - 1) : 0.0f;
    for (int y = 0; y < target_height; y++) {
        float sy = float(y) * dy;
        int iy = int(sy);
        // The lower sample is held at most one short of the last row, so a sample on the last row
        // reads it as iy1 with fy 1. A one-row source gives -1 here, which is raised to 0 below,
        // and iy1 then stays on row 0.
        if (iy > height - 2)
            iy = height - 2;
        if (iy < 0)
            iy = 0;
        float fy = sy - float(iy);
        int iy1 = iy + 1 < height ? iy + 1 : iy;
        for (int x = 0; x < target_width; x++) {
            float sx = float(x) * dx;
            int ix = int(sx);
            if (ix > width - 2)
                ix = width - 2;
            if (ix < 0)
                ix = 0;
            float fx = sx - float(ix);
            int ix1 = ix + 1 < width ? ix + 1 : ix;
            const unsigned char* p00 = source + (size_t(iy) * width + ix) * components;
            const unsigned char* p10 = source + (size_t(iy) * width + ix1) * components;
            const unsigned char* p01 = source + (size_t(iy1) * width + ix) * components;
            const unsigned char* p11 = source + (size_t(iy1) * width + ix1) * components;
            unsigned char* out = target + (size_t(y) * target_width + x) * components;
            for (int c = 0; c < components; c++) {
                // The 0.5 makes the truncating cast round to nearest; the test keeps 255.5 from
                // wrapping.
                float value = 0.5f + p00[c] * (1.0f - fx) * (1.0f - fy) +
                              p10[c] * fx * (1.0f - fy) + p01[c] * (1.0f - fx) * fy +
                              p11[c] * fx * fy;
                out[c] = value >= 255.0f ? 255 : (unsigned char)value;
            }
        }
    }
}

// Gives the smallest power of two at or above value, never below 1 and capped at 1<<30: 300 gives
// 512, and 0 gives 1.
int next_power_of_two(int value) {
    int result = 1;
    while (result < value && result < (1 << 30))
        result <<= 1;
    return result;
}

} // namespace

int up_scale_image(const unsigned char* source, int width, int height, int components,
                   unsigned char* target, int target_width, int target_height) {
    if (target_width < 2 || target_height < 2 || width < 1 || height < 1)
        return 0;
    resample(source, width, height, components, target, target_width, target_height);
    return 1;
}

void get_texture_size(int width, int height, bool any_size, int& texture_width,
                      int& texture_height) {
    // Without any_size, 300 x 64 becomes 512 x 64.
    texture_width = any_size ? width : next_power_of_two(width);
    texture_height = any_size ? height : next_power_of_two(height);
}

void resample_image(const unsigned char* source, int width, int height, unsigned char* target,
                    int target_width, int target_height) {
    resample(source, width, height, 4, target, target_width, target_height);
}

Image::Image(const std::string& path, float hotspot_x, float hotspot_y, bool linear)
    : hotspot_x(hotspot_x), hotspot_y(hotspot_y), linear(linear) {
    // Asks stb_image for 4 components whatever the file holds; channels receives the file's own
    // count.
    pixels = stbi_load(path.c_str(), &width, &height, &channels, 4);
    if (pixels == nullptr) {
        // Zero sizes and no texture make draw return at once.
        width = height = channels = 0;
        std::printf("Could not load %s\n", path.c_str());
        std::fflush(stdout);
        return;
    }
    upload_texture();
}

Image::~Image() {
    if (pixels != nullptr)
        stbi_image_free(pixels);
    if (texture != 0)
        glDeleteTextures(1, &texture);
}

void Image::upload_texture() {
    // This early return lets draw call upload_texture every frame; with no pixels left there is
    // nothing to upload.
    if (texture != 0 || pixels == nullptr)
        return;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    int texture_width = 0, texture_height = 0;
    get_texture_size(width, height, GLEW_ARB_texture_non_power_of_two, texture_width,
                     texture_height);
    // Sizes that already fit upload the decoded rows directly; otherwise a scaled copy is
    // uploaded, for example 300 x 64 resampled to 512 x 64.
    if (texture_width == width && texture_height == height) {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     pixels);
    } else {
        std::vector<unsigned char> scaled(size_t(texture_width) * texture_height * 4);
        resample_image(pixels, width, height, scaled.data(), texture_width, texture_height);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, texture_width, texture_height, 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, scaled.data());
    }
    // The texture now holds the only copy of the picture, so upload cannot run again for this
    // image.
    stbi_image_free(pixels);
    pixels = nullptr;
    GLint filter = linear ? GL_LINEAR : GL_NEAREST;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

void Image::draw(double x, double y, double angle, double scale_x, double scale_y, bool mirror,
                 bool, unsigned int second_texture) {
    upload_texture();
    if (texture == 0)
        return;
    // Multitexturing is GL 1.3; an older GL draws the picture alone.
    bool second = second_texture != 0 && glActiveTexture != nullptr && glMultiTexCoord2f != nullptr;

    glPushMatrix();
    glTranslated(x, y, 0.0);
    glRotated(-angle, 0.0, 0.0, 1.0);
    glScaled(scale_x, scale_y, 1.0);
    if (second) {
        // Both units are enabled here and disabled after the quad, and unit 0 is the active unit
        // again at the end.
        glActiveTexture(GL_TEXTURE0);
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, texture);
        glActiveTexture(GL_TEXTURE1);
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, second_texture);
    } else {
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, texture);
    }

    // Mirroring swaps the s coordinates of the left and right corners.
    float s0 = mirror ? 1.0f : 0.0f;
    float s1 = mirror ? 0.0f : 1.0f;
    // The hotspot is the quad's origin, so a hotspot of (width/2, height/2) centres the picture on
    // (x, y).
    float left = -hotspot_x, right = float(width) - hotspot_x;
    float bottom = -hotspot_y, top = float(height) - hotspot_y;
    // t is 1 at the bottom corners because the texture's first row is the top of the picture.
    const float corners[4][4] = {
        {left, bottom, s0, 1.0f},
        {right, bottom, s1, 1.0f},
        {right, top, s1, 0.0f},
        {left, top, s0, 0.0f},
    };
    glBegin(GL_QUADS);
    for (const auto& corner : corners) {
        glTexCoord2f(corner[2], corner[3]);
        if (second)
            glMultiTexCoord2f(GL_TEXTURE1, corner[2], corner[3]);
        glVertex2f(corner[0], corner[1]);
    }
    glEnd();

    if (second) {
        glDisable(GL_TEXTURE_2D);
        glActiveTexture(GL_TEXTURE0);
    }
    glDisable(GL_TEXTURE_2D);
    glPopMatrix();
}

Image* load_image(const std::string& name, float hotspot_x, float hotspot_y, bool linear) {
    // Names come from map files, and images are read outside PhysicsFS.
    if (!check_resource_name(name))
        return nullptr;
    // The cache is keyed by name alone, so the first caller's hotspot and filtering stay for every
    // later caller.
    auto found = image_cache.find(name);
    if (found != image_cache.end())
        return found->second;
    std::string path = "data/gfx/" + name + ".png";
    struct stat info;
    // Only a missing file returns null; a file that exists but does not decode is still cached, as
    // an image that draws nothing.
    if (stat(path.c_str(), &info) != 0)
        return nullptr;
    Image* image = new Image(path, hotspot_x, hotspot_y, linear);
    image_cache[name] = image;
    return image;
}

Image* load_image_center(const std::string& name, bool linear) {
    Image* image = load_image(name, 0.0f, 0.0f, linear);
    if (image != nullptr) {
        // This changes the shared cached image, so every holder of it sees the centred hotspot.
        image->hotspot_x = float(image->width) * 0.5f;
        image->hotspot_y = float(image->height) * 0.5f;
    }
    return image;
}
