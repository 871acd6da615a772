#version 120
// Screen-space ambient occlusion over a copy of the drawn frame.
//
// Window depth is affine in screen space across any flat surface, so the
// mean depth of two samples mirrored about the pixel equals the pixel's own
// depth on a plane, whatever its slope. Only creases (a floor meeting a wall,
// a figure standing on the ground) bring the mean nearer than the pixel, and
// only those darken. Pairs whose samples jump far in front of the pixel are
// foreground silhouettes and are ignored, so nothing grows a halo.

uniform sampler2D color_texture; // unit 0: the frame's colours
uniform sampler2D depth_texture; // unit 1: the frame's window depth
uniform vec2 texture_size;       // window size in pixels
uniform float znear;             // near and far planes, in the scaled units
uniform float zfar;              // of the caller (world units times 0.02)

const int PAIRS = 8;
const float STRENGTH = 0.55;
const float CREASE_SCALE = 30.0; // relative depth gap that gives full shade: 1/30
const float HALO_LIMIT = 0.12;   // relative gap beyond which a sample is foreground

float eye_depth(float d)
{
    return 2.0 * znear * zfar / (zfar + znear - (2.0 * d - 1.0) * (zfar - znear));
}

float window_depth(vec2 uv)
{
    return texture2D(depth_texture, uv).r;
}

void main()
{
    vec2 uv = gl_TexCoord[0].st;
    vec3 color = texture2D(color_texture, uv).rgb;
    float d = window_depth(uv);
    if (d >= 1.0) {
        gl_FragColor = vec4(color, 1.0);
        return;
    }
    float z = eye_depth(d);

    // About one block across, smaller with distance, never a single pixel.
    float radius = clamp(0.5 * texture_size.y / z, 3.0, 36.0);
    vec2 texel = 1.0 / texture_size;

    // A per-pixel turn of the sample spiral breaks up banding.
    float spin = 6.2831853 * fract(52.9829189 * fract(dot(gl_FragCoord.xy, vec2(0.06711056, 0.00583715))));

    float occlusion = 0.0;
    float weight = 0.0;
    for (int i = 0; i < PAIRS; i++) {
        float t = (float(i) + 0.5) / float(PAIRS);
        float angle = spin + float(i) * 2.3999632; // golden angle
        vec2 offset = vec2(cos(angle), sin(angle)) * radius * (0.25 + 0.75 * t) * texel;
        float d1 = window_depth(uv + offset);
        float d2 = window_depth(uv - offset);
        float z1 = eye_depth(d1);
        float z2 = eye_depth(d2);
        // A sample far in front belongs to another object: skip the pair.
        float jump = max(z - z1, z - z2) / z;
        float keep = 1.0 - smoothstep(HALO_LIMIT * 0.5, HALO_LIMIT, jump);
        float gap = (z - eye_depth(0.5 * (d1 + d2))) / z;
        occlusion += clamp(gap * CREASE_SCALE, 0.0, 1.0) * keep;
        weight += 1.0;
    }
    occlusion /= weight;
    gl_FragColor = vec4(color * (1.0 - STRENGTH * occlusion), 1.0);
}
