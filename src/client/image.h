#pragma once

#include <string>
#include <unordered_map>

// A PNG picture in one RGBA texture, drawn as a textured quad with its
// hotspot at the drawing position.
class Image {
public:
    // Decodes the file at `path` (a real file system path) and uploads it
    // at once, so a GL context must be current. A file that does not decode
    // prints "Could not load <path>" and gives an image that draws nothing.
    Image(const std::string& path, float hotspot_x, float hotspot_y, bool linear);
    ~Image();
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    // Uploads the decoded pixels when there is no texture yet.
    void upload_texture();
    // At (x, y), turned clockwise by `angle` degrees on a y-up canvas and
    // scaled; `mirror` flips it left to right. A second texture, when given,
    // is bound to unit 1 with the same coordinates. The colour and blending
    // in force are the caller's.
    void draw(double x, double y, double angle = 0.0, double scale_x = 1.0, double scale_y = 1.0,
              bool mirror = false, bool unused = false, unsigned int second_texture = 0);

    float hotspot_x, hotspot_y;
    unsigned int texture = 0;
    // RGBA rows from the top of the picture; null once uploaded or when the
    // file did not decode.
    unsigned char* pixels = nullptr;
    int channels = 0; // as stored in the file; `pixels` always has 4
    int width = 0, height = 0;
    bool linear;
};

// Bilinear resampling with the corner pixels of source and target aligned;
// 0 (nothing written) when the target is under 2 pixels wide or high.
int up_scale_image(const unsigned char* source, int width, int height, int components,
                   unsigned char* target, int target_width, int target_height);

// The size a picture is uploaded at: as it is where the GL takes any size,
// else the next power of two per side.
void get_texture_size(int width, int height, bool any_size, int& texture_width,
                      int& texture_height);
// Fills an RGBA texture of the given size from an RGBA picture. Like
// up_scale_image, but a side that stays one pixel is copied rather than
// resampled, so thin pictures upload whole.
void resample_image(const unsigned char* source, int width, int height, unsigned char* target,
                    int target_width, int target_height);

// Images by name; entries stay until the process ends.
extern std::unordered_map<std::string, Image*>& image_cache;

// The cached image of this name (the other arguments are then ignored), or
// "data/gfx/" + name + ".png" from the working directory, cached. Null when
// the file does not exist (nothing is cached, so a later call looks again)
// or the name is not a safe resource name.
Image* load_image(const std::string& name, float hotspot_x, float hotspot_y, bool linear);
// load_image with the hotspot moved to the picture's centre, also on an
// image that was cached with another hotspot.
Image* load_image_center(const std::string& name, bool linear);
