/*
 * Maps between world points and viewport positions through one cached projection-times-view matrix
 * and its inverse, both rebuilt by set_view; project goes forward through it, while unproject and
 * get_ray go back through the inverse.
 */
#include "client/camera.h"

#include "world/object.h"

#include <cmath>
#include <glm/geometric.hpp>
#include <glm/matrix.hpp>

void Camera::set_view(const glm::mat4& new_view) {
    view = new_view;
    // In this file these two matrices change only here, so a new projection takes effect at the
    // next set_view.
    view_projection = projection * view;
    inverse_view_projection = glm::inverse(view_projection);
}

bool Camera::project(const glm::vec3& point, float& x, float& y) const {
    glm::vec4 clip = view_projection * glm::vec4(point, 1.0f);
    // Behind the camera, or on its plane.
    if (!(clip.w > 1e-6f))
        return false;
    // Clip coordinates are divided by w and mapped from -1..1 onto the viewport: x = 0 on a
    // viewport at 0 that is 800 wide gives 400.
    x = viewport.x + (clip.x / clip.w * 0.5f + 0.5f) * viewport.z;
    y = viewport.y + (clip.y / clip.w * 0.5f + 0.5f) * viewport.w;
    return std::isfinite(x) && std::isfinite(y);
}

glm::vec3 Camera::unproject(float x, float y, float depth) const {
    glm::vec4 ndc(2.0f * (x - viewport.x) / viewport.z - 1.0f,
                  2.0f * (y - viewport.y) / viewport.w - 1.0f, 2.0f * depth - 1.0f, 1.0f);
    glm::vec4 p = inverse_view_projection * ndc;
    return glm::vec3(p) / p.w;
}

bool Camera::get_ray(float x, float y, glm::vec3& origin, glm::vec3& direction) const {
    // The negated test also refuses NaN sizes, which unproject divides by.
    if (!(viewport.z > 0.0f && viewport.w > 0.0f))
        return false;
    // A matrix that sends a point to infinity leaves it without a number.
    glm::vec3 a = unproject(x, y, 0.0f);
    glm::vec3 d = unproject(x, y, 1.0f) - a;
    float length = glm::length(d);
    if (!World::is_finite(a) || !(length > 0.0f) || !std::isfinite(length))
        return false;
    origin = a;
    direction = d / length;
    return World::is_finite(direction);
}
