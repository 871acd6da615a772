#version 120
// Screen-space ambient occlusion over a copy of the drawn frame.
//
// Window depth is affine in screen space across any flat surface, so the
// mean depth of two samples mirrored about the pixel equals the pixel's own
// depth on a plane, whatever its slope. Only creases (a floor meeting a wall,
// a figure standing on the ground) bring the mean nearer than the pixel, and
// only those darken. Pairs whose samples jump far in front of the pixel are
// foreground silhouettes and are ignored, so nothing grows a halo.
//
// The work is done on reciprocal eye depth, which is affine in window depth:
// the samples then need no division, which keeps the pass cheap on software
// renderers.

uniform sampler2D color_texture; // unit 0: the frame's colours
uniform sampler2D depth_texture; // unit 1: the frame's window depth
uniform vec2 texture_size;       // window size in pixels
uniform float znear;             // near and far planes, in the scaled units
uniform float zfar;              // of the caller (world units times 0.02)

const int PAIRS = 6;
const float STRENGTH = 0.55;
const float CREASE_SCALE = 30.0; // relative depth gap that gives full shade: 1/30
// A sample this much nearer than the pixel (1/(1 - 6%) to 1/(1 - 12%) in
// reciprocal depth) fades out as foreground.
const float HALO_START = 1.0638298;
const float HALO_END = 1.1363636;

// Half of each mirrored pair, in units of the sampling radius: a golden-angle
// spiral from a quarter of the radius outward.
const vec2 KERNEL[PAIRS] = vec2[PAIRS](vec2(0.3125, 0.0000), vec2(-0.3226, 0.2955),
                                       vec2(0.0492, -0.5603), vec2(0.4183, 0.5456),
                                       vec2(-0.8001, -0.1415), vec2(0.7910, -0.5032));

void main()
{
    vec2 uv = gl_TexCoord[0].st;
    vec3 color = texture2D(color_texture, uv).rgb;
    float d = texture2D(depth_texture, uv).r;
    if (d >= 1.0) {
        gl_FragColor = vec4(color, 1.0);
        return;
    }
    // 1 / eye depth = 1 / znear - d * (1 / znear - 1 / zfar)
    float w_near = 1.0 / znear;
    float w_scale = w_near - 1.0 / zfar;
    float w = w_near - w_scale * d;
    float inverse_w = 1.0 / w;

    // About one block across, smaller with distance, never a single pixel.
    float radius = clamp(0.5 * texture_size.y * w, 3.0, 36.0);
    vec2 scale = radius / texture_size;

    // A per-pixel turn of the sample spiral breaks up banding.
    float spin = 6.2831853 * fract(52.9829189 * fract(dot(gl_FragCoord.xy, vec2(0.06711056, 0.00583715))));
    float c = cos(spin);
    float s = sin(spin);

    float occlusion = 0.0;
    for (int i = 0; i < PAIRS; i++) {
        vec2 k = KERNEL[i];
        vec2 offset = vec2(k.x * c - k.y * s, k.x * s + k.y * c) * scale;
        float w1 = w_near - w_scale * texture2D(depth_texture, uv + offset).r;
        float w2 = w_near - w_scale * texture2D(depth_texture, uv - offset).r;
        // A sample far in front belongs to another object: skip the pair.
        float keep = 1.0 - smoothstep(HALO_START, HALO_END, max(w1, w2) * inverse_w);
        // How far the pair's mean lies in front of the pixel, relative to
        // its depth.
        float gap = (0.5 * (w1 + w2) - w) * inverse_w;
        occlusion += clamp(gap * CREASE_SCALE, 0.0, 1.0) * keep;
    }
    occlusion *= 1.0 / float(PAIRS);
    gl_FragColor = vec4(color * (1.0 - STRENGTH * occlusion), 1.0);
}
