#pragma once

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

// A screen's 3-D camera: the matrices it draws and picks with, the part of
// the screen it fills, and the angles and zoom the screen builds its view
// from. The game reads the zoom as a distance, the editors as a scale.
struct Camera {
    glm::mat4 projection = glm::mat4(1.0f);
    glm::mat4 view = glm::mat4(1.0f);
    // projection x view, and its inverse, which turns a viewport position
    // back into a ray.
    glm::mat4 view_projection = glm::mat4(1.0f);
    glm::mat4 inverse_view_projection = glm::mat4(1.0f);
    // x, y, width and height of the 3-D view.
    glm::vec4 viewport = glm::vec4(0.0f);
    // Degrees.
    float pitch = 0.0f;
    float yaw = 0.0f;
    float zoom = 0.0f;

    // The view, and the two matrices that follow from it and the projection.
    void set_view(const glm::mat4& new_view);
    // A world point on the viewport; false behind the camera or on its
    // plane.
    bool project(const glm::vec3& point, float& x, float& y) const;
    // The world point under a viewport position (y upward) at window depth
    // 0 (the near plane) to 1 (the far one).
    glm::vec3 unproject(float x, float y, float depth) const;
    // The ray under a viewport position: from the near plane toward the far
    // one, unit long. False when the viewport has no area or the matrices
    // give no finite ray.
    bool get_ray(float x, float y, glm::vec3& origin, glm::vec3& direction) const;
};
