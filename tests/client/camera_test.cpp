// The camera the game and the editors share, on its own: its matrices,
// points projected onto the viewport and rays back into the world.

#include "client/camera.h"

#include <gtest/gtest.h>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/matrix.hpp>
#include <limits>

namespace {

const float NaN = std::numeric_limits<float>::quiet_NaN();

Camera picking(const glm::mat4& inverse_view_projection, const glm::vec4& viewport) {
    Camera camera;
    camera.inverse_view_projection = inverse_view_projection;
    camera.viewport = viewport;
    return camera;
}

// The voxel editor's kind of view: straight down onto the model, one cell
// per 10 pixels around the middle of a 1024 x 768 window.
Camera editor_view() {
    Camera camera;
    camera.projection = glm::ortho(0.0f, 1024.0f, 0.0f, 768.0f, -3000.0f, 3000.0f);
    camera.viewport = glm::vec4(0, 0, 1024, 768);
    camera.set_view(
        glm::scale(glm::translate(glm::mat4(1.0f), glm::vec3(512, 384, 0)), glm::vec3(10.0f)));
    return camera;
}

} // namespace

TEST(Camera, MouseRayThroughTheViewOrNone) {
    glm::vec3 origin(9.0f), direction(9.0f);
    // Identity: the view cube itself, looked into along +z.
    ASSERT_TRUE(
        picking(glm::mat4(1.0f), glm::vec4(0, 0, 100, 100)).get_ray(50, 75, origin, direction));
    EXPECT_NEAR(origin.x, 0.0f, 1e-6f);
    EXPECT_NEAR(origin.y, 0.5f, 1e-6f);
    EXPECT_NEAR(origin.z, -1.0f, 1e-6f);
    EXPECT_NEAR(direction.z, 1.0f, 1e-6f);
    // An orthographic editor view.
    Camera camera = editor_view();
    EXPECT_EQ(camera.view_projection, camera.projection * camera.view);
    ASSERT_TRUE(camera.get_ray(537, 369, origin, direction));
    EXPECT_NEAR(origin.x, 2.5f, 1e-3f);
    EXPECT_NEAR(origin.y, -1.5f, 1e-3f);
    EXPECT_NEAR(direction.z, -1.0f, 1e-6f);
    EXPECT_EQ(direction.x, 0.0f);

    // No area, no finite matrix, no depth: no ray, nothing written.
    origin = direction = glm::vec3(9.0f);
    EXPECT_FALSE(picking(glm::mat4(1.0f), glm::vec4(0, 0, 0, 0)).get_ray(5, 5, origin, direction));
    EXPECT_FALSE(
        picking(glm::mat4(1.0f), glm::vec4(0, 0, 100, -1)).get_ray(5, 5, origin, direction));
    EXPECT_FALSE(
        picking(glm::mat4(NaN), glm::vec4(0, 0, 100, 100)).get_ray(5, 5, origin, direction));
    EXPECT_FALSE(
        picking(glm::mat4(0.0f), glm::vec4(0, 0, 100, 100)).get_ray(5, 5, origin, direction));
    EXPECT_EQ(origin, glm::vec3(9.0f));
    EXPECT_EQ(direction, glm::vec3(9.0f));
}

// A point projected onto the viewport lies on the ray back through that
// position, in a perspective view as the game's and the map editor's.
TEST(Camera, ProjectedPointsLieOnTheirRay) {
    Camera camera;
    camera.projection = glm::perspective(glm::radians(50.0f), 4.0f / 3.0f, 50.0f, 3000.0f);
    camera.viewport = glm::vec4(0, 0, 800, 600);
    camera.set_view(glm::lookAt(glm::vec3(100, -400, 300), glm::vec3(0), glm::vec3(0, 0, 1)));
    for (const glm::vec3& point :
         {glm::vec3(0.0f), glm::vec3(120, 40, -10), glm::vec3(-200, 150, 60)}) {
        float x = 0.0f, y = 0.0f;
        ASSERT_TRUE(camera.project(point, x, y));
        glm::vec3 origin, direction;
        ASSERT_TRUE(camera.get_ray(x, y, origin, direction));
        glm::vec3 to_point = point - origin;
        glm::vec3 off_ray = to_point - glm::dot(to_point, direction) * direction;
        EXPECT_LT(glm::length(off_ray), 0.05f) << point.x << "," << point.y << "," << point.z;
        EXPECT_NEAR(glm::length(camera.unproject(x, y, 0.0f) - origin), 0.0f, 1e-3f);
    }
    // Behind the eye: nowhere on the viewport.
    float x = 0.0f, y = 0.0f;
    EXPECT_FALSE(camera.project(glm::vec3(200, -800, 600), x, y));
}
